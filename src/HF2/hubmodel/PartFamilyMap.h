// Hub part name to family name: filling the service object's map from hub_family_table and
// looking a hub's part name up in it by its first five characters.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

using PartFamilyMapType = std::map<std::string, std::string>;

// Copies every row before the terminator into the map; a later row replaces an earlier one.
void FillPartFamilyMap(PartFamilyMapType& partFamilyMap);

// Looks up the first five characters of the part name (all of it when shorter).
// A miss gives the empty text; the map is never changed.
std::string FindPartFamily(const PartFamilyMapType& partFamilyMap, std::string_view partName);

// "QHB6390" -> 0, "QHB31XX" -> 1, "QHB32XX" -> 3; any other family name (the chip
// codenames, the empty text) has no widget family.
std::optional<int> WidgetFamilyFromName(std::string_view familyName);
