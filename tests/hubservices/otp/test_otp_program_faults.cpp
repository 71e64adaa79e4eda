// What must not burn: refused files, reads that came back short or failed, a read-back that
// differs, and a reset that did not happen. OTP cannot be erased, so every refusal before the first
// write leaves the area exactly as it was.
#include <gtest/gtest.h>

#include "sim/Faults.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

void Arm(sim::FaultRule rule) { sim::Current().faults.Add(std::move(rule)); }

sim::FaultRule Corrupt(const std::string& call, int nth) {
    sim::FaultRule r = sim::FailCall(call, 0, nth);
    r.action = "corrupt";
    return r;
}

struct MismatchCase {
    const char* name;
    int autoReprogram;
    size_t attempts;
};
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

class ReadBackMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ReadBackMismatch, IsRetriedOnceWithAutoReprogramAndNeverResetsTheHub) {
    const MismatchCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            g_CmdFlags.autoReprogram = c.autoReprogram;
            WriteBlockFile("block.cfg", WorkedBlock());
            const uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            // The area is read twice in two chunks, then each write is read back, and read back
            // again when it differs: the 5th and 6th OTP reads are the first attempt's block, which
            // comes back garbled. The second attempt reads the area (7th to 10th), finds the block
            // whole and burns its entry, whose read-backs (11th, 12th) come back garbled too.
            for (int nth : {5, 6, 11, 12}) Arm(Corrupt("ctl:01", nth));
            EXPECT_FALSE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_OTP_READBACK);
            // Nothing lists the block, so no counter bit counts it.
            EXPECT_EQ(AreaWrites(kQhb6398), 0u);
            EXPECT_EQ(Requests(kQhb6398, "41 00 02 00"), 1u) << "the block is burnt once";
            EXPECT_EQ(Requests(kQhb6398, "41 03 04 08"), 0u);
            EXPECT_EQ(HubModel(kQhb6398).Resets(), 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    size_t failures = 0;
    for (size_t at = 0; (at = r.log.find("OTP Configuration Failed... error 24\n", at)) != std::string::npos; ++at)
        ++failures;
    EXPECT_EQ(failures, c.attempts) << r.log;
    EXPECT_FALSE(Contains(r.log, "updated into OTP successfully")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(OtpProgram, ReadBackMismatch,
                         ::testing::Values(MismatchCase{"AutoReprogramOn", 1, 2},
                                           MismatchCase{"AutoReprogramOff", 0, 1}),
                         hf2test::CaseName());

TEST(OtpProgram, TheRetryAfterAMismatchThatDidNotLastSucceeds) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("block.cfg", WorkedBlock());
            uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            // The block's read-back comes back garbled twice.
            Arm(Corrupt("ctl:01", 5));
            Arm(Corrupt("ctl:01", 6));
            ASSERT_TRUE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            // The first attempt's block was whole and no entry listed it: the second lists it where
            // it lies, once.
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 2032, 16)), "00 00 00 00 00 00 00 00 49 44 58 DB 00 02 00 13");
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 0, 2)), "01 00");
            EXPECT_EQ(HubModel(kQhb6398).Resets(), 1);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// Both read-backs give the counter other than written (its 0x01 as 0xFE): a counter that cannot
// take the bits it lacks is never burnt right, so there is no second programming to count on from it.
TEST(OtpProgram, ACounterReadBackWrongTwiceEndsWithoutASecondProgramming) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("block.cfg", WorkedBlock());
            uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            // The reads back of the block, the entry and the tag, then of the counter, twice.
            Arm(Corrupt("ctl:01", 8));
            Arm(Corrupt("ctl:01", 9));
            EXPECT_FALSE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_OTP_COUNTER);
            EXPECT_EQ(AreaWrites(kQhb6398), 1u);
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 0, 2)), "01 00");
            EXPECT_EQ(Requests(kQhb6398, "41 03 04 08"), 0u);
            EXPECT_EQ(HubModel(kQhb6398).Resets(), 0);
            EXPECT_EQ(TakeRefusal(),
                      "The OTP usage counter did not read back as written and cannot be burnt right: the block is "
                      "in the area, but its counter is wrong");
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "the usage counter reads 0xFE 0x00, 0x01 0x00 were written")) << r.log;
}

