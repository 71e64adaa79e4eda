// NDIS and the I/O manager for the simulated kernel: they call the driver's entry and handlers.
#include <string>

#include "platform/wdk/netdata.h"
#include "platform/wdk/standin.h"

using wdkstandin::Host;

namespace {

// Plays the system's part in a miniport driver's life: it prepares the driver object and registry
// path, calls the driver's entry, and later reaches the initialize, halt and unload handlers
// through the table the driver registered. The working state lives in the HostState behind Host(),
// shared with the NDIS calls the driver makes. Reset comes first, then the entry, which has to
// register the miniport before an adapter can be initialized. Once the driver is unloaded,
// StillRegistered names what it left behind.
const char16_t kRegistryPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qen1200-x64-v60a";

class NdisBinding final : public sim::kernel::DriverBinding {
public:
    void Reset() override {
        wdkstandin::DropRegisteredDevices();
        auto& h = Host();
        // Assigning over the old state keeps h valid and forgets the previous driver's adapters,
        // handlers and framework objects in one step.
        h = wdkstandin::HostState{};
        h.driverObject.Type = 4;
        h.driverObject.Size = sizeof(DRIVER_OBJECT);
        h.registryPath.Buffer = const_cast<PWSTR>(kRegistryPath);
        // UNICODE_STRING lengths count bytes, and Length leaves out the terminator: u"abc" would
        // give Length 6 and MaximumLength 8.
        h.registryPath.Length = static_cast<USHORT>((sizeof kRegistryPath) - sizeof(char16_t));
        h.registryPath.MaximumLength = sizeof kRegistryPath;
    }

    uint32_t CallDriverEntry(void* entry) override {
        auto* driverEntry = reinterpret_cast<DRIVER_INITIALIZE*>(entry);
        auto& h = Host();
        return static_cast<uint32_t>(driverEntry(&h.driverObject, &h.registryPath));
    }

    uint32_t InitializeAdapter(size_t index, const sim::kernel::AdapterDescription& description) override {
        auto& h = Host();
        if (!h.miniportRegistered) return static_cast<uint32_t>(NDIS_STATUS_FAILURE);
        // Index 2 on an empty list makes three records, the first two blank until their turn. The
        // reference is taken only after the list has grown.
        if (h.adapters.size() <= index) h.adapters.resize(index + 1);
        auto& a = h.adapters[index];
        // A second start at the same index must not see the first one's context or attributes. The
        // handle is set before the handler runs because NdisMSetMiniportAttributes finds the
        // record by it.
        a = wdkstandin::AdapterRecord{};
        a.handle = wdkstandin::AdapterHandle(index);
        a.description = description;
        NDIS_MINIPORT_INIT_PARAMETERS params{};
        params.Header = {NDIS_OBJECT_TYPE_MINIPORT_INIT_PARAMETERS, 1, sizeof params};
        const NDIS_STATUS st = h.characteristics.InitializeHandlerEx(a.handle, h.driverContext, &params);
        // The context for later handler calls arrives with the registration attributes, so a
        // success without them leaves nothing to halt the adapter with.
        if (st == NDIS_STATUS_SUCCESS && !a.registrationSet) {
            wdkstandin::K().Violate("attributes", "MiniportInitializeEx succeeded without registration attributes");
            return static_cast<uint32_t>(NDIS_STATUS_FAILURE);
        }
        if (st == NDIS_STATUS_SUCCESS && wdkstandin::HangCheckEnabled()) wdkstandin::StartHangCheck(index);
        return static_cast<uint32_t>(st);
    }

    void HaltAdapter(size_t index) override {
        auto& h = Host();
        // A null context means the adapter never registered or is already halted, so a second halt
        // does nothing.
        if (index >= h.adapters.size() || !h.adapters[index].context) return;
        // NDIS stops asking whether the adapter hangs before it halts it.
        wdkstandin::StopHangCheck(index);
        const auto action = h.adapters[index].surpriseRemoved ? NdisHaltDeviceSurpriseRemoved : NdisHaltDeviceDisabled;
        h.characteristics.HaltHandlerEx(h.adapters[index].context, action);
        h.adapters[index].context = nullptr;
        // Counted after the handler returns, since the driver may still complete sends while it
        // halts.
        const size_t left = wdkstandin::SendsOutstanding();
        if (left)
            wdkstandin::K().Violate("send-complete", "MiniportHaltEx returned with " + std::to_string(left) +
                                                         " sent list(s) never completed");
    }

    void PeriodicChecks(bool on) override { wdkstandin::HangCheckEnabled() = on; }

    void Unload() override {
        auto& h = Host();
        // The flag is left for the driver to clear through NdisMDeregisterMiniportDriver; if it
        // doesn't, StillRegistered reports the miniport.
        if (h.miniportRegistered && h.characteristics.UnloadHandler) h.characteristics.UnloadHandler(&h.driverObject);
    }

    std::vector<std::string> StillRegistered() override {
        std::vector<std::string> left;
        if (Host().miniportRegistered) left.push_back("the miniport driver (NdisMRegisterMiniportDriver)");
        if (Host().wdfDriver) left.push_back("the framework driver object (WdfDriverCreate)");
        // One entry per leftover object, so duplicates show. Memory with a parent is passed over
        // because the framework deletes it together with that parent.
        for (const auto& [handle, o] : Host().wdfObjects)
            if (o.kind == wdkstandin::WdfKind::Device)
                left.push_back("a framework miniport device (WdfDeviceMiniportCreate)");
            else if (o.kind == wdkstandin::WdfKind::Request)
                left.push_back("a framework request (WdfRequestCreate)");
            else if (o.kind == wdkstandin::WdfKind::Memory && !o.parent)
                left.push_back("a framework memory object (WdfMemoryCreate)");
        if (!Host().configurations.empty()) left.push_back("an adapter configuration (NdisOpenConfigurationEx)");
        if (!Host().keys.empty()) left.push_back("a registry key (ZwOpenKey)");
        for (const auto& name : wdkstandin::RegisteredDeviceNames())
            left.push_back("the device " + name + " (NdisRegisterDeviceEx)");
        return left;
    }
};

// Defined ahead of gRegistered, since objects in one file are initialized in order and the kernel
// is handed this address.
NdisBinding gBinding;
// The stand-in is linked whole into every kernel host, so this runs before any driver loads.
const bool gRegistered = [] {
    sim::kernel::SetBinding(&gBinding);
    return true;
}();

}  // namespace
