#pragma once
// Internals of the kernel-mode stand-in: the simulated kernel beneath it and what NDIS and KMDF
// keep of the driver. Not for driver code.
#include <vector>

#include "platform/wdk/wdk.h"
#include "sim/kernel/Kernel.h"

namespace wdkstandin {

inline sim::kernel::Kernel& K() { return sim::kernel::Current(); }

inline KIRQL ToKirql(sim::kernel::Irql irql) { return static_cast<KIRQL>(irql); }
inline sim::kernel::Irql FromKirql(KIRQL irql) { return static_cast<sim::kernel::Irql>(irql); }

// One adapter NDIS started for the driver.
struct AdapterRecord {
    NDIS_HANDLE handle = nullptr;
    NDIS_HANDLE context = nullptr;  // the miniport adapter context of the registration attributes
    bool registrationSet = false;
    NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES registration{};
    std::vector<UCHAR> attributeSets;  // object types, in the order they were set
};

// What NDIS and KMDF keep of the loaded driver.
struct HostState {
    DRIVER_OBJECT driverObject{};
    UNICODE_STRING registryPath{};
    bool miniportRegistered = false;
    int registrations = 0;  // successful NdisMRegisterMiniportDriver calls
    NDIS_MINIPORT_DRIVER_CHARACTERISTICS characteristics{};
    NDIS_HANDLE driverContext = nullptr;
    bool wdfDriver = false;
    WDF_DRIVER_CONFIG wdfConfig{};
    std::vector<AdapterRecord> adapters;
};

HostState& Host();
AdapterRecord* FindAdapter(NDIS_HANDLE handle);

// The handles NDIS hands out: never 0 and never a small integer.
inline NDIS_HANDLE MiniportDriverHandle() { return reinterpret_cast<NDIS_HANDLE>(uintptr_t{0xD15C0000}); }
inline NDIS_HANDLE AdapterHandle(size_t index) {
    return reinterpret_cast<NDIS_HANDLE>(uintptr_t{0xADA00000} + index * 0x1000);
}

// The status a failed call answers: the fault's error when it is a failure status, else
// STATUS_UNSUCCESSFUL.
NTSTATUS FaultStatus(const std::string& call, bool& failed);

}  // namespace wdkstandin
