// The configuration the controller loads at power-on, on a soft or lite reset and on an EEPROM
// reload: the MAC address registers, the LTM registers and the address-loaded bit.
#include "tests/sim/qen12xx/QenKit.h"
#include "tests/support/Checks.h"

using namespace qenkit;

namespace {

// Checks which memory the adapter model takes its MAC address and LTM settings from, and what
// makes it load them again. Image builds the memory bytes; the parameterised test hands them over
// at construction and reads the outcome through registers, while the other tests act on a running
// device. Programming a memory does not change the address registers by itself, so those tests
// program first, trigger a reset or reload second and read last.
const Bytes kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A memory with the signature, the MAC at +1 and an LTM block of 24 bytes at word pointer ltmWords.
Bytes Image(size_t size, size_t base, uint8_t signature, uint8_t ltmWords) {
    // The LTM pointer counts 16-bit words: 0x50 puts the block at byte 160, 0xD0 at byte 416,
    // inside the second image. Callers must keep 2 * ltmWords + 24 within size.
    Bytes b(size, 0);
    b[0] = signature;  // the signature of the image in use is at byte 0 whichever image it is
    std::copy(kMac.begin(), kMac.end(), b.begin() + base + 1);
    b[base + 63] = 24;
    b[base + 64] = ltmWords;
    for (int i = 0; i < 24; ++i) b[2 * ltmWords + i] = uint8_t(0xA0 + i);
    return b;
}

struct BootCase {
    const char* name;
    uint32_t eepromSize;
    Bytes eeprom, otp;
    bool loaded;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BootCase; failures then show the name instead of raw bytes.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

// QenFixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Boot : public QenFixture, public ::testing::WithParamInterface<BootCase> {};

TEST_P(Boot, LoadsTheMacAndLtmFromTheMemoryItBootsFrom) {
    const BootCase& c = GetParam();
    auto cfg = Config();
    cfg.eepromSize = c.eepromSize;
    Make(cfg, {c.eeprom, c.otp});
    EXPECT_EQ((Read(kHwConfig) & 0x1000) != 0, c.loaded);
    if (!c.loaded) {
        EXPECT_EQ(Read(kMacLo), 0u);
        return;
    }
    // Registers hold the bytes little-endian: 02 11 22 33 reads as 0x33221102. The LTM reads take
    // the first and last of six words, bytes 0 to 3 and 20 to 23 of the block.
    EXPECT_EQ(Read(kMacLo), 0x33221102u);
    EXPECT_EQ(Read(kMacHi), 0x5544u);
    EXPECT_EQ(Read(0x0E0), 0xA3A2A1A0u);
    EXPECT_EQ(Read(0x0F4), 0xB7B6B5B4u);
}

INSTANTIATE_TEST_SUITE_P(
    Qen, Boot,
    ::testing::Values(
        BootCase{
            .name = "Eeprom512", .eepromSize = 512, .eeprom = Image(512, 0, 0xA5, 0x50), .otp = {}, .loaded = true},
        BootCase{
            .name = "Eeprom256", .eepromSize = 256, .eeprom = Image(256, 0, 0xA5, 0x50), .otp = {}, .loaded = true},
        BootCase{
            .name = "OtpFirstImage", .eepromSize = 512, .eeprom = {}, .otp = Image(512, 0, 0xF3, 0x50), .loaded = true},
        BootCase{.name = "OtpSecondImage",
                 .eepromSize = 512,
                 .eeprom = {},
                 .otp = Image(512, 256, 0xF7, 0xD0),
                 .loaded = true},
        BootCase{.name = "OtpWhenNoEepromIsFitted",
                 .eepromSize = 0,
                 .eeprom = {},
                 .otp = Image(512, 0, 0xF3, 0x50),
                 .loaded = true},
        BootCase{.name = "EepromWithoutSignatureFallsToOtp",
                 .eepromSize = 512,
                 .eeprom = Bytes(512, 0xFF),
                 .otp = Image(512, 0, 0xF3, 0x50),
                 .loaded = true},
        BootCase{.name = "BlankMemories", .eepromSize = 512, .eeprom = {}, .otp = {}, .loaded = false},
        BootCase{.name = "OtpSignatureOfAnotherKind",
                 .eepromSize = 512,
                 .eeprom = {},
                 .otp = Image(512, 0, 0x01, 0x50),
                 .loaded = false}),
    hf2test::CaseName());

TEST_F(QenFixture, ASoftResetAfterProgrammingShowsTheNewAddress) {
    auto cfg = Config();
    cfg.eepromSize = 0;
    Make(cfg);
    EXPECT_EQ(Read(kHwConfig) & 0x1000, 0u);
    const Bytes img = Image(512, 0, 0xF3, 0x50);
    // Eight bytes cover the signature and the whole MAC; with no EEPROM fitted, the OTP is the
    // only source for the reset to load from.
    for (size_t i = 0; i < 8; ++i) dev->OtpPart().Program(i, img[i]);
    EXPECT_EQ(Read(kMacLo), 0u) << "nothing reloads before the reset";
    Write(kHwConfig, 0x00000050);
    Write(kHwConfig, 0x00000051);
    EXPECT_EQ(Read(kMacLo), 0x33221102u);
    EXPECT_EQ(Read(kHwConfig) & 0x1001, 0x1000u) << "loaded, and the reset bit cleared itself";
}

TEST_F(QenFixture, ResetsReturnRegistersToTheirPowerOnValues) {
    // Either reset bit must count as one soft reset. Make builds a fresh device in each pass, so
    // the count starts over.
    for (uint32_t bit : {0x1u, 0x2u}) {
        auto cfg = Config();
        cfg.registers[0x0B0] = 0x80;
        Make(cfg);
        Write(0x0B0, 0xFFFF);
        Write(kMacLo, 0x12345678);
        Write(kHwConfig, bit);
        EXPECT_EQ(Read(0x0B0), 0x80u) << bit;
        EXPECT_EQ(Read(kMacLo), 0u) << bit;
        EXPECT_EQ(dev->SoftResets(), 1);
    }
}

TEST_F(QenFixture, AnEepromReloadLoadsWhatTheEepromNowHolds) {
    Make();
    EXPECT_EQ(Read(kMacLo), 0u);
    Write(kEepromCommand, 0xA0000000);  // write enable
    const Bytes img = Image(512, 0, 0xA5, 0x50);
    for (uint32_t i = 0; i < 7; ++i) {
        // The data register is filled before the command that stores it at byte i.
        Write(kEepromData, img[i]);
        Write(kEepromCommand, 0xB0000000 | i);
    }
    Write(kEepromCommand, 0x200);
    Write(kEepromCommand, 0xF0000000);
    EXPECT_NE(Read(kEepromCommand) & 0x200, 0u);
    EXPECT_EQ(Read(kMacHi), 0x5544u);
    EXPECT_NE(Read(kHwConfig) & 0x1000, 0u);
}

}  // namespace
