// What the widget readers of every family share: the widget's key and register, bounded XDATA reads
// into the call's 256-byte buffer, and the value forms the families have in common.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "src/HF2/hubmodel/WidgetRegisterTable.h"

namespace StringAreas {
struct Usb2StringArea;
}

namespace WidgetRead {

constexpr uint32_t kBufferSize = 256;

// One reader call: the hub, the widget and its register, the buffer every read lands in.
class ReadFrame {
public:
    // logName is the reader's name in its "Failed : %s" lines.
    ReadFrame(int hubIndex, const std::string& name, const char* logName);

    bool HasRecord() const { return family_ >= 0; }
    int hubIndex() const { return hubIndex_; }
    int family() const { return family_; }
    uint16_t productNumber() const { return productNumber_; }
    const std::string& name() const { return name_; }
    WidgetRegister own() const { return own_; }
    // 2 when the mask is 0xFFFF, else 1.
    uint16_t width() const { return own_.mask == 0xFFFF ? 2 : 1; }

    // The register of prefix + key; address 0 and mask 0 when the table lacks it.
    WidgetRegister Lookup(std::string_view key) const;
    // The register of the widget's key followed by suffix.
    WidgetRegister Suffixed(std::string_view suffix) const { return Lookup(name_ + std::string(suffix)); }

    // Reads length bytes at address into the buffer; false when the read fails or would not fit the
    // buffer. Quiet: the caller logs.
    bool ReadQuiet(uint32_t address, uint32_t length);
    // The same, logging "Failed : <reader>" on failure.
    bool Read(uint32_t address, uint32_t length);
    // Logs "Failed : <reader>" and answers false.
    bool Fail() const;

    uint8_t at(uint32_t i) const { return buffer_[i]; }
    const uint8_t* data() const { return buffer_; }
    uint16_t Le16() const { return static_cast<uint16_t>(buffer_[0] | buffer_[1] << 8); }
    uint16_t Be16() const { return static_cast<uint16_t>(buffer_[0] << 8 | buffer_[1]); }

private:
    int hubIndex_;
    int family_ = -1;
    uint16_t productNumber_ = 0;
    std::string name_;
    const char* logName_;
    WidgetRegister own_{0, 0};
    uint8_t buffer_[kBufferSize] = {};
};

// What one special rule made of a widget: its value, a failed read, or no decision (the next rule).
enum class Step { Done, Failed, Next };
inline Step Of(bool ok) { return ok ? Step::Done : Step::Failed; }

// Done with the hub-controller string or language ID for the four "hce_" text widgets, Failed when
// it cannot be read, Next for any other name.
Step HceStringValue(ReadFrame& f, std::string& value);

// Port number of names such as "enableport3" (prefix "enableport", suffix ""): 1..maxPort, else 0.
int PortOf(std::string_view name, std::string_view prefix, std::string_view suffix, int maxPort);
bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names);

// The log lines of failed length and string reads: "read_widget_values() : Addr : %04x, XDATA Read
// Failed;", with two blanks after the comma for the reads that place a string behind another.
bool AddressFailed(uint32_t address, bool twoBlanks = false);

std::string Decimal(int value);
inline std::string Switch(bool on) { return on ? "1" : "0"; }
// Every other byte of length bytes from start: the low bytes of UTF-16LE code units.
std::string LowBytes(const uint8_t* data, uint32_t start, uint32_t length);

// The rule for widgets no special rule took, on the bytes of the general read: one byte under the
// mask (a one-bit mask as a switch, HsRiseFall fields shifted by 2), or a 16-bit value, big-endian
// when bigEndian.
std::string GeneralValue(const ReadFrame& f, int maxPort, bool bigEndian);
// A widget whose own byte names its setting by a table of codes: Done with the code's text, Failed
// when the byte cannot be read, Next for a code not in the table (the later rules decide).
struct ByteCode {
    uint8_t code;
    const char* text;
};
Step CodedByteValue(ReadFrame& f, std::initializer_list<ByteCode> codes, std::string& value);

// One widget through a family's rules: those before the general read, the general read, those after
// it (on a copy of the frame, so rules that read again keep the general bytes), then the general
// value. The value is set only when a rule or the general rule decided it.
using ReadRule = Step (*)(ReadFrame& f, std::string& value);
bool ReadThroughRules(ReadFrame& f, ReadRule before, ReadRule after, int maxPort, bool bigEndian, std::string& value);
// A port-mapping field: the first byte under the mask, a high-nibble mask shifted down.
std::string PortMappingValue(const ReadFrame& f);
// The logical number of a USB 3 port: ports whose per-port byte at 0x3C00 + 4 (p - 1) has bit 5 set
// are out and get 0, the others 1, 2, 3 ... in port order.
bool LogicalPortNumber(ReadFrame& f, int port, int ports, std::string& value);

// The manufacturer, product and serial USB 2.0 strings by the row of the family's string area: empty
// when switched off or of length 0. A failed length or string read logs its address.
bool Usb2StringValue(ReadFrame& f, const StringAreas::Usb2StringArea& area, std::string& value);
// USB 3 strings of QHB31XX and QHB32XX: enable, address and size registers by the keys, the
// descriptor at 0x4400 + address. A size below 2 reads empty.
bool Usb3StringValue(ReadFrame& f, std::string& value);
// "lpmenable": on when 0x3104 bit 1 is clear, the usbvcd register holds 02 vcdHigh and the byte at
// third, under thirdMask, equals thirdWant.
bool LpmEnableValue(ReadFrame& f, uint8_t vcdHigh, uint16_t third, uint8_t thirdMask, uint8_t thirdWant,
                    std::string& value);
// "usb3uuid": 16 bytes at the own register, last byte first, as lower-case hex.
bool UuidValue(ReadFrame& f, std::string& value);

}  // namespace WidgetRead
