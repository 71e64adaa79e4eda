#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sim {
class Clock;

namespace usb {

// Device interface classes that the USB stack registers by itself.
inline constexpr const char* kHostControllerInterface = "{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
inline constexpr const char* kHubInterface = "{F18A0E88-C30C-11D0-8815-00A0C906BED8}";
// Setup classes: the first part of a driver key.
inline constexpr const char* kUsbClass = "{36FC9E60-C465-11CF-8056-444553540000}";
inline constexpr const char* kUsbDeviceClass = "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}";

using NodeId = uint32_t;  // 0 names no node

enum class NodeKind { Root, HostController, Hub, Device, Function };

struct DeviceDescriptor {
    uint16_t bcdUSB = 0x0200;
    uint8_t deviceClass = 0;
    uint8_t deviceSubClass = 0;
    uint8_t deviceProtocol = 0;
    uint8_t maxPacketSize0 = 64;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0x0100;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
    uint8_t numConfigurations = 1;

    std::array<uint8_t, 18> Bytes() const;  // as the device sends it
};

// What a hub's own hub descriptor tells about it.
struct HubDescriptor {
    uint8_t ports = 4;
    uint16_t characteristics = 0x0009;  // individual power switching and over-current protection
    uint8_t powerOnToPowerGood = 50;    // in 2 ms units
    uint8_t controlCurrent = 100;       // mA
    bool busPowered = false;
};

// One device node of the machine; a hub or a device is also a USB device on a port of its parent hub.
struct Node {
    NodeId id = 0;
    NodeKind kind = NodeKind::Device;
    std::string instanceId;
    std::string description;              // empty: the device has no description
    std::string driverKey;                // empty: no driver is installed for it
    std::vector<std::string> interfaces;  // device interface classes, "{GUID}"
    uint32_t powerState = 1;              // most recent device power state: 1 = D0 ... 4 = D3
    std::string model;                    // id of the device model that answers for it; empty: none
    bool present = true;                  // attached (a function: exposed by its device)
    bool returning = false;               // has left the bus and comes back at a set time
    uint32_t generation = 0;              // grows whenever it or a node above it leaves or comes back
    NodeId parent = 0;
    std::vector<NodeId> children;  // device-node children in the order the system lists them

    // Hubs and devices on a port of the parent hub; a root hub and functions have port 0.
    uint8_t port = 0;
    DeviceDescriptor descriptor;
    uint8_t speed = 2;  // 0 low, 1 full, 2 high, 3 super
    uint16_t address = 0;

    HubDescriptor hub;  // kind Hub
    // kind Hub: ports whose device is there but failed to enumerate (no device node, no descriptor).
    std::vector<uint8_t> failedPorts;
    NodeId twin = 0;  // the other part of a USB 3 hub

    bool openable = true;  // kind HostController: its interface can be opened

    bool IsHub() const { return kind == NodeKind::Hub; }
};

// How a node is to be made. Unset texts get the defaults of their kind; an empty description or
// driver key means the device has none.
struct NodeSpec {
    std::optional<std::string> instanceId;
    std::optional<std::string> description;
    std::optional<std::string> driverKey;
    std::vector<std::string> interfaces;  // beside the one the kind always has (host controller, hub)
    std::string model;
    uint32_t powerState = 1;
    bool present = true;
    DeviceDescriptor descriptor;
    uint8_t ports = 4;     // hubs
    bool openable = true;  // host controllers
};

struct PathMatch {
    NodeId node = 0;
    std::string interfaceClass;  // as the node lists it
};

// The USB side of the machine: host controllers, hubs, the devices on their ports, and the
// device-node tree the system builds from them.
class Topology {
public:
    Topology();

    NodeId Root() const { return 1; }
    // A host controller under the root with its root hub.
    NodeId AddController(const NodeSpec& controller, const NodeSpec& rootHub);
    NodeId RootHub(NodeId controller) const;
    NodeId AddHub(NodeId parentHub, uint8_t port, const NodeSpec& nodeSpec);
    NodeId AddDevice(NodeId parentHub, uint8_t port, const NodeSpec& nodeSpec);
    // A function of a composite device: a child device node that is on no port.
    NodeId AddFunction(NodeId device, const NodeSpec& nodeSpec);
    // The USB 2.0 part and the SuperSpeed part of one USB 3 hub: they leave and come back together.
    void LinkTwins(NodeId a, NodeId b);

