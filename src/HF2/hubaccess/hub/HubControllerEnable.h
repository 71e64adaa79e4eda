#pragma once
// Switching on a hub's controller function through the hub class filter driver, and what it needs:
// the filter access object opened with retries, the enable command and the reboot of a QHB3391 whose
// firmware runs from SPI flash (the class filter installed for one device is install/'s).
#include <cstdint>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubaccess/filter/IVsmAccess.h"

// Opens a filter access object on the hub's device path: three attempts, 900 ms after each. On
// failure logs "<failPrefix>Vsm open failed,Error code 0x%x", sets result (-1) and osError (the
// system error of the last attempt, 0 when none) and returns nullptr.
IVsmAccess* OpenVsmWithRetries(const HubRecord& record, const char* failPrefix, int32_t* result, uint32_t* osError);
// Closes and deletes an access object; nullptr is allowed.
void ReleaseVsm(IVsmAccess* access);

// The enable command: firstByte 00 at RAM offset 0, then 01 02. 0, or the failed write's result:
// its HRESULT, or 0xFFFF when it wrote fewer than both bytes without one.
int32_t WriteEnableCommand(IVsmAccess& access, uint8_t firstByte);

// The HubErrorCode for a failed filter transfer: 4 when the result carries a system error, 0xFFFF
// when it does not.
uint32_t HubErrorOfVsmResult(int32_t result);

enum class RebootOutcome {
    NotNeeded,     // the firmware does not run from SPI flash
    Rebooted,      // it did, and the hub was rebooted into its boot loader
    Undetected,    // the code-bank register could not be read
    RebootFailed,  // it does, and the reboot failed
};
// Reboots a QHB3391 whose firmware runs from SPI flash into its boot loader. Takes over the access
// object and closes and deletes it. The record's firmware-in-SPI mark is set only once the reboot
// went through. 0, or the last failure of the access object.
int RebootDeviceIfRequired(uint8_t index, IVsmAccess* access, RebootOutcome* outcome = nullptr);
