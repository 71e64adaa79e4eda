// Firmware into a hub's SPI flash through the service object: the image and the reset that starts
// it, a hub running from its flash waited for after its signature erase (back under another index,
// or never back), the control registers written only after a good read, a hub not found again for
// the final reset, and the size limits.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"
#include "tests/hubservices/spi/SpiServiceBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Replaces the hub's leaving of the bus by leaving it for good.
void NeverBack(const BenchHub& h) {
    sim::Machine& m = sim::Current();
    for (sim::usb::NodeId n = 1; n <= m.usb.Size(); ++n)
        if (m.usb.At(n).IsHub() && m.usb.At(n).model == h.model)
            HubModel(h).onLeaveBus = [&m, n](uint32_t) { m.usb.Unplug(n); };
}

sim::usb::NodeId HubNode(const BenchHub& h) {
    const auto& t = sim::Current().usb;
    for (sim::usb::NodeId n = 1; n <= t.Size(); ++n)
        if (t.At(n).IsHub() && t.At(n).model == h.model) return n;
    ADD_FAILURE() << "no node for " << h.model;
    return 0;
}

// A hub not running from its flash: the image, then 0x0804 bit 2 and the reset; it comes back
// running the new firmware. No wait, no listing before the writer.
TEST(ProgramSpiFile, WritesTheImageAndStartsItWithTheResetControlBit) {
    const Bytes fw = Firmware(0x10000);
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", fw);
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            ASSERT_FALSE(HubModel(kQhb6398).RunsFromSpi());
            const size_t mark = Mark();
            const uint64_t before = sim::Current().clock.NowMs();
            uint32_t final = 99;
            ASSERT_TRUE(GetL3Services().program_spi_file("fw.bin", index, 15000, false, &final));
            EXPECT_EQ(final, index);
            EXPECT_LT(sim::Current().clock.NowMs() - before, 5000u) << "no wait for a hub that was not reset";
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            EXPECT_EQ(FlashBytes(kQhb6398, 0, fw.size()), fw);
            EXPECT_EQ(FlashBytes(kQhb6398, 0x10000, 4), Hex("FF FF FF FF")) << "the configuration block stays";
            EXPECT_EQ(RequestsSince(kQhb6398, "41 03 04 08 00 00 01 00 | 04", mark), 1u);
            EXPECT_EQ(RequestsSince(kQhb6398, "41 03 0A 08 00 00 01 00 | 40", mark), 1u);
            EXPECT_EQ(HubModel(kQhb6398).Resets(), 1);
            ASSERT_NE(ReopenAfterReset(kQhb6398, index), 255);
            EXPECT_TRUE(HubModel(kQhb6398).RunsFromSpi());
        },
        SpiBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - SPI Flash Programming Passed \n")) << run.log;
    EXPECT_FALSE(Contains(run.log, "Code is running from SPI")) << run.log;
}

// A hub running from its flash loses its signature and restarts; another hub leaves meanwhile, so
// it comes back one index lower. The image, the control bit and the reset go to it there; the hub
// now at its old index gets nothing.
TEST(ProgramSpiFile, AHubBackUnderAnotherIndexIsProgrammedThere) {
    const Bytes old = Firmware(0x10000, 7), fw = Firmware(0x14000);
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", fw);
            const uint8_t index = OpenBenchHub(kQhb6396);
            ASSERT_EQ(index, 4);
            ASSERT_TRUE(HubModel(kQhb6396).RunsFromSpi());
            const std::string chain = GetHubInstance()->GetHubRecord(index)->szPortChain;
            const sim::usb::NodeId other = HubNode(kQhb6398);
            sim::Current().clock.Schedule(100, [other] { sim::Current().usb.Unplug(other); });
            const uint64_t before = sim::Current().clock.NowMs();
            uint32_t final = 99;
            ASSERT_TRUE(GetL3Services().program_spi_file("fw.bin", index, 15000, false, &final));
            ASSERT_EQ(final, 3u);
            EXPECT_GE(sim::Current().clock.NowMs() - before, 5000u) << "the first round sleeps a third";
            const HubRecord& r = *GetHubInstance()->GetHubRecord(3);
            EXPECT_EQ(chain, r.szPortChain);
            EXPECT_EQ(r.dwState, HUB_STATE_OPENED);
            EXPECT_EQ(r.dwLastError, 0u);
            EXPECT_EQ(FlashBytes(kQhb6396, 0, fw.size()), fw);
            EXPECT_NE(chain, GetHubInstance()->GetHubRecord(4)->szPortChain);
            EXPECT_NE(GetHubInstance()->GetHubRecord(4)->dwState, HUB_STATE_OPENED);
            EXPECT_EQ(HubModel(kQhb6396).Resets(), 2) << "the erase's and the final one";
        },
        SpiBench({}, {{"qhb6396", FlashWith(kFlash512K, old)}}));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - Code is running from SPI\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, " - Get all USB Hubs...\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, " - TlvnUsbOpen Success : hub index 3\n")) << run.log;
    EXPECT_FALSE(Contains(run.log, "Timeout time is exceeded")) << run.log;
}

