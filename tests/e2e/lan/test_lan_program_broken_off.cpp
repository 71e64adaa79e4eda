// A single programming that breaks off once its image may have reached the adapter: the EEPROM is
// never left without a signature over the old configuration, an exception's way out included, and
// the MAC address and serial number given are said, so that a user who numbers the adapters does
// not give them to the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// qen_a programmed with the golden file and the MAC address ..:01: the old configuration.
Bytes ProgramOld(LanCommandBench& b) {
    b.AddAdapter("qen_a");
    AddGolden(b);
    EXPECT_EQ(b.Run({"/pl", "golden.ini", "/pmac", "00:3B:5C:12:00:01"}).exitCode, 0);
    return b.Eeprom("qen_a");
}

// A throw or a failure at each request from the block write to the signature: the run fails and
// the old configuration is back, signed.
TEST(LanProgramBrokenOff, BetweenTheBlockWriteAndTheSignatureTheOldContentGoesBack) {
    LanCommandBench b;
    const Bytes old = ProgramOld(b);
    ASSERT_EQ(old[0], 0xA5);
    ASSERT_EQ(b.Run({"/pl", "golden.ini"}).exitCode, 0);
    const std::string clean = b.Transcript();
    const int from = RequestNumber(clean, kEepromBlockWrite, 1), to = RequestNumber(clean, kSignatureWrite, 1);
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    for (const char* kind : {"throw", "error"}) {
        for (int nth = from; nth <= to; ++nth) {
            b.SetMemory("qen_a.eeprom.bin", old);
            nlohmann::json rule = {{"call", "DeviceIoControl"}, {"nth", nth}, {"error", 31}};
            if (std::string(kind) == "throw") rule["action"] = "throw";
            b.json["faults"] = nlohmann::json::array({rule});
            const auto r = b.Run({"/pl", "golden.ini"});
            SCOPED_TRACE(std::string(kind) + " at request " + std::to_string(nth) + "\n" + r.out);
            EXPECT_NE(r.exitCode, 0);
            if (std::string(kind) == "throw") {
                EXPECT_EQ(r.exitCode, 3);
            }
            EXPECT_EQ(b.Eeprom("qen_a"), old);
        }
    }
}

struct ValuesCase {
    const char* name;
    std::vector<std::string> extra;  // after "/pl golden.ini /pmac 00:3B:5C:12:00:42"
    std::string request;             // the adapter leaves the bus at a transfer of the first such request
    int occurrence;
    bool after;          // at the transfer after it, not at its last
    std::string serial;  // the serial given, "" none
};
void PrintTo(const ValuesCase& c, std::ostream* os) { *os << c.name; }

class LanProgramValuesMayBeUsed : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(LanProgramValuesMayBeUsed, AreSaidOnTheFailure) {
    const ValuesCase& c = GetParam();
    LanCommandBench b;
    const Bytes old = ProgramOld(b);
    std::vector<std::string> args = {"/pl", "golden.ini", "/pmac", "00:3B:5C:12:00:42"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(b.Run(args).exitCode, 0);
    const auto [first, last] = TransfersOf(b.Transcript(), "qen_a", c.request, c.occurrence);
    ASSERT_GT(first, 0) << b.Transcript();
    b.SetMemory("qen_a.eeprom.bin", old);
    b.SetMemory("qen_a.otp.bin", Bytes(512, 0x00));
    b.json["faults"] =
        nlohmann::json::array({{{"call", "qen:ctl@qen_a"}, {"nth", c.after ? last + 1 : last}, {"action", "gone"}}});
    const auto r = b.Run(args);
    EXPECT_NE(r.exitCode, 0) << r.out;
    std::string said = "\nMac address 00:3b:5c:12:00:42 may be on the failed device\n";
    if (!c.serial.empty()) said += "Serial Number " + c.serial + " may be on the failed device\n";
    const size_t at = r.out.find("Block Programming failed,error 0x");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + 37), said) << r.out;
}

// The staged image, its signature and its read-back in the EEPROM; the OTP's data and signature.
INSTANTIATE_TEST_SUITE_P(Lan, LanProgramValuesMayBeUsed,
                         ::testing::Values(ValuesCase{.name = "DuringTheBlockWrite",
                                                      .extra = {},
                                                      .request = kEepromBlockWrite,
                                                      .occurrence = 1,
                                                      .after = false,
                                                      .serial = ""},
                                           ValuesCase{.name = "AfterTheSignature",
                                                      .extra = {},
                                                      .request = kSignatureWrite,
                                                      .occurrence = 1,
                                                      .after = true,
                                                      .serial = ""},
                                           ValuesCase{.name = "AfterTheSignatureWithASerial",
                                                      .extra = {"/pser", "S9"},
                                                      .request = kSignatureWrite,
                                                      .occurrence = 1,
                                                      .after = true,
                                                      .serial = "S9"},
                                           ValuesCase{.name = "DuringTheOtpWrite",
                                                      .extra = {"/o"},
                                                      .request = kOtpWrite,
                                                      .occurrence = 1,
                                                      .after = false,
                                                      .serial = ""},
                                           ValuesCase{.name = "AfterTheOtpSignature",
                                                      .extra = {"/o", "/pser", "S9"},
                                                      .request = kOtpWrite,
                                                      .occurrence = 2,
                                                      .after = true,
                                                      .serial = "S9"}),
                         hf2test::CaseName());

// An exception once the image is in and signed (at the read-back, after the signature's
// write-disable) ends the run with the catch-all's code, after the values are said.
TEST(LanProgramBrokenOff, AnExceptionAfterTheSignatureSaysTheValues) {
    LanCommandBench b;
    const Bytes old = ProgramOld(b);
    const std::vector<std::string> args = {"/pl", "golden.ini", "/pmac", "00:3B:5C:12:00:42"};
    ASSERT_EQ(b.Run(args).exitCode, 0);
    const Bytes programmed = b.Eeprom("qen_a");
    const int signature = RequestNumber(b.Transcript(), kSignatureWrite, 1);
    ASSERT_GT(signature, 0);
    b.SetMemory("qen_a.eeprom.bin", old);
    b.json["faults"] =
        nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", signature + 2}, {"action", "throw"}}});
    const auto r = b.Run(args);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("Programming in progress...\nMac address 00:3b:5c:12:00:42 may be on the failed device\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(b.Eeprom("qen_a"), programmed);
}

// A failure before the image was sent says nothing of the values: the read of the EEPROM made
// just before the block write fails.
TEST(LanProgramBrokenOff, BeforeTheImageWentInNoValueIsSaid) {
    LanCommandBench b;
    const Bytes old = ProgramOld(b);
    const std::vector<std::string> args = {"/pl", "golden.ini", "/pmac", "00:3B:5C:12:00:42"};
    ASSERT_EQ(b.Run(args).exitCode, 0);
    const int block = RequestNumber(b.Transcript(), kEepromBlockWrite, 1);
    ASSERT_GT(block, 2);
    b.SetMemory("qen_a.eeprom.bin", old);
    b.json["faults"] = nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", block - 2}, {"error", 31}}});
    const auto r = b.Run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("EEPROM Block Programming failed,error 0x"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("may be on the failed device"), std::string::npos) << r.out;
    EXPECT_EQ(b.Eeprom("qen_a"), old);
}

}  // namespace
