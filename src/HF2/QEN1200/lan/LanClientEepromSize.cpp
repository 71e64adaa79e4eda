// The EEPROM size probe: a 256-byte part ignores the ninth address bit, so it answers the same byte
// at k and k + 256. The halves are read only until they tell: two that read differently (and again
// so, so that one changed answer does not make a part of 512 bytes) are a 512-byte part, without a
// write. Halves that read the same need one test write, at the last byte of the low half, which
// lies past the end of every image the part can hold: that of a signed image is where its
// descriptor pairs end, and an image that reaches the last byte leaves no room for a test, so the
// part is taken for 256 bytes, which only under-uses a larger one. What the test byte holds, read
// twice in both halves, is put back, and the test value is read back at both offsets.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <utility>

#include "src/HF2/QEN1200/base/LanConfigImage.h"
#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

constexpr uint16_t kHighHalf = 256;
constexpr uint8_t kBlank = 0xFF;

// A write that ran and does not read back where it was sent may have landed on another byte, one
// the probe never read: the adapter's EEPROM is then unknown, which the console says, and the
// enumeration stops at the adapter.
void SayWriteAstray(LanContext& context, uint32_t index) {
    LanAdapterRecord& record = context.adapters[index];
    if (record.eepromProbeAstray) return;
    record.eepromProbeAstray = true;
    char text[256];
    std::snprintf(text, sizeof text,
                  "EEPROM size probe: a test write to LAN adapter %u did not read back where it was sent; the "
                  "EEPROM may have changed: program the EEPROM again",
                  static_cast<unsigned>(index));
    WriteLog(0, "%s", text);
    ConsolePrint(text, 0, 12);
}

// Writes value to offset and reads it back by value, twice at most. A write the driver refused
// while busy after a failed transfer (it answers so until the adapter has been reset) is made again
// once the adapter is back, within the same attempt. Its code: a byte that reads back other than
// written is 0x6002.
uint32_t PutByteBack(LanContext& context, uint32_t index, uint16_t offset, uint8_t value) {
    uint32_t code = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        code = eeprom_write_byte(context, index, offset, value);
        if (code != 0 && lan_adapter_back_from_busy(context, index))
            code = eeprom_write_byte(context, index, offset, value);
        // Read back twice: a read sent astray can answer a byte that happens to hold the value.
        uint8_t now = 0, again = 0;
        if (code == 0) code = eeprom_read_byte(context, index, offset, &now);
        if (code == 0) code = eeprom_read_byte(context, index, offset, &again);
        if (code == 0 && now != again) code = LAN_ERROR_SYSTEM;
        if (code == 0 && now != value) {
            SayWriteAstray(context, index);
            code = LAN_ERROR_SYSTEM;
        }
        if (code == 0) return 0;
    }
    return code;
}

// A test value left in a byte is said on the console even when it is silent, with what restores
// it. Said once a run for each byte of an adapter: a later probe would take the test value for the
// old one and name the wrong value.
void SayNotPutBack(uint32_t index, uint16_t offset, uint8_t value) {
    static std::set<std::pair<uint32_t, uint16_t>> named;
    if (!named.emplace(index, offset).second) return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "EEPROM size probe: byte %u of LAN adapter %u may hold a test value; write 0x%02X back to EEPROM "
                  "offset %u, or program the EEPROM again",
                  static_cast<unsigned>(offset), static_cast<unsigned>(index), value, static_cast<unsigned>(offset));
    WriteLog(0, "%s", text);
    ConsolePrint(text, 0, 12);
}

// The one test write, put back on every way out of the probe, an exception's too. Both halves read
// the old value at the byte, so writing it at the high offset restores the byte on either part.
class ProbeWrite {
public:
    ProbeWrite(LanContext& context, uint32_t index, uint16_t offset, uint8_t old)
        : context_(context), index_(index), offset_(offset), old_(old) {}
    ProbeWrite(const ProbeWrite&) = delete;
    ProbeWrite& operator=(const ProbeWrite&) = delete;
    ~ProbeWrite() {
        try {
            PutBack();
        } catch (...) {
            if (reached_) SayNotPutBack(index_, offset_, old_);
        }
    }

    uint32_t Write(uint8_t value) {
        // A write the driver turned away unrun (its read-only mode) changed nothing; one that throws
        // may have reached the part before it did (its write-disable word is sent after it).
        const bool owed = reached_;
        reached_ = true;
        bool reached = false;
        const uint32_t result = eeprom_write_byte(context_, index_, offset_, value, &reached);
        reached_ = owed || reached;
        return result;
    }
    // 0 once the old value reads back (or nothing was written), else the code of the put-back.
    uint32_t PutBack() {
        if (!reached_) return 0;
        // Still owed until the put-back returns: one that throws is made again by the destructor.
        const uint32_t code = PutByteBack(context_, index_, offset_, old_);
        reached_ = false;
        if (code != 0) SayNotPutBack(index_, offset_, old_);
        return code;
    }

private:
    LanContext& context_;
    uint32_t index_;
    uint16_t offset_;
    uint8_t old_;
    bool reached_ = false;
};

