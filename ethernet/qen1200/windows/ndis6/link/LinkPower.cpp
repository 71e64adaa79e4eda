// The USB link-power settings that follow the Ethernet link: U1/U2 initiation and the LTM values.
#include "ethernet/qen1200/windows/ndis6/link/LinkPower.h"

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/MacBringUp.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"

namespace {

constexpr ULONG kU1Initiate = 1u << 10, kU2Initiate = 1u << 12;
constexpr ULONG kUsbStatusLinkChange = 0x20;
// Microseconds, used when no exit latency could be read from the device.
constexpr ULONG kLinkDownLatency = 500000, kGigLatency = 125, kSlowLatency = 10000;

USHORT High(ULONG v) { return static_cast<USHORT>(v >> 16); }
USHORT Low(ULONG v) { return static_cast<USHORT>(v); }

}  // namespace

// The value less the latency, in the value's own scale; a latency beyond the value gives 0 in that
// scale rather than a difference that wraps into the other half of the register.
USHORT LtmLatencyValue(USHORT v, ULONG latencyUs) {
    // Shifts that turn a value into nanoseconds: one unit is 1024 ns at scale 1, 32768 ns at scale
    // 2 and 1048576 ns at scale 3.
    static const ULONG kShift[4] = {0, 10, 15, 20};
    const ULONG scale = (v >> 10) & 3;
    // A value with scale 0 is replaced by this constant, whatever the latency.
    if (scale == 0) return 0x7E8;
    const unsigned long long t = static_cast<unsigned long long>(latencyUs) * 1000;
    const unsigned long long total = static_cast<unsigned long long>(v & 0x3FF) << kShift[scale];
    if (total == t) return 0x400;
    // Rounds down to whole units: 0x864 is 100 units at scale 2, or 3276800 ns; less 125 us that
    // leaves 96 units, giving 0x860.
    const ULONG left = total > t ? static_cast<ULONG>((total - t) >> kShift[scale]) & 0x3FF : 0;
    return static_cast<USHORT>(scale << 10 | left);
}

ULONG UpdateLinkPowerSettings(AdapterContext* a) {
    if (a->usbSpeed != USB_SPEED_SUPER) return 0;
    const bool linkUp = !TestFlags(a, FLAG_MEDIA_DISCONNECTED);
    const bool gig = linkUp && (a->linkSpeed == LINK_SPEED_1000_MASTER || a->linkSpeed == LINK_SPEED_1000_SLAVE);
    // The register is left alone unless one setting is above 1. U1 initiation is only ever set
    // here. U2InitiateEn 2 clears the U2 bit on a gigabit link and sets it otherwise, while 1
    // keeps the bit on gigabit.
    if (a->U1InitiateEn > 1 || a->U2InitiateEn > 1) {
        ULONG c = 0;
        if (ULONG st = ReadRegister(a, REG_USB_CONFIG1, &c)) return st;
        if (a->U1InitiateEn != 0) c |= kU1Initiate;
        if (gig) {
            if (a->U2InitiateEn != 1) c &= ~kU2Initiate;
        } else if (a->U2InitiateEn != 0) {
            c |= kU2Initiate;
        }
        if (ULONG st = WriteRegister(a, REG_USB_CONFIG1, c)) return st;
    }
    if (ULONG st = WriteRegister(a, REG_USB_STATUS, kUsbStatusLinkChange)) return st;
    if (!a->ltmActive || !(a->u1State == 1 || a->U2SupportEn == 1)) return 0;

    ULONG u1 = 0, u2 = 0;
    // A failed read is not passed on; it only makes the code below choose another latency.
    const bool haveU1 = a->u1State == 1 && ReadRegister(a, REG_U1_EXIT_LATENCY, &u1) == 0;
    const bool haveU2 = a->u2State == 1 && ReadRegister(a, REG_U2_EXIT_LATENCY, &u2) == 0;
    u1 &= 0xFF;
    u2 &= 0xFFFF;
    const ULONG* v = a->ltmValues;
    // Slower links prefer the U2 latency, then U1, then the default; gigabit considers U1 only.
    const ULONG slow = haveU2 ? u2 : haveU1 ? u1 : kSlowLatency;
    // These writes are best effort: a failed one leaves the previous value in force.
    if (!linkUp) {
        const ULONG e = haveU2 ? u2 : haveU1 ? u1 : kLinkDownLatency;
        WriteRegister(a, REG_LTM_BELT_IDLE0,
                      ULONG{LtmLatencyValue(High(v[0]), e)} << 16 | LtmLatencyValue(Low(v[0]), e));
        WriteRegister(a, REG_LTM_BELT_IDLE1, LtmLatencyValue(Low(v[1]), e));
    } else if (gig) {
        // The subtraction starts from the stored ltmValues, not from the register, so repeated
        // link changes do not subtract the latency twice. Only the upper halves change at this
        // speed.
        const ULONG f = haveU1 ? u1 : kGigLatency;
        WriteRegister(a, REG_LTM_BELT_IDLE0, ULONG{LtmLatencyValue(High(v[0]), f)} << 16 | Low(v[0]));
        WriteRegister(a, REG_LTM_BELT_ACT0, ULONG{LtmLatencyValue(High(v[2]), f)} << 16 | Low(v[2]));
    } else if (a->linkSpeed == LINK_SPEED_100) {
        WriteRegister(a, REG_LTM_BELT_IDLE0, (v[0] & 0xFFFF0000u) | LtmLatencyValue(Low(v[0]), slow));
        WriteRegister(a, REG_LTM_BELT_ACT0, (v[2] & 0xFFFF0000u) | LtmLatencyValue(Low(v[2]), slow));
    } else if (a->linkSpeed == LINK_SPEED_10) {
        WriteRegister(a, REG_LTM_BELT_IDLE1, LtmLatencyValue(Low(v[1]), slow));
        WriteRegister(a, REG_LTM_BELT_ACT1, LtmLatencyValue(Low(v[3]), slow));
    }
    return 0;
}
