#pragma once
// One control command as it runs: the block, its lengths, and the answer being built.
#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"

struct ControlCall {
    AdapterContext* adapter;
    PUCHAR block;  // the system buffer: max(inLength, outLength) bytes
    ULONG inLength;
    ULONG outLength;
    ULONG status;     // LAN_STATUS_*, starts failed
    ULONG answer;     // the answer length, never above outLength
    NTSTATUS result;  // the request's own result

    ULONG Param() const { return BlockGet32(block, BLOCK_PARAM); }
    USHORT Offset() const { return BlockGet16(block, BLOCK_OFFSET); }
    USHORT Length() const { return BlockGet16(block, BLOCK_LENGTH); }
    PUCHAR Data() const { return block + BLOCK_DATA; }
    // The status of a device operation's result (0 success).
    void Result(ULONG operation) { status = operation == 0 ? LAN_STATUS_SUCCESS : LAN_STATUS_FAILED; }
    // Out-length rules: the answer needs this many bytes of output.
    bool OutHolds(ULONG bytes) const { return outLength >= bytes; }
    // The buffer itself (input or output) holds this many bytes.
    bool BufferHolds(ULONG bytes) const { return inLength >= bytes || outLength >= bytes; }
};

using ControlCommandRoutine = void (*)(ControlCall& call);

// Register, PHY, version and adapter-state commands (ControlCommands.cpp).
void CmdNop(ControlCall& c);
void CmdDriverVersion(ControlCall& c);
void CmdRegisterRead(ControlCall& c);
void CmdRegisterWrite(ControlCall& c);
void CmdPhyRead(ControlCall& c);
void CmdPhyWrite(ControlCall& c);
void CmdAdapterDump(ControlCall& c);
void CmdAdapterFlags(ControlCall& c);
void CmdAdapterBitmap(ControlCall& c);
// EEPROM and OTP (ControlMemoryCommands.cpp).
void CmdEepromReadByte(ControlCall& c);
void CmdEepromWriteByte(ControlCall& c);
void CmdEepromRead(ControlCall& c);
void CmdEepromWrite(ControlCall& c);
void CmdEepromCommand(ControlCall& c);
void CmdEepromReload(ControlCall& c);
void CmdOtpReadWord(ControlCall& c);
void CmdOtpWriteWord(ControlCall& c);
void CmdOtpRead(ControlCall& c);
void CmdOtpWrite(ControlCall& c);
void CmdOtpCommand(ControlCall& c);
// Media, link and cable test (ControlLinkCommands.cpp).
void CmdSetMedia(ControlCall& c);
void CmdForceLinkDown(ControlCall& c);
void CmdCableTest(ControlCall& c);
// Statistics and device properties (ControlInfoCommands.cpp).
void CmdStatistics(ControlCall& c);
void CmdDeviceProperty(ControlCall& c);
void CmdUsbPhyStatistics(ControlCall& c);
