// The control-device client against the driver on the simulated kernel: each operation's block,
// how each outcome maps to its code, the bracketed writes and the EEPROM size probe.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "tests/QEN1200/lan/LanBench.h"
#include "tests/support/Checks.h"

using namespace lantest;
using hf2test::Contains;

namespace {

// Opens the device without an enumeration, so that the transcript of a test holds its own requests
// and no probing. A failed assertion here ends this function only: the test goes on with an
// invalid handle.
void OpenControlDevice() {
    g_LanContext.device = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(LanDeviceHandleValid(g_LanContext)) << "error " << GetLastError();
}

// A size of 0 means no EEPROM. Mode "1" is the driver's read-only mode, in which writes and
// command words are refused.
LanBench OneAdapter(uint32_t eeprom = 512, std::string mode = "2", Bytes image = {}) {
    LanAdapter a{"qa"};
    a.eeprom = eeprom;
    a.drvCmdMode = std::move(mode);
    // Without an image given, one of the right size is built around kIdentity, such as 256 bytes
    // for a size of 256. With size 0 the image stays empty, and an image given is used unchanged.
    a.eepromImage = image.empty() && eeprom != 0 ? EepromImage(eeprom, kIdentity) : std::move(image);
    return LanBench({a});
}

// The (command, parameter, in-length) of each request since from.
struct Sent {
    uint32_t command;
    uint32_t param;
    // The length is that of the whole request: the 16-byte header and the data behind it.
    size_t inLength;
    bool operator==(const Sent&) const = default;
};
// Lets a failed comparison show the requests in readable form. std::hex stays in force on a
// stream, so std::dec is needed before the length.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{cmd " << s.command << ", param 0x" << std::hex << s.param << std::dec << ", in " << s.inLength
              << "}";
}
std::vector<Sent> SentSince(size_t from) {
    std::vector<Sent> out;
    for (const auto& r : LanIoctls(sim::Current(), from)) out.push_back({r.command, r.param, r.inLength});
    return out;
}

// These requests open and close a write or an OTP access. The word is carried in the parameter,
// and 17 is the header and one data byte.
constexpr Sent Ewen{LAN_CMD_EEPROM_COMMAND, kEepromWriteEnable, 17};
constexpr Sent Ewds{LAN_CMD_EEPROM_COMMAND, kEepromWriteDisable, 17};
constexpr Sent OtpRead{LAN_CMD_OTP_COMMAND, kOtpPowerUpRead, 17};
constexpr Sent OtpProgram{LAN_CMD_OTP_COMMAND, kOtpPowerUpProgram, 17};
constexpr Sent OtpDown{LAN_CMD_OTP_COMMAND, kOtpPowerDown, 17};

}  // namespace

