// What the serial-number blocks share: the old configuration, the new block behind it, the file
// and the programming.
#include <memory>
#include <string>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/inputs/InputFile.h"
#include "src/HF2/hubservices/inputs/SerialBlock.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "src/HF2/hubservices/otp/OtpRecordList.h"

namespace {
constexpr const char* kGenerationFailed = "otp config block generation failed\n";

// The service object's current writer for the time of one block.
struct CurrentWriter {
    std::unique_ptr<OtpBinWriter> writer = std::make_unique<OtpBinWriter>();
    CurrentWriter() { GetL3Services().m_pBinWriter = writer.get(); }
    // The destructor body runs before the members are destroyed, so the service object drops its
    // non-owning pointer while the writer still exists.
    ~CurrentWriter() { GetL3Services().m_pBinWriter = nullptr; }
};

// Stores the code and gives false, so that a failing step can set the error and leave in one
// return statement.
bool Fail(HubRecord& r, uint32_t code) {
    r.dwLastError = code;
    return false;
}
}  // namespace

// The same text goes to the log and to NoteRefusal; both callers use this only for a path that
// names a file that is there.
bool RefuseUnreadableConfiguration(HubRecord& r, const char* path) {
    const std::string reason = StringPrintf("Could not Read Input file %s", path);
    WriteLog(0, "%s", reason.c_str());
    NoteRefusal(reason);
    return Fail(r, HUB_ERR_CONFIG_UNREADABLE);
}

bool ReadOldConfiguration(HubRecord& r, const char* path, uint32_t limit, int emptyLevel, std::vector<uint8_t>& old) {
    switch (ReadInputFile(path, limit, old)) {
        case InputRead::Ok:
            return true;
        case InputRead::Empty:
            WriteLog(emptyLevel, "Config File is Empty...!");
            return Fail(r, HUB_ERR_CONFIG_EMPTY);
        case InputRead::TooLarge:
            WriteLog(1, "Config file %s is larger than %u bytes: no room for the serial number block", path,
                     static_cast<unsigned>(limit));
            return Fail(r, HUB_ERR_OTP_FULL);
        case InputRead::Unreadable:
            // Taken as empty, the configuration would be lost under the serial number's block.
            if (InputFileIsThere(path)) return RefuseUnreadableConfiguration(r, path);
            break;
    }
    // FinishSerialBlock removes the last byte of old, so with this single byte the new block
    // starts at offset 0.
    old.assign(1, 0xFF);
    return true;
}

// The caller must already have found the hub's record for this index, as it is dereferenced
// untested, and old must hold at least one byte, which a successful ReadOldConfiguration ensures.
// The last error is set on each refusal up to the programming step.
bool FinishSerialBlock(uint8_t hubIndex, std::span<OtpConfigRecord> records, int last, std::vector<uint8_t>& old,
                       uint32_t limit, const SerialBlockStyle& style) {
    HubRecord& r = *GetHubInstance()->GetHubRecord(hubIndex);
    CurrentWriter current;
    OtpBinWriter& writer = *current.writer;
    // The order matters: the records are sorted, then fed to the writer, then the block is
    // finished, and a failing step skips those after it. DataOffset and BinConfig are used only
    // once all three have succeeded.
    if (!SortOtpConfigRecords(records, 0, last) ||
        !FeedOtpConfigRecords(records, last, writer, OtpFeedRule::FirstByteOfBitEdits) || !writer.FinishConfigBlock()) {
        WriteLog(3, "%s", kGenerationFailed);
        return Fail(r, HUB_ERR_UNSUPPORTED);
    }
    WriteLog(3, "otp config block generated\n");
    // The new block replaces the old block's end marker.
    old.pop_back();
    // With a limit of 2048 and an old configuration of 2000 bytes, 1999 remain after the pop: a
    // new block of 49 bytes fits, one of 50 is refused.
    if (old.size() + writer.DataOffset() > limit) {
        WriteLog(1, "The configuration and its serial number block need %u bytes, more than %u",
                 static_cast<unsigned>(old.size() + writer.DataOffset()), static_cast<unsigned>(limit));
        return Fail(r, HUB_ERR_OTP_FULL);
    }
    old.insert(old.end(), writer.BinConfig(), writer.BinConfig() + writer.DataOffset());
    // Nothing is cut off by the cast: the size is within limit, and the callers pass 2048 or a
    // 16-bit OTP size.
    const auto length = static_cast<uint16_t>(old.size());
    const std::string path = GetWorkingDir() + kConfigFileName;
    // Over an input of the user's of that name the block stays in memory, and is programmed from there.
    const bool written = WriteWorkFile(path.c_str(), {old.data(), length}) != WorkFileWrite::Failed;

    // When merging, the file is the only result, so failing to write it is an error; when
    // programming, the buffer can take its place.
    if (g_CmdFlags.mergeIntoSpiImage) {
        WriteLog(3, "%s", written ? style.mergeWritten : style.mergeNotWritten);
        return written || Fail(r, HUB_ERR_CONFIG_UNREADABLE);
    }
    bool ok;
    if (written) {
        WriteLog(style.createdLevel, "CreateOtpBinFile   created the file bConfig.cfg\n");
        ok = ProgramOtpFromFile(path.c_str(), hubIndex);
    } else {
        WriteLog(1, "CreateOtpBinFile could not create the file bConfig.cfg\n");
        // Set ahead of the programming, so that a code stored by ProgramOtpFromBuffer is not
        // overwritten by this one. The result returned is that of the programming alone.
        r.dwLastError = HUB_ERR_CONFIG_UNREADABLE;
        WriteLog(1, "Continue to program with internal buffer\n");
        ok = ProgramOtpFromBuffer(old.data(), length, hubIndex);
    }
    WriteLog(3, ok ? "otp config block programmed successfully\n" : "otp config block programmed failed\n");
    return ok;
}