// A read-back garbled once on its way is read again before it counts as a mismatch: the block is
// burnt once, and the programming succeeds.
TEST(OtpProgram, OneGarbledReadBackCostsNoSecondCopy) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("block.cfg", WorkedBlock());
            uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            Arm(Corrupt("ctl:01", 6));
            ASSERT_TRUE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(AreaWrites(kQhb6398), 1u);
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 2032, 16)), "00 00 00 00 00 00 00 00 49 44 58 DB 00 02 00 13");
            EXPECT_EQ(HubModel(kQhb6398).Resets(), 1);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "the OTP area read back differs from what was written, read again")) << r.log;
    EXPECT_FALSE(Contains(r.log, "OTP Configuration Failed")) << r.log;
}

// Only the bytes the block, its entry and the counter take are sent, the entry's tag after the
// entry and the counter last: the rest of the area is never written, an entry cut short is no
// entry, and a write cut short leaves no counter bit for a block that is not there.
TEST(OtpProgram, OnlyTheBlockItsEntryAndTheCounterAreSent) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("block.cfg", WorkedBlock());
            uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            ASSERT_TRUE(ProgramOtpFromFile("block.cfg", index));
            // The block at 2, its entry's fields at 2043, its tag at 2040 and, last, the counter's
            // first byte (its second stays 0).
            std::vector<std::string> writes;
            for (const auto& l : sim::Current().transcript.lines)
                if (l.rfind("ctl qhb6398 41 00 ", 0) == 0) writes.push_back(l.substr(18, l.find(" -> ") - 18));
            EXPECT_EQ(writes, (std::vector<std::string>{
                                  "02 00 00 00 13 00 | 80 30 00 02 12 34 84 FE 01 01 80 80 30 06 FE 02 01 01 FF",
                                  "FB 07 00 00 05 00 | DB 00 02 00 13", "F8 07 00 00 03 00 | 49 44 58",
                                  "00 00 00 00 01 00 | 01"}));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// Two area reads that differ stop the programming before anything is sent, with the reason noted
// for the console.
TEST(OtpProgram, AreaReadsThatDifferBurnNothing) {
    for (int nth : {1, 2, 3, 4}) {
        SCOPED_TRACE(nth);
        auto r = RunWithLog(
            [&] {
                WriteBlockFile("block.cfg", WorkedBlock());
                uint8_t index = OpenBenchHub(kQhb6398);
                const DecidingReads deciding(true);  // as the programming command reads
                ASSERT_NE(index, 255);
                TakeRefusal();
                Arm(Corrupt("ctl:01", nth));
                EXPECT_FALSE(ProgramOtpFromFile("block.cfg", index));
                EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_OS);
                EXPECT_EQ(OtpWritesAny(kQhb6398), 0u);
                EXPECT_TRUE(AreaBlank(kQhb6398));
                EXPECT_EQ(TakeRefusal(), kReadsDisagreed);
            },
            OtpBench());
        HF2_EXPECT_CHILD_PASSES(r.child);
    }
}

struct NoBurnCase {
    const char* name;
    BenchHub hub;
    std::function<void(uint8_t index)> arrange;  // after the hub is open
    size_t fileBytes;
    uint32_t code;
    const char* log;
};
void PrintTo(const NoBurnCase& c, std::ostream* os) { *os << c.name; }

HubRecord& Rec(uint8_t index) { return *GetHubInstance()->GetHubRecord(index); }

