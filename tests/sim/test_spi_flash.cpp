// The SPI NOR flash model: identification, program and erase rules, protection, busy time.
#include <gtest/gtest.h>

#include <vector>

#include "sim/Clock.h"
#include "sim/flash/SpiFlash.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for one flash on a simulated clock. Use() has to come first, because the other helpers
// go through the flash it makes. Commands go in as raw SPI bytes through Tx, and an erase or
// program leaves the part busy until the clock has moved far enough, so Program and Erase wait
// before they return. Tests about busy time, the latch or refused commands send raw bytes instead.
class Flash : public ::testing::Test {
protected:
    void Use(const char* name) {
        part = sim::FindFlashPart(name);
        ASSERT_NE(part, nullptr) << name;
        flash = std::make_unique<sim::SpiFlash>(part, clock);
    }
    Bytes Tx(Bytes mosi) { return flash->Transfer(mosi); }
    // SPI answers while it is being sent to, so the reply is as long as the command. The four
    // bytes returned during opcode and address are dropped, and the n zeros appended only clock
    // the data out: Read(0x1000, 1) sends 03 00 10 00 00 and returns byte 4.
    Bytes Read(uint32_t a, size_t n) {
        Bytes mosi{0x03, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
        mosi.resize(4 + n);
        Bytes miso = Tx(mosi);
        return Bytes(miso.begin() + 4, miso.end());
    }
    // The loop ends only because each turn moves the clock one millisecond; nothing here sleeps in
    // real time.
    void WaitReady() {
        while (flash->Busy()) clock.Advance(1);
    }
    void Wren() { Tx({0x06}); }
    // Sets the latch anew each time, since a finished program drops it. Data goes out in one
    // command however long, so page wrapping is left to the model.
    void Program(uint32_t a, Bytes data) {
        Wren();
        Bytes mosi{0x02, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
        mosi.insert(mosi.end(), data.begin(), data.end());
        Tx(mosi);
        WaitReady();
    }
    // The opcode chooses the block size, and the address may lie anywhere inside the block.
    // Whole-chip opcodes are sent with address bytes too.
    void Erase(uint8_t op, uint32_t a) {
        Wren();
        Tx({op, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)});
        WaitReady();
    }

    // Declared before flash, so it is destroyed after the model that was built with it.
    sim::Clock clock;
    const sim::FlashPart* part = nullptr;
    std::unique_ptr<sim::SpiFlash> flash;
};

TEST_F(Flash, JedecIdOfEveryPartAndNoneWhenAbsent) {
    for (const sim::FlashPart& p : sim::FlashParts()) {
        sim::SpiFlash f(&p, clock);
        // The first reply byte is clocked out while the opcode is still going in, so a present
        // part shows 0xFF there and its ID from byte 1 on.
        EXPECT_EQ(f.Transfer(Bytes{0x9F, 0, 0, 0}), (Bytes{0xFF, p.manufacturer, p.memoryType, p.capacity})) << p.name;
        EXPECT_EQ(f.Memory().size(), p.size);
    }
    sim::SpiFlash absent(nullptr, clock);
    EXPECT_EQ(absent.Transfer(Bytes{0x9F, 0, 0, 0}), (Bytes{0, 0, 0, 0}));
    const auto* slow = sim::FindFlashPart("KFS63QVXXXX");
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->manufacturer, 0xBF);
    EXPECT_EQ(slow->memoryType, 0x25);
    EXPECT_TRUE(slow->wordProgram);
    EXPECT_EQ(sim::FindFlashPart("none"), nullptr);
}

TEST_F(Flash, ProgramOnlyClearsBitsAndEraseSetsThemAgain) {
    Use("W25X40");
    Program(0x1000, {0xF0});
    // Programming can only turn ones into zeros, so the result is the AND of both values: 0xF0 &
    // 0x3C = 0x30.
    Program(0x1000, {0x3C});
    EXPECT_EQ(Read(0x1000, 1), Bytes{0x30});
    Erase(0x20, 0x1000);
    EXPECT_EQ(Read(0x1000, 1), Bytes{0xFF});
    EXPECT_TRUE(flash->Changed());
}

TEST_F(Flash, ProgramAndEraseNeedTheWriteEnableLatch) {
    Use("W25X40");
    Tx({0x02, 0x00, 0x00, 0x00, 0x12});  // no write enable
    EXPECT_FALSE(flash->Busy());
    EXPECT_EQ(Read(0, 1), Bytes{0xFF});
    Program(0, {0x12});
    EXPECT_EQ(Read(0, 1), Bytes{0x12});
    EXPECT_EQ(flash->Status() & sim::SpiFlash::kWel, 0) << "the latch ends with the program";
    Tx({0x20, 0x00, 0x00, 0x00});  // erase without write enable
    EXPECT_EQ(Read(0, 1), Bytes{0x12});
    // A latch that was set and then cleared must refuse the erase just as one never set, so 0x12
    // stays.
    Wren();
    Tx({0x04});  // write disable
    Tx({0x20, 0x00, 0x00, 0x00});
    EXPECT_EQ(Read(0, 1), Bytes{0x12});
}

