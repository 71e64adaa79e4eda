#include "sim/kernel/ProcessKernel.h"

#include <cstdlib>

#include "sim/Machine.h"
#include "sim/kernel/Kernel.h"

namespace sim::kernel {

namespace {
std::string& Image() {
    static std::string path;
    return path;
}
Kernel* gOwn = nullptr;  // the process's own kernel, once booted

// Before the bench is saved (registered later, so it runs first): the adapters halt and the
// driver unloads, as at a shutdown of the machine.
void ShutDownAtExit() {
    if (!gOwn) return;
    gOwn->UnloadDriver();
    if (Binding()) Binding()->PeriodicChecks(false);
    if (HasCurrent() && &Current() == gOwn) Install(nullptr);
    delete gOwn;
    gOwn = nullptr;
}
}  // namespace

void SetDriverImage(std::string path) { Image() = std::move(path); }

Kernel* KernelForDevices() {
    if (HasCurrent()) {
        // The process's own machine follows its bus: a device swapped at a prompt is seen at the
        // next open. A test's kernel changes its adapters only when the test says so.
        if (&Current() == gOwn) gOwn->SyncAdapters();
        return &Current();
    }
    if (gOwn || Image().empty()) return gOwn;
    Machine& machine = sim::Current();
    gOwn = new Kernel(machine);
    Install(gOwn);
    const uint32_t status = gOwn->LoadDriver(Image());
    if (static_cast<int32_t>(status) < 0)
        machine.transcript.Add("kernel: the driver " + Image() + " did not load: " + gOwn->LoadError());
    else {
        if (Binding()) Binding()->PeriodicChecks(true);
        gOwn->StartAdapters();
    }
    // Registered after the load, so that it runs before the objects the load made are destroyed.
    std::atexit(ShutDownAtExit);
    return gOwn;
}

void PassTimeAsleep(uint64_t untilMs) {
    // Not from within a context of the kernel, nor while a test's own kernel is installed.
    if (!gOwn || !HasCurrent() || &Current() != gOwn || Scheduler::Current()) return;
    gOwn->Sched().RunUntilIdle(untilMs);
}

}  // namespace sim::kernel
