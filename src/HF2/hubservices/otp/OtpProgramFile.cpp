// Programs a block file into a hub's OTP area and resets the hub so that the block takes effect.
#include <algorithm>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/ConfigBlockWalk.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/otp/OtpArea.h"

namespace {
// Loads the block file whole into buffer (one byte more than the limit, to recognise a larger file).
bool LoadBlockFile(const char* path, std::vector<uint8_t>& buffer, uint32_t& size) {
    size = 0;
    // A block the run generated is programmed as generated, whatever its file holds now.
    if (const std::vector<uint8_t>* held = HeldWorkFile(path)) {
        size = static_cast<uint32_t>(std::min(held->size(), buffer.size()));
        std::copy_n(held->begin(), size, buffer.begin());
        return size != 0;
    }
    if (!ReadBinfile(path, buffer.data(), static_cast<uint32_t>(buffer.size()), &size)) return false;
    uint32_t onDisk = 0;
    // A read that stopped short of the file (or of the limit) left part of the buffer unread.
    if (!FileSizeOnDisk32(path, onDisk) || size != std::min<uint32_t>(onDisk, static_cast<uint32_t>(buffer.size()))) {
        WriteLog(1, "ProgramOtpFromFile : read %u bytes of a file of %u bytes", static_cast<unsigned>(size),
                 static_cast<unsigned>(onDisk));
        return false;
    }
    return true;
}

// Sets bit 2 of 0x0804 and resets the hub; the reset's code (0 when it was sent).
uint32_t ResetAfterProgramming(CHubClassVirtual* hub, uint8_t index, const HubRecord& r) {
    uint8_t control = 0;
    if (!hub->XDataRead(index, kResetControl, &control, 1, nullptr)) {
        WriteLog(1, "ProgramOtpFromFile : register 0x0804 could not be read, the hub was not reset");
        return hub->m_dwLastOsError != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED;
    }
    control |= 0x04;
    hub->XDataWrite(index, kResetControl, &control, 1, nullptr);
    if (g_HubEnabledViaFilter && RoadOf(r).vendorRequests) {
        WriteLog(1, "Resetting device using VSM Hub Controller Enable command\n");
        return hub->VsmHubControllerEnable(1, index);
    }
    // Without the reset the new configuration is not active: its failure is the programming's.
    return hub->ResetHub(index);
}
}  // namespace

bool ProgramOtpFromFile(const char* path, uint8_t hubIndex) {
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* r = hub->GetHubRecord(hubIndex);
    if (!r) return false;
    r->dwLastError = HUB_SUCCESS;

    const uint32_t limit = ChipTraitsOf(*r).otp.size;
    if (limit == 0) {
        r->dwLastError = HUB_ERR_CONFIG_UNREADABLE;
        WriteLog(1, " Unable to read Config file...Unknown error");
        return false;
    }
    std::vector<uint8_t> file(limit + 1, 0);
    uint32_t size = 0;
    if (!path || !LoadBlockFile(path, file, size)) {
        r->dwLastError = HUB_ERR_FILE;
        WriteLog(1, "Load binary file failed %d\n", 1);
        return false;
    }
    // A road that reaches only part of the area (SMBus) refuses a longer file with a code of its own.
    const uint32_t reach = RoadOf(*r).otpReach;
    if (reach != 0 && limit > reach && size > reach) {
        r->dwLastError = HUB_ERR_CONFIG_EMPTY;
        WriteLog(1, "Maximum SMBus OTp programmning size is 4KB.. File larger than that..OTP program failed");
        return false;
    }
    if (size == 0 || size > limit) {
        r->dwLastError = HUB_ERR_FILE_SIZE;
        WriteLog(1, "Invalid file size %d\n", 1);
        return false;
    }

    if (!ProgramOtpFromBuffer(file.data(), static_cast<uint16_t>(size), hubIndex)) return false;
    WriteLog(3, "Config block from file %s updated into OTP successfully", path);
    return true;
}

bool ProgramOtpFromBuffer(const uint8_t* block, uint16_t length, uint8_t hubIndex) {
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* r = hub->GetHubRecord(hubIndex);
    if (!r) return false;
    // OTP keeps what is burnt: a block that does not decode (a record cut short, no end marker)
    // is refused before the area is touched, as the filter road refuses one.
    if (!block || WalkConfigBlock({block, length}, [](const BlockRecord&) {}) != BlockWalkEnd::EndMarker) {
        r->dwLastError = HUB_ERR_UNSUPPORTED;
        WriteLog(1, "Invalid Configuration block\n");
        return false;
    }
    r->dwLastError = OTPProgramHandler(hubIndex, block, length);
    if (r->dwLastError != HUB_SUCCESS) {
        WriteLog(1, "OTP Configuration Failed... error %d\n", static_cast<int>(r->dwLastError));
        // The second attempt reads the area again and passes over a half-written block.
        if (r->dwLastError == HUB_ERR_OTP_READBACK && g_CmdFlags.autoReprogram) {
            r->dwLastError = OTPProgramHandler(hubIndex, block, length);
            if (r->dwLastError != HUB_SUCCESS)
                WriteLog(1, "OTP Configuration Failed... error %d\n", static_cast<int>(r->dwLastError));
        }
        if (r->dwLastError != HUB_SUCCESS) return false;
    }

    r->dwLastError = ResetAfterProgramming(hub, hubIndex, *r);
    if (r->dwLastError != HUB_SUCCESS) {
        WriteLog(1, "OTP Programmed Success. Device Reset Failed, error %d\n", static_cast<int>(r->dwLastError));
        return false;
    }
    return true;
}
