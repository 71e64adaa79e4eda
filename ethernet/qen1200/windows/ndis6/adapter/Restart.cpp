// Restart: the paths a pause stopped start again, and NDIS's restart attributes are brought to the
// adapter's values.
#include <cstring>

#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/Tags.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"

namespace {

bool SameOids(const AdapterContext* a, const NDIS_RESTART_GENERAL_ATTRIBUTES& g) {
    return g.SupportedOidList && g.SupportedOidListLength == SupportedOidBytes(a) &&
           std::memcmp(g.SupportedOidList, a->supportedOids, SupportedOidBytes(a)) == 0;
}

// NDIS's list is NDIS's: only the driver's own earlier copy is freed, and the new one stays with
// the adapter until halt (or the next restart that replaces it).
void ReplaceOidList(AdapterContext* a, NDIS_RESTART_GENERAL_ATTRIBUTES& g) {
    if (SameOids(a, g)) return;
    auto* copy = static_cast<NDIS_OID*>(NdisAllocateMemoryWithTagPriority(a->adapterHandle, SupportedOidBytes(a),
                                                                          TAG_RESTART_OIDS, NormalPoolPriority));
    if (!copy) return;
    NdisMoveMemory(copy, a->supportedOids, SupportedOidBytes(a));
    if (a->restartOidList) NdisFreeMemory(a->restartOidList, 0, 0);
    a->restartOidList = copy;
    g.SupportedOidList = copy;
    g.SupportedOidListLength = SupportedOidBytes(a);
}

void BringGeneralAttributes(AdapterContext* a, NDIS_RESTART_GENERAL_ATTRIBUTES& g) {
    g.MtuSize = a->mtuSize;
    g.MaxXmitLinkSpeed = MAX_LINK_SPEED;
    g.MaxRcvLinkSpeed = MAX_LINK_SPEED;
    g.LookaheadSize = a->mtuSize;
    g.MacOptions = MacOptions(a);
    g.SupportedPacketFilters = SUPPORTED_PACKET_FILTERS;
    g.MaxMulticastListSize = MULTICAST_LIST_MAX;
    g.AccessType = NET_IF_ACCESS_BROADCAST;
    g.ConnectionType = NET_IF_CONNECTION_DEDICATED;
    g.SupportedStatistics = SUPPORTED_STATISTICS;
    g.DataBackFillSize = 0u;
    g.ContextBackFillSize = 0u;
    ReplaceOidList(a, g);
}

// Transmit first: a pause left it closed, and a restart without it would fail every send.
bool RestartPaths(AdapterContext* a) {
    if (StartTransmit(a) != 0) return false;
    if (StartReceive(a) != 0) {
        StopReceive(a);
        StopTransmit(a);
        return false;
    }
    return true;
}

}  // namespace

NDIS_STATUS MiniportRestart(NDIS_HANDLE MiniportAdapterContext, PNDIS_MINIPORT_RESTART_PARAMETERS parameters) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    if (a->pauseState == PAUSE_STATE_PAUSED) {
        if (!RestartPaths(a)) return STATUS_UNSUCCESSFUL;
        a->pauseState = PAUSE_STATE_RUNNING;
    }
    for (PNDIS_RESTART_ATTRIBUTES e = parameters ? parameters->RestartAttributes : nullptr; e; e = e->Next) {
        if (e->Oid != OID_GEN_MINIPORT_RESTART_ATTRIBUTES || e->DataLength < sizeof(NDIS_RESTART_GENERAL_ATTRIBUTES))
            continue;
        auto* g = reinterpret_cast<NDIS_RESTART_GENERAL_ATTRIBUTES*>(e->Data);
        if (g->Header.Revision != 0) BringGeneralAttributes(a, *g);
    }
    return NDIS_STATUS_SUCCESS;
}
