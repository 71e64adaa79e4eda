// Register, PHY and data-port access against the controller model: the exact vendor requests, the
// retry and failure rules, every selector form, the page cache per MII address and the chip check.
#include <cstdio>

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "tests/driver/QenAdapterRun.h"
#include "tests/driver/RegisterTranscript.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::QenAdapterRun;

using drivertest::Cycle;
using drivertest::Cycles;
using drivertest::Requests;

// Bytes 4 and 5 of the set-up packet carry the register offset and bytes 6 and 7 the length, low
// byte first: offset 0x70 reads "70 00" and four bytes read "04 00". The data is little-endian
// too, so 0x11223344 travels as 44 33 22 11. The first byte gives the direction, 40 to the device
// and C0 from it.
TEST(RegisterAccess, ReadAndWriteAreExactVendorRequests) {
    QenAdapterRun run;
    run.WithAdapter([&](AdapterContext* a) {
        // The mark comes after the adapter is set up, so the two lines counted below are only this
        // test's own transfers.
        const size_t mark = run.Mark();
        EXPECT_EQ(WriteRegister(a, REG_SCRATCH, 0x11223344), 0u);
        ULONG v = 0;
        EXPECT_EQ(ReadRegister(a, REG_SCRATCH, &v), 0u);
        EXPECT_EQ(v, 0x11223344u);
        const auto lines = run.Transfers(mark);
        // An ASSERT returns from the lambda, which keeps lines[0] and lines[1] from being indexed
        // when a transfer did not happen.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "40 A0 00 00 70 00 04 00 | 44 33 22 11 -> ok 4");
        EXPECT_EQ(lines[1], "C0 A1 00 00 70 00 04 00 | 44 33 22 11 -> ok 4");
    });
}

// One fault on a register read and what it must leave behind: the result, the number of tries, the
// two adapter flags and the cost of the next read. The flags matter beyond the failing call,
// because a device marked gone gets no more requests.
struct ReadOutcome {
    const char* name;
    const char* action;  // the fault's action on the register read; "" a short answer of 2 bytes
    int nth;             // 0: every read
    // Set before the faulted read. FLAG_HALTING or FLAG_NET_DETACHED keeps a failed read from
    // being recorded as a hardware error.
    ULONG flagsBefore;
    ULONG result;
    // Register reads made by the one call, retries included; a call that gives up has made three
    // unless the device is gone.
    size_t requests;
    bool hardwareError, gone;
    size_t nextRequests;  // of the read that follows
};
// googletest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const ReadOutcome& o, std::ostream* os) { *os << o.name; }
class RegisterReadOutcome : public ::testing::TestWithParam<ReadOutcome> {};

// The first read runs under the fault and the second after the fault is cleared, so the second
// count shows only what the first read's flags changed. After "gone" it is 0; in the other cases
// it is 1, even when a hardware error was recorded.
TEST_P(RegisterReadOutcome, FollowsTheRetryAndFailureRules) {
    const ReadOutcome& o = GetParam();
    QenAdapterRun run;
    run.WithAdapter([&](AdapterContext* a) {
        SetFlags(a, o.flagsBefore);
        if (*o.action) {
            sim::FaultRule rule = sim::FailCall("qen:ctl:a1", 0, o.nth);
            rule.action = o.action;
            run.machine.faults.Add(rule);
        } else {
            // Two bytes of the four asked for arrive. The transfer itself succeeds, so this checks
            // that the driver compares the length and treats a short register as a failed try.
            run.machine.faults.Add(sim::ShortCall("qen:ctl:a1", 2, o.nth));
        }
        const uint64_t t0 = run.kernel.NowMs();
        size_t mark = run.Mark();
        // A starting value that is neither 0 nor a likely answer, so the check for 0 below proves
        // that the failing read cleared the output.
        ULONG v = 0xDEAD;
        EXPECT_EQ(ReadRegister(a, REG_CHIP_ID, &v), o.result);
        if (o.result) {
            EXPECT_EQ(v, 0u);
        }
        EXPECT_EQ(Requests(run, mark).size(), o.requests);
        // A failure after three tries sets this flag for a stall or a short answer, but not for a
        // time-out, and not while the adapter is halting or detached from the network.
        EXPECT_EQ(TestFlags(a, FLAG_HARDWARE_ERROR), o.hardwareError);
        EXPECT_EQ(TestFlags(a, FLAG_DEVICE_GONE), o.gone);
        // The time is read from the simulated kernel's clock, so the full wait of all three tries
        // can be checked exactly: a shorter time would mean a lost retry, a longer one a delay
        // added between tries.
        if (std::string(o.action) == "timeout") {
            EXPECT_EQ(run.kernel.NowMs() - t0, 15000u);  // 3 x 5 s
        }
        run.machine.faults.Clear();
        // Moved forward so that the requests of the faulted read are not counted again.
        mark = run.Mark();
        ReadRegister(a, REG_CHIP_ID, &v);
        EXPECT_EQ(Requests(run, mark).size(), o.nextRequests);
    });
}

