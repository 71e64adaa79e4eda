// The EEPROM size probe: a 256-byte part ignores the ninth address bit, so a write to offset 256
// lands on offset 0.
#include <cstdio>
#include <set>
#include <utility>

#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

constexpr uint16_t kHighHalf = 256;

// Writes value to offset and reads it back; a write the driver refused after a failed transfer is
// made again once the adapter has been reset.
bool PutByteBack(LanContext& context, uint32_t index, uint16_t offset, uint8_t value) {
    uint32_t code = eeprom_write_byte(context, index, offset, value);
    if (code != 0 && lan_adapter_back_from_busy(context, index))
        code = eeprom_write_byte(context, index, offset, value);
    uint8_t now = 0;
    return code == 0 && eeprom_read_byte(context, index, offset, &now) == 0 && now == value;
}

// A test value left in byte 0 loses the adapter's configuration at its next start: said on the
// console even when it is silent, with what restores it. Said once a run for each byte of an
// adapter: a later probe would take the test value for the old one and name the wrong value.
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

// The probe's writes, remembered so that every way out puts the old bytes back. A write the
// driver turned away unrun (its default command mode refuses every write) changed nothing and
// needs nothing put back.
class ProbeWrites {
public:
    ProbeWrites(LanContext& context, uint32_t index, uint8_t low, uint8_t high)
        : context_(context), index_(index), low_(low), high_(high) {}

    uint32_t Write(uint16_t offset, uint8_t value) {
        bool reached = false;
        const uint32_t result = eeprom_write_byte(context_, index_, offset, value, &reached);
        if (reached) (offset == 0 ? lowTouched_ : highTouched_) = true;
        return result;
    }
    // A failed step's code, after the bytes it may have changed were written back (on a
    // 256-byte part both are byte 0, whose old value is then both low and high).
    uint32_t Fail(uint32_t code) {
        if (highTouched_ && !PutByteBack(context_, index_, kHighHalf, high_)) SayNotPutBack(index_, kHighHalf, high_);
        if (lowTouched_ && !PutByteBack(context_, index_, 0, low_)) SayNotPutBack(index_, 0, low_);
        return code;
    }

private:
    LanContext& context_;
    uint32_t index_;
    uint8_t low_;
    uint8_t high_;
    bool lowTouched_ = false;
    bool highTouched_ = false;
};

}  // namespace

uint32_t get_eeprom_size(LanContext& context, uint32_t index, uint32_t* size, bool* answered) {
    if (answered) *answered = false;
    uint8_t low = 0;
    uint32_t result = eeprom_read_byte(context, index, 0, &low);
    if (result != 0) return result;
    if (answered) *answered = true;
    uint8_t high = 0;
    result = eeprom_read_byte(context, index, kHighHalf, &high);
    if (result != 0) return result;

    ProbeWrites probe(context, index, low, high);
    // Byte 0 must take a write before the wrap test means anything.
    if ((result = probe.Write(0, 0xFF)) != 0) return probe.Fail(result);
    if ((result = probe.Write(0, low)) != 0) return probe.Fail(result);
    if ((result = probe.Write(kHighHalf, static_cast<uint8_t>(~low))) != 0) return probe.Fail(result);
    uint8_t again = 0;
    if ((result = eeprom_read_byte(context, index, 0, &again)) != 0) return probe.Fail(result);
    if (again != low) {
        if ((result = eeprom_write_byte(context, index, 0, low)) != 0) return probe.Fail(result);
        *size = 256;
        return 0;
    }
    if ((result = eeprom_write_byte(context, index, kHighHalf, high)) != 0) return probe.Fail(result);
    *size = 512;
    return 0;
}
