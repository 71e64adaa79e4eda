#include "src/HF2/hubmodel/WidgetRegisterTable.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubmodel/WidgetRegisterRows.h"

namespace {

void AppendNames(std::span<const std::string_view> list, std::vector<std::string>& names) {
    for (std::string_view name : ListUpToEnd(list)) {
        names.emplace_back(name);
    }
}

bool FitsIn16Bits(int value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace

void BuildWidgetRegisterTable(int family, WidgetRegisterTable& table) {
    table.WidgetNameList.clear();
    if (family == kHubFamilyQhb31xx) {
        AppendNames(qhb31xx_widgets, table.WidgetNameList);
        AppendNames(usb3_string_widgets, table.WidgetNameList);
    } else if (family == kHubFamilyQhb32xx) {
        AppendNames(qhb32xx_widgets, table.WidgetNameList);
        AppendNames(usb3_string_widgets, table.WidgetNameList);
    } else {
        AppendNames(qhb6390_widgets, table.WidgetNameList);
    }

    // Rows of families opened earlier in the run stay: each key carries its family prefix.
    const std::optional<std::string_view> prefix = HubFamilyPrefix(family);
    if (!prefix) {
        return;
    }
    // In key order, each insert placed next to the one before: no search of the tree. A key given
    // twice keeps its last row, as assigning in row order would.
    const auto rows = WidgetRegisterRows(family);
    std::vector<std::pair<std::string, const WidgetRegisterRow*>> keyed;
    keyed.reserve(rows.size());
    for (const WidgetRegisterRow& row : rows) {
        std::string key(*prefix);
        key += row.name;
        keyed.emplace_back(std::move(key), &row);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto address = table.WidgetAddressMap.end();
    auto mask = table.WidgetMaskMap.end();
    for (const auto& [key, row] : keyed) {
        address = std::next(table.WidgetAddressMap.insert_or_assign(address, key, row->address));
        mask = std::next(table.WidgetMaskMap.insert_or_assign(mask, key, row->mask));
    }
}

std::optional<WidgetRegister> FindWidgetRegister(const WidgetValueMap& addressMap, const WidgetValueMap& maskMap,
                                                 std::string_view key) {
    const std::string keyText(key);
    const auto address = addressMap.find(keyText);
    const auto mask = maskMap.find(keyText);
    if (address == addressMap.end() || mask == maskMap.end()) {
        return std::nullopt;
    }
    if (!FitsIn16Bits(address->second) || !FitsIn16Bits(mask->second)) {
        return std::nullopt;
    }
    return WidgetRegister{static_cast<std::uint16_t>(address->second), static_cast<std::uint16_t>(mask->second)};
}

std::optional<WidgetRegister> FindWidgetRegister(const WidgetRegisterTable& table, std::string_view key) {
    return FindWidgetRegister(table.WidgetAddressMap, table.WidgetMaskMap, key);
}
