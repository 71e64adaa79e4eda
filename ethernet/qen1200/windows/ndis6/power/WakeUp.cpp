// Power transitions: the wake logic armed before the device sleeps, and on return the wake reason,
// the state the device kept, and the paths started again.
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"

#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/MacBringUp.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySleep.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"

namespace {
constexpr ULONG kMdioNone = 0x1;
// The position in this table is the index into wakeSourceCounts, so the order must match that
// array: a source of 0x400 raises wakeSourceCounts[2]. The seven bits together make 0x19F00, the
// mask CountWakeReason tests before it walks the table; a bit added here belongs in that mask too.
constexpr ULONG kWakeSourceBits[WAKE_SOURCE_KINDS] = {0x100, 0x200, 0x400, 0x800, 0x1000, 0x8000, 0x10000};
constexpr ULONG kLinkStateUnknown = 0, kLinkStateDisconnected = 2;

// The link as the device sees it now: the media state without PHY management, else the PHY.
ULONG ReadLink(AdapterContext* a, bool* up) {
    // Without PHY management the driver's own flag stands in for the link, and the answer 0 means
    // ReturnToFullPower does not take the absent PHY for a failed read.
    if (a->MdioDisable & kMdioNone) {
        *up = !TestFlags(a, FLAG_MEDIA_DISCONNECTED);
        return 0;
    }
    ULONG status = 0;
    const ULONG st = ReadPhyStatus(a, &status);
    *up = (status & PHY_STATUS_LINK) != 0;
    return st;
}

// A keyword of 2 asks for the wake kind whatever wakeUpEnable holds; other keyword values leave
// the decision to the enable bits.
bool WakeWanted(const AdapterContext* a, ULONG enableBits, ULONG keyword) {
    return (a->wakeUpEnable & enableBits) || keyword == 2;
}

// Step 4 of the return to D0: the wake reason read, counted and cleared.
bool CountWakeReason(AdapterContext* a) {
    ULONG source = 0, control2 = 0, control = 0, power = 0;
    // The chain stops at the first failing access and reports no link change, so nothing is
    // counted from a partial read. REG_POWER_CONTROL is only read here; its bits 0x1 and 0x2 are
    // written back one at a time below, once each has been seen.
    if (ReadRegister(a, REG_WAKE_SOURCE, &source) || WriteRegister(a, REG_WAKE_SOURCE, 0xFFF1FF1F) ||
        ReadRegister(a, REG_WAKE_CONTROL2, &control2) || WriteRegister(a, REG_WAKE_CONTROL2, 0xF0) ||
        ReadRegister(a, REG_WAKE_CONTROL, &control) || WriteRegister(a, REG_WAKE_CONTROL, 0x2AF0) ||
        ReadRegister(a, REG_POWER_CONTROL, &power))
        return false;
    // Source bits 5 to 7 and 17 to 19 do not make a wake by themselves: a source of 0x20 with none
    // of the power bits 0x1003 returns here uncounted, while 0x400 goes on.
    if (!(power & 0x1003) && !(source & ~0xE00E0u)) return false;
    bool linkChanged = false;
    ++a->wakeEvents;
    if (power & 0x1) {
        WriteRegister(a, REG_POWER_CONTROL, 0x1);
        linkChanged = true;
    }
    if ((power & 0x2) || (source & 0x19F00)) {
        for (ULONG i = 0; i < WAKE_SOURCE_KINDS; ++i)
            if (source & kWakeSourceBits[i]) ++a->wakeSourceCounts[i];
        if (power & 0x2) WriteRegister(a, REG_POWER_CONTROL, 0x2);
    }
    if ((power & 0x1000) || (source & 0x6000)) ++a->wakeOtherEvents;
    // This bit is counted in two places. A source of 0x400 with no power bits adds 1 to
    // wakeEvents, 1 to wakeSourceCounts[2] and 2 to wakeOtherEvents, and still returns false,
    // because only power bit 0x1 means a link change.
    if (source & 0x400) a->wakeOtherEvents += 2;
    return linkChanged;
}

ULONG EnterLowPower(AdapterContext* a, ULONG state) {
    SetFlags(a, FLAG_GOING_LOW_POWER);
    ULONG result = 0;
    // Later steps run even after a failure, so the device is quieted as far as possible; result
    // keeps the first failure.
    const auto step = [&result](ULONG st) {
        if (result == 0) result = st;
    };
    step(NT_SUCCESS(StopWatchdogTimer(a)) ? 0 : 1);
    step(StopInterruptPipe(a));
    step(ResetTxFifo(a));
    AbortQueuedSends(a);
    step(StopAndResetReceive(a));
    // This has to follow StopAndResetReceive: stopping clears the MAC's receive enable, which
    // ConfigureWakeUp sets again when wake frames must be seen. In the other order the stop would
    // undo it.
    step(ConfigureWakeUp(a));
    if (!(a->wakeUpEnable & WAKE_ENABLE_LINK_CHANGE)) IndicateLinkState(a, kLinkStateUnknown);
    // The new state is recorded only when no step failed. FLAG_GOING_LOW_POWER stays set in both
    // cases until ReturnToFullPower clears it.
    if (result == 0) a->devicePowerState = state;
    return result;
}

ULONG ReturnToFullPower(AdapterContext* a) {
    const ULONG previous = a->devicePowerState;
    ClearFlags(a, FLAG_GOING_LOW_POWER);
    ULONG result = 0;
    const auto step = [&result](ULONG st) {
        if (result == 0) result = st;
        return st == 0;
    };
    bool fullBringUp = false;
    step(WriteRegister(a, REG_WAKE_CONTROL2, 0));
    step(WriteRegister(a, REG_WAKE_CONTROL, 0));
    ULONG power = 0;
    // Bit 0x40 with 0x20 clear is what ConfigureWakeUp leaves when no wake was wanted. The device
    // is then resumed with 0x10, polled at most twice at 10 ms, and brought up in full.
    if (step(ReadRegister(a, REG_POWER_CONTROL, &power)) && (power & 0x60) == 0x40) {
        step(WriteRegister(a, REG_POWER_CONTROL, 0x10));
        for (int poll = 0; poll < 2 && step(ReadRegister(a, REG_POWER_CONTROL, &power)) && (power & 0x10); ++poll)
            NdisMSleep(10000);
        a->statisticsBaselineNext = 1;
        fullBringUp = true;
    }
    // The state reads D0 while the device is being checked and restarted; a failed chip check or a
    // failed path start puts the previous value back.
    a->devicePowerState = 0;
    if (!CheckChipId(a)) {
        a->devicePowerState = previous;
        return 1;
    }
    // The reason must be taken before the write of 0 below, since part of it is read from
    // REG_POWER_CONTROL.
    bool linkChanged = CountWakeReason(a);
    if (WriteRegister(a, REG_POWER_CONTROL, 0) != 0) {
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        fullBringUp = true;
    }
    bool linkUp = false;
    ULONG scratch = 0;
    const bool readsOk = ReadLink(a, &linkUp) == 0 && ReadRegister(a, REG_SCRATCH, &scratch) == 0;
    // The scratch register still holding its marker is the evidence that the device kept its setup
    // across sleep. A lost marker, a failed read or a flagged hardware error leads to
    // InitializeHardware instead of the short path.
    if (TestFlags(a, FLAG_HARDWARE_ERROR) || !readsOk || scratch != SCRATCH_MARKER) {
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        fullBringUp = true;
    }
    const bool linkWake = (a->wakeUpEnable & WAKE_ENABLE_LINK_CHANGE) != 0;
    if (!fullBringUp) {
        const bool markedDown = TestFlags(a, FLAG_MEDIA_DISCONNECTED);
        // The two values are equal exactly when the link and the flag disagree: up while marked
        // down (true, true), or down while marked up (false, false). Either counts as a change
        // even if the wake reason showed none.
        linkChanged = linkChanged || linkUp == markedDown;
        if (!linkWake) {
            if (!linkUp && !markedDown) IndicateLinkState(a, kLinkStateDisconnected);
            SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        }
        ULONG phy = 0;
        // With link-change wake the PHY kept its settings, so its wake interrupts are turned off,
        // it is woken, and the link is resolved only if it changed. Otherwise the PHY is set up
        // anew. Each call depends on the one before succeeding.
        if (linkWake) {
            phy = SetPhyWakeInterrupts(a, 0);
            if (phy == 0) phy = WakeSleepingPhy(a);
            if (phy == 0 && linkChanged) phy = ResolveLinkUp(a);
        } else {
            phy = SetupPhy(a);
        }
        if (phy != 0) WriteEventLog(a->adapterHandle, EVENT_PHY_ACCESS_FAILED);
        step(phy);
        step(WriteRegister(a, REG_POWER_CONTROL, 1));
    } else if (ULONG st = InitializeHardware(a)) {
        return st;
    }
    // Every start failure counts, whatever value it answers.
    const ULONG tx = StartTransmit(a), rx = StartReceive(a), irq = StartInterruptPipe(a);
    // All three starts have run by now, even if the first failed. The watchdog is armed only when
    // they all succeeded.
    if (tx == 0 && rx == 0 && irq == 0) {
        SetFlags(a, FLAG_TIMER_ARMED);
        StartWatchdogTimer(a);
    } else {
        a->devicePowerState = previous;
        step(tx ? tx : rx ? rx : irq);
    }
    if (result == 0 && TestFlags(a, FLAG_HARDWARE_ERROR)) return static_cast<ULONG>(STATUS_UNSUCCESSFUL);
    return result;
}
}  // namespace

