#pragma once
// Internals of the kernel-mode stand-in: the simulated kernel beneath it and what NDIS and KMDF
// keep of the driver. Not for driver code.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wdk/wdk.h"
#include "sim/kernel/Kernel.h"
#include "sim/kernel/UsbQueue.h"
#include "sim/usb/UsbFunction.h"

namespace wdkstandin {

inline sim::kernel::Kernel& K() { return sim::kernel::Current(); }

inline KIRQL ToKirql(sim::kernel::Irql irql) { return static_cast<KIRQL>(irql); }
inline sim::kernel::Irql FromKirql(KIRQL irql) { return static_cast<sim::kernel::Irql>(irql); }

// One status indication as NDIS received it.
struct StatusRecord {
    NDIS_STATUS_INDICATION indication{};
    std::vector<UCHAR> buffer;  // StatusBufferSize bytes of StatusBuffer
};

// One adapter NDIS started for the driver.
struct AdapterRecord {
    NDIS_HANDLE handle = nullptr;
    NDIS_HANDLE context = nullptr;  // the miniport adapter context of the registration attributes
    bool registrationSet = false;
    NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES registration{};
    std::vector<UCHAR> attributeSets;  // object types, in the order they were set
    // Copies of the general and offload attributes (attributes.cpp); the pointers in general are
    // cleared, what they pointed at is copied beside it.
    std::optional<NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES> general;
    std::vector<NDIS_OID> supportedOids;
    std::optional<NDIS_PNP_CAPABILITIES> powerCapabilities;
    std::optional<NDIS_OFFLOAD> defaultOffload, hardwareOffload;
    sim::kernel::AdapterDescription description;
    // AdapterFunction's last answer and what it was found by: the machine and its functions'
    // stamp, and the node.
    struct FunctionFound {
        const sim::Machine* machine = nullptr;
        uint64_t stamp = 0;
        uint32_t node = 0;
        sim::UsbFunction* function = nullptr;
    } functionFound;
    // The device objects NDIS gives out for the adapter: physical, functional, next below.
    std::unique_ptr<DEVICE_OBJECT> pdo = std::make_unique<DEVICE_OBJECT>();
    std::unique_ptr<DEVICE_OBJECT> fdo = std::make_unique<DEVICE_OBJECT>();
    std::unique_ptr<DEVICE_OBJECT> next = std::make_unique<DEVICE_OBJECT>();
    // What the driver told NDIS (status.cpp): status indications with a copy of their buffers,
    // reset completions, OID completions; and what NDIS has outstanding with the driver.
    std::vector<StatusRecord> indications;
    std::vector<NDIS_STATUS> resetCompletions;
    int resetsPending = 0;
    NDIS_OID_REQUEST* oidPending = nullptr;
    std::vector<std::pair<NDIS_OID_REQUEST*, NDIS_STATUS>> oidCompletions;
    // Pause and restart as NDIS issued them (pnp.cpp): owed completions and those that came.
    bool pausePending = false, restartPending = false;
    int pauseCompletions = 0;
    std::vector<NDIS_STATUS> restartCompletions;
    // NDIS's periodic hang check (hangcheck.cpp): its scheduled run, and what it did.
    std::optional<uint64_t> hangCheckAt;
    int hangChecks = 0, hangResets = 0;
    bool surpriseRemoved = false;  // halt then says so
};

// A request of the driver's own: how it is formatted, where it is in its life, how it ended.
// Guarded by its own lock (never held while the scheduler's is taken); the host controller's
// queue holds it as the transfer of each send.
struct RequestState final : sim::kernel::UsbTransfer, std::enable_shared_from_this<RequestState> {
    enum class Phase { Fresh, Formatted, Pending, Completed };
    Phase phase = Phase::Fresh;
    uintptr_t handle = 0;
    uintptr_t target = 0;  // the I/O target it was created for (0: none)
    uintptr_t pipe = 0;    // the pipe it is formatted for
    uintptr_t memory = 0;  // the URB, or the buffer of a read or write
    size_t offset = 0, length = 0;
    WDF_USB_REQUEST_TYPE usbType = WdfUsbRequestTypeInvalid;
    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine = nullptr;
    WDFCONTEXT context = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    size_t device = 0;                // the adapter its last send went to
    uint64_t sends = 0;               // every send starts a new generation
    std::optional<uint64_t> timeout;  // the scheduler's timed entry of the send's time-out
    bool completing = false;          // its completion context is on its way
    bool noAnswer = false;            // the device took it and never answers
    WDF_USB_REQUEST_COMPLETION_PARAMS usbParams{};
    WDF_REQUEST_COMPLETION_PARAMS params{};
    std::mutex mu;

