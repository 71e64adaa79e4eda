// Indirect access to the controller's data-port RAM 1: the VLAN table (words 0-127) and the
// multicast hash (words 128-143).
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {

// Moves single words in and out of the controller's RAM in a fixed order: select the RAM, set the
// address, supply the data for a write, issue the command. Each command is followed by a poll for
// the ready bit, so a read fetches its data only after the controller has finished. No lock is
// taken here, so callers must keep two accesses from overlapping.
constexpr ULONG kRam1 = 1;
constexpr ULONG kLowWords = 128, kHighWords = 16;
constexpr ULONG kReadyPolls = 11;
constexpr ULONG kCommandRead = 0, kCommandWrite = 1;

ULONG WaitReady(AdapterContext* a) {
    // A failed register read only uses up one of the eleven polls; it does not end the wait.
    for (ULONG poll = 0; poll < kReadyPolls; ++poll) {
        ULONG select = 0;
        if (ReadRegister(a, REG_DATAPORT_SELECT, &select) == 0 && (select & DATAPORT_READY)) return 0;
    }
    return 1;
}

ULONG WriteWord(AdapterContext* a, ULONG address, ULONG value) {
    // Both are attempted; either failing fails the call.
    const ULONG addressFailed = WriteRegister(a, REG_DATAPORT_ADDRESS, address);
    const ULONG dataFailed = WriteRegister(a, REG_DATAPORT_DATA, value);
    if (addressFailed || dataFailed) return 1;
    // The command acts on the address and data already loaded, so it comes last.
    if (WriteRegister(a, REG_DATAPORT_COMMAND, kCommandWrite) != 0) return 1;
    return WaitReady(a);
}

}  // namespace

ULONG ReadDataPort(AdapterContext* a, ULONG index, ULONG* value) {
    *value = 0;
    if (WriteRegister(a, REG_DATAPORT_SELECT, kRam1) != 0) return 1;
    if ((index & 0x3FFF) >= kLowWords) return 1;
    if (WriteRegister(a, REG_DATAPORT_ADDRESS, index) != 0 ||
        WriteRegister(a, REG_DATAPORT_COMMAND, kCommandRead) != 0 || WaitReady(a) != 0)
        return 1;
    return ReadRegister(a, REG_DATAPORT_DATA, value);
}

ULONG WriteDataPort(AdapterContext* a, ULONG index, ULONG value) {
    if (WriteRegister(a, REG_DATAPORT_SELECT, kRam1) != 0) return 1;
    if (index >= kLowWords) return 1;
    return WriteWord(a, index, value);
}

ULONG WriteDataPortHigh(AdapterContext* a, ULONG index, ULONG value) {
    if (WriteRegister(a, REG_DATAPORT_SELECT, kRam1) != 0) return 1;
    if (index >= kHighWords) return 1;
    // Index 3, for instance, lands on word 131.
    return WriteWord(a, kLowWords + index, value);
}
