#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"
#include "src/HF2/QEN1200/user/IniFile.h"

// The course every section handler follows: the key lines up to the next header go to the first
// key that takes them, each value checked by its reader, which writes its own message.
struct IniKeyRule {
    std::string key;
    std::function<bool(std::string_view value)> read;  // false: the value is invalid
};

// Reads the section's lines and leaves the file at the next header; true when no value was invalid.
bool read_section_keys(IniFile& file, std::span<const IniKeyRule> rules);

// Key readers for the common forms; each marks its key present when the value is valid.
// They keep their own copies of the key and the messages.
IniKeyRule DecimalKey(LanIniSettings& s, const char* key, int digits, int32_t& field, std::string invalid);
IniKeyRule HexKey(LanIniSettings& s, const char* key, int chars, uint16_t& field, std::string invalid);
IniKeyRule HexKey(LanIniSettings& s, const char* key, int chars, uint32_t& field, std::string invalid);
IniKeyRule HexKey(LanIniSettings& s, const char* key, int chars, std::optional<uint32_t>& field, std::string invalid);
// A counter's step: decimal, 3 digits, below 256 and, when zero is given, not 0.
IniKeyRule IncrementKey(LanIniSettings& s, const char* key, int32_t& field, const char* invalid, const char* zero,
                        const char* outOfRange);
// A 0/1 key; consoleMessage is printed after "ERROR: " when the value is not one digit.
IniKeyRule FlagKey(LanIniSettings& s, const char* key, int32_t& field, std::string consoleMessage);

// Logs message at level 0 and answers false: the end of a reader that refuses its value.
bool RefuseValue(const char* message);

bool IsPresent(const LanIniSettings& s, std::string_view key);
void MarkPresent(LanIniSettings& s, std::string_view key);

// The key's value must be present and at most max: "The field <key> is missing\n" or message.
bool CheckMax(const LanIniSettings& s, const char* key, int32_t value, int32_t max, const std::string& message);

// Logs "The field <key> is missing\n" (or message) when the key was not read; true when it was.
bool RequireKey(const LanIniSettings& s, const char* key);
bool RequireKey(const LanIniSettings& s, const char* key, const char* message);

// The end checks of a section of 0/1 keys: each missing, each above 1; true when all passed.
bool CheckFlagKeys(const LanIniSettings& s, std::span<const char* const> keys, std::span<const int32_t* const> values);

// The handler's result once its end checks ran (only after valid values), with the valid mark.
int EndSection(LanIniSettings& s, size_t row, bool endChecksPassed);