// A hub that never comes back after the erase: rounds of a third of the time-out until it has
// passed on the clock, then a failure with last error 1; nothing is written or reset anywhere.
TEST(ProgramSpiFile, AHubNeverBackFailsWithOneAfterTheTimeOut) {
    const Bytes old = Firmware(0x10000, 7);
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", Firmware(0x10000));
            const uint8_t index = OpenBenchHub(kQhb6396);
            ASSERT_NE(index, 255);
            NeverBack(kQhb6396);
            const size_t mark = Mark();
            const uint64_t before = sim::Current().clock.NowMs();
            uint32_t final = 0;
            EXPECT_FALSE(GetL3Services().program_spi_file("fw.bin", index, 3000, false, &final));
            const uint64_t waited = sim::Current().clock.NowMs() - before;
            EXPECT_EQ(final, kNoHubIndex);
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(final), 1u);
            EXPECT_GE(waited, 3000u);
            EXPECT_LT(waited, 3000u + sim::HubDevice::kRoutineWaitMs * 3 + 2000u);
            // After the erase's own reset: no pass-through, no control write, no other reset.
            size_t after = mark;
            const auto& lines = sim::Current().transcript.lines;
            for (size_t i = mark; i < lines.size(); ++i)
                if (lines[i].find("qhb6396") != std::string::npos && lines[i].find("leaves") != std::string::npos)
                    after = i;
            for (const BenchHub& h : {kQhb6398, kQhb3198, kQhb6396}) {
                EXPECT_EQ(RequestsSince(h, "41 60", after), 0u) << h.model;
                EXPECT_EQ(RequestsSince(h, "41 03 04 08", after), 0u) << h.model;
                EXPECT_EQ(RequestsSince(h, "41 03 0A 08", after), 0u) << h.model;
            }
        },
        SpiBench({}, {{"qhb6396", FlashWith(kFlash512K, old)}}));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - WriteSPIFlash: Timeout time is exceeded after erase and reset 3000 ms\n"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, " - Failed to open the device\n")) << run.log;
}

// A time-out of 1 or 2 ms still ends: every round counts at least 1 ms.
TEST(ProgramSpiFile, ATinyTimeOutEnds) {
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", Firmware(0x10000));
            const uint8_t index = OpenBenchHub(kQhb6396);
            ASSERT_NE(index, 255);
            NeverBack(kQhb6396);
            uint32_t final = 0;
            EXPECT_FALSE(GetL3Services().program_spi_file("fw.bin", index, 2, false, &final));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(final), 1u);
        },
        SpiBench({}, {{"qhb6396", FlashWith(kFlash512K, Firmware(0x10000, 7))}}));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Timeout time is exceeded after erase and reset 2 ms")) << run.log;
}

