// The USB 2.0 hub strings as register edits, by the string area of the hub's family.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/strings/StringEdits.h"
#include "src/HF2/hubservices/strings/StringRecords.h"

using namespace StringEdits;

namespace {

// Slots 0, 1 and 2 are manufacturer, product and serial in these tables and in the changed and
// knownLength arrays. The strings also lie in the area in this order, so a change in one slot can
// shift the slots behind it.
constexpr const char* kHubWidget[3] = {"manufacturer", "product", "serial"};
constexpr const char* kLengthKey[3] = {"manufacturerlen", "productlen", "seriallen"};
constexpr const char* kOffsetKey[3] = {"manufactureroffset", "productoffset", "serialoffset"};
constexpr const char* kHubWhat = "UpdateHubString";

bool Qhb6390ReadFailed(uint16_t address) {
    WriteLog(3, "UpdateHubString(),Addr : %04x XDATA Read Failed;", address);
    return false;
}

bool ReadFailed() {
    WriteLog(1, "Failed : %s", "ServicesHelp::UpdateHubString");
    return false;
}

// The string-descriptor switch: set while any of the strings has text, cleared when all are empty.
bool SwitchEdit(int family, const StringSettings& s, EditList& edits) {
    // With no slot marked as changed, the switch keeps the state it has on the hub.
    if (s.changed[0] != 1 && s.changed[1] != 1 && s.changed[2] != 1) return true;
    const WidgetRegister sw = Register(family, "stringdesc");
    const bool any = !s.manufacturer.empty() || !s.product.empty() || !s.serial.empty();
    return edits.PutAtCount(sw.address, sw.mask, any ? OTP_MODE_SET_BITS : OTP_MODE_CLEAR_BITS,
                            static_cast<uint8_t>(sw.mask));
}

// Whether a string behind slot i is written, and so placed by where the strings up to i end.
bool Later(const StringSettings& s, int i) {
    for (int k = i + 1; k < 3; ++k)
        if (s.changed[k] == 1) return true;
    return false;
}

// Characters back to back from 0x3016, one count byte per string.
bool Qhb6390(StringSettings& s, int hubIndex, EditList& edits) {
    const int family = HUB_FAMILY_QHB6390;
    const StringArea area{StringAreas::kQhb6390Characters, StringAreas::kQhb6390CharactersEnd, "the hub's string area"};
    // The running end of the strings handled so far, and so the start of the next one. A
    // manufacturer "Acme" takes 8 bytes from 0x3016, its count register gets 4, and the product
    // starts at 0x301E.
    uint32_t at = area.from;
    for (int i = 0; i < 3; ++i) {
        const uint16_t lengthAt = Register(family, kLengthKey[i]).address;
        uint8_t c = 0;
        if (!ReadPlacement(hubIndex, lengthAt, {&c, 1})) return Qhb6390ReadFailed(lengthAt);
        std::string& text = Text(s, i);
        if (s.changed[i] == 1) {
            const auto chars = Utf16(text);
            if (!area.Takes(kHubWhat, kHubWidget[i], text.size(), at, static_cast<uint32_t>(chars.size())))
                return false;
            if (!edits.Write(at, chars)) return false;
            at += chars.size();
            if (!edits.Write(lengthAt, {static_cast<uint8_t>(text.size())})) return false;
        } else if (i == 0) {
            // A known length takes precedence over the count read from the hub. The count is in
            // characters, hence the doubling when the address advances.
            if (s.knownLength[0] != 0) c = static_cast<uint8_t>(s.knownLength[0]);
            if (!CurrentText(hubIndex, family, kHubWidget[0], text)) return false;
            // The old extent matters only when a string behind it is written, so a bad count is no
            // reason to refuse otherwise.
            if (Later(s, i) && !area.Keeps(kHubWhat, kHubWidget[0], at, 2u * c)) return false;
            at += 2u * c;
        } else if (s.changed[i - 1] == 1 && c != 0 && s.knownLength[0] == 0) {
            // The string behind a changed one moves with it.
            if (!CurrentText(hubIndex, family, kHubWidget[i], text)) return false;
            // UpdateHubString checked the lengths of changed strings only; this text came from the
            // hub and is checked here before it is placed.
            if (!Fits(text, kQhb6390Chars, kHubWhat)) return false;
            const auto chars = Utf16(text);
            if (!area.Takes(kHubWhat, kHubWidget[i], text.size(), at, static_cast<uint32_t>(chars.size())))
                return false;
            // Only the characters are written at the new address. The count register is left
            // alone, as moving the string does not change its length.
            if (!edits.Write(at, chars)) return false;
            at += chars.size();
            // Marks the product as changed so that the serial behind it meets the same condition
            // in the next round and moves too.
            if (i == 1) s.changed[1] = 1;
        } else if (i == 1) {
            if (s.knownLength[1] != 0) c = static_cast<uint8_t>(s.knownLength[1]);
            if (Later(s, i) && !area.Keeps(kHubWhat, kHubWidget[1], at, 2u * c)) return false;
            at += 2u * c;
        }
    }
    return SwitchEdit(family, s, edits);
}

// A descriptor at address at for string slot i: its length and offset registers and the descriptor.
bool PlaceDescriptor(int family, int i, const std::string& text, uint32_t at, EditList& edits) {
    // Both registers are two bytes, high byte first: a descriptor at 0x4329 gets the offset bytes
    // 0x43 and 0x29. The chain stops at the first edit that is refused.
    return edits.Write(Register(family, kLengthKey[i]).address, {0x00, DescLength(text)}) &&
           edits.Write(Register(family, kOffsetKey[i]).address,
                       {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)}) &&
           edits.Write(at, Desc(text));
}

