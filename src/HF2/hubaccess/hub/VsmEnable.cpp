// The filter driver's enable command, alone as a restart of a hub enabled that way, and one plain
// control transfer through the filter driver.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HubControllerEnable.h"

namespace {
constexpr uint16_t kEnableWordLength = 2;

// A write that did not take both bytes has not enabled anything, even without a system error.
int32_t WriteEnableWord(IVsmAccess& access, uint8_t first, uint8_t second) {
    // WriteRam answers with the number of bytes taken, so only 2 counts as done. A negative answer
    // is passed on unchanged, while 0 or 1 byte carries no error of its own and becomes
    // HUB_ERR_UNSUPPORTED.
    const uint8_t word[kEnableWordLength] = {first, second};
    const int32_t written = access.WriteRam(0, word, kEnableWordLength);
    if (written == kEnableWordLength) return 0;
    WriteLog(1, "Enable command %02x %02x not written, result 0x%x", first, second, static_cast<unsigned>(written));
    return written < 0 ? written : static_cast<int32_t>(HUB_ERR_UNSUPPORTED);
}
}  // namespace

// The command is two words in a fixed order: firstByte 00, then 01 02. The second goes out only
// after the first was taken whole, and the first failure is the result.
int32_t WriteEnableCommand(IVsmAccess& access, uint8_t firstByte) {
    if (const int32_t r = WriteEnableWord(access, firstByte, 0x00); r != 0) return r;
    return WriteEnableWord(access, 0x01, 0x02);
}

// Opens the hub through the filter for this one command and closes it again. A nonzero flag sends
// 01 00 then 01 02, a zero flag 02 00 then 01 02. The signed result is returned as its unsigned
// bit pattern, so -1 reads as 0xFFFFFFFF.
uint32_t CLibUsbHub::VsmHubControllerEnable(uint8_t flag, uint8_t index) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return HUB_ERR_DEVICE_NOT_OPEN;
    int32_t result = 0;
    uint32_t osError = 0;
    // Blocks for 900 ms per attempt, up to 2.7 s when all three fail. On failure the object is
    // already deleted and the reason logged, so there is nothing to release.
    IVsmAccess* vsm = OpenVsmWithRetries(*r, "", &result, &osError);
    if (!vsm) return static_cast<uint32_t>(result);
    result = WriteEnableCommand(*vsm, flag ? 0x01 : 0x02);
    ReleaseVsm(vsm);
    return static_cast<uint32_t>(result);
}

bool CLibUsbHub::SendVSMCommand(uint8_t index, uint8_t requestType, uint8_t* buffer, uint8_t request, uint16_t value,
                                uint16_t indexField, uint16_t length) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return false;
    int32_t result = 0;
    uint32_t osError = 0;
    IVsmAccess* vsm = OpenVsmWithRetries(*r, "SendVSMCommand : ", &result, &osError);
    if (!vsm) return false;
    // Zero means success here, unlike WriteRam, whose success is a byte count.
    const int32_t sent = vsm->ControlTransfer(requestType, buffer, request, value, indexField, length);
    if (sent != 0)
        WriteLog(1,
                 "SendVSMCommand Failed, bmRequestType : %d,bRequest : 0x%02x,wValue: 0x%04x ,wIndex: 0x%04x ,wLength: "
                 "0x%04x",
                 requestType, request, value, indexField, length);
    else
        WriteLog(1,
                 "SendVSMCommand Success, bmRequestType : %d,bRequest : 0x%02x,wValue: 0x%04x ,wIndex: 0x%04x "
                 ",wLength: 0x%04x",
                 requestType, request, value, indexField, length);
    // The opened access belongs to this function, so it is closed and deleted after a failed
    // transfer too.
    ReleaseVsm(vsm);
    return sent == 0;
}
