#include "src/HF2/hubservices/widgets/SsDisableDefaultBlock.h"

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "src/HF2/hubservices/inputs/InputFile.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/hubservices/otp/TaggedDirectory.h"

namespace WidgetProgram {

namespace {
constexpr uint32_t kBlockFileLimit = 8192;
}

bool CheckOtpForDefaultBlock(Frame& f, const std::vector<uint8_t>& defaultBlock) {
    g_SsDisableBlockInOtp = 0;
    if (g_UseDevice != 1 || GetOtpBlockCount(f.hubIndex()) == 0) return true;
    uint16_t size = 0;
    // The size places the directory that is searched for the block.
    // A size that could not be read is no size: the check would be skipped and the block burnt again.
    if (const uint32_t code = GetOtpSizeConfirmed(f.hubIndex(), &size); code != HUB_SUCCESS) {
        WriteLog(0, "failed to get OTP size");
        return f.Fail(code);
    }
    if (size < sizeof(ConfigRecordIndexEntry)) return true;
    std::vector<uint8_t> area(size, 0);
    CHubClassVirtual* hub = GetHubInstance();
    // The area decides whether the default block is burnt again: the floor takes it twice.
    uint32_t got = 0;
    uint32_t result = hub->OtpRead(f.hubIndex(), 0, area.data(), size, &got);
    if (result == HUB_SUCCESS && got != size) result = HUB_ERR_UNSUPPORTED;
    if (result != HUB_SUCCESS) {
        // A part of the area would decide by stale bytes whether the default block goes in again.
        WriteLog(1, "Failed : %s, OTP area read for the default block check", f.logName());
        return f.Fail(result);
    }
    WalkTaggedDirectory(area, size - sizeof(ConfigRecordIndexEntry), [&](const TaggedRecord& r) {
        if (g_SsDisableBlockInOtp == 1 || defaultBlock.size() < 2 || r.length < defaultBlock.size()) return;
        if (area[r.slot + 3] == 0xFF || !r.inImage) return;
        g_SsDisableBlockInOtp = HoldsDefaultBlock(r.Block(area), defaultBlock) ? 1 : 0;
    });
    return true;
}

bool PutDefaultBlockInFront(Frame& f, const char* path, const std::vector<uint8_t>& defaultBlock) {
    std::vector<uint8_t> generated;
    if (defaultBlock.empty() || ReadInputFile(path, kBlockFileLimit, generated) != InputRead::Ok) {
        WriteLog(1, "%s : %s could not be read back to put the default block in front", f.logName(), path);
        return f.Fail(HUB_ERR_FILE);
    }
    std::vector<uint8_t> joined(defaultBlock.begin(), defaultBlock.end() - 1);
    joined.insert(joined.end(), generated.begin(), generated.end());
    if (WriteWorkFile(path, joined) != WorkFileWrite::Failed) return true;
    WriteLog(1, "%s : %s could not be written with the default block in front", f.logName(), path);
    return f.Fail(HUB_ERR_FILE);
}

}  // namespace WidgetProgram
