// Device properties of an adapter's physical device object, from its node in the USB topology.
#include <cstdio>
#include <cstring>

#include "platform/wdk/standin.h"
#include "sim/Machine.h"

using wdkstandin::Host;
using wdkstandin::K;

namespace {
// Turns one property of a USB node into bytes for the caller. IoGetDeviceProperty finds the
// adapter whose pdo is the given object through NodeOf, then picks the value and hands it to
// Answer, directly or by way of AnswerText. An object of no adapter, or one whose node is not
// present, is an invalid request; a property outside the four cases is an invalid parameter.
const sim::usb::Node* NodeOf(PDEVICE_OBJECT pdo) {
    for (const auto& a : Host().adapters) {
        if (a.pdo.get() != pdo) continue;
        const auto& usb = K().GetMachine().usb;
        if (!a.description.usbNode || !usb.IsPresent(a.description.usbNode)) return nullptr;
        return &usb.At(a.description.usbNode);
    }
    return nullptr;
}

NTSTATUS Answer(const void* data, ULONG size, ULONG length, PVOID buffer, PULONG result) {
    *result = size;
    // The needed size is already in result, so a caller can ask with length 0, allocate and ask
    // again.
    if (length < size || !buffer) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(buffer, data, size);
    return STATUS_SUCCESS;
}

NTSTATUS AnswerText(const std::string& text, ULONG length, PVOID buffer, PULONG result) {
    std::u16string wide(text.begin(), text.end());
    // One more character for the terminator: "Port_#0003.Hub_#0001" has 20, so 42 bytes are
    // needed.
    return Answer(wide.c_str(), static_cast<ULONG>((wide.size() + 1) * sizeof(char16_t)), length, buffer, result);
}
}  // namespace

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                             PVOID PropertyBuffer, PULONG ResultLength) {
    *ResultLength = 0;
    K().RequirePassive("IoGetDeviceProperty");
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("IoGetDeviceProperty", failed);
    if (failed) return st;
    const sim::usb::Node* n = NodeOf(DeviceObject);
    if (!n) return STATUS_INVALID_DEVICE_REQUEST;
    char text[64];
    switch (DeviceProperty) {
        case DevicePropertyDriverKeyName:
            if (n->driverKey.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
            return AnswerText(n->driverKey, BufferLength, PropertyBuffer, ResultLength);
        case DevicePropertyLocationInformation:
            std::snprintf(text, sizeof text, "Port_#%04u.Hub_#%04u", unsigned{n->port}, unsigned{n->parent});
            return AnswerText(text, BufferLength, PropertyBuffer, ResultLength);
        case DevicePropertyPhysicalDeviceObjectName:
            std::snprintf(text, sizeof text, "\\Device\\USBPDO-%u", unsigned{n->id});
            return AnswerText(text, BufferLength, PropertyBuffer, ResultLength);
        case DevicePropertyAddress: {
            // Copied into a ULONG so that the answer has that type's size whatever the width of
            // the node's field.
            const ULONG port = n->port;
            return Answer(&port, sizeof port, BufferLength, PropertyBuffer, ResultLength);
        }
    }
    return STATUS_INVALID_PARAMETER;
}
