// The serial-number block of the QHB6390 family: the serial string and the language ID 0x0409.
#include "src/HF2/hubservices/inputs/SerialBlock.h"

#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/inputs/ScanConfigBlock.h"
#include "src/HF2/hubservices/strings/StringRecords.h"

namespace {
// The largest block file a QHB6390 area takes.
constexpr uint32_t kConfigLimit = 2048;
constexpr uint8_t kLanguageId[2] = {0x04, 0x09};

const SerialBlockStyle kQhb6390Style{1, 4, "CreateOtpBinFile   created the file bConfig.cfg\n",
                                     "CreateOtpBinFile could not create the file bConfig.cfg\n"};
}  // namespace

bool ServicesHelp::ProgramSerialBlock(const char* path, const char* serial, uint32_t hubIndex) {
    const auto index = static_cast<uint8_t>(hubIndex);
    HubRecord* r = GetHubInstance()->GetHubRecord(index);
    if (!r || r->dwFamily >= hub_family_prefix.size()) return false;
    const std::string key = std::string(hub_family_prefix[r->dwFamily]) + "languageid";

    std::vector<OtpConfigRecord> records = NewOtpConfigRecordList();
    StringSettings settings;
    settings.serial = serial ? serial : "";
    settings.changed[2] = 1;

    std::vector<uint8_t> old;
    if (!ReadOldConfiguration(*r, path, kConfigLimit, kQhb6390Style.emptyLevel, old)) return false;
    ScanConfigBlock(settings, old.data(), old.size());  // an unread file is one end marker: no lengths

    int count = 0;
    // A partial set of string edits in OTP cannot be taken back: a failed builder stops the block.
    if (!UpdateHubString(records, settings, static_cast<int>(hubIndex), count)) {
        WriteLog(1, "ProgramSerialBlock : the serial number edits could not be built");
        r->dwLastError = HUB_ERR_UNSUPPORTED;
        return false;
    }
    ++count;  // past the string-descriptor switch the builder left at count
    if (count >= static_cast<int>(records.size())) {
        r->dwLastError = HUB_ERR_OUT_OF_RANGE;
        return false;
    }
    const auto reg = FindWidgetRegister(GetL3Services(), key);
    MakeOtpConfigRecord(2, reg ? reg->address : 0, kLanguageId, reg ? reg->mask : 0, OTP_MODE_WRITE, 0,
                        records[static_cast<size_t>(count)]);
    return FinishSerialBlock(index, records, count, old, kConfigLimit, kQhb6390Style);
}
