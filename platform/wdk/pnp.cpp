// Pause and restart completion: each owed exactly once, and only for a pause or restart pending.
#include "platform/wdk/standin.h"

using wdkstandin::K;

VOID NdisMPauseComplete(NDIS_HANDLE MiniportAdapterHandle) {
    K().Point();
    auto* a = wdkstandin::FindAdapter(MiniportAdapterHandle);
    if (!a) {
        K().Violate("handle", "NdisMPauseComplete with a handle that is no adapter");
        return;
    }
    // The flag is cleared on the first completion, so a second one for the same pause ends here
    // and is not counted.
    if (!a->pausePending) {
        K().Violate("pause", "NdisMPauseComplete without a pending pause");
        return;
    }
    a->pausePending = false;
    ++a->pauseCompletions;
}

VOID NdisMRestartComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status) {
    K().Point();
    auto* a = wdkstandin::FindAdapter(MiniportAdapterHandle);
    if (!a) {
        K().Violate("handle", "NdisMRestartComplete with a handle that is no adapter");
        return;
    }
    if (!a->restartPending) {
        K().Violate("restart", "NdisMRestartComplete without a pending restart");
        return;
    }
    // Reported, yet the restart still ends and the status is kept, so whoever waits on
    // restartPending is not left waiting.
    if (Status == NDIS_STATUS_PENDING) K().Violate("restart", "NdisMRestartComplete with a pending status");
    a->restartPending = false;
    // Kept in order, one entry for each completion accepted.
    a->restartCompletions.push_back(Status);
}
