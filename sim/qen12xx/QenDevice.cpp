// The adapter as a USB device: the default pipe, the three data pipes, port and pipe resets,
// faults and the transcript.
#include "sim/qen12xx/QenDevice.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "sim/Clock.h"
#include "sim/Faults.h"
#include "sim/Transcript.h"
#include "sim/hub/DeviceTranscript.h"

namespace sim {

namespace {
// Only the low byte is compared, but the zero test takes the whole word: 0x0022 and 0x0100 give
// Windowed, 0x0023 and a revision of 0 give Indexed.
Otp::Variant VariantOf(uint32_t revision) {
    return revision != 0 && (revision & 0xFF) < 0x23 ? Otp::Variant::Windowed : Otp::Variant::Indexed;
}

constexpr char kLowerHex[] = "0123456789abcdef";

// Takes the low eight bits alone, so 0x81 gives "81". The braces build a string of exactly these
// two characters.
std::string Hex2(unsigned v) { return {kLowerHex[(v >> 4) & 0xF], kLowerHex[v & 0xF]}; }

std::string_view StatusText(UsbStatus s) {
    switch (s) {
        case UsbStatus::Ok:
            return "ok";
        case UsbStatus::Stall:
            return "stall";
        case UsbStatus::Timeout:
            return "timeout";
        case UsbStatus::Gone:
            return "gone";
    }
    return "?";
}

// " -> ok 4", " -> stall", ...: written into out, which has room for any; answers its length.
size_t WriteOutcome(char (&out)[40], const UsbResult& r) {
    // The text gets no terminator, so callers must use the returned length. The longest case is "
    // -> ok " with the 20 digits of a 64-bit count, 27 characters of the 40.
    char* e = out;
    const auto put = [&e](std::string_view text) {
        std::memcpy(e, text.data(), text.size());
        e += text.size();
    };
    put(" -> ");
    put(StatusText(r.status));
    if (r.ok()) {
        *e++ = ' ';
        e = std::to_chars(e, std::end(out), r.transferred).ptr;
    }
    return static_cast<size_t>(e - out);
}

std::string Outcome(const UsbResult& r) {
    char text[40];
    return std::string(text, WriteOutcome(text, r));
}
}  // namespace

// config_ is declared ahead of eeprom_ and otp_ and so is initialised before them. Their
// initialisers must read config_, since the parameter has been moved from by then.
QenDevice::QenDevice(QenConfig config, Clock& clock, Faults* faults, Transcript* transcript, QenMemories memories)
    : config_(std::move(config)),
      clock_(clock),
      faults_(faults),
      transcript_(transcript),
      eeprom_(config_.eepromSize, std::move(memories.eeprom)),
      otp_(VariantOf(config_.revision), std::move(memories.otp)),
      dataPort_(kDataPortWords) {
    // A default identity that SetDeviceDescriptor may replace later. With bcdUSB at 0x0300 an Auto
    // speed comes out as SuperSpeed, where maxPacketSize0 is an exponent: 9 stands for 512 bytes.
    descriptor_.idVendor = 0x1D5C;
    descriptor_.idProduct = config_.chipId;
    descriptor_.bcdUSB = 0x0300;
    descriptor_.maxPacketSize0 = 9;
    PowerCycle();
}

QenDevice::~QenDevice() = default;

Phy* QenDevice::PhyAt(uint8_t address) {
    // MII addresses have five bits, so the upper ones are dropped: 0x21 finds the PHY at 1. An
    // address where no PHY sits gives nullptr.
    auto it = phys_.find(address & 0x1F);
    return it == phys_.end() ? nullptr : it->second.get();
}

void QenDevice::SetPartner(const QenLinkPartner& partner) {
    // Both copies must change together: CableOut and CableIn build the next partner from config_,
    // while the PHY works from its own. This raises no interrupt and logs nothing; ChangePartner
    // adds both.
    config_.partner = partner;
    MainPhy().SetPartner(partner);
}

bool QenDevice::OnBus() const { return onBus_ && (!attached || attached()); }

void QenDevice::LeaveBus() {
    if (!onBus_) return;
    // Cleared before the callback runs, so a call to LeaveBus from inside it returns at once and
    // the owner hears of each departure once.
    onBus_ = false;
    Log("qen " + config_.id + " leaves the bus");
    if (onLeaveBus) onLeaveBus();
}

uint32_t QenDevice::PortStatus() const { return OnBus() ? 0x3 : 0x0; }

QenSpeed QenDevice::Speed() const {
    // A configured speed overrides the descriptor. Auto yields High or Super but not Full, which
    // has to be configured.
    if (config_.speed != QenSpeed::Auto) return config_.speed;
    return descriptor_.bcdUSB >= 0x0300 ? QenSpeed::Super : QenSpeed::High;
}

uint32_t QenDevice::Traits() const {
    uint32_t t = 0;
    if (config_.remoteWake) t |= 0x2;
    if (Speed() != QenSpeed::Full) t |= 0x4;
    return t;
}

std::vector<uint8_t> QenDevice::ConfigurationDescriptor() const {
    // The total must equal the bytes appended below, because a host sizes its second read by it.
    // Three endpoints give 9 + 9 + 21 = 39.
    const size_t total = 9 + 9 + 7 * config_.endpoints.size();
    std::vector<uint8_t> d = {9, 2, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), 1, 1, 0, 0xA0, 0x32};
    // Byte 7 is bmAttributes: 0xA0 is the always-set bit 7 plus the remote wake-up bit 0x20, which
    // goes when the adapter does not offer it.
    if (!config_.remoteWake) d[7] = 0x80;
    const uint8_t interface[] = {9, 4, 0, 0, static_cast<uint8_t>(config_.endpoints.size()), 0xFF, 0xFF, 0, 0};
    d.insert(d.end(), std::begin(interface), std::end(interface));
    for (const auto& e : config_.endpoints) {
        const uint8_t ep[] = {7,
                              5,
                              e.address,
                              static_cast<uint8_t>(e.type),
                              static_cast<uint8_t>(e.maxPacket),
                              static_cast<uint8_t>(e.maxPacket >> 8),
                              static_cast<uint8_t>(e.type == QenEndpoint::Type::Interrupt ? 4 : 0)};
        d.insert(d.end(), std::begin(ep), std::end(ep));
    }
    return d;
}