// With nth 0 every try fails and the call gives up after the third. With nth 1 only the first
// fails: a short answer is then made good by the second try, giving 2 requests and result 0, while
// "gone" ends the call at once with 1 request. The two stall cases with a flag set beforehand
// differ from StallThreeTimes only in hardwareError.
INSTANTIATE_TEST_SUITE_P(Driver, RegisterReadOutcome,
                         ::testing::Values(ReadOutcome{.name = "ShortAnswerThreeTimes",
                                                       .action = "",
                                                       .nth = 0,
                                                       .flagsBefore = 0,
                                                       .result = 1,
                                                       .requests = 3,
                                                       .hardwareError = true,
                                                       .gone = false,
                                                       .nextRequests = 1},
                                           ReadOutcome{.name = "ShortOnceThenRight",
                                                       .action = "",
                                                       .nth = 1,
                                                       .flagsBefore = 0,
                                                       .result = 0,
                                                       .requests = 2,
                                                       .hardwareError = false,
                                                       .gone = false,
                                                       .nextRequests = 1},
                                           ReadOutcome{.name = "TimeoutThreeTimes",
                                                       .action = "timeout",
                                                       .nth = 0,
                                                       .flagsBefore = 0,
                                                       .result = 1,
                                                       .requests = 3,
                                                       .hardwareError = false,
                                                       .gone = false,
                                                       .nextRequests = 1},
                                           ReadOutcome{.name = "Unplugged",
                                                       .action = "gone",
                                                       .nth = 1,
                                                       .flagsBefore = 0,
                                                       .result = 1,
                                                       .requests = 1,
                                                       .hardwareError = false,
                                                       .gone = true,
                                                       .nextRequests = 0},
                                           ReadOutcome{.name = "StallWhileHalting",
                                                       .action = "stall",
                                                       .nth = 0,
                                                       .flagsBefore = FLAG_HALTING,
                                                       .result = 1,
                                                       .requests = 3,
                                                       .hardwareError = false,
                                                       .gone = false,
                                                       .nextRequests = 1},
                                           ReadOutcome{.name = "StallWhileNetDetached",
                                                       .action = "stall",
                                                       .nth = 0,
                                                       .flagsBefore = FLAG_NET_DETACHED,
                                                       .result = 1,
                                                       .requests = 3,
                                                       .hardwareError = false,
                                                       .gone = false,
                                                       .nextRequests = 1},
                                           ReadOutcome{.name = "StallThreeTimes",
                                                       .action = "stall",
                                                       .nth = 0,
                                                       .flagsBefore = 0,
                                                       .result = 1,
                                                       .requests = 3,
                                                       .hardwareError = true,
                                                       .gone = false,
                                                       .nextRequests = 1}),
                         hf2test::CaseName());

