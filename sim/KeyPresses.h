#pragma once
#include <string>

namespace sim {
class Machine;

// Presses the next scripted key of a wait: its device change first, then its codes become pending.
// False when no press is left.
bool PressNextKey(Machine& m);

// Schedules the console's timed device changes on the machine's clock.
void ScheduleChanges(Machine& m);

// The first device a press or a timed change names that the machine does not have; empty when all are known.
std::string UnknownPressDevice(const Machine& m);

}  // namespace sim