ULONG WakeSleepingPhy(AdapterContext* a) {
    if (!PhyRow(a).sleep.present) return 0;
    if (ULONG st = ClearPhySleep(a)) return st;
    return a->MediaType < 6 ? WritePhyRegister(a, 0, 0x1200) : 0;
}

ULONG ConfigureWakeUp(AdapterContext* a) {
    ULONG macRx = 0, power = 0, control = 0, control2 = 0;
    if (ULONG st = ReadRegister(a, REG_MAC_RX, &macRx)) return st;
    if (ULONG st = ReadRegister(a, REG_POWER_CONTROL, &power)) return st;
    if (ULONG st = ReadRegister(a, REG_WAKE_CONTROL, &control)) return st;
    if (ULONG st = ReadRegister(a, REG_WAKE_CONTROL2, &control2)) return st;

    // Sleep without wake needs all three absent: no enable bit and neither keyword at 2. Bits 0 to
    // 5 are cleared and 0x40 set, the pattern ReturnToFullPower looks for.
    if (a->wakeUpEnable == 0 && a->WolMPSettings != 2 && a->WoLCSettings != 2) {
        control &= ~0x4006u;
        power = (power & ~0x3Fu) | 0x40;
    } else {
        if (ULONG st = WakeSleepingPhy(a)) return st;
        power = (power & ~0x308u) | ((a->WakeAutoClear & 0x3) << 8);
        if (WakeWanted(a, WAKE_ENABLE_MAGIC | WAKE_ENABLE_PATTERN | 0x40, a->WolMPSettings)) {
            if (WakeWanted(a, WAKE_ENABLE_MAGIC, a->WolMPSettings)) {
                power |= 0x8;
                control |= 0x22;
            } else {
                control &= ~0x2u;
            }
            if ((a->wakeUpEnable & WAKE_ENABLE_PATTERN) && a->wakePatternCount) {
                if (ULONG st = ProgramWakeFilters(a)) return st;
                control |= 0x44;
                power |= 0x8;
            } else if (!(a->wakeUpEnable & WAKE_ENABLE_PATTERN)) {
                control &= ~0x4u;
            }
            macRx |= MAC_RX_ENABLE;
            power &= ~0x73u;
        }
        if (WakeWanted(a, WAKE_ENABLE_LINK_CHANGE | 0x40, a->WoLCSettings)) {
            bool up = false;
            if (ULONG st = ReadLink(a, &up)) return st;
            // The link state picks the wake event. With it down no frame can arrive, so the
            // receiver is turned off again and bit 0x8 withdrawn, even if magic packets set them
            // above. From power 0 and WakeAutoClear 0, magic plus link change ends at 0xC with the
            // link up and 0x24 with it down.
            if (up) {
                if (ULONG st = SetPhyWakeInterrupts(a, 1)) return st;
                power = (power & ~0x73u) | 0x4;
            } else {
                macRx &= ~MAC_RX_ENABLE;
                power = (power & ~0x8u) | 0x4;
                if (a->SleepPhyOnLinkDown)
                    if (ULONG st = SetPhySleep(a, PhyRow(a).sleep.sleep)) return st;
                if (ULONG st = SetPhyWakeInterrupts(a, 2)) return st;
                power = (power & ~0x53u) | 0x20;
            }
        } else {
            if (ULONG st = SetPhyWakeInterrupts(a, 0)) return st;
            power &= ~0x4u;
        }
    }
    // The register values were built in locals, so an earlier failure returns before any of these
    // four is written. The PHY and the wake filters may already have been changed by then.
    if (ULONG st = WriteRegister(a, REG_WAKE_CONTROL2, control2)) return st;
    if (ULONG st = WriteRegister(a, REG_WAKE_CONTROL, control)) return st;
    if (ULONG st = WriteRegister(a, REG_POWER_CONTROL, power)) return st;
    return WriteRegister(a, REG_MAC_RX, macRx);
}

ULONG SetDevicePowerState(AdapterContext* a, ULONG state) {
    if (state > 3) return 1;
    return state == 0 ? ReturnToFullPower(a) : EnterLowPower(a, state);
}
