#pragma once
// The one engine of the fault sweeps. Inside a child that loaded the bench (and made the input
// files), a command runs fault-free once, in a fork of its own, counting its fault points; its exit
// code, points and memories are handed over through files of the working folder. Then each point
// kept is faulted once in each way the model has for it: the command runs fault-free once more and
// forks each faulted run at its point (RunFaultedFrom), so that a run shares the fault-free prefix
// a run from the start would send; the judge holds each run's memories, by name, against those
// before and the fault-free run's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tests/faultsweep/FaultPoints.h"
#include "tests/faultsweep/MemoryInvariant.h"
#include "tests/faultsweep/WorkFolder.h"
#include "tests/support/ChildGuard.h"

namespace hf2test {

// Runs body in a fork; the child's wait status (0: it passed).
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

inline void AppendLine(const std::string& file, const std::string& line) {
    std::ofstream(file, std::ios::app) << line << '\n';
}

// The fault-free run as the faulted ones see it.
struct CleanRun {
    int code = -1;
    std::vector<FaultPoint> points;
    Memories memories;
};

inline void SaveCleanRun(const CleanRun& c) {
    std::ofstream out("clean.txt");
    out << c.code << '\n';
    for (const auto& p : c.points) out << PointText(p) << '\n';
    SaveMemories("clean.mem", c.memories);
}
inline CleanRun LoadCleanRun() {
    CleanRun c;
    std::ifstream in("clean.txt");
    in >> c.code;
    c.points = ReadPoints(in);
    c.memories = LoadMemories("clean.mem");
    return c;
}

// One faulted run, for the judge.
struct FaultedRun {
    int code = -1;
    bool succeeded = false;  // it ended with the fault-free run's code
    FaultKind kind = FaultKind::Error;
    FaultPoint point;
    bool garbled = false;  // the fault changed data on its way to a device
};

struct SweepSpec {
    std::string name;
    std::function<int()> run;  // one run of the command; its exit code
    int cleanCode = 0;         // the fault-free run's exit code, which claims success
    // The memories judged, by name; the machine's hub and adapter memories unless set.
    std::function<Memories()> memories;
    bool writes = true;               // the fault-free run must change a memory
    bool refused = false;             // the fault-free run refuses the input: no faulted run may end with 0
    bool ioctls = false;              // I/O controls are points too (an open and a file read always are)
    std::vector<std::string> models;  // device transfers of these models only (all when empty)
    // Another machine's points (the Ethernet controller's transfers, say): the rules armed before
    // the fault-free run to count calls, and its points since transcript line mark. Unset: the
    // hubs' transfers, I/O controls, opens and file reads (ArmCounters, PointsSince).
    std::function<void()> arm;
    std::function<std::vector<FaultPoint>(size_t mark)> points;
    std::function<bool(const FaultPoint&)> only;  // the points faulted (all when unset)
    size_t keep = 0;                              // points kept of each shape (see Sampled); 0: all
    // The kinds each point meets: the whole model unless set.
    std::function<std::vector<FaultKind>(const FaultPoint&)> kinds;
    // What is wrong after one run ("" entries never): the memories before, after, the fault-free
    // run's; HubJudge over the targets unless set.
    std::function<std::vector<std::string>(const Memories&, const Memories&, const Memories&, const FaultedRun&)> judge;
    // The devices the command names: the fault-free run writes no other (and the default judge
    // holds their memories to the rules of their kinds).
    std::set<std::string> targets;
    bool sameBlocks = true;  // for the default judge
    // Arms one fault: RuleFor's rule unless set (a device that tries a transfer again may need it
    // faulted on each try).
    std::function<void(sim::Faults&, const FaultPoint&, FaultKind)> armFault;
};

// Each finding also goes to the file $HF2_SWEEP_FINDINGS names, when set: the list of a whole run.
inline void RecordFinding(const std::string& line) {
    AppendLine("findings.txt", line);
    if (const char* all = std::getenv("HF2_SWEEP_FINDINGS"); all && *all) AppendLine(all, line);
}

// Runs the command fault-free once more, and at each point of mine forks one run for each kind the
// point meets, with that fault armed from there on: a faulted run shares the fault-free run up to
// its point, as one run from the start would, without running that part again. The working folder
// is put back after each. The fault-free run must reach every point and end as the first did; the
// count of runs and failures goes to "part.txt".
inline void RunFaultedFrom(const SweepSpec& s,
                           const std::unordered_map<std::string, std::map<int, const FaultPoint*>>& mine, size_t points,
                           const Memories& before, const CleanRun& clean, const std::function<Memories()>& live) {
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view n) const { return std::hash<std::string_view>{}(n); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> counted;
    WorkFolder folder({"findings.txt", "clean.txt", "clean.mem", "part.txt"});
    size_t reached = 0, runs = 0, failures = 0;
    const FaultPoint* faulted = nullptr;  // set in a faulted run
    FaultKind kind = FaultKind::Error;
    auto& faults = sim::Current().faults;
    faults.beforeCheck = [&](std::string_view call) {
        if (faulted) return;
        auto c = counted.find(call);
        if (c == counted.end()) c = counted.emplace(std::string(call), 0).first;
        const int nth = ++c->second;
        const auto m = mine.find(c->first);
        if (m == mine.end()) return;
        const auto at = m->second.find(nth);
        if (at == m->second.end()) return;
        ++reached;
        const FaultPoint& p = *at->second;
        folder.Take();
        for (const FaultKind f : s.kinds ? s.kinds(p) : WholeModelAt(p)) {
            ++runs;
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                GuardForkedChild();
                faulted = &p;
                kind = f;
                // Armed from this call on, its ordinals count from here.
                FaultPoint here = p;
                here.nth = 1;
                if (s.armFault)
                    s.armFault(faults, here, f);
                else
                    faults.Add(RuleFor(here.call, 1, here.size, f));
                return;
            }
            int status = 0;
            waitpid(pid, &status, 0);
            folder.PutBack();
            if (status == 0) continue;
            ++failures;
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 1))
                RecordFinding(s.name + ": " + KindName(f) + " at " + p.call + " #" + std::to_string(p.nth) +
                              ": ended with status " + std::to_string(status));
        }
    };
    if (s.arm)
        s.arm();
    else
        ArmCounters();
    const int code = s.run();
    faults.beforeCheck = nullptr;
    faults.Clear();
    if (faulted) {
        FaultedRun r;
        r.code = code;
        r.succeeded = r.code == s.cleanCode;
        r.kind = kind;
        r.point = *faulted;
        r.garbled = Garbles(kind) && faulted->toDevice;
        const Memories after = live();
        auto wrong = s.judge ? s.judge(before, after, clean.memories, r)
                             : HubJudge()(before, after, clean.memories,
                                          JudgedRun{.succeeded = r.succeeded,
                                                    .targets = s.targets,
                                                    .sameBlocks = s.sameBlocks,
                                                    .garbled = r.garbled});
        if (s.refused && r.code == 0) wrong.push_back("exit 0 where the fault-free run refuses");
        const std::string where =
            std::string(KindName(kind)) + " at " + faulted->call + " #" + std::to_string(faulted->nth);
        for (const auto& w : wrong)
            RecordFinding(s.name + ": " + where + ", exit " + std::to_string(r.code) + ": " + w);
        std::fflush(nullptr);
        _exit(wrong.empty() ? 0 : 1);
    }
    std::ofstream("part.txt") << runs << ' ' << failures << '\n';
    EXPECT_EQ(reached, points) << s.name << ": the fault-free run reached " << reached << " of " << points
                               << " points this time";
    EXPECT_EQ(code, clean.code) << s.name << ": the fault-free run ended otherwise this time";
    EXPECT_TRUE(live() == clean.memories) << s.name << ": the fault-free run left other memories this time";
}

