// What the USB stack answers on host-controller handles, and what all USB device handles share.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/standin_usb.h"

namespace standin {

BOOL Refuse(DWORD error, DWORD* returned) {
    *returned = 0;
    SetLastError(error);
    return FALSE;
}

bool UsbNodeDevice::Reachable() const {
    const auto& t = M().usb;
    if (t.IsPresent(node) && t.At(node).generation == generation) return true;
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
}

BOOL AnswerWideName(ULONG connectionIndex, size_t nameOffset, const std::string& name, void* out, DWORD outSize,
                    DWORD* returned, ULONG claimed) {
    if (!out || outSize < nameOffset + sizeof(WCHAR)) return Refuse(ERROR_INSUFFICIENT_BUFFER, returned);
    std::vector<uint8_t> all(nameOffset + sizeof(WCHAR) * (name.size() + 1), 0);
    if (nameOffset >= 8) std::memcpy(all.data(), &connectionIndex, sizeof connectionIndex);
    const ULONG actual = static_cast<ULONG>(all.size());
    const ULONG told = claimed ? claimed : actual;
    std::memcpy(all.data() + nameOffset - sizeof told, &told, sizeof told);
    for (size_t i = 0; i < name.size(); ++i) all[nameOffset + 2 * i] = static_cast<uint8_t>(name[i]);
    const DWORD n = std::min<DWORD>(outSize, actual);
    std::memcpy(out, all.data(), n);
    *returned = n;
    return TRUE;
}

std::string HostControllerDevice::IoctlName(DWORD code) const {
    switch (code) {
        case IOCTL_GET_HCD_DRIVERKEY_NAME:
            return "IOCTL_GET_HCD_DRIVERKEY_NAME";
        case IOCTL_USB_GET_ROOT_HUB_NAME:
            return "IOCTL_USB_GET_ROOT_HUB_NAME";
        default:
            return Device::IoctlName(code);
    }
}

BOOL HostControllerDevice::Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (!Reachable()) return Refuse(GetLastError(), returned);
    const auto& t = M().usb;
    switch (code) {
        case IOCTL_GET_HCD_DRIVERKEY_NAME:
            return AnswerWideName(0, offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName), Node().driverKey, out, outSize,
                                  returned);
        case IOCTL_USB_GET_ROOT_HUB_NAME: {
            const sim::usb::NodeId root = t.RootHub(node);
            if (!t.IsPresent(root)) return Refuse(ERROR_DEVICE_NOT_CONNECTED, returned);
            return AnswerWideName(0, offsetof(USB_ROOT_HUB_NAME, RootHubName), t.HubName(root), out, outSize, returned);
        }
        default:
            return Device::Ioctl(code, in, inSize, out, outSize, returned);
    }
}

}  // namespace standin
