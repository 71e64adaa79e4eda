// Every command's refusals, length rules and answer lengths, through the control device on the
// default bench.
#include <algorithm>

#include "tests/driver/ControlDeviceKit.h"

namespace {

using namespace controltest;

constexpr DWORD kFull = sizeof(LanIoctlBlock);

struct Row {
    const char* name;
    uint32_t command;
    uint32_t param;
    DWORD in;
    DWORD out;
    uint32_t status;
    DWORD answer;  // bytes returned
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

constexpr uint32_t kWide = 0x80000000u, kToken = 0x20000000u, kTestPage = 0xA0000000u;
constexpr uint32_t kScratch = 0x070;

const Row kRows[] = {
    {"Nop", LAN_CMD_NOP, 0, 16, kFull, 0, 17},
    {"VersionShort", LAN_CMD_DRIVER_VERSION, 0, 16, 31, 1, 17},
    {"Version", LAN_CMD_DRIVER_VERSION, 0, 16, 32, 0, 32},
    {"RegReadShort", LAN_CMD_REG_READ, kScratch, 16, 19, 1, 17},
    {"RegRead", LAN_CMD_REG_READ, kScratch, 16, 20, 0, 20},
    {"RegReadBeyondTheAddressRange", LAN_CMD_REG_READ, 0x10070, 16, 20, 1, 20},
    {"RegWriteOneShort", LAN_CMD_REG_WRITE, kScratch, 19, kFull, 1, 17},
    {"RegWriteOneLong", LAN_CMD_REG_WRITE, kScratch, 21, kFull, 1, 17},
    {"RegWrite", LAN_CMD_REG_WRITE, kScratch, 20, kFull, 0, 17},
    {"PhyReadPlain", LAN_CMD_PHY_READ, 1, 16, kFull, 0, 18},
    {"PhyReadPlainShort", LAN_CMD_PHY_READ, 1, 16, 17, 1, 17},
    {"PhyReadTwoRegisters", LAN_CMD_PHY_READ, kWide | 1, 16, kFull, 0, 20},
    {"PhyReadTwoRegistersShort", LAN_CMD_PHY_READ, kWide | 1, 16, 19, 1, 17},
    {"PhyReadTokenRing", LAN_CMD_PHY_READ, kToken | 0x10, 16, kFull, 0, 20},
    {"PhyReadTestPage", LAN_CMD_PHY_READ, kTestPage | 5, 16, kFull, 0, 18},
    {"PhyWritePlain", LAN_CMD_PHY_WRITE, 4, 18, kFull, 0, 17},
    {"PhyWritePlainAsWide", LAN_CMD_PHY_WRITE, 4, 20, kFull, 1, 17},
    {"Statistics", LAN_CMD_STATISTICS, 0, 16, 204, 0, 204},
    {"StatisticsShort", LAN_CMD_STATISTICS, 0, 16, 203, 1, 17},
    {"DumpTooShort", LAN_CMD_ADAPTER_DUMP, 0, 16, 20, 3, 17},
    {"DumpInTheClientsBlock", LAN_CMD_ADAPTER_DUMP, 0, 16, kFull, 3, 17},
    {"Flags", LAN_CMD_ADAPTER_FLAGS, 0, 16, 20, 0, 20},
    {"FlagsShort", LAN_CMD_ADAPTER_FLAGS, 0, 16, 19, 1, 17},
    {"Bitmap", LAN_CMD_ADAPTER_BITMAP, 0, 16, 28, 0, 28},
    {"Port", LAN_CMD_ADAPTER_PORT, 0, 16, kFull, 0, 20},
    {"PortShort", LAN_CMD_ADAPTER_PORT, 0, 16, 19, 1, 17},
    {"UsbPhyStatistics", LAN_CMD_USB_PHY_STATISTICS, 0, 16, 80, 0, 80},
    {"UsbPhyStatisticsShort", LAN_CMD_USB_PHY_STATISTICS, 0, 16, 79, 1, 17},
    {"SetMediaWithoutItsMode", LAN_CMD_SET_MEDIA, 0, 19, kFull, 1, 17},
    {"ForceLinkDownWithoutItsByte", LAN_CMD_FORCE_LINK_DOWN, 0, 16, kFull, 1, 17},
    {"CableTestWithoutRoomForItsResults", LAN_CMD_CABLE_TEST, 0, 16, 21, 1, 17},
    {"UnknownCommand", LAN_CMD_COUNT, 0, 16, kFull, 1, 17},
    {"EepromWriteOneShort", LAN_CMD_EEPROM_WRITE_BYTE, 0, 16, kFull, 1, 17},
    {"EepromReadByte", LAN_CMD_EEPROM_READ_BYTE, 3, 16, 17, 0, 17},
    {"EepromReadBlock", LAN_CMD_EEPROM_READ, 512u << 16, 16, kFull, 0, 528},
    {"EepromReadBlockShort", LAN_CMD_EEPROM_READ, 512u << 16, 16, 527, 1, 17},
    {"EepromReadBeyondTheEnd", LAN_CMD_EEPROM_READ, 2u << 16 | 511, 16, kFull, 1, 18},
    {"EepromWriteBeyondTheEnd", LAN_CMD_EEPROM_WRITE, 3u << 16 | 510, 19, kFull, 1, 17},
    {"EepromWriteNothing", LAN_CMD_EEPROM_WRITE, 0, 16, kFull, 1, 17},
    {"EepromWriteOneByteShort", LAN_CMD_EEPROM_WRITE, 4u << 16, 19, kFull, 1, 17},
    {"EepromCommandOneLong", LAN_CMD_EEPROM_COMMAND, 0x20000000, 18, kFull, 1, 17},
    {"EepromCommand", LAN_CMD_EEPROM_COMMAND, 0x20000000, 17, kFull, 0, 17},
    {"EepromReload", LAN_CMD_EEPROM_RELOAD, 0, 17, kFull, 0, 17},
    {"OtpReadWord", LAN_CMD_OTP_READ_WORD, 4, 16, 17, 0, 17},
    {"OtpReadBlock", LAN_CMD_OTP_READ, 64u << 16, 16, 80, 0, 80},
    {"OtpReadBlockShort", LAN_CMD_OTP_READ, 64u << 16, 16, 79, 1, 17},
    {"OtpWriteOneShort", LAN_CMD_OTP_WRITE, 4u << 16, 19, kFull, 1, 17},
    {"OtpWriteWordOneLong", LAN_CMD_OTP_WRITE_WORD, 0, 18, kFull, 1, 17},
    // Failures answered into exactly 17 bytes: byte 16 is the first the caller did not send.
    {"UnknownCommandIntoSeventeen", LAN_CMD_COUNT, 0, 16, 17, 1, 17},
    {"RegReadIntoSeventeen", LAN_CMD_REG_READ, kScratch, 16, 17, 1, 17},
    {"StatisticsIntoSeventeen", LAN_CMD_STATISTICS, 0, 16, 17, 1, 17},
    {"FlagsIntoSeventeen", LAN_CMD_ADAPTER_FLAGS, 0, 16, 17, 1, 17},
    {"EepromWriteByteIntoSeventeen", LAN_CMD_EEPROM_WRITE_BYTE, 0, 16, 17, 1, 17},
    {"EepromReadBlockIntoSeventeen", LAN_CMD_EEPROM_READ, 2u << 16, 16, 17, 1, 17},
    {"OtpReadBlockIntoSeventeen", LAN_CMD_OTP_READ, 2u << 16, 16, 17, 1, 17},
};

class ControlCommandLengths : public ::testing::TestWithParam<Row> {};

TEST_P(ControlCommandLengths, AnswerAsTheCommandTableSays) {
    const Row& r = GetParam();
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LanIoctlBlock b = Block(r.command, 0, r.param);
    b.data[0] = 0x5A;
    b.data[1] = 0xA5;
    const Reply reply = Send(h, b, r.in, r.out);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.Status(), r.status);
    EXPECT_EQ(reply.returned, r.answer);
    EXPECT_LE(reply.returned, r.out);
    // A failure answers nothing past its status: an answer byte the caller did not send reads 0,
    // never what the system buffer held before.
    if (r.status == LAN_STATUS_FAILED) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&reply.block);
        for (DWORD i = std::max(r.in, static_cast<DWORD>(LAN_IOCTL_HEADER_SIZE)); i < reply.returned; ++i)
            EXPECT_EQ(bytes[i], 0) << "answer byte " << i;
    }
    if (r.command == LAN_CMD_ADAPTER_DUMP && r.status == 3) {
        EXPECT_EQ(reply.block.data[0], 7);
    }
    if (r.command == LAN_CMD_ADAPTER_PORT && r.status == 0) {
        EXPECT_EQ(reply.Data32(), 8u);  // port 8 of the root hub
    }
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

