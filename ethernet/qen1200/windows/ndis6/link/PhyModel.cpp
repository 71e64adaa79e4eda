/*
 * Maps a PHY's identifier and model to a constant row of settings that the other link code reads
 * instead of testing models itself. TakePhyIdentity stores the identity and a pointer to its row
 * on the adapter, and PhyRow hands the row out.
 */
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"

namespace {

constexpr PhySleepBits kRegister28Sleep = {.present = true, .reg = 28, .sleep = 0x40, .linkLoss = 0x40, .wake = 0x40};

// A field left out keeps its default, which switches that step off. Revision limits are exclusive:
// a vtssFixRevisions of 1 covers revision 0 alone, and a longCableRevisions of 2 covers 0 and 1.
constexpr PhyModelRow kPhyModels[] = {
    {.identifier = 0x3B5C,
     .model = 14,
     .indirectSetup = true,
     .tableRevision = 11,
     .gigabitRecheck = true,
     .mdix = PhyMdixForm::Registers17And19,
     .sleep = {.present = true, .reg = 17, .sleep = 0x2000, .linkLoss = 0x3000, .wake = 0x2000},
     .partner = PhyPartnerTest::Energy,
     .wakeInterrupts = PhyWakeInterruptForm::Registers29And30},
    {.identifier = 0x3B5C,
     .model = 19,
     .ledSettings = true,
     .phySide = true,
     .vtssFixRevisions = 1,
     .longCableRevisions = 2,
     .mdix = PhyMdixForm::Page1Register19,
     .sleep = kRegister28Sleep,
     .partner = PhyPartnerTest::Link,
     .wakeInterrupts = PhyWakeInterruptForm::Register25},
    {.identifier = 0x4D17,
     .model = 34,
     .pmaWrites = true,
     .mdix = PhyMdixForm::Register28,
     .sleep = {.present = true, .mmd = true, .device = 28, .reg = 0x23, .sleep = 0x1, .linkLoss = 0x1, .wake = 0x1},
     .partner = PhyPartnerTest::Link,
     .wakeInterrupts = PhyWakeInterruptForm::Register27},
    // The Vitesse PHY.
    {.identifier = 0x8083,
     .model = 35,
     .interfaceMode = true,
     .ledSettings = true,
     .vtssFixRevisions = PHY_ALL_REVISIONS,
     .longCableRevisions = PHY_ALL_REVISIONS,
     .mdix = PhyMdixForm::Page1Register19,
     .sleep = kRegister28Sleep,
     .partner = PhyPartnerTest::Link,
     .wakeInterrupts = PhyWakeInterruptForm::Register25},
};
constexpr PhyModelRow kUnknownPhy = {};

}  // namespace

const PhyModelRow& PhyModelRowOf(ULONG identifier, ULONG model) {
    // Both values must match, since two rows share identifier 0x3B5C.
    for (const PhyModelRow& row : kPhyModels)
        if (row.identifier == identifier && row.model == model) return row;
    return kUnknownPhy;
}

VOID TakePhyIdentity(AdapterContext* a, ULONG identifier, ULONG model, ULONG revision) {
    a->phyIdentifier = identifier;
    a->phyModel = model;
    a->phyRevision = revision;
    // The rows have static storage, so the pointer stays valid for the adapter's whole life.
    a->phyRow = &PhyModelRowOf(identifier, model);
}

const PhyModelRow& PhyRow(const AdapterContext* a) { return a->phyRow ? *a->phyRow : kUnknownPhy; }
