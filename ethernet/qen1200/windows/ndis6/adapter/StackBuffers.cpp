// Pause and halt wait for what the stack and the driver still hold of each other: sends not yet
// completed and indicated lists not yet returned.
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"

namespace {

LONG SendsCompleted(const AdapterContext* a) {
    return ReadNoFence(&a->txListsCompleted) + ReadNoFence(&a->txListsFailed) + ReadNoFence(&a->txListsCancelled) +
           ReadNoFence(&a->txListsPaused);
}

bool StackHoldsNothing(const AdapterContext* a) {
    return SendsCompleted(a) == ReadNoFence(&a->txListsReceived) && ReadNoFence(&a->txQueueLength) == 0 &&
           ReadNoFence64(&a->rxListsReturned) == ReadNoFence64(&a->rxFramesIndicated);
}

}  // namespace

VOID WaitForStackBuffers(AdapterContext* a, ULONG step) {
    for (ULONG round = 1; !StackHoldsNothing(a); ++round) {
        NdisMSleep(STACK_WAIT_ROUND_US);
        if (round % STACK_WAIT_ROUNDS_PER_REPORT == 0)
            WriteEventLog(a->adapterHandle, EVENT_WAIT_CONDITION_TIMED_OUT, step, AdapterFlags(a), SendsCompleted(a),
                          ReadNoFence(&a->txListsReceived), ReadNoFence(&a->txQueueLength));
    }
}
