// Link resolution from the PHY's registers, the side effects of a link change and its indication.
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"

#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkPower.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

// Turns what the PHY reports into the adapter's link settings and carries each link change through
// to NDIS. ResolveLinkUp reads the PHY, resolves a finished negotiation and flips
// FLAG_MEDIA_DISCONNECTED when the link bit disagrees with it. UpdateLinkState then takes its
// direction from that flag, so a caller must change the flag before calling it. It stops or starts
// the receiver, indicates the new state and completes a reset that was waiting for the link.
// Failures along the way are returned, but they do not hold back the indication.
constexpr ULONG kPause = 0x400, kAsmDir = 0x800;
constexpr ULONG kMacRxEnable = 0x3;

// Pause by the resolution of IEEE 802.3 Annex 28B.
void ResolvePause(AdapterContext* a, ULONG own, ULONG partner) {
    const bool ap = own & kPause, aa = own & kAsmDir, pp = partner & kPause, pa = partner & kAsmDir;
    a->txPause = a->rxPause = 0;
    if (ap && pp) {
        a->txPause = a->rxPause = 1;
    } else if (ap && aa && !pp && pa) {
        // With own bits 0xC00 and partner bits 0x800, the partner may send pause frames and this
        // end obeys them, but sends none.
        a->rxPause = 1;
    } else if (!ap && aa && pp && pa) {
        a->txPause = 1;
    }
}

void PauseFromFlowControl(AdapterContext* a) {
    // FlowControl 1 is both directions, 2 is send and 3 is receive, the same coding ForceMode
    // uses; any other value turns both off.
    const ULONG fc = a->FlowControl;
    a->txPause = fc == 1 || fc == 2;
    a->rxPause = fc == 1 || fc == 3;
}

ULONG ResolveNegotiated(AdapterContext* a) {
    // Cleared before the first read, so ResolveLinkUp is free to change the media flag once this
    // succeeds.
    a->negotiationWait = 0;
    ULONG g = 0, gs = 0, own = 0, partner = 0;
    if (ULONG st = ReadPhyRegister(a, 9, &g); st) return st;
    if (ULONG st = ReadPhyRegister(a, 10, &gs); st) return st;
    // Gigabit needs both ends: bit 9 of register 9 is our full-duplex offer and bit 11 of register
    // 10 the partner's. Bit 14 of register 10 tells whether this end became the master.
    if ((g & 0x200) && (gs & 0x800)) {
        a->linkSpeed = (gs & 0x4000) ? LINK_SPEED_1000_MASTER : LINK_SPEED_1000_SLAVE;
        a->linkDuplex = 2;
    } else {
        if (ULONG st = ReadPhyRegister(a, 4, &own); st) return st;
        if (ULONG st = ReadPhyRegister(a, 5, &partner); st) return st;
        const ULONG common = own & partner;
        // Bits 7 and 8 are 100 Mbit/s half and full duplex, bits 5 and 6 the same for 10. Own
        // 0x1E1 and partner 0x0A1 share 0x0A1, which gives 100 Mbit/s half duplex.
        a->linkSpeed = (common & 0x180) ? LINK_SPEED_100 : LINK_SPEED_10;
        a->linkDuplex = (common & 0x140) ? 2 : 1;
    }
    if (a->linkDuplex == 2 && a->FlowControl != 0) {
        // The gigabit branch has not read registers 4 and 5 yet; with both words still zero,
        // ResolvePause would turn pause off.
        if (a->linkSpeed & (LINK_SPEED_1000_MASTER | LINK_SPEED_1000_SLAVE)) {
            if (ULONG st = ReadPhyRegister(a, 4, &own); st) return st;
            if (ULONG st = ReadPhyRegister(a, 5, &partner); st) return st;
        }
        ResolvePause(a, own, partner);
    } else {
        PauseFromFlowControl(a);
    }
    if (a->EEE != 0) {
        ULONG adv = 0, ability = 0;
        if (ULONG st = ReadMmdRegister(a, PHY_MMD_AN, PHY_EEE_ADVERTISEMENT, &adv); st) return st;
        if (ULONG st = ReadMmdRegister(a, PHY_MMD_AN, PHY_EEE_PARTNER, &ability); st) return st;
        const ULONG e = adv & ability;
        const bool gig = a->linkSpeed & (LINK_SPEED_1000_MASTER | LINK_SPEED_1000_SLAVE);
        // Bit 2 stands for EEE at 1000 Mbit/s and bit 1 at 100, so a shared ability of 0x2 counts
        // on a 100 Mbit/s link but not on a gigabit one.
        a->eeeActive = ((e & 0x4) && gig) || ((e & 0x2) && a->linkSpeed == LINK_SPEED_100) ? 1 : 0;
    }
    return ApplyLinkSettings(a);
}

