// MII management cycles and the PHY register selector forms, under phyMutex.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {

// Turns a selector word into a series of 16-bit MII cycles. PhyAccess takes phyMutex, resolves the
// PHY address and hands a PhySequence to the helper for the selector's form; the helpers reach the
// PHY through MiiRead and MiiWrite, which wait for the busy bit to clear. The page last set at
// each address is kept in cachedPage, so repeated accesses to one page skip the page write. The
// MMD, token-ring and status functions build selectors and go through the same path.
constexpr ULONG kMiiPolls = 4;
constexpr ULONG kPageUnknown = 0xFFFFFFFFu;
constexpr UCHAR kMmdControl = 13, kMmdData = 14;
constexpr ULONG kMmdPostIncrement = 0x8000, kMmdData_NoIncrement = 0x4000;
constexpr UCHAR kTrCommand = 16, kTrDataLow = 17, kTrDataHigh = 18;
constexpr ULONG kTrDone = 0x8000, kTrRead = 0x2000;

// The PHY address sits in bits 11-15 and the register in bits 6-10: address 1, register 31 gives
// 0xFC0.
ULONG MiiCommand(ULONG phy, ULONG reg) { return (phy & 0x1F) << 11 | (reg & 0x1F) << 6; }

// The busy bit clears within four reads; a timed-out read counts as one of them.
ULONG PollMii(AdapterContext* a) {
    for (ULONG poll = 0; poll < kMiiPolls; ++poll) {
        ULONG access = 0;
        bool timedOut = false;
        if (ReadRegisterTimed(a, REG_MII_ACCESS, &access, &timedOut) != 0) {
            if (timedOut) continue;
            return 1;
        }
        if (!(access & MII_ACCESS_BUSY)) return 0;
    }
    return 1;
}

// One PHY access sequence; every step stops it at its first failure.
class PhySequence {
public:
    // The mask keeps phy_ within 0-31, since it also indexes cachedPage.
    PhySequence(AdapterContext* a, ULONG phy) : a_(a), phy_(phy & 0x1F) {}

    bool Read(ULONG reg, ULONG* value) {
        USHORT v = 0;
        if (MiiRead(a_, phy_, reg, &v) != 0) return false;
        *value = v;
        return true;
    }
    bool Write(ULONG reg, ULONG value) {
        const bool ok = MiiWrite(a_, phy_, reg, static_cast<USHORT>(value)) == 0;
        // Any write of the page register moves the page; a failed one leaves it unknown.
        if ((reg & 0x1F) == PHY_REG_PAGE) a_->cachedPage[phy_] = ok ? (value & 0xFFFF) : kPageUnknown;
        return ok;
    }
    // kPageUnknown lies above any 16-bit page number, so after a failed page write the next call
    // writes the page again.
    bool SelectPage(ULONG page) { return a_->cachedPage[phy_] == page || Write(PHY_REG_PAGE, page); }

private:
    AdapterContext* a_;
    ULONG phy_;
};

ULONG PhyAddressOf(const AdapterContext* a, PhyAddressWord selector) {
    const ULONG explicitAddress = (selector >> 24) & 0x1F;
    // A zero field means no address was given, so a selector cannot name address 0 explicitly.
    if (explicitAddress) return explicitAddress;
    // With a non-zero revisionWord, page 4 outside the MMD form is reached at address 16, not the
    // adapter's own: selector 0x00040010 goes there.
    if (a->revisionWord != 0 && !(selector & PHY_SELECT_MMD) && ((selector >> 16) & 0x1F) == 4) return 16;
    return a->PHYAddress & 0x1F;
}

