// Looking things up in the topology: what is attached, names and paths.
#include <algorithm>

#include "sim/Registry.h"
#include "sim/usb/Topology.h"

namespace sim::usb {

// Port 0 is refused because root hubs and functions carry it without being on a port. The first
// child with the number decides, so a detached device gives 0 just as an empty port does.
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

NodeId Topology::FirstPresentChild(NodeId id) const {
    if (!IsPresent(id)) return 0;
    for (NodeId c : At(id).children)
        if (At(c).present) return c;
    return 0;
}

// At runs before any check, so an id that names no node throws here, while FirstPresentChild
// returns 0 for it.
NodeId Topology::NextPresentSibling(NodeId id) const {
    const NodeId parent = At(id).parent;
    if (!parent || !IsPresent(parent) || !At(id).present) return 0;
    const auto& kids = At(parent).children;
    auto it = std::find(kids.begin(), kids.end(), id);
    if (it == kids.end()) return 0;
    for (++it; it != kids.end(); ++it)
        if (At(*it).present) return *it;
    return 0;
}

std::vector<NodeId> Topology::PresentInOrder() const {
    std::vector<NodeId> out;
    std::vector<NodeId> stack{Root()};
    while (!stack.empty()) {
        const NodeId n = stack.back();
        stack.pop_back();
        out.push_back(n);
        const auto kids = PresentChildren(n);
        // Pushed in reverse so that the first child is popped next: for children 2 and 5 the stack
        // gets 5, then 2, and everything below 2 is listed before 5.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

// Attachment is not looked at, so a detached node is found too.
NodeId Topology::FindByInstanceId(std::string_view instanceId) const {
    for (const auto& n : nodes_)
        if (SameText(n.instanceId, instanceId)) return n.id;
    return 0;
}

namespace {
char HashForBackslash(char c) { return c == '\\' ? '#' : c; }
}  // namespace

std::string Topology::InterfaceName(NodeId id, std::string_view interfaceClass) const {
    // Sized once: the listing asks for a name of a hundred and more characters per device.
    const std::string& instance = At(id).instanceId;
    std::string name(instance.size() + 1 + interfaceClass.size(), '#');
    // transform returns the end of the copied instance ID; the + 1 steps over the separator, which
    // the '#' fill has already put there. USB\VID_1\5 with a five-character class gives 11 + 1 + 5
    // = 17 characters.
    const auto cls = std::transform(instance.begin(), instance.end(), name.begin(), HashForBackslash) + 1;
    std::transform(interfaceClass.begin(), interfaceClass.end(), cls,
                   [](char c) { return static_cast<char>(FoldLower(static_cast<unsigned char>(c))); });
    return name;
}

bool Topology::InterfaceNameIs(NodeId id, std::string_view interfaceClass, std::string_view name) const {
    const std::string& instance = At(id).instanceId;
    const size_t n = instance.size();
    // Equal lengths are what make name[i], name[n] and the substr below stay in range.
    if (name.size() != n + 1 + interfaceClass.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (FoldLower(static_cast<unsigned char>(HashForBackslash(instance[i]))) !=
            FoldLower(static_cast<unsigned char>(name[i])))
            return false;
    return name[n] == '#' && SameText(interfaceClass, name.substr(n + 1));
}

// Folding first gives names that differ only in case the same hash, which the map needs because
// its equality ignores case.
size_t Topology::NoCaseHash::operator()(std::string_view s) const {
    // FNV-1a over the folded text.
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ FoldLower(static_cast<unsigned char>(c))) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

bool Topology::NoCaseEqual::operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }

void Topology::IndexPaths() const {
    pathIndex_.clear();
    for (const auto& n : nodes_)
        for (const auto& cls : n.interfaces) {
            pathIndex_.emplace(InterfaceName(n.id, cls), PathMatch{n.id, cls});  // the first node keeps a name
        }
    // FindByPath compares this count with the nodes there are, so adding a node causes a rebuild
    // but changing an instance ID does not.
    pathIndexNodes_ = nodes_.size();
}

std::optional<PathMatch> Topology::FindByPath(std::string_view path) const {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) path.remove_prefix(4);
    if (pathIndexNodes_ != nodes_.size()) IndexPaths();
    const auto hit = pathIndex_.find(path);
    // The hit is checked against the node's current instance ID, since the indexed name may be out
    // of date; a stale hit falls through to the full scan, as a miss does.
    if (hit != pathIndex_.end() && InterfaceNameIs(hit->second.node, hit->second.interfaceClass, path))
        return hit->second;
    // A name set after the index was built: look through every node.
    for (const auto& n : nodes_)
        for (const auto& cls : n.interfaces)
            if (InterfaceNameIs(n.id, cls, path)) return PathMatch{n.id, cls};
    return std::nullopt;
}

}  // namespace sim::usb
