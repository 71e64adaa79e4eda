#pragma once
// The information slots of a network buffer list as 32-bit words, the way the header words are
// built from them and written back.
#include "platform/wdk/wdk.h"

// Transmit checksum request.
inline constexpr ULONG TX_CHECKSUM_IPV4 = 0x1, TX_CHECKSUM_IPV6 = 0x2, TX_CHECKSUM_TCP = 0x4, TX_CHECKSUM_UDP = 0x8,
                       TX_CHECKSUM_IP_HEADER = 0x10;
// Receive checksum results.
inline constexpr ULONG RX_CHECKSUM_TCP_FAILED = 0x1, RX_CHECKSUM_UDP_FAILED = 0x2, RX_CHECKSUM_IP_FAILED = 0x4,
                       RX_CHECKSUM_TCP_SUCCEEDED = 0x8, RX_CHECKSUM_UDP_SUCCEEDED = 0x10,
                       RX_CHECKSUM_IP_SUCCEEDED = 0x20;
// Large send: MSS bits 0-19, TCP header offset 20-29, bit 30 version 2, bit 31 (version 2) IPv6.
inline constexpr ULONG LSO_MSS_MASK = 0xFFFFF;
inline constexpr ULONG LSO_OFFSET_SHIFT = 20, LSO_OFFSET_MASK = 0x3FF;
inline constexpr ULONG LSO_VERSION_2 = 1u << 30;
inline constexpr ULONG LSO_V2_IPV6 = 1u << 31;

// 802.1Q: user priority bits 0-2, CFI bit 3, VLAN id bits 4-15.
inline ULONG Ieee8021QInfo(ULONG priority, ULONG cfi, ULONG vlanId) {
    return (priority & 7) | (cfi & 1) << 3 | (vlanId & 0xFFF) << 4;
}
inline ULONG VlanPriorityOf(ULONG info) { return info & 7; }
inline ULONG VlanCfiOf(ULONG info) { return (info >> 3) & 1; }
inline ULONG VlanIdOf(ULONG info) { return (info >> 4) & 0xFFF; }

inline ULONG InfoWord(PNET_BUFFER_LIST nbl, NDIS_NET_BUFFER_LIST_INFO id) {
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(NET_BUFFER_LIST_INFO(nbl, id)));
}
inline void SetInfoWord(PNET_BUFFER_LIST nbl, NDIS_NET_BUFFER_LIST_INFO id, ULONG value) {
    NET_BUFFER_LIST_INFO(nbl, id) = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(value));
}
