// The PHY: clause-22 registers on pages, MMD and token-ring banks, and the link to the partner.
#include "sim/qen12xx/Phy.h"

#include <algorithm>

#include "sim/Clock.h"

namespace sim {

namespace {
constexpr uint32_t Key(uint16_t page, uint8_t reg) { return uint32_t{page} << 8 | reg; }

constexpr uint16_t kControlDefault = 0x1140;  // auto-negotiation on, full duplex, 1000 Mbit/s
constexpr uint16_t kAdvertiseDefault = 0x01E1;
constexpr uint16_t kGigControlDefault = 0x0200;
constexpr uint16_t kStatusAbilities = 0x7949;  // 10/100 half and full, extended status, AN ability
constexpr uint16_t kEeeAdvertiseDefault = 0x0006;
constexpr uint16_t kAnEnable = 0x1000, kAnRestart = 0x0200, kReset = 0x8000;
constexpr uint16_t kOffTheWire = 0x0C00;  // power down, isolate
// Model 14's register 17: bit 13 puts the PHY to sleep (no link), bit 1 reads the energy of a
// partner on the cable, asleep or not.
constexpr uint8_t kModel14Power = 17;
constexpr uint16_t kModel14Sleep = 0x2000, kModel14Energy = 0x0002;
// Models 19 and 35 sleep by register 28 bit 6, model 34 by MMD device 28 register 0x23 bit 0.
constexpr uint8_t kSleepRegister = 28;
constexpr uint16_t kSleepBit = 0x0040;
constexpr uint32_t kMmdSleepKey = 28u << 16 | 0x23;
constexpr uint16_t kLinkStatus = 0x0004;
bool IsModel14(const QenPhyConfig& c) { return c.identifier == 0x3B5C && c.model == 14; }
bool IsModel34(const QenPhyConfig& c) { return c.identifier == 0x4D17 && c.model == 34; }
bool IsModel19Or35(const QenPhyConfig& c) {
    return (c.identifier == 0x3B5C && c.model == 19) || (c.identifier == 0x8083 && c.model == 35);
}
}  // namespace

Phy::Phy(const QenPhyConfig& config, const QenLinkPartner& partner, const Clock& clock, bool bare)
    : config_(config), partner_(partner), clock_(clock), bare_(bare), features_(FeaturesOf(config)) {
    if (bare_) features_ = {};
    Reset();
}

void Phy::Reset() {
    regs_.clear();
    mmd_.clear();
    tokenRing_.clear();
    indirect_.clear();
    page_ = 0;
    mmdControl_ = mmdAddress_ = 0;
    cableTestRunning_ = false;
    cableTestDoneMs_.reset();
    if (!bare_) {
        regs_[Key(0, 0)] = kControlDefault;
        regs_[Key(0, 4)] = kAdvertiseDefault;
        regs_[Key(0, 9)] = kGigControlDefault;
        mmd_[7u << 16 | 60] = kEeeAdvertiseDefault;
    }
    negotiationDoneMs_ = clock_.NowMs() + partner_.negotiationMs;
    linkLatchedDown_ = true;
    wasUp_ = false;
    asleep_ = false;
}

void Phy::SetPartner(const QenLinkPartner& partner) {
    partner_ = partner;
    negotiationDoneMs_ = clock_.NowMs() + partner_.negotiationMs;  // the cable was replugged
    linkLatchedDown_ = true;
}

bool Phy::HasPage(uint16_t page) const {
    return bare_ || page == 0 ||
           std::find(features_.pages.begin(), features_.pages.end(), page) != features_.pages.end();
}

bool Phy::PageIndependent(uint8_t reg) const { return reg == 31 || (features_.mmd && (reg == 13 || reg == 14)); }

uint16_t Phy::Stored(uint16_t page, uint8_t reg) const {
    auto it = regs_.find(Key(page, reg));
    return it == regs_.end() ? 0 : it->second;
}

uint16_t Phy::MmdValue(uint8_t device, uint16_t address) const {
    auto it = mmd_.find(uint32_t{device} << 16 | address);
    return it == mmd_.end() ? 0 : it->second;
}

uint32_t Phy::TokenRingValue(uint16_t key) const {
    auto it = tokenRing_.find(key);
    return it == tokenRing_.end() ? 0 : it->second;
}

uint16_t Phy::IndirectValue(uint16_t index) const {
    auto it = indirect_.find(index);
    return it == indirect_.end() ? 0 : it->second;
}

uint8_t Phy::Common() const {
    const uint16_t adv = Stored(0, 4), gig = Stored(0, 9);
    const uint8_t local = static_cast<uint8_t>(((adv >> 5) & 0xF) | ((gig & 0x0200) ? 0x10 : 0));
    return local & partner_.abilities;
}

bool Phy::Asleep() const {
    if (bare_) return false;
    if (IsModel14(config_)) return Stored(0, kModel14Power) & kModel14Sleep;
    if (IsModel19Or35(config_)) return Stored(0, kSleepRegister) & kSleepBit;
    if (IsModel34(config_)) return MmdValue(28, 0x23) & 1;
    return false;
}

bool Phy::Negotiated() const {
    return !bare_ && partner_.present && !Asleep() && (Stored(0, 0) & kAnEnable) &&
           clock_.NowMs() >= negotiationDoneMs_;
}

bool Phy::LinkUp() const {
    const uint16_t control = Stored(0, 0);
    if (bare_ || !partner_.present || (control & kOffTheWire) || Asleep()) return false;
    if (control & kAnEnable) return Negotiated() && Common() != 0;
    // Forced: speed from bits 6 and 13; the partner must have that speed in either duplex.
    const bool gig = control & 0x0040, fast = control & 0x2000;
    const uint8_t needs = gig ? 0x10 : fast ? 0x0C : 0x03;
    return (partner_.abilities & needs) != 0;
}

void Phy::LinkMayHaveChanged() {
    const bool up = LinkUp();
    if (wasUp_ && !up) linkLatchedDown_ = true;
    wasUp_ = up;
}

// Woken, the PHY starts negotiating afresh: nothing it might have learnt asleep counts.
void Phy::SleepMayHaveChanged() {
    const bool now = Asleep();
    if (asleep_ && !now) negotiationDoneMs_ = clock_.NowMs() + partner_.negotiationMs;
    asleep_ = now;
    LinkMayHaveChanged();
}

uint16_t Phy::Read(uint8_t reg) {
    reg &= 0x1F;
    if (reg == 31) return page_;
    if (features_.mmd && reg == 13) return mmdControl_;
    if (features_.mmd && reg == 14) return MmdAccess(false, 0);
    if (page_ == 0) return ReadPage0(reg);
    if (features_.cableTest) CableTestProgress();
    return HasPage(page_) ? Stored(page_, reg) : 0;
}

void Phy::Write(uint8_t reg, uint16_t value) {
    reg &= 0x1F;
    if (reg == 31) {
        page_ = value;
    } else if (features_.mmd && reg == 13) {
        mmdControl_ = value;
    } else if (features_.mmd && reg == 14) {
        MmdAccess(true, value);
    } else if (page_ == 0) {
        WritePage0(reg, value);
    } else if (features_.tokenRing && page_ == kTokenRingPage && reg == 16) {
        TokenRingCommand(value);
    } else if (features_.cableTest && page_ == kCableTestPage && reg == kCableTestControl) {
        regs_[Key(page_, reg)] = value;
        if ((value & 0x8000) && !cableTestRunning_) {
            cableTestRunning_ = true;
            cableTestDoneMs_.reset();
            if (partner_.cable.finishes) cableTestDoneMs_ = clock_.NowMs() + partner_.cable.durationMs;
        }
    } else if (HasPage(page_)) {
        regs_[Key(page_, reg)] = value;
    }
}

uint16_t Phy::ReadPage0(uint8_t reg) {
    if (bare_) return Stored(0, reg);
    switch (reg) {
        case 1: {
            LinkMayHaveChanged();
            const bool up = LinkUp() && !linkLatchedDown_;
            linkLatchedDown_ = false;  // the read clears the latch
            uint16_t s = kStatusAbilities;
            if (up) s |= kLinkStatus;
            // Asleep, models 19, 34 and 35 show a partner's energy in the link bit, the one sign
            // of a partner they give until woken.
            if (Asleep() && !IsModel14(config_) && partner_.present) s |= kLinkStatus;
            if (Negotiated()) s |= 0x0020;
            return s;
        }
        case 2:
            return PhyIdRegister2(config_);
        case 3:
            return PhyIdRegister3(config_);
        case 5:
            if (!Negotiated()) return 0;
            return static_cast<uint16_t>(0x4001 | (partner_.abilities & 0xF) << 5 | (partner_.pause & 3) << 10);
        case 10:
            if (!Negotiated() || !(Common() & 0x10)) return 0;
            return static_cast<uint16_t>(0x0800 | (partner_.master ? 0 : 0x4000));
        case 20:
            return features_.indirect ? static_cast<uint16_t>(Stored(0, 20) & ~0x4000) : Stored(0, 20);
        case kModel14Power:
            if (!IsModel14(config_)) return Stored(0, reg);
            LinkMayHaveChanged();
            return static_cast<uint16_t>((Stored(0, reg) & ~kModel14Energy) | (partner_.present ? kModel14Energy : 0));
        default:
            return Stored(0, reg);
    }
}

void Phy::WritePage0(uint8_t reg, uint16_t value) {
    if (bare_) {
        regs_[Key(0, reg)] = value;
        return;
    }
    switch (reg) {
        case 0:
            WriteControl(value);
            return;
        case 1:
        case 2:
        case 3:
        case 5:
        case 10:
            return;  // read-only
        case 20:
            if (features_.indirect && (value & 0x4000)) indirect_[value & 0x3FFF] = Stored(0, 23);
            regs_[Key(0, 20)] = value;
            return;
        default:
            // Asleep or awake (registers 17 and 28): the link follows.
            LinkMayHaveChanged();
            regs_[Key(0, reg)] = value;
            SleepMayHaveChanged();
    }
}

void Phy::WriteControl(uint16_t value) {
    LinkMayHaveChanged();
    if (value & kReset) {
        std::map<uint8_t, uint16_t> kept;
        for (uint8_t reg : features_.sticky) kept[reg] = Stored(0, reg);
        Reset();
        for (const auto& [reg, v] : kept) regs_[Key(0, reg)] = v;
        return;
    }
    const uint16_t before = Stored(0, 0);
    regs_[Key(0, 0)] = static_cast<uint16_t>(value & ~kAnRestart);
    const bool anNow = value & kAnEnable, anBefore = before & kAnEnable;
    if (anNow && ((value & kAnRestart) || !anBefore)) {
        negotiationDoneMs_ = clock_.NowMs() + partner_.negotiationMs;
        if (wasUp_) linkLatchedDown_ = true;
        wasUp_ = false;
    }
    LinkMayHaveChanged();
}

// A running cable test ends on the clock: the start bit clears and the pairs' results appear.
void Phy::CableTestProgress() {
    if (!cableTestRunning_ || !cableTestDoneMs_ || clock_.NowMs() < *cableTestDoneMs_) return;
    cableTestRunning_ = false;
    regs_[Key(kCableTestPage, kCableTestControl)] &= 0x7FFF;
    for (int pair = 0; pair < 3; ++pair)
        regs_[Key(kCableResultPage, static_cast<uint8_t>(kCableResults + pair))] = partner_.cable.Result(pair);
}

// Register 16 on the token-ring page: bit 15 starts the command and stays set as its done mark;
// bit 13 reads the addressed word into registers 17 and 18, else they are written to it.
void Phy::TokenRingCommand(uint16_t value) {
    regs_[Key(kTokenRingPage, 16)] = value;
    if (!(value & 0x8000)) return;
    const uint16_t key = value & 0x1FFE;
    if (value & 0x2000) {
        const uint32_t v = TokenRingValue(key);
        regs_[Key(kTokenRingPage, 17)] = static_cast<uint16_t>(v & 0xFFFF);
        regs_[Key(kTokenRingPage, 18)] = static_cast<uint16_t>((v >> 16) & 0xFF);
    } else {
        tokenRing_[key] = Stored(kTokenRingPage, 17) | uint32_t{Stored(kTokenRingPage, 18) & 0xFFu} << 16;
    }
}

// Register 14 under the function of register 13 (bits 14-15): 0 the address, 1 data, 2 data with
// post-increment, 3 data with post-increment on writes only.
uint16_t Phy::MmdAccess(bool write, uint16_t value) {
    const unsigned function = mmdControl_ >> 14;
    const uint8_t device = mmdControl_ & 0x1F;
    if (function == 0) {
        if (write) mmdAddress_ = value;
        return mmdAddress_;
    }
    const uint32_t key = uint32_t{device} << 16 | mmdAddress_;
    uint16_t result = value;
    if (write) {
        LinkMayHaveChanged();
        if (!(device == 7 && mmdAddress_ == 61)) mmd_[key] = value;  // the partner's ability is read-only
        if (key == kMmdSleepKey) SleepMayHaveChanged();
    } else if (device == 7 && mmdAddress_ == 61) {
        result = Negotiated() ? partner_.eee : 0;
    } else {
        result = MmdValue(device, mmdAddress_);
    }
    if (function == 2 || (function == 3 && write)) ++mmdAddress_;
    return result;
}

}  // namespace sim
