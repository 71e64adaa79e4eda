// SPI flash commands, each carried in a transfer block (command 0x8003) in the hub's RAM.
#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"

namespace {
constexpr uint8_t kOpWriteStatus = 0x01;
constexpr uint8_t kOpPageProgram = 0x02;
constexpr uint8_t kOpReadStatus = 0x05;
constexpr uint8_t kOpWriteEnable = 0x06;
constexpr uint8_t kOpFastRead = 0x0B;
constexpr uint8_t kOpJedecId = 0x9F;
constexpr uint8_t kOpChipErase = 0xC7;
constexpr uint8_t kOpSectorErase = 0xD7;
constexpr uint8_t kOpBlockErase = 0xD8;
// One byte of direction, one of command length, eight for the command and two for the data length:
// 1 + 1 + 8 + 2 = 12, which is where the data begins.
constexpr uint16_t kSpiHeader = 12;
constexpr int kFastReadAttempts = 4;

// The opcode and the 24-bit address, most significant byte first.
void AddressCommand(uint8_t op, uint32_t address, uint8_t* command) {
    // Only the low 24 bits travel: 0x012345 goes out as 01 23 45, and bits 24 to 31 are dropped
    // without an error.
    command[0] = op;
    command[1] = static_cast<uint8_t>(address >> 16);
    command[2] = static_cast<uint8_t>(address >> 8);
    command[3] = static_cast<uint8_t>(address);
}
}  // namespace

int32_t CVsmAccessImpl::SpiTransfer(const uint8_t* command, uint8_t commandLength, uint8_t direction, uint8_t* data,
                                    uint16_t dataLength) {
    // These limits keep the fixed layout below intact: a ninth command byte would land on the
    // length field at byte 10, and more than 1024 data bytes would run past the end of the block.
    if (commandLength > kVsmMaxSpiCommand || dataLength > kVsmMaxSpiData || (commandLength && !command) ||
        (dataLength && !data)) {
        WriteLog(1, "CVsmAccessImpl::SpiTransfer : command %u or data %u bytes out of range\n",
                 static_cast<unsigned>(commandLength), static_cast<unsigned>(dataLength));
        return VSM_E_INVALIDARG;
    }
    // The rest of the block starts as zero, so command bytes past commandLength go out as 0.
    uint8_t block[kSpiHeader + kVsmMaxSpiData] = {direction, commandLength};
    if (commandLength) std::memcpy(block + 2, command, commandLength);
    block[10] = static_cast<uint8_t>(dataLength >> 8);
    block[11] = static_cast<uint8_t>(dataLength & 0xFF);
    const bool read = direction == kVsmRead;
    if (!read && dataLength) std::memcpy(block + kSpiHeader, data, dataLength);
    // A read sends the header alone, while a write of 256 bytes sends 12 + 256 = 268.
    const uint16_t blockLength = static_cast<uint16_t>(read ? kSpiHeader : kSpiHeader + dataLength);
    int32_t got = 0;
    const int32_t hr = BlockCommand(VSM_CMD_SPI_TRANSFER, block, blockLength, 0, 1, 3000, kSpiHeader,
                                    read ? data : nullptr, dataLength, &got);
    if (hr != 0 || !read) return hr;
    // Fewer bytes than asked make the read fail even when the command itself succeeded.
    return got < dataLength ? -1 : 0;
}

int32_t CVsmAccessImpl::WriteEnable() {
    const uint8_t op = kOpWriteEnable;
    return SpiTransfer(&op, 1, kVsmWrite, nullptr, 0);
}

// SPI flash clears its write enable latch after a program, erase or status write, so each such
// command needs its own enable just before it. A 1 from WaitReady is passed on: the command was
// sent but the flash was still busy at the bound, so callers must test for nonzero, not just for
// negative.
int32_t CVsmAccessImpl::FlashWrite(const uint8_t* command, uint8_t commandLength, const uint8_t* data,
                                   uint16_t dataLength, uint32_t boundMs, uint32_t firstMs, uint32_t pollMs) {
    int32_t hr = WriteEnable();
    if (hr != 0) return hr;
    // The write direction only reads the data.
    hr = SpiTransfer(command, commandLength, kVsmWrite, const_cast<uint8_t*>(data), dataLength);
    if (hr != 0) return hr;
    return WaitReady(boundMs, firstMs, pollMs);
}

