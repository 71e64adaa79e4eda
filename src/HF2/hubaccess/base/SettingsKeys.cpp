/*
 * Splits the NUL-separated key names of one settings section into strings.
 */
#include "src/HF2/hubaccess/base/SettingsKeys.h"

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/Settings.h"

std::vector<std::string> ReadSettingsKeyNames(const char* section, unsigned bufferSize) {
    const std::string ini = GetSettingsFilePath();
    // The two spare zeros end the last name even if the reader fills all of bufferSize.
    std::vector<char> buf(bufferSize + 2, '\0');
    GetPrivateProfileStringA(section, nullptr, "EMPTY", buf.data(), bufferSize, ini.c_str());
    std::vector<std::string> keys;
    for (size_t i = 0; i < bufferSize && buf[i] != '\0';) {
        keys.emplace_back(&buf[i]);
        i += keys.back().size() + 1;
    }
    return keys;
}
