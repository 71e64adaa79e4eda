/*
 * Turns strings into register write records and supplies the checks made before one is appended. A
 * builder wraps its record array and count in an EditList, tests a text's length with Fits and its
 * location with StringArea, then appends the encoded bytes through Write. Length and location
 * refusals end in Refuse, whose false the caller can return directly. A failure does not take back
 * records already appended.
 */
#include "src/HF2/hubservices/strings/StringEdits.h"

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/WidgetReaders.h"

namespace StringEdits {

// One call fills one record, so bytes beyond kOtpRecordDataSize are turned down, not split. count_
// refers to the caller's own count, which advances with it.
bool EditList::Write(uint32_t address, std::span<const uint8_t> bytes) {
    if (count_ < 0 || static_cast<size_t>(count_) >= records_.size() || bytes.size() > kOtpRecordDataSize) {
        WriteLog(1, "String edits : no room for the edit at %04x", address);
        return false;
    }
    OtpConfigRecord& r = records_[static_cast<size_t>(count_)];
    // The slot may hold an earlier edit; the reset keeps its leftover fields and data bytes out of
    // this one.
    r = OtpConfigRecord{};
    r.address = static_cast<uint16_t>(address);
    r.mode = OTP_MODE_WRITE;
    r.count = static_cast<uint16_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), r.data);
    ++count_;
    return true;
}

bool EditList::PutAtCount(uint32_t address, uint16_t mask, int32_t mode, uint8_t value) {
    if (count_ < 0 || static_cast<size_t>(count_) >= records_.size()) {
        WriteLog(1, "String edits : no room for the edit at %04x", address);
        return false;
    }
    OtpConfigRecord& r = records_[static_cast<size_t>(count_)];
    r = OtpConfigRecord{};
    r.address = static_cast<uint16_t>(address);
    // The count stays put, so a Write straight after this call would replace the record unless the
    // caller advances the count first.
    r.mask = mask;
    r.mode = mode;
    r.count = 1;
    r.data[0] = value;
    return true;
}

// Slots other than 0 and 1 give the serial. The reference points into s, so writing through it
// changes the settings.
std::string& Text(StringSettings& s, int slot) { return slot == 0 ? s.manufacturer : slot == 1 ? s.product : s.serial; }

std::basic_string<uint8_t> Utf16(const std::string& text) {
    std::basic_string<uint8_t> out;
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// "AB" gives 06 03 41 00 42 00. The length byte wraps at 127 characters (256 becomes 0), so texts
// have to pass Fits with kDescriptorChars first.
std::basic_string<uint8_t> Desc(const std::string& text) {
    std::basic_string<uint8_t> out{DescLength(text), 0x03};
    return out + Utf16(text);
}

bool Refuse(const char* what, const std::string& reason) {
    WriteLog(0, "%s : %s", what, reason.c_str());
    NoteRefusal(reason);
    return false;
}

bool Fits(const std::string& text, size_t limit, const char* what) {
    if (text.size() <= limit) return true;
    return Refuse(what, StringPrintf("string of %d characters is longer than its descriptor holds (%d)",
                                     static_cast<int>(text.size()), static_cast<int>(limit)));
}

bool CurrentText(int hubIndex, int family, const std::string& widget, std::string& text) {
    const WidgetReader reader = WidgetReaderFor(family);
    // The text is written again behind a moved string, and its length places the next one.
    return reader && reader(hubIndex, widget, text);
}

bool ReadPlacement(int hubIndex, uint16_t address, std::span<uint8_t> bytes) {
    return GetHubInstance()->XDataRead(static_cast<uint8_t>(hubIndex), address, bytes.data(),
                                       static_cast<uint16_t>(bytes.size()), nullptr);
}

bool StringArea::Takes(const char* what, const char* widget, size_t chars, uint32_t at, uint32_t length) const {
    // The end is exclusive: in an area from 0x3016 to 0x30D0, 186 bytes at 0x3016 just fit.
    if (at >= from && at + length <= end) return true;
    return Refuse(
        what, StringPrintf("%s of %d characters at %04x does not fit %s", widget, static_cast<int>(chars), at, name));
}

bool StringArea::Keeps(const char* what, const char* widget, uint32_t at, uint32_t length) const {
    if (at >= from && at + length <= end) return true;
    return Refuse(what, StringPrintf("the %s in place (%u bytes at %04x) runs beyond %s", widget, length, at, name));
}

WidgetRegister Register(int family, std::string_view name) {
    const auto key = MakeWidgetKey(family, name);
    // A name that makes no key gives the same zero register as a key the table lacks.
    if (!key) return {0, 0};
    return FindWidgetRegister(GetL3Services(), *key).value_or(WidgetRegister{0, 0});
}

}  // namespace StringEdits
