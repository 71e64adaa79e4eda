// The EEPROM size probe: a 256-byte part ignores the ninth address bit, so it answers the same byte
// at k and k + 256. Two halves that read differently anywhere are a 512-byte part; only halves that
// read the same need a test write, made at a byte that reads 0xFF in both, so that a write the
// probe cannot put back costs a byte outside the image.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <utility>

#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

constexpr uint16_t kHighHalf = 256;
constexpr uint8_t kBlank = 0xFF;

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
        uint8_t now = 0;
        if (code == 0) code = eeprom_read_byte(context, index, offset, &now);
        if (code == 0 && now != value) code = LAN_ERROR_SYSTEM;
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

// The byte of the low half whose loss costs least: the last that reads blank in both halves, or
// the part's last byte when none does.
uint16_t TestByte(const std::array<uint8_t, 2 * kHighHalf>& halves) {
    for (int k = kHighHalf - 1; k >= 0; --k)
        if (halves[k] == kBlank) return static_cast<uint16_t>(k);
    return kHighHalf - 1;
}

}  // namespace

uint32_t get_eeprom_size(LanContext& context, uint32_t index, uint32_t* size, bool* answered) {
    if (answered) *answered = false;
    uint8_t low = 0;
    uint32_t result = eeprom_read_byte(context, index, 0, &low);
    if (result != 0) return result;
    if (answered) *answered = true;
    // A driver that refuses writes refuses the probe: its adapters count as having no EEPROM, with
    // the code a refused write-enable gives. The word changes no byte.
    result = LanBracketed(context, index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable, [] { return 0u; });
    if (result != 0) return result;
    std::array<uint8_t, 2 * kHighHalf> halves{};
    if ((result = eeprom_read_block(context, index, 0, 2 * kHighHalf, halves.data())) != 0) return result;
    if (!std::equal(halves.begin(), halves.begin() + kHighHalf, halves.begin() + kHighHalf)) {
        *size = 512;
        return 0;
    }
    const uint16_t k = TestByte(halves);
    ProbeWrite probe(context, index, static_cast<uint16_t>(kHighHalf + k), halves[k]);
    if ((result = probe.Write(static_cast<uint8_t>(~halves[k]))) != 0) return result;
    uint8_t again = 0;
    if ((result = eeprom_read_byte(context, index, k, &again)) != 0) return result;
    // Byte k unchanged means 512 bytes only if the test value did land at 256 + k: a write that
    // ran but did not take (a worn cell) leaves a 256-byte part looking like 512.
    uint8_t high = static_cast<uint8_t>(~halves[k]);
    if (again == halves[k] && (result = eeprom_read_byte(context, index, kHighHalf + k, &high)) != 0) return result;
    if ((result = probe.PutBack()) != 0) return result;
    if (high != static_cast<uint8_t>(~halves[k])) return LAN_ERROR_SYSTEM;
    *size = again != halves[k] ? 256 : 512;
    return 0;
}
