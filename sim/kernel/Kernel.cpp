/*
 * Runs a driver module in a simulated kernel and serves its memory and event log calls. A run goes
 * from LoadDriver through StartAdapters to UnloadDriver, which halts the adapters itself. Calls
 * into the driver go through the binding, which must be set beforehand, and run as scheduler
 * contexts by way of RunHandler. The pool, the fault checks and the object tables are read under
 * the scheduler's lock. A broken rule is recorded as a violation and the run goes on.
 */
#include "sim/kernel/Kernel.h"

#include <atomic>
#include <cstdio>

#include "sim/Machine.h"

namespace sim::kernel {

namespace {
// Borrowed, not owned: whoever sets the binding keeps it alive while a kernel uses it.
DriverBinding* gBinding = nullptr;
}  // namespace

void SetBinding(DriverBinding* binding) { gBinding = binding; }
DriverBinding* Binding() { return gBinding; }

bool HasCurrent() { return gCurrentKernel.load() != nullptr; }
void Install(Kernel* kernel) { gCurrentKernel.store(kernel); }

Kernel::Kernel(Machine& machine, KernelOptions options)
    : machine_(machine), scheduler_(machine.clock, options.seed, options.mode) {}

Kernel::~Kernel() {
    // No context may run on into the memory the pool gives back.
    scheduler_.Shutdown();
    // Cleared only if this kernel is still the installed one, so that one installed since keeps
    // its place.
    if (gCurrentKernel.load() == this) gCurrentKernel.store(nullptr);
}

uint64_t Kernel::NowMs() const { return machine_.clock.NowMs(); }

std::string Kernel::ContextName() const {
    Context* c = Scheduler::Current();
    return c ? c->name : "the test's own thread";
}

void Kernel::Violate(const std::string& kind, const std::string& text) {
    Violation v{kind, text + " (in " + ContextName() + ", at " + IrqlName(CurrentIrql()) + ", seed " +
                          std::to_string(scheduler_.Seed()) + ")"};
    std::fprintf(stderr, "simulated kernel: %s: %s\n", v.kind.c_str(), v.text.c_str());
    // A mutex of its own, because Free reports a violation while it holds the scheduler's lock.
    std::lock_guard lk(violationsMu_);
    violations_.push_back(std::move(v));
}

std::vector<Violation> Kernel::Violations() const {
    std::lock_guard lk(violationsMu_);
    return violations_;
}

bool Kernel::HasViolation(const std::string& kind) const {
    std::lock_guard lk(violationsMu_);
    for (const auto& v : violations_)
        if (v.kind == kind) return true;
    return false;
}

std::optional<uint32_t> Kernel::FaultError(std::string_view call) {
    if (machine_.faults.CountIfUnarmed()) return std::nullopt;  // counted, as Check would
    std::lock_guard lk(scheduler_.Lock());
    auto hit = machine_.faults.Check(call);
    // A rule can match without failing the call; the caller then goes on as if there were none.
    if (!hit || !hit->fails()) return std::nullopt;
    return hit->error;
}

bool Kernel::AllocationFails(std::string_view call) {
    if (machine_.faults.CountIfUnarmed()) return false;
    std::lock_guard lk(scheduler_.Lock());
    // Both count the call, whichever fires.
    const auto own = machine_.faults.Check(call);
    // A rule can name one call with its tag, or "allocation" for whichever allocation comes
    // through here.
    const auto any = machine_.faults.Check("allocation");
    return (own && own->fails()) || (any && any->fails());
}

void* Kernel::Allocate(uint32_t tag, size_t size) {
    Point();
    // Without fault rules the call is only counted, and its name is not made.
    if (!machine_.faults.CountIfUnarmed() && AllocationFails("NdisAllocateMemoryWithTagPriority:" + TagName(tag)))
        return nullptr;
    return PoolAllocate(tag, size);
}

// Takes from the pool alone, without the scheduling point and the fault rules that Allocate puts
// in front of it.
void* Kernel::PoolAllocate(uint32_t tag, size_t size) {
    std::lock_guard lk(scheduler_.Lock());
    return pool_.Allocate(tag, size);
}

void Kernel::Free(void* p) {
    Point();
    std::lock_guard lk(scheduler_.Lock());
    Pool::Block gone;
    if (!pool_.Release(p, gone)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%p", p);
        Violate("bad-free", std::string("freeing memory at ") + buf + " that is not allocated (or freed before)");
        return;
    }
    DropObjectsIn(p, gone.size);  // by address only: the block itself is not read
    scheduler_.Changed();
}

std::map<std::string, Pool::TagUse> Kernel::LiveMemory() const {
    // Lock is not callable on a const scheduler, hence the cast; the copy of the live blocks is
    // made while no context can change the pool.
    std::lock_guard lk(const_cast<Scheduler&>(scheduler_).Lock());
    return pool_.Live();
}

void Kernel::WriteEvent(uint64_t adapter, uint32_t id, std::vector<uint32_t> values) {
    Point();
    EventLogEntry e{adapter, id, std::move(values), NowMs()};
    std::lock_guard lk(scheduler_.Lock());
    // Formatted before the entry is moved into the log, which takes its values away.
    machine_.transcript.Add(FormatEntry(e));
    eventLog_.Add(std::move(e));
}

void Kernel::RunHandler(const std::string& name, const std::function<void()>& fn) {
    RunContext(name, ContextKind::Handler, fn);
}

void Kernel::RunControlRequest(const std::string& name, const std::function<void()>& fn) {
    RunContext(name, ContextKind::ControlRequest, fn);
}

// Runs fn in a new context at passive level and waits for it. If the scheduler gives up first, the
// contexts still waiting are named in a deadlock violation and the call returns all the same, so a
// result that fn was to store keeps its earlier value.
void Kernel::RunContext(const std::string& name, ContextKind kind, const std::function<void()>& fn) {
    const uint64_t id = scheduler_.Spawn(name, kind, Irql::Passive, fn);
    if (!scheduler_.RunUntilDone(id)) {
        std::string waiting;
        for (const auto& n : scheduler_.Waiting()) waiting += (waiting.empty() ? "" : ", ") + n;
        Violate("deadlock", name + " never finished; waiting for ever: " + waiting);
    }
}

uint32_t Kernel::LoadDriver(const std::string& path) {
    loadError_.clear();
    if (!Binding()) {
        loadError_ = "no driver binding";
        return 0xC0000001;  // STATUS_UNSUCCESSFUL
    }
    if (!module_.Open(path)) {
        loadError_ = module_.Error();
        return 0xC000026C;  // STATUS_DRIVER_UNABLE_TO_LOAD
    }
    void* entry = module_.Symbol("DriverEntry");
    if (!entry) {
        loadError_ = "no DriverEntry in " + path;
        // From here on a failed load closes the module again, so that a later UnloadDriver finds
        // nothing open and returns at once.
        module_.Close();
        return 0xC0000139;  // STATUS_ENTRYPOINT_NOT_FOUND
    }
    Binding()->Reset();
    uint32_t status = 0;
    RunHandler("DriverEntry", [&] { status = Binding()->CallDriverEntry(entry); });
    if (!NtSuccess(status)) {
        // A driver that fails its entry is unloaded without its unload routine: it must have
        // undone everything itself.
        scheduler_.RunUntilIdle(NowMs() + 60000);
        CheckNothingLeft();
        module_.Close();
    }
    return status;
}

void Kernel::StartAdapters() {
    adapters_ = adapterSource_(machine_);
    // The four vectors share one index, which is also the number the binding is given for an
    // adapter. Each status begins as a failure, so an adapter whose initialization never finishes
    // is not halted later.
    adapterStatus_.assign(adapters_.size(), 0xC0000001);
    adapterGeneration_.assign(adapters_.size(), 0);
    adapterGone_.assign(adapters_.size(), false);
    for (size_t i = 0; i < adapters_.size(); ++i) InitializeAdapterAt(i);
}

void Kernel::InitializeAdapterAt(size_t i) {
    const uint32_t node = adapters_[i].usbNode;
    // A stub has node 0 and no USB device behind it, so its generation stays 0. For a real
    // controller it is noted before the driver's initialization runs.
    if (node != 0 && machine_.usb.Exists(node)) adapterGeneration_[i] = machine_.usb.At(node).generation;
    RunHandler("MiniportInitializeEx " + adapters_[i].name,
               [&, i] { adapterStatus_[i] = Binding()->InitializeAdapter(i, adapters_[i]); });
}

void Kernel::HaltAdapters() {
    for (size_t i = 0; i < adapters_.size(); ++i) {
        // Only an adapter that initialized with success is halted; a failed one gets no halt call.
        if (!NtSuccess(adapterStatus_[i])) continue;
        RunHandler("MiniportHaltEx " + adapters_[i].name, [&, i] { Binding()->HaltAdapter(i); });
        // Marks the adapter as no longer running, so a second call, such as the one UnloadDriver
        // makes after a direct HaltAdapters, skips it.
        adapterStatus_[i] = 0xC0000001;
    }
}

void Kernel::UnloadDriver() {
    if (!module_.IsOpen()) return;
    HaltAdapters();
    RunHandler("DriverUnload", [&] { Binding()->Unload(); });
    // Work still under way may yet free its memory, so the leftovers are counted after this wait,
    // which ends at most 60000 ms from now on the machine's clock. The module is closed last,
    // since the binding's unload and any remaining work still need its code.
    scheduler_.RunUntilIdle(NowMs() + 60000);
    CheckNothingLeft();
    module_.Close();
}

void Kernel::CheckNothingLeft() {
    // Findings are gathered first and reported once the lock is released, each as a violation of
    // its own.
    std::vector<std::string> left;
    {
        std::lock_guard lk(scheduler_.Lock());
        for (const auto& [tag, use] : pool_.Live()) {
            left.push_back("memory still allocated at unload: tag '" + tag + "', " + std::to_string(use.blocks) +
                           " block(s), " + std::to_string(use.bytes) + " bytes");
        }
        // A freed work item or timer can still have its entry, marked as freed, so being in the
        // table is not by itself a leak.
        for (const auto& [h, w] : workItems_)
            if (!w.freed) left.push_back("I/O work item not freed at unload");
        for (const auto& [h, t] : timers_)
            if (!t.freed) left.push_back("timer object (tag '" + TagName(t.tag) + "') not freed at unload");
    }
    if (Binding())
        for (const auto& what : Binding()->StillRegistered()) left.push_back(what + " still registered at unload");
    for (const auto& text : left) Violate("leak", text);
}

}  // namespace sim::kernel
