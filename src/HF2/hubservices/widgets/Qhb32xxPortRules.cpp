// The QHB32XX port widgets: non-removable ports with the compound decisions they lead to, port
// mappings, port counts and port splitting.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "src/HF2/hubservices/widgets/WidgetNumbers.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

using WidgetRead::PortOf;

namespace Qhb32xx {
namespace {

constexpr uint16_t kUsb3MapSource = 0x3858;  // bit 0: the map registers hold the port map
constexpr uint16_t kUsb3MapRegisters = 0x3860;
constexpr uint16_t kUsb3PortRegisters = 0x3C00;  // one per port, 4 apart; bit 5: the port is not mapped
constexpr uint8_t kUnmapped = 0x20;
constexpr uint16_t kHceControl = 0x411C;
constexpr uint16_t kMapControl = 0x3864;
constexpr uint16_t kSplitSource = 0x416F;
constexpr uint8_t kSplitAtPort6 = 6;

uint8_t Low(uint16_t mask) { return static_cast<uint8_t>(mask & 0xFF); }

std::string PortKey(std::string_view head, int port, std::string_view tail = {}) {
    return std::string(head) + static_cast<char>('0' + port) + std::string(tail);
}

// The USB 2.0 compound bit, decided at the first USB 2.0 non-removable port of the list: ports not
// given take their bit in the hub's bitmap; a hub behind its own road with ports 1-6 all removable
// keeps the hub-controller's choice.
bool Usb2CompoundDecision(RuleContext& c, Slot& out) {
    const auto bitmapKey = c.Find("nrdeviceport1");
    uint8_t b = 0;
    if (!c.ReadByte(bitmapKey ? bitmapKey->address : 0, b)) return false;
    for (int port = 1; port <= kPorts; ++port) {
        if (c.pre.nrRequest[port] != kNotGiven) continue;
        const auto r = c.Find(PortKey("nrdeviceport", port));
        c.pre.nrRequest[port] = (r && (b & Low(r->mask))) ? 1 : 0;
    }
    bool allRemovable = true;
    for (int port = 1; port <= 6; ++port) allRemovable = allRemovable && c.pre.nrRequest[port] == 0;
    bool set = true;
    if (c.connectionKind == HUB_CONNECTION_WINUSB && allRemovable) {
        uint8_t control = 0;
        if (!c.ReadByte(kHceControl, control)) return false;
        const uint8_t h = c.pre.hceRequest;
        set = h == 1 || (h != 0 && !(control & 0x04));
    }
    out = KeyBits(c, set, "compound");
    c.once.usb2Compound = true;
    return true;
}

// The SuperSpeed compound bit: retried at each SuperSpeed non-removable port until one decides it.
bool Usb3CompoundDecision(RuleContext& c, std::vector<Slot>& out) {
    const auto bitmapKey = c.Find("usb3nrdeviceport1");
    uint8_t b = 0;
    if (!c.ReadByte(bitmapKey ? bitmapKey->address : 0, b)) return false;
    bool first6Removable = true;
    for (int port = 1; port <= 6; ++port) first6Removable = first6Removable && c.pre.usb3NrRequest[port] == 0;
    bool anyFixed = false;
    for (int port = 1; port <= kPorts; ++port) anyFixed = anyFixed || c.pre.usb3NrRequest[port] == 1;
    const bool allRemovable = first6Removable && c.pre.usb3NrRequest[7] == 0;

    bool set;
    if (first6Removable && b == 0 && c.connectionKind == HUB_CONNECTION_WINUSB) {
        uint8_t port7 = 0;
        if (!c.ReadByte(static_cast<uint16_t>(kUsb3PortRegisters + 4 * 6), port7)) return false;
        set = c.pre.usb3PortMap[7] != 0 && !(port7 & kUnmapped);
    } else if (anyFixed) {
        set = true;
    } else if (allRemovable && b == 0 && c.connectionKind == HUB_CONNECTION_FILTER) {
        set = false;
    } else {
        return true;  // undecided: asked again at the next such port
    }
    out.push_back(KeyBits(c, set, "usb3compound"));
    c.once.usb3Compound = true;
    return true;
}

bool NrDevicePort(RuleContext& c, int port, const std::string& value, std::vector<Slot>& out) {
    out.push_back(KeyBits(c, value != "0", PortKey("nrdeviceport", port)));
    Slot decision;
    if (!c.once.usb2Compound && !Usb2CompoundDecision(c, decision)) return false;
    out.push_back(decision);
    return true;
}

bool Usb3NrDevicePort(RuleContext& c, int port, const std::string& value, std::vector<Slot>& out) {
    const bool set = value != "0";
    const uint8_t entry = c.pre.usb3PortMap[port];
    // The bitmap has bit N for port N; bit 0 is no port's, and there is no bit above 7.
    if (entry > kPorts) {
        WriteLog(1, "%s : usb3nrdeviceport%d maps to SuperSpeed port %d, the hub has %d", kLogName, port, entry,
                 kPorts);
        return false;
    }
    const auto bitmap = c.Find(PortKey("usb3nrdeviceport", port));
    if (entry == 0 || !bitmap)
        out.push_back(Slot{});
    else
        out.push_back(Bits(set, bitmap->address, static_cast<uint8_t>(1u << entry), bitmap->mask));
    out.push_back(KeyBits(c, set, PortKey("usb3nrdeviceport", port, "prmt")));
    return c.once.usb3Compound || Usb3CompoundDecision(c, out);
}

// The mapping nibble of a value under its mask: a high-nibble field takes the value shifted up.
uint8_t Nibble(uint8_t v, uint16_t mask) {
    const unsigned shifted = mask == 0xF0 ? static_cast<unsigned>(v) << 4 : v;
    return static_cast<uint8_t>(shifted & mask);
}

void MappingField(const RuleContext& c, std::string_view name, uint8_t v, std::vector<Slot>& out) {
    const auto r = c.Find(name);
    if (!r) {
        out.push_back(Slot{});
        return;
    }
    const uint8_t f = Nibble(v, r->mask);
    out.push_back(Bits(true, r->address, f, r->mask));
    out.push_back(Bits(false, r->address, static_cast<uint8_t>(~f & r->mask), r->mask));
}

void PortMapping(const RuleContext& c, const std::string& name, const std::string& value, std::vector<Slot>& out) {
    const bool off = value == "0";
    MappingField(c, name, ReadByteValue(value), out);
    out.push_back(KeyBits(c, off, name + "dis"));
    out.push_back(KeyBits(c, off, name + "disbus"));
}

void Usb3PortMapping(RuleContext& c, const std::string& name, const std::string& value, std::vector<Slot>& out) {
    const bool first = !c.once.mappingPreamble;
    c.once.mappingPreamble = true;
    if (first) out.push_back(Bits(false, kMapControl, 0x01));
    MappingField(c, name, ReadByteValue(value), out);
    if (first) out.push_back(Write(kMapControl, {0x01, 0x00}));
    const bool off = value == "0";
    out.push_back(KeyBits(c, off, name + "cfgselect"));
    if (off) out.push_back(Slot{});
}

bool PortSplitting(RuleContext& c, const std::string& name, const std::string& value, std::vector<Slot>& out) {
    // Only port 6 has a GPIO register to give up; no record goes to a register the table lacks.
    const auto gpio = c.Find(name + "gpio6");
    if (value == "0") {
        out.push_back(KeyBits(c, false, name));
        if (!c.ReadByte(kSplitSource, c.pre.port6Split)) return false;
        if (c.pre.port6Split == kSplitAtPort6 && gpio)
            out.push_back(Write(gpio->address, {Low(gpio->mask)}, gpio->mask));
        return true;
    }
    out.push_back(Bits(true, 0x4141, 0x01));
    out.push_back(KeyBits(c, true, name));
    if (c.pre.port6Split == kSplitAtPort6 && gpio) out.push_back(Write(gpio->address, {0x00}, gpio->mask));
    return true;
}

}  // namespace

bool ReadUsb3PortMap(RuleContext& c) {
    uint8_t source = 0;
    if (!c.ReadByte(kUsb3MapSource, source)) return false;
    if (source & 0x01) {
        for (int port = 1; port <= kPorts; ++port) {
            uint8_t pair = 0;
            if (!c.ReadByte(static_cast<uint16_t>(kUsb3MapRegisters + (port - 1) / 2), pair)) return false;
            c.pre.usb3PortMap[port] = static_cast<uint8_t>(port % 2 ? pair & 0x0F : pair >> 4);
        }
        return true;
    }
    uint8_t next = 1;
    for (int port = 1; port <= kPorts; ++port) {
        uint8_t reg = 0;
        if (!c.ReadByte(static_cast<uint16_t>(kUsb3PortRegisters + 4 * (port - 1)), reg)) return false;
        c.pre.usb3PortMap[port] = (reg & kUnmapped) ? 0 : next++;
    }
    return true;
}

RuleOutcome ApplyPortRule(RuleContext& c, const std::string& name, const std::string& value, std::vector<Slot>& out) {
    bool ok = true;
    if (const int port = PortOf(name, "nrdeviceport", "", kPorts))
        ok = NrDevicePort(c, port, value, out);
    else if (const int port3 = PortOf(name, "usb3nrdeviceport", "", kPorts))
        ok = Usb3NrDevicePort(c, port3, value, out);
    else if (PortOf(name, "port", "mapping", kPorts))
        PortMapping(c, name, value, out);
    else if (PortOf(name, "usb3port", "mapping", kPorts))
        Usb3PortMapping(c, name, value, out);
    else if (name == "numberofports") {
        out.push_back(Bits(true, 0x3008, 0x08));
        if (value == "0") out.push_back(Bits(false, 0x44AA, 0xFE));
    } else if (name == "usb3numberofports") {
        out.push_back(Bits(true, 0x4134, 0x40));
        out.push_back(Bits(true, kUsb3MapSource, 0x01));
        out.push_back(Write(0x44A2, {c.pre.usb3PortCount}));
    } else if (PortOf(name, "port", "splitting", 6))
        ok = PortSplitting(c, name, value, out);
    else if (PortOf(name, "enableport", "", kPorts) || PortOf(name, "usb3enableport", "", kPorts))
        out.push_back(Slot{});  // they only describe the ports; nothing to write
    else
        return RuleOutcome::NotSpecial;
    return ok ? RuleOutcome::Done : RuleOutcome::Failed;
}

}  // namespace Qhb32xx
