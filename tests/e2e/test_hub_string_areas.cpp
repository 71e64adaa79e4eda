// Where a hub's strings are burnt, as a user meets it: a read that places them and is answered
// wrong once, a length register that places them outside their area, a set of strings too long for
// it. Each is refused before anything is burnt, with its reason on the console.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/BenchCalls.h"
#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

void ForgetMemories(HubCommandBench& b) {
    for (const auto& f : std::filesystem::directory_iterator(b.BenchDir()))
        if (f.path().extension() == ".bin") std::filesystem::remove(f.path());
}

// ---- One placing read answered wrong --------------------------------------------------------

struct PlacingRead {
    const char* name;
    std::vector<std::string> args;
    const char* model;  // the hub programmed first
    uint16_t address;   // its first read of this register is corrupted
    bool line;          // a production line of one QHB6390 ("hub_a") in place of the default bench
    // The byte read changed by XOR with mask, or set to value when it is 0-255: an inverted length
    // over-runs the area and is refused by its bound, a length one off or a chosen one need not.
    uint8_t mask = 0xFF;
    int value = -1;
};
void PrintTo(const PlacingRead& c, std::ostream* os) { *os << c.name; }

class PlacingReadCorrupted : public ::testing::TestWithParam<PlacingRead> {};

TEST_P(PlacingReadCorrupted, IsRefusedBeforeAnythingIsBurnt) {
    const PlacingRead& c = GetParam();
    HubCommandBench b;
    if (c.line) b.MakeLine({"hub_a"}, true);
    b.AddBytes("v.cfg", VidBlock(0x1234));
    b.AddFile("bin/s.json", "{\n\"serial\" : \"SN6\"\n}\n");
    auto r = b.Run(c.args);
    ASSERT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
    const int nth = NthRequest(b.Transcript(), c.model, "04", XdataRead(c.address));
    ASSERT_GT(nth, 0) << b.Transcript();
    ForgetMemories(b);

    b.json["faults"] = {{{"call", std::string("ctl:04@") + c.model},
                         {"nth", nth},
                         {"error", 0},
                         {"action", "corrupt"},
                         {"xor", c.mask}}};
    if (c.value >= 0) b.json["faults"][0]["value"] = c.value;
    r = b.Run(c.args);
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, kReadNotTheSameTwice + "Device Program Failed,error 0x")) << r.out;
    EXPECT_FALSE(Contains(r.out, "Device programmed successfully")) << r.out;
    EXPECT_TRUE(Unburnt(b.Otp(c.model))) << c.model;
}

const std::vector<std::string> kSerial6398 = {"/p", "v.cfg", "/pser", "SN6", "/id", "0"};
const std::vector<std::string> kSerial3198 = {"/p", "v.cfg", "/pser", "SN6", "/id", "1"};

INSTANTIATE_TEST_SUITE_P(
    E2e, PlacingReadCorrupted,
    ::testing::Values(
        PlacingRead{.name = "Qhb6390ManufacturerLength",
                    .args = kSerial6398,
                    .model = "qhb6398",
                    .address = 0x3013,
                    .line = false},
        PlacingRead{
            .name = "Qhb6390ProductLength", .args = kSerial6398, .model = "qhb6398", .address = 0x3014, .line = false},
        PlacingRead{.name = "Qhb6390ManufacturerLengthOneBit",
                    .args = kSerial6398,
                    .model = "qhb6398",
                    .address = 0x3013,
                    .line = false,
                    .mask = 0x01},
        PlacingRead{.name = "Qhb6390ProductLengthOneBit",
                    .args = kSerial6398,
                    .model = "qhb6398",
                    .address = 0x3014,
                    .line = false,
                    .mask = 0x01},
        PlacingRead{.name = "Qhb6390ManufacturerLengthSetTo2",
                    .args = kSerial6398,
                    .model = "qhb6398",
                    .address = 0x3013,
                    .line = false,
                    .mask = 0xFF,
                    .value = 2},
        PlacingRead{.name = "Qhb6390ProductLengthSetTo2",
                    .args = kSerial6398,
                    .model = "qhb6398",
                    .address = 0x3014,
                    .line = false,
                    .mask = 0xFF,
                    .value = 2},
        PlacingRead{.name = "Qhb31xxManufacturerLength",
                    .args = kSerial3198,
                    .model = "qhb3198",
                    .address = 0x426F,
                    .line = false},
        PlacingRead{
            .name = "Qhb31xxProductLength", .args = kSerial3198, .model = "qhb3198", .address = 0x4275, .line = false},
        PlacingRead{
            .name = "Qhb31xxUsb3Table", .args = kSerial3198, .model = "qhb3198", .address = 0x4418, .line = false},
        PlacingRead{.name = "JsonSerial",
                    .args = {"/p", "s.json", "/id", "0"},
                    .model = "qhb6398",
                    .address = 0x3013,
                    .line = false},
        PlacingRead{.name = "BatchSerial",
                    .args = {"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "1",
                             "/max_val", "9"},
                    .model = "hub_a",
                    .address = 0x3013,
                    .line = true}),
    hf2test::CaseName());

// ---- A length register that places the strings outside their area ---------------------------

struct PlacingValue {
    const char* name;
    const char* model;
    std::vector<std::string> args;
    nlohmann::json registers;
    const char* reason;
};
void PrintTo(const PlacingValue& c, std::ostream* os) { *os << c.name; }

class PlacingValueOutOfBounds : public ::testing::TestWithParam<PlacingValue> {};