    bool AwaitsLocked(uint64_t generation) const;
    bool Awaits(uint64_t generation) override;
    std::optional<Offer> Prepare(uint64_t generation) override;
    void Answer(uint64_t generation, const sim::UsbResult& result) override;
};

// A framework object the driver holds: devices, USB targets, interfaces, pipes and their I/O
// targets, requests and memory.
enum class WdfKind { Device, UsbDevice, UsbInterface, UsbPipe, IoTarget, Request, Memory };
struct WdfObject {
    WdfKind kind = WdfKind::Device;
    uintptr_t parent = 0;             // deleted with its parent
    std::vector<uintptr_t> children;  // those made with it as their parent and still there, in order made
    size_t adapter = 0;               // the adapter record it belongs to
    uint8_t endpoint = 0;             // pipes and their targets
    uint8_t endpointType = 0;         // bmAttributes & 3
    uint16_t maxPacket = 0;
    bool noMaxPacketCheck = false;
    uintptr_t pipe = 0;                     // an I/O target: the pipe it is the target of; 0 for the device's own
    int configuredPipes = 0;                // an interface: its pipes; a pipe: its index
    std::shared_ptr<RequestState> request;  // a request
    void* buffer = nullptr;                 // memory: its buffer in the kernel's pool
    size_t bufferSize = 0;
};

// An adapter configuration the driver opened; what it read stays valid until it is closed.
struct OpenConfiguration {
    size_t adapter = 0;
    std::vector<std::unique_ptr<NDIS_CONFIGURATION_PARAMETER>> parameters;
    std::vector<std::vector<UCHAR>> addresses;
};

// A device the driver registered with NdisRegisterDeviceEx (device.cpp).
struct RegisteredDevice;

// The models are not thread-safe; contexts running at once reach them one at a time. Never taken
// with the scheduler's lock held. Hidden from ThreadSanitizer: a model call orders no two contexts.
sim::tsan::HiddenMutex& ModelMutex();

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
    std::map<uintptr_t, WdfObject> wdfObjects;
    uintptr_t nextWdfHandle = 0xF0000000;
    std::map<uintptr_t, OpenConfiguration> configurations;  // by configuration handle
    std::map<uintptr_t, std::string> keys;                  // open registry keys: their machine path
    uintptr_t nextConfigHandle = 0xC0F00000;
    std::map<uintptr_t, std::shared_ptr<RegisteredDevice>> devices;  // by NDIS device handle
    // The host controller's queue of the requests sent.
    std::shared_ptr<sim::kernel::UsbQueue> usb = std::make_shared<sim::kernel::UsbQueue>(ModelMutex());
};

HostState& Host();
AdapterRecord* FindAdapter(NDIS_HANDLE handle);

// What the driver hands NDIS (a completion, an indication) and NDIS's look at what it was handed,
// for ThreadSanitizer (sim/kernel/TsanHidden.h): NDIS's own locks order the two on a real
// machine, while the stand-in's records sit under the simulation's hidden ones.
inline char gNdisSide;
inline void HandToNdis() { sim::tsan::Release(&gNdisSide); }
inline void NdisTakes() { sim::tsan::Acquire(&gNdisSide); }
// The USB function of the adapter's node; null for a stub description or a node without one.
sim::UsbFunction* AdapterFunction(size_t adapter);
// The framework object behind a handle of the kind wanted; null (and a violation) otherwise.
WdfObject* FindWdf(const void* handle, WdfKind kind, const char* call);
uintptr_t NewWdf(WdfObject object);
// A framework object's handle as the driver's handle type.
template <typename Handle>
Handle As(uintptr_t h) {
    return reinterpret_cast<Handle>(h);
}

