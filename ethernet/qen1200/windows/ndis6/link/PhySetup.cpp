// The PHY set-up: reset, MII address, identity, the controller's RGMII delays, the model's
// settings, then auto-negotiation or the forced mode; and the media mode at run time.
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"

#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyRegisterOps.h"
#include "ethernet/qen1200/windows/ndis6/link/RgmiiDelays.h"

namespace {

// Brings the PHY from reset to a running negotiation or a forced mode, and changes the media mode
// later without a reset. SetupPhy runs the steps in a fixed order: the address must be known
// before the identity can be read, and the identity picks the model row that the delay and model
// steps use. Media types 0 to 5 negotiate and leave a wait mark that ResolveLinkUp honours until
// the result is read. Types 6 to 11 force the mode and may report the link at once. With bit 0 of
// MdioDisable set, the PHY registers are left alone and the forced path is taken whatever the
// type.
constexpr ULONG kResetPolls = 50;
// Restarting sets bit 12, which enables auto-negotiation, together with bit 9, which starts it
// afresh.
constexpr ULONG kControlIsolate = 0x400, kControlRestartNegotiation = 0x1200;
constexpr ULONG kMaxMediaType = 11;

ULONG Bit(ULONG v, int n) { return (v >> n) & 1u; }

bool RevisionBit14(const AdapterContext* a) { return a->revisionWord != 0 && (a->revisionWord & 0x4000); }

void StopEee(AdapterContext* a) {
    if (!a->eeeActive) return;
    ULONG mac = 0;
    // The mark goes only when the controller has really been changed, so a failure leaves it for
    // the link-loss path to retry.
    if (ReadRegister(a, REG_MAC_CONTROL, &mac) == 0 && WriteRegister(a, REG_MAC_CONTROL, mac & ~MAC_CONTROL_EEE) == 0)
        a->eeeActive = 0;
}

ULONG ResetPhy(AdapterContext* a) {
    ULONG power = 0;
    if (ULONG st = ReadRegister(a, REG_POWER_CONTROL, &power)) return st;
    if (ULONG st = WriteRegister(a, REG_POWER_CONTROL, power | POWER_CONTROL_PHY_RESET)) return st;
    // The reset drops the PHY's page selection, so a cached page would no longer match it.
    for (ULONG& page : a->cachedPage) page = 0;
    a->phyAsleep = 0;
    // Chips of these revisions may not report the reset's end; their set-up goes on regardless.
    const bool mayNotFinish = RevisionBit14(a) && (a->revisionWord & 0xFF) < 30;
    for (ULONG poll = 0; poll < kResetPolls; ++poll) {
        if (ReadRegister(a, REG_POWER_CONTROL, &power) != 0) return mayNotFinish ? 0 : 1;
        // The reset is over when its own bit has cleared and the ready bit is up; fifty polls give
        // it about half a second.
        if (!(power & POWER_CONTROL_PHY_RESET) && (power & POWER_CONTROL_PHY_READY)) return 0;
        NdisMSleep(PHY_POLL_SLEEP_US);
    }
    return mayNotFinish ? 0 : 1;
}

ULONG IsolateAll(AdapterContext* a) {
    // PHYAddress is what the register accesses go by, so it is borrowed for the walk over all
    // addresses. It is restored before the error return as well, or later accesses would reach the
    // wrong PHY. Clearing register 0 then takes just the chosen PHY out of isolation.
    const ULONG configured = a->PHYAddress;
    ULONG v = 0, st = 0;
    for (LONG address = MII_ADDRESSES - 1; address >= 0 && !st; --address) {
        a->PHYAddress = static_cast<ULONG>(address);
        if (!(st = WritePhyRegister(a, 0, kControlIsolate))) st = ReadPhyRegister(a, 0, &v);
    }
    a->PHYAddress = configured;
    if (st) return st;
    if ((st = WritePhyRegister(a, 0, 0))) return st;
    return ReadPhyRegister(a, 0, &v);
}

ULONG ChoosePhyAddress(AdapterContext* a) {
    const ULONG chip = a->chipIdValue >> 16;
    // These chips have a fixed address, so neither a scan nor an isolation is needed.
    if (a->revisionWord == 0 && chip != 0x1207 && chip != 0x120A) {
        a->PHYAddress = 1;
        return 0;
    }
    if (a->MdioDisable & 1) return 0;
    // A found address is stored, and while it stays there a later set-up takes the isolation
    // branch instead of scanning again.
    if (a->PHYAddress == PHY_ADDRESS_NONE) {
        if (RevisionBit14(a)) {
            // Address 16 answers as the controller's own bank on these chips.
            const UCHAR found = FindPhyAddress(a, 1u << 16);
            if (found != PHY_ADDRESS_NONE)
                a->PHYAddress = a->GigMIISelect == 1 ? found - 1u : found;
            else
                a->PHYAddress = a->GigMIISelect == 1 ? 2 : 3;
        } else {
            const UCHAR found = FindPhyAddress(a, 0);
            a->PHYAddress = found == PHY_ADDRESS_NONE ? 1 : found;
        }
        return 0;
    }
    return a->SkipPHYIsolation == 0 ? IsolateAll(a) : 0;
}

ULONG ReadIdentity(AdapterContext* a) {
    ULONG r2 = 0, r3 = 0;
    if (ULONG st = ReadPhyRegister(a, 2, &r2)) return st;
    if (ULONG st = ReadPhyRegister(a, 3, &r3)) return st;
    // The model is bits 4-9 of register 3 and the revision bits 0-3: low bits of 0x0EB mean model
    // 14, revision 11.
    TakePhyIdentity(a, PhyIdentifierOf(r2, r3), (r3 >> 4) & 0x3F, r3 & 0xF);
    return 0;
}

ULONG ProgramControllerRgmii(AdapterContext* a) {
    // The defaults are stored on the adapter because ApplyPhyRgmiiDelays reads the PHY pair later;
    // that is why this runs before the model settings. Configured values are kept.
    if (PhyRow(a).phySide && a->GigMIISelect == 0) {
        if (a->RgmiiMacTxcId == RGMII_NOT_SET) a->RgmiiMacTxcId = 0x13DD0;
        if (a->RgmiiMacRxcId == RGMII_NOT_SET) a->RgmiiMacRxcId = 1;
        if (a->RgmiiPhyTxcId == RGMII_NOT_SET) a->RgmiiPhyTxcId = 1;
        if (a->RgmiiPhyRxcId == RGMII_NOT_SET) a->RgmiiPhyRxcId = 0x13DD0;
    }
    if (a->RgmiiMacTxcId == RGMII_NOT_SET && a->RgmiiMacRxcId == RGMII_NOT_SET) return 0;
    ULONG enable = 0, line0 = 0, line1 = 0, st = 0;
    if ((st = ReadRegister(a, REG_RGMII_DELAY, &enable)) || (st = ReadRegister(a, REG_RGMII_DELAY_LINE0, &line0)) ||
        (st = ReadRegister(a, REG_RGMII_DELAY_LINE1, &line1)))
        return st;
    const bool schemeOne = (a->chipIdValue & 0xFFFF) == 0;
    ApplyRgmiiDelay(a->RgmiiMacTxcId, &line0, &enable, 1, schemeOne);
    ApplyRgmiiDelay(a->RgmiiMacRxcId, &line1, &enable, 0, schemeOne);
    if ((st = WriteRegister(a, REG_RGMII_DELAY, enable)) || (st = WriteRegister(a, REG_RGMII_DELAY_LINE0, line0)))
        return st;
    return WriteRegister(a, REG_RGMII_DELAY_LINE1, line1);
}

// The speed and duplex bits follow AdvertisedCapabilities; the pause bits are only ever set from
// FlowControl, never cleared, so a pause bit the PHY had stays advertised.
ULONG Advertise(AdapterContext* a) {
    const ULONG caps = a->AdvertisedCapabilities, m = a->MediaType;
    // Capability bits 0-3 land on bits 5-8, so 0xF becomes 0x1E0.
    ULONG set = (caps & 0xF) << 5;
    // Pause is offered only where full duplex is possible: 0x1A holds the full-duplex
    // capabilities, and media types 2, 4 and 5 are the full-duplex ones. FlowControl 1, 2 and 3
    // become 0x400, 0x800 and 0xC00.
    if (a->FlowControl != 0 && ((m == 0 && (caps & 0x1A)) || m == 2 || m == 4 || m == 5))
        set |= (a->FlowControl & 3) << 10;
    return ModifyPhyRegister(a, 4, 0x1E0, set);
}

VOID StartNegotiationWait(AdapterContext* a) {
    a->negotiationWait = 1;
    a->negotiationSeconds = 0;
}

ULONG MarkMediaDisconnected(AdapterContext* a) {
    // Media already marked disconnected is not indicated a second time.
    if (TestFlags(a, FLAG_MEDIA_DISCONNECTED)) return 0;
    SetFlags(a, FLAG_MEDIA_DISCONNECTED);
    return UpdateLinkState(a);
}

VOID TakeMediaCapabilities(AdapterContext* a) {
    // Type 1 becomes 0x1 and type 5 becomes 0x10; type 0 keeps the configured set.
    if (a->MediaType >= 1 && a->MediaType <= 5) a->AdvertisedCapabilities = 1u << (a->MediaType - 1);
}

ULONG StartAutoNegotiation(AdapterContext* a) {
    a->linkSpeed = 0;
    a->linkDuplex = 0;
    a->txPause = a->rxPause = 0;
    if (a->MediaType == 0) {
        // On a full-speed USB port just the two 10 Mbit/s capabilities stay, so 0x1F becomes 0x3.
        // The reduced set is stored, so the event is not logged again for it.
        if (a->usbSpeed == USB_SPEED_FULL && a->AdvertisedCapabilities > 3) {
            a->AdvertisedCapabilities &= 3;
            WriteEventLog(a->adapterHandle, EVENT_FULL_SPEED_PORT_RESTRICTION);
        }
    } else {
        TakeMediaCapabilities(a);
    }
    const ULONG caps = a->AdvertisedCapabilities;
    ULONG st = 0;
    if ((st = Advertise(a))) return st;
    ULONG gig = 0;
    if ((st = ReadPhyRegister(a, 9, &gig))) return st;
    gig &= ~0x300u;
    gig |= Bit(caps, 4) << 9;
    // Mode 0 gives 0x1000, a forced slave, and mode 1 gives 0x1800, a forced master. Mode 2 leaves
    // the choice to the negotiation, and other values keep the PHY's bits.
    if (a->GigEMasterSlaveMode == 0 || a->GigEMasterSlaveMode == 1)
        gig = (gig & ~0x800u) | 0x1000 | a->GigEMasterSlaveMode << 11;
    else if (a->GigEMasterSlaveMode == 2)
        gig &= ~0x1000u;
    if ((st = WritePhyRegister(a, 9, gig))) return st;
    if (a->EEE != 0 &&
        (st = WriteMmdRegister(a, PHY_MMD_AN, PHY_EEE_ADVERTISEMENT, (caps & 0x10 ? 4 : 0) | (caps & 0x8 ? 2 : 0))))
        return st;
    // The restart comes after all the advertisement registers, since the negotiation offers what
    // they hold at that moment.
    if ((st = WritePhyRegister(a, 0, kControlRestartNegotiation))) return st;
    if ((st = MarkMediaDisconnected(a))) return st;
    StartNegotiationWait(a);
    return 0;
}

ULONG StartForcedMode(AdapterContext* a) {
    static const ULONG kSpeed[] = {LINK_SPEED_10,  LINK_SPEED_10,          LINK_SPEED_100,
                                   LINK_SPEED_100, LINK_SPEED_1000_MASTER, LINK_SPEED_1000_SLAVE};
    static const ULONG kDuplex[] = {LINK_DUPLEX_HALF, LINK_DUPLEX_FULL, LINK_DUPLEX_HALF,
                                    LINK_DUPLEX_FULL, LINK_DUPLEX_FULL, LINK_DUPLEX_FULL};
    // Types below 6 get here when MDIO is disabled and keep the speed and duplex they had. Type 9
    // takes entry 3, 100 Mbit/s full duplex.
    if (a->MediaType >= 6 && a->MediaType <= kMaxMediaType) {
        a->linkSpeed = kSpeed[a->MediaType - 6];
        a->linkDuplex = kDuplex[a->MediaType - 6];
    }
    ULONG st = 0;
    if ((st = ApplyLinkSettings(a))) return st;
    if (a->MdioDisable & 1) return 0;
    // A row without a table holds 0xFF, which a four-bit revision never equals.
    if (a->phyRevision == PhyRow(a).tableRevision && (st = ModifyPhyRegister(a, 19, 0, 0x30))) return st;
    ULONG status = 0;
    if ((st = ReadPhyStatus(a, &status))) return st;
    // ForceMode left the media marked disconnected, so a link that is already up is reported here
    // without waiting for the next check.
    if (TestFlags(a, FLAG_MEDIA_DISCONNECTED) && (status & PHY_STATUS_LINK) && !a->linkForcedDown) {
        ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
        UpdateLinkState(a);
    }
    return 0;
}

ULONG StartMedia(AdapterContext* a) {
    if (a->MediaType <= 5 && !(a->MdioDisable & 1)) return StartAutoNegotiation(a);
    return StartForcedMode(a);
}

}  // namespace

