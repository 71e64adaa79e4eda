#pragma once
#include <cstdint>
#include <string>

// Numbers from the command line, read whole: a sign only where negative values are allowed, digits
// to the end of the text, and the value within [minimum, maximum]. False for anything else, and
// the output is left alone then.
bool ReadWholeDecimal(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value);
// Hexadecimal with or without "0x"/"0X", at most maximum.
bool ReadWholeHex(const std::string& text, uint64_t maximum, uint64_t& value);
