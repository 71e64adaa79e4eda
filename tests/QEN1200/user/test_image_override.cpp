// Serial number and MAC address put into built or loaded (".bin") images, with bad positions.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Bytes = std::vector<uint8_t>;
using Patch = std::function<void(Bytes&)>;

// The golden image of a chip as a loaded ".bin" would hold it, with a change.
struct ImageSetup {
    // Only the USB2 chip selects the USB2 golden image. Any other value, including the unsupported
    // 0x1207 and 0x120A of the refused cases, is paired with a USB3 image, so the chip id alone
    // decides whether the override is refused.
    uint16_t chip = kChipQen1200;
    // Takes effect only for chips other than kChipQen1230, because the image choice tests the chip
    // first.
    bool secondOtp = false;
    // Runs on the bare image bytes before they are copied into the record, so it may change their
    // length as well as their content. An empty function is skipped.
    Patch patch = {};
    // The EEPROM size in bytes that a grown image must still fit. The refused cases lower it to
    // 216 or 256 so that a slightly longer serial number already exceeds it.
    int memorySize = 512;
};

// Builds the record in the state that follows loading a file: image bytes at the front,
// imageLength set to their count. Each call starts from a new record, so a patch in one case
// cannot leak into the next.
LanAdapterRecord Loaded(const ImageSetup& s) {
    Bytes bytes = s.chip == kChipQen1230 ? Hex(kGoldenUsb2Eeprom)
                  : s.secondOtp          ? GoldenUsb3SecondOtp()
                                         : Hex(kGoldenUsb3Eeprom);
    // Must come before the copy and before imageLength is taken: a patch that appends blocks or
    // cuts the image to 150 bytes is then reflected in both.
    if (s.patch) s.patch(bytes);
    LanAdapterRecord r = FreshRecord(s.chip, LAN_MEMORY_EEPROM, s.memorySize);
    // Filling with a non-zero value makes the area behind the image recognisable. A stray write of
    // zeros there would go unnoticed against a zeroed buffer.
    r.image.fill(0xEE);
    std::copy(bytes.begin(), bytes.end(), r.image.begin());
    r.settings.imageLength = static_cast<int>(bytes.size());
    return r;
}

// A test-bus block (01 02 03 04) behind the strings, and the other blocks when asked.
Patch WithBlocks(bool all) {
    // Positions 61, 63 and 65 hold block lengths in bytes; 62, 64 and 66 hold where each block
    // starts, in 16-bit words. That is why byte offsets are halved, and why each block must begin
    // at an even offset. The patch expects an image of at least 67 bytes.
    return [all](Bytes& b) {
        // Taken before anything is appended, since it is where the first block starts. For the
        // 212-byte USB3 image the wake-up filter pointer becomes 106, and the next block, 20 bytes
        // later, gets 116.
        const size_t end = b.size();
        if (all) {
            b.insert(b.end(), 20, 0x11);  // wake-up filter at 212
            b[61] = 20;
            b[62] = static_cast<uint8_t>(end / 2);
            b.insert(b.end(), 24, 0x22);  // LTM/BELT at 232
            b[63] = 24;
            b[64] = static_cast<uint8_t>((end + 20) / 2);
        }
        // Uses the current size rather than the saved one, so the same code serves both variants:
        // the test-bus block starts at byte 212 (word 106) alone, or at byte 256 (word 128) behind
        // the other two.
        b[65] = 4;
        b[66] = static_cast<uint8_t>(b.size() / 2);
        for (uint8_t v : {1, 2, 3, 4}) b.push_back(v);
    };
}

