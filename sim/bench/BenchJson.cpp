#include "sim/bench/BenchJson.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace sim {

namespace {
using nlohmann::json;

// The bytes a string holds as they are: printable ASCII but the quote and the backslash.
constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

constexpr auto kBlank = [] {
    std::array<bool, 256> t{};
    t[' '] = t['\n'] = t['\r'] = t['\t'] = true;
    return t;
}();

// The short escapes: the letter after the backslash, and at the same place the byte it stands for.
constexpr std::string_view kEscapeLetters = "\"\\/bfnrt";
constexpr std::string_view kEscapedBytes = "\"\\/\b\f\n\r\t";

class PlainReader {
public:
    PlainReader(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool Parse(json& root, size_t maxDepth) {
        std::vector<json*> open;  // the lists and objects being filled, outermost first
        std::string key;
        json* slot = &root;
        for (;;) {
            // A value into *slot.
            SkipBlanks();
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                if (open.size() >= maxDepth) return false;
                ++p_;
                *slot = c == '{' ? json::object() : json::array();
                SkipBlanks();
                if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
                    ++p_;  // empty; the value is complete
                } else {
                    open.push_back(slot);
                    if (!NextSlot(*slot, key, slot)) return false;
                    continue;
                }
            } else if (c == '"') {
                *slot = json::value_t::string;
                if (!String(slot->get_ref<std::string&>())) return false;
            } else if (c == 't' || c == 'f' || c == 'n') {
                if (Word("true"))
                    *slot = true;
                else if (Word("false"))
                    *slot = false;
                else if (Word("null"))
                    *slot = nullptr;
                else
                    return false;
            } else if (!Number(*slot)) {
                return false;
            }
            // After a complete value: a comma opens the next slot, a bracket closes its container.
            for (;;) {
                SkipBlanks();
                if (open.empty()) {
                    if (p_ != end_) return false;
                    return true;
                }
                if (p_ == end_) return false;
                json& top = *open.back();
                if (*p_ == ',') {
                    ++p_;
                    if (!NextSlot(top, key, slot)) return false;
                    break;
                }
                if (*p_ != (top.is_object() ? '}' : ']')) return false;
                ++p_;
                open.pop_back();
            }
        }
    }

private:
    void SkipBlanks() {
        while (p_ != end_ && kBlank[static_cast<unsigned char>(*p_)]) ++p_;
    }

    // The slot of the next entry of a list, or of an object after its key and colon. A key given
    // twice takes the later value, as the library's own reading does.
    bool NextSlot(json& container, std::string& key, json*& slot) {
        if (container.is_array()) {
            slot = &container.get_ref<json::array_t&>().emplace_back();
            return true;
        }
        SkipBlanks();
        if (p_ == end_ || *p_ != '"' || !String(key)) return false;
        SkipBlanks();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        slot = &container.get_ref<json::object_t&>().try_emplace(std::move(key)).first->second;
        return true;
    }

    // At the opening quote. Only printable ASCII and the short escapes; \u and every other byte
    // are the library's.
    bool String(std::string& out) {
        out.clear();
        const char* run = ++p_;
        for (; p_ != end_; ++p_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (kPlain[c]) continue;
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c != '\\') return false;
            out.append(run, p_);
            if (++p_ == end_) return false;
            const size_t escape = kEscapeLetters.find(*p_);
            if (escape == std::string_view::npos) return false;
            out.push_back(kEscapedBytes[escape]);
            run = p_ + 1;
        }
        return false;
    }

    bool Word(const char* w) {
        const size_t n = std::strlen(w);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
        p_ += n;
        return true;
    }

    // A whole number: unsigned unless it has a minus sign, as the library stores it. No leading
    // zeros (the library refuses them), no fraction or exponent, at most 18 digits so that it
    // fits either way.
    bool Number(json& v) {
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        uint64_t n = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') n = n * 10 + static_cast<uint64_t>(*p_++ - '0');
        const ptrdiff_t count = p_ - digits;
        if (count == 0 || count > 18 || (*digits == '0' && count > 1)) return false;
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        if (negative)
            v = -static_cast<int64_t>(n);
        else
            v = n;
        return true;
    }

    const char* p_;
    const char* const end_;
};
}  // namespace

bool ParsePlainJson(const std::string& text, nlohmann::json& out, size_t maxDepth) {
    json root;
    if (!PlainReader(text).Parse(root, maxDepth)) return false;
    out = std::move(root);
    return true;
}

}  // namespace sim
