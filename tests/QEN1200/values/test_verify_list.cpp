// "/cvl" lists: items parsed one by one, each compared or shown with its line and colour, names
// checked against the value table before anything is read.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/programming/LanVerifyConfiguration.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

// One row: list goes to ParseLanVerifyList, and expected gives the items in list order. A missing
// value is nullopt, which differs from the empty string: "usb2vid" gives nullopt, "usb2vid:" gives
// "".
struct ParseCase {
    const char* name;
    const char* list;
    std::vector<LanVerifyItem> expected;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as ParseCase. A failing row is then reported by its name instead of as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseList : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseList, Items) {
    const auto got = ParseLanVerifyList(GetParam().list);
    // The size check is fatal because the loop indexes expected by the position in got: with one
    // item too many, expected[i] would read past its end.
    ASSERT_EQ(got.size(), GetParam().expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, GetParam().expected[i].name) << i;
        EXPECT_EQ(got[i].expected, GetParam().expected[i].expected) << i;
    }
}

// A comma with nothing before it yields no item, so ",usb2vid:1,," gives one. A colon is enough to
// make an item, so ":5" gives an empty name with the value "5". Quotes around an item are dropped,
// and an empty list gives no items.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParseList,
    ::testing::Values(
        ParseCase{"QuotedAndBareAlike",
                  R"("usb2vid:0x1D5C","usb2pid:0x6398")",
                  {{"usb2vid", "0x1D5C"}, {"usb2pid", "0x6398"}}},
        ParseCase{"Bare", "usb2vid:0x1D5C,usb2pid:0x6398", {{"usb2vid", "0x1D5C"}, {"usb2pid", "0x6398"}}},
        ParseCase{"NamesOnly", "usb2vid,usb2pid", {{"usb2vid", std::nullopt}, {"usb2pid", std::nullopt}}},
        // A forgotten value leaves its item shown; it never shifts a neighbour's value onto it.
        ParseCase{"OneValueForgotten", "usb2vid:0x1D5C,usb2pid", {{"usb2vid", "0x1D5C"}, {"usb2pid", std::nullopt}}},
        ParseCase{"OnlyTheFirstColonSplits", "macaddr:00:3B:5C:12:00:07", {{"macaddr", "00:3B:5C:12:00:07"}}},
        ParseCase{"EmptyItemsSkipped", ",usb2vid:1,,", {{"usb2vid", "1"}}},
        ParseCase{"EmptyValue", "usb2vid:", {{"usb2vid", ""}}}, ParseCase{"EmptyName", ":5", {{"", "5"}}},
        ParseCase{"Empty", "", {}}),
    hf2test::CaseName());

// One call of PrintLanVerifyItem and its outcome. current is the value already read, as text, so
// these cases need no adapter. line is the expected output without its newline, and colour is the
// console attribute the line is printed in.
struct LineCase {
    const char* name;
    LanVerifyItem item;
    std::string current;
    int mode;
    std::string line;
    int colour;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ItemLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ItemLine, PrintsOneLine) {
    const LineCase& c = GetParam();
    // The colour events are checked inside the child callback, next to the call that records them,
    // while the printed text is checked afterwards from the captured output. The last argument
    // puts the simulated console into terminal mode before the call.
    auto r = RunInChild(
        [&] {
            PrintLanVerifyItem(c.item, c.current, c.mode);
            // The whole event list is compared, so an extra or a missing colour change fails too.
            // A passed item must give exactly "attr 10" and then "attr 7", which puts the colour
            // back after the line.
            const std::vector<std::string> events = {"attr " + std::to_string(c.colour), "attr 7"};
            EXPECT_EQ(sim::Current().console.events, events);
        },
        "", [](sim::Machine& m) { m.console.mode = sim::Console::Mode::Terminal; });
    HF2_EXPECT_CHILD_PASSES(r);
    // Text before the line is accepted, but the newline fixes its end: "Actual:0x1d5c0" would not
    // satisfy a case that expects "Actual:0x1d5c".
    EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
}

