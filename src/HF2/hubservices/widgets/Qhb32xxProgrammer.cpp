// The QHB32XX family's widget programmer: a pre-pass for the values other widgets depend on, the
// string groups, then every pair through its own rule or the generic one, each taking at least one
// slot of the record list.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "src/HF2/hubservices/widgets/WidgetProgrammers.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

using namespace WidgetProgram;
using WidgetRead::PortOf;

// The QHB32XX programmer's own names: each family's reader and programmer has rules of the same name.
namespace Qhb32xxProgram {
namespace {

constexpr const char* kLogName = "ServicesHelp::QHB32xx_program_widgets_values";
constexpr int kPorts = Qhb32xxState::kPorts;

// The state's value of a pre-pass widget and its limit; nullptr for other names.
uint8_t* PrePassValue(Qhb32xxState& s, const std::string& name, uint32_t& limit) {
    limit = 0xFF;
    if (const int p = PortOf(name, "usb3port", "mapping", kPorts)) {
        limit = kPorts;  // a SuperSpeed port number
        return &s.usb3PortMap[p];
    }
    if (const int p = PortOf(name, "nrdeviceport", "", kPorts)) return &s.nrRequest[p];
    if (const int p = PortOf(name, "usb3nrdeviceport", "", kPorts)) return &s.usb3NrRequest[p];
    if (name == "hceenable") return &s.hceRequest;
    if (name == "usb3numberofports") {
        limit = kPorts;
        s.usb3PortCountGiven = true;
        return &s.usb3PortCount;
    }
    if (name == "prtpwr6usb3split") return &s.port6Split;
    return nullptr;
}

bool AnyUsb3NrRequest(const Qhb32xxState& s) {
    for (int p = 1; p <= kPorts; ++p)
        if (s.usb3NrRequest[p] != Qhb32xxState::kNotGiven) return true;
    return false;
}

}  // namespace
}  // namespace Qhb32xxProgram

namespace WidgetProgram {

bool EmptySlot(Frame& f, const std::string& name) {
    const WidgetRegister own = f.Lookup(name);
    return f.Add(own.address, own.mask, OTP_MODE_WRITE, nullptr, 0);
}

bool Gap(Frame& f) { return f.Add(0, 0, OTP_MODE_WRITE, nullptr, 0); }

bool KeyBits(Frame& f, bool set, const std::string& name) {
    const WidgetRegister r = f.Lookup(name);
    if (r.mask == 0) return Gap(f);
    const uint8_t bits = static_cast<uint8_t>(r.mask);
    return set ? f.Set(r.address, bits, r.mask) : f.Clear(r.address, bits, r.mask);
}

bool Qhb32xxPrePass(Frame& f, Qhb32xxState& s, WidgetStrings& strings, const std::vector<std::string>& names,
                    const std::vector<std::string>& values) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (Frame::TakeString(names[i], values[i], strings)) continue;
        uint32_t limit = 0;
        uint8_t* value = Qhb32xxProgram::PrePassValue(s, names[i], limit);
        uint32_t v = 0;
        if (!value) continue;
        if (!f.Number(names[i], values[i], limit, v)) return false;
        *value = static_cast<uint8_t>(v);
    }
    return true;
}

Rule Qhb32xxSpecialWidget(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text) {
    if (const Rule r = Qhb32xxRegisterWidget(f, s, name, text); r != Rule::Next) return r;
    return Qhb32xxPortWidget(f, s, name, text);
}

}  // namespace WidgetProgram

bool ServicesHelp::QHB32xx_program_widgets_values(int hubIndex, const std::vector<std::string>& names,
                                                  const std::vector<std::string>& values,
                                                  const std::string& outputPath) {
    using namespace Qhb32xxProgram;
    Frame f(hubIndex, kLogName);
    if (!PairedLists(f, names, values)) return false;
    Qhb32xxState s;
    s.connectionKind = f.record().dwConnectionKind;
    WidgetStrings strings;
    if (!Qhb32xxPrePass(f, s, strings, names, values)) return false;
    // Without a SuperSpeed port count the non-removable ports go by the hub's own port map.
    if (!s.usb3PortCountGiven && AnyUsb3NrRequest(s) && !ReadQhb32xxPortMap(f, s)) return false;
    // This family's programmer builds hub-controller strings only while one of the three is empty.
    if (!f.StringGroups(strings, true, true)) return false;

    // usbvcd is the one 16-bit register written high byte first. A widget the generic rule makes no
    // edit for still takes its slot.
    const Frame::SpecialRule rules = [&s](Frame& fr, const std::string& name, const std::string& text) {
        if (const Rule r = Qhb32xxSpecialWidget(fr, s, name, text); r != Rule::Next) return r;
        const int before = fr.count();
        if (!fr.Generic(name, text, name == "usbvcd" ? ByteOrder::HighFirst : ByteOrder::LowFirst)) return Rule::Failed;
        return RuleOf(fr.count() != before || EmptySlot(fr, name));
    };
    if (!f.SecondPass(names, values, rules, nullptr) || !f.Finish(outputPath.c_str())) return false;
    WriteLog(3, "otp config block generated successfully\n");
    return true;
}
