// The bench's flash parts: distinct IDs, the slow family's program mode, and a flash that is not
// there reading as 00 or FF on every road.
#include <gtest/gtest.h>

#include <set>

#include "sim/flash/FlashParts.h"
#include "sim/flash/SpiFlash.h"
#include "sim/hub/SramRoutines.h"
#include "tests/sim/HubDeviceKit.h"

using namespace hubkit;

namespace {

TEST(FlashParts, IdsAreDistinctAndTheSlowFamilyProgramsWords) {
    std::set<uint32_t> ids;
    // Packs the three ID bytes into one number; insert reports false in second when an earlier
    // part already has it.
    for (const sim::FlashPart& p : sim::FlashParts())
        EXPECT_TRUE(ids.insert(p.manufacturer << 16 | p.memoryType << 8 | p.capacity).second) << p.name;
    for (const char* slow : {"KFS63QVXXXX", "KFS63QV07XX", "KFS63QV016"}) {
        const sim::FlashPart* p = sim::FindFlashPart(slow);
        ASSERT_NE(p, nullptr) << slow;
        EXPECT_EQ(p->manufacturer << 8 | p->memoryType, 0xBF25) << slow;
        EXPECT_TRUE(p->wordProgram) << slow;
    }
    const sim::FlashPart* big = sim::FindFlashPart("KFS63QV048C");
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(big->wordProgram) << "the 0x4B member programs pages";
}

TEST(FlashParts, AFloatingBusReadsAllOnesAndIsNoFlash) {
    sim::Clock clock;
    sim::SpiFlash f(sim::FindFlashPart("floating"), clock);
    // The part is found by name but counts as absent: size 0, and all ones for every byte clocked,
    // the opcode's included. The erase below comes after a write enable, so it is not the missing
    // latch that leaves the memory unchanged.
    EXPECT_FALSE(f.Present());
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_EQ(f.Transfer(Bytes{0x9F, 0, 0, 0}), Bytes(4, 0xFF));
    EXPECT_EQ(f.Transfer(Bytes{0x0B, 0, 0, 0, 0, 0}), Bytes(6, 0xFF));
    EXPECT_EQ(f.Transfer(Bytes{0x06}), Bytes{0xFF});
    EXPECT_EQ(f.Transfer(Bytes{0xD8, 0, 0, 0}), Bytes(4, 0xFF)) << "an erase of nothing";
    EXPECT_FALSE(f.Changed());
}

class AbsentFlash : public HubFixture {};

TEST_F(AbsentFlash, ReadsAsZerosOrOnesThroughThePassThroughAndTheRoutine) {
    // Pairs each part name with the byte its bus reads. Make builds the device afresh for each,
    // and the ID is then fetched by two roads.
    for (const auto& [part, b] : {std::pair{"none", uint8_t{0x00}}, {"floating", uint8_t{0xFF}}}) {
        Make(Config(2, "", part));
        EXPECT_FALSE(hub->RunsFromSpi()) << part;
        ASSERT_TRUE(Out(0x60, 0).ok());
        ASSERT_TRUE(Out(0x61, 4, {0x9F}).ok());
        EXPECT_EQ(XRead(0x4A11, 3), Bytes(3, b)) << part;
        ASSERT_TRUE(Out(0x62, 0).ok());
        const auto img = sim::SramRoutineImage(sim::SramRoutine::JedecChip2);
        // The second road: the routine's image must be in memory before request 0x05 starts it,
        // and its answer is read at 0x2411, not at 0x4A11.
        ASSERT_TRUE(XWrite(0x4800, Bytes(img.begin(), img.end())));
        ASSERT_TRUE(XWrite(0x0844, {0x10, 0x02}));
        EXPECT_TRUE(Out(0x05, 0x8000).ok());
        EXPECT_EQ(XRead(0x2411, 3), Bytes(3, b)) << part;
    }
}

TEST_F(AbsentFlash, AnImageForAFloatingBusIsRefused) {
    // The floating part has size 0, so there is no room for 1024 bytes. Make throws even though
    // the image holds just the 0xFF such a bus reads as.
    EXPECT_THROW(Make(Config(2, "", "floating"), {{}, Bytes(1024, 0xFF)}), std::runtime_error);
}

}  // namespace
