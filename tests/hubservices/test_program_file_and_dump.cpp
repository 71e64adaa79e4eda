// Programming a block file into an opened hub and dumping its OTP area or SPI flash into a file,
// through the service object, on the default bench.
#include <gtest/gtest.h>

#include "sim/Faults.h"
#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

inline constexpr BenchHub kQhb3391{"qhb3391", 0x3391};  // family 2, through the class filter

// Adds the filter's service and file and puts the class filter at the front of the list. The cases
// on kQhb3391 run on a bench set up this way, by WithFilter itself or through Pattern.
void WithFilter(sim::Machine& m) {
    sim::AddFilterServiceAndFile(m);
    sim::ListClassFilterFirst(m);
}

// Fills the memories with a pattern, so that a dump that reads the wrong bytes shows.
void Pattern(sim::Machine& m) {
    WithFilter(m);
    for (const char* id : {"qhb6398", "qhb3198", "qhb6396", "qhb3391"}) {
        sim::HubDevice& h = *m.hubs.Find(id);
        std::vector<uint8_t> otp(h.OtpSize());
        // Taken modulo 256: byte 0 is 3, byte 1 is 10 and byte 37 is 6. As 7 is odd, no value
        // repeats within 256 bytes, so a dump shifted by less than that differs.
        for (size_t i = 0; i < otp.size(); ++i) otp[i] = static_cast<uint8_t>(i * 7 + 3);
        h.ProgramOtp(0, otp);
        auto flash = h.Flash().MutableMemory();
        // Folding the second address byte in makes neighbouring 256-byte pages differ: offset
        // 0x0000 holds 0x00, 0x0100 holds 0x01 and 0x1234 holds 0x12 ^ 0x34 = 0x26.
        for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>((i >> 8) ^ i);
    }
}

// Cuts n down to what the span holds, so a model memory shorter than expected gives a short result
// and a failed comparison instead of a read past its end.
Bytes Range(std::span<const uint8_t> s, size_t n) { return Bytes(s.begin(), s.begin() + std::min(n, s.size())); }
Bytes FileBytes(const std::string& path) {
    const std::string t = ReadText(path);
    return Bytes(t.begin(), t.end());
}

struct DumpCase {
    const char* name;
    BenchHub hub;
    bool otp;
    uint32_t size;    // asked for
    size_t expected;  // bytes in the dump
};
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

// The OTP rows ask for 16, 0 or 99999 bytes and still expect the hub's whole area, 2048 or 8192;
// the SPI rows expect exactly the size asked for.
const DumpCase kDumps[] = {
    {.name = "OtpOfChipType2IgnoresTheSize", .hub = kQhb6398, .otp = true, .size = 16, .expected = 2048},
    {.name = "OtpOfChipType4", .hub = kQhb3198, .otp = true, .size = 0, .expected = 8192},
    {.name = "OtpOfFormat1Hub", .hub = kQhb6396, .otp = true, .size = 99999, .expected = 2048},
    {.name = "OtpThroughTheFilter", .hub = kQhb3391, .otp = true, .size = 0, .expected = 2048},
    {.name = "SpiOfChipType2", .hub = kQhb6398, .otp = false, .size = 0x1234, .expected = 0x1234},
    {.name = "SpiOfChipType4", .hub = kQhb3198, .otp = false, .size = 0x10000, .expected = 0x10000},
    {.name = "SpiThroughTheFilter", .hub = kQhb3391, .otp = false, .size = 5000, .expected = 5000},
};

