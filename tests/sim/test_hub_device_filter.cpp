// The class filter driver's protocol, end to end on the hub model: command words, the status word,
// command blocks, OTP, register, RAM and SPI transfers.
#include "tests/sim/HubDeviceKit.h"
#include "tests/support/Checks.h"

using namespace hubkit;

namespace {

// Fixture for the filter road: SetUp builds a chip type 2 hub, and the helpers wrap flash commands
// as command 0x8003 with a block in RAM. A test needing another hub calls Make again, which
// replaces this one.
class Filter : public HubFixture {
protected:
    void SetUp() override {
        auto c = Config(2, "QHB3391", "W25X10");
        c.road = sim::HubRoad::Filter;
        // 275 is 0x0113. The hub information answer carries it low byte first, as 13 01, and a
        // test below compares those bytes.
        c.info.firmware = 275;
        Make(c);
    }
    // Replaces the chip type 2 hub that SetUp made, so call it before touching the hub; anything
    // written earlier belongs to the old one.
    void MakeChip5() {
        auto c = Config(5, "QHB3261", "none");
        c.road = sim::HubRoad::Filter;
        Make(c);
    }
    // Sends opcode 0x0B, the 24-bit address high byte first and the dummy byte a fast read needs.
    // The answer is read from RAM offset 12, right behind the 12-byte block, whose size does not
    // depend on how many command bytes it holds.
    Bytes FastRead(uint32_t a, uint16_t n) {
        EXPECT_EQ(Run(0x8003, SpiBlock(1, {0x0B, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0x00}, n)), 1);
        return ReadRam(12, n);
    }
    // Reads the flash chip's own status with opcode 0x05, not the hub's status word. Bit 0 means
    // an operation is running, bit 1 is the write enable latch.
    uint8_t FlashStatus() {
        EXPECT_EQ(Run(0x8003, SpiBlock(1, {0x05}, 1)), 1);
        return ReadRam(12, 1)[0];
    }
    // Opcode 0x06 sets the latch the flash wants before a program, an erase or a status write. The
    // latch drops when that operation ends, so this goes before each one.
    void WriteEnable() { EXPECT_EQ(Run(0x8003, SpiBlock(0, {0x06}, 0)), 1); }
    // Polls until the flash's busy bit clears, moving the simulated clock 1 ms between polls. Each
    // poll is a full 0x8003 command that puts its own block and result into RAM, so read an
    // earlier result out first.
    void WaitFlash() {
        while (FlashStatus() & 1) clock.Advance(1);
    }
};

// One raw control request and the answer it should get. The size of data becomes the request's
// length field; a stalled request is expected to report 0 bytes transferred.
struct WireCase {
    const char* name;
    uint8_t type, request;
    uint16_t value, index;
    Bytes data;  // sent, or (for IN requests) as many bytes as asked for
    sim::Answer answer;
    size_t transferred;
};
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireForms : public Filter, public ::testing::WithParamInterface<WireCase> {};

TEST_P(WireForms, AnswerByTheirForm) {
    const WireCase& c = GetParam();
    // A copy, because the parameter is const and an IN request needs a buffer for its answer.
    Bytes data = c.data;
    // No case expects 99, so a transfer that leaves the count unset fails the comparison below.
    size_t n = 99;
    const auto reply = hub->FilterTransfer(Setup(c.type, c.request, c.value, c.index, data.size()), data, n);
    EXPECT_EQ(reply.answer, c.answer);
    EXPECT_EQ(n, c.transferred);
}

// Types 0x40 and 0xC0 are vendor requests out and in, 0xC1 addresses the interface, and 0x80 is a
// standard request, which stalls. The bounds are tried from both sides: an OTP read of 64 bytes at
// 0x07C0 ends at exactly 2048 and works, while one at 0x07F0 would end at 2096 and stalls. For
// request 0x02 the leading 0x03 or 0x04 is part of the data and counts as transferred, hence 2 for
// a single payload byte.
INSTANTIATE_TEST_SUITE_P(Hub, WireForms,
                         ::testing::Values(WireCase{.name = "CommandWord",
                                                    .type = 0x40,
                                                    .request = 0x00,
                                                    .value = 0x0480,
                                                    .index = 0,
                                                    .data = {},
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 0},
                                           WireCase{.name = "CommandWordTwo",
                                                    .type = 0x40,
                                                    .request = 0x00,
                                                    .value = 0x0800,
                                                    .index = 4,
                                                    .data = {},
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 0},
                                           WireCase{.name = "StatusWord",
                                                    .type = 0xC0,
                                                    .request = 0x01,
                                                    .value = 0,
                                                    .index = 0,
                                                    .data = Bytes(2),
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 2},
                                           WireCase{.name = "RegisterRead",
                                                    .type = 0xC0,
                                                    .request = 0x01,
                                                    .value = 0,
                                                    .index = 0x3150,
                                                    .data = Bytes(1),
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 1},
                                           WireCase{.name = "RegisterReadPastXdata",
                                                    .type = 0xC0,
                                                    .request = 0x01,
                                                    .value = 0,
                                                    .index = 0xFFFF,
                                                    .data = Bytes(2),
                                                    .answer = sim::Answer::Stall,
                                                    .transferred = 0},
                                           WireCase{.name = "RamWrite",
                                                    .type = 0x40,
                                                    .request = 0x02,
                                                    .value = 30,
                                                    .index = 0,
                                                    .data = Bytes(40, 1),
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 40},
                                           WireCase{.name = "RegisterWrite",
                                                    .type = 0x40,
                                                    .request = 0x02,
                                                    .value = 0,
                                                    .index = 0x3000,
                                                    .data = {0x03, 0x01},
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 2},
                                           WireCase{.name = "OtpWrite",
                                                    .type = 0x40,
                                                    .request = 0x02,
                                                    .value = 0,
                                                    .index = 0x0010,
                                                    .data = {0x04, 0x01},
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 2},
                                           WireCase{.name = "RamRead",
                                                    .type = 0xC0,
                                                    .request = 0x03,
                                                    .value = 12,
                                                    .index = 0,
                                                    .data = Bytes(3),
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 3},
                                           WireCase{.name = "HubInformation",
                                                    .type = 0xC0,
                                                    .request = 0x03,
                                                    .value = 1,
                                                    .index = 0,
                                                    .data = Bytes(6),
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 6},
                                           WireCase{.name = "OtpRead",
                                                    .type = 0xC0,
                                                    .request = 0x03,
                                                    .value = 2,
                                                    .index = 0x07C0,
                                                    .data = Bytes(64),
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 64},
                                           WireCase{.name = "OtpReadPastTheArea",
                                                    .type = 0xC0,
                                                    .request = 0x03,
                                                    .value = 2,
                                                    .index = 0x07F0,
                                                    .data = Bytes(64),
                                                    .answer = sim::Answer::Stall,
                                                    .transferred = 0},
                                           WireCase{.name = "InterfaceRecipient",
                                                    .type = 0xC1,
                                                    .request = 0x03,
                                                    .value = 1,
                                                    .index = 0,
                                                    .data = Bytes(6),
                                                    .answer = sim::Answer::Ok,
                                                    .transferred = 6},
                                           WireCase{.name = "StandardRequest",
                                                    .type = 0x80,
                                                    .request = 0x06,
                                                    .value = 0x0100,
                                                    .index = 0,
                                                    .data = Bytes(18),
                                                    .answer = sim::Answer::Stall,
                                                    .transferred = 0}),
                         hf2test::CaseName());

TEST_F(Filter, CommandWordGoesHighByteFirstAndStartsTheCommand) {
    // The block for 0x8004 is direction (1 reads), count, then the address high byte first: two
    // bytes from 0x3150. The result lands behind these four bytes, at RAM offset 4.
    ASSERT_TRUE(WriteRam(0, {0x01, 0x02, 0x31, 0x50}));
    hub->Xdata()[0x3150] = 0xAA;
    hub->Xdata()[0x3151] = 0xBB;
    ASSERT_TRUE(Command(0x8004));
    // Setup packets carry the value field low byte first, so the word 0x8004 has to be passed as
    // value 0x0480 to appear as 80 04 on the wire.
    EXPECT_EQ(transcript.lines.back(), "vsm hubT 40 00 80 04 00 00 00 00 -> ok 0");
    // While a command runs, the status word repeats the command word; after that it holds the
    // result, where 1 means success.
    EXPECT_EQ(Status(), 0x8004) << "running";
    clock.Advance(hub->Config().commandMs);
    EXPECT_EQ(Status(), 1);
    // The status answer is high byte first as well: 00 01 reads as 1.
    EXPECT_EQ(transcript.lines.back(), "vsm hubT C0 01 00 00 00 00 02 00 | 00 01 -> ok 2");
    EXPECT_EQ(ReadRam(4, 2), (Bytes{0xAA, 0xBB}));
}

TEST_F(Filter, RegisterAccessWritesThroughTheSameXdata) {
    // Direction 0 writes: two bytes to 0x0950, with the data following the address in the same
    // block. So 0x0950 becomes 0x80 and 0x0951 becomes 0x00.
    EXPECT_EQ(Run(0x8004, {0x00, 0x02, 0x09, 0x50, 0x80, 0x00}), 1);
    EXPECT_EQ(hub->Xdata()[0x0950], 0x80);
    EXPECT_EQ(hub->Xdata()[0x0951], 0x00);
    // 0x81 is 129, one more than a block may ask for.
    EXPECT_EQ(Run(0x8004, {0x00, 0x81, 0x00, 0x00}), sim::kVsmBadBlock) << "count above 128";
    EXPECT_EQ(Run(0x8004, {0x02, 0x01, 0x00, 0x00}), sim::kVsmBadBlock) << "no such direction";
    // Two bytes from 0xFFFF would need address 0x10000. The whole block is refused instead of
    // being cut short or wrapped round.
    EXPECT_EQ(Run(0x8004, {0x01, 0x02, 0xFF, 0xFF}), sim::kVsmBadBlock) << "past the end of XDATA";
}

TEST_F(Filter, DataAndByteAccessReachInternalMemory) {
    // Internal memory takes a one-byte address, so the header of 0x8005 is three bytes and a
    // read's result starts at RAM offset 3. The byte access 0x8007 has no count, which leaves a
    // two-byte header and its result at offset 2.
    EXPECT_EQ(Run(0x8005, {0x00, 0x03, 0x40, 0x11, 0x22, 0x33}), 1);
    EXPECT_EQ(Run(0x8005, {0x01, 0x03, 0x40}), 1);
    EXPECT_EQ(ReadRam(3, 3), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(Run(0x8007, {0x00, 0x41, 0x99}), 1);
    EXPECT_EQ(hub->Internal()[0x41], 0x99);
    EXPECT_EQ(Run(0x8007, {0x01, 0xF9}), 1);
    EXPECT_EQ(ReadRam(2, 1), Bytes{0x30}) << "the code-bank register of a hub booted from ROM";
    // Two bytes from 0xFF would leave the 256 bytes of internal memory, so this is refused like
    // the XDATA case.
    EXPECT_EQ(Run(0x8005, {0x01, 0x02, 0xFF}), sim::kVsmBadBlock);
}

// Request 0x03 with value 2, index 0 and length 1 can mean either thing. A finished byte read
// leaves one pending result that the next such request takes; after that the same request reads
// OTP address 0 again. Code that reads OTP byte 0 straight after a byte access therefore gets the
// wrong source unless it fetches the result first.
TEST_F(Filter, ByteResultAndOtpAddressZeroShareAWireForm) {
    hub->ProgramOtp(0, Bytes{0x5A});
    EXPECT_EQ(VIn(0x03, 2, 0, 1).data, Bytes{0x5A}) << "no byte access pending: an OTP read";
    EXPECT_EQ(Run(0x8007, {0x01, 0x41}), 1);
    hub->Internal()[0x41] = 0;  // the result was taken when the command ran
    EXPECT_EQ(VIn(0x03, 2, 0, 1).data, Bytes{0x00}) << "right after a byte read: its result";
    EXPECT_EQ(VIn(0x03, 2, 0, 1).data, Bytes{0x5A}) << "taken once";
    // The first two bytes are the firmware number set in SetUp: 0x13 + 0x01 * 256 = 275. This
    // answer is low byte first, unlike the status word.
    EXPECT_EQ(VIn(0x03, 1, 0, 6).data, (Bytes{0x13, 0x01, 0x00, 0x02, 0x00, 0x00})) << "value 1: hub information";
}

TEST_F(Filter, BlockReadReadsCodeMemory) {
    // Here the direction byte 0 reads, whereas for 0x8004 and 0x8005 a 0 writes. The header is
    // direction, count and a two-byte address, so the four bytes read start at RAM offset 4.
    EXPECT_EQ(Run(0x8006, {0x00, 0x04, 0x00, 0x10}), 1);
    EXPECT_EQ(ReadRam(4, 4), (Bytes{0, 0, 0, 0}));
    // The same block with direction 1 is refused.
    EXPECT_EQ(Run(0x8006, {0x01, 0x04, 0x00, 0x10}), sim::kVsmBadBlock);
}

TEST_F(Filter, RegisterAndOtpWritesByTheirLeadingByte) {
    // A leading 0x03 makes request 0x02 a register write and is not stored itself: 0x12 goes to
    // 0x3010 and 0x34 to 0x3011.
    EXPECT_TRUE(VOut(0x02, 0, 0x3010, {0x03, 0x12, 0x34}).ok());
    EXPECT_EQ(hub->Xdata()[0x3010], 0x12);
    EXPECT_EQ(VIn(0x01, 0, 0x3010, 2).data, (Bytes{0x12, 0x34}));
    // A leading 0x04 selects OTP. Burning can set bits but not clear them, so 0x0F followed by
    // 0xF0 at the same address gives 0x0F | 0xF0 = 0xFF and not 0xF0.
    EXPECT_TRUE(VOut(0x02, 0, 0x0100, {0x04, 0x0F}).ok());
    EXPECT_TRUE(VOut(0x02, 0, 0x0100, {0x04, 0xF0}).ok());
    EXPECT_EQ(hub->Otp()[0x100], 0xFF);
    // 257 bytes are the leading 0x04 and 256 bytes of payload, one above the limit.
    EXPECT_FALSE(VOut(0x02, 0, 0x0100, Bytes(257, 0x04)).ok()) << "at most 255 OTP bytes";
    EXPECT_EQ(VIn(0x03, 2, 0x0100, 1).data, Bytes{0xFF});
    // 2040 + 9 is 2049, one byte past the end.
    EXPECT_FALSE(VIn(0x03, 2, 2040, 9).ok()) << "past the 2048-byte area";
    // With neither 0x03 nor 0x04 in front, the data is a RAM write and its first byte is stored
    // too. The 0x03 in second place has no special meaning.
    EXPECT_TRUE(WriteRam(0, {0x00, 0x03, 0x04}));
    EXPECT_EQ(ReadRam(0, 3), (Bytes{0x00, 0x03, 0x04})) << "a block starting with its direction byte is RAM";
}

TEST_F(Filter, ChunkedRamTransfersUseTheIndexAsChunkOffset) {
    Bytes big(5000);
    // With this pattern each 2048-byte chunk begins with 1, because 2048 * 3 is a multiple of 256.
    // That matters: a chunk beginning with 3 or 4 would have the form of a register or OTP write.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 3 + 1);
    for (size_t done = 0; done < big.size(); done += 2048) {
        // 5000 bytes go out as 2048, 2048 and 904, and the last length is what the read at index
        // 4096 asks for.
        const size_t n = std::min<size_t>(2048, big.size() - done);
        ASSERT_TRUE(VOut(0x02, 0, uint16_t(done), Bytes(big.begin() + done, big.begin() + done + n)).ok());
    }
    EXPECT_EQ(VIn(0x03, 0, 4096, 904).data, Bytes(big.begin() + 4096, big.end()));
    // Four bytes starting two before the end of RAM cross it, so the read fails as a whole.
    EXPECT_FALSE(VIn(0x03, 0, sim::HubDevice::kRamSize - 2, 4).ok());
}

// The index of a command word is twice its number: word 1 is read back at index 2 and word 2 at
// index 4, both high byte first. Index 6 would be word 3 and is refused.
TEST_F(Filter, CommandWordsOneAndTwoReadBack) {
    EXPECT_TRUE(Command(0x1234, 1));
    EXPECT_TRUE(Command(0x0010, 2));
    EXPECT_EQ(VIn(0x01, 0, 2, 2).data, (Bytes{0x12, 0x34}));
    EXPECT_EQ(VIn(0x01, 0, 4, 2).data, (Bytes{0x00, 0x10}));
    EXPECT_FALSE(VOut(0x00, 0, 6).ok()) << "there is no word 3";
    EXPECT_EQ(Status(), 1) << "only word 0 starts a command";
}

TEST_F(Filter, OtpProgramAndReadThroughRam) {
    // What the programming engine sends: read, clear RAM, block at 30, program, read again.
    ASSERT_TRUE(Command(0x8002));
    EXPECT_EQ(WaitStatus(20, 1000), 1);
    EXPECT_EQ(ReadRam(0, 2048), Bytes(2048, 0));
    const Bytes block{'C', 'F', 'G', 'B', 0x01, 0x10, 0x00, 0x00, 0x7E};
    // Programming takes the RAM contents from offset 30 up to the last byte that is not zero, so
    // RAM is cleared before the block goes in; leftovers behind it would be burned as well.
    ASSERT_TRUE(WriteRam(0, Bytes(2048, 0)));
    ASSERT_TRUE(WriteRam(30, block));
    ASSERT_TRUE(Command(0x8001));
    // A running command shows a large word and a finished one a small result, so a bound of 1000
    // tells them apart without naming the word.
    EXPECT_GT(Status(), 1000);
    clock.Advance(hub->Config().otpProgramMs - 1);
    EXPECT_GT(Status(), 1000) << "programming takes its time";
    clock.Advance(1);
    EXPECT_EQ(Status(), 1);
    // In the blank OTP the nine block bytes land at address 0, although they lay at 30 in RAM. The
    // bytes after them stay zero.
    Bytes expect(2048, 0);
    std::copy(block.begin(), block.end(), expect.begin());
    EXPECT_EQ(Bytes(hub->Otp().begin(), hub->Otp().end()), expect) << "trailing zero bytes need no burning";
    // A second block goes behind the first.
    ASSERT_TRUE(WriteRam(0, Bytes(2048, 0)));
    ASSERT_TRUE(WriteRam(30, {'c', 'f', 'g', 'b'}));
    // The comma sends the command first and then yields the polled status, which is what gets
    // compared.
    EXPECT_EQ((Command(0x8001), WaitStatus(10, 3000)), 1);
    // The hub finds the free place itself: the first block filled 0 to 8, so the second starts at
    // 9 and ends at 12. That is why 13 bytes are compared below.
    EXPECT_EQ(hub->Otp()[9], 'c');
    ASSERT_TRUE(Command(0x8002));
    EXPECT_EQ(WaitStatus(20), 1);
    EXPECT_EQ(ReadRam(0, 13), Bytes(hub->Otp().begin(), hub->Otp().begin() + 13));
}

TEST_F(Filter, FullOtpReportsItsErrorAndFlag) {
    // One used byte at 2040 makes 2041 the next free address, whatever lies empty below it. Only
    // seven bytes are left, so the eight-byte block does not fit.
    hub->ProgramOtp(2040, Bytes{1});
    ASSERT_TRUE(WriteRam(30, Bytes(8, 0x11)));
    EXPECT_EQ((Command(0x8001), WaitStatus(10)), sim::kVsmOtpFull);
    // The failure also sets bit 0x20 of register 0x523A, and nothing is burned: 2041 is still
    // zero.
    EXPECT_EQ(hub->Xdata()[0x523A] & 0x20, 0x20);
    EXPECT_EQ(hub->Otp()[2041], 0);
    // An all-zero RAM holds nothing to burn, which is a result of its own and is reported even
    // though the OTP is full.
    ASSERT_TRUE(WriteRam(0, Bytes(2048, 0)));
    EXPECT_EQ((Command(0x8001), WaitStatus(10)), sim::kVsmNothingToProgram);
}

TEST_F(Filter, SpiCommandsInBlocks) {
    // JEDEC ID: the block 01 01 9F ... 00 03, 12 bytes.
    const Bytes jedec = SpiBlock(1, {0x9F}, 3);
    // The 12 bytes are direction, command length, a command field of eight bytes, and the data
    // count high byte first: 1 + 1 + 8 + 2.
    ASSERT_EQ(jedec.size(), 12u);
    EXPECT_EQ(Run(0x8003, jedec), 1);
    EXPECT_EQ(ReadRam(12, 3), (Bytes{0xEF, 0x30, 0x11}));
    // Page program at 0x001000 after a write enable, then read back.
    Bytes page(256);
    // The values fall from 255 to 0, so a shifted or repeated byte shows up in the comparison.
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(255 - i);
    WriteEnable();
    // Direction 0 sends data. The four command bytes are the opcode and address 0x001000, and the
    // 256 page bytes follow the 12-byte block.
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0x02, 0x00, 0x10, 0x00}, 256, page)), 1);
    // The hub's command ends when the bytes have been sent, but the flash is still programming.
    // Reading the page must wait for the flash's own busy bit.
    WaitFlash();
    EXPECT_EQ(FastRead(0x1000, 256), page);
    // Sector erase (0xD7) brings the sector back to 0xFF.
    WriteEnable();
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0xD7, 0x00, 0x10, 0x00}, 0)), 1);
    EXPECT_EQ(FlashStatus() & 3, 3) << "erasing, the latch still set";
    WaitFlash();
    EXPECT_EQ(FlashStatus() & 3, 0);
    EXPECT_EQ(FastRead(0x1000, 4), Bytes(4, 0xFF));
    // Write status, then read it.
    WriteEnable();
    // The new status value travels as a second command byte, so the data count is 0. 0x1C leaves
    // bits 0 and 1 clear, which lets the final read match it exactly once the write has ended.
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0x01, 0x1C}, 0)), 1);
    WaitFlash();
    EXPECT_EQ(FlashStatus(), 0x1C);
    // Nine command bytes do not fit the block's field of eight. The next line fails on its data
    // count instead.
    EXPECT_EQ(Run(0x8003, SpiBlock(1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1)), sim::kVsmBadBlock);
    EXPECT_EQ(Run(0x8003, SpiBlock(1, {0x0B}, 1025)), sim::kVsmBadBlock);
}

