// The QHB32XX family's widget reader.
#include "src/HF2/hubservices/WidgetReaders.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

using namespace WidgetRead;

// The QHB32XX reader's own names: each family's reader and programmer has rules of the same name.
namespace Qhb32xxRead {
namespace {

// Answers one QHB32XX widget name with its value as text, using two rule functions that
// ReadThroughRules receives along with the frame. Each returns Done with a value, Failed on a
// failed read, or Next where it has no answer. Several widgets depend on a second register that
// decides whether, or how, their own register counts, so those rules read more than once and must
// use each byte before the next read.
constexpr const char* kLogName = "ServicesHelp::qhb32xx_read_widget_values";
constexpr int kPorts = 7;

// Reads one byte, so only the low half of the mask applies; setMeansOn false is for bits that
// switch a thing off when set.
Step ByteSwitch(ReadFrame& f, uint32_t address, uint16_t mask, bool setMeansOn, std::string& value) {
    if (!f.Read(address, 1)) return Step::Failed;
    value = Switch(((f.at(0) & (mask & 0xFF)) != 0) == setMeansOn);
    return Step::Done;
}

Step BeforeGeneralRead(ReadFrame& f, std::string& value) {
    const std::string& name = f.name();
    if (IsOneOf(name, {"usb3manufacturer", "usb3product", "usb3serial"})) return Of(Usb3StringValue(f, value));
    if (IsOneOf(name, {"manufacturer", "product", "serial"}))
        return Of(Usb2StringValue(f, StringAreas::kQhb32xxUsb2Strings, value));
    if (const Step hce = HceStringValue(f, value); hce != Step::Next) return hce;
    if (PortOf(name, "downstreamBCsettingport", "", kPorts)) {
        // Two codes, 0x15 and 0xD5, both read as "2".
        return CodedByteValue(f, {{0x00, "0"}, {0xA1, "1"}, {0x15, "2"}, {0xD5, "2"}}, value);
    }
    if (PortOf(name, "port", "splitting", kPorts)) {
        if (!f.Read(0x4141, 1)) return Step::Failed;
        // Bit 0 of 0x4141 governs splitting for all ports: while it is clear the answer is "0"
        // whatever the port's own bit says. PortSplitting sets it before it sets a port's bit.
        if ((f.at(0) & 0x01) == 0) {
            value = "0";
            return Step::Done;
        }
        return ByteSwitch(f, f.own().address, f.own().mask, true, value);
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

Step AfterGeneralRead(ReadFrame& f, std::string& value) {
    const std::string& name = f.name();
    if (name == "noofdownstreamports") {
        value = "4";
        return Step::Done;
    }
    if (const int port = PortOf(name, "enableport", "", kPorts)) {
        if (!f.Read(f.own().address, 2)) return Step::Failed;
        // Odd ports take the low four bits and even ports the high four; one set bit is enough, so
        // 0x10 means on for port 2 and off for port 1.
        value = Switch((f.at(0) & (port % 2 ? 0x0F : 0xF0)) != 0);
        return Step::Done;
    }
    if (PortOf(name, "usb3enableport", "", kPorts)) return ByteSwitch(f, f.own().address, f.own().mask, false, value);
    if (name == "flexconnect") {
        if (!f.Read(f.own().address, f.width())) return Step::Failed;
        // 0 and 2 both mean off and 1 means on; other bytes go on as Next rather than being forced
        // into a switch.
        if (f.at(0) == 0 || f.at(0) == 2 || f.at(0) == 1) {
            value = Switch(f.at(0) == 1);
            return Step::Done;
        }
        return Step::Next;
    }
    if (name == "pstimeout") {
        if (!f.Read(f.own().address, f.width())) return Step::Failed;
        // Only 0 to 7 are given as a number; 8 and above return Next.
        if (f.at(0) <= 7) {
            value = Decimal(f.at(0));
            return Step::Done;
        }
        return Step::Next;
    }
    if (name == "hceenable") {
        if (!f.Read(0x4130, 1)) return Step::Failed;
        // Two conditions must hold for "1": bit 0 of 0x4130 is set, and the masked bit of the
        // widget's own register is clear, hence the false below.
        if ((f.at(0) & 0x01) == 0) {
            value = "0";
            return Step::Done;
        }
        return ByteSwitch(f, f.own().address, f.own().mask, false, value);
    }
    if (PortOf(name, "nrdeviceport", "", kPorts)) return ByteSwitch(f, f.own().address, f.own().mask, true, value);
    if (PortOf(name, "usb3nrdeviceport", "", kPorts)) {
        // The bit in the widget's own register depends on the port map, so the answer comes from
        // the "prmt" register, which the programmer writes under a mask found by name.
        const WidgetRegister prmt = f.Suffixed("prmt");
        return ByteSwitch(f, prmt.address, prmt.mask, true, value);
    }
    if (name == "compound") {
        const WidgetRegister usb3 = f.Lookup("usb3compound");
        if (!f.Read(usb3.address, 1)) return Step::Failed;
        // Saved before the second read, since both compound bits must be set for the widget to be
        // on.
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
    if (const int port = PortOf(name, "usb3port", "mapping", kPorts)) {
        // The copy keeps what the frame holds now, because the read of 0x3858 replaces it and
        // PortMappingValue still needs it.
        const ReadFrame general = f;
        if (!f.Read(0x3858, 1)) return Step::Failed;
        // Bit 0 set means the map registers hold the port map, so the value comes straight from
        // the copy; otherwise LogicalPortNumber has to find it. ReadQhb32xxPortMap chooses its
        // source by the same bit.
        if (f.at(0) & 0x01) {
            value = PortMappingValue(general);
            return Step::Done;
        }
        return Of(LogicalPortNumber(f, port, kPorts, value));
    }
    return Step::Next;
}

}  // namespace
}  // namespace Qhb32xxRead

bool ServicesHelp::qhb32xx_read_widget_values(int hubIndex, std::string name, std::string& value) {
    using namespace Qhb32xxRead;
    ReadFrame f(hubIndex, name, kLogName);
    return ReadThroughRules(f, BeforeGeneralRead, AfterGeneralRead, kPorts, name == "usbvcd", value);
}
