// A read of request 0x42 that a worker thread carries out while the caller waits with a time-out.
#include <algorithm>

#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"

namespace {
constexpr uint32_t kTimedReadPiece = 64;

void Finish(ReadTimeoutBlock* b, uint32_t result) {
    b->dwResult = result;
    b->dwBusy = 0;
    SetEvent(b->hCompletionEvent);
}

// Every piece ends with a status byte; the next piece is read over it, so the buffer needs one
// byte beyond the requested length and never more.
DWORD WINAPI ReadWorker(LPVOID parameter) {
    auto* b = static_cast<ReadTimeoutBlock*>(parameter);
    b->dwTransferred = 0;
    while (b->dwTransferred < b->dwRequested) {
        if (b->dwStop) {
            Finish(b, HUB_ERR_READ_TIMEOUT);
            return 0;
        }
        const uint16_t n =
            static_cast<uint16_t>(std::min<uint32_t>(b->dwRequested - b->dwTransferred + 1, kTimedReadPiece));
        // A stream: the hub answers as many bytes as it has, the last its status, so a piece may be
        // short by design and cannot be asked again. It goes past the floor, and no writing command
        // reads through it.
        const WINUSB_SETUP_PACKET setup{kVendorIn, 0x42, 0, 0, n};
        ULONG got = 0;
        if (!WinUsb_ControlTransfer(b->hWinUsb, setup, b->pBuffer + b->dwTransferred, n, &got, nullptr)) {
            Finish(b, HUB_ERR_READ_TRANSFER);
            return 0;
        }
        if (got == 0) continue;
        got = std::min<ULONG>(got, n);
        const uint8_t status = b->pBuffer[b->dwTransferred + got - 1];
        b->dwTransferred += got - 1;
        if (status != 0) {
            Finish(b, status == 1 ? HUB_ERR_READ_STATUS1 : HUB_ERR_READ_STATUS);
            return 0;
        }
    }
    Finish(b, HUB_SUCCESS);
    return 0;
}
}  // namespace

uint32_t CLibUsbHub::ReadWithTimeout(ReadTimeoutBlock* block, uint32_t timeoutMs) {
    if (!block || !block->pBuffer || !IsSetHandle(block->hCompletionEvent)) return HUB_ERR_OUT_OF_RANGE;
    // A block that a worker still reads into gets no second worker.
    if (block->dwBusy) return HUB_ERR_READ_BUSY;
    block->dwBusy = 1;
    block->dwStop = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReadWorker, block, 0, nullptr);
    if (!thread) {
        block->dwBusy = 0;
        return HUB_ERR_READ_THREAD;
    }
    WaitForSingleObject(block->hCompletionEvent, timeoutMs);
    block->dwStop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(block->hCompletionEvent);
    block->hCompletionEvent = INVALID_HANDLE_VALUE;
    if (block->dwTransferred != block->dwRequested) block->dwResult = HUB_ERR_READ_SHORT;
    return block->dwResult;
}