TEST_F(Filter, FlashWritesAreRefusedWhileTheFirmwareRunsFromIt) {
    auto c = hub->Config();
    Bytes img(128 * 1024, 0xFF);
    // The signature 2DFU at 0xFFFA is what makes the hub start from this flash image; the
    // assertion after Make confirms it did.
    img[0xFFFA] = '2', img[0xFFFB] = 'D', img[0xFFFC] = 'F', img[0xFFFD] = 'U';
    Make(c, {{}, img});
    ASSERT_TRUE(hub->RunsFromSpi());
    EXPECT_EQ(Run(0x8007, {0x01, 0xF9}), 1);
    EXPECT_EQ(ReadRam(2, 1)[0] & 0x88, 0x88) << "the code bank says: running from the flash";
    // An erase is refused while the firmware lives in the flash, and the refusal has its own
    // status so that a caller can tell it from a bad block.
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0xD8, 0, 0, 0}, 0)), sim::kVsmFlashInUse);
    EXPECT_EQ(Run(0x8003, SpiBlock(1, {0x9F}, 3)), 1) << "reading is fine";
    // The reboot into the boot loader: answered, then off the bus, then back in DFU mode.
    EXPECT_TRUE(Command(0x8009));
    EXPECT_FALSE(hub->OnBus());
    EXPECT_EQ(leaves, std::vector<uint32_t>{c.dfuDelayMs});
    EXPECT_EQ(VIn(0x03, 1, 0, 6).reply.answer, sim::Answer::Gone);
    // In DFU mode the hub no longer runs from the flash, so the erase that was refused above goes
    // through once the write enable is sent.
    clock.Advance(c.dfuDelayMs);
    EXPECT_TRUE(hub->OnBus());
    EXPECT_TRUE(hub->DfuMode());
    EXPECT_FALSE(hub->RunsFromSpi());
    EXPECT_EQ(Run(0x8007, {0x01, 0xF9}), 1);
    EXPECT_EQ(ReadRam(2, 1)[0] & 0x88, 0x00);
    WriteEnable();
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0xD8, 0, 0, 0}, 0)), 1);
}

