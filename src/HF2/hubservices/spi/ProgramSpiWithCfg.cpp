// Firmware together with a configuration: merged into the SPI configuration area of a QHB6390,
// programmed into the OTP area after the firmware on the other families; and with a serial number.
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/inputs/InputFile.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"

namespace {
// Clears the flag on every road out of the operation that set it: a later operation of the same
// process must not merge what it was not asked to.
struct MergeFlagScope {
    explicit MergeFlagScope(bool set) {
        if (set) g_CmdFlags.mergeIntoSpiImage = 1;
    }
    ~MergeFlagScope() { g_CmdFlags.mergeIntoSpiImage = 0; }
};

bool SpiUnsupported(const HubRecord& r) { return r.dwFamily == HUB_FAMILY_QHB32XX && r.bSpiSupported == 0; }

bool LoadFirmware(HubRecord* r, const char* firmware, std::vector<uint8_t>& image, uint32_t& size) {
    std::vector<uint8_t> file;
    switch (ReadInputFile(firmware, kSpiFirmwareImageSize, file)) {
        case InputRead::Ok:
            break;
        // An empty file is a failed read.
        case InputRead::Unreadable:
        case InputRead::Empty:
            return FailSpi(r, HUB_ERR_FILE, 1, "Load binary file failed 1\n");
        case InputRead::TooLarge:
            return FailSpi(r, HUB_ERR_FILE_SIZE, 1, "Invalid file size 1\n");
    }
    image.assign(kSpiFirmwareImageSize, kSpiImageFill);
    std::copy(file.begin(), file.end(), image.begin());
    size = static_cast<uint32_t>(file.size());
    return true;
}

// The configuration block to merge, read whole; a block larger than the area can never fit in it.
bool LoadMergeBlock(HubRecord* r, const char* cfg, std::vector<uint8_t>& block) {
    switch (ReadInputFile(cfg, kSpiConfigAreaSize, block)) {
        case InputRead::Ok:
            return true;
        case InputRead::TooLarge:
            WriteLog(1, "ProgramSpiWithCfg : %s is larger than the configuration area", cfg);
            return FailSpi(r, HUB_ERR_OTP_FULL, 1, nullptr);
        case InputRead::Empty:
        case InputRead::Unreadable:
            break;
    }
    return FailSpi(r, HUB_ERR_FILE, 1, "Load binary file failed 1\n");
}

// The hub after its flash was written, found by its port chain; null (and kNoHubIndex) when gone.
HubRecord* FindAgain(const std::string& portChain, uint32_t& index) {
    index = FindHubByPortChain(portChain);
    if (index != kNoHubIndex) return GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    WriteLog(3, "Unable to reset the device");
    return nullptr;
}
}  // namespace

