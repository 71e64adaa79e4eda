// A QHB3391 whose firmware runs from SPI flash is rebooted into its boot loader before anything
// programs the flash, so that the flash is not erased under running code.
#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubControllerEnable.h"

namespace {
constexpr int kAttempts = 4;
constexpr DWORD kRetryPauseMs = 300;
constexpr DWORD kDfuSettleMs = 10000;  // the hub re-enumerates in its boot loader meanwhile
constexpr uint8_t kCodeBankRegister = 0xF9;
constexpr uint8_t kCodeBankPreset = 0x30;
constexpr uint8_t kRunsFromSpiBits = 0x88;

// Up to four attempts, 300 ms apart; the last result.
template <typename Op>
int32_t WithRetries(Op op) {
    int32_t result = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt) Sleep(kRetryPauseMs);
        result = op();
        if (result == 0) break;
    }
    return result;
}
}  // namespace

int RebootDeviceIfRequired(uint8_t index, IVsmAccess* access, RebootOutcome* outcome) {
    RebootOutcome done = RebootOutcome::Undetected;
    HubRecord* r = GetHubInstance()->GetHubRecord(index);
    const char* path = r ? r->szDevicePath : "";
    WriteLog(1, "Reboot device if required");
    int32_t result = -1;
    if (access && r) {
        uint8_t bank = kCodeBankPreset;
        {
            // The bank decides whether the block goes into OTP or into the flash, in every command.
            const ReadMark twice(ReadTrust::TakenTwice);
            result = WithRetries([&] {
                if (ReadsDisagreed()) return VSM_E_FAIL;
                bank = kCodeBankPreset;
                return access->ByteAccess(kCodeBankRegister, kVsmRead, &bank);
            });
        }
        if (result != 0) {
            // Undetected: nothing may go on to program a hub that may run from its flash.
            WriteLog(1, "Not able to detect if Reboot is required for device %s", path);
            r->bFirmwareInSpi = 0;
        } else if ((bank & kRunsFromSpiBits) == 0) {
            r->bFirmwareInSpi = 0;
            done = RebootOutcome::NotNeeded;
        } else {
            WriteLog(1, "Firmware is running from SPI, so Rebooting device %s in DFU mode", path);
            result = WithRetries([&] { return access->RebootToDfu(); });
            if (result == 0) {
                // Marked only now: the programming erases the flash of a hub so marked.
                r->bFirmwareInSpi = 1;
                done = RebootOutcome::Rebooted;
                WriteLog(1, "Reboot success");
                Sleep(kDfuSettleMs);
            } else {
                r->bFirmwareInSpi = 0;
                done = RebootOutcome::RebootFailed;
                WriteLog(1, "Not able to Reboot in DFU mode, error code is %d for %s", static_cast<int>(result), path);
            }
        }
    }
    WriteLog(1, "<-- RebootDeviceIfRequired for %s", path);
    ReleaseVsm(access);
    if (outcome) *outcome = done;
    return result;
}
