// Building the topology: nodes, their places and the identities the system gives them.
#include "sim/usb/Topology.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "sim/Registry.h"

namespace sim::usb {

namespace {

// The 32-bit FNV-1a hash over upper-cased bytes, so texts that differ only in letter case hash
// alike. Generated instance IDs use it to stay the same from run to run.
uint32_t Fnv(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= static_cast<uint32_t>(FoldUpper(c));
        h *= 16777619u;
    }
    return h;
}

// PCI devices are at level 3 of the instance IDs, the root hubs at 4, and so on downward.
unsigned Level(const Topology& t, NodeId id) {
    // A controller is one step below the root, which gives 3; a device on a root hub is three
    // steps down and gets 5.
    unsigned level = 2;
    for (NodeId n = id; n != t.Root(); n = t.At(n).parent) ++level;
    return level;
}

// Text beyond 255 characters is cut. The arguments go through C varargs, so a std::string cannot
// be passed; callers append instance IDs to the result instead.
std::string Format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

// The standard 18-byte USB device descriptor: its length, type 1, then the fields, with 16-bit
// numbers low byte first. A bcdUSB of 0x0300 becomes 00 03.
std::array<uint8_t, 18> DeviceDescriptor::Bytes() const {
    return {18,
            1,
            static_cast<uint8_t>(bcdUSB & 0xFF),
            static_cast<uint8_t>(bcdUSB >> 8),
            deviceClass,
            deviceSubClass,
            deviceProtocol,
            maxPacketSize0,
            static_cast<uint8_t>(idVendor & 0xFF),
            static_cast<uint8_t>(idVendor >> 8),
            static_cast<uint8_t>(idProduct & 0xFF),
            static_cast<uint8_t>(idProduct >> 8),
            static_cast<uint8_t>(bcdDevice & 0xFF),
            static_cast<uint8_t>(bcdDevice >> 8),
            iManufacturer,
            iProduct,
            iSerialNumber,
            numConfigurations};
}

// Driver keys are stored and looked up in this form, so two that differ only in case count as the
// same key.
std::string UpperText(std::string s) {
    for (char& c : s) c = static_cast<char>(FoldUpper(static_cast<unsigned char>(c)));
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // most texts compared match byte for byte: one compare settles them
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldLower(static_cast<unsigned char>(a[i])) != FoldLower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

Topology::Topology() {
    Node root;
    root.id = 1;
    root.kind = NodeKind::Root;
    root.instanceId = "HTREE\\ROOT\\0";
    // The node with ID n is the nth in nodes_, so the root takes 1 and 0 is free to mean no node.
    // absentAbove_ runs parallel to nodes_ and must grow with it.
    nodes_.push_back(root);
    absentAbove_.push_back(0);
    MarkSaved();  // a bench without USB devices has nothing to write back
}

void Topology::NoSuchNode(NodeId id) { throw std::out_of_range("no USB node " + std::to_string(id)); }

std::string Topology::MakeDriverKey(const std::string& setupClass) {
    // Keys are never given back, so the lowest free number only grows.
    unsigned& n = nextDriverKey_[UpperText(setupClass)];
    // n refers to the stored counter and is not moved past the key returned, so a second call
    // gives the same key unless the first was put in usedDriverKeys_, as NewNode does. With 0000
    // and 0001 taken, the result ends in \0002.
    for (;; ++n) {
        const std::string key = setupClass + Format("\\%04u", n);
        if (!usedDriverKeys_.count(UpperText(key))) return key;
    }
}

// Creates a node of any kind below an existing parent and links it in; the callers check the place
// and fill in instance ID, description and port. An explicit driver key is taken as given, and an
// empty one means no key, so it is not recorded as used.
NodeId Topology::NewNode(NodeKind kind, NodeId parent, const NodeSpec& nodeSpec) {
    Node n;
    n.id = static_cast<NodeId>(nodes_.size() + 1);
    n.kind = kind;
    n.parent = parent;
    n.descriptor = nodeSpec.descriptor;
    n.powerState = nodeSpec.powerState;
    n.model = nodeSpec.model;
    n.present = nodeSpec.present;
    n.openable = nodeSpec.openable;
    n.interfaces = nodeSpec.interfaces;
    if (kind == NodeKind::HostController) n.interfaces.insert(n.interfaces.begin(), kHostControllerInterface);
    if (kind == NodeKind::Hub) {
        n.descriptor.deviceClass = 9;
        n.hub.ports = nodeSpec.ports;
        n.interfaces.insert(n.interfaces.begin(), kHubInterface);
    }
    // From bcdUSB 0x300 upward the speed is 3; below that, including for an unset 0, it is 2.
    n.speed = n.descriptor.bcdUSB >= 0x300 ? 3 : 2;
    if (nodeSpec.driverKey)
        n.driverKey = *nodeSpec.driverKey;
    else
        n.driverKey = MakeDriverKey(kUsbClass);
    if (!n.driverKey.empty()) usedDriverKeys_.insert(UpperText(n.driverKey));
    const Node& above = At(parent);
    // Counts the absent nodes above the new one: the parent's own count, plus one if the parent is
    // absent. A node below an absent hub whose own ancestors are present gets 1.
    absentAbove_.push_back(absentAbove_[parent - 1] + (above.present ? 0 : 1));
    const NodeId id = n.id;
    nodes_.push_back(std::move(n));
    // The parent is looked up again because adding a node may move the others in memory; above
    // must not be used past the push_back.
    At(parent).children.push_back(id);
    return id;
}

// Creates the controller and its root hub as a pair. The root hub's bcdUSB, not the controller's,
// chooses between the USB 3 and USB 2 names.
NodeId Topology::AddController(const NodeSpec& controller, const NodeSpec& rootHub) {
    const bool superSpeed = rootHub.descriptor.bcdUSB >= 0x300;
    const NodeId hc = NewNode(NodeKind::HostController, Root(), controller);
    controllers_.push_back(hc);
    {
        // The block ends the use of n before the next NewNode, which may move the nodes.
        Node& n = At(hc);
        const uint16_t ven = controller.descriptor.idVendor ? controller.descriptor.idVendor : 0x1B73;
        // controllers_ already holds this controller, hence the minus 1: the first gets device
        // 0x1100 and an ID ending in A0, the second 0x1101 and A8. Generated IDs thus depend on
        // the order of creation.
        const uint16_t dev = controller.descriptor.idProduct ? controller.descriptor.idProduct
                                                             : static_cast<uint16_t>(0x1100 + controllers_.size() - 1);
        n.instanceId = controller.instanceId ? *controller.instanceId
                                             : Format("PCI\\VEN_%04X&DEV_%04X&SUBSYS_00000000&REV_10\\3&%08X&0&%02X",
                                                      ven, dev, Fnv(std::to_string(controllers_.size())),
                                                      static_cast<unsigned>(0xA0 + 8 * (controllers_.size() - 1)));
        n.description = controller.description ? *controller.description
                        : superSpeed           ? "USB xHCI Compliant Host Controller"
                                               : "Standard Enhanced PCI to USB Host Controller";
    }
    const NodeId root = NewNode(NodeKind::Hub, hc, rootHub);
    Node& r = At(root);
    // Hashing the controller's instance ID ties the root hub's ID to its controller, so that ID
    // must be set by now.
    r.instanceId = rootHub.instanceId ? *rootHub.instanceId
                                      : Format("USB\\%s\\4&%08X&0&0", superSpeed ? "ROOT_HUB30" : "ROOT_HUB20",
                                               Fnv(At(hc).instanceId));
    r.description = rootHub.description ? *rootHub.description : superSpeed ? "USB Root Hub (USB 3.0)" : "USB Root Hub";
    return hc;
}

NodeId Topology::RootHub(NodeId controller) const {
    const Node& hc = At(controller);
    if (hc.kind != NodeKind::HostController || hc.children.empty())
        throw std::invalid_argument("node " + std::to_string(controller) + " is not a host controller");
    // AddController makes the root hub the first child, and the other adding methods refuse a
    // controller as parent.
    return hc.children.front();
}

NodeId Topology::AddOnPort(NodeKind kind, NodeId parentHub, uint8_t port, const NodeSpec& nodeSpec) {
    const Node& hub = At(parentHub);
    if (!hub.IsHub()) throw std::invalid_argument(hub.instanceId + " is not a hub");
    if (port < 1 || port > hub.hub.ports)
        throw std::invalid_argument(Format("port %u is not a port of ", static_cast<unsigned>(port)) + hub.instanceId);
    // All checks come before NewNode, so a refused port leaves no half-placed node behind.
    CheckFreePort(parentHub, port);
    const NodeId id = NewNode(kind, parentHub, nodeSpec);
    Node& n = At(id);
    n.port = port;
    n.address = nextAddress_++;
    // The parent's hash and the port keep equal devices apart. On port 3 of a root hub the last
    // part is 5&, the hash, then &0&3. Level follows the parent links, so the node must be in the
    // tree already.
    n.instanceId = nodeSpec.instanceId
                       ? *nodeSpec.instanceId
                       : Format("USB\\VID_%04X&PID_%04X\\%u&%08X&0&%u", n.descriptor.idVendor, n.descriptor.idProduct,
                                Level(*this, id), Fnv(At(parentHub).instanceId), static_cast<unsigned>(port));
    if (nodeSpec.description)
        n.description = *nodeSpec.description;
    else if (kind == NodeKind::Hub)
        n.description = n.descriptor.bcdUSB >= 0x300 ? "Generic SuperSpeed USB Hub" : "Generic USB Hub";
    else
        n.description = "USB Device";
    return id;
}

// Throws unless the port exists on the hub and is unused. A port with a failed enumeration counts
// as used, and so does one whose device is absent, as presence is not asked.
void Topology::CheckFreePort(NodeId parentHub, uint8_t port) const {
    const Node& hub = At(parentHub);
    if (!hub.IsHub()) throw std::invalid_argument(hub.instanceId + " is not a hub");
    if (port < 1 || port > hub.hub.ports)
        throw std::invalid_argument(Format("port %u is not a port of ", static_cast<unsigned>(port)) + hub.instanceId);
    bool taken = std::find(hub.failedPorts.begin(), hub.failedPorts.end(), port) != hub.failedPorts.end();
    for (NodeId c : hub.children) taken = taken || At(c).port == port;
    if (taken)
        throw std::invalid_argument(Format("port %u of ", static_cast<unsigned>(port)) + hub.instanceId + " is taken");
}

void Topology::FailEnumeration(NodeId hub, uint8_t port) {
    // The check also refuses a second failure on the same port, so failedPorts holds no duplicates
    // from here.
    CheckFreePort(hub, port);
    At(hub).failedPorts.push_back(port);
}

bool Topology::FailedEnumeration(NodeId hub, uint8_t port) const {
    // An absent hub reports no failure, though its list is kept.
    if (!IsPresent(hub)) return false;
    const auto& failed = At(hub).failedPorts;
    return std::find(failed.begin(), failed.end(), port) != failed.end();
}

NodeId Topology::AddHub(NodeId parentHub, uint8_t port, const NodeSpec& nodeSpec) {
    return AddOnPort(NodeKind::Hub, parentHub, port, nodeSpec);
}

NodeId Topology::AddDevice(NodeId parentHub, uint8_t port, const NodeSpec& nodeSpec) {
    return AddOnPort(NodeKind::Device, parentHub, port, nodeSpec);
}

NodeId Topology::AddFunction(NodeId device, const NodeSpec& nodeSpec) {
    const Node& parent = At(device);
    if (parent.kind != NodeKind::Device) throw std::invalid_argument(parent.instanceId + " is not a device on a port");
    // Taken before NewNode adds the child, so the first function is number 0.
    const size_t index = parent.children.size();
    NodeSpec s = nodeSpec;
    // A function shares its device's descriptor, whatever its own spec says; the vendor and
    // product in its ID come from there too. The second function of a device on a root hub gets
    // MI_01 and an ID part that starts with 6& and ends in 0001.
    s.descriptor = parent.descriptor;
    const NodeId id = NewNode(NodeKind::Function, device, s);
    Node& n = At(id);
    n.instanceId = nodeSpec.instanceId ? *nodeSpec.instanceId
                                       : Format("USB\\VID_%04X&PID_%04X&MI_%02X\\%u&%08X&0&%04X", n.descriptor.idVendor,
                                                n.descriptor.idProduct, static_cast<unsigned>(index), Level(*this, id),
                                                Fnv(At(device).instanceId), static_cast<unsigned>(index));
    n.description = nodeSpec.description ? *nodeSpec.description : "USB Device";
    return id;
}

// The link is kept on both sides, so either hub leads to the other; linking the same pair again
// changes nothing.
void Topology::LinkTwins(NodeId a, NodeId b) {
    if (!At(a).IsHub() || !At(b).IsHub() || a == b) throw std::invalid_argument("only two hubs can be twins");
    At(a).twin = b;
    At(b).twin = a;
}

}  // namespace sim::usb
