// The programming steps that decide before any write: the input file and its checks, the memory
// checks of an adapter without EEPROM, the OTP room measure and the size refusals.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// An adapter with a 512-byte EEPROM found at enumeration, its image filled with 0xEE.
LanAdapterRecord& EepromAdapter(LanContext& context, uint32_t size = 512) {
    // The reference points into the caller's context, so the context must outlive it. The callers
    // change fields afterwards: size 0 stands for an EEPROM whose size was not found, 256 for the
    // small one of the size refusals.
    LanAdapterRecord& r = context.adapters[0];
    r.chipId = kChipQen1200;
    r.family = kLanFamilySupported;
    r.bootMemory = LAN_MEMORY_EEPROM;
    r.targetMemory = LAN_MEMORY_EEPROM;
    r.eepromSize = size;
    // Starts at 0, since an ini fault puts its 4 only in place of a 0. A case that needs an
    // earlier code has to set it after this call.
    r.lastError = 0;
    // A filler other than 0: the golden image has zero bytes, and one that a load failed to store
    // would still read 0xEE here instead of passing by chance.
    r.image.fill(0xEE);
    return r;
}

// One file offered to load_input_file. The code also decides the expected result: 0 means that the
// load returns true and the image is compared, any other value that it returns false and leaves
// that code.
struct InputCase {
    const char* name;
    const char* file;            // the name given
    std::string content;         // written as the file; empty: none written
    uint32_t code;               // the last error after a refusal; 0 for a load that succeeds
    // Null where the log is not checked, as for the two loads that succeed and the ini without its
    // section.
    const char* logged;          // a line the refusal logs
    std::vector<uint8_t> image;  // the image of a successful load
};
// GoogleTest calls this for the parameter in its messages; without it, it would dump the raw bytes
// of the struct.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// The plain TESTs named InputFile further down do not use this fixture: the instantiation's prefix
// makes this suite Files/InputFile, theirs is InputFile.
class InputFile : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputFile, LoadsOrRefuses) {
    const InputCase& c = GetParam();
    auto r = RunWithLog(
        [&] {
            // A context of the case's own rather than g_LanContext: the load works on the record
            // it is handed, and no enumeration or driver is needed.
            LanContext context;
            LanAdapterRecord& record = EepromAdapter(context);
            const bool loaded = load_input_file(context, 0, WinFile(c.file).c_str(), LAN_MEMORY_EEPROM);
            EXPECT_EQ(loaded, c.code == 0);
            EXPECT_EQ(record.lastError, c.code);
            if (c.code == 0) {
                // The length is asserted first, because the comparison below covers just the
                // expected bytes and a longer image with the same start would pass it.
                ASSERT_EQ(record.settings.imageLength, static_cast<int32_t>(c.image.size()));
                EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), record.image.begin()));
            }
        },
        {},
        [&](TempDir& d) {
            // Empty content means that no file exists at all, which is how the missing-file cases
            // are made. A file of zero bytes cannot be expressed in this table.
            if (!c.content.empty()) WriteText(d.File(c.file), c.content);
        });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    if (c.logged) {
        EXPECT_TRUE(Contains(r.log, c.logged)) << r.log;
    }
}

// The rows with a wrong extension carry the valid golden text, so that the name alone can cause
// their code 18. "config.ini.bak" shows that an inner ".ini" does not count, "config.INI" that
// case does. The short ".bin" has 97 bytes, one less than the 98 required, and the ini with 904 mA
// lies above the limit of 896.
INSTANTIATE_TEST_SUITE_P(
    Files, InputFile,
    ::testing::Values(
        InputCase{.name = "GoldenIni",
                  .file = "golden.ini",
                  .content = IniText::Golden().Text(),
                  .code = 0,
                  .logged = nullptr,
                  .image = Hex(kGoldenUsb3Eeprom)},
        InputCase{.name = "GoldenBin",
                  .file = "golden.bin",
                  .content = BytesText(Hex(kGoldenUsb3Eeprom)),
                  .code = 0,
                  .logged = nullptr,
                  .image = Hex(kGoldenUsb3Eeprom)},
        InputCase{.name = "BackupOfAnIni",
                  .file = "config.ini.bak",
                  .content = IniText::Golden().Text(),
                  .code = 18,
                  .logged = "Invalid file extension",
                  .image = {}},
        InputCase{.name = "UpperCaseExtension",
                  .file = "config.INI",
                  .content = IniText::Golden().Text(),
                  .code = 18,
                  .logged = "Invalid file extension",
                  .image = {}},
        InputCase{.name = "NoExtension",
                  .file = "config",
                  .content = IniText::Golden().Text(),
                  .code = 18,
                  .logged = "Invalid file extension",
                  .image = {}},
        InputCase{
            .name = "MissingBin", .file = "missing.bin", .content = "", .code = 4, .logged = "No file ", .image = {}},
        InputCase{.name = "BinShorterThanAHeader",
                  .file = "short.bin",
                  .content = std::string(97, '\xA5'),
                  .code = 4,
                  .logged = "less than the 98 bytes",
                  .image = {}},
        InputCase{.name = "SecondOtpBinIntoEeprom",
                  .file = "second.bin",
                  .content = BytesText(GoldenUsb3SecondOtp()),
                  .code = 4,
                  .logged = "was made for the second OTP configuration",
                  .image = {}},
        InputCase{.name = "IniThatDoesNotBuild",
                  .file = "bad.ini",
                  .content = IniText::Golden().Set("[Power]", "SSMaxPower", "904").Text(),
                  .code = 4,
                  .logged = "SSMaxPower exceed 896mA",
                  .image = {}},
        InputCase{.name = "IniMissingASection",
                  .file = "bad.ini",
                  .content = IniText::Golden().Drop("[ID]").Text(),
                  .code = 4,
                  .logged = nullptr,
                  .image = {}},
        InputCase{.name = "MissingIni",
                  .file = "missing.ini",
                  .content = "",
                  .code = 4,
                  .logged = "Failed to read content of ini file",
                  .image = {}}),
    hf2test::CaseName());

