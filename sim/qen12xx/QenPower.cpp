// The controller's power states and its wake sources: asleep while the host has the bus suspended,
// woken by a magic packet, a frame one of its wake-frame filters matches, or a link change, as
// its wake registers arm them.
#include <algorithm>

#include "sim/qen12xx/QenDevice.h"
#include "sim/qen12xx/QenRegisterMap.h"

namespace sim {

using namespace qenreg;

namespace {

constexpr size_t kMagicSync = 6, kMagicCopies = 16;
constexpr uint32_t kFilterOffsetShift = 16, kFilterOffsetMask = 0x7F, kFilterCrcMask = 0xFFFF;
constexpr size_t kFilterBytes = 128;

// The filters' CRC-16: preset 0xFFFF, polynomial 0x8005, each byte's bits least significant first,
// no final inversion.
uint16_t FilterCrc(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool feedback = ((b >> bit) & 1) != ((crc >> 15) & 1);
            crc = static_cast<uint16_t>(crc << 1);
            if (feedback) crc ^= 0x8005;
        }
    }
    return crc;
}

// Six bytes of 0xFF and then the station address sixteen times, anywhere in the frame.
bool IsMagicPacket(std::span<const uint8_t> frame, const std::array<uint8_t, 6>& station) {
    const size_t length = kMagicSync + kMagicCopies * station.size();
    for (size_t at = 0; at + length <= frame.size(); ++at) {
        const auto sync = frame.subspan(at, kMagicSync);
        if (!std::all_of(sync.begin(), sync.end(), [](uint8_t b) { return b == 0xFF; })) continue;
        bool copies = true;
        for (size_t c = 0; copies && c < kMagicCopies; ++c)
            copies = std::equal(station.begin(), station.end(), frame.begin() + at + kMagicSync + c * station.size());
        if (copies) return true;
    }
    return false;
}

const char* SourceName(QenWakeSource s) {
    switch (s) {
        case QenWakeSource::MagicPacket:
            return "magic-packet";
        case QenWakeSource::Pattern:
            return "pattern";
        case QenWakeSource::LinkChange:
            return "link-change";
    }
    return "?";
}

}  // namespace

void QenDevice::Suspend(bool remoteWakeArmed) {
    if (power_ == QenPowerState::Suspended) return;
    power_ = QenPowerState::Suspended;
    remoteWakeArmed_ = remoteWakeArmed;
    wakeSignalled_ = false;
    Log("qen " + config_.id + " suspend" + (remoteWakeArmed ? " remote-wake" : ""));
}

void QenDevice::Resume() {
    if (power_ == QenPowerState::Full) return;
    power_ = QenPowerState::Full;
    Log("qen " + config_.id + " resume");
    // IN transfers that waited through the sleep are served again.
    if (onInReady) onInReady();
}

std::optional<int> QenDevice::MatchingWakeFilter(std::span<const uint8_t> frame) const {
    for (int n = 0; n < kWakeFilters; ++n) {
        const uint32_t config = Plain(static_cast<uint16_t>(kWakeFilterConfig + 4 * n));
        if (!(config & kFilterEnabled)) continue;
        const size_t first = (config >> kFilterOffsetShift) & kFilterOffsetMask;
        std::vector<uint8_t> selected;
        bool inFrame = true;
        for (size_t k = 0; inFrame && k < kFilterBytes; ++k) {
            const uint32_t word = Plain(static_cast<uint16_t>(kWakeFilterMask + 16 * n + 4 * (k / 32)));
            if (!((word >> (k % 32)) & 1)) continue;
            inFrame = first + k < frame.size();
            if (inFrame) selected.push_back(frame[first + k]);
        }
        if (inFrame && !selected.empty() && FilterCrc(selected) == (config & kFilterCrcMask)) return n;
    }
    return std::nullopt;
}

void QenDevice::FrameWhileAsleep(std::span<const uint8_t> frame) {
    const uint32_t power = Plain(kPowerControl), control = Plain(kWakeControl);
    // Frames reach the wake logic only through an enabled MAC receiver.
    if (!(power & kFrameWakeEnable) || !(Plain(kMacRx) & kMacEnable)) return;
    if ((control & kMagicEnable) && IsMagicPacket(frame, StationAddress())) {
        Wake(QenWakeSource::MagicPacket, kSourceMagic);
        return;
    }
    if (control & kFiltersEnable) {
        if (auto n = MatchingWakeFilter(frame)) Wake(QenWakeSource::Pattern, kSourceFilter | static_cast<uint32_t>(*n));
    }
}

void QenDevice::LinkChangeWhileAsleep() {
    if (Plain(kPowerControl) & kLinkWakeEnable) Wake(QenWakeSource::LinkChange, kSourceLink);
}

// The controller latches why it woke; the USB side signals remote wake-up once per sleep, when the
// device can and the host armed it.
void QenDevice::Wake(QenWakeSource source, uint32_t sourceBits) {
    if (wakeSignalled_) return;
    regs_[kWakeSource] = Plain(kWakeSource) | sourceBits;
    regs_[kPowerControl] = Plain(kPowerControl) | (source == QenWakeSource::LinkChange ? kWokenByLink : kWokenByFrame);
    if (!config_.remoteWake || !remoteWakeArmed_) {
        Log("qen " + config_.id + " wake " + SourceName(source) + " (remote wake-up not armed)");
        return;
    }
    wakeSignalled_ = true;
    wakes_.push_back(source);
    Log("qen " + config_.id + " remote-wake " + SourceName(source));
    if (onRemoteWake) onRemoteWake(source);
}

}  // namespace sim
