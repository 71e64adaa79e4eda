// Programming a configuration block through the filter driver into the QHB3391 hub's OTP area: the
// block checked whole before the device is touched, the area read whole before anything is burnt,
// a failed burn tried again only over an unchanged area, and the block found again in the area.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "sim/Faults.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "tests/hubaccess/VsmProgramBench.h"

using namespace hf2test;

namespace {

const Bytes kSecond = ConfigBlock({{0x77, 0x88}});  // 10 bytes

// The bench's OTP area with its first used bytes set.
std::function<void(const std::string&)> OtpUsed(size_t used) {
    return [used](const std::string& dir) {
        Bytes otp(2048, 0);
        for (size_t i = 0; i < used; ++i) otp[i] = static_cast<uint8_t>(0x40 | (i & 0x3F));
        WriteBytes(dir + "/qhb3391.otp.bin", otp);
    };
}

TEST(VsmProgramOtp, ABlockIsBurntBehindTheLastOneAndThePostProgramCommandFollows) {
    auto run = OnVsmBench(
        [] {
            const uint8_t hub = VsmHubIndex();
            const DecidingReads deciding(true);  // as the programming command reads
            ASSERT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), 0);
            const auto otp = VsmModel().Otp();
            EXPECT_EQ(Bytes(otp.begin(), otp.begin() + 17), kTwoEntryBlock);
            const std::vector<std::string> settings = {"0951 00", "5204 00 00", "5206 00 00", "084C 8B 06",
                                                       "084E 8B 87"};
            EXPECT_EQ(RegisterWrites(), settings) << "once each, in this order; 0x0950 is the SPI road's";
            EXPECT_EQ(VsmModel().Xdata()[0x084E], 0x8B);
            EXPECT_EQ(VsmModel().Xdata()[0x084F], 0x87);
            EXPECT_EQ(VsmModel().PostPrograms(), 1);
            EXPECT_EQ(CommandWords().back(), VSM_CMD_POST_PROGRAM);

            // The second block goes behind the first and is found there.
            const size_t mark = TranscriptMark();
            ASSERT_EQ(ProgramOtpOverVsm(hub, WorkFile("b.cfg").c_str()), 0);
            EXPECT_EQ(Bytes(otp.begin(), otp.begin() + 17), kTwoEntryBlock);
            EXPECT_EQ(Bytes(otp.begin() + 17, otp.begin() + 27), kSecond);
            EXPECT_TRUE(std::all_of(otp.begin() + 27, otp.end(), [](uint8_t v) { return v == 0; }));
            EXPECT_EQ(CountOf(CommandWords(mark), VSM_CMD_OTP_PROGRAM), 1u);
            EXPECT_EQ(CountOf(CommandWords(mark), VSM_CMD_OTP_READ), 3u) << "twice before and once after";
        },
        [](TempDir& d) {
            WriteBytes(d.File("a.cfg"), kTwoEntryBlock);
            WriteBytes(d.File("b.cfg"), kSecond);
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_EQ(CountIn(run.log, "OTP Program success\n"), 2u);
    EXPECT_TRUE(Contains(run.log, "Opening device \\\\.\\"));
}

// A block that ends exactly at the end of the area fits.
TEST(VsmProgramOtp, ABlockThatFillsTheAreaToItsLastByteSucceeds) {
    auto run = OnVsmBench(
        [] {
            ASSERT_EQ(ProgramOtpOverVsm(VsmHubIndex(), WorkFile("a.cfg").c_str()), 0);
            const auto otp = VsmModel().Otp();
            EXPECT_EQ(Bytes(otp.end() - 17, otp.end()), kTwoEntryBlock);
        },
        CfgFile(kTwoEntryBlock), {}, OtpUsed(2048 - 17));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// Files and blocks that are refused before the device is opened: no filter request at all.
struct RefusedCase {
    const char* name;
    std::function<void(TempDir&)> file;
    std::vector<sim::FaultRule> faults;
    int result;
    uint32_t lastError;  // 0: left as it was
    const char* log;
};

TEST(VsmProgramOtp, BadFilesAndBadBlocksAreRefusedBeforeAnythingIsSent) {
    Bytes big = ConfigBlock({Bytes(2040, 0x5A)});
    big.push_back(0x00);  // 2049 bytes
    const RefusedCase cases[] = {
        {.name = "no file",
         .file = {},
         .faults = {},
         .result = VSMP_EMPTY_FILE,
         .lastError = HUB_ERR_FILE,
         .log = "Load binary file failed 1\n"},
        {.name = "empty file",
         .file = CfgFile({}),
         .faults = {},
         .result = VSMP_EMPTY_FILE,
         .lastError = 0,
         .log = "Both Configuration block size is ZERO(0)\n"},
        {.name = "read delivers fewer bytes than the file holds",
         .file = CfgFile(kTwoEntryBlock),
         .faults = {sim::ShortCall("ReadFile", 10)},
         .result = VSMP_EMPTY_FILE,
         .lastError = HUB_ERR_FILE,
         .log = "Load binary file failed 1\n"},
        {.name = "2049 bytes",
         .file = CfgFile(big),
         .faults = {},
         .result = VSMP_INVALID_BLOCK,
         .lastError = HUB_ERR_FILE_SIZE,
         .log = "Invalid file size 2049\n"},
        {.name = "fourth letter X",
         .file = CfgFile(ConfigBlock({{1}}, "CFGX")),
         .faults = {},
         .result = VSMP_INVALID_BLOCK,
         .lastError = 0,
         .log = "Invalid Configuration block\n"},
        {.name = "a byte behind the entries",
         .file = CfgFile(Bytes(kTwoEntryBlock.begin(), kTwoEntryBlock.end() - 1)),
         .faults = {},
         .result = VSMP_INVALID_BLOCK,
         .lastError = 0,
         .log = "Invalid Configuration block\n"},
        {.name = "entry past the end",
         .file = CfgFile([] {
             Bytes b = kTwoEntryBlock;
             b[7] = 0xF0;
             return b;
         }()),
         .faults = {},
         .result = VSMP_INVALID_BLOCK,
         .lastError = 0,
         .log = "Invalid Configuration block\n"},
    };
    for (const RefusedCase& c : cases) {
        auto run = OnVsmBench(
            [&] {
                const uint8_t hub = VsmHubIndex();
                const DecidingReads deciding(true);  // as the programming command reads
                GetHubInstance()->GetHubRecord(hub)->dwLastError = 0;
                for (const auto& f : c.faults) sim::Current().faults.Add(f);
                const size_t mark = TranscriptMark();
                EXPECT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), c.result);
                EXPECT_EQ(GetHubInstance()->GetHubRecord(hub)->dwLastError, c.lastError);
                EXPECT_TRUE(VsmLines(mark).empty()) << "the device was reached";
                EXPECT_FALSE(VsmModel().OtpChanged());
            },
            c.file);
        HF2_EXPECT_CHILD_PASSES(run.child) << c.name;
        EXPECT_TRUE(Contains(run.log, c.log)) << c.name << "\n" << run.log;
        EXPECT_FALSE(Contains(run.log, "Opening device")) << c.name;
    }
}