// An ini fault keeps the code the boot-memory detection left, 4 only in place of a 0; a ".bin"
// fault is 4 whatever was left.
TEST(InputFile, AnIniFaultKeepsTheDetectionsCode) {
    struct Case {
        const char* file;
        std::string content;
        uint32_t left;
        uint32_t code;
    };
    // The same content as the IniMissingASection row above, which ends in 4 because its record
    // starts with 0.
    const std::string bad = IniText::Golden().Drop("[ID]").Text();
    for (const Case& c : {Case{.file = "bad.ini", .content = bad, .left = 0x6007, .code = 0x6007},
                          Case{.file = "bad.ini", .content = bad, .left = 0, .code = 4},
                          Case{.file = "missing.ini", .content = "", .left = 0x6003, .code = 0x6003},
                          Case{.file = "missing.bin", .content = "", .left = 0x6007, .code = 4}}) {
        auto r = RunWithLog(
            [&] {
                LanContext context;
                LanAdapterRecord& record = EepromAdapter(context);
                // Has to follow EepromAdapter, which sets the last error to 0.
                record.lastError = c.left;
                EXPECT_FALSE(load_input_file(context, 0, WinFile(c.file).c_str(), LAN_MEMORY_EEPROM));
                // The message prints the code left beforehand, in hex, as two rows share the file
                // name bad.ini and differ in nothing else that is shown.
                EXPECT_EQ(record.lastError, c.code) << std::hex << c.left;
            },
            {},
            [&](TempDir& d) {
                if (!c.content.empty()) WriteText(d.File(c.file), c.content);
            });
        HF2_EXPECT_CHILD_PASSES(r.child) << c.file << " " << r.log;
    }
}

// An EEPROM whose size the enumeration could not find (its probe was refused) is not programmed
// with a guessed size.
TEST(InputFile, EepromOfUnknownSizeKeepsTheProbesCode) {
    auto r = RunWithLog([] {
        LanContext context;
        LanAdapterRecord& record = EepromAdapter(context, 0);
        // The last error is still 0 at this point, so the 0x6001 expected below can only come from
        // this field.
        record.eepromProbeResult = 0x6001;
        // This case writes no golden.ini. A load that went for the file first would leave 4, as
        // the MissingIni row does, so the code also shows that the size is checked before the file
        // is read.
        EXPECT_FALSE(load_input_file(context, 0, WinFile("golden.ini").c_str(), LAN_MEMORY_EEPROM));
        EXPECT_EQ(record.lastError, 0x6001u);
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "Get EEPROM size failed, lan adapter index 0, Error code : 0x6001")) << r.log;
}

// Images larger than the memory are refused before anything is read or written: there is no
// control device here, so any access would leave another code.
struct SizeCase {
    const char* name;
    uint32_t target;
    int32_t memorySize;
    int32_t otpSignature;
    // Set by hand, as no file is loaded: the refusal has to follow from these numbers alone.
    int32_t imageLength;
    const char* logged;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ImageTooLarge : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageTooLarge, RefusedFirst) {
    const SizeCase& c = GetParam();
    auto r = RunWithLog([&] {
        LanContext context;
        // The record's EEPROM is 256 bytes in each row, also in the OTP rows, where the room is
        // that of the OTP place instead.
        LanAdapterRecord& record = EepromAdapter(context, 256);
        record.settings.memorySize = c.memorySize;
        record.settings.OtpSignature = c.otpSignature;
        record.settings.imageLength = c.imageLength;
        EXPECT_FALSE(program_and_verify(context, 0, c.target));
        // 0x1002 is 4098 in decimal, the number in the logged lines of the table.
        EXPECT_EQ(record.lastError, 0x1002u);
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logged)) << r.log;
}

