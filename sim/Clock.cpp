/*
 * Keeps simulated time that moves only when advanced, running due events on the way, and turns it
 * into calendar time by pure integer arithmetic.
 */
#include "sim/Clock.h"

namespace sim {

void Clock::Advance(uint64_t ms) {
    const uint64_t target = NowMs() + ms;
    for (;;) {
        // Looked up afresh each round, since an event may schedule or cancel others. Time is set
        // to the event's own due time first: from 1000, Advance(500) runs an event due at 1200,
        // and if that schedules another 100 ms ahead, it runs at 1300 before the clock settles at
        // 1500.
        auto it = events_.begin();
        if (it == events_.end() || it->first > target) break;
        nowMs_.store(it->first, std::memory_order_relaxed);
        auto fn = std::move(it->second.second);
        events_.erase(it);
        fn();
    }
    nowMs_.store(target, std::memory_order_relaxed);
}

uint64_t Clock::Schedule(uint64_t delayMs, std::function<void()> fn) {
    const uint64_t id = nextId_++;
    events_.emplace(NowMs() + delayMs, std::make_pair(id, std::move(fn)));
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

// The tick count starts at 1000, which is not elapsed time.
LocalTime Clock::Local() const { return AddMillis(start_, NowMs() - 1000); }

namespace {
// Rounds down where / rounds toward zero: FloorDiv(-1, 12) is -1, so month 0 becomes December of
// the year before.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }
}  // namespace

int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Months counted from March, so that the leap day ends the year.
    const int64_t m0 = month - 1;
    int64_t y = year + FloorDiv(m0, 12);
    const int64_t m = m0 - 12 * FloorDiv(m0, 12) + 1;  // 1..12
    if (m <= 2) --y;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Days before the month in a year starting in March: 0 for March, 31 for April, 61 for May.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

// Calendar arithmetic on days and seconds: the C library's timegm and gmtime_r give the same
// answers, at many times the cost, and every log line asks for the time.
LocalTime AddMillis(const LocalTime& t, uint64_t ms) {
    // Whole seconds carry over: 900 ms plus 250 gives one second and 150 ms.
    const uint64_t totalMs = static_cast<uint64_t>(t.millis) + ms;
    const int64_t seconds = DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
                            int64_t{t.minute} * 60 + t.second + static_cast<int64_t>(totalMs / 1000);
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t daySecond = seconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    LocalTime r;
    r.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 9 is December and 10 is January, which belongs to the next
    // calendar year.
    r.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    r.year = static_cast<int>(yoe + era * 400 + (r.month <= 2 ? 1 : 0));
    r.hour = static_cast<int>(daySecond / 3600);
    r.minute = static_cast<int>(daySecond / 60 % 60);
    r.second = static_cast<int>(daySecond % 60);
    r.millis = static_cast<int>(totalMs % 1000);
    return r;
}

}  // namespace sim
