/*
 * Reads one widget's value from a hub's XDATA and turns it into text. ReadFrame finds the hub's
 * family and the widget's register once, and its reads land at the start of one shared buffer, so
 * a rule must take what it needs before reading again. ReadThroughRules drives the work: the
 * family's early rules, the general read, its late rules, and last GeneralValue. The other
 * functions are building blocks for such rules.
 */
#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"

#include <bit>
#include <cstdio>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/strings/UdcString.h"

namespace WidgetRead {

ReadFrame::ReadFrame(int hubIndex, const std::string& name, const char* logName)
    : hubIndex_(hubIndex), name_(name), logName_(logName) {
    // A refused index or a missing record leaves family_ at -1, which makes HasRecord false and
    // the reads fail.
    if (hubIndex < 0 || hubIndex > 0xFF) return;
    const HubRecord* record = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(hubIndex));
    if (!record) return;
    family_ = static_cast<int>(record->dwFamily);
    productNumber_ = record->wProductNumber;
    // Must follow the assignment of family_, since Lookup builds the key from it.
    own_ = Lookup(name_);
}

WidgetRegister ReadFrame::Lookup(std::string_view key) const {
    const auto full = MakeWidgetKey(family_, key);
    if (!full) return {0, 0};
    return FindWidgetRegister(GetL3Services(), *full).value_or(WidgetRegister{0, 0});
}

bool ReadFrame::ReadQuiet(uint32_t address, uint32_t length) {
    // The length limit protects buffer_, and the address is checked before it is narrowed to 16
    // bits, where 0x10000 would become 0.
    if (!HasRecord() || length > kBufferSize || address > 0xFFFF) return false;
    // A read of nothing succeeds without asking the hub and leaves the earlier bytes in the
    // buffer.
    if (length == 0) return true;
    return GetHubInstance()->XDataRead(static_cast<uint8_t>(hubIndex_), static_cast<uint16_t>(address), buffer_,
                                       static_cast<uint16_t>(length), nullptr);
}

bool ReadFrame::Read(uint32_t address, uint32_t length) { return ReadQuiet(address, length) || Fail(); }

bool ReadFrame::Fail() const {
    WriteLog(1, "Failed : %s", logName_);
    return false;
}

Step HceStringValue(ReadFrame& f, std::string& value) {
    if (!IsOneOf(f.name(), {"hce_languageid", "hce_manufacturer", "hce_product", "hce_serial"})) return Step::Next;
    std::string text;
    if (!ServicesHelp::UpdateUDCString(f.hubIndex(), f.name(), text)) return Step::Failed;
    value = text;
    return Step::Done;
}

