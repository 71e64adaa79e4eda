// Every command's refusals, length rules and answer lengths, through the control device on the
// default bench.
#include <algorithm>

#include "tests/driver/ControlDeviceKit.h"
#include "tests/support/Checks.h"

namespace {

using namespace controltest;

// Passing the whole block as the output length keeps room from being the reason a row fails, so
// these rows test the input length, the parameter or the command itself. The adapter dump is the
// exception, since its record does not fit even in this much.
constexpr DWORD kFull = sizeof(LanIoctlBlock);

// One request and the answer expected for it. The lengths go to the device as they stand,
// independent of what the block in memory holds, which lets a row cut a request or its answer one
// byte short.
struct Row {
    const char* name;
    uint32_t command;
    // For the EEPROM and OTP block commands this packs two values: the byte count in the upper 16
    // bits and the offset in the lower 16. 2u << 16 | 511 asks for two bytes from offset 511.
    uint32_t param;
    // Counts the 16-byte header too, so 20 means the header and four data bytes.
    DWORD in;
    DWORD out;
    // The command's own verdict, read from the answer. It is separate from the success of the I/O
    // request, which the test below requires for each row.
    uint32_t status;
    DWORD answer;  // bytes returned
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure message in place of the struct's raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// High bits ORed into a PHY command's parameter to choose the kind of access, with the register
// number below them. The kind sets the answer length: a plain read returns 16 + 2 = 18 bytes,
// while kWide and kToken return 16 + 4 = 20. kTestPage has the bits of both others set, yet its
// read answers 18, so the bits have to be judged together and not one at a time.
constexpr uint32_t kWide = 0x80000000u, kToken = 0x20000000u, kTestPage = 0xA0000000u;
// The register offset that these tests read and overwrite; DriverCommandMode relies on it giving
// back the value written.
constexpr uint32_t kScratch = 0x070;

// Rows come in pairs around a limit where they can: a block read of 512 bytes needs 16 + 512 = 528
// bytes of output, so 528 succeeds and 527 fails. A command refused for its lengths answers 17
// bytes, the header and one more. A read that passes the length check and then fails keeps its
// full length: two bytes from offset 511 would end at 513, past the 512-byte EEPROM, and the
// answer is status 1 with 16 + 2 = 18 bytes. Writes want the exact input length, so one byte too
// many is refused as well.
const Row kRows[] = {
    {.name = "Nop", .command = LAN_CMD_NOP, .param = 0, .in = 16, .out = kFull, .status = 0, .answer = 17},
    {.name = "VersionShort",
     .command = LAN_CMD_DRIVER_VERSION,
     .param = 0,
     .in = 16,
     .out = 31,
     .status = 1,
     .answer = 17},
    {.name = "Version", .command = LAN_CMD_DRIVER_VERSION, .param = 0, .in = 16, .out = 32, .status = 0, .answer = 32},
    {.name = "RegReadShort",
     .command = LAN_CMD_REG_READ,
     .param = kScratch,
     .in = 16,
     .out = 19,
     .status = 1,
     .answer = 17},
    {.name = "RegRead", .command = LAN_CMD_REG_READ, .param = kScratch, .in = 16, .out = 20, .status = 0, .answer = 20},
    {.name = "RegReadBeyondTheAddressRange",
     .command = LAN_CMD_REG_READ,
     .param = 0x10070,
     .in = 16,
     .out = 20,
     .status = 1,
     .answer = 20},
    {.name = "RegWriteOneShort",
     .command = LAN_CMD_REG_WRITE,
     .param = kScratch,
     .in = 19,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "RegWriteOneLong",
     .command = LAN_CMD_REG_WRITE,
     .param = kScratch,
     .in = 21,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "RegWrite",
     .command = LAN_CMD_REG_WRITE,
     .param = kScratch,
     .in = 20,
     .out = kFull,
     .status = 0,
     .answer = 17},
    {.name = "PhyReadPlain",
     .command = LAN_CMD_PHY_READ,
     .param = 1,
     .in = 16,
     .out = kFull,
     .status = 0,
     .answer = 18},
    {.name = "PhyReadPlainShort",
     .command = LAN_CMD_PHY_READ,
     .param = 1,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
    {.name = "PhyReadTwoRegisters",
     .command = LAN_CMD_PHY_READ,
     .param = kWide | 1,
     .in = 16,
     .out = kFull,
     .status = 0,
     .answer = 20},
    {.name = "PhyReadTwoRegistersShort",
     .command = LAN_CMD_PHY_READ,
     .param = kWide | 1,
     .in = 16,
     .out = 19,
     .status = 1,
     .answer = 17},
    {.name = "PhyReadTokenRing",
     .command = LAN_CMD_PHY_READ,
     .param = kToken | 0x10,
     .in = 16,
     .out = kFull,
     .status = 0,
     .answer = 20},
    {.name = "PhyReadTestPage",
     .command = LAN_CMD_PHY_READ,
     .param = kTestPage | 5,
     .in = 16,
     .out = kFull,
     .status = 0,
     .answer = 18},
    {.name = "PhyWritePlain",
     .command = LAN_CMD_PHY_WRITE,
     .param = 4,
     .in = 18,
     .out = kFull,
     .status = 0,
     .answer = 17},
    {.name = "PhyWritePlainAsWide",
     .command = LAN_CMD_PHY_WRITE,
     .param = 4,
     .in = 20,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "Statistics", .command = LAN_CMD_STATISTICS, .param = 0, .in = 16, .out = 204, .status = 0, .answer = 204},
    {.name = "StatisticsShort",
     .command = LAN_CMD_STATISTICS,
     .param = 0,
     .in = 16,
     .out = 203,
     .status = 1,
     .answer = 17},
    {.name = "DumpTooShort",
     .command = LAN_CMD_ADAPTER_DUMP,
     .param = 0,
     .in = 16,
     .out = 20,
     .status = 3,
     .answer = 17},
    {.name = "DumpInTheClientsBlock",
     .command = LAN_CMD_ADAPTER_DUMP,
     .param = 0,
     .in = 16,
     .out = kFull,
     .status = 3,
     .answer = 17},
    {.name = "Flags", .command = LAN_CMD_ADAPTER_FLAGS, .param = 0, .in = 16, .out = 20, .status = 0, .answer = 20},
    {.name = "FlagsShort",
     .command = LAN_CMD_ADAPTER_FLAGS,
     .param = 0,
     .in = 16,
     .out = 19,
     .status = 1,
     .answer = 17},
    {.name = "Bitmap", .command = LAN_CMD_ADAPTER_BITMAP, .param = 0, .in = 16, .out = 28, .status = 0, .answer = 28},
    {.name = "Port", .command = LAN_CMD_ADAPTER_PORT, .param = 0, .in = 16, .out = kFull, .status = 0, .answer = 20},
    {.name = "PortShort", .command = LAN_CMD_ADAPTER_PORT, .param = 0, .in = 16, .out = 19, .status = 1, .answer = 17},
    {.name = "UsbPhyStatistics",
     .command = LAN_CMD_USB_PHY_STATISTICS,
     .param = 0,
     .in = 16,
     .out = 80,
     .status = 0,
     .answer = 80},
    {.name = "UsbPhyStatisticsShort",
     .command = LAN_CMD_USB_PHY_STATISTICS,
     .param = 0,
     .in = 16,
     .out = 79,
     .status = 1,
     .answer = 17},
    {.name = "SetMediaWithoutItsMode",
     .command = LAN_CMD_SET_MEDIA,
     .param = 0,
     .in = 19,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "ForceLinkDownWithoutItsByte",
     .command = LAN_CMD_FORCE_LINK_DOWN,
     .param = 0,
     .in = 16,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "CableTestWithoutRoomForItsResults",
     .command = LAN_CMD_CABLE_TEST,
     .param = 0,
     .in = 16,
     .out = 21,
     .status = 1,
     .answer = 17},
    {.name = "UnknownCommand", .command = LAN_CMD_COUNT, .param = 0, .in = 16, .out = kFull, .status = 1, .answer = 17},
    {.name = "EepromWriteOneShort",
     .command = LAN_CMD_EEPROM_WRITE_BYTE,
     .param = 0,
     .in = 16,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "EepromReadByte",
     .command = LAN_CMD_EEPROM_READ_BYTE,
     .param = 3,
     .in = 16,
     .out = 17,
     .status = 0,
     .answer = 17},
    {.name = "EepromReadBlock",
     .command = LAN_CMD_EEPROM_READ,
     .param = 512u << 16,
     .in = 16,
     .out = kFull,
     .status = 0,
     .answer = 528},
    {.name = "EepromReadBlockShort",
     .command = LAN_CMD_EEPROM_READ,
     .param = 512u << 16,
     .in = 16,
     .out = 527,
     .status = 1,
     .answer = 17},
    {.name = "EepromReadBeyondTheEnd",
     .command = LAN_CMD_EEPROM_READ,
     .param = 2u << 16 | 511,
     .in = 16,
     .out = kFull,
     .status = 1,
     .answer = 18},
    {.name = "EepromWriteBeyondTheEnd",
     .command = LAN_CMD_EEPROM_WRITE,
     .param = 3u << 16 | 510,
     .in = 19,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "EepromWriteNothing",
     .command = LAN_CMD_EEPROM_WRITE,
     .param = 0,
     .in = 16,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "EepromWriteOneByteShort",
     .command = LAN_CMD_EEPROM_WRITE,
     .param = 4u << 16,
     .in = 19,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "EepromCommandOneLong",
     .command = LAN_CMD_EEPROM_COMMAND,
     .param = 0x20000000,
     .in = 18,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "EepromCommand",
     .command = LAN_CMD_EEPROM_COMMAND,
     .param = 0x20000000,
     .in = 17,
     .out = kFull,
     .status = 0,
     .answer = 17},
    {.name = "EepromReload",
     .command = LAN_CMD_EEPROM_RELOAD,
     .param = 0,
     .in = 17,
     .out = kFull,
     .status = 0,
     .answer = 17},
    {.name = "OtpReadWord",
     .command = LAN_CMD_OTP_READ_WORD,
     .param = 4,
     .in = 16,
     .out = 17,
     .status = 0,
     .answer = 17},
    {.name = "OtpReadBlock",
     .command = LAN_CMD_OTP_READ,
     .param = 64u << 16,
     .in = 16,
     .out = 80,
     .status = 0,
     .answer = 80},
    {.name = "OtpReadBlockShort",
     .command = LAN_CMD_OTP_READ,
     .param = 64u << 16,
     .in = 16,
     .out = 79,
     .status = 1,
     .answer = 17},
    {.name = "OtpWriteOneShort",
     .command = LAN_CMD_OTP_WRITE,
     .param = 4u << 16,
     .in = 19,
     .out = kFull,
     .status = 1,
     .answer = 17},
    {.name = "OtpWriteWordOneLong",
     .command = LAN_CMD_OTP_WRITE_WORD,
     .param = 0,
     .in = 18,
     .out = kFull,
     .status = 1,
     .answer = 17},
    // Failures answered into exactly 17 bytes: byte 16 is the first the caller did not send.
    {.name = "UnknownCommandIntoSeventeen",
     .command = LAN_CMD_COUNT,
     .param = 0,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
    {.name = "RegReadIntoSeventeen",
     .command = LAN_CMD_REG_READ,
     .param = kScratch,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
    {.name = "StatisticsIntoSeventeen",
     .command = LAN_CMD_STATISTICS,
     .param = 0,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
    {.name = "FlagsIntoSeventeen",
     .command = LAN_CMD_ADAPTER_FLAGS,
     .param = 0,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
    {.name = "EepromWriteByteIntoSeventeen",
     .command = LAN_CMD_EEPROM_WRITE_BYTE,
     .param = 0,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
    {.name = "EepromReadBlockIntoSeventeen",
     .command = LAN_CMD_EEPROM_READ,
     .param = 2u << 16,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
    {.name = "OtpReadBlockIntoSeventeen",
     .command = LAN_CMD_OTP_READ,
     .param = 2u << 16,
     .in = 16,
     .out = 17,
     .status = 1,
     .answer = 17},
};

// Carries no state of its own. Each row builds its own ControlRun in the test body, so a register
// or EEPROM write in one row cannot change the outcome of another.
class ControlCommandLengths : public ::testing::TestWithParam<Row> {};

TEST_P(ControlCommandLengths, AnswerAsTheCommandTableSays) {
    const Row& r = GetParam();
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LanIoctlBlock b = Block(r.command, 0, r.param);
    // Two nonzero marker bytes. A row that sends 16 bytes leaves both behind, so a 0 expected at
    // byte 16 of its answer cannot be the caller's own data. Rows that send more use them as the
    // first data bytes.
    b.data[0] = 0x5A;
    b.data[1] = 0xA5;
    const Reply reply = Send(h, b, r.in, r.out);
    // A command the driver refuses still completes as a successful request; otherwise its status
    // would not be copied back to be compared here.
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.Status(), r.status);
    EXPECT_EQ(reply.returned, r.answer);
    EXPECT_LE(reply.returned, r.out);
    // A failure answers nothing past its status: an answer byte the caller did not send reads 0,
    // never what the system buffer held before.
    if (r.status == LAN_STATUS_FAILED) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&reply.block);
        // Starts after the bytes the caller sent, because those may come back unchanged. With 16
        // sent and 20 returned, bytes 16 to 19 are checked; with 21 sent and 17 returned, the loop
        // has nothing to look at.
        for (DWORD i = std::max(r.in, static_cast<DWORD>(LAN_IOCTL_HEADER_SIZE)); i < reply.returned; ++i)
            EXPECT_EQ(bytes[i], 0) << "answer byte " << i;
    }
    // Both dump rows end here, the one with 20 bytes of room and the one with the whole block, and
    // they must answer the same byte.
    if (r.command == LAN_CMD_ADAPTER_DUMP && r.status == 3) {
        EXPECT_EQ(reply.block.data[0], 7);
    }
    if (r.command == LAN_CMD_ADAPTER_PORT && r.status == 0) {
        EXPECT_EQ(reply.Data32(), 8u);  // port 8 of the root hub
    }
    // Checked last so that it covers the open and the command. The answer can be right while the
    // driver has broken one of the rules the simulated kernel watches.
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

INSTANTIATE_TEST_SUITE_P(Driver, ControlCommandLengths, ::testing::ValuesIn(kRows), hf2test::CaseName());

// A register written through the device reads back through it, and a read-only mode refuses it.
struct ModeCase {
    // Kept as text because it is passed on as the value of the DrvCmdMode keyword and also forms
    // the test's name.
    const char* mode;
    // The status the register write must return under this mode. Zero also tells the test to
    // expect the new value on reading back; any other status means the old value must remain.
    uint32_t writeStatus;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "DrvCmdMode" << c.mode; }
class DriverCommandMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DriverCommandMode, DecidesWhetherWritesReachTheController) {
    // The keyword goes in when the run is built, before the device is opened. Mode 0 is not among
    // the cases because the device does not exist then, which the control device tests cover.
    ControlRun run(Keyword("DrvCmdMode", GetParam().mode));
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The starting value is read and not assumed, as the refused case has to show that exactly
    // this value survives.
    const uint32_t before = Send(h, Block(LAN_CMD_REG_READ, 0, kScratch)).Data32();
    LanIoctlBlock w = Block(LAN_CMD_REG_WRITE, 0, kScratch);
    // XOR with a nonzero mask always gives a value different from the old one, so the read at the
    // end can tell a write that landed from one that did not. A register holding 0 would be given
    // 0x00C0FFEE.
    const uint32_t value = before ^ 0x00C0FFEE;
    std::memcpy(w.data, &value, 4);
    // 16 header bytes and the 4 of the value: the exact length a register write takes, so that the
    // mode alone decides the outcome.
    const Reply write = Send(h, w, 20);
    // Holds in both modes: a write the mode refuses is reported through the status and does not
    // fail the request.
    ASSERT_TRUE(write.ok);
    EXPECT_EQ(write.Status(), GetParam().writeStatus);
    const Reply read = Send(h, Block(LAN_CMD_REG_READ, 0, kScratch));
    // Reading stays permitted in both modes, including the one that refuses the write.
    EXPECT_EQ(read.Status(), 0u);
    EXPECT_EQ(read.Data32(), GetParam().writeStatus == 0 ? value : before);
}

// Mode 1 refuses the write with status 2 and mode 2 lets it through. The lambda turns the mode
// into the names Mode1 and Mode2.
INSTANTIATE_TEST_SUITE_P(Driver, DriverCommandMode, ::testing::Values(ModeCase{"1", 2}, ModeCase{"2", 0}),
                         [](const auto& info) { return std::string("Mode") + info.param.mode; });

// A read that fails (here its range) still answers 16 + length bytes: none of them may be what the
// system buffer held before (the kernel fills it with a pattern beyond the input).
TEST(ControlCommands, AFailedReadAnswersNothingTheBufferHeldBefore) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Both ranges run past their limit in a different way. The EEPROM read would end at 500 + 64 =
    // 564, past its 512 bytes. The OTP read would end at 65520 + 64 = 65584, which no longer fits
    // in 16 bits, so a sum kept in 16 bits would wrap to 48 and look valid.
    const std::pair<uint32_t, uint16_t> reads[] = {{LAN_CMD_EEPROM_READ, 500}, {LAN_CMD_OTP_READ, 0xFFF0}};
    for (const auto& [command, offset] : reads) {
        SCOPED_TRACE(command);
        const Reply r = Send(h, Range(command, offset, 64), 16);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.Status(), 1u);
        // An ASSERT, because the loop below looks at 64 data bytes and says nothing useful unless
        // that many were answered.
        ASSERT_EQ(r.returned, 16u + 64u);
        // 0xCC is the pattern the kernel leaves beyond the input, so finding it here would mean
        // that the driver returned bytes it never wrote.
        for (size_t i = 0; i < 64; ++i) EXPECT_NE(r.block.data[i], 0xCC) << "byte " << 16 + i;
    }
}

// A command that fails answers its status and one byte more: sent with the header alone, that
// byte is none of the caller's, so it must be the driver's and never what the system buffer held
// (the kernel's pattern beyond the input).
struct FailingRow {
    const char* name;
    // Holds a complete block, unlike Row, so that a case can also set the protocol version;
    // VersionMismatch needs that.
    LanIoctlBlock block;
    DWORD out;
    uint32_t status;
};

TEST(ControlCommands, AFailingCommandAnswersNoByteTheBufferHeld) {
    // Four ways to fail: a version the driver does not serve, a command number it does not know,
    // too little output room (527 where 528 are needed, 203 where 204 are), and input that lacks
    // the data the command requires. They may leave the driver by different paths, and each path
    // has to fill in byte 16 itself.
    const FailingRow rows[] = {
        {.name = "VersionMismatch",
         .block = Block(LAN_CMD_NOP, 0, 0, 0x00010001),
         .out = kFull,
         .status = LAN_STATUS_VERSION_MISMATCH},
        {.name = "UnknownCommand", .block = Block(LAN_CMD_COUNT), .out = kFull, .status = LAN_STATUS_FAILED},
        {.name = "EepromReadWithoutRoom",
         .block = Range(LAN_CMD_EEPROM_READ, 0, 512),
         .out = 527,
         .status = LAN_STATUS_FAILED},
        {.name = "CableTestWithoutRoom", .block = Block(LAN_CMD_CABLE_TEST), .out = 21, .status = LAN_STATUS_FAILED},
        {.name = "SetMediaWithTheHeaderAlone",
         .block = Block(LAN_CMD_SET_MEDIA),
         .out = kFull,
         .status = LAN_STATUS_FAILED},
        {.name = "ForceLinkDownWithTheHeaderAlone",
         .block = Block(LAN_CMD_FORCE_LINK_DOWN),
         .out = kFull,
         .status = LAN_STATUS_FAILED},
        {.name = "StatisticsWithoutRoom", .block = Block(LAN_CMD_STATISTICS), .out = 203, .status = LAN_STATUS_FAILED},
    };
    // One run serves all the rows, so each failing command must also leave the driver able to
    // answer the next one.
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (const FailingRow& r : rows) {
        SCOPED_TRACE(r.name);
        // A copy, since the rows are const and the marker byte must be put into the block.
        LanIoctlBlock b = r.block;
        b.data[0] = 0x5A;  // the caller's own byte, not sent
        // Exactly the header is sent, which makes byte 16 the first one the caller did not supply.
        const Reply reply = Send(h, b, 16, r.out);
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.Status(), r.status);
        // Must hold before byte 16 is judged: with fewer bytes returned, that byte would not be
        // part of the answer.
        ASSERT_EQ(reply.returned, 17u);
        EXPECT_EQ(reply.block.data[0], 0) << "byte 16";
    }
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

// An EEPROM write that would run past the end is refused before its first byte: the bytes at its
// offset, and at 0 where the address would wrap, keep what they held.
TEST(ControlCommands, AnEepromWritePastTheEndWritesNothing) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Comes before the seeding below, whose byte writes must succeed. Sent once, it serves all
    // four of them.
    ASSERT_EQ(Send(h, Block(LAN_CMD_EEPROM_COMMAND, 0, 0x20000000), 17).Status(), 0u);  // write enable
    // The refused write starts at 510 and is three bytes long, so it would touch 510, 511 and then
    // 512, which wraps to 0. Offset 1 lies just after the wrapped byte. The four values differ, so
    // a byte that ends up in the wrong place shows.
    const std::pair<uint16_t, uint8_t> before[] = {{510, 0x11}, {511, 0x22}, {0, 0x33}, {1, 0x44}};
    for (const auto& [offset, value] : before) {
        LanIoctlBlock one = Range(LAN_CMD_EEPROM_WRITE_BYTE, offset, 1);
        one.data[0] = value;
        ASSERT_EQ(Send(h, one, 17).Status(), 0u);
    }
    LanIoctlBlock past = Range(LAN_CMD_EEPROM_WRITE, 510, 3);
    // None of these equals a seeded value, so even a partial write would be seen in the comparison
    // at the end.
    const uint8_t bytes[3] = {0xA1, 0xA2, 0xA3};
    std::memcpy(past.data, bytes, 3);
    // 16 + 3 = 19 is the right length for three bytes, which leaves the range as the reason for
    // the refusal and not the length rule.
    const Reply refused = Send(h, past, 19);
    ASSERT_TRUE(refused.ok);
    EXPECT_EQ(refused.Status(), LAN_STATUS_FAILED);
    EXPECT_EQ(refused.returned, 17u);
    // Each byte is read back through the device on its own, by reads that stay within the EEPROM.
    for (const auto& [offset, value] : before)
        EXPECT_EQ(Send(h, Range(LAN_CMD_EEPROM_READ, offset, 1)).block.data[0], value) << "byte " << offset;
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

// Bit 1 of MdioDisable keeps the PHY out of reach; the registers stay open.
TEST(ControlCommands, MdioDisableKeepsThePhyOutOfReach) {
    // 3 is binary 11, so bit 1 is set, and bit 0 along with it.
    ControlRun run(Keyword("MdioDisable", "3"));
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The set-media and cable-test commands are listed beside the plain PHY accesses because the
    // keyword must stop them too.
    for (uint32_t command : {LAN_CMD_PHY_READ, LAN_CMD_PHY_WRITE, LAN_CMD_SET_MEDIA, LAN_CMD_CABLE_TEST}) {
        // The PHY write gets its exact 16 + 2 bytes, and the set-media command gets the 20 it
        // needs, one more than the 19 the table shows refused. A wrong length could otherwise
        // produce LAN_STATUS_FAILED and hide the permission check.
        const Reply r = Send(h, Block(command, 0, 1), command == LAN_CMD_PHY_WRITE ? 18 : 20);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.Status(), LAN_STATUS_NOT_PERMITTED) << "command " << command;
        EXPECT_EQ(r.returned, 17u);
    }
    EXPECT_EQ(Send(h, Block(LAN_CMD_REG_READ, 0, kScratch)).Status(), 0u);
}

// What goes into the EEPROM through the device comes back through it, byte and block alike.
TEST(ControlCommands, EepromWritesReadBack) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Send(h, Block(LAN_CMD_EEPROM_COMMAND, 0, 0x20000000), 17).Status(), 0u);  // write enable
    LanIoctlBlock w = Range(LAN_CMD_EEPROM_WRITE, 100, 4);
    const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(w.data, bytes, 4);
    ASSERT_EQ(Send(h, w, 20).Status(), 0u);
    // Offset 104 follows directly on the block written at 100 to 103, so a single read can cover
    // both kinds of write.
    LanIoctlBlock one = Range(LAN_CMD_EEPROM_WRITE_BYTE, 104, 1);
    one.data[0] = 0x42;
    ASSERT_EQ(Send(h, one, 17).Status(), 0u);
    // Five bytes from 100 span the block write and the byte write; the answer is 16 + 5 = 21
    // bytes.
    const Reply block = Send(h, Range(LAN_CMD_EEPROM_READ, 100, 5));
    ASSERT_EQ(block.Status(), 0u);
    EXPECT_EQ(block.returned, 21u);
    EXPECT_EQ(std::vector<uint8_t>(block.block.data, block.block.data + 5),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x42}));
    // The byte read takes its offset from the parameter and works with a count of 0. Offset 103
    // holds the last byte of the block written above.
    const Reply byte = Send(h, Range(LAN_CMD_EEPROM_READ_BYTE, 103, 0));
    EXPECT_EQ(byte.block.data[0], 0xEF);
    // A write refused by its length rule leaves the memory as it was.
    LanIoctlBlock bad = Range(LAN_CMD_EEPROM_WRITE, 100, 4);
    // Zeros differ from the 0xDE stored at offset 100, so a write that got through would show in
    // the read that follows.
    std::memset(bad.data, 0, 4);
    // Four bytes call for 16 + 4 = 20 bytes of input; 21 is one too many.
    EXPECT_EQ(Send(h, bad, 21).Status(), 1u);
    EXPECT_EQ(Send(h, Range(LAN_CMD_EEPROM_READ, 100, 1)).block.data[0], 0xDE);
}

