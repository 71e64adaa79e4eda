// A hub command from its options to its exit code: one pass per device (a batch repeats it), each
// listing the hubs, opening the chosen one, running its operation, verifying, timing and releasing.
#include <climits>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/main/CommandHandlers.h"
#include "src/HF2/main/HubCommandFlow.h"
#include "src/HF2/main/OtpDump.h"
#include "src/HF2/main/VerifyConfiguration.h"
#include "src/HF2/main/WaitForHub.h"

namespace {

constexpr const char* kNotEnabled = "Hub Controller was not enabled or Hub is not a Telvane HUB, error 0x%04x";
constexpr const char* kNotListedHub = "The hub opened is not the hub listed for index %d, error 0x%04x";

// What tells one hub from another in a listing: its IDs, its place and its device instance.
struct ListedHub {
    uint16_t vendorId, productId;
    std::string portChain, instanceId;

    static ListedHub Of(int index) {
        const HubRecord* r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
        return {r->wVendorId, r->wProductId, r->szPortChain, r->szInstanceId};
    }
    bool operator==(const ListedHub&) const = default;
};

// Opens the hub; on failure shows its code (never 0) and releases every hub, which also removes a
// device filter that this open installed.
int Open(const HubCommandOptions& o, int& index) {
    L3Services& s = GetL3Services();
    uint32_t opened = static_cast<uint32_t>(index);
    TakeRefusal();  // only the open's own reason explains its failure
    if (s.TlvnUsbOpen(static_cast<uint32_t>(index), g_CmdFlags.installDeviceVsm != 0, o.delayMs, &opened)) {
        if (opened != kNoHubIndex) index = static_cast<int>(opened);
        return kCommandGoOn;
    }
    int code = static_cast<int>(s.GetTlvnUsbLastErr(opened != kNoHubIndex ? opened : static_cast<uint32_t>(index)));
    if (code == 0) code = kHubExitFailed;
    if (const std::string reason = TakeRefusal(); !reason.empty()) SayLine(reason, 12);
    SayLine(StringPrintf(kNotEnabled, code), 12);
    s.release_all_hubs();
    return code;
}

// "/pl" only for a QHB31XX or QHB32XX hub with its configuration format, and never for the SPI flash.
bool OtpLockAllowed(const HubCommandOptions& o, int index) {
    const HubRecord* r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    return r->ConfigFormat() != 0 && (r->dwFamily == HUB_FAMILY_QHB31XX || r->dwFamily == HUB_FAMILY_QHB32XX) &&
           !o.programSpi;
}

// After programming: the hub is closed, waited for by its port chain, reopened and its items compared.
int VerifyAfter(HubCommandOptions& o, int& index) {
    L3Services& s = GetL3Services();
    if (g_CmdFlags.programSingle || g_CmdFlags.batchMode) {
        s.TlvnUsbClose(static_cast<uint32_t>(index));
        Sleep(static_cast<DWORD>(o.delayMs));
        std::vector<std::string> hubs;
        if (WaitForHub(index, o.delayMs, hubs) == 0) {
            SayLine("Time out: Specified hub was not found", 255);
            s.release_all_hubs();
            return kHubExitFailed;
        }
        if (const int r = Open(o, index); r != kCommandGoOn) return r;
    }
    // A compare's differences leave the exit code alone; a read-back that failed ends with the
    // hub's code, or a script would take "nothing read" for a pass.
    if (!VerifyConfiguration(index, o.verifyItems, false)) {
        const int code = static_cast<int>(s.GetTlvnUsbLastErr(static_cast<uint32_t>(index)));
        o.lastFailure = code != 0 ? code : kHubExitFailed;
    }
    return kCommandGoOn;
}

// One device; -1 when a batch goes on with the next one.
int RunPass(HubCommandOptions& o) {
    L3Services& s = GetL3Services();
    const int64_t start = o.measureTime ? PerformanceCount() : 0;
    // A file that cannot be printed is bad input, not a success.
    if (o.parse && !o.readOtp) return DumpOtpFile(o.inputFile.c_str()) ? kHubExitOk : kHubExitBadArguments;
    if (g_CmdFlags.portChainMode && o.indexGiven) {
        SayLine("Both Index and port chain method cannot be used together", 12);
        return kHubExitBadArguments;
    }
    SayLine("Waiting for device arrival...", 255);
    // From the listing that chooses the hub to its last write, every read that can decide what is
    // written, or where, is taken twice.
    DecidingReads deciding(WritesPermanentMemory(o));
    std::vector<std::string> hubs;
    int index = static_cast<int>(kNoHubIndex);
    const int n = WaitForHub(index, o.delayMs, hubs);
    // A list that misses a hub gives the later hubs other indexes than a whole one: nothing is
    // chosen from it by index. A port chain names the same hub in any walk: a device path goes on
    // when its hub is in the list. A listing that read an answer differently twice chooses nothing.
    if (ReadsDisagreed() || (!UsbTreeWalkComplete() && (!g_CmdFlags.portChainMode || n == 0))) {
        if (ReadsDisagreed()) SayLine(kReadsDisagreed, 12);
        s.release_all_hubs();
        return ReportIncompleteHubList();
    }
    if (n == 0) {
        SayLine("Zero Hubs found", 12);
        s.release_all_hubs();
        // Also the end of a batch: production scripts read 18 as "no device left", unless a
        // device of the batch failed.
        return o.lastFailure != 0 ? o.lastFailure : kHubExitNoHub;
    }
    index = o.hubIndex;
    if (const int r = ChooseHub(o, hubs, index); r != kCommandGoOn) return r;
    const int listedIndex = index;
    const ListedHub listed = ListedHub::Of(index);
    if (const int r = Open(o, index); r != kCommandGoOn) return r;
    // Opening may list the hubs again: what is written to must still be the hub chosen above.
    if (!(ListedHub::Of(index) == listed)) {
        SayLine(StringPrintf(kNotListedHub, listedIndex, HUB_ERR_DEVICE_NOT_OPEN), 12);
        s.TlvnUsbClose(static_cast<uint32_t>(index));
        s.release_all_hubs();
        return HUB_ERR_DEVICE_NOT_OPEN;
    }
    if (g_CmdFlags.otpLock && !OtpLockAllowed(o, index)) {
        SayLine("Invalid option /pl: It is not a QHB31X8 family of hub or trying to program SPI flash", 12);
        s.TlvnUsbClose(static_cast<uint32_t>(index));
        s.release_all_hubs();
        return kHubExitBadArguments;
    }
    if (o.verifyRequested && (g_CmdFlags.programSingle || g_CmdFlags.batchMode)) {
        // Shown against the file's values, never written from.
        const ReadMark compared(ReadTrust::CheckedByValue);
        VerifyConfiguration(index, o.verifyItems, true);
    }
    std::string savedChain;
    RunHubOperation(o, index, savedChain);
    deciding.Close();
    if (o.programSpi) {
        uint32_t again = kNoHubIndex;
        char chain[kPortChainTextSize] = {};
        CopyField(chain, savedChain);
        s.GetHubIndexOrPortChain(&again, chain);
        index = static_cast<int>(again);
    }
    if (o.verifyRequested)
        if (const int r = VerifyAfter(o, index); r != kCommandGoOn) return r;
    if (o.measureTime) ReportTime(o.totalTimeUs, start, o.frequency, DirectLine);
    s.TlvnUsbClose(static_cast<uint32_t>(index));
    s.release_all_hubs();
    if (!g_CmdFlags.batchMode || !WaitForNextDevice()) return o.lastFailure;
    return kCommandGoOn;
}

}  // namespace

int ReportIncompleteHubList() {
    SayLine(StringPrintf("Hub list is incomplete: a USB hub could not be read, error 0x%04x", HUB_ERR_OS), 12);
    return HUB_ERR_OS;
}

int HandleHubCommand(const std::vector<std::string>& args) {
    HubCommandOptions o;
    if (const int r = ReadHubCommandOptions(args, o); r != kCommandGoOn) return r;
    for (;;)
        if (const int r = RunPass(o); r != kCommandGoOn) return r;
}
