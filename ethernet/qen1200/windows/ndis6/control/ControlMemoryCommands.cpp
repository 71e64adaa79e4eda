// The EEPROM and OTP commands of the control device: their length rules, then the operations.
#include "ethernet/qen1200/windows/ndis6/control/ControlCommands.h"
#include "ethernet/qen1200/windows/ndis6/device/EepromOtp.h"

namespace {
constexpr ULONG kMemorySize = EEPROM_SIZE_MAX;

bool InMemory(ULONG offset, ULONG length) {
    return length >= 1 && offset < kMemorySize && offset + length <= kMemorySize;
}

// A failed OTP operation leaves its status word at 16 where the buffer holds it.
void OtpResult(ControlCall& c, ULONG result, ULONG otpStatus) {
    c.Result(result);
    if (result != 0 && c.BufferHolds(BLOCK_DATA + 4)) BlockPut32(c.block, BLOCK_DATA, otpStatus);
}
}  // namespace

void CmdEepromReadByte(ControlCall& c) {
    if (!c.OutHolds(CONTROL_MIN_ANSWER)) return;
    UCHAR value = 0;
    c.Result(ReadEepromByte(c.adapter, c.Offset(), &value));
    c.Data()[0] = value;
}

void CmdEepromWriteByte(ControlCall& c) {
    if (c.inLength != CONTROL_MIN_ANSWER) return;
    c.Result(WriteEepromByte(c.adapter, c.Offset(), c.Data()[0]));
}

void CmdEepromRead(ControlCall& c) {
    const ULONG length = c.Length();
    if (!c.OutHolds(BLOCK_DATA + length)) return;
    c.answer = BLOCK_DATA + length;
    if (length == 0) return;
    // The answer is its whole length even when the read fails: nothing of the buffer's old content
    // may go back with it.
    NdisZeroMemory(c.Data(), length);
    c.Result(ReadEepromBlock(c.adapter, c.Offset(), length, c.Data()));
}

void CmdEepromWrite(ControlCall& c) {
    const ULONG offset = c.Offset(), length = c.Length();
    if (c.inLength != BLOCK_DATA + length || !InMemory(offset, length)) return;
    ULONG result = 0;
    for (ULONG i = 0; i < length && result == 0; ++i) result = WriteEepromByte(c.adapter, offset + i, c.Data()[i]);
    c.Result(result);
}

void CmdEepromCommand(ControlCall& c) {
    if (c.inLength != CONTROL_MIN_ANSWER) return;
    c.Result(IssueEepromCommand(c.adapter, c.Param()));
}

void CmdEepromReload(ControlCall& c) {
    if (c.inLength != CONTROL_MIN_ANSWER) return;
    c.Result(ReloadEeprom(c.adapter));
}

// The word commands move the one byte their lengths carry.
void CmdOtpReadWord(ControlCall& c) {
    if (!c.OutHolds(CONTROL_MIN_ANSWER)) return;
    UCHAR value = 0;
    ULONG otpStatus = 0;
    const ULONG result = OtpReadByte(c.adapter, c.Offset(), &value, &otpStatus);
    c.Data()[0] = value;
    OtpResult(c, result, otpStatus);
}

void CmdOtpWriteWord(ControlCall& c) {
    if (c.inLength != CONTROL_MIN_ANSWER) return;
    ULONG otpStatus = 0;
    OtpResult(c, OtpWriteByte(c.adapter, c.Offset(), c.Data()[0], &otpStatus), otpStatus);
}

void CmdOtpRead(ControlCall& c) {
    const ULONG length = c.Length();
    if (!c.OutHolds(BLOCK_DATA + length)) return;
    c.answer = BLOCK_DATA + length;
    NdisZeroMemory(c.Data(), length);  // as for the EEPROM read
    ULONG otpStatus = 0;
    OtpResult(c, OtpReadBlock(c.adapter, c.Offset(), length, c.Data(), &otpStatus), otpStatus);
}

void CmdOtpWrite(ControlCall& c) {
    const ULONG length = c.Length();
    if (c.inLength != BLOCK_DATA + length) return;
    ULONG otpStatus = 0;
    OtpResult(c, OtpWriteBlock(c.adapter, c.Offset(), length, c.Data(), &otpStatus), otpStatus);
}

void CmdOtpCommand(ControlCall& c) {
    if (c.inLength != CONTROL_MIN_ANSWER) return;
    ULONG otpStatus = 0;
    OtpResult(c, OtpCommand(c.adapter, c.Param(), &otpStatus), otpStatus);
}
