// The real-threads mode must let ThreadSanitizer see a race between two contexts that take
// different locks: a plain field touched under two locks is planted, and the run must report it
// (while the same field under one lock stays clean); and likewise two contexts that each call on
// a framework request of their own. And what must stay clean: the clock, which the contexts move
// on while a device model reads it under a lock of its own. Only meaningful in the
// ThreadSanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/wdk/standin.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

#if defined(__SANITIZE_THREAD__)
#define HF2_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HF2_UNDER_TSAN 1
#endif
#endif

namespace {

using kerneltest::KernelRun;
using sim::kernel::ContextKind;
using sim::kernel::Irql;

struct LockCase {
    const char* name;
    bool mutexes;  // kernel mutexes, else spin locks
    bool shared;   // both contexts take the same lock
};

// A writer and a reader of one plain field, each under its lock, then a clean exit
// (ThreadSanitizer turns a report into its own exit code). The two never hold their locks at once
// and start and end apart: only the locks can order them, as in most runs of the driver, where
// two short sections seldom overlap. Relaxed flags keep them in step, which orders nothing.
[[noreturn, maybe_unused]] void TwoContexts(const LockCase& c) {
    KernelRun run(1, sim::kernel::Mode::Threads);
    int locks[2] = {0, 0};
    long field = 0;
    auto& k = run.kernel;
    for (int& l : locks) c.mutexes ? k.MutexInit(&l) : k.SpinLockInit(&l);
    auto under = [&](const void* lock, const std::function<void()>& touch) {
        if (c.mutexes) {
            k.MutexWait(lock);
            touch();
            k.MutexRelease(lock);
        } else {
            const Irql back = k.SpinLockAcquire(lock, false);
            touch();
            k.SpinLockRelease(lock, back, false);
        }
    };
    long seen = 0;
    std::atomic<bool> readerIn{false}, written{false};
    auto until = [](const std::atomic<bool>& flag) {
        while (!flag.load(std::memory_order_relaxed)) std::this_thread::yield();
    };
    k.Sched().Spawn("writer", ContextKind::WorkItem, Irql::Passive, [&] {
        until(readerIn);
        under(&locks[0], [&] { field = 7; });
        written.store(true, std::memory_order_relaxed);
    });
    k.Sched().Spawn("reader", ContextKind::WorkItem, Irql::Passive, [&] {
        readerIn.store(true, std::memory_order_relaxed);
        until(written);
        under(&locks[c.shared ? 0 : 1], [&] { seen = field; });
    });
    k.Sched().RunUntilIdle();
    std::exit(k.Violations().empty() && seen == 7 ? 0 : 3);
}

class StressSeesRaces : public ::testing::TestWithParam<LockCase> {};

TEST_P(StressSeesRaces, APlainFieldUnderTwoLocksIsReported) {
#ifndef HF2_UNDER_TSAN
    GTEST_SKIP() << "needs the ThreadSanitizer build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LockCase& c = GetParam();
    if (c.shared)
        EXPECT_EXIT(TwoContexts(c), ::testing::ExitedWithCode(0), "");
    else
        EXPECT_EXIT(TwoContexts(c), ::testing::ExitedWithCode(66), "ThreadSanitizer: data race");
#endif
}

INSTANTIATE_TEST_SUITE_P(Locks, StressSeesRaces,
                         ::testing::Values(LockCase{"SpinLocksApart", false, false},
                                           LockCase{"OneSpinLock", false, true},
                                           LockCase{"KernelMutexesApart", true, false},
                                           LockCase{"OneKernelMutex", true, true}),
                         hf2test::CaseName());

// A writer and a reader of one plain field as above, each calling on a framework request after or
// before its touch: the request calls order the two only when they share the request.
[[noreturn, maybe_unused]] void TwoRequestUsers(bool shared) {
    KernelRun run(1, sim::kernel::Mode::Threads);
    auto& h = wdkstandin::Host();
    h = wdkstandin::HostState{};
    WDFREQUEST requests[2] = {};
    for (auto& r : requests)
        if (WdfRequestCreate(nullptr, nullptr, &r) != STATUS_SUCCESS) std::exit(4);
    auto touch = [](WDFREQUEST r) {
        WDF_REQUEST_REUSE_PARAMS p;
        WDF_REQUEST_REUSE_PARAMS_INIT(&p, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
        WdfRequestReuse(r, &p);
        WdfRequestSetCompletionRoutine(r, nullptr, nullptr);
        (void)WdfRequestGetStatus(r);
    };
    long field = 0, seen = 0;
    std::atomic<bool> readerIn{false}, written{false};
    auto until = [](const std::atomic<bool>& flag) {
        while (!flag.load(std::memory_order_relaxed)) std::this_thread::yield();
    };
    auto& k = run.kernel;
    k.Sched().Spawn("writer", ContextKind::WorkItem, Irql::Passive, [&] {
        until(readerIn);
        field = 7;
        touch(requests[0]);
        written.store(true, std::memory_order_relaxed);
    });
    k.Sched().Spawn("reader", ContextKind::WorkItem, Irql::Passive, [&] {
        readerIn.store(true, std::memory_order_relaxed);
        until(written);
        touch(requests[shared ? 0 : 1]);
        seen = field;
    });
    k.Sched().RunUntilIdle();
    for (auto r : requests) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(r));
    std::exit(k.Violations().empty() && seen == 7 ? 0 : 3);
}

TEST(StressSeesRaces, TwoContextsOnRequestsOfTheirOwnAreReported) {
#ifndef HF2_UNDER_TSAN
    GTEST_SKIP() << "needs the ThreadSanitizer build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TwoRequestUsers(false), ::testing::ExitedWithCode(66), "ThreadSanitizer: data race");
    EXPECT_EXIT(TwoRequestUsers(true), ::testing::ExitedWithCode(0), "");
#endif
}

// A context sleeps in steps, so that the clock moves on each time it waits, while the test's
// thread reads the clock as a device model does when the test pulls a cable: under the model's
// lock, which the kernel never takes. Nothing else orders the two.
[[noreturn, maybe_unused]] void ClockReadBesideContexts() {
    KernelRun run(1, sim::kernel::Mode::Threads);
    std::mutex model;
    std::atomic<bool> done{false};
    run.kernel.Sched().Spawn("sleeper", ContextKind::WorkItem, Irql::Passive, [&] {
        for (int i = 0; i < 200; ++i) run.kernel.Sleep(1000);
        done.store(true, std::memory_order_relaxed);
    });
    uint64_t last = 0;
    bool backwards = false;
    while (!done.load(std::memory_order_relaxed)) {
        std::lock_guard lk(model);
        const uint64_t now = run.machine.clock.NowMs();
        backwards |= now < last;
        last = now;
    }
    run.kernel.Sched().RunUntilIdle();
    std::exit(backwards ? 3 : 0);
}

TEST(StressSeesRaces, TheClockReadBesideMovingContextsIsNoRace) {
#ifndef HF2_UNDER_TSAN
    GTEST_SKIP() << "needs the ThreadSanitizer build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ClockReadBesideContexts(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
