/*
 * Keeps registry keys in two maps, one per view, and turns strings, numbers and string lists into
 * a value's stored bytes and back. Lookups go through View and hand out copies; changes go through
 * Mut and raise `changed`, which nothing here lowers. Keys lie flat in a view: making one makes no
 * parent, and deleting one leaves the keys whose paths run below it.
 */
#include "sim/Registry.h"

#include <algorithm>
#include <cctype>

namespace sim {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return FoldLower(c); });
    return s;
}

// Folding both sides makes "ABC" and "abc" equivalent, so a map finds an entry by either spelling
// and keeps the one first inserted.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](unsigned char x, unsigned char y) { return FoldLower(x) < FoldLower(y); });
}

RegValue RegValue::Sz(const std::string& s) {
    RegValue v;
    v.type = kRegSz;
    v.data.assign(s.begin(), s.end());
    v.data.push_back(0);
    return v;
}

RegValue RegValue::Dword(uint32_t x) {
    RegValue v;
    v.type = kRegDword;
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return v;
}

RegValue RegValue::MultiSz(const std::vector<std::string>& items) {
    RegValue v;
    v.type = kRegMultiSz;
    for (const auto& s : items) {
        v.data.insert(v.data.end(), s.begin(), s.end());
        v.data.push_back(0);
    }
    // The list ends with an empty string: "a", "b" become a 0 b 0 0, and an empty list a single 0.
    v.data.push_back(0);
    return v;
}

std::vector<std::string> RegValue::AsMultiSz() const {
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t b : data) {
        if (b == 0) {
            // An empty string ends the list, so whatever follows it is not read.
            if (cur.empty()) break;
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(b));
        }
    }
    // A last item without its NUL still counts.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::string RegValue::AsSz() const {
    std::string s(data.begin(), data.end());
    auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

bool Registry::KeyExists(int view, const std::string& key) const { return View(view).count(key) != 0; }

void Registry::CreateKey(int view, const std::string& key) {
    Mut(view)[key];
    changed = true;
}

bool Registry::DeleteKey(int view, const std::string& key) {
    changed = true;
    return Mut(view).erase(key) != 0;
}

std::optional<RegValue> Registry::Get(int view, const std::string& key, const std::string& name) const {
    const auto& v = View(view);
    auto k = v.find(key);
    if (k == v.end()) return std::nullopt;
    auto it = k->second.find(name);
    if (it == k->second.end()) return std::nullopt;
    return it->second;
}

void Registry::Set(int view, const std::string& key, const std::string& name, RegValue v) {
    // Makes the key when it is absent and replaces a value whose name differs only in case.
    Mut(view)[key][name] = std::move(v);
    changed = true;
}

bool Registry::DeleteValue(int view, const std::string& key, const std::string& name) {
    auto& v = Mut(view);
    auto k = v.find(key);
    if (k == v.end()) return false;
    changed = true;
    return k->second.erase(name) != 0;
}

}  // namespace sim
