// WinUSB on a hub controller's device interface: the control transfers go to the hub device model
// that answers for the node; the model writes each of them to the transcript.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <typeinfo>

#include "platform/win32/standin_thread.h"
#include "platform/win32/standin_usb.h"
#include "sim/hub/HubModels.h"

namespace standin {
namespace {

// The one interface of a hub controller: setting 0 with a bulk pipe each way.
constexpr UCHAR kInterfaceCount = 1;
// Both are limits for an index from 0: the queries answer ERROR_NO_MORE_ITEMS from this value on,
// which ends a caller's enumeration loop.
constexpr UCHAR kAltCount = 1;
constexpr UCHAR kPipeCount = 2;

// What an interface handle stands for. It shares ownership of the device object, which therefore
// lives at least as long as the interface; whether the device can still be reached is asked anew
// where a call needs it.
struct WinUsbInterface final : Object {
    std::shared_ptr<UsbNodeDevice> device;
    UCHAR number = 0;
};

// Nothing derives from WinUsbInterface: comparing the type is the cast's answer, without its walk.
std::shared_ptr<WinUsbInterface> Iface(WINUSB_INTERFACE_HANDLE h) {
    std::shared_ptr<Object> o = Lookup(h);
    const Object* seen = o.get();
    // The null test must come first: typeid needs an object to look at. An unknown handle and one
    // of another type both end in ERROR_INVALID_HANDLE.
    if (seen && typeid(*seen) == typeid(WinUsbInterface))
        return std::static_pointer_cast<WinUsbInterface>(std::move(o));
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Found by name at each use and not kept in the interface, so it can be null later even though
// WinUsb_Initialize found it. Null also stands for a node without a model name.
sim::HubDevice* ModelOf(const UsbNodeDevice& d) {
    const std::string& id = d.Node().model;
    return id.empty() ? nullptr : M().hubs.Find(id);
}

// A function reports the device descriptor of the device it belongs to.
const sim::usb::Node& DescriptorNode(const UsbNodeDevice& d) {
    const auto& t = M().usb;
    const sim::usb::Node& n = d.Node();
    // A function whose parent is not in the tree falls back to its own descriptor.
    if (n.kind == sim::usb::NodeKind::Function && t.Exists(n.parent)) return t.At(n.parent);
    return n;
}

// Sets the error and gives FALSE, so that a failing call can leave in one statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace
}  // namespace standin

using namespace standin;

// The output is cleared before the other checks, so every later failure leaves a null handle. The
// model is looked up only to refuse a device without one; the interface itself keeps just the
// device, with number 0.
BOOL WinUsb_Initialize(HANDLE deviceHandle, PWINUSB_INTERFACE_HANDLE interfaceHandle) {
    if (!interfaceHandle) return Fail(ERROR_INVALID_PARAMETER);
    *interfaceHandle = nullptr;
    auto dev = LookupAs<UsbNodeDevice>(deviceHandle);
    if (!dev) return Fail(ERROR_INVALID_HANDLE);
    if (FailsNow("WinUsb_Initialize")) return FALSE;
    if (!dev->Reachable()) return FALSE;
    if (!ModelOf(*dev)) return Fail(ERROR_NOT_SUPPORTED);  // no WinUSB function behind this interface
    auto i = std::make_shared<WinUsbInterface>();
    i->device = dev;
    *interfaceHandle = NewHandle(i);
    return TRUE;
}

BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle) {
    // The type is checked before the release, so a device file's handle passed by mistake is
    // refused and stays open.
    if (!LookupAs<WinUsbInterface>(interfaceHandle)) return Fail(ERROR_INVALID_HANDLE);
    Release(interfaceHandle);
    return TRUE;
}

BOOL WinUsb_GetAssociatedInterface(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR associatedIndex,
                                   PWINUSB_INTERFACE_HANDLE associatedHandle) {
    if (!associatedHandle) return Fail(ERROR_INVALID_PARAMETER);
    *associatedHandle = nullptr;
    auto i = Iface(interfaceHandle);
    if (!i) return FALSE;
    if (FailsNow("WinUsb_GetAssociatedInterface")) return FALSE;
    // With one interface, index 0 already gives 0 + 1 >= 1 and ends the list. The sum is an int,
    // so 255 becomes 256 and does not wrap to 0.
    if (associatedIndex + 1 >= kInterfaceCount) return Fail(ERROR_NO_MORE_ITEMS);
    auto a = std::make_shared<WinUsbInterface>();
    a->device = i->device;
    a->number = static_cast<UCHAR>(associatedIndex + 1);
    *associatedHandle = NewHandle(a);
    return TRUE;
}

BOOL WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateIndex,
                                   PUSB_INTERFACE_DESCRIPTOR descriptor) {
    auto i = Iface(interfaceHandle);
    if (!i) return FALSE;
    if (!descriptor) return Fail(ERROR_INVALID_PARAMETER);
    if (FailsNow("WinUsb_QueryInterfaceSettings")) return FALSE;
    if (alternateIndex >= kAltCount) return Fail(ERROR_NO_MORE_ITEMS);
    *descriptor = USB_INTERFACE_DESCRIPTOR{9, 4, i->number, alternateIndex, kPipeCount, 0xFF, 0, 0, 0};
    return TRUE;
}