const NoBurnCase kNoBurnCases[] = {
    {.name = "ShortFirstAreaChunk",
     .hub = kQhb6398,
     .arrange = [](uint8_t) { Arm(sim::ShortCall("ctl:01", 100, 1)); },
     .fileBytes = 19,
     .code = HUB_ERR_OS,
     .log = "OTP Configuration Failed... error 4\n"},
    {.name = "ShortSecondAreaChunk",
     .hub = kQhb6398,
     .arrange = [](uint8_t) { Arm(sim::ShortCall("ctl:01", 1023, 2)); },
     .fileBytes = 19,
     .code = HUB_ERR_OS,
     .log = "OTP Configuration Failed... error 4\n"},
    {.name = "ShortAreaChunkChip4",
     .hub = kQhb3198,
     .arrange = [](uint8_t) { Arm(sim::ShortCall("ctl:01", 0, 5)); },
     .fileBytes = 19,
     .code = HUB_ERR_OS,
     .log = "OTP Configuration Failed... error 4\n"},
    {.name = "FailedAreaReadWithoutASystemError",
     .hub = kQhb3198,
     .arrange = [](uint8_t) { Arm(sim::FailCall("ctl:01", 0, 1)); },
     .fileBytes = 19,
     .code = HUB_ERR_OS,
     .log = "OTP Configuration Failed... error 4\n"},
    {.name = "ShortFileRead",
     .hub = kQhb6398,
     .arrange = [](uint8_t) { Arm(sim::ShortCall("ReadFile", 4)); },
     .fileBytes = 19,
     .code = HUB_ERR_FILE,
     .log = "Load binary file failed 1\n"},
    {.name = "EmptyFile",
     .hub = kQhb6398,
     .arrange = {},
     .fileBytes = 0,
     .code = HUB_ERR_FILE,
     .log = "Load binary file failed 1\n"},
    {.name = "FileAboveTheChip2Limit",
     .hub = kQhb6398,
     .arrange = {},
     .fileBytes = 2049,
     .code = HUB_ERR_FILE_SIZE,
     .log = "Invalid file size 1\n"},
    {.name = "FileAboveTheChip4Limit",
     .hub = kQhb3198,
     .arrange = {},
     .fileBytes = 8193,
     .code = HUB_ERR_FILE_SIZE,
     .log = "Invalid file size 1\n"},
    {.name = "DirectRoadAbove4K",
     .hub = kQhb3198,
     .arrange = [](uint8_t i) { Rec(i).dwConnectionKind = HUB_CONNECTION_NONE; },
     .fileBytes = 5000,
     .code = HUB_ERR_CONFIG_EMPTY,
     .log = "Maximum SMBus OTp programmning size is 4KB.. File larger than that..OTP program failed"},
    {.name = "UnsupportedChipType",
     .hub = kQhb6398,
     .arrange = [](uint8_t i) { Rec(i).abHubInfo[3] = 3; },
     .fileBytes = 19,
     .code = HUB_ERR_CONFIG_UNREADABLE,
     .log = " Unable to read Config file...Unknown error"},
    {.name = "FirmwareBelowTheDirectory",
     .hub = kQhb6398,
     .arrange = [](uint8_t i) { Rec(i).abHubInfo[0] = 0x07; },
     .fileBytes = 19,
     .code = HUB_ERR_UNSUPPORTED,
     .log = "OTP Configuration Failed... error 65535\n"},
    {.name = "CounterRegisterUnreadableWithFirmwareInSpi",
     .hub = kQhb6398,
     .arrange =
         [](uint8_t i) {
             Rec(i).abHubInfo[5] |= 1;
             Arm(sim::FailCall("ctl:04", 31, 3));  // 0x201C twice, then 0x411D
         },
     .fileBytes = 19,
     .code = HUB_ERR_OS,
     .log = "register 0x411D could not be read"},
    {.name = "CounterRegisterUnreadableChip4WithFirmwareInSpi",
     .hub = kQhb3198,
     .arrange =
         [](uint8_t i) {
             Rec(i).abHubInfo[5] |= 1;
             Arm(sim::FailCall("ctl:04", 31, 1));
         },
     .fileBytes = 19,
     .code = HUB_ERR_OS,
     .log = "register 0x411D could not be read"},
};

class NothingBurnt : public ::testing::TestWithParam<NoBurnCase> {};

TEST_P(NothingBurnt, RefusalsBeforeTheFirstWriteLeaveTheAreaAsItWas) {
    const NoBurnCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            Bytes file = WorkedBlock();
            file.resize(c.fileBytes, 0x5A);
            WriteBlockFile("block.cfg", file);
            const uint8_t index = OpenBenchHub(c.hub);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            if (c.arrange) c.arrange(index);
            EXPECT_FALSE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), c.code);
            EXPECT_TRUE(AreaBlank(c.hub));
            EXPECT_EQ(OtpWritesAny(c.hub), 0u);
            EXPECT_EQ(Requests(c.hub, "41 03 04 08"), 0u);
            EXPECT_EQ(HubModel(c.hub).Resets(), 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.log)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(OtpProgram, NothingBurnt, ::testing::ValuesIn(kNoBurnCases), hf2test::CaseName());

