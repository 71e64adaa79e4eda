// The serial-number block of the QHB31XX and QHB32XX families: the USB 2.0 and USB 3 serial
// strings, the existing manufacturer and product strings kept where they are.
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "src/HF2/hubservices/inputs/SerialBlock.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/hubservices/strings/StringRecords.h"

namespace {
const SerialBlockStyle kUsb3Style{3, 1, "otp config block generation passed\n", "otp config block generation failed\n"};

// The keep flags tell the string builders about this block only.
struct KeepFlagsScope {
    ~KeepFlagsScope() { g_KeepManufacturer = g_KeepProduct = g_KeepUsb3Manufacturer = g_KeepUsb3Product = 0; }
};

// The strings of the existing configuration that stay: their texts size their places. False when the
// file is there but could not be read: its strings would be placed over by the serial.
bool KeepExistingStrings(const char* path, uint32_t family, StringSettings& usb2, StringSettings& usb3) {
    std::vector<std::string> names, values;
    InputRead read = InputRead::Ok;
    LoadConfigurationImage(path, family, names, values, &read);
    if (read == InputRead::Unreadable && InputFileIsThere(path)) return false;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        const std::string& n = names[i];
        if (n == "manufacturer" || n == "product") {
            const int at = n == "manufacturer" ? 0 : 1;
            (at == 0 ? usb2.manufacturer : usb2.product) = values[i];
            usb2.changed[at] = 1;
            *(at == 0 ? &g_KeepManufacturer : &g_KeepProduct) = 1;
        } else if (n == "usb3manufacturer" || n == "usb3product") {
            const int at = n == "usb3manufacturer" ? 0 : 1;
            (at == 0 ? usb3.manufacturer : usb3.product) = values[i];
            usb3.changed[at] = 1;
            *(at == 0 ? &g_KeepUsb3Manufacturer : &g_KeepUsb3Product) = 1;
        }
    }
    return true;
}
}  // namespace

bool ServicesHelp::ProgramSerialBlockUsb3(const char* path, const char* serial, uint32_t hubIndex,
                                          const char* usb3Serial) {
    KeepFlagsScope keep;
    g_UseDevice = 1;
    const auto index = static_cast<uint8_t>(hubIndex);
    HubRecord* r = GetHubInstance()->GetHubRecord(index);
    if (!r) return false;
    std::vector<OtpConfigRecord> records = NewOtpConfigRecordList();
    StringSettings usb2, usb3;
    if (!KeepExistingStrings(path, r->dwFamily, usb2, usb3)) return RefuseUnreadableConfiguration(*r, path);
    usb2.serial = serial ? serial : "";
    usb2.changed[2] = 1;
    usb3.serial = usb3Serial ? usb3Serial : "";
    usb3.changed[2] = 1;

    uint16_t size = 0;
    if (GetOtpSize(index, &size) != HUB_SUCCESS || size == 0) {
        r->dwLastError = HUB_ERR_OS;
        return false;
    }
    std::vector<uint8_t> old;
    if (!ReadOldConfiguration(*r, path, size, kUsb3Style.emptyLevel, old)) return false;

    int count = 0;
    const int hub = static_cast<int>(hubIndex);
    // A partial set of string edits in OTP cannot be taken back: a failed builder stops the block.
    bool built = UpdateHubString(records, usb2, hub, count);
    ++count;  // past the string-descriptor switch the builder left at count
    built = built && count < static_cast<int>(records.size()) && UpdateUsb3String(records, usb3, hub, count) &&
            count < static_cast<int>(records.size());
    if (!built) {
        WriteLog(1, "ProgramSerialBlockUsb3 : the serial number edits could not be built");
        r->dwLastError = HUB_ERR_UNSUPPORTED;
        return false;
    }
    return FinishSerialBlock(index, records, count, old, size, kUsb3Style);
}