bool L3Services::ProgramSpiWithCfg(const char* firmware, const char* cfg, uint32_t index, int timeoutMs, bool erase,
                                   uint32_t* finalIndex) {
    MergeFlagScope flag(false);
    uint32_t at = index;
    struct Report {
        uint32_t* out;
        uint32_t& at;
        ~Report() {
            if (out) *out = at;
        }
    } report{finalIndex, at};

    // A work file is never written over the user's firmware or configuration of that name.
    UserInputFiles inputs{firmware, cfg};
    if (!ValidIndex(index, "ProgramSpiWithCfg")) return false;
    const auto hub = static_cast<uint8_t>(index);
    HubRecord* r = GetHubInstance()->GetHubRecord(hub);
    r->dwLastError = HUB_SUCCESS;
    if (r->dwState != HUB_STATE_OPENED)
        return FailSpi(r, HUB_ERR_DEVICE_NOT_OPEN, 0, "ProgramSpiWithCfg Failed: Device was not opened\n");
    if (SpiUnsupported(*r)) {
        WriteLog(0, "ProgramSpiWithCfg Failed: SPI programming is not supported for QHB%x", r->wProductNumber);
        return FailSpi(r, HUB_ERR_SPI_UNSUPPORTED, 0, nullptr);
    }
    if (!firmware || !*firmware) return FailSpi(r, HUB_ERR_FILE, 1, "Cannot not open Firmware File \n");
    std::vector<uint8_t> image;
    uint32_t size = 0;
    if (!LoadFirmware(r, firmware, image, size)) return false;
    const std::string portChain = r->szPortChain;
    const bool json = HasExtension(cfg, "json");

    if (r->dwFamily == HUB_FAMILY_QHB6390) {
        // A widget file is turned into its block first; merged as text it would corrupt the area.
        std::string block = cfg ? cfg : "";
        if (json) {
            g_CmdFlags.convertOnly = 1;
            const bool converted = program_json_file(cfg, index);
            g_CmdFlags.convertOnly = 0;
            if (!converted) return FailSpi(r, r->dwLastError ? r->dwLastError : HUB_ERR_UNSUPPORTED, 1, nullptr);
            block = GetWorkingDir() + kConfigFileName;
        }
        g_CmdFlags.mergeIntoSpiImage = 1;
        std::vector<uint8_t> configuration;
        if (!LoadMergeBlock(r, block.c_str(), configuration)) return false;
        if (!WriteSPIFlash(hub, image, configuration.data(), timeoutMs, erase ? 1 : 0,
                           static_cast<int>(configuration.size()), static_cast<int>(size), &at)) {
            WriteLog(1, "SPI Flash Writer Error code %x", GetTlvnUsbLastErr(at));
            return false;
        }
        if (!(r = FindAgain(portChain, at))) return false;
        r->dwLastError = SetResetControlAndReset(static_cast<uint8_t>(at));
        return r->dwLastError == HUB_SUCCESS;
    }

    const bool viaController = r->dwFamily == HUB_FAMILY_QHB31XX || r->dwFamily == HUB_FAMILY_QHB32XX;
    if (viaController) {
        if (!WriteSPIFlash(hub, image, nullptr, timeoutMs, erase ? 1 : 0, 0, static_cast<int>(size), &at)) {
            WriteLog(0, "SPI Programming Failed,SPI Flash Writer Error code %x", GetTlvnUsbLastErr(at));
            return false;
        }
    } else {
        // Families without a hub-controller road get their firmware through the filter driver.
        const int result = ProgramSpiOverVsm(r->szDevicePath, firmware);
        if (result != 0) {
            WriteLog(0, "SPI Programming Failed,SPI Flash Writer Error code %x", static_cast<unsigned>(result));
            return FailSpi(r, result > 0 ? static_cast<uint32_t>(result) : HUB_ERR_UNSUPPORTED, 0, nullptr);
        }
    }
    if (!(r = FindAgain(portChain, at))) return false;
    const auto now = static_cast<uint8_t>(at);
    // The counter-mode register is the hub controller's: the filter road has no XDATA to reach it.
    if (viaController) {
        if (const uint32_t code = ClearOtpCounterModeBit(now); code != HUB_SUCCESS) return FailSpi(r, code, 1, nullptr);
    }
    // The firmware runs from the flash now: the OTP counter is kept in clearing mode.
    const uint8_t flags = r->abHubInfo[5];
    r->abHubInfo[5] = 1;
    bool ok;
    if (json) {
        ok = program_json_file(cfg, at);
    } else if (HasExtension(cfg, "cfg")) {
        ok = program_file(at, cfg);
    } else {
        WriteLog(0,
                 "Configuration Programming failed.Input File type is not supported. Supported File type is either "
                 ".cfg or .json");
        r->dwLastError = HUB_ERR_UNSUPPORTED;
        ok = false;
    }
    r->abHubInfo[5] = flags;
    if (!ok && r->dwLastError == HUB_SUCCESS) r->dwLastError = HUB_ERR_UNSUPPORTED;
    return ok;
}

bool L3Services::ProgramSpi(uint32_t index, int timeoutMs, bool erase, const char* firmware, const char* cfg,
                            const char* serial, uint32_t* finalIndex) {
    if (finalIndex) *finalIndex = index;
    MergeFlagScope flag(true);
    WriteLog(3, "Entering into L3Services::ProgramSpi with Configuration and serial no\n");
    // The serial block built here is handed on in memory, from one step to the next.
    UserInputFiles inputs{firmware, cfg};
    if (!ValidIndex(index, "ProgramSpi")) return false;
    HubRecord* r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    if (SpiUnsupported(*r)) {
        WriteLog(0, "SPI programming is not supported for QHB%x", r->wProductNumber);
        return FailSpi(r, HUB_ERR_SPI_UNSUPPORTED, 0, nullptr);
    }
    if (!Program_file_Serial(index, serial, cfg)) return false;
    g_CmdFlags.mergeIntoSpiImage = 1;
    const bool ok =
        (r->dwFamily == HUB_FAMILY_QHB6390 || r->dwFamily == HUB_FAMILY_QHB31XX || r->dwFamily == HUB_FAMILY_QHB32XX) &&
        ProgramSpiWithCfg(firmware, (GetWorkingDir() + kConfigFileName).c_str(), index, timeoutMs, erase, finalIndex);
    WriteLog(0, ok ? "Given Firmware File, Config File and Serial Number programmed successfully\n"
                   : "Failed to program given Firmware File, Config File and Serial Number\n");
    return ok;
}
