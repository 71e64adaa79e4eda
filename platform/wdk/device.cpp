// Devices a miniport registers through NDIS for callers of its own, and the I/O manager's side of
// their opens and requests.
#include <strings.h>

#include <array>
#include <atomic>
#include <mutex>

#include "platform/wdk/standin.h"
#include "sim/Machine.h"

using wdkstandin::Host;
using wdkstandin::K;

namespace wdkstandin {

namespace {
// Registers named devices for the miniport and carries opens, closes and control requests to its
// dispatch routines. NdisRegisterDeviceEx checks the attributes, builds a RegisteredDevice and
// lists it in Host().devices and, when it has a DOS name, in K().devices. A successful Create adds
// an entry to opens, whose file number DeviceControl and Close then need. The mutex guards opens
// and nextFile and is not held while a dispatch routine runs. Removal sets deleted first, since
// the shared object may outlive its place in the table.
constexpr NTSTATUS kNoSuchDevice = static_cast<NTSTATUS>(0xC000000E);  // STATUS_NO_SUCH_DEVICE
constexpr ULONG kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericAll = 0x10000000u;

bool HasPrefix(const std::string& s, const std::string& prefix) {
    // Strictly longer, so a bare "\Device\" with no name after it does not pass.
    return s.size() > prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}
}  // namespace

struct RegisteredDevice final : sim::kernel::NamedDevice {
    DEVICE_OBJECT object{};
    std::vector<uint8_t> extension;
    std::string deviceName;
    std::string dosName;  // after "\DosDevices\"
    std::array<PDRIVER_DISPATCH, IRP_MJ_MAXIMUM_FUNCTION + 1> dispatch{};
    std::string sddl;
    uint64_t serial = 0;
    std::atomic<bool> deleted{false};
    std::mutex mu;
    std::map<uint64_t, ULONG> opens;  // file -> granted access
    uint64_t nextFile = 1;

    uint32_t Create(uint32_t desiredAccess, uint64_t* file) override {
        *file = 0;
        // Registration sets DO_DEVICE_INITIALIZING, so opens fail until that flag is cleared in
        // the object's Flags.
        if (deleted || (object.Flags & DO_DEVICE_INITIALIZING)) return static_cast<uint32_t>(kNoSuchDevice);
        switch (CheckSddl(sddl, K().GetMachine().host.admin, desiredAccess)) {
            case SddlCheck::Granted:
                break;
            case SddlCheck::Unreadable:
                K().Violate("bad-sddl", "the security descriptor of " + deviceName + " is not readable: " + sddl);
                return static_cast<uint32_t>(STATUS_ACCESS_DENIED);
            case SddlCheck::Denied:
                return static_cast<uint32_t>(STATUS_ACCESS_DENIED);
        }
        IoRequest r;
        r.major = IRP_MJ_CREATE;
        r.desiredAccess = desiredAccess;
        ULONG returned = 0;
        // The driver has its say before the open is recorded: if its create routine fails, the
        // file number stays 0, which is not a number given to an open since nextFile starts at 1,
        // and no cleanup or close follows.
        const NTSTATUS st = SendIoRequest(&object, dispatch[IRP_MJ_CREATE], r, &returned);
        if (!NT_SUCCESS(st)) return static_cast<uint32_t>(st);
        std::lock_guard lk(mu);
        *file = nextFile++;
        opens[*file] = desiredAccess;
        return STATUS_SUCCESS;
    }

