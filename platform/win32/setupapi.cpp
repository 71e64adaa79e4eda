// Device information sets over the machine's USB topology: devices and device interfaces that are
// present when the set is made.
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/standin_usb.h"

namespace {
using sim::usb::NodeId;

// Both lists are filled by SetupDiGetClassDevsA and not changed afterwards, so an index into them
// stays valid for the life of the set. A device that leaves the bus later keeps its place, which
// is why presence is tested again at use.
struct DeviceSet : standin::Object {
    struct Interface {
        NodeId node;
        std::string interfaceClass;
    };
    // One entry for each pair of device and interface class. It stays empty for a set made without
    // DIGCF_DEVICEINTERFACE.
    std::vector<Interface> interfaces;
    std::vector<NodeId> devices;

    void AddDevice(NodeId id) {
        // A device with two matching interfaces gives two interface entries but must be enumerated
        // once as a device.
        for (NodeId d : devices)
            if (d == id) return;
        devices.push_back(id);
    }
    bool Holds(NodeId id) const {
        for (NodeId d : devices)
            if (d == id) return true;
        return false;
    }
};

using standin::Usb;

std::shared_ptr<DeviceSet> SetOf(HDEVINFO h) {
    // The shared pointer keeps the set alive for the caller's work even if its handle is released
    // meanwhile. A handle of another kind fails the cast and counts as invalid.
    auto s = standin::LookupAs<DeviceSet>(h);
    if (!s) SetLastError(ERROR_INVALID_HANDLE);
    return s;
}

// The set's device that the caller's record names; 0 with the error set when there is none.
NodeId DeviceOf(const DeviceSet& set, const SP_DEVINFO_DATA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The size is checked before DevInst is read, since a record of another size may not have the
    // layout expected here.
    if (info->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return 0;
    }
    if (!set.Holds(info->DevInst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The device was there when the set was made but may have gone since, which gets an error of
    // its own.
    if (!Usb().IsPresent(info->DevInst)) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return 0;
    }
    return info->DevInst;
}

// Leaves cbSize alone: the callers have already checked that it holds the right size.
void FillDeviceInfo(NodeId id, SP_DEVINFO_DATA* info) {
    GUID cls{};
    standin::ParseGuid(standin::SetupClassOf(Usb().At(id)), cls);
    info->ClassGuid = cls;
    info->DevInst = id;
    info->Reserved = 0;
}

std::vector<uint8_t> TextValue(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    // The NUL is part of the value, so "abc" takes 4 bytes. An empty text still gives 1 byte, so a
    // caller that treats an empty value as missing must test the text first.
    v.push_back(0);
    return v;
}

std::vector<uint8_t> PowerData(const sim::usb::Node& n) {
    CM_POWER_DATA p{};
    p.PD_Size = sizeof p;
    p.PD_MostRecentPowerState = static_cast<DEVICE_POWER_STATE>(n.powerState);
    p.PD_Capabilities = PDCAP_D0_SUPPORTED | PDCAP_D3_SUPPORTED | PDCAP_WAKE_FROM_D0_SUPPORTED;
    p.PD_PowerStateMapping[PowerSystemWorking] = PowerDeviceD0;
    // Working maps to D0 and each sleeping, hibernate or shutdown state to D3. The loop stops
    // before PowerSystemMaximum, which is the length of the array and not a state.
    for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s) p.PD_PowerStateMapping[s] = PowerDeviceD3;
    p.PD_DeepestSystemWake = PowerSystemSleeping3;
    std::vector<uint8_t> v(sizeof p);
    std::memcpy(v.data(), &p, sizeof p);
    return v;
}

// Hands a value to a caller's buffer with the size query behaviour of the setup functions.
BOOL Answer(const std::vector<uint8_t>& value, LPBYTE buffer, DWORD size, LPDWORD required) {
    // Written before the buffer is judged, so a failed call still tells the size to allocate. For
    // a 4-byte value, size 3 fails with 4 in required, and a repeat with size 4 succeeds.
    if (required) *required = static_cast<DWORD>(value.size());
    if (!buffer || size < value.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.data(), value.size());
    return TRUE;
}
}  // namespace

// Failure is INVALID_HANDLE_VALUE and not null. A search that matches nothing still succeeds with
// an empty set, and the first enumeration call then reports ERROR_NO_MORE_ITEMS. Only present
// devices are listed, whatever the flags say.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR, HWND, DWORD flags) {
    if (standin::FailsNow("SetupDiGetClassDevsA")) return INVALID_HANDLE_VALUE;
    const bool all = (flags & DIGCF_ALLCLASSES) != 0;
    if (!all && !classGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Stays empty only when all classes are asked for, where it is not compared.
    const std::string want = classGuid ? standin::GuidText(*classGuid) : "";
    auto set = std::make_shared<DeviceSet>();
    for (NodeId id : Usb().PresentInOrder()) {
        const sim::usb::Node& n = Usb().At(id);
        if (n.kind == sim::usb::NodeKind::Root) continue;
        // The flag decides what the GUID means: an interface class here, a setup class in the
        // other branch.
        if (flags & DIGCF_DEVICEINTERFACE) {
            for (const auto& cls : n.interfaces) {
                if (!all && !sim::usb::SameText(cls, want)) continue;
                set->interfaces.push_back({id, cls});
                set->AddDevice(id);
            }
        } else if (all || sim::usb::SameText(standin::SetupClassOf(n), want)) {
            set->AddDevice(id);
        }
    }
    return standin::NewHandle(set);
}

