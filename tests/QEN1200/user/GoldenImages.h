#pragma once
// The images the golden configuration file builds, for the builder and the override tests.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/QEN1200/user/IniFixture.h"

namespace hf2test {

// A file's bytes as a text, to compare with what a file holds.
inline std::string BytesText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Written from the layout by hand, not by the builder. BcdDevice 01 is stored shifted: 0x0100.
inline constexpr char kGoldenUsb3Eeprom[] = R"(
A5 00 3B 5C 12 00 07 00 00 00 00 0F 35 00 00 00 01 04 04
07 80 D1 07 80 67 01 00 00 00 00 00 0A 00 1E 00 09 04
0A 60 00 00 0A 65 00 00 00 00
16 31 12 3C 12 45 12 4E 12 57 12 4E 12 57
00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF
00 00 00 00 00 00 00 00 00 00 00 00 00 00 31 80 00 4F
05 0F 16 00 02 07 10 02 0E 01 00 00 0A 10 03 02 0E 00 01 0A DC 05
12 01 10 03 FF 00 FF 09 5C 1D 00 12 00 01 01 00 03 01
09 02 39 00 01 01 00 E0 70 09 04 00 00 03 FF 00 FF 00
12 01 10 02 FF 00 FF 40 5C 1D 00 12 00 01 01 00 03 01
09 02 27 00 01 01 00 E0 FA 09 04 00 00 03 FF 00 FF 00
0A 03 41 00 42 00 43 00 44 00 0A 03 31 00 32 00 33 00 34 00)";

inline constexpr char kGoldenUsb2Eeprom[] = R"(
A5 00 3B 5C 12 00 07 00 00 00 00 0F 35 00 00 00 01 04 00
07 80 11 00 80 00 01 00 00 00 00 00 0A 00 00 00 09 04
0A 49 00 00 0A 4E 00 00 00 00
0C 31 00 00 00 00 12 37 12 40 12 37 12 40
00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF
00 00 00 00 00 00 00 00 00 00 00 00 00 00 31 80 00 4F
05 0F 0C 00 01 07 10 02 0E 01 00 00
12 01 10 02 FF 00 FF 40 5C 1D 30 12 00 01 01 00 03 01
09 02 27 00 01 01 00 E0 FA 09 04 00 00 03 FF 00 FF 00
0A 03 41 00 42 00 43 00 44 00 0A 03 31 00 32 00 33 00 34 00)";

// The USB3 image as a second OTP configuration: signature 0xF7 and every pointer 128 higher.
inline std::vector<uint8_t> GoldenUsb3SecondOtp() {
    std::vector<uint8_t> g = Hex(kGoldenUsb3Eeprom);
    g[0] = 0xF7;
    for (size_t pair = 37; pair <= 60; pair += 2)
        if (g[pair] != 0) g[pair + 1] = static_cast<uint8_t>(g[pair + 1] + 128);
    return g;
}

}  // namespace hf2test
