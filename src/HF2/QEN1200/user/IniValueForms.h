#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/HF2/QEN1200/base/LanIniSettings.h"

// The value forms shared by the section handlers. Each parse answers false for an invalid text
// and leaves the output alone then.

// The value of a key line "key = value" for this key; none when the line is another key's, has no
// '=' or has an empty value.
std::optional<std::string_view> find_key_value(std::string_view line, std::string_view key);

// Decimal digits up to the first blank or tab, at most maxDigits of them.
bool parse_decimal_text(std::string_view text, int maxDigits, int32_t& value);

// "0x" or "0X" and at least one hexadecimal digit up to the first blank or tab, at most maxChars
// characters with the prefix.
bool parse_hex_text(std::string_view text, int maxChars, uint32_t& value);

// A 16-bit identifier: the form of parse_hex_text, the whole rest of the line at most 6 characters.
bool parse_hex16(std::string_view text, uint16_t& value);

// Six pairs of hexadecimal digits separated by ':' or '-', first byte first, and nothing else.
bool parse_mac_text(std::string_view text, MacAddress& mac);

// False for a group address and for the all-zero address.
bool is_valid_mac(const MacAddress& mac);

// A 0/1 key: one decimal digit (a value above 1 is refused by the section's end checks). An
// invalid value prints "ERROR: " and rangeMessage on standard output, whatever the switches, and
// marks the key with 2.
bool parse_flag(std::string_view text, std::string_view key, const char* rangeMessage, LanIniSettings& settings,
                int32_t& value);

// The text up to its first blank or tab.
std::string_view cut_at_blank(std::string_view text);

// FilterMaskPattern's pairs of hexadecimal digits into the filter pattern, from its start.
bool parse_filter_pattern(LanIniSettings& settings);
