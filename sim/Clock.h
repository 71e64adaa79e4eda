#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace sim {

struct LocalTime {
    int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
};

// The machine's clock. A sleep moves it at once, so long waits cost no real time; events
// scheduled on it (a device that comes back after a reset) run as it passes their time.
class Clock {
public:
    uint64_t NowMs() const { return nowMs_.load(std::memory_order_relaxed); }
    // Ticks per second of the high-resolution counter, which counts the clock's milliseconds.
    uint64_t counterFrequency = 1000000;
    void Advance(uint64_t ms);
    void SetStart(const LocalTime& t) { start_ = t; }
    const LocalTime& Start() const { return start_; }
    LocalTime Local() const;  // start time plus the elapsed milliseconds
    // Runs fn when the clock reaches NowMs() + delayMs; returns an id for Cancel.
    uint64_t Schedule(uint64_t delayMs, std::function<void()> fn);
    void Cancel(uint64_t id);
    // When the next scheduled event is due; empty when none is.
    std::optional<uint64_t> NextEventMs() const {
        if (events_.empty()) return std::nullopt;
        return events_.begin()->first;
    }

private:
    // Tick counts start above zero, as on a running system. Atomic: with contexts on threads the
    // kernel moves it under its own lock, inside which the model's may not be taken, while a
    // device model reads it under the model's. Nothing else is published through it.
    std::atomic<uint64_t> nowMs_{1000};
    LocalTime start_;
    uint64_t nextId_ = 1;
    std::multimap<uint64_t, std::pair<uint64_t, std::function<void()>>> events_;
};

LocalTime AddMillis(const LocalTime& t, uint64_t ms);
// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (negative before it); a
// month or day out of its range carries over, as the C library's conversions do.
int64_t DaysFromCivil(int64_t year, int month, int day);

}  // namespace sim
