// The forced media mode, the controller's flow-control registers and its EEE timers.
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyRegisterOps.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"

namespace {

// Puts the link mode into effect in the PHY and the controller. A media type above 5 first forces
// the PHY through register 0 and sets txPause and rxPause; for lower types those flags and
// eeeActive come from the negotiation result in LinkState.cpp. The flow-control registers are then
// built from the pause flags, and the EEE timers are loaded last. A failed register access ends
// the sequence and its status goes back to the caller.
constexpr ULONG kLinkPolls = 500;
constexpr ULONG kControlLoopback = 0x4000, kControlSpeedBits = 0x2040;
constexpr ULONG kMacEeeAutoExit = 1u << 16, kMacEeeClockStop = 1u << 18;
constexpr ULONG kHwEeeTimerSpeedUp = 1u << 16;

// The forced speed and duplex in register 0, pulsed through loopback, then a wait for the link.
ULONG ForceMode(AdapterContext* a) {
    const bool mdio = !(a->MdioDisable & 1);
    ULONG control = 0;
    if (a->linkSpeed == LINK_SPEED_1000_MASTER || a->linkSpeed == LINK_SPEED_1000_SLAVE) {
        control = 0x140;
        if (mdio) {
            // Bit 12 of register 9 takes the master/slave choice by hand and bit 11 makes this end
            // the master.
            const ULONG set = a->linkSpeed == LINK_SPEED_1000_MASTER ? 0x1800 : 0x1000;
            if (ULONG st = ModifyPhyRegister(a, 9, 0x1800, set)) return st;
        }
    } else {
        control = (a->linkDuplex == LINK_DUPLEX_FULL ? 0x100 : 0) | (a->linkSpeed == LINK_SPEED_100 ? 0x2000 : 0);
    }
    switch (a->FlowControl) {
        case 1:
            a->txPause = a->rxPause = 1;
            break;
        case 2:
            a->txPause = 1, a->rxPause = 0;
            break;
        case 3:
            a->txPause = 0, a->rxPause = 1;
            break;
        default:
            a->txPause = a->rxPause = 0;
    }
    if (!mdio) return 0;
    ULONG st = 0;
    // The fix passes through 10 Mbit/s first: for 100 Mbit/s full duplex, register 0 gets 0x0100,
    // then 0x6100 with loopback, then 0x2100.
    if (a->linkSpeed == LINK_SPEED_100 && LongCableFixApplies(a) &&
        (st = WritePhyRegister(a, 0, control & ~kControlSpeedBits)))
        return st;
    if ((st = WritePhyRegister(a, 0, control | kControlLoopback))) return st;
    NdisMSleep(PHY_POLL_SLEEP_US);
    if ((st = WritePhyRegister(a, 0, control))) return st;
    for (ULONG poll = 0; poll < kLinkPolls; ++poll) {
        NdisMSleep(PHY_POLL_SLEEP_US);
        ULONG status = 0;
        if ((st = ReadPhyStatus(a, &status))) return st;
        // An all-ones status would pass the link test, so it is ruled out first. Running out of
        // polls, at least five seconds, is not an error.
        if (status != 0 && status != 0xFFFF && (status & PHY_STATUS_LINK)) break;
    }
    if (!TestFlags(a, FLAG_MEDIA_DISCONNECTED)) {
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        return UpdateLinkState(a);
    }
    return 0;
}

// The threshold register value is worked out here; a configured FCTFlowReg stays as configured.
ULONG ProgramFlowControl(AdapterContext* a) {
    if (a->FlowControl == 0) return 0;
    ULONG threshold = 0;
    if (a->txPause) {
        threshold = a->FCTFlowReg;
        // An RxFifoSize of 20480 gives 4 in the high byte and 24 in the low one, so 0x418.
        if (threshold == 0) threshold = ((a->RxFifoSize / 5120) << 8 & 0x7FFF) | ((a->RxFifoSize * 6 / 5120) & 0x7F);
        if (a->FCPause == 0) a->FCPause = 0xFFFF;
    }
    if (ULONG st = WriteRegister(a, REG_FIFO_FLOW, threshold)) return st;
    return WriteRegister(a, REG_FLOW_CONTROL, ULONG{a->rxPause} << 29 | ULONG{a->txPause} << 30 | a->FCPause);
}

ULONG ProgramEee(AdapterContext* a) {
    if (a->EEE == 0) return 0;
    ULONG mac = 0, st = 0;
    if ((st = ReadRegister(a, REG_MAC_CONTROL, &mac))) return st;
    // EEE is off while its timers change; the last write turns it on again if eeeActive is set.
    mac &= ~MAC_CONTROL_EEE;
    if ((st = WriteRegister(a, REG_MAC_CONTROL, mac)) ||
        (st = WriteRegister(a, REG_EEE_TX_LPI_REQUEST_DELAY, a->EEETxLpiRequestDlyCnt)) ||
        (st = WriteRegister(a, REG_EEE_TX_LPI_AUTO_EXIT_DELAY, a->EEETxLpiAutoExitDlyCnt)) ||
        (st = WriteRegister(a, REG_EEE_TIME_WAIT_TX, a->EEETimeWaitTxCounts)))
        return st;
    if (a->eeeActive) {
        mac |= MAC_CONTROL_EEE;
        if (a->EEETxLpiAutoExitDlyCnt != 0) mac |= kMacEeeAutoExit;
        if (a->EEETxClkStopEn != 0) mac |= kMacEeeClockStop;
        if (a->EEETimerSpeedUp != 0 && (st = ModifyRegister(a, REG_HW_CONFIG, HW_CONFIG_COMMANDS, kHwEeeTimerSpeedUp)))
            return st;
    }
    return WriteRegister(a, REG_MAC_CONTROL, mac);
}

}  // namespace

ULONG ApplyLinkSettings(AdapterContext* a) {
    ULONG st = 0;
    // ForceMode has to come first because ProgramFlowControl reads the pause flags it sets.
    if (a->MediaType > 5 && (st = ForceMode(a))) return st;
    if ((st = ProgramFlowControl(a))) return st;
    return ProgramEee(a);
}
