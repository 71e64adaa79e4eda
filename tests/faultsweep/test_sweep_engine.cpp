// The engine under its judge: a faulted run that leaves planted memories is found wrong, one that
// keeps the invariant passes. The engine holds each run's live memories against copies of those
// before and against the fault-free run's, so a stray byte shows whichever of the three it is in.
// And a memory the judge holds: its own bytes shared by copies, a view following its device.
// The engine forks each faulted run from one fault-free run at its point: a faulted run finds the
// working folder and the files the run holds open as a run from the start would, and the
// fault-free run goes on, once the faulted run has ended, as if none had run (its own checks fail
// the sweep otherwise).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/win32/win32.h"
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
                sim::Current().faults.Check("run");  // the run's one point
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

std::string Text(const char* file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A command that reads its input in two parts through one open handle (two ReadFile points) and
// writes its output anew, a part at a time, as a log grows.
int CopyInTwoParts() {
    std::ofstream("out.txt", std::ios::trunc | std::ios::binary);
    HANDLE in = CreateFileA("in.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return 2;
    std::string got;
    int code = 0;
    for (int i = 0; i < 2 && code == 0; ++i) {
        char part[4] = {};
        DWORD n = 0;
        if (!ReadFile(in, part, sizeof part, &n, nullptr) || n != sizeof part) code = 1;
        std::ofstream("out.txt", std::ios::app | std::ios::binary).write(part, n);
        got.append(part, n);
    }
    CloseHandle(in);
    return code ? code : got == "abcdefgh" ? 0 : 3;
}

TEST(FaultSweep, AFaultedRunFindsTheFolderAndItsOpenFilesAsARunFromTheStart) {
    TempDir dir;
    const auto r = RunInChild(
        [] {
            std::ofstream("in.txt") << "abcdefgh";
            SweepSpec s;
            s.name = "copy";
            s.run = CopyInTwoParts;
            s.memories = [] {
                const std::string out = Text("out.txt");
                return Memories{{"out.txt", MemoryBytes(out.begin(), out.end())}};
            };
            // A run that ends 0 copied the whole input once; any other may stop where it likes.
            s.judge = [](const Memories&, const Memories& after, const Memories& clean, const FaultedRun& run) {
                std::vector<std::string> wrong;
                if (run.succeeded && after != clean) wrong.push_back("a success that copied otherwise");
                return wrong;
            };
            RunSweep(s, 0, 1);
            EXPECT_EQ(Text("out.txt"), "abcdefgh") << "the fault-free run's copy, put back after each faulted run";
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_TRUE(r.out.find("2 of 2 points") != std::string::npos) << r.out;
}

}  // namespace