// Builds the string descriptor expected in the image: total length, type 3, then two bytes per
// character, low byte first. "5678" gives 10 bytes beginning 0A 03 35 00. The length must fit one
// byte, so the text may have at most 126 characters.
Bytes Utf16(const std::string& text) {
    Bytes out = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
    // The cast to uint8_t keeps characters above 0x7F from being sign-extended; the high byte is
    // zero for each character, as the HighByteZeroExtended case expects of the override.
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// One row of the table. A serial of nullopt asks for the serial number to be removed, which
// differs from leaving it alone: its length and pointer at 41 and 42 are expected to become zero.
// The bytes and imageLength fields are checked only when ok is true, while lastError and logPart
// are checked for both outcomes.
struct OverrideCase {
    const char* name;
    ImageSetup setup;
    std::optional<MacAddress> mac;
    std::optional<std::string> serial;
    bool ok;
    std::vector<std::pair<size_t, Bytes>> bytes = {};  // (position, bytes) expected in the image
    int imageLength = -1;                              // -1: unchanged
    uint32_t lastError = 0;
    std::string logPart = {};
};
// GoogleTest finds this by argument-dependent lookup and prints the case name; otherwise it would
// dump the raw bytes of the struct.
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

// The fixture carries no state. It exists so that the three instantiations below can feed the same
// test body.
class OverrideTable : public ::testing::TestWithParam<OverrideCase> {};

// Runs one override and checks the result, the error code, the image and the log. The checks on
// the record sit inside the lambda because the record lives there; the log can be examined only
// after RunWithLog has returned it.
TEST_P(OverrideTable, Edits) {
    const OverrideCase& c = GetParam();
    auto r = RunWithLog([&] {
        LanAdapterRecord record = Loaded(c.setup);
        // The full copy has to be made before the call, as the override edits the record in place.
        // It is the reference for the refusal check, the unchanged length and the bytes behind the
        // image.
        const LanAdapterRecord before = record;
        EXPECT_EQ(override_serial_mac(c.mac, record, c.serial), c.ok);
        EXPECT_EQ(record.lastError, c.lastError);
        if (!c.ok) {
            // Compares the whole buffer, not just the used part, so a refusal must be all or
            // nothing. In SerialPointerPastTheImage a valid MAC address is passed along with an
            // unusable serial pointer, and the MAC bytes must not have been written either.
            EXPECT_EQ(record.image, before.image) << "a refused override changed the image";
            // Leaves only the lambda; the child result and the log text are still checked
            // afterwards.
            return;
        }
        EXPECT_EQ(record.settings.imageLength, c.imageLength < 0 ? before.settings.imageLength : c.imageLength);
        // Only the listed positions are compared, so a change elsewhere within the image does not
        // fail a case.
        for (const auto& [pos, bytes] : c.bytes)
            EXPECT_EQ(Bytes(record.image.begin() + pos, record.image.begin() + pos + bytes.size()), bytes)
                << "at byte " << pos;
        EXPECT_EQ(record.settings.CurrentSerialNumber, c.serial);
        // Starts at the new length, so after shortening it also covers the old tail. With serial
        // "12" the image ends at 208, and bytes 208 to 211 must still hold the end of the former
        // serial string.
        for (size_t i = static_cast<size_t>(record.settings.imageLength); i < kLanImageSize; ++i)
            ASSERT_EQ(record.image[i], before.image[i]) << "byte " << i << " past the image";
    });
    // Brings the outcome of the checks made inside the lambda into this test.
    HF2_EXPECT_CHILD_PASSES(r.child);
    if (!c.logPart.empty()) {
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    }
}

// Six different values, so that a wrong byte order shows. They are expected at image positions 1
// to 6 in this same order.
const MacAddress kMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Overwrites bytes without growing the image, so pos plus the number of values must lie within it.
// Both arguments are captured by value because the patch runs long after this function has
// returned.
Patch Put(size_t pos, Bytes values) {
    return [pos, values](Bytes& b) { std::copy(values.begin(), values.end(), b.begin() + pos); };
}

// Accepted edits. Bytes 37/38 and 41/42 hold length and word pointer of the manufacturer and
// serial strings: 0x65 is word 101, byte 202. An equally long serial is replaced in place; another
// length changes the image size, so "123456" takes 14 bytes and ends at 216. Second-OTP pointers
// are 128 words higher: 0xE5 also means byte 202. Removal keeps the image length but clears the
// length, the pointer and the string indexes in the descriptors.
INSTANTIATE_TEST_SUITE_P(
    Serial, OverrideTable,
    ::testing::Values(OverrideCase{.name = "SameLengthInPlace",
                                   .setup = {},
                                   .mac = std::nullopt,
                                   .serial = "5678",
                                   .ok = true,
                                   .bytes = {{41, {0x0A, 0x65}}, {202, Utf16("5678")}}},
                      OverrideCase{.name = "SameLengthWithMac",
                                   .setup = {},
                                   .mac = kMac,
                                   .serial = "5678",
                                   .ok = true,
                                   .bytes = {{1, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}}},
                      OverrideCase{.name = "LongerRewritesTheStrings",
                                   .setup = {},
                                   .mac = std::nullopt,
                                   .serial = "123456",
                                   .ok = true,
                                   .bytes = {{37, {0x0A, 0x60, 0x00, 0x00, 0x0E, 0x65}},
                                             {192, Utf16("ABCD")},
                                             {202, Utf16("123456")}},
                                   .imageLength = 216},
                      OverrideCase{.name = "ShorterRewritesTheStrings",
                                   .setup = {},
                                   .mac = std::nullopt,
                                   .serial = "12",
                                   .ok = true,
                                   .bytes = {{41, {0x06, 0x65}}, {202, Utf16("12")}},
                                   .imageLength = 208},
                      OverrideCase{.name = "NoneRemovesSerialAndIndexes",
                                   .setup = {},
                                   .mac = kMac,
                                   .serial = std::nullopt,
                                   .ok = true,
                                   .bytes = {{1, {0x00, 0x11}}, {41, {0x00, 0x00}}, {136, {0x00}}, {172, {0x00}}}},
                      OverrideCase{.name = "Usb2NoneRemoves",
                                   .setup = {.chip = kChipQen1230},
                                   .mac = std::nullopt,
                                   .serial = std::nullopt,
                                   .ok = true,
                                   .bytes = {{41, {0x00, 0x00}}, {126, {0x00}}}},
                      OverrideCase{.name = "Usb2LongerRewrites",
                                   .setup = {.chip = kChipQen1230},
                                   .mac = std::nullopt,
                                   .serial = "123456",
                                   .ok = true,
                                   .bytes = {{41, {0x0E, 0x4E}}, {156, Utf16("123456")}},
                                   .imageLength = 170},
                      OverrideCase{.name = "SecondOtpInPlace",
                                   .setup = {.chip = kChipQen1200, .secondOtp = true},
                                   .mac = std::nullopt,
                                   .serial = "5678",
                                   .ok = true,
                                   .bytes = {{202, Utf16("5678")}}},
                      OverrideCase{.name = "SecondOtpRewrite",
                                   .setup = {.chip = kChipQen1200, .secondOtp = true},
                                   .mac = std::nullopt,
                                   .serial = "123456",
                                   .ok = true,
                                   .bytes = {{37, {0x0A, 0xE0}}, {41, {0x0E, 0xE5}}, {202, Utf16("123456")}},
                                   .imageLength = 216},
                      OverrideCase{.name = "HighByteZeroExtended",
                                   .setup = {},
                                   .mac = std::nullopt,
                                   .serial = "12\xE9",
                                   .ok = true,
                                   .bytes = {{202, {0x08, 0x03, '1', 0, '2', 0, 0xE9, 0}}},
                                   .imageLength = 210}),
    hf2test::CaseName());

// Blocks behind the strings must move with them and have their pointers updated. "123456" pushes
// the test-bus block from byte 212 to 216 (0x6C); "12" pulls all three blocks back by 4, to 208,
// 228 and 252. MovedBlockMustFit starts at exactly 216 bytes and fails only because the move makes
// it 220. Pointer 0xFF means byte 510, outside the image, whereas 0x5F means byte 190, inside it
// but running into the strings that start at 192.
INSTANTIATE_TEST_SUITE_P(
    Blocks, OverrideTable,
    ::testing::Values(
        OverrideCase{.name = "BlockFollowsLongerStrings",
                     .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = WithBlocks(false)},
                     .mac = std::nullopt,
                     .serial = "123456",
                     .ok = true,
                     .bytes = {{65, {0x04, 0x6C}}, {202, Utf16("123456")}, {216, {1, 2, 3, 4}}},
                     .imageLength = 220},
        OverrideCase{.name = "AllBlocksFollowShorterStrings",
                     .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = WithBlocks(true)},
                     .mac = std::nullopt,
                     .serial = "12",
                     .ok = true,
                     .bytes = {{61, {0x14, 0x68, 0x18, 0x72, 0x04, 0x7E}},
                               {208, Bytes(20, 0x11)},
                               {228, Bytes(24, 0x22)},
                               {252, {1, 2, 3, 4}}},
                     .imageLength = 256},
        OverrideCase{
            .name = "MovedBlockMustFit",
            .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = WithBlocks(false), .memorySize = 216},
            .mac = std::nullopt,
            .serial = "123456",
            .ok = false,
            .imageLength = -1,
            .lastError = QEN1200_ERROR_FAIL,
            .logPart = "Eeprom content (220 bytes) is larger than the actual size (216 bytes) of the EEPROM\n"},
        OverrideCase{.name = "BlockOutsideTheImage",
                     .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = Put(65, {0x04, 0xFF})},
                     .mac = std::nullopt,
                     .serial = "123456",
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "The test-bus block of the image (4 bytes at word 255) lies outside"},
        OverrideCase{.name = "BlockOverlappingTheStrings",
                     .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = Put(65, {0x04, 0x5F})},
                     .mac = std::nullopt,
                     .serial = "123456",
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "The test-bus block of the image overlaps its strings"}),
    hf2test::CaseName());