void QenDevice::Log(std::string line) {
    if (transcript_) transcript_->Add(std::move(line));
}

// Looks up one transfer under up to four names, from general to specific. For kind "qen:ctl",
// detail "a1" and id "x" they are "qen:ctl", "qen:ctl@x", "qen:ctl:a1" and "qen:ctl:a1@x". The
// first hit in that order is the one returned.
std::optional<FaultHit> QenDevice::CheckFault(std::string_view kind, std::string_view detail) {
    // Without rules every name is only counted: no names are made.
    if (!faults_ || faults_->CountIfUnarmed()) return std::nullopt;
    std::optional<FaultHit> hit;
    // The names are made on the stack: a sweep checks transfers by the million, and allocating
    // each name anew took a third of its time under the sanitizers.
    char onStack[128];
    std::string large;
    char* buffer = onStack;
    // The longest name holds all three parts plus ':' and '@', hence the 2. The string is declared
    // outside this block so that buffer stays valid for the checks below.
    if (const size_t most = kind.size() + detail.size() + config_.id.size() + 2; most > sizeof onStack) {
        large.resize(most);
        buffer = large.data();
    }
    const auto check = [&](std::initializer_list<std::string_view> parts) {
        size_t n = 0;
        for (const std::string_view p : parts) {
            std::memcpy(buffer + n, p.data(), p.size());
            n += p.size();
        }
        auto h = faults_->Check(std::string_view(buffer, n));  // every rule counts the call, whichever fires
        if (!hit) hit = h;
    };
    check({kind});
    check({kind, "@", config_.id});
    if (!detail.empty()) {
        check({kind, ":", detail});
        check({kind, ":", detail, "@", config_.id});
    }
    return hit;
}

// A fault's answer: "timeout", "gone" (the adapter drops off the bus), any other failure a stall;
// a short one lets only its share of the bytes through, "corrupt" changes one byte of the data
// (nullopt: the transfer goes on, maybe cut short or garbled).
std::optional<UsbResult> QenDevice::FaultResult(const std::optional<FaultHit>& hit, size_t) {
    if (!hit) return std::nullopt;
    // The delay applies to every hit that carries one, even if the transfer then goes on. A
    // nullopt therefore doesn't mean that nothing fired: callers still look at the hit for
    // shortening or garbling.
    if (hit->stallMs) clock_.Advance(hit->stallMs);
    if (!hit->fails()) return std::nullopt;
    if (hit->action == "timeout") return UsbResult{UsbStatus::Timeout, 0};
    if (hit->action == "gone") {
        LeaveBus();
        return UsbResult{UsbStatus::Gone, 0};
    }
    return UsbResult{UsbStatus::Stall, 0};
}

