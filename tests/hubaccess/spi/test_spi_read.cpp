// Reading the SPI flash on each road: exact bytes over windows and their boundaries, nothing
// written past the range, the last byte of the range read, and the hub given back as it was.
#include <gtest/gtest.h>

#include <string>

#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "tests/hubaccess/SpiBench.h"

using namespace hf2test;

namespace {

// The fill value for the whole buffer, so a byte the read skips and a byte it writes too far both
// show against it.
constexpr uint8_t kGuard = 0xA5;
// The largest window expected here is 1 KiB, so a complete window written too far still lands
// inside the guard and not outside the buffer.
constexpr size_t kGuardSize = 2048;  // more than any window

// Reads [first, last] into a buffer that holds exactly the range, followed by guard bytes.
struct RangeRead {
    // Zero for success, otherwise the error code that the passed-in read returned.
    uint32_t result = 0;
    Bytes data, guard;
};
// Read is any callable that takes the destination pointer and returns a code, so one helper serves
// both the successful reads and the failing ones.
template <typename Read>
RangeRead ReadRange(uint32_t first, uint32_t last, Read read) {
    // Both ends are inclusive: 0x001FF to 0x003FE gives 0x200, or 512 bytes. The subtraction is
    // unsigned, so callers must not pass a last address below the first.
    const size_t n = last - first + 1;
    Bytes buf(n + kGuardSize, kGuard);
    RangeRead out;
    out.result = read(buf.data());
    out.data.assign(buf.begin(), buf.begin() + n);
    out.guard.assign(buf.begin() + n, buf.end());
    return out;
}

struct ReadCase {
    SpiRoad road;
    uint32_t first, last;
    size_t transfers;  // fast reads, code-memory pieces or routine windows
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    char b[64];
    std::snprintf(b, sizeof b, "%s %05X-%05X", RoadName(c.road), c.first, c.last);
    *os << b;
}
class ReadExact : public ::testing::TestWithParam<ReadCase> {};

// Counts the transfers of a road from the recorded requests, so the transcript must hold nothing
// but the read under test.
size_t TransfersOf(SpiRoad road) {
    switch (road) {
        case SpiRoad::PassThrough:
            // The value 05 02 is 0x0205, or 517 bytes in one transaction: the 5 bytes sent
            // (command 0B, three address bytes and a dummy) and 512 bytes of data. The length 05
            // 00 covers just the bytes sent.
            return Requests("41 61 05 02 00 00 05 00 | 0B").size();
        case SpiRoad::Chip2Routine:
            // The routine is started once for each window, so the starts count the windows.
            return Requests("41 05 00 80").size();
        case SpiRoad::Chip4Code:
            // The lower 64 KiB are read with request 04 and the rest with request 65, so a range
            // across 0x10000 shows up in both counts.
            return Requests("C1 04").size() + Requests("C1 65").size();
    }
    return 0;
}

// Goes through read_spi_memory, which picks the road itself. The number of transfers shows that
// the expected road was taken and that the range was cut where it should be.
TEST_P(ReadExact, GivesTheFlashBytesOfTheRangeAndNoMore) {
    const ReadCase c = GetParam();
    const LogRun run = OnSpiHub({c.road, "W25X40"}, [&](CHubClassVirtual&, HubRecord& r) {
        Model().Xdata()[0x0844] = 0x12;
        Model().Xdata()[0x0845] = 0x34;
        const uint8_t status = Model().Flash().Status();
        // Drops the requests made while the bench was set up, so the count below covers this read
        // alone.
        sim::Current().transcript.lines.clear();
        // read_spi_memory only says whether it succeeded. The lambda turns that into a code,
        // taking the last error on failure, so a failing case shows its cause.
        const RangeRead got = ReadRange(
            c.first, c.last, [&](uint8_t* d) { return read_spi_memory(0, c.first, c.last, d) ? 0u : r.dwLastError; });
        EXPECT_EQ(got.result, 0u);
        EXPECT_EQ(got.data, FlashBytes(c.first, c.last));
        // The guard must be untouched even when the last window is only partly wanted: a one-byte
        // range still needs a full transfer, and the surplus must not reach the caller's buffer.
        EXPECT_EQ(got.guard, Bytes(kGuardSize, kGuard)) << "written past the range";
        EXPECT_EQ(TransfersOf(c.road), c.transfers);
        EXPECT_FALSE(Model().PassThrough());
        EXPECT_EQ(Model().Flash().Status(), status) << "the flash's protection as it was";
        EXPECT_EQ(Model().Xdata()[0x0844], 0x12);
        EXPECT_EQ(Model().Xdata()[0x0845], 0x34);
        EXPECT_EQ(Model().MemorySpace(), 0) << "XDATA selected again";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// The pairs sit on the boundaries. From 0x001FF, 512 bytes take one fast read and 513 take two, so
// windows start at the first address and are not aligned. 0x07F00 to 0x08100 is 513 bytes and
// would fit one 1 KiB window, but the bank edge at 0x8000 splits it. In the same way 0x0FFFF to
// 0x10000 is two bytes in two transfers. The full 128 KiB take 128 windows.
INSTANTIATE_TEST_SUITE_P(SpiFlash, ReadExact,
                         ::testing::Values(
                             // Pass-through: 512 bytes per fast read.
                             ReadCase{.road = SpiRoad::PassThrough, .first = 0x10000, .last = 0x107FF, .transfers = 4},
                             ReadCase{.road = SpiRoad::PassThrough, .first = 0x00000, .last = 0x00000, .transfers = 1},
                             ReadCase{.road = SpiRoad::PassThrough, .first = 0x001FF, .last = 0x003FF, .transfers = 2},
                             ReadCase{.road = SpiRoad::PassThrough, .first = 0x001FF, .last = 0x003FE, .transfers = 1},
                             ReadCase{.road = SpiRoad::PassThrough, .first = 0x00123, .last = 0x00722, .transfers = 3},
                             ReadCase{.road = SpiRoad::PassThrough, .first = 0x7FDFF, .last = 0x7FFFF, .transfers = 2},
                             // SRAM routine: 1 KiB windows, none crossing a 32 KiB code bank.
                             ReadCase{.road = SpiRoad::Chip2Routine, .first = 0x10000, .last = 0x107FF, .transfers = 2},
                             ReadCase{.road = SpiRoad::Chip2Routine, .first = 0x07C00, .last = 0x083FF, .transfers = 2},
                             ReadCase{.road = SpiRoad::Chip2Routine, .first = 0x07F00, .last = 0x08100, .transfers = 2},
                             ReadCase{.road = SpiRoad::Chip2Routine, .first = 0x00005, .last = 0x00005, .transfers = 1},
                             ReadCase{.road = SpiRoad::Chip2Routine, .first = 0x1FFFC, .last = 0x1FFFF, .transfers = 1},
                             ReadCase{
                                 .road = SpiRoad::Chip2Routine, .first = 0x00000, .last = 0x1FFFF, .transfers = 128},
                             // Code memory: 1 KiB pieces, switching to the upper read at 0x10000.
                             ReadCase{.road = SpiRoad::Chip4Code, .first = 0x0FC00, .last = 0x103FF, .transfers = 2},
                             ReadCase{.road = SpiRoad::Chip4Code, .first = 0x0FFFF, .last = 0x10000, .transfers = 2},
                             ReadCase{.road = SpiRoad::Chip4Code, .first = 0x0FE00, .last = 0x10200, .transfers = 2},
                             ReadCase{.road = SpiRoad::Chip4Code, .first = 0x00000, .last = 0x00000, .transfers = 1},
                             ReadCase{.road = SpiRoad::Chip4Code, .first = 0x1FC00, .last = 0x1FFFF, .transfers = 1}));

TEST(SpiReadWire, PassThroughSequenceAndSramParameterBlocks) {
    // This part's family carries the global unlock mode, so the check below that no 98 is sent has
    // a meaning here.
    LogRun run = OnSpiHub({SpiRoad::PassThrough, "KFS64QVXXXX"}, [&](CHubClassVirtual&, HubRecord&) {
        Bytes d(0x800);
        ASSERT_EQ(read_spi_flash_pass_through(0, d.data(), 0x10000, 0x107FF), 0u);
        const auto reads = Requests("41 61 05 02 00 00 05 00 | 0B");
        ASSERT_EQ(reads.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            char want[64];
            // Each fast read moves on by 0x200, which raises the middle address byte by 2:
            // 0x10000, 0x10200, 0x10400, 0x10600. The last 00 is the dummy byte that a fast read
            // needs before its data.
            std::snprintf(want, sizeof want, "0B 01 %02X 00 00", unsigned(i * 2));
            EXPECT_TRUE(Contains(reads[i], want)) << reads[i];
        }
        EXPECT_EQ(Requests("C1 04 10 4A 00 00 05 02").size(), 5u) << "each fast read's response and the closing one";
        // One entry and one exit for all four fast reads: the pass-through stays on for the whole
        // range.
        EXPECT_EQ(Requests("41 60").size(), 1u);
        EXPECT_EQ(Requests("41 62").size(), 1u);
        EXPECT_EQ(Requests("41 61 01 00 00 00 01 00 | 98").size(), 0u) << "a read unlocks nothing";
        EXPECT_EQ(Requests("41 61 01 00 00 00 01 00 | 06").size(), 0u) << "a read enables no write";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);

    run = OnSpiHub({SpiRoad::Chip2Routine, "W25X40"}, [&](CHubClassVirtual&, HubRecord&) {
        Bytes d(0x800);
        // The arguments are the buffer, the start address, the hub index and the end address. The
        // pass-through reader above takes the hub index first instead, and both orders compile
        // because all of these are integers.
        ASSERT_EQ(ReadSPIFlash(d.data(), 0x7C00, 0, 0x83FF), 0u);
        // The length 0D is the 13 bytes of a parameter block, and one block is written for each
        // window. The range is 2048 bytes, so two are expected.
        const auto params = Requests("41 03 32 40 00 00 0D 00");
        ASSERT_EQ(params.size(), 2u);
        // The block starts with the flash address, high byte first, and ends with the bank byte
        // and the bank's base address. For 0x7C00 that is bank 98 and base 0.
        EXPECT_TRUE(Contains(params[0], "00 00 7C 00 4C 00 04 00 98 00 00 00 00")) << params[0];
        // The second window starts at 0x8000, the next bank, so the bank byte changes to BA and
        // the base to 0x8000.
        EXPECT_TRUE(Contains(params[1], "00 00 80 00 4C 00 04 00 BA 00 00 80 00")) << params[1];
        // The address 44 08 is the mapping register at 0x0844. It is set once for the whole read,
        // not once for each window.
        EXPECT_EQ(Requests("41 03 44 08 00 00 02 00 | 10 02").size(), 1u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// Checks the builder alone, without a hub, on both sides of the first bank edge and inside each of
// the four 32 KiB banks.
TEST(SpiReadWire, SramBanksAcrossTheFlash) {
    uint8_t p[kSramReadParamsSize];
    const struct {
        uint32_t a;
        uint8_t bank;
        // The address rounded down to a multiple of 0x8000: 0x7FFF gives 0, 0x8000 gives 0x8000
        // and 0x1FC00 gives 0x18000.
        uint32_t base;
    } cases[] = {{0x0000, 0x98, 0},        {0x7FFF, 0x98, 0},        {0x8000, 0xBA, 0x8000},  {0xFFFF, 0xBA, 0x8000},
                 {0x10000, 0xDC, 0x10000}, {0x18000, 0xFE, 0x18000}, {0x1FC00, 0xFE, 0x18000}};
    for (const auto& c : cases) {
        BuildSramReadParams(c.a, p);
        // The bytes are built with shifts, so the high-byte-first order is checked the same way on
        // any host.
        EXPECT_EQ(Bytes(p, p + 4), (Bytes{uint8_t(c.a >> 24), uint8_t(c.a >> 16), uint8_t(c.a >> 8), uint8_t(c.a)}));
        // These four bytes do not depend on the address, so they are the same for every window.
        EXPECT_EQ(Bytes(p + 4, p + 8), (Bytes{0x4C, 0x00, 0x04, 0x00}));
        EXPECT_EQ(p[8], c.bank) << std::hex << c.a;
        EXPECT_EQ(Bytes(p + 9, p + 13),
                  (Bytes{uint8_t(c.base >> 24), uint8_t(c.base >> 16), uint8_t(c.base >> 8), uint8_t(c.base)}));
    }
}

// ---- Failures -------------------------------------------------------------------------------

struct ReadFailCase {
    const char* what;
    SpiRoad road;
    // Rows that expect a range error use Fault("none"), since the arguments alone must make them
    // fail.
    sim::FaultRule fault;
    uint32_t first, last;
    uint32_t code;
    const char* line;       // in the log; "" for none
    bool givesBack = true;  // false where the failing step is the one that gives the hub back
};
void PrintTo(const ReadFailCase& c, std::ostream* os) { *os << c.what; }
class ReadFails : public ::testing::TestWithParam<ReadFailCase> {};

// Every case fails, and what is checked is the code, the untouched guard and, unless the restoring
// step is the one that failed, the state of the hub.
TEST_P(ReadFails, WithItsCodeAndTheHubGivenBack) {
    const ReadFailCase c = GetParam();
    const LogRun run = OnSpiHub(
        {c.road, "W25X40"},
        [&](CHubClassVirtual&, HubRecord& r) {
            Model().Xdata()[0x0844] = 0x12;
            Model().Xdata()[0x0845] = 0x34;
            // An inverted range would break the size calculation in ReadRange, so the buffer is
            // sized with the last address raised to the first. The call under test still gets the
            // range as given: for 0x100 to 0xFF the buffer holds one byte.
            const RangeRead got = ReadRange(c.first, c.last < c.first ? c.first : c.last, [&](uint8_t* d) {
                EXPECT_FALSE(read_spi_memory(0, c.first, c.last, d));
                return r.dwLastError;
            });
            EXPECT_EQ(got.result, c.code);
            // A failure part-way may leave some of the data written, so only the guard is compared
            // and not the data.
            EXPECT_EQ(got.guard, Bytes(kGuardSize, kGuard));
            // With a failed leave or restore the hub cannot be expected back in its old state, so
            // just the code, the guard and the log are checked for those rows.
            if (!c.givesBack) return;
            EXPECT_FALSE(Model().PassThrough()) << "the pass-through is left";
            EXPECT_EQ(Model().Xdata()[0x0844], 0x12) << "the mapping register";
            EXPECT_EQ(Model().Xdata()[0x0845], 0x34);
            EXPECT_EQ(Model().MemorySpace(), 0) << "XDATA selected again";
        },
        [&](sim::Machine& m) { m.faults.Add(c.fault); });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, c.line)) << run.log;
}

// The same fault can hit different steps, depending on the range. Fault("ctl:03", 4) meets the
// second window's parameters when the read takes two windows, but the mapping restore when it
// takes one, which is why those rows end at 0x7FF and 0x3FF. The codes separate the phases:
// trouble while setting up the routine or restoring the mapping is a verify error, trouble inside
// a window a write error. On chip 4, a failed piece on either side of 0x10000 is HUB_ERR_OS.
INSTANTIATE_TEST_SUITE_P(
    SpiFlash, ReadFails,
    ::testing::Values(ReadFailCase{.what = "range",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("none"),
                                   .first = 0x100,
                                   .last = 0xFF,
                                   .code = HUB_ERR_OUT_OF_RANGE,
                                   .line = "ReadSPIFlash : Start addr is greater than the end addr"},
                      ReadFailCase{.what = "pass-through range",
                                   .road = SpiRoad::PassThrough,
                                   .fault = Fault("none"),
                                   .first = 0x100,
                                   .last = 0xFF,
                                   .code = HUB_ERR_OUT_OF_RANGE,
                                   .line = ""},
                      ReadFailCase{.what = "beyond the banks",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("none"),
                                   .first = 0x1FF00,
                                   .last = 0x20000,
                                   .code = HUB_ERR_OUT_OF_RANGE,
                                   .line = "beyond what this road reaches"},
                      ReadFailCase{.what = "beyond code memory",
                                   .road = SpiRoad::Chip4Code,
                                   .fault = Fault("none"),
                                   .first = 0x1FF00,
                                   .last = 0x20000,
                                   .code = HUB_ERR_OUT_OF_RANGE,
                                   .line = "beyond what this road reaches"},
                      ReadFailCase{.what = "enter",
                                   .road = SpiRoad::PassThrough,
                                   .fault = Fault("ctl:60"),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SPI_ENTER,
                                   .line = ""},
                      ReadFailCase{.what = "identify",
                                   .road = SpiRoad::PassThrough,
                                   .fault = Fault("ctl:61"),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SPI_TRANSFER,
                                   .line = ""},
                      ReadFailCase{.what = "fast read",
                                   .road = SpiRoad::PassThrough,
                                   .fault = Fault("ctl:61", 4),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SPI_TRANSFER,
                                   .line = ""},
                      ReadFailCase{.what = "fast read response",
                                   .road = SpiRoad::PassThrough,
                                   .fault = Fault("ctl:04", 4),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SPI_TRANSFER,
                                   .line = ""},
                      ReadFailCase{.what = "leave",
                                   .road = SpiRoad::PassThrough,
                                   .fault = Fault("ctl:62"),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SPI_EXIT,
                                   .line = "",
                                   .givesBack = false},
                      ReadFailCase{.what = "routine upload",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:03"),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SRAM_VERIFY,
                                   .line = "SRAM Programming failed"},
                      ReadFailCase{.what = "routine corrupted",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = sim::ShortCall("ctl:03", 120),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SRAM_VERIFY,
                                   .line = "SRAM Programming failed"},
                      ReadFailCase{.what = "routine read back",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:04"),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SRAM_VERIFY,
                                   .line = "SRAM Programming failed"},
                      ReadFailCase{.what = "mapping save",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:04", 2),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SRAM_VERIFY,
                                   .line = "SRAM Programming failed"},
                      ReadFailCase{.what = "mapping set",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:03", 2),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SRAM_VERIFY,
                                   .line = "SRAM Programming failed"},
                      ReadFailCase{.what = "parameters",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:03", 4),
                                   .first = 0,
                                   .last = 0x7FF,
                                   .code = HUB_ERR_SRAM_WRITE,
                                   .line = "ReadBack failed"},
                      ReadFailCase{.what = "window start",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:05", 2),
                                   .first = 0,
                                   .last = 0x7FF,
                                   .code = HUB_ERR_SRAM_WRITE,
                                   .line = "SRAM routine did not start"},
                      ReadFailCase{.what = "window read",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:04", 3),
                                   .first = 0,
                                   .last = 0x7FF,
                                   .code = HUB_ERR_SRAM_WRITE,
                                   .line = "ReadBack failed"},
                      ReadFailCase{.what = "restore mapping",
                                   .road = SpiRoad::Chip2Routine,
                                   .fault = Fault("ctl:03", 4),
                                   .first = 0,
                                   .last = 0x3FF,
                                   .code = HUB_ERR_SRAM_VERIFY,
                                   .line = "Restore SRAM Mapping failed",
                                   .givesBack = false},
                      ReadFailCase{.what = "lower piece",
                                   .road = SpiRoad::Chip4Code,
                                   .fault = Fault("ctl:04", 2),
                                   .first = 0xF800,
                                   .last = 0x107FF,
                                   .code = HUB_ERR_OS,
                                   .line = "ReadSPIFlash : Failed, Device_Read_Code_Memory"},
                      ReadFailCase{.what = "upper piece",
                                   .road = SpiRoad::Chip4Code,
                                   .fault = Fault("ctl:65", 2),
                                   .first = 0xF800,
                                   .last = 0x10BFF,
                                   .code = HUB_ERR_OS,
                                   .line = "ReadSPIFlash : Failed, Device_Read_Code_Memory"}));

// After the identification, a pass-through that cannot be left is the result, whatever failed before.
TEST(SpiReadRoad, FailedLeaveAfterAFailedFastReadIsTheLeaveCode) {
    const LogRun run = OnSpiHub(
        {SpiRoad::PassThrough, "W25X40"},
        [&](CHubClassVirtual&, HubRecord& r) {
            Bytes d(0x400);
            // The failed fast read alone would give HUB_ERR_SPI_TRANSFER, as the "fast read" case
            // shows. The later failure to leave replaces that code, both in the return value and
            // in the last error.
            EXPECT_EQ(read_spi_flash_pass_through(0, d.data(), 0, 0x3FF), HUB_ERR_SPI_EXIT);
            EXPECT_EQ(r.dwLastError, HUB_ERR_SPI_EXIT);
        },
        [&](sim::Machine& m) {
            // Two rules at once: the first breaks a fast read after the identification, the second
            // the request that leaves the pass-through.
            m.faults.Add(Fault("ctl:61", 4));
            m.faults.Add(Fault("ctl:62"));
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// An index beyond the hub table has no record: a range error, no access.
TEST(SpiReadRoad, IndexBeyondTheHubTableIsARangeError) {
    const LogRun run = OnSpiHub({SpiRoad::PassThrough, "W25X40"}, [&](CHubClassVirtual&, HubRecord&) {
        // Empties the record of the bench's setup, so the count of zero at the end speaks for
        // these four calls alone.
        sim::Current().transcript.lines.clear();
        Bytes d(16);
        // Here the hub index 200 is the third argument, between the start and the end address; in
        // the calls below it comes first.
        EXPECT_EQ(ReadSPIFlash(d.data(), 0, 200, 15), HUB_ERR_OUT_OF_RANGE);
        EXPECT_EQ(read_spi_flash_pass_through(200, d.data(), 0, 15), HUB_ERR_OUT_OF_RANGE);
        // Only the failure can be checked through this call: it returns a bool, and an index
        // without a record has no last error to read.
        EXPECT_FALSE(read_spi_memory(200, 0, 15, d.data()));
        EXPECT_EQ(SPI_GetJEDECID(200), HUB_ERR_OUT_OF_RANGE);
        EXPECT_EQ(Requests("").size(), 0u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(SpiReadRoad, FailedReadSetsTheLastErrorAndAnAbsentFlashIsNoFlash) {
    // Both ways of having no flash must end the same, so the caller need not tell them apart.
    for (const char* part : {"none", "floating"}) {
        const LogRun run = OnSpiHub({SpiRoad::PassThrough, part}, [&](CHubClassVirtual&, HubRecord& r) {
            Bytes d(16);
            EXPECT_FALSE(read_spi_memory(0, 0, 15, d.data()));
            // A read treats a missing flash as an error, whereas SPI_GetJEDECID returns zero for
            // the "none" part.
            EXPECT_EQ(r.dwLastError, HUB_ERR_NO_SPI_FLASH);
            // The absence is found out inside the pass-through, so this early way out has to leave
            // it as well.
            EXPECT_FALSE(Model().PassThrough());
            EXPECT_EQ(Requests("41 61 05 02").size(), 0u) << "no read of a flash that is not there";
        });
        HF2_EXPECT_CHILD_PASSES(run.child);
        EXPECT_TRUE(Contains(run.log, "No SPI Flash present 4101")) << run.log;
    }
}

}  // namespace
