#include "sim/Faults.h"

#include <mutex>

namespace sim {

namespace {
// The driver's contexts may run at once (the kernel's threads mode) and ask from several threads.
std::mutex gCheckMu;
}  // namespace

void Faults::Add(FaultRule rule) {
    std::lock_guard lk(gCheckMu);
    byCall_[rule.call].push_back(rules_.size());
    rules_.push_back(std::move(rule));
}

bool Faults::CountIfUnarmed(uint64_t calls) {
    std::lock_guard lk(gCheckMu);
    if (!byCall_.empty()) return false;
    calls_ += calls;
    return true;
}

std::optional<FaultHit> Faults::Check(std::string_view call) {
    std::lock_guard lk(gCheckMu);
    ++calls_;
    std::optional<FaultHit> hit;
    if (byCall_.empty()) return hit;
    const auto it = byCall_.find(call);
    if (it == byCall_.end()) return hit;
    for (size_t i : it->second) {
        FaultRule& r = rules_[i];
        ++r.seen;
        if (!hit && (r.nth == 0 || r.seen == r.nth)) {
            hit = FaultHit{r.error, r.shortBy, r.stallMs, r.action};
        }
    }
    return hit;
}

}  // namespace sim
