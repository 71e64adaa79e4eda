#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace sim {
class Machine;

// One part of bench.json. Load reads its section (absent sections keep the machine's defaults);
// Save gets an empty value, writes the whole section into it and returns true when the run
// changed it (the file keeps its old section otherwise).
struct BenchSection {
    const char* name;
    void (*load)(const nlohmann::json& j, const std::string& dir, Machine& m);
    bool (*save)(nlohmann::json& j, const std::string& dir, Machine& m);
};

// The save of a section that a run never changes: the file keeps what it has.
inline bool SaveNothing(nlohmann::json&, const std::string&, Machine&) { return false; }

// The value of key in j, nullptr when j is no object or has no such key: one look-up, no text made.
inline const nlohmann::json* Member(const nlohmann::json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    const auto& o = j.get_ref<const nlohmann::json::object_t&>();
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

// What is wrong with a number, if anything; the text naming the value is made only then.
enum class NumberFault { None, NotWhole, NotNumber, OutOfRange };

inline NumberFault CheckWhole(const nlohmann::json& v, int64_t lo, int64_t hi) {
    if (!v.is_number_integer()) return NumberFault::NotWhole;
    // A non-negative number reads as unsigned: it is held to both ends too.
    const bool out = v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(hi) ||
                                                  (lo > 0 && v.get<uint64_t>() < static_cast<uint64_t>(lo))
                                            : v.get<int64_t>() < lo || v.get<int64_t>() > hi;
    return out ? NumberFault::OutOfRange : NumberFault::None;
}

[[noreturn]] inline void ThrowWhole(NumberFault f, const std::string& what, int64_t lo, int64_t hi) {
    if (f == NumberFault::NotWhole) throw std::runtime_error(what + " must be a whole number");
    throw std::runtime_error(what + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
}

// A whole JSON number from lo to hi; what names the value in the error. A value the field cannot
// hold is refused rather than cut down to fit.
inline int64_t WholeNumber(const nlohmann::json& v, const std::string& what, int64_t lo, int64_t hi) {
    if (const NumberFault f = CheckWhole(v, lo, hi); f != NumberFault::None) ThrowWhole(f, what, lo, hi);
    return v.get<int64_t>();
}

// A text holding a whole number, decimal or "0x" hexadecimal, digits only (no sign, no blanks,
// no octal); false when it is none. A number too big for 64 bits reads as the largest one.
inline bool NumberFromText(std::string_view s, uint64_t& out) {
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string_view digits = hex ? s.substr(2) : s;
    if (digits.empty()) return false;
    uint64_t n = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) return false;
        const uint64_t base = hex ? 16 : 10;
        n = n > (UINT64_MAX - static_cast<uint64_t>(d)) / base ? UINT64_MAX : n * base + static_cast<uint64_t>(d);
    }
    out = n;
    return true;
}

inline std::string FieldName(const char* key) { return std::string("field \"") + key + "\""; }

// Refuses a field of j that is neither in names nor in more: a misspelt field would otherwise be
// passed over, and the bench would run without what it says.
inline void KnownFields(const nlohmann::json& j, std::span<const std::string_view> names,
                        std::span<const std::string_view> more = {}) {
    if (!j.is_object()) return;
    for (const auto& [key, value] : j.get_ref<const nlohmann::json::object_t&>()) {
        const std::string_view k = key;
        if (std::find(names.begin(), names.end(), k) == names.end() &&
            std::find(more.begin(), more.end(), k) == more.end())
            throw std::runtime_error(FieldName(key.c_str()) + " is unknown");
    }
}
inline void KnownFields(const nlohmann::json& j, std::initializer_list<std::string_view> names) {
    KnownFields(j, std::span<const std::string_view>(names.begin(), names.size()));
}

// A number written as text ("0x4130", "17"), from 0 to max.
inline NumberFault CheckNumberText(std::string_view text, uint32_t max, uint32_t& out) {
    uint64_t n = 0;
    if (!NumberFromText(text, n)) return NumberFault::NotNumber;
    if (n > max) return NumberFault::OutOfRange;
    out = static_cast<uint32_t>(n);
    return NumberFault::None;
}

// A number written as a JSON number or as text, from 0 to max.
inline NumberFault CheckNumber(const nlohmann::json& v, uint32_t max, uint32_t& out) {
    if (v.is_string()) return CheckNumberText(v.get_ref<const std::string&>(), max, out);
    if (!v.is_number_integer()) return NumberFault::NotNumber;
    if (v.get<int64_t>() < 0 && !v.is_number_unsigned()) return NumberFault::OutOfRange;
    const uint64_t n = v.get<uint64_t>();
    if (n > max) return NumberFault::OutOfRange;
    out = static_cast<uint32_t>(n);
    return NumberFault::None;
}

