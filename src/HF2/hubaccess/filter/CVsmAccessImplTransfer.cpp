// Opening the filter device and the single control transfers: RAM, hub information, registers,
// OTP, the status word and the caller's own transfer.
#include <algorithm>
#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"

namespace {
constexpr uint8_t kOut = 0x40;
constexpr uint8_t kIn = 0xC0;
constexpr uint8_t kReqCommandWord = 0x00;
constexpr uint8_t kReqRegisterRead = 0x01;
constexpr uint8_t kReqWrite = 0x02;
constexpr uint8_t kReqRead = 0x03;
constexpr uint16_t kValueInfo = 1;
constexpr uint16_t kValueOtp = 2;
constexpr uint8_t kTagRegister = 0x03;
constexpr uint8_t kTagOtp = 0x04;
constexpr uint16_t kChunk = 2048;
constexpr int kAttempts = 4;

uint16_t HighByteFirst(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
}  // namespace

int32_t CVsmAccessImpl::HresultFromLastError() {
    const auto e = static_cast<int32_t>(GetLastError());
    return e > 0 ? static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(e) & 0xFFFF)) : e;
}

int32_t CVsmAccessImpl::Open(const char* devicePath) {
    Close();
    if (!devicePath) return -1;
    auto file = std::make_unique<MyFile>(devicePath);
    if (file->Open() != 0) return -1;
    file_ = std::move(file);
    return 0;
}

int32_t CVsmAccessImpl::Close() {
    // Closed here, not by the destructor the reset runs: a destructor may not let a failure out, and
    // the run must end through the entry's catch-all.
    if (file_) file_->Close();
    file_.reset();
    return 0;
}

// wireValue is put into bytes 2-3 low byte first, as wValue travels; callers that must send a value
// most significant byte first swap it before.
int32_t CVsmAccessImpl::Transfer(uint8_t requestType, uint8_t request, uint16_t wireValue, uint16_t index,
                                 uint8_t* data, uint16_t length, bool retry) {
    if (!file_) return VSM_E_NOT_OPEN;
    const uint8_t setup[8] = {requestType,
                              request,
                              static_cast<uint8_t>(wireValue & 0xFF),
                              static_cast<uint8_t>(wireValue >> 8),
                              static_cast<uint8_t>(index & 0xFF),
                              static_cast<uint8_t>(index >> 8),
                              static_cast<uint8_t>(length & 0xFF),
                              static_cast<uint8_t>(length >> 8)};
    if ((requestType & 0x80) == 0) {
        // After two answers differed no byte goes out any more (a command word has none: the
        // bytes it acts on were refused before it).
        if (ReadsDisagreed() && length != 0) return VSM_E_FAIL;
        return Exchange(setup, data, length, retry);
    }
    int32_t hr = 0;
    const Moved read = ReadAtFloor(std::span<uint8_t>(data, data ? length : 0), [&](std::span<uint8_t> into) {
        hr = Exchange(setup, into.data(), length, retry);
        return hr == 0 ? Moved(length) : Moved::Fault(ReadFault::Failed);
    });
    if (read) return 0;
    return read.fault() == ReadFault::Disagreed ? VSM_E_FAIL : hr;
}

// The filter road's floor: one request, whole or failed, in either direction. A data stage that
// moved less than asked read or wrote only part of it; a failure without a reason has nothing to
// go on with (a read's buffer unfilled, a write that may not have reached the device, whose
// read-back would then differ and whose retry would burn a second copy). Only a semaphore
// time-out is asked again, when the step allows it.
int32_t CVsmAccessImpl::Exchange(const uint8_t* setup, uint8_t* data, uint16_t length, bool retry) {
    int32_t hr = 0;
    for (int attempt = 0; attempt < (retry ? kAttempts : 1); ++attempt) {
        DWORD got = 0;
        if (file_->DeviceIoControl(setup, data, length, &got)) {
            if (got < length) {
                WriteLog(1, "MyFile::DeviceIoControl short data stage %u of %u\n", static_cast<unsigned>(got),
                         static_cast<unsigned>(length));
                return VSM_E_FAIL;
            }
            return 0;
        }
        hr = HresultFromLastError();
        if (hr == 0) return VSM_E_FAIL;
        if (hr != VSM_E_SEM_TIMEOUT) return hr;
    }
    return hr;
}

