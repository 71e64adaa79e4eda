// Devices leaving the bus and coming back.
#include "sim/Clock.h"
#include "sim/usb/Topology.h"

namespace sim::usb {

void Topology::MarkBelow(NodeId id, int absentChange) {
    // Iterative: a chain of hubs can be deeper than the stack.
    std::vector<NodeId> todo{id};
    while (!todo.empty()) {
        const NodeId n = todo.back();
        todo.pop_back();
        Node& node = At(n);
        ++node.generation;
        if (n != id) absentAbove_[n - 1] += absentChange;
        todo.insert(todo.end(), node.children.begin(), node.children.end());
    }
}

void Topology::SetAttached(NodeId id, bool attached) {
    for (NodeId n : {id, At(id).twin}) {
        if (n == 0) continue;
        Node& node = At(n);
        node.returning = false;
        if (node.present == attached) continue;
        node.present = attached;
        // Handles opened before the change no longer reach the device, nor anything below it.
        MarkBelow(n, attached ? -1 : 1);
    }
}

void Topology::Unplug(NodeId id) { SetAttached(id, false); }

void Topology::Plug(NodeId id) { SetAttached(id, true); }

void Topology::LeaveBus(NodeId id, uint64_t backAfterMs, Clock& clock) {
    SetAttached(id, false);
    for (NodeId n : {id, At(id).twin})
        if (n != 0) At(n).returning = true;
    clock.Schedule(backAfterMs, [this, id] {
        if (At(id).returning) Plug(id);
    });
}

std::vector<uint32_t> Topology::LastingState() const {
    std::vector<uint32_t> s;
    for (const auto& n : nodes_) {
        s.push_back(n.present || n.returning ? 1 : 0);
        s.push_back(n.powerState);
    }
    return s;
}

}  // namespace sim::usb
