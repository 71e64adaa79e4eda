// Small helpers of the configuration services.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The configuration block the programmers generate, in the working directory.
constexpr const char* kConfigFileName = "bConfig.cfg";

// The current directory in its Windows form followed by one backslash, ready for a file name.
std::string GetWorkingDir();

// Number of one bits in value; the programmers derive a field's width from its mask with it.
int CountBits16(uint16_t value);

// Widens count single-byte characters of source to UTF-16LE (each byte followed by 0x00), without
// code-page translation. False, writing nothing, when out holds fewer than 2 * count bytes.
bool AsciiToUtf16Le(const char* source, size_t count, std::span<uint8_t> out);

// Whether the text after the last "." of path is exactly extension ("json", "cfg"; case counts).
bool HasExtension(const char* path, const char* extension);

// A whole text as one hexadecimal number, "0x" optional, nothing else; nothing for an empty or
// non-hexadecimal text. A longer number keeps its low 32 bits, and wide (when given) tells so.
std::optional<uint32_t> ParseHexNumber(std::string_view text, bool* wide = nullptr);
