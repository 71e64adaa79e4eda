#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/Registry.h"
#include "sim/usb/Topology.h"

namespace sim {

// How a transfer to a function ended. A short answer is Ok with fewer bytes than asked for; a
// time-out is a device that never answered (the host's own time-out runs on the host's side).
enum class UsbStatus { Ok, Stall, Timeout, Gone };
struct UsbResult {
    UsbStatus status = UsbStatus::Ok;
    size_t transferred = 0;
    bool ok() const { return status == UsbStatus::Ok; }
};

// A USB function as the host controller reaches it for a kernel driver: the default pipe, its
// bulk and interrupt endpoints, the port it hangs on, and what the host reads of it to configure
// it. Not thread-safe: the host reaches it one call at a time.
class UsbFunction {
public:
    virtual ~UsbFunction() = default;

    // The name the transcript gives it.
    virtual const std::string& Id() const = 0;
    // A control transfer on the default pipe: setup holds the 8 setup bytes, data the data stage
    // (wLength bytes: sent for host-to-device, filled for device-to-host).
    virtual UsbResult Control(std::span<const uint8_t> setup, std::span<uint8_t> data) = 0;
    // One bulk-out transfer, taken whole.
    virtual UsbResult BulkOut(std::span<const uint8_t> data) = 0;
    // One bulk-in or interrupt-in transfer into buffer; nullopt while the function has nothing to
    // send (the transfer stays pending; onInReady tells when that may have changed).
    virtual std::optional<UsbResult> BulkIn(std::span<uint8_t> buffer) = 0;
    virtual std::optional<UsbResult> InterruptIn(std::span<uint8_t> buffer) = 0;
    // Clears the halt of an endpoint (by bEndpointAddress).
    virtual UsbResult ResetPipe(uint8_t endpoint) = 0;
    virtual UsbResult ResetPort() = 0;
    // The upstream port's status word: bit 0 enabled, bit 1 connected.
    virtual uint32_t PortStatus() const = 0;
    virtual bool OnBus() const = 0;

    // The device descriptor, the configuration descriptor with its interface and endpoints, and
    // the traits word (bit 1 remote wake, bit 2 high speed or faster).
    virtual const usb::DeviceDescriptor& DeviceDescriptor() const = 0;
    virtual std::vector<uint8_t> ConfigurationDescriptor() const = 0;
    virtual uint32_t Traits() const = 0;
    // The registry values under the function's driver key, as the system's configuration reads them.
    virtual const Registry::Key& DriverKeywords() const = 0;

    // Called when an IN transfer that found nothing may find something now.
    std::function<void()> onInReady;
};

}  // namespace sim
