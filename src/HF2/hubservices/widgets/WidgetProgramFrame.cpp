/*
 * Collects the register edits of one programming run in a fixed-size record list and encodes them
 * into one configuration block. A Frame is tied to a hub by its constructor; string values
 * gathered by TakeString become records in StringGroups, while SecondPass sends the other pairs
 * through a family's special rule or Generic, which add records through Add. Finish then sorts,
 * merges and encodes the list, and empties it, so it comes last. All steps share the records with
 * their running count, and the last error in the hub's record, where Fail keeps the first code.
 */
#include "src/HF2/hubservices/widgets/WidgetProgramFrame.h"

#include <algorithm>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "src/HF2/hubservices/otp/OtpRecordList.h"
#include "src/HF2/hubservices/strings/StringRecords.h"
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

namespace WidgetProgram {

// The list is built at its full size at once, so its size serves as the capacity and count_ tells
// how much is in use.
Frame::Frame(int hubIndex, const char* logName) : logName_(logName), records_(NewOtpConfigRecordList()) {
    g_UseDevice = 1;
    // Checked before the narrowing to a byte, which would turn index 256 into hub 0. An index
    // refused here leaves record_ null.
    if (hubIndex < 0 || hubIndex >= kMaxHubs) return;
    hubIndex_ = static_cast<uint8_t>(hubIndex);
    record_ = GetHubInstance()->GetHubRecord(hubIndex_);
    if (!record_) return;
    family_ = static_cast<int>(record_->dwFamily);
    record_->dwLastError = HUB_SUCCESS;
}

// A key that cannot be made and a key not in the table give the same zero mask, which Generic
// takes as "no edit".
WidgetRegister Frame::Lookup(std::string_view name) const {
    const auto key = MakeWidgetKey(family_, name);
    if (!key) return {0, 0};
    return FindWidgetRegister(GetL3Services(), *key).value_or(WidgetRegister{0, 0});
}

// The first code wins: when ReadByte has left HUB_ERR_OS, a later Fail(HUB_ERR_UNSUPPORTED)
// further up does not replace it. The constant false lets callers return the call directly.
bool Frame::Fail(uint32_t code) {
    if (record_ && record_->dwLastError == HUB_SUCCESS) record_->dwLastError = code;
    return false;
}

bool Frame::Add(uint16_t address, uint16_t mask, int32_t mode, const uint8_t* data, uint16_t count) {
    // count() hands out a reference to the counter, so callers can move it; both ends are
    // therefore checked before it is used as an index.
    if (count_ < 0 || static_cast<size_t>(count_) >= records_.size()) {
        WriteLog(1, "%s : more than %d register edits", logName_, kOtpRecordListSize);
        return Fail(HUB_ERR_UNSUPPORTED);
    }
    if (!MakeOtpConfigRecord(count, address, data, mask, mode, count == 1 && data ? data[0] : 0,
                             records_[static_cast<size_t>(count_)]))
        return Fail(HUB_ERR_UNSUPPORTED);
    // Counted only once the record was made, so a refused record's slot stays the next one to
    // fill.
    ++count_;
    return true;
}

bool Frame::ReadByte(uint16_t address, uint8_t& value) {
    CHubClassVirtual* hub = GetHubInstance();
    if (record_ && hub->XDataRead(hubIndex_, address, &value, 1, nullptr)) return true;
    WriteLog(1, "Failed : %s", logName_);
    return Fail(hub->m_dwLastOsError != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED);
}

bool Frame::Refuse(const std::string& name, const std::string& text, const char* why) {
    WriteLog(1, "%s : widget %s, value \"%s\" refused: %s", logName_, name.c_str(), text.c_str(), why);
    return Fail(HUB_ERR_OUT_OF_RANGE);
}

// The caller's value is written only when the text is accepted.
bool Frame::Number(const std::string& name, const std::string& text, uint32_t limit, uint32_t& value) {
    bool wide = false;
    const auto number = ParseHexNumber(text, &wide);
    if (!number) return Refuse(name, text, "not a hexadecimal number");
    if (wide || *number > limit) return Refuse(name, text, "does not fit its field");
    value = *number;
    return true;
}

bool Frame::Byte(const std::string& name, const std::string& text, uint8_t& value) {
    uint32_t v = 0;
    if (!Number(name, text, 0xFF, v)) return false;
    value = static_cast<uint8_t>(v);
    return true;
}

// The number is taken in register position and not shifted: under mask 0x30, "20" passes, while
// "2" is refused because bit 1 lies outside.
bool Frame::Field(const std::string& name, const std::string& text, uint16_t mask, uint32_t& value) {
    if (!Number(name, text, 0xFFFF, value)) return false;
    if ((value & ~static_cast<uint32_t>(mask)) != 0) return Refuse(name, text, "has bits outside the field's mask");
    return true;
}

bool Frame::Generic(const std::string& name, const std::string& text, ByteOrder order) {
    const WidgetRegister reg = Lookup(name);
    // The number of mask bits, not their position, picks the form of the edit.
    const int bits = CountBits16(reg.mask);
    if (bits == 0) return true;  // not in the family's table: no edit, as for a misspelt name
    if (bits == 1) {
        // Only the exact texts "1" and "0" make an edit; others such as "0x1" are passed over
        // without an error.
        if (text != "1" && text != "0") return true;
        return text == "1" ? Set(reg.address, static_cast<uint8_t>(reg.mask), reg.mask)
                           : Clear(reg.address, static_cast<uint8_t>(reg.mask), reg.mask);
    }
    uint32_t v = 0;
    if (bits == 8 || bits == 16) {
        if (!Number(name, text, bits == 8 ? 0xFF : 0xFFFF, v)) return false;
        // With the 16-bit value 1234, HighFirst gives the bytes 12 34 and LowFirst 34 12. For
        // eight bits the low byte comes first in either order, and only that one is added.
        const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
        const uint8_t data[2] = {order == ByteOrder::HighFirst && bits == 16 ? hi : lo,
                                 order == ByteOrder::HighFirst && bits == 16 ? lo : hi};
        return Add(reg.address, reg.mask, OTP_MODE_WRITE, data, static_cast<uint16_t>(bits / 8));
    }
    if (!Field(name, text, reg.mask, v)) return false;
    // Two records are needed because one only sets bits and the other only clears them. Mask 0x0C
    // with value 4 sets 0x04 and clears 0x08, leaving the register's other bits out of the edit.
    return Set(reg.address, static_cast<uint8_t>(v & reg.mask), reg.mask) &&
           Clear(reg.address, static_cast<uint8_t>(~v & reg.mask), reg.mask);
}

bool Frame::TakeString(const std::string& name, const std::string& text, WidgetStrings& strings) {
    static constexpr struct {
        const char* name;
        StringSettings WidgetStrings::*group;
        int slot;
    } kStrings[] = {
        {"manufacturer", &WidgetStrings::hub, 0},
        {"product", &WidgetStrings::hub, 1},
        {"serial", &WidgetStrings::hub, 2},
        {"hce_manufacturer", &WidgetStrings::hce, 0},
        {"hce_product", &WidgetStrings::hce, 1},
        {"hce_serial", &WidgetStrings::hce, 2},
        {"usb3manufacturer", &WidgetStrings::usb3, 0},
        {"usb3product", &WidgetStrings::usb3, 1},
        {"usb3serial", &WidgetStrings::usb3, 2},
    };
    for (const auto& s : kStrings) {
        if (name != s.name) continue;
        // The member pointer picks the group inside the caller's strings, so the table can stay
        // constant and shared. A name given twice keeps its last text.
        StringSettings& group = strings.*(s.group);
        (s.slot == 0 ? group.manufacturer : s.slot == 1 ? group.product : group.serial) = text;
        // Marked even for an empty text, so the group still counts as given in StringGroups.
        group.changed[s.slot] = 1;
        return true;
    }
    return false;
}

// Each builder gets the whole list and the running count by reference, so the next group starts
// where the previous one and its extra slot ended.
bool Frame::StringGroups(WidgetStrings& strings, bool usb3, bool fullHceUnbuilt) {
    using Builder = bool (*)(std::span<OtpConfigRecord>, StringSettings&, int, int&);
    const struct {
        StringSettings* settings;
        Builder build;
    } groups[] = {
        {&strings.hub, ServicesHelp::UpdateHubString},
        {&strings.hce, ServicesHelp::UpdateHceString},
        {usb3 ? &strings.usb3 : nullptr, ServicesHelp::UpdateUsb3String},
    };
    for (const auto& g : groups) {
        // A null entry stands for the USB 3 group when the caller did not ask for it.
        if (!g.settings || !WidgetStrings::Given(*g.settings)) continue;
        const StringSettings& t = *g.settings;
        const bool unbuilt = fullHceUnbuilt && g.settings == &strings.hce && !t.manufacturer.empty() &&
                             !t.product.empty() && !t.serial.empty();
        if (!unbuilt && !g.build(records_, *g.settings, hubIndex_, count_)) {
            CHubClassVirtual* hub = GetHubInstance();
            return Fail(hub->m_dwLastOsError != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED);
        }
        // The hub-string builder leaves its switch record in this slot; the others leave it empty.
        if (static_cast<size_t>(count_) >= records_.size()) {
            WriteLog(1, "%s : more than %d register edits", logName_, kOtpRecordListSize);
            return Fail(HUB_ERR_UNSUPPORTED);
        }
        ++count_;
    }
    return true;
}

bool Frame::Skipped(const std::string& name) {
    return WidgetRead::IsOneOf(
        name, {"manufacturer", "product", "serial", "manufacturerlen", "productlen", "seriallen", "usb3manufacturer",
               "usb3product", "usb3serial", "hce_manufacturer", "hce_product"});
}

bool Frame::SecondPass(const std::vector<std::string>& names, const std::vector<std::string>& values,
                       const SpecialRule& special, ByteOrderOf orderOf) {
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (Skipped(names[i])) continue;
        // An empty special rule is allowed and sends the pair to Generic.
        const Rule rule = special ? special(*this, names[i], values[i]) : Rule::Next;
        // The code here is a fallback for a rule that reported none of its own.
        if (rule == Rule::Failed) return Fail(HUB_ERR_UNSUPPORTED);
        if (rule == Rule::Next && !Generic(names[i], values[i], orderOf(names[i]))) return false;
    }
    return true;
}

