#pragma once
// A hub command that writes permanent memory, run in-process once fault-free and then once per
// fault point of that run and fault kind, each run a fork of one child that loaded the bench (the
// machine restored in memory by the fork), each judged by the memory invariant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "src/HF2/main/CommandHandlers.h"
#include "tests/faultsweep/FaultPoints.h"
#include "tests/faultsweep/MemoryInvariant.h"
#include "tests/hubservices/ServiceBench.h"
#include "tests/support/ChildGuard.h"

namespace hf2test {

struct WriteCommand {
    std::string name;
    std::vector<std::string> args;
    std::set<std::string> targets;     // the models the command may write
    JsonPatch bench;                   // on the default bench
    std::function<void()> files;       // input files in the working folder
    std::vector<std::string> pre;      // leaves a block (or an image) before the held runs
    bool walk = false;                 // its I/O controls and opens are faulted too
    bool batch = false;                // new blocks differ from the fault-free run's (other serials)
    std::vector<std::string> serials;  // values no two targets may hold
    size_t parts = 1;                  // cases the points are split into
    size_t keep = 0;                   // points of each shape (see Sampled); 0: all
    int cleanCode = 0;                 // the fault-free run's exit code, which claims success
};

// Whether a memory holds text as ASCII or UTF-16LE, not followed by another digit.
inline bool HoldsText(const MemoryBytes& m, const std::string& text) {
    for (const bool wide : {false, true}) {
        MemoryBytes pattern;
        for (char c : text) {
            pattern.push_back(static_cast<uint8_t>(c));
            if (wide) pattern.push_back(0);
        }
        for (auto it = m.begin(); (it = std::search(it, m.end(), pattern.begin(), pattern.end())) != m.end(); ++it) {
            const auto next = it + static_cast<long>(pattern.size());
            if (next == m.end() || *next < '0' || *next > '9') return true;
        }
    }
    return false;
}

inline std::vector<std::string> JudgeSerials(const WriteCommand& c, const Memories& after) {
    std::vector<std::string> wrong;
    for (const std::string& s : c.serials) {
        std::string holders;
        int n = 0;
        for (const std::string& t : c.targets)
            if (HoldsText(after.at(t + " otp"), s)) holders += (n++ ? ", " : "") + t;
        if (n > 1) wrong.push_back("serial " + s + " on " + holders);
    }
    return wrong;
}

// A run of the command with its console text sent to a file (nowhere when none); the exit code.
inline int RunCommand(const WriteCommand& c, const char* console = "/dev/null") {
    std::fflush(stdout);
    const int kept = dup(1), null = open(console, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 1);
    close(null);
    const int code = HandleHubCommand(c.args);
    std::fflush(stdout);
    dup2(kept, 1);
    close(kept);
    return code;
}

inline void AppendLine(const std::string& file, const std::string& line) {
    std::ofstream(file, std::ios::app) << line << '\n';
}

template <typename Body>
int Forked(Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        GuardForkedChild();
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Runs the points part, part + parts, ... of the command, on a blank area or on one the pre command
// left a block in.
inline void SweepWriteCommand(const WriteCommand& c, bool held, size_t part) {
    TempDir dir;
    const auto r = RunInChild(
        [&] {
            if (c.files) c.files();
            if (held) {
                ASSERT_FALSE(c.pre.empty());
                ASSERT_EQ(Forked([&] {
                              WriteCommand pre = c;
                              pre.args = c.pre;
                              EXPECT_EQ(RunCommand(pre, "pre.out"), c.cleanCode)
                                  << "the command that leaves the old block fails:\n"
                                  << ReadText("pre.out");
                              SaveMemories("held.mem", DeviceMemories());
                          }),
                          0);
                const Memories blank = DeviceMemories();
                for (const auto& [name, bytes] : LoadMemories("held.mem")) {
                    sim::HubDevice* h = sim::Current().hubs.Find(name.substr(0, name.find(' ')));
                    ASSERT_TRUE(h || bytes == blank.at(name)) << "the old block's command writes " << name;
                    if (!h || bytes == blank.at(name)) continue;
                    if (name.ends_with(" otp"))
                        h->ProgramOtp(0, bytes);
                    else
                        std::copy(bytes.begin(), bytes.end(), h->Flash().MutableMemory().begin());
                }
            }
            const Memories before = DeviceMemories();
            ASSERT_EQ(Forked([&] {
                          ArmCounters();
                          const size_t mark = sim::Current().transcript.lines.size();
                          const int code = RunCommand(c, "clean.out");
                          const auto points = PointsSince(mark, {}, c.walk);
                          sim::Current().faults.Clear();
                          std::ofstream out("clean.txt");
                          out << code << '\n';
                          for (const auto& p : points) out << PointText(p) << '\n';
                          SaveMemories("clean.mem", DeviceMemories());
                      }),
                      0);
            std::ifstream in("clean.txt");
            int code = -1;
            in >> code;
            ASSERT_EQ(code, c.cleanCode) << "the fault-free run fails:\n" << ReadText("clean.out");
            const std::vector<FaultPoint> all = Sampled(ReadPoints(in), c.keep);
            const Memories clean = LoadMemories("clean.mem");
            for (const auto& [name, bytes] : clean) {
                if (!c.targets.count(name.substr(0, name.find(' ')))) {
                    ASSERT_EQ(bytes, before.at(name)) << "the fault-free run writes " << name;
                }
            }
            ASSERT_NE(clean, before) << "the fault-free run writes nothing";
            size_t runs = 0, failures = 0;
            for (size_t i = part; i < all.size(); i += c.parts) {
                for (const FaultKind f : FaultsOf(all[i].kind)) {
                    ++runs;
                    const FaultPoint& p = all[i];
                    const int status = Forked([&] {
                        sim::Current().faults.Add(RuleFor(p.call, p.nth, p.size, f));
                        const int got = RunCommand(c);
                        sim::Current().faults.Clear();
                        const Memories after = DeviceMemories();
                        auto wrong = JudgeMemories(before, after, clean, got == c.cleanCode, c.targets, !c.batch,
                                                   f == FaultKind::Corrupt && p.toDevice);
                        for (auto& w : JudgeSerials(c, after)) wrong.push_back(w);
                        for (const auto& w : wrong)
                            AppendLine("findings.txt", std::string(KindName(f)) + " at " + p.call + " #" +
                                                           std::to_string(p.nth) + ", exit " + std::to_string(got) +
                                                           ": " + w);
                        std::fflush(nullptr);
                        _exit(wrong.empty() ? 0 : 1);
                    });
                    if (status != 0) {
                        ++failures;
                        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 1))
                            AppendLine("findings.txt", std::string(KindName(f)) + " at " + p.call + " #" +
                                                           std::to_string(p.nth) + ": ended with status " +
                                                           std::to_string(status));
                    }
                }
            }
            std::printf("[ sweep    ] %s %s part %zu of %zu: %zu of %zu points, %zu runs\n", c.name.c_str(),
                        held ? "held" : "blank", part, c.parts, (all.size() - part + c.parts - 1) / c.parts, all.size(),
                        runs);
            std::ifstream found("findings.txt");
            std::string line, shown;
            for (int n = 0; n < 12 && std::getline(found, line); ++n) shown += line + "\n";
            EXPECT_EQ(failures, 0u) << "of " << runs << " faulted runs; the first findings:\n" << shown;
        },
        dir.path(), PatchedDefaultBench(c.bench));
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace hf2test
