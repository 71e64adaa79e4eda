// Looking things up in the topology: what is attached, names and paths.
#include <algorithm>

#include "sim/Registry.h"
#include "sim/usb/Topology.h"

namespace sim::usb {

bool Topology::IsPresent(NodeId id) const { return Exists(id) && At(id).present && absentAbove_[id - 1] == 0; }

NodeId Topology::OnPort(NodeId hub, uint8_t port) const {
    if (!IsPresent(hub) || port == 0) return 0;
    for (NodeId c : At(hub).children)
        if (At(c).port == port) return At(c).present ? c : 0;
    return 0;
}

std::vector<NodeId> Topology::PresentChildren(NodeId id) const {
    std::vector<NodeId> out;
    if (!IsPresent(id)) return out;
    for (NodeId c : At(id).children)
        if (At(c).present) out.push_back(c);
    return out;
}

std::vector<NodeId> Topology::PresentInOrder() const {
    std::vector<NodeId> out;
    std::vector<NodeId> stack{Root()};
    while (!stack.empty()) {
        const NodeId n = stack.back();
        stack.pop_back();
        out.push_back(n);
        const auto kids = PresentChildren(n);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

NodeId Topology::FindByInstanceId(std::string_view instanceId) const {
    for (const auto& n : nodes_)
        if (SameText(n.instanceId, instanceId)) return n.id;
    return 0;
}

std::string Topology::InterfaceName(NodeId id, std::string_view interfaceClass) const {
    std::string name = At(id).instanceId;
    std::replace(name.begin(), name.end(), '\\', '#');
    return name + "#" + Lower(std::string(interfaceClass));
}

void Topology::IndexPaths() const {
    pathIndex_.clear();
    for (const auto& n : nodes_)
        for (const auto& cls : n.interfaces) {
            pathIndex_.emplace(Lower(InterfaceName(n.id, cls)), PathMatch{n.id, cls});  // the first node keeps a name
        }
    pathIndexNodes_ = nodes_.size();
}

std::optional<PathMatch> Topology::FindByPath(std::string_view path) const {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) path.remove_prefix(4);
    if (pathIndexNodes_ != nodes_.size()) IndexPaths();
    const auto hit = pathIndex_.find(Lower(std::string(path)));
    if (hit != pathIndex_.end() && SameText(InterfaceName(hit->second.node, hit->second.interfaceClass), path))
        return hit->second;
    // A name set after the index was built: look through every node.
    for (const auto& n : nodes_)
        for (const auto& cls : n.interfaces)
            if (SameText(InterfaceName(n.id, cls), path)) return PathMatch{n.id, cls};
    return std::nullopt;
}

}  // namespace sim::usb
