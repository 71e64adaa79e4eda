#pragma once
// The receive filter: the packet filter, the multicast hash and the VLAN id, as the OID set work
// item and the bring-up write them into the controller. Each answers 0 or the failing access's status.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG MULTICAST_LIST_MAX = 512;
inline constexpr ULONG VLAN_ID_MAX = 4095;

ULONG ApplyPacketFilter(AdapterContext* adapter, ULONG filter);
ULONG ProgramMulticastHash(AdapterContext* adapter, ULONG count, const UCHAR* addresses);
ULONG ApplyVlanId(AdapterContext* adapter);
// The hash index (0-511) of a multicast address.
ULONG MulticastHashIndex(const UCHAR* address);