TEST_F(Flash, PageProgramWrapsInsideItsPage) {
    Use("W25X40");
    // Four bytes fit from 0x20FC to 0x20FF; the fifth goes back to the page start at 0x2000, not
    // on to 0x2100.
    Program(0x20FC, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Read(0x20FC, 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Read(0x2000, 4), (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(Read(0x2100, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << "the next page is untouched";
}

TEST_F(Flash, MoreThanAPageKeepsTheLastBytesSent) {
    Use("W25X40");
    Bytes data(260);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    Program(0x3000, data);
    EXPECT_EQ(Read(0x3000, 4), (Bytes{0, 1, 2, 3})) << "bytes 256-259 replaced bytes 0-3 in the latch";
    Erase(0x20, 0x3000);
    // In the first round bytes 256-259 have the same values as bytes 0-3, because the index is cut
    // to eight bits. Here byte 256 differs from byte 0, so 0xAA at the page start shows that the
    // later byte won.
    data.assign(257, 0x00);
    data[256] = 0xAA;
    Program(0x3000, data);
    EXPECT_EQ(Read(0x3000, 2), (Bytes{0xAA, 0x00}));
}

// The address is what the command carries; start and length are the block expected to be erased
// around it.
struct EraseCase {
    const char* part;
    uint8_t op;
    uint32_t address;
    uint32_t start, length;
};

class EraseSizes : public Flash, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseSizes, EraseCoversExactlyItsBlock) {
    const EraseCase& c = GetParam();
    Use(c.part);
    // Protection has to go before the erase, or it would be refused. Depending on the part that
    // takes the unlock command, a zero status write, or neither.
    if (part->globalUnlock) {
        Wren();
        Tx({0x98});
    }
    if (part->powerUpStatus) {
        Wren();
        Tx({0x01, 0x00});
        WaitReady();
    }
    // Filled directly, not by programming, so every byte starts as zero and an erased one stands
    // out.
    auto mem = flash->MutableMemory();
    std::fill(mem.begin(), mem.end(), 0x00);
    Erase(c.op, c.address);
    const auto m = flash->Memory();
    // A block at address 0 has no byte before it, and start - 1 would wrap round.
    if (c.start) {
        EXPECT_EQ(m[c.start - 1], 0x00);
    }
    for (uint32_t a : {c.start, c.start + c.length / 2, c.start + c.length - 1}) EXPECT_EQ(m[a], 0xFF) << a;
    // A whole-chip erase ends at the memory's size, so there is no byte after it to check.
    if (c.start + c.length < m.size()) {
        EXPECT_EQ(m[c.start + c.length], 0x00);
    }
}

// On W25X40 the opcode alone sets the size: 0x12345 rounds down to 0x12000 for 4K and to 0x10000
// for 32K or 64K. On KFS64QVXXXX the same 0xD8 erases 8K, 32K or 64K depending on where the
// address falls.
INSTANTIATE_TEST_SUITE_P(
    Flash, EraseSizes,
    ::testing::Values(
        EraseCase{.part = "W25X40", .op = 0x20, .address = 0x12345, .start = 0x12000, .length = 0x1000},
        EraseCase{.part = "W25X40", .op = 0xD7, .address = 0x12345, .start = 0x12000, .length = 0x1000},
        EraseCase{.part = "W25X40", .op = 0x52, .address = 0x12345, .start = 0x10000, .length = 0x8000},
        EraseCase{.part = "W25X40", .op = 0xD8, .address = 0x12345, .start = 0x10000, .length = 0x10000},
        EraseCase{.part = "W25X40", .op = 0xC7, .address = 0, .start = 0, .length = 512 * 1024},
        EraseCase{.part = "W25X40", .op = 0x60, .address = 0, .start = 0, .length = 512 * 1024},
        EraseCase{.part = "KFS64QVXXXX", .op = 0xD8, .address = 0x2345, .start = 0x2000, .length = 0x2000},
        EraseCase{.part = "KFS64QVXXXX", .op = 0xD8, .address = 0x9000, .start = 0x8000, .length = 0x8000},
        EraseCase{.part = "KFS64QVXXXX", .op = 0xD8, .address = 0x10001, .start = 0x10000, .length = 0x10000},
        EraseCase{.part = "KFS63QVXXXX", .op = 0xD8, .address = 0x0, .start = 0x0, .length = 0x10000}));

TEST_F(Flash, ProtectedPartsRefuseUntilUnprotected) {
    Use("AT25DF161");
    EXPECT_EQ(flash->Status() & sim::SpiFlash::kProtectBits, 0x1C);
    Program(0, {0x00});
    EXPECT_EQ(Read(0, 1), Bytes{0xFF});
    // Clears any latch left from the refused program, so that the status write below really runs
    // without one.
    Tx({0x04});
    Tx({0x01, 0x00});  // write status without the latch: refused
    EXPECT_EQ(flash->Status() & sim::SpiFlash::kProtectBits, 0x1C);
    Wren();
    Tx({0x01, 0x00});
    EXPECT_TRUE(flash->Busy()) << "writing the status register takes its time";
    WaitReady();
    EXPECT_EQ(flash->Status(), 0x00);
    Program(0, {0x00});
    EXPECT_EQ(Read(0, 1), Bytes{0x00});
}

TEST_F(Flash, GlobalUnlockPartNeedsTheUnlockCommand) {
    Use("KFS64QVXXXX");
    Wren();
    Tx({0x01, 0x00});
    WaitReady();
    Program(0, {0x00});
    EXPECT_EQ(Read(0, 1), Bytes{0xFF}) << "a status write does not unlock this part";
    Tx({0x04});
    Tx({0x98});  // without the latch
    Program(0, {0x00});
    EXPECT_EQ(Read(0, 1), Bytes{0xFF});
    Wren();
    Tx({0x98});
    // No wait is needed after the unlock: this program's write enable would be ignored by a busy
    // part, yet the byte lands.
    Program(0, {0x00});
    EXPECT_EQ(Read(0, 1), Bytes{0x00});
}

TEST_F(Flash, SlowFamilyProgramsWordsAndSingleBytes) {
    Use("KFS63QVXXXX");
    Tx({0x50});
    Tx({0x01, 0x00});  // enable-write-status then write status: unprotected
    WaitReady();
    Wren();
    // The first word command carries the address 0x000100; later ones carry data only and go on
    // two bytes further, so 0x33 lands at 0x102. Write disable ends the mode.
    Tx({0xAD, 0x00, 0x01, 0x00, 0x11, 0x22});
    EXPECT_TRUE(flash->WordProgramActive());
    Tx({0x06});  // ignored in word-program mode
    WaitReady();
    Tx({0xAD, 0x33, 0x44});
    WaitReady();
    Tx({0x04});
    EXPECT_FALSE(flash->WordProgramActive());
    EXPECT_EQ(Read(0x100, 5), (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF}));
    Program(0x200, {0x01, 0x02, 0x03});
    EXPECT_EQ(Read(0x200, 3), (Bytes{0x01, 0xFF, 0xFF})) << "0x02 programs one byte on this family";
}

TEST_F(Flash, FastReadHasOneDummyByte) {
    Use("W25X10");
    Program(0xF01E, {0xA1, 0xB2});
    // Opcode, three address bytes and the dummy take five bytes, so data starts at index 5 of the
    // reply.
    Bytes miso = Tx({0x0B, 0x00, 0xF0, 0x1E, 0x00, 0x00, 0x00});
    EXPECT_EQ(Bytes(miso.begin() + 5, miso.end()), (Bytes{0xA1, 0xB2}));
}

TEST_F(Flash, ReadPastTheEndGoesOnAtTheStart) {
    Use("W25X10");
    const uint32_t end = part->size;
    EXPECT_EQ(Read(end - 2, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << "blank";
    Program(0, {0x12, 0x34});
    Program(end - 2, {0xAB, 0xCD});
    EXPECT_EQ(Read(end - 2, 5), (Bytes{0xAB, 0xCD, 0x12, 0x34, 0xFF}));
    // Longer than the whole part: round more than once.
    const Bytes all = Read(end - 1, end + 3);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 3), (Bytes{0xCD, 0x12, 0x34}));
    EXPECT_EQ(Bytes(all.end() - 4, all.end()), (Bytes{0xAB, 0xCD, 0x12, 0x34}));
}

TEST_F(Flash, BusyHoldsForThePartsTimeAndIgnoresCommands) {
    Use("W25X40");
    Wren();
    Tx({0xD8, 0x00, 0x00, 0x00});
    EXPECT_EQ(flash->Status() & 0x03, 0x03) << "busy with the latch still set";
    Tx({0x9F, 0, 0, 0});
    EXPECT_EQ(Tx({0x9F, 0, 0, 0}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << "ignored while busy";
    // One millisecond short of the block erase time the part is still busy; the next one ends the
    // erase and drops the latch with it.
    clock.Advance(part->blockEraseMs - 1);
    EXPECT_TRUE(flash->Busy());
    clock.Advance(1);
    EXPECT_FALSE(flash->Busy());
    EXPECT_EQ(flash->Status(), 0x00);
}

TEST_F(Flash, StatusPollsWithoutSleepingStillEnd) {
    Use("W25X40");
    Program(0, {0x00});
    Wren();
    Tx({0x02, 0x00, 0x00, 0x10, 0x00});
    // Each status read costs kPollCostUs of simulated time, so a host that polls without sleeping
    // still gets out. The read that finds the part ready is not counted.
    int polls = 0;
    while (Tx({0x05, 0x00})[1] & 1) ++polls;
    EXPECT_EQ(polls, int(part->pageProgramUs / sim::SpiFlash::kPollCostUs));
    Wren();
    Tx({0x20, 0x00, 0x00, 0x00});
    // Ends the erase at once, without moving the clock by hand.
    flash->FinishPending();
    EXPECT_FALSE(flash->Busy());
}

}  // namespace
