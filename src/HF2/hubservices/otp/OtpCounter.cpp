// The usage counter of an OTP configuration area: one more bit per appended block.
#include <bit>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubservices/otp/OtpArea.h"

namespace {
constexpr uint8_t kLockBit = 0x80;

int Ones(uint32_t v) { return std::popcount(v); }
}  // namespace

void AdvanceOtpCounter(const OtpLayout& l, std::span<uint8_t> image, bool clearing, bool settingAllowed, bool lock) {
    if (image.size() < static_cast<size_t>(l.counterAt) + 2) return;
    uint8_t& c0 = image[l.counterAt];
    uint8_t& c1 = image[l.counterAt + 1];
    const uint8_t keptLock = c0 & kLockBit;
    if (l.counter == OtpCounterForm::Sixteen) {
        if (clearing) {
            uint32_t h = c0 << 8 | c1;
            if (h != 0) h &= ~(1u << (16 - Ones(h)));
            c0 = static_cast<uint8_t>(h >> 8);
            c1 = static_cast<uint8_t>(h);
        } else {
            // The low byte is stored inverted.
            uint32_t h = c0 << 8 | (c1 ^ 0xFF);
            if (h != 0xFFFF) h |= 1u << Ones(h);
            c0 = static_cast<uint8_t>(h >> 8);
            c1 = static_cast<uint8_t>(h ^ 0xFF);
        }
        return;
    }
    if (l.counter != OtpCounterForm::Fifteen) return;
    if (clearing) {
        uint32_t h = c0 << 8 | c1;
        if (h != 0) h &= ~(1u << (16 - Ones(h)));
        c0 = static_cast<uint8_t>(h >> 8);
        c1 = static_cast<uint8_t>(h);
    } else if (settingAllowed) {
        // Fifteen counter bits; bit 7 of c0 is not one of them and stays as it is (a set OTP bit
        // cannot be cleared), so a full counter stays unchanged.
        uint32_t h = (c0 & 0x7F) << 8 | c1;
        if (Ones(h) < 15) h |= 1u << Ones(h);
        c0 = static_cast<uint8_t>(((h >> 8) & 0x7F) | (c0 & kLockBit));
        c1 = static_cast<uint8_t>(h);
    }
    if (l.lockBit) {
        // A lock bit already burnt stays in the image; the lock switch adds it.
        c0 |= keptLock;
        if (lock) c0 |= kLockBit;
    }
}

uint16_t CountOtpBlocks(uint8_t chipType, bool clearing, uint8_t c0, uint8_t c1, uint16_t fallback) {
    const OtpCounterForm form = ChipTraitsOfType(chipType).area.counter;
    if (form == OtpCounterForm::Sixteen) {
        if (clearing) {
            const uint32_t h = c0 << 8 | c1;
            return static_cast<uint16_t>(h == 0 ? 16 : 16 - Ones(h));
        }
        if (c0 == 0xFF) return 16;
        if (c0 == 0) {
            if (c1 == 0xFF) return 0;
            if (c1 == 0) return 8;
            return static_cast<uint16_t>(Ones(c1 ^ 0xFF));
        }
        return static_cast<uint16_t>(Ones(c0) + 8);
    }
    if (form == OtpCounterForm::Fifteen) {
        // Bit 7 of c0 (a lock bit where the chip has one) is no counter bit.
        const uint8_t a = c0 & 0x7F;
        if (clearing) {
            const uint32_t v = a << 8 | c1;
            return static_cast<uint16_t>(v == 0 ? 15 : 15 - Ones(v));
        }
        if (a == 0x7F) return 15;
        if (a == 0) {
            if (c1 == 0) return 0;
            if (c1 == 0xFF) return 8;
            return static_cast<uint16_t>(Ones(c1));
        }
        return static_cast<uint16_t>(Ones(a) + 8);
    }
    return fallback;
}

bool RefreshOtpCounterMode(uint8_t hubIndex) {
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* r = hub->GetHubRecord(hubIndex);
    if (!r) return false;
    r->bFirmwareInSpi = r->Flags() & 1;
    uint8_t reg = 0;
    // The mode picks the counter bit that is burnt: the floor takes it twice.
    if (!hub->XDataRead(hubIndex, 0x411D, &reg, 1, nullptr)) return false;
    r->bOtpCounterMode = (reg & 0x04) == 0 ? 1 : 0;
    return true;
}

bool OtpClearingMode(const HubRecord& r) { return r.bFirmwareInSpi == 1 && r.bOtpCounterMode == 1; }

uint16_t GetOtpBlockCount(uint8_t hubIndex) {
    CHubClassVirtual* hub = GetHubInstance();
    const HubRecord* r = hub->GetHubRecord(hubIndex);
    if (!r) return 16;
    const uint16_t fallback = r->dwFamily == HUB_FAMILY_QHB6390 ? 17 : 16;
    if (!RefreshOtpCounterMode(hubIndex)) return fallback;
    uint8_t counter[2] = {};
    uint32_t got = 0;
    const uint16_t at = ChipTraitsOf(*r).area.counterAt;
    if (hub->OtpRead(hubIndex, at, counter, sizeof counter, &got) != HUB_SUCCESS || got < sizeof counter)
        return fallback;
    return CountOtpBlocks(r->ChipType(), OtpClearingMode(*r), counter[0], counter[1], fallback);
}