TEST(VsmProgramOtp, ADeviceThatNeverOpensGivesMinus11AfterThreeAttempts) {
    auto run = OnVsmBench(
        [] {
            const uint8_t hub = VsmHubIndex();
            const DecidingReads deciding(true);  // as the programming command reads
            std::strcpy(GetHubInstance()->GetHubRecord(hub)->szDevicePath, "\\\\.\\NoSuchHub");
            const uint64_t start = sim::Current().clock.NowMs();
            EXPECT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), VSMP_NOT_OPENED);
            EXPECT_EQ(sim::Current().clock.NowMs() - start, 2700u);
            EXPECT_TRUE(VsmLines().empty());
        },
        CfgFile(kTwoEntryBlock));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_EQ(CountIn(run.log, "Cannot open device \\\\.\\NoSuchHub"), 3u);
    EXPECT_EQ(CountIn(run.log, "Opening device \\\\.\\NoSuchHub"), 1u);
}

// Device errors of the OTP engine, each ending with its code; the area is burnt at most once.
struct DeviceCase {
    const char* name;
    size_t otpUsed;
    std::vector<sim::FaultRule> faults;
    int result;
    size_t programCommands;  // 0x8001 sent
    bool burnt;              // the block is in the area afterwards
    const char* log;
};

sim::FaultRule Acting(sim::FaultRule r, const char* action) {
    r.action = action;
    return r;
}