// The long-cable fix of forced 100 Mbit/s: a short visit to 10 Mbit/s on link loss.
ULONG LongCableFix(AdapterContext* a) {
    // Media types 8 and 9 are forced 100 Mbit/s, half and full duplex. A control word of 0x2100 is
    // written as 0x0100 and then again as 0x2100. A failed read merely skips the fix, while a
    // failure of the second write marks a hardware error, since the PHY may be left at 10 Mbit/s.
    const bool forced100 = a->MediaType == 8 || a->MediaType == 9;
    if (!forced100 || (a->MdioDisable & 1) || !LongCableFixApplies(a)) return 0;
    ULONG control = 0;
    if (ReadPhyRegister(a, 0, &control) != 0) return 0;
    WritePhyRegister(a, 0, control & ~0x2040u);
    const ULONG st = WritePhyRegister(a, 0, (control & ~0x2040u) | 0x2000);
    if (st) MarkHardwareError(a);
    return st;
}

// A send work item that ran while the link was gone packed nothing: the lists and the partial TCB
// it left would otherwise wait for the next send.
void ResumeWaitingSends(AdapterContext* a) {
    if (!TestFlags(a, FLAG_TX_POOL_READY) || TestFlags(a, FLAGS_DATA_PATH_BLOCKED)) return;
    if (!TxQueueEmpty(a, &a->sendQueue) || !TxQueueEmpty(a, &a->partialTcbs)) QueueSendWork(a);
}

}  // namespace

ULONG GetLinkSpeed(AdapterContext* a) {
    // A lost link is given as 100 Mbit/s: 1000000 units of 100 bit/s. A linkSpeed of zero falls
    // through to the 10 Mbit/s value.
    if (TestFlags(a, FLAG_MEDIA_DISCONNECTED)) return 1000000;
    if (a->linkSpeed == LINK_SPEED_1000_MASTER || a->linkSpeed == LINK_SPEED_1000_SLAVE) return 10000000;
    if (a->linkSpeed == LINK_SPEED_100) return 1000000;
    return 100000;
}

ULONG PauseFunctions(const AdapterContext* a) {
    // The two NDIS values are separate bits, so together they make the send-and-receive value.
    return (a->txPause ? NdisPauseFunctionsSendOnly : 0) | (a->rxPause ? NdisPauseFunctionsReceiveOnly : 0);
}

ULONG AutoNegotiationFlags(const AdapterContext* a) {
    if (a->SpeedDuplex != 0) return 0;
    // The low three bits mark the transmit speed, receive speed and duplex as negotiated.
    return 0x7 | (a->FlowControl != 0 ? NDIS_LINK_STATE_PAUSE_FUNCTIONS_AUTO_NEGOTIATED : 0);
}

NDIS_LINK_STATE BuildLinkState(AdapterContext* a, ULONG state) {
    NDIS_LINK_STATE s{};
    s.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof(NDIS_LINK_STATE)};
    s.MediaConnectState = state;
    s.MediaDuplexState = a->linkDuplex == 2 ? MediaDuplexStateFull : MediaDuplexStateHalf;
    s.XmitLinkSpeed = s.RcvLinkSpeed = ULONG64{GetLinkSpeed(a)} * 100;
    s.PauseFunctions = PauseFunctions(a);
    s.AutoNegotiationFlags = AutoNegotiationFlags(a);
    return s;
}

VOID IndicateLinkState(AdapterContext* a, ULONG state) {
    NDIS_LINK_STATE link = BuildLinkState(a, state);
    // Stored before the call because UpdateLinkState tests it afterwards to decide on waiting
    // receives. The record can live on the stack, as NDIS is done with the buffer when the call
    // returns.
    a->indicatedState = state;
    NDIS_STATUS_INDICATION indication{};
    indication.Header = {NDIS_OBJECT_TYPE_STATUS_INDICATION, NDIS_STATUS_INDICATION_REVISION_1,
                         NDIS_SIZEOF_STATUS_INDICATION_REVISION_1};
    indication.SourceHandle = a->adapterHandle;
    indication.StatusCode = NDIS_STATUS_LINK_STATE;
    indication.StatusBuffer = &link;
    indication.StatusBufferSize = sizeof link;
    NdisMIndicateStatusEx(a->adapterHandle, &indication);
}

