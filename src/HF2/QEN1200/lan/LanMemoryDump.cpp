// The dump of an adapter's EEPROM or whole OTP to a file.
#include <cstdio>
#include <cstring>
#include <string>

#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/QEN1200/lan/LanServiceChecks.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"

namespace {

// The EEPROM as far as enumeration found it. Its size comes from enumeration's probe, so that a
// read-only dump never writes to the EEPROM.
bool ReadEeprom(LanContext& context, uint32_t index, LanAdapterRecord& record, uint8_t* bytes, uint32_t& length) {
    if (record.eepromProbeResult != 0 || record.eepromSize == 0) {
        record.lastError = record.eepromProbeResult != 0 ? record.eepromProbeResult : QEN1200_ERROR_FAIL;
        WriteLog(0, "Get EEPROM size failed, lan adapter index %d, Error code : 0x%04x", static_cast<int>(index),
                 record.lastError);
        return false;
    }
    length = record.eepromSize;
    record.lastError = eeprom_read_block(context, index, 0, static_cast<uint16_t>(length), bytes);
    if (record.lastError != 0) {
        WriteLog(0, "EEPROM read failed, lan adapter index %d, Error code : 0x%04x", static_cast<int>(index),
                 record.lastError);
        return false;
    }
    WriteLog(0, "EEPROM read success, lan adapter index %d, Size : %d Bytes", static_cast<int>(index),
             static_cast<int>(length));
    return true;
}

bool ReadOtp(LanContext& context, uint32_t index, LanAdapterRecord& record, uint8_t* bytes, uint32_t& length) {
    length = kLanOtpSize;
    record.lastError = lan_otp_read(context, index, 0, static_cast<uint16_t>(length), bytes);
    if (record.lastError != 0) {
        WriteLog(0, "OTP read failed, lan adapter index %d, Error code : 0x%04x", static_cast<int>(index),
                 record.lastError);
        return false;
    }
    WriteLog(0, "OTP read success, lan adapter index %d, Start OTP offset : 0x%02x", static_cast<int>(index),
             record.otpConfigInUse);
    return true;
}

// <working directory>\Read_<memory>_<date and time>.bin, written as a new file ("_1" ... behind the
// time when a dump of the same second is there); its name goes into fileName, when it fits.
bool WriteDefaultDump(const SYSTEMTIME& now, bool otp, const uint8_t* bytes, uint32_t length, char* fileName) {
    char name[64];
    std::snprintf(name, sizeof name, "Read_%s_%02d_%02d_%04d_%02d_%02d_%02d.bin", otp ? "OTP" : "EEPROM", now.wMonth,
                  now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond);
    std::string path = GetWorkingDirectory() + "\\" + name;
    if (path.size() < MAX_PATH) {
        const bool written = WriteNewBinfile(path, bytes, length);
        if (path.size() < MAX_PATH) {
            std::memcpy(fileName, path.c_str(), path.size() + 1);
            return written;
        }
        // A numbered name that cannot be shown whole: no dump the user could find.
        if (written) DeleteFileA(path.c_str());
    }
    WriteLog(0, "read_memory : the file path is longer than %d characters: %s", MAX_PATH - 1, path.c_str());
    return false;
}

}  // namespace

bool read_memory(LanContext& context, uint32_t index, char* fileName, bool otp) {
    SYSTEMTIME now{};
    GetLocalTime(&now);  // it names the file
    if (!LanServiceReaches(context, index, "read_memory")) return false;
    LanAdapterRecord& record = context.adapters[index];
    uint8_t bytes[kLanOtpSize] = {};
    uint32_t length = 0;
    if (!(otp ? ReadOtp(context, index, record, bytes, length) : ReadEeprom(context, index, record, bytes, length)))
        return false;

    // A dump whose file is not written is no dump.
    if (fileName[0] == '\0') {
        if (WriteDefaultDump(now, otp, bytes, length, fileName)) return true;
        record.lastError = LAN_ERROR_SYSTEM;
        return false;
    }
    bool created = false;
    if (!WriteBinfile(fileName, bytes, length, &created)) {
        // An empty or short file would pass for a dump.
        if (created) DeleteFileA(fileName);
        record.lastError = LAN_ERROR_SYSTEM;
        return false;
    }
    return true;
}