TEST_F(Filter, ExecuteKeepsTheRoutineAndPostProgramIsCounted) {
    ASSERT_TRUE(WriteRam(0, {0x02, 0x80, 0x03, 0x22}));
    // Word 2 gives the length of the routine in RAM and word 1 its argument. Both, and the routine
    // itself, must be in place before 0x8008 is sent; the recorded image is exactly these four
    // bytes.
    ASSERT_TRUE(Command(4, 2));
    ASSERT_TRUE(Command(0x0077, 1));
    ASSERT_TRUE(Command(0x8008));
    EXPECT_EQ(WaitStatus(10), 1);
    ASSERT_EQ(hub->Executes().size(), 1u);
    EXPECT_EQ(hub->Executes()[0].image, (Bytes{0x02, 0x80, 0x03, 0x22}));
    EXPECT_EQ(hub->Executes()[0].argument, 0x0077);
    EXPECT_TRUE(Command(0x800A));
    EXPECT_EQ(Status(), 1) << "nothing to wait for";
    EXPECT_EQ(hub->PostPrograms(), 1);
    EXPECT_EQ((Command(0x8077), Status()), sim::kVsmUnknownCommand);
}

TEST_F(Filter, EnableWordsBringTheControllerFunctionUp) {
    EXPECT_FALSE(hub->ControllerPresent());
    ASSERT_TRUE(WriteRam(0, {0x01, 0x00}));
    // Writing 01 00 and then 01 02 to RAM offset 0 is enough; no command word follows. The second
    // write is still answered before the hub leaves the bus.
    ASSERT_TRUE(WriteRam(0, {0x01, 0x02}));
    EXPECT_FALSE(hub->OnBus()) << "the restart follows the answer";
    EXPECT_EQ(leaves, std::vector<uint32_t>{hub->Config().resetDelayMs});
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_EQ(comebacks, 1);
    EXPECT_TRUE(hub->ControllerPresent());
    EXPECT_TRUE(In(0x09, 0, 6).ok());
    // A restart word alone keeps it as it is.
    ASSERT_TRUE(WriteRam(0, {0x01, 0x02}));
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_TRUE(hub->ControllerPresent());
    // A plain reset brings the hub back as it powers up: without its controller function.
    XWrite(0x080A, {0x40});
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_FALSE(hub->ControllerPresent());
}

