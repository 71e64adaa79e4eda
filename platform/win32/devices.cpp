// Device paths of the machine. Each kind of device that can be opened by path answers here.
#include "platform/win32/standin_usb.h"

namespace standin {

namespace {
template <typename T>
std::shared_ptr<T> Open(sim::usb::PathMatch& match, const std::string& path) {
    auto d = std::make_shared<T>();
    d->path = path;
    d->node = match.node;
    d->interfaceClass = std::move(match.interfaceClass);
    d->generation = M().usb.At(match.node).generation;
    return d;
}
}  // namespace

std::shared_ptr<Stream> OpenDevicePath(const std::string& path, DWORD access, DWORD) {
    const auto& usb = M().usb;
    auto match = usb.FindByPath(path);
    // Not a USB device: perhaps a device a driver registered.
    if (!match) return OpenKernelDevice(path, access);
    if (!usb.IsPresent(match->node)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const sim::usb::Node& n = usb.At(match->node);
    // A rule may aim at the opens of one device (with none armed the open is only counted).
    if (!M().faults.CountIfUnarmed() && FailsNow("CreateFileA@" + n.instanceId)) return nullptr;
    if (sim::usb::SameText(match->interfaceClass, sim::usb::kHostControllerInterface)) {
        if (!n.openable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return Open<HostControllerDevice>(*match, path);
    }
    if (sim::usb::SameText(match->interfaceClass, sim::usb::kHubInterface)) return Open<HubNodeHandle>(*match, path);
    // Other interfaces (a hub controller's WinUSB interface, ...) answer nothing of their own yet.
    return Open<UsbNodeDevice>(*match, path);
}

}  // namespace standin
