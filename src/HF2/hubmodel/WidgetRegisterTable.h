// The per-run widget register table of the hub service object: the name list of the
// family opened last, and the address and mask rows of every family opened so far.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using WidgetValueMap = std::map<std::string, int>;

class WidgetRegisterTable {
public:
    // The rows of every family opened so far. An open only notes its family; the maps are made on
    // the first look after it, as most runs open a hub and never look a widget up.
    const WidgetValueMap& WidgetAddressMap() const;  // widget key -> 16-bit XDATA address
    const WidgetValueMap& WidgetMaskMap() const;     // widget key -> mask in that register
    std::vector<std::string> WidgetNameList;

private:
    friend void BuildWidgetRegisterTable(int family, WidgetRegisterTable& table);
    void AddPendingRows() const;

    mutable WidgetValueMap addresses_;
    mutable WidgetValueMap masks_;
    mutable std::vector<int> pendingFamilies_;  // in the order they were opened, each once
};

struct WidgetRegister {
    std::uint16_t address;
    std::uint16_t mask;
};

// Replaces the name list with the family's names (families other than 1 and 3 get the
// QHB6390 list) and adds the family's rows to both maps, keeping rows of earlier opens.
// Families 2 and 4 add no rows.
void BuildWidgetRegisterTable(int family, WidgetRegisterTable& table);

// The key's row, or nothing when either map lacks the key; never inserts.
std::optional<WidgetRegister> FindWidgetRegister(const WidgetValueMap& addressMap, const WidgetValueMap& maskMap,
                                                 std::string_view key);
std::optional<WidgetRegister> FindWidgetRegister(const WidgetRegisterTable& table, std::string_view key);