// The failure comes before any transfer, so the transcript stays empty. It still counts as a
// hardware error, and there are no retries to see because no request is ever sent.
TEST(RegisterAccess, WithoutAUsbDeviceFailsAtOnceAsADataError) {
    QenAdapterRun run;
    run.WithAdapter(
        [&](AdapterContext* a) {
            const size_t mark = run.Mark();
            ULONG v = 1;
            EXPECT_EQ(ReadRegister(a, REG_CHIP_ID, &v), 1u);
            EXPECT_TRUE(TestFlags(a, FLAG_HARDWARE_ERROR));
            EXPECT_TRUE(run.Transfers(mark).empty());
        },
        false);
}

// A block read is stricter than a register read in one way and milder in another: a short answer
// fails the call at the first try, and it leaves FLAG_HARDWARE_ERROR clear.
TEST(VendorBlock, ReadsExactlyTheLengthAskedFor) {
    auto config = drivertest::DefaultQen();
    config.usbPhyStatistics[0] = 0x01020304;
    QenAdapterRun run(config);
    run.WithAdapter([&](AdapterContext* a) {
        UCHAR block[64] = {};
        EXPECT_EQ(ReadVendorBlock(a, VendorRequestGetUsbPhyStatistics, block, 64), 0u);
        // The counter 0x01020304 arrives low byte first, so the block starts with 4.
        EXPECT_EQ(block[0], 4);
        // The first 23 characters are the eight set-up bytes with the spaces between them. The
        // length field "40 00" is 0x0040, the 64 bytes asked for.
        EXPECT_EQ(run.Transfers().back().substr(0, 23), "C0 A3 00 00 00 00 40 00");
        // Four bytes fewer than the 64 asked for.
        run.machine.faults.Add(sim::ShortCall("qen:ctl:a3", 60));
        const size_t mark = run.Mark();
        EXPECT_EQ(ReadVendorBlock(a, VendorRequestGetUsbPhyStatistics, block, 64), 1u);
        EXPECT_EQ(run.Transfers(mark).size(), 1u);  // no retry
        // 47 counters of four bytes each make 188 bytes.
        UCHAR stats[188];
        EXPECT_EQ(ReadVendorBlock(a, VendorRequestGetStatistics, stats, 188), 0u);
        EXPECT_EQ(AdapterFlags(a) & FLAG_HARDWARE_ERROR, 0u);
    });
}

// A chip the model reports, the identifier set in the adapter and the power state, with the
// verdict expected from CheckChipId.
struct ChipCase {
    const char* name;
    uint16_t chip;
    // Accepts one further chip besides the known ones. Zero means not set and must not match a
    // chip that reports 0x0000, which ZeroChipIdRegNotSet checks.
    ULONG idReg;
    // Any state but 0 makes the check fail without touching the device.
    ULONG powerState;
    bool result;
};
void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }
class ChipCheck : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipCheck, KnowsTheFamilyAndTheConfiguredId) {
    const ChipCase& c = GetParam();
    auto config = drivertest::DefaultQen();
    config.chipId = c.chip;
    // A non-zero low half shows that the verdict rests on the high half alone, and that the stored
    // value keeps both.
    config.chipIdLow = 0x00A5;
    QenAdapterRun run(config);
    run.WithAdapter([&](AdapterContext* a) {
        a->IdReg = c.idReg;
        a->devicePowerState = c.powerState;
        const size_t mark = run.Mark();
        EXPECT_EQ(CheckChipId(a), c.result);
        EXPECT_EQ(run.Transfers(mark).size(), c.powerState ? 0u : 1u);
        // The value read is stored even when the chip is refused: OtherChip ends with 0x555500A5
        // in chipIdValue and result false. When powered down nothing is read, so there is no value
        // to compare.
        if (!c.powerState) {
            EXPECT_EQ(a->chipIdValue, ULONG{c.chip} << 16 | 0xA5);
        }
    });
}

