// An Ethernet command from start to end: the options, then one device pass (a batch repeats it
// after the user has swapped the device): find and pick the adapter, open it, erase, run the
// operation, verify, report the time, close.
#include "src/HF2/QEN1200/command/LanCommand.h"

#include "platform/win32/win32.h"
#include "src/HF2/QEN1200/command/LanCommandOptions.h"
#include "src/HF2/QEN1200/command/LanCommandSteps.h"
#include "src/HF2/QEN1200/lan/LanAdapterList.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "src/HF2/QEN1200/programming/LanVerifyConfiguration.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

bool Programming() { return g_CmdFlags.lanProgramSingle || g_CmdFlags.lanBatchMode; }

// A programming that is the pass's operation: only the first operation selected runs.
bool ProgrammingRuns(const LanCommandOptions& o) {
    return (o.programEeprom || o.programOtp) && !o.parseOnly && !o.registerRead && !o.registerWrite && !o.readEeprom &&
           !o.readOtp && !o.information;
}

// A file no adapter can take is refused before an erase that comes first would leave the EEPROM
// blank, and before a batch asks for its first device. kCommandGoOn, or the exit code.
int CheckInputFirst(const LanCommandOptions& o) {
    if (!ProgrammingRuns(o) || (!o.erase && !g_CmdFlags.lanBatchMode)) return kCommandGoOn;
    TakeRefusal();
    if (input_file_readable(o.inputFile.c_str())) return kCommandGoOn;
    if (const std::string reason = TakeRefusal(); !reason.empty()) SayLine(reason, 12);
    SayLine(StringPrintf("Input file %s cannot be programmed", o.inputFile.c_str()), 12);
    return kLanExitBadArguments;
}

// The adapter the pass works on; kCommandGoOn with index set, or the exit code of a refusal.
int ChooseIndex(const LanCommandOptions& o, size_t found, uint32_t& index) {
    if (found > 1) {
        if (!o.indexGiven) {
            SayLine("Detected more than one LAN adapter. Need index of LAN adapter", 12);
            return kLanExitNoAdapter;
        }
        if (o.index >= found) {
            SayLine("Invalid LAN Adapter index", 12);
            return kLanExitNoAdapter;
        }
    } else if (o.indexGiven && o.index >= 1) {
        SayLine(StringPrintf("Invalid LAN Adapter index,Valid Adapter index should be less than %d",
                             static_cast<int>(found)),
                12);
        return kLanExitBadArguments;
    }
    index = o.indexGiven ? o.index : 0;
    return kCommandGoOn;
}

// After programming, the adapter resets: it is looked for again and reopened before the compare.
int Verify(LanCommandOptions& o, uint32_t index) {
    if (Programming()) {
        TlvnLANClose(g_LanContext, index);
        Sleep(o.delayMs);
        std::vector<std::string> lines;
        // None found: the code enumeration left, which is 0 only when it has none; the open then
        // fails and tells why.
        const uint32_t found = FindLanAdapters(lines);
        if (const uint32_t code = SayUnreadLanAdapter(index); code != 0) return static_cast<int>(code);
        if (found == 0) {
            SayLine("Time out: Specified lan device was not found", 255);
            return kLanExitTimeOut;
        }
        if (!TlvnLANOpen(g_LanContext, index)) {
            const uint32_t code = LanFailureCode(index);
            SayLine(StringPrintf("Device open failed, error 0x%04x", static_cast<unsigned>(code)), 12);
            return static_cast<int>(code);
        }
    }
    // A compare's differences leave the exit code alone; a verify that could not read the adapter
    // ends with the read's code, or a script would take "nothing read" for a pass.
    uint32_t readFailure = 0;
    if (!VerifyLanConfiguration(index, o.verifyList, kLanVerifyCompare, &readFailure) && readFailure != 0)
        o.lastFailure = readFailure;
    return kCommandGoOn;
}

