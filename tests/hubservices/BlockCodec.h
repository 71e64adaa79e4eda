#pragma once
// Test helpers: edit lists, hex texts, and an independent reader of the block grammar.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "src/HF2/hubservices/otp/OtpBinWriter.h"

namespace hf2test {

struct Edit {
    uint16_t address;
    int mode;
    uint8_t value;
    bool operator==(const Edit&) const = default;
};
// The edit modes, short for the tables.
constexpr int W = OTP_MODE_WRITE, S = OTP_MODE_SET_BITS, C = OTP_MODE_CLEAR_BITS;

inline void PrintTo(const Edit& e, std::ostream* os) {
    char text[32];
    std::snprintf(text, sizeof text, "{%04x m%d %02x}", e.address, e.mode, e.value);
    *os << text;
}

using Bytes = std::vector<uint8_t>;

// "80 30 00" -> bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    for (std::string token; in >> token;) out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", v);
        out += b;
    }
    return out;
}

inline Bytes Stream(const OtpBinWriter& w) { return Bytes(w.BinConfig(), w.BinConfig() + w.DataOffset()); }

// Feeds the edits one by one and finishes the block; an unfinished block gives no bytes.
inline Bytes Encode(const std::vector<Edit>& edits) {
    OtpBinWriter w;
    for (const Edit& e : edits) w.AddConfigByte(e.address, static_cast<OtpWriteMode>(e.mode), e.value);
    if (!w.FinishConfigBlock()) return {};
    return Stream(w);
}

// Reads a block the way a device does: a current address and mode, records in order. Fails the
// test for anything this writer must never produce (no leading address record, mode 3, bytes
// after the end marker, a missing end marker).
inline std::vector<Edit> Decode(const Bytes& block) {
    std::vector<Edit> edits;
    EXPECT_FALSE(block.empty());
    if (block.empty()) return edits;
    EXPECT_EQ(block[0], 0x80) << "a block starts with an address record";
    int address = 0;
    int mode = 0;
    size_t i = 0;
    while (i < block.size()) {
        const uint8_t b = block[i];
        if (b == 0xFF) {
            EXPECT_EQ(i + 1, block.size()) << "bytes after the end marker";
            return edits;
        }
        if (b == 0x80) {
            EXPECT_LE(i + 3, block.size());
            if (i + 3 > block.size()) break;
            address = block[i + 1] << 8 | block[i + 2];
            i += 3;
        } else if (b == 0xFE) {
            EXPECT_LE(i + 2, block.size());
            if (i + 2 > block.size()) break;
            mode = block[i + 1];
            EXPECT_LE(mode, 2) << "mode record " << mode;
            i += 2;
        } else if (b > 0x80) {
            address += b & 0x7F;
            ++i;
        } else {
            EXPECT_LE(i + 1 + b, block.size());
            if (i + 1 + b > block.size()) break;
            for (int k = 0; k < b; ++k) edits.push_back({static_cast<uint16_t>(address + k), mode, block[i + 1 + k]});
            address += b;
            i += 1 + b;
        }
    }
    ADD_FAILURE() << "no end marker";
    return edits;
}

}  // namespace hf2test