// The read of 0x0804 before the final reset fails: nothing is written to the register, the hub is
// not reset, and the operation fails with the transfer's code.
TEST(ProgramSpiFile, AFailedResetControlReadWritesNothingAndFails) {
    const Bytes fw = Firmware(0x1000);
    // Which request-04 call of the hub reads 0x0804 at the end, found by a run without the fault.
    size_t nth = 0;
    auto probe = RunWithLog(
        [&] {
            WriteFile("fw.bin", fw);
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            ASSERT_TRUE(GetL3Services().program_spi_file("fw.bin", index, 15000, false));
            size_t reads = 0, at = 0;
            for (const auto& l : sim::Current().transcript.lines) {
                if (l.rfind("ctl qhb3198 C1 04 ", 0) != 0) continue;
                ++reads;
                if (l.rfind("ctl qhb3198 C1 04 04 08", 0) == 0) at = reads;
            }
            std::printf("NTH=%zu\n", at);
        },
        SpiBench());
    HF2_EXPECT_CHILD_PASSES(probe.child);
    const size_t pos = probe.child.out.find("NTH=");
    ASSERT_NE(pos, std::string::npos) << probe.child.out;
    nth = std::stoul(probe.child.out.substr(pos + 4));
    ASSERT_GT(nth, 0u);

    for (const uint32_t error : {31u, 0u}) {
        auto run = RunWithLog(
            [&] {
                WriteFile("fw.bin", fw);
                const uint8_t index = OpenBenchHub(kQhb3198);
                ASSERT_NE(index, 255);
                const size_t mark = Mark();
                EXPECT_FALSE(GetL3Services().program_spi_file("fw.bin", index, 15000, false));
                EXPECT_EQ(FlashBytes(kQhb3198, 0, fw.size()), fw) << "the image is written";
                EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), error ? 4u : 0xFFFFu);
                EXPECT_EQ(RequestsSince(kQhb3198, "41 03 04 08", mark), 0u);
                EXPECT_EQ(RequestsSince(kQhb3198, "41 03 0A 08", mark), 0u);
                EXPECT_EQ(HubModel(kQhb3198).Resets(), 0);
            },
            SpiBench({}, {}, [&](sim::Machine& m) {
                sim::FaultRule f = sim::FailCall("ctl:04@qhb3198", error, static_cast<int>(nth));
                m.faults.Add(f);
            }));
        HF2_EXPECT_CHILD_PASSES(run.child) << "error " << error;
    }
}

// The hub is no longer listed under its port chain once its flash is written (a listing made
// meanwhile finds it on another port): both firmware operations fail with 1 and reset no hub,
// neither it nor the hub now at its index.
TEST(SpiOperations, AHubNotFoundAgainAfterTheWriterIsNotReset) {
    const Bytes fw = Firmware(0x1000);
    for (int op = 0; op < 2; ++op) {
        auto run = RunWithLog(
            [&] {
                WriteFile("fw.bin", fw);
                WriteFile("x.cfg", WorkedBlock());
                const uint8_t index = OpenBenchHub(kQhb6398);
                ASSERT_NE(index, 255);
                ASSERT_FALSE(HubModel(kQhb6398).RunsFromSpi());
                sim::Current().clock.Schedule(
                    1, [index] { CopyField(GetHubInstance()->GetHubRecord(index)->szPortChain, std::string("9-9")); });
                const size_t mark = Mark();
                auto& s = GetL3Services();
                uint32_t final = 0;
                EXPECT_FALSE(op == 0 ? s.program_spi_file("fw.bin", index, 15000, false, &final)
                                     : s.ProgramSpiWithCfg("fw.bin", "x.cfg", index, 15000, false, &final));
                EXPECT_EQ(final, kNoHubIndex);
                EXPECT_EQ(s.GetTlvnUsbLastErr(final), 1u);
                EXPECT_EQ(FlashBytes(kQhb6398, 0, fw.size()), fw) << "the writer ran";
                for (const BenchHub& h : {kQhb6398, kQhb3198, kQhb6396}) {
                    EXPECT_EQ(RequestsSince(h, "41 03 04 08", mark), 0u) << h.model;
                    EXPECT_EQ(RequestsSince(h, "41 03 0A 08", mark), 0u) << h.model;
                    EXPECT_EQ(HubModel(h).Resets(), 0) << h.model;
                }
            },
            SpiBench());
        HF2_EXPECT_CHILD_PASSES(run.child) << "operation " << op;
        EXPECT_TRUE(Contains(run.log, " - SPI Flash Programming Passed \n")) << run.log;
        EXPECT_TRUE(Contains(run.log, " - Unable to reset the device\n")) << run.log;
    }
}

