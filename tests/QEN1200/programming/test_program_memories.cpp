// Programming through the driver on a bench adapter: each memory and its states, from ini and
// ".bin" files, the memory afterwards byte for byte, and every value read back as the file says.
#include <gtest/gtest.h>

#include "sim/Machine.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "src/HF2/QEN1200/programming/LanValueReadBack.h"
#include "src/HF2/QEN1200/programming/LanVerifyConfiguration.h"
#include "tests/QEN1200/programming/ProgramBench.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"
#include "tests/QEN1200/values/ValueExpectations.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The golden image in its EEPROM form. OtpFirst exchanges the signature for the OTP cases, so this
// one function supplies the expected bytes of both memories.
std::vector<uint8_t> Golden() { return Hex(kGoldenUsb3Eeprom); }

// The golden file for vendor 0x1234, and its image as a second OTP configuration.
IniText SecondIni() { return IniText::Golden().Set("[ID]", "VendorID", "0x1234"); }
// The other vendor makes the second configuration differ from the first in content too, so an
// image written to the wrong place or built from the wrong file cannot match by chance. It has to
// stay in step with SecondIni, whose programmed result is compared with it.
std::vector<uint8_t> SecondImage() {
    std::vector<uint8_t> g = GoldenUsb3SecondOtp();
    // Offsets within the image, not within the OTP: OtpBoth puts the image at 0x100, so these
    // fields land at 0x180 and 0x1A4.
    for (size_t at : {128u, 164u}) {  // idVendor of both device descriptors
        // USB descriptors are little-endian, so 0x1234 is stored as 0x34, 0x12.
        g[at] = 0x34;
        g[at + 1] = 0x12;
    }
    return g;
}

// One programming command on a bench adapter. An expected memory left empty means unchanged, so a
// refusal needs just its code, and a row that programs one memory also claims that the other was
// not touched.
struct MemoryCase {
    const char* name;
    ProgramBench bench;
    uint32_t target;
    const char* file;
    std::string content;
    uint32_t code;                // 0: programmed
    std::vector<uint8_t> eeprom;  // the EEPROM afterwards (empty: as it was)
    std::vector<uint8_t> otp;     // the OTP afterwards (empty: as it was)
    // Null skips the log check. The default lets the rows leave it out.
    const char* logged = nullptr;
};
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

