// Strings of every group built into a block, programmed, and read back after the hub's reset.
#include <gtest/gtest.h>

#include <cstdio>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/hubservices/otp/OtpRecordList.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/strings/StringRecords.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/strings/StringBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

const auto& kOld = kOldStrings;
// One string changed to the same text in each group the hub has. The family must be the one the
// hub belongs to, as it selects both the preset registers and whether the USB 3 strings take part.
struct TripCase {
    const char* name;
    BenchHub hub;
    int family;
    // Only 0 and 1 work here: the settings lambda puts the text into the product for any slot but
    // 0, so a serial case would need a branch of its own.
    int slot;  // the string changed in every group
    const char* text;
};
void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }

// Against the preset "Maker", the texts are shorter, equal and longer, so the strings behind move
// down, stay or move up. "Makers United" as a USB 3 descriptor takes 28 bytes from 0x4500, which
// pushes the product from 0x450C to 0x451C.
const TripCase kRoundTripCases[] = {
    {.name = "6390ManufacturerShorter", .hub = kQhb6398, .family = kHubFamilyQhb6390, .slot = 0, .text = "Mk"},
    {.name = "6390ManufacturerEqual", .hub = kQhb6398, .family = kHubFamilyQhb6390, .slot = 0, .text = "Maven"},
    {.name = "6390ManufacturerLonger",
     .hub = kQhb6398,
     .family = kHubFamilyQhb6390,
     .slot = 0,
     .text = "Makers United"},
    {.name = "6390ProductLonger", .hub = kQhb6398, .family = kHubFamilyQhb6390, .slot = 1, .text = "Seven Port Hub"},
    {.name = "31xxManufacturerShorter", .hub = kQhb3198, .family = kHubFamilyQhb31xx, .slot = 0, .text = "Mk"},
    {.name = "31xxManufacturerEqual", .hub = kQhb3198, .family = kHubFamilyQhb31xx, .slot = 0, .text = "Maven"},
    {.name = "31xxManufacturerLonger",
     .hub = kQhb3198,
     .family = kHubFamilyQhb31xx,
     .slot = 0,
     .text = "Makers United"},
    {.name = "31xxProductShorter", .hub = kQhb3198, .family = kHubFamilyQhb31xx, .slot = 1, .text = "H"},
    {.name = "32xxManufacturerShorter", .hub = kQhb3298Usb, .family = kHubFamilyQhb32xx, .slot = 0, .text = "Mk"},
    {.name = "32xxManufacturerEqual", .hub = kQhb3298Usb, .family = kHubFamilyQhb32xx, .slot = 0, .text = "Maven"},
    {.name = "32xxManufacturerLonger",
     .hub = kQhb3298Usb,
     .family = kHubFamilyQhb32xx,
     .slot = 0,
     .text = "Makers United"},
    {.name = "32xxProductLonger", .hub = kQhb3298Usb, .family = kHubFamilyQhb32xx, .slot = 1, .text = "Seven Port Hub"},
};

class StringRoundTrip : public ::testing::TestWithParam<TripCase> {};

TEST_P(StringRoundTrip, ProgrammedStringsReadBackWithTheOthersIntact) {
    const TripCase c = GetParam();
    const bool usb3 = c.family != kHubFamilyQhb6390;
    auto r = RunWithLog(
        [&] {
            uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            auto records = NewOtpConfigRecordList();
            int count = 0;
            // Makes fresh settings for each builder, since they take them by non-const reference
            // and one builder's changes must not reach the next.
            auto settings = [&] {
                StringSettings s;
                (c.slot == 0 ? s.manufacturer : s.product) = c.text;
                s.changed[c.slot] = 1;
                return s;
            };
            StringSettings hub = settings(), hce = settings(), u3 = settings();
            ASSERT_TRUE(ServicesHelp::UpdateHubString(records, hub, index, count));
            // Takes in the switch edit, which the hub string builder leaves in the slot at count.
            // Without this step the next builder would start at that slot and the switch would be
            // lost.
            ++count;
            ASSERT_TRUE(ServicesHelp::UpdateHceString(records, hce, index, count));
            if (usb3) {
                ASSERT_TRUE(ServicesHelp::UpdateUsb3String(records, u3, index, count));
            }
            // The bounds are inclusive, hence count - 1 for the last record here and in the feed
            // below. Sorting comes first because the writer takes the records in list order.
            ASSERT_TRUE(SortOtpConfigRecords(records, 0, count - 1));
            OtpBinWriter writer;
            ASSERT_TRUE(FeedOtpConfigRecords(records, count - 1, writer));
            ASSERT_TRUE(writer.FinishConfigBlock());
            ASSERT_TRUE(writer.CreateOtpBinFile("strings.cfg"));
            ASSERT_TRUE(ProgramOtpFromFile("strings.cfg", index));
            // The hub may come back under another index after its reset, so the old one is not
            // used for reading.
            index = ReopenAfterReset(c.hub, index);
            ASSERT_NE(index, 255);

            std::vector<std::string> names{"manufacturer",     "product",     "serial",
                                           "hce_manufacturer", "hce_product", "hce_serial"};
            if (usb3) names.insert(names.end(), {"usb3manufacturer", "usb3product", "usb3serial"});
            std::vector<std::string> values;
            ASSERT_TRUE(GetL3Services().get_widgets_values(values, names, index));
            std::vector<std::string> expected;
            // Names come in threes, manufacturer, product and serial, so the expected values can
            // be built group by group. Comparing the whole list also proves that the strings left
            // alone survived the move.
            for (size_t group = 0; group < names.size() / 3; ++group)
                for (int i = 0; i < 3; ++i) expected.push_back(i == c.slot ? c.text : kOld[i]);
            EXPECT_EQ(values, expected);
        },
        OtpBench(OldStringPresets(c.hub, c.family)));
    HF2_EXPECT_CHILD_PASSES(r.child);
}

INSTANTIATE_TEST_SUITE_P(Families, StringRoundTrip, ::testing::ValuesIn(kRoundTripCases), hf2test::CaseName());

}  // namespace
