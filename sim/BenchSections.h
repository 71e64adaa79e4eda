#pragma once
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace sim {
class Machine;

// One part of bench.json. Load reads its section (absent sections keep the machine's defaults);
// Save writes the section back and returns true when the run changed it.
struct BenchSection {
    const char* name;
    void (*load)(const nlohmann::json& j, const std::string& dir, Machine& m);
    bool (*save)(nlohmann::json& j, const std::string& dir, Machine& m);
};

// A whole JSON number from lo to hi; what names the value in the error. A value the field cannot
// hold is refused rather than cut down to fit.
inline int64_t WholeNumber(const nlohmann::json& v, const std::string& what, int64_t lo, int64_t hi) {
    if (!v.is_number_integer()) throw std::runtime_error(what + " must be a whole number");
    // A non-negative number reads as unsigned: it is held to both ends too.
    const bool out = v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(hi) ||
                                                  (lo > 0 && v.get<uint64_t>() < static_cast<uint64_t>(lo))
                                            : v.get<int64_t>() < lo || v.get<int64_t>() > hi;
    if (out)
        throw std::runtime_error(what + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v.get<int64_t>();
}

// A text holding a whole number, decimal or "0x" hexadecimal, digits only (no sign, no blanks,
// no octal); false when it is none. A number too big for 64 bits reads as the largest one.
inline bool NumberFromText(const std::string& s, uint64_t& out) {
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = hex ? s.substr(2) : s;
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

// A number written as a JSON number or as text ("0x4130", "17"), from 0 to max.
inline uint32_t NumberValue(const nlohmann::json& v, const std::string& what, uint32_t max) {
    uint64_t n = 0;
    if (v.is_number_integer()) {
        if (v.get<int64_t>() < 0 && !v.is_number_unsigned())
            throw std::runtime_error(what + " is out of range (0 to " + std::to_string(max) + ")");
        n = v.get<uint64_t>();
    } else if (!v.is_string() || !NumberFromText(v.get<std::string>(), n)) {
        throw std::runtime_error(what + " must be a number or a text such as \"0x1F\"");
    }
    if (n > max) throw std::runtime_error(what + " is out of range (0 to " + std::to_string(max) + ")");
    return static_cast<uint32_t>(n);
}

inline uint32_t NumberField(const nlohmann::json& j, const char* key, uint32_t dflt, uint32_t max) {
    return j.contains(key) ? NumberValue(j.at(key), FieldName(key), max) : dflt;
}

// A whole-number field from lo to hi.
inline int64_t RangedField(const nlohmann::json& j, const char* key, int64_t dflt, int64_t lo, int64_t hi) {
    if (!j.is_object() || !j.contains(key)) return dflt;
    return WholeNumber(j.at(key), FieldName(key), lo, hi);
}

// Reads a field with a clear error naming its place when it has the wrong type, or, for a whole
// number, a value its type cannot hold.
template <typename T>
T Field(const nlohmann::json& j, const char* key, const T& dflt) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        static_assert(sizeof(T) <= 4, "a 64-bit field needs its own range");
        return static_cast<T>(RangedField(j, key, dflt, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else {
        if (!j.is_object() || !j.contains(key)) return dflt;
        try {
            return j.at(key).get<T>();
        } catch (const nlohmann::json::exception&) {
            throw std::runtime_error(FieldName(key) + " has the wrong type");
        }
    }
}

// A list (or with list false, an object) field read in place, nullptr when absent: a deep topology
// is never copied.
inline const nlohmann::json* Nested(const nlohmann::json& j, const char* key, bool list) {
    if (!j.is_object() || !j.contains(key)) return nullptr;
    const nlohmann::json& v = j.at(key);
    if (list ? !v.is_array() : !v.is_object())
        throw std::runtime_error(FieldName(key) + (list ? " must be a list" : " must be an object"));
    return &v;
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
