// HandleControlCommand: versions, the command modes, the busy rule and the command table.
#include "ethernet/qen1200/windows/ndis6/control/ControlCommands.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {

// Runs one control command for an adapter that the dispatch routine has already chosen and
// referenced. A request passes the version check, the adapter's command mode and the
// command-in-progress flag before its number picks a row of the table; the row's refusal bits are
// then tested and its routine called. The routine reports through the shared ControlCall, from
// which the status word, the answer length and the request's NTSTATUS are taken at the end. Once
// the flag is taken, each path must reach its release, or later commands would find the adapter
// busy.
enum Refusal : UCHAR {
    REFUSE_NONE = 0,
    REFUSE_MODE1 = 1,  // DrvCmdMode 1 is read-only
    REFUSE_MDIO = 2,   // bit 1 of MdioDisable: no PHY management from outside
};

struct CommandRow {
    ControlCommandRoutine routine;
    UCHAR refusals;
};

// Indexed directly by command number, so the rows must keep the order of the LAN_CMD values. A row
// left out at the end would be zero-filled and hold a null routine. CmdDeviceProperty serves four
// rows and reads the command from the block again to tell them apart.
const CommandRow kCommands[LAN_CMD_COUNT] = {
    {CmdNop, REFUSE_NONE},                       // LAN_CMD_NOP
    {CmdEepromReadByte, REFUSE_NONE},            // LAN_CMD_EEPROM_READ_BYTE
    {CmdEepromWriteByte, REFUSE_MODE1},          // LAN_CMD_EEPROM_WRITE_BYTE
    {CmdEepromRead, REFUSE_NONE},                // LAN_CMD_EEPROM_READ
    {CmdEepromWrite, REFUSE_MODE1},              // LAN_CMD_EEPROM_WRITE
    {CmdEepromCommand, REFUSE_MODE1},            // LAN_CMD_EEPROM_COMMAND
    {CmdEepromReload, REFUSE_MODE1},             // LAN_CMD_EEPROM_RELOAD
    {CmdDriverVersion, REFUSE_NONE},             // LAN_CMD_DRIVER_VERSION
    {CmdRegisterRead, REFUSE_NONE},              // LAN_CMD_REG_READ
    {CmdRegisterWrite, REFUSE_MODE1},            // LAN_CMD_REG_WRITE
    {CmdPhyRead, REFUSE_MDIO},                   // LAN_CMD_PHY_READ
    {CmdPhyWrite, REFUSE_MODE1 | REFUSE_MDIO},   // LAN_CMD_PHY_WRITE
    {CmdStatistics, REFUSE_NONE},                // LAN_CMD_STATISTICS
    {CmdAdapterDump, REFUSE_NONE},               // LAN_CMD_ADAPTER_DUMP
    {CmdAdapterFlags, REFUSE_NONE},              // LAN_CMD_ADAPTER_FLAGS
    {CmdSetMedia, REFUSE_MODE1 | REFUSE_MDIO},   // LAN_CMD_SET_MEDIA
    {CmdAdapterBitmap, REFUSE_NONE},             // LAN_CMD_ADAPTER_BITMAP
    {CmdDeviceProperty, REFUSE_NONE},            // LAN_CMD_ADAPTER_LOCATION
    {CmdDeviceProperty, REFUSE_NONE},            // LAN_CMD_ADAPTER_REGISTRY_KEY
    {CmdDeviceProperty, REFUSE_NONE},            // LAN_CMD_ADAPTER_PDO
    {CmdDeviceProperty, REFUSE_NONE},            // LAN_CMD_ADAPTER_PORT
    {CmdOtpReadWord, REFUSE_NONE},               // LAN_CMD_OTP_READ_WORD
    {CmdOtpWriteWord, REFUSE_MODE1},             // LAN_CMD_OTP_WRITE_WORD
    {CmdOtpRead, REFUSE_NONE},                   // LAN_CMD_OTP_READ
    {CmdOtpWrite, REFUSE_MODE1},                 // LAN_CMD_OTP_WRITE
    {CmdOtpCommand, REFUSE_MODE1},               // LAN_CMD_OTP_COMMAND
    {CmdForceLinkDown, REFUSE_MODE1},            // LAN_CMD_FORCE_LINK_DOWN
    {CmdCableTest, REFUSE_MODE1 | REFUSE_MDIO},  // LAN_CMD_CABLE_TEST
    {CmdUsbPhyStatistics, REFUSE_NONE},          // LAN_CMD_USB_PHY_STATISTICS
};

