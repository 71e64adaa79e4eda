// The QHB6390 family's widget programmer.
#include <cstdio>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubservices/widgets/WidgetProgrammers.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"
#include "src/HF2/hubservices/widgets/WidgetSpecialRules.h"

using namespace WidgetProgram;
using WidgetRead::PortOf;

// The QHB6390 programmer's own names: each family's reader and programmer has rules of the same name.
namespace Qhb6390Program {
namespace {

constexpr const char* kLogName = "ServicesHelp::QHB6390_program_widgets_values";
constexpr int kPorts = 4;

// What the rules need to know about the whole list, gathered by FirstPass before any pair is
// turned into records. A value of 2 in hceEnable also means not given.
struct Qhb6390Ports {
    uint8_t hceEnable = 2;
    uint8_t nonRemovable[kPorts] = {2, 2, 2, 2};  // 2: not given
    // Kept across pairs: once it is true, NonRemovable no longer calls Usb2CompoundStep.
    bool compoundWritten = false;
};

// Runs over the whole list first because a rule for one pair may depend on a pair that comes
// later. A repeated name overwrites the earlier value, so the last one counts. The loop indexes
// values by the count of names, so the lists must be paired beforehand.
bool FirstPass(Frame& f, Qhb6390Ports& m, WidgetStrings& strings, const std::vector<std::string>& names,
               const std::vector<std::string>& values) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (Frame::TakeString(names[i], values[i], strings)) continue;
        // Stays null for names this pass does not collect; their values are not checked until
        // their own rule runs.
        uint8_t* slot = nullptr;
        if (names[i] == "hceenable")
            slot = &m.hceEnable;
        else if (const int p = PortOf(names[i], "nrdeviceport", "", kPorts))
            slot = &m.nonRemovable[p - 1];
        if (slot && !f.Byte(names[i], values[i], *slot)) return false;
    }
    return true;
}

// The same text is applied to two registers: nrdeviceport2 also edits nrdeviceport2prmt. The
// compound step works on the requests of all four ports, not just this one, so it can run from
// whichever port's pair comes first.
bool NonRemovable(Frame& f, Qhb6390Ports& ports, const std::string& name, const std::string& text) {
    const WidgetRegister own = f.Lookup(name), prmt = f.Lookup(name + "prmt");
    if (!f.SetUnlessZero(text, own.address, Low(own.mask), own.mask)) return false;
    if (!f.SetUnlessZero(text, prmt.address, Low(prmt.mask), prmt.mask)) return false;
    return ports.compoundWritten || Usb2CompoundStep(f, ports.nonRemovable, ports.hceEnable, ports.compoundWritten);
}

// These codes are the ones the family's reader turns back into "0", "1" and "2", so both tables
// must change together. Another text makes no record and still counts as success.
bool BatteryCharging(Frame& f, const std::string& name, const std::string& text) {
    const uint16_t at = f.Lookup(name).address;
    if (text == "0") return f.Write(at, 0x00);
    if (text == "1") return f.Write(at, 0xE1);
    if (text == "2") return f.Write(at, 0xD7);
    return true;
}

// "0" writes only 0x412E and leaves the code in 0x412F as it is. Otherwise 0x412E becomes 1 first
// and the code follows: "2" gives 0x412E = 0x01 and 0x412F = 0x1C.
bool UpstreamBattery(Frame& f, const std::string& text) {
    if (text == "0") return f.Write(0x412E, 0x00);
    if (!f.Write(0x412E, 0x01)) return false;
    static constexpr struct {
        const char* text;
        uint8_t code;
    } kCodes[] = {{"1", 0x1F}, {"2", 0x1C}, {"3", 0x02}, {"4", 0x01}};
    for (const auto& c : kCodes)
        if (text == c.text) return f.Write(0x412F, c.code);
    return true;
}

