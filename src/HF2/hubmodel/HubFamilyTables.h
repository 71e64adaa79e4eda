// Constant vocabulary of the hub chip families: widget-key prefixes, the part-name
// to family-name table and the widget name lists. All tables are constant-initialised,
// so any static constructor of another file may read them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Values of a hub record's family field.
inline constexpr int kHubFamilyQhb6390 = 0;
inline constexpr int kHubFamilyQhb31xx = 1;
inline constexpr int kHubFamilyQhb3391 = 2;
inline constexpr int kHubFamilyQhb32xx = 3;
inline constexpr int kHubFamilyNone = 4;

// Closes every list table (and, as a pair, the part table). Never part of the content.
inline constexpr std::string_view kWidgetListEnd = "END";

struct HubPartFamilyRow {
    std::string_view partName;
    std::string_view familyName;
};

// Indexed by family 0..3 only; family 4 has no prefix (use HubFamilyPrefix).
extern const std::array<std::string_view, 4> hub_family_prefix;

// 46 part rows, then {"END", "END"}.
extern const std::array<HubPartFamilyRow, 47> hub_family_table;

// Each list: its names, then "END".
extern const std::array<std::string_view, 95> qhb6390_widgets;
extern const std::array<std::string_view, 110> qhb31xx_widgets;
extern const std::array<std::string_view, 135> qhb32xx_widgets;
extern const std::array<std::string_view, 13> usb3_string_widgets;
extern const std::array<std::string_view, 13> port_widgets;

// The family's prefix ("QHB31XX_"), or nothing for family 4 and any value outside 0..3.
std::optional<std::string_view> HubFamilyPrefix(int family);

// Prefix + widget name ("QHB31XX_usb3vid"), or nothing when the family has no prefix.
std::optional<std::string> MakeWidgetKey(int family, std::string_view widgetName);

// The elements before the first "END" (the whole list when there is none).
std::span<const std::string_view> ListUpToEnd(std::span<const std::string_view> list);
