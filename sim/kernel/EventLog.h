#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/kernel/TsanHidden.h"

namespace sim::kernel {

// One entry of the system event log, as the driver wrote it.
struct EventLogEntry {
    uint64_t adapter = 0;  // the miniport adapter handle it named
    uint32_t id = 0;
    std::vector<uint32_t> values;  // the entry's dump data
    uint64_t timeMs = 0;
};

std::string FormatEntry(const EventLogEntry& e);  // "event log 0xC0070003 values 00000001"

class EventLog {
public:
    void Add(EventLogEntry e);
    std::vector<EventLogEntry> Entries() const;
    std::vector<uint32_t> Ids() const;
    void Clear();

private:
    mutable tsan::HiddenMutex mu_;  // two contexts that log events are not ordered by the log
    std::vector<EventLogEntry> entries_;
};

}  // namespace sim::kernel
