#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/kernel/Adapters.h"
#include "sim/kernel/Devices.h"
#include "sim/kernel/EventLog.h"
#include "sim/kernel/Module.h"
#include "sim/kernel/ObjectTable.h"
#include "sim/kernel/Pool.h"
#include "sim/kernel/RealLocks.h"
#include "sim/kernel/Scheduler.h"

namespace sim {
class Machine;
}

namespace sim::kernel {

// A misuse of the kernel the driver made: the run fails with it.
struct Violation {
    std::string kind;  // "dispatch-sleep", "double-queue", "double-acquire", "freed-in-use", "leak", ...
    std::string text;  // what happened, naming the object, the context and the seed
};

// The platform's side of the driver: it calls the driver's routines with the platform's own types.
class DriverBinding {
public:
    virtual ~DriverBinding() = default;
    virtual void Reset() = 0;                           // a new driver image: forget the last one
    virtual uint32_t CallDriverEntry(void* entry) = 0;  // NTSTATUS
    virtual uint32_t InitializeAdapter(size_t index, const AdapterDescription& adapter) = 0;
    virtual void HaltAdapter(size_t index) = 0;
    virtual void Unload() = 0;
    // The system's own periodic checks of the adapters it starts from now on (NDIS's hang check).
    virtual void PeriodicChecks(bool on) { (void)on; }
    // What the driver left registered at unload (a miniport driver, a KMDF driver object, ...).
    virtual std::vector<std::string> StillRegistered() = 0;
};
void SetBinding(DriverBinding* binding);
DriverBinding* Binding();

// A status the driver returned (NTSTATUS) is a success when it is not negative.
inline bool NtSuccess(uint32_t status) { return static_cast<int32_t>(status) >= 0; }

struct KernelOptions {
    uint64_t seed = 1;
    Mode mode = Mode::Deterministic;
};

// The simulated kernel beneath the driver stand-in: contexts, IRQL, pool, synchronisation
// objects, work items, timers and the event log, with the misuse checks of a verifier.
class Kernel {
public:
    explicit Kernel(Machine& machine, KernelOptions options = {});
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    Machine& GetMachine() { return machine_; }
    Scheduler& Sched() { return scheduler_; }
    uint64_t NowMs() const;

    // Misuse: recorded (and printed with the seed); the call goes on as safely as it can.
    void Violate(const std::string& kind, const std::string& text);
    std::vector<Violation> Violations() const;
    bool HasViolation(const std::string& kind) const;
    std::string ContextName() const;

    // Fault injection through the machine's faults: the Nth call of a kind fails.
    bool Fails(std::string_view call) { return FaultError(call).has_value(); }
    std::optional<uint32_t> FaultError(std::string_view call);  // the fault's error when one fires

    // An allocation of any kind (pool memory, framework objects, buffer lists, MDLs, work items,
    // timers) fails when a fault is armed against its own call or against "allocation": the Nth
    // allocation of the run, whatever it is, so that a test can sweep every one of them.
    bool AllocationFails(std::string_view call);

    // Memory by tag; PoolAllocate has no fault of its own (its caller checked one).
    void* Allocate(uint32_t tag, size_t size);
    void* PoolAllocate(uint32_t tag, size_t size);
    void Free(void* p);
    std::map<std::string, Pool::TagUse> LiveMemory() const;

    // Spin locks, events and kernel mutexes live in the driver's memory, named by their address.
    void SpinLockInit(const void* key);
    void SpinLockFree(const void* key);
    Irql SpinLockAcquire(const void* key, bool atDispatch);  // answers the IRQL to go back to
    void SpinLockRelease(const void* key, Irql back, bool atDispatch);
    void EventInit(const void* key);
    void EventSet(const void* key);
    void EventReset(const void* key);
    bool EventWait(const void* key, uint32_t ms);  // 0: no bound; false: timed out
    void MutexInit(const void* key);
    void MutexWait(const void* key);
    void MutexRelease(const void* key);
    void Sleep(uint32_t microseconds);
    void RequirePassive(const char* call);  // a call that may block
    void Point() { scheduler_.Point(); }
    Irql CurrentIrql() const { return scheduler_.CurrentIrql(); }

    // Work items and timer objects, named by the handles the kernel hands out.
    uint64_t WorkItemAllocate();  // 0: the allocation failed
    void WorkItemQueue(uint64_t handle, std::function<void()> routine);
    void WorkItemFree(uint64_t handle);
    uint64_t TimerAllocate(uint32_t tag, std::function<void()> routine);  // 0: failed
    bool TimerSet(uint64_t handle, uint64_t dueMs, uint32_t periodMs);    // true: it was already set
    bool TimerCancel(uint64_t handle);                                    // true: it was set
    void TimerFree(uint64_t handle);
    // At passive level: waits until no timer routine that fired is still to start or running.
    void FlushTimerRoutines();
    // The next count firings of timers tagged tag start their routine only after ms of the clock,
    // as a DPC queued behind other work on a busy processor does. Answers how many so far.
    void DelayTimerRoutines(uint32_t tag, uint32_t ms, uint32_t count = 1);
    uint64_t TimerRoutinesDelayed();

