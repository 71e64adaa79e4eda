// Fuzz target over the Ethernet configuration files: the ini reader with its checks and the image
// build, and the serial-number and MAC overrides on a ".bin" image.
//
// Input: byte 0 flags (bit 0 a ".bin" image, bit 1 target OTP, bit 2 behind a first OTP
// configuration, bit 3 a 256-byte EEPROM), byte 1 the chip; for a ".bin" image byte 2 the serial
// number (0xFF none, else its length modulo 140) and byte 3 bit 0 a MAC address; then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <span>
#include <string>

#include "sim/Machine.h"
#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/IniReader.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr uint16_t kChips[] = {kChipQen1200, kChipQen1230, 0x1207};

void Require(bool condition) {
    if (!condition) std::abort();
}

int Room(const LanAdapterRecord& r) { return r.settings.memorySize; }

// A second OTP configuration has 256 bytes: a longer image is built, and refused when it is
// programmed, before anything is written.
bool PastItsPlace(const LanAdapterRecord& r) {
    return r.image[0] == kImageSignatureOtpSecond && r.settings.imageLength > 256;
}

// What every accepted image keeps: its strings and blocks inside the bytes in use, and those
// inside the memory.
void CheckImage(const LanAdapterRecord& r) {
    const int length = r.settings.imageLength;
    Require(length >= 0 && length <= Room(r));
    if (PastItsPlace(r)) return;
    const int base = r.image[0] == kImageSignatureOtpSecond ? 256 : 0;
    for (size_t pair : {kPairManufacturer, kPairManufacturer + 2, kPairSerial, kPairSerial + 2, kPairSerial + 4,
                        kPairWakeFilter, kPairLtmBelt, kPairTestBus}) {
        if (r.image[pair] == 0) continue;
        const int pos = 2 * r.image[pair + 1] - base;
        Require(pos >= 0 && pos + r.image[pair] <= length);
    }
}

void FuzzIni(std::span<const uint8_t> file, LanAdapterRecord& record, uint32_t target) {
    if (read_ini_text(file, record) != 0 || check_required_sections(record) != 0) return;
    if (target == LAN_MEMORY_OTP && check_otp_signature(record) != 0) return;
    if (build_image(record, target) != 0) return;
    CheckImage(record);
    hf2fuzz::ReadBack();
}

void FuzzBin(std::span<const uint8_t> head, std::span<const uint8_t> file, LanAdapterRecord& record) {
    const size_t n = std::min(file.size(), kLanImageSize);
    std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n), record.image.begin());
    record.settings.imageLength = static_cast<int>(n);
    std::optional<std::string> serial;
    if (head[0] != 0xFF) serial = std::string(head[0] % 140, 'S');
    std::optional<MacAddress> mac;
    if (head[1] & 1) mac = MacAddress{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x08};
    const LanConfigImage before = record.image;
    const int lengthBefore = record.settings.imageLength;
    if (override_serial_mac(mac, record, serial)) {
        // Strings written again end inside the memory; an image edited in place keeps its length.
        const int length = record.settings.imageLength;
        Require(length == lengthBefore || length <= Room(record));
        hf2fuzz::ReadBack();
    } else {
        Require(record.image == before);  // a refused override changes nothing
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    std::cout.setstate(std::ios::failbit);  // the "ERROR: " lines of invalid 0/1 values
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    LanAdapterRecord record;
    record.chipId = kChips[data[1] % std::size(kChips)];
    const uint32_t target = (flags & 2) ? LAN_MEMORY_OTP : LAN_MEMORY_EEPROM;
    record.targetMemory = target;
    record.settings.memorySize = (flags & 8) && target == LAN_MEMORY_EEPROM ? 256 : 512;
    if (target == LAN_MEMORY_OTP) {
        record.settings.otpOffset = (flags & 4) ? 0x101 : 0;
        record.settings.OtpSignature = (flags & 4) ? kImageSignatureOtpSecond : kImageSignatureOtpFirst;
    }
    const std::span<const uint8_t> input(data, size);
    if (flags & 1) {
        if (size < 4) return 0;
        FuzzBin(input.subspan(2, 2), input.subspan(4), record);
    } else {
        FuzzIni(input.subspan(2), record, target);
    }
    return 0;
}