// The reader tests the same three bits in the same order. For "2", bit 6 of 0x3C51, bit 0 of
// 0x3C52 and bit 4 of 0x3008 are all set; "1" differs only in clearing the last. For "0" the
// reader stops at the first bit, so 0x3C52 can be left alone.
bool SuspendIndication(Frame& f, const std::string& text) {
    if (text == "0") return f.Clear(0x3C51, 0xC0) && f.Clear(0x3008, 0x10);
    if (text != "1" && text != "2") return true;
    if (!f.Set(0x3C51, 0x40) || !f.Set(0x3C52, 0x01)) return false;
    return text == "1" ? f.Clear(0x3008, 0x10) : f.Set(0x3008, 0x10);
}

// Bits 5 and 6 of 0x0804 act as one field. Turning on must leave 0x40 there, which takes two
// edits, since setting bit 6 would not clear bit 5; turning off clears both with 0x60. The version
// bytes are 02 00 either way.
bool LpmEnable(Frame& f, const std::string& text) {
    if (text != "1" && text != "0") return true;
    const uint8_t vcd[2] = {0x02, 0x00};
    const uint16_t at = f.Lookup("usbvcd").address;
    if (text == "1")
        return f.Clear(0x3104, 0x02) && f.Add(at, 0xFF, OTP_MODE_WRITE, vcd, 2) && f.Clear(0x0804, 0x20) &&
               f.Set(0x0804, 0x40);
    return f.Set(0x3104, 0x02) && f.Add(at, 0xFF, OTP_MODE_WRITE, vcd, 2) && f.Clear(0x0804, 0x60);
}

bool PortMapping(Frame& f, const std::string& name, const std::string& text) {
    if (!PortMappingEdits(f, name, text)) return false;
    // The shared edits come first, then the port's select register, found by suffix: port3mapping
    // leads to port3mappingcfgselect.
    const WidgetRegister cfg = f.Lookup(name + "cfgselect");
    return f.SetUnlessZero(text, cfg.address, Low(cfg.mask));
}

// The number given is not written: only "0" and the hub-controller enable change the records.
bool NumberOfPorts(Frame& f, const Qhb6390Ports& ports, const std::string& text) {
    // Done for any text, before the hub is read or the text is looked at.
    if (!f.Set(0x3008, 0x08)) return false;
    uint8_t h = 0;
    if (!f.ReadByte(0x4130, h)) return false;
    const uint8_t e = ports.hceEnable;
    const uint16_t port5 = f.Lookup("port5mapping").address;
    if (text == "0") {
        char product[8];
        // Printed in hex so that the leading digits can be compared: 0x6390 becomes "6390", whose
        // first two characters are 6 and 3.
        std::snprintf(product, sizeof product, "%x", f.record().wProductNumber);
        const bool qhb63 = product[0] == '6' && product[1] == '3';
        if (qhb63 && h == 0 && e == 2 && !f.Write(0x4130, 0x02)) return false;
        if (!f.Write(port5, 0x01)) return false;
    }
    if ((e <= 2 || h == 1) && !f.Write(port5, 0x00)) return false;
    // Port 5 lies beyond the four ports the nrdeviceport rule accepts, so its bits follow the
    // hub-controller request here: 1 sets them, 0 clears them together with bit 4 of the select
    // register, and 2, not given, leaves them alone.
    const WidgetRegister nr5 = f.Lookup("nrdeviceport5");
    if (e == 1) return f.Set(nr5.address, Low(nr5.mask));
    if (e == 0) return f.Clear(nr5.address, Low(nr5.mask)) && f.Clear(f.Lookup("port5mappingcfgselect").address, 0x10);
    return true;
}

// One less than given on a hub whose hub information flags are set; 0 there would wrap to 0xFF.
bool MaxPowerSelf(Frame& f, const std::string& name, const std::string& text) {
    uint8_t v = 0;
    if (!f.Byte(name, text, v)) return false;
    // With flags set, a given 50 is written as 49; without them it is written as 50.
    if (f.record().Flags() != 0) {
        if (v == 0) return f.Refuse(name, text, "0 cannot be written one less");
        --v;
    }
    return f.Write(f.Lookup(name).address, v);
}

