#include "sim/Machine.h"

#include "sim/Boot.h"
#include "sim/tools/DriverTools.h"
#include "sim/tools/HostTools.h"

namespace sim {

namespace {
std::unique_ptr<Machine>& Slot() {
    // Never destroyed: when the process ends, its machine is only memory (the bench was saved
    // before), and handing that back piece by piece cost more than many a command.
    static auto* const m = new std::unique_ptr<Machine>;
    return *m;
}
}  // namespace

Machine::Machine() {
    RegisterHostTools(*this);
    RegisterDriverTools(*this);
}
Machine::~Machine() = default;

bool Machine::IsSystemPath(const std::string& windowsPath) const {
    const std::string dir = Lower(host.windowsDir) + "\\";
    return Lower(windowsPath).rfind(dir, 0) == 0;
}

Machine* detail::installed = nullptr;

Machine& detail::BootCurrent() {
    if (!Slot()) BootFromEnvironment();
    return *Slot();
}

bool HasCurrent() { return Slot() != nullptr; }

void Install(std::unique_ptr<Machine> m) {
    Slot() = std::move(m);
    detail::installed = Slot().get();
}

std::unique_ptr<Machine> Uninstall() {
    detail::installed = nullptr;
    return std::move(Slot());
}

}  // namespace sim
