// A read whose answer decides what a programming writes is taken twice: one answer changed on its
// way stops the command before a byte is written, with a console line that says why.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The EEPROM block read, and the OTP read of 512 bytes from 0.
const std::string kEepromBlockRead = "0100020003000000", kOtpSnapshotRead = "01000200170000000000000000000002";
const std::string kDisagreed = "LAN adapter 0 did not read the same twice: nothing was written\n";

// The number of the last request whose input begins with read before the first that begins with
// write (in the whole run when none does); 0 when there is none.
int LastBefore(const std::string& transcript, const std::string& read, const std::string& write) {
    int n = 0, last = 0;
    std::istringstream lines(transcript);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("ioctl ", 0) != 0) continue;
        ++n;
        if (l.find(" in=" + write) != std::string::npos) return last;
        if (l.find(" in=" + read) != std::string::npos) last = n;
    }
    return last;
}

// A first configuration without descriptors, and one byte burnt in the second place.
constexpr int kStray = 0x1C0;
Bytes Otp() {
    Bytes otp(512, 0x00);
    otp[0] = 0xF3;
    otp[kStray] = 0x5A;
    return otp;
}

struct DecidingRead {
    const char* name;
    std::vector<std::string> args;
    std::string read, write;  // the deciding read: the last of read before the first write
    std::string failed;       // the command's failure line
    int cleanCode;            // of the fault-free run (0x6006, the OTP has no room: 255)
    int exitCode;             // of the faulted one
};
void PrintTo(const DecidingRead& c, std::ostream* os) { *os << c.name; }

class LanDecidingReads : public ::testing::TestWithParam<DecidingRead> {};

// The EEPROM's content read before programming goes after the image and back on a failure; the
// OTP's decides the place the image is burnt into and whether it is free. Both on an adapter
// whose OTP holds a first configuration and a stray burnt byte in the second place, which refuses
// the OTP programming: a snapshot that read that byte blank would burn over it.
TEST_P(LanDecidingReads, OneChangedAnswerWritesNothing) {
    const DecidingRead& c = GetParam();
    const auto bench = [](LanCommandBench& b) {
        b.AddAdapter("qen_a");
        AddGolden(b);
        b.SetMemory("qen_a.otp.bin", Otp());
    };
    LanCommandBench clean;
    bench(clean);
    const auto first = clean.Run(c.args);
    ASSERT_EQ(first.exitCode, c.cleanCode) << first.out;
    const int nth = LastBefore(clean.Transcript(), c.read, c.write);
    ASSERT_GT(nth, 0) << clean.Transcript();

    LanCommandBench b;
    bench(b);
    // The stray byte read blank: the answer's data begin after its 16-byte header.
    b.json["faults"] = nlohmann::json::array(
        {{{"call", "DeviceIoControl"}, {"nth", nth}, {"action", "corrupt"}, {"at", 16 + kStray}, {"value", 0}}});
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(r.out.ends_with(kDisagreed + c.failed)) << r.out;
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a")));
    EXPECT_EQ(b.Otp("qen_a"), Otp());
}

INSTANTIATE_TEST_SUITE_P(Lan, LanDecidingReads,
                         ::testing::Values(DecidingRead{.name = "EepromContent",
                                                        .args = {"/pl", "golden.ini"},
                                                        .read = kEepromBlockRead,
                                                        .write = kEepromBlockWrite,
                                                        .failed = "EEPROM Block Programming failed,error 0x6002\n",
                                                        .cleanCode = 0,
                                                        .exitCode = 255},
                                           DecidingRead{.name = "OtpSnapshot",
                                                        .args = {"/pl", "golden.ini", "/o"},
                                                        .read = kOtpSnapshotRead,
                                                        .write = kOtpWrite,
                                                        .failed = "OTP Block Programming failed,error 0x000b\n",
                                                        .cleanCode = 255,
                                                        .exitCode = 11}),
                         hf2test::CaseName());

}  // namespace

namespace {

// The size probe on a blank 256-byte part, the first answer of byte 511 changed on its way: the
// halves then read differently once, which made the part one of 512 bytes and a dump of 512 bytes
// of it. Read again they do not, and the dump fails.
TEST(LanDecidingReads, TheSizeProbeTakesNoSizeFromOneChangedAnswer) {
    // The EEPROM block read of one byte at 511.
    const std::string byte511 = "010002000300000000000000ff010100";
    LanCommandBench clean;
    clean.AddAdapter("qen_a", 256);
    ASSERT_EQ(clean.Run({"/rl"}).exitCode, 0);
    const int nth = RequestNumber(clean.Transcript(), byte511, 1);
    ASSERT_GT(nth, 0) << clean.Transcript();

    LanCommandBench b;
    b.AddAdapter("qen_a", 256);
    b.json["faults"] =
        nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", nth}, {"action", "corrupt"}, {"at", 16}}});
    auto r = b.Run({"/rl"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_TRUE(r.out.ends_with("EEPROM Memory Read Failed,error 0x6002\n")) << r.out;
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a")));
}

}  // namespace
