#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "sim/Clock.h"
#include "sim/Console.h"
#include "sim/Faults.h"
#include "sim/Registry.h"
#include "sim/Transcript.h"
#include "sim/hub/HubModels.h"
#include "sim/qen12xx/QenModels.h"
#include "sim/tools/DriverStore.h"
#include "sim/tools/Tools.h"
#include "sim/usb/Topology.h"

namespace sim {

enum class Wow64 { Absent, No, Yes };

struct Host {
    bool admin = true;
    Wow64 wow64 = Wow64::Yes;   // a 32-bit program on 64-bit Windows
    uint16_t architecture = 9;  // PROCESSOR_ARCHITECTURE_AMD64
    std::string windowsDir = "C:\\Windows";
    bool rebootFails = false;
    int reboots = 0;  // reboot requests that went through
    bool shutdownPrivilegeEnabled = false;
    bool fsRedirectionDisabled = false;  // the 32-bit program sees the real System32
};

// The simulated machine beneath the platform stand-in: one per process.
class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Host host;
    Clock clock;
    Registry registry;
    Services services;
    Tools tools;
    Console console;
    Faults faults;
    Transcript transcript;
    usb::Topology usb;  // host controllers, hubs and devices
    // Files of the system folders (below host.windowsDir), which live in the machine, not on disk.
    std::set<std::string, NoCaseLess> systemFiles;
    bool systemFilesChanged = false;
    std::set<std::string, NoCaseLess> readOnlySystemFiles;  // of systemFiles, those marked read-only
    DriverStore drivers;
    HubModels hubs;      // the hub device models, by the model id the topology refers to
    QenModels ethernet;  // the Ethernet adapter models, likewise
    // The USB function a topology node's model id names (the Ethernet adapters are the machine's
    // kernel-driven functions), and a stamp that changes whenever one is added.
    UsbFunction* FindFunction(std::string_view id) const { return ethernet.Find(id); }
    uint64_t FunctionsStamp() const { return ethernet.Stamp(); }

    // Rewrites the answer of an I/O control once the device has given it: the request's name, its
    // output buffer and size, and the bytes answered (which it may change). For the fuzz harnesses.
    std::function<void(std::string_view name, uint8_t* out, uint32_t size, uint32_t& got)> rewriteIoctlAnswer;

    std::string benchDir;  // where the machine was loaded from; empty for a machine built in a test

    // Whether a Windows path names a file of the machine's system folders.
    bool IsSystemPath(const std::string& windowsPath) const;
};

// The machine of this process. Tests install their own; the program, when none is installed,
// boots one from its bench directory on first use (see Boot.h). Inline: every platform call asks
// for it, thousands of times a command.
namespace detail {
extern Machine* installed;  // what Install put in, or none
Machine& BootCurrent();
}  // namespace detail
inline Machine& Current() { return detail::installed ? *detail::installed : detail::BootCurrent(); }
bool HasCurrent();
void Install(std::unique_ptr<Machine> m);
std::unique_ptr<Machine> Uninstall();

}  // namespace sim