TEST(VsmProgramOtp, DeviceErrorsEndWithTheirCodesAndTheAreaIsNeverBurntTwice) {
    const DeviceCase cases[] = {
        {.name = "first burn fails, area unchanged: tried again",
         .otpUsed = 0,
         .faults = {sim::FailCall("vsm:cmd:8001", 9, 1)},
         .result = 0,
         .programCommands = 2,
         .burnt = true,
         .log = "OTP Program success\n"},
        // The read that finds the area unchanged leaves its bytes in the RAM the burn takes the block from.
        {.name = "first burn fails behind used bytes: RAM cleared before the second",
         .otpUsed = 100,
         .faults = {sim::FailCall("vsm:cmd:8001", 9, 1)},
         .result = 0,
         .programCommands = 2,
         .burnt = true,
         .log = "OTP Program success\n"},
        {.name = "burn fails after burning: not tried again",
         .otpUsed = 0,
         .faults = {Acting(sim::FailCall("vsm:cmd:8001", 9, 1), "after")},
         .result = VSMP_FAILED,
         .programCommands = 1,
         .burnt = true,
         .log = "OTP changed by a failed program; not programmed again\n"},
        {.name = "both burns fail, area not full",
         .otpUsed = 0,
         .faults = {sim::FailCall("vsm:cmd:8001", 9, 0)},
         .result = VSMP_FAILED,
         .programCommands = 2,
         .burnt = false,
         .log = "Not able to program OTP, error code is -9\n"},
        {.name = "area full",
         .otpUsed = 2040,
         .faults = {},
         .result = VSMP_NO_OTP_SPACE,
         .programCommands = 2,
         .burnt = false,
         .log = "Failed Program: Insufficient OTP space\n"},
        {.name = "area not readable before",
         .otpUsed = 0,
         .faults = {sim::FailCall("vsm:cmd:8002", 9, 0)},
         .result = VSMP_FAILED,
         .programCommands = 0,
         .burnt = false,
         .log = "Not able to read OTP, error code is -9\n"},
        // Read twice before the burn; the read after it tried four times.
        {.name = "area not readable after",
         .otpUsed = 0,
         .faults = {sim::FailCall("vsm:cmd:8002", 9, 3), sim::FailCall("vsm:cmd:8002", 9, 4),
                    sim::FailCall("vsm:cmd:8002", 9, 5), sim::FailCall("vsm:cmd:8002", 9, 6)},
         .result = VSMP_FAILED,
         .programCommands = 1,
         .burnt = true,
         .log = "Not able to read OTP after programming OTP\n"},
        {.name = "burn reported done, nothing burnt",
         .otpUsed = 0,
         .faults = {sim::FailCall("vsm:cmd:8001", 1, 0)},
         .result = VSMP_FAILED,
         .programCommands = 1,
         .burnt = false,
         .log = "Not able to determine the configuration block offset in OTP\n"},
    };
    for (const DeviceCase& c : cases) {
        auto run = OnVsmBench(
            [&] {
                const uint8_t hub = VsmHubIndex();
                const DecidingReads deciding(true);  // as the programming command reads
                const Bytes before(VsmModel().Otp().begin(), VsmModel().Otp().end());
                for (const auto& f : c.faults) sim::Current().faults.Add(f);
                EXPECT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), c.result);
                EXPECT_EQ(CountOf(CommandWords(), VSM_CMD_OTP_PROGRAM), c.programCommands);
                const auto otp = VsmModel().Otp();
                const auto at = otp.begin() + static_cast<long>(c.otpUsed);
                if (c.burnt) {
                    EXPECT_EQ(Bytes(at, at + 17), kTwoEntryBlock);
                    EXPECT_TRUE(std::all_of(at + 17, otp.end(), [](uint8_t v) { return v == 0; })) << "burnt twice";
                } else {
                    EXPECT_EQ(Bytes(otp.begin(), otp.end()), before);
                }
                EXPECT_EQ(VsmModel().PostPrograms(), c.result == 0 ? 1 : 0);
            },
            CfgFile(kTwoEntryBlock), {}, OtpUsed(c.otpUsed));
        HF2_EXPECT_CHILD_PASSES(run.child) << c.name;
        EXPECT_TRUE(Contains(run.log, c.log)) << c.name << "\n" << run.log;
    }
}

// The filter transfers (as "vsm:ioctl" counts them) that bring the area's copy out of the RAM: before
// the burn, and after it. Found by a fault-free run, printed one per line.
std::vector<int> AreaReads(const std::string& out, const char* tag) {
    std::vector<int> n;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(tag, 0) == 0) n.push_back(std::stoi(l.substr(std::strlen(tag))));
    return n;
}