UsbResult QenDevice::Control(std::span<const uint8_t> setupBytes, std::span<uint8_t> data) {
    Setup s;
    // Stall is the answer kept for a setup packet that isn't 8 bytes long or a buffer smaller than
    // wLength. Neither reaches the fault rules, but both are still logged.
    UsbResult r{UsbStatus::Stall, 0};
    std::span<const uint8_t> shown;
    // Declared at this level because data and shown may point into it until the transcript line is
    // made.
    std::vector<uint8_t> garbled;
    if (setupBytes.size() == 8) {
        s.type = setupBytes[0];
        s.request = setupBytes[1];
        s.value = static_cast<uint16_t>(setupBytes[2] | setupBytes[3] << 8);
        s.index = static_cast<uint16_t>(setupBytes[4] | setupBytes[5] << 8);
        s.length = static_cast<uint16_t>(setupBytes[6] | setupBytes[7] << 8);
        if (data.size() >= s.length) {
            // Cut to wLength here, so the request handlers can take data.size() as the most the
            // host asked for.
            data = data.first(s.length);
            // Bus and sleep come before the fault check, so a transfer that can't reach the
            // controller isn't counted by any rule.
            if (!OnBus()) {
                r = {UsbStatus::Gone, 0};
            } else if (Asleep()) {
                r = {UsbStatus::Timeout, 0};
            } else {
                const char request[2] = {kLowerHex[s.request >> 4], kLowerHex[s.request & 0xF]};
                const auto hit = CheckFault("qen:ctl", std::string_view(request, 2));
                if (auto f = FaultResult(hit, s.length)) {
                    r = *f;
                } else {
                    const size_t allowed = hit ? hit->Moved(s.length) : s.length;
                    // Data garbled on its way to the device: the device acts on a copy (which
                    // the transcript shows), the host's buffer stays as it was.
                    if (hit && hit->corrupts() && !s.in()) {
                        garbled.assign(data.begin(), data.end());
                        hit->Garble(garbled);
                        data = garbled;
                    }
                    // Only a shortened host-to-device transfer stops here. A shortened read still
                    // runs in full, with its side effects, and has its count cut afterwards: a
                    // 4-byte register read with 2 allowed reports 2.
                    if (!s.in() && allowed < s.length) {
                        r = {UsbStatus::Ok, allowed};  // the data stage broke off; the device acts on nothing
                    } else {
                        // Bits 5-6 of the request type are zero for standard requests. Class
                        // requests go to Vendor too, which stalls them.
                        r = (s.type & 0x60) == 0 ? Standard(s, data) : Vendor(s, data);
                        if (r.ok()) r.transferred = std::min(r.transferred, allowed);
                        // Runs after the count is cut, so the changed byte lies among those the
                        // host is told it received.
                        if (r.ok() && hit && hit->corrupts() && s.in()) hit->Garble(data.first(r.transferred));
                    }
                }
            }
            // A read shows only the bytes that were returned, none if it failed; a write shows
            // what was sent, whatever the outcome.
            shown = s.in() ? std::span<const uint8_t>(data.first(r.ok() ? r.transferred : 0))
                           : std::span<const uint8_t>(data);
        }
    }
    char ending[40];
    Log(TransferLine("qen", config_.id, setupBytes, shown, std::string_view(ending, WriteOutcome(ending, r))));
    return r;
}

// The few standard requests a host makes of the adapter: its descriptors and its configuration.
UsbResult QenDevice::Standard(const Setup& s, std::span<uint8_t> data) {
    const bool toDevice = (s.type & 0x1F) == 0;
    if (toDevice && s.in() && s.request == 6) {  // GET_DESCRIPTOR
        std::vector<uint8_t> d;
        // The high byte of wValue is the descriptor type and the low byte its index. The device
        // descriptor is given for any index, the configuration only for index 0, and other types
        // such as strings stall.
        if (s.value >> 8 == 1) {
            const auto b = descriptor_.Bytes();
            d.assign(b.begin(), b.end());
        } else if (s.value >> 8 == 2 && (s.value & 0xFF) == 0) {
            d = ConfigurationDescriptor();
        } else {
            return {UsbStatus::Stall, 0};
        }
        // A host may ask for the first 9 bytes to learn the total length and then ask again, so a
        // short request gets the start of the descriptor and succeeds.
        const size_t n = std::min(d.size(), data.size());
        std::copy_n(d.begin(), n, data.begin());
        return {UsbStatus::Ok, n};
    }
    // Accepts 0 (unconfigured) and 1, the value the configuration descriptor announces.
    // Configuring also lifts the halts on all endpoints.
    if (toDevice && !s.in() && s.request == 9 && s.length == 0 && s.value <= 1) {  // SET_CONFIGURATION
        configuration_ = static_cast<uint8_t>(s.value);
        halted_.clear();
        return {UsbStatus::Ok, 0};
    }
    if (toDevice && s.in() && s.request == 8 && s.length >= 1) {  // GET_CONFIGURATION
        data[0] = configuration_;
        return {UsbStatus::Ok, 1};
    }
    return {UsbStatus::Stall, 0};
}

