// The general attributes: the adapter as NDIS shows it, with its supported OIDs and power
// capabilities.
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"

namespace {

// Fills one NDIS attributes structure from the adapter record and hands it to
// NdisMSetMiniportAttributes, whose status is the result. The supported-OID list is built first,
// because the structure carries a pointer to it and its length in bytes. Speeds and pause
// functions are given as unknown while the link is unsettled.
constexpr ULONG kPnpCapabilitiesFlags = 1;

bool LinkUnsettled(const AdapterContext* a) {
    return a->negotiationWait != 0 || a->resetState == RESET_STATE_REQUESTED;
}

// The result points into the adapter record, not at a local, so it is still valid when the
// attributes are handed over. Null tells NDIS that the adapter has no power capabilities.
NDIS_PNP_CAPABILITIES* PowerCapabilities(AdapterContext* a) {
    if (!a->PowerManagement) return nullptr;
    NDIS_PNP_CAPABILITIES& c = a->pnpCapabilities;
    c.Flags = kPnpCapabilitiesFlags;
    c.WakeUpCapabilities = WakeUpCapabilities(a);
    return &c;
}

}  // namespace

NDIS_STATUS SetGeneralAttributes(AdapterContext* a) {
    BuildSupportedOidList(a);
    NDIS_MINIPORT_ADAPTER_ATTRIBUTES attributes{};
    auto& g = attributes.GeneralAttributes;
    g.Header = {NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES,
                NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES_REVISION_1,
                NDIS_SIZEOF_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES_REVISION_1};
    g.MediaType = NdisMedium802_3;
    g.PhysicalMediumType = NdisPhysicalMedium802_3;
    g.MtuSize = a->mtuSize;
    g.MaxXmitLinkSpeed = g.MaxRcvLinkSpeed = MAX_LINK_SPEED;
    const bool unsettled = LinkUnsettled(a);
    // NDIS takes speeds in bits per second, so the value is scaled by 100: 10000000 becomes
    // 1000000000, which equals MAX_LINK_SPEED. Widening comes first, so the product is formed in
    // 64 bits.
    g.XmitLinkSpeed = g.RcvLinkSpeed = unsettled ? NDIS_LINK_SPEED_UNKNOWN : ULONG64{GetLinkSpeed(a)} * 100;
    g.MediaConnectState = MediaConnectStateUnknown;
    g.MediaDuplexState = MediaDuplexStateUnknown;
    g.LookaheadSize = a->mtuSize;
    g.PowerManagementCapabilities = PowerCapabilities(a);
    g.MacOptions = MacOptions(a);
    g.SupportedPacketFilters = SUPPORTED_PACKET_FILTERS;
    g.MaxMulticastListSize = MULTICAST_LIST_MAX;
    g.MacAddressLength = sizeof a->permanentAddress;
    NdisMoveMemory(g.PermanentMacAddress, a->permanentAddress, sizeof a->permanentAddress);
    NdisMoveMemory(g.CurrentMacAddress, a->currentAddress, sizeof a->currentAddress);
    g.AccessType = NET_IF_ACCESS_BROADCAST;
    g.DirectionType = NET_IF_DIRECTION_SENDRECEIVE;
    g.ConnectionType = NET_IF_CONNECTION_DEDICATED;
    g.IfType = IF_TYPE_ETHERNET_CSMACD;
    g.IfConnectorPresent = TRUE;
    g.SupportedStatistics = SUPPORTED_STATISTICS;
    g.SupportedPauseFunctions = unsettled ? NdisPauseFunctionsUnknown : PauseFunctions(a);
    g.SupportedOidList = a->supportedOids;
    g.SupportedOidListLength = SupportedOidBytes(a);
    g.AutoNegotiationFlags = AutoNegotiationFlags(a);
    return NdisMSetMiniportAttributes(a->adapterHandle, &attributes);
}
