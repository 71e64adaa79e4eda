// Settings-file readers: the file is read afresh on every call, as nothing is cached.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/standin.h"

namespace {

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (sim::FoldLower(static_cast<unsigned char>(a[i])) != sim::FoldLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The whole file, read with stdio (a stream and its locale cost more than the file's few lines).
bool ReadFileText(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
    std::fclose(f);
    return true;
}

// As the system does, a bare file name is looked for in the Windows directory, and any other name
// where the path leads from the working directory.
std::string IniPath(const std::string& fileName) {
    if (fileName.find_first_of("\\/:") == std::string::npos) return standin::M().host.windowsDir + "\\" + fileName;
    return fileName;
}

bool LoadIni(const char* fileName, std::vector<Section>& out) {
    if (!fileName) return false;
    const std::string path = IniPath(fileName);
    // The files of the system folders live in the machine, without content: no settings there.
    // A file that is not there leaves its error, as the system's readers do.
    std::string text;
    if (standin::M().IsSystemPath(path) || !ReadFileText(standin::HostPath(path), text)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    Section* cur = nullptr;
    // Lines end at '\n'; a last one without it is a line too.
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        const std::string line = text.substr(at, end - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            const auto close = t.find(']');
            out.push_back({Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            cur = &out.back();
            continue;
        }
        if (!cur) continue;
        const auto eq = t.find('=');
        std::string key = Trim(t.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : Trim(t.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        cur->entries.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

const Section* FindSection(const std::vector<Section>& ini, const char* name) {
    if (!name) return nullptr;
    for (const auto& s : ini)
        if (SameText(s.name, name)) return &s;
    return nullptr;
}

const std::string* FindValue(const Section* s, const char* key) {
    if (!s) return nullptr;
    for (const auto& [k, v] : s->entries)
        if (SameText(k, key)) return &v;
    return nullptr;
}

// Copies one text cut to the buffer; answers the characters copied, without the NUL.
DWORD CopyText(const std::string& text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const DWORD n = std::min<DWORD>(static_cast<DWORD>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

// Copies a list of names, each ending with a NUL and the list with a second one. A list that
// does not fit is cut and still ends with two NULs; the answer is then size - 2.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::string all;
    for (const auto& n : names) all += n + '\0';
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        return all.empty() ? 0 : static_cast<DWORD>(all.size());
    }
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    const std::string dflt = Trim(defaultText ? defaultText : "");
    std::vector<Section> ini;
    const bool loaded = !standin::FailsNow("GetPrivateProfileStringA") && LoadIni(fileName, ini);
    const Section* s = loaded ? FindSection(ini, section) : nullptr;
    if (!key) {
        // The key list of a missing section is the default text, which then reads as one key.
        if (!s)
            return CopyList(dflt.empty() ? std::vector<std::string>{} : std::vector<std::string>{dflt}, buffer, size);
        std::vector<std::string> names;
        for (const auto& e : s->entries) names.push_back(e.first);
        return CopyList(names, buffer, size);
    }
    const std::string* v = FindValue(s, key);
    return CopyText(v ? *v : dflt, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    std::vector<Section> ini;
    if (standin::FailsNow("GetPrivateProfileIntA") || !LoadIni(fileName, ini)) return static_cast<UINT>(defaultValue);
    const std::string* v = FindValue(FindSection(ini, section), key);
    if (!v) return static_cast<UINT>(defaultValue);
    // Decimal only: an optional sign, then digits up to the first other character.
    size_t i = 0;
    bool negative = false;
    if (i < v->size() && ((*v)[i] == '-' || (*v)[i] == '+')) negative = (*v)[i++] == '-';
    int64_t n = 0;
    for (; i < v->size() && std::isdigit(static_cast<unsigned char>((*v)[i])); ++i)
        n = (n * 10 + ((*v)[i] - '0')) & 0xFFFFFFFF;
    return static_cast<UINT>(negative ? -n : n);
}