TEST_F(Filter, RestartWordAloneKeepsAFilterOnlyHubSo) {
    MakeChip5();
    // Without 01 00 directly before it, the restart word restarts the hub but enables nothing.
    ASSERT_TRUE(WriteRam(0, {0x01, 0x02}));
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_TRUE(hub->OnBus());
    EXPECT_FALSE(hub->ControllerPresent());
    ASSERT_TRUE(WriteRam(0, {0x01, 0x00}));
    // The bytes 01 00 are also a valid byte-access block, so a command after them uses them up.
    // The enable pair counts only when no command comes between its two writes.
    ASSERT_TRUE(Command(0x8007));  // a command in between: 01 00 was a byte-access block
    ASSERT_TRUE(WriteRam(0, {0x01, 0x02}));
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_FALSE(hub->ControllerPresent());
}

TEST_F(Filter, Chip5RegistersAndOtpThroughTheFilter) {
    MakeChip5();
    // 0xE0 is the part register for QHB3261: bit 0x80 set, bit 0x10 clear for the 2, both bits of
    // 0x60 set for the 6, and bit 0x01 clear for the 1.
    EXPECT_EQ(VIn(0x01, 0, 0x4130, 1).data, Bytes{0xE0});
    // Chip type 5 has 8192 bytes of OTP. Two payload bytes at 8190 end exactly there; the same two
    // at 8191 would need one more and are refused.
    EXPECT_TRUE(VOut(0x02, 0, 8190, {0x04, 0x01, 0x02}).ok());
    EXPECT_EQ(VIn(0x03, 2, 8190, 2).data, (Bytes{0x01, 0x02}));
    EXPECT_FALSE(VOut(0x02, 0, 8191, {0x04, 0x01, 0x02}).ok());
}

