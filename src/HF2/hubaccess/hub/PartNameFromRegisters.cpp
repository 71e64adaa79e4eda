// Telling a hub's exact part from its registers.
#include <bit>
#include <cstdio>
#include <optional>
#include <string>

#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"

namespace {

// One XDATA byte with request 0x04, without a space selection.
std::optional<uint8_t> ReadByte(CLibUsbHub& hub, HubRecord* r, uint16_t address) {
    uint8_t b = 0;
    // A failed transfer gives nullopt, so callers can tell it from a register that holds 0.
    if (!hub.VendorRead(r, 0x04, address, &b, 1, nullptr)) return std::nullopt;
    return b;
}

bool WriteByte(CLibUsbHub& hub, HubRecord* r, uint16_t address, uint8_t value) {
    return hub.VendorWrite(r, 0x03, address, &value, 1, nullptr);
}

// Turns a count of 0 to 4 into the digit used in the part name, which is not the count itself: 2
// gives "6" and 4 gives "8".
const char* CountChar(int n) {
    static const char* const table[] = {"0", "7", "6", "9", "8"};
    return n >= 0 && n <= 4 ? table[n] : "?";
}

// Chip types other than 4 and 5: the part follows from the strap and port registers.
std::optional<std::string> ClassicSkuName(CLibUsbHub& hub, HubRecord* r) {
    // Bit 7 of 0x0802 is set for the first reads of 0x080E and 0x080F, then cleared before 0x080F
    // is read again, so the order of these steps matters.
    auto x0802 = ReadByte(hub, r, 0x0802);
    // A register whose read failed is never written back.
    if (!x0802 || !WriteByte(hub, r, 0x0802, *x0802 | 0x80)) return std::nullopt;
    auto a = ReadByte(hub, r, 0x0802);
    auto b = ReadByte(hub, r, 0x080E);
    auto c = ReadByte(hub, r, 0x080F);
    if (!a || !b || !c) return std::nullopt;
    // Moves bits 3 and 4 up to bits 6 and 7: 0x08 becomes 0x40, 0x10 becomes 0x80, and 0x18
    // becomes 0xC0, which is then treated as 0x80.
    uint8_t mode = static_cast<uint8_t>((*a & 0x18) << 3);
    if (mode == 0xC0) mode = 0x80;
    x0802 = ReadByte(hub, r, 0x0802);
    if (!x0802 || !WriteByte(hub, r, 0x0802, *x0802 & 0x7F)) return std::nullopt;
    auto d = ReadByte(hub, r, 0x080F);
    if (!d) return std::nullopt;

    uint8_t h = *b & 0x1F;
    // Takes those of bits 1 to 4 that are clear in h and set in d, so h and e never share a bit.
    uint8_t e = static_cast<uint8_t>(~h & *d & 0x1E);
    if (mode == 0x80) {
        // In this mode bit 4 always counts in e and never in h, whatever the registers said.
        h &= 0xEF;
        e |= 0x10;
    }
    WriteByte(hub, r, 0x300A, e);
    WriteByte(hub, r, 0x300B, e);
    // Bit 0 picks between the two name stems below. If 0x080E did not show it, 0x080F is asked
    // again after the writes; a failed read leaves it clear.
    if ((h & 1) == 0) {
        auto f = ReadByte(hub, r, 0x080F);
        if (f && (*f & 1)) h |= 1;
    }

    if (mode == 0x00) {
        const uint8_t p = hub.GetPortDisableBits(r);
        if (p != 0) {
            // Indexed by the number of bits set, not by which ones: p = 5 has two and gives
            // QHB6396. Four bits at most keep the index in range.
            static const char* const byCount[] = {"", "QHB6399", "QHB6396", "QHB6397", "QHB6390"};
            return std::string(byCount[std::popcount(p)]);
        }
        return std::string(hub.GetSignatureBits(r) == 15 ? "QHB6398-7030" : "QHB6398");
    }
    std::string text;
    if (mode == 0x40) {
        // One register with bit 2 set settles the name; a failed read counts as not set.
        for (uint16_t addr : {0x6503, 0x6903, 0x6D03, 0x7103, 0x6103}) {
            auto v = ReadByte(hub, r, addr);
            if (v && (*v & 0x04)) return std::string("QHB28408");
        }
        text = (h & 1) ? "QHB84" : "QHB83";
    } else {
        text = (h & 1) ? "QHB94" : "QHB92";
    }
    // Example in mode 0x40: h = 0x1F and e = 0 give counts 4 and 4, hence QHB8488.
    text += CountChar(std::popcount(static_cast<uint8_t>(h & 0xFE)));
    text += CountChar(4 - std::popcount(e));
    // A failed read here only drops the suffix; the name still stands.
    auto s = ReadByte(hub, r, 0x4130);
    if (s && *s == 2) text += "-7010";
    return text;
}

}  // namespace

