#pragma once
#include <string>

namespace sim::kernel {

class Kernel;

// The program's driver image: the kernel of the process loads it when a device of the driver is
// first wanted, and starts the adapters of the machine's bench.
void SetDriverImage(std::string path);

// The installed kernel (a test's own), else the process's, booted now from the driver image;
// null when there is neither.
Kernel* KernelForDevices();

}  // namespace sim::kernel
