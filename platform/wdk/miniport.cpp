// Miniport driver registration, adapter attributes, the NDIS version and the KMDF driver object.
#include <cstdio>

#include "platform/wdk/standin.h"

using wdkstandin::Host;
using wdkstandin::K;

namespace wdkstandin {

// Keeps what the driver registers with NDIS and the framework in one shared HostState: its handler
// table and context, the attributes of each adapter, and whether a framework driver exists.
// Registration stores the table that later handler calls go through; attributes set during
// initialization land in the record found by the adapter's handle. Calls that can fail ask
// FaultStatus before they change any record, while the two that undo a registration report a
// violation when the handle is not live. The state is built on first use, so initializers in other
// files can already reach it.
HostState& Host() {
    static HostState state;
    return state;
}

// The pointer leads into the adapter list itself, so it is good only until the list is reset. A
// handle without a record gives null, which callers have to check.
AdapterRecord* FindAdapter(NDIS_HANDLE handle) {
    for (auto& a : Host().adapters)
        if (a.handle == handle) return &a;
    return nullptr;
}

NTSTATUS FaultStatus(std::string_view call, bool& failed) {
    K().Point();
    auto error = K().FaultError(call);
    failed = error.has_value();
    if (!failed) return STATUS_SUCCESS;
    // An injected error with the top bit set is returned as it is, for example 0xC000009A. A plain
    // code such as 5 would read as success to NT_SUCCESS, so it becomes STATUS_UNSUCCESSFUL.
    return (*error & 0x80000000u) ? static_cast<NTSTATUS>(*error) : STATUS_UNSUCCESSFUL;
}

}  // namespace wdkstandin

UINT NdisGetVersion() {
    K().Point();
    return K().ndisVersion;
}

NDIS_STATUS NdisMRegisterMiniportDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING, NDIS_HANDLE MiniportDriverContext,
                                        NDIS_MINIPORT_DRIVER_CHARACTERISTICS* MiniportDriverCharacteristics,
                                        PNDIS_HANDLE NdisMiniportDriverHandle) {
    *NdisMiniportDriverHandle = nullptr;
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("NdisMRegisterMiniportDriver", failed);
    if (failed) return st;
    const auto& c = *MiniportDriverCharacteristics;
    // The type must match exactly, but revision and size are lower bounds, so a table of a later
    // revision is accepted too.
    if (c.Header.Type != NDIS_OBJECT_TYPE_MINIPORT_DRIVER_CHARACTERISTICS ||
        c.Header.Revision < NDIS_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_1 ||
        c.Header.Size < NDIS_SIZEOF_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_1)
        return NDIS_STATUS_BAD_CHARACTERISTICS;
    if (c.MajorNdisVersion != 6) return NDIS_STATUS_BAD_VERSION;
    // NDIS refuses a miniport without the handlers it must be able to call.
    if (!c.InitializeHandlerEx || !c.HaltHandlerEx || !c.UnloadHandler || !c.PauseHandler || !c.RestartHandler ||
        !c.OidRequestHandler || !c.SendNetBufferListsHandler || !c.ReturnNetBufferListsHandler ||
        !c.CancelSendHandler || !c.DevicePnPEventNotifyHandler || !c.ShutdownHandlerEx || !c.CancelOidRequestHandler)
        return NDIS_STATUS_BAD_CHARACTERISTICS;
    auto& h = Host();
    // One registration at a time, and only with the driver object that was passed to the driver's
    // entry. After deregistering, the driver may register again.
    if (h.miniportRegistered || DriverObject != &h.driverObject) return NDIS_STATUS_FAILURE;
    h.miniportRegistered = true;
    // Counts successful registrations; deregistering clears the flag above but leaves this number
    // alone.
    ++h.registrations;
    // The table is copied, so the driver may build it on its stack.
    h.characteristics = c;
    h.driverContext = MiniportDriverContext;
    *NdisMiniportDriverHandle = wdkstandin::MiniportDriverHandle();
    return NDIS_STATUS_SUCCESS;
}