int32_t CVsmAccessImpl::ChunkedRam(uint8_t requestType, uint8_t request, uint16_t ramOffset, uint8_t* data,
                                   uint16_t count) {
    uint16_t done = 0;
    while (done < count) {
        const uint16_t n = std::min<uint16_t>(kChunk, static_cast<uint16_t>(count - done));
        const int32_t hr = Transfer(requestType, request, ramOffset, done, data + done, n, true);
        if (hr != 0) return hr;
        done = static_cast<uint16_t>(done + n);
    }
    return count;
}

int32_t CVsmAccessImpl::ReadRam(uint16_t ramOffset, uint8_t* buffer, uint16_t count) {
    if (count && !buffer) return VSM_E_INVALIDARG;
    return ChunkedRam(kIn, kReqRead, ramOffset, buffer, count);
}

int32_t CVsmAccessImpl::WriteRam(uint16_t ramOffset, const uint8_t* data, uint16_t count) {
    if (count && !data) return VSM_E_INVALIDARG;
    // The data stage of an OUT request is only read.
    return ChunkedRam(kOut, kReqWrite, ramOffset, const_cast<uint8_t*>(data), count);
}

int32_t CVsmAccessImpl::GetInfo(uint8_t* info6) {
    if (!info6) return VSM_E_INVALIDARG;
    const int32_t hr = Transfer(kIn, kReqRead, kValueInfo, 0, info6, 6, true);
    return hr != 0 ? hr : 6;
}

int32_t CVsmAccessImpl::ControlTransfer(uint8_t requestType, uint8_t* buffer, uint8_t request, uint16_t value,
                                        uint16_t index, uint16_t length) {
    if (length && !buffer) return VSM_E_INVALIDARG;
    return Transfer(requestType, request, HighByteFirst(value), index, buffer, length, true);
}

bool CVsmAccessImpl::ReadRegister(uint16_t address, uint16_t count, uint8_t* buffer) {
    if (count && !buffer) return false;
    return Transfer(kIn, kReqRegisterRead, 0, address, buffer, count, false) == 0;
}

// The tag byte goes in front of the bytes, in a buffer of 1024.
bool CVsmAccessImpl::WriteRegister(uint16_t address, uint16_t count, const uint8_t* data) {
    if (count > kVsmMaxRegisterWrite || (count && !data)) {
        WriteLog(1, "CVsmAccessImpl::WriteRegister : count %u out of range\n", static_cast<unsigned>(count));
        return false;
    }
    uint8_t buffer[kVsmMaxRegisterWrite + 1];
    buffer[0] = kTagRegister;
    if (count) std::memcpy(buffer + 1, data, count);
    return Transfer(kOut, kReqWrite, 0, address, buffer, static_cast<uint16_t>(count + 1), false) == 0;
}

int32_t CVsmAccessImpl::ReadStatusWord(uint16_t n, uint16_t* word) {
    uint8_t bytes[2] = {0, 0};
    const int32_t hr = Transfer(kIn, kReqRegisterRead, 0, static_cast<uint16_t>(2 * n), bytes, 2, true);
    const uint16_t value = hr == 0 ? VsmStatusWord::FromWire(bytes).value : 0;
    if (word) *word = value;
    return hr;
}

bool CVsmAccessImpl::ReadOtp(uint16_t address, uint8_t* buffer, uint16_t count) {
    if (count && !buffer) return false;
    return Transfer(kIn, kReqRead, kValueOtp, address, buffer, count, false) == 0;
}

bool CVsmAccessImpl::WriteOtp(uint16_t address, const uint8_t* data, uint16_t count) {
    if (count > kVsmMaxOtpWrite || (count && !data)) {
        WriteLog(1, "CVsmAccessImpl::WriteOtp : count %u out of range\n", static_cast<unsigned>(count));
        return false;
    }
    uint8_t buffer[kVsmMaxOtpWrite + 1];
    buffer[0] = kTagOtp;
    if (count) std::memcpy(buffer + 1, data, count);
    return Transfer(kOut, kReqWrite, 0, address, buffer, static_cast<uint16_t>(count + 1), false) == 0;
}

int32_t CVsmAccessImpl::WriteCommandWord(uint16_t code, uint16_t n) {
    return Transfer(kOut, kReqCommandWord, HighByteFirst(code), static_cast<uint16_t>(2 * n), nullptr, 0, true);
}
