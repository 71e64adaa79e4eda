#pragma once
// OID requests: queries answered from the adapter's state, sets checked and applied at once or
// deferred to the OID set work item, link queries pended while negotiation or a reset runs.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG MULTICAST_LIST_MAX = 512;
inline constexpr ULONG VLAN_ID_MAX = 4095;
inline constexpr ULONG SUPPORTED_PACKET_FILTERS = 0x2F;

// Both run under adapterLock and never touch the device.
NDIS_STATUS QueryOid(AdapterContext* adapter, NDIS_OID_REQUEST* request);
NDIS_STATUS SetOid(AdapterContext* adapter, NDIS_OID_REQUEST* request);
// Stores the request as the pended one (caller holds adapterLock) and answers pending.
NDIS_STATUS PendOidRequest(AdapterContext* adapter, NDIS_OID_REQUEST* request);
// Takes the pended request out of its slot under adapterLock; null when there is none. *cancelled
// tells whether it was marked for abort. OID-pending and OID-cancelled are cleared with it.
NDIS_OID_REQUEST* TakePendedOid(AdapterContext* adapter, bool* cancelled);
NDIS_IO_WORKITEM_FUNCTION OidSetWorkItem;
// The answer of a link query as the query table gives it.
NDIS_STATUS AnswerLinkQuery(AdapterContext* adapter, NDIS_OID_REQUEST* request);
bool IsLinkQuery(NDIS_OID oid);

// The lowest device state each wake-up kind wakes from, by the wake keywords (0: that kind is off).
NDIS_PM_WAKE_UP_CAPABILITIES WakeUpCapabilities(const AdapterContext* adapter);

// The supported-OID list in supportedOids, by the keywords.
VOID BuildSupportedOidList(AdapterContext* adapter);

// The receive filter (ReceiveFilter.cpp): each answers 0 or the failing access's status.
ULONG ApplyPacketFilter(AdapterContext* adapter, ULONG filter);
ULONG ProgramMulticastHash(AdapterContext* adapter, ULONG count, const UCHAR* addresses);
ULONG ApplyVlanId(AdapterContext* adapter);
// The hash index (0-511) of a multicast address.
ULONG MulticastHashIndex(const UCHAR* address);

// The offload sets (OffloadOids.cpp): the checks and the enabled masks; the receive checksum
// enables follow in the OID set work item.
NDIS_STATUS SetOffloadEncapsulation(AdapterContext* adapter, NDIS_OID_REQUEST* request);
NDIS_STATUS SetTcpOffloadParameters(AdapterContext* adapter, NDIS_OID_REQUEST* request);
ULONG ApplyReceiveChecksums(AdapterContext* adapter);
