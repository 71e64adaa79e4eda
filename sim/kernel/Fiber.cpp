/*
 * Switches a thread between its own flow and fiber bodies with ucontext. Enter builds the fiber's
 * context on a first run and swaps into it; Start runs the body there, and Leave or the body's end
 * swaps back to just behind Enter's swap. Each State holds both saved contexts, while spare stacks
 * sit in one pool under a mutex.
 */
#include "sim/kernel/Fiber.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HF2_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HF2_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define HF2_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HF2_FIBER_TSAN 1
#endif
#endif

#if HF2_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if HF2_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace sim::kernel {

namespace {
// Room for the driver's deepest call chains under the sanitizers; pages are only taken when used.
constexpr size_t kStackBytes = size_t{1} << 20;
constexpr size_t kGuardBytes = 4096;  // below the stack: an overflow faults instead of corrupting
constexpr size_t kPooledStacks = 64;

std::mutex gPoolMu;
std::vector<void*>& SpareStacks() {
    static auto* pool = new std::vector<void*>();  // lives on past the last scheduler
    return *pool;
}

void* TakeStack() {
    {
        std::lock_guard lk(gPoolMu);
        if (!SpareStacks().empty()) {
            void* p = SpareStacks().back();
            SpareStacks().pop_back();
            return p;
        }
    }
    void* p = mmap(nullptr, kStackBytes + kGuardBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // The stack grows down towards this page. Pointers in the pool and in State are the base of
    // the whole mapping, guard included, so the usable stack begins kGuardBytes above them.
    mprotect(p, kGuardBytes, PROT_NONE);
    return p;
}

void GiveStack(void* p) {
#if HF2_FIBER_ASAN
    // What a fiber that ended mid-frame left poisoned must not trouble the next one.
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(p) + kGuardBytes, kStackBytes);
#endif
    std::lock_guard lk(gPoolMu);
    if (SpareStacks().size() < kPooledStacks) {
        SpareStacks().push_back(p);
        return;
    }
    munmap(p, kStackBytes + kGuardBytes);
}
}  // namespace

struct Fiber::State {
    ucontext_t self{};
    ucontext_t back{};
    void* stack = nullptr;
    bool started = false;
#if HF2_FIBER_ASAN
    void* fakeStack = nullptr;  // the fiber's, while it is away
    const void* backBottom = nullptr;
    size_t backSize = 0;
#endif
#if HF2_FIBER_TSAN
    void* tsanFiber = nullptr;
    void* tsanBack = nullptr;
#endif
};

Fiber::Fiber(std::function<void()> body) : body_(std::move(body)), s_(new State) {}

Fiber::~Fiber() {
    // A fiber destroyed in the middle of its body is not unwound: locals on its stack get no
    // destructor calls.
    if (s_->stack) GiveStack(s_->stack);
#if HF2_FIBER_TSAN
    if (s_->tsanFiber) __tsan_destroy_fiber(s_->tsanFiber);
#endif
    delete s_;
}

void Fiber::Start(unsigned hi, unsigned lo) {
    // makecontext passes int arguments, so the pointer travels as two 32-bit halves.
    auto* f = reinterpret_cast<Fiber*>((uintptr_t{hi} << 32) | uintptr_t{lo});
#if HF2_FIBER_ASAN
    // A first arrival has no fake stack to restore, hence the null. The call also notes the bounds
    // of the stack that entered, which SwitchBack needs for the way back.
    __sanitizer_finish_switch_fiber(nullptr, &f->s_->backBottom, &f->s_->backSize);
#endif
    try {
        f->body_();
    } catch (...) {
        std::terminate();  // as for an exception leaving a thread
    }
    // Set before the switch, since nothing behind it runs and the side that called Enter reads
    // Done.
    f->done_ = true;
    f->SwitchBack(true);
    std::abort();  // never resumed
}

void Fiber::Restart() {
    if (!done_) return;
    done_ = false;
    // Makes the next Enter build a fresh context that begins at Start.
    s_->started = false;
#if HF2_FIBER_ASAN
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(s_->stack) + kGuardBytes, kStackBytes);
#endif
}

void Fiber::Enter() {
    State& s = *s_;
    if (!s.started) {
        s.started = true;
        if (!s.stack) s.stack = TakeStack();
        getcontext(&s.self);
        s.self.uc_stack.ss_sp = static_cast<char*>(s.stack) + kGuardBytes;
        s.self.uc_stack.ss_size = kStackBytes;
        // With no successor context, a return from Start would end the thread; Start leaves
        // through SwitchBack instead.
        s.self.uc_link = nullptr;
        const auto p = reinterpret_cast<uintptr_t>(this);
        makecontext(&s.self, reinterpret_cast<void (*)()>(&Fiber::Start), 2, static_cast<unsigned>(p >> 32),
                    static_cast<unsigned>(p & 0xFFFFFFFFu));
#if HF2_FIBER_TSAN
        if (!s.tsanFiber) s.tsanFiber = __tsan_create_fiber(0);
#endif
    }
#if HF2_FIBER_TSAN
    s.tsanBack = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(s.tsanFiber, 0);
#endif
#if HF2_FIBER_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, static_cast<char*>(s.stack) + kGuardBytes, kStackBytes);
#endif
    // Saves the caller in s.back and comes back here when the fiber leaves or its body ends.
    swapcontext(&s.back, &s.self);
#if HF2_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

void Fiber::Leave() { SwitchBack(false); }

void Fiber::SwitchBack(bool dying) {
    State& s = *s_;
#if HF2_FIBER_TSAN
    __tsan_switch_to_fiber(s.tsanBack, 0);
#endif
#if HF2_FIBER_ASAN
    // Null tells the address sanitizer that the fiber will not return to these frames, so it can
    // drop their fake stack.
    __sanitizer_start_switch_fiber(dying ? nullptr : &s.fakeStack, s.backBottom, s.backSize);
#endif
    if (dying) {
        // The ended context is not saved, as nothing resumes it. setcontext returns only on
        // failure, and Start then aborts.
        setcontext(&s.back);
        return;
    }
    swapcontext(&s.self, &s.back);
#if HF2_FIBER_ASAN
    // Reached on the next Enter, which may come from another stack, so the bounds are noted again.
    __sanitizer_finish_switch_fiber(s.fakeStack, &s.backBottom, &s.backSize);
#endif
}

}  // namespace sim::kernel
