// The constant widget register table: for each widget of a family, its XDATA register
// address and bit mask (0xFF a whole byte, 0xFFFF a 16-bit value in two bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WidgetRegisterRow {
    std::string name;  // widget name without the family prefix
    std::uint16_t address;
    std::uint16_t mask;
};

// Every row of the family, per-port series expanded; empty for families 2, 4 and any
// value outside 0..3. No name occurs twice.
std::vector<WidgetRegisterRow> WidgetRegisterRows(int family);