bool Frame::Finish(const char* outputPath) {
    L3Services& services = GetL3Services();
    // Deleted before the new writer is stored, as overwriting the pointer would leak the old one.
    delete services.m_pBinWriter;  // a writer left by an earlier call that nobody deleted
    services.m_pBinWriter = nullptr;
    // Records 0 to n, the empty one at n included: it takes part in the sort, and so decides with the
    // others the order of the edits of one address.
    const int last = std::min(count_, static_cast<int>(records_.size()) - 1);
    bool ok = SortOtpConfigRecords(records_, 0, last) && MergeOtpConfigRecords(records_, last);
    auto* writer = new OtpBinWriter();
    // Stored before encoding, so that the failure returns below still leave the writer where the
    // caller can delete it.
    services.m_pBinWriter = writer;
    ok = ok && FeedOtpConfigRecords(records_, last, *writer);
    // From here the list has no slots, so a further Add on this Frame is refused.
    records_.clear();
    records_.shrink_to_fit();
    count_ = 0;
    if (!ok || !writer->FinishConfigBlock()) {
        WriteLog(3, "otp config block generation failed\n");
        return Fail(HUB_ERR_UNSUPPORTED);
    }
    // The block is the run's from here on; its file is never written over an input of the user's.
    HoldWorkFile(outputPath, {writer->BinConfig(), writer->DataOffset()});
    if (!IsUserInputFile(outputPath) && !writer->CreateOtpBinFile(outputPath)) {
        WriteLog(3, "otp config block generation failed\n");
        return Fail(HUB_ERR_FILE);
    }
    return true;
}

bool PairedLists(Frame& f, const std::vector<std::string>& names, const std::vector<std::string>& values) {
    if (!f.HasRecord()) {
        WriteLog(1, "%s : no hub at index %d", f.logName(), f.hubIndex());
        // Fail would have no record to store a code in, so the result is plain false.
        return false;
    }
    if (names.size() == values.size()) return true;
    WriteLog(1, "%s : %zu widget names but %zu values", f.logName(), names.size(), values.size());
    return f.Fail(HUB_ERR_UNSUPPORTED);
}

}  // namespace WidgetProgram
