#include "src/HF2/hubmodel/WidgetRegisterTable.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <utility>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubmodel/WidgetRegisterRows.h"

namespace {

// The names of the lists (each cut at its end marker) in place of what names held: its room is made
// once, as a family's list runs to a hundred names and more.
void AssignNames(std::initializer_list<std::span<const std::string_view>> lists, std::vector<std::string>& names) {
    names.clear();
    size_t count = 0;
    for (auto list : lists) count += list.size();
    names.reserve(count);
    for (auto list : lists)
        for (std::string_view name : list) names.emplace_back(name);
}

bool FitsIn16Bits(int value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace

void BuildWidgetRegisterTable(int family, WidgetRegisterTable& table) {
    if (family == kHubFamilyQhb31xx) {
        AssignNames({ListUpToEnd(qhb31xx_widgets), ListUpToEnd(usb3_string_widgets)}, table.WidgetNameList);
    } else if (family == kHubFamilyQhb32xx) {
        AssignNames({ListUpToEnd(qhb32xx_widgets), ListUpToEnd(usb3_string_widgets)}, table.WidgetNameList);
    } else {
        AssignNames({ListUpToEnd(qhb6390_widgets)}, table.WidgetNameList);
    }

    // Rows of families opened earlier in the run stay: each key carries its family prefix. A
    // family's rows land the same however often it is opened, so it is noted once.
    if (!HubFamilyPrefix(family)) {
        return;
    }
    std::vector<int>& pending = table.pendingFamilies_;
    if (std::find(pending.begin(), pending.end(), family) == pending.end()) {
        pending.push_back(family);
    }
}

void WidgetRegisterTable::AddPendingRows() const {
    for (int family : pendingFamilies_) {
        const std::string_view prefix = *HubFamilyPrefix(family);
        for (const WidgetRegisterRow& row : WidgetRegisterRows(family)) {
            std::string key(prefix);
            key += row.name;
            addresses_[key] = row.address;
            masks_[std::move(key)] = row.mask;
        }
    }
    pendingFamilies_.clear();
}

const WidgetValueMap& WidgetRegisterTable::WidgetAddressMap() const {
    AddPendingRows();
    return addresses_;
}

const WidgetValueMap& WidgetRegisterTable::WidgetMaskMap() const {
    AddPendingRows();
    return masks_;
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
    return FindWidgetRegister(table.WidgetAddressMap(), table.WidgetMaskMap(), key);
}
