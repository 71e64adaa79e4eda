// The "xdataentry" and "xdataprogram" widgets: raw XDATA edits from OTPGEN_CONFIG text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/inputs/OtpGenConfig.h"
#include "src/HF2/hubservices/widgets/WidgetProgramFrame.h"

namespace WidgetProgram {

namespace {

struct Keyword {
    const char* word;
    const char* comment;
    const char* key;
};
constexpr Keyword kKeywords[] = {
    {"XMODE_CLEAR_BITS", ";Clear bits\n", "XCLR_"},
    {"XMODE_SET_BITS", ";set bits\n", "XSET_"},
    {"XMODE_WRITE_BYTE", ";Write Byte\n", "XWRE_"},
};

bool AllHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The pieces between the "+" signs; a text without "+" has none.
std::vector<std::string_view> Split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    if (text.find(at) == std::string_view::npos) return parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(at, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A token as the ini line takes it: a blank after every second character but the last.
std::string Paired(std::string_view token) {
    std::string out;
    for (size_t d = 0; d < token.size(); ++d) {
        out += token[d];
        if (d % 2 == 1 && d + 1 < token.size()) out += ' ';
    }
    return out;
}

// The ini text of the value, or false with the reason in why. A known keyword takes an address and
// its data, both checked, so that nothing of them can reach the file but hexadecimal digits in
// their places; an unknown one has the token after it written as it is (a line without a key,
// which adds no edit). A walk that would step past the last token is refused.
bool IniText(const std::string& value, std::string& ini, std::string& why) {
    const std::vector<std::string_view> tokens = Split(value, '+');
    ini = "[OTPGEN_CONFIG]\n";
    std::vector<std::string> keys;
    for (size_t i = 0; i < tokens.size();) {
        const Keyword* keyword = nullptr;
        for (const Keyword& k : kKeywords)
            if (tokens[i] == k.word) keyword = &k;
        if (tokens.size() - i < (keyword ? 3u : 2u)) {
            why = "not whole groups of keyword, address and data";
            return false;
        }
        if (!keyword) {
            ini += Paired(tokens[i + 1]) + "\n";
            i += 2;
            continue;
        }
        const std::string_view address = tokens[i + 1], data = tokens[i + 2];
        if (address.empty() || address.size() > 4 || !AllHex(address)) {
            why = "address " + std::string(address) + " is not 1 to 4 hexadecimal digits";
            return false;
        }
        if (data.empty() || data.size() % 2 != 0 || !AllHex(data)) {
            why = "data " + std::string(data) + " is not pairs of hexadecimal digits";
            return false;
        }
        // The ini reader finds keys regardless of case and gives every repeat of a key the first
        // one's value: a repeated edit would be burnt with another edit's data.
        std::string key = std::string(keyword->key) + std::string(address);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            why = "the edit " + key + " is given twice";
            return false;
        }
        keys.push_back(key);
        ini += keyword->comment;
        ini += std::string(keyword->key) + std::string(address) + "=" + Paired(data) + "\n";
        i += 3;
    }
    return true;
}

// A file of a new name in the working directory, so that no file of the user's is overwritten.
bool WriteFreshFile(const std::string& text, std::string& path) {
    const std::string dir = GetWorkingDir();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "iConfig-%08lx-%02u.ini", static_cast<unsigned long>(GetTickCount()), attempt);
        path = dir + name;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            break;
        }
        DWORD written = 0;
        const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
                        written == text.size();
        CloseHandle(h);
        if (ok) return true;
        DeleteFileA(path.c_str());
        break;
    }
    WriteLog(1, "xdataentry : could not create a temporary file in %s", dir.c_str());
    return false;
}

}  // namespace

bool Frame::ReadOtpGen(const char* path) {
    if (ReadOtpGenConfig(path, count(), records())) return true;
    // A list with no room left is the record bound, not the file.
    return Fail(static_cast<size_t>(count()) >= records().size() ? HUB_ERR_UNSUPPORTED : HUB_ERR_OTPGEN_CONFIG);
}

bool Frame::XdataEntry(const std::string& text) {
    std::string ini, why;
    if (!IniText(text, ini, why)) {
        WriteLog(1, "xdataentry : \"%s\" refused: %s", text.c_str(), why.c_str());
        return Fail(HUB_ERR_OTPGEN_CONFIG);
    }
    std::string path;
    if (!WriteFreshFile(ini, path)) return Fail(HUB_ERR_OTPGEN_CONFIG);
    const bool ok = ReadOtpGen(path.c_str());
    DeleteFileA(path.c_str());
    return ok;
}

// The profile-string functions look for a bare file name in the Windows directory: a name without
// a folder is the working directory's, as the other files the widgets read and write are.
bool Frame::XdataProgram(const std::string& path) {
    const bool bare = path.find_first_of("\\/:") == std::string::npos;
    return ReadOtpGen((bare ? GetWorkingDir() + path : path).c_str());
}

}  // namespace WidgetProgram