    void Close(uint64_t file) override {
        {
            std::lock_guard lk(mu);
            // Erasing under the lock lets one caller win, so a second Close of the same file sends
            // the driver nothing.
            if (!opens.erase(file)) return;
        }
        // A driver that deleted its device may be gone with it: nothing more reaches it.
        if (deleted) return;
        for (UCHAR major : {IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
            IoRequest r;
            r.major = major;
            ULONG returned = 0;
            SendIoRequest(&object, dispatch[major], r, &returned);
        }
    }

    uint32_t DeviceControl(uint64_t file, uint32_t code, const void* in, uint32_t inLength, void* out,
                           uint32_t outLength, uint32_t* returned) override {
        *returned = 0;
        ULONG granted = 0;
        {
            std::lock_guard lk(mu);
            auto it = opens.find(file);
            if (it == opens.end()) return static_cast<uint32_t>(STATUS_INVALID_HANDLE);
            granted = it->second;
        }
        if (deleted) return static_cast<uint32_t>(kNoSuchDevice);
        // Bits 14 and 15 of a control code hold the access it requires. 0x0022E004 gives 3, read
        // and write, so a file opened with generic read alone is denied, while generic all
        // satisfies both bits. The test uses the access recorded when the file was opened.
        const ULONG needed = (code >> 14) & 3;
        const bool all = granted & kGenericAll;
        if (((needed & FILE_READ_ACCESS) && !all && !(granted & kGenericRead)) ||
            ((needed & FILE_WRITE_ACCESS) && !all && !(granted & kGenericWrite)))
            return static_cast<uint32_t>(STATUS_ACCESS_DENIED);
        IoRequest r;
        r.major = IRP_MJ_DEVICE_CONTROL;
        r.code = code;
        r.in = in;
        r.inLength = inLength;
        r.out = out;
        r.outLength = outLength;
        ULONG got = 0;
        const NTSTATUS st = SendIoRequest(&object, dispatch[IRP_MJ_DEVICE_CONTROL], r, &got);
        *returned = got;
        return static_cast<uint32_t>(st);
    }
};

bool FindRegisteredDevice(const std::string& deviceName, UCHAR major, PDEVICE_OBJECT* object,
                          PDRIVER_DISPATCH* dispatch) {
    for (const auto& [handle, d] : Host().devices) {
        // Device names are compared without regard to case, as in the collision test at
        // registration. A major code beyond the table still counts as found, but with a null
        // dispatch routine that the caller must be ready for.
        if (strcasecmp(d->deviceName.c_str(), deviceName.c_str()) != 0) continue;
        *object = &d->object;
        *dispatch = major <= IRP_MJ_MAXIMUM_FUNCTION ? d->dispatch[major] : nullptr;
        return true;
    }
    return false;
}

std::vector<std::string> RegisteredDeviceNames() {
    std::vector<std::string> names;
    for (const auto& [handle, d] : Host().devices) names.push_back(d->deviceName);
    return names;
}

}  // namespace wdkstandin

NDIS_STATUS NdisRegisterDeviceEx(NDIS_HANDLE NdisObjectHandle, PNDIS_DEVICE_OBJECT_ATTRIBUTES DeviceObjectAttributes,
                                 PDEVICE_OBJECT* pDeviceObject, PNDIS_HANDLE NdisDeviceHandle) {
    if (pDeviceObject) *pDeviceObject = nullptr;
    if (NdisDeviceHandle) *NdisDeviceHandle = nullptr;
    K().RequirePassive("NdisRegisterDeviceEx");
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("NdisRegisterDeviceEx", failed);
    if (failed) return st;
    auto& h = Host();
    const auto* a = DeviceObjectAttributes;
    if (NdisObjectHandle != wdkstandin::MiniportDriverHandle() || !h.miniportRegistered || !a || !pDeviceObject ||
        !NdisDeviceHandle)
        return NDIS_STATUS_INVALID_PARAMETER;
    if (a->Header.Type != NDIS_OBJECT_TYPE_DEVICE_OBJECT_ATTRIBUTES ||
        a->Header.Revision < NDIS_DEVICE_OBJECT_ATTRIBUTES_REVISION_1 ||
        a->Header.Size < NDIS_SIZEOF_DEVICE_OBJECT_ATTRIBUTES_REVISION_1)
        return NDIS_STATUS_INVALID_PARAMETER;
    const std::string deviceName = wdkstandin::Narrow(a->DeviceName);
    const std::string symbolic = wdkstandin::Narrow(a->SymbolicName);
    if (!wdkstandin::HasPrefix(deviceName, "\\Device\\")) return NDIS_STATUS_INVALID_PARAMETER;
    std::string dosName;
    if (wdkstandin::HasPrefix(symbolic, "\\DosDevices\\"))
        dosName = symbolic.substr(12);
    else if (wdkstandin::HasPrefix(symbolic, "\\??\\"))
        dosName = symbolic.substr(4);
    else if (!symbolic.empty())
        return NDIS_STATUS_INVALID_PARAMETER;
    // Both collisions are tested before anything is built, so a refusal leaves nothing to undo.
    for (const auto& [handle, d] : h.devices)
        if (strcasecmp(d->deviceName.c_str(), deviceName.c_str()) == 0) return STATUS_OBJECT_NAME_COLLISION;
    if (!dosName.empty() && K().devices.Find(dosName)) return STATUS_OBJECT_NAME_COLLISION;

    auto d = std::make_shared<wdkstandin::RegisteredDevice>();
    d->deviceName = deviceName;
    d->dosName = dosName;
    if (a->MajorFunctions)
        for (size_t i = 0; i < d->dispatch.size(); ++i) d->dispatch[i] = a->MajorFunctions[i];
    d->sddl = wdkstandin::Narrow(a->DefaultSDDLString);
    d->extension.resize(a->ExtensionSize);
    d->object.Type = 3;
    d->object.Size = sizeof(DEVICE_OBJECT);
    d->object.DriverObject = &h.driverObject;
    d->object.Flags = DO_DEVICE_INITIALIZING;
    // Taken after the resize, because resizing could move the vector's storage; the extension must
    // keep its size from here on.
    d->object.DeviceExtension = d->extension.empty() ? nullptr : d->extension.data();
    if (!dosName.empty()) d->serial = K().devices.Add(dosName, d);
    // The counter outlives the registrations, so a handle is not used twice: a stale one is not
    // found and gets reported instead of reaching a newer device.
    static uintptr_t next = 0xDE000000;
    next += 0x100;
    h.devices[next] = d;
    *pDeviceObject = &d->object;
    *NdisDeviceHandle = reinterpret_cast<NDIS_HANDLE>(next);
    return NDIS_STATUS_SUCCESS;
}

VOID NdisDeregisterDeviceEx(NDIS_HANDLE NdisDeviceHandle) {
    K().RequirePassive("NdisDeregisterDeviceEx");
    auto& h = Host();
    auto it = h.devices.find(reinterpret_cast<uintptr_t>(NdisDeviceHandle));
    if (it == h.devices.end()) {
        K().Violate("use-after-free", "NdisDeregisterDeviceEx with a handle that is not registered");
        return;
    }
    // Set before the entries go, so a caller still holding the object gets "no such device" from
    // Create and DeviceControl, and Close stops before the dispatch table.
    it->second->deleted = true;
    if (it->second->serial) K().devices.Remove(it->second->serial);
    h.devices.erase(it);
}

void wdkstandin::DropRegisteredDevices() {
    for (auto& [handle, d] : Host().devices) {
        d->deleted = true;
        if (d->serial) K().devices.Remove(d->serial);
    }
    // Emptied after the loop, since erasing an entry inside it would invalidate the iterator in
    // use.
    Host().devices.clear();
}
