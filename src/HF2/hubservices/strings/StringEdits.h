// Small pieces the string builders share: the edits they append, descriptors, the current text of a
// string that is not changed.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "src/HF2/hubmodel/WidgetRegisterTable.h"
#include "src/HF2/hubservices/otp/OtpConfigRecord.h"
#include "src/HF2/hubservices/strings/StringSettings.h"

namespace StringEdits {

// Characters a string descriptor holds: its length byte counts 2n + 2.
constexpr size_t kDescriptorChars = 126;
// A QHB6390 string is stored without a header: 2n in one count byte.
constexpr size_t kQhb6390Chars = 127;

// The record list of one builder call and the slot it fills next.
class EditList {
public:
    EditList(std::span<OtpConfigRecord> records, int& count) : records_(records), count_(count) {}
    // A write edit of these bytes at address; false when the list is full.
    bool Write(uint32_t address, std::span<const uint8_t> bytes);
    bool Write(uint32_t address, std::initializer_list<uint8_t> bytes) {
        return Write(address, std::span<const uint8_t>(bytes.begin(), bytes.size()));
    }
    // One byte in this mode into the slot at the count, the count left as it is.
    bool PutAtCount(uint32_t address, uint16_t mask, int32_t mode, uint8_t value);

private:
    std::span<OtpConfigRecord> records_;
    int& count_;
};

std::string& Text(StringSettings& s, int slot);
// The text as UTF-16LE, each character followed by 0x00.
std::basic_string<uint8_t> Utf16(const std::string& text);
// L 0x03 and the characters as UTF-16LE; L = 2n + 2 kept to 8 bits.
std::basic_string<uint8_t> Desc(const std::string& text);
inline uint8_t DescLength(const std::string& text) { return static_cast<uint8_t>(2 * text.size() + 2); }

// False, with the reason logged (prefixed with what) and noted for the console.
bool Refuse(const char* what, const std::string& reason);
// False, with a log line, when text has more than limit characters.
bool Fits(const std::string& text, size_t limit, const char* what);
// The hub's current text of a widget through its family's reader (the floor takes its reads
// twice); false when it cannot be read.
bool CurrentText(int hubIndex, int family, const std::string& widget, std::string& text);
// A register read that places strings (the floor takes it twice); false when it failed.
bool ReadPlacement(int hubIndex, uint16_t address, std::span<uint8_t> bytes);

// The XDATA a set of strings lies in, [from, end): a string over its end would change the registers
// behind it.
struct StringArea {
    uint32_t from;
    uint32_t end;
    const char* name;  // for the refusals: "the hub's string area"
    // A string of chars characters written as length bytes at `at`; refused when it leaves the area.
    bool Takes(const char* what, const char* widget, size_t chars, uint32_t at, uint32_t length) const;
    // A string left where it is, length bytes at `at`, that the strings behind it are placed after.
    bool Keeps(const char* what, const char* widget, uint32_t at, uint32_t length) const;
};
// The register of the family's key prefix + name; address 0 and mask 0 when the table lacks it.
WidgetRegister Register(int family, std::string_view name);

}  // namespace StringEdits
