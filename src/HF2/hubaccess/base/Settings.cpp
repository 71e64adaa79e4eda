/*
 * Reads the ini file through the Win32 profile calls: the timing and retry values of a hub reset,
 * and a table of XDATA bytes that goes into g_DefaultValueMap. Both readers first list the
 * section's keys with the default "EMPTY", and that single name means that nothing was found. The
 * reset reader then only logs and goes on with its defaults, while the table loader gives up and
 * returns false.
 */
#include "src/HF2/hubaccess/base/Settings.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

std::map<uint16_t, uint8_t> g_DefaultValueMap;

namespace {
constexpr DWORD kListBufferSize = 16384;

// A null key name makes the profile call return the section's key names, each ended by a NUL and
// the list by one more. "AB", NUL, "CD", NUL, NUL gives AB at 0 and CD at 3, and the loop stops at
// 6.
std::vector<std::string> KeyNames(const char* section, const char* dflt, DWORD size, const char* file) {
    std::vector<char> buf(size, '\0');
    GetPrivateProfileStringA(section, nullptr, dflt, buf.data(), size, file);
    std::vector<std::string> keys;
    for (size_t i = 0; i < buf.size() && buf[i] != '\0';) {
        const std::string k(&buf[i]);
        keys.push_back(k);
        i += k.size() + 1;
    }
    return keys;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex(const std::string& s, uint32_t& out) {
    if (s.empty()) return false;
    out = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        // Tested before the multiplication so that out stays within 32 bits: from 0x0FFFFFFF one
        // more digit gives at most 0xFFFFFFFF, from 0x10000000 it would wrap.
        if (d < 0 || out > 0x0FFFFFFF) return false;
        out = out * 16 + static_cast<uint32_t>(d);
    }
    return true;
}
// The decimal value of a profile-integer text (blanks, a sign, digits up to the first other
// character) without the 32-bit wrap; nullopt when it lies beyond the int range.
std::optional<int64_t> WideDecimal(const char* text) {
    size_t i = 0;
    while (text[i] == ' ' || text[i] == '\t') ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    int64_t n = 0;
    for (; std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        n = n * 10 + (text[i] - '0');
        // One past INT_MAX is let through because the sign comes later: 2147483648 is valid only
        // as -2147483648. Leaving here also keeps n from overflowing on a long run of digits.
        if (n > static_cast<int64_t>(INT_MAX) + 1) return std::nullopt;
    }
    n = negative ? -n : n;
    if (n > INT_MAX || n < INT_MIN) return std::nullopt;
    return n;
}
}  // namespace

std::string GetSettingsFilePath() { return GetWorkingDirectory() + "\\" + "Hubforge2.ini"; }

void read_hub_reset_settings(uint32_t* delayOffset, uint32_t* deviceSpecificInstall, uint32_t* restartDelay,
                             uint32_t* retries) {
    const std::string ini = GetSettingsFilePath();
    const auto keys = KeyNames("HUB_RESET_DELAY", "EMPTY", 256, ini.c_str());
    if (keys.size() == 1 && keys[0] == "EMPTY") WriteLog(3, "No valid key entry's present in the INI file");
    *restartDelay = GetPrivateProfileIntA("HUB_RESET_DELAY", "RESTART_DELAY", 15000, ini.c_str());
    // The integer read wraps at 32 bits and a negative delay reads as one of weeks: either is no
    // delay the user meant, so the default stands in for it.
    char delayText[256] = {};
    GetPrivateProfileStringA("HUB_RESET_DELAY", "RESTART_DELAY", "15000", delayText, sizeof delayText, ini.c_str());
    const std::optional<int64_t> delay = WideDecimal(delayText);
    // "-5" and "4294967297" both end here. A text without digits counts as 0 and is not refused.
    if (!delay || *delay < 0) {
        WriteLog(1, "RESTART_DELAY %s is out of range, %d ms used", delayText, 15000);
        *restartDelay = 15000;
    }
    // Only the exact text TRUE, in capitals, gives 3 retries; any other text that is not empty
    // gives 0.
    char text[256] = {};
    GetPrivateProfileStringA("HUB_RESET_DELAY", "AUTO_RETRY", "FALSE", text, sizeof text, ini.c_str());
    // An empty value leaves the caller's count as it was.
    if (text[0] != '\0') *retries = std::strcmp(text, "TRUE") == 0 ? 3 : 0;
    *delayOffset = GetPrivateProfileIntA("HUB_RESET_DELAY", "RESTART_DELAY_OFFSET", 3000, ini.c_str());
    char install[256] = {};
    GetPrivateProfileStringA("HUB_RESET_DELAY", "VSM_DEVICE_SPECIFIC_INSTALL", "FALSE", install, sizeof install,
                             ini.c_str());
    *deviceSpecificInstall = std::strcmp(install, "TRUE") == 0 ? 1 : 0;
}

// Each key is a hexadecimal start address and its value a run of digit pairs for rising addresses:
// key 1000 with value 0A1B sets 0x1000 to 0x0A and 0x1001 to 0x1B. The map is not cleared first,
// so entries add to or replace what it holds. Bad entries are logged and skipped, and the result
// is still true.
bool LoadDefaultValueListFromFile(const char* settingsPath) {
    const auto keys = KeyNames("DEFAULT_VALUE_LIST", "EMPTY", kListBufferSize, settingsPath);
    if (keys.size() == 1 && keys[0] == "EMPTY") {
        WriteLog(1, "Error: %s file not found or %s section not found in the ini file.\n", settingsPath,
                 "DEFAULT_VALUE_LIST");
        return false;
    }
    std::vector<char> value(kListBufferSize, '\0');
    for (const auto& key : keys) {
        GetPrivateProfileStringA("DEFAULT_VALUE_LIST", key.c_str(), "EMPTY", value.data(), kListBufferSize,
                                 settingsPath);
        const std::string v(value.data());
        if (v.empty() || v == "EMPTY") continue;
        uint32_t start = 0;
        // Keys are plain hex digits: "0x1000" is refused because x is no digit, and "10000"
        // because it lies above 0xFFFF.
        if (!ParseHex(key, start) || start > 0xFFFF) {
            WriteLog(1, "Error: DEFAULT_VALUE_LIST key %s is not an XDATA address, skipped.\n", key.c_str());
            continue;
        }
        // A trailing odd digit is ignored; the run stops at the top of XDATA instead of wrapping.
        for (size_t i = 0; i + 1 < v.size() && start + i / 2 <= 0xFFFF; i += 2) {
            const int hi = HexDigit(v[i]), lo = HexDigit(v[i + 1]);
            if (hi < 0 || lo < 0) {
                WriteLog(1, "Error: DEFAULT_VALUE_LIST value of %s is not hexadecimal, the rest is skipped.\n",
                         key.c_str());
                // The pairs stored before the bad one stay in the map.
                break;
            }
            g_DefaultValueMap[static_cast<uint16_t>(start + i / 2)] = static_cast<uint8_t>(hi * 16 + lo);
        }
    }
    return true;
}
