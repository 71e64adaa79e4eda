// Hub-controller strings read from an opened bench hub's XDATA.
#include <gtest/gtest.h>

#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/strings/UdcString.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Plants a small string area and index registers in a bench hub's XDATA, then has the service
// layer turn them into widget text. Each table case opens its hub in a child run, pokes the area,
// then the registers, and compares the text read back. A separate test asks for a hub that was
// listed but not opened, and expects false, an unchanged value and a log line. Poked bytes must
// fit inside XDATA from the given address on.
void Poke(const BenchHub& h, uint16_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), HubModel(h).Xdata().begin() + at);
}

// Descriptor 0 (language 0x0409), "A", "BC", then a length byte of 0.
const Bytes kArea = Hex("04 03 09 04 04 03 41 00 06 03 42 00 43 00 00");

// An indexRegister of 0 means that no register is set for the case, as for the language ID.
struct UdcCase {
    const char* name;
    BenchHub hub;
    const char* widget;
    uint16_t indexRegister;
    uint8_t index;
    const char* expected;
};
void PrintTo(const UdcCase& c, std::ostream* os) { *os << c.name; }

// The language bytes 09 04 are stored low byte first, so 0x0409 comes out as the decimal text
// "1033".
const UdcCase kUdcCases[] = {
    {.name = "LanguageId",
     .hub = kQhb3198,
     .widget = "hce_languageid",
     .indexRegister = 0,
     .index = 0,
     .expected = "1033"},
    {.name = "SerialOfIndex2",
     .hub = kQhb3198,
     .widget = "hce_serial",
     .indexRegister = 0x42DE,
     .index = 2,
     .expected = "BC"},
    {.name = "ManufacturerOfIndex1",
     .hub = kQhb3198,
     .widget = "hce_manufacturer",
     .indexRegister = 0x42DC,
     .index = 1,
     .expected = "A"},
    {.name = "ProductOfIndex2",
     .hub = kQhb3198,
     .widget = "hce_product",
     .indexRegister = 0x42DD,
     .index = 2,
     .expected = "BC"},
    {.name = "IndexZeroIsEmpty",
     .hub = kQhb3198,
     .widget = "hce_product",
     .indexRegister = 0x42DD,
     .index = 0,
     .expected = ""},
    {.name = "IndexBeyondTheDescriptorsIsEmpty",
     .hub = kQhb3198,
     .widget = "hce_serial",
     .indexRegister = 0x42DE,
     .index = 5,
     .expected = ""},
    {.name = "Qhb6390IndexRegisters",
     .hub = kQhb6398,
     .widget = "hce_serial",
     .indexRegister = 0x42BA,
     .index = 1,
     .expected = "A"},
    {.name = "Qhb6390Manufacturer",
     .hub = kQhb6398,
     .widget = "hce_manufacturer",
     .indexRegister = 0x42B8,
     .index = 2,
     .expected = "BC"},
};

class UdcString : public ::testing::TestWithParam<UdcCase> {};

TEST_P(UdcString, TextOfTheDescriptorTheIndexNames) {
    const UdcCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            // Each descriptor starts with its own length and the type byte 03, then two-byte
            // characters. Index 2 starts 4 + 4 = 8 bytes in, where 06 03 42 00 43 00 reads "BC".
            // Index 5 lies past the closing length byte of 0.
            Poke(c.hub, StringAreas::kHceLanguageDescriptor, kArea);
            // The other families' index registers hold a different index, so a wrong register shows.
            for (uint16_t reg : {0x42B8, 0x42B9, 0x42BA, 0x42DC, 0x42DD, 0x42DE}) Poke(c.hub, reg, Bytes{1});
            // Has to follow the fill, which would overwrite it. ProductOfIndex2 leaves 2 in 0x42DD
            // and 1 in the other five registers, so reading one of those gives "A" instead of
            // "BC".
            if (c.indexRegister) Poke(c.hub, c.indexRegister, Bytes{c.index});
            // Starting from "old" shows that an expected empty text was really written by the
            // call.
            std::string value = "old";
            EXPECT_TRUE(ServicesHelp::UpdateUDCString(index, c.widget, value));
            EXPECT_EQ(value, c.expected);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

INSTANTIATE_TEST_SUITE_P(HceStrings, UdcString, ::testing::ValuesIn(kUdcCases), hf2test::CaseName());

TEST(HceStrings, FailedReadIsReported) {
    auto r = RunWithLog(
        [] {
            std::vector<std::string> hubs;
            GetL3Services().get_usb_hubs(hubs);
            // Listed but not opened: no XDATA read reaches the hub.
            std::string value = "old";
            EXPECT_FALSE(ServicesHelp::UpdateUDCString(0, "hce_serial", value));
            EXPECT_EQ(value, "old");
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Failed : ServicesHelp::UpdateUDCString")) << r.log;
}

}  // namespace
