// The hub model's state and lifecycle: power-on, reset, leaving and coming back to the bus.
#include "sim/hub/HubDevice.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sim/Faults.h"
#include "sim/Transcript.h"
#include "sim/hub/ConfigArea.h"
#include "sim/hub/DeviceTranscript.h"
#include "sim/hub/PartRegisters.h"

namespace sim {

namespace {
size_t OtpBytesOf(uint8_t chipType) {
    if (chipType == 2) return 2048;
    if (chipType == 4 || chipType == 5) return 8192;
    return 0;
}

const FlashPart* PartOf(const std::string& name) {
    if (name == "none" || name.empty()) return nullptr;
    const FlashPart* p = FindFlashPart(name);
    if (!p) throw std::runtime_error("unknown flash part \"" + name + "\"; known: " + FlashPartNames());
    return p;
}

std::vector<uint8_t> Sized(std::vector<uint8_t> image, size_t size, uint8_t blank, const char* what) {
    if (image.empty()) return std::vector<uint8_t>(size, blank);
    if (image.size() != size)
        throw std::runtime_error(std::string(what) + " image has " + std::to_string(image.size()) +
                                 " bytes; this hub's needs " + std::to_string(size));
    return image;
}

SpiFlash MakeFlash(const std::string& name, const Clock& clock, std::vector<uint8_t> image) {
    const FlashPart* part = PartOf(name);
    if (!part) {
        if (!image.empty()) throw std::runtime_error("SPI flash image given for a hub without a flash");
        return SpiFlash(nullptr, clock);
    }
    if (image.empty()) return SpiFlash(part, clock);  // blank until used
    return SpiFlash(part, clock, Sized(std::move(image), part->size, 0xFF, "SPI flash"));
}
}  // namespace

HubDevice::HubDevice(HubConfig config, Clock& clock, Faults* faults, Transcript* transcript, HubMemories memories)
    : config_(std::move(config)),
      clock_(clock),
      faults_(faults),
      transcript_(transcript),
      xdata_(kXdataSize, 0x00),
      ram_(kRamSize, 0x00),
      internal_(kInternalSize),
      otp_(Sized(std::move(memories.otp), OtpBytesOf(config_.info.chipType), 0x00, "OTP")),
      rom_(0x10000, 0x00),
      flash_(MakeFlash(config_.flash, clock, std::move(memories.flash))) {
    // What power-on leaves in XDATA is made when XDATA is first used.
    xdata_.onMake = [this](std::span<uint8_t> x) { PowerOnXdata(x); };
    std::string why;
    if (!PresetsForPart(config_.info, config_.part, presets_, why))
        throw std::runtime_error("part \"" + config_.part + "\": " + why);
    for (const auto& [a, v] : config_.registers) presets_[a] = v;
    PowerOn(config_.dfu ? Boot::Dfu : Boot::Normal);
}

HubDevice::~HubDevice() { CancelEvents(); }

std::array<uint8_t, 6> HubDevice::InfoBytes() const {
    if (config_.hostile.garbageInfo) return {0xA5, 0x5A, 0xFF, 0xEE, 0x99, 0xFE};
    if (infoAnswer_) return *infoAnswer_;
    auto b = config_.info.Bytes();
    b[5] = static_cast<uint8_t>((b[5] & ~1u) | (runsFromSpi_ ? 1u : 0u));
    return b;
}

bool HubDevice::ProgramOtp(size_t offset, std::span<const uint8_t> bytes) {
    if (offset > otp_.size() || bytes.size() > otp_.size() - offset) return false;
    xdata_.Bytes();  // power-on's XDATA, if still to be made, comes from the OTP as it was
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t v = otp_[offset + i] | bytes[i];
        if (v != otp_[offset + i]) otpChanged_ = true;
        otp_[offset + i] = v;
    }
    return true;
}

void HubDevice::ReplaceOtp(std::span<const uint8_t> bytes) {
    xdata_.Bytes();
    for (size_t i = 0; i < otp_.size(); ++i) otp_[i] = i < bytes.size() ? bytes[i] : 0;
    otpChanged_ = true;
}

uint8_t HubDevice::CodeByte(uint32_t address) const {
    if (runsFromSpi_ && flash_.Present()) return address < flash_.Size() ? flash_.Memory()[address] : 0xFF;
    return address < rom_.size() ? rom_.Peek(address) : 0xFF;
}

