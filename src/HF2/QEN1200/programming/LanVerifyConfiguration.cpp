/*
 * Checks an adapter's stored configuration against a list of "name:value" items, or just shows it,
 * one console line per item. VerifyLanConfiguration parses the list, drops names the value table
 * does not know, has VerifyWidgetItems read the rest from the device in one go, and gives each
 * item with its current text to PrintLanVerifyItem. The accepted items, the name list and the
 * values read are matched by position alone, so they must be filled in the same order. The outcome
 * of a comparison appears only in the printed lines, not in the return value.
 */
#include "src/HF2/QEN1200/programming/LanVerifyConfiguration.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "src/HF2/QEN1200/programming/LanValueReadBack.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

constexpr char kNotPresent[] = "NULL";

// An unsigned 32-bit number with the usual prefixes; one too large for 32 bits saturates.
uint32_t Unsigned32(const std::string& text) {
    // Base 0 goes by the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Text that starts with no
    // number gives 0.
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 0);
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// Expected numbers are hexadecimal, with or without their "0x". An upper-case "0X" gets one put in
// front, so only its first zero is read.
uint32_t ExpectedNumber(const std::string& text) {
    // "424" becomes "0x424", that is 1060, and so equals a current value printed as "0x424".
    const bool prefixed = text.rfind("0x", 0) == 0;
    return Unsigned32(prefixed ? text : "0x" + text);
}

}  // namespace

std::vector<LanVerifyItem> ParseLanVerifyList(std::string_view list) {
    std::string text;
    for (char c : list)
        if (c != '"') text += c;
    // The added comma ends the last item too, so the loop needs no case for a tail; if the list
    // already ended in one, the extra empty item is skipped.
    text += ',';
    std::vector<LanVerifyItem> items;
    for (size_t from = 0, comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1) {
        const std::string item = text.substr(from, comma - from);
        if (item.empty()) continue;
        // Only the first colon separates, so an expected string may contain colons itself, though
        // no comma. "name:" gives an empty expected text, which PrintLanVerifyItem shows rather
        // than compares.
        const size_t colon = item.find(':');
        if (colon == std::string::npos)
            items.push_back({item, std::nullopt});
        else
            items.push_back({item.substr(0, colon), item.substr(colon + 1)});
    }
    return items;
}

void PrintLanVerifyItem(const LanVerifyItem& item, const std::string& current, int mode) {
    const char* name = item.name.c_str();
    if (mode == kLanVerifyShow || !item.expected || item.expected->empty()) {
        SayLine(StringPrintf("Configuration Item:%s,Value:%s", name, current.c_str()), 14);
        return;
    }
    const std::string& expected = *item.expected;
    if (IsLanStringValueName(item.name)) {
        // Strings must match exactly, letter case included.
        const bool same = expected == current;
        SayLine(StringPrintf("%s,Configuration Item:%s,Expected:%s,Actual:%s", same ? "Passed" : "Failed", name,
                             expected.c_str(), current.c_str()),
                same ? 10 : 12);
        return;
    }
    const uint32_t want = ExpectedNumber(expected);
    // A value that is not in the memory matches no number.
    if (current == kNotPresent) {
        SayLine(StringPrintf("Failed,Configuration Item:%s,Expected:0x%x,Actual:%s", name, want, kNotPresent), 12);
        return;
    }
    const uint32_t have = Unsigned32(current);
    const bool same = want == have;
    SayLine(StringPrintf("%s,Configuration Item:%s,Expected:0x%x,Actual:0x%x", same ? "Passed" : "Failed", name, want,
                         have),
            same ? 10 : 12);
}

bool VerifyLanConfiguration(uint32_t index, const std::string& list, int mode, uint32_t* readFailure) {
    SayLine("Verification in progress...", 255);
    LanContext& context = g_LanContext;
    // The table must be built before the lookups below and before VerifyWidgetItems, which reads
    // values through it.
    BuildLanWidgetTable(context.valueTable);
    const auto& offsets = context.valueTable.LanValueOffsetMap;
    std::vector<LanVerifyItem> accepted;
    std::string names;
    for (LanVerifyItem& item : ParseLanVerifyList(list)) {
        const auto row = offsets.find(kLanValueKeyPrefix + item.name);
        // String names pass without an offset row. A number needs one with a non-zero offset;
        // otherwise it is reported and skipped, and the remaining items are still checked.
        if (!IsLanStringValueName(item.name) && (row == offsets.end() || row->second == 0)) {
            SayLine(StringPrintf("Configuration Item:%s is Invalid parameter", item.name.c_str()), 14);
            continue;
        }
        // Parsing has split at every comma, so a name holds none and adds exactly one entry to the
        // list. It must be copied here before the item is moved away.
        names += item.name + ",";
        accepted.push_back(std::move(item));
    }
    std::vector<std::string> current;
    if (!VerifyWidgetItems(context, index, names, current, readFailure)) {
        SayLine("Verify Failed", 14);
        // Values to compare and none read (the adapter was found with no configuration to read):
        // nothing was verified, which is no pass.
        const bool comparing =
            mode == kLanVerifyCompare && std::any_of(accepted.begin(), accepted.end(),
                                                     [](const auto& i) { return i.expected && !i.expected->empty(); });
        // Only a zero is replaced, so the code of a real read failure is kept.
        if (readFailure && *readFailure == 0 && comparing) *readFailure = QEN1200_ERROR_FAIL;
        return false;
    }
    for (size_t i = 0; i < accepted.size() && i < current.size(); ++i)
        PrintLanVerifyItem(accepted[i], current[i], mode);
    return true;
}
