/*
 * Checks how the words of the /rrl and /rwl commands become a LanRegisterRequest, or are refused
 * with a set text. A case carries the words given, the request expected and the exact terminal
 * output, and one parameterised test parses the words and compares both. The request's fields are
 * compared inside the lambda that RunOnTerminal runs, the printed text after it has returned. A
 * further test gives more values than a request keeps and looks into the request although it was
 * refused.
 */
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/command/LanRegisterArguments.h"
#include "tests/QEN1200/command/LanChild.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The cases name these fields with designated initialisers, which C++ accepts only in declaration
// order, so moving a member here means reordering it in the whole table. Refused cases fill
// address, count, phy and values with zeros that are not compared.
struct ArgCase {
    const char* name;
    // The command word itself comes first, /rrl for a read or /rwl for a write; options and
    // numbers follow in varying order.
    std::vector<std::string> args;
    bool accepted;
    // Hexadecimal with or without the prefix: 1fc gives 0x1FC. With no address word of its own,
    // the number after /len or /val serves as well, so "/rrl /len 4" expects address 4 and count
    // 4. The number after /id does not serve: "/id 0 0x100" expects 0x100.
    uint32_t address;
    // Decimal and from 1 to 256: 0 and the hexadecimal spelling 0x10 are both refused after /len.
    // Without /len, a read and a write of a single value both expect 1.
    uint32_t count;
    // The /phy switch tightens two limits: the last register is 0x1F, and a value must fit 16
    // bits, so 0x10000 is refused. Register 0x40 is refused with the switch and accepted without
    // it.
    bool phy;
    // The numbers from /val up to the next option, in the order given, and empty for reads. In
    // "/len 2 /val 0x1 --time /id 3" the values end at --time, which leaves one value against a
    // length of two, and the request is refused.
    std::vector<uint32_t> values;
    std::string out;  // what the parser prints, on a terminal
};
// googletest finds this overload through the namespace of ArgCase, so it must stay beside the
// type. Without it a failing case would be described by the raw bytes of the struct instead of its
// name.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

// Expected once for a length of 300, also where that number doubles as the address. When the
// address 0x2000 is out of range too, both lines are expected, this one first.
const std::string kTooLong = Line(12, "Invalid arguments, Maximum length can be 256 (256 * 32 Bits)");
// The bare line, without a reason, covers a zero or hexadecimal length, trailing text as in
// 0x10zz, a word that is no number, and values wider than 32 bits, or 16 bits with /phy. A length
// that disagrees with the number of values has a longer line of its own.
const std::string kBadLine = Line(12, "Invalid arguments");

class RegisterArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(RegisterArguments, AddressCountSwitchAndValues) {
    const ArgCase& c = GetParam();
    // Capturing by reference is enough, since the result is back before the case goes out of
    // scope. What the parser prints meanwhile arrives in r.out.
    auto r = RunOnTerminal([&] {
        LanRegisterRequest rq;
        const bool ok = ParseRegisterArguments(c.args, rq);
        EXPECT_EQ(ok, c.accepted);
        // After a refusal the request's fields are left unchecked here; the return value and the
        // printed text are the whole expectation.
        if (!ok) return;
        EXPECT_EQ(rq.address, c.address);
        EXPECT_EQ(rq.count, c.count);
        EXPECT_EQ(rq.phy, c.phy);
        // Vector equality covers number and order, so swapped values fail as well as missing ones.
        EXPECT_EQ(rq.values, c.values);
    });
    // The expectations in the lambda belong to the child run, so its outcome has to be asked for
    // here besides comparing the text.
    HF2_EXPECT_CHILD_PASSES(r);
    // The whole output is compared, not searched: a message shown twice fails, and so does
    // anything printed for an accepted request, as those cases expect no text. A /phy read without
    // an address is refused with no text either.
    EXPECT_EQ(r.out, c.out);
}

