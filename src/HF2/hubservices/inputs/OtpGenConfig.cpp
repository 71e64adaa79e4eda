/*
 * Turns the keys of one ini section into OTP edit records. ReadOtpGenConfig first asks the profile
 * API for the section's key names, then fetches each value, takes the write mode from the key's
 * prefix and the address from the rest of the key, and lets ParseBytes split the value into data
 * bytes. Records go into the caller's span in list order, and index moves on only once a record is
 * complete, so after a failure it stands just past the last finished one.
 */
#include "src/HF2/hubservices/inputs/OtpGenConfig.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubservices/ServiceHelpers.h"

namespace {

constexpr char kSection[] = "OTPGEN_CONFIG";
// Handed to the profile API as the default text, so getting it back means nothing was found; a
// value spelled EMPTY in the file looks the same.
constexpr char kMissing[] = "EMPTY";
constexpr DWORD kTextSize = 16384;

struct KeyForm {
    const char* prefix;
    OtpWriteMode mode;
};
constexpr KeyForm kKeyForms[] = {
    {"XWRE_", OTP_MODE_WRITE},
    {"XSET_", OTP_MODE_SET_BITS},
    {"XCLR_", OTP_MODE_CLEAR_BITS},
};

// The match is case-sensitive: "xwre_3000" finds no form.
const KeyForm* FindKeyForm(std::string_view key) {
    for (const KeyForm& form : kKeyForms)
        if (key.substr(0, std::strlen(form.prefix)) == form.prefix) return &form;
    return nullptr;
}

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// The value's bytes, or false (logged) when a token is not hexadecimal or there are too many.
bool ParseBytes(const char* key, std::string_view value, std::vector<uint8_t>& bytes) {
    size_t pos = 0;
    while (pos < value.size()) {
        if (IsSeparator(value[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < value.size() && !IsSeparator(value[end])) ++end;
        const std::string token(value.substr(pos, end - pos));
        pos = end;
        const auto number = ParseHexNumber(token);
        if (!number) {
            WriteLog(1, "Error: Invalid data byte %s for the key %s\n", token.c_str(), key);
            return false;
        }
        // Tested before the push, so bytes never outgrows a record's data, which the later memcpy
        // into r.data relies on.
        if (bytes.size() == static_cast<size_t>(kOtpRecordDataSize)) {
            WriteLog(1, "Error: the key %s has more than %d data bytes\n", key, kOtpRecordDataSize);
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(*number & 0xFF));
    }
    return true;
}

}  // namespace

bool ReadOtpGenConfig(const char* iniPath, int& index, std::span<OtpConfigRecord> records) {
    if (!iniPath) iniPath = "";
    std::vector<char> keys(kTextSize, '\0');
    // With a null key name the API returns the names of all keys, each ended by a NUL and the list
    // by one more; the loop below steps by strlen + 1 and stops at that empty name.
    const DWORD listLength = GetPrivateProfileStringA(kSection, nullptr, kMissing, keys.data(), kTextSize, iniPath);
    if (std::strcmp(keys.data(), kMissing) == 0) {
        WriteLog(1, "Error: %s file not found or %s section not found in the ini file.\n", iniPath, kSection);
        return false;
    }
    // A list that filled the buffer may have been cut; keys would be lost without a word.
    if (listLength >= kTextSize - 2) {
        WriteLog(1, "Error: %s section of %s is too long to read\n", kSection, iniPath);
        return false;
    }
    std::vector<char> value(kTextSize, '\0');
    for (const char* key = keys.data(); *key; key += std::strlen(key) + 1) {
        const DWORD valueLength = GetPrivateProfileStringA(kSection, key, kMissing, value.data(), kTextSize, iniPath);
        // A cut single value is reported as the buffer size less 1, here 16383, where a cut key
        // list gives 16382.
        if (valueLength >= kTextSize - 1) {
            WriteLog(1, "Error: the value of the key %s is too long to read\n", key);
            return false;
        }
        // Passed over before the key's form is examined, so an unknown key without a value is no
        // error.
        if (value[0] == '\0' || std::strcmp(value.data(), kMissing) == 0) continue;

        const KeyForm* form = FindKeyForm(key);
        const auto address =
            form ? ParseHexNumber(std::string_view(key).substr(std::strlen(form->prefix))) : std::nullopt;
        if (!address) {
            WriteLog(1, "Error: Invalid Key section encounterd %s\n", key);
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!ParseBytes(key, value.data(), bytes)) return false;
        if (index < 0 || static_cast<size_t>(index) >= records.size()) {
            WriteLog(1, "Error: no room for the key %s, the edit list holds %zu records\n", key, records.size());
            return false;
        }
        // XSET_411d=04 gives address 0x411d, mode OTP_MODE_SET_BITS, count 1 and first data byte
        // 0x04. A value of separators alone gives a record with count 0.
        OtpConfigRecord& r = records[static_cast<size_t>(index)];
        r.address = static_cast<uint16_t>(*address & 0xFFFF);
        r.mode = form->mode;
        r.count = static_cast<uint16_t>(bytes.size());
        if (!bytes.empty()) std::memcpy(r.data, bytes.data(), bytes.size());
        ++index;
    }
    return true;
}
