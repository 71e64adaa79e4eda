#pragma once
#include <string>

namespace sim {
class Machine;

// The system's own programs (the service control tool); the driver tools come with their installers.
void RegisterHostTools(Machine& m);
std::string SystemToolPath(const Machine& m, const std::string& exe);

}  // namespace sim
