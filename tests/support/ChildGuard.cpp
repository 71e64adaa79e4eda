// A forked child that hangs keeps the test's output pipe open after the test process has ended, so
// that ctest waits out its group time-out with no word of where the child stood.
#include "tests/support/ChildGuard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace hf2test {
namespace {

// The process that forked, as the child must compare its parent with: asked after the fork, the
// parent may already have ended. And the line the child prints when its time is up, made before
// the fork, where the case's name may be asked for and formatted; the child adds its number.
pid_t gForking = 0;
char gLine[512];
size_t gLineLength = 0;

void Append(const char* text) {
    const size_t n = std::min(std::strlen(text), sizeof gLine - 1 - gLineLength);
    std::memcpy(gLine + gLineLength, text, n);
    gLineLength += n;
}

void BeforeFork() {
    gForking = getpid();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    gLineLength = 0;
    Append("\na child process of ");
    Append(info ? info->test_suite_name() : "?");
    Append(".");
    Append(info ? info->name() : "?");
    Append(" (pid ");
}

const bool kForkingRecorded = [] {
    pthread_atfork(BeforeFork, nullptr, nullptr);
    return true;
}();

// Only what a signal handler may do: the line was made before, the sanitizers print their stack
// from their own signal handlers too.
void SayWhereAndEnd(int) {
    (void)!write(STDERR_FILENO, gLine, gLineLength);
    if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
    _exit(125);
}

}  // namespace

void GuardForkedChild() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != gForking) _exit(126);  // the parent ended before the request took hold
    char digits[24];
    size_t n = 0;
    for (auto pid = static_cast<unsigned long>(getpid()); n == 0 || pid != 0; pid /= 10)
        digits[n++] = static_cast<char>('0' + pid % 10);
    char number[24];
    for (size_t i = 0; i < n; ++i) number[i] = digits[n - 1 - i];
    number[n] = '\0';
    Append(number);
    Append(") was still running here:\n");
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_handler = SayWhereAndEnd;
    sigaction(SIGALRM, &a, nullptr);
}

}  // namespace hf2test