// Runs the points part, part + parts, ... of the sweep in the current child; fails the test on a
// run the judge finds wrong, naming the first findings.
inline void RunSweep(const SweepSpec& s, size_t part, size_t parts) {
    // Copies of the memories before, which the forked runs change; each run's own it judges (and
    // the fault-free run's it saves) as they are, before its fork ends.
    const auto memories = [&] { return s.memories ? s.memories() : DeviceMemories(); };
    const auto live = [&] { return s.memories ? s.memories() : LiveMemories(); };
    const Memories before = memories();
    ASSERT_EQ(Forked([&] {
                  if (s.arm)
                      s.arm();
                  else
                      ArmCounters();
                  const size_t mark = sim::Current().transcript.lines.size();
                  CleanRun c;
                  c.code = s.run();
                  c.points = s.points ? s.points(mark) : PointsSince(mark, s.models, s.ioctls);
                  sim::Current().faults.Clear();
                  c.memories = live();
                  SaveCleanRun(c);
              }),
              0);
    const CleanRun clean = LoadCleanRun();
    ASSERT_EQ(clean.code, s.cleanCode) << s.name << ": the fault-free run ends otherwise";
    if (s.writes) {
        ASSERT_NE(clean.memories, before) << s.name << ": the fault-free run writes nothing";
    } else {
        ASSERT_EQ(clean.memories, before) << s.name << ": the fault-free run writes";
    }
    for (const auto& [name, bytes] : clean.memories)
        if (!s.targets.empty() && !s.targets.count(name.substr(0, name.find(' ')))) {
            ASSERT_EQ(bytes, before.at(name)) << s.name << ": the fault-free run writes " << name;
        }
    std::vector<FaultPoint> chosen;
    for (const FaultPoint& p : clean.points)
        if (!s.only || s.only(p)) chosen.push_back(p);
    const std::vector<FaultPoint> all = Sampled(chosen, s.keep);
    // The points of this part by call, then by the call's ordinal.
    std::unordered_map<std::string, std::map<int, const FaultPoint*>> mine;
    for (size_t i = part; i < all.size(); i += parts) mine[all[i].call][all[i].nth] = &all[i];
    size_t points = 0;
    for (const auto& [call, byNth] : mine) points += byNth.size();
    ASSERT_EQ(Forked([&] { RunFaultedFrom(s, mine, points, before, clean, live); }), 0)
        << s.name << ": the fault-free run the faulted ones fork from";
    size_t runs = 0, failures = 0;
    std::ifstream("part.txt") >> runs >> failures;
    std::printf("[ sweep    ] %s part %zu of %zu: %zu of %zu points, %zu runs\n", s.name.c_str(), part, parts,
                (all.size() + parts - 1 - part) / parts, all.size(), runs);
    std::ifstream found("findings.txt");
    std::string line, shown;
    for (int n = 0; n < 12 && std::getline(found, line); ++n) shown += line + "\n";
    EXPECT_EQ(failures, 0u) << "of " << runs << " faulted runs; the first findings:\n" << shown;
}

}  // namespace hf2test
