/*
 * Finds out whether a hub's OTP memory already holds a given default block, and splices that block
 * onto the front of a generated block file. The check reads the size and then the whole area twice
 * each, and walks the directory only when both agree. Its answer goes out through the global
 * g_SsDisableBlockInOtp, while the return value tells only whether the caller may go on, so both
 * matter. The splice works on the file at the given path, which must be complete before the call.
 */
#include "src/HF2/hubservices/widgets/SsDisableDefaultBlock.h"

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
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
    // Cleared first so that an early return cannot leave the answer of a previous call.
    g_SsDisableBlockInOtp = 0;
    if (g_UseDevice != 1 || GetOtpBlockCount(f.hubIndex()) == 0) return true;
    uint16_t size = 0;
    uint32_t code = HUB_SUCCESS;
    // The size places the directory that is searched for the block.
    const TwiceRead sizeRead = ReadOtpSizeTwice(f.hubIndex(), size, code);
    if (sizeRead == TwiceRead::Disagree) {
        NoteRefusal("The OTP area size did not read the same twice: the size register is not trusted");
        return f.Fail(code);
    }
    // A size below one directory entry must stop here, because the subtraction that places the
    // walk would otherwise wrap below zero. This is not treated as an error: the block simply
    // counts as absent.
    if (sizeRead == TwiceRead::Failed || size < sizeof(ConfigRecordIndexEntry)) {
        WriteLog(0, "failed to get OTP size");
        return true;
    }
    std::vector<uint8_t> area(size, 0);
    CHubClassVirtual* hub = GetHubInstance();
    uint32_t result = HUB_SUCCESS;
    // The area decides whether the default block is burnt again: two whole reads must agree on it.
    const TwiceRead read = ReadTwice(area, [&](std::span<uint8_t> into) {
        uint32_t got = 0;
        result = hub->OtpRead(f.hubIndex(), 0, into.data(), size, &got);
        // A short read that reports success is turned into a failure, since the rest of the buffer
        // would hold no data from the hub.
        if (result == HUB_SUCCESS && got != size) result = HUB_ERR_UNSUPPORTED;
        return result == HUB_SUCCESS;
    });
    if (read == TwiceRead::Disagree) {
        const char* reason = "The OTP area did not read the same twice: nothing was programmed";
        WriteLog(1, "Failed : %s, %s", f.logName(), reason);
        NoteRefusal(reason);
        return f.Fail(HUB_ERR_OS);
    }
    if (read == TwiceRead::Failed) {
        // A part of the area would decide by stale bytes whether the default block goes in again.
        WriteLog(1, "Failed : %s, OTP area read for the default block check", f.logName());
        return f.Fail(result);
    }
    WalkTaggedDirectory(area, size - sizeof(ConfigRecordIndexEntry), [&](const TaggedRecord& r) {
        // The first match settles it: without this test a later record that differs would set the
        // flag back to 0. A default block under 2 bytes would have nothing to compare beside its
        // end marker.
        if (g_SsDisableBlockInOtp == 1 || defaultBlock.size() < 2 || r.length < defaultBlock.size()) return;
        if (area[r.slot + 3] == 0xFF || !r.inImage) return;
        g_SsDisableBlockInOtp = HoldsDefaultBlock(r.Block(area), defaultBlock) ? 1 : 0;
    });
    return true;
}

bool PutDefaultBlockInFront(Frame& f, const char* path, const std::vector<uint8_t>& defaultBlock) {
    std::vector<uint8_t> generated;
    // The empty case is tested here because end() - 1 below is undefined on an empty vector.
    if (defaultBlock.empty() || ReadInputFile(path, kBlockFileLimit, generated) != InputRead::Ok) {
        WriteLog(1, "%s : %s could not be read back to put the default block in front", f.logName(), path);
        return f.Fail(HUB_ERR_FILE);
    }
    // The last byte is the end marker, which would end the data before the generated part. A
    // 10-byte default block and a 100-byte file give 9 + 100 = 109 bytes.
    std::vector<uint8_t> joined(defaultBlock.begin(), defaultBlock.end() - 1);
    joined.insert(joined.end(), generated.begin(), generated.end());
    if (WriteWorkFile(path, joined) != WorkFileWrite::Failed) return true;
    WriteLog(1, "%s : %s could not be written with the default block in front", f.logName(), path);
    return f.Fail(HUB_ERR_FILE);
}

}  // namespace WidgetProgram