    bool Exists(NodeId id) const { return id >= 1 && id <= nodes_.size(); }
    // Throws std::out_of_range for an id that names no node.
    Node& At(NodeId id) {
        if (!Exists(id)) NoSuchNode(id);
        return nodes_[id - 1];
    }
    const Node& At(NodeId id) const {
        if (!Exists(id)) NoSuchNode(id);
        return nodes_[id - 1];
    }
    size_t Size() const { return nodes_.size(); }
    const std::vector<NodeId>& Controllers() const { return controllers_; }

    // Attached itself, and every node above it too. Attachment changes go through Plug, Unplug and
    // LeaveBus, which keep what is known of the nodes above.
    bool IsPresent(NodeId id) const { return Exists(id) && nodes_[id - 1].present && absentAbove_[id - 1] == 0; }
    // The device attached to a port of a hub; 0 when the port is empty.
    NodeId OnPort(NodeId hub, uint8_t port) const;
    // A device on this free port of the hub that failed to enumerate.
    void FailEnumeration(NodeId hub, uint8_t port);
    bool FailedEnumeration(NodeId hub, uint8_t port) const;
    std::vector<NodeId> PresentChildren(NodeId id) const;
    // The first of them, and the one after a present node among its parent's; 0 when there is none.
    NodeId FirstPresentChild(NodeId id) const;
    NodeId NextPresentSibling(NodeId id) const;
    // Present nodes depth first from the root: the order in which the system lists devices.
    std::vector<NodeId> PresentInOrder() const;
    NodeId FindByInstanceId(std::string_view instanceId) const;  // ignoring case; 0 when none
    // "\\.\NAME", "\\?\NAME" or NAME, ignoring case, where NAME is an interface name.
    std::optional<PathMatch> FindByPath(std::string_view path) const;
    // The name of a device interface: the instance ID with '#' for '\', then '#' and the class.
    std::string InterfaceName(NodeId id, std::string_view interfaceClass) const;
    // Whether name is that name, ignoring case (without making it).
    bool InterfaceNameIs(NodeId id, std::string_view interfaceClass, std::string_view name) const;
    std::string HubName(NodeId hub) const { return InterfaceName(hub, kHubInterface); }

    // Bus events; each takes the twin of a USB 3 hub along.
    void Unplug(NodeId id);
    void Plug(NodeId id);
    // Leaves the bus now and comes back when the machine's clock has moved on by backAfterMs.
    void LeaveBus(NodeId id, uint64_t backAfterMs, Clock& clock);

    // What a bench keeps of a run: which devices are attached (one that is coming back counts as
    // attached) and their power states. MarkSaved takes the state as the bench's.
    void MarkSaved() { saved_ = LastingState(); }
    bool ChangedSinceSaved() const { return saved_ != LastingState(); }

private:
    [[noreturn]] static void NoSuchNode(NodeId id);
    std::vector<uint32_t> LastingState() const;
    NodeId NewNode(NodeKind kind, NodeId parent, const NodeSpec& nodeSpec);
    NodeId AddOnPort(NodeKind kind, NodeId parentHub, uint8_t port, const NodeSpec& nodeSpec);
    // Throws unless port is a port of the hub with nothing on it.
    void CheckFreePort(NodeId parentHub, uint8_t port) const;
    std::string MakeDriverKey(const std::string& setupClass);
    void SetAttached(NodeId id, bool attached);
    // Tells the node and everything below it that a node above them left (+1) or came back (-1),
    // and that handles opened before no longer reach them.
    void MarkBelow(NodeId id, int absentChange);
    void IndexPaths() const;

    std::vector<Node> nodes_;  // node id - 1
    std::vector<NodeId> controllers_;
    uint16_t nextAddress_ = 1;
    std::vector<uint32_t> saved_;
    // Per node: how many nodes strictly above it are not attached.
    std::vector<uint32_t> absentAbove_;
    // Driver keys in use (upper case), and where the search for a free number goes on, per class.
    std::unordered_set<std::string> usedDriverKeys_;
    std::unordered_map<std::string, unsigned> nextDriverKey_;
    // Interface names (ignoring case) to the first node that has them; built for the nodes there
    // were then, and looked at again before use, since instance IDs can be set after a node is made.
    struct NoCaseHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const;
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    mutable std::unordered_map<std::string, PathMatch, NoCaseHash, NoCaseEqual> pathIndex_;
    mutable size_t pathIndexNodes_ = 0;
};

std::string UpperText(std::string s);
bool SameText(std::string_view a, std::string_view b);

}  // namespace usb
}  // namespace sim
