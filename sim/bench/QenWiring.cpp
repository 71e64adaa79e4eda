/*
 * Copies the descriptor and speed between an adapter model and its topology node once, at wiring,
 * then leaves callbacks through which the model queries and changes the node's presence.
 */
#include "sim/bench/QenWiring.h"

#include "sim/Machine.h"

namespace sim {

void WireQenModel(Machine& m, usb::NodeId node, QenDevice& model) {
    model.SetDeviceDescriptor(m.usb.At(node).descriptor);
    // The speed is read only here, so a later change in the model does not reach the node by this
    // path. Full gives 1, High gives 2 and any other value gives 3.
    switch (model.Speed()) {
        case QenSpeed::Full:
            m.usb.At(node).speed = 1;
            break;
        case QenSpeed::High:
            m.usb.At(node).speed = 2;
            break;
        default:
            m.usb.At(node).speed = 3;
            break;
    }
    // Presence is asked of the topology at each call, not cached, so an unplug made elsewhere is
    // seen too. The machine is captured by reference and must outlive these callbacks.
    model.attached = [&m, node] { return m.usb.IsPresent(node); };
    model.onLeaveBus = [&m, node] { m.usb.Unplug(node); };
    model.onReturn = [&m, node] { m.usb.Plug(node); };
}

}  // namespace sim