ULONG ResolveLinkUp(AdapterContext* a) {
    ULONG status = 0;
    if (ULONG st = ReadPhyStatus(a, &status); st) return st;
    const bool link = status & PHY_STATUS_LINK;
    // Forced media types have their speed and duplex set already, so there is no negotiation to
    // resolve.
    if (a->MediaType < 6 && link) {
        if (ULONG st = ResolveNegotiated(a); st) return st;
    }
    if (PhyRow(a).gigabitRecheck) {
        // A fall from gigabit to 10 Mbit/s sets the PHY up again instead of being reported. The
        // mark is cleared afterwards, so a link that stays at 10 Mbit/s is accepted on the next
        // pass and cannot cause endless set-ups.
        if (a->gigabitSeen && a->linkSpeed == LINK_SPEED_10) {
            if (SetupPhy(a) != 0) WriteEventLog(a->adapterHandle, EVENT_PHY_ACCESS_FAILED);
            a->gigabitSeen = 0;
            return 0;
        }
        if (a->linkSpeed == LINK_SPEED_1000_MASTER || a->linkSpeed == LINK_SPEED_1000_SLAVE) a->gigabitSeen = 1;
    }
    // A negotiation is still running; its start has already marked the media disconnected.
    if (a->negotiationWait) return 0;
    // A link forced down by the control device stays reported down whatever the PHY sees.
    if (TestFlags(a, FLAG_MEDIA_DISCONNECTED) && link && !a->linkForcedDown) {
        ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
        UpdateLinkState(a);
    }
    if (!TestFlags(a, FLAG_MEDIA_DISCONNECTED) && !link) {
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        UpdateLinkState(a);
    }
    return 0;
}

ULONG UpdateLinkState(AdapterContext* a) {
    ULONG last = 0;
    // Sampled once, so the steps below that test it all follow the same direction.
    const bool down = TestFlags(a, FLAG_MEDIA_DISCONNECTED);
    if (down) {
        last = LongCableFix(a);
        if (a->eeeActive) {
            ULONG control = 0;
            last = ReadRegister(a, REG_MAC_CONTROL, &control);
            if (last == 0) last = WriteRegister(a, REG_MAC_CONTROL, control & ~MAC_CONTROL_EEE);
            // Left set when an access failed, so a later link loss tries again.
            if (last == 0) a->eeeActive = 0;
        }
    }
    bool resetDue = false;
    if (!TestFlags(a, FLAG_INITIALISING)) {
        // The lock makes taking over the owed reset a single step: going back to idle here means
        // no second caller completes it too. The completion itself waits until the lock is
        // released and the link has been indicated.
        NdisAcquireSpinLock(&a->adapterLock);
        if (ReadNoFence(&a->resetQueued) == 0 && a->resetState == RESET_STATE_REQUESTED &&
            !TestFlags(a, FLAG_MEDIA_DISCONNECTED)) {
            a->resetState = RESET_STATE_IDLE;
            resetDue = true;
        }
        NdisReleaseSpinLock(&a->adapterLock);
    }
    UpdateLinkPowerSettings(a);
    // A reset taken over above already counts as idle here, so its receiver is enabled before the
    // reset is completed.
    if (!InterruptDrivenReceive(a) && a->resetState == RESET_STATE_IDLE) {
        if (down) {
            // Without a receive path there is nothing to stop. A receiver slow to stop is no reason
            // to keep NDIS believing in a link that is gone: the loss is indicated all the same.
            if (TestFlags(a, FLAG_RX_POOL_READY))
                if (ULONG st = StopAndResetReceive(a); st) last = st;
            RestartRcbSequence(a);
            ClearFlags(a, FLAG_RX_STOPPED);
            a->netDetachSeconds = 0;
        } else {
            // A receiver that could not be enabled is no reason to keep NDIS from the link or an owed
            // reset from its completion: both go on, and the hardware error has NDIS reset the
            // adapter, whose bring-up enables the receiver again.
            ULONG rx = 0;
            last = ReadRegister(a, REG_MAC_RX, &rx);
            if (last == 0) last = WriteRegister(a, REG_MAC_RX, rx | kMacRxEnable);
            if (last != 0) {
                MarkHardwareError(a);
            } else if (!TestFlags(a, FLAG_HALTING)) {
                // The running flag goes up before the RCB submission is queued; a halting adapter
                // gets neither.
                SetFlags(a, FLAG_RX_RUNNING);
                QueueRcbSubmit(a);
            }
        }
    }
    if (!down) ResumeWaitingSends(a);
    CompletePendedLinkQuery(a);
    IndicateLinkState(a, down ? MediaConnectStateDisconnected : MediaConnectStateConnected);
    a->secondsSinceLinkChange = a->ANEGCompleteTimeOut;
    if (resetDue) {
        CompleteOwedReset(a, NDIS_STATUS_SUCCESS);
        WriteULongRelease(&a->secondsSinceReset, a->MpRstCompleteTimeOut);
    }
    // RCBs may have completed before NDIS knew of the link. Now that it does, they are processed
    // here or handed to the queued indication, as RxIndFromCompletion decides.
    if (a->indicatedState == MediaConnectStateConnected && ReadNoFence(&a->completedRcbCount) > 0) {
        if (a->RxIndFromCompletion != 0)
            ProcessCompletedRcbs(a);
        else
            QueueRxIndicate(a);
    }
    return last;
}
