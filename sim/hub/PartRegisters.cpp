/*
 * Turns a part name into the register values that make a hub of the given chip type and variant
 * read back as that name. PresetsForPart picks one of three encoders; each checks the name and
 * adds its registers to the caller's map, or sets why and returns false. OtherChipType tries its
 * fixed names first and leaves the remaining stems to StemDigits. Registers are written only once
 * a name has passed its checks, so a refused name leaves the map as it was.
 */
#include "sim/hub/PartRegisters.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
// The part-name digits stand for counts of set bits: 0 "0", 1 "7", 2 "6", 3 "9", 4 "8".
int CountOf(char c) {
    switch (c) {
        case '0':
            return 0;
        case '7':
            return 1;
        case '6':
            return 2;
        case '9':
            return 3;
        case '8':
            return 4;
        default:
            return -1;
    }
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Chip type 5: one SKU byte at 0x4130 spells "QHB3" and three digits.
bool ChipType5(const std::string& p, std::map<uint16_t, uint8_t>& r, std::string& why) {
    if (p == "QHB3") {
        r[0x4130] = 0x00;
        return true;
    }
    if (p.size() != 7 || p.compare(0, 4, "QHB3") != 0) {
        why = "a chip-type-5 part name is QHB3 followed by [25][067][14]";
        return false;
    }
    // Bit 7 is set for each seven-character name, so QHB3201 gives 0x80 and stays apart from the
    // bare QHB3, which gives 0x00. QHB3574 gives 0x80 | 0x10 | 0x20 | 0x01 = 0xB1.
    uint8_t f = 0x80;
    if (p[4] == '5')
        f |= 0x10;
    else if (p[4] != '2')
        why = "fifth character must be 2 or 5";
    if (p[5] == '6')
        f |= 0x60;
    else if (p[5] == '7')
        f |= 0x20;
    else if (p[5] != '0')
        why = "sixth character must be 0, 6 or 7";
    if (p[6] == '4')
        f |= 0x01;
    else if (p[6] != '1')
        why = "seventh character must be 1 or 4";
    // The character checks do not return at once, so with several bad characters the last message
    // is the one reported.
    if (!why.empty()) return false;
    r[0x4130] = f;
    return true;
}

// Chip type 4, variant 3: 0x4120 and 0x4121 printed as "%x%x".
bool ChipType4(const std::string& p, std::map<uint16_t, uint8_t>& r, std::string& why) {
    if (p.size() == 7 && p.compare(0, 3, "QHB") == 0) {
        bool hex = true;
        // strtoul would also take a sign or a leading space, so each character is checked first.
        for (size_t i = 3; i < 7; ++i) hex = hex && IsHex(p[i]);
        if (hex) {
            const unsigned a = std::strtoul(p.substr(3, 2).c_str(), nullptr, 16);
            const unsigned b = std::strtoul(p.substr(5, 2).c_str(), nullptr, 16);
            char text[16];
            // The name must survive the round trip. %x prints lower case and no leading zero, so
            // QHB5412 comes back unchanged, while QHB0512 comes back as QHB512 and is refused.
            std::snprintf(text, sizeof text, "QHB%x%x", a, b);
            if (p == text) {
                r[0x4120] = static_cast<uint8_t>(a);
                r[0x4121] = static_cast<uint8_t>(b);
                return true;
            }
        }
    }
    why = "a chip-type-4 variant-3 part name is QHB and two bytes printed as %x%x";
    return false;
}

// The two digits behind a QHB83/84/92/94 stem come from registers 0x080E (h) and 0x080F (e).
bool StemDigits(uint8_t mode, bool h0, char xc, char yc, std::map<uint16_t, uint8_t>& r) {
    const int hp = CountOf(xc), y = CountOf(yc);
    if (hp < 0 || y < 0) return false;
    const int pe = 4 - y;
    // The first digit's count becomes a run of ones from bit 1 up, with bit 0 telling the two
    // stems of a mode apart. For QHB8376, hp is 1 and pe is 4 - 2 = 2, so h is 0x02 and d is 0x03
    // << 2 = 0x0C.
    uint8_t h = static_cast<uint8_t>((h0 ? 1 : 0) | (((1 << hp) - 1) << 1));
    uint8_t d = 0;
    if (mode == 0x40) {
        if (hp > 4 || pe < 0 || pe > 4 - hp) return false;
        d = static_cast<uint8_t>(((1 << pe) - 1) << (hp + 1));
    } else {
        // Bit 4 of h is dropped and bit 4 of e forced in this mode.
        if (hp > 3 || pe < 1 || pe > 1 + (3 - hp)) return false;
        // The forced bit already counts as one of the pe bits, so only pe - 1 are set here:
        // QHB9276 has pe 2 and gives d = 0x04. A last digit of 8 would need pe 0 and is refused
        // above.
        d = static_cast<uint8_t>(((1 << (pe - 1)) - 1) << (hp + 1));
    }
    r[0x0802] = mode == 0x40 ? 0x08 : 0x10;
    r[0x080E] = h;
    r[0x080F] = d;
    return true;
}

bool OtherChipType(const std::string& p, std::map<uint16_t, uint8_t>& r, std::string& why) {
    if (p.compare(0, 5, "QHB33") == 0) {
        r[0x3150] = 0x01;  // the register the filter road's enable reads to tell this family
        return true;
    }
    struct ModeZero {
        const char* name;
        uint8_t x, y;  // 0x30FB, 0x30FC: a zero nibble is a disabled port
        bool signature;
    };
    static const ModeZero kModeZero[] = {
        {"QHB6398", 0x11, 0x11, false}, {"QHB6398-7030", 0x11, 0x11, true}, {"QHB6399", 0x10, 0x11, false},
        {"QHB6396", 0x00, 0x11, false}, {"QHB6397", 0x00, 0x10, false},     {"QHB6390", 0x00, 0x00, false},
    };
    for (const auto& m : kModeZero) {
        if (p != m.name) continue;
        r[0x0802] = 0x00;
        r[0x30FB] = m.x;
        r[0x30FC] = m.y;
        // The port nibbles of QHB6398 and QHB6398-7030 are the same; these four bytes are what
        // sets the two apart.
        if (m.signature)
            for (uint16_t a = 0x413C; a <= 0x413F; ++a) r[a] = 0xD7;
        return true;
    }
    if (p == "QHB28408") {
        r[0x0802] = 0x08;
        r[0x6103] = 0x04;
        return true;
    }
    // Twelve characters can be a seven-character base and "-7010". The suffix is cut off here and
    // comes back as 0x02 in 0x4130.
    std::string base = p;
    bool suffix = false;
    if (base.size() == 12 && base.compare(7, 5, "-7010") == 0) {
        base.resize(7);
        suffix = true;
    }
    if (base.size() == 7) {
        const std::string stem = base.substr(0, 5);
        bool ok = false;
        if (stem == "QHB83" || stem == "QHB84")
            ok = StemDigits(0x40, stem == "QHB84", base[5], base[6], r);
        else if (stem == "QHB92" || stem == "QHB94")
            ok = StemDigits(0x80, stem == "QHB94", base[5], base[6], r);
        if (ok) {
            r[0x4130] = suffix ? 0x02 : 0x00;
            return true;
        }
    }
    why = "no register setting of this chip type reads as this part name";
    return false;
}
}  // namespace

bool PresetsForPart(const HubInfo& info, const std::string& part, std::map<uint16_t, uint8_t>& presets,
                    std::string& why) {
    // ChipType5 takes a non-empty why as a failed check, so a text left from an earlier call would
    // refuse a good name.
    why.clear();
    if (part.empty()) return true;
    if (info.chipType == 5) return ChipType5(part, presets, why);
    if (info.chipType == 4 && info.variant == 3) return ChipType4(part, presets, why);
    return OtherChipType(part, presets, why);
}

}  // namespace sim
