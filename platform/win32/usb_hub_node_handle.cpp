// What the hub driver answers on a hub's handle: the hub's own node information and, per port, the
// device's descriptor, connection information, driver key and (for a hub) its device name.
#include <algorithm>
#include <cstring>

#include "platform/win32/standin_usb.h"

namespace standin {

namespace {

bool ReadPort(const void* in, DWORD inSize, ULONG& port) {
    if (!in || inSize < sizeof(ULONG)) return false;
    // Copied bytewise, as the caller's buffer need not be aligned for a ULONG.
    std::memcpy(&port, in, sizeof port);
    return true;
}

USB_NODE_INFORMATION NodeInformation(const sim::usb::Node& hub) {
    USB_NODE_INFORMATION info{};
    info.NodeType = UsbHub;
    USB_HUB_DESCRIPTOR& d = info.u.HubInformation.HubDescriptor;
    // One bit per port plus the reserved bit 0: 7 ports fit in 1 byte, 8 ports need 2.
    const unsigned maskBytes = hub.hub.ports / 8 + 1;
    // Seven fixed bytes and two masks of equal length: 9 for 4 ports, 11 for 8.
    d.bDescriptorLength = static_cast<UCHAR>(7 + 2 * maskBytes);
    // USB 3 hubs have a descriptor type of their own, 0x2A; earlier ones use 0x29.
    d.bDescriptorType = hub.descriptor.bcdUSB >= 0x300 ? 0x2A : 0x29;
    d.bNumberOfPorts = hub.hub.ports;
    d.wHubCharacteristics = hub.hub.characteristics;
    d.bPowerOnToPowerGood = hub.hub.powerOnToPowerGood;
    d.bHubControlCurrent = hub.hub.controlCurrent;
    // The first mask stays zero and the second is all ones; with 4 ports only byte 1 is set. The
    // array bound stops a large port count from writing past the field.
    for (unsigned i = maskBytes; i < 2 * maskBytes && i < sizeof d.bRemoveAndPowerMask; ++i)
        d.bRemoveAndPowerMask[i] = 0xFF;
    info.u.HubInformation.HubIsBusPowered = hub.hub.busPowered ? 1 : 0;
    return info;
}

// The connection information has one layout for both requests; the old one keeps a low-speed flag
// where the new one keeps the speed.
USB_NODE_CONNECTION_INFORMATION_EX ConnectionInformation(const sim::usb::Topology& t, sim::usb::NodeId hub,
                                                         sim::usb::NodeId device, ULONG port, bool extended) {
    USB_NODE_CONNECTION_INFORMATION_EX info{};
    info.ConnectionIndex = port;
    info.ConnectionStatus = NoDeviceConnected;
    // Node 0 means that nothing is on the port. That is still a successful answer, and the status
    // tells an empty port from one whose device failed to enumerate.
    if (device == 0 && t.FailedEnumeration(hub, static_cast<uint8_t>(port)))
        info.ConnectionStatus = DeviceFailedEnumeration;
    if (device == 0) return info;
    const sim::usb::Node& n = t.At(device);
    const auto bytes = n.descriptor.Bytes();
    // The serialised descriptor is laid over the structure, so Bytes() must not give more than
    // DeviceDescriptor holds.
    std::memcpy(&info.DeviceDescriptor, bytes.data(), bytes.size());
    info.CurrentConfigurationValue = 1;
    // The old request can tell only low speed from the rest: a high-speed device gives 0 there,
    // just as a full-speed one does.
    info.Speed = extended ? n.speed : (n.speed == UsbLowSpeed ? 1 : 0);
    info.DeviceIsHub = n.IsHub() ? 1 : 0;
    info.DeviceAddress = n.address;
    info.NumberOfOpenPipes = 0;
    info.ConnectionStatus = DeviceConnected;
    return info;
}

// The hostile answers the bench switched on for the hub model of a node, if any.
sim::HubHostility HostilityOf(const sim::usb::Node& n) {
    if (n.model.empty()) return {};
    const sim::HubDevice* hub = M().hubs.Find(n.model);
    return hub ? hub->Config().hostile : sim::HubHostility{};
}

// Close to the top of a ULONG, so a caller that adds 16 or more to it in 32 bits wraps round to a
// small size. Only the reported ActualLength takes this value; the bytes written and *returned
// stay true.
constexpr ULONG kOversizedName = 0xFFFFFFF0;

}  // namespace

std::string_view HubNodeHandle::IoctlName(DWORD code, char (&scratch)[16]) const {
    switch (code) {
        case IOCTL_USB_GET_NODE_INFORMATION:
            return "IOCTL_USB_GET_NODE_INFORMATION";
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
            return "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION";
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
            return "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX";
        case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
            return "IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION";
        case IOCTL_USB_GET_NODE_CONNECTION_NAME:
            return "IOCTL_USB_GET_NODE_CONNECTION_NAME";
        case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
            return "IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME";
        default:
            return Device::IoctlName(code, scratch);
    }
}

BOOL HubNodeHandle::Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    // The handle is bound to the node's generation at opening, so a hub that is present under
    // another generation is refused too. Reachable() has set the error, which Refuse() sets again
    // while zeroing *returned.
    if (!Reachable()) return Refuse(GetLastError(), returned);
    const auto& t = M().usb;
    const sim::usb::Node& hub = Node();
    // The class filter sits above the hub driver and takes its own request first.
    if (code == kVsmControlTransfer) return VsmFilterIoctl(*this, in, inSize, out, outSize, returned);
    if (code == IOCTL_USB_GET_NODE_INFORMATION) {
        if (!out || outSize < sizeof(USB_NODE_INFORMATION)) return Refuse(ERROR_INSUFFICIENT_BUFFER, returned);
        const USB_NODE_INFORMATION info = NodeInformation(hub);
        std::memcpy(out, &info, sizeof info);
        *returned = sizeof info;
        return TRUE;
    }
    const bool perPort =
        code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION || code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX ||
        code == IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION || code == IOCTL_USB_GET_NODE_CONNECTION_NAME ||
        code == IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME;
    // Unknown requests: other drivers stacked on the hub may take them; the hub driver does not.
    if (!perPort) return Device::Ioctl(code, in, inSize, out, outSize, returned);