// One device: kCommandGoOn when the pass ran to its end, else the exit code of an early stop.
int DevicePass(const std::vector<std::string>& args, LanCommandOptions& o) {
    const int64_t start = o.measureTime ? PerformanceCount() : 0;
    if (o.parseOnly && !o.readOtp) return kLanExitOk;
    SayLine("Waiting for device arrival...", 255);
    std::vector<std::string> lines;
    FindLanAdapters(lines);
    // An adapter that answered and could not be read fails the pass, and ends a batch: it is no
    // finished line, and no adapter is chosen from a list that lacks it (one named below it is).
    if (const uint32_t code = SayUnreadLanAdapter(o.indexGiven ? o.index : UINT32_MAX); code != 0)
        return static_cast<int>(code);
    // Also a batch whose next device does not come: a batch in which a device failed ends with
    // that failure's code. A line's adapter that is attached while its driver did not start it
    // is no finished line either.
    if (lines.empty()) {
        if (g_CmdFlags.lanBatchMode && AttachedLanAdapters() > 0) {
            SayLine("A QEN12XX adapter is attached, but its driver did not start it", 12);
            return o.lastFailure != 0 ? static_cast<int>(o.lastFailure) : kLanExitTimeOut;
        }
        return o.lastFailure != 0 ? static_cast<int>(o.lastFailure) : kLanExitNoAdapter;
    }
    uint32_t index = 0;
    if (const int r = ChooseIndex(o, lines.size(), index); r != kCommandGoOn) return r;
    // The line without its index field and its braces: the VID, PID and Mac fields.
    const std::string& line = lines[index];
    const size_t from = line.find(',') + 1;
    SayLine("Device detected - " + line.substr(from, line.size() - 1 - from), 255);
    if (!TlvnLANOpen(g_LanContext, index)) {
        const uint32_t code = LanFailureCode(index);
        SayLine(StringPrintf("Failed get handle of the device, error 0x%04x", static_cast<unsigned>(code)), 12);
        return static_cast<int>(code);
    }
    bool erased = true;
    if (o.erase) {
        SayLine("Erasing EEPROM content...", 255);
        if (eeprom_erase(index)) {
            SayLine("EEPROM Erase Success", 10);
        } else {
            const uint32_t code = LanFailureCode(index);
            SayLine(StringPrintf("Failed to erase EEPROM content,error 0x%04x", static_cast<unsigned>(code)), 12);
            o.lastFailure = code;
            erased = false;
        }
    }
    if (erased) {
        if (o.verify && Programming()) VerifyLanConfiguration(index, o.verifyList, kLanVerifyShow);
        RunLanOperation(args, o, index);
    }
    if (o.verify)
        if (const int r = Verify(o, index); r != kCommandGoOn) return r;
    if (o.measureTime) ReportTime(o.totalTimeUs, start, o.frequency, DirectText);
    TlvnLANClose(g_LanContext, index);
    TlvnLANCloseAll(g_LanContext);
    return kCommandGoOn;
}

}  // namespace

int HandleLanCommand(const std::vector<std::string>& args) {
    LanCommandOptions o;
    if (const int r = ScanLanOptions(args, o); r != kCommandGoOn) return r;
    if (o.list) return static_cast<int>(PrintLanAdapterList());
    if (g_CmdFlags.consoleSilent && (o.registerRead || o.registerWrite || o.information)) {
        // Shown although the console is silent: the command would otherwise end without a word.
        ConsolePrint("Invalid arguments : Silent mode cannot be activated for reg read & write", 0, 12);
        return kLanExitBadArguments;
    }
    if (g_CmdFlags.lanBatchMode)
        if (const int r = ReadLanBatchOptions(args, o); r != kCommandGoOn) return r;
    if (const int r = SettleLanSelections(o); r != kCommandGoOn) return r;
    // The file programmed is the argument after the command word, whatever the scan found further on.
    if ((Programming() || o.parseOnly) && args.size() > 1) o.inputFile = args[1];
    if (const int r = CheckInputFirst(o); r != kCommandGoOn) return r;
    for (;;) {
        if (const int r = DevicePass(args, o); r != kCommandGoOn) return r;
        if (!g_CmdFlags.lanBatchMode || !WaitForNextDevice()) return static_cast<int>(o.lastFailure);
    }
}
