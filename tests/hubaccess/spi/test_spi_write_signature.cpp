// Erasing the firmware signature: the routine of chip type 2, the request of the others, the
// reset that follows and the hub that comes back without running from its flash.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"
#include "tests/hubaccess/SpiWriteBench.h"

using namespace hf2test;

namespace {

constexpr size_t kFlash256K = 256 * 1024;

size_t Mark() { return sim::Current().transcript.lines.size(); }
uint64_t NowMs() { return sim::Current().clock.NowMs(); }

// Closes the hub, waits until it is back on the bus, and opens it again as hub 0.
void Reopen(CHubClassVirtual& hubs, const sim::HubConfig& config) {
    hubs.TlvnUsbClose(0);
    Sleep(config.resetDelayMs + 500);
    ASSERT_TRUE(Model().OnBus());
    HubRecord* table = nullptr;
    ASSERT_EQ(hubs.EnumerateHubs(&table), 1u);
    ASSERT_TRUE(hubs.TlvnUsbOpen(0));
}

bool Erased(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

// The hub runs the routine; it erases, waits twice and resets the hub, and the host leaves it to
// do so: no reset request of its own cuts the routine short.
TEST(SpiSignature, Chip2RoutineErasesAndResetsTheHubByItself) {
    const auto config = SpiHubConfig("W25X40", 2);
    const auto run = OnSpiHub(
        config,
        [&](CHubClassVirtual& hubs, HubRecord* r) {
            ASSERT_TRUE(FirmwareRunsFromSpi(*r));
            r->dwLastError = 0;
            const size_t mark = Mark();
            const uint64_t start = NowMs();
            EXPECT_EQ(EraseSpiSignature(0), 0u);
            EXPECT_EQ(CountLines("ctl hub 41 03 00 48 00 00 DA 01 | 02 81 D2 90 08 0A", mark), 1u);
            EXPECT_EQ(CountLines("ctl hub 41 03 44 08 00 00 02 00 | 10 02 -> ok", mark), 1u);
            EXPECT_EQ(CountLines("ctl hub 41 05 00 80 00 00 00 00 -> ok", mark), 1u);
            EXPECT_EQ(CountLines("ctl hub 41 03 0A 08", mark), 0u) << "host reset";
            EXPECT_EQ(CountLines("ctl hub 41 03 04 08", mark), 0u);
            EXPECT_EQ(Model().Resets(), 1);
            EXPECT_FALSE(Model().OnBus()) << "returns once the hub has gone";
            const uint64_t took = NowMs() - start;
            EXPECT_GE(took, 2 * sim::HubDevice::kRoutineWaitMs);
            EXPECT_LT(took, 2 * sim::HubDevice::kRoutineWaitMs + 1000);
            Reopen(hubs, config);
            EXPECT_FALSE(FirmwareRunsFromSpi(*hubs.GetHubRecord(0)));
            EXPECT_TRUE(Erased(Model().Flash().Memory().first(0x10000)));
        },
        BootableFlash(kFlash512K));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Erasing the SPI signature")) << run.log;
}

// A routine stuck on a flash that never gets ready does not reset the hub: once the wait for it
// has passed, the host resets the hub itself.
TEST(SpiSignature, HubResetByTheHostWhenTheRoutineNeverResetsIt) {
    const auto run = OnSpiHub(
        SpiHubConfig("W25X40", 2),
        [&](CHubClassVirtual&, HubRecord* r) {
            r->dwLastError = 0;
            Model().Flash().faults.busyForever = true;
            const size_t mark = Mark();
            const uint64_t start = NowMs();
            EXPECT_EQ(EraseSpiSignature(0), 0u);
            EXPECT_GE(NowMs() - start, kSignatureRoutineLimitMs);
            EXPECT_LT(NowMs() - start, kSignatureRoutineLimitMs + 1000);
            EXPECT_EQ(CountLines("ctl hub 41 03 04 08 00 00 01 00", mark), 1u);
            EXPECT_EQ(CountLines("ctl hub 41 03 0A 08 00 00 01 00 | 40 -> ok", mark), 1u);
            EXPECT_EQ(Model().Resets(), 1);
        },
        BootableFlash(kFlash512K));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "did not reset the hub within 30000 ms")) << run.log;
}

