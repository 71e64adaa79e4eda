#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The bytes of a configuration as read from its memory, and the word pointer of their first byte:
// 0, or 128 for a second OTP configuration read from OTP byte 0x100.
struct LanImageView {
    std::span<const uint8_t> bytes;
    int pointerBase = 0;
};

// A value's text; none when the value is not present (its word pointer is 0, or it lies outside
// the bytes read).
using LanValueText = std::optional<std::string>;

struct LanValueMaps;

// The value of name by the table; a name without a row reads as a row of zeros, and is not added.
LanValueText read_value_by_name(const LanValueMaps& maps, const LanImageView& image, std::string_view name);

// One table row's value read from the image.
LanValueText extract_widget_value(const LanImageView& image, std::string_view name, int32_t offset, int32_t size,
                                  int32_t mask, int32_t kind);

// The position of the lowest set bit of mask; its width in bits when it is 0.
int mask_shift(uint32_t mask, int width = 8);

// The low bytes of the UTF-16LE code units among the first count bytes, as characters.
std::string utf16_low_bytes(std::span<const uint8_t> bytes, size_t count);
