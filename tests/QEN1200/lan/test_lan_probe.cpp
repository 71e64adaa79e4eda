// The EEPROM size probe through the driver: the size of each part, and the old bytes back in
// place on every path, also when the driver refuses its writes or a step breaks off.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>

#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "tests/QEN1200/lan/LanBench.h"
#include "tests/support/Checks.h"

using namespace lantest;

namespace {

// What the part holds: the tests' signed image (a 512-byte part's byte 256 differs from byte 0),
// all 0xFF (the halves agree), a signed 256-byte image that ends at 212 with a 0xFF byte inside it
// and zeros after it, a signed image whose pairs reach byte 256, or a 512-byte part whose byte 256
// is a signature too while its pairs differ.
enum Content { kImage, kBlank, kZeroTail, kFilling, kSameHead };

Bytes Holding(uint32_t eeprom, Content content) {
    if (content == kBlank) return Bytes(eeprom, 0xFF);
    Bytes b = EepromImage(eeprom, kIdentity);
    if (content == kZeroTail) {
        b[kPairSerial] = 10;  // the serial string at 202-211
        b[kPairSerial + 1] = 101;
        b[190] = 0xFF;  // an interface descriptor's protocol byte
    }
    if (content == kFilling) {
        b[kPairSerial] = 2;  // at 254-255
        b[kPairSerial + 1] = 127;
        b[255] = 0xFF;
    }
    if (content == kSameHead) b[256] = 0xA5;
    return b;
}

struct ProbeCase {
    const char* name;
    uint32_t eeprom;  // fitted size, 0 none
    Content content;
    std::string mode;  // DrvCmdMode
    int failRequest;   // the probe's nth request fails (0: none)
    uint32_t result;   // the probe's code
    uint32_t size;     // what *size holds afterwards (77: untouched)
    bool answered;
    bool writes;        // a test byte is written: only halves that read the same need one
    int wornWrite = 0;  // the nth byte write runs and the cell keeps its value (0: none)
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class LanProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LanProbe, FindsTheSizeAndLeavesTheEepromAsItWas) {
    const ProbeCase c = GetParam();
    LanAdapter a{"qa"};
    a.eeprom = c.eeprom;
    a.drvCmdMode = c.mode;
    if (c.eeprom != 0) a.eepromImage = Holding(c.eeprom, c.content);
    LanBench bench({a});
    const auto run = bench.Run([&] {
        HANDLE h = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        g_LanContext.device = h;
        const Bytes before = c.eeprom ? EepromOf("qa") : Bytes{};
        if (c.failRequest)
            sim::Current().faults.Add(sim::FailCall("DeviceIoControl", ERROR_GEN_FAILURE, c.failRequest));
        if (c.wornWrite) sim::Current().faults.Add(sim::FailCall("qen:eeprom-write@qa", 31, c.wornWrite));
        const size_t mark = TranscriptSize(sim::Current());
        uint32_t size = 77;
        bool answered = !c.answered;
        EXPECT_EQ(get_eeprom_size(g_LanContext, 0, &size, &answered), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(answered, c.answered);
        if (c.eeprom) {
            EXPECT_EQ(EepromOf("qa"), before) << "the probe left its test bytes";
            EXPECT_FALSE(sim::Current().ethernet.Find("qa")->EepromPart().WriteEnabled());
        }
        // Every write-enable the driver carried out is followed by a write-disable.
        int enabled = 0;
        for (const auto& r : LanIoctls(sim::Current(), mark)) {
            if (r.command != LAN_CMD_EEPROM_COMMAND) continue;
            if (r.param == kEepromWriteEnable && r.ok && r.status == LAN_STATUS_SUCCESS) ++enabled;
            if (r.param == kEepromWriteDisable) --enabled;
        }
        if (c.mode != "1") {
            EXPECT_EQ(enabled, 0);
        }
        if (!c.answered) {
            for (const auto& r : LanIoctls(sim::Current(), mark))
                EXPECT_EQ(r.command, LAN_CMD_EEPROM_READ_BYTE) << "nothing written without an EEPROM";
        }
        int writes = 0;
        for (const auto& r : LanIoctls(sim::Current(), mark)) {
            if (r.command != LAN_CMD_EEPROM_WRITE_BYTE) continue;
            ++writes;
            // Byte 255 of a 256-byte part, past every image it can hold, or 511 of a larger one.
            EXPECT_EQ(r.param & 0xFFFF, 511u) << "a test byte written inside the image";
        }
        EXPECT_EQ(writes > 0, c.writes) << writes << " byte writes";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // A write the driver refused changed nothing: no byte is named as holding a test value.
    if (c.result == 0 || c.mode == "1") {
        EXPECT_EQ(run.log.find("may hold a test value"), std::string::npos) << run.log;
    }
}

// The probe's requests: read 0; the write-enable and write-disable words that a read-only driver
// refuses; bytes 0 and 256 (4, 5; read again when they differ); for a signed image that they do
// not tell apart, its pairs in both halves (6, 7); bytes 255 and 511, twice (then 8-11, else 6-9);
// then, only for halves that read the same, a bracketed test write at 511 (the next three), the
// reads of 255, 511 and 255 again, a bracketed put-back and its check, made once more when it
// fails. A test write that ran but did not take tells no size.
INSTANTIATE_TEST_SUITE_P(Parts, LanProbe,
                         ::testing::Values(ProbeCase{.name = "Eeprom256",
                                                     .eeprom = 256,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0,
                                                     .size = 256,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "Eeprom512",
                                                     .eeprom = 512,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0,
                                                     .size = 512,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "Eeprom512SameBytes",
                                                     .eeprom = 512,
                                                     .content = kBlank,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0,
                                                     .size = 512,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "Blank256",
                                                     .eeprom = 256,
                                                     .content = kBlank,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0,
                                                     .size = 256,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "ZeroTail256",
                                                     .eeprom = 256,
                                                     .content = kZeroTail,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0,
                                                     .size = 256,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "ImageReachingTheLastByte256",
                                                     .eeprom = 256,
                                                     .content = kFilling,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0,
                                                     .size = 256,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "SignatureAt256AndOtherPairs",
                                                     .eeprom = 512,
                                                     .content = kSameHead,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0,
                                                     .size = 512,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "NoEeprom",
                                                     .eeprom = 0,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0x6001,
                                                     .size = 77,
                                                     .answered = false,
                                                     .writes = false},
                                           ProbeCase{.name = "ReadOnlyDriverRefusesTheWrites",
                                                     .eeprom = 512,
                                                     .content = kImage,
                                                     .mode = "1",
                                                     .failRequest = 0,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "ReadOnlyDriverOnABlankPart",
                                                     .eeprom = 512,
                                                     .content = kBlank,
                                                     .mode = "1",
                                                     .failRequest = 0,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "WriteEnableFails",
                                                     .eeprom = 512,
                                                     .content = kBlank,
                                                     .mode = "2",
                                                     .failRequest = 2,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "HalvesReadFails",
                                                     .eeprom = 512,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 4,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "PairsReadFails",
                                                     .eeprom = 256,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 7,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "WrapCheckReadFailsOn256",
                                                     .eeprom = 256,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 15,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "WrapCheckReadFailsOn512",
                                                     .eeprom = 512,
                                                     .content = kBlank,
                                                     .mode = "2",
                                                     .failRequest = 13,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "TestWriteFailsOn512",
                                                     .eeprom = 512,
                                                     .content = kBlank,
                                                     .mode = "2",
                                                     .failRequest = 11,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "PutBackCheckFailsOnceOn256",
                                                     .eeprom = 256,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 21,
                                                     .result = 0,
                                                     .size = 256,
                                                     .answered = true,
                                                     .writes = true},
                                           ProbeCase{.name = "FirstTestWriteFails",
                                                     .eeprom = 512,
                                                     .content = kBlank,
                                                     .mode = "2",
                                                     .failRequest = 10,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = false},
                                           ProbeCase{.name = "TestWriteNotTakenOn256",
                                                     .eeprom = 256,
                                                     .content = kImage,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = true,
                                                     .wornWrite = 1},
                                           ProbeCase{.name = "TestWriteNotTakenOn512",
                                                     .eeprom = 512,
                                                     .content = kBlank,
                                                     .mode = "2",
                                                     .failRequest = 0,
                                                     .result = 0x6002,
                                                     .size = 77,
                                                     .answered = true,
                                                     .writes = true,
                                                     .wornWrite = 1}),
                         hf2test::CaseName());

// A failed transfer inside the probe, at control transfers spread over it: a stall or a short
// answer latches the driver's hardware error, and the probe puts the old bytes back once NDIS's
// hang check has had the adapter reset; a device that leaves the bus keeps what the probe had
// written, and the probe names the byte and the value that restores it.

struct DeviceFault {
    const char* name;
    uint32_t eeprom;
    const char* action;  // "": stall
    int shortBy;         // >= 0: the transfer moves only this many bytes
    int burst;           // the driver makes three attempts at a transfer
    int offset;          // the first of the points, in transfers
    bool blank = false;  // a blank part: its halves read the same, so the probe writes
};
void PrintTo(const DeviceFault& c, std::ostream* os) { *os << c.name; }
// Fault points per case: each runs on a bench of its own.
constexpr int kProbePoints = 4;

class LanProbeDeviceFaults : public ::testing::TestWithParam<DeviceFault> {};

// The probe's control transfers on a clean run.
int CountProbeTransfers(uint32_t eeprom, bool blank) {
    LanAdapter a{"qa"};
    a.eeprom = eeprom;
    a.eepromImage = blank ? Bytes(eeprom, 0xFF) : EepromImage(eeprom, kIdentity);
    LanBench bench({a});
    const auto run = bench.Run([&] {
        g_LanContext.device = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        sim::Current().faults.Add(sim::FailCall("qen:ctl@qa", 31, INT_MAX));
        uint32_t size = 0;
        EXPECT_EQ(get_eeprom_size(g_LanContext, 0, &size), 0u);
        std::printf("transfers=%d\n", sim::Current().faults.Rules().back().seen);
    });
    EXPECT_EQ(run.child.status, 0) << run.child.out;
    const size_t at = run.child.out.rfind("transfers=");
    return at == std::string::npos ? 0 : std::stoi(run.child.out.substr(at + 10));
}
int ProbeTransfers(uint32_t eeprom, bool blank) {
    static std::map<std::pair<uint32_t, bool>, int> counted;
    auto it = counted.find({eeprom, blank});
    if (it == counted.end()) it = counted.emplace(std::pair(eeprom, blank), CountProbeTransfers(eeprom, blank)).first;
    return it->second;
}

// One fault point: what the probe left, on a fresh bench.
void ProbeFaultAt(const DeviceFault& c, int nth) {
    LanAdapter a{"qa"};
    a.eeprom = c.eeprom;
    a.eepromImage = c.blank ? Bytes(c.eeprom, 0xFF) : EepromImage(c.eeprom, kIdentity);
    LanBench bench({a});
    const auto run = bench.Run([&] {
        g_LanContext.device = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(g_LanContext.device, INVALID_HANDLE_VALUE);
        const Bytes before = EepromOf("qa");
        for (int i = 0; i < c.burst; ++i) {
            sim::FaultRule rule = c.shortBy >= 0 ? sim::ShortCall("qen:ctl@qa", c.shortBy, nth + i)
                                                 : sim::FailCall("qen:ctl@qa", 31, nth + i);
            rule.action = c.action;
            sim::Current().faults.Add(rule);
        }
        uint32_t size = 0;
        const uint32_t code = get_eeprom_size(g_LanContext, 0, &size);
        sim::Current().faults.Clear();
        if (code == 0) {
            EXPECT_EQ(size, c.eeprom);
        }
        const Bytes after = EepromOf("qa");
        if (after == before) return;
        const bool gone = !sim::Current().ethernet.Find("qa")->OnBus();
        EXPECT_TRUE(gone) << "the probe left its test bytes on an adapter that is still there";
        EXPECT_NE(code, 0u) << "the probe reported a size over changed bytes";
        size_t d = 0;
        while (after[d] == before[d]) ++d;
        std::printf("changed=%zu:%02X\n", d, before[d]);
    });
    EXPECT_EQ(run.child.status, 0) << "transfer #" << nth << ": " << run.child.out << run.log;
    // The byte left changed is named, with its old value: a 256-byte part's by the offset the probe
    // wrote, 256 higher.
    if (const size_t at = run.child.out.find("changed="); at != std::string::npos) {
        const size_t colon = run.child.out.find(':', at);
        const size_t d = std::stoul(run.child.out.substr(at + 8));
        const std::string old = run.child.out.substr(colon + 1, 2);
        bool named = false;
        for (size_t offset : {d, d + 256})
            named |= run.log.find("byte " + std::to_string(offset) +
                                  " of LAN adapter 0 may hold a test value; write 0x" + old) != std::string::npos;
        EXPECT_TRUE(named) << "transfer #" << nth << ": nothing says which byte to restore\n" << run.log;
    }
}

TEST_P(LanProbeDeviceFaults, OldBytesBackOrNamed) {
    const DeviceFault& c = GetParam();
    const int transfers = ProbeTransfers(c.eeprom, c.blank);
    ASSERT_GT(transfers, kProbePoints);
    RecordProperty("transfers", transfers);
    for (int i = 0; i < kProbePoints; ++i) ProbeFaultAt(c, 1 + (c.offset + i * transfers / kProbePoints) % transfers);
}

std::vector<DeviceFault> DeviceFaults() {
    // The offsets set the cases' points apart, so that together they reach more of the probe.
    return {
        {.name = "Stall512", .eeprom = 512, .action = "", .shortBy = -1, .burst = 3, .offset = 3},
        {.name = "Stall256", .eeprom = 256, .action = "", .shortBy = -1, .burst = 3, .offset = 5},
        {.name = "Short512", .eeprom = 512, .action = "", .shortBy = 0, .burst = 3, .offset = 7},
        {.name = "Short256", .eeprom = 256, .action = "", .shortBy = 0, .burst = 3, .offset = 1},
        {.name = "Gone512", .eeprom = 512, .action = "gone", .shortBy = -1, .burst = 1, .offset = 4},
        {.name = "Gone256", .eeprom = 256, .action = "gone", .shortBy = -1, .burst = 1, .offset = 6},
        {.name = "Stall512Blank", .eeprom = 512, .action = "", .shortBy = -1, .burst = 3, .offset = 2, .blank = true},
        {.name = "Gone512Blank",
         .eeprom = 512,
         .action = "gone",
         .shortBy = -1,
         .burst = 1,
         .offset = 5,
         .blank = true}};
}

INSTANTIATE_TEST_SUITE_P(Probe, LanProbeDeviceFaults, ::testing::ValuesIn(DeviceFaults()), hf2test::CaseName());

}  // namespace