// The dump copies only when the whole record fits: one byte less is too short.
TEST(ControlCommands, TheAdapterDumpNeedsRoomForTheWholeRecord) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Calls DeviceIoControl directly with a buffer of its own size, because the record is larger
    // than the LanIoctlBlock that Send works with. The same buffer is input and output, and 16
    // bytes of it are sent. The length must be at least 16, or copying the header would overrun
    // the vector.
    const auto dump = [&](DWORD out, std::vector<uint8_t>& buffer, DWORD& returned) {
        // Resizes and clears the buffer, so nothing from an earlier call can pass for an answer.
        buffer.assign(out, 0);
        const LanIoctlBlock b = Block(LAN_CMD_ADAPTER_DUMP);
        std::memcpy(buffer.data(), &b, 16);
        return DeviceIoControl(h, IOCTL_LAN_COMMAND, buffer.data(), 16, buffer.data(), out, &returned, nullptr);
    };
    std::vector<uint8_t> big;
    DWORD returned = 0;
    ASSERT_TRUE(dump(1 << 16, big, returned));
    // The count returned is 28 even with 64 KiB of room, so the record's length cannot be taken
    // from it; the size word in the answer supplies it.
    EXPECT_EQ(returned, 28u);
    uint32_t status = 0, size = 0;
    // The status word sits at offset 8 of the header, and the record's size is the first data
    // word, at offset 16.
    std::memcpy(&status, big.data() + 8, 4);
    std::memcpy(&size, big.data() + 16, 4);
    ASSERT_EQ(status, 0u);
    ASSERT_GT(size, 8u);
    std::vector<uint8_t> exact, oneShort;
    // The smallest buffer that works: 16 header bytes, 4 for the size word and the record itself,
    // so 20 + size.
    ASSERT_TRUE(dump(20 + size, exact, returned));
    std::memcpy(&status, exact.data() + 8, 4);
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(dump(19 + size, oneShort, returned));
    std::memcpy(&status, oneShort.data() + 8, 4);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(oneShort[16], 7);
    // The refusal answers 17 bytes, the header and one byte, like the dump rows in the table.
    EXPECT_EQ(returned, 17u);
}

