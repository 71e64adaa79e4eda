// XDATA, code and internal memory of a hub controller, and the hub reset.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"

namespace {
bool OnFilterRoad(const HubRecord& r) { return RoadOf(r).filterDriver && r.dwFamily == HUB_FAMILY_QHB32XX; }
bool OnWinUsbRoad(const HubRecord& r) { return RoadOf(r).vendorRequests && HasWinUsb(r); }
bool SelectsSpaces(const HubRecord& r) { return ChipTraitsOf(r).memory.xdataInSpaces; }

// No road reaches the hub's XDATA (a closed controller, a hub behind the filter that is not a
// QHB32XX, a hub never opened): nothing moved, so it is no read or write.
bool NoRoad(HubRecord& r) {
    r.dwLastError = HUB_ERR_UNSUPPORTED;
    return false;
}
}  // namespace

uint32_t SelectMemorySpace(HubRecord* record, uint16_t space) {
    if (!RoadOf(*record).vendorRequests) return HUB_ERR_UNSUPPORTED;
    if (!HasWinUsb(*record)) return HUB_ERR_DEVICE_NOT_OPEN;
    if (!ChipTraitsOf(*record).memory.spaceSelection) return HUB_ERR_UNSUPPORTED;
    if (!ControlTransfer(record->hWinUsb, kVendorOut, 0x0A, space, 0, nullptr, 0)) return TransferFailureCode();
    return HUB_SUCCESS;
}

namespace {
// Request 0x0A then request 0x04: the read answers the space selected before it, so the floor
// repeats both. 0, or the code of the failed step (selected tells which).
uint32_t ReadInSpace(CLibUsbHub& hub, HubRecord* r, uint16_t space, uint16_t address, uint8_t* buffer, uint16_t length,
                     uint32_t* count, bool* selected = nullptr) {
    uint32_t code = HUB_SUCCESS;
    bool selectOk = true;
    const Moved read = ExchangeAtFloor(std::span<uint8_t>(buffer, length), [&](std::span<uint8_t> into) {
        if (!ControlTransfer(r->hWinUsb, kVendorOut, 0x0A, space, 0, nullptr, 0)) {
            selectOk = false;
            code = TransferFailureCode();
            return Moved::Fault(ReadFault::Failed);
        }
        if (hub.VendorRead(r, 0x04, address, into.data(), length, count)) return Moved(length);
        code = TransferFailureCode();
        return Moved::Fault(ReadFault::Failed);
    });
    if (selected) *selected = selectOk;
    if (read) return HUB_SUCCESS;
    return read.fault() == ReadFault::Disagreed ? HUB_ERR_OS : code;
}

// How a WinUSB XDATA access ended: moved, failed in its transfer (the system's error is kept), or
// refused before the access itself (no error of it to keep).
enum class WinUsbEnd { Moved, Failed, Refused };

// The WinUSB road's XDATA access of length bytes, length not 0. A chip whose XDATA is a space has it
// selected first: before a read as part of the read's exchange, before a write once.
WinUsbEnd WinUsbXData(CLibUsbHub& hub, HubRecord* r, uint16_t address, uint8_t* buffer, uint16_t length,
                      uint32_t* count, AccessDir dir) {
    auto end = [](bool ok) { return ok ? WinUsbEnd::Moved : WinUsbEnd::Failed; };
    if (dir == AccessDir::Write) {
        if (SelectsSpaces(*r) && SelectMemorySpace(r, kSpaceXdata) != HUB_SUCCESS) return WinUsbEnd::Refused;
        return end(hub.VendorWrite(r, 0x03, address, buffer, length, count));
    }
    if (!SelectsSpaces(*r)) return end(hub.VendorRead(r, 0x04, address, buffer, length, count));
    bool selected = ChipTraitsOf(*r).memory.spaceSelection;
    bool ok = false;
    if (selected) ok = ReadInSpace(hub, r, kSpaceXdata, address, buffer, length, count, &selected) == HUB_SUCCESS;
    if (!selected) {
        r->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
        return WinUsbEnd::Refused;
    }
    return end(ok);
}

bool XDataAccess(CLibUsbHub& hub, uint8_t index, uint16_t address, uint8_t* buffer, uint16_t length, uint32_t* count,
                 AccessDir dir) {
    const bool read = dir == AccessDir::Read;
    hub.m_dwLastOsError = 0;
    HubRecord* r = hub.GetHubRecord(index);
    // The XDATA space ends at 0xFFFF; an access running past it is refused before any transfer.
    if (!r || (length && !buffer) || address + static_cast<uint32_t>(length) > 0x10000) return false;
    // Without the device a read answers from the default value list; a write still goes out.
    if (read && g_UseDevice != 1) {
        for (uint32_t i = 0; i < length; ++i) buffer[i] = g_DefaultValueMap[static_cast<uint16_t>(address + i)];
        if (count) *count = length;
        return true;
    }
    bool ok = false;
    if (OnWinUsbRoad(*r) && length != 0) {
        const WinUsbEnd end = WinUsbXData(hub, r, address, buffer, length, count, dir);
        if (end == WinUsbEnd::Refused) return false;
        ok = end == WinUsbEnd::Moved;
    } else if (OnFilterRoad(*r)) {
        if (!r->pVsmAccess) {
            WriteLog(1, "%s : no filter-driver access for hub %d", read ? "XDataRead" : "XDataWrite", index);
            return false;
        }
        ok = read ? r->pVsmAccess->ReadRegister(address, length, buffer)
                  : r->pVsmAccess->WriteRegister(address, length, buffer);
        if (ok && count) *count = length;
    } else if (OnWinUsbRoad(*r)) {
        return true;  // an open controller asked for nothing
    } else {
        return NoRoad(*r);
    }
    if (ok) return true;
    // A failed access is a failure even when the system names no error.
    hub.m_dwLastOsError = GetLastError();
    return false;
}
}  // namespace