    // The event log, where tests and the bench transcript read it.
    void WriteEvent(uint64_t adapter, uint32_t id, std::vector<uint32_t> values);
    std::vector<EventLogEntry> Events() const { return eventLog_.Entries(); }
    std::vector<uint32_t> EventIds() const { return eventLog_.Ids(); }

    // Runs fn as a passive-level handler context, to its end (other contexts run meanwhile).
    void RunHandler(const std::string& name, const std::function<void()>& fn);
    // Likewise for a request a user-mode caller sent to a device of the driver.
    void RunControlRequest(const std::string& name, const std::function<void()>& fn);

    // The devices the driver registered under user-visible names.
    DeviceNamespace devices;

    // The driver's life: load runs DriverEntry, start runs one adapter per Ethernet controller,
    // unload halts them, unloads the driver and checks that nothing is left.
    uint32_t LoadDriver(const std::string& path);
    const std::string& LoadError() const { return loadError_; }
    bool DriverLoaded() const { return module_.IsOpen(); }
    void SetAdapterSource(AdapterSource source) { adapterSource_ = std::move(source); }
    void StartAdapters();
    const std::vector<uint32_t>& AdapterStatus() const { return adapterStatus_; }
    void HaltAdapters();
    // Plug and Play, run before a user-mode open reaches the driver's devices: an adapter whose
    // controller left the bus (or left and came back) is halted, and a controller that arrived
    // gets an adapter, in the place of one that went when there is one.
    void SyncAdapters();
    void UnloadDriver();
    void CheckNothingLeft();

    uint32_t ndisVersion = 0x00060000;  // what NdisGetVersion answers

private:
    struct SpinLock {
        uint64_t owner = 0;  // 0: free
    };
    struct Event {
        bool signaled = false;
        int waiters = 0;
    };
    struct Mutex {
        uint64_t owner = 0;
        int depth = 0;
    };
    struct WorkItem {
        bool queued = false;
        int running = 0;
        uint64_t runningIn = 0;  // the context that runs it
        bool freed = false;
        uint64_t queuedCount = 0;
    };
    struct Timer {
        uint32_t tag = 0;
        std::function<void()> routine;
        std::optional<uint64_t> pending;  // the scheduled firing
        uint32_t periodMs = 0;
        int running = 0;
        int due = 0;  // fired, its routine not started yet
        bool freed = false;
    };

    uint64_t Me() const {
        Context* c = Scheduler::Current();
        return c ? c->id : UINT64_MAX;
    }
    void RunContext(const std::string& name, ContextKind kind, const std::function<void()>& fn);
    void DropObjectsIn(const void* p, size_t size);
    // Threads mode: the same calls on locks of their own (KernelRealSync.cpp).
    bool Threads() const { return scheduler_.GetMode() == Mode::Threads; }
    void RealInit(const void* key, const char* what);
    void RealFree(const void* key, const char* what);
    RealLocks::Lock* RealTake(const void* key, const char* what, bool recursive);
    bool RealLetGo(const void* key, const char* what, bool recursive);
    void FireTimer(uint64_t handle);

    Machine& machine_;
    Scheduler scheduler_;
    mutable std::mutex violationsMu_;
    std::vector<Violation> violations_;
    Pool pool_;
    ObjectTable<const void*, SpinLock> spinLocks_;
    ObjectTable<const void*, Event> events_;
    ObjectTable<const void*, Mutex> mutexes_;
    RealLocks realLocks_;  // threads mode: the spin locks and kernel mutexes
    ObjectTable<uint64_t, WorkItem> workItems_;
    ObjectTable<uint64_t, Timer> timers_;
    // DelayTimerRoutines', guarded by the scheduler's lock.
    uint32_t delayTag_ = 0, delayMs_ = 0, delaysLeft_ = 0;
    uint64_t delayed_ = 0;
    uint64_t nextHandle_ = 0x5EED0000;
    EventLog eventLog_;
    Module module_;
    std::string loadError_;
    AdapterSource adapterSource_ = MachineAdapters;
    std::vector<AdapterDescription> adapters_;
    std::vector<uint32_t> adapterStatus_;
    // Per adapter place: its node's generation when the adapter started, and whether its
    // controller has gone (the place is free again).
    std::vector<uint32_t> adapterGeneration_;
    std::vector<bool> adapterGone_;
    void InitializeAdapterAt(size_t i);
};

// The kernel of this process, for the stand-in; tests install their own. Read inline: every
// call of the stand-in looks it up.
inline std::atomic<Kernel*> gCurrentKernel{nullptr};
inline Kernel& Current() { return *gCurrentKernel.load(); }
bool HasCurrent();
void Install(Kernel* kernel);

}  // namespace sim::kernel
