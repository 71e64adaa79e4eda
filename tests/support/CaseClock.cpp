// Every test case gets 60 s of wall time (HF2_CASE_SECONDS sets another bound): a case that takes
// longer is a sweep to split into cases, or a hang. The process ends with the case's name, as a
// test time-out would, but naming the one case, where ctest only knows the group it ran.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Never freed: a forked child leaves through exit() while the watch thread, which the child does
// not have, may still wait on it in the parent.
struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    std::string running;  // empty: no case runs
    Clock::time_point deadline;
    unsigned serial = 0;  // which case the deadline belongs to
};

int CaseSeconds() {
    const char* v = std::getenv("HF2_CASE_SECONDS");
    const int s = v != nullptr ? std::atoi(v) : 0;
    return s > 0 ? s : 60;
}

// The test process leads a process group of its own, which every process it forks joins, so that
// its descendants are reached without a look at the machine's other processes. Not at a terminal:
// there the shell already gave the command a group, and a group of its own would keep the
// terminal's interrupt from it.
const bool kLeadsGroup = [] {
    if (getpgrp() != getpid() && !isatty(STDIN_FILENO)) setpgid(0, 0);
    return getpgrp() == getpid();
}();

// A forked child that hangs would keep ctest's pipe open long after this process ends: each child
// is asked to say where it stands (tests/support/ChildGuard.cpp), then ended; one that still stands
// ends with this process (its death signal). The group holds this process too, which ignores both.
void EndDescendants() {
    if (!kLeadsGroup) return;
    signal(SIGALRM, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    kill(-getpgrp(), SIGALRM);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(-getpgrp(), SIGTERM);
}

void WatchCases(Watch* w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        if (w->running.empty()) {
            w->changed.wait(hold);
            continue;
        }
        const unsigned serial = w->serial;
        if (w->changed.wait_until(hold, w->deadline) == std::cv_status::timeout && serial == w->serial &&
            !w->running.empty()) {
            std::fprintf(stderr, "\n%s ran past its %d s: split it into shorter cases\n", w->running.c_str(),
                         CaseSeconds());
            std::fflush(stderr);
            EndDescendants();
            std::_Exit(124);
        }
    }
}

class CaseClock : public ::testing::EmptyTestEventListener {
public:
    CaseClock() : watch_(new Watch) { std::thread(WatchCases, watch_).detach(); }

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> hold(watch_->lock);
        watch_->running = std::string(info.test_suite_name()) + "." + info.name();
        watch_->deadline = Clock::now() + std::chrono::seconds(CaseSeconds());
        ++watch_->serial;
        watch_->changed.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> hold(watch_->lock);
        watch_->running.clear();
        ++watch_->serial;
        watch_->changed.notify_all();
    }

private:
    Watch* watch_;
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseClock);
    return true;
}();

}  // namespace
