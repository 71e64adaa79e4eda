// The OTP of the later revisions: one byte at a time through address, data, function and go
// registers.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/EepromOtp.h"

namespace {

// Loads the registers of an operation first, then writes the go register and polls until the busy
// bit clears; after that a read takes the data register and a write the pass/fail register. Blocks
// are loops over single bytes, and words are blocks of four. In this variant *status is 0 on every
// path, so a failure shows only in the return value.
constexpr ULONG kIndexedPolls = 3200;
constexpr ULONG kIndexedBusy = 0x1;
constexpr ULONG kFunctionRead = 1, kFunctionCommand = 4, kTestProgram = 8, kPassed = 2;
constexpr ULONG kFunctionBit = 0x8000;

bool WaitIdle(AdapterContext* a) {
    for (ULONG poll = 0; poll < kIndexedPolls; ++poll) {
        ULONG s = 0;
        // Unlike a busy answer, a failed read ends the wait at once.
        if (ReadRegister(a, REG_OTP_STATUS, &s) != 0) return false;
        if (!(s & kIndexedBusy)) return true;
    }
    return false;
}

bool Address(AdapterContext* a, ULONG offset) {
    // Offset 0x1A5 goes out as high byte 0x01 and low byte 0xA5.
    return WriteRegister(a, REG_OTP_ADDR_HI, offset >> 8) == 0 && WriteRegister(a, REG_OTP_ADDR_LO, offset & 0xFF) == 0;
}

// The offset is checked first so that the subtraction cannot wrap: offset 510 takes length 2 but
// not 3.
bool BlockFits(ULONG offset, ULONG length) { return length != 0 && offset < OTP_SIZE && length <= OTP_SIZE - offset; }

}  // namespace

// Low byte 0x22 selects the windowed set and 0x23 the indexed one; a revisionWord of 0 also means
// indexed.
bool OtpIsWindowed(const AdapterContext* a) { return a->revisionWord != 0 && (a->revisionWord & 0xFF) < 0x23; }

ULONG OtpIndexedReadByte(AdapterContext* a, ULONG offset, UCHAR* byte, ULONG* status) {
    *byte = 0;
    *status = 0;
    if (offset >= OTP_SIZE) return 1;
    ULONG data = 0;
    if (!Address(a, offset) || WriteRegister(a, REG_OTP_FUNCTION, kFunctionRead) != 0 ||
        WriteRegister(a, REG_OTP_GO, 1) != 0 || !WaitIdle(a) || ReadRegister(a, REG_OTP_READ_DATA, &data) != 0)
        return 1;
    *byte = static_cast<UCHAR>(data);
    return 0;
}

ULONG OtpIndexedWriteByte(AdapterContext* a, ULONG offset, UCHAR byte, ULONG* status) {
    *status = 0;
    if (offset >= OTP_SIZE) return 1;
    ULONG result = 0;
    if (!Address(a, offset) || WriteRegister(a, REG_OTP_PROGRAM_DATA, byte) != 0 ||
        WriteRegister(a, REG_OTP_TEST_COMMAND, kTestProgram) != 0 || WriteRegister(a, REG_OTP_GO, 1) != 0 ||
        !WaitIdle(a) || ReadRegister(a, REG_OTP_PASS_FAIL, &result) != 0)
        return 1;
    // Going idle does not prove the byte took; only a low byte of 2 counts as success.
    return (result & 0xFF) == kPassed ? 0 : 1;
}

ULONG OtpIndexedReadBlock(AdapterContext* a, ULONG offset, ULONG length, UCHAR* buffer, ULONG* status) {
    *status = 0;
    if (!BlockFits(offset, length)) return 1;
    for (ULONG i = 0; i < length; ++i)
        if (OtpIndexedReadByte(a, offset + i, &buffer[i], status) != 0) return 1;
    return 0;
}

ULONG OtpIndexedWriteBlock(AdapterContext* a, ULONG offset, ULONG length, const UCHAR* data, ULONG* status) {
    *status = 0;
    if (!BlockFits(offset, length)) return 1;
    // Bytes programmed before a failure are not rolled back.
    for (ULONG i = 0; i < length; ++i)
        if (OtpIndexedWriteByte(a, offset + i, data[i], status) != 0) return 1;
    return 0;
}

// The word's four bytes from the offset must all lie in the OTP.
ULONG OtpIndexedReadWord(AdapterContext* a, ULONG offset, ULONG* word, ULONG* status) {
    *word = 0;
    UCHAR bytes[4] = {};
    // The local array keeps *word at 0 when a read fails halfway. Offset 508 is the last that
    // fits.
    if (OtpIndexedReadBlock(a, offset, 4, bytes, status) != 0) return 1;
    *word = bytes[0] | ULONG{bytes[1]} << 8 | ULONG{bytes[2]} << 16 | ULONG{bytes[3]} << 24;
    return 0;
}

ULONG OtpIndexedWriteWord(AdapterContext* a, ULONG offset, ULONG word, ULONG* status) {
    const UCHAR bytes[4] = {static_cast<UCHAR>(word), static_cast<UCHAR>(word >> 8), static_cast<UCHAR>(word >> 16),
                            static_cast<UCHAR>(word >> 24)};
    return OtpIndexedWriteBlock(a, offset, 4, bytes, status);
}

ULONG OtpIndexedCommand(AdapterContext* a, ULONG word, ULONG* status) {
    *status = 0;
    // Written for any word: OTP_POWER_UP_PROGRAM puts 0 here and, with bit 15 clear, skips the
    // function write below.
    if (WriteRegister(a, REG_OTP_POWER_DOWN, (word & OTP_POWER_DOWN) ? 1 : 0) != 0) return 1;
    if ((word & kFunctionBit) && WriteRegister(a, REG_OTP_FUNCTION, kFunctionCommand) != 0) return 1;
    return WriteRegister(a, REG_OTP_PROGRAM_MODE, 1);
}
