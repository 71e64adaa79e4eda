// The USB 2.0 strings of every family, read back by the row of the family's string area.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

namespace WidgetRead {
namespace {

// The string widgets and the length widgets that place them hold these places in the name list.
const std::string_view kManufacturer = qhb6390_widgets[5];
const std::string_view kManufacturerLen = qhb6390_widgets[6];
const std::string_view kProduct = qhb6390_widgets[7];
const std::string_view kProductLen = qhb6390_widgets[8];
const std::string_view kSerial = qhb6390_widgets[9];

uint16_t Word(const ReadFrame& f, const StringAreas::Usb2StringArea& area) {
    return area.bigEndian ? f.Be16() : f.Le16();
}

// A length read to place a later string, as wide as the area's row says.
uint32_t PlacingLength(const ReadFrame& f, const StringAreas::Usb2StringArea& area) {
    return area.lengthWidth == 2 ? Word(f, area) : f.at(0);
}

bool Switched(ReadFrame& f, const StringAreas::Usb2StringArea& area, bool& on) {
    if (area.enable == StringAreas::Usb2StringSwitch::StringDesc) {
        const WidgetRegister sw = f.Lookup("stringdesc");
        if (!f.Read(sw.address, 2)) return false;
        on = (f.Le16() & sw.mask) != 0;
        return true;
    }
    if (!f.Read(f.Suffixed("enable").address, 1)) return false;
    on = f.at(0) != 0;
    return true;
}

// Where the string begins: behind the lengths of the strings before it, or at its own offset.
bool Start(ReadFrame& f, const StringAreas::Usb2StringArea& area, uint16_t lengthAt, uint32_t& start) {
    if (area.start == 0) {
        if (!f.ReadQuiet(lengthAt, 2)) return AddressFailed(lengthAt, true);
        const uint16_t offsetAt = f.Suffixed("offset").address;
        if (!f.ReadQuiet(offsetAt, 2)) return AddressFailed(offsetAt, true);
        start = Word(f, area);
        return true;
    }
    start = area.start;
    if (f.name() == kManufacturer) return true;
    const uint16_t mAt = f.Lookup(kManufacturerLen).address;
    if (!f.ReadQuiet(mAt, area.lengthWidth)) {
        if (f.name() == kProduct) return AddressFailed(mAt, true);
        WriteLog(1, "read_widget_values() : Addr : %04x,  %04x XDATA Read Failed;", mAt, mAt);
        return false;
    }
    uint32_t before = PlacingLength(f, area);
    if (f.name() == kSerial) {
        const uint16_t pAt = f.Lookup(kProductLen).address;
        if (!f.ReadQuiet(pAt, area.lengthWidth)) return AddressFailed(pAt);
        before += PlacingLength(f, area);
    }
    start = (start + (area.descriptors ? 1 : 2) * before) & 0xFFFF;
    return true;
}

}  // namespace

bool Usb2StringValue(ReadFrame& f, const StringAreas::Usb2StringArea& area, std::string& value) {
    bool on = false;
    if (!Switched(f, area, on)) return false;
    if (!on) {
        value.clear();
        return true;
    }
    const WidgetRegister len = f.Suffixed("len");
    if (!f.ReadQuiet(len.address, 2)) return AddressFailed(len.address);
    const uint32_t n = Word(f, area) & len.mask;
    if (n == 0) {
        value.clear();
        return true;
    }
    uint32_t start = 0;
    if (!Start(f, area, len.address, start)) return false;
    // The masked length is what decides; more than the buffer holds is refused.
    const uint32_t bytes = area.descriptors ? n : 2 * n;
    if (!f.ReadQuiet(start, bytes)) return AddressFailed(start);
    value = LowBytes(f.data(), area.descriptors ? 2 : 0, bytes);
    return true;
}

}  // namespace WidgetRead