TEST_P(PlacingValueOutOfBounds, IsRefusedBeforeAnythingIsBurnt) {
    const PlacingValue& c = GetParam();
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    for (const auto& [address, value] : c.registers.items()) b.json["hubs"][c.model]["registers"][address] = value;
    auto r = b.Run(c.args);
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, std::string(c.reason) + "\nDevice Program Failed,error 0x")) << r.out;
    EXPECT_TRUE(Unburnt(b.Otp(c.model)));
    EXPECT_TRUE(Contains(b.Log(), c.reason)) << b.Log();
}

INSTANTIATE_TEST_SUITE_P(
    E2e, PlacingValueOutOfBounds,
    ::testing::Values(
        PlacingValue{.name = "Qhb6390Manufacturer",
                     .model = "qhb6398",
                     .args = kSerial6398,
                     .registers = {{"0x3013", 94}},
                     .reason = "the manufacturer in place (188 bytes at 3016) runs beyond the hub's string area"},
        PlacingValue{.name = "Qhb31xxManufacturer",
                     .model = "qhb3198",
                     .args = kSerial3198,
                     .registers = {{"0x426F", 1}, {"0x4270", 0}},
                     .reason = "the manufacturer in place (256 bytes at 4329) runs beyond the hub's string area"}),
    hf2test::CaseName());

// ---- Strings too long for their area ---------------------------------------------------------

struct AreaCase {
    const char* name;
    const char* index;
    std::string json;
    const char* reason;  // nullptr: the strings fit and are programmed
};
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

std::string Json(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string text = "{\n";
    for (size_t i = 0; i < pairs.size(); ++i)
        text += "\"" + pairs[i].first + "\" : \"" + pairs[i].second + "\"" + (i + 1 < pairs.size() ? ",\n" : "\n");
    return text + "}\n";
}

class StringArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(StringArea, HoldsTheStringsOrRefusesThemBeforeAnythingIsBurnt) {
    const AreaCase& c = GetParam();
    HubCommandBench b;
    b.AddFile("bin/s.json", c.json);
    const char* model = std::string(c.index) == "0" ? "qhb6398" : "qhb3198";
    auto r = b.Run({"/p", "s.json", "/id", c.index});
    if (!c.reason) {
        EXPECT_EQ(r.exitCode, 0) << r.out << b.Log();
        EXPECT_FALSE(Unburnt(b.Otp(model)));
        return;
    }
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_TRUE(r.out.ends_with("Programming in progress...\n" + std::string(c.reason) +
                                "\nDevice Program Failed,error 0xffff\n"))
        << r.out;
    EXPECT_TRUE(Unburnt(b.Otp(model)));
    // Silent under the silent switches, kept in the log.
    r = b.Run({"/p", "s.json", "/id", c.index, "/s2"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(b.Log(), c.reason)) << b.Log();
    EXPECT_TRUE(Unburnt(b.Otp(model)));
}

// The default bench's hubs hold no strings: each set starts at its area's first byte.
INSTANTIATE_TEST_SUITE_P(
    E2e, StringArea,
    ::testing::Values(
        // QHB6390: characters from 0x3016 up to bcenablestrapops at 0x30D0 (the port registers behind it).
        AreaCase{.name = "Qhb6390Product116",
                 .index = "0",
                 .json = Json({{"product", std::string(116, 'P')}}),
                 .reason = "product of 116 characters at 3016 does not fit the hub's string area"},
        AreaCase{.name = "Qhb6390Product94",
                 .index = "0",
                 .json = Json({{"product", std::string(94, 'P')}}),
                 .reason = "product of 94 characters at 3016 does not fit the hub's string area"},
        AreaCase{.name = "Qhb6390SerialBehindTheOthers",
                 .index = "0",
                 .json = Json({{"manufacturer", std::string(40, 'M')},
                               {"product", std::string(40, 'P')},
                               {"serial", std::string(14, 'S')}}),
                 .reason = "serial of 14 characters at 30b6 does not fit the hub's string area"},
        AreaCase{.name = "Qhb6390Product93Fits",
                 .index = "0",
                 .json = Json({{"product", std::string(93, 'P')}}),
                 .reason = nullptr},
        // QHB31XX: descriptors from 0x4329 up to the USB 3 strings at 0x4400.
        AreaCase{.name = "Qhb31xxProduct107",
                 .index = "1",
                 .json = Json({{"product", std::string(107, 'P')}}),
                 .reason = "product of 107 characters at 4329 does not fit the hub's string area"},
        // The serial moves behind a changed product, as an empty descriptor of two bytes.
        AreaCase{.name = "Qhb31xxProduct106LeavesNoRoomForTheSerial",
                 .index = "1",
                 .json = Json({{"product", std::string(106, 'P')}}),
                 .reason = "serial of 0 characters at 43ff does not fit the hub's string area"},
        AreaCase{.name = "Qhb31xxProduct105Fits",
                 .index = "1",
                 .json = Json({{"product", std::string(105, 'P')}}),
                 .reason = nullptr},
        // Hub controller: from 0x4198 up to hce_vid (QHB6390) or the USB 2.0 string entries (QHB31XX).
        AreaCase{.name = "Qhb6390HceProduct",
                 .index = "0",
                 .json = Json({{"hce_manufacturer", std::string(20, 'M')}, {"hce_product", std::string(120, 'P')}}),
                 .reason = "hce_product of 120 characters at 41c2 does not fit the hub-controller string area"},
        AreaCase{.name = "Qhb31xxHceProduct106",
                 .index = "1",
                 .json = Json({{"hce_product", std::string(106, 'P')}}),
                 .reason = "hce_product of 106 characters at 4198 does not fit the hub-controller string area"},
        AreaCase{.name = "Qhb31xxHceProduct105Fits",
                 .index = "1",
                 .json = Json({{"hce_product", std::string(105, 'P')}}),
                 .reason = nullptr}),
    hf2test::CaseName());

}  // namespace