// PoweredDown uses 0x1207, which is accepted in state 0, so its refusal can come only from the
// power state. ConfiguredId and OtherChip likewise share a chip and differ only in idReg.
INSTANTIATE_TEST_SUITE_P(
    Driver, ChipCheck,
    ::testing::Values(
        ChipCase{.name = "Qen1200", .chip = 0x1200, .idReg = 0, .powerState = 0, .result = true},
        ChipCase{.name = "Qen1207", .chip = 0x1207, .idReg = 0, .powerState = 0, .result = true},
        ChipCase{.name = "Qen120A", .chip = 0x120A, .idReg = 0, .powerState = 0, .result = true},
        ChipCase{.name = "Qen1230", .chip = 0x1230, .idReg = 0, .powerState = 0, .result = true},
        ChipCase{.name = "ConfiguredId", .chip = 0x5555, .idReg = 0x5555, .powerState = 0, .result = true},
        ChipCase{.name = "OtherChip", .chip = 0x5555, .idReg = 0, .powerState = 0, .result = false},
        ChipCase{.name = "ZeroChipIdRegNotSet", .chip = 0x0000, .idReg = 0, .powerState = 0, .result = false},
        ChipCase{.name = "PoweredDown", .chip = 0x1207, .idReg = 0, .powerState = 3, .result = false}),
    hf2test::CaseName());

// A PHY at MII address 1 of a paged model (pages, test and token-ring pages, MMD).
class PhyAccess : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the page cache, the fault rules and the
    // model's registers start afresh.
    QenAdapterRun run;
    void Run(const std::function<void(AdapterContext*)>& fn) {
        run.WithAdapter([&](AdapterContext* a) {
            // Selectors whose top byte names no address go to this one; the expected cycles with
            // phy 1 depend on it.
            a->PHYAddress = 1;
            fn(a);
        });
    }
};

// A plain selector holds the page in its upper half and the register in its lower: 0x00010005 is
// register 5 on page 1. Register 31 selects the page. Five cycles are expected for three reads:
// select 1 and read, read again without a select, then select 0 and read register 1.
TEST_F(PhyAccess, ThePageIsSelectedOnlyWhenItChanges) {
    Run([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        ULONG v = 0;
        EXPECT_EQ(ReadPhyRegister(a, 0x00010005, &v), 0u);
        EXPECT_EQ(ReadPhyRegister(a, 0x00010005, &v), 0u);
        EXPECT_EQ(ReadPhyRegister(a, 0x00000001, &v), 0u);
        EXPECT_EQ(Cycles(run, mark), (std::vector<Cycle>{{.phy = 1, .reg = 31, .write = true, .data = 1},
                                                         {.phy = 1, .reg = 5, .write = false, .data = 0},
                                                         {.phy = 1, .reg = 5, .write = false, .data = 0},
                                                         {.phy = 1, .reg = 31, .write = true, .data = 0},
                                                         {.phy = 1, .reg = 1, .write = false, .data = 0}}));
        // The same accesses one level lower, as the register requests that make up each MII cycle.
        const auto r = Requests(run, mark);
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r[1].index, REG_MII_ACCESS);
        EXPECT_EQ(r[1].value, 0xFC3u);
    });
}

// Each PHY holds its own page register, so one cached page for all addresses would be wrong as
// soon as two are used. Here the top byte of the selector, 0x02, names address 2 in place of the
// adapter's PHYAddress.
TEST_F(PhyAccess, ThePageCacheIsKeptPerMiiAddress) {
    Run([&](AdapterContext* a) {
        ULONG v = 0;
        EXPECT_EQ(ReadPhyRegister(a, 0x00010005, &v), 0u);  // address 1 on page 1
        const size_t mark = run.Mark();
        // Address 2 is still on page 0: its register 5 is read without a page write, and a page-1
        // access there selects page 1 there too.
        ReadPhyRegister(a, 0x02000005, &v);
        ReadPhyRegister(a, 0x02010005, &v);
        EXPECT_EQ(Cycles(run, mark), (std::vector<Cycle>{{.phy = 2, .reg = 5, .write = false, .data = 0},
                                                         {.phy = 2, .reg = 31, .write = true, .data = 1},
                                                         {.phy = 2, .reg = 5, .write = false, .data = 0}}));
        EXPECT_EQ(a->cachedPage[1], 1u);
        EXPECT_EQ(a->cachedPage[2], 1u);
    });
}

