#pragma once
// What the PHY's identity decides, one row per known model: the model's bring-up steps, its
// auto-MDIX registers, which revisions take the optional fixes, how it sleeps and wakes, how it
// tells a partner and how its wake interrupts are set. The bring-up looks the row up once, when
// it reads the identity, and keeps it on the adapter; every other step reads the adapter's row.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

enum class PhyMdixForm : UCHAR {
    None,
    Registers17And19,  // register 17 bit 5 and register 19 bits 1-2
    Register28,        // bits 6-7
    Page1Register19,   // bits 2-3 of page 1 register 19, then register 18 bit 7
};

// How the PHY tells a partner on the cable, asleep or awake.
enum class PhyPartnerTest : UCHAR {
    None,    // it cannot: such a PHY is never woken for a partner, nor the device detached
    Energy,  // register 17 bit 1
    Link,    // the link bit of the basic status
};

// How the PHY's interrupt mask for the wake sources is set.
enum class PhyWakeInterruptForm : UCHAR {
    None,
    Registers29And30,  // 29 cleared by writes and reads, 30 the mask
    Register25,        // the mask in 25, acknowledged through 26
    Register27,
};

// The PHY's sleep: bits set in one PHY register, or one MMD register, and the wake bit cleared.
struct PhySleepBits {
    bool present = false;  // a PHY without sleep is never marked asleep
    bool mmd = false;      // MMD device `device` register `reg`, else PHY register `reg`
    UCHAR device = 0;
    USHORT reg = 0;
    USHORT sleep = 0;     // set before the device sleeps
    USHORT linkLoss = 0;  // set by the watchdog once the link is gone
    USHORT wake = 0;      // cleared to wake it
};

// The revision field is four bits: a rule for every revision covers these.
inline constexpr UCHAR PHY_ALL_REVISIONS = 16;
inline constexpr UCHAR PHY_NO_REVISION = 0xFF;

struct PhyModelRow {
    ULONG identifier = 0;
    ULONG model = 0;
    // The model's steps of the bring-up, in the order they run.
    bool indirectSetup = false;             // EEE off, the indirect table, FinishPhyModel14Setup
    UCHAR tableRevision = PHY_NO_REVISION;  // takes the 38-write table, and register 19 bits 4-5 when forced
    bool gigabitRecheck = false;   // keeps the gigabit-seen mark: a 10 Mbit/s link after it sets the PHY up again
    bool pmaWrites = false;        // three writes to MMD device 2
    bool interfaceMode = false;    // the MAC interface mode in register 23
    bool ledSettings = false;      // LedModes and LedBehavior in registers 29 and 30, then the Vtss fixes
    bool phySide = false;          // default RGMII delays, the configuration words, the LED reconfiguration, the
                                   // PHY-side RGMII delays
    UCHAR vtssFixRevisions = 0;    // a Vtss fix keyword of 2 applies to the revisions below this
    UCHAR longCableRevisions = 0;  // EnableVtss100LngCblClrFix 2 applies to the revisions below this
    PhyMdixForm mdix = PhyMdixForm::None;
    PhySleepBits sleep = {};
    PhyPartnerTest partner = PhyPartnerTest::None;
    PhyWakeInterruptForm wakeInterrupts = PhyWakeInterruptForm::None;
};

// The row of an identity; an unknown one gets the row of no known model (the generic steps only).
const PhyModelRow& PhyModelRowOf(ULONG identifier, ULONG model);
// Keeps the identity read from the PHY, and its row, on the adapter.
VOID TakePhyIdentity(AdapterContext* adapter, ULONG identifier, ULONG model, ULONG revision);
// The adapter's row; before any identity was read, the row of no known model.
const PhyModelRow& PhyRow(const AdapterContext* adapter);

// Whether a fix keyword applies: at 1 always, at 2 on the revisions the row names.
inline bool PhyFixApplies(const AdapterContext* a, ULONG keyword, UCHAR revisionsBelow) {
    return keyword == 1 || (keyword == 2 && a->phyRevision < ULONG{revisionsBelow});
}
inline bool LongCableFixApplies(const AdapterContext* a) {
    return PhyFixApplies(a, a->EnableVtss100LngCblClrFix, PhyRow(a).longCableRevisions);
}
