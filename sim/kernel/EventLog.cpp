/*
 * Stores event log entries under a mutex and formats one as text. Entries and Ids return copies,
 * so a reader's list does not change while other contexts go on logging.
 */
#include "sim/kernel/EventLog.h"

#include <cstdio>

#include "sim/kernel/Adapters.h"

namespace sim::kernel {

std::vector<AdapterDescription> NoAdapters(Machine&) { return {}; }

std::string FormatEntry(const EventLogEntry& e) {
    // The longest text put here is "event log 0x" and eight digits, 20 characters and the
    // terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "event log 0x%08X", e.id);
    std::string s = buf;
    if (!e.values.empty()) s += " values";
    for (uint32_t v : e.values) {
        std::snprintf(buf, sizeof buf, " %08X", v);
        s += buf;
    }
    return s;
}

void EventLog::Add(EventLogEntry e) {
    std::lock_guard lk(mu_);
    entries_.push_back(std::move(e));
}

std::vector<EventLogEntry> EventLog::Entries() const {
    std::lock_guard lk(mu_);
    return entries_;
}

std::vector<uint32_t> EventLog::Ids() const {
    std::lock_guard lk(mu_);
    std::vector<uint32_t> ids;
    for (const auto& e : entries_) ids.push_back(e.id);
    return ids;
}

void EventLog::Clear() {
    std::lock_guard lk(mu_);
    entries_.clear();
}

}  // namespace sim::kernel
