#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

// A fault armed against one kind of platform call ("WriteFile", "DeviceIoControl", "ctl:04", ...).
struct FaultRule {
    std::string call;
    int nth = 1;           // the Nth matching call fails; 0 means every one from now on
    uint32_t error = 31;   // error for GetLastError; 0 is allowed and means "failed without a reason"
    int shortBy = -1;      // >= 0: the call succeeds but moves only this many bytes
    uint32_t stallMs = 0;  // the call takes this long on the machine's clock before it answers
    std::string action;    // call-specific extra ("leave-bus", "busy", ...)
    int seen = 0;
};

// The Nth call of a kind fails with this error.
inline FaultRule FailCall(std::string call, uint32_t error = 31, int nth = 1) {
    FaultRule r;
    r.call = std::move(call);
    r.error = error;
    r.nth = nth;
    return r;
}
// The Nth call of a kind succeeds but moves only this many bytes.
inline FaultRule ShortCall(std::string call, int bytes, int nth = 1) {
    FaultRule r = FailCall(std::move(call), 0, nth);
    r.shortBy = bytes;
    return r;
}

struct FaultHit {
    uint32_t error = 0;
    int shortBy = -1;
    uint32_t stallMs = 0;
    std::string action;
    bool fails() const { return shortBy < 0; }
};

class Faults {
public:
    void Add(FaultRule rule);
    // Counts one call of this kind; answers the fault that fires for it, if any.
    std::optional<FaultHit> Check(std::string_view call);
    // With no rule armed: counts the call and answers true (nothing can fire, so the caller need
    // not build the names it would check); otherwise counts nothing and answers false.
    bool CountIfUnarmed() {
        if (armed_.load(std::memory_order_acquire)) return false;
        calls_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    const std::vector<FaultRule>& Rules() const { return rules_; }
    // Grows with every call counted, of any kind (a call checked under several names may count
    // once): whether the program asked the machine anything between two of its own steps.
    uint64_t Calls() const { return calls_.load(std::memory_order_relaxed); }
    void Clear();

private:
    std::vector<FaultRule> rules_;
    // The rules of each call, in the order they were added: a call looks only at its own.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<size_t>, NameHash, std::equal_to<>> byCall_;
    // Whether byCall_ holds a rule: without one a check only counts, and takes no lock.
    std::atomic<bool> armed_{false};
    std::atomic<uint64_t> calls_{0};
};

}  // namespace sim