bool MmdAccess(PhySequence& s, PhyAddressWord selector, bool write, ULONG* value) {
    const ULONG device = (selector >> 16) & 0x1F;
    const ULONG address = selector & 0xFFFF;
    const ULONG function = (selector & PHY_SELECT_SPECIAL) ? kMmdPostIncrement : kMmdData_NoIncrement;
    const int halves = (selector & PHY_SELECT_WIDE) ? 2 : 1;
    ULONG result = 0;
    for (int half = 0; half < halves; ++half) {
        // Control names the device, data its register address, and control is then rewritten with
        // the function so that data carries the value. Device 7, register 60 goes out as 0x0007,
        // 0x003C, 0x4007. The second half of a wide access repeats all three steps with address +
        // 1.
        if (!s.Write(kMmdControl, device) || !s.Write(kMmdData, (address + half) & 0xFFFF) ||
            !s.Write(kMmdControl, function | device))
            return false;
        if (write) {
            if (!s.Write(kMmdData, (*value >> (16 * half)) & 0xFFFF)) return false;
        } else {
            ULONG v = 0;
            if (!s.Read(kMmdData, &v)) return false;
            result |= v << (16 * half);
        }
    }
    if (!write) *value = result;
    return true;
}

bool TokenRingAccess(PhySequence& s, PhyAddressWord selector, bool write, ULONG* value) {
    if (!s.SelectPage(PHY_PAGE_TOKEN_RING)) return false;
    // Channel 1, node 15, address 5 gives 0x8F8A, or 0xAF8A once the read bit is added.
    const ULONG command =
        ((selector >> 8) & 0xF) << 7 | ((selector >> 12) & 0x3) << 11 | (selector & 0x3F) << 1 | kTrDone;
    ULONG status = 0;
    if (write) {
        // The data registers are filled before the command that uses them. The done bit is read
        // once, not polled, and only the low 24 bits of the value are sent.
        return s.Write(kTrDataLow, *value & 0xFFFF) && s.Write(kTrDataHigh, (*value >> 16) & 0xFF) &&
               s.Write(kTrCommand, command) && s.Read(kTrCommand, &status) && (status & kTrDone);
    }
    ULONG low = 0, high = 0;
    if (!s.Write(kTrCommand, command | kTrRead) || !s.Read(kTrCommand, &status) || !(status & kTrDone) ||
        !s.Read(kTrDataLow, &low) || !s.Read(kTrDataHigh, &high))
        return false;
    *value = low | (high & 0xFF) << 16;
    return true;
}

bool PlainAccess(PhySequence& s, PhyAddressWord selector, bool write, ULONG* value) {
    const ULONG reg = selector & 0x1F;
    const bool wide = (selector & PHY_SELECT_WIDE) != 0;
    // The high half of a 32-bit access to register 30 or 31 would land on the page register.
    if (wide && reg >= 30) return false;
    if (!s.SelectPage((selector >> 16) & 0x1F)) return false;
    // The halves are separate cycles, so a failure on the second leaves the low half written.
    if (write) return s.Write(reg, *value & 0xFFFF) && (!wide || s.Write(reg + 1, (*value >> 16) & 0xFFFF));
    ULONG low = 0, high = 0;
    if (!s.Read(reg, &low) || (wide && !s.Read(reg + 1, &high))) return false;
    *value = low | high << 16;
    return true;
}

bool TestPageAccess(PhySequence& s, PhyAddressWord selector, bool write, ULONG* value) {
    if (!s.SelectPage(PHY_PAGE_TEST)) return false;
    // Here the wide bit only picks the test-page form; the access itself stays 16 bits.
    const ULONG reg = selector & 0x1F;
    if (write) return s.Write(reg, *value & 0xFFFF);
    return s.Read(reg, value);
}

ULONG PhyAccess(AdapterContext* a, PhyAddressWord selector, bool write, ULONG* value) {
    if (a->MdioDisable == 3) return 1;
    if (KeWaitForSingleObject(&a->phyMutex, Executive, KernelMode, FALSE, nullptr) != STATUS_SUCCESS) return 1;
    PhySequence s(a, PhyAddressOf(a, selector));
    // The helpers report through ok instead of returning from here, so the mutex is released on
    // every outcome.
    bool ok;
    if (selector & PHY_SELECT_MMD)
        ok = MmdAccess(s, selector, write, value);
    else if (!(selector & PHY_SELECT_SPECIAL))
        ok = PlainAccess(s, selector, write, value);
    else if (selector & PHY_SELECT_WIDE)
        ok = TestPageAccess(s, selector, write, value);
    else
        ok = TokenRingAccess(s, selector, write, value);
    KeReleaseMutex(&a->phyMutex, FALSE);
    return ok ? 0 : 1;
}

}  // namespace

