// What the widget programmers of every family share: the hub and its register table, the bounded
// record list, number reading with its refusals, the generic rule, the string groups, the raw
// XDATA edits of OTPGEN_CONFIG text and the encoding of the block into its file.
//
// Every failure a Frame reports is logged and leaves a non-zero last error in the hub's record.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubmodel/WidgetRegisterTable.h"
#include "src/HF2/hubservices/otp/OtpConfigRecord.h"
#include "src/HF2/hubservices/strings/StringSettings.h"

namespace WidgetProgram {

// The hub-string, hub-controller-string and USB 3 string groups of a file, their "given" marks in
// each group's changed field.
struct WidgetStrings {
    StringSettings hub;
    StringSettings hce;
    StringSettings usb3;
    static bool Given(const StringSettings& s) { return s.changed[0] || s.changed[1] || s.changed[2]; }
};

// What one special rule made of a pair: handled, failed (reported), or not its name (the next rule).
enum class Rule { Done, Failed, Next };
inline Rule RuleOf(bool ok) { return ok ? Rule::Done : Rule::Failed; }

// The low byte of a widget's mask: the bits it has in a one-byte register.
inline uint8_t Low(uint16_t mask) { return static_cast<uint8_t>(mask); }

// 16-bit values of the generic rule: low byte first, or high byte first; a family's choice by name.
enum class ByteOrder { LowFirst, HighFirst };
using ByteOrderOf = ByteOrder (*)(const std::string& name);

// One programmer call.
class Frame {
public:
    // Sets g_UseDevice, takes the hub's record and its family's prefix, clears the hub's last error so
    // that a failure's code is this call's, and starts an empty list of kOtpRecordListSize records.
    // logName is the programmer's name in its "Failed : %s" lines.
    Frame(int hubIndex, const char* logName);

    bool HasRecord() const { return record_ != nullptr; }
    HubRecord& record() { return *record_; }
    uint8_t hubIndex() const { return hubIndex_; }
    int family() const { return family_; }
    const char* logName() const { return logName_; }

    // The register of the family's prefix + name; address 0 and mask 0 when the table lacks it.
    WidgetRegister Lookup(std::string_view name) const;

    // The record list and the running count n of records in use.
    std::span<OtpConfigRecord> records() { return records_; }
    int& count() { return count_; }

    // Appends one record at n; false (0xFFFF, logged) when the list is full. A data count above the
    // record's data area is refused the same way.
    bool Add(uint16_t address, uint16_t mask, int32_t mode, const uint8_t* data, uint16_t count);
    bool Set(uint16_t address, uint8_t data, uint16_t mask = 0xFF) {
        return Add1(address, mask, OTP_MODE_SET_BITS, data);
    }
    bool Clear(uint16_t address, uint8_t data, uint16_t mask = 0xFF) {
        return Add1(address, mask, OTP_MODE_CLEAR_BITS, data);
    }
    bool Write(uint16_t address, uint8_t data, uint16_t mask = 0xFF) {
        return Add1(address, mask, OTP_MODE_WRITE, data);
    }
    // A set of the bits for a text other than "0", a clear for "0".
    bool SetUnlessZero(const std::string& text, uint16_t address, uint8_t data, uint16_t mask = 0xFF) {
        return text == "0" ? Clear(address, data, mask) : Set(address, data, mask);
    }

    // One byte of XDATA. A failed read logs "Failed : <programmer>" and leaves 4 (the system named an
    // error) or 0xFFFF in the last error.
    bool ReadByte(uint16_t address, uint8_t& value);

    // The value text of a number widget: hexadecimal, "0x" optional, nothing else. Refused (logged,
    // last error 2) when it is no number or above limit.
    bool Number(const std::string& name, const std::string& text, uint32_t limit, uint32_t& value);
    // A number that must fit a byte.
    bool Byte(const std::string& name, const std::string& text, uint8_t& value);
    // A number placed in register position under mask: refused when it has bits outside the mask.
    bool Field(const std::string& name, const std::string& text, uint16_t mask, uint32_t& value);
    // Refuses the pair with a reason of the caller's (logged, last error 2).
    bool Refuse(const std::string& name, const std::string& text, const char* why);

    // The generic rule for the pair, at its own register: one-bit masks as switches, 8 and 16 bits
    // written in the given order, other masks as a set and a clear of the value's bits.
    bool Generic(const std::string& name, const std::string& text, ByteOrder order);

    // Raw XDATA edits: "xdataentry" text (groups of keyword + address + data joined by "+") through
    // a fresh temporary ini file, "xdataprogram" from the OTPGEN_CONFIG file it names. A value that
    // is not whole groups of a known keyword, a 1-4 digit address and an even number of data digits,
    // or a file that cannot be read: last error 0x1012, false.
    bool XdataEntry(const std::string& text);
    bool XdataProgram(const std::string& path);

    // Keeps a string widget's text in its group and marks it given; false for other names.
    static bool TakeString(const std::string& name, const std::string& text, WidgetStrings& strings);
    // The string builders of the groups given, hub strings first (with its switch record), then the
    // hub-controller strings, then (usb3) the USB 3 strings; each builder's run is followed by one
    // slot. A builder that fails fails the call. With fullHceUnbuilt, three non-empty hub-controller
    // strings make no records (the slot is still taken).
    bool StringGroups(WidgetStrings& strings, bool usb3, bool fullHceUnbuilt = false);

    // The names the second pass makes no record for: the strings and their lengths.
    static bool Skipped(const std::string& name);
    // The second pass: every pair not skipped through special (Next hands it to the generic rule, with
    // the byte order orderOf gives the name).
    using SpecialRule = std::function<Rule(Frame&, const std::string& name, const std::string& text)>;
    bool SecondPass(const std::vector<std::string>& names, const std::vector<std::string>& values,
                    const SpecialRule& special, ByteOrderOf orderOf);

    // Sorts and merges the records, encodes them with the writer it leaves in m_pBinWriter (its
    // caller deletes it) and writes the block to outputPath. Nothing encoded: "otp config block
    // generation failed\n", 0xFFFF, false; the file not written: 0x1000, false.
    bool Finish(const char* outputPath);

    // A failure of this call: keeps a code already left by the failing step, else sets code.
    bool Fail(uint32_t code);

private:
    bool Add1(uint16_t address, uint16_t mask, int32_t mode, uint8_t data) {
        return Add(address, mask, mode, &data, 1);
    }
    bool ReadOtpGen(const char* path);

    uint8_t hubIndex_ = 0;
    HubRecord* record_ = nullptr;
    int family_ = -1;
    const char* logName_;
    std::vector<OtpConfigRecord> records_;
    int count_ = 0;
};

// Checks names and values pair up; false (0xFFFF, logged) when the lists differ in length.
bool PairedLists(Frame& f, const std::vector<std::string>& names, const std::vector<std::string>& values);

}  // namespace WidgetProgram
