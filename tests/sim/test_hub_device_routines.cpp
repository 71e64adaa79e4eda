// Request 0x05: the routines the hub runs from its XDATA RAM, recognised by their exact bytes.
#include "sim/hub/SramRoutines.h"
#include "tests/sim/HubDeviceKit.h"

using namespace hubkit;

namespace {

// Byte i is the low byte of i XORed with bits 8 to 15, so 0x7FFF holds 0x80 and 0x0000 holds 0x00;
// an erased 0xFF then stands out at the addresses checked below. With tagged set, size must exceed
// 0xFFFD.
Bytes Image(size_t size, bool tagged) {
    Bytes img(size);
    for (size_t i = 0; i < size; ++i) img[i] = uint8_t((i >> 8) ^ i);
    if (tagged) img[0xFFFA] = '2', img[0xFFFB] = 'D', img[0xFFFC] = 'F', img[0xFFFD] = 'U';
    return img;
}

class Routines : public HubFixture {
protected:
    // Puts the routine at XDATA 0x4800, then writes the two map bytes at 0x0844 that make this RAM
    // visible as code. With the defaults it starts at 0x8000; the chip 4 calls pass 0x5E and 0x82
    // and start at 0xF400.
    void Upload(sim::SramRoutine r, uint8_t map0 = 0x10, uint8_t map1 = 0x02) {
        const auto img = sim::SramRoutineImage(r);
        ASSERT_TRUE(XWrite(0x4800, Bytes(img.begin(), img.end())));
        ASSERT_TRUE(XWrite(0x0844, {map0, map1}));
    }
    // Fills the block FlashRead works from, high byte first: source at 0x4032, destination 0x4C00
    // at 0x4036, length 0x0400 at 0x4038, bank at 0x403A, window base at 0x403B. A run changes
    // source and destination, so each run needs a new call.
    void Params(uint32_t addr, uint8_t bank, uint32_t base) {
        ASSERT_TRUE(XWrite(
            0x4032, {uint8_t(addr >> 24), uint8_t(addr >> 16), uint8_t(addr >> 8), uint8_t(addr), 0x4C, 0x00, 0x04,
                     0x00, bank, uint8_t(base >> 24), uint8_t(base >> 16), uint8_t(base >> 8), uint8_t(base)}));
    }
    Bytes FlashAt(uint32_t a, size_t n) {
        const auto m = hub->Flash().Memory();
        return Bytes(m.begin() + a, m.begin() + a + n);
    }
};

TEST_F(Routines, RoutineImagesHaveTheirSizes) {
    EXPECT_EQ(sim::SramRoutineImage(sim::SramRoutine::FlashRead).size(), 185u);
    EXPECT_EQ(sim::SramRoutineImage(sim::SramRoutine::JedecChip2).size(), 148u);
    EXPECT_EQ(sim::SramRoutineImage(sim::SramRoutine::JedecChip4).size(), 69u);
    EXPECT_EQ(sim::SramRoutineImage(sim::SramRoutine::SignatureErase).size(), 474u);
}

// The source 0x10400 less the base 0x10000 leaves 0x0400 in the parameter block, and 1024 copied
// bytes move the destination from 0x4C00 to 0x5000. Internal byte 0xF9 ends at 0x98, not at the
// 0xDC passed in.
TEST_F(Routines, FlashReadCopiesOneWindowThroughItsBank) {
    Make(Config(2), {{}, Image(512 * 1024, true)});
    Upload(sim::SramRoutine::FlashRead);
    Params(0x10400, 0xDC, 0x10000);
    EXPECT_TRUE(Out(0x05, 0x8000).ok());
    EXPECT_EQ(XRead(0x4C00, 1024), FlashAt(0x10400, 1024));
    EXPECT_EQ(XRead(0x4032, 4), (Bytes{0, 0, 0x04, 0x00})) << "the offset within the window";
    EXPECT_EQ(XRead(0x4036, 2), (Bytes{0x50, 0x00})) << "the destination moved on";
    EXPECT_EQ(hub->Internal()[0xF9], 0x98);
}

TEST_F(Routines, AWindowReadThroughTheWrongBankGetsOtherBytes) {
    Make(Config(2), {{}, Image(512 * 1024, true)});
    Upload(sim::SramRoutine::FlashRead);
    Params(0x10400, 0x98, 0x10000);  // bank of the first window, base of the third
    EXPECT_TRUE(Out(0x05, 0x8000).ok());
    EXPECT_EQ(XRead(0x4C00, 16), FlashAt(0x0400, 16));
    // From 0x7E00 there are 0x200 bytes up to 0x8000, so index 0x1FF comes from 0x7FFF and index
    // 0x200 from 0x0000.
    Params(0x7E00, 0x98, 0x0000);  // a window running past 0x8000 of its bank
    EXPECT_TRUE(Out(0x05, 0x8000).ok());
    EXPECT_EQ(XRead(0x4C00 + 0x1FF, 1), FlashAt(0x7FFF, 1));
    EXPECT_EQ(XRead(0x4C00 + 0x200, 1), FlashAt(0x0000, 1)) << "code space wrapped into its lower half";
}

TEST_F(Routines, CodeItCannotRunStalls) {
    Make(Config(2), {{}, Image(512 * 1024, true)});
    Upload(sim::SramRoutine::FlashRead, 0x00, 0x00);
    EXPECT_EQ(Out(0x05, 0x8000).reply.answer, sim::Answer::Stall) << "RAM not mapped into code space";
    // A full upload restores both bytes and mapping, so the next stall has a single cause.
    Upload(sim::SramRoutine::FlashRead);
    XWrite(0x4800 + 100, {0x00});
    EXPECT_EQ(Out(0x05, 0x8000).reply.answer, sim::Answer::Stall) << "one byte differs";
    Upload(sim::SramRoutine::FlashRead);
    EXPECT_EQ(Out(0x05, 0x8001).reply.answer, sim::Answer::Stall) << "another start address";
    Make(Config(4), {{}, Image(512 * 1024, true)});
    Upload(sim::SramRoutine::JedecChip2);
    EXPECT_EQ(Out(0x05, 0x8000).reply.answer, sim::Answer::Stall) << "not a routine of chip type 4";
}

TEST_F(Routines, JedecRoutinesLeaveTheIdAt2411) {
    Make(Config(2), {{}, Image(512 * 1024, true)});
    Upload(sim::SramRoutine::JedecChip2);
    EXPECT_TRUE(Out(0x05, 0x8000).ok());
    EXPECT_EQ(XRead(0x2411, 3), (Bytes{0xEF, 0x30, 0x14}));
    // Chip 4 has its own routine, mapping and start address. The third Config argument picks the
    // flash part whose id is read.
    Make(Config(4, "", "KFS63QVXXXX"));
    Upload(sim::SramRoutine::JedecChip4, 0x5E, 0x82);
    EXPECT_TRUE(Out(0x05, 0xF400).ok());
    EXPECT_EQ(XRead(0x2411, 3), (Bytes{0xBF, 0x25, 0x8C}));
    Make(Config(4, "", "none"));
    Upload(sim::SramRoutine::JedecChip4, 0x5E, 0x82);
    EXPECT_TRUE(Out(0x05, 0xF400).ok());
    EXPECT_EQ(XRead(0x2411, 3), (Bytes{0, 0, 0}));
}

TEST_F(Routines, SignatureEraseErasesAndLaterResetsTheHubByItself) {
    Make(Config(2), {{}, Image(512 * 1024, true)});
    ASSERT_TRUE(hub->RunsFromSpi());
    Upload(sim::SramRoutine::SignatureErase);
    EXPECT_TRUE(Out(0x05, 0x8000).ok());
    EXPECT_EQ(FlashAt(0xFFFA, 4), Bytes(4, 0xFF)) << "block 0, with the signature, is erased";
    EXPECT_NE(FlashAt(0x10000, 1), Bytes{0xFF}) << "the next block is kept";
    // The erase was done when the request returned; the rest needs simulated time. The first wait
    // leaves marks in XDATA with the hub still present, the second takes it off the bus.
    clock.Advance(sim::HubDevice::kRoutineWaitMs);
    EXPECT_EQ(XRead(0x4038, 2), (Bytes{0x00, 0x02}));
    EXPECT_EQ(XRead(0x0804, 1)[0] & 0x04, 0x04);
    EXPECT_TRUE(hub->OnBus());
    clock.Advance(sim::HubDevice::kRoutineWaitMs);
    EXPECT_FALSE(hub->OnBus());
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_FALSE(hub->RunsFromSpi());
    EXPECT_TRUE(Out(0x60, 0).ok()) << "from ROM the pass-through is free";
}

TEST_F(Routines, HostResetEndsTheSignatureEraseRoutine) {
    Make(Config(2, "", "KFS64QVXXXX"), {{}, Image(2 * 1024 * 1024, true)});
    Upload(sim::SramRoutine::SignatureErase);
    EXPECT_TRUE(Out(0x05, 0x8000).ok());
    EXPECT_EQ(FlashAt(0x0000, 1), Bytes{0xFF});
    EXPECT_EQ(FlashAt(0x9FFF, 1), Bytes{0xFF}) << "the five low blocks of this part";
    EXPECT_NE(FlashAt(0x10000, 1), Bytes{0xFF});
    XWrite(0x080A, {0x40});
    EXPECT_EQ(leaves.size(), 1u);
    // Three waits outlast the two after which the routine resets the hub itself, so a surviving
    // routine would add a second entry to leaves.
    clock.Advance(3 * sim::HubDevice::kRoutineWaitMs);
    EXPECT_EQ(leaves.size(), 1u) << "the routine died with the reset";
    EXPECT_TRUE(hub->OnBus());
}

}  // namespace
