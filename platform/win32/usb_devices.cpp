// What the USB stack answers on host-controller handles, and what all USB device handles share.
#include <algorithm>
#include <cstddef>
#include <cstring>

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
    // The whole answer is the leading fields, the name's wide characters and a wide NUL; what the
    // buffer holds of it is written straight into the buffer.
    const size_t actual = nameOffset + sizeof(WCHAR) * (name.size() + 1);
    const ULONG told = claimed ? claimed : static_cast<ULONG>(actual);
    const DWORD n = static_cast<DWORD>(std::min<size_t>(outSize, actual));
    auto* o = static_cast<uint8_t*>(out);
    std::memset(o, 0, nameOffset);
    if (nameOffset >= 8) std::memcpy(o, &connectionIndex, sizeof connectionIndex);
    std::memcpy(o + nameOffset - sizeof told, &told, sizeof told);
    uint8_t* const wide = o + nameOffset;
    const size_t room = n - nameOffset;  // bytes of the buffer for the name and its NUL
    const size_t whole = std::min(name.size(), room / sizeof(WCHAR));
    for (size_t i = 0; i < whole; ++i) {
        wide[2 * i] = static_cast<uint8_t>(name[i]);
        wide[2 * i + 1] = 0;
    }
    // The rest: the NUL, or the low byte of a character the buffer cuts in half.
    for (size_t at = 2 * whole; at < room; ++at)
        wide[at] = at % 2 == 0 && at / 2 < name.size() ? static_cast<uint8_t>(name[at / 2]) : 0;
    *returned = n;
    return TRUE;
}

std::string_view HostControllerDevice::IoctlName(DWORD code, char (&scratch)[16]) const {
    switch (code) {
        case IOCTL_GET_HCD_DRIVERKEY_NAME:
            return "IOCTL_GET_HCD_DRIVERKEY_NAME";
        case IOCTL_USB_GET_ROOT_HUB_NAME:
            return "IOCTL_USB_GET_ROOT_HUB_NAME";
        default:
            return Device::IoctlName(code, scratch);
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
