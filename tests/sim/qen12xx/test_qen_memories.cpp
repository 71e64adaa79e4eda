// EEPROM and OTP as the driver's register sequences reach them: sizes and aliasing, the write-enable
// latch, reload, the shared LED pins; the two OTP variants and the one-time rule in each.
#include "tests/sim/qen12xx/QenKit.h"

using namespace qenkit;

namespace {

// Drives the simulated adapter's EEPROM and OTP through register reads and writes, as a driver
// would, and checks the stored bytes through the part objects. Each fixture builds a device with
// chosen memory contents and wraps the register sequences in small helpers, which the tests then
// combine. Order matters in them: data or address registers are loaded before the command that
// uses them, and a part must be write-enabled or powered up before it accepts changes. Device
// state lasts until the next Make, so latches and status bits left by one step are seen by the
// next.
class EepromOps : public QenFixture {
protected:
    // Builds a fresh device with an EEPROM of the given size; size 0 means no part is fitted. The
    // image fills the EEPROM and the OTP image stays empty.
    void Fit(uint32_t size, uint16_t chip = 0x1207, Bytes image = {}) {
        auto c = Config(chip);
        c.eepromSize = size;
        Make(c, {image, {}});
    }
    // The driver's polling: busy clear within 300 reads, time-out bit fails.
    bool Poll() {
        for (int i = 0; i < 300; ++i) {
            const uint32_t v = Read(kEepromCommand);
            // The time-out bit is tested before busy, so a command that ended by timing out counts
            // as failed and not as finished.
            if (v & 0x400) return false;
            if (!(v & 0x80000000u)) return true;
        }
        return false;
    }
    bool Command(uint32_t word) {
        // Writing one clears a time-out left by an earlier command; otherwise Poll would see the
        // old bit and fail this command too.
        Write(kEepromCommand, 0x400);
        Write(kEepromCommand, word | 0x80000000u);
        return Poll();
    }
    // A read has no operation bits, so the command word is just the offset. An empty result means
    // that the command timed out.
    std::optional<uint8_t> ReadByte(uint32_t offset) {
        if (!Command(offset)) return std::nullopt;
        return static_cast<uint8_t>(Read(kEepromData));
    }
    // The data register must be loaded first, because the command takes its byte from there. True
    // says only that the controller finished: a write-protected part still gives true and keeps
    // its old byte.
    bool WriteByte(uint32_t offset, uint8_t b) {
        Write(kEepromData, b);
        return Command(0x30000000 | offset);
    }
    // hf2main's size probe, through the same requests.
    int Probe() {
        // The reads are dereferenced unchecked, so Probe needs a part that answers.
        const uint8_t b = *ReadByte(0);
        Command(0x20000000);
        WriteByte(0, 0xFF);
        WriteByte(0, b);
        const uint8_t h = *ReadByte(256);
        // The complement can never equal b, so a 256-byte part, where offset 256 lands on byte 0,
        // must show a change there. With b = 0x01 byte 0 becomes 0xFE; on a 512-byte part it stays
        // 0x01.
        WriteByte(256, static_cast<uint8_t>(~b));
        if (*ReadByte(0) != b) {
            WriteByte(0, b);
            return 256;
        }
        // On the larger part byte 256 was a cell of its own and gets its old value back. The part
        // is left write-enabled.
        WriteByte(256, h);
        return 512;
    }
};

TEST_F(EepromOps, TheSizeProbeTellsTheTwoPartsApartAndLeavesThemAsTheyWere) {
    for (uint32_t size : {256u, 512u}) {
        Bytes image(size);
        // The pattern repeats after 256 bytes, so bytes 0 and 256 both hold 0x01 (256 * 3 + 1 =
        // 769 = 0x301). The probe therefore has to find the size by writing, not by comparing the
        // halves.
        for (size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 3 + 1);
        Fit(size, 0x1207, image);
        EXPECT_EQ(Probe(), int(size));
        EXPECT_EQ(Bytes(dev->EepromPart().Bytes().begin(), dev->EepromPart().Bytes().end()), image) << size;
    }
}

TEST_F(EepromOps, A256BytePartIgnoresTheNinthAddressBit) {
    Fit(256);
    ASSERT_TRUE(Command(0x20000000));
    // 263 loses its ninth bit and becomes 7.
    ASSERT_TRUE(WriteByte(256 + 7, 0x42));
    EXPECT_EQ(ReadByte(7), 0x42);
    EXPECT_EQ(ReadByte(511), ReadByte(255));
}

TEST_F(EepromOps, WritesAndEraseTakeEffectOnlyWhileWriteEnabled) {
    Fit(512, 0x1207, Bytes(512, 0x00));
    ASSERT_TRUE(WriteByte(3, 0x5A));  // the controller finishes the command, the part ignores it
    EXPECT_EQ(ReadByte(3), 0x00);
    // Erase obeys the same latch: without write-enable the byte stays 0x00 instead of going to
    // 0xFF.
    ASSERT_TRUE(Command(0x60000000));
    EXPECT_EQ(ReadByte(3), 0x00);
    ASSERT_TRUE(Command(0x20000000));
    ASSERT_TRUE(WriteByte(3, 0x5A));
    EXPECT_EQ(ReadByte(3), 0x5A);
    // Write-disable closes the latch again, so the 0x77 below is dropped.
    ASSERT_TRUE(Command(0x10000000));
    ASSERT_TRUE(WriteByte(3, 0x77));
    EXPECT_EQ(ReadByte(3), 0x5A);
    ASSERT_TRUE(Command(0x20000000));
    ASSERT_TRUE(Command(0x60000000));
    EXPECT_EQ(ReadByte(3), 0xFF);
    EXPECT_TRUE(dev->EepromPart().Changed());
}

TEST_F(EepromOps, WithoutAPartEveryCommandTimesOutAndTheBitClearsWhenWrittenOne) {
    Fit(0);
    EXPECT_FALSE(ReadByte(0));
    EXPECT_NE(Read(kEepromCommand) & 0x400, 0u);
    Write(kEepromCommand, 0x400);
    EXPECT_EQ(Read(kEepromCommand) & 0x400, 0u);
}

TEST_F(EepromOps, ReloadSetsTheLoadedBitWhichClearsWhenWrittenOne) {
    Fit(512);
    // Clears the loaded bit beforehand, so that finding it set below proves the reload did it.
    Write(kEepromCommand, 0x200);
    ASSERT_TRUE(Command(0x70000000));
    EXPECT_NE(Read(kEepromCommand) & 0x200, 0u);
    Write(kEepromCommand, 0x200);
    EXPECT_EQ(Read(kEepromCommand) & 0x200, 0u);
    Fit(0);
    EXPECT_FALSE(Command(0x70000000));
    EXPECT_EQ(Read(kEepromCommand) & 0x200, 0u);
}

// On chip 0x1200 the pins belong to the LEDs while REG_HW_CONFIG bits 20-21 drive them.
TEST_F(EepromOps, OnChip1200TheLedPinsMustBeReleasedFirst) {
    Bytes image(512, 0x33);
    for (uint16_t chip : {0x1200, 0x1207}) {
        auto c = Config(chip);
        c.registers[kHwConfig] = 0x00300000;
        Make(c, {image, {}});
        EXPECT_EQ(ReadByte(5).has_value(), chip != 0x1200) << chip;
        const uint32_t h = Read(kHwConfig);
        // Releasing both bits is enough for chip 0x1200 to reach its EEPROM; no new Make is
        // needed.
        Write(kHwConfig, h & ~0x00300000u);
        EXPECT_EQ(ReadByte(5), 0x33) << chip;
        Write(kHwConfig, h);
    }
}

// The windowed variant: revision word not 0 with a low byte below 0x23.
class WindowedOtp : public QenFixture {
protected:
    static constexpr uint16_t kControl = 0x900, kStatus = 0x904;
    void SetUp() override {
        Bytes otp(512, 0);
        // Words are little-endian: byte 4 makes the word at 0x1004 read 0x01, and byte 9 makes the
        // one at 0x1008 read 0x8000.
        otp[4] = 0x01;
        otp[9] = 0x80;
        Make(Config(0x1230, 0x4110), {{}, otp});
    }
    // The driver's command: write the word, poll the status within 13000 reads, clear with 0x80.
    uint32_t Command(uint32_t word) {
        Write(kControl, word);
        // The status is taken before 0x80 clears it, so callers can still see the done and error
        // bits. One read suffices here.
        const uint32_t s = Read(kStatus);
        Write(kStatus, 0x80);
        return s;
    }
};

TEST_F(WindowedOtp, CommandWordsSetTheModeBitsTheDriverWaitsFor) {
    EXPECT_EQ(Command(0x02000000) & 0x6, 0x4u);  // power up for reading: bit 2
    EXPECT_EQ(Command(0x06000002) & 0x6, 0x6u);  // for programming: bits 1 and 2
    EXPECT_EQ(Command(0x01000000) & 0x6, 0x0u);  // power down: both clear
    EXPECT_EQ(Command(0x00008000) & 0x6, 0x2u);  // mode Q: bit 1
    const uint32_t refused = Command(0x00000003);
    EXPECT_NE(refused & 0xF00, 0u);
    EXPECT_EQ(Read(kStatus) & 0xF80, 0u) << "0x80 cleared the done and the error bits";
    EXPECT_EQ(Read(kControl), 0x00000003u);
}

TEST_F(WindowedOtp, WordsReadOnlyWhilePoweredAndProgrammingOnlySetsBits) {
    EXPECT_EQ(Read(0x1004), 0u);
    EXPECT_NE(Read(kStatus) & 0xF00, 0u) << "read while powered down";
    Write(kStatus, 0);
    Command(0x02000000);
    EXPECT_EQ(Read(0x1004), 0x01u);
    EXPECT_EQ(Read(0x1008), 0x8000u);
    EXPECT_EQ(Read(kStatus) & 0xF01, 0u);
    Write(0x1004, 0x0000FF10);  // not powered for programming: refused, done with an error
    EXPECT_EQ(Read(kStatus) & 0xF80, 0x280u);
    Write(kStatus, 0x80);
    Command(0x06000002);
    Write(0x1004, 0x0000FF10);
    EXPECT_EQ(Read(kStatus) & 0xF81, 0x80u);
    Write(0x1004, 0x00000002);
    // Bits accumulate: 0x01 | 0xFF10 | 0x02 = 0xFF13.
    EXPECT_EQ(Read(0x1004), 0x0000FF13u);
    const auto otp = dev->OtpPart().Bytes();
    EXPECT_EQ((Bytes{otp[4], otp[5], otp[6], otp[7]}), (Bytes{0x13, 0xFF, 0x00, 0x00}));
}

// The driver's byte write: keep the control word, power up for reading, read the word, put the
// byte in, go back to the kept mode, write the word.
TEST_F(WindowedOtp, TheByteWriteSequenceProgramsOneByteAndKeepsItsNeighbours) {
    Command(0x06000002);
    // The control register reads back the last command word, here 0x06000002, so sending it again
    // restores programming mode.
    const uint32_t kept = Read(kControl);
    Command(0x02000000);
    uint32_t w = Read(0x1008);
    // The byte is replaced in the word, but the memory can only gain bits: 0x55 over the stored
    // 0x80 ends as 0xD5.
    w = (w & ~0xFF00u) | 0x5500;
    Command(kept);
    Write(0x1008, w);
    EXPECT_EQ(Read(kStatus) & 0xF80, 0x80u);
    const auto otp = dev->OtpPart().Bytes();
    EXPECT_EQ((Bytes{otp[8], otp[9], otp[10], otp[11]}), (Bytes{0x00, 0xD5, 0x00, 0x00}));
}

class IndexedOtp : public QenFixture {
protected:
    static constexpr uint16_t kPowerDown = 0x1000, kHi = 0x1004, kLo = 0x1008, kData = 0x1010, kMode = 0x1014,
                              kReadData = 0x1018, kFunction = 0x1020, kTest = 0x1024, kGo = 0x1028, kPass = 0x102C,
                              kStatus = 0x1030;
    void SetUp() override {
        Bytes otp(512, 0);
        // An offset above 255 makes the high address register count: 0x101 is sent as 1 and 1.
        otp[0x101] = 0x0F;
        Make(Config(0x1230, 0x4123), {{}, otp});
    }
    void PowerUp() {  // the command word 0x02000000 or 0x06000002
        Write(kPowerDown, 0);
        Write(kMode, 1);
    }
    uint8_t ReadByte(uint32_t offset) {
        Write(kHi, offset >> 8);
        Write(kLo, offset & 0xFF);
        Write(kFunction, 1);
        Write(kGo, 1);
        EXPECT_EQ(Read(kStatus) & 1, 0u);
        return static_cast<uint8_t>(Read(kReadData));
    }
    // Loads address and data, selects the program test and starts it. The result is the pass
    // register's low byte: 2 for a programmed byte, 1 for a refused one.
    uint32_t Program(uint32_t offset, uint8_t b) {
        Write(kHi, offset >> 8);
        Write(kLo, offset & 0xFF);
        Write(kData, b);
        Write(kTest, 8);
        Write(kGo, 1);
        EXPECT_EQ(Read(kStatus) & 1, 0u);
        return Read(kPass) & 0xFF;
    }
};

TEST_F(IndexedOtp, ReadAndProgramWhilePoweredProgrammingOrsTheBits) {
    PowerUp();
    EXPECT_EQ(ReadByte(0x101), 0x0F);
    EXPECT_EQ(Program(0x101, 0xF0), 2u);
    EXPECT_EQ(Program(0x101, 0x01), 2u);
    EXPECT_EQ(ReadByte(0x101), 0xFF) << "a later read runs although function stayed 1 through the program";
    EXPECT_EQ(Read(kTest), 0u) << "the test command clears itself";
    EXPECT_TRUE(dev->OtpPart().Changed());
}

TEST_F(IndexedOtp, PoweredDownOrBeyondTheMemoryNothingIsReadOrProgrammed) {
    EXPECT_EQ(ReadByte(0x101), 0);
    EXPECT_EQ(Program(0x10, 0xAA), 1u);
    PowerUp();
    // 512 is the first offset past the end, sent as high 2 and low 0.
    EXPECT_EQ(Program(512, 0xAA), 1u);
    EXPECT_EQ(ReadByte(512), 0);
    EXPECT_FALSE(dev->OtpPart().Changed());
    EXPECT_EQ(Read(0x900), 0u) << "no window registers on this variant";
}

TEST_F(QenFixture, TheRevisionWordPicksTheOtpVariant) {
    struct Case {
        uint32_t revision;
        sim::Otp::Variant variant;
    };
    // 0x4122 and 0x0023 sit on either side of the 0x23 limit, and the high byte of 0x4122 does not
    // matter. Zero is a case of its own: its low byte is below the limit, yet it picks the indexed
    // variant.
    for (const Case c : {Case{0, sim::Otp::Variant::Indexed}, Case{0x4122, sim::Otp::Variant::Windowed},
                         Case{0x0023, sim::Otp::Variant::Indexed}, Case{0x0001, sim::Otp::Variant::Windowed}}) {
        Make(Config(0x1230, c.revision));
        EXPECT_EQ(dev->OtpPart().Which(), c.variant) << c.revision;
    }
}

}  // namespace