// The test byte: the last of the low half, and so of a 256-byte part.
constexpr uint16_t kTestByte = kHighHalf - 1;

uint32_t ReadHalves(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* low,
                    uint8_t* high) {
    const uint32_t result = eeprom_read_block(context, index, offset, length, low);
    return result != 0 ? result
                       : eeprom_read_block(context, index, static_cast<uint16_t>(kHighHalf + offset), length, high);
}

// Reads length bytes at offset of both halves; *differ when they do not read the same, and low
// (when given) gets the low half's bytes. Halves that differ are read again, so that one changed
// answer does not make a part of 512 bytes; kept: the bytes are a value the probe puts back, read
// twice whatever they read.
uint32_t HalvesDiffer(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, bool* differ,
                      uint8_t* low = nullptr, bool kept = false) {
    std::array<uint8_t, kHighHalf> a{}, b{}, a2{}, b2{};
    if (const uint32_t result = ReadHalves(context, index, offset, length, a.data(), b.data()); result != 0)
        return result;
    *differ = !std::equal(a.begin(), a.begin() + length, b.begin());
    if (kept || *differ) {
        if (const uint32_t result = ReadHalves(context, index, offset, length, a2.data(), b2.data()); result != 0)
            return result;
        if (!std::equal(a.begin(), a.begin() + length, a2.begin()) ||
            !std::equal(b.begin(), b.begin() + length, b2.begin()))
            return LanReadsDisagreed(index);
    }
    if (low) std::copy(a.begin(), a.begin() + length, low);
    return 0;
}

}  // namespace

uint32_t get_eeprom_size(LanContext& context, uint32_t index, uint32_t* size, bool* answered) {
    if (answered) *answered = false;
    uint8_t byte0 = 0;  // whether the part answers at all
    uint32_t result = eeprom_read_byte(context, index, 0, &byte0);
    if (result != 0) return result;
    if (answered) *answered = true;
    // A driver that refuses writes refuses the probe: its adapters count as having no EEPROM, with
    // the code a refused write-enable gives. The word changes no byte.
    result = LanBracketed(context, index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable, [] { return 0u; });
    if (result != 0) return result;
    // A programmed 512-byte part differs at once: its signature is not at 256.
    bool differ = false;
    uint8_t first = 0;
    if ((result = HalvesDiffer(context, index, 0, 1, &differ, &first)) != 0) return result;
    if (!differ && first == kImageSignatureEeprom) {
        std::array<uint8_t, kLanPairsEnd> header{};
        header[0] = first;
        if ((result = HalvesDiffer(context, index, kPairManufacturer, kLanPairsEnd - kPairManufacturer, &differ,
                                   header.data() + kPairManufacturer)) != 0)
            return result;
        if (!differ && LanConfigurationEnd(header.data()) > kTestByte) {
            *size = kHighHalf;
            return 0;
        }
    }
    uint8_t old = 0;
    if (!differ && (result = HalvesDiffer(context, index, kTestByte, 1, &differ, &old, true)) != 0) return result;
    if (differ) {
        *size = 2 * kHighHalf;
        return 0;
    }
    const uint8_t test = static_cast<uint8_t>(~old);
    ProbeWrite probe(context, index, static_cast<uint16_t>(kHighHalf + kTestByte), old);
    if ((result = probe.Write(test)) != 0) return result;
    // The test value reads back at 256 + k on either part (a write that ran but did not take, a
    // worn cell, would leave a 256-byte part looking like 512); at k it reads on a 256-byte part
    // only, and the old value on a 512-byte one. The low byte is read twice: anything else, or two
    // answers that differ, decide no size.
    uint8_t again = 0, high = 0, once = 0;
    if ((result = eeprom_read_byte(context, index, kTestByte, &again)) != 0 ||
        (result = eeprom_read_byte(context, index, kHighHalf + kTestByte, &high)) != 0 ||
        (result = eeprom_read_byte(context, index, kTestByte, &once)) != 0)
        return result;
    if ((result = probe.PutBack()) != 0) return result;
    if (high != test) SayWriteAstray(context, index);
    if (high != test || again != once || (again != old && again != test)) return LAN_ERROR_SYSTEM;
    *size = again == test ? kHighHalf : 2 * kHighHalf;
    return 0;
}