ULONG PhyIdentifierOf(ULONG r2, ULONG r3) {
    // The identifier is gathered in reversed bit order, and bits 16 and 17 stay zero. Registers
    // 0x0007 and 0x0630 give 0x8083, with model 35 and revision 0.
    ULONG id = Bit(r2, 1) | Bit(r2, 0) << 1;
    for (int i = 0; i < 6; ++i) id |= Bit(r3, 15 - i) << (2 + i);
    for (int i = 0; i < 8; ++i) id |= Bit(r2, 9 - i) << (8 + i);
    for (int i = 0; i < 6; ++i) id |= Bit(r2, 15 - i) << (18 + i);
    return id;
}

ULONG SetupPhy(AdapterContext* a) {
    NdisMSleep(PHY_POLL_SLEEP_US);
    // EEE goes off in the controller before the reset takes the PHY away.
    StopEee(a);
    ULONG st = 0;
    if ((st = ResetPhy(a)) || (st = ChoosePhyAddress(a))) return st;
    const bool mdio = !(a->MdioDisable & 1);
    if (mdio && (st = ReadIdentity(a))) return st;
    if ((st = ProgramControllerRgmii(a))) return st;
    if (mdio && (st = ApplyPhyModelSettings(a))) return st;
    return StartMedia(a);
}

// Modes 0-5 advertise and restart auto-negotiation; 6-11 force the speed and duplex and take the
// link from it, as the set-up does, rather than leaving a forced mode to a negotiation nothing
// resolves.
ULONG SetMediaMode(AdapterContext* a, ULONG mode) {
    if (mode > kMaxMediaType) return 1;
    a->MediaType = mode;
    if (mode > 5 || (a->MdioDisable & 1)) return StartForcedMode(a);
    TakeMediaCapabilities(a);
    ULONG st = 0;
    if ((st = Advertise(a))) return st;
    // Just the gigabit offers change here; the master/slave bits keep what the set-up wrote.
    if ((st = ModifyPhyRegister(a, 9, 0x300, Bit(a->AdvertisedCapabilities, 4) << 9))) return st;
    if ((st = WritePhyRegister(a, 0, kControlRestartNegotiation))) return st;
    if ((st = MarkMediaDisconnected(a))) return st;
    StartNegotiationWait(a);
    return 0;
}
