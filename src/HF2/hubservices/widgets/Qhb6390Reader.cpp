// The QHB6390 family's widget reader.
#include <cstdio>

#include "src/HF2/hubservices/WidgetReaders.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

using namespace WidgetRead;

// The QHB6390 reader's own names: each family's reader and programmer has rules of the same name.
namespace Qhb6390Read {
namespace {

constexpr const char* kLogName = "ServicesHelp::read_widget_values";
constexpr int kPorts = 4;

// Answers the names that need their own reads or code tables. Done ends with value filled, Failed
// ends with an error, and Next leaves the name to the general read.
Step BeforeGeneralRead(ReadFrame& f, std::string& value) {
    const std::string& name = f.name();
    if (IsOneOf(name, {"manufacturer", "product", "serial"}))
        return Of(Usb2StringValue(f, StringAreas::kQhb6390Usb2Strings, value));
    if (const Step hce = HceStringValue(f, value); hce != Step::Next) return hce;
    if (PortOf(name, "downstreamBCsettingport", "", kPorts)) {
        return CodedByteValue(f, {{0x00, "0"}, {0xE1, "1"}, {0xD7, "2"}}, value);
    }
    if (name == "upstreambatterysettings") {
        // Several bytes share one text, so the exact byte cannot be recovered from the answer:
        // 0x90 and 0xD6 both read as "2", while 0x76 is the one code for "1".
        return CodedByteValue(f,
                              {{0x00, "0"},
                               {0xE0, "0"},
                               {0x04, "0"},
                               {0x76, "1"},
                               {0x90, "2"},
                               {0x96, "2"},
                               {0xB0, "2"},
                               {0xB6, "2"},
                               {0xD0, "2"},
                               {0xD6, "2"},
                               {0x50, "3"},
                               {0x56, "3"},
                               {0x30, "4"},
                               {0x36, "4"}},
                              value);
    }
    if (name == "suspendindication") {
        // Each test looks at the read just before it, so a read and its test must stay together.
        // 0x40 in 0x3C51, 0x01 in 0x3C52 and 0x10 in 0x3008 give "2".
        if (!f.Read(0x3C51, 1)) return Step::Failed;
        if ((f.at(0) & 0x40) == 0) {
            value = "0";
            return Step::Done;
        }
        if (!f.Read(0x3C52, 1)) return Step::Failed;
        // The first bit is set but the second is not, which is neither of the states the
        // programmer writes; the general read takes over.
        if ((f.at(0) & 0x01) == 0) return Step::Next;
        if (!f.Read(0x3008, 1)) return Step::Failed;
        value = (f.at(0) & 0x10) ? "2" : "1";
        return Step::Done;
    }
    if (name == "lpmenable") return Of(LpmEnableValue(f, 0x00, 0x0804, 0x60, 0x40, value));
    return Step::Next;
}

// The first two hex digits of the product number name the part line.
bool LineIs(uint16_t productNumber, std::initializer_list<std::string_view> lines) {
    // Four hex digits and the terminator fit in eight characters. A number of 0x8413 prints as
    // "8413" and matches the line "84".
    char text[8];
    std::snprintf(text, sizeof text, "%x", productNumber);
    const std::string_view p(text);
    for (std::string_view line : lines)
        if (p.starts_with(line)) return true;
    return false;
}

// Interprets names whose answer depends on the product number, the port number or a bit pattern. A
// pattern with no meaning here returns Next instead of a guessed value.
Step AfterGeneralRead(ReadFrame& f, std::string& value) {
    const std::string& name = f.name();
    if (name == "noofdownstreamports") {
        // The count is the low hex digit of the product number: 0x6394 gives 4.
        value = Decimal(f.productNumber() & 0x0F);
        return Step::Done;
    }
    if (const int port = PortOf(name, "enableport", "", kPorts)) {
        if (!f.Read(f.own().address, 2)) return Step::Failed;
        // Odd ports use the low nibble and even ports the high one, and any set bit counts as on.
        // A byte of 0x30 is on for port 2 and off for port 1.
        value = Switch((f.at(0) & (port % 2 ? 0x0F : 0xF0)) != 0);
        return Step::Done;
    }
    if (name == "flexconnect") {
        if (!f.Read(f.own().address, f.width())) return Step::Failed;
        const int v = f.at(0) & 3;
        // Only both bits clear or both set form an answer, matching the programmer, which moves
        // them together; 1 and 2 fall through to Next.
        if (v == 0 || v == 3) {
            value = Switch(v == 3);
            return Step::Done;
        }
        return Step::Next;
    }
    if (name == "hceenable") {
        if (!f.Read(f.own().address, f.width())) return Step::Failed;
        const uint8_t b = f.at(0);
        // 2 is an explicit off and 1 an explicit on. 0 means neither, so the product line decides:
        // it reads as "0" on a 63 part and as "1" on an 83 part. Other lines holding 0 go on to
        // Next.
        if (b == 2 || (b == 0 && LineIs(f.productNumber(), {"63", "94", "92"}))) {
            value = "0";
            return Step::Done;
        }
        if (b == 1 || (b == 0 && LineIs(f.productNumber(), {"83", "84"}))) {
            value = "1";
            return Step::Done;
        }
        return Step::Next;
    }
    if (PortOf(name, "port", "mapping", kPorts)) {
        value = PortMappingValue(f);
        return Step::Done;
    }
    return Step::Next;
}

}  // namespace
}  // namespace Qhb6390Read

bool ServicesHelp::read_widget_values(int hubIndex, std::string name, std::string& value) {
    using namespace Qhb6390Read;
    ReadFrame f(hubIndex, name, kLogName);
    // The flag is true for the same two names the programmer writes high byte first, so the two
    // files must agree on them.
    return ReadThroughRules(f, BeforeGeneralRead, AfterGeneralRead, kPorts, name == "usbvcd" || name == "languageid",
                            value);
}
