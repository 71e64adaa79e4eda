// "/rrl" and "/rwl": controller and PHY registers read into the dump, written from the values.
#include <gtest/gtest.h>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

TEST(LanRegisters, ReadFiveControllerRegistersIntoTheDump) {
    LanCommandBench b;
    b.AddAdapter("qen_a")["registers"] = {{"0x0010", "0x00000050"}};
    auto r = b.Run({"/rrl", "0x0", "/len", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string after = AfterDetected(r.out);
    // Register 0 holds the chip ID in its upper half.
    EXPECT_EQ(after.rfind("\n<Addr> :<values>\n0x0000 :0x12000000 0x", 0), 0u) << after;
    EXPECT_NE(after.find(" \n0x0010 :0x00000050 \nLAN Register read successfully\n"), std::string::npos) << after;
}

// A PHY read that succeeds: its dump, from the heading on, checked to start at the register first
// ("0x001C") and to end with the success line.
std::string PhyDump(LanCommandBench& b, const std::vector<std::string>& args, const std::string& first) {
    auto r = b.Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string after = AfterDetected(r.out);
    EXPECT_EQ(after.rfind("\n<Addr> :<values>\n" + first + " :0x", 0), 0u) << after;
    EXPECT_TRUE(after.ends_with("PHY Register read successfully\n")) << after;
    return after;
}

// A PHY write that succeeds.
void ExpectPhyWritten(LanCommandBench& b, const std::string& reg, const std::string& value) {
    auto r = b.Run({"/rwl", reg, "/phy", "/val", value});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out), "PHY Register write success\n");
}

TEST(LanRegisters, ReadPhyRegistersFourALine) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    const std::string after = PhyDump(b, {"/rrl", "0x0", "/len", "5", "/phy"}, "0x0000");
    EXPECT_NE(after.find(" \n0x0004 :0x"), std::string::npos) << after;
    // Four values of "0x%04x " on the first line.
    const std::string first = after.substr(18, after.find('\n', 18) - 18);
    EXPECT_EQ(first.size(), std::string("0x0000 :").size() + 4 * 7) << first;
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class LanRegistersRefused : public ::testing::TestWithParam<RefusedCase> {};

// Refused register requests touch no register and end with 2.
TEST_P(LanRegistersRefused, NothingReadOrWritten) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    auto r = b.Run(GetParam().args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out), GetParam().out);
    // No register write and no PHY access went to the driver (the block's version, then its
    // command); the enumeration reads controller registers of its own.
    const std::string t = b.Transcript();
    for (const char* block : {"in=0100020009000000", "in=010002000a000000", "in=010002000b000000"})
        EXPECT_FALSE(Contains(t, block));
}

const std::string kAborted = "Aborted - Given arguments are invalid\n";

INSTANTIATE_TEST_SUITE_P(
    Lan, LanRegistersRefused,
    ::testing::Values(
        RefusedCase{"PhyReadWithoutAddress", {"/rrl", "/phy"}, kAborted},
        RefusedCase{"AddressOutOfRange", {"/rrl", "0x2000"}, "Invalid Address\n" + kAborted},
        RefusedCase{"TooMany",
                    {"/rrl", "0x0", "/len", "300"},
                    "Invalid arguments, Maximum length can be 256 (256 * 32 Bits)\n" + kAborted},
        RefusedCase{"AddressThatIsNoNumber", {"/rrl", "0x1g"}, "Invalid arguments\n" + kAborted},
        RefusedCase{"CountAndValuesDisagree",
                    {"/rwl", "0x70", "/len", "2", "/val", "0x1"},
                    "Invalid arguments, Length and given number of values are not matching\n"},
        RefusedCase{"ValueThatIsNoNumber", {"/rwl", "0x70", "/val", "one"}, "Invalid arguments\n"},
        // A PHY has registers 0 to 31: register 0x40 would be written as register 0.
        RefusedCase{"PhyWriteAbove31", {"/rwl", "0x40", "/phy", "/val", "0x1"}, "Invalid Address\n"},
        RefusedCase{"PhyReadAbove31", {"/rrl", "0x40", "/phy"}, "Invalid Address\n" + kAborted},
        RefusedCase{"PhyReadPastTheLast", {"/rrl", "0x1e", "/phy", "/len", "3"}, "Invalid Address\n" + kAborted},
        RefusedCase{
            "PhyWritePastTheLast", {"/rwl", "0x1f", "/phy", "/len", "2", "/val", "0x1", "0x2"}, "Invalid Address\n"},
        // Controller registers end at 0x1FFF: a range is refused before its first register too.
        RefusedCase{"WritePastTheLast", {"/rwl", "0x1ffc", "/len", "2", "/val", "0x11", "0x22"}, "Invalid Address\n"},
        RefusedCase{"ReadPastTheLast", {"/rrl", "0x1ff0", "/len", "256"}, "Invalid Address\n" + kAborted}),
    hf2test::CaseName());

TEST(LanRegisters, WriteGoesToTheController) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    auto r = b.Run({"/rwl", "0x70", "/len", "2", "/val", "0x12345678", "0x9"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out), "LAN Register write success\n");
    const std::string t = b.Transcript();
    EXPECT_NE(t.find("78 56 34 12"), std::string::npos) << t;
    EXPECT_NE(t.find("09 00 00 00"), std::string::npos) << t;
}

TEST(LanRegisters, WriteRefusedInReadOnlyDriverMode) {
    LanCommandBench b;
    b.AddAdapter("qen_a", 512, 1);
    auto r = b.Run({"/rwl", "0x70", "/val", "0x1"});
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;  // 0x6001 does not fit an exit status
    EXPECT_EQ(AfterDetected(r.out), "LAN Register write failed,error 0x6001\n");
}

// The last PHY register is reached, alone and at the end of a range.
TEST(LanRegisters, PhyReadUpToTheLastRegister) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    PhyDump(b, {"/rrl", "0x1c", "/phy", "/len", "4"}, "0x001C");
    ExpectPhyWritten(b, "0x1f", "0x0");
}

TEST(LanRegisters, PhyWrite) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    ExpectPhyWritten(b, "0x0", "0x1140");
}

}  // namespace