// Callers count memberIndex up from 0 until ERROR_NO_MORE_ITEMS. Bad arguments are turned away
// before the fault check, so they do not count as a call against an armed fault.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfo) {
    auto s = SetOf(set);
    if (!s) return FALSE;
    if (!deviceInfo || deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(deviceInfo ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("SetupDiEnumDeviceInfo")) return FALSE;
    if (memberIndex >= s->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    FillDeviceInfo(s->devices[memberIndex], deviceInfo);
    return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, const GUID* interfaceClass,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA interfaceData) {
    auto s = SetOf(set);
    if (!s) return FALSE;
    if (!interfaceClass || !interfaceData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (standin::FailsNow("SetupDiEnumDeviceInterfaces")) return FALSE;
    const std::string want = standin::GuidText(*interfaceClass);
    // Counts matching entries only, so memberIndex is relative to the class and device asked for.
    // With classes A, B, A in the set, asking for A with memberIndex 1 skips i = 0 and 1 and
    // answers i = 2.
    DWORD seen = 0;
    for (size_t i = 0; i < s->interfaces.size(); ++i) {
        const auto& m = s->interfaces[i];
        if (!sim::usb::SameText(m.interfaceClass, want)) continue;
        if (deviceInfo && deviceInfo->DevInst != m.node) continue;
        if (seen++ != memberIndex) continue;
        interfaceData->InterfaceClassGuid = *interfaceClass;
        // Presence is read now, so an interface whose device has left since the set was made is
        // still listed, but as removed.
        interfaceData->Flags = Usb().IsPresent(m.node) ? SPINT_ACTIVE : SPINT_REMOVED;
        // Ties the record to its entry for SetupDiGetDeviceInterfaceDetailA. Adding 1 keeps 0 free
        // to mean a record that was never filled in.
        interfaceData->Reserved = i + 1;
        return TRUE;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, LPDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfo) {
    auto s = SetOf(set);
    if (!s) return FALSE;
    // The record must come from SetupDiEnumDeviceInterfaces on this same set, because its index is
    // looked up in this set's list.
    if (!interfaceData || interfaceData->Reserved == 0 || interfaceData->Reserved > s->interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("SetupDiGetDeviceInterfaceDetailA")) return FALSE;
    const auto& m = s->interfaces[interfaceData->Reserved - 1];
    const std::string path = "\\\\?\\" + Usb().InterfaceName(m.node, m.interfaceClass);
    // The path starts at the member's offset. The structure's sizeof would also count the
    // one-character array and any padding. With an offset of 4, a path of 60 characters needs 4 +
    // 60 + 1 = 65 bytes.
    const size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const DWORD need = static_cast<DWORD>(offset + path.size() + 1);
    if (requiredSize) *requiredSize = need;
    // The usual first call passes no buffer and size 0, and gets ERROR_INSUFFICIENT_BUFFER with
    // the needed size. A null buffer with a size above 0 is a caller's mistake and gets another
    // error.
    if (!detail) {
        SetLastError(detailSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize holds the fixed size of the structure, not of the whole buffer, which detailSize
    // gives.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (detailSize < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(reinterpret_cast<char*>(detail) + offset, path.c_str(), path.size() + 1);
    if (deviceInfo) {
        if (deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        FillDeviceInfo(m.node, deviceInfo);
    }
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, DWORD property, LPDWORD regType,
                                       LPBYTE buffer, DWORD bufferSize, LPDWORD requiredSize) {
    auto s = SetOf(set);
    if (!s) return FALSE;
    const NodeId id = DeviceOf(*s, deviceInfo);
    if (!id) return FALSE;
    if (standin::FailsNow("SetupDiGetDeviceRegistryPropertyA")) return FALSE;
    const sim::usb::Node& n = Usb().At(id);
    std::vector<uint8_t> value;
    DWORD type = REG_SZ;
    switch (property) {
        case SPDRP_DEVICEDESC:
            if (!n.description.empty()) value = TextValue(n.description);
            break;
        case SPDRP_DRIVER:
            if (!n.driverKey.empty()) value = TextValue(n.driverKey);
            break;
        case SPDRP_DEVICE_POWER_DATA:
            value = PowerData(n);
            type = REG_BINARY;
            break;
        default:
            break;
    }
    // A text the device lacks and a property not handled above end alike here, with regType and
    // requiredSize untouched.
    if (value.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Set before the buffer is checked, so a size query learns the type as well.
    if (regType) *regType = type;
    return Answer(value, buffer, bufferSize, requiredSize);
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, LPSTR buffer, DWORD bufferSize,
                                 LPDWORD requiredSize) {
    auto s = SetOf(set);
    if (!s) return FALSE;
    const NodeId id = DeviceOf(*s, deviceInfo);
    if (!id) return FALSE;
    if (standin::FailsNow("SetupDiGetDeviceInstanceIdA")) return FALSE;
    // Sizes are in bytes, which for this ANSI function equal characters, with the NUL included.
    return Answer(TextValue(Usb().At(id).instanceId), reinterpret_cast<LPBYTE>(buffer), bufferSize, requiredSize);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (!SetOf(set)) return FALSE;
    // A fault here leaves the set open and its handle usable, so the call can be repeated.
    if (standin::FailsNow("SetupDiDestroyDeviceInfoList")) return FALSE;
    standin::Release(set);
    return TRUE;
}