// A caller may write register 31 directly. If the cache did not follow, a later access to page 0
// would skip its select and reach page 2 instead.
TEST_F(PhyAccess, AWriteOfThePageRegisterMovesTheCache) {
    Run([&](AdapterContext* a) {
        EXPECT_EQ(WritePhyRegister(a, 0x0000001F, 2), 0u);  // page 0, register 31 := 2
        EXPECT_EQ(a->cachedPage[1], 2u);
        const size_t mark = run.Mark();
        ULONG v = 0;
        ReadPhyRegister(a, 0x00020004, &v);  // page 2: already selected
        EXPECT_EQ(Cycles(run, mark), (std::vector<Cycle>{{.phy = 1, .reg = 4, .write = false, .data = 0}}));
    });
}

// The wide form takes its high half from the next register. For 30 that would be the page
// register, and for 31 a register 32, which MII does not have. Both are refused before any cycle.
TEST_F(PhyAccess, TheWideFormIsRefusedForRegisters30And31) {
    Run([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        ULONG v = 7;
        EXPECT_EQ(ReadPhyRegister(a, 0x8000001E, &v), 1u);
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(WritePhyRegister(a, 0x8000001F, 0x10001), 1u);
        EXPECT_TRUE(Cycles(run, mark).empty());
        // A refused write must not move the cache, or later accesses would trust a page that was
        // never selected.
        EXPECT_EQ(a->cachedPage[1], 0u);
    });
}

// Bit 31 of the selector asks for 32 bits: the named register gives bits 0 to 15 and the next one
// bits 16 to 31. Page 0 is already selected, so no page write comes first.
TEST_F(PhyAccess, WideFormReadsTheNextRegisterForTheHighHalf) {
    Run([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        ULONG v = 0;
        EXPECT_EQ(ReadPhyRegister(a, 0x80000002, &v), 0u);  // identifiers 2 and 3
        EXPECT_EQ(v, ULONG{sim::PhyIdRegister2(run.model->Config().phy)} |
                         ULONG{sim::PhyIdRegister3(run.model->Config().phy)} << 16);
        EXPECT_EQ(Cycles(run, mark), (std::vector<Cycle>{{.phy = 1, .reg = 2, .write = false, .data = 0},
                                                         {.phy = 1, .reg = 3, .write = false, .data = 0}}));
    });
}

// Bit 30 selects an MMD register and bit 31 the wide form, so 0xC007003C is device 7, register 60,
// together with 61. Each half takes four cycles: the device into register 13, the address into 14,
// 0x4007 into 13 to switch to data, then the read of 14. The second half sends its address anew
// instead of relying on an increment.
TEST_F(PhyAccess, MmdWideReadUsesTwoAddressPhases) {
    Run([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        ULONG v = 0;
        EXPECT_EQ(ReadPhyRegister(a, 0xC007003C, &v), 0u);
        EXPECT_EQ(Cycles(run, mark), (std::vector<Cycle>{{.phy = 1, .reg = 13, .write = true, .data = 7},
                                                         {.phy = 1, .reg = 14, .write = true, .data = 60},
                                                         {.phy = 1, .reg = 13, .write = true, .data = 0x4007},
                                                         {.phy = 1, .reg = 14, .write = false, .data = 0},
                                                         {.phy = 1, .reg = 13, .write = true, .data = 7},
                                                         {.phy = 1, .reg = 14, .write = true, .data = 61},
                                                         {.phy = 1, .reg = 13, .write = true, .data = 0x4007},
                                                         {.phy = 1, .reg = 14, .write = false, .data = 0}}));
        // The narrow MMD functions take device and register as separate arguments; the round trip
        // shows that both address the same place.
        EXPECT_EQ(WriteMmdRegister(a, 3, 20, 0x1234), 0u);
        ULONG back = 0;
        EXPECT_EQ(ReadMmdRegister(a, 3, 20, &back), 0u);
        EXPECT_EQ(back, 0x1234u);
    });
}

