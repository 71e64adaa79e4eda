// The engine forks each faulted run from one fault-free run at its point. A faulted run must find
// the working folder and the files the run holds open as a run from the start would, and the
// fault-free run must go on, once the faulted run has ended, as if none had run: its own checks
// fail the sweep otherwise.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/win32.h"
#include "tests/faultsweep/SweepEngine.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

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

TEST(SweepEngine, AFaultedRunFindsTheFolderAndItsOpenFilesAsARunFromTheStart) {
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
