// The QHB32XX port widgets: non-removable ports with the compound decisions they lead to, port
// mappings, port counts and port splitting.
#include <string>

#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"
#include "src/HF2/hubservices/widgets/WidgetSpecialRules.h"

namespace WidgetProgram {

using WidgetRead::PortOf;

namespace {

constexpr uint8_t kNotGiven = Qhb32xxState::kNotGiven;
constexpr uint16_t kUsb3MapSource = 0x3858;  // bit 0: the map registers hold the port map
constexpr uint16_t kUsb3MapRegisters = 0x3860;
constexpr uint16_t kUsb3PortRegisters = 0x3C00;  // one per port, 4 apart
constexpr uint8_t kUnmapped = 0x20;              // in a port's register: the port takes no place in the map
constexpr uint16_t kHceControl = 0x411C;
constexpr uint16_t kMapControl = 0x3864;
constexpr uint16_t kSplitSource = 0x416F;
constexpr uint8_t kSplitAtPort6 = 6;

std::string PortName(const char* head, int port) { return head + std::to_string(port); }
// The USB 2.0 compound bit, decided at the first USB 2.0 non-removable port of the list: ports not
// given take their bit of the hub's bitmap; on its own road, a hub whose ports 1-6 are all
// removable keeps what the hub-controller setting asks.
bool Usb2CompoundDecision(Frame& f, Qhb32xxState& s) {
    uint8_t b = 0;
    if (!f.ReadByte(f.Lookup("nrdeviceport1").address, b)) return false;
    for (int port = 1; port <= Qhb32xxState::kPorts; ++port)
        if (s.nrRequest[port] == kNotGiven)
            s.nrRequest[port] = (b & Low(f.Lookup(PortName("nrdeviceport", port)).mask)) ? 1 : 0;
    bool allRemovable = true;
    for (int port = 1; port <= 6; ++port) allRemovable = allRemovable && s.nrRequest[port] == 0;
    bool set = true;
    if (RoadOfKind(s.connectionKind).vendorRequests && allRemovable) {
        uint8_t control = 0;
        if (!f.ReadByte(kHceControl, control)) return false;
        const uint8_t h = s.hceRequest;
        set = h == 1 || (h != 0 && !(control & 0x04));
    }
    s.usb2CompoundMade = true;
    return KeyBits(f, set, "compound");
}

// The SuperSpeed compound bit, asked at each SuperSpeed non-removable port until it decides.
bool Usb3CompoundDecision(Frame& f, Qhb32xxState& s) {
    uint8_t b = 0;
    if (!f.ReadByte(f.Lookup("usb3nrdeviceport1").address, b)) return false;
    bool first6Removable = true, anyFixed = false;
    for (int port = 1; port <= Qhb32xxState::kPorts; ++port) {
        if (port <= 6) first6Removable = first6Removable && s.usb3NrRequest[port] == 0;
        anyFixed = anyFixed || s.usb3NrRequest[port] == 1;
    }
    const bool allRemovable = first6Removable && s.usb3NrRequest[7] == 0;
    const HubRoad& road = RoadOfKind(s.connectionKind);
    bool set;
    if (first6Removable && b == 0 && road.vendorRequests) {
        uint8_t port7 = 0;
        if (!f.ReadByte(kUsb3PortRegisters + 4 * 6, port7)) return false;
        set = s.usb3PortMap[7] != 0 && !(port7 & kUnmapped);
    } else if (anyFixed) {
        set = true;
    } else if (allRemovable && b == 0 && road.filterDriver) {
        set = false;
    } else {
        return true;  // undecided: no record
    }
    s.usb3CompoundMade = true;
    return KeyBits(f, set, "usb3compound");
}

bool NrDevicePort(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text) {
    if (!KeyBits(f, text != "0", name)) return false;
    return s.usb2CompoundMade ? Gap(f) : Usb2CompoundDecision(f, s);
}

bool Usb3NrDevicePort(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text, int port) {
    const bool set = text != "0";
    const uint8_t entry = s.usb3PortMap[port];
    // The bitmap has bit N for SuperSpeed port N: bit 0 is no port's, and there is none above 7.
    if (entry > Qhb32xxState::kPorts) return f.Refuse(name, text, "its port maps to a SuperSpeed port above 7");
    const WidgetRegister bitmap = f.Lookup(name);
    const uint8_t bit = static_cast<uint8_t>(1u << entry);
    const bool edited = entry == 0 ? EmptySlot(f, name)
                        : set      ? f.Set(bitmap.address, bit, bitmap.mask)
                                   : f.Clear(bitmap.address, bit, bitmap.mask);
    if (!edited || !KeyBits(f, set, name + "prmt")) return false;
    return s.usb3CompoundMade || Usb3CompoundDecision(f, s);
}

bool Usb3PortMapping(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text) {
    const bool first = !s.mappingPreambleMade;
    s.mappingPreambleMade = true;
    if (first && !f.Clear(kMapControl, 0x01)) return false;
    if (!PortMappingEdits(f, name, text)) return false;
    const uint8_t control[2] = {0x01, 0x00};
    if (first && !f.Add(kMapControl, 0, OTP_MODE_WRITE, control, 2)) return false;
    if (text != "0") return KeyBits(f, false, name + "cfgselect");
    return KeyBits(f, true, name + "cfgselect") && Gap(f);
}

bool PortMapping(Frame& f, const std::string& name, const std::string& text) {
    const bool off = text == "0";
    return PortMappingEdits(f, name, text) && KeyBits(f, off, name + "dis") && KeyBits(f, off, name + "disbus");
}

bool PortSplitting(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text) {
    // Only port 6 has a GPIO register to give up; the other ports have none to write.
    const WidgetRegister gpio = f.Lookup(name + "gpio6");
    const bool hasGpio = gpio.mask != 0;
    if (text == "0") {
        if (!KeyBits(f, false, name) || !f.ReadByte(kSplitSource, s.port6Split)) return false;
        return s.port6Split != kSplitAtPort6 || !hasGpio || f.Write(gpio.address, Low(gpio.mask), gpio.mask);
    }
    if (!f.Set(0x4141, 0x01) || !KeyBits(f, true, name)) return false;
    return s.port6Split != kSplitAtPort6 || !hasGpio || f.Write(gpio.address, 0x00, gpio.mask);
}

bool Usb3NumberOfPorts(Frame& f, const Qhb32xxState& s) {
    return f.Set(0x4134, 0x40) && f.Set(kUsb3MapSource, 0x01) && f.Write(0x44A2, s.usb3PortCount);
}

}  // namespace

bool ReadQhb32xxPortMap(Frame& f, Qhb32xxState& s) {
    uint8_t source = 0;
    if (!f.ReadByte(kUsb3MapSource, source)) return false;
    uint8_t next = 1;
    for (int port = 1; port <= Qhb32xxState::kPorts; ++port) {
        uint8_t reg = 0;
        if (source & 0x01) {
            if (!f.ReadByte(static_cast<uint16_t>(kUsb3MapRegisters + (port - 1) / 2), reg)) return false;
            s.usb3PortMap[port] = static_cast<uint8_t>(port % 2 ? reg & 0x0F : reg >> 4);
        } else {
            if (!f.ReadByte(static_cast<uint16_t>(kUsb3PortRegisters + 4 * (port - 1)), reg)) return false;
            s.usb3PortMap[port] = (reg & kUnmapped) ? 0 : next++;
        }
    }
    return true;
}

Rule Qhb32xxPortWidget(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text) {
    if (PortOf(name, "nrdeviceport", "", Qhb32xxState::kPorts)) return RuleOf(NrDevicePort(f, s, name, text));
    if (const int port = PortOf(name, "usb3nrdeviceport", "", Qhb32xxState::kPorts))
        return RuleOf(Usb3NrDevicePort(f, s, name, text, port));
    if (PortOf(name, "port", "mapping", Qhb32xxState::kPorts)) return RuleOf(PortMapping(f, name, text));
    if (PortOf(name, "usb3port", "mapping", Qhb32xxState::kPorts)) return RuleOf(Usb3PortMapping(f, s, name, text));
    if (name == "numberofports") return RuleOf(f.Set(0x3008, 0x08) && (text != "0" || f.Clear(0x44AA, 0xFE)));
    if (name == "usb3numberofports") return RuleOf(Usb3NumberOfPorts(f, s));
    // Port 7's splitting is a plain switch.
    if (PortOf(name, "port", "splitting", 6)) return RuleOf(PortSplitting(f, s, name, text));
    // The port enables describe the ports only.
    if (PortOf(name, "enableport", "", Qhb32xxState::kPorts) ||
        PortOf(name, "usb3enableport", "", Qhb32xxState::kPorts))
        return RuleOf(EmptySlot(f, name));
    return Rule::Next;
}

}  // namespace WidgetProgram
