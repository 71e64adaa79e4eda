// GUIDs as the system writes them.
#include <cstdio>

#include "platform/win32/standin_usb.h"

namespace standin {

// Converts GUIDs to and from their 38-character text in braces, and takes the setup class from a
// node's driver key. GuidText writes the layout that ParseGuid accepts.
std::string GuidText(const GUID& g) {
    // "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", digit by digit.
    static constexpr char digits[] = "0123456789ABCDEF";
    // Filled with hyphens first, so each bare ++p below leaves a separator standing.
    std::string text(38, '-');
    char* p = text.data();
    const auto put = [&p](uint32_t v, int count) {
        for (int i = count - 1; i >= 0; --i) *p++ = digits[(v >> (4 * i)) & 0xF];
    };
    *p++ = '{';
    put(g.Data1, 8);
    ++p;
    put(g.Data2, 4);
    ++p;
    put(g.Data3, 4);
    ++p;
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    ++p;
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    *p = '}';
    return text;
}

bool ParseGuid(const std::string& text, GUID& g) {
    if (text.size() != 38) return false;
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    int used = 0;
    // sscanf also takes short fields and skips blanks before them, so 11 fields alone prove
    // little; %n, not counted among them, must show that all 38 characters were used. On failure g
    // stays unchanged.
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
        used != 38)
        return false;
    g.Data1 = d1;
    g.Data2 = static_cast<uint16_t>(d2);
    g.Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

// Without a backslash, find gives npos and the whole key is returned.
std::string SetupClassOf(const sim::usb::Node& n) { return n.driverKey.substr(0, n.driverKey.find('\\')); }

}  // namespace standin
