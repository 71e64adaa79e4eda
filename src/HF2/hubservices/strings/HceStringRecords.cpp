// The hub-controller strings as register edits: descriptors back to back from 0x4198, each string's
// index its place among them.
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
#include "src/HF2/hubservices/strings/StringEdits.h"
#include "src/HF2/hubservices/strings/StringRecords.h"

using namespace StringEdits;

namespace {
constexpr const char* kHceWidget[3] = {"hce_manufacturer", "hce_product", "hce_serial"};
constexpr const char* kIndexKey[3] = {"manufacturerDes", "productDes", "serialDes"};
constexpr const char* kHceWhat = "UpdateHceString";
}  // namespace

bool ServicesHelp::UpdateHceString(std::span<OtpConfigRecord> records, StringSettings& settings, int hubIndex,
                                   int& count) {
    const HubRecord* record =
        hubIndex >= 0 && hubIndex < 256 ? GetHubInstance()->GetHubRecord(static_cast<uint8_t>(hubIndex)) : nullptr;
    if (!record) return false;
    const int family = static_cast<int>(record->dwFamily);
    for (int i = 0; i < 3; ++i)
        if (settings.changed[i] == 1 && !Fits(Text(settings, i), kDescriptorChars, kHceWhat)) return false;
    EditList edits(records, count);
    const StringArea area{StringAreas::kHceDescriptors, StringAreas::HceDescriptorsEnd(record->dwFamily),
                          "the hub-controller string area"};
    uint32_t at = area.from;
    uint8_t place = 0;
    for (int i = 0; i < 3; ++i) {
        std::string& text = Text(settings, i);
        const bool changed = settings.changed[i] == 1;
        if (!changed) {
            if (!CurrentText(hubIndex, family, kHceWidget[i], text)) return false;
            if (!Fits(text, kDescriptorChars, kHceWhat)) return false;
        }
        // An empty string takes no place and no index; the others are numbered by their place, so
        // the index registers always name the descriptor that holds the string.
        const uint8_t index = text.empty() ? 0 : ++place;
        if (!edits.Write(Register(family, kIndexKey[i]).address, {index})) return false;
        if (text.empty()) continue;
        if (!area.Takes(kHceWhat, kHceWidget[i], text.size(), at, DescLength(text))) return false;
        // The manufacturer that stays is already where it belongs.
        if ((changed || i > 0) && !edits.Write(at, Desc(text))) return false;
        at += DescLength(text);
    }
    return true;
}
