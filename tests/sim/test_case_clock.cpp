// The per-case clock of every test program: a case that runs past its time ends the program with
// its name, and every process the case forked says where it stood and is gone with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/ChildGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// Run only by the case below, as a program of its own: its forked child never ends, and neither
// does the case.
TEST(DISABLED_CaseClockProbe, ChildThatNeverEnds) {
    hf2test::RunInChild([] {
        for (;;) pause();
    });
    for (;;) pause();
}

// Whether a process is gone within 10 s: no such process, or one that has ended and waits to be
// reaped by whoever took it over.
bool Ends(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        usleep(50 * 1000);
    }
    return false;
}

TEST(CaseClock, ACaseRunningPastItsTimeEndsWithItsNameAndTakesItsChildrenAlong) {
    hf2test::TempDir dir;
    const std::string errPath = dir.File("err");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        hf2test::GuardForkedChild();
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(err, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("HF2_CASE_SECONDS", "1", 1);
        execl("/proc/self/exe", "test_sim", "--gtest_also_run_disabled_tests",
              "--gtest_filter=DISABLED_CaseClockProbe.ChildThatNeverEnds", static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = hf2test::ReadText(errPath);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 124) << err;
    EXPECT_NE(err.find("DISABLED_CaseClockProbe.ChildThatNeverEnds ran past its 1 s"), std::string::npos) << err;
    const std::string said = "a child process of DISABLED_CaseClockProbe.ChildThatNeverEnds (pid ";
    const size_t at = err.find(said);
    ASSERT_NE(at, std::string::npos) << "the child was not told\n" << err;
    const pid_t child = static_cast<pid_t>(std::atoi(err.c_str() + at + said.size()));
    ASSERT_GT(child, 0) << err;
    EXPECT_NE(err.find(std::to_string(child) + ") was still running here:"), std::string::npos) << err;
    EXPECT_TRUE(Ends(child)) << "the child outlived its case";
}

}  // namespace
