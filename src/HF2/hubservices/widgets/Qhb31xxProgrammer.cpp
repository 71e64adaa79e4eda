// The QHB31XX family's widget programmer.
#include <algorithm>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "src/HF2/hubservices/widgets/SsDisableDefaultBlock.h"
#include "src/HF2/hubservices/widgets/WidgetProgrammers.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"
#include "src/HF2/hubservices/widgets/WidgetSpecialRules.h"

using namespace WidgetProgram;
using WidgetRead::PortOf;

// The QHB31XX programmer's own names: each family's reader and programmer has rules of the same name.
namespace Qhb31xxProgram {
namespace {

constexpr const char* kLogName = "ServicesHelp::QHB31xx_program_widgets_values";
constexpr int kPorts = Qhb31xxPortModel::kPorts;
// Past these the values would shift out of their registers.
constexpr uint8_t kMaxUsb3Mapping = 4;
constexpr uint8_t kMaxUsb3Ports = 7;

// The port model of one pair, numbers as bytes; false for a refused value.
bool TakePortValue(Frame& f, Qhb31xxPortModel& m, const std::string& name, const std::string& text) {
    uint8_t* slot = nullptr;
    uint8_t limit = 0xFF;
    if (name == "numberofports") {
        slot = &m.numberOfPorts;
        m.numberOfPortsGiven = true;
    } else if (name == "usb3numberofports") {
        slot = &m.usb3NumberOfPorts;
        limit = kMaxUsb3Ports;
    } else if (name == "hceenable") {
        slot = &m.hceEnable;
    } else if (const int p = PortOf(name, "usb3port", "mapping", kPorts)) {
        slot = &m.usb3Mapping[p - 1];
        limit = kMaxUsb3Mapping;
    } else if (const int p = PortOf(name, "enableport", "", kPorts)) {
        slot = &m.enable[p - 1];
    } else if (const int p = PortOf(name, "usb3enableport", "", kPorts)) {
        slot = &m.usb3Enable[p - 1];
    } else if (const int p = PortOf(name, "nrdeviceport", "", kPorts)) {
        slot = &m.nonRemovable[p - 1];
    } else if (const int p = PortOf(name, "usb3nrdeviceport", "", kPorts)) {
        slot = &m.usb3NonRemovable[p - 1];
    } else {
        return true;
    }
    uint32_t v = 0;
    if (!f.Number(name, text, limit, v)) return false;
    *slot = static_cast<uint8_t>(v);
    return true;
}

bool FirstPass(Frame& f, Qhb31xxPortModel& m, WidgetStrings& strings, const std::vector<std::string>& names,
               const std::vector<std::string>& values) {
    for (size_t i = 0; i < names.size(); ++i)
        if (!Frame::TakeString(names[i], values[i], strings) && !TakePortValue(f, m, names[i], values[i])) return false;
    m.portsMatch = m.numberOfPorts == m.usb3NumberOfPorts && std::equal(m.enable, m.enable + kPorts, m.usb3Enable);
    if (names.empty()) m.portsMatch = true;
    return true;
}

// Without "numberofports" the USB 3 side is taken from the hub: ports with bit 5 of their per-port
// byte set are out (mapping 0), the others numbered in port order; the count is one more than the
// ports that are in.
bool DeriveUsb3Mapping(Frame& f, Qhb31xxPortModel& m) {
    uint8_t next = 1;
    for (int i = 0; i < kPorts; ++i) {
        uint8_t b = 0;
        if (!f.ReadByte(static_cast<uint16_t>(0x3C00 + 4 * i), b)) return false;
        m.usb3Mapping[i] = (b & 0x20) ? 0 : next++;
    }
    m.usb3NumberOfPorts = next;
    return true;
}

bool Given(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace
}  // namespace Qhb31xxProgram

bool ServicesHelp::QHB31xx_program_widgets_values(int hubIndex, const std::vector<std::string>& names,
                                                  const std::vector<std::string>& values,
                                                  const std::string& outputPath) {
    using namespace Qhb31xxProgram;
    Frame f(hubIndex, kLogName);
    if (!PairedLists(f, names, values)) return false;
    Qhb31xxPortModel ports;
    WidgetStrings strings;
    if (!FirstPass(f, ports, strings, names, values)) return false;
    if (!ports.numberOfPortsGiven && !DeriveUsb3Mapping(f, ports)) return false;
    if (!f.StringGroups(strings, true)) return false;

    // The OTP area decides once, before any port count is handled, whether it holds the default block.
    const bool portCounts = Given(names, "numberofports") || Given(names, "usb3numberofports");
    const bool fromRom = f.record().Flags() != 1;
    std::vector<uint8_t> defaultBlock;
    g_SsDisableBlockInOtp = 0;
    if (portCounts && fromRom) {
        if (!ReadSsDisableDefaultBlock(defaultBlock)) return f.Fail(HUB_ERR_FILE);
        if (!CheckOtpForDefaultBlock(f, defaultBlock)) return false;
    }

    const Frame::SpecialRule special = [&ports](Frame& fr, const std::string& name, const std::string& text) {
        return Qhb31xxSpecialWidget(fr, ports, name, text);
    };
    // usbvcd is the one 16-bit register written high byte first.
    const ByteOrderOf order = [](const std::string& name) {
        return name == "usbvcd" ? ByteOrder::HighFirst : ByteOrder::LowFirst;
    };
    if (!f.SecondPass(names, values, special, order) || !f.Finish(outputPath.c_str())) return false;
    if (g_SsDisableBlockInOtp == 0 && fromRom && ports.numberOfPortsGiven && !ports.portsMatch &&
        !PutDefaultBlockInFront(f, outputPath.c_str(), defaultBlock))
        return false;
    WriteLog(3, "otp config block generated successfully\n");
    return true;
}
