/*
 * Fetches an adapter's boot configuration from EEPROM or OTP into the record's image and turns
 * named values in it into text. VerifyWidgetValues joins what VerifyWidgetItems lists; that one
 * checks that the adapter can be reached, splits the name list and calls get_widgets_values, which
 * reads the device once and then looks up each name in the image through get_widgets_value.
 * Reading and lookup share the record: bootMemory, otpConfigInUse and eepromSize decide both which
 * bytes are fetched and how they are viewed, so they must be settled before a call and the two
 * choices must stay in step.
 */
#include "src/HF2/QEN1200/programming/LanValueReadBack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/QEN1200/lan/LanServiceChecks.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextNumbers.h"

namespace {

// A byte address in the OTP. Configuration pointers count 16-bit words, so this is word 128, the
// pointer base LanBootImageView gives for this configuration.
constexpr uint16_t kSecondConfigurationStart = 0x100;
constexpr uint16_t kSecondConfigurationBytes = 256;

bool SecondConfiguration(const LanAdapterRecord& record) {
    return record.bootMemory == LAN_MEMORY_OTP && record.otpConfigInUse == 2;
}

// A 256-byte EEPROM has nothing past its end to read; any other size is read as 512 bytes.
uint16_t EepromReadLength(const LanAdapterRecord& record) { return record.eepromSize == 256 ? 256 : 512; }

// The record names no configuration to read.
constexpr uint32_t kNothingToRead = UINT32_MAX;

// The read's code (0: read), or kNothingToRead.
uint32_t ReadConfigurationBack(LanContext& context, uint32_t index, LanAdapterRecord& record) {
    // Each of these reads lands at the start of record.image, over whatever image the record held
    // before.
    if (record.bootMemory == LAN_MEMORY_EEPROM)
        return eeprom_read_block(context, index, 0, EepromReadLength(record), record.image.data());
    if (record.bootMemory != LAN_MEMORY_OTP) return kNothingToRead;
    if (record.otpConfigInUse == 1) return lan_otp_read(context, index, 0, kLanOtpSize, record.image.data());
    // OTP byte 0x100 becomes image byte 0, so fixed offsets are the same as in a first
    // configuration and only the pointers need a base.
    if (record.otpConfigInUse == 2)
        return lan_otp_read(context, index, kSecondConfigurationStart, kSecondConfigurationBytes, record.image.data());
    return kNothingToRead;
}

bool IsConfigFlagsName(const std::string& name) { return name.rfind("eepromconfigflag", 0) == 0; }

std::string ItemText(const std::string& name, const LanValueText& value) {
    if (!value) return "NULL";
    if (IsLanStringValueName(name)) return value->empty() ? "NULL" : *value;
    // Flag texts are hexadecimal even without a prefix, other numbers go by their prefix: "10"
    // gives 0x10 for a flags name and 0xa for another.
    const uint32_t number = IsConfigFlagsName(name) ? Strtoul32(value->c_str(), nullptr, 16)
                                                    : static_cast<uint32_t>(std::strtoll(value->c_str(), nullptr, 0));
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", number);
    return text;
}

// Each piece followed by a "," is a name.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    // ",a,b" gives an empty name and "a"; the "b" is dropped because no comma follows it.
    for (size_t from = 0, comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1)
        names.push_back(list.substr(from, comma - from));
    return names;
}

}  // namespace

LanImageView LanBootImageView(const LanAdapterRecord& record) {
    const std::span<const uint8_t> image(record.image);
    // Pointers count from the start of the whole OTP, but this image starts at OTP byte 256:
    // pointer 177 means OTP byte 354, which is image byte 2 * (177 - 128) = 98.
    if (SecondConfiguration(record)) return {image.first(kSecondConfigurationBytes), 128};
    if (record.bootMemory == LAN_MEMORY_EEPROM) return {image.first(EepromReadLength(record)), 0};
    return {image.first(kLanOtpSize), 0};
}

bool get_widgets_values(LanContext& context, uint32_t index, const std::vector<std::string>& names,
                        std::vector<LanValueText>& values, uint32_t* readFailure) {
    WriteLog(3, "get_widgets_values() : serviced by iterating through get_widgets_value");
    if (readFailure) *readFailure = 0;
    if (index >= kLanAdapterTableSize) return false;
    LanAdapterRecord& record = context.adapters[index];
    if (record.family != kLanFamilySupported) return false;
    // The kNothingToRead marker is no device code, so it must not reach lastError or *readFailure.
    if (const uint32_t read = ReadConfigurationBack(context, index, record); read != 0) {
        if (read != kNothingToRead) {
            record.lastError = read;
            if (readFailure) *readFailure = read;
        }
        return false;
    }
    // Appends without clearing, so a caller that pairs values with names by position must pass an
    // empty vector.
    for (const std::string& name : names) values.push_back(get_widgets_value(context, index, name));
    return !names.empty();
}

LanValueText get_widgets_value(LanContext& context, uint32_t index, const std::string& name) {
    if (index >= kLanAdapterTableSize) return std::nullopt;
    return read_value_by_name(context.valueTable, LanBootImageView(context.adapters[index]), name);
}

bool VerifyWidgetItems(LanContext& context, uint32_t index, const std::string& nameList,
                       std::vector<std::string>& items, uint32_t* readFailure) {
    items.clear();
    if (readFailure) *readFailure = 0;
    // An index past the adapter table has no record whose lastError could be reported, so it gets
    // QEN1200_ERROR_DEVICE_NOT_FOUND instead.
    if (!LanServiceReaches(
            context, index, "VerifyWidgetValues Failed : Invalid Driver handle",
            "VerifyWidgetValues Failed : Invalid lan adapter index %d,Total lan adapters were found %d")) {
        // No adapter to read from at all.
        if (readFailure)
            *readFailure = index < kLanAdapterTableSize ? context.adapters[index].lastError
                                                        : static_cast<uint32_t>(QEN1200_ERROR_DEVICE_NOT_FOUND);
        return false;
    }
    WriteLog(3, "VerifyWidgetValues : lan index %d", static_cast<int>(index));
    const std::vector<std::string> names = SplitNames(nameList);
    std::vector<LanValueText> values;
    if (!get_widgets_values(context, index, names, values, readFailure)) {
        WriteLog(0, "VerifyWidgetValues : Failed hub index %d", static_cast<int>(index));
        return false;
    }
    // values started empty and got one entry per name, so the same position in both vectors
    // belongs together.
    for (size_t i = 0; i < names.size(); ++i) items.push_back(ItemText(names[i], values[i]));
    WriteLog(0, "VerifyWidgetValues : Passed, lan index %d", static_cast<int>(index));
    return true;
}

bool VerifyWidgetValues(LanContext& context, uint32_t index, const std::string& nameList, std::string& result) {
    result.clear();
    std::vector<std::string> items;
    if (!VerifyWidgetItems(context, index, nameList, items)) return false;
    for (const std::string& item : items) result += item + ",";
    return true;
}
