#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace sim {

// Parses text into out as the JSON library does, without its lexer's per-character bookkeeping,
// for the plain JSON benches are written in: ASCII strings with the short escapes, whole numbers
// of up to 18 digits, true, false, null, nesting up to maxDepth. Returns false, out untouched, for
// anything else, valid or not; the caller then asks the library, which has the last word on what
// such a text holds or why it is refused.
bool ParsePlainJson(const std::string& text, nlohmann::json& out, size_t maxDepth);

}  // namespace sim
