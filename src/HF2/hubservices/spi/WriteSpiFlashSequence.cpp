// The sequence around the SPI flash writer: a hub running from its flash loses its signature, is
// reset and found again; a QHB6390's configuration is merged into the image; then the writer runs.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"

namespace {
// Waits for the hub with this port chain to be listed again: rounds of a third of the time-out,
// at least 1 ms each so that a short time-out still ends, timed on the clock. kNoHubIndex when it
// was not back within the time-out.
uint32_t WaitForHub(const std::string& portChain, int timeoutMs) {
    const DWORD round = static_cast<DWORD>(std::max(1, timeoutMs / 3));
    const DWORD start = GetTickCount();
    L3Services& services = GetL3Services();
    do {
        Sleep(round);
        std::vector<std::string> hubs;
        services.get_usb_hubs(hubs);
        if (const uint32_t found = FindHubByPortChain(portChain); found != kNoHubIndex) return found;
    } while (timeoutMs > 0 && GetTickCount() - start < static_cast<DWORD>(timeoutMs));
    return kNoHubIndex;
}

// Erases the signature of a hub running from its flash and opens it again where it came back.
// False with the reason in the last error of the hub at index (kNoHubIndex: it did not come back).
bool EraseAndReopen(uint32_t& index, int timeoutMs) {
    L3Services& services = GetL3Services();
    HubRecord* r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    WriteLog(3, "Code is running from SPI");
    r->dwLastError = EraseSpiSignature(static_cast<uint8_t>(index));
    if (r->dwLastError != HUB_SUCCESS) return FailSpi(r, r->dwLastError, 3, "SPI Erase Failed\n");
    const std::string portChain = r->szPortChain;
    services.TlvnUsbClose(index);
    WriteLog(3, "Get all USB Hubs...");
    index = WaitForHub(portChain, timeoutMs);
    if (index == kNoHubIndex) {
        // The hub has no record any more; the one at its old index is another hub's.
        WriteLog(3, "WriteSPIFlash: Timeout time is exceeded after erase and reset %d ms", timeoutMs);
        WriteLog(3, "Failed to open the device");
        return false;
    }
    r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    const bool install = r->bFilterInstalled == 0 && g_LastOpenInstallFilter == 1;
    uint32_t opened = index;
    const bool ok = services.TlvnUsbOpen(index, install, timeoutMs, &opened);
    index = opened;
    if (!ok) {
        WriteLog(3, "Failed to open the device");
        return false;
    }
    return true;
}
}  // namespace

bool WriteSPIFlash(uint8_t hubIndex, std::span<uint8_t> image, const uint8_t* configuration, int timeoutMs, int erase,
                   int configurationLength, int imageLength, uint32_t* finalIndex) {
    uint32_t index = hubIndex;
    if (finalIndex) *finalIndex = index;
    CHubClassVirtual* hubs = GetHubInstance();
    HubRecord* r = hubs->GetHubRecord(hubIndex);
    if (!r) return false;
    if (image.size() < kSpiFirmwareImageSize || imageLength <= 0 ||
        static_cast<uint32_t>(imageLength) > kSpiFirmwareImageSize)
        return FailSpi(r, HUB_ERR_OUT_OF_RANGE, 3, "WriteSPIFlash : image length out of range");
    r->bFirmwareInSpi = r->Flags();
    if (FirmwareRunsFromSpi(*r)) {
        const bool ok = EraseAndReopen(index, timeoutMs);
        if (finalIndex) *finalIndex = index;
        if (!ok) return false;
        r = hubs->GetHubRecord(static_cast<uint8_t>(index));
    }
    const auto at = static_cast<uint8_t>(index);
    uint32_t length = static_cast<uint32_t>(imageLength);
    if (g_CmdFlags.mergeIntoSpiImage == 1 && r->dwFamily == HUB_FAMILY_QHB6390) {
        g_CmdFlags.mergeIntoSpiImage = 0;
        if (!configuration || configurationLength <= 0 || configurationLength > 0xFFFF)
            return FailSpi(r, HUB_ERR_CONFIG_EMPTY, 3, "Failed to Merge File");
        if (!ServicesHelp::MergeSpiConfigArea(at, configuration, image, erase,
                                              static_cast<uint16_t>(configurationLength))) {
            WriteLog(3, "Failed to Merge File");
            return false;
        }
        // The merged image is programmed as it is in memory; the file was only its copy.
        RemoveWorkFile((GetWorkingDir() + kMergeFileName).c_str());
        // The merged image is the firmware and its configuration area, whatever the file's length.
        length = kSpiMergedImageSize;
    }
    if (!hubs->SetSpiPassThru(r, true)) {
        hubs->SetSpiPassThru(r, false);
        return FailSpi(r, HUB_ERR_SPI_ENTER, 3, "SPI pass thru enter failed\n");
    }
    char name[kSpiFlashNameSize] = {};
    r->dwLastError = IdentifySpiFlash(name, r);
    if (r->dwLastError != HUB_SUCCESS) {
        if (r->dwLastError == HUB_ERR_NO_SPI_FLASH)
            WriteLog(3, "No SPI Flash present %d\n", static_cast<int>(r->dwLastError));
        // Left in the pass-through the hub would not run until it is reset.
        hubs->SetSpiPassThru(r, false);
        return false;
    }
    if (!hubs->SetSpiPassThru(r, false)) return FailSpi(r, HUB_ERR_SPI_EXIT, 3, "SPI pass thru exit failed\n");
    r->dwLastError = WriteSpiFlashImage(image, r, erase != 0, length);
    if (r->dwLastError != HUB_SUCCESS) {
        WriteLog(3, "SPI Flash Writer Error code %x", r->dwLastError);
        return false;
    }
    WriteLog(3, "SPI Flash Programming Passed ");
    return true;
}
