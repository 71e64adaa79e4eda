// What each known PHY model needs after its reset: register tables, LED and RGMII settings, the
// optional token-ring fixes and the auto-MDIX mode.
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyRegisterOps.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySleep.h"
#include "ethernet/qen1200/windows/ndis6/link/RgmiiDelays.h"

namespace {

// Brings a freshly reset PHY to the settings its model needs. ApplyPhyModelSettings walks the
// adapter's model row and runs the steps it switches on, then sets the wake interrupts and the
// auto-MDIX mode for every model. It relies on the identity having been read and, for the PHY-side
// RGMII delays, on the defaults the controller step fills in. Most changes are read-modify-writes,
// so their order matters where two steps touch one register. The first failed step ends the
// sequence.
struct PhyWrite {
    UCHAR reg;
    USHORT value;
};

// Model 14 revision 11: data words through register 23, index commands through register 20.
const PhyWrite kModel14Rev11[] = {
    {23, 0x006D}, {20, 0x40F6}, {23, 0x008D}, {20, 0x40F6}, {23, 0x3436}, {20, 0x40E4}, {20, 0x40E5}, {20, 0x40E6},
    {20, 0x40E7}, {23, 0x74E0}, {20, 0x408E}, {23, 0x5B53}, {20, 0x408F}, {23, 0x02A3}, {20, 0x4091}, {23, 0x15FF},
    {20, 0x40AB}, {23, 0x6419}, {20, 0x40A1}, {23, 0x320C}, {20, 0x40A2}, {23, 0x0072}, {20, 0x4138}, {23, 0x0074},
    {20, 0x4139}, {23, 0x0076}, {20, 0x413A}, {23, 0x0078}, {20, 0x413B}, {23, 0x007A}, {20, 0x413C}, {23, 0x007E},
    {20, 0x413D}, {23, 0x0077}, {20, 0x413E}, {20, 0x413F}, {9, 0x0300},  {4, 0x01E1},
};
static_assert(sizeof kModel14Rev11 / sizeof kModel14Rev11[0] == 38);

constexpr ULONG kIndirectBusy = 0x4000;
// With 10 ms between polls these allow about 100 ms for an indirect command and 500 ms for a
// software reset.
constexpr ULONG kIndirectPolls = 10, kSoftResetPolls = 50;
constexpr ULONG kControlReset = 0x8000;
constexpr ULONG kMmdPma = 2, kMmdPcs = 3;

ULONG ApplyIndirectSetup(AdapterContext* a) {
    // Clearing the setting itself keeps the later negotiation and link steps from advertising or
    // enabling EEE. The table is for one revision, but the closing command runs on all of them.
    a->EEE = 0;
    if (a->phyRevision == PhyRow(a).tableRevision) {
        for (const auto& w : kModel14Rev11)
            if (ULONG st = WritePhyRegister(a, w.reg, w.value)) return st;
    }
    return FinishPhyModel14Setup(a);
}

// The MAC interface mode in register 23; a change takes a software reset.
ULONG ApplyInterfaceMode(AdapterContext* a) {
    ULONG v = 0;
    if (ULONG st = ReadPhyRegister(a, 23, &v)) return st;
    ULONG next = v;
    // Mode 1 clears bits 12 and 13 and mode 0 sets bit 12; any other value keeps what the PHY has
    // and so causes no reset.
    if (a->GigMIISelect == 1)
        next = v & ~0x3000u;
    else if (a->GigMIISelect == 0)
        next = v | 0x1000;
    if (next != v) {
        if (ULONG st = WritePhyRegister(a, 23, next)) return st;
        // The other control bits are kept. The PHY clears the reset bit itself when it has
        // finished, which is what the loop waits for.
        if (ULONG st = ModifyPhyRegister(a, 0, 0, kControlReset)) return st;
        bool done = false;
        for (ULONG poll = 0; poll < kSoftResetPolls && !done; ++poll) {
            ULONG control = 0;
            if (ReadPhyRegister(a, 0, &control) != 0) return 1;
            done = !(control & kControlReset);
            if (!done) NdisMSleep(PHY_POLL_SLEEP_US);
        }
        if (!done) return 1;
    }
    // Written after any reset above, and also when register 23 was already right.
    if (a->GigMIISelect == 0) return WritePhyRegister(a, PhyPage(2, 20), 0x40);
    return 0;
}

ULONG ApplyLedSettings(AdapterContext* a) {
    // The registers are 16 bits wide, so a larger value means not configured and leaves the PHY's
    // own setting, while zero is a real value and is written.
    if (a->LedModes <= 0xFFFF)
        if (ULONG st = WritePhyRegister(a, 29, a->LedModes)) return st;
    if (a->LedBehavior <= 0xFFFF)
        if (ULONG st = WritePhyRegister(a, 30, a->LedBehavior)) return st;
    if (a->EnableVtssTrConfigFixes != 0) return ApplyVtssFixes(a);
    return 0;
}

// The PHY side of the RGMII clock delays, in MMD device 3.
ULONG ApplyPhyRgmiiDelays(AdapterContext* a) {
    if (a->GigMIISelect != 0 || (a->RgmiiPhyTxcId == RGMII_NOT_SET && a->RgmiiPhyRxcId == RGMII_NOT_SET)) return 0;
    ULONG enable = 0, tx = 0, rx = 0;
    // All three registers are read before the first write, so a failed read leaves the delays
    // untouched.
    if (ULONG st = ReadMmdRegister(a, kMmdPcs, 0x8065, &enable)) return st;
    if (ULONG st = ReadMmdRegister(a, kMmdPcs, 0x8068, &tx)) return st;
    if (ULONG st = ReadMmdRegister(a, kMmdPcs, 0x8069, &rx)) return st;
    bool schemeOne = false;
    if (a->phyRevision == 0) {
        // On revision 0 the two low enable bits change places and the rest are dropped: 0x1
        // becomes 0x2 and 0x3 stays 0x3. Both delay calls below work on the exchanged value.
        enable = (enable >> 1 & 1) | (enable & 1) << 1;
        schemeOne = true;
    }
    ApplyRgmiiDelay(a->RgmiiPhyTxcId, &tx, &enable, 1, schemeOne);
    ApplyRgmiiDelay(a->RgmiiPhyRxcId, &rx, &enable, 0, schemeOne);
    if (ULONG st = WriteMmdRegister(a, kMmdPcs, 0x8065, enable)) return st;
    if (ULONG st = WriteMmdRegister(a, kMmdPcs, 0x8068, tx)) return st;
    return WriteMmdRegister(a, kMmdPcs, 0x8069, rx);
}

ULONG ApplyPhySide(AdapterContext* a) {
    // A configuration word of zero counts as absent.
    if (a->phyConfigWords[0] != 0)
        if (ULONG st = WritePhyRegister(a, 29, a->phyConfigWords[0])) return st;
    if (a->phyConfigWords[1] != 0)
        if (ULONG st = WritePhyRegister(a, 30, a->phyConfigWords[1])) return st;
    // These changes build on the configuration words just written, so they must follow them.
    if (a->AllowLedReconfigure == 1) {
        ULONG st = 0;
        if (a->revisionWord == 0) {
            // The clear mask works out as 0xF0F0: a register value of 0x1234 keeps 0x0204 and
            // becomes 0x82E4.
            if ((st = ModifyPhyRegister(a, 29, ~0x0F0Fu & 0xFFFF, 0x80E0)) ||
                (st = ModifyPhyRegister(a, PhyPage(1, 19), 0xA000, 0)) || (st = ModifyPhyRegister(a, 30, 0, 0xA)) ||
                (st = ModifyMmdRegister(a, kMmdPcs, 0x8010, 0x5800, 0x2000)))
                return st;
        } else {
            if ((st = ModifyPhyRegister(a, 29, 0x0FFF, 0xE08)) ||
                (st = ModifyPhyRegister(a, PhyPage(1, 19), 0x7000, 0)) ||
                (st = ModifyMmdRegister(a, kMmdPcs, 0x8010, 0x7000, 0x800)))
                return st;
        }
    }
    return ApplyPhyRgmiiDelays(a);
}

// One read-modify-write of a PHY register; an entry with neither clear nor set bits is filler and
// is skipped.
struct MdixChange {
    PhyAddressWord selector;
    ULONG clear, set;
};

ULONG ApplyAutoMdix(AdapterContext* a) {
    const bool forcedFast = a->AutoMdix == 2 && a->DisableAutoMdixInFM != 0 && a->MediaType >= 6 && a->MediaType <= 9;
    // AutoMdix 2 with DisableAutoMdixInFM set and media type 8 takes column 1, while media type
    // 10, a gigabit mode, stays in column 0. An AutoMdix above 2 leaves the PHY as it is.
    const ULONG column = a->AutoMdix == 2 ? (forcedFast ? 1 : 0) : a->AutoMdix == 1 ? 2 : a->AutoMdix == 0 ? 3 : 4;
    if (column == 4) return 0;
    // Per column: AutoMdix 2 not forced fast, 2 forced fast, 1, 0; each a list of changes in order.
    static const MdixChange kRegisters17And19[4][2] = {
        {{17, 0x20, 0}, {}},
        {{19, 0x6, 0}, {17, 0, 0x20}},
        {{17, 0, 0x20}, {19, 0, 0x6}},
        {{17, 0, 0x20}, {19, 0x6, 0}},
    };
    static const MdixChange kRegister28[4][2] = {
        {{28, 0x40, 0}, {}},
        {{28, 0x40, 0x80}, {}},
        {{28, 0x80, 0x40}, {}},
        {{28, 0, 0xC0}, {}},
    };
    static const MdixChange kPage1Register19[4][2] = {
        {{PhyPage(1, 19), 0xC, 0}, {}},
        {{PhyPage(1, 19), 0x4, 0x8}, {}},
        {{PhyPage(1, 19), 0x4, 0x8}, {}},
        {{PhyPage(1, 19), 0, 0xC}, {}},
    };
    const PhyMdixForm form = PhyRow(a).mdix;
    const MdixChange(*rows)[2] = form == PhyMdixForm::Registers17And19  ? kRegisters17And19
                                 : form == PhyMdixForm::Register28      ? kRegister28
                                 : form == PhyMdixForm::Page1Register19 ? kPage1Register19
                                                                        : nullptr;
    if (!rows) return 0;
    for (const MdixChange& c : rows[column]) {
        if (!c.clear && !c.set) continue;
        if (ULONG st = ModifyPhyRegister(a, c.selector, c.clear, c.set)) return st;
    }
    // Bit 7 of register 18 follows DisableAutoMdixInFM in all four columns, not just the forced
    // one.
    if (form == PhyMdixForm::Page1Register19)
        return ModifyPhyRegister(a, 18, 0x80, a->DisableAutoMdixInFM != 0 ? 0x80 : 0);
    return 0;
}

bool FixApplies(const AdapterContext* a, ULONG keyword) {
    // A keyword of 2 thus reaches revision 0 alone on model 19, but all sixteen revisions on model
    // 35.
    return PhyFixApplies(a, keyword, PhyRow(a).vtssFixRevisions);
}

}  // namespace

