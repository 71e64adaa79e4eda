// The controller's statistics counters, its receive filter and the link partner's events.
#include <algorithm>

#include "sim/qen12xx/QenDevice.h"
#include "sim/qen12xx/QenRegisterMap.h"

namespace sim {

using namespace qenreg;

namespace {

// Indices of the statistics block the model counts.
constexpr size_t kRxUnicastBytes = 7, kRxUnicastFrames = 10, kTxUnicastBytes = 31, kTxUnicastFrames = 34;
constexpr uint32_t kFrameCounterMask = 0xFFFFF;  // 20-bit frame counters

constexpr uint32_t kDirected = 0x2, kHash = 0x8, kVlanFilter = 0x60, kPromiscuous = 0x100, kAllMulticast = 0x200,
                   kBroadcast = 0x400;
constexpr size_t kHashWord = 128;

// The reflected CRC-32 of the address; its low 9 bits, reversed, index the hash table.
uint32_t HashIndex(std::span<const uint8_t> address) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < 6; ++i) {
        crc ^= address[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    uint32_t index = 0;
    for (int b = 0; b < 9; ++b) index |= ((crc >> b) & 1u) << (8 - b);
    return index;
}

// 0 unicast, 1 broadcast, 2 multicast: the order of the block's good-frame counters.
size_t Kind(std::span<const uint8_t> frame) {
    if (std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; })) return 1;
    return (frame[0] & 1) ? 2 : 0;
}

// An address as a pair of registers holds it: bytes 0-3 in the low word, 4-5 in the high one.
std::array<uint8_t, 6> AddressOf(uint32_t lo, uint32_t hi) {
    return {static_cast<uint8_t>(lo),       static_cast<uint8_t>(lo >> 8), static_cast<uint8_t>(lo >> 16),
            static_cast<uint8_t>(lo >> 24), static_cast<uint8_t>(hi),      static_cast<uint8_t>(hi >> 8)};
}

}  // namespace

void QenDevice::CountFrame(bool received, std::span<const uint8_t> frame) {
    if (frame.size() < 14) return;
    const size_t kind = Kind(frame);
    const size_t bytes = (received ? kRxUnicastBytes : kTxUnicastBytes) + kind;
    const size_t frames = (received ? kRxUnicastFrames : kTxUnicastFrames) + kind;
    stats_[bytes] += static_cast<uint32_t>(frame.size());
    stats_[frames] = (stats_[frames] + 1) & kFrameCounterMask;
}

bool QenDevice::FilterAccepts(std::span<const uint8_t> frame) const {
    if (!filterProgrammed_) return true;
    if (frame.size() < 14) return false;
    const uint32_t control = Plain(kRxFilterControl);
    if (control & kPromiscuous) return true;
    if ((control & kVlanFilter) && frame.size() >= 16 && frame[12] == 0x81 && frame[13] == 0x00) {
        const uint32_t vid = (uint32_t{frame[14]} << 8 | frame[15]) & 0xFFF;
        if (!(dataPort_[vid / 32] & (1u << (vid % 32)))) return false;
    }
    switch (Kind(frame)) {
        case 1:
            return control & kBroadcast;
        case 2: {
            if (control & kAllMulticast) return true;
            const uint32_t index = HashIndex(frame);
            return (control & kHash) && (dataPort_[kHashWord + index / 32] & (1u << (index % 32)));
        }
        default: {
            // Directed frames pass by the perfect filter alone, not by the station address.
            const uint32_t hi = Plain(kAddrFilterHi);
            const auto entry = AddressOf(Plain(kAddrFilterLo), hi);
            return (control & kDirected) && (hi & kAddrFilterValid) &&
                   std::equal(entry.begin(), entry.end(), frame.begin());
        }
    }
}

std::array<uint8_t, 6> QenDevice::StationAddress() const { return AddressOf(Plain(kMacAddrLo), Plain(kMacAddrHi)); }

void QenDevice::RaiseInterrupt(uint32_t bits) {
    regs_[kIntStatus] = Plain(kIntStatus) | bits;
    QueueInterrupt(Plain(kIntStatus));
}

void QenDevice::CableOut() {
    QenLinkPartner p = config_.partner;
    p.present = false;
    ChangePartner(p);
}

void QenDevice::CableIn() {
    QenLinkPartner p = config_.partner;
    p.present = true;
    ChangePartner(p);
}

void QenDevice::ChangePartner(const QenLinkPartner& partner) {
    const bool wasPresent = config_.partner.present;
    SetPartner(partner);
    Log("qen " + config_.id + " partner " + (partner.present ? "present" : "gone"));
    RaiseInterrupt(kIntPhy);
    if (Asleep() && wasPresent != partner.present) LinkChangeWhileAsleep();
    // Off the bus for want of a partner, the controller comes back with the cable, as from power-on:
    // a new device to the host.
    if (netDetached_ && partner.present) {
        netDetached_ = false;
        PowerCycle();
        onBus_ = true;
        Log("qen " + config_.id + " is back on the bus");
        if (onReturn) onReturn();
    }
}

}  // namespace sim
