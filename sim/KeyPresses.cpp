#include "sim/KeyPresses.h"

#include "sim/Machine.h"

namespace sim {

bool PressNextKey(Machine& m) {
    auto& c = m.console;
    if (c.presses.empty()) return false;
    const KeyPress press = c.presses.front();
    c.presses.pop_front();
    for (const auto& id : press.unplug) m.usb.Unplug(m.usb.FindByInstanceId(id));
    for (const auto& id : press.plug) m.usb.Plug(m.usb.FindByInstanceId(id));
    c.events.push_back("press");
    for (int code : press.codes) c.keys.push_back(code);
    return true;
}

std::string UnknownPressDevice(const Machine& m) {
    for (const auto& press : m.console.presses)
        for (const auto* list : {&press.unplug, &press.plug})
            for (const auto& id : *list)
                if (m.usb.FindByInstanceId(id) == 0) return id;
    return "";
}

}  // namespace sim
