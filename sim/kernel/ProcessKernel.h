#pragma once
#include <string>

namespace sim::kernel {

class Kernel;

// The program's driver image: the kernel of the process loads it when a device of the driver is
// first wanted, and starts the adapters of the machine's bench.
void SetDriverImage(std::string path);

// The installed kernel (a test's own), else the process's, booted now from the driver image;
// null when there is neither. The process's own kernel first takes in the adapters that came and
// went on the machine's bus since the last open.
Kernel* KernelForDevices();

}  // namespace sim::kernel