// The three text properties arrive as wide text with the length the driver reports.
TEST(ControlCommands, DevicePropertiesComeAsWideText) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const Reply key = Send(h, Block(LAN_CMD_ADAPTER_REGISTRY_KEY));
    ASSERT_TRUE(key.ok);
    EXPECT_EQ(key.Status(), 0u);
    const std::string expected = "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000";
    // The text has 43 characters; with its terminator that is 44, at two bytes each 88, and with
    // the header 104 bytes returned.
    ASSERT_EQ(key.returned, 16 + 2 * (expected.size() + 1));
    std::string text;
    // Takes the low byte of each 16-bit character, which is enough to rebuild ASCII text.
    for (size_t i = 0; i < expected.size(); ++i) text.push_back(char(key.block.data[2 * i]));
    EXPECT_EQ(text, expected);
    // A property query that fails fails the request itself.
    run.machine->faults.Add(sim::FailCall("IoGetDeviceProperty", 0xC0000010));
    const Reply failed = Send(h, Block(LAN_CMD_ADAPTER_LOCATION));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, DWORD{ERROR_INVALID_FUNCTION});
    // One that does not fit the output answers failed, and the request succeeds.
    const Reply shortOut = Send(h, Block(LAN_CMD_ADAPTER_PDO), 16, 20);
    ASSERT_TRUE(shortOut.ok);
    EXPECT_EQ(shortOut.Status(), 1u);
    EXPECT_EQ(shortOut.returned, 17u);
}

}  // namespace
