#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sim::kernel {

// A device object that a driver registered under a name user mode opens ("\\.\NAME"). The I/O
// manager of the platform stand-in implements it; the user-mode stand-in reaches it by name.
// Every call answers an NTSTATUS.
class NamedDevice {
public:
    virtual ~NamedDevice() = default;
    // The access check against the caller and the create request; *file names the open for the
    // calls below.
    virtual uint32_t Create(uint32_t desiredAccess, uint64_t* file) = 0;
    // The cleanup and close requests of one open.
    virtual void Close(uint64_t file) = 0;
    // One device-control request: the input is read whole before the answer is written, so in and
    // out may be one buffer. *returned is the byte count copied back into out.
    virtual uint32_t DeviceControl(uint64_t file, uint32_t code, const void* in, uint32_t inLength, void* out,
                                   uint32_t outLength, uint32_t* returned) = 0;
};

// The kernel's names of user-visible devices. A registration gets a serial that is never reused,
// so that an open of a device that went away finds nothing instead of a successor.
class DeviceNamespace {
public:
    // name: the part after "\DosDevices\", compared without case.
    uint64_t Add(const std::string& name, std::shared_ptr<NamedDevice> device);
    void Remove(uint64_t serial);
    // 0 when no device of that name exists.
    uint64_t Find(const std::string& name) const;
    std::shared_ptr<NamedDevice> Get(uint64_t serial) const;
    bool Empty() const;

private:
    mutable std::mutex mu_;
    struct Entry {
        std::string name;
        std::shared_ptr<NamedDevice> device;
    };
    std::map<uint64_t, Entry> entries_;
    uint64_t next_ = 1;
};

}  // namespace sim::kernel