void HubDevice::Log(std::string line) {
    if (transcript_) transcript_->Add(std::move(line));
}

std::optional<FaultHit> HubDevice::CheckFault(const std::string& call) {
    if (!faults_ || faults_->CountIfUnarmed()) return std::nullopt;
    auto general = faults_->Check(call);
    auto mine = faults_->Check(call + "@" + config_.id);
    return general ? general : mine;
}

void HubDevice::WriteXdata(uint32_t address, std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), xdata_.begin() + address);
    // Bit 6 of the control byte at 0x080A resets the hub.
    if (address <= 0x080A && address + bytes.size() > 0x080A && (xdata_[0x080A] & 0x40))
        RequestLeave(config_.resetDelayMs, Boot::Normal);
}

// Power-on and every return to the bus: the registers take their presets, the volatile state is
// cleared and the configuration areas are applied.
void HubDevice::PowerOn(Boot boot) {
    dfu_ = boot == Boot::Dfu;
    if (boot == Boot::EnableController)
        controllerEnabled_ = true;
    else if (boot != Boot::KeepController)
        controllerEnabled_ = config_.road == HubRoad::WinUsb;
    std::fill(internal_.begin(), internal_.end(), 0);
    for (const auto& [a, v] : config_.internal) internal_[a] = v;
    ram_.Reset();
    runsFromSpi_ = !dfu_ && config_.bootFromSpi && flash_.Present() && flash_.Size() >= 0x10000 &&
                   flash_.Byte(0xFFFA) == '2' && flash_.Byte(0xFFFB) == 'D' && flash_.Byte(0xFFFC) == 'F' &&
                   flash_.Byte(0xFFFD) == 'U';
    internal_[0xF9] = runsFromSpi_ ? 0x98 : 0x30;  // the code-bank register as the boot left it
    passThrough_ = false;
    space_ = 0;
    words_ = {};
    cmdCode_ = 0;
    cmdFinal_ = 1;
    cmdReadyAtMs_ = 0;
    cmdNeverEnds_ = false;
    byteResultPending_ = false;
    stagedEnable_ = false;
    bridgeOn_ = false;
    fifo_.clear();
    xdata_.Reset();
    // The flash's configuration area can change under a hub that runs from it: apply it now.
    if (runsFromSpi_) xdata_.Bytes();
}

// XDATA as power-on leaves it: the presets, then the configuration areas. Made later than the
// power-on itself, it sees the same OTP (ProgramOtp makes XDATA first) and flash (see PowerOn).
void HubDevice::PowerOnXdata(std::span<uint8_t> xdata) {
    for (const auto& [a, v] : presets_) xdata[a] = v;
    if (!dfu_) ApplyConfiguration(xdata);
}

ConfigAreaLayout HubDevice::OtpLayout() const {
    return OtpAreaLayout(config_.info, presets_.count(0x201C) ? presets_.at(0x201C) : 0);
}

void HubDevice::ApplyConfiguration(std::span<uint8_t> xdata) {
    for (const auto& b : ListConfigBlocks(otp_, OtpLayout()))
        ApplyConfigBlock(std::span<const uint8_t>(otp_).subspan(b.offset, b.length), xdata);
    if (!runsFromSpi_ || flash_.Size() < kSpiConfigArea + 2048) return;
    const auto area = flash_.Memory().subspan(kSpiConfigArea, 2048);
    for (const auto& b : ListConfigBlocks(area, SpiAreaLayout(config_.info)))
        ApplyConfigBlock(area.subspan(b.offset, b.length), xdata);
}

// A request asks to leave the bus: that happens once its answer has gone back.
void HubDevice::RequestLeave(uint32_t delayMs, Boot boot) { pendingLeave_ = std::make_pair(delayMs, boot); }

void HubDevice::LeaveBus(uint32_t delayMs, Boot boot) {
    CancelEvents();
    onBus_ = false;
    passThrough_ = false;
    ++resets_;
    Log("hub " + config_.id + " leaves the bus for " + std::to_string(delayMs) + " ms");
    if (onLeaveBus) onLeaveBus(delayMs);
    Schedule(delayMs, [this, boot] { ComeBack(boot); });
}

void HubDevice::ComeBack(Boot boot) {
    events_.clear();
    PowerOn(boot);
    onBus_ = true;
    Log("hub " + config_.id + " is back on the bus" + (dfu_ ? " in its boot loader" : ""));
    if (onComeBack) onComeBack();
}