    ULONG port = 0;
    // The range is checked on the full ULONG, before the cast to uint8_t below: port 257 would
    // otherwise be cut to 1 and answer for the wrong device.
    if (!ReadPort(in, inSize, port) || port < 1 || port > hub.hub.ports)
        return Refuse(ERROR_INVALID_PARAMETER, returned);
    const sim::usb::NodeId device = t.OnPort(node, static_cast<uint8_t>(port));

    switch (code) {
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX: {
            // Both requests need room for the EX structure, since both are answered in that
            // layout.
            if (!out || outSize < sizeof(USB_NODE_CONNECTION_INFORMATION_EX))
                return Refuse(ERROR_INSUFFICIENT_BUFFER, returned);
            const auto info =
                ConnectionInformation(t, node, device, port, code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX);
            std::memcpy(out, &info, sizeof info);
            *returned = sizeof info;
            return TRUE;
        }
        case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION: {
            if (inSize < sizeof(USB_DESCRIPTOR_REQUEST)) return Refuse(ERROR_INVALID_PARAMETER, returned);
            if (!out || outSize < sizeof(USB_DESCRIPTOR_REQUEST)) return Refuse(ERROR_INSUFFICIENT_BUFFER, returned);
            USB_DESCRIPTOR_REQUEST request;
            // The request is copied out before anything is written, because callers may pass one
            // buffer as both in and out.
            std::memcpy(&request, in, sizeof request);
            if (device == 0) return Refuse(ERROR_DEVICE_NOT_CONNECTED, returned);
            // The high byte of wValue is the descriptor type and the low byte its index, so 0x0100
            // asks for the device descriptor. The index is not looked at; other descriptor types
            // are refused.
            const bool deviceDescriptor = request.SetupPacket.bRequest == USB_REQUEST_GET_DESCRIPTOR &&
                                          (request.SetupPacket.wValue >> 8) == USB_DEVICE_DESCRIPTOR_TYPE;
            if (!deviceDescriptor) return Refuse(ERROR_GEN_FAILURE, returned);
            auto bytes = t.At(device).descriptor.Bytes();
            // Cannot wrap below zero, as outSize was checked against the request's size above.
            const DWORD room = outSize - static_cast<DWORD>(sizeof request);
            // The shortest of what was asked for, what exists and what fits: wLength 64 with an
            // 18-byte descriptor and room for 8 gives 8.
            DWORD n = std::min<DWORD>({request.SetupPacket.wLength, static_cast<DWORD>(bytes.size()), room});
            // A hostile hub claims a bLength of 255 and delivers one byte too few, 17 instead of
            // 18. The test on n keeps 0 from wrapping to a huge copy length.
            if (HostilityOf(t.At(device)).wrongDescriptorSizes) {
                bytes[0] = 0xFF;
                n = n ? n - 1 : 0;
            }
            // The request is echoed ahead of the descriptor, so *returned counts both.
            std::memcpy(out, &request, sizeof request);
            std::memcpy(static_cast<uint8_t*>(out) + sizeof request, bytes.data(), n);
            *returned = static_cast<DWORD>(sizeof request) + n;
            return TRUE;
        }
        case IOCTL_USB_GET_NODE_CONNECTION_NAME: {
            if (device == 0) return Refuse(ERROR_DEVICE_NOT_CONNECTED, returned);
            // A device that is no hub still succeeds, with an empty name: ActualLength is then 10,
            // the 8 leading bytes and the wide NUL.
            const std::string name = t.At(device).IsHub() ? t.HubName(device) : "";
            return AnswerWideName(port, offsetof(USB_NODE_CONNECTION_NAME, NodeName), name, out, outSize, returned,
                                  HostilityOf(t.At(device)).oversizedLengths ? kOversizedName : 0);
        }
        // Only this code can get here, because perPort let through just the five. A code added to
        // perPort without a case of its own would be answered with the driver key.
        default: {  // IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME
            if (device == 0) return Refuse(ERROR_DEVICE_NOT_CONNECTED, returned);
            return AnswerWideName(port, offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName),
                                  t.At(device).driverKey, out, outSize, returned,
                                  HostilityOf(t.At(device)).oversizedLengths ? kOversizedName : 0);
        }
    }
}

}  // namespace standin
