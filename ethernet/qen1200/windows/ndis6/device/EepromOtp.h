#pragma once
// The EEPROM behind the controller's EEPROM command and data registers, and the 512-byte OTP in its
// two register variants. Every call blocks, runs at passive level and answers 0 for success and 1
// for failure. A bad offset or length fails before any register is touched.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG EEPROM_SIZE_MAX = 512;
inline constexpr ULONG OTP_SIZE = 512;

// REG_EEPROM_COMMAND.
inline constexpr ULONG EEPROM_BUSY = 0x80000000u;
inline constexpr ULONG EEPROM_COMMAND_MASK = 0x70000000u;  // bits 28-30
inline constexpr ULONG EEPROM_TIMED_OUT = 0x400;
inline constexpr ULONG EEPROM_LOADED = 0x200;

// OTP command words.
inline constexpr ULONG OTP_POWER_UP_READ = 0x02000000u;
inline constexpr ULONG OTP_POWER_UP_PROGRAM = 0x06000002u;
inline constexpr ULONG OTP_POWER_DOWN = 0x01000000u;

// EEPROM, offsets below 512. On a failed read the byte is 0.
ULONG ReadEepromByte(AdapterContext* adapter, ULONG offset, UCHAR* byte);
ULONG WriteEepromByte(AdapterContext* adapter, ULONG offset, UCHAR byte);
// length at least 1 and offset + length at most 512; stops at the first failed byte.
ULONG ReadEepromBlock(AdapterContext* adapter, ULONG offset, ULONG length, UCHAR* buffer);
// word: a command in bits 28-30 and nothing else.
ULONG IssueEepromCommand(AdapterContext* adapter, ULONG word);
// Reload the configuration from the EEPROM; success only when the controller says it loaded.
ULONG ReloadEeprom(AdapterContext* adapter);

// Which OTP register set the adapter has: the windowed one when revisionWord is not 0 and its low
// byte is below 0x23. Callers ask each time; nothing is cached.
bool OtpIsWindowed(const AdapterContext* adapter);

// OTP. status is 0 unless a windowed operation failed after reading the OTP status register; it
// then holds the status value read last. Failed reads give 0.
// Windowed: words at offsets that are multiples of 4.
ULONG OtpWindowReadByte(AdapterContext* adapter, ULONG offset, UCHAR* byte, ULONG* status);
ULONG OtpWindowReadWord(AdapterContext* adapter, ULONG offset, ULONG* word, ULONG* status);
ULONG OtpWindowReadBlock(AdapterContext* adapter, ULONG offset, ULONG length, UCHAR* buffer, ULONG* status);
// A byte write needs the OTP in programming mode (the last command word) and fails at once otherwise.
ULONG OtpWindowWriteByte(AdapterContext* adapter, ULONG offset, UCHAR byte, ULONG* status);
ULONG OtpWindowWriteWord(AdapterContext* adapter, ULONG offset, ULONG word, ULONG* status);
ULONG OtpWindowWriteBlock(AdapterContext* adapter, ULONG offset, ULONG length, const UCHAR* data, ULONG* status);
ULONG OtpWindowCommand(AdapterContext* adapter, ULONG word, ULONG* status);
// Indexed: a word is the four bytes from the offset (offset + 3 below 512), least significant first.
ULONG OtpIndexedReadByte(AdapterContext* adapter, ULONG offset, UCHAR* byte, ULONG* status);
ULONG OtpIndexedReadWord(AdapterContext* adapter, ULONG offset, ULONG* word, ULONG* status);
ULONG OtpIndexedReadBlock(AdapterContext* adapter, ULONG offset, ULONG length, UCHAR* buffer, ULONG* status);
ULONG OtpIndexedWriteByte(AdapterContext* adapter, ULONG offset, UCHAR byte, ULONG* status);
ULONG OtpIndexedWriteWord(AdapterContext* adapter, ULONG offset, ULONG word, ULONG* status);
ULONG OtpIndexedWriteBlock(AdapterContext* adapter, ULONG offset, ULONG length, const UCHAR* data, ULONG* status);
ULONG OtpIndexedCommand(AdapterContext* adapter, ULONG word, ULONG* status);

// The OTP operations of the adapter's variant (OtpIsWindowed).
inline ULONG OtpReadByte(AdapterContext* a, ULONG offset, UCHAR* value, ULONG* status) {
    return OtpIsWindowed(a) ? OtpWindowReadByte(a, offset, value, status)
                            : OtpIndexedReadByte(a, offset, value, status);
}
inline ULONG OtpWriteByte(AdapterContext* a, ULONG offset, UCHAR value, ULONG* status) {
    return OtpIsWindowed(a) ? OtpWindowWriteByte(a, offset, value, status)
                            : OtpIndexedWriteByte(a, offset, value, status);
}
inline ULONG OtpReadBlock(AdapterContext* a, ULONG offset, ULONG length, PUCHAR data, ULONG* status) {
    return OtpIsWindowed(a) ? OtpWindowReadBlock(a, offset, length, data, status)
                            : OtpIndexedReadBlock(a, offset, length, data, status);
}
inline ULONG OtpWriteBlock(AdapterContext* a, ULONG offset, ULONG length, const UCHAR* data, ULONG* status) {
    return OtpIsWindowed(a) ? OtpWindowWriteBlock(a, offset, length, data, status)
                            : OtpIndexedWriteBlock(a, offset, length, data, status);
}
inline ULONG OtpCommand(AdapterContext* a, ULONG word, ULONG* status) {
    return OtpIsWindowed(a) ? OtpWindowCommand(a, word, status) : OtpIndexedCommand(a, word, status);
}