// Vendor requests to the device: 0xA0 writes and 0xA1 reads one register (wIndex the address, four
// bytes little-endian), 0xA2 and 0xA3 read the two statistics blocks. Anything else stalls.
UsbResult QenDevice::Vendor(const Setup& s, std::span<uint8_t> data) {
    constexpr UsbResult kStall{UsbStatus::Stall, 0};
    // The mask leaves out the direction bit, so 0x40 and 0xC0 both pass; each request below checks
    // the direction it needs.
    if ((s.type & 0x7F) != 0x40 || s.value != 0) return kStall;
    auto put = [&](std::span<const uint8_t> bytes) {
        const size_t n = std::min(bytes.size(), data.size());
        std::copy_n(bytes.begin(), n, data.begin());
        return UsbResult{UsbStatus::Ok, n};
    };
    auto words = [&](std::span<const uint32_t> values) {
        std::vector<uint8_t> bytes;
        // Words go out low byte first: 0x12345678 becomes 78 56 34 12. The 47 statistics words
        // make 188 bytes, cut to wLength by put.
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return put(bytes);
    };
    switch (s.request) {
        case 0xA0: {
            if (s.in() || s.index % 4 || data.size() != 4) return kStall;
            WriteRegister(s.index,
                          data[0] | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
            return {UsbStatus::Ok, 4};
        }
        case 0xA1: {
            if (!s.in() || s.index % 4) return kStall;
            // The register is really read before the hook is asked, so any effect of the read
            // takes place and the hook changes only the answer.
            uint32_t v = ReadRegister(s.index);
            if (onRegisterRead) v = onRegisterRead(s.index, v);
            const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 24)};
            return put(b);
        }
        case 0xA2:
            if (!s.in() || s.index != 0) return kStall;
            return words(stats_);
        case 0xA3:
            if (!s.in() || s.index != 0) return kStall;
            return words(config_.usbPhyStatistics);
        default:
            return kStall;
    }
}

bool QenDevice::Halted(uint8_t endpoint) const {
    // An endpoint may be listed more than once, as each stall fault adds an entry; one is enough
    // to halt it.
    return std::find(halted_.begin(), halted_.end(), endpoint) != halted_.end();
}

UsbResult QenDevice::BulkOut(std::span<const uint8_t> data) {
    UsbResult r{UsbStatus::Gone, 0};
    if (OnBus() && Asleep()) {
        r = {UsbStatus::Timeout, 0};
    } else if (OnBus()) {
        // Faults are checked ahead of the halt, so rules also count transfers sent to a halted
        // pipe.
        const auto hit = CheckFault("qen:bulk-out");
        if (auto f = FaultResult(hit, data.size())) {
            r = *f;
            // A stall fault lasts: later transfers stall as well until ResetPipe, ResetPort or
            // SET_CONFIGURATION clears the halt.
            if (r.status == UsbStatus::Stall) halted_.push_back(0x02);
        } else if (Halted(0x02)) {
            r = {UsbStatus::Stall, 0};
        } else {
            const size_t n = hit ? std::min<size_t>(data.size(), hit->shortBy) : data.size();
            ++bulkOutCount_;
            if (recordBulkOut_) bulkOut_.emplace_back(data.begin(), data.begin() + n);
            r = {UsbStatus::Ok, n};
            // Runs inside the transfer and lends the host's bytes, so the receiver must not keep
            // the view. Whatever is logged during the call comes before this transfer's own line.
            if (onBulkOut) onBulkOut(data.first(n));
        }
    }
    if (transcript_) Log("qen " + config_.id + " bulk-out " + std::to_string(data.size()) + Outcome(r));
    return r;
}

