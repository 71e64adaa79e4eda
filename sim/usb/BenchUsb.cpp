// The "usb" section of bench.json: host controllers, hubs and devices (see BENCH.md).
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "sim/BenchSections.h"
#include "sim/Machine.h"
#include "sim/usb/HubModelWiring.h"

namespace sim {

namespace {
using nlohmann::json;
using usb::NodeId;
using usb::NodeSpec;
using usb::Topology;

// A number as a JSON number or as text, decimal or "0x" hexadecimal.
uint32_t Num(const json& j, const char* key, uint32_t dflt, uint32_t max) {
    // The default is returned without a range check. A value that is read must not exceed max,
    // which is what keeps the callers' casts to 8 and 16 bits from cutting it.
    if (!j.contains(key)) return dflt;
    const json& v = j.at(key);
    uint64_t x = 0;
    if (v.is_number_unsigned()) {
        x = v.get<uint64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        size_t used = 0;
        try {
            x = std::stoull(s, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        // The whole text must be used up: "0x10zz" stops after 4 of 6 characters and is refused.
        // Text that stoull rejects, such as an empty one, arrives here with used at 0.
        if (used == 0 || used != s.size())
            throw std::runtime_error(std::string("field \"") + key + "\" is not a number");
    } else {
        throw std::runtime_error(std::string("field \"") + key + "\" must be a number");
    }
    if (x > max) throw std::runtime_error(std::string("field \"") + key + "\" is out of range");
    return static_cast<uint32_t>(x);
}

// Keeps a missing field apart from an empty one: without "driverKey" the topology makes a key,
// while an empty text stays as the node's key.
std::optional<std::string> Text(const json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    return Field<std::string>(j, key, "");
}

// Reads one node on top of base. The texts, the power state, the ports and the descriptor numbers
// fall back to base; interfaces, model, present and openable do not, and take fixed defaults when
// the field is missing.
NodeSpec SpecFrom(const json& j, const NodeSpec& base = {}) {
    if (!j.is_object()) throw std::runtime_error("a USB node must be an object");
    NodeSpec s = base;
    if (auto t = Text(j, "instanceId")) s.instanceId = t;
    if (auto t = Text(j, "description")) s.description = t;
    if (auto t = Text(j, "driverKey")) s.driverKey = t;
    s.interfaces = Field<std::vector<std::string>>(j, "interfaces", {});
    s.model = Field<std::string>(j, "model", "");
    s.powerState = Num(j, "power", base.powerState, 0xFFFFFFFF);
    s.present = Field(j, "present", true);
    s.openable = Field(j, "openable", true);
    s.ports = static_cast<uint8_t>(Num(j, "ports", base.ports, 255));
    auto& d = s.descriptor;
    d.idVendor = static_cast<uint16_t>(Num(j, "vid", d.idVendor, 0xFFFF));
    d.idProduct = static_cast<uint16_t>(Num(j, "pid", d.idProduct, 0xFFFF));
    d.bcdUSB = static_cast<uint16_t>(Num(j, "bcdUSB", d.bcdUSB, 0xFFFF));
    d.bcdDevice = static_cast<uint16_t>(Num(j, "bcdDevice", d.bcdDevice, 0xFFFF));
    d.deviceClass = static_cast<uint8_t>(Num(j, "class", d.deviceClass, 255));
    d.deviceSubClass = static_cast<uint8_t>(Num(j, "subClass", d.deviceSubClass, 255));
    d.deviceProtocol = static_cast<uint8_t>(Num(j, "protocol", d.deviceProtocol, 255));
    return s;
}

struct Loader {
    Topology& t;
    std::vector<std::pair<NodeId, std::string>> twins;  // linked once every node exists

    void Devices(NodeId hub, const json& list) {
        if (!list.is_array()) throw std::runtime_error("\"devices\" must be a list");
        for (const auto& d : list) Device(hub, d);
    }

    // The hub must exist before its devices, since each is added on one of its ports. A "twin" is
    // only noted here, because the hub it names may come later in the section.
    NodeId Hub(NodeId parent, uint8_t port, const json& j, const NodeSpec& nodeSpec) {
        const NodeId id = t.AddHub(parent, port, nodeSpec);
        if (auto twin = Text(j, "twin")) twins.emplace_back(id, *twin);
        if (j.contains("devices")) Devices(id, j.at("devices"));
        return id;
    }

    void Device(NodeId hub, const json& j) {
        const uint32_t port = Num(j, "port", 0, 255);
        if (port == 0) throw std::runtime_error("a device needs its \"port\"");
        const NodeSpec nodeSpec = SpecFrom(j);
        // Class 9 alone decides that an entry is a hub; its "devices" list does not.
        if (nodeSpec.descriptor.deviceClass == 9) {
            const NodeId id = Hub(hub, static_cast<uint8_t>(port), j, nodeSpec);
            if (j.contains("superSpeed")) {
                const json& ss = j.at("superSpeed");
                // The SuperSpeed part starts from the first part's descriptor and port count, with
                // bcdUSB raised to 0x0300, and its own fields override these. Identity texts are
                // not passed on, so the two parts do not share an instance ID.
                NodeSpec base;
                base.descriptor = nodeSpec.descriptor;
                base.descriptor.bcdUSB = 0x0300;
                base.ports = nodeSpec.ports;
                const uint32_t ssPort = Num(ss, "port", 0, 255);
                if (ssPort == 0) throw std::runtime_error("a \"superSpeed\" part needs its \"port\"");
                NodeSpec ssSpec = SpecFrom(ss, base);
                ssSpec.descriptor.deviceClass = 9;
                // Both parts sit on the same parent hub and need different ports, as a port that
                // is taken is refused. They are linked at once because both exist by now.
                t.LinkTwins(id, Hub(hub, static_cast<uint8_t>(ssPort), ss, ssSpec));
            }
            return;
        }
        if (j.contains("devices") || j.contains("superSpeed"))
            throw std::runtime_error("a device with \"devices\" must be a hub (\"class\": 9)");
        const NodeId id = t.AddDevice(hub, static_cast<uint8_t>(port), nodeSpec);
        if (!j.contains("functions")) return;
        if (!j.at("functions").is_array()) throw std::runtime_error("\"functions\" must be a list");
        // The vendor, product and other descriptor numbers read for a function have no effect:
        // AddFunction replaces them with the device's.
        for (const auto& f : j.at("functions")) t.AddFunction(id, SpecFrom(f));
    }

    void Controller(const json& j) {
        const json root = Field<json>(j, "rootHub", json::object());
        NodeSpec rootSpec = SpecFrom(root);
        // The controller and its root hub are created together, so the root hub's devices can only
        // be added afterwards, through the ID that RootHub returns.
        const NodeId hc = t.AddController(SpecFrom(j), rootSpec);
        if (root.contains("devices")) Devices(t.RootHub(hc), root.at("devices"));
    }

    // Must run after all controllers are loaded. A saved pair names each other, so it is linked
    // once from each side, with the same result. A name that belongs to a node other than a hub
    // makes Topology::LinkTwins throw.
    void LinkTwins() {
        for (const auto& [id, instance] : twins) {
            const NodeId other = t.FindByInstanceId(instance);
            if (other == 0) throw std::runtime_error("\"twin\" names no hub: " + instance);
            t.LinkTwins(id, other);
        }
    }
};

void LoadUsb(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("usb must be an object");
    // Assigning in place discards the old nodes while keeping the object that the loader refers
    // to.
    m.usb = Topology();
    Loader l{m.usb, {}};
    const json list = Field<json>(j, "controllers", json::array());
    if (!list.is_array()) throw std::runtime_error("usb.controllers must be a list");
    for (const auto& c : list) l.Controller(c);
    l.LinkTwins();
    // The state just read is the one to compare with, so that SaveUsb does not write the section
    // back until something changes.
    m.usb.MarkSaved();
    // A hub model that resets takes its hub (and the controller function below it) off the bus.
    for (usb::NodeId id = 1; id <= m.usb.Size(); ++id) {
        const usb::Node& n = m.usb.At(id);
        // The hub models must be in m.hubs before this runs. A hub whose model name gives no match
        // is left unwired, without an error.
        HubDevice* model = n.kind == usb::NodeKind::Hub && !n.model.empty() ? m.hubs.Find(n.model) : nullptr;
        if (model) WireHubModel(m, id, *model);
    }
}

// Gives text that Num reads back to the same number, padded to at least four digits: 0x300 becomes
// "0x0300".
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// Writes a node and what hangs below it under the field names that SpecFrom and Loader read.
// Several fields are left out at their usual value, to be filled in again on loading.
json NodeToJson(const Topology& t, NodeId id) {
    const usb::Node& n = t.At(id);
    json j = json::object();
    // Controllers, root hubs and functions have port 0, which is not written.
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
    // NewNode puts these two interfaces in front by itself; writing them would add one more copy
    // at each load and save.
    for (const auto& i : n.interfaces)
        if (!usb::SameText(i, usb::kHubInterface) && !usb::SameText(i, usb::kHostControllerInterface))
            ifaces.push_back(i);
    if (!ifaces.empty()) j["interfaces"] = ifaces;
    if (n.powerState != 1) j["power"] = n.powerState;
    // A node that is off the bus but due to return is saved as present, since the pending return
    // itself is not written.
    if (!(n.present || n.returning)) j["present"] = false;
    if (!n.model.empty()) j["model"] = n.model;
    if (n.kind == usb::NodeKind::HostController && !n.openable) j["openable"] = false;
    if (n.IsHub()) {
        j["ports"] = n.hub.ports;
        // A hub read from a "superSpeed" part is written as a device of its own on its port, tied
        // to the other by instance ID.
        if (n.twin) j["twin"] = t.At(n.twin).instanceId;
        json devices = json::array();
        for (NodeId c : n.children) devices.push_back(NodeToJson(t, c));
        j["devices"] = devices;
    } else if (n.kind == usb::NodeKind::Device && !n.children.empty()) {
        json functions = json::array();
        for (NodeId c : n.children) functions.push_back(NodeToJson(t, c));
        j["functions"] = functions;
    }
    return j;
}

bool SaveUsb(json& j, const std::string&, Machine& m) {
    if (!m.usb.ChangedSinceSaved()) return false;
    json controllers = json::array();
    for (NodeId hc : m.usb.Controllers()) {
        json c = NodeToJson(m.usb, hc);
        // NodeToJson does not go below a controller, so the root hub, and with it the whole tree,
        // is added here.
        c["rootHub"] = NodeToJson(m.usb, m.usb.RootHub(hc));
        controllers.push_back(c);
    }
    // Replaces the whole section by an object with this one key; other keys it had are dropped.
    j = {{"controllers", controllers}};
    m.usb.MarkSaved();
    return true;
}
}  // namespace

const BenchSection kUsbSection{"usb", LoadUsb, SaveUsb};

}  // namespace sim
