/*
 * Matches calls by name against armed rules and counts them. Rules are indexed by position, so the
 * list may grow without breaking the index.
 */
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
    armed_.store(true, std::memory_order_release);
}

void Faults::Clear() {
    std::lock_guard lk(gCheckMu);
    rules_.clear();
    byCall_.clear();
    armed_.store(false, std::memory_order_release);
}

std::optional<FaultHit> Faults::Check(std::string_view call) {
    // Runs before the armed test, so a rule it adds already applies to this call.
    if (beforeCheck) beforeCheck(call);
    std::optional<FaultHit> hit;
    if (CountIfUnarmed()) return hit;
    std::lock_guard lk(gCheckMu);
    calls_.fetch_add(1, std::memory_order_relaxed);
    if (byCall_.empty()) return hit;
    const auto it = byCall_.find(call);
    if (it == byCall_.end()) return hit;
    for (size_t i : it->second) {
        FaultRule& r = rules_[i];
        // Counting goes on after a hit: with rules for the 1st and 2nd call, stopping early would
        // delay the second rule to the third call.
        ++r.seen;
        if (!hit && (r.nth == 0 || r.seen == r.nth)) {
            hit = FaultHit{static_cast<const FaultEffect&>(r)};
        }
    }
    return hit;
}

}  // namespace sim
