// "/cv": the item list split into names and expected values, the names checked against the hub's
// family, the values read back and shown or compared one line per item.
#include "src/HF2/main/VerifyConfiguration.h"

#include <cstdlib>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/L3Services.h"

namespace {

struct Item {
    std::string name;
    std::string expected;  // empty: only shown
};

bool IsOneOf(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

// Text items of every family with a reader, and those of the families with SuperSpeed strings.
bool IsStringItem(const std::string& name, uint32_t family) {
    if (IsOneOf(name, {"manufacturer", "product", "serial", "hce_manufacturer", "hce_product"})) return true;
    return (family == HUB_FAMILY_QHB31XX || family == HUB_FAMILY_QHB32XX) &&
           IsOneOf(name, {"usb3manufacturer", "usb3product", "usb3serial"});
}

// Each item on its own: a ":" inside one item never pairs it with a neighbour's value. An item
// with a ":" gives a name and a value, one without gives a value only; when names and values do not
// pair up, the list is one of bare names: the values are the names, and nothing is expected.
std::vector<Item> SplitItems(const std::string& list) {
    std::string text;
    for (char c : list)
        if (c != '"') text += c;
    text += ',';
    std::vector<Item> items;
    std::vector<std::string> values;
    for (size_t from = 0, comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1) {
        const std::string item = text.substr(from, comma - from);
        if (item.empty()) continue;
        const size_t colon = item.find(':');
        values.push_back(colon == std::string::npos ? item : item.substr(colon + 1));
        if (colon != std::string::npos) items.push_back({item.substr(0, colon), values.back()});
    }
    if (items.size() == values.size()) return items;
    items.clear();
    for (const std::string& v : values) items.push_back({v, ""});
    return items;
}

std::vector<Item> AcceptedItems(const std::vector<Item>& items, uint32_t family) {
    std::vector<Item> accepted;
    if (family != HUB_FAMILY_QHB6390 && family != HUB_FAMILY_QHB31XX && family != HUB_FAMILY_QHB32XX) return accepted;
    const std::string prefix(hub_family_prefix[family]);
    // A copy: looking up a missing key must never add it to the service's map.
    const WidgetValueMap addresses = GetL3Services().WidgetAddressMap();
    for (const Item& item : items) {
        const auto row = addresses.find(prefix + item.name);
        if (IsStringItem(item.name, family) || (row != addresses.end() && row->second != 0)) {
            accepted.push_back(item);
            continue;
        }
        ConsolePrint(StringPrintf("Configuration Item:%s is Invalid parameter", item.name.c_str()).c_str(),
                     g_CmdFlags.consoleSilent, 14);
    }
    return accepted;
}

// Expected numbers are hexadecimal, with or without their "0x".
unsigned long long ExpectedNumber(const std::string& text) {
    const bool hasPrefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return std::strtoull((hasPrefix ? text : "0x" + text).c_str(), nullptr, 0);
}

void PrintItem(const Item& item, const std::string& actual, uint32_t family, bool showOnly) {
    const uint8_t silent = g_CmdFlags.consoleSilent;
    const char* name = item.name.c_str();
    if (showOnly || item.expected.empty()) {
        ConsolePrint(StringPrintf("Configuration Item:%s,Value:%s", name, actual.c_str()).c_str(), silent, 14);
        return;
    }
    if (IsStringItem(item.name, family)) {
        const bool same = item.expected == actual;
        ConsolePrint(StringPrintf("%s,Configuration Item:%s,Expected:%s,Actual:%s", same ? "Passed" : "Failed", name,
                                  item.expected.c_str(), actual.c_str())
                         .c_str(),
                     silent, same ? 10 : 12);
        return;
    }
    const unsigned long long expected = ExpectedNumber(item.expected);
    const unsigned long long value = std::strtoull(actual.c_str(), nullptr, 0);
    const bool same = expected == value;
    ConsolePrint(StringPrintf("%s,Configuration Item:%s,Expected:0x%llx,Actual:0x%llx", same ? "Passed" : "Failed",
                              name, expected, value)
                     .c_str(),
                 silent, same ? 10 : 12);
}

}  // namespace

bool VerifyConfiguration(int index, const std::string& items, bool showOnly) {
    const uint32_t family = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->dwFamily;
    ConsolePrint("Verification in progress...", g_CmdFlags.consoleSilent, 255);
    const std::vector<Item> accepted = AcceptedItems(SplitItems(items), family);
    // Nothing accepted: nothing to read and nothing to compare.
    if (accepted.empty()) return true;
    std::string names;
    for (const Item& item : accepted) names += item.name + ",";
    names += "\n";
    std::string answers;
    if (!GetL3Services().VerifyWidgetValues(names, answers, static_cast<uint32_t>(index))) {
        ConsolePrint("Verify Failed", g_CmdFlags.consoleSilent, 14);
        return false;
    }
    size_t from = 0;
    for (const Item& item : accepted) {
        const size_t comma = answers.find(',', from);
        if (comma == std::string::npos) break;
        PrintItem(item, answers.substr(from, comma - from), family, showOnly);
        from = comma + 1;
    }
    return true;
}
