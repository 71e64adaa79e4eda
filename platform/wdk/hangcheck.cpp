// NDIS's periodic hang check on the simulated kernel's clock: a dispatch-level context asks the
// driver, and resets the adapter when it answers hung and no reset is pending.
#include <string>

#include "platform/wdk/standin.h"

using wdkstandin::Host;
using wdkstandin::K;

namespace {

// Keeps a chain of single timers going for an adapter: Arm books one check at now plus the
// interval, the booking spawns a context that runs Check, and Check arms the next when it is done.
// hangCheckAt holds the booking and doubles as the on switch, so StartHangCheck does nothing while
// it is set and StopHangCheck cancels and clears it. A registered time of 0 seconds counts as 2,
// giving 2000 ms.
uint64_t IntervalMs(const wdkstandin::AdapterRecord& a) {
    const UINT seconds = a.registration.CheckForHangTimeInSeconds;
    return uint64_t(seconds ? seconds : 2) * 1000;
}

void Arm(size_t adapter);

void Check(size_t adapter) {
    auto& h = Host();
    if (adapter >= h.adapters.size()) return;
    auto& a = h.adapters[adapter];
    // A check whose context was already spawned when StopHangCheck ran ends here, because
    // hangCheckAt is empty.
    if (!a.hangCheckAt || !a.context || !h.characteristics.CheckForHangHandlerEx) return;
    ++a.hangChecks;
    const bool hung = h.characteristics.CheckForHangHandlerEx(a.context);
    // Looked up again because the driver's handler has run since the first reference was taken.
    auto& after = Host().adapters.at(adapter);
    if (hung && after.resetsPending == 0 && h.characteristics.ResetHandlerEx) {
        ++after.hangResets;
        BOOLEAN addressing = FALSE;
        wdkstandin::IssueReset(adapter, h.characteristics.ResetHandlerEx, after.context, &addressing);
        if (addressing) K().Violate("reset", "MiniportResetEx asks for an addressing reset");
    }
    // Stopped while it ran (pause or halt): it stays stopped.
    if (Host().adapters.at(adapter).hangCheckAt) Arm(adapter);
}

void Arm(size_t adapter) {
    auto& a = Host().adapters.at(adapter);
    auto& s = K().Sched();
    std::lock_guard lk(s.Lock());
    // One hold of the scheduler's lock covers reading the clock and booking, so time cannot move
    // in between.
    const uint64_t at = K().NowMs() + IntervalMs(a);
    a.hangCheckAt = s.At(at, [adapter, &s] {
        s.SpawnLocked("NDIS hang check", sim::kernel::ContextKind::Timer, sim::kernel::Irql::Dispatch,
                      [adapter] { Check(adapter); });
    });
}

}  // namespace

namespace wdkstandin {

bool& HangCheckEnabled() {
    static bool enabled = false;
    return enabled;
}

void StartHangCheck(size_t adapter) {
    auto& h = Host();
    if (adapter >= h.adapters.size() || h.adapters[adapter].hangCheckAt || !h.adapters[adapter].context) return;
    Arm(adapter);
}

void StopHangCheck(size_t adapter) {
    auto& h = Host();
    if (adapter >= h.adapters.size()) return;
    auto& a = h.adapters[adapter];
    if (!a.hangCheckAt) return;
    {
        std::lock_guard lk(K().Sched().Lock());
        K().Sched().CancelAt(*a.hangCheckAt);
    }
    a.hangCheckAt.reset();
}

}  // namespace wdkstandin
