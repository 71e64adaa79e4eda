// TEMPORARY stand-in until the frame's number reading is merged.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

inline uint8_t ReadByteValue(const std::string& text) {
    return static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 16) & 0xFF);
}
