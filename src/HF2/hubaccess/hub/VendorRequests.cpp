// The plain vendor requests to a hub controller, without checks of their own.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"

namespace {
Moved OneTransfer(WINUSB_INTERFACE_HANDLE h, const WINUSB_SETUP_PACKET& setup, uint8_t* buffer) {
    ULONG moved = 0;
    if (!WinUsb_ControlTransfer(h, setup, buffer, setup.Length, &moved, nullptr))
        return Moved::Fault(ReadFault::Failed);
    // Bytes not moved were neither read nor written, whatever the transfer says.
    if (moved < setup.Length) {
        SetLastError(ERROR_GEN_FAILURE);
        return Moved::Fault(ReadFault::Short);
    }
    return static_cast<uint32_t>(moved);
}
}  // namespace

Moved ControlTransfer(WINUSB_INTERFACE_HANDLE h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* buffer, uint16_t length) {
    const WINUSB_SETUP_PACKET setup{requestType, request, value, index, length};
    if ((requestType & 0x80) == 0) {
        // After two answers differed no byte goes out any more; a request without data (leaving the
        // pass-through, selecting a space) still may, so that the hub is left as it was found.
        if (ReadsDisagreed() && length != 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return Moved::Fault(ReadFault::Disagreed);
        }
        return OneTransfer(h, setup, buffer);
    }
    const Moved read = ReadAtFloor(std::span<uint8_t>(buffer, buffer ? length : 0),
                                   [&](std::span<uint8_t> into) { return OneTransfer(h, setup, into.data()); });
    if (!read && read.fault() == ReadFault::Disagreed) SetLastError(ERROR_GEN_FAILURE);
    return read;
}

bool HasWinUsb(const HubRecord& r) { return IsSetHandle(r.hWinUsb); }

uint32_t TransferFailureCode() { return GetLastError() != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED; }

bool CLibUsbHub::VendorRead(HubRecord* record, uint8_t request, uint16_t value, uint8_t* buffer, uint16_t length,
                            uint32_t* count) {
    if (!record) return false;
    const Moved moved = ControlTransfer(record->hWinUsb, kVendorIn, request, value, 0, buffer, length);
    if (!moved) return false;
    if (count) *count = *moved;
    return true;
}

bool CLibUsbHub::VendorWrite(HubRecord* record, uint8_t request, uint16_t value, const uint8_t* buffer, uint16_t length,
                             uint32_t* count) {
    if (!record) return false;
    // The OUT data stage is only read from.
    const Moved moved =
        ControlTransfer(record->hWinUsb, kVendorOut, request, value, 0, const_cast<uint8_t*>(buffer), length);
    if (!moved) return false;
    if (count) *count = *moved;
    return true;
}

bool CLibUsbHub::VendorCommand(HubRecord* record, uint8_t request, uint16_t value, uint16_t indexField) {
    if (!record) return false;
    return static_cast<bool>(ControlTransfer(record->hWinUsb, kVendorOut, request, value, indexField, nullptr, 0));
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
    const bool ok =
        static_cast<bool>(ControlTransfer(r->hWinUsb, requestType, request, value, indexField, buffer, length));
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
    // Only six whole bytes replace what the record holds: chip type, firmware and configuration
    // format pick the road and the OTP directory format, in every command.
    const ReadMark twice(ReadTrust::TakenTwice);
    if (!VendorRead(record, 0x09, 0, info, sizeof info, &moved)) {
        if (ReadsDisagreed()) record->dwLastError = HUB_ERR_OS;
        return false;
    }
    std::copy(info, info + sizeof info, record->abHubInfo);
    if (count) *count = moved;
    return true;
}