ULONG ApplyPhyModelSettings(AdapterContext* a) {
    const PhyModelRow& row = PhyRow(a);
    ULONG st = 0;
    if (row.indirectSetup && (st = ApplyIndirectSetup(a))) return st;
    // A model with the recheck keeps the mark, because ResolveLinkUp may be running this set-up
    // and clears it afterwards.
    if (!row.gigabitRecheck) a->gigabitSeen = 0;
    if (row.pmaWrites) {
        if ((st = WriteMmdRegister(a, kMmdPma, 4, 0x77)) || (st = WriteMmdRegister(a, kMmdPma, 5, 0x7777)) ||
            (st = WriteMmdRegister(a, kMmdPma, 8, 0x3DFF)))
            return st;
    }
    if (row.interfaceMode && (st = ApplyInterfaceMode(a))) return st;
    if (row.ledSettings && (st = ApplyLedSettings(a))) return st;
    const ULONG chip = a->chipIdValue >> 16;
    // The high half of the chip id names the chip. A nonzero revisionWord is enough by itself, the
    // same split ChoosePhyAddress makes.
    if (row.phySide && (chip == 0x1207 || chip == 0x120A || a->revisionWord != 0) && (st = ApplyPhySide(a))) return st;
    if ((st = SetPhyWakeInterrupts(a, 0))) return st;
    return ApplyAutoMdix(a);
}