// Neither this nor MiiWrite takes phyMutex or updates cachedPage. Page changes belong in
// PhySequence::Write, or the cached page no longer matches the PHY.
ULONG MiiRead(AdapterContext* a, ULONG phy, ULONG reg, USHORT* value) {
    *value = 0;
    // Writing the busy bit starts the cycle; the data register is read only after the bit clears.
    if (WriteRegister(a, REG_MII_ACCESS, MiiCommand(phy, reg) | MII_ACCESS_BUSY) != 0 || PollMii(a) != 0) return 1;
    ULONG data = 0;
    if (ReadRegister(a, REG_MII_DATA, &data) != 0) return 1;
    *value = static_cast<USHORT>(data);
    return 0;
}

ULONG MiiWrite(AdapterContext* a, ULONG phy, ULONG reg, USHORT value) {
    // The data must be in place before the access register starts the cycle.
    if (WriteRegister(a, REG_MII_DATA, value) != 0 ||
        WriteRegister(a, REG_MII_ACCESS, MiiCommand(phy, reg) | MII_ACCESS_WRITE | MII_ACCESS_BUSY) != 0)
        return 1;
    return PollMii(a);
}

ULONG ReadPhyRegister(AdapterContext* a, PhyAddressWord selector, ULONG* value) {
    *value = 0;
    ULONG v = 0;
    if (PhyAccess(a, selector, false, &v) != 0) return 1;
    *value = v;
    return 0;
}

ULONG WritePhyRegister(AdapterContext* a, PhyAddressWord selector, ULONG value) {
    return PhyAccess(a, selector, true, &value);
}

ULONG ReadPhyStatus(AdapterContext* a, ULONG* value) {
    // Latched bits: the second read shows the present state.
    ULONG first = 0;
    // Selector 1 means page 0, register 1 at the adapter's own address. Each of the two reads
    // takes the mutex separately.
    if (ReadPhyRegister(a, 1, &first) != 0) {
        *value = 0;
        return 1;
    }
    return ReadPhyRegister(a, 1, value);
}

ULONG ReadMmdRegister(AdapterContext* a, ULONG device, ULONG address, ULONG* value) {
    return ReadPhyRegister(a, PHY_SELECT_MMD | (device & 0x1F) << 16 | (address & 0xFFFF), value);
}

ULONG WriteMmdRegister(AdapterContext* a, ULONG device, ULONG address, ULONG value) {
    return WritePhyRegister(a, PHY_SELECT_MMD | (device & 0x1F) << 16 | (address & 0xFFFF), value);
}

namespace {
constexpr ULONG kTokenRingNode = 15;
PhyAddressWord TokenRingSelector(ULONG channel, ULONG address) {
    return PHY_SELECT_SPECIAL | (channel & 0x3) << 12 | kTokenRingNode << 8 | (address & 0x3F);
}
}  // namespace

ULONG ReadTokenRingRegister(AdapterContext* a, ULONG channel, ULONG address, ULONG* value) {
    return ReadPhyRegister(a, TokenRingSelector(channel, address), value);
}

ULONG WriteTokenRingRegister(AdapterContext* a, ULONG channel, ULONG address, ULONG value) {
    return WritePhyRegister(a, TokenRingSelector(channel, address), value);
}

UCHAR FindPhyAddress(AdapterContext* a, ULONG skipMask) {
    for (LONG address = 31; address >= 0; --address) {
        if (skipMask & (1u << address)) continue;
        // ReadPhyStatus takes its address from this field, so it must be set before each probe.
        a->PHYAddress = static_cast<ULONG>(address);
        ULONG status = 0;
        // A failed access ends the whole search, while a status of 0 or 0xFFFF only moves it on to
        // the next lower address.
        if (ReadPhyStatus(a, &status) != 0) return PHY_ADDRESS_NONE;
        if (status != 0 && status != 0xFFFF) return static_cast<UCHAR>(address);
    }
    return PHY_ADDRESS_NONE;
}