// Two bytes, big-endian, of a register that places strings; false (logged) when not read.
bool ReadWord(int hubIndex, uint16_t address, uint32_t& value) {
    uint8_t bytes[2] = {};
    if (!ReadPlacement(hubIndex, address, bytes)) return ReadFailed();
    value = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

// Descriptors back to back from 0x4329, each with its entry, index, length and offset.
bool Qhb31xxQhb32xx(int family, StringSettings& s, int hubIndex, EditList& edits) {
    const StringArea area{StringAreas::kUsb2Descriptors, StringAreas::kUsb2DescriptorsEnd, "the hub's string area"};
    // Only the manufacturer and the product have such a flag, so the serial is excluded by i < 2
    // below. The flags are globals reached by pointer and are cleared once used, so that they do
    // not carry over to a later call.
    int* keep[2] = {&g_KeepManufacturer, &g_KeepProduct};
    uint32_t at = area.from;
    for (int i = 0; i < 3; ++i) {
        const uint16_t lengthAt = Register(family, kLengthKey[i]).address;
        uint32_t c = 0;
        // Read for changed slots as well, so an unreadable length register ends the update even
        // where the string would be replaced.
        if (!ReadWord(hubIndex, lengthAt, c)) return false;
        std::string& text = Text(s, i);
        if (s.changed[i] == 1 && i < 2 && *keep[i] == 1) {
            // The existing block's edits for this string are kept: only its place is taken.
            if (!area.Takes(kHubWhat, kHubWidget[i], text.size(), at, DescLength(text))) return false;
            at += DescLength(text);
            *keep[i] = 0;
        } else if (s.changed[i] == 1) {
            if (!area.Takes(kHubWhat, kHubWidget[i], text.size(), at, DescLength(text))) return false;
            // The entry gets type bytes 0x07, 0x08 or 0x09 by slot, and the index register 1, 2 or
            // 3. An empty string gets index 0, but its descriptor is still placed and takes room.
            const uint16_t entry = StringAreas::kUsb2Entry[i];
            if (!edits.Write(entry, {0x01, static_cast<uint8_t>(0x07 + i)}) ||
                !edits.Write(StringAreas::kUsb2IndexRegister[i], {static_cast<uint8_t>(text.empty() ? 0 : i + 1)}) ||
                !PlaceDescriptor(family, i, text, at, edits))
                return false;
            at += DescLength(text);
        } else if (i == 0) {
            if (family == HUB_FAMILY_QHB32XX) {
                // The product keeps its place wherever the manufacturer ends.
                if (!ReadWord(hubIndex, Register(family, "productoffset").address, at)) return false;
                // Later descriptors would be written from this offset, so it must lie in the area.
                // An offset equal to area.end passes here, and Takes then judges each string
                // placed behind it.
                if (Later(s, i) && (at < area.from || at > area.end))
                    return Refuse(kHubWhat, StringPrintf("the product offset reads %04x, outside %s", at, area.name));
            } else {
                // Here the length counts the bytes of the whole descriptor, so it is added without
                // the doubling used for the QHB6390.
                if (s.knownLength[0] != 0) c = static_cast<uint32_t>(s.knownLength[0]);
                if (!CurrentText(hubIndex, family, kHubWidget[0], text)) return false;
                if (Later(s, i) && !area.Keeps(kHubWhat, kHubWidget[0], at, c)) return false;
                at += c;
            }
        } else if (s.changed[i - 1] == 1 && s.knownLength[0] == 0) {
            // A manufacturer descriptor growing from 10 to 14 bytes moves the product from 0x4333
            // to 0x4337. Its length, offset and descriptor are written anew, while its entry and
            // index stay as they are.
            if (!CurrentText(hubIndex, family, kHubWidget[i], text)) return false;
            if (!Fits(text, kDescriptorChars, kHubWhat)) return false;
            if (!area.Takes(kHubWhat, kHubWidget[i], text.size(), at, DescLength(text))) return false;
            if (!PlaceDescriptor(family, i, text, at, edits)) return false;
            at += DescLength(text);
            // Passes the move on to the serial, which tests the slot before it.
            if (i == 1) s.changed[1] = 1;
        } else if (i == 1) {
            // The product stays in place, and its length only tells where a changed serial has to
            // start.
            const uint32_t length = s.knownLength[1] != 0 ? static_cast<uint32_t>(s.knownLength[1]) : c;
            if (Later(s, i) && !area.Keeps(kHubWhat, kHubWidget[1], at, length)) return false;
            at += length;
        }
    }
    return SwitchEdit(family, s, edits);
}

}  // namespace

