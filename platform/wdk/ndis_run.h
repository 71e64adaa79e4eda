#pragma once
// How the test-facing NDIS host runs the driver's handlers on the simulated kernel.
#include <cstdint>
#include <functional>
#include <string>

#include "sim/kernel/Irql.h"

namespace ndishost {

// Runs fn to its end as a handler context at the level given (other contexts run meanwhile).
void RunAt(const std::string& name, sim::kernel::Irql irql, const std::function<void()>& fn);
// From a passive-level context: sleeps in steps of 1 ms until done holds (true) or ms have passed.
bool WaitOwed(const std::function<bool()>& done, uint64_t ms = 60000);

}  // namespace ndishost
