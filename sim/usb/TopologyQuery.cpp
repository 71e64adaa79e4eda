// Looking things up in the topology: what is attached, names and paths.
#include <algorithm>
#include <cstring>

#include "sim/Registry.h"
#include "sim/usb/Topology.h"

namespace sim::usb {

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
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

NodeId Topology::FindByInstanceId(std::string_view instanceId) const {
    for (const auto& n : nodes_)
        if (SameText(n.instanceId, instanceId)) return n.id;
    return 0;
}

namespace {
// The word with each '\\' byte made '#'.
uint64_t BackslashesToHashes(uint64_t x) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t t = x ^ 0x5C5C5C5C5C5C5C5Cull;                // zero where the byte is '\\'
    const uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7);  // 0x80 in exactly those bytes
    return x ^ ((zero >> 7) * ('\\' ^ '#'));
}
}  // namespace

std::string Topology::InterfaceName(NodeId id, std::string_view interfaceClass) const {
    const std::string& instance = At(id).instanceId;
    const size_t n = instance.size();
    std::string name(n + 1 + interfaceClass.size(), '#');
    char* p = name.data();
    // Eight bytes a step: instance IDs run to a hundred characters.
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, instance.data() + i, 8);
        w = BackslashesToHashes(w);
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i) p[i] = instance[i] == '\\' ? '#' : instance[i];
    p += n + 1;  // past the '#' between them
    // The class folded to lower case, likewise; a class is a braced GUID of 38 characters.
    const size_t k = interfaceClass.size();
    for (i = 0; k - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, interfaceClass.data() + i, 8);
        w = FoldLower8(w);
        std::memcpy(p + i, &w, 8);
    }
    for (; i < k; ++i) p[i] = static_cast<char>(FoldLower(static_cast<unsigned char>(interfaceClass[i])));
    return name;
}

bool Topology::InterfaceNameIs(NodeId id, std::string_view interfaceClass, std::string_view name) const {
    const std::string& instance = At(id).instanceId;
    const size_t n = instance.size();
    if (name.size() != n + 1 + interfaceClass.size()) return false;
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, instance.data() + i, 8);
        std::memcpy(&y, name.data() + i, 8);
        x = BackslashesToHashes(x);
        if (x != y && FoldLower8(x) != FoldLower8(y)) return false;
    }
    for (; i < n; ++i)
        if (FoldLower(static_cast<unsigned char>(instance[i] == '\\' ? '#' : instance[i])) !=
            FoldLower(static_cast<unsigned char>(name[i])))
            return false;
    return name[n] == '#' && SameText(interfaceClass, name.substr(n + 1));
}

size_t Topology::NoCaseHash::operator()(std::string_view s) const {
    // FNV-1a over the folded text, eight bytes a step; the last step is the rest, padded with zeros.
    uint64_t h = 1469598103934665603ull ^ s.size();
    size_t i = 0;
    for (; s.size() - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ FoldLower8(w)) * 1099511628211ull;
    }
    uint64_t w = 0;
    if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ FoldLower8(w)) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

bool Topology::NoCaseEqual::operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }

void Topology::IndexPaths() const {
    pathIndex_.clear();
    for (const auto& n : nodes_)
        for (const auto& cls : n.interfaces) {
            pathIndex_.emplace(InterfaceName(n.id, cls), PathMatch{n.id, cls});  // the first node keeps a name
        }
    pathIndexNodes_ = nodes_.size();
}

std::optional<PathMatch> Topology::FindByPath(std::string_view path) const {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) path.remove_prefix(4);
    if (pathIndexNodes_ != nodes_.size()) IndexPaths();
    const auto hit = pathIndex_.find(path);
    if (hit != pathIndex_.end() && InterfaceNameIs(hit->second.node, hit->second.interfaceClass, path))
        return hit->second;
    // A name set after the index was built: look through every node.
    for (const auto& n : nodes_)
        for (const auto& cls : n.interfaces)
            if (InterfaceNameIs(n.id, cls, path)) return PathMatch{n.id, cls};
    return std::nullopt;
}

}  // namespace sim::usb
