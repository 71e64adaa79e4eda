/*
 * Reads one hub-controller string from XDATA by walking the descriptors from the language ID
 * onward. Each length byte places the next descriptor, so the earlier ones have to be read first.
 * The string's index register sets how many steps the walk takes.
 */
#include "src/HF2/hubservices/strings/UdcString.h"

#include <cstdio>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/strings/StringAreas.h"

namespace {
bool Failed() {
    WriteLog(1, "Failed : %s", "ServicesHelp::UpdateUDCString");
    return false;
}
}  // namespace

bool ServicesHelp::UpdateUDCString(int hubIndex, const std::string& name, std::string& value) {
    CHubClassVirtual* hub = GetHubInstance();
    const uint8_t index = static_cast<uint8_t>(hubIndex);
    const HubRecord* record = hub->GetHubRecord(index);
    if (!record) return Failed();
    const bool language = name == "hce_languageid";
    uint8_t wanted = 0;
    if (!language) {
        // Names other than the manufacturer's and product's are read as the serial.
        const int slot = name == "hce_manufacturer" ? StringAreas::kManufacturer
                         : name == "hce_product"    ? StringAreas::kProduct
                                                    : StringAreas::kSerial;
        if (!hub->XDataRead(index, StringAreas::HceIndexRegister(record->dwFamily, slot), &wanted, 1, nullptr))
            return Failed();
    }
    const uint8_t stringIndex = wanted;
    uint32_t at = StringAreas::kHceLanguageDescriptor;
    for (;;) {
        uint8_t length = 0;
        // A descriptor ending exactly at the top of XDATA leaves at = 0x10000, which the 16-bit
        // cast would turn into address 0.
        if (at > 0xFFFF || !hub->XDataRead(index, static_cast<uint16_t>(at), &length, 1, nullptr)) return Failed();
        // No descriptor can be shorter than its two header bytes: the descriptors end here.
        if (length < 2) {
            value.clear();
            return true;
        }
        const uint32_t textAt = at + 2;
        const uint32_t textLength = length - 2u;
        if (textAt + textLength > 0x10000) return Failed();
        // A length byte allows at most 253 text bytes, so the buffer suffices; the zeros make a
        // language descriptor without text read as 0.
        uint8_t text[256] = {};
        if (textLength > 0 &&
            !hub->XDataRead(index, static_cast<uint16_t>(textAt), text, static_cast<uint16_t>(textLength), nullptr))
            return Failed();
        at = textAt + textLength;
        if (language) {
            char number[16];
            // Low byte first: 09 04 gives "1033".
            std::snprintf(number, sizeof number, "%d", text[0] + 256 * text[1]);
            value = number;
            return true;
        }
        value.clear();
        if (stringIndex == 0) return true;
        // Only the low byte of each UTF-16 unit is kept.
        for (uint32_t k = 0; k < textLength; k += 2) value.push_back(static_cast<char>(text[k]));
        // Index 2 passes descriptors 0 and 1 and returns at descriptor 2, each pass replacing the
        // text before it.
        if (wanted == 0) return true;
        --wanted;
    }
}
