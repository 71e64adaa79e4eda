// The media, link and cable-test commands of the control device.
#include "ethernet/qen1200/windows/ndis6/control/ControlCommands.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"

namespace {
constexpr PhyAddressWord kCableTestControl = 0x4001D;  // page 4, register 29
constexpr PhyAddressWord kCableTestResults[3] = {0x10018, 0x10019, 0x1001A};
constexpr ULONG kCableTestStart = 0x8000;
constexpr int kCableTestPolls = 10;
constexpr ULONG kCableTestWaitUs = 1000000;
constexpr ULONG kCableTestAnswer = BLOCK_DATA + 6;

bool AutoNegotiationPending(const AdapterContext* a) { return a->negotiationWait != 0; }
bool ResetRunning(const AdapterContext* a) { return a->resetState != 0; }

// Steps 3 to 5 of the test; the flags are the caller's.
void RunCableTest(ControlCall& c) {
    AdapterContext* a = c.adapter;
    if (WritePhyRegister(a, kCableTestControl, kCableTestStart) != 0) return;
    for (int poll = 1;; ++poll) {
        ULONG control = 0;
        if (ReadPhyRegister(a, kCableTestControl, &control) != 0) return;
        if (!(control & kCableTestStart)) break;
        NdisMSleep(kCableTestWaitUs);
        if (poll == kCableTestPolls) return;
    }
    ULONG result = 0;
    for (ULONG i = 0; i < 3 && result == 0; ++i) {
        ULONG value = 0;
        result = ReadPhyRegister(a, kCableTestResults[i], &value);
        if (result == 0) BlockPut16(c.block, BLOCK_DATA + 2 * i, USHORT(value));
    }
    if (result != 0) return;
    c.status = LAN_STATUS_SUCCESS;
    c.answer = kCableTestAnswer;
}
}  // namespace

void CmdSetMedia(ControlCall& c) {
    if (c.inLength < BLOCK_DATA + 4) return;  // the mode is a u32 at 16
    const ULONG mode = BlockGet32(c.block, BLOCK_DATA);
    if (SetMediaMode(c.adapter, mode) != 0) return;
    c.status = LAN_STATUS_SUCCESS;
    c.Data()[0] = c.adapter->gigabitSeen && (mode == 1 || mode == 2) ? 1 : 0;
}

void CmdForceLinkDown(ControlCall& c) {
    if (c.inLength < CONTROL_MIN_ANSWER) return;  // the byte at 16
    const bool release = c.Data()[0] != 0;
    const bool forced = TestFlags(c.adapter, FLAG_MEDIA_DISCONNECTED);
    c.status = LAN_STATUS_SUCCESS;
    // Held down until released, also when the link was down already: the watchdog must not
    // report it up when the PHY finds a partner.
    c.adapter->linkForcedDown = release ? 0 : 1;
    if (release != forced) return;
    if (!release) {
        SetFlags(c.adapter, FLAG_MEDIA_DISCONNECTED);
        c.Result(UpdateLinkState(c.adapter));
    } else if (c.adapter->MdioDisable & 1) {
        // Without PHY management there is no PHY to take the link from.
        ClearFlags(c.adapter, FLAG_MEDIA_DISCONNECTED);
        c.Result(UpdateLinkState(c.adapter));
    } else {
        // Released, the link is what the PHY sees: with no cable in it stays down.
        c.Result(ResolveLinkUp(c.adapter));
    }
}

void CmdCableTest(ControlCall& c) {
    AdapterContext* a = c.adapter;
    if (!c.OutHolds(kCableTestAnswer)) return;  // the three results
    if (AutoNegotiationPending(a) || ResetRunning(a) || TestFlags(a, FLAG_INITIALISING)) {
        c.status = LAN_STATUS_BUSY;
        return;
    }
    if (TestFlags(a, FLAG_CABLE_TEST)) return;
    a->linkForcedDown = 1;
    SetFlags(a, FLAG_CABLE_TEST | FLAG_MEDIA_DISCONNECTED);
    UpdateLinkState(a);
    RunCableTest(c);
    // The link stays reported down until LAN_CMD_FORCE_LINK_DOWN releases it.
    ClearFlags(a, FLAG_CABLE_TEST);
}