// A fault rule and the status word that polling should end with while it applies.
struct StatusFault {
    const char* name;
    sim::FaultRule rule;
    uint16_t status;
};
void PrintTo(const StatusFault& c, std::ostream* os) { *os << c.name; }

// Takes the rule by value and returns the changed copy, so it can be used inside the table of
// cases.
sim::FaultRule WithAction(sim::FaultRule r, const char* action) {
    r.action = action;
    return r;
}

class StatusFaults : public Filter, public ::testing::WithParamInterface<StatusFault> {};

TEST_P(StatusFaults, ShowInTheStatusPoll) {
    faults.Add(GetParam().rule);
    ASSERT_TRUE(WriteRam(0, {0x01, 0x01, 0x30, 0x00}));
    ASSERT_TRUE(Command(0x8004));
    EXPECT_EQ(WaitStatus(1, 50), GetParam().status);
    // The bound is 1000 plus the 50 ms limit and 10 ms of slack. A poll that kept waiting on a
    // command that stays busy would break it.
    EXPECT_LE(clock.NowMs(), 1000u + 60u);
}

// Rules on vsm:status change what the poll sees, while rules on vsm:cmd change how the command
// itself ends. A rule may name one command word, as vsm:cmd:8004 does, or cover them all. Busy
// cases end with 0x8004, the word a running command shows.
INSTANTIATE_TEST_SUITE_P(
    Hub, StatusFaults,
    ::testing::Values(StatusFault{"StaysBusy", WithAction(sim::FailCall("vsm:status", 0, 0), "busy"), 0x8004},
                      StatusFault{"DeviceErrorWord", sim::FailCall("vsm:status", 17, 0), 17},
                      StatusFault{"CommandNeverEnds", WithAction(sim::FailCall("vsm:cmd:8004"), "busy"), 0x8004},
                      StatusFault{"CommandFails", sim::FailCall("vsm:cmd:8004", 9), 9},
                      StatusFault{"AnyCommandFails", sim::FailCall("vsm:cmd", 5), 5}),
    hf2test::CaseName());

