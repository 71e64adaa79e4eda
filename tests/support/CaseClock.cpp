// Every test case gets 60 s of wall time (HF2_CASE_SECONDS sets another bound): a case that takes
// longer is a sweep to split into cases, or a hang. The process ends with the case's name, as a
// test time-out would, but naming the one case, where ctest only knows the group it ran.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Every process below this one, found by the parent of each process in /proc.
std::vector<pid_t> Descendants() {
    std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) continue;
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');  // the command name may hold spaces
            if (close == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2) all.emplace_back(pid, parent);
        }
        closedir(d);
    }
    std::set<pid_t> found{getpid()};
    for (bool more = true; more;) {
        more = false;
        for (const auto& [pid, parent] : all)
            if (found.count(parent) && found.insert(pid).second) more = true;
    }
    found.erase(getpid());
    return {found.begin(), found.end()};
}

// A forked child that hangs would keep ctest's pipe open long after this process ends: each child
// is asked to say where it stands (tests/support/ChildGuard.cpp), then ended.
void EndDescendants() {
    const std::vector<pid_t> pids = Descendants();
    for (pid_t p : pids) kill(p, SIGALRM);
    if (!pids.empty()) std::this_thread::sleep_for(std::chrono::seconds(3));
    for (pid_t p : pids) kill(p, SIGKILL);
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
