// Hardware initialisation: from whatever state the controller is in to a configured MAC.
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/MacBringUp.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyRegisterOps.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"

namespace {

// Takes the controller through a fixed sequence of register steps, where a non-zero status from a
// step ends the bring-up and goes back to the caller. Two configuration registers are read before
// the lite reset, so that fields no keyword decides can be given back their earlier values. The
// same path serves the first start and later resets or resumes: FLAG_INITIALISING decides whether
// addresses and LTM settings are loaded or just the current address is written again. The VLAN id,
// multicast hash and packet filter come from the adapter record, so they survive the reset.
constexpr ULONG kLiteReset = 0x2, kMultiFrame = 0x10;  // REG_HW_CONFIG
constexpr ULONG kLiteResetRounds = 100;
constexpr ULONG kLtmEnable = 1u << 8;                                // REG_USB_CONFIG1
constexpr ULONG kLpm = 1u << 30, kUsbBit6 = 0x40, kBurstCap = 0x20;  // REG_USB_CONFIG0
constexpr ULONG kVlanWords = 128;
constexpr ULONG kMacAutoSpeed = 1u << 11, kMacAutoDuplex = 1u << 12, kMacDuplexPolarity = 1u << 13, kMacGmii = 1u << 19;
constexpr ULONG kRxVlanStrip = 1u << 7, kRxVlanFilter = 0x60;
constexpr ULONG kStepChipFirst = 1, kStepChipSecond = 2;
const ULONG kLtmDefaults[LTM_REGISTERS] = {0x0DDD0DDD, 0x0DDD, 0x047B070E, 0x08F5, 0, 0};
bool Initialising(const AdapterContext* a) { return TestFlags(a, FLAG_INITIALISING); }

// The check runs before and after the lite reset, and step tells the two apart in the event.
// Outside initialisation a failure is returned without an event.
bool ChipAnswers(AdapterContext* a, ULONG step) {
    if (CheckChipId(a)) return true;
    if (Initialising(a)) WriteEventLog(a->adapterHandle, EVENT_SELF_TEST_MAC_ACCESS_FAILED, step);
    return false;
}

ULONG LiteReset(AdapterContext* a, ULONG hwFirst) {
    const ULONG rev = a->revisionWord;
    // A known revision word with bit 14 set and a low byte below 0x1E skips the reset and counts
    // as success: 0x4010 returns here, 0x401E goes on.
    if (rev != 0 && (rev & 0xFF) < 0x1E && (rev & 0x4000)) return 0;
    if (ULONG st = WriteRegister(a, REG_HW_CONFIG, hwFirst | kLiteReset)) return st;
    ULONG hw = 0, power = 0, rounds = 0;
    ULONG read = ReadRegister(a, REG_HW_CONFIG, &hw) | ReadRegister(a, REG_POWER_CONTROL, &power);
    // The wait ends when the reset bit clears or the PHY reports ready, whichever is seen first. A
    // failed read of either register ends it at once, since the two statuses are ORed. The bound
    // is 100 sleeps of 10 ms, about a second.
    while (read == 0 && (hw & kLiteReset) && !(power & POWER_CONTROL_PHY_READY) && rounds < kLiteResetRounds) {
        NdisMSleep(10000);
        ++rounds;
        read = ReadRegister(a, REG_HW_CONFIG, &hw) | ReadRegister(a, REG_POWER_CONTROL, &power);
    }
    // The loop can also end by its bound or by a failed read, so the success condition is tested
    // again before the time-out is logged.
    if (read == 0 && (!(hw & kLiteReset) || (power & POWER_CONTROL_PHY_READY))) return 0;
    WriteEventLog(a->adapterHandle, EVENT_SELF_TEST_RESET_TIMED_OUT, read, rounds, hw, power);
    return 1;
}

// The address registers and perfect-filter entry 0. During initialisation a failed write does not
// stop the bring-up; after a reset or resume a failed filter write does.
ULONG ProgramAddress(AdapterContext* a, const UCHAR* m) {
    // The bytes are packed with the first one lowest: 02 11 22 33 44 55 gives lo 0x33221102 and hi
    // 0x5544. The filter copy of hi also carries bit 31, so it becomes 0x80005544.
    const ULONG lo = m[0] | ULONG{m[1]} << 8 | ULONG{m[2]} << 16 | ULONG{m[3]} << 24;
    const ULONG hi = m[4] | ULONG{m[5]} << 8;
    WriteRegister(a, REG_MAC_ADDR_LO, lo);
    WriteRegister(a, REG_MAC_ADDR_HI, hi);
    const ULONG filter =
        WriteRegister(a, REG_ADDR_FILTER_LO, lo) | WriteRegister(a, REG_ADDR_FILTER_HI, hi | 0x80000000u);
    return Initialising(a) ? 0 : filter;
}

ULONG WriteLtm(AdapterContext* a, const ULONG* values) {
    // Each value is recorded before it is written. After a failed write, ltmValues therefore
    // already holds the value the device did not take, while the later entries are unchanged.
    for (ULONG i = 0; i < LTM_REGISTERS; ++i) {
        a->ltmValues[i] = values[i];
        if (ULONG st = WriteRegister(a, LTM_REGISTER_ADDRESSES[i], values[i])) return st;
    }
    return 0;
}

// LTMEnable 1 switches the feature on with the keywords' values and 0 switches it off. Any other
// value follows the bit the device already has; if that is set, the values come from
// LoadLtmSettings or, failing that, from kLtmDefaults.
ULONG SetUpLtm(AdapterContext* a) {
    ULONG c = 0;
    if (ULONG st = ReadRegister(a, REG_USB_CONFIG1, &c)) return st;
    if (a->LTMEnable == 1) {
        const ULONG keywords[LTM_REGISTERS] = {a->LTMBeltIdle0, a->LTMBeltIdle1, a->LTMBeltAct0,
                                               a->LTMBeltAct1,  a->LTMInactive0, a->LTMInactive1};
        a->ltmActive = 1;
        if (ULONG st = WriteRegister(a, REG_USB_CONFIG1, c | kLtmEnable)) return st;
        return WriteLtm(a, keywords);
    }
    if (a->LTMEnable == 0) {
        a->ltmActive = 0;
        return WriteRegister(a, REG_USB_CONFIG1, c & ~kLtmEnable);
    }
    a->ltmActive = (c & kLtmEnable) ? 1 : 0;
    if (!a->ltmActive) return 0;
    // Settings that cannot be read leave the defaults in force.
    if (LoadLtmSettings(a) == 0 && a->ltmLoaded) {
        const ULONG loaded[LTM_REGISTERS] = {a->ltmValues[0], a->ltmValues[1], a->ltmValues[2],
                                             a->ltmValues[3], a->ltmValues[4], a->ltmValues[5]};
        return WriteLtm(a, loaded);
    }
    return WriteLtm(a, kLtmDefaults);
}

ULONG TakeAddressAndLtm(AdapterContext* a) {
    // After a reset or resume the record already holds the address in force, so nothing is loaded
    // again and LTM is not set up here.
    if (!Initialising(a)) return ProgramAddress(a, a->currentAddress);
    LoadPhyConfigWords(a);
    if (ULONG st = LoadMacAddress(a)) return st;
    // ReadNetworkAddress has run by now and may have stored a configured address. That one wins;
    // the permanent address is copied only when all six bytes are still zero.
    bool current = false;
    for (UCHAR b : a->currentAddress) current = current || b != 0;
    if (!current) NdisMoveMemory(a->currentAddress, a->permanentAddress, 6);
    ProgramAddress(a, a->currentAddress);
    return SetUpLtm(a);
}

// The bulk packet size at each speed, which turns the byte count in RxBurstCap into packets:
// 0x4000 at high speed is 16384 / 512 = 32.
ULONG BurstDivisor(const AdapterContext* a) {
    return a->usbSpeed == USB_SPEED_SUPER ? 1024 : a->usbSpeed == USB_SPEED_HIGH ? 512 : 64;
}

ULONG SetUpUsb(AdapterContext* a, ULONG hwFirst, ULONG usbFirst) {
    ULONG h = 0, u = 0, st = 0;
    if ((st = ReadRegister(a, REG_HW_CONFIG, &h)) || (st = ReadRegister(a, REG_USB_CONFIG0, &u))) return st;
    // Only 0 and 1 decide the bit. Another keyword value leaves it as the device had it.
    if (a->LPMEnable == 0) u &= ~kLpm;
    if (a->LPMEnable == 1) u |= kLpm;
    if (!a->powerSavingMode) u |= kUsbBit6;
    if (a->RxOnePktperRcb == 0) {
        h |= kMultiFrame;
        if ((st = WriteRegister(a, REG_BULK_IN_DELAY, a->MEFBulkInDelay))) return st;
        // A zero cap leaves both the cap register and its enable bit as they were.
        if (a->RxBurstCap != 0) {
            u |= kBurstCap;
            if ((st = WriteRegister(a, REG_RX_BURST_CAP, a->RxBurstCap / BurstDivisor(a)))) return st;
        }
    }
    // The word was read from the device and is about to be written back, so its command bits are
    // dropped first.
    h &= ~HW_CONFIG_COMMANDS;
    // Bits 20 to 23 take LedEnables when it fits in four bits, so 5 gives 0x500000. A larger value
    // means no choice was made, and the field read before the lite reset is put back.
    h = (h & ~0xF00000u) | (a->LedEnables <= 15 ? a->LedEnables << 20 : hwFirst & 0xF00000u);
    if ((st = WriteRegister(a, REG_HW_CONFIG, h))) return st;
    // The two burst fields follow the same rule with limits of 7 and 6: beyond them, the bits in
    // usbFirst return.
    u = (u & ~0xF00000u) | (a->MaxBurstBulkIn <= 7 ? a->MaxBurstBulkIn << 20 : usbFirst & 0xF00000u);
    u = (u & ~0xF0000u) | (a->MaxBurstBulkOut <= 6 ? a->MaxBurstBulkOut << 16 : usbFirst & 0xF0000u);
    if ((st = WriteRegister(a, REG_USB_CONFIG0, u))) return st;
    if ((u & kLpm) && a->LPMNyetThreshold <= 15 &&
        (st = ModifyRegister(a, REG_USB_CONFIG2, 0x0F000000u, a->LPMNyetThreshold << 24)))
        return st;

    ULONG c = 0;
    if ((st = ReadRegister(a, REG_USB_CONFIG1, &c))) return st;
    const struct {
        ULONG keyword, bit;
    } uBits[] = {{a->U1SupportEn, 9}, {a->U1InitiateEn, 10}, {a->U2SupportEn, 11}, {a->U2InitiateEn, 12}};
    for (const auto& b : uBits) {
        if (b.keyword == 0) c &= ~(1u << b.bit);
        if (b.keyword == 1) c |= 1u << b.bit;
    }
    if ((st = WriteRegister(a, REG_USB_CONFIG1, c))) return st;
    // Taken from the word just written, so the record is right even when the keywords left the
    // device's own bits alone.
    a->u1State = (c >> 9) & 1;
    a->u2State = (c >> 11) & 1;
    if (a->UsbLtmStallWorkaround <= 1 &&
        (st = ModifyRegister(a, REG_USB_CONFIG2, 1u << 30, a->UsbLtmStallWorkaround << 30)))
        return st;
    return WriteRegister(a, REG_INT_EP_CONTROL, a->powerSavingMode ? 0x607000 : 0x606000);
}

ULONG SetUpMacControl(AdapterContext* a) {
    ULONG m = 0;
    if (ULONG st = ReadRegister(a, REG_MAC_CONTROL, &m)) return st;
    const ULONG chip = a->chipIdValue >> 16;
    m |= kMacAutoSpeed;
    if (a->NoAutoDuplex != 1) m |= kMacAutoDuplex;
    if ((chip == 0x1207 || chip == 0x120A) && a->AutoDuplexPolarity != 1) m &= ~kMacDuplexPolarity;
    // Values above 1 ask for an automatic choice. With revision word 0 the chip id decides, 0x1207
    // giving 0 and others 1; otherwise bit 15 gives 0 when set and 1 when clear. The answer
    // replaces the keyword in the record, so later bring-ups reuse it.
    if (a->GigMIISelect > 1) {
        if (a->revisionWord == 0)
            a->GigMIISelect = chip == 0x1207 ? 0 : 1;
        else
            a->GigMIISelect = (a->revisionWord & 0x8000) ? 0 : 1;
    }
    m = a->GigMIISelect == 1 ? m | kMacGmii : m & ~kMacGmii;
    return WriteRegister(a, REG_MAC_CONTROL, m);
}

// A dead device fails the first write; the rest are not tried, so bring-up is not held up by 127
// more time-outs.
ULONG ClearVlanTable(AdapterContext* a) {
    for (ULONG i = 0; i < kVlanWords; ++i)
        if (ULONG st = WriteDataPort(a, i, 0)) return st;
    // Reset only after the whole table is cleared, so a failure part way leaves the old id
    // recorded.
    a->vlanTableId = 0;
    return 0;
}

// The adapter's VLAN id in force (the keyword until the protocol sets one), so that a reset or a
// return from sleep keeps the protocol's VLAN: NDIS sends no OID to restore it.
ULONG SetUpVlan(AdapterContext* a) {
    const ULONG id = ReadULongAcquire(&a->vlanId);
    ULONG f = 0, st = 0;
    if ((st = ReadRegister(a, REG_RX_FILTER_CONTROL, &f))) return st;
    if (a->NoVLANStrippingOnRx != 1) f |= kRxVlanStrip;
    // Without priority and VLAN tagging only the strip bit is settled; the table, the EtherType
    // and the MAC receive bit are not touched.
    if (a->PriorityVlanTag == 0) return WriteRegister(a, REG_RX_FILTER_CONTROL, f);
    if (id != 0) f |= kRxVlanFilter;
    if ((st = WriteRegister(a, REG_RX_FILTER_CONTROL, f))) return st;
    if (id != 0) {
        // The table has one bit per VLAN id, 128 words of 32 bits for 4096 ids. Id 100 is bit 4 of
        // word 3.
        ULONG word = 0;
        if ((st = ReadDataPort(a, id / 32, &word)) || (st = WriteDataPort(a, id / 32, word | 1u << (id % 32))))
            return st;
        a->vlanTableId = id;
    }
    if ((st = WriteRegister(a, REG_VLAN_ETHERTYPE, 0x8100))) return st;
    return ModifyRegister(a, REG_MAC_RX, 0, MAC_RX_VLAN);
}

// The multicast hash as the adapter keeps it, and the packet filter in force.
ULONG RestoreReceiveFilter(AdapterContext* a) {
    // The hash goes in before the packet filter is applied, so a filter that uses the hash does
    // not start with stale words.
    for (ULONG i = 0; i < 16; ++i)
        if (ULONG st = WriteDataPortHigh(a, i, a->multicastHash[i])) return st;
    return ApplyPacketFilter(a, a->packetFilter);
}

ULONG SetUpChecksums(AdapterContext* a) {
    // The bits are those BuildOffloadWords sets for receive: 0x8 and 0x10 for TCP and UDP over
    // IPv4, 0x200 and 0x400 for them over IPv6, and 0x20 for the IPv4 header. One device bit
    // covers TCP and UDP for both IP versions.
    const ULONG set = ((a->rxOffload & (0x8 | 0x10 | 0x200 | 0x400)) ? RX_FILTER_TCP_UDP_CHECKSUM : 0) |
                      ((a->rxOffload & 0x20) ? RX_FILTER_IP_CHECKSUM : 0);
    return ModifyRegister(a, REG_RX_FILTER_CONTROL, RX_FILTER_TCP_UDP_CHECKSUM | RX_FILTER_IP_CHECKSUM, set);
}

}  // namespace