// One corrupted read of the area: before the burn, nothing is burnt; after it, the area is read again
// and the block found where it went.
TEST(VsmProgramOtp, OneCorruptedAreaReadBurnsNothingOrTheBlockOnce) {
    auto probe = OnVsmBench(
        [] {
            const DecidingReads deciding(true);
            ASSERT_EQ(ProgramOtpOverVsm(VsmHubIndex(), WorkFile("a.cfg").c_str()), 0);
            const auto requests = VsmRequests();
            bool copied = false, burnt = false;
            for (size_t i = 0; i < requests.size(); ++i) {
                const VsmRequest& r = requests[i];
                const bool word = r.setup[0] == 0x40 && r.setup[1] == 0x00 && r.setup[4] == 0 && r.setup[5] == 0;
                const uint16_t code = static_cast<uint16_t>((r.setup[2] << 8) | r.setup[3]);
                if (word) {
                    if (code == VSM_CMD_OTP_PROGRAM) burnt = true;
                    copied = code == VSM_CMD_OTP_READ;
                } else if (r.setup[0] == 0x40 && r.setup[1] == 0x02) {
                    copied = false;  // the RAM cleared: what reads back now is the clear's check
                } else if (copied && r.setup[0] == 0xC0 && r.setup[1] == 0x03 && r.setup[2] == 0) {
                    std::printf("%s%zu\n", burnt ? "after " : "before ", i + 1);
                }
            }
        },
        CfgFile(kTwoEntryBlock), {}, OtpUsed(100));
    HF2_EXPECT_CHILD_PASSES(probe.child);
    const auto before = AreaReads(probe.child.out, "before "), after = AreaReads(probe.child.out, "after ");
    ASSERT_FALSE(before.empty()) << probe.child.out;
    ASSERT_FALSE(after.empty()) << probe.child.out;
    for (const auto& [reads, burns] : {std::pair{before, false}, std::pair{after, true}}) {
        for (int nth : reads) {
            sim::FaultRule corrupt = sim::FailCall("vsm:ioctl", 0, nth);
            corrupt.action = "corrupt";
            auto run = OnVsmBench(
                [&, burns = burns] {
                    Bytes area(VsmModel().Otp().begin(), VsmModel().Otp().end());
                    const DecidingReads deciding(true);
                    sim::Current().faults.Add(corrupt);
                    EXPECT_EQ(ProgramOtpOverVsm(VsmHubIndex(), WorkFile("a.cfg").c_str()), burns ? 0 : VSMP_FAILED);
                    if (burns) std::copy(kTwoEntryBlock.begin(), kTwoEntryBlock.end(), area.begin() + 100);
                    EXPECT_EQ(Bytes(VsmModel().Otp().begin(), VsmModel().Otp().end()), area);
                    EXPECT_EQ(CountOf(CommandWords(), VSM_CMD_OTP_PROGRAM), burns ? 1u : 0u);
                },
                CfgFile(kTwoEntryBlock), {}, OtpUsed(100));
            HF2_EXPECT_CHILD_PASSES(run.child) << "transfer " << nth;
            if (!burns) {
                EXPECT_TRUE(Contains(run.log, kReadsDisagreed)) << run.log;
            }
        }
    }
}

// A post-program command that fails turns a burnt block into -1: the last request of the run.
// The filter transfers (as "vsm:ioctl" counts them) that write the RAM between the area's read and
// the burn: the clear behind the block, and the block's copy.
std::vector<int> RamWritesBeforeTheBurn() {
    std::vector<int> writes;
    auto probe = OnVsmBench(
        [] {
            const DecidingReads deciding(true);
            ASSERT_EQ(ProgramOtpOverVsm(VsmHubIndex(), WorkFile("a.cfg").c_str()), 0);
            const auto requests = VsmRequests();
            bool read = false;
            for (size_t i = 0; i < requests.size(); ++i) {
                const VsmRequest& r = requests[i];
                const uint16_t code = static_cast<uint16_t>((r.setup[2] << 8) | r.setup[3]);
                const bool word = r.setup[0] == 0x40 && r.setup[1] == 0x00;
                if (word && code == VSM_CMD_OTP_PROGRAM) break;
                read = read || (word && code == VSM_CMD_OTP_READ);
                if (read && r.setup[0] == 0x40 && r.setup[1] == 0x02) std::printf("ram %zu\n", i + 1);
            }
        },
        CfgFile(kTwoEntryBlock), {}, OtpUsed(100));
    HF2_EXPECT_CHILD_PASSES(probe.child);
    return AreaReads(probe.child.out, "ram ");
}