// Refusals by cause. Pointer 0x68 starts inside the image at 208, but 10 bytes reach 218, past
// 212. Pointer 0x65 is valid normally, yet lies below the second-OTP base of 128 words. Faults in
// the manufacturer string need a serial of another length, since that rewrites all strings; byte
// 195 is the high byte of its first character. A serial of 127 characters needs 256 bytes, too
// many for the length byte, and 30 characters end at 202 + 62 = 264, above 256.
INSTANTIATE_TEST_SUITE_P(
    Refused, OverrideTable,
    ::testing::Values(
        OverrideCase{.name = "ChipWithoutPositions",
                     .setup = {.chip = 0x1207},
                     .mac = kMac,
                     .serial = "5678",
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "Serial number and MAC address cannot be put into an image of chip 0x1207\n"},
        OverrideCase{.name = "ChipWithoutPositionsNoSerial",
                     .setup = {.chip = 0x120A},
                     .mac = std::nullopt,
                     .serial = std::nullopt,
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "chip 0x120A"},
        OverrideCase{.name = "ImageShorterThanItsDescriptors",
                     .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = [](Bytes& b) { b.resize(150); }},
                     .mac = std::nullopt,
                     .serial = std::nullopt,
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "The image (150 bytes) is shorter than its descriptors (192 bytes)\n"},
        OverrideCase{
            .name = "SerialPointerPastTheImage",
            .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = Put(42, {0xFF})},
            .mac = kMac,
            .serial = "5678",
            .ok = false,
            .imageLength = -1,
            .lastError = QEN1200_ERROR_FAIL,
            .logPart = "The serial-number string of the image (10 bytes at word 255) lies outside its 212 bytes\n"},
        OverrideCase{.name = "SerialRunsPastTheImageEnd",
                     .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = Put(42, {0x68})},
                     .mac = std::nullopt,
                     .serial = "5678",
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "lies outside its 212 bytes"},
        OverrideCase{.name = "SecondOtpPointerBelowItsBase",
                     .setup = {.chip = kChipQen1200, .secondOtp = true, .patch = Put(42, {0x65})},
                     .mac = std::nullopt,
                     .serial = "5678",
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "(10 bytes at word 101) lies outside"},
        OverrideCase{
            .name = "OtherStringOutsideOnRewrite",
            .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = Put(38, {0xF0})},
            .mac = std::nullopt,
            .serial = "123456",
            .ok = false,
            .imageLength = -1,
            .lastError = QEN1200_ERROR_FAIL,
            .logPart =
                "The ManufacturerString descriptor of the image (10 bytes at word 240) lies outside its 212 bytes\n"},
        OverrideCase{.name = "StringLengthOneOnRewrite",
                     .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = Put(37, {0x01})},
                     .mac = std::nullopt,
                     .serial = "123456",
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "The ManufacturerString descriptor of the image (1 bytes"},
        OverrideCase{
            .name = "WideCharacterNotRewritten",
            .setup = {.chip = kChipQen1200, .secondOtp = false, .patch = Put(195, {0x30})},
            .mac = std::nullopt,
            .serial = "123456",
            .ok = false,
            .imageLength = -1,
            .lastError = QEN1200_ERROR_FAIL,
            .logPart =
                "The ManufacturerString of the image holds a character beyond one byte and cannot be rewritten\n"},
        OverrideCase{.name = "SerialOver126Characters",
                     .setup = {},
                     .mac = std::nullopt,
                     .serial = std::string(127, 'S'),
                     .ok = false,
                     .imageLength = -1,
                     .lastError = QEN1200_ERROR_FAIL,
                     .logPart = "CurrentSerialNumber has 127 characters, more than a string descriptor holds (126)\n"},
        OverrideCase{
            .name = "SerialPastTheMemory",
            .setup = {.chip = kChipQen1200, .secondOtp = false, .memorySize = 256},
            .mac = std::nullopt,
            .serial = std::string(30, 'S'),
            .ok = false,
            .imageLength = -1,
            .lastError = QEN1200_ERROR_FAIL,
            .logPart = "Eeprom content (264 bytes) is larger than the actual size (256 bytes) of the EEPROM\n"}),
    hf2test::CaseName());

}  // namespace
