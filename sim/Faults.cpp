#include "sim/Faults.h"

namespace sim {

std::optional<FaultHit> Faults::Check(const std::string& call) {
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