VOID NdisMDeregisterMiniportDriver(NDIS_HANDLE NdisMiniportDriverHandle) {
    K().Point();
    auto& h = Host();
    if (!h.miniportRegistered || NdisMiniportDriverHandle != wdkstandin::MiniportDriverHandle()) {
        K().Violate("use-after-free", "NdisMDeregisterMiniportDriver with a handle that is not registered");
        return;
    }
    h.miniportRegistered = false;
}

NDIS_STATUS NdisMSetMiniportAttributes(NDIS_HANDLE NdisMiniportAdapterHandle,
                                       PNDIS_MINIPORT_ADAPTER_ATTRIBUTES MiniportAttributes) {
    char call[48];
    // The attribute type is part of the fault's name, so a test can fail one kind of attributes
    // and let the others through. Type 0x9E gives "NdisMSetMiniportAttributes:0x9E", 31
    // characters, which fits the buffer.
    std::snprintf(call, sizeof call, "NdisMSetMiniportAttributes:0x%02X", MiniportAttributes->Header.Type);
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus(call, failed);
    if (failed) return st;
    auto* a = wdkstandin::FindAdapter(NdisMiniportAdapterHandle);
    if (!a) return NDIS_STATUS_INVALID_PARAMETER;
    const UCHAR type = MiniportAttributes->Header.Type;
    if (type == NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES) {
        const auto& r = MiniportAttributes->RegistrationAttributes;
        if (r.Header.Size < NDIS_SIZEOF_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES_REVISION_1 ||
            r.MiniportAdapterContext == nullptr)
            return NDIS_STATUS_INVALID_PARAMETER;
        a->registration = r;
        a->registrationSet = true;
        // From here on the adapter counts as started: this context is what the handlers receive,
        // and a null one makes the host refuse the adapter.
        a->context = r.MiniportAdapterContext;
    } else if (!a->registrationSet) {
        // The registration attributes come first: NDIS knows the adapter by them.
        return NDIS_STATUS_INVALID_PARAMETER;
    } else if (const NDIS_STATUS kept = wdkstandin::KeepAdapterAttributes(*a, *MiniportAttributes);
               kept != NDIS_STATUS_SUCCESS) {
        return kept;
    }
    // Reached only for accepted attributes, so the list shows them in the order they were set,
    // repeats included.
    a->attributeSets.push_back(type);
    return NDIS_STATUS_SUCCESS;
}

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING, PWDF_OBJECT_ATTRIBUTES,
                         PWDF_DRIVER_CONFIG DriverConfig, WDFDRIVER* Driver) {
    if (Driver) *Driver = nullptr;
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("WdfDriverCreate", failed);
    if (failed) return st;
    auto& h = Host();
    if (DriverObject != &h.driverObject || !DriverConfig || DriverConfig->Size != sizeof(WDF_DRIVER_CONFIG))
        return STATUS_INVALID_PARAMETER;
    if (h.wdfDriver) return STATUS_UNSUCCESSFUL;
    // Set before WdfGetDriver is called below, which returns null while the flag is off.
    h.wdfDriver = true;
    h.wdfConfig = *DriverConfig;
    if (Driver) *Driver = WdfGetDriver();
    return STATUS_SUCCESS;
}

// A fixed marker that is compared and never dereferenced; it stands for the single framework
// driver the host allows.
WDFDRIVER WdfGetDriver() { return Host().wdfDriver ? reinterpret_cast<WDFDRIVER>(uintptr_t{0xDF000000}) : nullptr; }

VOID WdfDriverMiniportUnload(WDFDRIVER Driver) {
    K().Point();
    auto& h = Host();
    // The flag is tested as well because WdfGetDriver returns null without a driver, and a null
    // handle would otherwise match it.
    if (!h.wdfDriver || Driver != WdfGetDriver()) {
        K().Violate("use-after-free", "WdfDriverMiniportUnload on a framework driver that does not exist");
        return;
    }
    h.wdfDriver = false;
}