TEST_F(Filter, FailedCommandDoesNothing) {
    faults.Add(sim::FailCall("vsm:cmd:8004", 9));
    // Without the fault this block would write 0x55 to 0x3000. The command reports the fault's 9
    // and leaves the register at 0.
    EXPECT_EQ(Run(0x8004, {0x00, 0x01, 0x30, 0x00, 0x55}), 9);
    EXPECT_EQ(hub->Xdata()[0x3000], 0);
}

TEST_F(Filter, IoctlFaults) {
    faults.Add(sim::FailCall("vsm:ioctl", 121));
    faults.Add(sim::FailCall("vsm:ioctl", 0, 2));
    const Result first = VIn(0x03, 1, 0, 6);
    EXPECT_EQ(first.reply.answer, sim::Answer::Error);
    // An injected error ends the transfer with Answer::Error and its code, which is a different
    // outcome from a stall.
    EXPECT_EQ(first.reply.error, 121u);
    EXPECT_EQ(VIn(0x03, 1, 0, 6).reply.error, 0u);
    EXPECT_EQ(VIn(0x03, 1, 0, 6).data.size(), 6u);
    faults.Add(sim::ShortCall("vsm:ioctl", 2));
    EXPECT_EQ(VIn(0x03, 1, 0, 6).transferred, 2u);
    // The corrupt action inverts the first byte of one transfer, 0x11 to 0xEE, and the rule is
    // then used up. Here it hits the write, so RAM really holds EE 22.
    faults.Add(WithAction(sim::FailCall("vsm:ioctl"), "corrupt"));
    ASSERT_TRUE(WriteRam(40, {0x11, 0x22}));
    EXPECT_EQ(ReadRam(40, 2), (Bytes{0xEE, 0x22})) << "the write arrives corrupted";
    faults.Add(WithAction(sim::FailCall("vsm:ioctl"), "corrupt"));
    // The second rule hits the read, turning 0xEE back into 0x11 on the way out. RAM is unchanged,
    // as the next read shows.
    EXPECT_EQ(ReadRam(40, 2), (Bytes{0x11, 0x22})) << "the read-back comes corrupted";
    EXPECT_EQ(ReadRam(40, 2), (Bytes{0xEE, 0x22}));
    faults.Add(sim::ShortCall("vsm:ioctl", 1));
    // The short call passes one byte of two: 0x77 reaches RAM offset 50, while offset 51 keeps its
    // 0.
    EXPECT_EQ(VOut(0x02, 50, 0, {0x77, 0x88}).transferred, 1u);
    EXPECT_EQ(ReadRam(50, 2), (Bytes{0x77, 0x00})) << "only the bytes that went out arrived";
}

TEST_F(Filter, UnknownFilterRequestsStall) {
    EXPECT_EQ(VIn(0x05, 0, 0, 1).reply.answer, sim::Answer::Stall);
    EXPECT_EQ(VOut(0x00, 0x0180, 0, {1}).reply.answer, sim::Answer::Stall) << "a command word has no data";
    EXPECT_EQ(VIn(0x02, 0, 0, 1).reply.answer, sim::Answer::Stall) << "wrong direction";
}

}  // namespace