std::optional<UsbResult> QenDevice::TakeIn(std::deque<std::vector<uint8_t>>& queue, uint8_t endpoint, const char* kind,
                                           std::span<uint8_t> buffer) {
    UsbResult r{UsbStatus::Gone, 0};
    if (OnBus()) {
        // A pending transfer is neither logged nor counted by the fault rules, so the caller may
        // ask again freely. A halted endpoint answers even with an empty queue, or the host would
        // wait and not learn of the stall.
        if (Asleep() || (queue.empty() && !Halted(endpoint))) return std::nullopt;
        const auto hit = CheckFault(kind);
        if (auto f = FaultResult(hit, buffer.size())) {
            r = *f;
            // The queued transfer stays where it is on a fault, ready for the next attempt once
            // the halt is cleared.
            if (r.status == UsbStatus::Stall) halted_.push_back(endpoint);
        } else if (Halted(endpoint)) {
            r = {UsbStatus::Stall, 0};
        } else {
            // The queue holds something here: it could be empty above only with the endpoint
            // halted, which the previous branch answered. The entry is taken out whole, so bytes
            // beyond the buffer don't carry over to the next transfer.
            const std::vector<uint8_t> t = std::move(queue.front());
            queue.pop_front();
            size_t n = std::min(t.size(), buffer.size());
            if (hit) n = std::min<size_t>(n, hit->shortBy);
            std::copy_n(t.begin(), n, buffer.begin());
            r = {UsbStatus::Ok, n};
        }
    }
    Log("qen " + config_.id + " " + kind + " " + std::to_string(buffer.size()) + Outcome(r));
    return r;
}

std::optional<UsbResult> QenDevice::BulkIn(std::span<uint8_t> buffer) {
    // Asks the data path only when the result could be handed over now, so its waiting frames stay
    // put while the adapter sleeps or is halted. Transfers already queued go first, and an empty
    // answer leaves the host's transfer pending.
    if (bulkIn_.empty() && onBulkInWanted && OnBus() && !Asleep() && !Halted(0x81)) {
        if (auto t = onBulkInWanted(buffer.size()); !t.empty()) bulkIn_.push_back(std::move(t));
    }
    return TakeIn(bulkIn_, 0x81, "qen:bulk-in", buffer);
}

std::optional<UsbResult> QenDevice::InterruptIn(std::span<uint8_t> buffer) {
    return TakeIn(interrupts_, 0x83, "qen:int-in", buffer);
}

void QenDevice::QueueBulkIn(std::vector<uint8_t> transfer) {
    // Queued before the callback, which may fetch the transfer at once.
    bulkIn_.push_back(std::move(transfer));
    if (onInReady) onInReady();
}

void QenDevice::QueueInterrupt(uint32_t status) {
    // Each call queues its own snapshot of the status, low byte first: 0x20000 goes out as 00 00
    // 02 00. Later changes to the register don't alter it.
    interrupts_.push_back({static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8),
                           static_cast<uint8_t>(status >> 16), static_cast<uint8_t>(status >> 24)});
    if (onInReady) onInReady();
}

UsbResult QenDevice::ResetPipe(uint8_t endpoint) {
    UsbResult r{UsbStatus::Gone, 0};
    if (OnBus()) {
        if (auto f = FaultResult(CheckFault("qen:pipe-reset"), 0)) {
            r = *f;
        } else {
            // Removes every entry for the endpoint, since repeated stall faults may have added
            // several. Queued transfers stay, and resetting a pipe that isn't halted succeeds
            // without effect.
            halted_.erase(std::remove(halted_.begin(), halted_.end(), endpoint), halted_.end());
            r = {UsbStatus::Ok, 0};
        }
    }
    Log("qen " + config_.id + " pipe-reset " + Hex2(endpoint) + Outcome(r));
    return r;
}

// A port reset brings the USB side back to its addressed state; the controller keeps its registers.
UsbResult QenDevice::ResetPort() {
    UsbResult r{UsbStatus::Gone, 0};
    if (OnBus()) {
        if (auto f = FaultResult(CheckFault("qen:port-reset"), 0)) {
            r = *f;
        } else {
            // Only resets that take effect are counted; one failed by a fault leaves the halts and
            // the configuration as they were. Queued IN transfers and the sleep state are
            // untouched either way.
            ++portResets_;
            halted_.clear();
            configuration_ = 0;
            r = {UsbStatus::Ok, 0};
        }
    }
    Log("qen " + config_.id + " port-reset" + Outcome(r));
    return r;
}

}  // namespace sim
