#pragma once
#include "sim/usb/Topology.h"

namespace sim {
class Machine;
class HubDevice;

// Ties a hub model to its node in the topology: the node leaves the bus when the model does and
// comes back with it, and the model's hub controller function (the nodes below the hub that name
// the model and have no children of their own) is on the bus exactly while the model's controller
// is: it shows up once enabled, and goes again when the hub comes back without it.
void WireHubModel(Machine& m, usb::NodeId hubNode, HubDevice& model);

}  // namespace sim
