#pragma once
// OID requests: queries answered from the adapter's state, sets checked and applied at once or
// deferred to the OID set work item, link queries pended while negotiation or a reset runs (their
// answers and completion: link/LinkQuery.h).
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/rx/ReceiveFilter.h"

inline constexpr ULONG SUPPORTED_PACKET_FILTERS = 0x2F;

// Both run under adapterLock and never touch the device.
NDIS_STATUS QueryOid(AdapterContext* adapter, NDIS_OID_REQUEST* request);
NDIS_STATUS SetOid(AdapterContext* adapter, NDIS_OID_REQUEST* request);
// A set request's 4-byte value (its length checked by the caller).
inline ULONG SetU32(const NDIS_OID_REQUEST* r) {
    const auto* p = static_cast<const UCHAR*>(r->DATA.SET_INFORMATION.InformationBuffer);
    return p[0] | ULONG{p[1]} << 8 | ULONG{p[2]} << 16 | ULONG{p[3]} << 24;
}
// Whether any wake-on-LAN keyword is on (the power-management OIDs answer only then).
inline bool WakeKeywordSet(const AdapterContext* a) { return a->WolMPSettings || a->WolPMSettings || a->WoLCSettings; }

NDIS_IO_WORKITEM_FUNCTION OidSetWorkItem;
MINIPORT_OID_REQUEST MiniportOidRequest;
MINIPORT_CANCEL_OID_REQUEST MiniportCancelOidRequest;

// The lowest device state each wake-up kind wakes from, by the wake keywords (0: that kind is off).
NDIS_PM_WAKE_UP_CAPABILITIES WakeUpCapabilities(const AdapterContext* adapter);

// The supported-OID list in supportedOids, by the keywords.
VOID BuildSupportedOidList(AdapterContext* adapter);

// The offload sets (OffloadOids.cpp): the checks and the enabled masks; the receive checksum
// enables follow in the OID set work item.
NDIS_STATUS SetOffloadEncapsulation(AdapterContext* adapter, NDIS_OID_REQUEST* request);
NDIS_STATUS SetTcpOffloadParameters(AdapterContext* adapter, NDIS_OID_REQUEST* request);
ULONG ApplyReceiveChecksums(AdapterContext* adapter);

// The offload records (OffloadAttributes.cpp).
// Whether any checksum or large-send offload is configured (the offload attributes are set).
bool OffloadConfigured(const AdapterContext* adapter);
// The hardware and current offload records, then the offload attributes.
NDIS_STATUS SetOffloadAttributes(AdapterContext* adapter);
VOID BuildOffloadRecords(AdapterContext* adapter);
// After an offload-parameters set changed a checksum (0x8, 0x10, 0x20, 0x200, 0x400) or large
// send (0x800, 0x4000, 0x8000): the current record follows the enabled masks.
VOID FollowChecksumInRecord(AdapterContext* adapter, ULONG bit);
VOID FollowLargeSendInRecord(AdapterContext* adapter, ULONG bit);
// The stored encapsulation record's IPv4 (or IPv6) type into the parts of the current offload record
// the adapter can do.
VOID RecordEncapsulation(AdapterContext* adapter, bool ipv6);
// The current record to NDIS (NDIS_STATUS_TASK_OFFLOAD_CURRENT_CONFIG), for the request that changed it.
VOID IndicateCurrentOffload(AdapterContext* adapter, PVOID requestId);
