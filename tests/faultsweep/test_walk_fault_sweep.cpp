// Every I/O control of an index-based write, "/p v.cfg /id 3 /iv" on the default bench (index 3 is
// qhb3298 in a whole listing), faulted once in each way: the command may fail, but no byte lands
// on any other hub, and a success leaves the block in qhb3298's area.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "sim/Faults.h"
#include "sim/Machine.h"
#include "src/HF2/main/CommandHandlers.h"
#include "tests/faultsweep/SweepBench.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/ChildGuard.h"

using namespace hf2test;

namespace {

const Bytes kVidBlock = {0x80, 0x30, 0x00, 0x02, 0x34, 0x12, 0xFF};
const char* const kModels[] = {"qhb6398", "qhb3198", "qhb3391", "qhb3298", "qhb6396"};

std::map<std::string, Bytes> Areas() {
    std::map<std::string, Bytes> out;
    for (const char* m : kModels) {
        const auto otp = sim::Current().hubs.Find(m)->Otp();
        out[m] = Bytes(otp.begin(), otp.end());
    }
    return out;
}

int IndexWrite() { return HandleHubCommand({"/p", "v.cfg", "/id", "3", "/iv"}); }

bool HoldsBlock(const Bytes& area) {
    const std::string a(area.begin(), area.end());
    return a.find(std::string(kVidBlock.begin(), kVidBlock.end())) != std::string::npos;
}

// Each run is a fork of one child that loaded the bench and wrote the file, so every run starts
// from the same untouched machine. With parts above 1 only every parts-th I/O control from part on.
void SweepIndexWrite(FaultKind kind, int part, int parts) {
    const auto r = RunWithLog(
        [&] {
            WriteBlockFile("v.cfg", kVidBlock);
            const std::map<std::string, Bytes> before = Areas();
            // The clean run, in a fork of its own, counts the I/O controls.
            int pipeEnds[2];
            ASSERT_EQ(pipe(pipeEnds), 0);
            std::fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                GuardForkedChild();
                sim::Current().faults.Add(sim::FailCall("DeviceIoControl", 31, 1 << 30));
                const int code = IndexWrite();
                int calls = sim::Current().faults.Rules().front().seen;
                if (code != 0 || !HoldsBlock(Areas()["qhb3298"])) calls = -1;
                (void)!write(pipeEnds[1], &calls, sizeof calls);
                _exit(0);
            }
            int calls = 0;
            ASSERT_EQ(read(pipeEnds[0], &calls, sizeof calls), static_cast<ssize_t>(sizeof calls));
            waitpid(pid, nullptr, 0);
            ASSERT_GT(calls, 0) << "the clean run does not program qhb3298";
            std::printf("[ sweep    ] %d I/O controls, every %d from %d, as %s\n", calls, parts, part, KindName(kind));
            int failures = 0;
            for (int nth = 1 + part; nth <= calls; nth += parts) {
                std::fflush(nullptr);
                pid = fork();
                if (pid == 0) {
                    GuardForkedChild();
                    sim::FaultRule rule = sim::FailCall("DeviceIoControl", kind == FaultKind::ErrorZero ? 0 : 31, nth);
                    if (kind == FaultKind::Short) rule.shortBy = 8;
                    sim::Current().faults.Add(rule);
                    const int code = IndexWrite();
                    sim::Current().faults.Clear();
                    const std::map<std::string, Bytes> after = Areas();
                    for (const char* m : kModels) {
                        if (std::string(m) != "qhb3298") {
                            EXPECT_EQ(after.at(m), before.at(m)) << m << " was written, exit code " << code;
                        }
                    }
                    if (code == 0) {
                        EXPECT_TRUE(HoldsBlock(after.at("qhb3298"))) << "success, no block in qhb3298";
                    }
                    std::fflush(nullptr);
                    _exit(::testing::Test::HasFailure() ? 1 : 0);
                }
                int status = 0;
                waitpid(pid, &status, 0);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
                if (++failures <= 5) std::printf("^ %s at I/O control %d (status %d)\n", KindName(kind), nth, status);
            }
            EXPECT_EQ(failures, 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

constexpr int kParts = 8;
class IndexWriteSweep : public ::testing::TestWithParam<std::tuple<FaultKind, int>> {};
TEST_P(IndexWriteSweep, NoByteLandsOnAnotherHub) {
    SweepIndexWrite(std::get<0>(GetParam()), std::get<1>(GetParam()), kParts);
}
INSTANTIATE_TEST_SUITE_P(FaultSweep, IndexWriteSweep,
                         ::testing::Combine(::testing::Values(FaultKind::Error, FaultKind::ErrorZero, FaultKind::Short),
                                            ::testing::Range(0, kParts)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "Part" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
