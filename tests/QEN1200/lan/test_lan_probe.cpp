// The EEPROM size probe through the driver: the size of each part, and the old bytes back in
// place on every path, also when the driver refuses its writes or a step breaks off.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "tests/QEN1200/lan/LanBench.h"

using namespace lantest;

namespace {

const Identity kIdentity{0x1D5C, 0x7500, {0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}};

struct ProbeCase {
    const char* name;
    uint32_t eeprom;     // fitted size, 0 none
    bool blank;          // all 0xFF, so bytes 0 and 256 agree
    std::string mode;    // DrvCmdMode
    int failRequest;     // the probe's nth request fails (0: none)
    uint32_t result;     // the probe's code
    uint32_t size;       // what *size holds afterwards (77: untouched)
    bool answered;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class LanProbe : public ::testing::TestWithParam<ProbeCase> {};

}  // namespace

TEST_P(LanProbe, FindsTheSizeAndLeavesTheEepromAsItWas) {
    const ProbeCase c = GetParam();
    LanAdapter a{"qa"};
    a.eeprom = c.eeprom;
    a.drvCmdMode = c.mode;
    if (c.eeprom != 0) a.eepromImage = c.blank ? Bytes(c.eeprom, 0xFF) : EepromImage(c.eeprom, kIdentity);
    LanBench bench({a});
    const auto run = bench.Run([&] {
        HANDLE h = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        g_LanDeviceHandle = h;
        const Bytes before = c.eeprom ? EepromOf("qa") : Bytes{};
        if (c.failRequest) sim::Current().faults.Add(sim::FailCall("DeviceIoControl", ERROR_GEN_FAILURE, c.failRequest));
        const size_t mark = TranscriptSize(sim::Current());
        uint32_t size = 77;
        bool answered = !c.answered;
        EXPECT_EQ(get_eeprom_size(0, &size, &answered), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(answered, c.answered);
        if (c.eeprom) {
            EXPECT_EQ(EepromOf("qa"), before) << "the probe left its test bytes";
            EXPECT_FALSE(sim::Current().ethernet.Find("qa")->EepromPart().WriteEnabled());
        }
        // Every write-enable is followed by a write-disable.
        int enabled = 0;
        for (const auto& r : LanIoctls(sim::Current(), mark)) {
            if (r.command != LAN_CMD_EEPROM_COMMAND) continue;
            if (r.param == kEepromWriteEnable) ++enabled;
            if (r.param == kEepromWriteDisable) --enabled;
        }
        if (c.mode != "1") {
            EXPECT_EQ(enabled, 0);
        }
        if (!c.answered) {
            for (const auto& r : LanIoctls(sim::Current(), mark))
                EXPECT_EQ(r.command, LAN_CMD_EEPROM_READ_BYTE) << "nothing written without an EEPROM";
        }
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// The probe's requests: read 0, read 256, three bracketed writes (3 requests each), read 0, a
// bracketed restore.
INSTANTIATE_TEST_SUITE_P(
    Parts, LanProbe,
    ::testing::Values(ProbeCase{"Eeprom256", 256, false, "2", 0, 0, 256, true},
                      ProbeCase{"Eeprom512", 512, false, "2", 0, 0, 512, true},
                      ProbeCase{"Eeprom512SameBytes", 512, true, "2", 0, 0, 512, true},
                      ProbeCase{"NoEeprom", 0, false, "2", 0, 0x6001, 77, false},
                      ProbeCase{"ReadOnlyDriverRefusesTheWrites", 512, false, "1", 0, 0x6002, 77, true},
                      ProbeCase{"WrapCheckReadFailsOn256", 256, false, "2", 12, 0x6002, 77, true},
                      ProbeCase{"WrapCheckReadFailsOn512", 512, false, "2", 12, 0x6002, 77, true},
                      ProbeCase{"TestWriteFailsOn512", 512, false, "2", 10, 0x6002, 77, true},
                      ProbeCase{"FirstTestWriteFails", 512, false, "2", 4, 0x6002, 77, true}),
    [](const auto& info) { return std::string(info.param.name); });
