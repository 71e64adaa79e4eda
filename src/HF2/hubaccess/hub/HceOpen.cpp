// Hub-controller devices opened by their device interface, without a walk of the USB tree.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"
#include "src/HF2/hubaccess/hub/HceOpenHooks.h"
#include "src/HF2/hubmodel/PartFamilyMap.h"

// Optional callbacks; HCEOpen tests each one before calling it.
HceOpenHooks g_HceOpenHooks;

namespace {

// Opens the present interface at this position in the SetupAPI list. A position past the end gives
// INVALID_HANDLE_VALUE, just as a failed open does.
HANDLE OpenHceDeviceByIndex(DWORD memberIndex) {
    HDEVINFO set = SetupDiGetClassDevsA(&kHceInterfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HANDLE h = INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    DWORD needed = 0;
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &kHceInterfaceGuid, memberIndex, &data)) {
        // Called without a buffer, this is expected to fail; it only fetches the size needed for
        // the variable-length path.
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
        if (needed >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            std::vector<char> buffer(needed + 1, 0);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            // SetupAPI wants the size of the fixed structure here, not that of the whole buffer.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr)) {
                h = OpenHceFile(detail->DevicePath);
                if (h == INVALID_HANDLE_VALUE)
                    WriteLog(1, "***Could not open %s due to error %d", detail->DevicePath,
                             static_cast<int>(GetLastError()));
                else
                    WriteLog(3, "Opened the device %s ", detail->DevicePath);
            }
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return h;
}

// Reads the alternate settings and pipes of one interface into its entry. False when a query
// failed with anything but the end of the list.
bool ReadInterfaceSettings(HceInterface& entry) {
    UCHAR alt = 0;
    for (;; ++alt) {
        USB_INTERFACE_DESCRIPTOR d{};
        // A failed query is the normal way out; the error it leaves is judged after the loop.
        if (!WinUsb_QueryInterfaceSettings(entry.hInterface, alt, &d)) break;
        // Tested after the query, so an interface with exactly kMaxAltSettings settings is not
        // reported as having too many.
        if (alt >= kMaxAltSettings) {
            WriteLog(1, "Interface has more than %d alternate settings; the rest are not kept", kMaxAltSettings);
            entry.bAltCount = alt;
            return true;
        }
        entry.alt[alt].descriptor = d;
        for (UCHAR p = 0; p < d.bNumEndpoints; ++p) {
            if (p >= kMaxPipes) {
                WriteLog(1, "Alternate setting has more than %d pipes; the rest are not kept", kMaxPipes);
                break;
            }
            // A pipe that cannot be read ends this setting's list only; the setting itself still
            // counts.
            if (!WinUsb_QueryPipe(entry.hInterface, alt, p, &entry.alt[alt].pipes[p])) break;
        }
    }
    entry.bAltCount = alt;
    // Reads the error of the query that ended the loop, so no call that may change it can go in
    // between.
    return GetLastError() == ERROR_NO_MORE_ITEMS;
}

// Fills one device record: file handle, interfaces with their settings, then the device
// descriptor. Only a failed file open is reported as failure; a device that WinUSB cannot
// initialise still returns its handle, with no interfaces.
HANDLE OpenHceDevice(HceDeviceRecord& device, DWORD memberIndex) {
    std::memset(static_cast<void*>(&device), 0, sizeof device);
    device.hDevice = OpenHceDeviceByIndex(memberIndex);
    if (device.hDevice == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    for (auto& entry : device.interfaces) entry.hInterface = nullptr;
    for (int k = 0;; ++k) {
        if (k >= static_cast<int>(std::size(device.interfaces))) {
            WriteLog(1, "Device has more than %d interfaces; the rest are not kept",
                     static_cast<int>(std::size(device.interfaces)));
            device.bInterfaceCount = static_cast<uint8_t>(k);
            break;
        }
        HceInterface& entry = device.interfaces[k];
        // The first interface comes from the file handle, the others from the first interface.
        // Associated interfaces count from 0, so k = 1 asks for number 0 and k = 2 for number 1.
        const BOOL ok = k == 0 ? WinUsb_Initialize(device.hDevice, &entry.hInterface)
                               : WinUsb_GetAssociatedInterface(device.interfaces[0].hInterface,
                                                               static_cast<UCHAR>(k - 1), &entry.hInterface);
        if (!ok) {
            entry.hInterface = nullptr;
            device.bInterfaceCount = static_cast<uint8_t>(k);
            break;
        }
        if (!ReadInterfaceSettings(entry)) break;
    }
    ULONG got = 0;
    // A failed or short read leaves the descriptor all zero, so HCEOpen then compares vendor and
    // product as 0 instead of as partial data.
    if (!WinUsb_GetDescriptor(device.interfaces[0].hInterface, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                              device.abDeviceDescriptor, sizeof device.abDeviceDescriptor, &got) ||
        got != sizeof device.abDeviceDescriptor)
        std::memset(device.abDeviceDescriptor, 0, sizeof device.abDeviceDescriptor);
    return device.hDevice;
}

// USB descriptors are little-endian: bytes 0x34 0x12 give 0x1234. HCEOpen reads the vendor at
// offset 8 and the product at 10.
uint16_t DescriptorWord(const uint8_t* d, int offset) {
    return static_cast<uint16_t>(d[offset] | (d[offset + 1] << 8));
}

}  // namespace

// Returns 0 for no record, the unset handle value itself if nothing is open, otherwise the result
// of CloseHandle. A second call on the same record frees nothing, because the handle is marked
// invalid.
intptr_t CLibUsbHub::CloseHceDevice(HceDeviceRecord* device) {
    if (!device) return 0;
    if (!IsSetHandle(device->hDevice)) return reinterpret_cast<intptr_t>(device->hDevice);
    // Visits all entries, not bInterfaceCount of them: the count stays 0 when a settings query
    // stops OpenHceDevice with handles already open. The WinUSB handles go before the file handle
    // they were made from.
    for (auto& entry : device->interfaces) {
        if (IsSetHandle(entry.hInterface)) WinUsb_Free(entry.hInterface);
        entry.hInterface = INVALID_HANDLE_VALUE;
    }
    const BOOL closed = CloseHandle(device->hDevice);
    device->hDevice = INVALID_HANDLE_VALUE;
    return closed;
}

// Drops everything from the previous open, then takes the first device whose vendor and product
// match and describes it in hub record 0. Returns 0 on success and -1 when nothing matches or the
// match cannot be identified.
int CLibUsbHub::HCEOpen(uint16_t vendorId, uint16_t productId, uint8_t mode, uint32_t timeoutMs) {
    g_HubOpenTimeout = timeoutMs;
    g_HubEnabledViaFilter = mode;
    g_CmdFlags.hubsFound = 0;
    m_dwHubCount = 0;
    // The earlier open's handles go before its records are cleared; a WinUSB handle a device
    // record owns is freed with that record only.
    for (auto& r : m_Hubs) ReleaseRecord(r);
    // Must follow the release of the hub records: closing overwrites the interface entries, after
    // which OwnedByHceDevice no longer recognises a borrowed handle.
    for (auto& d : m_HceDevices) CloseHceDevice(&d);
    ClearHubRecords();
    std::memset(static_cast<void*>(m_HceDevices), 0, sizeof m_HceDevices);
    for (auto& d : m_HceDevices) d.hDevice = INVALID_HANDLE_VALUE;
    WriteLog(3, "HCEOpen(),VID : 0x%04x, PID : 0x%04x", vendorId, productId);

    for (int k = 0; k < kMaxHceDevices; ++k) {
        HceDeviceRecord& device = m_HceDevices[k];
        // Goes on instead of stopping, since one device may refuse to open while a later one
        // succeeds. Devices that open but do not match keep their handles in their own records
        // until those are closed.
        if (OpenHceDevice(device, static_cast<DWORD>(k)) == INVALID_HANDLE_VALUE) continue;
        if (DescriptorWord(device.abDeviceDescriptor, 8) != vendorId ||
            DescriptorWord(device.abDeviceDescriptor, 10) != productId)
            continue;
        HubRecord& r = m_Hubs[0];
        r.hWinUsb = device.interfaces[0].hInterface;
        r.wVendorId = vendorId;
        r.bFilterInstalled = mode;
        r.dwConnectionKind = HUB_CONNECTION_WINUSB;
        r.bIndex = 0;
        std::string part;
        // A match that cannot be read ends the search; later devices are not tried.
        if (!GetHubInfo(&r, nullptr) || !GetSkuName(0, part)) {
            WriteLog(1, "Failed to get hub info");
            r.dwLastError = HUB_ERR_NOT_OPENED;
            return -1;
        }
        PartFamilyMapType families;
        FillPartFamilyMap(families);
        const std::string family = FindPartFamily(families, part);
        if (family.empty()) {
            WriteLog(3, "Failed Get hub family name");
            return -1;
        }
        r.dwState = HUB_STATE_OPENED;
        WriteLog(3, "HCEOpen  , sku:%s", part.c_str());
        const bool known = family == "QHB6390" || family == "QHB31XX" || family == "QHB32XX";
        if (family == "QHB6390") {
            r.dwFamily = HUB_FAMILY_QHB6390;
            // The four characters after the first three are read as hexadecimal: "QHB6390" gives
            // 0x6390. The length test keeps shorter names from yielding a partial number.
            if (part.size() >= 7)
                r.wProductNumber = static_cast<uint16_t>(std::strtoul(part.substr(3, 4).c_str(), nullptr, 16));
        } else if (family == "QHB31XX") {
            r.dwFamily = HUB_FAMILY_QHB31XX;
        } else if (family == "QHB32XX") {
            r.dwFamily = HUB_FAMILY_QHB32XX;
        } else {
            // A family that is in the map but is none of the three is handled as QHB6390, without
            // a product number or a call to the partName hook.
            r.dwFamily = HUB_FAMILY_QHB6390;
        }
        if (known && g_HceOpenHooks.partName) g_HceOpenHooks.partName(part);
        g_CmdFlags.hubsFound = static_cast<uint8_t>(k + 1);
        m_dwHubCount = static_cast<uint32_t>(k + 1);
        if (g_HceOpenHooks.hubCount) g_HceOpenHooks.hubCount(m_dwHubCount);
        return 0;
    }
    return -1;
}

bool CLibUsbHub::OwnedByHceDevice(WINUSB_INTERFACE_HANDLE h) const {
    // Unused entries hold null or INVALID_HANDLE_VALUE, so without this test an unset handle would
    // match one of them and seem owned.
    if (!IsSetHandle(h)) return false;
    for (const auto& d : m_HceDevices)
        for (const auto& entry : d.interfaces)
            if (entry.hInterface == h) return true;
    return false;
}
