/*
 * Gives a hub model two callbacks through which it moves nodes of the USB topology on and off the
 * bus. Controller nodes are looked up by model id each time the hub comes back, not remembered
 * from wiring time, so the search follows the tree as it then stands. Wiring itself plugs and
 * unplugs nothing.
 */
#include "sim/bench/HubModelWiring.h"

#include <vector>

#include "sim/Machine.h"

namespace sim {

namespace {
void CollectControllerNodes(const usb::Topology& t, usb::NodeId id, const std::string& model,
                            std::vector<usb::NodeId>& out) {
    for (usb::NodeId c : t.At(id).children) {
        const usb::Node& n = t.At(c);
        if (n.IsHub()) continue;  // a hub below has its own model
        // A node that names the model but has children, such as a composite device, is not
        // collected itself; the recursion below still reaches a matching function under it.
        if (n.model == model && n.children.empty()) out.push_back(c);
        CollectControllerNodes(t, c, model, out);
    }
}

// Applies the model's present state to every matching node; with no match it does nothing.
void ShowControllerAsModelHasIt(Machine& m, usb::NodeId hubNode, const HubDevice& model) {
    std::vector<usb::NodeId> nodes;
    CollectControllerNodes(m.usb, hubNode, model.Id(), nodes);
    for (usb::NodeId n : nodes) {
        if (model.ControllerPresent())
            m.usb.Plug(n);
        else
            m.usb.Unplug(n);
    }
}
}  // namespace

void WireHubModel(Machine& m, usb::NodeId hubNode, HubDevice& model) {
    // The machine is captured by reference and has to outlive the model's use of this callback;
    // the node is held by its id.
    model.onLeaveBus = [&m, hubNode](uint32_t delayMs) { m.usb.LeaveBus(hubNode, delayMs, m.clock); };
    // The model is captured by reference too, so it must stay at the same address once wired: a
    // copy or a moved-to object would still consult the old one.
    model.onComeBack = [&m, hubNode, &model] { ShowControllerAsModelHasIt(m, hubNode, model); };
}

}  // namespace sim
