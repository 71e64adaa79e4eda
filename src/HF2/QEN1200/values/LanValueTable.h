#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a configuration value is found in an image.
enum LanValueKind : int32_t {
    // A field at a fixed position: read alike, the mask applied to one-byte fields only.
    LAN_VALUE_FIXED = 0,
    LAN_VALUE_FLAG = 1,
    LAN_VALUE_PINS = 2,
    LAN_VALUE_NIBBLE = 3,
    // A string descriptor through the (length, word pointer) pair at the offset.
    LAN_VALUE_STRING = 4,
    // A field at a sub-offset of the block that the word pointer at the offset locates.
    LAN_VALUE_BLOCK_FIELD = 5,
    // The masked first word of the block that the word pointer at the offset locates.
    LAN_VALUE_BLOCK_WORD = 6,
    // The word pointer byte at the offset itself, read as a number.
    LAN_VALUE_POINTER = 7,
};

// One row: where a value lies, its mask (or for block fields its sub-offset), size and kind.
struct LanValueRow {
    const char* name;
    int32_t offset;
    int32_t mask;
    int32_t size;
    int32_t kind;
};

// Keys are "QEN1200_" + the value name.
constexpr char kLanValueKeyPrefix[] = "QEN1200_";

// The six values compared as text; every other one is a number.
bool IsLanStringValueName(std::string_view name);

// The rows, in table order.
std::span<const LanValueRow> LanValueRows();
// The names of the configuration, ending with "END".
std::span<const char* const> eth_widgets();

// The table as the context keeps it.
struct LanValueMaps {
    std::map<std::string, int32_t> LanValueOffsetMap;
    std::map<std::string, int32_t> LanValueMaskMap;
    std::map<std::string, int32_t> LanValueSizeMap;
    std::map<std::string, int32_t> LanValueKindMap;
    std::vector<std::string> LanValueNameList;
};

// Refills the name list and sets the four map entries of every row.
void BuildLanWidgetTable(LanValueMaps& maps);
