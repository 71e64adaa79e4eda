/*
 * Handles the PHY while no partner is connected, mostly through register sequences chosen by the
 * PHY model's row. After a link loss the PHY can be put to sleep with its wake interrupts armed. A
 * second-by-second counter then decides when the device leaves the bus, provided the partner test
 * finds nobody. If a partner shows instead, the PHY is woken, negotiation restarts and a short
 * hold keeps it awake. The paths share phyAsleep, netDetachSeconds and wakeHoldSeconds in the
 * adapter, and an access failure ends a sequence at once, leaving its earlier writes in place.
 */
#include "ethernet/qen1200/windows/ndis6/link/PhySleep.h"

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyRegisterOps.h"

namespace {

// Bits 2 and 4 of the wake mode together; a register form that has no use for bit 4 acts on bit 2
// alone.
constexpr ULONG kWakeModeLinkDown = 6;
constexpr ULONG kHwConfigLeaveBus = 0x4000;
// The longest a partner's negotiation takes, in watchdog seconds, whatever ANEGCompleteTimeOut says.
constexpr ULONG kNegotiationSeconds = 5;

bool Ok(ULONG status) { return status == 0; }

ULONG ChangeSleepRegister(AdapterContext* a, ULONG clear, ULONG set) {
    const PhySleepBits& s = PhyRow(a).sleep;
    return s.mmd ? ModifyMmdRegister(a, s.device, s.reg, clear, set) : ModifyPhyRegister(a, s.reg, clear, set);
}

// Whether the PHY sees a partner on the wire; *known is false for a PHY without such a test.
bool PartnerSeen(AdapterContext* a, bool* known, bool* seen) {
    *known = true;
    ULONG v = 0;
    // Without a test *seen is left alone, so callers must initialise it and check *known first.
    switch (PhyRow(a).partner) {
        case PhyPartnerTest::Energy:
            if (!Ok(ReadPhyRegister(a, 17, &v))) return false;
            *seen = v & 0x2;
            break;
        case PhyPartnerTest::Link:
            if (!Ok(ReadPhyStatus(a, &v))) return false;
            *seen = v & PHY_STATUS_LINK;
            break;
        case PhyPartnerTest::None:
            *known = false;
    }
    return true;
}

// Reconnection by a GPIO once the device has left the bus.
bool ArmGpioReconnect(AdapterContext* a) {
    const ULONG n = a->SDReconnectGpio;
    if (n == 12) {
        if (!Ok(ModifyRegister(a, REG_GPIO_WAKE, 0, 0x800080))) return false;
        if (!Ok(ModifyRegister(a, REG_GPIO_CONFIG1, ~0xF7F7F7FFu, 0))) return false;
    } else {
        // The polarity bit sits 16 above the pin's enable bit. For pin 5 with SDReconnectGpioPol
        // 1, 0x200020 is set; with another polarity bit 21 is cleared and only 0x20 is set.
        const ULONG polarity = a->SDReconnectGpioPol == 1 ? 1u << (16 + n) : 0;
        if (!Ok(ModifyRegister(a, REG_GPIO_WAKE, polarity ? 0 : 1u << (16 + n), (1u << n) | polarity))) return false;
        if (n >= 4) {
            if (!Ok(ModifyRegister(a, REG_GPIO_CONFIG1, 0x101FF00u << (n - 4), 0))) return false;
        } else {
            if (!Ok(ModifyRegister(a, REG_GPIO_CONFIG1, 0, 0))) return false;
            if (!Ok(ModifyRegister(a, REG_GPIO_CONFIG0, 0x1110u << n, 0))) return false;
        }
    }
    return Ok(WriteRegister(a, REG_INT_STATUS, 0xFFF));
}

bool ArmLinkWake(AdapterContext* a) {
    // The low three bits choose PHY wake events and the top bit chooses GPIO reconnection
    // independently, so 0x80000002 arms wake mode 2 and then the GPIO.
    const ULONG mode = a->LinkWakeModes & 0x7;
    if (mode) {
        if (!Ok(SetPhyWakeInterrupts(a, mode))) return false;
        if (!Ok(ModifyRegister(a, REG_POWER_CONTROL, 0, 0x3))) return false;
        // Advertises 10 and 100 Mb/s in both duplexes and gigabit in full duplex only. The 0x1200
        // written to register 0 afterwards enables and restarts auto-negotiation, so the new
        // advertisement takes effect.
        if (!Ok(ModifyPhyRegister(a, 4, 0, 0x1E0)) || !Ok(ModifyPhyRegister(a, 9, 0x100, 0x200))) return false;
        if (!Ok(WritePhyRegister(a, 0, 0x1200))) return false;
    }
    return (a->LinkWakeModes & 0x80000000u) ? ArmGpioReconnect(a) : true;
}

}  // namespace

bool SleepPhyOnLinkLoss(AdapterContext* a) {
    if (!a->SleepPhyOnLinkDown || a->phyAsleep) return true;
    if (!Ok(SetPhySleep(a, PhyRow(a).sleep.linkLoss))) return false;
    if (!Ok(SetPhyWakeInterrupts(a, kWakeModeLinkDown))) return false;
    ULONG power = 0;
    if (!Ok(ReadRegister(a, REG_POWER_CONTROL, &power))) return false;
    // The power register is written in two steps, the second built on the first: a value of 0x40
    // becomes 0x43, then 0x27.
    power |= 0x3;
    if (!Ok(WriteRegister(a, REG_POWER_CONTROL, power))) return false;
    return Ok(WriteRegister(a, REG_POWER_CONTROL, (power | 0x24) & ~0x40u));
}

