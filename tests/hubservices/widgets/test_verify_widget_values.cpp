// Name lists read back through the service object, and verified into one item text.
#include <gtest/gtest.h>

#include "src/HF2/hubservices/L3Services.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// One list of widget names and the exact text it must give on one hub. A name counts only when a
// comma closes it, and each value is written with a comma behind it, the last one included.
struct VerifyCase {
    const char* name;
    BenchHub hub;
    // Register bytes laid over the bench hub before the read. A widget without a preset, such as
    // vid in EmptyNameReadsAddressZero, shows what the bench hub already holds, there 0x1d5c.
    Pokes pokes;
    const char* names;
    const char* expected;
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

// Numbers come out in hexadecimal, an empty string as NULL. In NumbersInHexAndStringsOff the pid
// bytes 05 01 are low byte first, 0x105, while the languageid bytes 04 09 are high byte first,
// 0x409; the line break behind the last comma makes no item. In StringsAsText the lengths 1, 0 and
// 2 divide the text MSN into M, nothing and SN.
const VerifyCase kCases[] = {
    {.name = "NumbersInHexAndStringsOff",
     .hub = kQhb6398,
     .pokes = {{0x3002, Hex("05 01")}, {0x3011, Hex("04 09")}, {0x3008, {0x00}}},
     .names = "pid,languageid,manufacturer,product,serial,\n",
     .expected = "0x105,0x409,NULL,NULL,NULL,"},
    {.name = "StringsAsText",
     .hub = kQhb6398,
     .pokes = {{0x3008, {0x01}}, {0x3013, {1, 0, 2}}, {0x3016, Utf16("MSN")}},
     .names = "manufacturer,product,serial,",
     .expected = "M,NULL,SN,"},
    // hce_serial and usb3uuid are numbers: "BC" reads as 0, 32 digits beyond the range as its limit.
    {.name = "HceSerialAndUuidAsNumbers",
     .hub = kQhb3198,
     .pokes = {{0x4194, Hex("04 03 09 04 04 03 41 00 06 03 42 00 43 00")},
               {0x42DC, {1, 0, 2}},
               {0x448E, Hex("01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 90")}},
     .names = "hce_manufacturer,hce_product,hce_serial,hce_languageid,usb3uuid,",
     .expected = "A,NULL,0x0,0x409,0x7fffffff,"},
    {.name = "Qhb31xxPorts", .hub = kQhb3198, .pokes = {}, .names = "noofdownstreamports,", .expected = "0x4,"},
    {.name = "EmptyNameReadsAddressZero",
     .hub = kQhb3198,
     .pokes = {{0x0000, {0x55}}},
     .names = "vid,,",
     .expected = "0x1d5c,0x0,"},
    {.name = "LastNameWithoutCommaNotRead",
     .hub = kQhb6398,
     .pokes = {{0x3002, Hex("05 01")}},
     .names = "pid,vid",
     .expected = "0x105,"},
    {.name = "NoNames", .hub = kQhb6398, .pokes = {}, .names = "", .expected = ""},
};

class VerifyWidgetValues : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyWidgetValues, ItemsInNameOrder) {
    const VerifyCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            // A fatal assertion leaves only the lambda, so the failure has to reach this test
            // through the child result checked below.
            ASSERT_NE(index, 255);
            Apply(c.hub, c.pokes);
            // The old text must be gone afterwards. This matters most for the case without names,
            // where the call succeeds and the result is empty.
            std::string out = "old";
            EXPECT_TRUE(GetL3Services().VerifyWidgetValues(c.names, out, index));
            EXPECT_EQ(out, c.expected);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "VerifyWidgetValues : Passed, hub index")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Hubs, VerifyWidgetValues, ::testing::ValuesIn(kCases), hf2test::CaseName());

// A failed widget leaves an empty value in its place and the reading goes on, so did still gives
// 256. The combined text is stricter: one failure empties it.
TEST(VerifyWidgetValuesFailures, SecondOfThreeFailsAllAreReadNoneIsPassedOn) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            // Three neighbouring words, low byte first: vid 0x1D5C is 7516, pid 0x0105 would be
            // 261, did 0x0100 is 256.
            Apply(kQhb6398, {{0x3000, Hex("5C 1D 05 01 00 01")}});
            L3Services& s = GetL3Services();
            const std::vector<std::string> names{"vid", "pid", "did"};
            std::vector<std::string> values;
            ASSERT_TRUE(FailFirstReadAt(kQhb6398, 0x3002, [&] { s.get_widgets_values(values, names, index); }));
            // The callable handed over above uses the same list, so it is emptied to compare only
            // what the next call delivers.
            values.clear();
            EXPECT_FALSE(s.get_widgets_values(values, names, index));
            EXPECT_EQ(values, (std::vector<std::string>{"7516", "", "256"}));
            // Set up again, so that the read of pid fails inside VerifyWidgetValues as well.
            ASSERT_TRUE(FailFirstReadAt(kQhb6398, 0x3002, [&] { s.get_widgets_values(values, names, index); }));
            std::string out = "old";
            EXPECT_FALSE(s.VerifyWidgetValues("vid,pid,did,", out, index));
            EXPECT_EQ(out, "");
            // The failed read's code: an operating-system error.
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), HUB_ERR_OS);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "VerifyWidgetValues : Failed hub index")) << r.log;
}

// The refusals depend on this order. Before get_usb_hubs no hub is known, so even index 0 is
// invalid; afterwards hubCount is the first index past the list, and index 0 is found but not
// opened.
TEST(VerifyWidgetValuesFailures, HubNotFoundOrNotOpened) {
    auto r = RunWithLog(
        [] {
            L3Services& s = GetL3Services();
            std::string out;
            EXPECT_FALSE(s.VerifyWidgetValues("vid,", out, 0));
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            EXPECT_FALSE(s.VerifyWidgetValues("vid,", out, s.hubCount));
            EXPECT_FALSE(s.VerifyWidgetValues("vid,", out, 0));
            EXPECT_EQ(s.GetTlvnUsbLastErr(0), static_cast<uint32_t>(HUB_ERR_DEVICE_NOT_OPEN));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "VerifyWidgetValues : Invalid hub index 0,Total Hubs were found 0")) << r.log;
    EXPECT_TRUE(Contains(r.log, "VerifyWidgetValues : hub index 0, Device was not opened")) << r.log;
}

TEST(VerifyWidgetValuesFailures, FamilyWithoutReaderIsUnsupportedBeforeAnyRead) {
    auto r = RunInChild(
        [] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            // Changed only after opening, so the bench hub opens as a QHB6398 and then stands for
            // a family without a widget reader.
            GetHubInstance()->GetHubRecord(index)->dwFamily = HUB_FAMILY_QHB3391;
            L3Services& s = GetL3Services();
            // Remembers the length of the transcript, so that the last check sees only reads made
            // by the calls below.
            const size_t mark = sim::Current().transcript.lines.size();
            std::vector<std::string> values;
            EXPECT_FALSE(s.get_widgets_values(values, {"vid"}, index));
            EXPECT_TRUE(values.empty());
            // With no names there is nothing to read, so the missing reader is no failure.
            EXPECT_TRUE(s.get_widgets_values(values, {}, index));
            std::string out = "old";
            EXPECT_FALSE(s.VerifyWidgetValues("vid,pid,", out, index));
            EXPECT_EQ(out, "");
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), static_cast<uint32_t>(HUB_ERR_UNSUPPORTED));
            EXPECT_TRUE(XdataReadsSince(kQhb6398, mark).empty());
        },
        "", OtpBench());
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
