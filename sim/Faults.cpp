#include "sim/Faults.h"

#include <mutex>

namespace sim {

namespace {
// The driver's contexts may run at once (the kernel's threads mode) and ask from several threads.
std::mutex gCheckMu;
}  // namespace

std::optional<FaultHit> Faults::Check(const std::string& call) {
    std::lock_guard lk(gCheckMu);
    ++calls_;
    std::optional<FaultHit> hit;
    for (auto& r : rules_) {
        if (r.call != call) continue;
        ++r.seen;
        if (!hit && (r.nth == 0 || r.seen == r.nth)) {
            hit = FaultHit{r.error, r.shortBy, r.stallMs, r.action};
        }
    }
    return hit;
}

}  // namespace sim
