#pragma once
// The ThreadSanitizer build: the simulation's own locks order nothing for the tool. Were they
// seen, every model call, spawn and wait would carry each context's history to the next, and two
// driver contexts would look ordered whatever the driver's own locks. Inside a hidden section the
// calling thread's synchronisation and memory accesses are left out of the tool's view (what the
// simulation touches there is its own); the hand-offs that order contexts on a real machine
// (queuing work, a timer set, an event, the driver's locks) are given to the tool by Release and
// Acquire. Every other build takes the plain locks and calls nothing.
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define HF2_TSAN_HIDDEN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HF2_TSAN_HIDDEN 1
#endif
#endif

#ifdef HF2_TSAN_HIDDEN
extern "C" {
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}
#endif

namespace sim::tsan {

#ifdef HF2_TSAN_HIDDEN

// Sections the calling thread is inside (they nest).
inline thread_local int tlHidden = 0;

// The tool's writes-ignore covers reads too.
inline void Hide() {
    if (tlHidden++ == 0) {
        AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
}
inline void Unhide() {
    if (--tlHidden == 0) {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    }
}
// A hand-off from the caller to whoever acquires at the same address after it: seen by the tool
// also from inside a hidden section.
inline void Release(const void* at) {
    if (tlHidden) AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    __tsan_release(const_cast<void*>(at));
    if (tlHidden) AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}
inline void Acquire(const void* at) {
    if (tlHidden) AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    __tsan_acquire(const_cast<void*>(at));
    if (tlHidden) AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}
// A hand-off only from outside every hidden section: what a hidden section wrote the tool never
// saw, and the past of the simulation's own work (the clock, the host controller) is none.
inline void ReleaseOutsideHidden(const void* at) {
    if (!tlHidden) __tsan_release(const_cast<void*>(at));
}

// A lock whose sections are hidden: taking it orders nothing for the tool.
template <class M>
class Hidden {
public:
    void lock() {
        Hide();
        m_.lock();
    }
    bool try_lock() {
        Hide();
        if (m_.try_lock()) return true;
        Unhide();
        return false;
    }
    void unlock() {
        m_.unlock();
        Unhide();
    }
    void lock_shared() {
        Hide();
        m_.lock_shared();
    }
    void unlock_shared() {
        m_.unlock_shared();
        Unhide();
    }

private:
    M m_;
};

#else

inline void Hide() {}
inline void Unhide() {}
inline void Release(const void*) {}
inline void Acquire(const void*) {}
inline void ReleaseOutsideHidden(const void*) {}
template <class M>
using Hidden = M;

#endif

// A stretch of the simulation's own work, hidden as a whole.
class HiddenScope {
public:
    HiddenScope() { Hide(); }
    ~HiddenScope() { Unhide(); }
    HiddenScope(const HiddenScope&) = delete;
    HiddenScope& operator=(const HiddenScope&) = delete;
};

using HiddenMutex = Hidden<std::mutex>;

}  // namespace sim::tsan