bool NetDetachCheck(AdapterContext* a) {
    // The old count is compared for equality, so the check passes once per count-up, and on the
    // first call when the time-out is 0. The counter advances even when detaching is not allowed;
    // WakePhyOnPartner starts it again.
    const ULONG before = a->netDetachSeconds++;
    const bool allowed = a->NetDetach == 1 || (a->NetDetach == 2 && a->powerProfile == 0);
    if (before != a->NetDetachTimeout || !allowed) return true;
    if (!a->SleepPhyOnLinkDown && !ArmLinkWake(a)) return false;
    bool known = false, seen = false;
    if (!PartnerSeen(a, &known, &seen)) return false;
    // A PHY that cannot tell whether a partner is present keeps the device on the bus.
    if (!known || seen) return true;
    // The detached flag is set and the pended link query completed before the write that leaves
    // the bus, so both stand even if that write fails.
    SetFlags(a, FLAG_NET_DETACHED);
    CompletePendedLinkQuery(a);
    return Ok(ModifyRegister(a, REG_HW_CONFIG, HW_CONFIG_COMMANDS, kHwConfigLeaveBus));
}

// Each call uses up one second of the hold: a hold of 5 answers true five times and false on the
// sixth.
bool PhyWakeHeld(AdapterContext* a) {
    if (a->wakeHoldSeconds == 0) return false;
    --a->wakeHoldSeconds;
    return true;
}

bool WakePhyOnPartner(AdapterContext* a) {
    bool known = false, seen = false;
    if (!PartnerSeen(a, &known, &seen)) return false;
    if (!known || !seen) return true;
    if (!Ok(ClearPhySleep(a))) return false;
    // The restarted negotiation counts as a link change, and the PHY stays awake for the time a
    // negotiation takes even when the time-out is shorter: put back to sleep before the partner's
    // negotiation ends, it would wake and sleep again for good.
    a->secondsSinceLinkChange = 0;
    a->wakeHoldSeconds = kNegotiationSeconds;
    // Media types from 6 up force the mode, so there is no negotiation to restart for them.
    if (a->MediaType < 6 && !Ok(WritePhyRegister(a, 0, 0x1200))) return false;
    a->netDetachSeconds = 0;
    return true;
}

ULONG SetPhySleep(AdapterContext* a, USHORT bits) {
    // A PHY of another identity has no sleep: marked asleep, nothing would wake it again and its
    // link would no longer be watched.
    if (!PhyRow(a).sleep.present) return 0;
    // The mark follows a successful write only; after a failure phyAsleep keeps its old value and
    // a later call can try again.
    if (ULONG st = ChangeSleepRegister(a, 0, bits)) return st;
    a->phyAsleep = 1;
    return 0;
}

ULONG ClearPhySleep(AdapterContext* a) {
    const PhySleepBits& s = PhyRow(a).sleep;
    if (!s.present) return 0;
    if (ULONG st = ChangeSleepRegister(a, s.wake, 0)) return st;
    a->phyAsleep = 0;
    return 0;
}

ULONG SetPhyWakeInterrupts(AdapterContext* a, ULONG mode) {
    ULONG v = 0;
    ULONG st = 0;
    switch (PhyRow(a).wakeInterrupts) {
        case PhyWakeInterruptForm::Registers29And30: {
            // Pending events are acknowledged and read back before the mask is written. If any
            // remain, the acknowledgement is repeated once, and the mask is then written whatever
            // the second read shows. Mode 6 gives mask 0xC0.
            if ((st = WritePhyRegister(a, 29, 0xFFFF)) || (st = ReadPhyRegister(a, 29, &v))) return st;
            if (v != 0 && ((st = WritePhyRegister(a, 29, 0xFFFF)) || (st = ReadPhyRegister(a, 29, &v)))) return st;
            const ULONG mask = (mode & 1 ? 0x10u : 0) | (mode & 2 ? 0x80u : 0) | (mode & 4 ? 0x40u : 0);
            return WritePhyRegister(a, 30, mask);
        }
        case PhyWakeInterruptForm::Register25: {
            // Bit 2 takes precedence and already includes the value for bit 1, while bit 4 has no
            // effect here. Mode 6 writes 0x2400, reads register 26, then writes 0xA400; the enable
            // bit 0x8000 goes in last.
            const ULONG value = mode & 2 ? 0x2400u : mode & 1 ? 0x2000u : 0;
            if ((st = WritePhyRegister(a, 25, value)) || (st = ReadPhyRegister(a, 26, &v))) return st;
            return value ? WritePhyRegister(a, 25, value | 0x8000) : 0;
        }
        case PhyWakeInterruptForm::Register27: {
            // Bits 1 and 2 add up here, so mode 3 gives 0x500, and bit 4 is ignored: mode 6 gives
            // 0x100. Register 27 is read on both sides of the write and the values are discarded.
            const ULONG value = (mode & 3) == 3 ? 0x500u : mode & 2 ? 0x100u : mode & 1 ? 0x400u : 0;
            if ((st = ReadPhyRegister(a, 27, &v)) || (st = WritePhyRegister(a, 27, value))) return st;
            return ReadPhyRegister(a, 27, &v);
        }
        case PhyWakeInterruptForm::None:
            break;
    }
    return 0;
}
