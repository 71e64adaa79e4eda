// The OTP of the earlier revisions: a command word register, a status register, and the memory as
// 128 little-endian words from REG_OTP_WINDOW_DATA.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/EepromOtp.h"

namespace {

constexpr ULONG kWindowPolls = 13000;
constexpr ULONG kWindowBusy = 0x1, kMode1 = 0x2, kMode2 = 0x4, kDone = 0x80, kErrors = 0xF00;
constexpr ULONG kModeQBit = 0x8000;
constexpr ULONG kForce25 = 0x02000000u, kForce26 = 0x04000000u;

// Reads the status until done(status) holds with the busy bit clear; *last keeps the last value
// read. False when a read fails or the reads run out.
template <typename Done>
bool PollStatus(AdapterContext* a, Done done, ULONG* last, bool* readOne) {
    for (ULONG poll = 0; poll < kWindowPolls; ++poll) {
        ULONG s = 0;
        if (ReadRegister(a, REG_OTP_WINDOW_STATUS, &s) != 0) return false;
        *last = s;
        *readOne = true;
        if (!(s & kWindowBusy) && done(s)) return true;
    }
    return false;
}

// The mode's completed word and the status condition that ends it; false for a word with no mode.
bool ModeOf(ULONG word, ULONG* completed, bool (**done)(ULONG)) {
    *completed = word;
    if (word & OTP_POWER_DOWN) {
        *done = [](ULONG s) { return !(s & (kMode1 | kMode2)); };
    } else if (word & kModeQBit) {
        *done = [](ULONG s) { return (s & (kMode1 | kMode2)) != 0; };
    } else {
        switch (word & 7) {
            case 0:
                *completed |= kForce25;
                *done = [](ULONG s) { return (s & kMode2) != 0; };
                break;
            case 1:
                *completed |= kForce26;
                *done = [](ULONG s) { return (s & (kMode1 | kDone)) != 0; };
                break;
            case 2:
                *completed |= kForce25 | kForce26;
                *done = [](ULONG s) { return (s & kMode2) && (s & (kMode1 | kDone)); };
                break;
            case 4:
            case 5:
                *done = [](ULONG) { return true; };
                break;
            default:
                return false;
        }
    }
    return true;
}

// Programming mode: no power-down, no mode Q, bits 0-2 = 2.
bool IsProgrammingMode(ULONG word) { return !(word & (OTP_POWER_DOWN | kModeQBit)) && (word & 7) == 2; }

USHORT WordRegister(ULONG offset) { return static_cast<USHORT>(REG_OTP_WINDOW_DATA + offset); }

}  // namespace

ULONG OtpWindowReadWord(AdapterContext* a, ULONG offset, ULONG* word, ULONG* status) {
    *word = 0;
    *status = 0;
    if (offset >= OTP_SIZE || offset % 4) return 1;
    ULONG value = 0, last = 0;
    bool readOne = false;
    const bool dataOk = ReadRegister(a, WordRegister(offset), &value) == 0;
    if (dataOk &&
        PollStatus(
            a, [](ULONG) { return true; }, &last, &readOne) &&
        !(last & kErrors)) {
        *word = value;
        return 0;
    }
    if (readOne) *status = last;
    WriteRegister(a, REG_OTP_WINDOW_STATUS, 0);
    return 1;
}

ULONG OtpWindowReadByte(AdapterContext* a, ULONG offset, UCHAR* byte, ULONG* status) {
    *byte = 0;
    *status = 0;
    if (offset >= OTP_SIZE) return 1;
    ULONG word = 0;
    if (OtpWindowReadWord(a, offset & ~3u, &word, status) != 0) return 1;
    *byte = static_cast<UCHAR>(word >> (8 * (offset & 3)));
    return 0;
}

ULONG OtpWindowReadBlock(AdapterContext* a, ULONG offset, ULONG length, UCHAR* buffer, ULONG* status) {
    *status = 0;
    if (length == 0 || offset >= OTP_SIZE || length > OTP_SIZE - offset) return 1;
    for (ULONG i = 0; i < length;) {
        const ULONG at = offset + i, base = at & ~3u, skip = at - base;
        ULONG word = 0;
        if (OtpWindowReadWord(a, base, &word, status) != 0) return 1;
        for (ULONG b = skip; b < 4 && i < length; ++b, ++i) buffer[i] = static_cast<UCHAR>(word >> (8 * b));
    }
    return 0;
}

ULONG OtpWindowWriteWord(AdapterContext* a, ULONG offset, ULONG word, ULONG* status) {
    *status = 0;
    if (offset >= OTP_SIZE || offset % 4) return 1;
    ULONG last = 0;
    bool readOne = false;
    const bool ok = WriteRegister(a, WordRegister(offset), word) == 0 &&
                    PollStatus(
                        a, [](ULONG s) { return (s & kDone) != 0; }, &last, &readOne) &&
                    !(last & kErrors);
    const ULONG cleared = WriteRegister(a, REG_OTP_WINDOW_STATUS, kDone);
    if (ok) return cleared;
    if (readOne) *status = last;
    return 1;
}

ULONG OtpWindowCommand(AdapterContext* a, ULONG word, ULONG* status) {
    *status = 0;
    ULONG completed = 0;
    bool (*done)(ULONG) = nullptr;
    bool ok = false;
    if (ModeOf(word, &completed, &done) && WriteRegister(a, REG_OTP_WINDOW_CONTROL, completed) == 0) {
        ULONG last = 0;
        bool readOne = false;
        ok = PollStatus(a, done, &last, &readOne) && !(last & kErrors);
        if (!ok && readOne) *status = last;
    }
    // As after a word write, a status that could not be cleared fails the command: a stale done bit
    // would end the next wait early.
    const ULONG cleared = WriteRegister(a, REG_OTP_WINDOW_STATUS, kDone);
    return ok ? cleared : 1;
}

// A read-modify-write of the byte's word. The word is read in reading mode and written back in the
// programming mode the OTP was in; an OTP in any other mode is refused before anything changes.
ULONG OtpWindowWriteByte(AdapterContext* a, ULONG offset, UCHAR byte, ULONG* status) {
    *status = 0;
    if (offset >= OTP_SIZE) return 1;
    ULONG control = 0, word = 0;
    if (ReadRegister(a, REG_OTP_WINDOW_CONTROL, &control) != 0 || !IsProgrammingMode(control)) return 1;
    if (OtpWindowCommand(a, OTP_POWER_UP_READ, status) != 0 || OtpWindowReadWord(a, offset & ~3u, &word, status) != 0)
        return 1;
    const ULONG shift = 8 * (offset & 3);
    word = (word & ~(0xFFu << shift)) | ULONG{byte} << shift;
    if (OtpWindowCommand(a, control, status) != 0) return 1;
    return OtpWindowWriteWord(a, offset & ~3u, word, status);
}

ULONG OtpWindowWriteBlock(AdapterContext* a, ULONG offset, ULONG length, const UCHAR* data, ULONG* status) {
    *status = 0;
    if (length == 0 || offset >= OTP_SIZE || length > OTP_SIZE - offset) return 1;
    for (ULONG i = 0; i < length;) {
        const ULONG at = offset + i;
        if (at % 4 == 0 && length - i >= 4) {
            const ULONG word = data[i] | ULONG{data[i + 1]} << 8 | ULONG{data[i + 2]} << 16 | ULONG{data[i + 3]} << 24;
            if (OtpWindowWriteWord(a, at, word, status) != 0) return 1;
            i += 4;
        } else {
            if (OtpWindowWriteByte(a, at, data[i], status) != 0) return 1;
            ++i;
        }
    }
    return 0;
}
