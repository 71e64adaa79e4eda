#pragma once
// "/cvl": the configuration values of an adapter, shown or compared with a list of items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int kLanVerifyCompare = 0;
constexpr int kLanVerifyShow = 1;

struct LanVerifyItem {
    std::string name;
    std::optional<std::string> expected;  // none: the item is only shown
};

// The list "name:value,name:value" with its double quotes removed, item by item: an item without
// ":" is a name to show, an empty item is skipped.
std::vector<LanVerifyItem> ParseLanVerifyList(std::string_view list);

// Prints the line of one item and its current value (as VerifyWidgetItems gives it).
void PrintLanVerifyItem(const LanVerifyItem& item, const std::string& current, int mode);

// Shows (kLanVerifyShow) or compares (kLanVerifyCompare) the adapter's values with the list's.
// False after "Verify Failed": the values could not be read; *readFailure (optional) then holds
// the code of the adapter read that failed; when there was nothing to read, 1 if the list had
// values to compare, else 0. A mismatch is reported, not failed.
bool VerifyLanConfiguration(uint32_t index, const std::string& list, int mode, uint32_t* readFailure = nullptr);