TEST(SpiSignature, Chip4RequestThenResetControlAndReset) {
    const auto config = SpiHubConfig("W25X20", 4);
    const auto run = OnSpiHub(
        config,
        [&](CHubClassVirtual& hubs, HubRecord* r) {
            ASSERT_TRUE(FirmwareRunsFromSpi(*r));
            r->dwLastError = 0;
            const size_t mark = Mark();
            EXPECT_EQ(EraseSpiSignature(0), 0u);
            EXPECT_EQ(CountLines("ctl hub 41 63 00 00 00 00 04 00 | 00 00 F0 00 -> ok", mark), 1u);
            EXPECT_EQ(CountLines("ctl hub 41 05", mark), 0u) << "no routine";
            const auto& lines = sim::Current().transcript.lines;
            size_t control = 0;
            for (size_t i = mark; i < lines.size(); ++i)
                if (lines[i].rfind("ctl hub 41 03 04 08 00 00 01 00 | ", 0) == 0) control = i;
            ASSERT_NE(control, 0u);
            EXPECT_TRUE(ParseHex(lines[control].substr(34, 2))[0] & 0x04) << lines[control];
            EXPECT_EQ(CountLines("ctl hub 41 03 0A 08 00 00 01 00 | 40 -> ok", control), 1u);
            EXPECT_EQ(Model().Resets(), 1);
            Reopen(hubs, config);
            EXPECT_FALSE(FirmwareRunsFromSpi(*hubs.GetHubRecord(0)));
            EXPECT_TRUE(Erased(Model().Flash().Memory().subspan(0xF000, 0x1000)));
        },
        BootableFlash(kFlash256K));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// With the controller enabled through the filter driver, the reset is the filter's enable command,
// whose result is the hub's last error; the controller's own reset is not sent.
TEST(SpiSignature, FilterEnabledHubIsResetWithTheEnableCommand) {
    const auto run = OnSpiHub(
        SpiHubConfig("W25X20", 4),
        [&](CHubClassVirtual&, HubRecord* r) {
            g_HubEnabledViaFilter = 1;
            const size_t mark = Mark();
            const uint32_t result = EraseSpiSignature(0);
            EXPECT_EQ(result, r->dwLastError);
            EXPECT_EQ(CountLines("ctl hub 41 03 04 08", mark), 1u);
            EXPECT_EQ(CountLines("ctl hub 41 03 0A 08", mark), 0u);
        },
        BootableFlash(kFlash256K));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Resetting device using VSM Hub Controller Enable command")) << run.log;
}

sim::FaultRule Corrupt(const char* call) {
    sim::FaultRule f = sim::FailCall(call);
    f.action = "corrupt";
    return f;
}

struct EraseFailure {
    const char* name;
    uint8_t chipType;
    sim::FaultRule fault;
    uint32_t code;
};
void PrintTo(const EraseFailure& c, std::ostream* os) { *os << c.name; }
class SignatureFailure : public ::testing::TestWithParam<EraseFailure> {};

// A failure before the erase runs: its code, no routine started, no reset; the hub keeps running
// from its flash.
TEST_P(SignatureFailure, StopsWithItsCodeAndNoReset) {
    const EraseFailure c = GetParam();
    const auto run = OnSpiHub(
        SpiHubConfig(c.chipType == 2 ? "W25X40" : "W25X20", c.chipType),
        [&](CHubClassVirtual&, HubRecord* r) {
            r->dwLastError = 0;
            const size_t mark = Mark();
            sim::Current().faults.Add(c.fault);
            EXPECT_EQ(EraseSpiSignature(0), c.code);
            EXPECT_EQ(r->dwLastError, c.code);
            EXPECT_EQ(CountLines("ctl hub 41 05 00 80 00 00 00 00 -> ok", mark), 0u);
            EXPECT_EQ(CountLines("ctl hub 41 03 0A 08", mark), 0u);
            Sleep(3 * sim::HubDevice::kRoutineWaitMs);
            EXPECT_EQ(Model().Resets(), 0);
            EXPECT_TRUE(Model().RunsFromSpi());
        },
        BootableFlash(c.chipType == 2 ? kFlash512K : kFlash256K));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

INSTANTIATE_TEST_SUITE_P(
    SpiSignature, SignatureFailure,
    ::testing::Values(
        EraseFailure{.name = "UploadFails", .chipType = 2, .fault = sim::FailCall("ctl:03"), .code = 0x1001},
        EraseFailure{.name = "ReadBackFails", .chipType = 2, .fault = sim::FailCall("ctl:04"), .code = 0x1001},
        EraseFailure{.name = "ReadBackDiffers", .chipType = 2, .fault = Corrupt("ctl:04"), .code = 0x100E},
        EraseFailure{.name = "MappingFails", .chipType = 2, .fault = sim::FailCall("ctl:03", 31, 2), .code = 0x100E},
        EraseFailure{.name = "StartFails", .chipType = 2, .fault = sim::FailCall("ctl:05"), .code = 0x100F},
        EraseFailure{.name = "RequestFails", .chipType = 4, .fault = sim::FailCall("ctl:63"), .code = 0x100F},
        // The signature is gone, but without the reset the hub keeps its old firmware.
        EraseFailure{.name = "ResetControlReadFails", .chipType = 4, .fault = sim::FailCall("ctl:04"), .code = 4}));

}  // namespace