INSTANTIATE_TEST_SUITE_P(Driver, ControlCommandLengths, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A register written through the device reads back through it, and a read-only mode refuses it.
struct ModeCase {
    const char* mode;
    uint32_t writeStatus;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "DrvCmdMode" << c.mode; }
class DriverCommandMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DriverCommandMode, DecidesWhetherWritesReachTheController) {
    ControlRun run(Keyword("DrvCmdMode", GetParam().mode));
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const uint32_t before = Send(h, Block(LAN_CMD_REG_READ, 0, kScratch)).Data32();
    LanIoctlBlock w = Block(LAN_CMD_REG_WRITE, 0, kScratch);
    const uint32_t value = before ^ 0x00C0FFEE;
    std::memcpy(w.data, &value, 4);
    const Reply write = Send(h, w, 20);
    ASSERT_TRUE(write.ok);
    EXPECT_EQ(write.Status(), GetParam().writeStatus);
    const Reply read = Send(h, Block(LAN_CMD_REG_READ, 0, kScratch));
    EXPECT_EQ(read.Status(), 0u);
    EXPECT_EQ(read.Data32(), GetParam().writeStatus == 0 ? value : before);
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverCommandMode, ::testing::Values(ModeCase{"1", 2}, ModeCase{"2", 0}),
                         [](const auto& info) { return std::string("Mode") + info.param.mode; });

