#pragma once
#include <cstdint>
#include <string>

namespace sim::kernel {

class Kernel;

// The program's driver image: the kernel of the process loads it when a device of the driver is
// first wanted, and starts the adapters of the machine's bench with the system's periodic checks.
void SetDriverImage(std::string path);

// The installed kernel (a test's own), else the process's, booted now from the driver image;
// null when there is neither. The process's own kernel first takes in the adapters that came and
// went on the machine's bus since the last open.
Kernel* KernelForDevices();

// The program sleeps until the clock reaches untilMs: the process's own kernel, once booted, runs
// its timers and contexts meanwhile, as a system does. Leaves the clock at or before untilMs.
void PassTimeAsleep(uint64_t untilMs);

}  // namespace sim::kernel
