// Process start-up of the program, as a C run-time's entry would do it: the machine is made ready
// (its bench read) before anything of the program runs, then the program's entry is called.
#include "platform/win32/win32.h"
#include "sim/Machine.h"
#include "sim/kernel/ProcessKernel.h"

int HF2Main(int argc, char** argv);

int main(int argc, char** argv) {
    sim::Current();
#ifdef HF2_DRIVER_IMAGE
    // Loaded, and the bench's adapters started, when a device of the driver is first opened.
    sim::kernel::SetDriverImage(HF2_DRIVER_IMAGE);
#endif
    return ProcessExitStatus(static_cast<unsigned long>(HF2Main(argc, argv)));
}