constexpr ULONG kBusyFlags = FLAG_INITIALISING | FLAG_RESET_IN_PROGRESS | FLAG_HALTING | FLAG_DEVICE_GONE |
                             FLAG_NET_DETACHED | FLAG_USB_RECOVERY | FLAG_USB_RECOVERY_DEFERRED | FLAG_HARDWARE_ERROR;
constexpr ULONG kMdioNoOutsideAccess = 0x2;

bool Served(ULONG version) {
    return version == LAN_IOCTL_VERSION || version == LAN_IOCTL_VERSION_2_0 || version == LAN_IOCTL_VERSION_1_2;
}

// Takes the command-in-progress flag, or answers false when the adapter cannot take a command.
bool TakeCommandFlag(AdapterContext* a) {
    // Done before the spin lock is taken, so the lock covers only the test and set of the flag.
    if (TestFlags(a, kBusyFlags) || !CheckChipId(a)) return false;
    NdisAcquireSpinLock(&a->adapterLock);
    // Test and set share one lock hold, so of two simultaneous requests only one gets the flag. A
    // flag guards the command itself because a routine may sleep, as the cable test does, which is
    // not allowed under a spin lock.
    const bool taken = !TestFlags(a, FLAG_CONTROL_COMMAND);
    if (taken) SetFlags(a, FLAG_CONTROL_COMMAND);
    NdisReleaseSpinLock(&a->adapterLock);
    return taken;
}

void ReleaseCommandFlag(AdapterContext* a) {
    NdisAcquireSpinLock(&a->adapterLock);
    ClearFlags(a, FLAG_CONTROL_COMMAND);
    NdisReleaseSpinLock(&a->adapterLock);
}

}  // namespace

NTSTATUS HandleControlCommand(AdapterContext* a, PUCHAR block, ULONG inLength, ULONG outLength, ULONG* answerLength) {
    *answerLength = 0;
    if (!a || !block || inLength < LAN_IOCTL_HEADER_SIZE || outLength < CONTROL_MIN_ANSWER) return STATUS_UNSUCCESSFUL;
    // Starts as a failure with the shortest answer, 17 bytes. A routine that returns early on a
    // bad length therefore needs to set nothing.
    ControlCall c{a, block, inLength, outLength, LAN_STATUS_FAILED, CONTROL_MIN_ANSWER, STATUS_SUCCESS};
    const ULONG version = BlockGet32(block, BLOCK_VERSION);
    const ULONG command = BlockGet32(block, BLOCK_COMMAND);
    // The field held the adapter index on input; the dispatch routine has already used it.
    BlockPut32(block, BLOCK_STATUS, LAN_STATUS_FAILED);
    *answerLength = CONTROL_MIN_ANSWER;
    // The dispatch routine turns away only versions above 2.1. An older unknown one, such as 1.1,
    // ends here and is told 1.2.
    if (!Served(version)) {
        BlockPut32(block, BLOCK_VERSION, LAN_IOCTL_VERSION_1_2);
        BlockPut32(block, BLOCK_STATUS, LAN_STATUS_VERSION_MISMATCH);
        return STATUS_SUCCESS;
    }
    if (a->DrvCmdMode == 0) {
        BlockPut32(block, BLOCK_STATUS, LAN_STATUS_NOT_PERMITTED);
        return STATUS_SUCCESS;
    }
    if (!TakeCommandFlag(a)) {
        BlockPut32(block, BLOCK_STATUS, LAN_STATUS_BUSY);
        return STATUS_SUCCESS;
    }
    // A number past the table calls nothing and keeps LAN_STATUS_FAILED.
    if (command < LAN_CMD_COUNT) {
        const CommandRow& row = kCommands[command];
        // With DrvCmdMode 1 an EEPROM write is refused but a read runs. With MdioDisable 3, 3 & 2
        // is not 0 and a PHY read is refused; with 1 it runs.
        if (((row.refusals & REFUSE_MODE1) && a->DrvCmdMode == 1) ||
            ((row.refusals & REFUSE_MDIO) && (a->MdioDisable & kMdioNoOutsideAccess)))
            c.status = LAN_STATUS_NOT_PERMITTED;
        else
            row.routine(c);
    }
    ReleaseCommandFlag(a);
    // The answer's status word goes last: a command may have used the field's bytes on the way.
    BlockPut32(block, BLOCK_STATUS, c.status);
    *answerLength = c.answer <= outLength ? c.answer : outLength;
    // STATUS_SUCCESS unless the routine replaced it; most command failures show only in the
    // block's status word.
    return c.result;
}
