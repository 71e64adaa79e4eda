#pragma once
// One operation on a bench hub, run once cleanly to count its transfers by kind, then once per
// transfer and fault kind with exactly that transfer faulted, each run in a child of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Faults.h"
#include "sim/Machine.h"
#include "tests/faultsweep/FaultPoints.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/ChildGuard.h"

namespace hf2test {

// One transfer of the clean run: the fault call that names it, which of its kind it is, and
// how many data bytes it announced.
struct Transfer {
    std::string call;
    int nth = 0;
    unsigned length = 0;
    std::string setup;  // the eight setup bytes as the transcript shows them, joined by "."
};

// The transfers of hub model since transcript line first, as "ctl:<request>@<model>" (WinUSB) or
// "vsm:ioctl@<model>" (filter); requests to a hub off the bus meet no fault and are not counted.
inline std::vector<Transfer> TransfersSince(const std::string& model, size_t first) {
    std::vector<Transfer> out;
    std::map<std::string, int> seen;
    const auto& lines = sim::Current().transcript.lines;
    for (size_t i = first; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string road, id;
        in >> road >> id;
        if ((road != "ctl" && road != "vsm") || id != model || lines[i].ends_with("-> gone")) continue;
        std::string setup[8];
        for (auto& s : setup) in >> s;
        std::string request = setup[1];
        std::transform(request.begin(), request.end(), request.begin(), ::tolower);
        Transfer t;
        t.call = (road == "ctl" ? "ctl:" + request : std::string("vsm:ioctl")) + "@" + model;
        t.nth = ++seen[t.call];
        t.length = static_cast<unsigned>(std::stoul(setup[7], nullptr, 16) << 8 | std::stoul(setup[6], nullptr, 16));
        for (const auto& b : setup)
            if (!b.empty()) t.setup += (t.setup.empty() ? "" : ".") + b;
        if (t.setup.empty()) t.setup = "-";
        out.push_back(t);
    }
    return out;
}

inline sim::FaultRule RuleFor(const Transfer& t, FaultKind kind) { return RuleFor(t.call, t.nth, t.length, kind); }

// The operation of a sweep. open gives the hub's index (255: not opened); run arms nothing itself
// and answers whether the operation says it succeeded; check judges the hub after a run.
struct SweptOperation {
    BenchHub hub;
    std::function<void(sim::Machine&)> bench;
    std::function<void()> prepare;  // files in the working folder
    std::function<bool(uint8_t index)> run;
    std::function<void(uint8_t index, bool succeeded)> check;
    std::function<void(uint8_t index)> afterFault;  // more checks once the faults are gone
    // Only these transfers of the clean run are faulted (all when unset), of them every stride-th
    // and the last.
    std::function<bool(const Transfer&)> only;
    size_t stride = 1;
};

// The clean run's transfers, counted in a child; fails the test when the clean run fails.
inline std::vector<Transfer> CleanTransfers(const SweptOperation& op) {
    std::vector<Transfer> transfers;
    const auto r = RunWithLog(
        [&] {
            if (op.prepare) op.prepare();
            const uint8_t index = OpenBenchHub(op.hub);
            ASSERT_NE(index, 255);
            const size_t mark = sim::Current().transcript.lines.size();
            const bool ok = op.run(index);
            EXPECT_TRUE(ok) << "the clean run fails";
            op.check(index, ok);
            for (const Transfer& t : TransfersSince(op.hub.model, mark))
                std::printf("%s %d %u %s\n", t.call.c_str(), t.nth, t.length, t.setup.c_str());
        },
        op.bench);
    EXPECT_EQ(r.child.status, 0) << r.child.out << r.log;
    std::istringstream in(r.child.out);
    for (Transfer t; in >> t.call >> t.nth >> t.length >> t.setup;) transfers.push_back(t);
    if (!op.only) return transfers;
    std::vector<Transfer> chosen;
    for (const Transfer& t : transfers)
        if (op.only(t)) chosen.push_back(t);
    std::vector<Transfer> strided;
    for (size_t i = 0; i < chosen.size(); ++i)
        if (i % op.stride == 0 || i + 1 == chosen.size()) strided.push_back(chosen[i]);
    return strided;
}

// Faults each transfer in turn with kind. One child loads the bench and opens the hub; each run is
// a fork of it, so that every run starts from the same opened hub at the cost of a fork only.
// With parts above 1 only every parts-th transfer from part on: a long sweep split over tests that
// each end within their time-out under the sanitizers.
inline void Sweep(const SweptOperation& op, FaultKind kind, size_t part = 0, size_t parts = 1) {
    std::vector<Transfer> transfers;
    const std::vector<Transfer> all = CleanTransfers(op);
    for (size_t i = part; i < all.size(); i += parts) transfers.push_back(all[i]);
    ASSERT_FALSE(transfers.empty());
    std::map<std::string, int> perCall;
    for (const Transfer& t : transfers) ++perCall[t.call];
    std::string counts;
    for (const auto& [call, n] : perCall) counts += " " + call + " " + std::to_string(n);
    std::printf("[ sweep    ] %zu transfers to fault as %s:%s\n", transfers.size(), KindName(kind), counts.c_str());
    const auto r = RunWithLog(
        [&] {
            if (op.prepare) op.prepare();
            const uint8_t index = OpenBenchHub(op.hub);
            ASSERT_NE(index, 255);
            int failures = 0;
            for (const Transfer& t : transfers) {
                std::fflush(nullptr);
                const pid_t pid = fork();
                if (pid == 0) {
                    GuardForkedChild();
                    sim::Current().faults.Add(RuleFor(t, kind));
                    const bool ok = op.run(index);
                    sim::Current().faults.Clear();
                    op.check(index, ok);
                    if (op.afterFault) op.afterFault(index);
                    std::fflush(nullptr);
                    _exit(::testing::Test::HasFailure() ? 1 : 0);
                }
                int status = 0;
                waitpid(pid, &status, 0);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
                if (++failures <= 5)
                    std::printf("^ %s at %s #%d (status %d)\n", KindName(kind), t.call.c_str(), t.nth, status);
            }
            EXPECT_EQ(failures, 0) << "of " << transfers.size() << " faulted runs";
        },
        op.bench);
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace hf2test
