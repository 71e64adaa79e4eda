// The interrupt endpoint: interrupt control blocks kept posted on the interrupt-in pipe.
#include "ethernet/qen1200/windows/ndis6/LinkPeers.h"
#include "ethernet/qen1200/windows/ndis6/LinkState.h"

namespace {
bool PipeWanted(AdapterContext* a) {
    return TestFlags(a, FLAG_INT_POOL_READY) && (InterruptDrivenReceive(a) || a->AlwaysSubmitInts);
}
}  // namespace

ULONG StartInterruptPipe(AdapterContext* a) {
    if (!PipeWanted(a)) return 0;
    return 0;
}

ULONG StopInterruptPipe(AdapterContext* a) {
    if (!PipeWanted(a)) return 0;
    ClearFlags(a, FLAG_INT_PIPE_RUNNING);
    return 0;
}