ULONG InitializeHardware(AdapterContext* a) {
    if (!ChipAnswers(a, kStepChipFirst)) return 1;
    ULONG usbFirst = 0, hwFirst = 0, st = 0;
    if ((st = ReadRegister(a, REG_USB_CONFIG0, &usbFirst)) || (st = ReadRegister(a, REG_HW_CONFIG, &hwFirst)))
        return st;
    a->gigabitSeen = 1;
    // Read ahead of LiteReset, which decides by it whether to reset at all; SetUpMacControl uses
    // it later.
    if ((st = ReadRegister(a, REG_REVISION_WORD, &a->revisionWord))) return st;
    if ((st = LiteReset(a, hwFirst))) return st;
    if (!ChipAnswers(a, kStepChipSecond)) return 1;
    if ((st = TakeAddressAndLtm(a)) || (st = SetUpUsb(a, hwFirst, usbFirst)) || (st = SetUpMacControl(a))) return st;
    if ((st = SetupPhy(a))) {
        WriteEventLog(a->adapterHandle, EVENT_PHY_ACCESS_FAILED);
        return st;
    }
    if (a->PowerManagement != 0 && (st = ProgramWakeFilters(a))) return st;
    // The table must be cleared before SetUpVlan sets its one bit there, or that bit would be
    // lost. The scratch marker comes last, so it is written only when every step before it has
    // succeeded.
    if ((st = ClearVlanTable(a)) || (st = SetUpVlan(a)) || (st = RestoreReceiveFilter(a)) || (st = SetUpChecksums(a)) ||
        (st = WriteRegister(a, REG_SCRATCH, SCRATCH_MARKER)))
        return st;
    a->devicePowerState = 0;
    ClearCorruptReceiveCount(a);
    return 0;
}
