// The image to program, from an ini file built for the target memory or from a ".bin" image.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/QEN1200/programming/LanProgramParts.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/IniReader.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

bool Refuse(LanAdapterRecord& record, const std::string& reason) {
    record.lastError = QEN1200_ERROR_INVALID_PARAMETER;
    return RefuseInput(reason + "\n");
}

// One byte more than an image holds, so that a larger file shows as too large for any memory.
bool LoadBinary(LanAdapterRecord& record, const char* path) {
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return Refuse(record, StringPrintf("No file %s was found", path));
    std::vector<uint8_t> bytes(kLanImageSize + 1);
    uint32_t got = 0;
    if (!ReadBinfile(path, bytes.data(), static_cast<uint32_t>(bytes.size()), &got) || got == 0)
        return Refuse(record, "Error reading signature (first byte) from binary file");
    // Shorter than the fixed header it is no configuration, and would burn a signature over nothing.
    if (got < kLanImageHeaderSize)
        return Refuse(record, StringPrintf("The binary file %s holds %u bytes, less than the %u bytes of a "
                                           "configuration header",
                                           path, got, static_cast<unsigned>(kLanImageHeaderSize)));
    std::memcpy(record.image.data(), bytes.data(), std::min<size_t>(got, kLanImageSize));
    record.settings.imageLength = static_cast<int32_t>(got);
    return true;
}

// An image's word pointers count from the start of the place it was made for: a second OTP
// configuration's from word 128, every other from 0. Burnt into another place, every block of it
// would be read from the wrong bytes.
bool BinaryFitsItsPlace(LanAdapterRecord& record, uint32_t target) {
    const bool madeForSecond = LanSecondPlace(record.image);
    const bool goesToSecond = target == LAN_MEMORY_OTP && record.settings.OtpSignature == kImageSignatureOtpSecond;
    if (madeForSecond == goesToSecond) return true;
    const char* madeFor = madeForSecond ? "the second OTP configuration" : "a memory start";
    const char* goesTo = goesToSecond ? "as the second OTP configuration" : "from a memory start";
    return Refuse(record, StringPrintf("The binary image (signature 0x%02x) was made for %s, it cannot be "
                                       "programmed %s",
                                       record.image[0], madeFor, goesTo));
}

// A ready image is the chip's only when its descriptors lie where the chip's layout has them, and
// its strings and blocks inside its bytes.
bool BinaryFitsTheChip(LanAdapterRecord& record) {
    if (!image_layout_fits_chip(record))
        return Refuse(record, StringPrintf("The binary image is not laid out for chip 0x%04X, it cannot be programmed",
                                           record.chipId));
    if (const std::string outside = image_pair_outside(record); !outside.empty())
        return Refuse(record, outside + ", it cannot be programmed");
    return true;
}

// An ini fault keeps the code the boot-memory detection left (0x6007 on a blank adapter, for
// instance); only where that is 0, which would report the fault as success, it becomes 4.
bool IniFault(LanAdapterRecord& record) {
    if (record.lastError == 0) record.lastError = QEN1200_ERROR_INVALID_PARAMETER;
    return false;
}

bool LoadIni(LanAdapterRecord& record, const char* path, uint32_t target) {
    if (read_ini_file(path, record) != 0) {
        WriteLog(0, "Failed to read content of ini file %s", path);
        return IniFault(record);
    }
    if (check_required_sections(record) != 0) return IniFault(record);
    if (target == LAN_MEMORY_OTP && check_otp_signature(record) != 0) {
        WriteLog(0, "%s", "Validation of OTP settings failed\n");
        return IniFault(record);
    }
    if (build_image(record, target) != 0) return IniFault(record);
    return true;
}

// The text after the last '.', compared exactly by the callers.
std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

bool input_file_readable(const char* path) {
    // A record of its own: the check touches no adapter.
    const auto record = std::make_unique<LanAdapterRecord>();
    record->settings.memorySize = kLanOtpSize;
    const std::string name(path ? path : "");
    const std::string extension = Extension(name);
    if (extension == "bin") return LoadBinary(*record, name.c_str());
    if (extension == "ini") {
        if (read_ini_file(name.c_str(), *record) != 0)
            return RefuseInput(StringPrintf("Failed to read content of ini file %s", name.c_str()));
        return check_required_sections(*record) == 0;
    }
    return RefuseInput(StringPrintf("Invalid file extension %s", name.c_str()));
}

bool load_input_file(LanContext& context, uint32_t index, const char* path, uint32_t target) {
    LanAdapterRecord& record = context.adapters[index];
    record.settings = LanIniSettings{};
    record.settings.memorySize = kLanOtpSize;
    if (target == LAN_MEMORY_OTP) {
        if (!check_otp_space(context, record, index)) {
            WriteLog(0, "Error in OTP Content, error: %d", static_cast<int>(record.lastError));
            return false;
        }
    } else {
        // The size enumeration found: probing again would write test bytes into the EEPROM that a
        // failed transfer could leave behind.
        if (record.eepromSize != 256 && record.eepromSize != kLanEepromMaxSize) {
            record.lastError =
                record.eepromProbeResult != 0 ? record.eepromProbeResult : static_cast<uint32_t>(QEN1200_ERROR_FAIL);
            WriteLog(0, "Get EEPROM size failed, lan adapter index %d, Error code : 0x%04x", static_cast<int>(index),
                     record.lastError);
            return false;
        }
        record.settings.memorySize = static_cast<int32_t>(record.eepromSize);
    }
    const std::string name(path ? path : "");
    const std::string extension = Extension(name);
    if (extension == "bin")
        return LoadBinary(record, name.c_str()) && BinaryFitsItsPlace(record, target) && BinaryFitsTheChip(record);
    if (extension == "ini") return LoadIni(record, name.c_str(), target);
    record.lastError = LAN_ERROR_BAD_INPUT_FILE;
    return RefuseInput(StringPrintf("Invalid file extension %s", name.c_str()));
}
