// The plain vendor requests to a hub controller, without checks of their own.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"

bool ControlTransfer(WINUSB_INTERFACE_HANDLE h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                     uint8_t* buffer, uint16_t length, uint32_t* count) {
    WINUSB_SETUP_PACKET setup{requestType, request, value, index, length};
    ULONG moved = 0;
    const BOOL ok = WinUsb_ControlTransfer(h, setup, buffer, length, &moved, nullptr);
    if (count) *count = moved;
    return ok != FALSE;
}

bool HasWinUsb(const HubRecord& r) { return IsSetHandle(r.hWinUsb); }

uint32_t TransferFailureCode() { return GetLastError() != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED; }

bool CLibUsbHub::VendorRead(HubRecord* record, uint8_t request, uint16_t value, uint8_t* buffer, uint16_t length,
                            uint32_t* count) {
    if (!record) return false;
    uint32_t moved = 0;
    if (!ControlTransfer(record->hWinUsb, kVendorIn, request, value, 0, buffer, length, &moved)) return false;
    if (count) *count = moved;
    // A read that delivered less than asked leaves part of the buffer stale: it is no success.
    if (moved < length) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    return true;
}

bool CLibUsbHub::VendorWrite(HubRecord* record, uint8_t request, uint16_t value, const uint8_t* buffer, uint16_t length,
                             uint32_t* count) {
    if (!record) return false;
    uint32_t moved = 0;
    // The OUT data stage is only read from.
    if (!ControlTransfer(record->hWinUsb, kVendorOut, request, value, 0, const_cast<uint8_t*>(buffer), length, &moved))
        return false;
    if (count) *count = moved;
    // Bytes the device did not take were not written, whatever the transfer says.
    if (moved < length) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    return true;
}

bool CLibUsbHub::VendorCommand(HubRecord* record, uint8_t request, uint16_t value, uint16_t indexField) {
    if (!record) return false;
    return ControlTransfer(record->hWinUsb, kVendorOut, request, value, indexField, nullptr, 0, nullptr);
}

bool CLibUsbHub::VendorDataWrite(HubRecord* record, uint16_t, const uint8_t* buffer, uint16_t length, uint16_t value) {
    return VendorWrite(record, 0x64, value, buffer, length, nullptr);
}

bool CLibUsbHub::VendorWriteDword(HubRecord* record, uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    return VendorWrite(record, 0x63, 0, bytes, sizeof bytes, nullptr);
}

bool CLibUsbHub::SendRequest8(uint8_t index, uint16_t value) { return VendorCommand(GetHubRecord(index), 8, value, 0); }

uint32_t CLibUsbHub::VendorControlTransfer(uint8_t index, uint8_t requestType, uint8_t* buffer, uint8_t request,
                                           uint16_t value, uint16_t indexField, uint16_t length) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return HUB_ERR_OS;
    const bool ok = ControlTransfer(r->hWinUsb, requestType, request, value, indexField, buffer, length, nullptr);
    r->dwLastError = ok ? HUB_SUCCESS : HUB_ERR_OS;
    return r->dwLastError;
}

bool CLibUsbHub::SetSpiPassThru(HubRecord* record, bool enter) {
    return VendorCommand(record, enter ? 0x60 : 0x62, 0, 0);
}

bool CLibUsbHub::SpiPassThruTransfer(HubRecord* record, bool readFlag, uint8_t* buffer, uint16_t length,
                                     uint16_t total) {
    if (readFlag) return VendorRead(record, 0x04, 0x4A10, buffer, total, nullptr);
    return VendorWrite(record, 0x61, total, buffer, length, nullptr);
}

uint32_t CLibUsbHub::CodeMemoryReadUpper(HubRecord* record, uint32_t address, uint8_t* buffer, uint16_t length,
                                         uint32_t* count) {
    if (!VendorRead(record, 0x65, static_cast<uint16_t>(address), buffer, length, count)) return TransferFailureCode();
    return HUB_SUCCESS;
}

bool CLibUsbHub::GetHubInfo(HubRecord* record, uint32_t* count) {
    if (!record) return false;
    // Without an open controller nothing can be read: the record's bytes are not the hub's answer.
    if (!RoadOf(*record).vendorRequests || !HasWinUsb(*record)) {
        record->dwLastError = HUB_ERR_UNSUPPORTED;
        return false;
    }
    uint8_t info[6] = {};
    uint32_t moved = 0;
    // Only six whole bytes replace what the record holds, and only when two reads agree on them:
    // chip type, firmware and configuration format pick the road and the OTP directory format.
    const TwiceRead read = ReadTwice(info, [&](std::span<uint8_t> into) {
        return VendorRead(record, 0x09, 0, into.data(), static_cast<uint16_t>(into.size()), &moved);
    });
    if (read == TwiceRead::Failed) return false;
    if (read == TwiceRead::Disagree) {
        const char* reason = "The hub information did not read the same twice: the hub is not trusted";
        WriteLog(1, "GetHubInfo : %s", reason);
        NoteRefusal(reason);
        record->dwLastError = HUB_ERR_OS;
        return false;
    }
    std::copy(info, info + sizeof info, record->abHubInfo);
    if (count) *count = moved;
    return true;
}
