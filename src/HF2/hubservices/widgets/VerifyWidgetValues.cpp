/*
 * Turns a comma-separated list of widget names into a text of their values read from an opened
 * hub, in the same order. The names are split, handed to get_widgets_values in one call, and each
 * value is then put into text or hexadecimal form by IsTextItem and NumberOf. The caller's output
 * is filled only after the whole read succeeded, while a failed read leaves a code in the hub's
 * record.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/WidgetReaders.h"

namespace {

// The string widgets of the verification; every other name is verified as a number.
bool IsTextItem(const std::string& name) {
    for (const char* text : {"manufacturer", "product", "serial", "hce_manufacturer", "hce_product", "usb3manufacturer",
                             "usb3product", "usb3serial"})
        if (name == text) return true;
    return false;
}

// The value as a signed 32-bit number with automatic base, held to the 32-bit range.
int32_t NumberOf(const std::string& value) {
    // Base 0 lets the prefix decide: "0x10" gives 16, "010" is octal and gives 8, and text without
    // a leading number gives 0. Larger input is clamped, so "4294967295" becomes 0x7fffffff.
    errno = 0;
    const long long v = std::strtoll(value.c_str(), nullptr, 0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

bool L3Services::VerifyWidgetValues(const std::string& names, std::string& out, uint32_t index) {
    if (!ValidIndex(index, "VerifyWidgetValues")) return false;
    HubRecord* record = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    // Without a record there is nowhere to keep an error code, so that case is only logged. Both
    // returns above the clear leave the caller's old text in out.
    if (!record || record->dwState != HUB_STATE_OPENED) {
        WriteLog(0, "VerifyWidgetValues : hub index %d, Device was not opened", static_cast<int>(index));
        if (record) record->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
        return false;
    }
    WriteLog(3, "VerifyWidgetValues : hub index %d", static_cast<int>(index));
    out.clear();
    // A family without a reader has nothing to verify with.
    if (!WidgetReaderFor(static_cast<int>(record->dwFamily))) {
        WriteLog(0, "VerifyWidgetValues : hub index %d, no widget reader for this hub", static_cast<int>(index));
        record->dwLastError = HUB_ERR_UNSUPPORTED;
        return false;
    }
    std::vector<std::string> list;
    // A name counts only when a comma follows it: "a,b," gives two names, "a,b" only the first.
    for (size_t from = 0, comma; (comma = names.find(',', from)) != std::string::npos; from = comma + 1)
        list.push_back(names.substr(from, comma - from));
    std::vector<std::string> values;
    record->dwLastError = HUB_SUCCESS;
    // The size check also guards the loop below, which indexes values by positions of list.
    if (!get_widgets_values(values, list, index) || values.size() != list.size()) {
        WriteLog(0, "VerifyWidgetValues : Failed hub index %d", static_cast<int>(index));
        // "Nothing read" is no verify: a failure always leaves a code.
        if (record->dwLastError == HUB_SUCCESS) record->dwLastError = HUB_ERR_UNSUPPORTED;
        return false;
    }
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (IsTextItem(list[i])) {
            text += values[i].empty() ? std::string("NULL") : values[i];
        } else {
            // The longest result is "0x" with eight digits and the terminator, 11 bytes. A value
            // of "-1" prints as 0xffffffff.
            char number[16];
            std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(NumberOf(values[i])));
            text += number;
        }
        text += ',';
    }
    out = text;
    WriteLog(0, "VerifyWidgetValues : Passed, hub index %d", static_cast<int>(index));
    return true;
}
