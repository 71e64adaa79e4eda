#include "src/HF2/hubaccess/usbtree/UsbIoctl.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/usbtree/ZeroedBuffer.h"

Moved AskWhole(HANDLE device, DWORD code, void* buffer, DWORD size) {
    std::vector<uint8_t> request(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
    return ReadAtFloor(std::span<uint8_t>(static_cast<uint8_t*>(buffer), size), [&](std::span<uint8_t> into) {
        std::copy(request.begin(), request.end(), into.begin());
        DWORD got = 0;
        if (!DeviceIoControl(device, code, into.data(), size, into.data(), size, &got, nullptr))
            return Moved::Fault(ReadFault::Failed);
        if (got < size) return Moved::Fault(ReadFault::Short);
        return Moved(got);
    });
}

namespace {

// No name the system keeps is longer than a counted string's 64 KiB: a larger length is a broken
// answer, never an allocation.
constexpr ULONG kNameAnswerLimit = 0x10000;

// headerSize: the structure without its name; nameOffset: where the name starts; a connection
// index, when there is one, comes first. An answer whose length leaves no room for a name gives
// noName.
std::optional<std::string> AskNameOnce(HANDLE device, DWORD code, const ULONG* port, size_t headerSize,
                                       size_t nameOffset, const std::optional<std::string>& noName) {
    const size_t lengthOffset = nameOffset - sizeof(ULONG);
    ZeroedBuffer<64> first(headerSize);
    if (port) std::memcpy(first.data(), port, sizeof *port);
    DWORD got = 0;
    if (!DeviceIoControl(device, code, first.data(), static_cast<DWORD>(first.size()), first.data(),
                         static_cast<DWORD>(first.size()), &got, nullptr) ||
        got < nameOffset)
        return std::nullopt;
    ULONG actual = 0;
    std::memcpy(&actual, first.data() + lengthOffset, sizeof actual);
    if (actual <= headerSize) return noName;
    if (actual > kNameAnswerLimit) return std::nullopt;
    ZeroedBuffer<1024> full(actual);
    if (port) std::memcpy(full.data(), port, sizeof *port);
    // The second answer must hold the whole length the first one gave: a shorter one is no name.
    if (!DeviceIoControl(device, code, full.data(), actual, full.data(), actual, &got, nullptr) || got < actual)
        return std::nullopt;
    return WideToAnsi(full.data() + nameOffset, (actual - nameOffset) / sizeof(WCHAR));
}

// A name places a hub and tells which device it is: in a writing command it is asked for twice, and
// two names that differ are none.
std::optional<std::string> AskName(HANDLE device, DWORD code, const ULONG* port, size_t headerSize, size_t nameOffset,
                                   std::optional<std::string> noName = std::nullopt) {
    auto first = AskNameOnce(device, code, port, headerSize, nameOffset, noName);
    if (!first || !SecondReadDue()) return first;
    const auto second = AskNameOnce(device, code, port, headerSize, nameOffset, noName);
    if (!second) return second;
    if (*first != *second) {
        NoteReadsDisagreed();
        return std::nullopt;
    }
    return first;
}

}  // namespace

std::optional<std::string> WideToAnsi(const void* text, size_t maxChars) {
    ZeroedBuffer<1024> wideBytes((maxChars + 1) * sizeof(WCHAR));
    std::memcpy(wideBytes.data(), text, maxChars * sizeof(WCHAR));
    const auto* wide = reinterpret_cast<const WCHAR*>(wideBytes.data());
    const int need = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0) return std::nullopt;
    std::string ansi(static_cast<size_t>(need), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi.data(), need, nullptr, nullptr) <= 0) return std::nullopt;
    ansi.resize(std::strlen(ansi.c_str()));  // up to the terminator the conversion wrote
    return ansi;
}

std::optional<std::string> GetHcdDriverKey(HANDLE hostController) {
    return AskName(hostController, IOCTL_GET_HCD_DRIVERKEY_NAME, nullptr, sizeof(USB_HCD_DRIVERKEY_NAME),
                   offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName));
}

std::optional<std::string> GetRootHubName(HANDLE hostController) {
    return AskName(hostController, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, sizeof(USB_ROOT_HUB_NAME),
                   offsetof(USB_ROOT_HUB_NAME, RootHubName));
}

std::optional<std::string> GetConnectionDriverKey(HANDLE hub, ULONG port) {
    return AskName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &port, sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME),
                   offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName), std::string());
}

std::optional<std::string> GetConnectionName(HANDLE hub, ULONG port) {
    return AskName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, &port, sizeof(USB_NODE_CONNECTION_NAME),
                   offsetof(USB_NODE_CONNECTION_NAME, NodeName));
}

bool GetNodeInformation(HANDLE hub, USB_NODE_INFORMATION& info) {
    std::memset(&info, 0, sizeof info);
    // A short answer would leave the port count at 0: a hub walked as if it had no ports.
    return static_cast<bool>(AskWhole(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info));
}

bool GetPortDeviceDescriptor(HANDLE hub, ULONG port, USB_DEVICE_DESCRIPTOR& descriptor) {
    USB_DESCRIPTOR_REQUEST request{};
    request.ConnectionIndex = port;
    request.SetupPacket.bmRequest = 0x80;
    request.SetupPacket.bRequest = USB_REQUEST_GET_DESCRIPTOR;
    request.SetupPacket.wValue = USB_DEVICE_DESCRIPTOR_TYPE << 8;
    request.SetupPacket.wIndex = 0;
    request.SetupPacket.wLength = sizeof(USB_DEVICE_DESCRIPTOR);
    std::array<uint8_t, sizeof request + sizeof(USB_DEVICE_DESCRIPTOR)> buf{};
    std::memcpy(buf.data(), &request, sizeof request);
    if (!AskWhole(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buf.data(), static_cast<DWORD>(buf.size())))
        return false;
    std::memcpy(&descriptor, buf.data() + sizeof request, sizeof descriptor);
    return true;
}

PortContent PortContentOf(HANDLE hub, ULONG port) {
    USB_NODE_CONNECTION_INFORMATION info{};
    info.ConnectionIndex = port;
    if (!AskWhole(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, &info, sizeof info)) return PortContent::MayBeHub;
    if (info.ConnectionStatus == NoDeviceConnected) return PortContent::Empty;
    // A device that failed to enumerate tells nothing of itself: it may be a hub.
    if (info.ConnectionStatus == DeviceConnected && !info.DeviceIsHub &&
        info.DeviceDescriptor.bDeviceClass != USB_DEVICE_CLASS_HUB)
        return PortContent::NotAHub;
    return PortContent::MayBeHub;
}
