// A firmware file into the SPI flash of a hub of families 0, 1 and 3, and the reset that starts it.
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/inputs/InputFile.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"

// Loads the file into a fixed-size buffer, hands that to WriteSPIFlash and then finds the hub
// again by its port chain for SetResetControlAndReset, since it may be listed under another index
// by then. A failure code goes into the last error of the record the hub has at that moment, and
// *finalIndex names that record, or holds kNoHubIndex when the hub is gone.
bool program_spi_image(uint8_t hubIndex, const char* path, int timeoutMs, bool erase, uint32_t* finalIndex) {
    if (finalIndex) *finalIndex = hubIndex;
    CHubClassVirtual* hubs = GetHubInstance();
    HubRecord* r = hubs->GetHubRecord(hubIndex);
    if (!r) return false;
    r->dwLastError = HUB_SUCCESS;
    if (!path || !*path) {
        r->dwLastError = HUB_ERR_FILE;
        WriteLog(3, "Cannot not open OTP config File %s\n", "");
        return false;
    }
    std::vector<uint8_t> file;
    switch (ReadInputFile(path, kSpiFirmwareImageSize, file)) {
        case InputRead::Ok:
            break;
        case InputRead::TooLarge:
            r->dwLastError = HUB_ERR_FILE_SIZE;
            WriteLog(3, "Invalid file size %d\n", 1);
            return false;
        case InputRead::Empty:
        case InputRead::Unreadable:
            r->dwLastError = HUB_ERR_FILE;
            WriteLog(3, "Load binary file failed %d\n", 1);
            return false;
    }
    // The writer needs the whole buffer even for a short file: 0x1000 bytes of firmware leave
    // 0x1F000 bytes of fill, while file.size() is passed on as the image length.
    std::vector<uint8_t> image(kSpiFirmwareImageSize, kSpiImageFill);
    std::copy(file.begin(), file.end(), image.begin());

    // Copied before the write, because afterwards r may describe another hub.
    const std::string portChain = r->szPortChain;
    uint32_t at = hubIndex;
    const bool written =
        WriteSPIFlash(hubIndex, image, nullptr, timeoutMs, erase ? 1 : 0, 0, static_cast<int>(file.size()), &at);
    if (finalIndex) *finalIndex = at;
    if (!written) {
        WriteLog(3, "SPI Flash Writer Error code %x", GetL3Services().GetTlvnUsbLastErr(at));
        return false;
    }
    at = FindHubByPortChain(portChain);
    if (finalIndex) *finalIndex = at;
    if (at == kNoHubIndex) {
        WriteLog(3, "Unable to reset the device");
        return false;
    }
    r = hubs->GetHubRecord(static_cast<uint8_t>(at));
    r->dwLastError = SetResetControlAndReset(static_cast<uint8_t>(at));
    return r->dwLastError == HUB_SUCCESS;
}
