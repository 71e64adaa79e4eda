// One fault during a write command, as a user meets it: the write never lands on another hub, a
// firmware that did not go in whole is never left bootable, and a block is never burnt where the
// hub does not look for it. Each run either fails, with its code, or leaves exactly what it says.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

nlohmann::json BenchFault(const char* call, int nth, int error, int shortBy = -1, const char* action = "") {
    nlohmann::json f = {{"call", call}, {"nth", nth}, {"error", error}};
    if (shortBy >= 0) f["short"] = shortBy;
    if (*action) f["action"] = action;
    return f;
}

// A case of one bench fault, named for what it breaks.
struct FaultCase {
    const char* name;
    nlohmann::json fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The command on the bench with this one fault.
RunResult RunWithFault(HubCommandBench& b, const nlohmann::json& fault, const std::vector<std::string>& args) {
    b.json["faults"] = nlohmann::json::array({fault});
    return b.Run(args);
}

// ---- A failed I/O control of the tree walk ----------------------------------------------------

// Each fault loses qhb6398 (index 0 of a whole listing) from the walk, so that index 3 would name
// qhb6396 instead of qhb3298.
class WalkFaultBeforeIndexWrite : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WalkFaultBeforeIndexWrite, FailsTheCommandAndBurnsNoHub) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = RunWithFault(b, GetParam().fault, {"/p", "v.cfg", "/id", "3", "/iv"});
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_TRUE(Contains(r.out, "Hub list is incomplete: a USB hub could not be read, error 0x0004\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "Device programmed successfully")) << r.out;
    for (const char* hub : {"qhb6398", "qhb3198", "qhb3391", "qhb3298", "qhb6396"})
        EXPECT_TRUE(Unburnt(b.Otp(hub))) << hub;
    EXPECT_TRUE(Contains(b.Log(), "the hub list is incomplete")) << b.Log();
}

INSTANTIATE_TEST_SUITE_P(
    E2e, WalkFaultBeforeIndexWrite,
    ::testing::Values(
        // A writing command's walk asks for each answer twice (a failed one once). The 50th I/O
        // control: the name of the hub on root port 2; its 9th connection-name request, the 7th
        // node information (qhb6398's own) and the 8th descriptor request (root port 2).
        FaultCase{"ConnectionNameFails", BenchFault("DeviceIoControl", 50, 31)},
        FaultCase{"ConnectionNameFailsWithoutReason", BenchFault("IOCTL_USB_GET_NODE_CONNECTION_NAME", 9, 0)},
        FaultCase{"NodeInformationFails", BenchFault("IOCTL_USB_GET_NODE_INFORMATION", 7, 31)},
        FaultCase{"DescriptorFails", BenchFault("IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION", 8, 31)},
        FaultCase{"DescriptorShort", BenchFault("IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION", 8, 0, 20)}),
    hf2test::CaseName());

TEST(WalkFaultBeforeIndexWrite, AWholeWalkBurnsTheHubOfTheIndex) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/p", "v.cfg", "/id", "3", "/iv"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "New device detected - \"VID\":\"1D5C\",\"PID\":\"3298\"")) << r.out;
    EXPECT_FALSE(Unburnt(b.Otp("qhb3298")));
    EXPECT_TRUE(Unburnt(b.Otp("qhb6396")));
}

// ---- A failed page program of an SPI image ----------------------------------------------------

Bytes BootFirmware() {
    Bytes fw(0x10000);
    for (size_t i = 0; i < fw.size(); ++i) fw[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    std::copy_n("2DFU", 4, fw.begin() + 0xFFFA);
    return fw;
}

class SpiWriteFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SpiWriteFault, FailsAndLeavesNoBootTag) {
    HubCommandBench b;
    b.AddBytes("fw.bin", BootFirmware());
    auto r = RunWithFault(b, GetParam().fault, {"/pspi", "fw.bin", "/id", "0"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x")) << r.out;
    const Bytes flash = b.Memory("qhb6398.spi.bin");
    ASSERT_GE(flash.size(), 0x10000u);
    EXPECT_NE(Bytes(flash.begin() + 0xFFFA, flash.begin() + 0xFFFE), Bytes({'2', 'D', 'F', 'U'}))
        << "the hub would boot an image that did not verify";

    // The fault gone, the same command writes the image whole, tag and all.
    b.json.erase("faults");
    r = b.Run({"/pspi", "fw.bin", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const Bytes again = b.Memory("qhb6398.spi.bin");
    EXPECT_EQ(Bytes(again.begin(), again.begin() + 0x10000), BootFirmware());
}

// The 10th of the image's 256 page programs is the 357th pass-through write of the command (the
// flash's ID is read twice before it, its command with it); the 60th window of its read-back the
// 1898th read.
INSTANTIATE_TEST_SUITE_P(
    E2e, SpiWriteFault,
    ::testing::Values(FaultCase{"PageProgramError", BenchFault("ctl:61@qhb6398", 357, 31)},
                      FaultCase{"PageProgramStall", BenchFault("ctl:61@qhb6398", 357, 31, -1, "stall")},
                      FaultCase{"PageProgramShort", BenchFault("ctl:61@qhb6398", 357, 0, 100)},
                      FaultCase{"PageProgramCorrupt", BenchFault("ctl:61@qhb6398", 357, 0, -1, "corrupt")},
                      FaultCase{"ReadBackError", BenchFault("ctl:04@qhb6398", 1898, 31)}),
    hf2test::CaseName());

// ---- A corrupted answer of the OTP size register ----------------------------------------------

// The 14th to 17th reads of "/p v.cfg /id 0" on qhb6398 take in the area size's reads (XDATA
// 0x201C); a corrupted answer reads 0x00 as 0xFF: 512 bytes on a 2048-byte part.
class OtpSizeReadCorrupt : public ::testing::TestWithParam<int> {};

TEST_P(OtpSizeReadCorrupt, FailsOrBurnsTheEntryWhereTheHubLooks) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = RunWithFault(b, BenchFault("ctl:04@qhb6398", GetParam(), 0, -1, "corrupt"), {"/p", "v.cfg", "/id", "0"});
    const Bytes otp = b.Otp("qhb6398");
    const std::string area(otp.begin(), otp.end());
    // Whatever the run says, no entry lies anywhere but at the top of the 2048-byte area.
    const size_t idx = area.find("IDX");
    EXPECT_TRUE(idx == std::string::npos || idx == 2040) << "an entry at " << idx;
    if (r.exitCode == 0) {
        EXPECT_EQ(idx, 2040u) << r.out;
        EXPECT_TRUE(StartsWith(Bytes(otp.begin() + 2, otp.end()), VidBlock(0x1234)));
    } else {
        EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x")) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, OtpSizeReadCorrupt, ::testing::Range(14, 18),
                         [](const auto& info) { return "Read" + std::to_string(info.param); });

}  // namespace