int PortOf(std::string_view name, std::string_view prefix, std::string_view suffix, int maxPort) {
    // The exact length allows one digit only, so "enableport12" gives 0, and it keeps the index of
    // that digit inside the name.
    if (name.size() != prefix.size() + 1 + suffix.size()) return 0;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return 0;
    const int port = name[prefix.size()] - '0';
    return port >= 1 && port <= maxPort ? port : 0;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

bool AddressFailed(uint32_t address, bool twoBlanks) {
    if (twoBlanks)
        WriteLog(1, "read_widget_values() : Addr : %04x,  XDATA Read Failed;", address);
    else
        WriteLog(1, "read_widget_values() : Addr : %04x, XDATA Read Failed;", address);
    return false;
}

std::string Decimal(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string LowBytes(const uint8_t* data, uint32_t start, uint32_t length) {
    std::string text;
    // length is the end index counted from data, not from start: start 2 with length 6 takes bytes
    // 2 and 4.
    for (uint32_t k = start; k < length; k += 2) text.push_back(static_cast<char>(data[k]));
    return text;
}

std::string GeneralValue(const ReadFrame& f, int maxPort, bool bigEndian) {
    // A two-byte width means mask 0xFFFF, so no masking is needed here.
    if (f.width() == 2) return Decimal(bigEndian ? f.Be16() : f.Le16());
    int v = f.at(0) & (f.own().mask & 0xFF);
    // The other multi-bit fields keep their register position: 0x20 under mask 0x30 reads "32",
    // whereas a rise/fall field holding 0x0C under mask 0x0C reads "3".
    if (f.name() == "upstreamHsRiseFall" || PortOf(f.name(), "downstreamport", "HsRiseFall", maxPort)) v >>= 2;
    if (std::popcount(f.own().mask) == 1) return Switch(v != 0);
    return Decimal(v);
}

std::string PortMappingValue(const ReadFrame& f) {
    int v = f.at(0) & (f.own().mask & 0xFF);
    // Byte 0x21 gives "2" under mask 0xF0 and "1" under 0x0F. The full mask 0xFF lies outside the
    // range, so it is not shifted and gives "33".
    if (f.own().mask >= 0x10 && f.own().mask <= 0xFE) v >>= 4;
    return Decimal(v);
}

bool LogicalPortNumber(ReadFrame& f, int port, int ports, std::string& value) {
    int number = 0;
    int named = 0;
    // With port 2 of 4 out, ports 1, 3 and 4 are numbered 1, 2 and 3. The loop goes on after the
    // wanted port, so a failed read of a later one still fails the call.
    for (int p = 1; p <= ports; ++p) {
        if (!f.Read(0x3C00 + 4 * (p - 1), 1)) return false;
        const bool out = (f.at(0) & 0x20) != 0;
        if (!out) ++number;
        if (p == port) named = out ? 0 : number;
    }
    value = Decimal(named);
    return true;
}

bool Usb3StringValue(ReadFrame& f, std::string& value) {
    if (!f.Read(f.Suffixed("enable").address, 2)) return false;
    if (f.at(0) == 0) {
        value.clear();
        return true;
    }
    if (!f.Read(f.Suffixed("addr").address, 2)) return false;
    // Copied out now, because the size read below overwrites the same buffer bytes.
    const uint16_t address = f.Le16();
    if (!f.Read(f.Suffixed("size").address, 2)) return false;
    const uint16_t size = f.Le16();
    // The size counts the descriptor's two header bytes; what is smaller holds no text.
    if (size < 2) {
        value.clear();
        return true;
    }
    const uint32_t length = size - 2u;
    // 0x4402 is the descriptor area at 0x4400 plus the two header bytes. A size of 10 reads 8
    // bytes and gives 4 characters; a size above 258 exceeds the buffer and fails.
    if (!f.Read(static_cast<uint16_t>(0x4402 + address), length)) return false;
    value = LowBytes(f.data(), 0, length);
    return true;
}

bool LpmEnableValue(ReadFrame& f, uint8_t vcdHigh, uint16_t third, uint8_t thirdMask, uint8_t thirdWant,
                    std::string& value) {
    if (!f.Read(0x3104, 1)) return false;
    // Each condition is kept in its own flag because the next read replaces the bytes. All three
    // reads are made even when the first already rules the feature out.
    const bool a = (f.at(0) & 0x02) == 0;
    if (!f.Read(f.Lookup("usbvcd").address, 2)) return false;
    const bool b = f.at(0) == 0x02 && f.at(1) == vcdHigh;
    if (!f.Read(third, 1)) return false;
    const bool c = (f.at(0) & thirdMask) == thirdWant;
    value = Switch(a && b && c);
    return true;
}

bool UuidValue(ReadFrame& f, std::string& value) {
    if (!f.Read(f.own().address, 16)) return false;
    std::string text;
    char hex[4];
    // Two digits per byte without separators give 32 characters, starting with the byte at the
    // highest address.
    for (int i = 15; i >= 0; --i) {
        std::snprintf(hex, sizeof hex, "%02x", f.at(static_cast<uint32_t>(i)));
        text += hex;
    }
    value = text;
    return true;
}

Step CodedByteValue(ReadFrame& f, std::initializer_list<ByteCode> codes, std::string& value) {
    if (!f.Read(f.own().address, f.width())) return Step::Failed;
    // The first matching entry wins, so the order matters only if a code is listed twice.
    for (const ByteCode& c : codes) {
        if (c.code != f.at(0)) continue;
        value = c.text;
        return Step::Done;
    }
    return Step::Next;
}

bool ReadThroughRules(ReadFrame& f, ReadRule before, ReadRule after, int maxPort, bool bigEndian, std::string& value) {
    if (!f.HasRecord()) return f.Fail();
    std::string text;
    Step step = before(f, text);
    // An early rule that decides or fails the widget skips the general read.
    if (step == Step::Next) {
        if (!f.Read(f.own().address, f.width())) return false;
        const ReadFrame general = f;
        // The late rule still finds the general bytes in f when it starts.
        step = after(f, text);
        if (step == Step::Next) {
            text = GeneralValue(general, maxPort, bigEndian);
            step = Step::Done;
        }
    }
    if (step != Step::Done) return false;
    value = text;
    return true;
}

}  // namespace WidgetRead
