// Every I/O control of an index-based write, "/p v.cfg /id 3 /iv" on the default bench (index 3 is
// qhb3298 in a whole listing), faulted once in each way; and every open of a file or device of the
// same write on a bench whose first host controller holds one more hub, so that a controller
// skipped would give qhb3298's index to another hub. The command may fail, but no byte lands on any
// other hub, and a success leaves the block in qhb3298's area.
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

// Every hub's area, by model.
std::map<std::string, Bytes> Areas() {
    std::map<std::string, Bytes> out;
    for (const auto& [id, hub] : sim::Current().hubs.all) {
        const auto otp = hub->Otp();
        out[id] = Bytes(otp.begin(), otp.end());
    }
    return out;
}

bool HoldsBlock(const Bytes& area) {
    const std::string a(area.begin(), area.end());
    return a.find(std::string(kVidBlock.begin(), kVidBlock.end())) != std::string::npos;
}

// The write of one sweep: its index of qhb3298, the calls faulted and the bench.
struct IndexWrite {
    const char* index;
    const char* call;
    JsonPatch patch;

    int Run() const { return HandleHubCommand({"/p", "v.cfg", "/id", index, "/iv"}); }
};

const IndexWrite kIoctlWrite{"3", "DeviceIoControl", {}};

// A controller listed before the xHCI one, with a copy of qhb6398 of its own on its root hub: index
// 0 of a whole listing, qhb3298 index 4.
void ControllerBefore(nlohmann::json& j) {
    auto& controllers = j["usb"]["controllers"];
    nlohmann::json near = nlohmann::json::object();
    for (const auto& d : controllers[1]["rootHub"]["devices"])
        if (d.value("model", "") == "qhb6398") near = d;
    near["model"] = "near6398";
    near["instanceId"] = "USB\\VID_1D5C&PID_6398\\near6398";
    for (auto& child : near["devices"]) {
        child["model"] = "near6398";
        child.erase("driverKey");
    }
    j["hubs"]["near6398"] = j["hubs"]["qhb6398"];
    nlohmann::json controller = nlohmann::json::object();
    controller["description"] = "USB xHCI Compliant Host Controller";
    controller["instanceId"] = "PCI\\VEN_1B73&DEV_1101\\NEAR";
    controller["rootHub"] = {{"bcdUSB", "0x0300"}, {"ports", 4}, {"devices", nlohmann::json::array({near})}};
    controllers.insert(controllers.begin() + 1, controller);
}

const IndexWrite kOpenWrite{"4", "CreateFileA", ControllerBefore};

// Each run is a fork of one child that loaded the bench and wrote the file, so every run starts
// from the same untouched machine. With parts above 1 only every parts-th I/O control from part on.
void SweepIndexWrite(const IndexWrite& w, FaultKind kind, uint32_t error, int part, int parts) {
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
                sim::Current().faults.Add(sim::FailCall(w.call, 31, 1 << 30));
                const int code = w.Run();
                int calls = sim::Current().faults.Rules().front().seen;
                if (code != 0 || !HoldsBlock(Areas()["qhb3298"])) calls = -1;
                (void)!write(pipeEnds[1], &calls, sizeof calls);
                _exit(0);
            }
            int calls = 0;
            ASSERT_EQ(read(pipeEnds[0], &calls, sizeof calls), static_cast<ssize_t>(sizeof calls));
            waitpid(pid, nullptr, 0);
            ASSERT_GT(calls, 0) << "the clean run does not program qhb3298";
            std::printf("[ sweep    ] %d calls of %s, every %d from %d, as %s %u\n", calls, w.call, parts, part,
                        KindName(kind), error);
            int failures = 0;
            for (int nth = 1 + part; nth <= calls; nth += parts) {
                std::fflush(nullptr);
                pid = fork();
                if (pid == 0) {
                    GuardForkedChild();
                    sim::FaultRule rule = sim::FailCall(w.call, error, nth);
                    if (kind == FaultKind::Short) rule.shortBy = 8;
                    sim::Current().faults.Add(rule);
                    const int code = w.Run();
                    sim::Current().faults.Clear();
                    const std::map<std::string, Bytes> after = Areas();
                    for (const auto& [m, area] : after) {
                        if (m != "qhb3298") {
                            EXPECT_EQ(area, before.at(m)) << m << " was written, exit code " << code;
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
                if (++failures <= 5) std::printf("^ %s at call %d (status %d)\n", KindName(kind), nth, status);
            }
            EXPECT_EQ(failures, 0);
        },
        OtpBench(w.patch));
    HF2_EXPECT_CHILD_PASSES(r.child);
}

constexpr int kParts = 8;
class IndexWriteSweep : public ::testing::TestWithParam<std::tuple<FaultKind, int>> {};
TEST_P(IndexWriteSweep, NoByteLandsOnAnotherHub) {
    const FaultKind kind = std::get<0>(GetParam());
    SweepIndexWrite(kIoctlWrite, kind, kind == FaultKind::ErrorZero ? 0 : 31, std::get<1>(GetParam()), kParts);
}
INSTANTIATE_TEST_SUITE_P(FaultSweep, IndexWriteSweep,
                         ::testing::Combine(::testing::Values(FaultKind::Error, FaultKind::ErrorZero, FaultKind::Short),
                                            ::testing::Range(0, kParts)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "Part" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace

// Access denied too: a hub or controller refused once must not move an index either.
class IndexWriteOpenSweep : public ::testing::TestWithParam<uint32_t> {};
TEST_P(IndexWriteOpenSweep, NoByteLandsOnAnotherHub) {
    SweepIndexWrite(kOpenWrite, GetParam() == 0 ? FaultKind::ErrorZero : FaultKind::Error, GetParam(), 0, 1);
}
INSTANTIATE_TEST_SUITE_P(FaultSweep, IndexWriteOpenSweep, ::testing::Values(31u, 0u, 5u),
                         [](const auto& info) { return "Error" + std::to_string(info.param); });
