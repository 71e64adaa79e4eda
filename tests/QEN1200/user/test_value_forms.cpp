// The value forms on their own: where a value ends, what a prefix or a digit count allows.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/user/IniValueForms.h"

namespace {

// A key matches only as a whole word followed by optional blanks and '=', so "VendorIDs" and
// "GPIOWakePolarity" do not answer to the shorter keys. Blanks before the value are dropped, but
// those after it stay in it. The first '=' separates, so "VendorID==1" gives "=1", and a value of
// blanks alone counts as none.
TEST(ValueForms, KeyValueOfALine) {
    struct Case {
        const char* line;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"VendorID=0x1D5C", "VendorID", "0x1D5C"},      {" \tVendorID \t= \t0x1D5C  ", "VendorID", "0x1D5C  "},
        {"VendorIDs=0x1D5C", "VendorID", std::nullopt}, {"GPIOWakePolarity=0x1", "GPIOWake", std::nullopt},
        {"VendorID=", "VendorID", std::nullopt},        {"VendorID= \t", "VendorID", std::nullopt},
        {"VendorID 0x1D5C", "VendorID", std::nullopt},  {"VendorID==1", "VendorID", "=1"},
    };
    for (const Case& c : cases) {
        const auto v = find_key_value(c.line, c.key);
        EXPECT_EQ(v ? std::optional<std::string>(std::string(*v)) : std::nullopt, c.value) << c.line;
    }
}

// A space or tab ends the number and the rest is ignored, so "12 x" gives 12, while any other
// character after a digit makes the text invalid. "1234" with a limit of 3 fails instead of being
// cut to 123.
TEST(ValueForms, DecimalEndsAtABlank) {
    struct Case {
        const char* text;
        int digits;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"123", 3, 123},         {"1234", 3, std::nullopt}, {"12 x", 3, 12},         {"12\tx", 3, 12},
        {"1a", 3, std::nullopt}, {"-1", 3, std::nullopt},   {"+1", 3, std::nullopt}, {" 1", 3, std::nullopt},
        {"007", 3, 7},           {"", 3, std::nullopt},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a parser that writes its output before it fails is caught by the
        // check below.
        int32_t v = -99;
        const bool ok = parse_decimal_text(c.text, c.digits, v);
        EXPECT_EQ(ok ? std::optional<int32_t>(v) : std::nullopt, c.value) << c.text;
        if (!ok) {
            EXPECT_EQ(v, -99) << "an invalid text changed the value: " << c.text;
        }
    }
}

// The limit includes the two characters of "0x": 4 allows two digits, so "0x1F" passes and "0x123"
// fails, and 10 allows a full 32-bit value.
TEST(ValueForms, HexCountsItsPrefix) {
    struct Case {
        const char* text;
        int chars;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {"0x1F", 4, 0x1F},        {"0X1f", 4, 0x1F},          {"0x", 4, std::nullopt},
        {"0x ", 4, std::nullopt}, {"0x123", 4, std::nullopt}, {"0xFFFFFFFF", 10, 0xFFFFFFFF},
        {"0x1 junk", 4, 0x1},     {"1F", 4, std::nullopt},    {"0xG", 4, std::nullopt},
        {"x1", 4, std::nullopt},  {"00x1", 4, std::nullopt},
    };
    for (const Case& c : cases) {
        uint32_t v = 0xDEADBEEF;
        const bool ok = parse_hex_text(c.text, c.chars, v);
        EXPECT_EQ(ok ? std::optional<uint32_t>(v) : std::nullopt, c.value) << c.text;
    }
}

// The limit of six characters covers the text after a blank too. "0x1D5C " has seven and fails,
// although "0x1D5C" passes; "0x1D 5" has six and gives 0x1D, because the blank ends the digits.
TEST(ValueForms, Hex16CountsTheWholeRest) {
    struct Case {
        const char* text;
        std::optional<uint16_t> value;
    };
    const Case cases[] = {
        {"0x1D5C", 0x1D5C},   {"0x1D5C ", std::nullopt}, {"0x1D 5", 0x1D},
        {"0x", std::nullopt}, {"0x12345", std::nullopt}, {"0x0", 0},
        {"0x1d5c", 0x1D5C},
    };
    for (const Case& c : cases) {
        uint16_t v = 0xEEEE;
        const bool ok = parse_hex16(c.text, v);
        EXPECT_EQ(ok ? std::optional<uint16_t>(v) : std::nullopt, c.value) << c.text;
    }
}

// Colons and dashes may be mixed, but they must stand after each pair of digits:
// "0011:22:33:44:55:" has the right 17 characters and still fails.
TEST(ValueForms, MacTextAndAddress) {
    struct Case {
        const char* text;
        std::optional<MacAddress> mac;
    };
    const Case cases[] = {
        {"00:11:22:aa:BB:55", MacAddress{0x00, 0x11, 0x22, 0xAA, 0xBB, 0x55}},
        {"00-11:22-33:44-55", MacAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"00:11:22:33:44:5", std::nullopt},
        {"00:11:22:33:44:555", std::nullopt},
        {"00.11.22.33.44.55", std::nullopt},
        {"0011:22:33:44:55:", std::nullopt},
        {"00:11:22:33:44:5G", std::nullopt},
    };
    for (const Case& c : cases) {
        MacAddress m{};
        const bool ok = parse_mac_text(c.text, m);
        EXPECT_EQ(ok ? std::optional<MacAddress>(m) : std::nullopt, c.mac) << c.text;
    }
    // A set lowest bit in the first byte marks a group address, which rules out 0x01 and
    // broadcast. 0x02 leaves that bit clear, and one non-zero byte anywhere is enough to differ
    // from the all-zero address.
    EXPECT_FALSE(is_valid_mac({0x01, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(is_valid_mac({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(is_valid_mac({0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(is_valid_mac({0x02, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(is_valid_mac({0, 0, 0, 0, 0, 1}));
}

}  // namespace