bool CLibUsbHub::XDataRead(uint8_t index, uint16_t address, uint8_t* buffer, uint16_t length, uint32_t* count) {
    return XDataAccess(*this, index, address, buffer, length, count, AccessDir::Read);
}

bool CLibUsbHub::XDataWrite(uint8_t index, uint16_t address, const uint8_t* buffer, uint16_t length, uint32_t* count) {
    // The buffer is only read from when writing.
    return XDataAccess(*this, index, address, const_cast<uint8_t*>(buffer), length, count, AccessDir::Write);
}

uint32_t CLibUsbHub::Device_Read_Code_Memory(uint8_t index, uint32_t address, uint8_t* buffer, uint16_t length,
                                             uint32_t* count) {
    HubRecord* r = GetHubRecord(index);
    if (!r || !ChipTraitsOf(*r).memory.spaceSelection || !RoadOf(*r).vendorRequests) return HUB_ERR_UNSUPPORTED;
    if (!HasWinUsb(*r)) return HUB_ERR_DEVICE_NOT_OPEN;
    if (length == 0 || length > 1024 || !buffer) return HUB_ERR_OUT_OF_RANGE;
    return ReadInSpace(*this, r, kSpaceCode, static_cast<uint16_t>(address), buffer, length, count);
}

namespace {
uint32_t InternalChecks(const HubRecord* r, uint16_t address, const void* buffer, uint16_t length) {
    if (!r || !ChipTraitsOf(*r).memory.internal || !RoadOf(*r).vendorRequests) return HUB_ERR_UNSUPPORTED;
    if (!HasWinUsb(*r)) return HUB_ERR_DEVICE_NOT_OPEN;
    // The internal memory is 256 bytes: the whole access must lie inside it.
    if (length > 255 || address > 255 || address + length > 256 || (length && !buffer)) return HUB_ERR_OUT_OF_RANGE;
    return HUB_SUCCESS;
}
}  // namespace

uint32_t CLibUsbHub::InternalMemoryRead(HubRecord* record, uint16_t address, uint8_t* buffer, uint16_t length,
                                        uint32_t* count) {
    if (const uint32_t code = InternalChecks(record, address, buffer, length); code != HUB_SUCCESS) return code;
    return ReadInSpace(*this, record, kSpaceInternal, address, buffer, length, count);
}

uint32_t CLibUsbHub::InternalMemoryWrite(HubRecord* record, uint16_t address, const uint8_t* buffer, uint16_t length,
                                         uint32_t* count) {
    if (const uint32_t code = InternalChecks(record, address, buffer, length); code != HUB_SUCCESS) return code;
    if (!VendorCommand(record, 0x0A, kSpaceInternal, 0)) return TransferFailureCode();
    if (!VendorWrite(record, 0x03, address, buffer, length, count)) return TransferFailureCode();
    return HUB_SUCCESS;
}

uint32_t CLibUsbHub::ResetHub(uint8_t index) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return HUB_ERR_OUT_OF_RANGE;
    const uint8_t zero = 0;
    if (r->dwFamily == HUB_FAMILY_QHB6390)
        for (uint16_t a : {0x3C00, 0x3C04, 0x3C08, 0x3C0C}) XDataWrite(index, a, &zero, 1, nullptr);
    if (RoadOf(*r).vendorRequests) {
        if (!HasWinUsb(*r)) return HUB_ERR_DEVICE_NOT_OPEN;
        const uint8_t reset = 0x40;
        if (!XDataWrite(index, 0x080A, &reset, 1, nullptr))
            return m_dwLastOsError != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED;
    } else if (RoadOf(*r).filterDriver) {
        const uint8_t restart[2] = {0x01, 0x02};
        if (r->pVsmAccess)
            r->pVsmAccess->WriteRam(0, restart, sizeof restart);
        else
            WriteLog(1, "ResetHub : no filter-driver access for hub %d", index);
    }
    return HUB_SUCCESS;
}
