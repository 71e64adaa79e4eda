#pragma once
// Which fixture a driver test wants. Two ladders, each rung adding to the one above it.
//
// The driver's own code linked into the test, called on a simulated kernel of the test's own
// (tests/sim/kernel/KernelRun.h, alone for the kernel-only cases) with one controller model:
//   QenAdapterRun  an adapter record bound to the model as initialisation binds it: register,
//                  EEPROM, OTP, PHY and USB-target calls, the parameters, the pools.
//   LinkRun        + its keywords read, the PHY's identity, the pools: link, reset, watchdog, OID
//                  and packet-filter code, power management.
//   DataPathRun    + both paths started and the model joined to a wire whose far end the test
//                  plays: transmit, receive, wake-up, the data path's sweeps and stress runs.
//   HandlerRun     + started by MiniportInitializeEx as NDIS starts it: the handlers NDIS calls
//                  afterwards (pause, restart, device events, halt), the adapter's life on threads.
// The built module, loaded by the machine's kernel on the default bench (the module/ cases load
// it on KernelRun themselves):
//   ControlRun     (ControlDeviceKit.h) the control device opened and spoken to through the
//                  user-mode platform, as the program does.
//   LifeRun        the test acting as NDIS and the protocol stack: the adapter's life end to end.
//
// A fixture with a model reaches it as the driver's contexts do, one at a time under the model
// lock: WithModel, below.
#include <mutex>

namespace drivertest {

// Fixture gives Model(), its controller model, and ModelLock(), the lock the driver's accesses
// take.
template <typename Fixture>
struct ModelAccess {
    // Runs fn on the model under that lock; answers what fn answers.
    template <typename F>
    decltype(auto) WithModel(F&& fn) {
        auto& self = static_cast<Fixture&>(*this);
        std::lock_guard lk(self.ModelLock());
        return fn(self.Model());
    }
};

}  // namespace drivertest
