// The one way a command block reaches the driver.
#include "src/HF2/QEN1200/lan/LanClientSend.h"

#include <cstring>

#include "src/HF2/QEN1200/lan/LanContext.h"

// Turns one command into one DeviceIoControl call and its outcome into one result code. Each
// helper builds a LanRequest, sets the parameter and any data, sends it, and a read copies the
// answer out only on result 0. The same block is input and output, so the answer overwrites the
// request.
bool LanDeviceHandleValid(const LanContext& context) {
    return context.device != nullptr && context.device != INVALID_HANDLE_VALUE;
}

uint32_t LanMapSystemError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return QEN1200_ERROR_FAIL;
        case ERROR_ACCESS_DENIED:
            return LAN_ERROR_SYSTEM_ACCESS_DENIED;
        case ERROR_INVALID_HANDLE:
            return QEN1200_ERROR_INVALID_HANDLE;
        default:
            return LAN_ERROR_SYSTEM;
    }
}

LanRequest::LanRequest(LanContext& context, uint32_t command, uint32_t index) : device_(context.device) {
    std::memset(&block_, 0, sizeof block_);
    block_.version = LAN_IOCTL_VERSION;
    block_.command = command;
    // This word carries the adapter index out and the driver's status back.
    block_.indexOrStatus = index;
}

uint32_t LanRequest::Send(DWORD inLength, DWORD answerBytes) {
    returned_ = 0;
    if (!DeviceIoControl(device_, IOCTL_LAN_COMMAND, &block_, inLength, &block_, static_cast<DWORD>(sizeof block_),
                         &returned_, nullptr)) {
        // A failed call must leave Returned() at 0, not a partial count.
        returned_ = 0;
        return LanMapSystemError(GetLastError());
    }
    // Length comes before status: in a shorter answer the status word may still be the index that
    // was sent.
    if (returned_ < LAN_IOCTL_HEADER_SIZE) return LAN_ERROR_SYSTEM;
    if (block_.indexOrStatus != LAN_STATUS_SUCCESS) return LAN_ERROR_DRIVER_STATUS;
    // The check above keeps this subtraction from wrapping. With the 16-byte header, a four-byte
    // answer needs 20 returned bytes; 18 leaves 2, which is less than 4 and fails.
    return returned_ - LAN_IOCTL_HEADER_SIZE < answerBytes ? static_cast<uint32_t>(LAN_ERROR_SYSTEM)
                                                           : QEN1200_ERROR_SUCCESS;
}

uint32_t LanReadWord(LanContext& context, uint32_t command, uint32_t index, uint32_t param, uint32_t* out,
                     DWORD answerBytes) {
    LanRequest request(context, command, index);
    request.Block().param.value = param;
    const uint32_t result = request.Read(answerBytes);
    // Copies four bytes even when answerBytes is 2; the upper half is then zero from the
    // constructor unless the driver wrote it.
    if (result == 0) std::memcpy(out, request.Block().data, sizeof *out);
    return result;
}

uint32_t LanWriteWord(LanContext& context, uint32_t command, uint32_t index, uint32_t param, uint32_t value,
                      DWORD inLength) {
    LanRequest request(context, command, index);
    request.Block().param.value = param;
    std::memcpy(request.Block().data, &value, sizeof value);
    return request.Send(inLength);
}

uint32_t LanReadRange(LanContext& context, uint32_t command, uint32_t index, uint16_t offset, uint16_t length,
                      uint8_t* out) {
    LanRequest request(context, command, index);
    request.Range(offset, length);
    const uint32_t result = request.Read(length);
    if (result == 0) std::memcpy(out, request.Block().data, length);
    return result;
}

uint32_t LanWriteRange(LanContext& context, uint32_t command, uint32_t index, uint16_t offset, uint16_t length,
                       const uint8_t* data, uint32_t* status) {
    LanRequest request(context, command, index);
    request.Range(offset, length);
    // Length must fit the block's data area; lan_otp_write checks that before calling.
    std::memcpy(request.Block().data, data, length);
    const uint32_t result = request.Send(static_cast<DWORD>(LAN_IOCTL_HEADER_SIZE + length));
    // Set on failure too, but when the call itself failed it may still hold the adapter index.
    if (status) *status = request.Block().indexOrStatus;
    return result;
}