[[noreturn]] inline void ThrowNumber(NumberFault f, const std::string& what, uint32_t max) {
    if (f == NumberFault::NotNumber) throw std::runtime_error(what + " must be a number or a text such as \"0x1F\"");
    throw std::runtime_error(what + " is out of range (0 to " + std::to_string(max) + ")");
}

// A number written as a JSON number or as text ("0x4130", "17"), from 0 to max.
inline uint32_t NumberValue(const nlohmann::json& v, const std::string& what, uint32_t max) {
    uint32_t n = 0;
    if (const NumberFault f = CheckNumber(v, max, n); f != NumberFault::None) ThrowNumber(f, what, max);
    return n;
}

inline uint32_t NumberAt(const nlohmann::json* v, const char* key, uint32_t dflt, uint32_t max) {
    if (!v) return dflt;
    uint32_t n = 0;
    if (const NumberFault f = CheckNumber(*v, max, n); f != NumberFault::None) ThrowNumber(f, FieldName(key), max);
    return n;
}
inline uint32_t NumberField(const nlohmann::json& j, const char* key, uint32_t dflt, uint32_t max) {
    return NumberAt(Member(j, key), key, dflt, max);
}

// A whole-number field from lo to hi.
inline int64_t RangedValue(const nlohmann::json* v, const char* key, int64_t dflt, int64_t lo, int64_t hi) {
    if (!v) return dflt;
    if (const NumberFault f = CheckWhole(*v, lo, hi); f != NumberFault::None) ThrowWhole(f, FieldName(key), lo, hi);
    return v->get<int64_t>();
}
inline int64_t RangedField(const nlohmann::json& j, const char* key, int64_t dflt, int64_t lo, int64_t hi) {
    return RangedValue(Member(j, key), key, dflt, lo, hi);
}

// Reads a field (v, nullptr when absent) with a clear error naming its place when it has the wrong
// type, or, for a whole number, a value its type cannot hold.
template <typename T>
T FieldValue(const nlohmann::json* v, const char* key, const T& dflt) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        static_assert(sizeof(T) <= 4, "a 64-bit field needs its own range");
        return static_cast<T>(RangedValue(v, key, dflt, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else {
        if (!v) return dflt;
        try {
            return v->get<T>();
        } catch (const nlohmann::json::exception&) {
            throw std::runtime_error(FieldName(key) + " has the wrong type");
        }
    }
}
template <typename T>
T Field(const nlohmann::json& j, const char* key, const T& dflt) {
    return FieldValue(Member(j, key), key, dflt);
}

// The members of j named in names, which are in ascending order, found in one walk beside the
// object's own ordered keys: at[i] is the value of names[i], nullptr when absent.
template <size_t N>
void Members(const nlohmann::json& j, const std::array<std::string_view, N>& names,
             std::array<const nlohmann::json*, N>& at) {
    at.fill(nullptr);
    if (!j.is_object()) return;
    // Most names part at their first byte: that decides without a full compare.
    const auto less = [](std::string_view a, std::string_view b) {
        if (!a.empty() && !b.empty() && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    };
    size_t i = 0;
    for (const auto& [key, value] : j.get_ref<const nlohmann::json::object_t&>()) {
        const std::string_view k = key;
        while (i < N && less(names[i], k)) ++i;
        if (i == N) return;
        if (names[i] == k) at[i++] = &value;
    }
}

template <size_t N>
constexpr bool InOrder(const std::array<std::string_view, N>& names) {
    for (size_t i = 1; i < N; ++i)
        if (!(names[i - 1] < names[i])) return false;
    return true;
}

// A list (or with list false, an object) field read in place, nullptr when absent: a deep topology
// is never copied.
inline const nlohmann::json* NestedAt(const nlohmann::json* v, const char* key, bool list) {
    if (!v) return nullptr;
    if (list ? !v->is_array() : !v->is_object())
        throw std::runtime_error(FieldName(key) + (list ? " must be a list" : " must be an object"));
    return v;
}
inline const nlohmann::json* Nested(const nlohmann::json& j, const char* key, bool list) {
    return NestedAt(Member(j, key), key, list);
}

extern const BenchSection kHostSection;
extern const BenchSection kClockSection;
extern const BenchSection kConsoleSection;
extern const BenchSection kRegistrySection;
extern const BenchSection kServicesSection;
extern const BenchSection kToolsSection;
extern const BenchSection kSystemFilesSection;
extern const BenchSection kDriversSection;
extern const BenchSection kFaultsSection;
extern const BenchSection kUsbSection;
extern const BenchSection kHubsSection;
extern const BenchSection kEthernetSection;

}  // namespace sim
