/*
 * Fills a map from part key to family name out of the constant table, finds a hub's family in it
 * by a shortened part name, and turns three of those family names into family numbers.
 */
#include "src/HF2/hubmodel/PartFamilyMap.h"

#include "src/HF2/hubmodel/HubFamilyTables.h"

namespace {

// Hubs report longer part names; the families are told apart by the first five characters.
constexpr std::size_t kPartKeyLength = 5;

}  // namespace

void FillPartFamilyMap(PartFamilyMapType& partFamilyMap) {
    for (const HubPartFamilyRow& row : hub_family_table) {
        if (row.partName == kWidgetListEnd) {
            break;
        }
        partFamilyMap[std::string(row.partName)] = std::string(row.familyName);
    }
}

std::string FindPartFamily(const PartFamilyMapType& partFamilyMap, std::string_view partName) {
    // The map's keys are std::string, so the view is copied for the lookup; "QHB28408" is sought
    // as "QHB28".
    const auto it = partFamilyMap.find(std::string(partName.substr(0, kPartKeyLength)));
    if (it == partFamilyMap.end()) {
        return std::string();
    }
    return it->second;
}

std::optional<int> WidgetFamilyFromName(std::string_view familyName) {
    if (familyName == "QHB6390") {
        return kHubFamilyQhb6390;
    }
    if (familyName == "QHB31XX") {
        return kHubFamilyQhb31xx;
    }
    if (familyName == "QHB32XX") {
        return kHubFamilyQhb32xx;
    }
    return std::nullopt;
}