TEST(OtpProgram, AMissingFileIsALoadFailure) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            EXPECT_FALSE(ProgramOtpFromFile("missing.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_FILE);
            EXPECT_TRUE(AreaBlank(kQhb6398));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(OtpProgram, TheCounterRegisterMattersOnlyWhenTheFirmwareRunsFromSpi) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("block.cfg", WorkedBlock());
            const uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            Arm(sim::FailCall("ctl:04", 31, 3));  // 0x201C twice, then 0x411D
            ASSERT_TRUE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 0, 2)), "01 00");
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(OtpProgram, BlockCountFallsBackWhenTheCounterRegisterCannotBeRead) {
    for (const auto& [hub, fallback] : {std::pair{kQhb6398, 17}, std::pair{kQhb3198, 16}}) {
        SCOPED_TRACE(hub.model);
        auto r = RunWithLog(
            [&, hub = hub, fallback = fallback] {
                const uint8_t index = OpenBenchHub(hub);
                const DecidingReads deciding(true);  // as the programming command reads
                ASSERT_NE(index, 255);
                Arm(sim::FailCall("ctl:04", 31, 1));
                EXPECT_EQ(GetOtpBlockCount(index), fallback);
                Arm(sim::FailCall("ctl:01", 31, 1));
                EXPECT_EQ(GetOtpBlockCount(index), fallback);
            },
            OtpBench());
        HF2_EXPECT_CHILD_PASSES(r.child);
    }
}

// The block is in the area, but the hub was not reset: its configuration is not active, and the
// programming does not claim success.
struct ResetCase {
    const char* name;
    sim::FaultRule fault;
    bool controlWritten;
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetFails : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetFails, AfterABurntBlockIsAFailure) {
    const ResetCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Bytes block = WorkedBlock();
            WriteBlockFile("block.cfg", block);
            const uint8_t index = OpenBenchHub(kQhb6398);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            Arm(c.fault);
            EXPECT_FALSE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_OS);
            EXPECT_EQ(AreaBytes(kQhb6398, 2, block.size()), block);
            EXPECT_EQ(Requests(kQhb6398, "41 03 04 08") != 0, c.controlWritten);
            EXPECT_EQ(HubModel(kQhb6398).Resets(), 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "OTP Programmed Success. Device Reset Failed, error 4\n")) << r.log;
    EXPECT_FALSE(Contains(r.log, "updated into OTP successfully")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(OtpProgram, ResetFails,
                         ::testing::Values(ResetCase{"ResetRequestFails", sim::FailCall("ctl:03", 31, 0), true},
                                           // 0x201C twice, 0x411D twice, 0x201C twice again after the
                                           // write, then 0x0804
                                           ResetCase{"ControlRegisterUnreadable", sim::FailCall("ctl:04", 31, 7),
                                                     false}),
                         hf2test::CaseName());

TEST(OtpProgram, TheDirectImageRoadReportsAWriteThatDidNotTake) {
    // A well-formed block of 4096 bytes: runs of 0x11 and the end marker.
    Bytes image;
    while (image.size() + 128 < 4096) {
        image.push_back(0x7F);
        image.insert(image.end(), 127, 0x11);
    }
    const size_t last = 4096 - image.size() - 2;
    image.push_back(static_cast<uint8_t>(last));
    image.insert(image.end(), last, 0x11);
    image.push_back(0xFF);
    auto r = RunWithLog(
        [&] {
            ASSERT_EQ(image.size(), 4096u);
            WriteBlockFile("image.bin", image);
            const uint8_t index = OpenBenchHub(kQhb3198);
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_NE(index, 255);
            Rec(index).dwConnectionKind = HUB_CONNECTION_NONE;
            // No road reaches the area: the write fails instead of moving nothing.
            EXPECT_FALSE(ProgramOtpFromFile("image.bin", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_OS);
            EXPECT_TRUE(AreaBlank(kQhb3198));
            const Bytes tooLong(8193, 0x11);
            EXPECT_EQ(OTPProgramHandler(index, tooLong.data(), static_cast<uint16_t>(tooLong.size())),
                      HUB_ERR_OTP_FULL);
            EXPECT_EQ(HubModel(kQhb3198).Resets(), 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// Chip types 4 and 5 take a block as the whole area image while no controller is open: an image
// longer than the area is refused before the area is read, and nothing is burnt.
TEST(OtpProgram, TheDirectImageRoadServesChipTypes4And5) {
    auto r = RunWithLog(
        [] {
            const BenchHub hubs[] = {kQhb3198, kQhb3298};
            const std::vector<uint8_t> opened = OpenBenchHubs({hubs[0], hubs[1]});
            const Bytes tooLong(8193, 0x11);
            for (size_t n = 0; n < opened.size(); ++n) {
                ASSERT_NE(opened[n], 255) << hubs[n].model;
                Rec(opened[n]).dwConnectionKind = HUB_CONNECTION_NONE;
                EXPECT_EQ(OTPProgramHandler(opened[n], tooLong.data(), static_cast<uint16_t>(tooLong.size())),
                          HUB_ERR_OTP_FULL)
                    << hubs[n].model;
                EXPECT_TRUE(AreaBlank(hubs[n])) << hubs[n].model;
            }
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace
