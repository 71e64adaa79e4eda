// The "usb" section of bench.json: host controllers, hubs and devices (see BENCH.md).
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "sim/Machine.h"
#include "sim/bench/BenchSections.h"
#include "sim/bench/HubModelWiring.h"
#include "sim/bench/QenWiring.h"

namespace sim {

namespace {
using nlohmann::json;
using usb::NodeId;
using usb::NodeSpec;
using usb::Topology;

// A number as a JSON number or as text, decimal or "0x" hexadecimal; v is nullptr when absent.
uint32_t NumValue(const json* v, const char* key, uint32_t dflt, uint32_t max) {
    if (!v) return dflt;
    uint64_t x = 0;
    if (v->is_number_unsigned()) {
        x = v->get<uint64_t>();
    } else if (v->is_number_integer()) {
        x = UINT64_MAX;  // below zero
    } else if (v->is_string()) {
        if (!NumberFromText(v->get_ref<const std::string&>(), x))
            throw std::runtime_error(std::string("field \"") + key + "\" is not a number");
    } else {
        throw std::runtime_error(std::string("field \"") + key + "\" must be a number");
    }
    if (x > max) throw std::runtime_error(std::string("field \"") + key + "\" is out of range");
    return static_cast<uint32_t>(x);
}

uint32_t Num(const json& j, const char* key, uint32_t dflt, uint32_t max) {
    return NumValue(Member(j, key), key, dflt, max);
}

// Into out only when the field is there.
void Text(const json* v, const char* key, std::optional<std::string>& out) {
    if (!v) return;
    if (!v->is_string()) throw std::runtime_error(FieldName(key) + " has the wrong type");
    out = v->get_ref<const std::string&>();
}

void Text(const json& j, const char* key, std::optional<std::string>& out) { Text(Member(j, key), key, out); }

// The fields of a node, in the order of their names.
enum NodeField {
    kBcdDevice,
    kBcdUsb,
    kClass,
    kDescription,
    kDriverKey,
    kInstanceId,
    kInterfaces,
    kModel,
    kOpenable,
    kPid,
    kPorts,
    kPower,
    kPresent,
    kProtocol,
    kSubClass,
    kVid,
    kNodeFields
};
constexpr std::array<std::string_view, kNodeFields> kNodeFieldNames = {
    "bcdDevice", "bcdUSB", "class", "description", "driverKey", "instanceId", "interfaces", "model",
    "openable",  "pid",    "ports", "power",       "present",   "protocol",   "subClass",   "vid"};
static_assert(InOrder(kNodeFieldNames));
// What a node holds beside its own fields: its place, what is below it, its SuperSpeed part or twin.
constexpr std::array<std::string_view, 7> kPlaceFieldNames = {"devices", "failedPorts", "functions", "port",
                                                              "rootHub", "superSpeed",  "twin"};

NodeSpec SpecFrom(const json& j, const NodeSpec& base = {}) {
    if (!j.is_object()) throw std::runtime_error("a USB node must be an object");
    KnownFields(j, kNodeFieldNames, kPlaceFieldNames);
    std::array<const json*, kNodeFields> f;
    Members(j, kNodeFieldNames, f);
    NodeSpec s = base;
    Text(f[kInstanceId], "instanceId", s.instanceId);
    Text(f[kDescription], "description", s.description);
    Text(f[kDriverKey], "driverKey", s.driverKey);
    s.interfaces = FieldValue<std::vector<std::string>>(f[kInterfaces], "interfaces", {});
    s.model = FieldValue<std::string>(f[kModel], "model", "");
    s.powerState = NumValue(f[kPower], "power", base.powerState, 0xFFFFFFFF);
    s.present = FieldValue(f[kPresent], "present", true);
    s.openable = FieldValue(f[kOpenable], "openable", true);
    s.ports = static_cast<uint8_t>(NumValue(f[kPorts], "ports", base.ports, 255));
    auto& d = s.descriptor;
    d.idVendor = static_cast<uint16_t>(NumValue(f[kVid], "vid", d.idVendor, 0xFFFF));
    d.idProduct = static_cast<uint16_t>(NumValue(f[kPid], "pid", d.idProduct, 0xFFFF));
    d.bcdUSB = static_cast<uint16_t>(NumValue(f[kBcdUsb], "bcdUSB", d.bcdUSB, 0xFFFF));
    d.bcdDevice = static_cast<uint16_t>(NumValue(f[kBcdDevice], "bcdDevice", d.bcdDevice, 0xFFFF));
    d.deviceClass = static_cast<uint8_t>(NumValue(f[kClass], "class", d.deviceClass, 255));
    d.deviceSubClass = static_cast<uint8_t>(NumValue(f[kSubClass], "subClass", d.deviceSubClass, 255));
    d.deviceProtocol = static_cast<uint8_t>(NumValue(f[kProtocol], "protocol", d.deviceProtocol, 255));
    return s;
}

// Walks the tree with a work list of its own, not by recursion: a bench may chain hubs far deeper
// than a real bus does, and the stack must not be what limits it.
class Loader {
public:
    explicit Loader(Topology& t) : t_(t) {}

    void Controller(const json& j) {
        static const json kNoRoot = json::object();
        const json* root = Nested(j, "rootHub", false);
        if (!root) root = &kNoRoot;
        const NodeId hc = t_.AddController(SpecFrom(j), SpecFrom(*root));
        FailedPorts(t_.RootHub(hc), *root);
        Devices(t_.RootHub(hc), *root);
        Run();
    }

    void LinkTwins() {
        for (const auto& [id, instance] : twins_) {
            const NodeId other = t_.FindByInstanceId(instance);
            if (other == 0) throw std::runtime_error("\"twin\" names no hub: " + instance);
            t_.LinkTwins(id, other);
        }
    }

private:
    // Either the rest of a hub's "devices" or, once the USB 2.0 part's devices are done, a
    // SuperSpeed part still to add.
    struct Work {
        NodeId hub;  // the hub whose ports the entries are on
        const json* list = nullptr;
        size_t next = 0;
        const json* superSpeed = nullptr;
        NodeId usb2Id = 0;
        NodeSpec usb2;
    };

    // Before the hub's devices: a device on a failed port is refused as on a taken one.
    void FailedPorts(NodeId hub, const json& entry) {
        const json* failed = Member(entry, "failedPorts");
        if (!failed) return;
        if (!failed->is_array()) throw std::runtime_error("\"failedPorts\" must be a list");
        for (const json& p : *failed) {
            const uint32_t port = NumValue(&p, "failedPorts", 0, 255);
            try {
                t_.FailEnumeration(hub, static_cast<uint8_t>(port));
            } catch (const std::invalid_argument& e) {
                throw std::runtime_error(std::string("\"failedPorts\": ") + e.what());
            }
        }
    }

    void Devices(NodeId hub, const json& entry) {
        const json* devices = Member(entry, "devices");
        if (!devices) return;
        if (!devices->is_array()) throw std::runtime_error("\"devices\" must be a list");
        work_.push_back({hub, devices, 0, nullptr, 0, {}});
    }

    void Run() {
        while (!work_.empty()) {
            Work& w = work_.back();
            if (w.superSpeed) {
                const Work ss = std::move(w);  // popped first: SuperSpeed adds work
                work_.pop_back();
                SuperSpeed(ss.hub, *ss.superSpeed, ss.usb2Id, ss.usb2);
            } else if (w.next < w.list->size()) {
                const NodeId hub = w.hub;
                Device(hub, (*w.list)[w.next++]);  // may add work; w is not used after this
            } else {
                work_.pop_back();
            }
        }
    }

    NodeId Hub(NodeId parent, uint8_t port, const json& j, const NodeSpec& nodeSpec) {
        const NodeId id = t_.AddHub(parent, port, nodeSpec);
        std::optional<std::string> twin;
        Text(j, "twin", twin);
        if (twin) twins_.emplace_back(id, std::move(*twin));
        return id;
    }

    void Device(NodeId hub, const json& j) {
        if (!j.is_object()) throw std::runtime_error("a USB node must be an object");
        const uint32_t port = Num(j, "port", 0, 255);
        if (port == 0) throw std::runtime_error("a device needs its \"port\"");
        const NodeSpec nodeSpec = SpecFrom(j);
        if (nodeSpec.descriptor.deviceClass == 9) {
            const NodeId id = Hub(hub, static_cast<uint8_t>(port), j, nodeSpec);
            // The SuperSpeed part comes after the USB 2.0 part's devices, as in the file.
            if (const json* ss = Member(j, "superSpeed")) work_.push_back({hub, nullptr, 0, ss, id, nodeSpec});
            FailedPorts(id, j);
            Devices(id, j);
            return;
        }
        if (Member(j, "devices") || Member(j, "superSpeed"))
            throw std::runtime_error("a device with \"devices\" must be a hub (\"class\": 9)");
        const NodeId id = t_.AddDevice(hub, static_cast<uint8_t>(port), nodeSpec);
        const json* functions = Member(j, "functions");
        if (!functions) return;
        if (!functions->is_array()) throw std::runtime_error("\"functions\" must be a list");
        for (const auto& f : *functions) t_.AddFunction(id, SpecFrom(f));
    }

    void SuperSpeed(NodeId parent, const json& ss, NodeId usb2Id, const NodeSpec& usb2) {
        NodeSpec base;
        base.descriptor = usb2.descriptor;
        base.descriptor.bcdUSB = 0x0300;
        base.ports = usb2.ports;
        const uint32_t ssPort = Num(ss, "port", 0, 255);
        if (ssPort == 0) throw std::runtime_error("a \"superSpeed\" part needs its \"port\"");
        NodeSpec ssSpec = SpecFrom(ss, base);
        ssSpec.descriptor.deviceClass = 9;
        const NodeId id = Hub(parent, static_cast<uint8_t>(ssPort), ss, ssSpec);
        t_.LinkTwins(usb2Id, id);
        FailedPorts(id, ss);
        Devices(id, ss);
    }

