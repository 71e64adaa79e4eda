/*
 * Plays the console's scripted USB changes, with the next key press or when the clock reaches a
 * set time, finding devices by instance id; the ids go unchecked at that point, so
 * UnknownPressDevice has to look them over beforehand.
 */
#include "sim/KeyPresses.h"

#include "sim/Machine.h"

namespace sim {

namespace {
void ChangeDevices(Machine& m, const std::vector<std::string>& unplug, const std::vector<std::string>& plug) {
    for (const auto& id : unplug) m.usb.Unplug(m.usb.FindByInstanceId(id));
    for (const auto& id : plug) m.usb.Plug(m.usb.FindByInstanceId(id));
}
}  // namespace

bool PressNextKey(Machine& m) {
    auto& c = m.console;
    if (c.presses.empty()) return false;
    const KeyPress press = c.presses.front();
    c.presses.pop_front();
    ChangeDevices(m, press.unplug, press.plug);
    c.events.push_back("press");
    for (int code : press.codes) c.keys.push_back(code);
    return true;
}

void ScheduleChanges(Machine& m) {
    // The callback holds its own copy of the change but only a reference to the machine, which
    // must outlive it at the same address.
    for (const TimedChange& change : m.console.changes)
        m.clock.Schedule(change.atMs, [&m, change] {
            ChangeDevices(m, change.unplug, change.plug);
            m.console.events.push_back("change");
        });
}

std::string UnknownPressDevice(const Machine& m) {
    std::vector<const std::vector<std::string>*> lists;
    // Presses go before timed changes and unplug before plug, which settles the id answered when
    // several are unknown.
    for (const auto& press : m.console.presses) lists.insert(lists.end(), {&press.unplug, &press.plug});
    for (const auto& change : m.console.changes) lists.insert(lists.end(), {&change.unplug, &change.plug});
    for (const auto* list : lists)
        for (const auto& id : *list)
            if (m.usb.FindByInstanceId(id) == 0) return id;
    return "";
}

}  // namespace sim
