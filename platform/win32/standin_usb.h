#pragma once
// Internals of the stand-in: devices of the machine's USB topology behind device handles.
#include <string>

#include "platform/win32/standin_stream.h"

namespace standin {

// The machine's USB topology, which the device sets and the device-node tree walk.
inline sim::usb::Topology& Usb() { return M().usb; }

// A node of the USB topology opened through one of its device interfaces.
struct UsbNodeDevice : Device {
    sim::usb::NodeId node = 0;
    std::string interfaceClass;
    uint32_t generation = 0;  // of the node when it was opened

    const sim::usb::Node& Node() const { return M().usb.At(node); }
    // The device is still attached as it was when opened; otherwise the error is set.
    bool Reachable() const;
    std::string_view FaultTarget() const override { return Node().instanceId; }
};

// A host controller: it names its driver key and its root hub.
struct HostControllerDevice : UsbNodeDevice {
    BOOL Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override;
    std::string_view IoctlName(DWORD code, char (&scratch)[16]) const override;
};

// A hub as the hub driver serves it: its own node information and what is on its ports.
struct HubNodeHandle : UsbNodeDevice {
    BOOL Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override;
    std::string_view IoctlName(DWORD code, char (&scratch)[16]) const override;
};

// The hub class filter's control transfer, answered on a hub's handle when the filter is on the
// hub's stack (vsm_filter.cpp).
inline constexpr DWORD kVsmControlTransfer = 0x00238405;
BOOL VsmFilterIoctl(const UsbNodeDevice& dev, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);

// Answers a name request in the hub driver's layout: the leading fields (the connection index, when
// nameOffset is 8), ActualLength just before the name, then the wide name with its NUL, cut to the
// buffer. The buffer must hold the structure itself.
// claimed, when not 0, is the ActualLength a hostile device's stack reports instead of the true one.
BOOL AnswerWideName(ULONG connectionIndex, size_t nameOffset, const std::string& name, void* out, DWORD outSize,
                    DWORD* returned, ULONG claimed = 0);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and back; a text that is no GUID gives false.
std::string GuidText(const GUID& g);
bool ParseGuid(const std::string& text, GUID& g);
// The setup class of a device: its driver key up to the backslash.
std::string SetupClassOf(const sim::usb::Node& n);

// Fails the request with the error; answers FALSE.
BOOL Refuse(DWORD error, DWORD* returned);

}  // namespace standin