// A read that fails (here its range) still answers 16 + length bytes: none of them may be what the
// system buffer held before (the kernel fills it with a pattern beyond the input).
TEST(ControlCommands, AFailedReadAnswersNothingTheBufferHeldBefore) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::pair<uint32_t, uint16_t> reads[] = {{LAN_CMD_EEPROM_READ, 500}, {LAN_CMD_OTP_READ, 0xFFF0}};
    for (const auto& [command, offset] : reads) {
        SCOPED_TRACE(command);
        const Reply r = Send(h, Range(command, offset, 64), 16);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.Status(), 1u);
        ASSERT_EQ(r.returned, 16u + 64u);
        for (size_t i = 0; i < 64; ++i) EXPECT_NE(r.block.data[i], 0xCC) << "byte " << 16 + i;
    }
}

// A command that fails answers its status and one byte more: sent with the header alone, that
// byte is none of the caller's, so it must be the driver's and never what the system buffer held
// (the kernel's pattern beyond the input).
struct FailingRow {
    const char* name;
    LanIoctlBlock block;
    DWORD out;
    uint32_t status;
};

TEST(ControlCommands, AFailingCommandAnswersNoByteTheBufferHeld) {
    const FailingRow rows[] = {
        {"VersionMismatch", Block(LAN_CMD_NOP, 0, 0, 0x00010001), kFull, LAN_STATUS_VERSION_MISMATCH},
        {"UnknownCommand", Block(LAN_CMD_COUNT), kFull, LAN_STATUS_FAILED},
        {"EepromReadWithoutRoom", Range(LAN_CMD_EEPROM_READ, 0, 512), 527, LAN_STATUS_FAILED},
        {"CableTestWithoutRoom", Block(LAN_CMD_CABLE_TEST), 21, LAN_STATUS_FAILED},
        {"SetMediaWithTheHeaderAlone", Block(LAN_CMD_SET_MEDIA), kFull, LAN_STATUS_FAILED},
        {"ForceLinkDownWithTheHeaderAlone", Block(LAN_CMD_FORCE_LINK_DOWN), kFull, LAN_STATUS_FAILED},
        {"StatisticsWithoutRoom", Block(LAN_CMD_STATISTICS), 203, LAN_STATUS_FAILED},
    };
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (const FailingRow& r : rows) {
        SCOPED_TRACE(r.name);
        LanIoctlBlock b = r.block;
        b.data[0] = 0x5A;  // the caller's own byte, not sent
        const Reply reply = Send(h, b, 16, r.out);
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.Status(), r.status);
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
    ASSERT_EQ(Send(h, Block(LAN_CMD_EEPROM_COMMAND, 0, 0x20000000), 17).Status(), 0u);  // write enable
    const std::pair<uint16_t, uint8_t> before[] = {{510, 0x11}, {511, 0x22}, {0, 0x33}, {1, 0x44}};
    for (const auto& [offset, value] : before) {
        LanIoctlBlock one = Range(LAN_CMD_EEPROM_WRITE_BYTE, offset, 1);
        one.data[0] = value;
        ASSERT_EQ(Send(h, one, 17).Status(), 0u);
    }
    LanIoctlBlock past = Range(LAN_CMD_EEPROM_WRITE, 510, 3);
    const uint8_t bytes[3] = {0xA1, 0xA2, 0xA3};
    std::memcpy(past.data, bytes, 3);
    const Reply refused = Send(h, past, 19);
    ASSERT_TRUE(refused.ok);
    EXPECT_EQ(refused.Status(), LAN_STATUS_FAILED);
    EXPECT_EQ(refused.returned, 17u);
    for (const auto& [offset, value] : before)
        EXPECT_EQ(Send(h, Range(LAN_CMD_EEPROM_READ, offset, 1)).block.data[0], value) << "byte " << offset;
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

// Bit 1 of MdioDisable keeps the PHY out of reach; the registers stay open.
TEST(ControlCommands, MdioDisableKeepsThePhyOutOfReach) {
    ControlRun run(Keyword("MdioDisable", "3"));
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (uint32_t command : {LAN_CMD_PHY_READ, LAN_CMD_PHY_WRITE, LAN_CMD_SET_MEDIA, LAN_CMD_CABLE_TEST}) {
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
    LanIoctlBlock one = Range(LAN_CMD_EEPROM_WRITE_BYTE, 104, 1);
    one.data[0] = 0x42;
    ASSERT_EQ(Send(h, one, 17).Status(), 0u);
    const Reply block = Send(h, Range(LAN_CMD_EEPROM_READ, 100, 5));
    ASSERT_EQ(block.Status(), 0u);
    EXPECT_EQ(block.returned, 21u);
    EXPECT_EQ(std::vector<uint8_t>(block.block.data, block.block.data + 5),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x42}));
    const Reply byte = Send(h, Range(LAN_CMD_EEPROM_READ_BYTE, 103, 0));
    EXPECT_EQ(byte.block.data[0], 0xEF);
    // A write refused by its length rule leaves the memory as it was.
    LanIoctlBlock bad = Range(LAN_CMD_EEPROM_WRITE, 100, 4);
    std::memset(bad.data, 0, 4);
    EXPECT_EQ(Send(h, bad, 21).Status(), 1u);
    EXPECT_EQ(Send(h, Range(LAN_CMD_EEPROM_READ, 100, 1)).block.data[0], 0xDE);
}