uint8_t CLibUsbHub::GetPortDisableBits(HubRecord* record) {
    // A failed read becomes 0xFF, which has no zero nibble and so sets no bits. Example: x = 0xF0
    // and y = 0x0F give 1 | 8 = 9.
    const uint8_t x = ReadByte(*this, record, 0x30FB).value_or(0xFF);
    const uint8_t y = ReadByte(*this, record, 0x30FC).value_or(0xFF);
    uint8_t bits = 0;
    if ((x & 0x0F) == 0) bits |= 1;
    if ((x & 0xF0) == 0) bits |= 2;
    if ((y & 0x0F) == 0) bits |= 4;
    if ((y & 0xF0) == 0) bits |= 8;
    return bits;
}

// Bit n is set when register 0x413C + n holds 0xD7, so 15 means all four match; a failed read
// leaves its bit clear.
uint8_t CLibUsbHub::GetSignatureBits(HubRecord* record) {
    uint8_t bits = 0;
    for (int n = 0; n < 4; ++n)
        if (ReadByte(*this, record, static_cast<uint16_t>(0x413C + n)) == uint8_t{0xD7}) bits |= 1 << n;
    return static_cast<uint8_t>(bits);
}

// The chip's traits choose the source of the name, and partName is written only on success. A chip
// with part registers but a variant other than 3 falls through to ClassicSkuName.
bool CLibUsbHub::GetSkuName(uint8_t index, std::string& partName) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return false;
    const HubChipTraits& chip = ChipTraitsOf(*r);
    if (chip.sku.fromPartRegisters && r->Variant() == 3) {
        auto a = ReadByte(*this, r, 0x4120);
        auto b = ReadByte(*this, r, 0x4121);
        if (!a || !b) return false;
        char text[16];
        std::snprintf(text, sizeof text, "QHB%x%x", *a, *b);
        partName = text;
        return true;
    }
    if (chip.sku.fromFeatureByte) {
        uint8_t f = 0;
        // Behind the filter driver the byte comes through the record's access object, otherwise by
        // vendor request.
        if (RoadOf(*r).filterDriver) {
            if (!r->pVsmAccess || !r->pVsmAccess->ReadRegister(0x4130, 1, &f)) return false;
        } else {
            auto v = ReadByte(*this, r, 0x4130);
            if (!v) return false;
            f = *v;
        }
        std::string text = "QHB3";
        // Example: 0xF1 gives QHB3564 and 0xA0 gives QHB3271. With bit 7 clear the name stays QHB3
        // and bSpiSupported keeps its earlier value.
        if (f & 0x80) {
            text += (f & 0x10) ? "5" : "2";
            text += (f & 0x60) == 0x60 ? "6" : (f & 0x20) ? "7" : "0";
            text += (f & 0x01) ? "4" : "1";
            r->bSpiSupported = f & 0x01;
        }
        partName = text;
        return true;
    }
    auto text = ClassicSkuName(*this, r);
    if (!text) return false;
    partName = *text;
    return true;
}
