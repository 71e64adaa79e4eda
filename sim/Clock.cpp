#include "sim/Clock.h"

#include <ctime>

namespace sim {

void Clock::Advance(uint64_t ms) {
    const uint64_t target = nowMs_ + ms;
    for (;;) {
        auto it = events_.begin();
        if (it == events_.end() || it->first > target) break;
        nowMs_ = it->first;
        auto fn = std::move(it->second.second);
        events_.erase(it);
        fn();
    }
    nowMs_ = target;
}

uint64_t Clock::Schedule(uint64_t delayMs, std::function<void()> fn) {
    const uint64_t id = nextId_++;
    events_.emplace(nowMs_ + delayMs, std::make_pair(id, std::move(fn)));
    return id;
}

void Clock::Cancel(uint64_t id) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->second.first == id) {
            events_.erase(it);
            return;
        }
    }
}

LocalTime Clock::Local() const { return AddMillis(start_, nowMs_ - 1000); }

LocalTime AddMillis(const LocalTime& t, uint64_t ms) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    const uint64_t totalMs = static_cast<uint64_t>(t.millis) + ms;
    std::time_t base = timegm(&tm) + static_cast<std::time_t>(totalMs / 1000);
    std::tm out{};
    gmtime_r(&base, &out);
    LocalTime r;
    r.year = out.tm_year + 1900;
    r.month = out.tm_mon + 1;
    r.day = out.tm_mday;
    r.hour = out.tm_hour;
    r.minute = out.tm_min;
    r.second = out.tm_sec;
    r.millis = static_cast<int>(totalMs % 1000);
    return r;
}

}  // namespace sim
