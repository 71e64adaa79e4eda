// Opening a hub through the class filter driver for one operation, with the retries a hub that is
// still coming back after a restart needs.
#include <new>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"
#include "src/HF2/hubaccess/hub/HubControllerEnable.h"

namespace {
constexpr int kOpenAttempts = 3;
constexpr DWORD kOpenPauseMs = 900;
}  // namespace

IVsmAccess* OpenVsmWithRetries(const HubRecord& record, const char* failPrefix, int32_t* result, uint32_t* osError) {
    *result = 0;
    *osError = 0;
    auto* vsm = new (std::nothrow) CVsmAccessImpl();
    if (!vsm) {
        *result = -1;
        WriteLog(1, "%sVsm open failed,Error code 0x%x", failPrefix, static_cast<unsigned>(*result));
        return nullptr;
    }
    int32_t last = -1;
    DWORD error = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        last = vsm->Open(record.szDevicePath);
        if (last != 0) {
            error = GetLastError();
            WriteLog(1, "Cannot open device %s,MSDN Error code 0x%x", record.szDevicePath,
                     static_cast<unsigned>(error));
        }
        // The pause follows the successful attempt too: the filter needs it before the first request.
        Sleep(kOpenPauseMs);
        if (last == 0) return vsm;
    }
    WriteLog(1, "%sVsm open failed,Error code 0x%x", failPrefix, static_cast<unsigned>(last));
    delete vsm;
    *result = last;
    *osError = error;
    return nullptr;
}

void ReleaseVsm(IVsmAccess* access) {
    if (!access) return;
    access->Close();
    delete access;
}

uint32_t HubErrorOfVsmResult(int32_t result) {
    const auto r = static_cast<uint32_t>(result);
    const bool fromSystemError = (r & 0xFFFF0000u) == 0x80070000u && (r & 0xFFFFu) != 0;
    return fromSystemError ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED;
}