// NDIS calling the reset and OID handlers the way it does: one OID request at a time, and a reset
// or request that answers pending is owed exactly one completion.
NDIS_STATUS IssueReset(size_t adapter, MINIPORT_RESET* handler, NDIS_HANDLE context, BOOLEAN* addressingReset);
NDIS_STATUS IssueOidRequest(size_t adapter, MINIPORT_OID_REQUEST* handler, NDIS_HANDLE context,
                            NDIS_OID_REQUEST* request);

// NDIS's hang check of a started adapter: every CheckForHangTimeInSeconds of its registration
// (0: two seconds) of the kernel's clock, and a reset when the driver answers hung and none is
// pending. Started for adapters initialised while HangCheckEnabled() holds; stopped while the
// adapter is paused or halting.
bool& HangCheckEnabled();
void StartHangCheck(size_t adapter);
void StopHangCheck(size_t adapter);

// The handles NDIS hands out: never 0 and never a small integer.
inline NDIS_HANDLE MiniportDriverHandle() { return reinterpret_cast<NDIS_HANDLE>(uintptr_t{0xD15C0000}); }
inline NDIS_HANDLE AdapterHandle(size_t index) {
    return reinterpret_cast<NDIS_HANDLE>(uintptr_t{0xADA00000} + index * 0x1000);
}

// One I/O request to a registered device, as the I/O manager sends it (iorequest.cpp). Buffered
// I/O: one system buffer of max(in, out) bytes holds the input; unless the request failed, up to
// the reported information (never beyond outLength) is copied back to out.
struct IoRequest {
    UCHAR major = 0;
    ULONG desiredAccess = 0;  // create
    ULONG code = 0;           // device control
    const void* in = nullptr;
    ULONG inLength = 0;
    void* out = nullptr;
    ULONG outLength = 0;
};
NTSTATUS SendIoRequest(PDEVICE_OBJECT device, PDRIVER_DISPATCH dispatch, const IoRequest& request, ULONG* returned);
// The same inside the calling context (a test's own control-request context).
NTSTATUS DispatchIoRequest(PDEVICE_OBJECT device, PDRIVER_DISPATCH dispatch, const IoRequest& request, ULONG* returned);
// A device the driver registered, by its kernel name: its object and routine for a kind of request.
bool FindRegisteredDevice(const std::string& deviceName, UCHAR major, PDEVICE_OBJECT* object,
                          PDRIVER_DISPATCH* dispatch);

// The access check of a device's SDDL string for the machine's program (an administrator or not).
enum class SddlCheck { Granted, Denied, Unreadable };
SddlCheck CheckSddl(const std::string& sddl, bool admin, ULONG desiredAccess);

// The kernel names of the devices still registered; and all of them gone (a new driver image).
std::vector<std::string> RegisteredDeviceNames();
void DropRegisteredDevices();

// UNICODE_STRING to 7-bit text.
std::string Narrow(const UNICODE_STRING* s);

// A pending request of the pipe ends (no effect when it is no longer pending).
void AbortPipeRequests(uintptr_t pipe);
// Hands the held OUT transfers to the device (their completions follow as usual); answers how many.
size_t ReleaseHeldTransfers();
// Called as a framework object goes: a pending request is a misuse, memory goes back to the pool.
void ObjectDeleted(uintptr_t handle, WdfObject& object);

// Checks and keeps the general or offload attributes of an adapter (attributes.cpp).
NDIS_STATUS KeepAdapterAttributes(AdapterRecord& adapter, const NDIS_MINIPORT_ADAPTER_ATTRIBUTES& attributes);

// The status a failed call answers: the fault's error when it is a failure status, else
// STATUS_UNSUCCESSFUL.
NTSTATUS FaultStatus(std::string_view call, bool& failed);

}  // namespace wdkstandin
