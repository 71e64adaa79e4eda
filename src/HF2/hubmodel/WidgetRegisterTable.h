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

struct WidgetRegisterTable {
    WidgetValueMap WidgetAddressMap;  // widget key -> 16-bit XDATA address
    WidgetValueMap WidgetMaskMap;     // widget key -> mask in that register
    std::vector<std::string> WidgetNameList;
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
