// The one operation of a pass: read the SPI flash or the OTP area, program the SPI flash, a serial
// number or a configuration. A failure is shown and remembered; the pass always goes on to its end.

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/main/HubCommandFlow.h"
#include "src/HF2/main/OtpDump.h"

namespace {

// 0x10000 is 64 KiB. The two sizes with the configuration area add 0x2000 (8 KiB) and 0x800 (2
// KiB) to it, and ReadSpi picks one of them by hub family.
constexpr uint32_t kSpiReadSize = 0x10000;
constexpr uint32_t kSpiReadSizeWithConfig = 0x12000;
constexpr uint32_t kSpiReadSizeWithConfigQhb6390 = 0x10800;

// The type of an input file is the text after its last ".".
std::string Extension(const std::string& path) {
    // The case of the letters is kept and the callers compare exactly: "a.b.bin" gives "bin",
    // "a.BIN" gives "BIN", which matches no supported type. A path without a dot gives an empty
    // type and is refused the same way.
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// An operation whose reads did not agree wrote nothing after them and fails, whatever it answered.
bool Trusted(bool ok) { return ok && !ReadsDisagreed(); }

uint32_t FamilyOf(int index) { return GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->dwFamily; }

// A refused input file fails the command like any other failure.
void RefuseFileType(HubCommandOptions& o, const char* text) {
    // RecordFailure is not used here because no hub call failed: the exit code is that of bad
    // arguments, not a hub's last error.
    SayLine(text, 12);
    o.lastFailure = kHubExitBadArguments;
}

void SlowFlashNotice() {
    // Both branches of ProgramSpiFlash read the JEDEC ID just before this call; keep that order,
    // since the notice is about the chip identified.
    if (SpiSlowFamilyMet())
        SayLine(StringPrintf("SPI Flash chip is identified as %s,programming time would take longer than usual",
                             g_SpiFlashFamilyName),
                14);
}

void ReadSpi(HubCommandOptions& o, int index) {
    uint32_t size = kSpiReadSize;
    if (o.readConfigArea) {
        const uint32_t family = FamilyOf(index);
        // With "/cfg" a QHB31XX or QHB32XX hub is read for 0x12000 bytes and every other family
        // for 0x10800; without it the family is not even looked up.
        size = family == HUB_FAMILY_QHB31XX || family == HUB_FAMILY_QHB32XX ? kSpiReadSizeWithConfig
                                                                            : kSpiReadSizeWithConfigQhb6390;
    }
    SayLine("Reading in progress...", 255);
    std::string name;
    if (GetL3Services().read_memory(static_cast<uint32_t>(index), size, false, name))
        SayLine("SPI Memory Read successfully", 10);
    else
        RecordFailure(o, static_cast<uint32_t>(index), "SPI Memory Read Failed,error 0x%04x");
}

void ReadOtp(HubCommandOptions& o, int index) {
    SayLine("Reading in progress...", 255);
    std::string name;
    // The true selects the OTP area where ReadSpi passes false, and no size is chosen here. The
    // name filled in by the read is the file that "/parse" prints below.
    if (!GetL3Services().read_memory(static_cast<uint32_t>(index), 0, true, name)) {
        RecordFailure(o, static_cast<uint32_t>(index), "OTP Memory Read Failed,error 0x%04x");
        return;
    }
    SayLine("OTP Memory Read successfully", 10);
    // The read itself succeeded, but a file that cannot be printed still makes the command end
    // with the bad-arguments code.
    if (o.parse && !DumpOtpFile(name.c_str())) o.lastFailure = kHubExitBadArguments;
}

void ProgramSpiFlash(HubCommandOptions& o, int& index, std::string& savedChain) {
    L3Services& s = GetL3Services();
    uint32_t hub = static_cast<uint32_t>(index);
    char chain[kPortChainTextSize] = {};
    // The port chain is taken before anything is written, because the hub restarts and may come
    // back under another index. The index parameter is left as it was; RunPass finds the hub again
    // through savedChain.
    if (!s.GetHubIndexOrPortChain(&hub, chain)) {
        RecordFailure(o, hub, "Device Program Failed,error 0x%04x");
        return;
    }
    savedChain = chain;
    const char* firmware = o.firmwareFile.c_str();
    const char* input = o.inputFile.c_str();
    // Starts as the current hub, so the failure path has an index to ask even if a call leaves it
    // untouched.
    uint32_t finalIndex = hub;
    bool ok;
    // Three cases: "/p" with a serial number programs firmware, configuration and serial; "/p"
    // alone programs firmware and configuration; without "/p" the input file is programmed by
    // itself and must be a .bin.
    if (g_CmdFlags.programSingle && o.serialGiven) {
        s.GetJedecId(hub);
        SlowFlashNotice();
        ok = s.ProgramSpi(hub, o.delayMs, o.eraseConfig, firmware, input, o.serialText.c_str(), &finalIndex);
    } else {
        SPI_GetJEDECID(static_cast<uint8_t>(hub));
        SlowFlashNotice();
        SayLine("Programming in progress...", 255);
        if (g_CmdFlags.programSingle) {
            ok = s.ProgramSpiWithCfg(firmware, input, hub, o.delayMs, o.eraseConfig, &finalIndex);
        } else if (Extension(o.inputFile) == "bin") {
            ok = s.program_spi_file(input, hub, o.delayMs, o.eraseConfig, &finalIndex);
        } else {
            RefuseFileType(o, "Input File type is not supported. Supported File type is .bin");
            return;
        }
    }
    if (Trusted(ok)) {
        SayLine("Device programmed successfully", 10);
        return;
    }
    // The hub restarted: its code is in the record of the hub found again by its port chain.
    uint32_t again = kNoHubIndex;
    // The port chain comes first because it still names the hub after a restart; the index
    // reported by the programming call is only the fallback.
    if (!s.GetHubIndexOrPortChain(&again, chain)) again = finalIndex;
    RecordFailure(o, again, "Device Program Failed,error 0x%04x");
}

void ProgramSerial(HubCommandOptions& o, int index) {
    SayLine("Programming in progress...", 255);
    if (g_CmdFlags.batchMode) {
        // The maximum is itself given out: with start 98, step 2 and maximum 100, the passes
        // program 98 and 100, and the third stops at 102. Clearing batchMode makes RunPass end
        // instead of waiting for another device. No failure is recorded, so the exit code stays
        // that of an earlier failure, or 0.
        if (o.nextValue > o.maximum) {
            SayLine(
                StringPrintf("Reached max size of serial number end offset %lld", static_cast<long long>(o.nextValue)),
                12);
            g_CmdFlags.batchMode = 0;
            return;
        }
        // The number is not padded: prefix "AB" and counter 7 give "AB7". In a batch this replaces
        // the text given with "/pser".
        o.serialText = o.prefix + std::to_string(o.nextValue);
        SayLine("Serial Number to be programmed " + o.serialText, 14);
    }
    // Taken before the call so that, after a failure, a changed count shows that at least one
    // write was sent. If none was, the counter stays and the next device gets the same number.
    const uint32_t writesBefore = GetHubInstance()->m_dwOtpWritesSent;
    if (Trusted(GetL3Services().Program_file_Serial(static_cast<uint32_t>(index), o.serialText.c_str(),
                                                    o.inputFile.c_str()))) {
        SayLine("Device programmed successfully", 10);
        o.nextValue += o.increment;
        return;
    }
    RecordFailure(o, static_cast<uint32_t>(index), "Device Program Failed,error 0x%04x");
    // Once a write went out the serial may be on the hub: a number skipped costs nothing, a number
    // given twice a recall.
    if (g_CmdFlags.batchMode && GetHubInstance()->m_dwOtpWritesSent != writesBefore) {
        SayLine("Serial Number " + o.serialText + " may have been programmed, it is not given again", 12);
        o.nextValue += o.increment;
    }
}

void ProgramConfiguration(HubCommandOptions& o, int index) {
    SayLine("Programming in progress...", 255);
    const std::string type = Extension(o.inputFile);
    const uint32_t hub = static_cast<uint32_t>(index);
    bool ok;
    if (type == "json") {
        // The hub is the last argument here but the first in program_file below.
        ok = GetL3Services().program_json_file(o.inputFile.c_str(), hub);
    } else if (type == "cfg") {
        ok = GetL3Services().program_file(hub, o.inputFile.c_str());
    } else {
        RefuseFileType(o, "Input File type is not supported. Supported File type is either .cfg or .json");
        return;
    }
    if (Trusted(ok))
        SayLine("Device programmed successfully", 10);
    else
        RecordFailure(o, hub, "Device Program Failed,error 0x%04x");
}

}  // namespace

void RecordFailure(HubCommandOptions& o, uint32_t index, const char* format) {
    // The code is fetched before anything is printed. A later success in a batch does not clear
    // lastFailure, so the batch ends with the code of its latest failure.
    int code = static_cast<int>(GetL3Services().GetTlvnUsbLastErr(index));
    if (code == 0) code = kHubExitFailed;
    o.lastFailure = code;
    if (const std::string reason = TakeRefusal(); !reason.empty()) SayLine(reason, 12);
    SayLine(StringPrintf(format, code), 12);
}

bool WritesPermanentMemory(const HubCommandOptions& o) {
    // Reads are tested first, as in RunHubOperation, so "/rspi" with "/p" counts as a read.
    // RunPass uses the answer to decide whether deciding reads are taken twice: a new writing
    // operation must be added in both functions.
    if (o.readSpi || o.readOtp) return false;
    return o.programSpi || o.serialGiven || g_CmdFlags.programSingle || g_CmdFlags.batchMode;
}

void RunHubOperation(HubCommandOptions& o, int& index, std::string& savedChain) {
    // Only this operation's refusal explains its failure.
    TakeRefusal();
    // The first match wins and only one operation runs: "/rspi" with "/rotp" reads just the SPI
    // flash. With "/cv" alone nothing matches, and the pass goes on to its verification.
    if (o.readSpi)
        ReadSpi(o, index);
    else if (o.readOtp)
        ReadOtp(o, index);
    else if (o.programSpi)
        ProgramSpiFlash(o, index, savedChain);
    else if (o.serialGiven)
        ProgramSerial(o, index);
    else if (g_CmdFlags.programSingle || g_CmdFlags.batchMode)
        ProgramConfiguration(o, index);
}