// The EEPROM row has 300 bytes for 256. The OTP rows are one byte over: the second place starts at
// 0x100 of 512 bytes, which leaves 256 for an image of 257, and the first place has the whole 512
// for an image of 513.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageTooLarge,
    ::testing::Values(SizeCase{.name = "Eeprom256",
                               .target = LAN_MEMORY_EEPROM,
                               .memorySize = 256,
                               .otpSignature = 0,
                               .imageLength = 300,
                               .logged = "The size of binary file is greater than eeprom size. Error: 4098\n"},
                      SizeCase{.name = "SecondOtpPlace",
                               .target = LAN_MEMORY_OTP,
                               .memorySize = 512,
                               .otpSignature = 0xF7,
                               .imageLength = 257,
                               .logged = "The size of binary image is greater than available OTP size. Error: 4098\n"},
                      SizeCase{.name = "FirstOtpPlace",
                               .target = LAN_MEMORY_OTP,
                               .memorySize = 512,
                               .otpSignature = 0xF3,
                               .imageLength = 513,
                               .logged = "The size of binary image is greater than available OTP size. Error: 4098\n"}),
    hf2test::CaseName());

// What an EEPROM target on an adapter without EEPROM reports, by what the OTP holds.
struct StateCase {
    const char* name;
    // Needs at least one byte, as the test reads the signature from otp[0] to choose the boot
    // memory.
    std::vector<uint8_t> otp;  // the boot configuration as read into the image
    uint32_t code;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class NoEeprom : public ::testing::TestWithParam<StateCase> {};

TEST_P(NoEeprom, EepromTargetRefused) {
    const StateCase& c = GetParam();
    auto r = RunWithLog([&] {
        LanContext context;
        LanAdapterRecord& record = EepromAdapter(context);
        record.eepromSize = 0;
        // The condition covers both comparisons: 0xF3 or 0xF7 gives the OTP as boot memory, any
        // other signature gives 0xFFFFFFFF, no memory to boot from.
        record.bootMemory = c.otp[0] == 0xF3 || c.otp[0] == 0xF7 ? LAN_MEMORY_OTP : 0xFFFFFFFF;
        // Only the given bytes are replaced. In the one-byte rows the image stays 0xEE from byte 1
        // on, so their codes must follow from the signature alone.
        std::copy(c.otp.begin(), c.otp.end(), record.image.begin());
        // No target is passed: EepromAdapter has already set the record's targetMemory to the
        // EEPROM.
        EXPECT_FALSE(check_memory_state(context, 0));
        EXPECT_EQ(record.lastError, c.code);
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// The first-place form of the golden image differs from the EEPROM form in its signature byte
// alone, as in OtpFirst.
std::vector<uint8_t> FirstOtpGolden() {
    auto g = Hex(kGoldenUsb3Eeprom);
    g[0] = 0xF3;
    return g;
}

std::vector<uint8_t> FirstOtpPast256() {
    auto g = FirstOtpGolden();
    g[61] = 20;  // a filter block at byte 300
    // The pointer counts 16-bit words: 2 x 150 is byte 300, and with the length of 20 in byte 61
    // the configuration ends at 320, past the 256 where the second place begins.
    g[62] = 150;
    return g;
}

// Signatures 0x00 and 0x01 both count as an empty OTP. The golden first configuration ends at byte
// 212, below 256, so a second one still fits and the code is 0x6004. The one that ends at 320 gets
// 0x6005, the same as a full OTP.
INSTANTIATE_TEST_SUITE_P(Otp, NoEeprom,
                         ::testing::Values(StateCase{"OtpEmpty", {0x00}, 0x6003},
                                           StateCase{"OtpEmptyOne", {0x01}, 0x6003},
                                           StateCase{"OtpFirstWithRoom", FirstOtpGolden(), 0x6004},
                                           StateCase{"OtpFirstPastItsPlace", FirstOtpPast256(), 0x6005},
                                           StateCase{"OtpFull", GoldenUsb3SecondOtp(), 0x6005},
                                           StateCase{"OtpInvalid", {0x42}, 0x6009}),
                         hf2test::CaseName());

TEST(OtpRoom, ConfigurationEndsAtItsLastBlock) {
    LanConfigImage image{};
    const auto g = Hex(kGoldenUsb3Eeprom);
    std::copy(g.begin(), g.end(), image.begin());
    EXPECT_EQ(otp_configuration_end(image), 212);  // the serial string: pointer 101, 10 bytes
    const auto second = GoldenUsb3SecondOtp();
    std::copy(second.begin(), second.end(), image.begin());
    EXPECT_EQ(otp_configuration_end(image), 468);  // counted from OTP byte 0: 2 x 229 + 10
    // Bytes 61 and 62 are one length and pointer pair. Pointing it at word 229 makes it tie with
    // the serial string, the block that ended the configuration until now.
    image[61] = 20;
    image[62] = 229;  // equal pointers: the earlier pair in the order counts
    // 2 x 229 + 20 = 478. Taking the serial string's pair for the same pointer would give 468
    // again, so the two lengths tell which pair was used.
    EXPECT_EQ(otp_configuration_end(image), 478);
}

}  // namespace
