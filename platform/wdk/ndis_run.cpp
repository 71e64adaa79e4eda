/*
 * Runs driver handlers as contexts of the simulated kernel and polls for what they still owe,
 * letting other contexts run meanwhile.
 */
#include "platform/wdk/ndis_run.h"

#include "platform/wdk/standin.h"

using wdkstandin::K;

namespace ndishost {

void RunAt(const std::string& name, sim::kernel::Irql irql, const std::function<void()>& fn) {
    if (irql == sim::kernel::Irql::Passive) {
        K().RunHandler(name, fn);
        return;
    }
    auto& s = K().Sched();
    const uint64_t id = s.Spawn(name, sim::kernel::ContextKind::Handler, irql, fn);
    if (!s.RunUntilDone(id)) K().Violate("deadlock", name + " never finished");
}

bool WaitOwed(const std::function<bool()>& done, uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
        if (done()) return true;
        K().Sleep(1000);
    }
    // Looks once more after the last sleep; with ms of 0 this is the only look.
    return done();
}

}  // namespace ndishost
