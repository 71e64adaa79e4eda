// The QHB32XX widgets whose registers differ from their table row or that change a twin register:
// the SuperSpeed side of the USB 2.0 settings, charging, power, timing and the UUID.
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"
#include "src/HF2/hubservices/widgets/WidgetSpecialRules.h"

namespace WidgetProgram {

using WidgetRead::IsOneOf;
using WidgetRead::PortOf;

namespace {

constexpr uint16_t kFlexControl = 0x4177;
constexpr uint16_t kChargingControl = 0x411D;
constexpr uint16_t kSkuRegister = 0x4130;  // bit 0: the part lets the hub controller be switched off
constexpr uint16_t kSuspendRegister = 0x3008;
constexpr uint16_t kLpmRegister = 0x3104;

// A name whose table row is missing or has a zero mask makes no register edit, but Gap still uses
// up the slot, so the callers' later steps keep their places in the record list.
bool WriteKey(Frame& f, const std::string& name, uint8_t value) {
    const WidgetRegister r = f.Lookup(name);
    return r.mask == 0 ? Gap(f) : f.Write(r.address, value, r.mask);
}

// The hub is asked before the text is looked at, so a failed read of 0x4130 fails the widget even
// for a text that would make no edit. The polarity is inverted: "0" sets the bits of the widget's
// register and "1" clears them.
bool HceEnable(Frame& f, const std::string& name, const std::string& text) {
    uint8_t sku = 0;
    if (!f.ReadByte(kSkuRegister, sku)) return false;
    // The register's bit switches the controller off; parts without the switch keep theirs.
    if (!(sku & 0x01) || (text != "1" && text != "0")) return EmptySlot(f, name);
    return KeyBits(f, text == "0", name);
}

// "0" clears only the port's own register. "1" and "2" also move bit 7 of 0x411D, which is the
// same register whichever port is named, so this setting is not private to the port.
bool ChargingSetting(Frame& f, const std::string& name, const std::string& text) {
    if (text == "0") return WriteKey(f, name, 0x00);
    if (text != "1" && text != "2") return EmptySlot(f, name);
    const bool two = text == "2";
    if (!WriteKey(f, name, two ? 0xD5 : 0xA1)) return false;
    return (two ? f.Set(kChargingControl, 0x80) : f.Clear(kChargingControl, 0x80)) && Gap(f);
}

// Both register bits are inverted: turning the feature on clears bit 1 of 0x3104 and bit 2 of the
// hubresumeinhibit register, turning it off sets them. The version in usbvcd has to change with
// them.
bool LpmEnable(Frame& f, const std::string& name, const std::string& text) {
    if (text != "1" && text != "0") return EmptySlot(f, name);
    const bool on = text == "1";
    const WidgetRegister vcd = f.Lookup("usbvcd");
    const WidgetRegister inhibit = f.Lookup("hubresumeinhibit");
    // High byte first: on gives 02 10, which is version 2.10, and off gives 02 00.
    const uint8_t version[2] = {0x02, static_cast<uint8_t>(on ? 0x10 : 0x00)};
    return (on ? f.Clear(kLpmRegister, 0x02) : f.Set(kLpmRegister, 0x02)) &&
           f.Add(vcd.address, vcd.mask, OTP_MODE_WRITE, version, 2) &&
           (on ? f.Clear(inhibit.address, 0x04, inhibit.mask) : f.Set(inhibit.address, 0x04, inhibit.mask));
}

// The SuperSpeed register counts in units four times as large, rounded.
bool HubControllerPower(Frame& f, const std::string& name, const std::string& text) {
    uint8_t v = 0;
    // The sum is made in int, so a v of 255 gives 257 / 4 = 64 instead of wrapping; 10 gives 3 and
    // 1 gives 0.
    return f.Byte(name, text, v) && WriteKey(f, name, v) &&
           WriteKey(f, "usb3" + name, static_cast<uint8_t>((v + 2) / 4));
}

}  // namespace

// The first matching name decides and its rule ends the search. Next is returned only for names no
// branch knows, so a new widget must be tested here before the last line.
Rule Qhb32xxRegisterWidget(Frame& f, Qhb32xxState&, const std::string& name, const std::string& text) {
    if (name == "usb3uuid") return RuleOf(UuidEdit(f, name, text));
    // Bit 3 of 0x4177 is set for either value; only the widget's own bits follow the text.
    if (name == "flexconnect") return RuleOf(f.Set(kFlexControl, 0x08) && KeyBits(f, text == "1", name));
    if (name == "pstimeout") {
        uint8_t v = 0;
        return RuleOf(f.Byte(name, text, v) && WriteKey(f, name, v));
    }
    if (name == "compound") return RuleOf(KeyBits(f, text != "0", "usb3compound") && KeyBits(f, text != "0", name));
    // The twin registers have opposite polarity: "0" sets the usb3hubpower bits and clears the
    // widget's own. For compound, above, both move the same way.
    if (name == "hubpower") return RuleOf(KeyBits(f, text == "0", "usb3hubpower") && KeyBits(f, text != "0", name));
    if (PortOf(name, "downstreamBCsettingport", "", Qhb32xxState::kPorts))
        return RuleOf(ChargingSetting(f, name, text));
    if (name == "hceenable") return RuleOf(HceEnable(f, name, text));
    // Only "1" and "2" touch bit 4 here; another text, "0" included, keeps the slot without an
    // edit.
    if (name == "suspendindication") {
        if (text == "2") return RuleOf(f.Set(kSuspendRegister, 0x10));
        if (text == "1") return RuleOf(f.Clear(kSuspendRegister, 0x10));
        return RuleOf(EmptySlot(f, name));
    }
    if (name == "lpmenable") return RuleOf(LpmEnable(f, name, text));
    if (IsOneOf(name, {"xdataentry", "xdataprogram"}))
        return RuleOf(XdataWidget(f, name, text) == Rule::Done && Gap(f));
    if (const Rule r = HsRiseFallWidget(f, name, text, Qhb32xxState::kPorts); r != Rule::Next) return r;
    if (IsOneOf(name, {"hubcmaxpowerbus", "hubcmaxpowerself"})) return RuleOf(HubControllerPower(f, name, text));
    return Rule::Next;
}

}  // namespace WidgetProgram
