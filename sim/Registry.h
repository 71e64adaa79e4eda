#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Case-insensitive text key, as the system's registry and service names behave.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
std::string Lower(std::string s);
// The case folds of the "C" locale the program runs in (letters A-Z only).
inline unsigned char FoldLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}
inline unsigned char FoldUpper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}
enum RegType : uint32_t { kRegSz = 1, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7 };

struct RegValue {
    uint32_t type = kRegSz;
    std::vector<uint8_t> data;  // as the system stores it (strings with their NULs)

    static RegValue Sz(const std::string& s);
    static RegValue Dword(uint32_t v);
    static RegValue MultiSz(const std::vector<std::string>& items);
    std::vector<std::string> AsMultiSz() const;
    std::string AsSz() const;
};

// Two views of the machine-wide hive (64-bit and 32-bit); a key is "ROOT\\path" such as
// "HKLM\\System\\CurrentControlSet\\Control\\Class\\{...}".
class Registry {
public:
    using Key = std::map<std::string, RegValue, NoCaseLess>;

    bool KeyExists(int view, const std::string& key) const;
    void CreateKey(int view, const std::string& key);
    bool DeleteKey(int view, const std::string& key);
    std::optional<RegValue> Get(int view, const std::string& key, const std::string& name) const;
    void Set(int view, const std::string& key, const std::string& name, RegValue v);
    bool DeleteValue(int view, const std::string& key, const std::string& name);
    // Both views, for saving and for tests that look at everything.
    const std::map<std::string, Key, NoCaseLess>& View(int view) const { return view == 32 ? v32_ : v64_; }
    bool changed = false;

private:
    std::map<std::string, Key, NoCaseLess>& Mut(int view) { return view == 32 ? v32_ : v64_; }
    std::map<std::string, Key, NoCaseLess> v64_, v32_;
};

}  // namespace sim