class Dump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(Dump, FileHoldsTheDeviceMemoryByteForByte) {
    const DumpCase c = GetParam();
    // The body runs in a child process, so an ASSERT there only leaves the lambda; the child's
    // result and its log come back in r and are checked afterwards.
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            std::string name = "dump.bin";
            ASSERT_TRUE(GetL3Services().read_memory(index, c.size, c.otp, name));
            EXPECT_EQ(name, "dump.bin");
            const Bytes dump = FileBytes("dump.bin");
            // Range cuts its result to the memory's size, so the length is held against the table
            // first; otherwise two equally short results would compare equal.
            ASSERT_EQ(dump.size(), c.expected);
            sim::HubDevice& h = HubModel(c.hub);
            EXPECT_EQ(dump, c.otp ? Range(h.Otp(), c.expected) : Range(h.Flash().Memory(), c.expected));
        },
        OtpBench({}, Pattern));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.otp ? "Reading OTP memory hubid" : "Reading SPI memory hubid")) << r.log;
    EXPECT_TRUE(Contains(r.log, "read_memory : Read operation success, hubid")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(ReadMemory, Dump, ::testing::ValuesIn(kDumps), hf2test::CaseName());

TEST(ReadMemory, FirmwareImageWrittenIntoTheFlashDumpsBackEqual) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            // 0x3001 is 12289 bytes, 48 times 256 and one byte over, so a routine that works in
            // blocks has to handle a remainder.
            const uint32_t length = 0x3001;  // odd, across blocks of pages
            std::vector<uint8_t> image(kSpiImageMax, 0xCC);
            for (uint32_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
            ASSERT_EQ(WriteSpiFlashImage(image, GetHubInstance()->GetHubRecord(index), false, length), 0u);
            std::string name = "spi.bin";
            ASSERT_TRUE(GetL3Services().read_memory(index, length, false, name));
            EXPECT_EQ(FileBytes("spi.bin"), Bytes(image.begin(), image.begin() + length));
            // The model's flash is compared as well, because a writer and a reader with matching
            // mistakes would still give an equal dump.
            EXPECT_EQ(Range(HubModel(kQhb6398).Flash().Memory(), length), Bytes(image.begin(), image.begin() + length));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(ReadMemory, EmptyNameGetsTheTimeStampedFileInTheWorkingDirectory) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            std::string otpName, spiName;
            ASSERT_TRUE(GetL3Services().read_memory(index, 0, true, otpName));
            ASSERT_TRUE(GetL3Services().read_memory(index, 256, false, spiName));
            const std::string dir = GetWorkingDirectory();
            // The bench clock starts at 2024-01-02 03:04:05.
            EXPECT_EQ(otpName, dir + "\\Read_OTP_01_02_2024_03_04_05.dump");
            // The prefix stops before the seconds, so the time used up by the first dump does not
            // matter.
            EXPECT_EQ(spiName.rfind(dir + "\\Read_SPI_01_02_2024_03_04_", 0), 0u) << spiName;
            EXPECT_EQ(spiName.substr(spiName.size() - 4), ".bin");
            EXPECT_EQ(FileBytes("Read_OTP_01_02_2024_03_04_05.dump").size(), 2048u);
            EXPECT_EQ(FileBytes(spiName.substr(dir.size() + 1)).size(), 256u);
        },
        OtpBench({}, Pattern));
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(ReadMemory, RefusalsWriteNoFileAndLeaveTheReason) {
    auto r = RunWithLog(
        [] {
            L3Services& s = GetL3Services();
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            std::string name = "x.bin";
            EXPECT_FALSE(s.read_memory(s.hubCount, 0, true, name));  // no such hub

            // A hub that was listed but not opened.
            uint8_t other = 255;
            // There is no break, so other ends as the last hub that is not opened, and stays 255
            // if there is none.
            for (uint8_t i = 0; i < s.hubCount; ++i)
                if (GetHubInstance()->GetHubRecord(i)->dwState != HUB_STATE_OPENED) other = i;
            ASSERT_NE(other, 255);
            EXPECT_FALSE(s.read_memory(other, 16, false, name));
            EXPECT_EQ(s.GetTlvnUsbLastErr(other), 3u);

            // Nothing to dump is not a dump.
            EXPECT_FALSE(s.read_memory(index, 0, false, name));
            // Size 0 is refused with reason 2 for SPI flash, although the same size is accepted
            // for OTP.
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 2u);

            // A QHB32XX hub without SPI flash support.
            HubRecord* rec = GetHubInstance()->GetHubRecord(index);
            // rec points at the live record, so the edits below reach the next read_memory call.
            // The copy is taken while dwLastError is 2 and later puts back the edited fields and
            // that error together.
            const HubRecord saved = *rec;
            rec->dwFamily = HUB_FAMILY_QHB32XX;
            rec->bSpiSupported = 0;
            rec->wProductNumber = 0x3261;
            EXPECT_FALSE(s.read_memory(index, 16, false, name));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0x1014u);
            *rec = saved;

            // A memory that cannot be read whole: the reason is this read's, not the refusal's before.
            sim::Current().faults.Add(sim::FailCall("ctl:01", 31, 2));
            // Restoring the record also undid the 0x1014 and brought back the 2 of the empty SPI
            // read. Pinning that old value lets the next check prove that the failed read set a
            // reason of its own.
            ASSERT_EQ(rec->dwLastError, 2u);
            EXPECT_FALSE(s.read_memory(index, 0, true, name));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), HUB_ERR_OS);
            // The five refused or failed reads above were all given this name, so one look after
            // the last covers them.
            EXPECT_FALSE(Exists("x.bin"));

            // A file that cannot be written.
            std::string bad = "no-such-dir\\d.bin";
            EXPECT_FALSE(s.read_memory(index, 0, true, bad));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0x1000u);
        },
        OtpBench({}, Pattern));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "ReadMemory : Invalid hub index")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Accessing SPI Flash is not supported for QHB3261")) << r.log;
    EXPECT_TRUE(Contains(r.log, "read_memory : Read operation failed, hubid")) << r.log;
}

