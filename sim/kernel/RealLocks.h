#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace sim::kernel {

// Threads mode: each spin lock and kernel mutex is a real lock of its own, so that ThreadSanitizer
// orders two contexts only when they take the same lock (one lock for all would order any two
// contexts that take any lock, and hide every race between them).
class RealLocks {
public:
    struct Lock {
        std::mutex m;
        std::atomic<uint64_t> owner{0};  // 0: free
        std::atomic<int> waiters{0};     // contexts waiting on the scheduler for it
        std::atomic<bool> freed{false};
        int depth = 0;  // a kernel mutex's, touched by its owner only
    };

    // A fresh lock at key; answers whether the one it replaces was held.
    bool Init(const void* key);
    // Null when no lock lives at key.
    Lock* Find(const void* key);
    enum class Gone { Freed, Unknown, Held };
    Gone Free(const void* key);
    // Drops the locks inside [p, p + size); answers how many of them were held.
    int DropIn(const void* p, size_t size);

private:
    std::shared_mutex mu_;
    std::map<const void*, Lock*> live_;
    // Every lock made, kept to the end: a context that waits may still hold one that was freed.
    std::vector<std::unique_ptr<Lock>> all_;
};

}  // namespace sim::kernel