TEST(LanClient, RegistersPhyAndInformationReachTheDriver) {
    auto bench = OneAdapter();
    const auto run = bench.Run([] {
        OpenControlDevice();
        uint32_t chip = 0;
        EXPECT_EQ(read_register(g_LanContext, 0, 0x000, &chip), 0u);
        // The chip number is the upper half of register 0. The lower half is left out of the
        // comparison.
        EXPECT_EQ(chip >> 16, 0x1207u);

        const size_t mark = TranscriptSize(sim::Current());
        EXPECT_EQ(write_register(g_LanContext, 0, 0x070, 0x12345678), 0u);
        uint32_t scratch = 0;
        EXPECT_EQ(read_register(g_LanContext, 0, 0x070, &scratch), 0u);
        EXPECT_EQ(scratch, 0x12345678u);
        // A write sends just what it needs, 16 + 4 = 20 bytes. A read passes the whole block of
        // 4096 bytes, as the answer comes back in it.
        EXPECT_EQ(SentSince(mark),
                  (std::vector<Sent>{{LAN_CMD_REG_WRITE, 0x070, 20}, {LAN_CMD_REG_READ, 0x070, 4096}}));
        const auto sent = LanIoctls(sim::Current(), mark);
        ASSERT_EQ(sent.size(), 2u);
        // Version, command, adapter index and register come first, each four bytes, then the
        // value. All are little-endian, so 0x12345678 goes out as 78 56 34 12.
        EXPECT_EQ(sent[0].in,
                  (Bytes{0x01, 0x00, 0x02, 0x00, 9, 0, 0, 0, 0, 0, 0, 0, 0x70, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));

        // A plain PHY selector carries a 16-bit value: 18 bytes out.
        const size_t phyMark = TranscriptSize(sim::Current());
        EXPECT_EQ(write_phy_register(g_LanContext, 0, 4, 0x0DE1), 0u);
        uint32_t advertised = 0;
        EXPECT_EQ(read_phy_register(g_LanContext, 0, 4, &advertised), 0u);
        // A PHY register has 16 bits, so only the lower half of the 32-bit result is compared.
        EXPECT_EQ(advertised & 0xFFFF, 0x0DE1u);
        EXPECT_EQ(SentSince(phyMark), (std::vector<Sent>{{LAN_CMD_PHY_WRITE, 4, 18}, {LAN_CMD_PHY_READ, 4, 4096}}));

        LanDriverVersion version{};
        EXPECT_EQ(get_driver_version(g_LanContext, &version), 0u);
        EXPECT_EQ(version.major, 3u);
        EXPECT_EQ(version.minor, 5u);
        EXPECT_EQ(version.build, 3u);
        EXPECT_EQ(version.qfe, 0u);
        // The array starts with 9s, so the zeros checked below must have been written by the call.
        // The adapter at index 0 is bit 0 of the first word.
        uint32_t bits[3] = {9, 9, 9};
        EXPECT_EQ(get_adapter_bitmap(g_LanContext, &bits), 0u);
        EXPECT_EQ(bits[0], 1u);
        EXPECT_EQ(bits[1], 0u);
        EXPECT_EQ(bits[2], 0u);

        WCHAR text[kLanTextChars];
        // The buffer holds no zero beforehand, so a terminator found later can only come from the
        // call.
        std::fill(std::begin(text), std::end(text), u'#');
        EXPECT_EQ(get_adapter_location(g_LanContext, 0, text), 0u);
        EXPECT_NE(text[0], 0);
        EXPECT_NE(std::find(std::begin(text), std::end(text), 0), std::end(text)) << "terminated";
        EXPECT_EQ(get_adapter_registry_key(g_LanContext, 0, text), 0u);
        EXPECT_NE(std::find(std::begin(text), std::end(text), 0), std::end(text));
        EXPECT_EQ(get_adapter_pdo_name(g_LanContext, 0, text), 0u);
        uint32_t port = 0;
        EXPECT_EQ(get_adapter_port(g_LanContext, 0, &port), 0u);
        EXPECT_EQ(port, 1u);

        EthernetStatisticsBlock stats{};
        EXPECT_EQ(get_ethernet_statistics(g_LanContext, 0, &stats), 0u);
        UsbPhyStatisticsBlock usb{};
        EXPECT_EQ(get_usb_phy_statistics(g_LanContext, 0, &usb), 0u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// One failing I/O control, or one refusing driver, and the code the caller sees.
struct MappedFailure {
    const char* name;
    uint32_t systemError;  // 0: no system failure; the driver refuses (DrvCmdMode 1)
    // The code the client returns, which is the same for a read and for a write.
    uint32_t code;
};
void PrintTo(const MappedFailure& c, std::ostream* os) { *os << c.name; }

class LanClientFailure : public ::testing::TestWithParam<MappedFailure> {};

TEST_P(LanClientFailure, MapsToItsCodeAndABracketedWriteStillEndsWriteDisabled) {
    const MappedFailure c = GetParam();
    // A refusal has to come from the driver itself, so that case runs in mode "1". The others need
    // mode "2", or the write would be refused before the fault is reached.
    auto bench = OneAdapter(512, c.systemError == 0 ? "1" : "2");
    const auto run = bench.Run([&] {
        OpenControlDevice();
        auto& faults = sim::Current().faults;
        // Reads still work in the read-only mode, so only a write can show the refusal. The system
        // sees the request succeed, and the code comes from the status in the block.
        if (c.systemError == 0) {
            EXPECT_EQ(write_register(g_LanContext, 0, 0x070, 1), c.code);
            return;
        }
        uint32_t value = 0xEEEE;
        // The count starts when the rule is added, so 1 is the very next request.
        faults.Add(sim::FailCall("DeviceIoControl", c.systemError, 1));
        EXPECT_EQ(read_register(g_LanContext, 0, 0x000, &value), c.code);
        EXPECT_EQ(value, 0xEEEEu) << "no answer reaches the caller on failure";

        // The write request itself fails: the write-disable follows all the same.
        const Bytes before = EepromOf("qa");
        const size_t mark = TranscriptSize(sim::Current());
        const Bytes data(64, 0x42);
        // A bracketed write sends three requests: enable, write, disable. Failing the second
        // leaves the part enabled unless the third is still sent.
        faults.Add(sim::FailCall("DeviceIoControl", c.systemError, 2));
        EXPECT_EQ(eeprom_write_block(g_LanContext, 0, 64, data.data()), c.code);
        // The parameter has the offset in its lower half and the length in its upper half: offset
        // 0 and length 64 give 0x400000. The request is 16 + 64 = 80 bytes long.
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{Ewen, {LAN_CMD_EEPROM_WRITE, 64u << 16, 80}, Ewds}));
        // The part itself is asked, since a request for write-disable in the transcript does not
        // prove that it took effect.
        EXPECT_FALSE(sim::Current().ethernet.Find("qa")->EepromPart().WriteEnabled());
        EXPECT_EQ(EepromOf("qa"), before);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// Only three system errors have codes of their own. The others fall together as 0x6002, so a
// caller cannot tell a device that is not connected from a general failure.
INSTANTIATE_TEST_SUITE_P(Codes, LanClientFailure,
                         ::testing::Values(MappedFailure{"DeviceGone", ERROR_FILE_NOT_FOUND, 1},
                                           MappedFailure{"AccessDenied", ERROR_ACCESS_DENIED, 0x6000},
                                           MappedFailure{"InvalidHandle", ERROR_INVALID_HANDLE, 3},
                                           MappedFailure{"OtherSystemError", ERROR_GEN_FAILURE, 0x6002},
                                           MappedFailure{"NotConnected", ERROR_DEVICE_NOT_CONNECTED, 0x6002},
                                           MappedFailure{"DriverRefusesInReadOnlyMode", 0, 0x6001}),
                         hf2test::CaseName());

TEST(LanClient, ClosedHandleEmptySlotAndReadOnlyModeGiveTheirCodes) {
    auto bench = OneAdapter(512, "1");
    const auto run = bench.Run([] {
        OpenControlDevice();
        uint32_t value = 0;
        // Reads work in the read-only mode; writes and command words do not.
        EXPECT_EQ(read_register(g_LanContext, 0, 0x000, &value), 0u);
        // Sent on its own, the refused command word gives the driver's 0x6001. As the opening word
        // of a block write it becomes 0x6002 below.
        EXPECT_EQ(eeprom_command(g_LanContext, 0, kEepromWriteEnable), 0x6001u);
        const Bytes data(8, 0x11);
        size_t mark = TranscriptSize(sim::Current());
        EXPECT_EQ(eeprom_write_block(g_LanContext, 0, 8, data.data()), 0x6002u) << "the refused opening word";
        // The bracket ends at the refused opening: neither the data nor a write-disable is sent,
        // since nothing was enabled.
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{Ewen}));
        mark = TranscriptSize(sim::Current());
        uint8_t byte = 0;
        EXPECT_EQ(lan_otp_read(g_LanContext, 0, 0, 1, &byte), 0x6002u);
        // The OTP read stops in the same way. Without power-up there is nothing to read and
        // nothing to power down.
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{OtpRead}));
        // An index the driver has no adapter for fails the request as a whole.
        EXPECT_EQ(read_register(g_LanContext, 7, 0x000, &value), 0x6002u);

        // The handle variable keeps its old value, so the request is still attempted and the
        // system's invalid-handle error becomes 3. The null handle after it gives the same code.
        CloseHandle(g_LanContext.device);
        EXPECT_EQ(read_register(g_LanContext, 0, 0x000, &value), 3u) << "a closed handle";
        g_LanContext.device = nullptr;
        EXPECT_EQ(read_register(g_LanContext, 0, 0x000, &value), 3u) << "no handle";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(LanClient, EepromWritesAndTheEraseAreBracketedByWriteEnableAndDisable) {
    auto bench = OneAdapter();
    const auto run = bench.Run([] {
        OpenControlDevice();
        Bytes data(300);
        // The pattern does not repeat within 256 bytes, so shifted or doubled data would differ.
        // It runs 1, 8, 15 and so on, and wraps at i = 37, where 260 becomes 4.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
        size_t mark = TranscriptSize(sim::Current());
        EXPECT_EQ(eeprom_write_block(g_LanContext, 0, 300, data.data()), 0u);
        // A block of 300 bytes goes out as one request of 316, within one pair of enable and
        // disable. The block write takes no offset and starts at 0.
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{Ewen, {LAN_CMD_EEPROM_WRITE, 300u << 16, 316}, Ewds}));
        Bytes memory = EepromOf("qa");
        EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin()));

        mark = TranscriptSize(sim::Current());
        EXPECT_EQ(eeprom_write_byte(g_LanContext, 0, 0x1F0, 0x5A), 0u);
        // Offset 0x1F0 in the lower half and length 1 in the upper half make 0x101F0. The one data
        // byte brings the request to 17.
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{Ewen, {LAN_CMD_EEPROM_WRITE_BYTE, 0x1F0 | 1u << 16, 17}, Ewds}));
        EXPECT_EQ(EepromOf("qa")[0x1F0], 0x5A);

        Bytes back(512, 0);
        EXPECT_EQ(eeprom_read_block(g_LanContext, 0, 0, 512, back.data()), 0u);
        EXPECT_EQ(back, EepromOf("qa"));
        uint8_t one = 0;
        EXPECT_EQ(eeprom_read_byte(g_LanContext, 0, 0x1F0, &one), 0u);
        EXPECT_EQ(one, 0x5A);

        mark = TranscriptSize(sim::Current());
        EXPECT_EQ(eeprom_erase_all(g_LanContext, 0), 0u);
        // The erase is a command word like the two around it, so it uses the same command and
        // differs only in its parameter. It too needs the part enabled first.
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{Ewen, {LAN_CMD_EEPROM_COMMAND, kEepromEraseAll, 17}, Ewds}));
        // An erased EEPROM reads as all ones, so the identity is gone as well.
        EXPECT_EQ(EepromOf("qa"), Bytes(512, 0xFF));
        EXPECT_FALSE(sim::Current().ethernet.Find("qa")->EepromPart().WriteEnabled());
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(LanClient, OtpReadsAndWritesRunBetweenPowerUpAndPowerDown) {
    // The adapter has no EEPROM, which shows that the OTP functions do not depend on one.
    auto bench = OneAdapter(0);
    const auto run = bench.Run([] {
        OpenControlDevice();
        const Bytes data{0x12, 0x34, 0x56, 0x78};
        size_t mark = TranscriptSize(sim::Current());
        EXPECT_EQ(lan_otp_write(g_LanContext, 0, 0x180, 4, data.data()), 0u);
        // Programming has its own power-up word, different from the one for reading. The parameter
        // 0x40180 is length 4 over offset 0x180.
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{OtpProgram, {LAN_CMD_OTP_WRITE, 0x180 | 4u << 16, 20}, OtpDown}));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), OtpOf("qa").begin() + 0x180));

        Bytes back(4, 0);
        mark = TranscriptSize(sim::Current());
        EXPECT_EQ(lan_otp_read(g_LanContext, 0, 0x180, 4, back.data()), 0u);
        EXPECT_EQ(back, data);
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{OtpRead, {LAN_CMD_OTP_READ, 0x180 | 4u << 16, 4096}, OtpDown}));

        // A read whose request fails still powers the OTP down.
        sim::Current().faults.Add(sim::FailCall("DeviceIoControl", ERROR_GEN_FAILURE, 2));
        mark = TranscriptSize(sim::Current());
        EXPECT_EQ(lan_otp_read(g_LanContext, 0, 0, 4, back.data()), 0x6002u);
        EXPECT_EQ(SentSince(mark), (std::vector<Sent>{OtpRead, {LAN_CMD_OTP_READ, 4u << 16, 4096}, OtpDown}));
        // The buffer still holds the bytes of the read before. The caller gets data only after the
        // request has succeeded.
        EXPECT_EQ(back, data) << "nothing copied from a failed read";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(LanClient, LengthsBeyondTheDataAreaAreRefusedBeforeAnythingIsSent) {
    auto bench = OneAdapter();
    const auto run = bench.Run([] {
        OpenControlDevice();
        // One byte more than a block can carry, the smallest length that must be refused.
        Bytes big(LAN_IOCTL_DATA_SIZE + 1, 0);
        const size_t mark = TranscriptSize(sim::Current());
        const uint16_t n = static_cast<uint16_t>(big.size());
        EXPECT_EQ(eeprom_read_block(g_LanContext, 0, 0, n, big.data()), QEN1200_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(eeprom_write_block(g_LanContext, 0, n, big.data()), QEN1200_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(lan_otp_read(g_LanContext, 0, 0, n, big.data()), QEN1200_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(lan_otp_write(g_LanContext, 0, 0, n, big.data()), QEN1200_ERROR_INVALID_PARAMETER);
        // The check comes before the opening words too, so a refused length leaves no EEPROM
        // enabled and no OTP powered.
        EXPECT_TRUE(SentSince(mark).empty());
        EXPECT_EQ(EepromOf("qa"), EepromImage(512, kIdentity));
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// An answer shorter than the header holds no status: the request fails. A text answer of the
// header alone, or short of a whole character, is an empty text.
TEST(LanClient, TextAnswersShortOfTheHeaderFailAndShortOfAWholeCharacterGiveAnEmptyText) {
    auto bench = OneAdapter();
    const auto run = bench.Run([] {
        OpenControlDevice();
        // The header is 16 bytes long, so 0, 5 and 15 cover no answer at all, a broken one and one
        // that lacks a single byte.
        for (int cut : {0, 5, 15}) {
            sim::Current().faults.Add(sim::ShortCall("DeviceIoControl", cut));
            WCHAR text[kLanTextChars];
            std::fill(std::begin(text), std::end(text), u'#');
            EXPECT_EQ(get_adapter_location(g_LanContext, 0, text), static_cast<uint32_t>(LAN_ERROR_SYSTEM)) << cut;
            EXPECT_EQ(text[0], u'#') << cut;
        }
        // 16 bytes are the header without text, and 17 add half a character. The count of
        // characters is rounded down to 0 in both, and the terminator is still written.
        for (int cut : {16, 17}) {
            sim::Current().faults.Add(sim::ShortCall("DeviceIoControl", cut));
            WCHAR text[kLanTextChars];
            std::fill(std::begin(text), std::end(text), u'#');
            EXPECT_EQ(get_adapter_location(g_LanContext, 0, text), 0u) << cut;
            EXPECT_EQ(text[0], 0) << cut;
        }
        // Six bytes behind the header are three 16-bit characters, so indexes 0 to 2 hold text and
        // index 3 the terminator.
        sim::Current().faults.Add(sim::ShortCall("DeviceIoControl", 16 + 6));
        WCHAR text[kLanTextChars];
        std::fill(std::begin(text), std::end(text), u'#');
        EXPECT_EQ(get_adapter_location(g_LanContext, 0, text), 0u);
        EXPECT_NE(text[2], u'#');
        EXPECT_EQ(text[3], 0) << "three characters and the terminator";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// A reading command whose answer stops short of its data: the block keeps the request's own
// bytes there (for adapter 0 the index sent reads as a success status), so the answer is
// refused whole and the caller's buffer keeps its bytes; one byte more is a whole answer.
TEST(LanClient, AnswersShortOfTheirDataFailAndLeaveTheCallersBuffer) {
    auto bench = OneAdapter();
    const auto run = bench.Run([] {
        OpenControlDevice();
        // The whole length is the 16-byte header and the data: 4 bytes for a register give 20, 2
        // for a PHY register 18, and 16 for the version 32. The blocks are read with a length of
        // 8, hence 24.
        const struct {
            const char* name;
            int whole;  // the answer length of the command
            std::function<uint32_t(uint8_t*)> call;
        } reads[] = {
            {"register", 20,
             [](uint8_t* b) { return read_register(g_LanContext, 0, 0, reinterpret_cast<uint32_t*>(b)); }},
            {"phy", 18,
             [](uint8_t* b) { return read_phy_register(g_LanContext, 0, 2, reinterpret_cast<uint32_t*>(b)); }},
            {"eeprom byte", 17, [](uint8_t* b) { return eeprom_read_byte(g_LanContext, 0, 0, b); }},
            {"eeprom block", 24, [](uint8_t* b) { return eeprom_read_block(g_LanContext, 0, 0, 8, b); }},
            {"otp block", 24, [](uint8_t* b) { return lan_otp_read(g_LanContext, 0, 0, 8, b); }},
            {"port", 20, [](uint8_t* b) { return get_adapter_port(g_LanContext, 0, reinterpret_cast<uint32_t*>(b)); }},
            {"version", 32,
             [](uint8_t* b) { return get_driver_version(g_LanContext, reinterpret_cast<LanDriverVersion*>(b)); }},
        };
        for (const auto& r : reads) {
            // The three cuts are the header alone, one byte short and exactly whole. The first two
            // must fail and the third must pass, which fixes the limit to the byte.
            for (int cut : {16, r.whole - 1, r.whole}) {
                // Rules from the round before are dropped, so that only the cut added below can
                // act on this read.
                sim::Current().faults.Clear();
                // The OTP read's answer is the second of its three requests.
                const int nth = std::string(r.name) == "otp block" ? 2 : 1;
                sim::Current().faults.Add(sim::ShortCall("DeviceIoControl", cut, nth));
                // All reads share this buffer. The largest result is the version with 16 bytes, so
                // 64 leaves room for each of them.
                uint8_t buffer[64];
                std::memset(buffer, 0x5A, sizeof buffer);
                const uint32_t code = r.call(buffer);
                if (cut < r.whole) {
                    EXPECT_EQ(code, static_cast<uint32_t>(LAN_ERROR_SYSTEM)) << r.name << " " << cut;
                    EXPECT_EQ(buffer[0], 0x5A) << r.name << " " << cut;
                } else {
                    EXPECT_EQ(code, 0u) << r.name << " " << cut;
                }
            }
        }
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// The stand-in cuts a short answer as the system's copy of a buffered request does: the caller's
// buffer takes the bytes answered and keeps its own beyond them.
TEST(LanClient, AShortAnswerReachesTheCallersBufferOnlyAsFarAsItGoes) {
    auto bench = OneAdapter();
    const auto run = bench.Run([] {
        OpenControlDevice();
        // The cuts end inside the header, right behind it, and after the first four data bytes.
        for (DWORD cut : {8u, 16u, 20u}) {
            LanIoctlBlock block{};
            block.version = LAN_IOCTL_VERSION;
            block.command = LAN_CMD_DRIVER_VERSION;
            // The same block is used for sending and for the answer, so data bytes not answered
            // must still show this fill.
            std::memset(block.data, 0x5A, sizeof block.data);
            sim::Current().faults.Add(sim::ShortCall("DeviceIoControl", static_cast<int>(cut)));
            DWORD returned = 0;
            // The call reports success even when the answer is cut. Only the returned count tells,
            // which is why the client has to compare it with the length it needs.
            ASSERT_TRUE(DeviceIoControl(g_LanContext.device, IOCTL_LAN_COMMAND, &block, sizeof block, &block,
                                        sizeof block, &returned, nullptr));
            EXPECT_EQ(returned, cut);
            // The version's major (3) is answered from 20 bytes on.
            EXPECT_EQ(block.data[0], cut >= 20 ? 3 : 0x5A) << cut;
            // Byte 4 of the data is at offset 20, just past the longest cut. A full answer would
            // put the minor version, 5, there.
            EXPECT_EQ(block.data[4], 0x5A) << cut;
        }
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}