// Colour 10 goes with Passed, 12 with Failed and 14 with a value that is only shown. ID and flag
// items are compared as numbers read in base sixteen: "1D5C" and "0x1D5C" both become 0x1d5c and
// match, while "10" becomes 0x10, which is 16, and fails against 0x1d5c, which is 7516. String
// items such as manufacturer are compared with their case. In compare mode, an item with no value
// or an empty one is shown instead of compared.
INSTANTIATE_TEST_SUITE_P(
    Lines, ItemLine,
    ::testing::Values(
        LineCase{.name = "NumberPassed",
                 .item = {"usb2vid", "0x1D5C"},
                 .current = "0x1d5c",
                 .mode = kLanVerifyCompare,
                 .line = "Passed,Configuration Item:usb2vid,Expected:0x1d5c,Actual:0x1d5c",
                 .colour = 10},
        LineCase{.name = "ExpectedIsHexWithoutPrefix",
                 .item = {"usb2vid", "1D5C"},
                 .current = "0x1d5c",
                 .mode = kLanVerifyCompare,
                 .line = "Passed,Configuration Item:usb2vid,Expected:0x1d5c,Actual:0x1d5c",
                 .colour = 10},
        LineCase{.name = "TenIsSixteen",
                 .item = {"usb2vid", "10"},
                 .current = "0x1d5c",
                 .mode = kLanVerifyCompare,
                 .line = "Failed,Configuration Item:usb2vid,Expected:0x10,Actual:0x1d5c",
                 .colour = 12},
        // "0x" is put in front of "0X1D5C": only its first zero is read.
        LineCase{.name = "UpperCasePrefixReadsAsZero",
                 .item = {"usb2vid", "0X1D5C"},
                 .current = "0x1d5c",
                 .mode = kLanVerifyCompare,
                 .line = "Failed,Configuration Item:usb2vid,Expected:0x0,Actual:0x1d5c",
                 .colour = 12},
        LineCase{.name = "UpperCasePrefixMatchesZero",
                 .item = {"usb3vid", "0X1D5C"},
                 .current = "0x0",
                 .mode = kLanVerifyCompare,
                 .line = "Passed,Configuration Item:usb3vid,Expected:0x0,Actual:0x0",
                 .colour = 10},
        LineCase{.name = "AllThirtyTwoBits",
                 .item = {"eepromconfigflag2", "0x81223344"},
                 .current = "0x81223344",
                 .mode = kLanVerifyCompare,
                 .line = "Passed,Configuration Item:eepromconfigflag2,Expected:0x81223344,Actual:0x81223344",
                 .colour = 10},
        LineCase{.name = "NotPresentMatchesNoNumber",
                 .item = {"usb3vid", "0"},
                 .current = "NULL",
                 .mode = kLanVerifyCompare,
                 .line = "Failed,Configuration Item:usb3vid,Expected:0x0,Actual:NULL",
                 .colour = 12},
        LineCase{.name = "StringCaseMatters",
                 .item = {"manufacturer", "abcd"},
                 .current = "ABCD",
                 .mode = kLanVerifyCompare,
                 .line = "Failed,Configuration Item:manufacturer,Expected:abcd,Actual:ABCD",
                 .colour = 12},
        LineCase{.name = "StringPassed",
                 .item = {"macaddr", "00:3B:5C:12:00:07"},
                 .current = "00:3B:5C:12:00:07",
                 .mode = kLanVerifyCompare,
                 .line = "Passed,Configuration Item:macaddr,Expected:00:3B:5C:12:00:07,Actual:00:3B:5C:12:00:07",
                 .colour = 10},
        LineCase{.name = "EmptyStringIsNull",
                 .item = {"product", "x"},
                 .current = "NULL",
                 .mode = kLanVerifyCompare,
                 .line = "Failed,Configuration Item:product,Expected:x,Actual:NULL",
                 .colour = 12},
        LineCase{.name = "ShowModeIgnoresTheExpectedValue",
                 .item = {"usb2vid", "0x1D5C"},
                 .current = "0x1d5c",
                 .mode = kLanVerifyShow,
                 .line = "Configuration Item:usb2vid,Value:0x1d5c",
                 .colour = 14},
        LineCase{.name = "NoValueIsShown",
                 .item = {"usb2pid", std::nullopt},
                 .current = "0x1200",
                 .mode = kLanVerifyCompare,
                 .line = "Configuration Item:usb2pid,Value:0x1200",
                 .colour = 14},
        LineCase{.name = "EmptyValueIsShown",
                 .item = {"usb2pid", ""},
                 .current = "0x1200",
                 .mode = kLanVerifyCompare,
                 .line = "Configuration Item:usb2pid,Value:0x1200",
                 .colour = 14}),
    hf2test::CaseName());

// Without an enumeration there is no control device: names are still checked first.
TEST(VerifyLanConfiguration, NamesCheckedBeforeTheReadFails) {
    auto r = RunInChild([] {
        // Two of the four names are unknown, and they are placed around a known one to show that
        // the check goes on past the first bad name.
        EXPECT_FALSE(
            VerifyLanConfiguration(0, "bogus:1,usb2vid:0x1D5C,SWModePolarity:1,serial:1234", kLanVerifyCompare));
    });
    HF2_EXPECT_CHILD_PASSES(r);
    // The exact output fixes the order: the progress line, one line for each unknown name in list
    // order, then a single closing failure. The known names usb2vid and serial leave no line of
    // their own, since no value is read or compared.
    EXPECT_EQ(r.out,
              "Verification in progress...\n"
              "Configuration Item:bogus is Invalid parameter\n"
              "Configuration Item:SWModePolarity is Invalid parameter\n"
              "Verify Failed\n");
}

TEST(VerifyLanConfiguration, SilentConsolePrintsNothing) {
    auto r = RunInChild([] {
        // The flag is global, so it is set inside the child callback, right before the call that
        // depends on it.
        g_CmdFlags.consoleSilent = 1;
        // An unknown name would normally print its own line, so the empty output shows that the
        // flag suppresses it. The result is still false: silence changes what is printed, not what
        // is returned.
        EXPECT_FALSE(VerifyLanConfiguration(0, "bogus:1", kLanVerifyShow));
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, "");
}

}  // namespace
