// The control device's life, its adapter table and the registration lock.
#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"

#include "ethernet/qen1200/windows/ndis6/base/MiniportDriver.h"

// Creates one named NDIS device when the first adapter registers, lists adapters in slots, and
// deletes the device when the registration count falls back to zero. Registration, deregistration
// and halt marking run under one lock, which the dispatch routine also takes while it turns a slot
// or the default adapter into a referenced adapter. The miniport driver handle must be set before
// the first registration, since creating the device needs it. Callers must run at PASSIVE_LEVEL,
// because waiting for the lock sleeps.
ControlAdapterTable g_ControlTable = {};

namespace {
constexpr ULONG kLockBackOffUs = 10000;
constexpr ULONG kCommandWaitUs = 10000;
constexpr int kCommandWaitRounds = 99;

WCHAR kDeviceName[] = u"\\Device\\QEN1200_IOCTL";
WCHAR kSymbolicName[] = u"\\DosDevices\\QEN1200_IOCTL";
// A protected DACL with full access for the local system account and the built-in Administrators
// group; other accounts get no access.
WCHAR kSddl[] = u"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

NDIS_STATUS CreateDevice() {
    NDIS_STRING deviceName, symbolicName;
    UNICODE_STRING sddl;
    NdisInitUnicodeString(&deviceName, kDeviceName);
    NdisInitUnicodeString(&symbolicName, kSymbolicName);
    NdisInitUnicodeString(&sddl, kSddl);
    PDRIVER_DISPATCH dispatch[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
    dispatch[IRP_MJ_CREATE] = ControlDeviceDispatch;
    dispatch[IRP_MJ_CLOSE] = ControlDeviceDispatch;
    dispatch[IRP_MJ_CLEANUP] = ControlDeviceDispatch;
    dispatch[IRP_MJ_DEVICE_CONTROL] = ControlDeviceDispatch;

    NDIS_DEVICE_OBJECT_ATTRIBUTES attributes{};
    attributes.Header = {NDIS_OBJECT_TYPE_DEVICE_OBJECT_ATTRIBUTES, NDIS_DEVICE_OBJECT_ATTRIBUTES_REVISION_1,
                         NDIS_SIZEOF_DEVICE_OBJECT_ATTRIBUTES_REVISION_1};
    attributes.DeviceName = &deviceName;
    attributes.SymbolicName = &symbolicName;
    attributes.MajorFunctions = dispatch;
    attributes.ExtensionSize = 0;
    attributes.DefaultSDDLString = &sddl;
    attributes.DeviceClassGuid = nullptr;

    PDEVICE_OBJECT device = nullptr;
    NDIS_HANDLE handle = nullptr;
    const NDIS_STATUS status = NdisRegisterDeviceEx(g_MiniportDriverHandle, &attributes, &device, &handle);
    if (status != NDIS_STATUS_SUCCESS) return status;
    device->Flags |= DO_BUFFERED_IO;
    // The I/O manager refuses opens while this flag is set, and clears it by itself only for
    // devices created during DriverEntry.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    device->Characteristics = 0;
    g_ControlTable.deviceObject = device;
    g_ControlTable.deviceHandle = handle;
    return NDIS_STATUS_SUCCESS;
}
}  // namespace

VOID AcquireRegistrationLock() {
    // Only the step from 0 to 1 takes the lock. With it held at 1, a waiter makes it 2, undoes
    // that and sleeps 10 ms before the next try. The lock is not recursive: a holder that calls
    // this again waits forever.
    while (InterlockedIncrement(&g_ControlTable.registrationLock) != 1) {
        InterlockedDecrement(&g_ControlTable.registrationLock);
        NdisMSleep(kLockBackOffUs);
    }
}

VOID ReleaseRegistrationLock() { InterlockedDecrement(&g_ControlTable.registrationLock); }

VOID AddControlAdapter(AdapterContext* a) {
    for (ULONG i = 0; i < LAN_MAX_ADAPTERS; ++i) {
        if (g_ControlTable.slots[i]) continue;
        g_ControlTable.slots[i] = a;
        // Slot 37 is bit 5 of word 1. With every slot taken the loop ends and the adapter stays
        // unlisted, without an error.
        g_ControlTable.occupancy[i / 32] |= 1u << (i % 32);
        return;
    }
}

VOID RemoveControlAdapter(AdapterContext* a) {
    for (ULONG i = 0; i < LAN_MAX_ADAPTERS; ++i) {
        if (g_ControlTable.slots[i] != a) continue;
        // The other adapters keep their slots, so the index a version 2 caller uses for them stays
        // valid.
        g_ControlTable.slots[i] = nullptr;
        g_ControlTable.occupancy[i / 32] &= ~(1u << (i % 32));
        return;
    }
}

NDIS_STATUS RegisterControlDevice(AdapterContext* a) {
    AcquireRegistrationLock();
    ++g_ControlTable.registeredAdapters;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (!g_ControlTable.deviceExists) {
        if (!g_MiniportDriverHandle) {
            ReleaseRegistrationLock();
            return NDIS_STATUS_FAILURE;
        }
        g_ControlTable.defaultAdapter = a;
        status = CreateDevice();
        // After a failure deviceExists stays FALSE, so the next registration tries again; this
        // adapter is listed all the same.
        if (status == NDIS_STATUS_SUCCESS) {
            SetFlags(a, FLAG_CONTROL_DEVICE_OWNER);
            g_ControlTable.deviceExists = TRUE;
        }
    }
    AddControlAdapter(a);
    // The default is empty here when the previous one left while others stayed registered; the
    // newcomer takes the role.
    if (!g_ControlTable.defaultAdapter) g_ControlTable.defaultAdapter = a;
    ReleaseRegistrationLock();
    return status;
}

ULONG DeregisterControlDevice(AdapterContext* a) {
    AcquireRegistrationLock();
    --g_ControlTable.registeredAdapters;
    if (g_ControlTable.deviceExists && g_ControlTable.registeredAdapters == 0) {
        // Waits at most 99 rounds of 10 ms, about a second. A running command can finish
        // meanwhile, because it clears its flag under adapterLock and not under the registration
        // lock held here.
        for (int round = 0; round < kCommandWaitRounds && TestFlags(a, FLAG_CONTROL_COMMAND); ++round)
            NdisMSleep(kCommandWaitUs);
        NdisDeregisterDeviceEx(g_ControlTable.deviceHandle);
        g_ControlTable.deviceHandle = nullptr;
        g_ControlTable.deviceObject = nullptr;
        for (auto& slot : g_ControlTable.slots) slot = nullptr;
        for (auto& word : g_ControlTable.occupancy) word = 0;
        g_ControlTable.defaultAdapter = nullptr;
        ClearFlags(a, FLAG_CONTROL_DEVICE_OWNER);
        g_ControlTable.deviceExists = FALSE;
    } else {
        RemoveControlAdapter(a);
        if (g_ControlTable.defaultAdapter == a) g_ControlTable.defaultAdapter = nullptr;
    }
    ReleaseRegistrationLock();
    return 0;
}

VOID MarkAdapterHalting(AdapterContext* a) {
    AcquireRegistrationLock();
    SetFlags(a, FLAG_HALTING);
    ReleaseRegistrationLock();
}