int32_t CVsmAccessImpl::PageProgram(uint32_t address, const uint8_t* data, uint16_t count) {
    // Checked before the write enable, so that a refused page leaves the latch as it was.
    if (count > kVsmMaxSpiData || (count && !data)) {
        WriteLog(1, "CVsmAccessImpl::PageProgram : count %u out of range\n", static_cast<unsigned>(count));
        return VSM_E_INVALIDARG;
    }
    uint8_t command[4];
    AddressCommand(kOpPageProgram, address, command);
    return FlashWrite(command, 4, data, count, 150, 1, 1);
}

int32_t CVsmAccessImpl::BlockErase(uint32_t address) {
    uint8_t command[4];
    AddressCommand(kOpBlockErase, address, command);
    return FlashWrite(command, 4, nullptr, 0, 4000, 50, 10);
}

int32_t CVsmAccessImpl::SectorErase(uint32_t address) {
    uint8_t command[4];
    AddressCommand(kOpSectorErase, address, command);
    return FlashWrite(command, 4, nullptr, 0, 2000, 50, 10);
}

int32_t CVsmAccessImpl::ChipErase() {
    const uint8_t op = kOpChipErase;
    return FlashWrite(&op, 1, nullptr, 0, 4000, 50, 10);
}

int32_t CVsmAccessImpl::WriteStatus(uint8_t value) {
    const uint8_t command[2] = {kOpWriteStatus, value};
    return FlashWrite(command, 2, nullptr, 0, 4000, 40, 10);
}

int32_t CVsmAccessImpl::ReadJedecId(uint8_t* manufacturer, uint8_t* memoryType, uint8_t* capacity) {
    const uint8_t op = kOpJedecId;
    // Collected locally so that the outputs change only on success; a caller may pass null for
    // those it does not want.
    uint8_t id[3] = {};
    const int32_t hr = SpiTransfer(&op, 1, kVsmRead, id, 3);
    if (hr != 0) return hr;
    if (manufacturer) *manufacturer = id[0];
    if (memoryType) *memoryType = id[1];
    if (capacity) *capacity = id[2];
    return 0;
}

int32_t CVsmAccessImpl::ReadStatus(uint8_t* status) {
    if (!status) return VSM_E_INVALIDARG;
    *status = 0xFF;
    const uint8_t op = kOpReadStatus;
    return SpiTransfer(&op, 1, kVsmRead, status, 1);
}

// Returns 0 once busy bit 0 clears, 1 when the bound is used up, or the error of a failed status
// read. The bound counts the nominal intervals, not a clock, so the real wait can be longer. With
// PageProgram's 150, 1, 1 the flash is asked at most 150 times; even a bound of 0 gives one read.
int32_t CVsmAccessImpl::WaitReady(uint32_t boundMs, uint32_t firstMs, uint32_t pollMs) {
    Sleep(firstMs);
    // The busy bit is expected to change from one read to the next, so the reads are marked as
    // polling for as long as this object lives.
    const ReadMark poll(ReadTrust::Poll);
    uint32_t interval = firstMs;
    uint32_t elapsed = 0;
    for (;;) {
        elapsed += interval;
        uint8_t status = 0xFF;
        const int32_t hr = ReadStatus(&status);
        if (hr != 0) return hr;
        if (!(status & 0x01)) return 0;
        Sleep(interval);
        interval = pollMs;
        if (elapsed >= boundMs) return 1;
    }
}

int32_t CVsmAccessImpl::FastRead(uint32_t address, uint8_t* buffer, uint16_t count) {
    if (count > kVsmMaxSpiData || (count && !buffer)) {
        WriteLog(1, "CVsmAccessImpl::FastRead : count %u out of range\n", static_cast<unsigned>(count));
        return VSM_E_INVALIDARG;
    }
    int32_t hr = -1;
    // A read changes nothing in the flash, so it can be repeated whole. Any negative result, a
    // short read's -1 included, is tried again up to four times, and the last one is returned. The
    // argument check stays outside the loop because repeating it could not help.
    for (int attempt = 0; attempt < kFastReadAttempts; ++attempt) {
        uint8_t command[5];
        AddressCommand(kOpFastRead, address, command);
        command[4] = 0x00;  // the dummy byte
        hr = SpiTransfer(command, 5, kVsmRead, buffer, count);
        if (hr >= 0) break;
    }
    return hr;
}
