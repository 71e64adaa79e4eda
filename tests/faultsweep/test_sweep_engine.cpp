// The engine under its judge: a faulted run that leaves planted memories is found wrong, one that
// keeps the invariant passes. The engine holds each run's live memories against copies of those
// before and against the fault-free run's, so a stray byte shows whichever of the three it is in.
// And a memory the judge holds: its own bytes shared by copies, a view following its device.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/faultsweep/SweepEngine.h"
#include "tests/hubservices/ServiceBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

void Write(const char* hub, uint32_t at, const std::string& bytes) {
    auto flash = sim::Current().hubs.Find(hub)->Flash().MutableMemory();
    std::copy(bytes.begin(), bytes.end(), flash.begin() + at);
}

// What the fault-free run writes: an image on the target's flash, its boot tag last.
void CleanImage() {
    Write("qhb6398", 0, std::string("\x12\x34", 2));
    Write("qhb6398", kBootTagAt, "2DFU");
}

struct EngineCase {
    const char* name;
    std::function<int()> faulted;  // the faulted run: what it writes, its exit code
    const char* finding;           // in the findings of a run found wrong; none when it holds
};

const EngineCase kEngineCases[] = {
    {"FailsWritingNothing", [] { return 1; }, nullptr},
    {"FailsWithTheWholeImage",
     [] {
         CleanImage();
         return 1;
     },
     nullptr},
    {"FailsWithAnotherImageTagged",
     [] {
         CleanImage();
         Write("qhb6398", 0x10, "x");
         return 1;
     },
     "qhb6398 flash: changed, and the boot tag stands"},
    {"FailsWritingAnotherHub",
     [] {
         Write("qhb3198", 0x100, "x");
         return 1;
     },
     "qhb3198 flash: differs at 0x100"},
    {"SucceedsAsTheFaultFreeRun",
     [] {
         CleanImage();
         return 0;
     },
     nullptr},
    {"SucceedsWithAByteMore",
     [] {
         CleanImage();
         Write("qhb6398", 0x2, "x");
         return 0;
     },
     "qhb6398 flash: success, but differs at 0x2"},
    {"SucceedsWritingNothing", [] { return 0; }, "qhb6398 flash: success, but differs at 0x0"},
};

class SweepEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(SweepEngine, JudgesEachFaultedRunsOwnMemories) {
    const EngineCase& c = GetParam();
    TempDir dir;
    const auto r = RunInChild(
        [&] {
            static bool faulted = false;  // in the faulted run's fork only
            SweepSpec s;
            s.name = c.name;
            s.run = [&c] {
                if (faulted) return c.faulted();
                CleanImage();
                return 0;
            };
            s.arm = [] {};
            s.points = [](size_t) {
                FaultPoint p;
                p.call = "run";
                p.nth = 1;
                p.shape = "run";
                return std::vector<FaultPoint>{p};
            };
            s.kinds = [](const FaultPoint&) { return std::vector<FaultKind>{FaultKind::Error}; };
            s.armFault = [](sim::Faults&, const FaultPoint&, FaultKind) { faulted = true; };
            s.targets = {"qhb6398"};
            RunSweep(s, 0, 1);
        },
        dir.path(), PatchedDefaultBench());
    const std::string findings = ReadText(dir.File("findings.txt"));
    EXPECT_NE(r.out.find("1 of 1 points, 1 runs"), std::string::npos) << r.out;
    if (!c.finding) {
        HF2_EXPECT_CHILD_PASSES(r);
        EXPECT_EQ(findings, "");
    } else {
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(findings.find(c.finding), std::string::npos) << findings;
    }
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, SweepEngine, ::testing::ValuesIn(kEngineCases), hf2test::CaseName());

TEST(FaultSweep, AMemoryCopyKeepsItsBytesAndAViewFollowsItsDevice) {
    MemoryBytes device(8, 0x11);
    const Memory view = Memory::ViewOf(device);
    Memory own = MemoryBytes(device), copy = own;
    copy[3] = 0x22;
    EXPECT_EQ(own, Memory(MemoryBytes(8, 0x11))) << "a change to a copy reached the one it was copied from";
    EXPECT_EQ(device, MemoryBytes(8, 0x11)) << "a change to a copy reached the device";
    Memory viewCopy = view;
    viewCopy[0] = 0x33;
    EXPECT_EQ(device[0], 0x11) << "a change to a view's copy reached the device";
    device[5] = 0x44;
    EXPECT_EQ(view[5], 0x44);
    EXPECT_EQ(own[5], 0x11);
    EXPECT_NE(view, own);
}

}  // namespace
