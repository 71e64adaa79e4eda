/*
 * Parses a line-based subset of JSON into parallel lists of names and values. ReadJsonWidgetFile
 * loads the file, cuts it into trimmed non-blank lines, checks the two brace lines and hands each
 * line between them to ParsePair, which moves one position through the line by way of Quoted and
 * SkipBlanks. Pairs collect in local lists and reach the caller's only after the last line has
 * parsed, so a failure leaves those unchanged. LoadJsonWidgetFile wraps this for one hub and
 * stores a failure code in its record.
 */
#include "src/HF2/hubservices/inputs/JsonWidgetFile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/inputs/InputFile.h"

namespace {

// Compared with the name after its blanks are gone, and case-sensitively: "Product" is not in this
// list, so its value would lose its blanks.
constexpr std::array<std::string_view, 9> kValuesKeepingBlanks = {
    "xdataprogram", "manufacturer",     "product",     "serial",     "hce_manufacturer",
    "hce_product",  "usb3manufacturer", "usb3product", "usb3serial",
};

// Lines are split at '\n' alone, so the '\r' of a CR LF ending is still there and is removed here.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string WithoutBlanks(std::string_view s) {
    std::string out;
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [](char c) { return !IsBlank(c); });
    return out;
}

// The text between the quote at at and the next one; at moves past the closing quote.
std::optional<std::string_view> Quoted(std::string_view line, size_t& at) {
    // There are no escapes: a backslash does not protect a quote, and the text ends at the next
    // '"' whatever stands before it. On failure at stays where it was.
    if (at >= line.size() || line[at] != '"') return std::nullopt;
    const size_t close = line.find('"', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view text = line.substr(at + 1, close - at - 1);
    at = close + 1;
    return text;
}

void SkipBlanks(std::string_view line, size_t& at) {
    while (at < line.size() && IsBlank(line[at])) ++at;
}

// "name" : "value" with an optional comma; the line is already trimmed.
bool ParsePair(std::string_view line, std::string& name, std::string& value) {
    size_t at = 0;
    const std::optional<std::string_view> n = Quoted(line, at);
    SkipBlanks(line, at);
    if (!n || at >= line.size() || line[at] != ':') return false;
    ++at;
    SkipBlanks(line, at);
    const std::optional<std::string_view> v = Quoted(line, at);
    SkipBlanks(line, at);
    if (!v) return false;
    // The comma is optional on every line, the last pair included, but nothing may follow it
    // except blanks; two pairs on one line are refused.
    if (at < line.size() && line[at] == ',') ++at;
    SkipBlanks(line, at);
    if (at != line.size()) return false;
    name = WithoutBlanks(*n);
    // A name made only of blanks is refused here, while an empty value is accepted.
    if (name.empty()) return false;
    const bool keep =
        std::find(kValuesKeepingBlanks.begin(), kValuesKeepingBlanks.end(), name) != kValuesKeepingBlanks.end();
    // For example "product" : "My Hub" keeps My Hub, while a name outside the list with the value
    // "0x 12" gives 0x12.
    value = keep ? std::string(*v) : WithoutBlanks(*v);
    return true;
}

}  // namespace

uint32_t ReadJsonWidgetFile(const char* path, std::vector<std::string>& names, std::vector<std::string>& values) {
    std::vector<uint8_t> bytes;
    switch (ReadInputFile(path, kJsonFileLimit, bytes)) {
        case InputRead::Ok:
            break;
        case InputRead::Empty:
            // The whole-file read refuses an empty file: a failed read, not one of 0 bytes.
            WriteLog(1, "Config File is Empty...!");
            WriteLog(1, "Load binary file failed %d\n", 1);
            return HUB_ERR_JSON_INVALID;
        case InputRead::TooLarge:
            WriteLog(1, "program_json_file : %s is larger than %u bytes", path, static_cast<unsigned>(kJsonFileLimit));
            return HUB_ERR_JSON_INVALID;
        case InputRead::Unreadable:
            WriteLog(1, "Load binary file failed %d\n", 1);
            return HUB_ERR_JSON_INVALID;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Text after a NUL byte is ignored; without one, find gives npos and substr keeps everything.
    text = text.substr(0, text.find('\0'));

    // The non-blank lines with their numbers (from 1).
    std::vector<std::pair<int, std::string_view>> lines;
    int number = 0;
    // For the 4 bytes of "{\n}\n" start takes the values 0, 2 and 4; the last gives an empty line,
    // which is dropped. Then start becomes 5 and the loop ends.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        const std::string_view line = Trim(text.substr(start, end - start));
        if (!line.empty()) lines.emplace_back(number, line);
        start = end + 1;
    }
    // The count is tested first because front() and back() need a non-empty list. Two brace lines
    // with nothing between them pass and give no pairs.
    if (lines.size() < 2 || lines.front().second != "{" || lines.back().second != "}") {
        WriteLog(1, "program_json_file : %s is not one \"{\" line, pairs and one \"}\" line", path);
        return HUB_ERR_JSON_INVALID;
    }
    std::vector<std::string> newNames, newValues;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string name, value;
        if (!ParsePair(lines[i].second, name, value)) {
            WriteLog(1, "program_json_file : line %d of %s is not a \"name\" : \"value\" pair", lines[i].first, path);
            return HUB_ERR_JSON_INVALID;
        }
        newNames.push_back(std::move(name));
        newValues.push_back(std::move(value));
    }
    names.insert(names.end(), newNames.begin(), newNames.end());
    values.insert(values.end(), newValues.begin(), newValues.end());
    return HUB_SUCCESS;
}

bool LoadJsonWidgetFile(const char* path, uint8_t hubIndex, std::vector<std::string>& names,
                        std::vector<std::string>& values) {
    const uint32_t code = ReadJsonWidgetFile(path, names, values);
    if (code == HUB_SUCCESS) return true;
    if (HubRecord* r = GetHubInstance()->GetHubRecord(hubIndex)) r->dwLastError = code;
    return false;
}
