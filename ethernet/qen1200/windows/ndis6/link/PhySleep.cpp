#include "ethernet/qen1200/windows/ndis6/link/PhySleep.h"

#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"

namespace {

constexpr ULONG kWakeModeLinkDown = 6;
constexpr ULONG kHwConfigLeaveBus = 0x4000;
constexpr ULONG kLinkBit = 0x4;
constexpr ULONG kMmdDevice = 28, kMmdSleep = 0x23;
// The longest a partner's negotiation takes, in watchdog seconds, whatever ANEGCompleteTimeOut says.
constexpr ULONG kNegotiationSeconds = 5;

bool Ok(ULONG status) { return status == 0; }

bool SetPhyBits(AdapterContext* a, ULONG reg, ULONG set, ULONG clear) {
    ULONG v = 0;
    return Ok(ReadPhyRegister(a, reg, &v)) && Ok(WritePhyRegister(a, reg, (v | set) & ~clear));
}

bool SetMmdBits(AdapterContext* a, ULONG set, ULONG clear) {
    ULONG v = 0;
    return Ok(ReadMmdRegister(a, kMmdDevice, kMmdSleep, &v)) &&
           Ok(WriteMmdRegister(a, kMmdDevice, kMmdSleep, (v | set) & ~clear));
}

bool ModifyRegister(AdapterContext* a, USHORT reg, ULONG set, ULONG clear) {
    ULONG v = 0;
    return Ok(ReadRegister(a, reg, &v)) && Ok(WriteRegister(a, reg, (v | set) & ~clear));
}

bool IsModel19Or35(const AdapterContext* a) { return IsPhy(a, 0x8083, 35) || IsPhy(a, 0x3B5C, 19); }

// Whether the PHY sees a partner on the wire; *known is false for a PHY without such a test.
bool PartnerSeen(AdapterContext* a, bool* known, bool* seen) {
    *known = true;
    ULONG v = 0;
    if (IsPhy(a, 0x3B5C, 14)) {
        if (!Ok(ReadPhyRegister(a, 17, &v))) return false;
        *seen = v & 0x2;
    } else if (IsPhy(a, 0x4D17, 34) || IsModel19Or35(a)) {
        if (!Ok(ReadPhyStatus(a, &v))) return false;
        *seen = v & kLinkBit;
    } else {
        *known = false;
    }
    return true;
}

// Reconnection by a GPIO once the device has left the bus.
bool ArmGpioReconnect(AdapterContext* a) {
    const ULONG n = a->SDReconnectGpio;
    if (n == 12) {
        if (!ModifyRegister(a, REG_GPIO_WAKE, 0x800080, 0)) return false;
        if (!ModifyRegister(a, REG_GPIO_CONFIG1, 0, ~0xF7F7F7FFu)) return false;
    } else {
        const ULONG polarity = a->SDReconnectGpioPol == 1 ? 1u << (16 + n) : 0;
        if (!ModifyRegister(a, REG_GPIO_WAKE, (1u << n) | polarity, polarity ? 0 : 1u << (16 + n))) return false;
        if (n >= 4) {
            if (!ModifyRegister(a, REG_GPIO_CONFIG1, 0, 0x101FF00u << (n - 4))) return false;
        } else {
            if (!ModifyRegister(a, REG_GPIO_CONFIG1, 0, 0)) return false;
            if (!ModifyRegister(a, REG_GPIO_CONFIG0, 0, 0x1110u << n)) return false;
        }
    }
    return Ok(WriteRegister(a, REG_INT_STATUS, 0xFFF));
}

bool ArmLinkWake(AdapterContext* a) {
    const ULONG mode = a->LinkWakeModes & 0x7;
    if (mode) {
        if (!Ok(SetPhyWakeInterrupts(a, mode))) return false;
        if (!ModifyRegister(a, REG_POWER_CONTROL, 0x3, 0)) return false;
        if (!SetPhyBits(a, 4, 0x1E0, 0) || !SetPhyBits(a, 9, 0x200, 0x100)) return false;
        if (!Ok(WritePhyRegister(a, 0, 0x1200))) return false;
    }
    return (a->LinkWakeModes & 0x80000000u) ? ArmGpioReconnect(a) : true;
}

}  // namespace

bool SleepPhyOnLinkLoss(AdapterContext* a) {
    if (!a->SleepPhyOnLinkDown || a->phyAsleep) return true;
    bool ok = true, slept = true;
    if (IsPhy(a, 0x3B5C, 14))
        ok = SetPhyBits(a, 17, 0x3000, 0);
    else if (IsPhy(a, 0x4D17, 34))
        ok = SetMmdBits(a, 0x1, 0);
    else if (IsModel19Or35(a))
        ok = SetPhyBits(a, 28, 0x40, 0);
    else
        slept = false;
    if (!ok) return false;
    // A PHY of another identity has no sleep: marked asleep, nothing would wake it again and its
    // link would no longer be watched.
    if (slept) a->phyAsleep = 1;
    if (!Ok(SetPhyWakeInterrupts(a, kWakeModeLinkDown))) return false;
    ULONG power = 0;
    if (!Ok(ReadRegister(a, REG_POWER_CONTROL, &power))) return false;
    power |= 0x3;
    if (!Ok(WriteRegister(a, REG_POWER_CONTROL, power))) return false;
    return Ok(WriteRegister(a, REG_POWER_CONTROL, (power | 0x24) & ~0x40u));
}

bool NetDetachCheck(AdapterContext* a) {
    const ULONG before = a->netDetachSeconds++;
    const bool allowed = a->NetDetach == 1 || (a->NetDetach == 2 && a->powerProfile == 0);
    if (before != a->NetDetachTimeout || !allowed) return true;
    if (!a->SleepPhyOnLinkDown && !ArmLinkWake(a)) return false;
    bool known = false, seen = false;
    if (!PartnerSeen(a, &known, &seen)) return false;
    if (!known || seen) return true;
    SetFlags(a, FLAG_NET_DETACHED);
    CompletePendedLinkQuery(a);
    return ModifyRegister(a, REG_HW_CONFIG, kHwConfigLeaveBus, HW_CONFIG_COMMANDS);
}

bool PhyWakeHeld(AdapterContext* a) {
    if (a->wakeHoldSeconds == 0) return false;
    --a->wakeHoldSeconds;
    return true;
}

bool WakePhyOnPartner(AdapterContext* a) {
    bool known = false, seen = false;
    if (!PartnerSeen(a, &known, &seen)) return false;
    if (!known || !seen) return true;
    bool ok = true;
    if (IsPhy(a, 0x3B5C, 14))
        ok = SetPhyBits(a, 17, 0, 0x2000);
    else if (IsPhy(a, 0x4D17, 34))
        ok = SetMmdBits(a, 0, 0x1);
    else
        ok = SetPhyBits(a, 28, 0, 0x40);
    if (!ok) return false;
    a->phyAsleep = 0;
    // The restarted negotiation counts as a link change, and the PHY stays awake for the time a
    // negotiation takes even when the time-out is shorter: put back to sleep before the partner's
    // negotiation ends, it would wake and sleep again for good.
    a->secondsSinceLinkChange = 0;
    a->wakeHoldSeconds = kNegotiationSeconds;
    if (a->MediaType < 6 && !Ok(WritePhyRegister(a, 0, 0x1200))) return false;
    a->netDetachSeconds = 0;
    return true;
}