// The 24-bit value is split over two registers on page 0x52B5: 0xAB1234 puts 0x1234 in 17 and 0xAB
// in 18. Both must be in place before the command goes to register 16, since that write starts the
// transfer. The read's command differs from the write's by 0x2000.
TEST_F(PhyAccess, TokenRingRoundTripThroughItsPage) {
    Run([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        EXPECT_EQ(WriteTokenRingRegister(a, 1, 8, 0xAB1234), 0u);
        ULONG v = 0;
        EXPECT_EQ(ReadTokenRingRegister(a, 1, 8, &v), 0u);
        EXPECT_EQ(v, 0xAB1234u);
        const auto c = Cycles(run, mark);
        ASSERT_GE(c.size(), 5u);
        EXPECT_EQ(c[0], (Cycle{.phy = 1, .reg = 31, .write = true, .data = 0x52B5}));
        EXPECT_EQ(c[1], (Cycle{.phy = 1, .reg = 17, .write = true, .data = 0x1234}));
        EXPECT_EQ(c[2], (Cycle{.phy = 1, .reg = 18, .write = true, .data = 0xAB}));
        EXPECT_EQ(c[3], (Cycle{.phy = 1, .reg = 16, .write = true, .data = 0x8F90}));
        EXPECT_EQ(
            c[5],
            (Cycle{.phy = 1, .reg = 16, .write = true, .data = 0xAF90}));  // the read, after the write's check of 16
    });
}

// A token-ring read is several MII cycles through one shared set of registers. If two readers'
// cycles mixed, one would fetch the other's value or half of it. The seeds vary how the contexts
// interleave, and the two distinct values make a mix-up visible.
TEST(PhyConcurrency, TwoContextsReadingTokenRingRegistersGetTheirOwnValues) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        QenAdapterRun seeded(drivertest::DefaultQen(), 0x0300, seed);
        seeded.WithAdapter([&](AdapterContext* a) {
            a->PHYAddress = 1;
            ASSERT_EQ(WriteTokenRingRegister(a, 0, 1, 0x111111), 0u);
            ASSERT_EQ(WriteTokenRingRegister(a, 2, 2, 0x222222), 0u);
            ULONG got[2] = {};
            std::vector<uint64_t> ids;
            // The index is captured by value, because the loop has moved on by the time a reader
            // runs; got is shared by reference, one element to each reader.
            for (int i = 0; i < 2; ++i)
                ids.push_back(seeded.kernel.Sched().Spawn(
                    "reader", sim::kernel::ContextKind::WorkItem, sim::kernel::Irql::Passive, [a, i, &got] {
                        // Reader 0 uses (0, 1) and reader 1 uses (2, 2), the registers written
                        // above. Repeating the read gives more points where the two can overlap;
                        // the value of the last one is checked.
                        for (int n = 0; n < 3; ++n) ReadTokenRingRegister(a, i ? 2 : 0, i ? 2 : 1, &got[i]);
                    }));
            // Sleeping lets the scheduler run the readers. Both must have finished before got is
            // checked, and before it goes out of scope while they still hold a reference to it.
            for (auto id : ids)
                while (!seeded.kernel.Sched().Finished(id)) seeded.kernel.Sleep(1000);
            EXPECT_EQ(got[0], 0x111111u) << "seed " << seed;
            EXPECT_EQ(got[1], 0x222222u) << "seed " << seed;
        });
    }
}

// Both directions are refused before the first USB transfer, and the read still clears its output:
// v goes from 9 to 0.
TEST_F(PhyAccess, MdioDisable3RefusesEveryAccess) {
    Run([&](AdapterContext* a) {
        a->MdioDisable = 3;
        const size_t mark = run.Mark();
        ULONG v = 9;
        EXPECT_EQ(ReadPhyRegister(a, 1, &v), 1u);
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(WritePhyRegister(a, 0, 0x8000), 1u);
        EXPECT_TRUE(run.Transfers(mark).empty());
    });
}

