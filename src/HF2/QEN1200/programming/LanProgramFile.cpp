// The two writing commands: programming a memory from a file, and erasing the EEPROM.
#include <algorithm>
#include <array>

#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/QEN1200/lan/LanServiceChecks.h"
#include "src/HF2/QEN1200/programming/LanProgramParts.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

uint16_t EepromBytes(const LanAdapterRecord& record) { return record.eepromSize == 256 ? 256 : 512; }

// The configuration the controller boots from, into the image: the memory checks read what the
// OTP holds from it. An unconfigured adapter has none; its image keeps the OTP's first byte. A
// read that succeeds leaves the last error as the boot-memory detection left it.
bool ReadBootConfiguration(LanContext& context, uint32_t index, LanAdapterRecord& record) {
    if (record.bootMemory != LAN_MEMORY_EEPROM && record.bootMemory != LAN_MEMORY_OTP) return true;
    uint32_t code = QEN1200_ERROR_FAIL;
    if (record.bootMemory == LAN_MEMORY_EEPROM) {
        code = eeprom_read_block(context, index, 0, EepromBytes(record), record.image.data());
    } else if (record.otpConfigInUse == 1) {
        code = lan_otp_read(context, index, 0, kLanOtpSize, record.image.data());
    } else if (record.otpConfigInUse == 2) {
        code = lan_otp_read(context, index, kLanOtpSecondBase, 256, record.image.data());
        if (code == 0) record.image[0] = kImageSignatureOtpSecond;
    }
    // A failed read reports its own code: the detection's, 0 for a configured adapter, would
    // report the failure as success.
    if (code != 0) record.lastError = code;
    return code == 0;
}

// An erase is a success only once the whole part reads blank: an erase word that did not arrive as
// sent leaves the old content. Checked by value, so read once. 0, the read's code, or 1.
uint32_t ReadsBlank(LanContext& context, uint32_t index, uint16_t size) {
    std::array<uint8_t, kLanEepromMaxSize> now{};
    if (const uint32_t code = eeprom_read_block(context, index, 0, size, now.data()); code != 0) return code;
    if (std::all_of(now.begin(), now.begin() + size, [](uint8_t b) { return b == 0xFF; })) return 0;
    WriteLog(0, "Eeprom Erase Failed.The EEPROM does not read blank after the erase");
    return QEN1200_ERROR_FAIL;
}

// serialForm: the image's serial-number string is replaced by serial, or removed without one.
bool ProgramFile(bool serialForm, const std::optional<std::string>& serial, LanContext& context, uint32_t index,
                 uint32_t target, const char* path, const std::optional<MacAddress>& mac) {
    if (!LanServiceReaches(context, index, "program_file")) return false;
    LanAdapterRecord& record = context.adapters[index];
    record.imageSent = false;
    // The boot memory, the EEPROM size and the OTP place in use, found again.
    std::string kind;
    get_lan_memory(context, index, kind);
    if (!select_memory(context, index, target)) {
        WriteLog(0, "Invalid Memory selection");
        record.lastError = QEN1200_ERROR_INVALID_PARAMETER;
        return false;
    }
    if (!ReadBootConfiguration(context, index, record)) return false;
    if (!check_memory_state(context, index)) {
        WriteLog(3, "Programming failed, Error: %x", record.lastError);
        return false;
    }
    if (!load_input_file(context, index, path, target)) {
        WriteLog(0, serialForm ? "Read Input file is failed" : "program_file : Read Input file failed");
        return false;
    }
    if (serialForm) {
        record.lastError = 0;
        if (!override_serial_mac(mac, record, serial)) {
            WriteLog(0, "Failed to overwrite serial number");
            if (record.lastError == 0) record.lastError = QEN1200_ERROR_FAIL;
            return false;
        }
    } else if (mac) {
        std::copy(mac->begin(), mac->end(), record.image.begin() + 1);
    }
    if (!program_and_verify(context, index, target)) return false;
    WriteLog(0, "program_file: success, LANAdapterIndex : %d,accesstype : %d ", static_cast<int>(index),
             static_cast<int>(target));
    if (record.bootMemory == LAN_MEMORY_EEPROM && target == LAN_MEMORY_OTP)
        WriteLog(0, "INFO: OTP Programmed Successfully. EEPROM is present and Device content will load from EEPROM");
    record.lastError = 0;
    lan_soft_reset(context, index);
    return true;
}

}  // namespace

bool program_file(LanContext& context, uint32_t index, uint32_t target, const char* path,
                  const std::optional<MacAddress>& mac) {
    return ProgramFile(false, std::nullopt, context, index, target, path, mac);
}

bool program_file(const std::optional<std::string>& serial, LanContext& context, uint32_t index, uint32_t target,
                  const char* path, const std::optional<MacAddress>& mac) {
    return ProgramFile(true, serial, context, index, target, path, mac);
}

bool eeprom_erase(uint32_t index) {
    LanContext& context = g_LanContext;
    if (!LanServiceReaches(context, index, "Eeprom Erase Failed: Invalid Driver handle",
                           "Invalid LAN adapter index %d,Total lan adapters were found %d"))
        return false;
    LanAdapterRecord& record = context.adapters[index];
    // The size the enumeration's probe found: probing again would write test bytes for nothing.
    if (!LanEepromFitted(record)) {
        record.lastError = LAN_ERROR_ERASE_NO_EEPROM;
        WriteLog(0, "Eeprom Erase Failed.EEPROM is absent.Error: %x", record.lastError);
        return false;
    }
    record.lastError = eeprom_erase_all(context, index);
    if (record.lastError == 0) record.lastError = ReadsBlank(context, index, EepromBytes(record));
    if (record.lastError != 0) {
        WriteLog(0, "Eeprom Erase Failed.Error: %x", record.lastError);
        return false;
    }
    WriteLog(0, "Eeprom Erase Passed.");
    return true;
}
