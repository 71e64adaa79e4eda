#pragma once
// What initialisation, restart, pause and halt share: the attribute sets, the values NDIS is told
// on every restart, and the waits for the stack's sends and receive lists.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG64 MAX_LINK_SPEED = 1000000000;
inline constexpr ULONG SUPPORTED_STATISTICS = 0x87FFFFF;

inline ULONG MacOptions(const AdapterContext* a) { return a->PriorityVlanTag ? 0x2CD : 0x8D; }
inline ULONG SupportedOidBytes(const AdapterContext* a) { return a->supportedOidsLength * sizeof(NDIS_OID); }

// The general attributes, with the supported-OID list built for them.
NDIS_STATUS SetGeneralAttributes(AdapterContext* adapter);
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

// Waits, 10 ms a round, until every send NDIS handed over is completed and every indicated list
// is back; every 100th round writes the state under step. No bound.
VOID WaitForStackBuffers(AdapterContext* adapter, ULONG step);
