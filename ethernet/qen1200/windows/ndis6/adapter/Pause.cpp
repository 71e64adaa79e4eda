// Pause: sending and receiving stop, and the handler answers once the stack has every send and
// every indicated list back.
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"

namespace {
constexpr ULONG kStepPauseWait = 10;
}  // namespace

NDIS_STATUS MiniportPause(NDIS_HANDLE MiniportAdapterContext, PNDIS_MINIPORT_PAUSE_PARAMETERS) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    a->pauseState = PAUSE_STATE_PAUSING;
    StopTransmit(a);
    AbortQueuedSends(a);
    StopReceive(a);
    WaitForStackBuffers(a, kStepPauseWait);
    a->pauseState = PAUSE_STATE_PAUSED;
    return NDIS_STATUS_SUCCESS;
}