BOOL WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                      PWINUSB_PIPE_INFORMATION pipeInformation) {
    auto i = Iface(interfaceHandle);
    if (!i) return FALSE;
    if (!pipeInformation) return Fail(ERROR_INVALID_PARAMETER);
    if (FailsNow("WinUsb_QueryPipe")) return FALSE;
    if (alternateSetting >= kAltCount || pipeIndex >= kPipeCount) return Fail(ERROR_NO_MORE_ITEMS);
    pipeInformation->PipeType = UsbdPipeTypeBulk;
    // Pipe 0 is endpoint 1 towards the host, pipe 1 is endpoint 1 towards the device.
    pipeInformation->PipeId = pipeIndex == 0 ? 0x81 : 0x01;
    pipeInformation->MaximumPacketSize = 512;
    pipeInformation->Interval = 0;
    return TRUE;
}

BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR descriptorType, UCHAR, USHORT, PUCHAR buffer,
                          ULONG bufferLength, PULONG lengthTransferred) {
    // Cleared before the first check, so a failed call reports 0 bytes.
    if (lengthTransferred) *lengthTransferred = 0;
    auto i = Iface(interfaceHandle);
    if (!i) return FALSE;
    if (FailsNow("WinUsb_GetDescriptor")) return FALSE;
    // Asked here and in the control transfer, but not in the settings and pipe queries, which
    // answer from constants.
    if (!i->device->Reachable()) return FALSE;
    if (descriptorType != USB_DEVICE_DESCRIPTOR_TYPE) return Fail(ERROR_NOT_SUPPORTED);
    if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
    const auto bytes = DescriptorNode(*i->device).descriptor.Bytes();
    // A short buffer is no error: it gets the first bufferLength bytes, and the count tells the
    // caller how many were written.
    const ULONG n = std::min<ULONG>(bufferLength, static_cast<ULONG>(bytes.size()));
    std::memcpy(buffer, bytes.data(), n);
    if (lengthTransferred) *lengthTransferred = n;
    return TRUE;
}

BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setupPacket, PUCHAR buffer,
                            ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED) {
    if (lengthTransferred) *lengthTransferred = 0;
    // A program's worker thread may send while its caller waits on the machine's clock.
    std::lock_guard<std::recursive_mutex> hold(MachineLock());
    // Looked up under the lock, which is held until the model has answered, so the checks and the
    // transfer run as one step with respect to other holders of the lock.
    auto i = Iface(interfaceHandle);
    if (!i) return FALSE;
    if (FailsNow("WinUsb_ControlTransfer")) return FALSE;
    // A null buffer is accepted only with Length 0, a request without data. This check also keeps
    // the span passed to the model within the caller's buffer.
    if (setupPacket.Length > bufferLength || (setupPacket.Length && !buffer)) return Fail(ERROR_INVALID_PARAMETER);
    if (!i->device->Reachable()) return FALSE;
    sim::HubDevice* model = ModelOf(*i->device);
    if (!model) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    // The setup packet as it goes over the wire, 16-bit fields low byte first: Value 0x1234
    // becomes 0x34, 0x12 in bytes 2 and 3.
    const std::array<uint8_t, 8> setup{setupPacket.RequestType,
                                       setupPacket.Request,
                                       static_cast<uint8_t>(setupPacket.Value),
                                       static_cast<uint8_t>(setupPacket.Value >> 8),
                                       static_cast<uint8_t>(setupPacket.Index),
                                       static_cast<uint8_t>(setupPacket.Index >> 8),
                                       static_cast<uint8_t>(setupPacket.Length),
                                       static_cast<uint8_t>(setupPacket.Length >> 8)};
    size_t moved = 0;
    const sim::Reply r = model->VendorRequest(setup, std::span<uint8_t>(buffer, setupPacket.Length), moved);
    // Stored before the answer is examined, so a failed transfer also reports the count the model
    // left in moved.
    if (lengthTransferred) *lengthTransferred = static_cast<ULONG>(moved);
    switch (r.answer) {
        case sim::Answer::Ok:
            return TRUE;
        case sim::Answer::Stall:
            return Fail(sim::kStallError);
        case sim::Answer::Gone:
            return Fail(sim::kGoneError);
        case sim::Answer::Error:
            // The model's own code is passed on unchanged, even 0, so callers must go by the FALSE
            // result and not by the error.
            return Fail(r.error);
    }
    // Reached only if the answer is none of the four values above.
    return Fail(ERROR_GEN_FAILURE);
}
