// The QHB32XX widgets whose registers differ from their table row or that change a twin register:
// the SuperSpeed side of the USB 2.0 settings, charging, power, timing and the UUID.
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "src/HF2/hubservices/widgets/WidgetNumbers.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

using WidgetRead::IsOneOf;
using WidgetRead::PortOf;

namespace Qhb32xx {
namespace {

constexpr uint16_t kFlexControl = 0x4177;
constexpr uint16_t kChargingControl = 0x411D;
constexpr uint16_t kSkuRegister = 0x4130;  // bit 0: the part lets the hub controller be switched
constexpr uint16_t kSuspendRegister = 0x3008;
constexpr uint16_t kLpmRegister = 0x3104;
constexpr int kUuidBytes = 16;

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Up to two hexadecimal digits; reading stops at the first character that is none.
uint8_t HexPair(std::string_view pair) {
    unsigned value = 0;
    for (char ch : pair) {
        const int digit = HexDigit(ch);
        if (digit < 0) break;
        value = value << 4 | static_cast<unsigned>(digit);
    }
    return static_cast<uint8_t>(value);
}

// The UUID text from its end, two characters a byte: the first byte from the last two characters,
// a single character left over as one digit, bytes beyond the text 0.
std::vector<uint8_t> UuidBytes(std::string_view text) {
    std::vector<uint8_t> bytes(kUuidBytes, 0);
    size_t end = text.size();
    for (size_t k = 0; k < bytes.size() && end > 0; ++k) {
        const size_t start = end >= 2 ? end - 2 : 0;
        bytes[k] = HexPair(text.substr(start, end - start));
        end = start;
    }
    return bytes;
}

bool HceEnable(const RuleContext& c, const std::string& value, std::vector<Slot>& out) {
    uint8_t sku = 0;
    if (!c.ReadByte(kSkuRegister, sku)) return false;
    // The register's bit turns the controller off; parts without the switch keep theirs.
    if ((sku & 0x01) && (value == "1" || value == "0"))
        out.push_back(KeyBits(c, value == "0", "hceenable"));
    else
        out.push_back(Slot{});
    return true;
}

void ChargingSetting(const RuleContext& c, const std::string& name, const std::string& value, std::vector<Slot>& out) {
    if (value == "0") {
        out.push_back(KeyWrite(c, name, {0x00}));
    } else if (value == "1" || value == "2") {
        const bool two = value == "2";
        out.push_back(KeyWrite(c, name, {static_cast<uint8_t>(two ? 0xD5 : 0xA1)}));
        out.push_back(Bits(two, kChargingControl, 0x80));
        out.push_back(Slot{});
    } else {
        out.push_back(Slot{});
    }
}

void LpmEnable(const RuleContext& c, const std::string& value, std::vector<Slot>& out) {
    if (value != "1" && value != "0") {
        out.push_back(Slot{});
        return;
    }
    const bool on = value == "1";
    out.push_back(Bits(!on, kLpmRegister, 0x02));
    out.push_back(KeyWrite(c, "usbvcd", {0x02, static_cast<uint8_t>(on ? 0x10 : 0x00)}));
    const auto inhibit = c.Find("hubresumeinhibit");
    out.push_back(inhibit ? Bits(!on, inhibit->address, 0x04, inhibit->mask) : Slot{});
}

}  // namespace

RuleOutcome ApplyRegisterRule(RuleContext& c, const std::string& name, const std::string& value,
                              std::vector<Slot>& out) {
    const uint8_t v = ReadByteValue(value);
    if (name == "usb3uuid") {
        out.push_back(KeyWrite(c, name, UuidBytes(value)));
    } else if (name == "flexconnect") {
        out.push_back(Bits(true, kFlexControl, 0x08));
        out.push_back(KeyBits(c, value == "1", name));
    } else if (name == "pstimeout") {
        out.push_back(KeyWrite(c, name, {v}));
    } else if (name == "compound") {
        out.push_back(KeyBits(c, value != "0", "usb3compound"));
        out.push_back(KeyBits(c, value != "0", name));
    } else if (name == "hubpower") {
        out.push_back(KeyBits(c, value == "0", "usb3hubpower"));
        out.push_back(KeyBits(c, value != "0", name));
    } else if (PortOf(name, "downstreamBCsettingport", "", kPorts)) {
        ChargingSetting(c, name, value, out);
    } else if (name == "hceenable") {
        if (!HceEnable(c, value, out)) return RuleOutcome::Failed;
    } else if (name == "suspendindication") {
        out.push_back(value == "2" || value == "1" ? Bits(value == "2", kSuspendRegister, 0x10) : Slot{});
    } else if (name == "lpmenable") {
        LpmEnable(c, value, out);
    } else if (name == "upstreamHsRiseFall" || PortOf(name, "downstreamport", "HsRiseFall", kPorts)) {
        // The whole register takes the field: the clear covers every bit the set leaves out.
        const auto r = c.Find(name);
        const uint8_t f = static_cast<uint8_t>(v << 2);
        out.push_back(r ? Bits(true, r->address, f, r->mask) : Slot{});
        out.push_back(r ? Bits(false, r->address, static_cast<uint8_t>(~f), r->mask) : Slot{});
    } else if (IsOneOf(name, {"hubcmaxpowerbus", "hubcmaxpowerself"})) {
        // The SuperSpeed register counts in units four times as large, rounded.
        out.push_back(KeyWrite(c, name, {v}));
        out.push_back(KeyWrite(c, "usb3" + name, {static_cast<uint8_t>((v + 2) / 4)}));
    } else {
        return RuleOutcome::NotSpecial;
    }
    return RuleOutcome::Done;
}

}  // namespace Qhb32xx