void HubDevice::Replug(uint32_t delayMs) { LeaveBus(delayMs, Boot::Normal); }

void HubDevice::Schedule(uint64_t delayMs, std::function<void()> fn) {
    events_.push_back(clock_.Schedule(delayMs, std::move(fn)));
}

void HubDevice::CancelEvents() {
    for (uint64_t id : events_) clock_.Cancel(id);
    events_.clear();
}

// The shared frame of both roads: presence, faults, the request itself, the transcript line and,
// last, leaving the bus when the request asked for it.
Reply HubDevice::Door(const char* road, bool present, Handler handler, std::span<const uint8_t> setupBytes,
                      std::span<uint8_t> data, size_t& transferred) {
    transferred = 0;
    Setup s;
    Reply r;
    std::span<const uint8_t> shown;
    if (setupBytes.size() != 8) {
        r.answer = Answer::Stall;
    } else {
        s.type = setupBytes[0];
        s.request = setupBytes[1];
        s.value = static_cast<uint16_t>(setupBytes[2] | (setupBytes[3] << 8));
        s.index = static_cast<uint16_t>(setupBytes[4] | (setupBytes[5] << 8));
        s.length = static_cast<uint16_t>(setupBytes[6] | (setupBytes[7] << 8));
    }
    const bool in = s.in();
    if (r.ok() && data.size() < s.length) r.answer = Answer::Stall;  // a data stage shorter than announced
    if (r.ok()) data = data.first(s.length);
    if (r.ok() && !present) r.answer = Answer::Gone;
    std::optional<FaultHit> hit;
    if (r.ok()) {
        static constexpr char kHex[] = "0123456789abcdef";
        const char name[] = {kHex[(s.request >> 4) & 0xF], kHex[s.request & 0xF], 0};
        // With no rule armed the transfer is only counted: no name is built for it.
        if (faults_ && !faults_->CountIfUnarmed())
            hit = CheckFault(std::string_view(road) == "ctl" ? std::string("ctl:") + name : std::string("vsm:ioctl"));
        if (hit && hit->stallMs) clock_.Advance(hit->stallMs);
        if (hit && hit->fails()) {
            if (hit->action == "stall")
                r.answer = Answer::Stall;
            else if (hit->action == "leave-bus")
                r.answer = Answer::Gone;
            else
                r = Reply{Answer::Error, hit->error};
        }
    }
    if (r.ok() && !onBus_) r.answer = Answer::Gone;  // it dropped off while the request stalled
    if (r.ok()) {
        const bool shortOut = hit && hit->shorts() && !in;
        std::span<uint8_t> d = shortOut ? data.first(hit->Moved(data.size())) : data;
        // Bytes garbled on the way to the device; the sender's buffer stays as it was.
        std::vector<uint8_t> garbled;
        if (!in && hit && hit->corrupts() && !d.empty()) {
            garbled.assign(d.begin(), d.end());
            hit->Garble(garbled);
            d = garbled;
        }
        r = (this->*handler)(s, d, transferred);
        if (r.ok() && in && hit && hit->shorts()) transferred = hit->Moved(transferred);
        if (r.ok() && in && hit && hit->corrupts()) hit->Garble(data.first(transferred));
    }
    if (!in && s.length) shown = data;
    if (in && r.ok()) shown = data.first(transferred);
    if (!r.ok()) transferred = 0;
    Log(TransferLine(road, config_.id, setupBytes, shown, r, transferred));
    if (hit && hit->fails() && hit->action == "leave-bus" && onBus_) LeaveBus(config_.resetDelayMs, Boot::Normal);
    if (pendingLeave_) {
        const auto [delay, boot] = *pendingLeave_;
        pendingLeave_.reset();
        if (onBus_) LeaveBus(delay, boot);
    }
    return r;
}

Reply HubDevice::VendorRequest(std::span<const uint8_t> setup, std::span<uint8_t> data, size_t& transferred) {
    return Door("ctl", ControllerPresent(), &HubDevice::HandleVendor, setup, data, transferred);
}

Reply HubDevice::FilterTransfer(std::span<const uint8_t> setup, std::span<uint8_t> data, size_t& transferred) {
    return Door("vsm", onBus_, &HubDevice::HandleFilter, setup, data, transferred);
}

}  // namespace sim
