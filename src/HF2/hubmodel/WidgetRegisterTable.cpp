#include "src/HF2/hubmodel/WidgetRegisterTable.h"

#include <algorithm>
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
