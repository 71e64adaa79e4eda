// The QHB31XX widgets with rules of their own.
#include <cstdlib>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"
#include "src/HF2/hubservices/widgets/WidgetSpecialRules.h"

namespace WidgetProgram {

using WidgetRead::IsOneOf;
using WidgetRead::PortOf;

namespace {

// Turns one name and value pair of a QHB31XX list into register edits on the Frame.
// Qhb31xxSpecialWidget picks the rule by name and returns Next for names that have none here. The
// rules share a port model which the programmer fills from the whole list beforehand, so a rule
// can depend on pairs that come later in the list. The compoundWritten and bcWritten marks in that
// model carry over from one pair to the next, which makes the order of the pairs matter.
bool NonRemovable(Frame& f, Qhb31xxPortModel& ports, const std::string& name, const std::string& text) {
    const WidgetRegister own = f.Lookup(name);
    if (!f.SetUnlessZero(text, own.address, Low(own.mask), own.mask)) return false;
    return ports.compoundWritten || Usb2CompoundStep(f, ports.nonRemovable, ports.hceEnable, ports.compoundWritten);
}

bool Usb3NonRemovable(Frame& f, Qhb31xxPortModel& ports, const std::string& name, const std::string& text, int port) {
    const WidgetRegister own = f.Lookup(name);
    // The bit follows the mapped port, not the physical one: a port mapped to 3 uses 0x08. The
    // first pass refuses mappings above 4, so the shift stays within the byte.
    const uint8_t bit = static_cast<uint8_t>(1u << ports.usb3Mapping[port - 1]);
    if (!f.SetUnlessZero(text, own.address, bit, own.mask)) return false;
    const WidgetRegister prmt = f.Lookup(name + "prmt");
    uint8_t b = 0;
    if (!f.ReadByte(prmt.address, b)) return false;
    b &= Low(prmt.mask);
    // No edit is made where the masked bits already equal the number, such as "0" with the bit
    // clear.
    if (std::strtol(text.c_str(), nullptr, 10) != b && !f.SetUnlessZero(text, prmt.address, Low(prmt.mask)))
        return false;
    int sum = 0;
    bool anyOne = false;
    for (uint8_t v : ports.usb3NonRemovable) {
        sum += v;
        anyOne = anyOne || v == 1;
    }
    const WidgetRegister compound = f.Lookup("usb3compound");
    // A single port value of 1 sets the compound bit. A sum made only of other values, such as 2,
    // 0, 0, 0, leaves it undecided and unedited.
    if (sum != 0) {
        if (!anyOne) return true;
        ports.compoundWritten = true;
        return f.Set(compound.address, Low(compound.mask), compound.mask);
    }
    uint8_t s = 0;
    if (!f.ReadByte(0x4175, s)) return false;
    ports.compoundWritten = true;
    // With all ports removable, the bit is still set for four ports or when bit 4 of 0x4175 is
    // set: three ports with 0x01 there clear it, with 0x10 they set it.
    if (ports.usb3NumberOfPorts == 4 || (s & 0x10)) return f.Set(compound.address, Low(compound.mask), compound.mask);
    return f.Clear(compound.address, Low(compound.mask), compound.mask);
}

bool FlexConnect(Frame& f, const std::string& name, const std::string& text) {
    const WidgetRegister own = f.Lookup(name);
    HubRecord& r = f.record();
    r.bFirmwareInSpi = r.Flags() & 1;  // as every other reader of the mark refreshes it
    // Without the mark a single edit is enough, and text other than "1" counts as "0". With the
    // mark, the low two bits of 0x411C must change along with the widget's own register.
    if (r.bFirmwareInSpi != 1) return f.SetUnlessZero(text == "1" ? "1" : "0", own.address, Low(own.mask), own.mask);
    if (text != "1") return f.Clear(0x411C, 0x03) && f.Clear(own.address, Low(own.mask), own.mask);
    uint8_t b = 0;
    if (!f.ReadByte(0x411C, b)) return false;
    // Bit 1 is cleared before bit 0 is set, so "1" ends with the low two bits at 01.
    if ((b & 0x02) && !f.Clear(0x411C, 0x02)) return false;
    return f.Set(0x411C, 0x01) && f.Set(own.address, Low(own.mask), own.mask);
}

bool Twin(Frame& f, const std::string& name, const std::string& text) {
    const WidgetRegister twin = f.Lookup("usb3" + name);
    const WidgetRegister own = f.Lookup(name);
    // The USB 3.0 hub-power bit is set where the USB 2.0 one is cleared.
    const bool twinSet = name == "compound" ? text != "0" : text == "0";
    // For compound both registers go the same way; for hubpower, "1" clears the usb3 bit and "0"
    // sets it.
    const bool ok =
        twinSet ? f.Set(twin.address, Low(twin.mask), twin.mask) : f.Clear(twin.address, Low(twin.mask), twin.mask);
    return ok && f.SetUnlessZero(text, own.address, Low(own.mask), own.mask);
}

bool BatteryCharging(Frame& f, Qhb31xxPortModel& ports, const std::string& name, const std::string& text, int port) {
    const uint16_t at = f.Lookup(name).address;
    if (text == "0") return f.Write(at, 0x00);
    // Unknown text is accepted without an edit, so it does not stop the rest of the list.
    if (text != "1" && text != "2") return true;
    // Bit 7 of 0x411D goes with the code: clear for 0xA1, set for 0xD5. The register address is
    // the same for all ports, whereas the code goes to the port's own register.
    const bool ok = text == "1" ? f.Write(at, 0xA1) && f.Clear(0x411D, 0x80) : f.Write(at, 0xD5) && f.Set(0x411D, 0x80);
    if (!ok) return false;
    // Bit 6 is set at most once per list, at the first port with "1" or "2" whose enable value is
    // 0. NumberOfPorts clears the same bit.
    if (ports.enable[port - 1] != 0 || ports.bcWritten) return true;
    ports.bcWritten = true;
    return f.Set(0x411D, 0x40);
}

bool LpmEnable(Frame& f, const std::string& text) {
    if (text != "1" && text != "0") return true;
    const uint16_t vcd = f.Lookup("usbvcd").address;
    const uint16_t inhibit = f.Lookup("hubresumeinhibit").address;
    // Since usbvcd goes high byte first, these bytes make 0x0210 for "1" and 0x0200 for "0".
    const uint8_t bytes[2] = {0x02, static_cast<uint8_t>(text == "1" ? 0x10 : 0x00)};
    // The bits in 0x3104 and hubresumeinhibit are both cleared to enable and both set to disable;
    // the first edit that fails ends the chain.
    if (text == "1")
        return f.Clear(0x3104, 0x02) && f.Add(vcd, 0xFF, OTP_MODE_WRITE, bytes, 2) && f.Clear(inhibit, 0x04);
    return f.Set(0x3104, 0x02) && f.Add(vcd, 0xFF, OTP_MODE_WRITE, bytes, 2) && f.Set(inhibit, 0x04);
}

bool NumberOfPorts(Frame& f, const std::string& text) {
    uint8_t unused = 0;
    if (!f.ReadByte(0x4130, unused)) return false;
    if (!f.Set(0x3008, 0x08)) return false;
    if (text == "0" && !f.Clear(0x44AA, 0x1E, 0x1E)) return false;
    // A text comparison with the decimal form of the product number's low four bits: 4 matches "4"
    // but not "04".
    if (text == std::to_string(f.record().wProductNumber & 0x0F)) return f.Clear(0x411D, 0x40);
    return true;
}

bool Usb3NumberOfPorts(Frame& f, const Qhb31xxPortModel& ports) {
    uint8_t unused = 0;
    if (!f.ReadByte(0x4176, unused)) return false;
    if (ports.usb3NumberOfPorts != ports.numberOfPorts) return f.Write(0x4175, 0x00);
    // The programmer sets this global before the second pass; with the default block already in
    // OTP, 0x4175 gets 0x01 and the port count is not written.
    if (g_SsDisableBlockInOtp == 1) return f.Write(0x4175, 0x01);
    if (!f.Write(0x44A2, ports.usb3NumberOfPorts)) return false;
    int sum = 0;
    for (uint8_t v : ports.usb3NonRemovable) sum += v;
    if (sum == 0) return true;
    unsigned m = 0;
    for (int i = 1; i <= ports.usb3NumberOfPorts; ++i) m += 1u << i;
    // Clears the bits of ports above the count. For three ports m is 2 + 4 + 8 = 0x0E, so 0x10 is
    // cleared; for four ports nothing is left to clear.
    return f.Clear(0x44AA, static_cast<uint8_t>(~m & 0x1E), 0x1E);
}

bool MaxPower(Frame& f, const std::string& name, const std::string& text) {
    uint8_t v = 0;
    if (!f.Byte(name, text, v)) return false;
    // A quarter of the value, rounded to the nearest with halves going up: 50 gives 13 and 49
    // gives 12. Even 255 gives 64, so the cast loses nothing.
    const uint8_t w = static_cast<uint8_t>(v * 0.25 + 0.5);
    return f.Write(f.Lookup(name).address, v) && f.Write(f.Lookup("usb3" + name).address, w);
}

}  // namespace

// Returning Done without an edit marks a pair as handled, which keeps it from the generic rule;
// Next passes it on.
Rule Qhb31xxSpecialWidget(Frame& f, Qhb31xxPortModel& ports, const std::string& name, const std::string& text) {
    if (name == "usb3uuid") return RuleOf(UuidEdit(f, name, text));
    if (PortOf(name, "nrdeviceport", "", Qhb31xxPortModel::kPorts)) return RuleOf(NonRemovable(f, ports, name, text));
    if (const int port = PortOf(name, "usb3nrdeviceport", "", Qhb31xxPortModel::kPorts))
        return RuleOf(Usb3NonRemovable(f, ports, name, text, port));
    if (name == "flexconnect") return RuleOf(FlexConnect(f, name, text));
    if (name == "cdcenable") return RuleOf(f.Write(f.Lookup(name).address, text == "0" ? 0x00 : 0x01));
    if (name == "compound" || name == "hubpower") return RuleOf(Twin(f, name, text));
    if (const int port = PortOf(name, "downstreamBCsettingport", "", Qhb31xxPortModel::kPorts))
        return RuleOf(BatteryCharging(f, ports, name, text, port));
    if (name == "hceenable") {
        if (text != "1" && text != "0") return Rule::Done;
        return RuleOf(f.Write(f.Lookup(name).address, text == "1" ? 0x01 : 0x00));
    }
    if (name == "suspendindication") {
        if (text == "2") return RuleOf(f.Set(0x3008, 0x10));
        if (text == "1") return RuleOf(f.Clear(0x3008, 0x10));
        return Rule::Done;
    }
    if (name == "lpmenable") return RuleOf(LpmEnable(f, text));
    if (const Rule xdata = XdataWidget(f, name, text); xdata != Rule::Next) return xdata;
    if (const Rule rise = HsRiseFallWidget(f, name, text, Qhb31xxPortModel::kPorts); rise != Rule::Next) return rise;
    if (PortOf(name, "port", "mapping", Qhb31xxPortModel::kPorts)) {
        if (!PortMappingEdits(f, name, text)) return Rule::Failed;
        const WidgetRegister dis = f.Lookup(name + "dis"), bus = f.Lookup(name + "disbus");
        // A port mapped to "0" is also disabled through its "dis" and "disbus" bits; other text
        // clears both, so a port can be brought back.
        if (text == "0")
            return RuleOf(f.Set(dis.address, Low(dis.mask), dis.mask) && f.Set(bus.address, Low(bus.mask), bus.mask));
        return RuleOf(f.Clear(dis.address, Low(dis.mask), dis.mask) && f.Clear(bus.address, Low(bus.mask), bus.mask));
    }
    if (PortOf(name, "usb3port", "mapping", Qhb31xxPortModel::kPorts)) {
        const WidgetRegister cfg = f.Lookup(name + "cfgselect");
        return RuleOf(text == "0" ? f.Set(cfg.address, Low(cfg.mask), cfg.mask)
                                  : f.Clear(cfg.address, Low(cfg.mask), cfg.mask));
    }
    if (name == "numberofports") return RuleOf(NumberOfPorts(f, text));
    if (name == "usb3numberofports") return RuleOf(Usb3NumberOfPorts(f, ports));
    if (name == "hubcmaxpowerbus" || name == "hubcmaxpowerself") return RuleOf(MaxPower(f, name, text));
    // These values were already taken into the port model by the first pass, so they need no
    // register edit here.
    if (PortOf(name, "enableport", "", Qhb31xxPortModel::kPorts) ||
        PortOf(name, "usb3enableport", "", Qhb31xxPortModel::kPorts))
        return Rule::Done;
    return Rule::Next;
}

}  // namespace WidgetProgram
