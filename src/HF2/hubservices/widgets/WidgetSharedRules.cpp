// Special widget rules the QHB31XX and QHB6390 programmers share.
#include <cstdlib>
#include <string>

#include "src/HF2/hubservices/widgets/WidgetReadFrame.h"
#include "src/HF2/hubservices/widgets/WidgetSpecialRules.h"

namespace WidgetProgram {

// 16 bytes, least significant first, two digits at a time from the end of the text.
bool UuidEdit(Frame& f, const std::string& name, const std::string& text) {
    std::string digits = text;
    // The prefix goes only when something follows it: a bare "0x" keeps its x and is refused below
    // as not hexadecimal.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return f.Refuse(name, text, "not a hexadecimal number");
    if (digits.size() > 32) return f.Refuse(name, text, "more than 16 bytes");
    uint8_t bytes[16] = {};
    // Walks back from the end of the text: "123" gives "23" as bytes[0] = 0x23, then the lone "1"
    // as bytes[1] = 0x01. The bytes not reached stay zero and are still part of the 16 written.
    for (size_t i = 0; i < 16 && 2 * i < digits.size(); ++i) {
        const size_t end = digits.size() - 2 * i;
        const size_t start = end >= 2 ? end - 2 : 0;
        bytes[i] = static_cast<uint8_t>(std::strtoul(digits.substr(start, end - start).c_str(), nullptr, 16));
    }
    const WidgetRegister own = f.Lookup(name);
    return f.Add(own.address, own.mask, OTP_MODE_WRITE, bytes, 16);
}

Rule XdataWidget(Frame& f, const std::string& name, const std::string& text) {
    if (name == "xdataentry") return RuleOf(f.XdataEntry(text));
    if (name == "xdataprogram") return RuleOf(f.XdataProgram(text));
    return Rule::Next;
}

Rule HsRiseFallWidget(Frame& f, const std::string& name, const std::string& text, int ports) {
    if (name != "upstreamHsRiseFall" && !WidgetRead::PortOf(name, "downstreamport", "HsRiseFall", ports))
        return Rule::Next;
    const WidgetRegister own = f.Lookup(name);
    uint32_t v = 0;
    if (!f.Number(name, text, 3, v)) return Rule::Failed;
    // The value lands in bits 2 and 3: 2 gives b = 0x08, and 0xF7 goes to Clear.
    const uint8_t b = static_cast<uint8_t>(4 * v);
    return RuleOf(f.Set(own.address, b, own.mask) && f.Clear(own.address, static_cast<uint8_t>(~b), own.mask));
}

bool PortMappingEdits(Frame& f, const std::string& name, const std::string& text) {
    const WidgetRegister own = f.Lookup(name);
    uint32_t v = 0;
    if (!f.Number(name, text, 0x0F, v)) return false;
    // A mask of 0xF0 puts the mapping in the high nibble: 5 becomes 0x50, so 0x50 is set and 0xA0
    // cleared, and the other nibble is left out of both edits.
    if (own.mask == 0xF0) v <<= 4;
    const uint8_t b = static_cast<uint8_t>(v & own.mask);
    return f.Set(own.address, b, own.mask) && f.Clear(own.address, static_cast<uint8_t>(~b & own.mask), own.mask);
}

bool Usb2CompoundStep(Frame& f, uint8_t (&nonRemovable)[4], uint8_t hceEnable, bool& written) {
    uint8_t c = 0;
    // One read serves all four ports, each testing this byte with its own mask. It happens even
    // when no port needs it, and a failure here returns before written is set.
    if (!f.ReadByte(f.Lookup("nrdeviceport1").address, c)) return false;
    int sum = 0;
    for (int p = 0; p < 4; ++p) {
        // The 2 is replaced in the caller's array, so later users see 0 or 1, and the sum counts
        // only non-removable ports.
        if (nonRemovable[p] == 2)
            nonRemovable[p] = (c & Low(f.Lookup("nrdeviceport" + std::to_string(p + 1)).mask)) ? 1 : 0;
        sum += nonRemovable[p];
    }
    const WidgetRegister compound = f.Lookup("compound");
    written = true;
    if (sum > 0) return f.Set(compound.address, Low(compound.mask));
    uint8_t r = 0;
    if (!f.ReadByte(0x4130, r)) return false;
    // With no non-removable port, hceEnable 1 sets the bit and 0 clears it; another value, such as
    // the default 2, follows register 0x4130, where only 1 sets it.
    if (hceEnable == 1 || (hceEnable != 0 && r == 1)) return f.Set(compound.address, Low(compound.mask));
    return f.Clear(compound.address, Low(compound.mask));
}

}  // namespace WidgetProgram
