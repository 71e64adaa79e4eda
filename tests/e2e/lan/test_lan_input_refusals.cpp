// A refused ini value or ".bin" image says why on the console, before the failure line, and
// nothing is written: a wrong MAC text, a value out of its range, an image larger than the
// EEPROM, and ready images whose header points a string or a block beyond their bytes (the
// controller would read them from whatever follows).
#include <gtest/gtest.h>

#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The golden image as a 512-byte dump, with pair bytes changed.
Bytes Dump(std::initializer_list<std::pair<size_t, uint8_t>> edits) {
    Bytes image = Hex(kGoldenUsb3Eeprom);
    image.resize(512, 0xFF);
    for (const auto& [at, value] : edits) image[at] = value;
    return image;
}

struct InputRefusal {
    const char* name;
    int eeprom;          // the adapter's EEPROM
    std::string file;    // beside the program
    std::string ini;     // the file's text, for an ini file
    Bytes bin;           // the file's bytes, for an image
    std::string reason;  // the console line before the failure line
    std::string code;    // of the failure line
};
void PrintTo(const InputRefusal& c, std::ostream* os) { *os << c.name; }

class LanInputRefusal : public ::testing::TestWithParam<InputRefusal> {};

TEST_P(LanInputRefusal, SaysWhyAndWritesNothing) {
    const InputRefusal& c = GetParam();
    LanCommandBench b;
    b.AddAdapter("qen_a", c.eeprom);
    AddGolden(b);
    ASSERT_EQ(b.Run({"/pl", "golden.ini"}).exitCode, 0);
    const Bytes before = b.Eeprom("qen_a");
    if (c.bin.empty())
        b.AddFile("bin/" + c.file, c.ini);
    else
        b.AddBytes(c.file, c.bin);
    auto r = b.Run({"/pl", c.file});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(AfterDetected(r.out),
              "Programming in progress...\n" + c.reason + "\nEEPROM Block Programming failed,error " + c.code + "\n")
        << r.out;
    EXPECT_EQ(b.Eeprom("qen_a"), before);
    EXPECT_EQ(Count(b.Transcript(), " in=0100020004000000"), 0u) << "an EEPROM block was written";
}

INSTANTIATE_TEST_SUITE_P(
    Lan, LanInputRefusal,
    ::testing::Values(
        InputRefusal{.name = "BadMacText",
                     .eeprom = 512,
                     .file = "badmac.ini",
                     .ini = IniText::Golden().Set("[MacAddress]", "CurrentMacAddress", "ZZ:3B:5C:12:00:07").Text(),
                     .bin = {},
                     .reason = "Ini file, invalid current MAC address format",
                     .code = "0x0004"},
        InputRefusal{.name = "PowerOutOfRange",
                     .eeprom = 512,
                     .file = "power.ini",
                     .ini = IniText::Golden().Set("[Power]", "HSMaxPower", "600").Text(),
                     .bin = {},
                     .reason = "HSMaxPower exceed 500mA",
                     .code = "0x0004"},
        InputRefusal{.name = "MissingSection",
                     .eeprom = 512,
                     .file = "nomac.ini",
                     .ini = IniText::Golden().Drop("[MacAddress]").Text(),
                     .bin = {},
                     .reason = "Missing [MacAddress] section in the ini file",
                     .code = "0x0004"},
        InputRefusal{.name = "ImageLargerThanTheEeprom",
                     .eeprom = 256,
                     .file = "img512.bin",
                     .ini = "",
                     .bin = Dump({}),
                     .reason = "The size of binary file is greater than eeprom size. Error: 4098",
                     .code = "0x1002"},
        InputRefusal{
            .name = "SerialBeyondTheImage",
            .eeprom = 512,
            .file = "L1.bin",
            .ini = "",
            .bin = Dump({{41, 254}, {42, 255}}),
            .reason = "The CurrentSerialNumber descriptor of the image (254 bytes at word 255) lies outside its 512 "
                      "bytes, it cannot be programmed",
            .code = "0x0004"},
        InputRefusal{
            .name = "ConfigurationStringPastTheEnd",
            .eeprom = 512,
            .file = "L2.bin",
            .ini = "",
            .bin = Dump({{43, 20}, {44, 250}}),
            .reason = "The ConfigurationString descriptor of the image (20 bytes at word 250) lies outside its 512 "
                      "bytes, it cannot be programmed",
            .code = "0x0004"},
        InputRefusal{
            .name = "TestBusBlockPastTheEnd",
            .eeprom = 512,
            .file = "L3.bin",
            .ini = "",
            .bin = Dump({{65, 16}, {66, 252}}),
            .reason = "The test-bus block of the image (16 bytes at word 252) lies outside its 512 bytes, it cannot be "
                      "programmed",
            .code = "0x0004"},
        // A good ini under a name that is neither ".ini" nor ".bin".
        InputRefusal{.name = "NeitherIniNorBin",
                     .eeprom = 512,
                     .file = "golden.txt",
                     .ini = IniText::Golden().Text(),
                     .bin = {},
                     .reason = "Invalid file extension golden.txt",
                     .code = "0x0012"}),
    hf2test::CaseName());

}  // namespace
