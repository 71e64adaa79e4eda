#pragma once
#include "sim/usb/Topology.h"

namespace sim {
class Machine;
class QenDevice;

// Ties an adapter model to its device node: the model takes the node's device descriptor, the node
// takes the model's speed, the model is on the bus while the node is attached, and a model that
// drops off the bus unplugs its node.
void WireQenModel(Machine& m, usb::NodeId node, QenDevice& model);

}  // namespace sim