struct SizeCase {
    const char* name;
    long size;  // -1: no file
    uint32_t spiFileCode, withCfgCode;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
class FirmwareSize : public ::testing::TestWithParam<SizeCase> {};

// The image limit of both firmware operations; a refused file reaches nothing of the hub.
TEST_P(FirmwareSize, IsTestedBeforeTheHubIsTouched) {
    const SizeCase c = GetParam();
    auto run = RunWithLog(
        [&] {
            if (c.size >= 0) WriteFile("fw.bin", Firmware(static_cast<size_t>(c.size)));
            WriteFile("x.cfg", WorkedBlock());
            uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            auto& s = GetL3Services();
            for (int op = 0; op < 2; ++op) {
                const size_t mark = Mark();
                const bool ok = op == 0 ? s.program_spi_file("fw.bin", index, 15000, false)
                                        : s.ProgramSpiWithCfg("fw.bin", "x.cfg", index, 15000, false);
                const uint32_t code = op == 0 ? c.spiFileCode : c.withCfgCode;
                EXPECT_EQ(ok, code == 0) << op;
                EXPECT_EQ(s.GetTlvnUsbLastErr(index), code) << op;
                if (code != 0) {
                    EXPECT_EQ(RequestsSince(kQhb3198, "41 ", mark), 0u) << op;
                }
                if (ok) {
                    EXPECT_EQ(FlashBytes(kQhb3198, 0, static_cast<size_t>(c.size)),
                              Firmware(static_cast<size_t>(c.size)));
                    index = ReopenAfterReset(kQhb3198, index);
                    ASSERT_NE(index, 255);
                }
            }
        },
        SpiBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
}

INSTANTIATE_TEST_SUITE_P(
    SpiOperations, FirmwareSize,
    ::testing::Values(SizeCase{.name = "Full", .size = 0x20000, .spiFileCode = 0, .withCfgCode = 0},
                      SizeCase{.name = "OneMore", .size = 0x20001, .spiFileCode = 0x1002, .withCfgCode = 0x1002},
                      // An empty file is a failed read for both.
                      SizeCase{.name = "Empty", .size = 0, .spiFileCode = 0x1000, .withCfgCode = 0x1000},
                      SizeCase{.name = "Missing", .size = -1, .spiFileCode = 0x1000, .withCfgCode = 0x1000}),
    hf2test::CaseName());

// Every SPI operation refuses a QHB32XX hub without SPI flash before any file is read; a closed hub
// is refused with 3.
TEST(SpiOperations, RefuseAHubWithoutSpiFlashAndAClosedHub) {
    auto run = RunWithLog(
        [&] {
            auto& s = GetL3Services();
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            ASSERT_EQ(GetHubInstance()->GetHubRecord(index)->bSpiSupported, 0);
            const size_t mark = Mark();
            EXPECT_FALSE(s.program_spi_file("none.bin", index, 15000, false));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0x1014u);
            EXPECT_FALSE(s.ProgramSpiWithCfg("none.bin", "none.cfg", index, 15000, false));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0x1014u);
            EXPECT_FALSE(s.ProgramSpi(index, 15000, false, "none.bin", "none.cfg", "SN1"));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0x1014u);
            EXPECT_EQ(RequestsSince(kQhb3298, "", mark), 0u);
            EXPECT_EQ(g_CmdFlags.mergeIntoSpiImage, 0);

            const uint8_t other = OpenBenchHub(kQhb3198);
            s.TlvnUsbClose(other);
            EXPECT_FALSE(s.program_spi_file("none.bin", other, 15000, false));
            EXPECT_EQ(s.GetTlvnUsbLastErr(other), 3u);
            EXPECT_FALSE(s.ProgramSpiWithCfg("none.bin", "none.cfg", other, 15000, false));
            EXPECT_EQ(s.GetTlvnUsbLastErr(other), 3u);
        },
        SpiBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "program_spi_file : SPI programming is not supported for QHB3261")) << run.log;
    EXPECT_TRUE(Contains(run.log, "ProgramSpiWithCfg Failed: SPI programming is not supported for QHB3261")) << run.log;
}

}  // namespace