ULONG ApplyVtssFixes(AdapterContext* a) {
    // Each fix has its own keyword and is applied independently; a failed access skips the ones
    // after it.
    ULONG st = 0;
    if (FixApplies(a, a->EnableVtss100ShortCblFix) && (st = ModifyTokenRingRegister(a, 1, 8, 0x1640, 0x800))) return st;
    if (FixApplies(a, a->EnableVtssUnhBlwFix) && ((st = ModifyPhyRegister(a, PhyTestPage(5), 0x400, 0xA00)) ||
                                                  (st = ModifyTokenRingRegister(a, 1, 24, 0x400, 0x3A00))))
        return st;
    if (FixApplies(a, a->EnableVtss10BTSigAmpTrim) && (st = ModifyPhyRegister(a, PhyPage(2, 16), 0x20, 0xD0)))
        return st;
    // The inverted constant is a clear mask of 0x2FE000: bits 13-19 and 21 go to zero, bits 20 and
    // 22 are set and the others are kept.
    if (FixApplies(a, a->EnableVtssAmdixTimersFix) &&
        ((st = ModifyTokenRingRegister(a, 0, 61, ~0xFFD01FFFu, 0x500000)) ||
         (st = ModifyTokenRingRegister(a, 0, 11, 0, 0x1))))
        return st;
    return 0;
}

ULONG FinishPhyModel14Setup(AdapterContext* a) {
    // Bit 14 of the command word is also the busy bit, and the loop below waits for it to clear.
    if (WritePhyRegister(a, 23, 0xFF) != 0 || WritePhyRegister(a, 20, 0x4007) != 0) return 1;
    bool busy = true;
    for (ULONG poll = 0; poll < kIndirectPolls && busy; ++poll) {
        ULONG v = 0;
        if (ReadPhyRegister(a, 20, &v) != 0) return 1;
        busy = (v & kIndirectBusy) != 0;
        if (busy) NdisMSleep(PHY_POLL_SLEEP_US);
    }
    // Set even when the command never finished, but the timeout still decides the result.
    const ULONG st = ModifyPhyRegister(a, 20, 0, 0x180);
    return busy ? 1 : st;
}
