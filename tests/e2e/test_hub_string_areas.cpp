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
    ::testing::Values(PlacingRead{"Qhb6390ManufacturerLength", kSerial6398, "qhb6398", 0x3013, false},
                      PlacingRead{"Qhb6390ProductLength", kSerial6398, "qhb6398", 0x3014, false},
                      PlacingRead{"Qhb6390ManufacturerLengthOneBit", kSerial6398, "qhb6398", 0x3013, false, 0x01},
                      PlacingRead{"Qhb6390ProductLengthOneBit", kSerial6398, "qhb6398", 0x3014, false, 0x01},
                      PlacingRead{"Qhb6390ManufacturerLengthSetTo2", kSerial6398, "qhb6398", 0x3013, false, 0xFF, 2},
                      PlacingRead{"Qhb6390ProductLengthSetTo2", kSerial6398, "qhb6398", 0x3014, false, 0xFF, 2},
                      PlacingRead{"Qhb31xxManufacturerLength", kSerial3198, "qhb3198", 0x426F, false},
                      PlacingRead{"Qhb31xxProductLength", kSerial3198, "qhb3198", 0x4275, false},
                      PlacingRead{"Qhb31xxUsb3Table", kSerial3198, "qhb3198", 0x4418, false},
                      PlacingRead{"JsonSerial", {"/p", "s.json", "/id", "0"}, "qhb6398", 0x3013, false},
                      PlacingRead{"BatchSerial",
                                  {"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "1",
                                   "/max_val", "9"},
                                  "hub_a",
                                  0x3013,
                                  true}),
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
    ::testing::Values(PlacingValue{"Qhb6390Manufacturer",
                                   "qhb6398",
                                   kSerial6398,
                                   {{"0x3013", 94}},
                                   "the manufacturer in place (188 bytes at 3016) runs beyond the hub's string area"},
                      PlacingValue{"Qhb31xxManufacturer",
                                   "qhb3198",
                                   kSerial3198,
                                   {{"0x426F", 1}, {"0x4270", 0}},
                                   "the manufacturer in place (256 bytes at 4329) runs beyond the hub's string area"}),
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
        AreaCase{"Qhb6390Product116", "0", Json({{"product", std::string(116, 'P')}}),
                 "product of 116 characters at 3016 does not fit the hub's string area"},
        AreaCase{"Qhb6390Product94", "0", Json({{"product", std::string(94, 'P')}}),
                 "product of 94 characters at 3016 does not fit the hub's string area"},
        AreaCase{"Qhb6390SerialBehindTheOthers", "0",
                 Json({{"manufacturer", std::string(40, 'M')},
                       {"product", std::string(40, 'P')},
                       {"serial", std::string(14, 'S')}}),
                 "serial of 14 characters at 30b6 does not fit the hub's string area"},
        AreaCase{"Qhb6390Product93Fits", "0", Json({{"product", std::string(93, 'P')}}), nullptr},
        // QHB31XX: descriptors from 0x4329 up to the USB 3 strings at 0x4400.
        AreaCase{"Qhb31xxProduct107", "1", Json({{"product", std::string(107, 'P')}}),
                 "product of 107 characters at 4329 does not fit the hub's string area"},
        // The serial moves behind a changed product, as an empty descriptor of two bytes.
        AreaCase{"Qhb31xxProduct106LeavesNoRoomForTheSerial", "1", Json({{"product", std::string(106, 'P')}}),
                 "serial of 0 characters at 43ff does not fit the hub's string area"},
        AreaCase{"Qhb31xxProduct105Fits", "1", Json({{"product", std::string(105, 'P')}}), nullptr},
        // Hub controller: from 0x4198 up to hce_vid (QHB6390) or the USB 2.0 string entries (QHB31XX).
        AreaCase{"Qhb6390HceProduct", "0",
                 Json({{"hce_manufacturer", std::string(20, 'M')}, {"hce_product", std::string(120, 'P')}}),
                 "hce_product of 120 characters at 41c2 does not fit the hub-controller string area"},
        AreaCase{"Qhb31xxHceProduct106", "1", Json({{"hce_product", std::string(106, 'P')}}),
                 "hce_product of 106 characters at 4198 does not fit the hub-controller string area"},
        AreaCase{"Qhb31xxHceProduct105Fits", "1", Json({{"hce_product", std::string(105, 'P')}}), nullptr}),
    hf2test::CaseName());

}  // namespace
