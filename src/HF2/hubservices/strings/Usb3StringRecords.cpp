// The USB 3 strings as register edits: each descriptor on a multiple of 4 from 0x4400 + the
// manufacturer's address, its size and address in the family's table.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/strings/StringEdits.h"
#include "src/HF2/hubservices/strings/StringRecords.h"

using namespace StringEdits;

namespace {

constexpr const char* kUsb3Widget[3] = {"usb3manufacturer", "usb3product", "usb3serial"};
constexpr const char* kUsb3What = "UpdateUsb3String";

// Rounds up to a multiple of 4, so 0x445E becomes 0x4460. A result past 0xFFFF wraps to a low
// address, which Usb3DescriptorFits refuses as below kUsb3Base.
uint32_t Align4(uint32_t x) { return ((x + 3) & ~3u) & 0xFFFF; }

uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }

// Address and size registers and the descriptor; the enable register only for a changed string.
bool Place(int family, int i, const std::string& text, uint32_t at, bool withIndex, EditList& edits) {
    const std::string name = kUsb3Widget[i];
    // Tested before the first Write, so a string that does not fit leaves none of its own edits in
    // the list.
    if (!StringAreas::Usb3DescriptorFits(static_cast<uint32_t>(family), at, DescLength(text)))
        return Refuse(kUsb3What, StringPrintf("%s of %d characters at %04x does not fit the hub's USB 3 string area",
                                              kUsb3Widget[i], static_cast<int>(text.size()), at));
    // The table holds addresses relative to 0x4400: a descriptor at 0x4454 is stored as 54 00.
    const uint32_t offset = (at - StringAreas::kUsb3Base) & 0xFFFF;
    if (!edits.Write(Register(family, name + "addr").address, {Lo(offset), Hi(offset)})) return false;
    if (withIndex) {
        // An empty text gets index 0, yet its bare header 02 03 is still written and takes up
        // space.
        const uint8_t index = text.empty() ? 0 : StringAreas::Usb3StringIndex(static_cast<uint32_t>(family), i);
        if (!edits.Write(Register(family, name + "enable").address, {index})) return false;
    }
    // The size's high byte can be 0 because callers cap texts at 126 characters, 254 bytes.
    const uint8_t length = DescLength(text);
    return edits.Write(Register(family, name + "size").address, {length, 0x00}) && edits.Write(at, Desc(text));
}

}  // namespace

// Lays the strings out in one pass, with at as the running address: each string, written, kept or
// left alone, moves it on for the next. Only the manufacturer's address comes from the hub; the
// later ones follow from the lengths.
bool ServicesHelp::UpdateUsb3String(std::span<OtpConfigRecord> records, StringSettings& settings, int hubIndex,
                                    int& count) {
    // The range is checked before the cast, which would turn index 256 into hub 0.
    const HubRecord* record =
        hubIndex >= 0 && hubIndex < 256 ? GetHubInstance()->GetHubRecord(static_cast<uint8_t>(hubIndex)) : nullptr;
    if (!record) return false;
    const int family = static_cast<int>(record->dwFamily);
    if (family != HUB_FAMILY_QHB31XX && family != HUB_FAMILY_QHB32XX) {
        WriteLog(1, "UpdateUsb3String : hub index %d has no USB 3 strings", hubIndex);
        return false;
    }
    // All changed texts are checked before the hub's table is read, so an overlong one leaves the
    // list untouched.
    for (int i = 0; i < 3; ++i)
        if (settings.changed[i] == 1 && !Fits(Text(settings, i), kDescriptorChars, kUsb3What)) return false;
    // The hub's own table: sizes at bytes 0-1, 4-5, 8-9, the manufacturer's address at bytes 2-3.
    const uint16_t tableAt = StringAreas::Usb3SizeRegister(static_cast<uint32_t>(family), 0);
    uint8_t table[12] = {};
    if (!ReadPlacement(hubIndex, tableAt, table)) {
        WriteLog(3, "UpdateHubString(),Addr : %04x XDATA Read Failed;", tableAt);
        return false;
    }
    auto le = [&](int k) { return static_cast<uint32_t>(table[k] | table[k + 1] << 8); };
    int* keep[2] = {&g_KeepUsb3Manufacturer, &g_KeepUsb3Product};
    EditList edits(records, count);
    uint32_t at = (StringAreas::kUsb3Base + le(2)) & 0xFFFF;
    for (int i = 0; i < 3; ++i) {
        const std::string& text = Text(settings, i);
        if (settings.changed[i] == 1 && i < 2 && *keep[i] == 1) {
            // A kept string gets no edit, but its length still places the next one. Clearing the
            // mark limits it to this one use.
            at = Align4(at + DescLength(text));
            *keep[i] = 0;
        } else if (settings.changed[i] == 1) {
            if (!Place(family, i, text, at, true, edits)) return false;
            // Four characters at 0x4454 take 10 bytes and end at 0x445E, so the next descriptor
            // starts at 0x4460.
            at = Align4(at + DescLength(text));
        } else if (i > 0 && settings.changed[i - 1] == 1 && settings.knownLength[0] == 0) {
            // The string behind a changed one moves with it; the settings keep their own text.
            std::string current;
            // Read from the hub because the settings' text for an unchanged string need not be
            // what the hub holds.
            if (!CurrentText(hubIndex, family, kUsb3Widget[i], current)) return false;
            if (!Fits(current, kDescriptorChars, kUsb3What)) return false;
            if (!Place(family, i, current, at, false, edits)) return false;
            at = Align4(at + DescLength(current));
            // A moved product counts as changed, so the next pass moves the serial too. The caller
            // sees this mark in its settings.
            if (i == 1) settings.changed[1] = 1;
        } else if (i < 2) {
            // An unchanged string stays in place and only its size counts. A length known from the
            // configuration block goes before the hub's table, where the product's size is at
            // bytes 4-5.
            const uint32_t s =
                settings.knownLength[i] != 0 ? static_cast<uint32_t>(settings.knownLength[i]) : le(4 * i);
            at = Align4(at + s);
        }
    }
    return true;
}
