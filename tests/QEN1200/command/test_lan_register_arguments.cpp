#include <gtest/gtest.h>

#include "src/HF2/QEN1200/command/LanRegisterArguments.h"
#include "tests/QEN1200/command/LanChild.h"

using namespace hf2test;

namespace {

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    bool accepted;
    uint32_t address;
    uint32_t count;
    bool phy;
    std::vector<uint32_t> values;
    std::string out;  // what the parser prints, on a terminal
};
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

const std::string kTooLong = Line(12, "Invalid arguments, Maximum length can be 256 (256 * 32 Bits)");
const std::string kBadLine = Line(12, "Invalid arguments");

class RegisterArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(RegisterArguments, AddressCountSwitchAndValues) {
    const ArgCase& c = GetParam();
    auto r = RunOnTerminal([&] {
        LanRegisterRequest rq;
        const bool ok = ParseRegisterArguments(c.args, rq);
        EXPECT_EQ(ok, c.accepted);
        if (!ok) return;
        EXPECT_EQ(rq.address, c.address);
        EXPECT_EQ(rq.count, c.count);
        EXPECT_EQ(rq.phy, c.phy);
        EXPECT_EQ(rq.values, c.values);
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Lan, RegisterArguments,
    ::testing::Values(
        ArgCase{"ReadTwentyFromZero", {"/rrl", "0x0", "/len", "20"}, true, 0, 20, false, {}, ""},
        ArgCase{"CountIsAlsoTheAddress", {"/rrl", "/len", "4"}, true, 4, 4, false, {}, ""},
        ArgCase{"AddressWithoutPrefix", {"/rrl", "1fc", "/id", "0"}, true, 0x1FC, 1, false, {}, ""},
        ArgCase{"PhyReadWithoutAddressIsNoRequest", {"/rrl", "/phy"}, false, 0, 0, false, {}, ""},
        ArgCase{"AddressOutOfRange", {"/rrl", "0x2000"}, false, 0, 0, false, {}, Line(12, "Invalid Address")},
        ArgCase{"CountOutOfRangeShownOnce", {"/rrl", "0x0", "/len", "300"}, false, 0, 0, false, {}, kTooLong},
        ArgCase{"CountTakenForAddressStillTooLong", {"/rrl", "/len", "300"}, false, 0, 0, false, {}, kTooLong},
        ArgCase{"BothLimitsPassed",
                {"/rrl", "0x2000", "/len", "300"},
                false,
                0,
                0,
                false,
                {},
                kTooLong + Line(12, "Invalid Address")},
        ArgCase{"FullLength", {"/rrl", "0x0", "/len", "256"}, true, 0, 256, false, {}, ""},
        ArgCase{"ZeroLengthIsRefused", {"/rrl", "0x0", "/len", "0"}, false, 0, 0, false, {}, kBadLine},
        ArgCase{"WriteCountAndValuesDisagree",
                {"/rwl", "0x0", "/len", "2", "/val", "0x1"},
                false,
                0,
                0,
                false,
                {},
                Line(12, "Invalid arguments, Length and given number of values are not matching")},
        ArgCase{"WriteTwoValues", {"/rwl", "0x10", "/len", "2", "/val", "0x1", "2"}, true, 0x10, 2, false, {1, 2}, ""},
        ArgCase{"PhyWriteOfOneValue", {"/rwl", "0x0", "/phy", "/val", "0x1"}, true, 0, 1, true, {1}, ""},
        ArgCase{"FirstValueIsTheAddressWhenNoneIsGiven", {"/rwl", "/val", "0x3"}, true, 3, 1, false, {3}, ""},
        // Options of the command and their values are neither the address nor values.
        ArgCase{"OptionBeforeTheAddress", {"/rrl", "--time", "0x10"}, true, 0x10, 1, false, {}, ""},
        ArgCase{"IndexValueIsNotTheAddress", {"/rrl", "/id", "0", "0x100"}, true, 0x100, 1, false, {}, ""},
        ArgCase{"OptionEndsTheValues",
                {"/rwl", "0x100", "/len", "2", "/val", "0x1", "--time", "/id", "3"},
                false,
                0,
                0,
                false,
                {},
                Line(12, "Invalid arguments, Length and given number of values are not matching")},
        // Numbers are read whole.
        ArgCase{"AddressWithTrailingText", {"/rrl", "0x10zz"}, false, 0, 0, false, {}, kBadLine},
        ArgCase{"ValueThatIsNoNumber", {"/rwl", "0x0", "/val", "xyz"}, false, 0, 0, false, {}, kBadLine},
        ArgCase{"ValueBeyond32Bits", {"/rwl", "0x0", "/val", "0x100000000"}, false, 0, 0, false, {}, kBadLine},
        ArgCase{"HexCount", {"/rrl", "0x0", "/len", "0x10"}, false, 0, 0, false, {}, kBadLine},
        // A PHY has 32 registers; one past the last would wrap to register 0.
        ArgCase{"PhyLastRegister", {"/rwl", "0x1f", "/phy", "/val", "0x1"}, true, 0x1F, 1, true, {1}, ""},
        ArgCase{"PhyRangeToTheLast", {"/rrl", "0x1c", "/phy", "/len", "4"}, true, 0x1C, 4, true, {}, ""},
        ArgCase{"PhyRegisterAbove31",
                {"/rwl", "0x40", "/phy", "/val", "0x1"},
                false,
                0,
                0,
                false,
                {},
                Line(12, "Invalid Address")},
        ArgCase{"PhyRangePastTheLast",
                {"/rrl", "0x1d", "/phy", "/len", "4"},
                false,
                0,
                0,
                false,
                {},
                Line(12, "Invalid Address")},
        ArgCase{"LanRegisterAbove31StaysValid", {"/rrl", "0x40"}, true, 0x40, 1, false, {}, ""},
        // Controller registers lie 4 bytes apart up to 0x1FFF: a range's last one is checked as its first.
        ArgCase{"RangeToTheLastRegister", {"/rrl", "0x1c00", "/len", "256"}, true, 0x1C00, 256, false, {}, ""},
        ArgCase{"LastRegisterAlone", {"/rwl", "0x1ffc", "/val", "0x11"}, true, 0x1FFC, 1, false, {0x11}, ""},
        ArgCase{"WriteRangePastTheLastRegister",
                {"/rwl", "0x1ffc", "/len", "2", "/val", "0x11", "0x22"},
                false,
                0,
                0,
                false,
                {},
                Line(12, "Invalid Address")},
        ArgCase{"ReadRangePastTheLastRegister",
                {"/rrl", "0x1ff0", "/len", "256"},
                false,
                0,
                0,
                false,
                {},
                Line(12, "Invalid Address")},
        ArgCase{"PhyValueBeyond16Bits", {"/rwl", "0x0", "/phy", "/val", "0x10000"}, false, 0, 0, false, {}, kBadLine}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterArgumentsValues, BeyondTheTableAreCountedNotKept) {
    std::vector<std::string> args = {"/rwl", "0x0", "/val"};
    for (int i = 0; i < 257; ++i) args.push_back("1");
    args.insert(args.end(), {"/len", "257"});
    auto r = RunOnTerminal([&] {
        LanRegisterRequest rq;
        EXPECT_FALSE(ParseRegisterArguments(args, rq));
        EXPECT_EQ(rq.values.size(), 256u);
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, kTooLong);
}

}  // namespace
