// Command words with the polled status word, the commands that take a block from RAM, OTP through
// RAM, and running a routine in the hub.
#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"

namespace {
uint8_t High(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t Low(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

int32_t Refused(const char* operation, unsigned count) {
    WriteLog(1, "CVsmAccessImpl::%s : count %u out of range\n", operation, count);
    return VSM_E_INVALIDARG;
}
}  // namespace

// Only the poll sleeps count towards boundMs; firstMs and the time the reads take come on top.
// With pollMs 10 and boundMs 1000, a command that stays busy is read 100 times before the
// time-out.
int32_t CVsmAccessImpl::WaitForCommand(uint32_t firstMs, uint32_t pollMs, uint32_t boundMs) {
    if (firstMs) Sleep(firstMs);
    uint32_t elapsed = 0;
    uint16_t status = 0xFFFF;
    // The status changes while the command runs, so two reads may rightly differ. Without the mark
    // a writing command would take that for a disagreement and stop its writes.
    const ReadMark poll(ReadTrust::Poll);
    for (;;) {
        const int32_t hr = ReadStatusWord(0, &status);
        if (hr != 0) return hr;
        const VsmStatusWord word{status};
        if (word.Done()) return 0;
        Sleep(pollMs);
        elapsed += pollMs;
        if (word.DeviceError()) return -static_cast<int32_t>(status);
        if (elapsed < boundMs) continue;
        // Still 0 at the bound: the command never started, which is no success either.
        return status > 1000 ? -static_cast<int32_t>(status) : VSM_E_TIMEOUT;
    }
}

// Without wait, 0 says only that the command word was written, not that the command ran or
// succeeded.
int32_t CVsmAccessImpl::SendCommand(uint16_t code, bool wait) {
    const int32_t hr = WriteCommandWord(code, 0);
    if (hr != 0 || !wait) return hr;
    return WaitForCommand(0, 1, 3000);
}

// Stages the block, writes the command word, polls until done and then fetches the result from
// RAM. A null result makes it a write: the block is sent once, no RAM is read and *got keeps the
// caller's value. For a read, 0 alone does not prove a full answer, so callers also compare *got
// with their count.
int32_t CVsmAccessImpl::BlockCommand(uint16_t code, const uint8_t* block, uint16_t blockLength, uint32_t firstMs,
                                     uint32_t pollMs, uint32_t boundMs, uint16_t resultOffset, uint8_t* result,
                                     uint16_t resultCount, int32_t* got) {
    int32_t hr = 0;
    const auto exchange = [&](uint8_t* into) {
        // A read's block is read back before its command runs: one garbled on its way would run
        // another command, and a read turned into a write changes what it was to read, so that
        // both answers agree. What a write changes is judged by what reads back after it.
        if (into) {
            if (const int32_t staged = WriteRamVerified(0, block, blockLength); staged != 0) return staged;
        } else if (const int32_t written = WriteRam(0, block, blockLength); written != blockLength) {
            return written;
        }
        hr = WriteCommandWord(code, 0);
        if (hr != 0) return hr;
        hr = WaitForCommand(firstMs, pollMs, boundMs);
        if (hr != 0 || !into) return hr;
        *got = ReadRam(resultOffset, into, resultCount);
        return 0;
    };
    if (!result) return exchange(nullptr);
    // The answer stays in RAM only until the next command: a read is the whole exchange again.
    const Moved read = ExchangeAtFloor(std::span<uint8_t>(result, resultCount), [&](std::span<uint8_t> into) {
        // Kept outside the lambda because a Moved carries only the kind of fault, not the code of
        // the step that failed.
        hr = exchange(into.data());
        return hr == 0 && *got == resultCount ? Moved(resultCount) : Moved::Fault(ReadFault::Failed);
    });
    // Both exchanges ended with hr 0 when their answers differ, so returning hr would report
    // success.
    if (read.fault() == ReadFault::Disagreed) return VSM_E_FAIL;
    // A short RAM read leaves its count in *got for the caller to tell.
    return hr;
}

// The block is direction, count, address high, address low, then the data. Writing 2 bytes to
// 0x1234 sends 6 bytes with 0x12 and 0x34 at offsets 2 and 3; a read sends the 4 header bytes and
// takes its answer from RAM offset 4, where a write has its data.
int32_t CVsmAccessImpl::RegisterAccess(uint16_t address, uint8_t direction, uint8_t* buffer, uint8_t count) {
    if (count > kVsmMaxBlockCount) return Refused("RegisterAccess", count);
    if (count && !buffer) return VSM_E_INVALIDARG;
    uint8_t block[4 + kVsmMaxBlockCount] = {direction, count, High(address), Low(address)};
    const bool read = direction == kVsmRead;
    if (!read && count) std::memcpy(block + 4, buffer, count);
    int32_t got = 0;
    const int32_t hr = BlockCommand(VSM_CMD_REG_ACCESS, block, static_cast<uint16_t>(read ? 4 : 4 + count), 0, 10, 1000,
                                    4, read ? buffer : nullptr, count, &got);
    if (hr != 0 || !read) return hr;
    // got may be a short count or the RAM read's error code; both become the one failure.
    return got < count ? VSM_E_FAIL : 0;
}

// Works as RegisterAccess does, but the address is one byte: the header is 3 bytes long, and data
// and answer start at offset 3.
int32_t CVsmAccessImpl::DataAccess(uint8_t address, uint8_t direction, uint8_t* buffer, uint8_t count) {
    if (count > kVsmMaxBlockCount) return Refused("DataAccess", count);
    if (count && !buffer) return VSM_E_INVALIDARG;
    uint8_t block[3 + kVsmMaxBlockCount] = {direction, count, address};
    const bool read = direction == kVsmRead;
    if (!read && count) std::memcpy(block + 3, buffer, count);
    int32_t got = 0;
    const int32_t hr = BlockCommand(VSM_CMD_DATA_ACCESS, block, static_cast<uint16_t>(read ? 3 : 3 + count), 0, 1, 1000,
                                    3, read ? buffer : nullptr, count, &got);
    if (hr != 0 || !read) return hr;
    return got < count ? VSM_E_FAIL : 0;
}

// The block has no count byte. A write sends 3 bytes with the value at offset 2; a read sends only
// the first 2 and finds its byte at that same offset.
int32_t CVsmAccessImpl::ByteAccess(uint8_t address, uint8_t direction, uint8_t* byte) {
    if (!byte) return VSM_E_INVALIDARG;
    const bool read = direction == kVsmRead;
    const uint8_t block[3] = {direction, address, read ? uint8_t{0} : *byte};
    int32_t got = 0;
    const int32_t hr =
        BlockCommand(VSM_CMD_BYTE_ACCESS, block, read ? 2 : 3, 0, 1, 1000, 2, read ? byte : nullptr, 1, &got);
    if (hr != 0 || !read) return hr;
    return got < 1 ? -1 : 0;
}

// The block never holds data, so no limit on count is needed here: all 255 values of a byte fit
// the header.
int32_t CVsmAccessImpl::BlockRead(uint16_t address, uint8_t* buffer, uint8_t count) {
    if (count && !buffer) return VSM_E_INVALIDARG;
    const uint8_t block[4] = {0, count, High(address), Low(address)};
    int32_t got = 0;
    const int32_t hr = BlockCommand(VSM_CMD_BLOCK_READ, block, 4, 0, 1, 1000, 4, buffer, count, &got);
    if (hr != 0) return hr;
    return got < count ? got : 0;
}

// count must not exceed kVsmMaxVerifiedWrite, the size of the stack buffer. ProgramOtpFromRam and
// Execute check this first, and BlockCommand comes here only for reads, whose blocks are at most 4
// bytes.
int32_t CVsmAccessImpl::WriteRamVerified(uint16_t ramOffset, const uint8_t* data, uint16_t count) {
    int32_t n = WriteRam(ramOffset, data, count);
    if (n != count) return n;
    uint8_t readBack[kVsmMaxVerifiedWrite] = {};
    const ReadMark checked(ReadTrust::CheckedByValue);
    n = ReadRam(ramOffset, readBack, count);
    if (n != count) return n;
    return std::memcmp(readBack, data, count) == 0 ? 0 : VSM_E_FAIL;
}

int32_t CVsmAccessImpl::ProgramOtpFromRam(uint16_t ramOffset, const uint8_t* data, uint16_t count) {
    if (count > kVsmMaxVerifiedWrite) return Refused("ProgramOtpFromRam", count);
    if (count && !data) return VSM_E_INVALIDARG;
    const int32_t hr = WriteRamVerified(ramOffset, data, count);
    if (hr != 0) return hr;
    // Goes out only after the RAM was seen to match, since one-time memory cannot be restored. The
    // word carries neither offset nor count: these only place the data in RAM.
    const int32_t sent = WriteCommandWord(VSM_CMD_OTP_PROGRAM, 0);
    if (sent != 0) return sent;
    return WaitForCommand(10, 10, 3000);
}

// Success returns count, not 0 as in the neighbouring methods. The buffer is zeroed first so that
// a failure before the RAM read leaves no old bytes in it. After a disagreement it still holds the
// first answer, so the contents count only when the result equals count.
int32_t CVsmAccessImpl::ReadOtpToRam(uint16_t ramOffset, uint8_t* buffer, uint16_t count) {
    if (count && !buffer) return VSM_E_INVALIDARG;
    if (count) std::memset(buffer, 0, count);
    // The RAM holds the area only after the command: a read is the whole exchange again.
    int32_t result = 0;
    const Moved read = ExchangeAtFloor(std::span<uint8_t>(buffer, count), [&](std::span<uint8_t> into) {
        result = WriteCommandWord(VSM_CMD_OTP_READ, 0);
        if (result == 0) result = WaitForCommand(1, 20, 1000);
        if (result != 0) return Moved::Fault(ReadFault::Failed);
        result = ReadRam(ramOffset, into.data(), count);
        return result == count ? Moved(count) : Moved::Fault(ReadFault::Failed);
    });
    if (read) return count;
    // result is the code of the failed step or the RAM read's short count. After a disagreement it
    // equals count, which would look like success.
    return read.fault() == ReadFault::Disagreed ? VSM_E_FAIL : result;
}

// The order matters: the routine's bytes are checked in RAM, then count goes to word 2 and
// argument to word 1, and the command in word 0 comes last because it starts the run. A failed
// step ends the sequence before that start.
int32_t CVsmAccessImpl::Execute(const uint8_t* data, uint16_t count, uint16_t argument, uint32_t boundMs) {
    if (count > kVsmMaxVerifiedWrite) return Refused("Execute", count);
    if (count && !data) return VSM_E_INVALIDARG;
    int32_t hr = WriteRamVerified(0, data, count);
    if (hr != 0) return hr;
    if ((hr = WriteCommandWord(count, 2)) != 0) return hr;
    if ((hr = WriteCommandWord(argument, 1)) != 0) return hr;
    if ((hr = WriteCommandWord(VSM_CMD_EXECUTE, 0)) != 0) return hr;
    // With boundMs 0 nothing is polled, and 0 means only that the start was sent.
    return boundMs ? WaitForCommand(1, 10, boundMs) : 0;
}

// The status is not polled, so 0 tells that the command word was written, not that the reboot took
// place.
int32_t CVsmAccessImpl::RebootToDfu() { return WriteCommandWord(VSM_CMD_REBOOT_DFU, 0); }

// Also returns without polling; a caller that depends on the command's end has to wait for it
// separately.
int32_t CVsmAccessImpl::PostProgram() { return WriteCommandWord(VSM_CMD_POST_PROGRAM, 0); }
