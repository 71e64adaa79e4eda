#pragma once
// A hub command that writes permanent memory, on the sweep engine: run in-process once fault-free
// and then once per fault point of that run and fault kind, on a blank area or on one a command
// before it left a block in, each run judged by the memory invariant and the serial rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/HF2/main/CommandHandlers.h"
#include "tests/faultsweep/SweepEngine.h"
#include "tests/hubservices/ServiceBench.h"

namespace hf2test {

struct WriteCommand {
    std::string name;
    std::vector<std::string> args;
    std::set<std::string> targets;                     // the models the command may write
    JsonPatch bench;                                   // on the default bench
    std::function<void()> files;                       // input files in the working folder
    std::vector<std::string> pre;                      // leaves a block (or an image) before the held runs
    bool walk = false;                                 // its I/O controls and opens are faulted too
    bool batch = false;                                // new blocks differ from the fault-free run's (other serials)
    std::vector<std::string> serials;                  // values no two targets may hold
    size_t parts = 1;                                  // cases the points are split into
    size_t keep = 0;                                   // points of each shape (see Sampled); 0: all
    int cleanCode = 0;                                 // the fault-free run's exit code, which claims success
    std::function<bool(const FaultPoint&)> only = {};  // the points faulted (all when unset)
    bool refused = false;  // the fault-free run refuses it (cleanCode its failure code) and writes nothing
    bool blank = true;     // swept on a blank area too, not only on the one pre leaves
    bool boot = false;     // after pre, the hubs start again from what it left (a flash image runs)
};

// Whether a memory holds text as ASCII or UTF-16LE, not followed by another digit.
inline bool HoldsText(const Memory& m, const std::string& text) {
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
    const int handled = HandleHubCommand(c.args);
    const int code = handled >= 0 && handled <= 255 ? handled : 255;  // as the process ends
    std::fflush(stdout);
    dup2(kept, 1);
    close(kept);
    return code;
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
                              EXPECT_EQ(RunCommand(pre, "pre.out"), c.refused ? 0 : c.cleanCode)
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
                    if (c.boot) h->Replug(0);
                }
                if (c.boot) sim::Current().clock.Advance(1);
            }
            SweepSpec sweepSpec;
            sweepSpec.name = c.name + (held ? " held" : " blank");
            sweepSpec.run = [&] { return RunCommand(c); };
            sweepSpec.cleanCode = c.cleanCode;
            sweepSpec.ioctls = c.walk;
            sweepSpec.only = c.only;
            sweepSpec.keep = c.keep;
            sweepSpec.judge = [&](const Memories& before, const Memories& after, const Memories& clean,
                                  const FaultedRun& r) {
                auto wrong = HubJudge()(
                    before, after, clean,
                    JudgedRun{
                        .succeeded = r.succeeded, .targets = c.targets, .sameBlocks = !c.batch, .garbled = r.garbled});
                for (auto& w : JudgeSerials(c, after)) wrong.push_back(w);
                return wrong;
            };
            sweepSpec.targets = c.targets;
            sweepSpec.writes = !c.refused;
            sweepSpec.refused = c.refused;
            RunSweep(sweepSpec, part, c.parts);
        },
        dir.path(), PatchedDefaultBench(c.bench));
    HF2_EXPECT_CHILD_PASSES(r);
    // What was swept, in the test's own output.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("[ sweep    ]")) std::printf("%s\n", line.c_str());
}

}  // namespace hf2test