// MII access is polled through register reads, so a fault on those reaches the poll. The failed
// cycle must leave nothing behind: once the fault is gone, the same read returns the PHY's
// identifier.
TEST_F(PhyAccess, PollsThatTimeOutFailTheCycleWithoutHardwareError) {
    Run([&](AdapterContext* a) {
        sim::FaultRule timeout = sim::FailCall("qen:ctl:a1", 0, 0);
        timeout.action = "timeout";
        USHORT v = 0;
        run.machine.faults.Add(timeout);
        EXPECT_EQ(MiiRead(a, 1, 2, &v), 1u);  // every poll timed out
        EXPECT_FALSE(TestFlags(a, FLAG_HARDWARE_ERROR));
        run.machine.faults.Clear();
        EXPECT_EQ(MiiRead(a, 1, 2, &v), 0u);
        EXPECT_EQ(v, sim::PhyIdRegister2(run.model->Config().phy));
    });
}

// The adapter's PHYAddress is 1, yet with this revisionWord a page-4 selector goes to address 16,
// page select included.
TEST_F(PhyAccess, PageFourGoesToAddress16OnRevisionChips) {
    Run([&](AdapterContext* a) {
        a->revisionWord = 0x23;
        const size_t mark = run.Mark();
        ULONG v = 0;
        ReadPhyRegister(a, 0x00040010, &v);
        // The same lower 24 bits with bit 30 set: the 4 is now an MMD device, not a page, so the
        // access stays at address 1.
        ReadPhyRegister(a, 0x40040010, &v);  // the MMD form is not redirected
        const auto c = Cycles(run, mark);
        ASSERT_GE(c.size(), 3u);
        EXPECT_EQ(c[0], (Cycle{.phy = 16, .reg = 31, .write = true, .data = 4}));
        EXPECT_EQ(c[1], (Cycle{.phy = 16, .reg = 16, .write = false, .data = 0}));
        EXPECT_EQ(c[2].phy, 1u);
    });
}

// Link status in register 1 latches low: after a lost link the first read reports the loss and the
// second the present state. A single read could report a link as down that is already up again.
TEST_F(PhyAccess, ReadPhyStatusReadsRegisterOneTwice) {
    Run([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        ULONG v = 0;
        EXPECT_EQ(ReadPhyStatus(a, &v), 0u);
        EXPECT_EQ(Cycles(run, mark), (std::vector<Cycle>{{.phy = 1, .reg = 1, .write = false, .data = 0},
                                                         {.phy = 1, .reg = 1, .write = false, .data = 0}}));
    });
}

// The plain functions reach words 0 to 127 and the high ones words 0 to 15 of the part that
// follows, so high word 15 is RAM word 128 + 15 = 143.
TEST(DataPort, WordsReachTheRamAndTheBoundsHold) {
    QenAdapterRun run;
    run.WithAdapter([&](AdapterContext* a) {
        EXPECT_EQ(WriteDataPort(a, 5, 0xCAFEF00D), 0u);
        ULONG v = 0;
        EXPECT_EQ(ReadDataPort(a, 5, &v), 0u);
        EXPECT_EQ(v, 0xCAFEF00Du);
        EXPECT_EQ(WriteDataPortHigh(a, 15, 0x12345678), 0u);
        EXPECT_EQ(run.model->DataPortRam()[143], 0x12345678u);
        // A copy of the contents, so that the comparison at the end shows whether a refused write
        // changed any word.
        const std::vector<uint32_t> before(run.model->DataPortRam().begin(), run.model->DataPortRam().end());
        // The first index past each range is tried. Word 128 exists in the RAM, but the plain
        // functions must still refuse it.
        EXPECT_EQ(WriteDataPortHigh(a, 16, 1), 1u);
        EXPECT_EQ(WriteDataPort(a, 128, 1), 1u);
        EXPECT_EQ(ReadDataPort(a, 128, &v), 1u);
        EXPECT_EQ(std::vector<uint32_t>(run.model->DataPortRam().begin(), run.model->DataPortRam().end()), before);
    });
}

}  // namespace
