#pragma once
// The user-mode side of the statistics test, apart from the kernel-mode headers: the control
// device opened and asked as hf2main asks it.
#include <cstdint>
#include <vector>

namespace statstest {

struct StatisticsReply {
    bool ok = false;
    uint32_t status = 0;
    uint32_t returned = 0;
    std::vector<uint32_t> counters;  // the answer's 47 counters
};

class StatisticsClient {
public:
    StatisticsClient();  // opens the control device
    ~StatisticsClient();
    StatisticsClient(const StatisticsClient&) = delete;
    StatisticsClient& operator=(const StatisticsClient&) = delete;
    bool Opened() const;
    StatisticsReply Ask(uint32_t adapterIndex = 0);

private:
    void* handle_;
};

}  // namespace statstest