// The dump copies only when the whole record fits: one byte less is too short.
TEST(ControlCommands, TheAdapterDumpNeedsRoomForTheWholeRecord) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const auto dump = [&](DWORD out, std::vector<uint8_t>& buffer, DWORD& returned) {
        buffer.assign(out, 0);
        const LanIoctlBlock b = Block(LAN_CMD_ADAPTER_DUMP);
        std::memcpy(buffer.data(), &b, 16);
        return DeviceIoControl(h, IOCTL_LAN_COMMAND, buffer.data(), 16, buffer.data(), out, &returned, nullptr);
    };
    std::vector<uint8_t> big;
    DWORD returned = 0;
    ASSERT_TRUE(dump(1 << 16, big, returned));
    EXPECT_EQ(returned, 28u);
    uint32_t status = 0, size = 0;
    std::memcpy(&status, big.data() + 8, 4);
    std::memcpy(&size, big.data() + 16, 4);
    ASSERT_EQ(status, 0u);
    ASSERT_GT(size, 8u);
    std::vector<uint8_t> exact, oneShort;
    ASSERT_TRUE(dump(20 + size, exact, returned));
    std::memcpy(&status, exact.data() + 8, 4);
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(dump(19 + size, oneShort, returned));
    std::memcpy(&status, oneShort.data() + 8, 4);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(oneShort[16], 7);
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
    ASSERT_EQ(key.returned, 16 + 2 * (expected.size() + 1));
    std::string text;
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
