#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

// An answer or transfer cut short by a share of the bytes it would move (the `short` count of a
// rule is the bytes moved instead).
enum class ShortOf : uint8_t {
    None,
    All,        // nothing moves
    AllButOne,  // one byte moves
    Half,       // the first half moves (rounded down)
    One,        // all but the last byte moves
};

// Which byte of the data a corrupting fault changes.
struct BytePlace {
    enum Kind : uint8_t { First, Middle, Last, Index } kind = First;
    uint32_t index = 0;  // for Index; past the end it changes the last byte
    size_t Of(size_t n) const {
        switch (kind) {
            case First:
                return 0;
            case Middle:
                return n / 2;
            case Last:
                return n - 1;
            default:
                return std::min<size_t>(index, n - 1);
        }
    }
};

// What a fault does to one call: shared by every model that answers calls (hubs, the Ethernet
// controller, the platform's stand-ins), so that each kind means the same everywhere.
struct FaultEffect {
    uint32_t error = 31;              // for GetLastError or the device's code; 0 means "failed without a reason"
    int shortBy = -1;                 // >= 0: the call succeeds but moves only this many bytes
    ShortOf shortOf = ShortOf::None;  // or moves only this share of its bytes
    uint32_t stallMs = 0;             // the call takes this long on the machine's clock before it answers
    std::string action;               // call-specific extra ("leave-bus", "busy", "corrupt", ...)
    // "corrupt": the call succeeds with one byte of its data changed on the way: at this place,
    // set to value when it is 0-255, otherwise XORed with mask (0xFF inverts it, 0x01 flips a bit).
    BytePlace at;
    uint8_t mask = 0xFF;
    int value = -1;
    // "corrupt" on a call that carries data both ways (an I/O control): the data going to the
    // device rather than the answer. A transfer's own direction decides for it.
    bool toDevice = false;

    bool corrupts() const { return action == "corrupt"; }
    bool shorts() const { return shortBy >= 0 || shortOf != ShortOf::None; }
    // The call fails (rather than succeeding short or corrupted).
    bool fails() const { return !shorts() && !corrupts(); }
    // The bytes moved of n the call would move.
    size_t Moved(size_t n) const {
        switch (shortOf) {
            case ShortOf::All:
                return 0;
            case ShortOf::AllButOne:
                return std::min<size_t>(n, 1);
            case ShortOf::Half:
                return n / 2;
            case ShortOf::One:
                return n ? n - 1 : 0;
            default:
                return shortBy >= 0 ? std::min<size_t>(n, static_cast<size_t>(shortBy)) : n;
        }
    }
    // Changes the chosen byte of data (nothing when it is empty).
    void Garble(std::span<uint8_t> data) const {
        if (data.empty()) return;
        uint8_t& b = data[at.Of(data.size())];
        b = value >= 0 ? static_cast<uint8_t>(value) : static_cast<uint8_t>(b ^ mask);
    }
};

// A fault armed against one kind of platform call ("WriteFile", "DeviceIoControl", "ctl:04", ...).
struct FaultRule : FaultEffect {
    std::string call;
    int nth = 1;  // the Nth matching call fails; 0 means every one from now on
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
// The Nth call of a kind succeeds with one byte of its data changed (inverted unless mask or
// value say otherwise).
inline FaultRule CorruptCall(std::string call, BytePlace at = {}, int nth = 1) {
    FaultRule r = FailCall(std::move(call), 0, nth);
    r.action = "corrupt";
    r.at = at;
    return r;
}

// The fault that fired for one call.
struct FaultHit : FaultEffect {};

class Faults {
public:
    void Add(FaultRule rule);
    // Counts one call of this kind; answers the fault that fires for it, if any.
    std::optional<FaultHit> Check(std::string_view call);
    // Told each call checked, before its rules are looked at (and outside the lock, so that it may
    // add one): a fault sweep forks its faulted runs there from a fault-free one.
    std::function<void(std::string_view)> beforeCheck;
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