// The range cases follow from the last register touched. Controller registers step by 4: 0x1C00
// with 256 registers ends at 0x1C00 + 255 * 4 = 0x1FFC and passes, while 0x1FFC with 2 ends at
// 0x2000 and is refused. PHY registers step by 1: 0x1C with 4 ends at 0x1F and passes, 0x1D with 4
// ends at 0x20 and is refused. A new limit needs a case on either side of it.
INSTANTIATE_TEST_SUITE_P(
    Lan, RegisterArguments,
    ::testing::Values(
        ArgCase{.name = "ReadTwentyFromZero",
                .args = {"/rrl", "0x0", "/len", "20"},
                .accepted = true,
                .address = 0,
                .count = 20,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "CountIsAlsoTheAddress",
                .args = {"/rrl", "/len", "4"},
                .accepted = true,
                .address = 4,
                .count = 4,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "AddressWithoutPrefix",
                .args = {"/rrl", "1fc", "/id", "0"},
                .accepted = true,
                .address = 0x1FC,
                .count = 1,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "PhyReadWithoutAddressIsNoRequest",
                .args = {"/rrl", "/phy"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "AddressOutOfRange",
                .args = {"/rrl", "0x2000"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = Line(12, "Invalid Address")},
        ArgCase{.name = "CountOutOfRangeShownOnce",
                .args = {"/rrl", "0x0", "/len", "300"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kTooLong},
        ArgCase{.name = "CountTakenForAddressStillTooLong",
                .args = {"/rrl", "/len", "300"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kTooLong},
        ArgCase{.name = "BothLimitsPassed",
                .args = {"/rrl", "0x2000", "/len", "300"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kTooLong + Line(12, "Invalid Address")},
        ArgCase{.name = "FullLength",
                .args = {"/rrl", "0x0", "/len", "256"},
                .accepted = true,
                .address = 0,
                .count = 256,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "ZeroLengthIsRefused",
                .args = {"/rrl", "0x0", "/len", "0"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kBadLine},
        ArgCase{.name = "WriteCountAndValuesDisagree",
                .args = {"/rwl", "0x0", "/len", "2", "/val", "0x1"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = Line(12, "Invalid arguments, Length and given number of values are not matching")},
        ArgCase{.name = "WriteTwoValues",
                .args = {"/rwl", "0x10", "/len", "2", "/val", "0x1", "2"},
                .accepted = true,
                .address = 0x10,
                .count = 2,
                .phy = false,
                .values = {1, 2},
                .out = ""},
        ArgCase{.name = "PhyWriteOfOneValue",
                .args = {"/rwl", "0x0", "/phy", "/val", "0x1"},
                .accepted = true,
                .address = 0,
                .count = 1,
                .phy = true,
                .values = {1},
                .out = ""},
        ArgCase{.name = "FirstValueIsTheAddressWhenNoneIsGiven",
                .args = {"/rwl", "/val", "0x3"},
                .accepted = true,
                .address = 3,
                .count = 1,
                .phy = false,
                .values = {3},
                .out = ""},
        // Options of the command and their values are neither the address nor values.
        ArgCase{.name = "OptionBeforeTheAddress",
                .args = {"/rrl", "--time", "0x10"},
                .accepted = true,
                .address = 0x10,
                .count = 1,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "IndexValueIsNotTheAddress",
                .args = {"/rrl", "/id", "0", "0x100"},
                .accepted = true,
                .address = 0x100,
                .count = 1,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "OptionEndsTheValues",
                .args = {"/rwl", "0x100", "/len", "2", "/val", "0x1", "--time", "/id", "3"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = Line(12, "Invalid arguments, Length and given number of values are not matching")},
        // Numbers are read whole.
        ArgCase{.name = "AddressWithTrailingText",
                .args = {"/rrl", "0x10zz"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kBadLine},
        ArgCase{.name = "ValueThatIsNoNumber",
                .args = {"/rwl", "0x0", "/val", "xyz"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kBadLine},
        ArgCase{.name = "ValueBeyond32Bits",
                .args = {"/rwl", "0x0", "/val", "0x100000000"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kBadLine},
        ArgCase{.name = "HexCount",
                .args = {"/rrl", "0x0", "/len", "0x10"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kBadLine},
        // A PHY has 32 registers; one past the last would wrap to register 0.
        ArgCase{.name = "PhyLastRegister",
                .args = {"/rwl", "0x1f", "/phy", "/val", "0x1"},
                .accepted = true,
                .address = 0x1F,
                .count = 1,
                .phy = true,
                .values = {1},
                .out = ""},
        ArgCase{.name = "PhyRangeToTheLast",
                .args = {"/rrl", "0x1c", "/phy", "/len", "4"},
                .accepted = true,
                .address = 0x1C,
                .count = 4,
                .phy = true,
                .values = {},
                .out = ""},
        ArgCase{.name = "PhyRegisterAbove31",
                .args = {"/rwl", "0x40", "/phy", "/val", "0x1"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = Line(12, "Invalid Address")},
        ArgCase{.name = "PhyRangePastTheLast",
                .args = {"/rrl", "0x1d", "/phy", "/len", "4"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = Line(12, "Invalid Address")},
        ArgCase{.name = "LanRegisterAbove31StaysValid",
                .args = {"/rrl", "0x40"},
                .accepted = true,
                .address = 0x40,
                .count = 1,
                .phy = false,
                .values = {},
                .out = ""},
        // Controller registers lie 4 bytes apart up to 0x1FFF: a range's last one is checked as its first.
        ArgCase{.name = "RangeToTheLastRegister",
                .args = {"/rrl", "0x1c00", "/len", "256"},
                .accepted = true,
                .address = 0x1C00,
                .count = 256,
                .phy = false,
                .values = {},
                .out = ""},
        ArgCase{.name = "LastRegisterAlone",
                .args = {"/rwl", "0x1ffc", "/val", "0x11"},
                .accepted = true,
                .address = 0x1FFC,
                .count = 1,
                .phy = false,
                .values = {0x11},
                .out = ""},
        ArgCase{.name = "WriteRangePastTheLastRegister",
                .args = {"/rwl", "0x1ffc", "/len", "2", "/val", "0x11", "0x22"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = Line(12, "Invalid Address")},
        ArgCase{.name = "ReadRangePastTheLastRegister",
                .args = {"/rrl", "0x1ff0", "/len", "256"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = Line(12, "Invalid Address")},
        ArgCase{.name = "PhyValueBeyond16Bits",
                .args = {"/rwl", "0x0", "/phy", "/val", "0x10000"},
                .accepted = false,
                .address = 0,
                .count = 0,
                .phy = false,
                .values = {},
                .out = kBadLine}),
    hf2test::CaseName());

TEST(RegisterArgumentsValues, BeyondTheTableAreCountedNotKept) {
    std::vector<std::string> args = {"/rwl", "0x0", "/val"};
    // One value more than the 256 a request may hold.
    for (int i = 0; i < 257; ++i) args.push_back("1");
    // The length equals the number of values given, so the two agree and only the limit is left as
    // a reason to refuse. Standing after the values, /len also has to end their list.
    args.insert(args.end(), {"/len", "257"});
    auto r = RunOnTerminal([&] {
        LanRegisterRequest rq;
        EXPECT_FALSE(ParseRegisterArguments(args, rq));
        // The request is refused, yet its values are inspected: the first 256 stay and the 257th
        // is dropped.
        EXPECT_EQ(rq.values.size(), 256u);
    });
    HF2_EXPECT_CHILD_PASSES(r);
    // Only the limit line may appear. Were the dropped value not counted, 256 values would stand
    // against a length of 257, which is a mismatch with a different message.
    EXPECT_EQ(r.out, kTooLong);
}

}  // namespace