// Turns one pair into records in the second pass. Done can also mean that the name was recognised
// and deliberately made no record; Next hands the pair to the generic handling.
Rule Special(Frame& f, Qhb6390Ports& ports, const std::string& name, const std::string& text) {
    if (PortOf(name, "nrdeviceport", "", kPorts)) return RuleOf(NonRemovable(f, ports, name, text));
    if (name == "hubpower") {
        const WidgetRegister own = f.Lookup(name);
        return RuleOf(f.SetUnlessZero(text, own.address, Low(own.mask), own.mask));
    }
    if (PortOf(name, "downstreamBCsettingport", "", kPorts)) return RuleOf(BatteryCharging(f, name, text));
    if (name == "upstreambatterysettings") return RuleOf(UpstreamBattery(f, text));
    if (name == "hceenable") {
        if (text != "1" && text != "0") return Rule::Done;
        // Off is written as 2, not 0, because a 0 does not say off: the reader resolves it by the
        // product line.
        return RuleOf(f.Write(f.Lookup(name).address, text == "1" ? 0x01 : 0x02));
    }
    if (name == "suspendindication") return RuleOf(SuspendIndication(f, text));
    if (name == "lpmenable") return RuleOf(LpmEnable(f, text));
    if (const Rule xdata = XdataWidget(f, name, text); xdata != Rule::Next) return xdata;
    if (const Rule rise = HsRiseFallWidget(f, name, text, kPorts); rise != Rule::Next) return rise;
    if (PortOf(name, "port", "mapping", kPorts)) return RuleOf(PortMapping(f, name, text));
    if (name == "numberofports") return RuleOf(NumberOfPorts(f, ports, text));
    if (name == "hubcmaxpowerbus" || name == "hubcmaxpowerself") {
        uint8_t v = 0;
        return RuleOf(f.Byte(name, text, v) && f.Write(f.Lookup(name).address, v));
    }
    // Both bits move together, since the reader answers only for 0 and 3 in this field.
    if (name == "flexconnect") return RuleOf(text == "0" ? f.Clear(0x318E, 0x03) : f.Set(0x318E, 0x03));
    // Accepted without a record; returning Done keeps the generic handling from taking the name.
    if (PortOf(name, "enableport", "", kPorts)) return Rule::Done;
    if (name == "maxpowerself") return RuleOf(MaxPowerSelf(f, name, text));
    return Rule::Next;
}

// These two names are also the ones the reader singles out. LpmEnable does not rely on this order,
// as it lays out its version bytes itself.
ByteOrder Qhb6390Order(const std::string& name) {
    return name == "languageid" || name == "usbvcd" ? ByteOrder::HighFirst : ByteOrder::LowFirst;
}

}  // namespace
}  // namespace Qhb6390Program

bool ServicesHelp::QHB6390_program_widgets_values(int hubIndex, const std::vector<std::string>& names,
                                                  const std::vector<std::string>& values,
                                                  const std::string& outputPath) {
    using namespace Qhb6390Program;
    Frame f(hubIndex, kLogName);
    if (!PairedLists(f, names, values)) return false;
    Qhb6390Ports ports;
    WidgetStrings strings;
    // The order matters: the special rules read what FirstPass stored in ports, so it must finish
    // before SecondPass starts. A failure at any stage returns before Finish is given the output
    // path.
    if (!FirstPass(f, ports, strings, names, values) || !f.StringGroups(strings, false)) return false;
    // Captures ports by reference so that compoundWritten, once set, is still set for the next
    // pair; a copy could repeat the compound records.
    const Frame::SpecialRule special = [&ports](Frame& fr, const std::string& name, const std::string& text) {
        return Special(fr, ports, name, text);
    };
    if (!f.SecondPass(names, values, special, Qhb6390Order) || !f.Finish(outputPath.c_str())) return false;
    WriteLog(3, "otp config block generated successfully\n");
    return true;
}
