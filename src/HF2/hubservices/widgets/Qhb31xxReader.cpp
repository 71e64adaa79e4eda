// The QHB31XX family's widget reader.
#include "src/HF2/hubservices/WidgetReaders.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

using namespace WidgetRead;

// The QHB31XX reader's own names: each family's reader and programmer has rules of the same name.
namespace Qhb31xxRead {
namespace {

// Answers one QHB31XX widget name with its value as text. Two rule functions share a ReadFrame and
// are handed to ReadThroughRules: each tests the frame's name against its own widgets and returns
// Done with the value set, Failed when a read fails, or Next when it has no answer. The byte codes
// and masks mirror those that the family's programmer writes, so a change on one side needs the
// same change on the other.
constexpr const char* kLogName = "ServicesHelp::qhb31xx_read_widget_values";
constexpr int kPorts = 4;

Step BeforeGeneralRead(ReadFrame& f, std::string& value) {
    const std::string& name = f.name();
    if (IsOneOf(name, {"usb3manufacturer", "usb3product", "usb3serial"})) return Of(Usb3StringValue(f, value));
    if (IsOneOf(name, {"manufacturer", "product", "serial"}))
        return Of(Usb2StringValue(f, StringAreas::kQhb31xxUsb2Strings, value));
    if (const Step hce = HceStringValue(f, value); hce != Step::Next) return hce;
    if (PortOf(name, "downstreamBCsettingport", "", kPorts)) {
        // The codes are the ones BatteryCharging writes: 0xA1 for "1" and 0xD5 for "2".
        return CodedByteValue(f, {{0x00, "0"}, {0xA1, "1"}, {0xD5, "2"}}, value);
    }
    if (name == "suspendindication") {
        if (!f.Read(0x3008, 1)) return Step::Failed;
        value = (f.at(0) & 0x10) ? "2" : "1";
        return Step::Done;
    }
    if (name == "lpmenable")
        return Of(LpmEnableValue(f, 0x10, f.Lookup("hubresumeinhibit").address, 0x04, 0x00, value));
    if (name == "usb3uuid") return Of(UuidValue(f, value));
    return Step::Next;
}

// A byte under a mask as a switch; inverted where a set bit switches the thing off.
Step MaskedSwitch(ReadFrame& f, WidgetRegister reg, bool setMeansOn, std::string& value) {
    if (!f.Read(reg.address, 1)) return Step::Failed;
    // Comparing with setMeansOn does the inversion: with mask 0x02 and byte 0x02, setMeansOn false
    // gives off.
    value = Switch(((f.at(0) & (reg.mask & 0xFF)) != 0) == setMeansOn);
    return Step::Done;
}

Step AfterGeneralRead(ReadFrame& f, std::string& value) {
    const std::string& name = f.name();
    if (name == "noofdownstreamports") {
        value = "4";
        return Step::Done;
    }
    if (const int port = PortOf(name, "enableport", "", kPorts)) {
        if (!f.Read(f.own().address, 2)) return Step::Failed;
        // Odd ports use the low half of the byte and even ports the high half, so 0xF0 reads as
        // off for port 3 and on for port 4.
        value = Switch((f.at(0) & (port % 2 ? 0x0F : 0xF0)) != 0);
        return Step::Done;
    }
    if (PortOf(name, "usb3enableport", "", kPorts)) return MaskedSwitch(f, f.own(), false, value);
    if (IsOneOf(name, {"flexconnect", "hceenable", "cdcenable"})) {
        if (!f.Read(f.own().address, f.width())) return Step::Failed;
        const uint8_t b = f.at(0);
        const bool cdc = name == "cdcenable";
        // Only known codes are answered: 0x03 is "0" for cdcenable, but for hceenable it falls
        // through to Next.
        if (b == 0x00 || b == 0x02 || (cdc && b == 0x03)) {
            value = "0";
            return Step::Done;
        }
        if (b == 0x01 || (cdc && b == 0x04)) {
            value = "1";
            return Step::Done;
        }
        return Step::Next;
    }
    if (PortOf(name, "nrdeviceport", "", kPorts)) return MaskedSwitch(f, f.own(), true, value);
    // The programmer picks the bit in the widget's own register through the port mapping, while
    // the "prmt" register has a mask of its own for the port, so this needs no mapping.
    if (PortOf(name, "usb3nrdeviceport", "", kPorts)) return MaskedSwitch(f, f.Suffixed("prmt"), true, value);
    if (name == "compound") {
        const WidgetRegister usb3 = f.Lookup("usb3compound");
        if (!f.Read(usb3.address, 1)) return Step::Failed;
        // Kept in a local because the next read replaces the byte; the widget is on only if both
        // compound bits are set.
        const bool u = (f.at(0) & (usb3.mask & 0xFF)) != 0;
        if (!f.Read(f.own().address, 1)) return Step::Failed;
        const bool v = (f.at(0) & (f.own().mask & 0xFF)) != 0;
        value = Switch(u && v);
        return Step::Done;
    }
    if (PortOf(name, "port", "mapping", kPorts)) {
        value = PortMappingValue(f);
        return Step::Done;
    }
    if (const int port = PortOf(name, "usb3port", "mapping", kPorts))
        return Of(LogicalPortNumber(f, port, kPorts, value));
    return Step::Next;
}

}  // namespace
}  // namespace Qhb31xxRead

bool ServicesHelp::qhb31xx_read_widget_values(int hubIndex, std::string name, std::string& value) {
    using namespace Qhb31xxRead;
    ReadFrame f(hubIndex, name, kLogName);
    return ReadThroughRules(f, BeforeGeneralRead, AfterGeneralRead, kPorts, name == "usbvcd", value);
}
