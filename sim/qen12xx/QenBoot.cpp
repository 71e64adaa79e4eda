// Power-on, the soft and lite resets, and the configuration the controller loads from its
// EEPROM (signature 0xA5 at byte 0) or OTP (0xF3: the image at 0; 0xF7: the image at 256).
#include <functional>

#include "sim/qen12xx/QenDevice.h"
#include "sim/qen12xx/QenRegisterMap.h"

namespace sim {

using namespace qenreg;

namespace {
constexpr uint8_t kEepromSignature = 0xA5, kOtpFirst = 0xF3, kOtpSecond = 0xF7;
constexpr uint32_t kMacOffset = 1, kLtmLengthOffset = 63, kLtmPointerOffset = 64, kLtmLength = 24;
}  // namespace

void QenDevice::ResetRegisters() {
    regs_.Clear();
    atWork_.clear();
    stats_ = config_.statistics;
    filterProgrammed_ = false;
    for (const auto& [address, value] : config_.registers) regs_[address] = value;
    regs_[kHwConfig] = Plain(kHwConfig) & ~(kAddressLoaded | kSoftReset | kLiteReset);
    if (!config_.multiFrame) regs_[kHwConfig] &= ~kMultiFrame;
    eepromData_ = 0;
    eeprom_.PowerOn();
    otp_.PowerOn();
}

void QenDevice::PowerCycle() {
    ResetRegisters();
    scratch_ = 0;
    std::fill(dataPort_.begin(), dataPort_.end(), 0);
    phys_.clear();
    phys_[config_.phy.address] = std::make_unique<Phy>(config_.phy, config_.partner, clock_);
    // Later revisions answer at MII address 16 as well (a bank the page-4 accesses reach).
    if (config_.revision != 0 && config_.phy.address != 16)
        phys_[16] = std::make_unique<Phy>(QenPhyConfig{}, QenLinkPartner{}, clock_, true);
    configuration_ = 0;
    halted_.clear();
    bulkIn_.clear();
    interrupts_.clear();
    LoadConfiguration();
}

void QenDevice::SoftReset() {
    ++softResets_;
    Log("qen " + config_.id + " soft reset");
    ResetRegisters();
    LoadConfiguration();
}

void QenDevice::LoadConfiguration() {
    std::function<uint8_t(uint32_t)> at;
    uint32_t base = 0, size = 0;
    if (eeprom_.Fitted() && eeprom_.At(0) == kEepromSignature) {
        at = [this](uint32_t o) { return eeprom_.At(o); };
        size = static_cast<uint32_t>(eeprom_.Size());
    } else if (otp_.Bytes()[0] == kOtpFirst || otp_.Bytes()[0] == kOtpSecond) {
        base = otp_.Bytes()[0] == kOtpSecond ? 256 : 0;
        at = [this](uint32_t o) { return otp_.Bytes()[o % Otp::kSize]; };
        size = Otp::kSize;
    } else {
        return;  // nothing to load: the address registers keep their power-on values
    }
    auto word = [&](uint32_t o) {
        return at(o) | uint32_t{at(o + 1)} << 8 | uint32_t{at(o + 2)} << 16 | uint32_t{at(o + 3)} << 24;
    };
    const uint32_t mac = base + kMacOffset;
    regs_[kMacAddrLo] = word(mac);
    regs_[kMacAddrHi] = at(mac + 4) | uint32_t{at(mac + 5)} << 8;
    // The LTM pointer counts 16-bit words from the start of the memory, not of the image.
    const uint32_t ltm = 2u * at(base + kLtmPointerOffset);
    if (at(base + kLtmLengthOffset) == kLtmLength && ltm + kLtmLength <= size)
        for (int i = 0; i < kLtmRegisters; ++i) regs_[static_cast<uint16_t>(kLtmFirst + 4 * i)] = word(ltm + 4 * i);
    regs_[kHwConfig] = Plain(kHwConfig) | kAddressLoaded;
}

}  // namespace sim
