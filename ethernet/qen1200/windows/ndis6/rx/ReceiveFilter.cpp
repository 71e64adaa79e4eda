// The receive filter: packet filter bits into the controller's filter control and MAC receive
// registers, the 512-bit multicast hash and the VLAN table in data-port RAM.
#include "ethernet/qen1200/windows/ndis6/rx/ReceiveFilter.h"

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {

constexpr ULONG kDirected = 0x2, kHash = 0x8, kVlanFilter = 0x60, kPromiscuous = 0x700, kAllMulticast = 0x200,
                kBroadcast = 0x400;
constexpr ULONG kRxFifoBadPackets = 0x2000000;
constexpr int kMacRxPolls = 20;
constexpr ULONG kHashWords = 16;

ULONG WriteHashTable(AdapterContext* a) {
    for (ULONG i = 0; i < kHashWords; ++i)
        if (ULONG st = WriteDataPortHigh(a, i, a->multicastHash[i]); st) return st;
    return 0;
}

// The MAC's VLAN handling follows promiscuous mode; it changes only with the receiver stopped.
ULONG UpdateMacRx(AdapterContext* a, bool promiscuous) {
    ULONG rx = 0;
    if (ULONG st = ReadRegister(a, REG_MAC_RX, &rx); st) return st;
    const bool vlan = rx & MAC_RX_VLAN;
    // Two cases need a write: entering promiscuous mode with the bit clear, and leaving it with
    // the bit set while PriorityVlanTag is off. With PriorityVlanTag on, a set bit stays. All else
    // returns without disturbing the receiver.
    if (!((!vlan && promiscuous) || (!a->PriorityVlanTag && vlan && !promiscuous))) return 0;
    if (ULONG st = WriteRegister(a, REG_MAC_RX, (rx & ~MAC_RX_ENABLE) | MAC_RX_STOPPED); st) return st;
    for (int poll = 0; poll < kMacRxPolls; ++poll) {
        ULONG now = 0;
        if (ULONG st = ReadRegister(a, REG_MAC_RX, &now); st) return st;
        if (now & MAC_RX_STOPPED) break;
    }
    // Built from the value read before the stop, so the other settings survive. The exclusive-or
    // flips the VLAN bit, which is the wanted direction in both cases that get here.
    return WriteRegister(a, REG_MAC_RX, (rx ^ MAC_RX_VLAN) | MAC_RX_ENABLE | MAC_RX_STOPPED);
}

}  // namespace

ULONG MulticastHashIndex(const UCHAR* address) {
    ULONG crc = 0xFFFFFFFF;
    for (int i = 0; i < 6; ++i) {
        crc ^= address[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    // The low nine CRC bits are taken in reverse order: CRC bit 0 becomes index bit 8. Low bits of
    // 0x001 give index 256, which is word 8, bit 0 of the table.
    ULONG index = 0;
    for (int bit = 0; bit < 9; ++bit)
        if (crc & (1u << bit)) index |= 1u << (8 - bit);
    return index;
}

ULONG ProgramMulticastHash(AdapterContext* a, ULONG count, const UCHAR* addresses) {
    // The table is rebuilt from nothing, so a count of 0 clears it, and duplicate addresses just
    // set the same bit again. Index 300 lands in word 9, bit 12.
    NdisZeroMemory(a->multicastHash, sizeof a->multicastHash);
    for (ULONG i = 0; i < count; ++i) {
        const ULONG index = MulticastHashIndex(addresses + 6 * i);
        a->multicastHash[index / 32] |= 1u << (index % 32);
    }
    // A failed write leaves the controller's table unknown: the set fails with it.
    return WriteHashTable(a);
}

ULONG ApplyPacketFilter(AdapterContext* a, ULONG filter) {
    ULONG control = 0;
    if (ULONG st = ReadRegister(a, REG_RX_FILTER_CONTROL, &control); st) return st;
    const bool promiscuous = filter & NDIS_PACKET_TYPE_PROMISCUOUS;
    if (promiscuous) {
        // The VLAN filter bits go as well, so tagged frames of other VLANs are not held back in
        // promiscuous mode.
        control = (control & ~(kDirected | kHash | 0x60u)) | kPromiscuous;
    } else {
        // kPromiscuous includes the all-multicast and broadcast bits, so both start cleared and
        // return only if asked for. From 0x700, a directed and broadcast filter gives 0x402.
        control = (control & ~(kPromiscuous | kHash)) | kDirected;
        if (filter & NDIS_PACKET_TYPE_BROADCAST) control |= kBroadcast;
        if (filter & NDIS_PACKET_TYPE_ALL_MULTICAST) {
            control |= kAllMulticast;
        } else if (filter & NDIS_PACKET_TYPE_MULTICAST) {
            // The table is written before the hash bit is enabled, so the controller does not
            // match against old contents.
            if (ULONG st = WriteHashTable(a); st) return st;
            control |= kHash;
        }
        control = (a->PriorityVlanTag && a->vlanId) ? control | kVlanFilter : control & ~kVlanFilter;
    }
    if (ULONG st = WriteRegister(a, REG_RX_FILTER_CONTROL, control); st) return st;
    if (ULONG st = UpdateMacRx(a, promiscuous); st) return st;
    ULONG fifo = 0;
    if (ULONG st = ReadRegister(a, REG_RX_FIFO_CONTROL, &fifo); st) return st;
    fifo = a->RxBadPkts ? fifo | kRxFifoBadPackets : fifo & ~kRxFifoBadPackets;
    if (ULONG st = WriteRegister(a, REG_RX_FIFO_CONTROL, fifo); st) return st;
    // Reached only when every access succeeded; after a failure the receive path keeps the
    // previous filter, though some registers may already have changed.
    WriteULongRelease(&a->packetFilter, filter);  // the receive path reads it as frames arrive
    return 0;
}

ULONG ApplyVlanId(AdapterContext* a) {
    // Each table word covers 32 ids: id 100 is word 3, bit 4.
    const auto bit = [](ULONG id) { return 1u << (id % 32); };
    // The id the table holds goes, whichever id the protocol set before: a bring-up since then
    // programmed the one in force.
    if (const ULONG held = a->vlanTableId; held != 0) {
        ULONG word = 0;
        if (ULONG st = ReadDataPort(a, held / 32, &word); st) return st;
        if (ULONG st = WriteDataPort(a, held / 32, word & ~bit(held)); st) return st;
        // Forgotten only after the write succeeded, so a failed removal is tried again by the next
        // call.
        a->vlanTableId = 0;
    }
    if (!a->PriorityVlanTag) return 0;
    ULONG control = 0;
    if (ULONG st = ReadRegister(a, REG_RX_FILTER_CONTROL, &control); st) return st;
    // An id of 0 or above 4095 turns the filter off. A valid id enters the table before the
    // control write enables filtering, and the word is read after the old id's removal, so both
    // may share it.
    if (a->vlanId != 0 && a->vlanId <= VLAN_ID_MAX) {
        control |= kVlanFilter;
        ULONG word = 0;
        if (ULONG st = ReadDataPort(a, a->vlanId / 32, &word); st) return st;
        if (ULONG st = WriteDataPort(a, a->vlanId / 32, word | bit(a->vlanId)); st) return st;
        a->vlanTableId = a->vlanId;
    } else {
        control &= ~kVlanFilter;
    }
    return WriteRegister(a, REG_RX_FILTER_CONTROL, control);
}