// Checks the hub and the new texts, then lets the routine for the family walk the three slots and
// turn them into edits. The settings are working state as well as input: texts of unchanged
// strings may be read into them, and a product that had to move is marked as changed.
bool ServicesHelp::UpdateHubString(std::span<OtpConfigRecord> records, StringSettings& settings, int hubIndex,
                                   int& count) {
    const HubRecord* record =
        hubIndex >= 0 && hubIndex < 256 ? GetHubInstance()->GetHubRecord(static_cast<uint8_t>(hubIndex)) : nullptr;
    if (!record) return ReadFailed();
    const int family = static_cast<int>(record->dwFamily);
    if (family != HUB_FAMILY_QHB6390 && family != HUB_FAMILY_QHB31XX && family != HUB_FAMILY_QHB32XX) {
        WriteLog(1, "UpdateHubString : hub index %d has no USB 2.0 string area", hubIndex);
        return false;
    }
    const size_t limit = family == HUB_FAMILY_QHB6390 ? kQhb6390Chars : kDescriptorChars;
    // Runs before the edit list is set up, so a text that is too long is refused before the first
    // edit.
    for (int i = 0; i < 3; ++i)
        if (settings.changed[i] == 1 && !Fits(Text(settings, i), limit, kHubWhat)) return false;
    EditList edits(records, count);
    if (family == HUB_FAMILY_QHB6390) return Qhb6390(settings, hubIndex, edits);
    return Qhb31xxQhb32xx(family, settings, hubIndex, edits);
}