// Instantiated three times, as Eeprom, Otp and Chips, so a change to the test body affects all
// three tables.
class ProgramMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ProgramMemory, LeavesTheMemoryAsExpected) {
    const MemoryCase& c = GetParam();
    // RunProgramming calls the last function first: the input file is written before the adapter
    // is enumerated and opened.
    auto r = RunProgramming(
        c.bench,
        [&] {
            OpenTheAdapter();
            // Taken after the adapter was opened, so that the comparison below covers the
            // programming step alone.
            const std::vector<uint8_t> eepromBefore = EepromNow(), otpBefore = OtpNow();
            // Without a MAC address the one from the file is used; the expected images rely on
            // that.
            const bool ok = program_file(g_LanContext, 0, c.target, WinFile(c.file).c_str(), std::nullopt);
            EXPECT_EQ(ok, c.code == 0);
            EXPECT_EQ(g_LanContext.adapters[0].lastError, c.code);
            // Both memories are compared, whatever the target and whether the command succeeded or
            // not: a refused command must leave no trace, and a successful one must stay inside
            // its own memory.
            EXPECT_EQ(EepromNow(), c.eeprom.empty() ? eepromBefore : c.eeprom);
            EXPECT_EQ(OtpNow(), c.otp.empty() ? otpBefore : c.otp);
        },
        [&] { WriteText(c.file, c.content); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // The log belongs to the whole child run, so it is searched for the line and not compared as a
    // whole.
    if (c.logged) {
        EXPECT_TRUE(Contains(r.log, c.logged)) << r.log;
    }
}

// OtpDumpBin512 is a full 512-byte file, so its zeros replace the old 0x11 bytes up to the end,
// and its 0xF3 signature gives way to the golden image's own. BinTooLargeFor256 brings 300 bytes
// for 256. The two rows without an EEPROM get the codes of the empty OTP, 0x6003, and of the OTP
// with room for a second configuration, 0x6004.
INSTANTIATE_TEST_SUITE_P(Eeprom, ProgramMemory,
                         ::testing::Values(
                             // The bytes after the image keep the EEPROM's earlier content.
                             MemoryCase{.name = "Ini512",
                                        .bench = Bench(512, kOldEeprom, {}),
                                        .target = LAN_MEMORY_EEPROM,
                                        .file = "golden.ini",
                                        .content = IniText::Golden().Text(),
                                        .code = 0,
                                        .eeprom = Filled(512, 0x11, Golden()),
                                        .otp = {}},
                             MemoryCase{.name = "Ini256",
                                        .bench = Bench(256, {}, {}),
                                        .target = LAN_MEMORY_EEPROM,
                                        .file = "golden.ini",
                                        .content = IniText::Golden().Text(),
                                        .code = 0,
                                        .eeprom = Filled(256, 0xFF, Golden()),
                                        .otp = {}},
                             MemoryCase{.name = "Bin512",
                                        .bench = Bench(512, kOldEeprom, {}),
                                        .target = LAN_MEMORY_EEPROM,
                                        .file = "golden.bin",
                                        .content = BytesText(Golden()),
                                        .code = 0,
                                        .eeprom = Filled(512, 0x11, Golden()),
                                        .otp = {}},
                             // A dump of a first OTP configuration programs as an EEPROM image.
                             MemoryCase{.name = "OtpDumpBin512",
                                        .bench = Bench(512, kOldEeprom, {}),
                                        .target = LAN_MEMORY_EEPROM,
                                        .file = "dump.bin",
                                        .content = BytesText(OtpFirst(Golden())),
                                        .code = 0,
                                        .eeprom = Filled(512, 0, Golden()),
                                        .otp = {}},
                             MemoryCase{.name = "BinTooLargeFor256",
                                        .bench = Bench(256, {}, {}),
                                        .target = LAN_MEMORY_EEPROM,
                                        .file = "big.bin",
                                        .content = BytesText(Filled(300, 0xA5, Golden())),
                                        .code = 0x1002,
                                        .eeprom = {},
                                        .otp = {},
                                        .logged = "The size of binary file is greater than eeprom size. Error: 4098\n"},
                             MemoryCase{.name = "NoEepromOtpEmpty",
                                        .bench = Bench(0, {}, {}),
                                        .target = LAN_MEMORY_EEPROM,
                                        .file = "golden.ini",
                                        .content = IniText::Golden().Text(),
                                        .code = 0x6003,
                                        .eeprom = {},
                                        .otp = {},
                                        .logged = "Programming failed, Error: 6003"},
                             MemoryCase{.name = "NoEepromOtpHalfUsed",
                                        .bench = Bench(0, {}, OtpFirst(Golden())),
                                        .target = LAN_MEMORY_EEPROM,
                                        .file = "golden.ini",
                                        .content = IniText::Golden().Text(),
                                        .code = 0x6004,
                                        .eeprom = {},
                                        .otp = {}}),
                         hf2test::CaseName());

// A full OTP gives 0x6005 without an EEPROM and 0x6006 with one. For the long ini file, a USB
// string takes 2 bytes and 2 more per character: the manufacturer's 30 letters need 62 bytes from
// 192 to 254, and the serial number's four digits 10 more, up to 264. That is below the 512 bytes
// the file is built for, but above the 256 of the second place.
INSTANTIATE_TEST_SUITE_P(
    Otp, ProgramMemory,
    ::testing::Values(
        MemoryCase{.name = "IniIntoEmpty",
                   .bench = Bench(0, {}, {}),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.ini",
                   .content = IniText::Golden().Text(),
                   .code = 0,
                   .eeprom = {},
                   .otp = OtpFirst(Golden())},
        MemoryCase{.name = "BinIntoEmpty",
                   .bench = Bench(0, {}, {}),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.bin",
                   .content = BytesText(Golden()),
                   .code = 0,
                   .eeprom = {},
                   .otp = OtpFirst(Golden())},
        // Behind a first configuration the second goes to byte 0x101, its pointers 128 words on.
        MemoryCase{.name = "IniIntoHalfUsed",
                   .bench = Bench(0, {}, OtpFirst(Golden())),
                   .target = LAN_MEMORY_OTP,
                   .file = "second.ini",
                   .content = SecondIni().Text(),
                   .code = 0,
                   .eeprom = {},
                   .otp = OtpBoth(Golden(), SecondImage())},
        MemoryCase{.name = "SecondPlaceBinIntoHalfUsed",
                   .bench = Bench(0, {}, OtpFirst(Golden())),
                   .target = LAN_MEMORY_OTP,
                   .file = "second.bin",
                   .content = BytesText(SecondImage()),
                   .code = 0,
                   .eeprom = {},
                   .otp = OtpBoth(Golden(), SecondImage())},
        MemoryCase{.name = "FirstPlaceBinIntoHalfUsed",
                   .bench = Bench(0, {}, OtpFirst(Golden())),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.bin",
                   .content = BytesText(Golden()),
                   .code = 4,
                   .eeprom = {},
                   .otp = {},
                   .logged = "it cannot be programmed as the second OTP configuration"},
        MemoryCase{.name = "FullWithoutEeprom",
                   .bench = Bench(0, {}, OtpBoth(Golden(), SecondImage())),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.ini",
                   .content = IniText::Golden().Text(),
                   .code = 0x6005,
                   .eeprom = {},
                   .otp = {},
                   .logged = "Device OTP full (Signature 0xF7), cannot write OTP\n"},
        MemoryCase{.name = "FullWithEeprom",
                   .bench = Bench(512, kOldEeprom, OtpBoth(Golden(), SecondImage())),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.ini",
                   .content = IniText::Golden().Text(),
                   .code = 0x6006,
                   .eeprom = {},
                   .otp = {}},
        // A first configuration that reaches past byte 256 leaves no second place.
        MemoryCase{.name = "FirstPlaceReachesPast256",
                   .bench = Bench(0, {},
                                  [] {
                                      // Built in a function called on the spot, because the table
                                      // needs an expression and the OTP has to be changed after
                                      // OtpFirst has set its signature.
                                      auto otp = OtpFirst(Golden());
                                      otp[61] = 20;
                                      // Word 150 is byte 300, and the 20 bytes of the block end at
                                      // 320, the figure in the expected log line.
                                      otp[62] = 150;
                                      return otp;
                                  }()),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.ini",
                   .content = IniText::Golden().Text(),
                   .code = 0x6005,
                   .eeprom = {},
                   .otp = {},
                   .logged = "OTP already using 320 bytes. Cannot write OTP\n"},
        // Bits already set where the image needs them clear: the place is not free.
        MemoryCase{.name = "EmptySignatureOverBurntBytes",
                   .bench = Bench(0, {}, Filled(512, 0, {0x00, 0xFF, 0xFF})),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.ini",
                   .content = IniText::Golden().Text(),
                   .code = 0x6005,
                   .eeprom = {},
                   .otp = {},
                   .logged = "OTP bytes from offset 0x1 are already programmed"},
        MemoryCase{.name = "InvalidSignature",
                   .bench = Bench(512, kOldEeprom, Filled(512, 0, {0x42})),
                   .target = LAN_MEMORY_OTP,
                   .file = "golden.ini",
                   .content = IniText::Golden().Text(),
                   .code = 0x6008,
                   .eeprom = {},
                   .otp = {}},
        MemoryCase{.name = "SecondPlaceImageTooLarge",
                   .bench = Bench(0, {}, OtpFirst(Golden())),
                   .target = LAN_MEMORY_OTP,
                   .file = "big.bin",
                   .content = BytesText(Filled(257, 0, SecondImage())),
                   .code = 0x1002,
                   .eeprom = {},
                   .otp = {},
                   .logged = "The size of binary image is greater than available OTP size. Error: 4098\n"},
        // An ini file is built with the OTP's 512 bytes as its room; the second place's is checked
        // when it is programmed. Strings from 192 to 264.
        MemoryCase{.name = "SecondPlaceIniTooLarge",
                   .bench = Bench(0, {}, OtpFirst(Golden())),
                   .target = LAN_MEMORY_OTP,
                   .file = "long.ini",
                   .content = IniText::Golden().Set("[String]", "ManufacturerString", std::string(30, 'M')).Text(),
                   .code = 0x1002,
                   .eeprom = {},
                   .otp = {},
                   .logged = "The size of binary image is greater than available OTP size. Error: 4098\n"}),
    hf2test::CaseName());

// An image whose last byte has bits to burn (the golden one ends in 0), and where it goes.
struct WeakCellCase {
    // The image and the place where one of its bytes does not burn. Whatever the image, its last
    // byte must contain the weak bits, which the test asserts before it starts.
    const char* name;
    ProgramBench bench;
    std::vector<uint8_t> image;
    // 0 or 0x100. It turns an index of the image into an OTP address, for the expected bytes and
    // for the weak cell alike.
    size_t base;  // of the OTP place
};
void PrintTo(const WeakCellCase& c, std::ostream* os) { *os << c.name; }

class ProgramOtpWeakCell : public ::testing::TestWithParam<WeakCellCase> {};

// The data are read back to their last byte before the signature goes in: a last byte that does
// not burn fails the command, and the place keeps no signature, so the controller keeps loading
// what it had.
TEST_P(ProgramOtpWeakCell, LastByteThatDoesNotTakeFailsBeforeTheSignature) {
    const WeakCellCase& c = GetParam();
    // The last byte is the one that a verification ending too early would miss.
    const size_t last = c.image.size() - 1;
    // Two of the four bits of 0x5A: the byte still burns in part and reads 0x18, not 0.
    const uint8_t weak = 0x42;
    // If the image did not ask for these bits, nothing would fail to burn and the case would show
    // nothing.
    ASSERT_EQ(c.image[last] & weak, weak);
    auto r = RunProgramming(
        c.bench,
        [&] {
            OpenTheAdapter();
            // Starts from what the OTP holds, so that an existing first configuration with its
            // 0xF3 at byte 0 is expected to survive.
            std::vector<uint8_t> expected = OtpNow();
            // Starts at 1 because byte 0 of the image is the signature, which must not be written
            // here. The bytes are combined with OR, as burning can set OTP bits but not clear
            // them.
            for (size_t k = 1; k <= last; ++k) expected[c.base + k] |= c.image[k];
            // For a blank cell: 0x5A without 0x42 leaves 0x18.
            expected[c.base + last] &= static_cast<uint8_t>(~weak);
            // Set once the adapter is open and the expected bytes are taken, so it acts on the
            // programming step. The index is the address in the OTP, hence the base.
            sim::Current().ethernet.Find(kProgramAdapter)->OtpPart().weakBits[c.base + last] = weak;
            EXPECT_FALSE(program_file(g_LanContext, 0, LAN_MEMORY_OTP, WinFile("image.bin").c_str(), std::nullopt));
            EXPECT_EQ(g_LanContext.adapters[0].lastError, static_cast<uint32_t>(QEN1200_ERROR_FAIL));
            // All data bytes are in place, the last one in part, and the signature is as before:
            // this checks the order of the writes as well as the refusal.
            EXPECT_EQ(OtpNow(), expected);
        },
        [&] { WriteText("image.bin", BytesText(c.image)); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // The offset is counted within the image, also for the second place, where the cell itself
    // lies at 0x100 + last. The 5a is the byte the image wanted; the cell holds 0x18.
    EXPECT_TRUE(Contains(r.log, "Failed to verify OTP contents: offset " + std::to_string(last) + ", memory: 5a"))
        << r.log;
}

// Takes a copy, so the image of the caller stays as it is, and adds one byte behind the
// configuration. The golden image's own last byte is 0 and has no bit that could fail to burn.
std::vector<uint8_t> EndingIn5A(std::vector<uint8_t> image) {
    image.push_back(0x5A);
    return image;
}

// Both places are covered because the second adds its base to each address and leaves two
// signatures to keep: the 0xF3 at byte 0 and the one at 0x100, which must stay unwritten.
INSTANTIATE_TEST_SUITE_P(Otp, ProgramOtpWeakCell,
                         ::testing::Values(WeakCellCase{.name = "FirstPlace",
                                                        .bench = Bench(0, {}, {}),
                                                        .image = EndingIn5A(Golden()),
                                                        .base = 0},
                                           WeakCellCase{.name = "SecondPlace",
                                                        .bench = Bench(0, {}, OtpFirst(Golden())),
                                                        .image = EndingIn5A(SecondImage()),
                                                        .base = 0x100}),
                         hf2test::CaseName());

// Changes a copy of the bench, so any of the memory set-ups can be reused for the other chip. A
// bench is a 0x1200 unless it goes through here.
ProgramBench Usb2(ProgramBench b) {
    b.chip = kChipQen1230;
    return b;
}

// A ".bin" image programs only onto the chip whose layout it has; nothing is written otherwise.
INSTANTIATE_TEST_SUITE_P(
    Chips, ProgramMemory,
    ::testing::Values(MemoryCase{.name = "Usb2BinOntoUsb2Chip",
                                 .bench = Usb2(Bench(512, kOldEeprom, {})),
                                 .target = LAN_MEMORY_EEPROM,
                                 .file = "usb2.bin",
                                 .content = BytesText(Hex(kGoldenUsb2Eeprom)),
                                 .code = 0,
                                 .eeprom = Filled(512, 0x11, Hex(kGoldenUsb2Eeprom)),
                                 .otp = {}},
                      MemoryCase{
                          .name = "Usb3BinOntoUsb2Chip",
                          .bench = Usb2(Bench(512, kOldEeprom, {})),
                          .target = LAN_MEMORY_EEPROM,
                          .file = "golden.bin",
                          .content = BytesText(Golden()),
                          .code = 4,
                          .eeprom = {},
                          .otp = {},
                          .logged = "The binary image is not laid out for chip 0x1230, it cannot be programmed\n"},
                      MemoryCase{.name = "Usb2BinOntoUsb3Chip",
                                 .bench = Bench(512, kOldEeprom, {}),
                                 .target = LAN_MEMORY_EEPROM,
                                 .file = "usb2.bin",
                                 .content = BytesText(Hex(kGoldenUsb2Eeprom)),
                                 .code = 4,
                                 .eeprom = {},
                                 .otp = {},
                                 .logged = "The binary image is not laid out for chip 0x1200"},
                      MemoryCase{.name = "Usb3BinIntoUsb2Otp",
                                 .bench = Usb2(Bench(0, {}, {})),
                                 .target = LAN_MEMORY_OTP,
                                 .file = "golden.bin",
                                 .content = BytesText(Golden()),
                                 .code = 4,
                                 .eeprom = {},
                                 .otp = {},
                                 .logged = "The binary image is not laid out for chip 0x1230"},
                      // The pairs are right but the descriptors they point at are not in the file.
                      MemoryCase{.name = "BinEndingInItsDescriptors",
                                 .bench = Bench(512, kOldEeprom, {}),
                                 .target = LAN_MEMORY_EEPROM,
                                 .file = "short.bin",
                                 .content = BytesText(Filled(150, 0, Golden())),
                                 .code = 4,
                                 .eeprom = {},
                                 .otp = {},
                                 .logged = "The binary image is not laid out for chip 0x1200"}),
    hf2test::CaseName());

// The golden file programmed into each memory: every value reads back through the driver as the
// file says, after the adapter was found again (its boot memory is the one just programmed).
struct ReadBackCase {
    // A file and the memory it goes into. There is no expected image: the values are derived from
    // the settings that the programming step itself parsed from the file.
    const char* name;
    ProgramBench bench;
    uint32_t target;
    IniText text;
};
void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }

// Complements ProgramMemory, which compares bytes: here the same programmed memory has to make
// sense to the code that reads single values by name.
class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// The file is programmed, the adapter closed and found again, and each value then read by name and
// compared with the one computed from the parsed settings. An error in both the building and the
// reading of a field still shows, unless FromSettings shares it.
TEST_P(ReadBack, EveryValueAsTheFileSays) {
    const ReadBackCase& c = GetParam();
    auto r = RunProgramming(
        c.bench,
        [&] {
            OpenTheAdapter();
            ASSERT_TRUE(program_file(g_LanContext, 0, c.target, WinFile("test.ini").c_str(), std::nullopt))
                << g_LanContext.adapters[0].lastError;
            // Copied by value before the adapter is closed and enumerated again, so that the
            // expectations rest on the file and not on whatever the new enumeration puts into the
            // record.
            const LanIniSettings settings = g_LanContext.adapters[0].settings;
            // Also read before the record is renewed. The signature of the image just programmed
            // tells which OTP place it was built for.
            const bool second = g_LanContext.adapters[0].image[0] == kImageSignatureOtpSecond;
            // The boot memory is determined at enumeration, so without this the values could still
            // be looked for in the memory used before the programming.
            TlvnLANCloseAll(g_LanContext);
            OpenTheAdapter();
            // Done before the values are asked for, as in the serial-number test below, since this
            // case calls the reading function directly.
            BuildLanWidgetTable(g_LanContext.valueTable);
            std::vector<std::string> names;
            // The names come from the rows themselves, so a new row is tested without a change
            // here, but FromSettings then has to supply an expectation for it.
            for (const LanValueRow& row : LanValueRows()) names.push_back(row.name);
            std::vector<LanValueText> values;
            // The assertion also protects the loop below, which indexes the values by the position
            // of the names.
            ASSERT_TRUE(get_widgets_values(g_LanContext, 0, names, values));
            // The second argument tells whether the chip is the 0x1200. The third is the shift of
            // the block pointers in 16-bit words: 128 words are the 256 bytes at which the second
            // OTP place begins, so the golden serial string's pointer of 101 is expected as 229.
            const Expected expected = FromSettings(settings, c.bench.chip == kChipQen1200, second ? 128 : 0);
            for (size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(values[i], expected.at(names[i]))
                    << names[i] << ": read " << Show(values[i]) << ", expected " << Show(expected.at(names[i]));
        },
        [&] { WriteText("test.ini", c.text.Text()); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// The memories start blank, apart from OtpSecondPlace, which needs a first configuration in the
// way to be sent to the second place. The rows for the other chip use the file adapted by ForUsb2,
// as the chip must match the layout.
INSTANTIATE_TEST_SUITE_P(
    Memories, ReadBack,
    ::testing::Values(
        ReadBackCase{.name = "Eeprom512", .bench = Bench(512, {}, {}), .target = LAN_MEMORY_EEPROM, .text = Rich()},
        ReadBackCase{.name = "Eeprom256", .bench = Bench(256, {}, {}), .target = LAN_MEMORY_EEPROM, .text = Rich()},
        ReadBackCase{.name = "GoldenEeprom512",
                     .bench = Bench(512, {}, {}),
                     .target = LAN_MEMORY_EEPROM,
                     .text = IniText::Golden()},
        ReadBackCase{.name = "OtpFirstPlace", .bench = Bench(0, {}, {}), .target = LAN_MEMORY_OTP, .text = Rich()},
        ReadBackCase{.name = "OtpSecondPlace",
                     .bench = Bench(0, {}, OtpFirst(Golden())),
                     .target = LAN_MEMORY_OTP,
                     .text = Rich()},
        ReadBackCase{.name = "Usb2Eeprom512",
                     .bench = Usb2(Bench(512, {}, {})),
                     .target = LAN_MEMORY_EEPROM,
                     .text = ForUsb2(Rich())},
        ReadBackCase{.name = "Usb2OtpFirstPlace",
                     .bench = Usb2(Bench(0, {}, {})),
                     .target = LAN_MEMORY_OTP,
                     .text = ForUsb2(Rich())}),
    hf2test::CaseName());

// "/cvl" after programming: the golden values pass, a wrong one fails, nothing stops the walk.
TEST(VerifyAfterProgramming, GoldenItemsPassAndAWrongOneFails) {
    // The items mix quoted and bare entries, hex with and without 0x, an unknown name and three
    // values that do not match. The call still returns true, so the outcome of the items has to be
    // read from the output.
    auto r = RunProgramming(
        Bench(512, {}, {}),
        [] {
            OpenTheAdapter();
            ASSERT_TRUE(program_file(g_LanContext, 0, LAN_MEMORY_EEPROM, WinFile("test.ini").c_str(), std::nullopt));
            // Found again before the check, so that the items are read with the newly programmed
            // memory as the boot memory.
            TlvnLANCloseAll(g_LanContext);
            OpenTheAdapter();
            EXPECT_TRUE(VerifyLanConfiguration(0,
                                               R"("usb2vid:0x1D5C","usb2pid:1200",manufacturer:ABCD,serial:1234,)"
                                               R"(macaddr:00:3B:5C:12:00:07,eepromconfigflag0:7D18007,)"
                                               R"(LED1Function:3,product:x,usb3vid:0X1D5C,bogus:1,GPIOEnable:0)",
                                               kLanVerifyCompare));
            // A failed item is reported, never a code: the command's exit code stays as it was.
            EXPECT_EQ(get_lan_last_error(g_LanContext, 0), 0u);
        },
        [] { WriteText("test.ini", IniText::Golden().Text()); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // The whole output is compared, so any further print in the child breaks the case. The unknown
    // "bogus" comes first although it is next to last in the list: the names are checked before
    // the first comparison. The MAC address is reported in full, so an item is split at its first
    // colon and the later ones belong to the value.
    EXPECT_EQ(r.child.out,
              "Verification in progress...\n"
              "Configuration Item:bogus is Invalid parameter\n"
              "Passed,Configuration Item:usb2vid,Expected:0x1d5c,Actual:0x1d5c\n"
              "Passed,Configuration Item:usb2pid,Expected:0x1200,Actual:0x1200\n"
              "Passed,Configuration Item:manufacturer,Expected:ABCD,Actual:ABCD\n"
              "Passed,Configuration Item:serial,Expected:1234,Actual:1234\n"
              "Passed,Configuration Item:macaddr,Expected:00:3B:5C:12:00:07,Actual:00:3B:5C:12:00:07\n"
              "Passed,Configuration Item:eepromconfigflag0,Expected:0x7d18007,Actual:0x7d18007\n"
              "Passed,Configuration Item:LED1Function,Expected:0x3,Actual:0x3\n"
              "Failed,Configuration Item:product,Expected:x,Actual:NULL\n"
              // "0X" reads as 0; the enables are read as stored, inverted.
              "Failed,Configuration Item:usb3vid,Expected:0x0,Actual:0x1d5c\n"
              "Failed,Configuration Item:GPIOEnable,Expected:0x0,Actual:0xffff\n");
}

}  // namespace

namespace {

// The serial-number and MAC forms: the image takes them before it is written, and the controller
// loads the new MAC address after the soft reset.
TEST(ProgramWithSerial, SerialAndMacGoIntoTheImage) {
    // Uses the form of program_file that takes a serial number first. Its two calls show the
    // difference between a number given and none given, both with the same file on the same
    // adapter.
    auto r = RunProgramming(
        Bench(512, {}, {}),
        [] {
            OpenTheAdapter();
            // Differs from the golden file's 00:3B:5C:12:00:07 in the last two bytes, so the
            // address of the file cannot be mistaken for this one.
            const MacAddress mac = {0x00, 0x3B, 0x5C, 0x12, 0x34, 0x56};
            ASSERT_TRUE(program_file(std::optional<std::string>("5678"), g_LanContext, 0, LAN_MEMORY_EEPROM,
                                     WinFile("test.ini").c_str(), mac))
                << g_LanContext.adapters[0].lastError;
            std::vector<std::string> lines;
            // Closed and enumerated step by step instead of through OpenTheAdapter, because the
            // line that the enumeration returns is itself checked for the MAC address.
            TlvnLANCloseAll(g_LanContext);
            get_qen1200_devices(g_LanContext, lines);
            // Must stop the case here, as lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(Contains(lines[0], "\"Mac\":\"00:3B:5C:12:34:56\"")) << lines[0];
            ASSERT_TRUE(TlvnLANOpen(g_LanContext, 0));
            BuildLanWidgetTable(g_LanContext.valueTable);
            std::string values;
            // The result has one entry per name, in the order asked for, each followed by a comma.
            ASSERT_TRUE(VerifyWidgetValues(g_LanContext, 0, "serial,macaddr,serialUsb2Index,", values));
            // The file's serial number is 1234, so 5678 must come from the argument.
            EXPECT_EQ(values, "5678,00:3B:5C:12:34:56,0x3,");
            // Without a serial number the string and its indexes go.
            ASSERT_TRUE(program_file(std::optional<std::string>(), g_LanContext, 0, LAN_MEMORY_EEPROM,
                                     WinFile("test.ini").c_str(), std::nullopt));
            // An empty serial number in this form drops the file's 1234, whereas the form without
            // that argument keeps it, as the verification test above relies on. The values are
            // read in the same session, with no new enumeration in between.
            ASSERT_TRUE(
                VerifyWidgetValues(g_LanContext, 0, "serial,serialAddr,serialUsb2Index,serialUsb3Index,", values));
            // The string is gone, and so are its address and the index in both device descriptors.
            // An index left at 3 would point a host at a string that is not there.
            EXPECT_EQ(values, "NULL,NULL,0x0,0x0,");
        },
        [] { WriteText("test.ini", IniText::Golden().Text()); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// A driver that refuses writes and command words (DrvCmdMode 1): the adapter has no EEPROM and
// an OTP that cannot be read, and nothing is written.
TEST(ProgramReadOnlyDriver, RefusedBeforeAnyWrite) {
    // The EEPROM is present and configured, so the codes below come from the driver's mode and not
    // from the hardware.
    ProgramBench b = Bench(512, kOldEeprom, {});
    b.drvCmdMode = "1";
    auto r = RunProgramming(
        b,
        [] {
            OpenTheAdapter();
            // Read from the bench by the adapter's name and not through the driver, which is why
            // the memories can be compared although the driver refuses access.
            const auto eeprom = EepromNow(), otp = OtpNow();
            // The refused probe leaves no EEPROM, and the refused OTP read no known signature.
            EXPECT_FALSE(program_file(g_LanContext, 0, LAN_MEMORY_EEPROM, WinFile("test.ini").c_str(), std::nullopt));
            // The code of the OtpInvalid row in the memory-state table: with no EEPROM found, the
            // decision falls to the OTP's signature, and that is not a known one.
            EXPECT_EQ(g_LanContext.adapters[0].lastError, 0x6009u);
            EXPECT_FALSE(program_file(g_LanContext, 0, LAN_MEMORY_OTP, WinFile("test.ini").c_str(), std::nullopt));
            // The OTP target goes a different way from the EEPROM target and ends in a code of its
            // own.
            EXPECT_EQ(g_LanContext.adapters[0].lastError, 11u);
            EXPECT_FALSE(eeprom_erase(0));
            // The same code as for an adapter that really has no EEPROM, see the None row of the
            // erase cases.
            EXPECT_EQ(g_LanContext.adapters[0].lastError, 0x600Au);
            // Checked once after all three commands, so a write by any of them shows here.
            EXPECT_EQ(EepromNow(), eeprom);
            EXPECT_EQ(OtpNow(), otp);
        },
        [] { WriteText("test.ini", IniText::Golden().Text()); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// Here the log line is required: the test searches for it without a null check, unlike the one for
// MemoryCase.
struct EraseCase {
    const char* name;
    ProgramBench bench;
    uint32_t code;
    const char* logged;
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class Erase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(Erase, WholeEepromOrItsCode) {
    const EraseCase& c = GetParam();
    // No input file is passed, as erasing needs none.
    auto r = RunProgramming(c.bench, [&] {
        OpenTheAdapter();
        // Serves twice: its size gives the length of the erased EEPROM, and its content is what a
        // refused erase must leave.
        const auto before = EepromNow();
        EXPECT_EQ(eeprom_erase(0), c.code == 0);
        EXPECT_EQ(g_LanContext.adapters[0].lastError, c.code);
        // Erased means 0xFF in each byte up to the end, 256 or 512 of them according to the bench.
        EXPECT_EQ(EepromNow(), c.code == 0 ? std::vector<uint8_t>(before.size(), 0xFF) : before);
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logged)) << r.log;
}

// Both EEPROMs start with content other than 0xFF, so an erase that did nothing, or stopped
// halfway, cannot pass. The two sizes matter because the whole memory has to be covered in each.
INSTANTIATE_TEST_SUITE_P(Eeproms, Erase,
                         ::testing::Values(EraseCase{.name = "Of512",
                                                     .bench = Bench(512, kOldEeprom, {}),
                                                     .code = 0,
                                                     .logged = "Eeprom Erase Passed."},
                                           EraseCase{.name = "Of256",
                                                     .bench = Bench(256, Filled(256, 0x22, {0xA5}), {}),
                                                     .code = 0,
                                                     .logged = "Eeprom Erase Passed."},
                                           EraseCase{.name = "None",
                                                     .bench = Bench(0, {}, OtpFirst(Golden())),
                                                     .code = 0x600A,
                                                     .logged = "Eeprom Erase Failed.EEPROM is absent.Error: 600a"}),
                         hf2test::CaseName());

// Without an enumeration there is no handle, and a bad index names the count.
TEST(ProgramChecks, NoHandleAndBadIndex) {
    // The bench does have its one adapter from the start; what is missing for the first two calls
    // is the enumeration and the open handle. The file x.ini is never written, so the codes 3 and
    // 2 also show that handle and index are checked before the file.
    auto r = RunProgramming(Bench(512, {}, {}), [] {
        EXPECT_FALSE(program_file(g_LanContext, 0, LAN_MEMORY_EEPROM, "x.ini", std::nullopt));
        EXPECT_EQ(g_LanContext.adapters[0].lastError, 3u);
        EXPECT_FALSE(eeprom_erase(0));
        EXPECT_EQ(g_LanContext.adapters[0].lastError, 3u);
        OpenTheAdapter();
        EXPECT_FALSE(program_file(g_LanContext, 5, LAN_MEMORY_EEPROM, "x.ini", std::nullopt));
        // The code goes into the record of the index that was asked for, although only one adapter
        // was found, so the caller finds it where it looks.
        EXPECT_EQ(g_LanContext.adapters[5].lastError, 2u);
        // 3 is neither the EEPROM nor the OTP.
        EXPECT_FALSE(program_file(g_LanContext, 0, 3, "x.ini", std::nullopt));
        // A missing ini file would leave a 4 as well; the log line "Invalid Memory selection"
        // below tells the two apart.
        EXPECT_EQ(g_LanContext.adapters[0].lastError, 4u);
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "program_file : Invalid Driver handle")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Eeprom Erase Failed: Invalid Driver handle")) << r.log;
    EXPECT_TRUE(Contains(r.log, "program_file : Invalid lan adapter index 5,Total lan adapters were found 1")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Invalid Memory selection")) << r.log;
}

}  // namespace
