// A forked child that hangs keeps the test's output pipe open after the test process has ended, so
// that ctest waits out its group time-out with no word of where the child stood.
#include "tests/support/ChildGuard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace hf2test {
namespace {

// The process that forked, as the child must compare its parent with: asked after the fork, the
// parent may already have ended.
pid_t gForking = 0;
const bool kForkingRecorded = [] {
    pthread_atfork([] { gForking = getpid(); }, nullptr, nullptr);
    return true;
}();

void SayWhereAndEnd(int) {
    char line[512];
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const int n = std::snprintf(line, sizeof line, "\na child process of %s.%s (pid %d) was still running here:\n",
                                info ? info->test_suite_name() : "?", info ? info->name() : "?",
                                static_cast<int>(getpid()));
    if (n > 0) (void)!write(STDERR_FILENO, line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
    if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
    _exit(125);
}

}  // namespace

void GuardForkedChild() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != gForking) _exit(126);  // the parent ended before the request took hold
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_handler = SayWhereAndEnd;
    sigaction(SIGALRM, &a, nullptr);
}

}  // namespace hf2test