// A byte of the clear garbled on its way would burn with the block: every RAM write before the burn
// is read back and written again when it differs, so the area is left as the fault-free run leaves it.
TEST(VsmProgramOtp, ARamWriteGarbledOnItsWayBurnsNothingBesideTheBlock) {
    const std::vector<int> writes = RamWritesBeforeTheBurn();
    ASSERT_GE(writes.size(), 2u) << "the clear and the block's copy";
    for (int nth : writes)
        for (sim::BytePlace at : {sim::BytePlace{sim::BytePlace::Middle}, sim::BytePlace{sim::BytePlace::Last}}) {
            sim::FaultRule garble = sim::CorruptCall("vsm:ioctl", at, nth);
            garble.toDevice = true;
            auto run = OnVsmBench(
                [&] {
                    Bytes area(VsmModel().Otp().begin(), VsmModel().Otp().end());
                    std::copy(kTwoEntryBlock.begin(), kTwoEntryBlock.end(), area.begin() + 100);
                    const DecidingReads deciding(true);
                    sim::Current().faults.Add(garble);
                    EXPECT_EQ(ProgramOtpOverVsm(VsmHubIndex(), WorkFile("a.cfg").c_str()), 0);
                    EXPECT_EQ(Bytes(VsmModel().Otp().begin(), VsmModel().Otp().end()), area);
                },
                CfgFile(kTwoEntryBlock), {}, OtpUsed(100));
            HF2_EXPECT_CHILD_PASSES(run.child)
                << "transfer " << nth << (at.kind == sim::BytePlace::Last ? " last" : "");
        }
}

// A RAM that never reads back clear is not burnt over: whatever it holds behind the block would burn.
TEST(VsmProgramOtp, ARamThatNeverReadsBackClearIsNotBurntOver) {
    const std::vector<int> writes = RamWritesBeforeTheBurn();
    ASSERT_FALSE(writes.empty());
    auto run = OnVsmBench(
        [&] {
            const Bytes area(VsmModel().Otp().begin(), VsmModel().Otp().end());
            const DecidingReads deciding(true);
            // Each of the four clears (a write and its read-back) arrives with its last byte changed.
            for (int attempt = 0; attempt < 4; ++attempt) {
                sim::FaultRule garble =
                    sim::CorruptCall("vsm:ioctl", {sim::BytePlace::Last}, writes.front() + 2 * attempt);
                garble.toDevice = true;
                sim::Current().faults.Add(garble);
            }
            EXPECT_EQ(ProgramOtpOverVsm(VsmHubIndex(), WorkFile("a.cfg").c_str()), VSMP_FAILED);
            EXPECT_EQ(Bytes(VsmModel().Otp().begin(), VsmModel().Otp().end()), area);
            EXPECT_EQ(CountOf(CommandWords(), VSM_CMD_OTP_PROGRAM), 0u);
        },
        CfgFile(kTwoEntryBlock), {}, OtpUsed(100));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Not able to clear RAM in device")) << run.log;
}

TEST(VsmProgramOtp, AFailedPostProgramCommandGivesMinus1) {
    size_t requests = 0;
    {
        TempDir out;
        auto counted = OnVsmBench(
            [&] {
                const uint8_t hub = VsmHubIndex();
                const DecidingReads deciding(true);  // as the programming command reads
                ASSERT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), 0);
                const auto lines = VsmLines();
                ASSERT_EQ(CommandWords().back(), VSM_CMD_POST_PROGRAM);
                WriteText(out.File("n"), std::to_string(lines.size()));
            },
            CfgFile(kTwoEntryBlock));
        HF2_EXPECT_CHILD_PASSES(counted.child);
        requests = std::stoul(ReadText(out.File("n")));
    }
    auto run = OnVsmBench(
        [&] {
            const uint8_t hub = VsmHubIndex();
            const DecidingReads deciding(true);  // as the programming command reads
            sim::Current().faults.Add(sim::FailCall("vsm:ioctl", 31, static_cast<int>(requests)));
            EXPECT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), VSMP_POST_PROGRAM_FAILED);
            EXPECT_EQ(Bytes(VsmModel().Otp().begin(), VsmModel().Otp().begin() + 17), kTwoEntryBlock);
            EXPECT_EQ(VsmModel().PostPrograms(), 0);
        },
        CfgFile(kTwoEntryBlock));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
