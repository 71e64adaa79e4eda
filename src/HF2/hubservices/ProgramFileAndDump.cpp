#include <cstdio>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/otp/OtpArea.h"

namespace {
bool UsesVsmRoad(const HubRecord& r) {
    return r.dwFamily != HUB_FAMILY_QHB6390 && r.dwFamily != HUB_FAMILY_QHB31XX && r.dwFamily != HUB_FAMILY_QHB32XX;
}

// A failure must leave a reason; the filter road's engine reports its own codes, not the hub's.
void KeepReason(HubRecord& r, uint32_t code) {
    if (r.dwLastError == HUB_SUCCESS) r.dwLastError = code != HUB_SUCCESS ? code : HUB_ERR_UNSUPPORTED;
}

std::string DumpPath(const SYSTEMTIME& t, bool otp) {
    char name[64];
    std::snprintf(name, sizeof name,
                  otp ? "Read_OTP_%02d_%02d_%04d_%02d_%02d_%02d.dump" : "Read_SPI_%02d_%02d_%04d_%02d_%02d_%02d.bin",
                  t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond);
    return GetWorkingDirectory() + "\\" + name;
}

// Reads the memory into buffer; false leaves the reason in the record.
bool ReadOtpArea(uint8_t index, HubRecord& r, std::vector<uint8_t>& buffer) {
    if (r.dwFamily == HUB_FAMILY_QHB3391) {
        buffer.assign(kVsmOtpImageSize, 0);
        const int result = ReadOtpOverVsm(index, buffer.data(), kVsmOtpImageSize);
        if (result == 0) return true;
        KeepReason(r, HUB_ERR_UNSUPPORTED);
        return false;
    }
    uint16_t size = 0;
    // As a programming reads it: one faulted answer would dump part of the area as if whole.
    const uint32_t sizeResult = GetOtpSizeConfirmed(index, &size);
    if (sizeResult != HUB_SUCCESS || size == 0) {  // nothing to dump is not a dump
        r.dwLastError = sizeResult != HUB_SUCCESS ? sizeResult : HUB_ERR_OUT_OF_RANGE;
        return false;
    }
    buffer.assign(size, 0);
    uint32_t count = 0;
    const uint32_t result = GetHubInstance()->OtpRead(index, 0, buffer.data(), size, &count);
    if (result == 0) return true;
    KeepReason(r, result);
    return false;
}

bool ReadSpiMemory(uint8_t index, HubRecord& r, uint32_t size, std::vector<uint8_t>& buffer) {
    if (r.dwFamily == HUB_FAMILY_QHB32XX && r.bSpiSupported == 0) {
        WriteLog(3, "Accessing SPI Flash is not supported for QHB%x", r.wProductNumber);
        r.dwLastError = HUB_ERR_SPI_UNSUPPORTED;
        return false;
    }
    if (size == 0) {
        r.dwLastError = HUB_ERR_OUT_OF_RANGE;
        return false;
    }
    buffer.assign(size, 0);
    if (r.dwFamily == HUB_FAMILY_QHB3391) {
        if (ReadSpiOverVsm(index, buffer.data(), size) == 0) return true;
        KeepReason(r, HUB_ERR_UNSUPPORTED);
        return false;
    }
    if (read_spi_memory(index, 0, size - 1, buffer.data())) return true;
    KeepReason(r, HUB_ERR_UNSUPPORTED);
    return false;
}
}  // namespace

bool L3Services::program_file(uint32_t index, const char* path) {
    if (!ValidIndex(index, "Program_file")) return false;
    const uint8_t hub = static_cast<uint8_t>(index);
    HubRecord* r = GetHubInstance()->GetHubRecord(hub);
    if (r->dwState != HUB_STATE_OPENED) {
        WriteLog(0, "Program_file failed: Device was not not opened\n");
        r->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
        return false;
    }
    WriteLog(0, "Entering into L3Services::program_file\n");
    bool ok;
    if (!UsesVsmRoad(*r)) {
        ok = ProgramOtpFromFile(path, hub);
    } else {
        // The engine leaves a code only for some failures: one left by an earlier call is no reason.
        r->dwLastError = HUB_SUCCESS;
        ok = ProgramOtpOverVsm(hub, path) == 0;
        if (!ok) KeepReason(*r, HUB_ERR_UNSUPPORTED);
    }
    WriteLog(0, ok ? "otp config block programmed successfully\n" : "otp config block programmed failed\n");
    return ok;
}

bool L3Services::read_memory(uint32_t index, uint32_t size, bool otp, std::string& name) {
    SYSTEMTIME now{};
    GetLocalTime(&now);  // names the dump as of the request
    if (!ValidIndex(index, "ReadMemory")) return false;
    const uint8_t hub = static_cast<uint8_t>(index);
    HubRecord* r = GetHubInstance()->GetHubRecord(hub);
    if (r->dwState != HUB_STATE_OPENED) {
        r->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
        return false;
    }
    // A failure's reason is this read's, never one an earlier call left behind.
    r->dwLastError = HUB_SUCCESS;
    std::vector<uint8_t> buffer;
    bool ok;
    if (otp) {
        WriteLog(0, "Reading OTP memory hubid %d", static_cast<int>(index));
        ok = ReadOtpArea(hub, *r, buffer);
    } else {
        WriteLog(0, "Reading SPI memory hubid %d", static_cast<int>(index));
        ok = ReadSpiMemory(hub, *r, size, buffer);
    }
    if (!ok) {
        WriteLog(0, "read_memory : Read operation failed, hubid %d", static_cast<int>(index));
        return false;
    }
    WriteLog(0, "read_memory : Read operation success, hubid %d", static_cast<int>(index));
    const auto bytes = static_cast<uint32_t>(buffer.size());
    bool written;
    if (name.empty()) {
        // Named by the second: a dump of the same second, of another hub, is never replaced.
        name = DumpPath(now, otp);
        written = WriteNewBinfile(name, buffer.data(), bytes);
    } else {
        written = WriteBinfile(name.c_str(), buffer.data(), bytes);
    }
    if (!written) {
        r->dwLastError = HUB_ERR_FILE;
        return false;
    }
    return true;
}