TEST(ProgramFile, BlockLandsInTheOtpAreaOfAWinUsbHubAndIsDumpedBack) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("block.cfg", WorkedBlock());
            L3Services& s = GetL3Services();
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            ASSERT_TRUE(s.program_file(index, "block.cfg"));
            EXPECT_EQ(AreaBytes(kQhb3198, 2, WorkedBlock().size()), WorkedBlock());
            // The hub resets after programming, so the old index is given up and the dump uses the
            // one that the reopening returns.
            const uint8_t again = ReopenAfterReset(kQhb3198, index);
            ASSERT_NE(again, 255);
            std::string name = "otp.dump";
            ASSERT_TRUE(s.read_memory(again, 0, true, name));
            EXPECT_EQ(FileBytes("otp.dump"), Range(HubModel(kQhb3198).Otp(), 8192));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Entering into L3Services::program_file")) << r.log;
    EXPECT_TRUE(Contains(r.log, "otp config block programmed successfully")) << r.log;
}

TEST(ProgramFile, RefusedForAHubNotOpenedAndFailsWithAReason) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("block.cfg", WorkedBlock());
            L3Services& s = GetL3Services();
            std::vector<std::string> hubs;
            // Listing fills hubCount and the records without opening a hub, so index 0 exists and
            // is refused with reason 3 for its state alone.
            s.get_usb_hubs(hubs);
            EXPECT_FALSE(s.program_file(0, "block.cfg"));
            EXPECT_EQ(s.GetTlvnUsbLastErr(0), 3u);
            EXPECT_FALSE(s.program_file(s.hubCount, "block.cfg"));

            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            EXPECT_FALSE(s.program_file(index, "missing.cfg"));
            EXPECT_NE(s.GetTlvnUsbLastErr(index), 0u);
            EXPECT_TRUE(AreaBlank(kQhb6398));

            // The filter road: a file that is not a configuration block is refused before any write.
            const uint8_t vsm = OpenBenchHub(kQhb3391);
            ASSERT_NE(vsm, 255);
            EXPECT_FALSE(s.program_file(vsm, "missing.cfg"));
            // A missing file gives HUB_ERR_FILE on this hub and an existing one
            // HUB_ERR_UNSUPPORTED, so the file is looked at before that refusal.
            EXPECT_EQ(s.GetTlvnUsbLastErr(vsm), HUB_ERR_FILE);
            // The next failure has a reason of its own, not the missing file's.
            EXPECT_FALSE(s.program_file(vsm, "block.cfg"));
            EXPECT_EQ(s.GetTlvnUsbLastErr(vsm), HUB_ERR_UNSUPPORTED);
            // This holds because the bench is set up with WithFilter alone; Pattern would have
            // filled the area before the first call.
            EXPECT_TRUE(AreaBlank(kQhb3391));
        },
        OtpBench({}, WithFilter));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Program_file failed: Device was not not opened")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Program_file : Invalid hub index")) << r.log;
    EXPECT_TRUE(Contains(r.log, "otp config block programmed failed")) << r.log;
}

}  // namespace