    Topology& t_;
    std::vector<Work> work_;
    std::vector<std::pair<NodeId, std::string>> twins_;  // linked once every node exists
};

void LoadUsb(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("usb must be an object");
    KnownFields(j, {"controllers"});
    m.usb = Topology();
    Loader l(m.usb);
    if (const json* list = Nested(j, "controllers", true))
        for (const auto& c : *list) l.Controller(c);
    l.LinkTwins();
    m.usb.MarkSaved();
    // A hub model that resets takes its hub (and the controller function below it) off the bus.
    for (usb::NodeId id = 1; id <= m.usb.Size(); ++id) {
        const usb::Node& n = m.usb.At(id);
        HubDevice* model = n.kind == usb::NodeKind::Hub && !n.model.empty() ? m.hubs.Find(n.model) : nullptr;
        if (model) WireHubModel(m, id, *model);
        QenDevice* adapter = n.kind == usb::NodeKind::Device && !n.model.empty() ? m.ethernet.Find(n.model) : nullptr;
        if (adapter) WireQenModel(m, id, *adapter);
    }
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// A node without what is below it.
json Fields(const Topology& t, NodeId id) {
    const usb::Node& n = t.At(id);
    json j = json::object();
    if (n.port) j["port"] = n.port;
    if (n.kind == usb::NodeKind::Hub || n.kind == usb::NodeKind::Device) {
        j["vid"] = Hex(n.descriptor.idVendor);
        j["pid"] = Hex(n.descriptor.idProduct);
        j["bcdUSB"] = Hex(n.descriptor.bcdUSB);
        j["bcdDevice"] = Hex(n.descriptor.bcdDevice);
        j["class"] = n.descriptor.deviceClass;
        if (n.descriptor.deviceSubClass) j["subClass"] = n.descriptor.deviceSubClass;
        if (n.descriptor.deviceProtocol) j["protocol"] = n.descriptor.deviceProtocol;
    }
    j["instanceId"] = n.instanceId;
    j["description"] = n.description;
    j["driverKey"] = n.driverKey;
    json ifaces = json::array();
    for (const auto& i : n.interfaces)
        if (!usb::SameText(i, usb::kHubInterface) && !usb::SameText(i, usb::kHostControllerInterface))
            ifaces.push_back(i);
    if (!ifaces.empty()) j["interfaces"] = ifaces;
    if (n.powerState != 1) j["power"] = n.powerState;
    if (!(n.present || n.returning)) j["present"] = false;
    if (!n.model.empty()) j["model"] = n.model;
    if (n.kind == usb::NodeKind::HostController && !n.openable) j["openable"] = false;
    if (n.IsHub()) {
        j["ports"] = n.hub.ports;
        if (!n.failedPorts.empty()) j["failedPorts"] = n.failedPorts;
        if (n.twin) j["twin"] = t.At(n.twin).instanceId;
    }
    return j;
}

// A node with everything below it, by a work list of its own rather than recursion (see Loader).
json NodeToJson(const Topology& t, NodeId top) {
    struct Open {
        NodeId id;
        size_t next;
        json j;
        json below;
    };
    std::vector<Open> open;
    open.push_back({top, 0, Fields(t, top), json::array()});
    for (;;) {
        Open& o = open.back();
        const usb::Node& n = t.At(o.id);
        const bool hasBelow = n.IsHub() || n.kind == usb::NodeKind::Device;
        if (hasBelow && o.next < n.children.size()) {
            const NodeId c = n.children[o.next++];
            open.push_back({c, 0, Fields(t, c), json::array()});  // o is not used after this
            continue;
        }
        if (n.IsHub())
            o.j["devices"] = std::move(o.below);
        else if (!o.below.empty())
            o.j["functions"] = std::move(o.below);
        json done = std::move(o.j);
        open.pop_back();
        if (open.empty()) return done;
        open.back().below.push_back(std::move(done));
    }
}

bool SaveUsb(json& j, const std::string&, Machine& m) {
    if (!m.usb.ChangedSinceSaved()) return false;
    json controllers = json::array();
    for (NodeId hc : m.usb.Controllers()) {
        json c = NodeToJson(m.usb, hc);
        c["rootHub"] = NodeToJson(m.usb, m.usb.RootHub(hc));
        controllers.push_back(std::move(c));
    }
    j = json::object();
    j["controllers"] = std::move(controllers);  // moved, not copied: a deep tree copies by recursion
    m.usb.MarkSaved();
    return true;
}
}  // namespace

const BenchSection kUsbSection{"usb", LoadUsb, SaveUsb};

}  // namespace sim
