// The operations of an Ethernet command: only the first one selected runs on the adapter.
#include <string>

#include "platform/win32/win32.h"
#include "src/HF2/QEN1200/base/LanErrorCode.h"
#include "src/HF2/QEN1200/command/LanBatchCounters.h"
#include "src/HF2/QEN1200/command/LanCommandSteps.h"
#include "src/HF2/QEN1200/command/LanGetCommand.h"
#include "src/HF2/QEN1200/command/LanPrinters.h"
#include "src/HF2/QEN1200/command/LanRegisterArguments.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// The format must hold exactly one unsigned conversion, which receives the code. Storing the code
// is what tells the caller of the failure, since the operations return nothing.
void Failed(LanCommandOptions& o, const char* format, uint32_t code) {
    SayLine(StringPrintf(format, static_cast<unsigned>(code)), 12);
    o.lastFailure = code;
}

// Controller registers are read straight into the 32-bit array; PHY registers are read as 16-bit
// words and widened, because PrintRegisterDump takes 32-bit entries for both.
void ReadRegisters(const std::vector<std::string>& args, LanCommandOptions& o, uint32_t index) {
    LanRegisterRequest rq;
    if (!ParseRegisterArguments(args, rq)) {
        SayLine("Aborted - Given arguments are invalid", 12);
        o.lastFailure = kLanExitBadArguments;
        return;
    }
    // The fixed size is enough because ParseRegisterArguments refuses a count of 0 or above
    // kMaxRegisterCount. Without that check the reads below could run past the arrays.
    uint32_t values[kMaxRegisterCount] = {};
    if (!rq.phy) {
        if (!lan_reg_read(g_LanContext, index, rq.address, rq.count, values))
            return Failed(o, "LAN Register read Failed,error 0x%04x", LanFailureCode(index));
        PrintRegisterDump(values, rq.address, false, rq.count);
        return SayLine("LAN Register read successfully", 10);
    }
    uint16_t phy[kMaxRegisterCount] = {};
    if (!lan_phy_read(g_LanContext, index, rq.address, rq.count, phy))
        return Failed(o, "PHY Register read Failed,error 0x%04x", LanFailureCode(index));
    for (uint32_t i = 0; i < rq.count; ++i) values[i] = phy[i];
    PrintRegisterDump(values, rq.address, true, rq.count);
    SayLine("PHY Register read successfully", 10);
}

// Refused arguments leave only the exit code here, as the parser prints its own message for a bad
// number, address or length. It also makes the number of values equal the count, so
// rq.values.data() holds as many entries as are written.
void WriteRegisters(const std::vector<std::string>& args, LanCommandOptions& o, uint32_t index) {
    LanRegisterRequest rq;
    if (!ParseRegisterArguments(args, rq)) {
        o.lastFailure = kLanExitBadArguments;
        return;
    }
    if (!rq.phy) {
        if (!lan_reg_write(g_LanContext, index, rq.address, rq.count, rq.values.data()))
            return Failed(o, "LAN Register write failed,error 0x%04x", LanFailureCode(index));
        return SayLine("LAN Register write success", 10);
    }
    uint16_t phy[kMaxRegisterCount] = {};
    // The cast loses nothing: for a PHY request the parser refuses values above 0xFFFF.
    for (uint32_t i = 0; i < rq.count; ++i) phy[i] = static_cast<uint16_t>(rq.values[i]);
    if (!lan_phy_write(g_LanContext, index, rq.address, rq.count, phy))
        return Failed(o, "PHY Register write failed,error 0x%04x", LanFailureCode(index));
    SayLine("PHY Register write success", 10);
}

// The name buffer goes to read_memory empty and is printed afterwards as the file created, so it
// is used only after a success.
void ReadMemory(LanCommandOptions& o, uint32_t index, bool otp) {
    SayLine("Reading in progress...", 255);
    char name[MAX_PATH] = {};
    if (!read_memory(g_LanContext, index, name, otp))
        return Failed(o, otp ? "OTP Memory Read Failed,error 0x%04x" : "EEPROM Memory Read Failed,error 0x%04x",
                      LanFailureCode(index));
    SayLine(StringPrintf("Created File :\"%s\"", name), 14);
    SayLine(otp ? "OTP Memory Read successfully" : "EEPROM Memory Read successfully", 10);
}

// A success has already been printed by the helpers; any other result, an unknown letter included,
// is reported here.
void Information(LanCommandOptions& o, uint32_t index) {
    const uint32_t r = HandleLanGetCommand(g_LanContext, o.infoLetter, index);
    if (r != 0) Failed(o, "Get Command Failed,error 0x%04x", r);
}

// The MAC address and serial number given, after a failure once the image may have reached the
// adapter: a user who numbers the adapters then does not give them to the next one.
void SayValuesMayBeUsed(const LanCommandOptions& o, const std::optional<std::string>& serial, bool batch) {
    if (batch) return SayBatchValuesMayBeUsed(o, serial);
    if (o.macGiven)
        SayLine(StringPrintf("Mac address %02x:%02x:%02x:%02x:%02x:%02x may be on the failed device", o.mac[0],
                             o.mac[1], o.mac[2], o.mac[3], o.mac[4], o.mac[5]),
                12);
    // An empty "/pser" value leaves no text, so there is no number to name.
    if (o.serialGiven && serial) SayLine("Serial Number " + *serial + " may be on the failed device", 12);
}

// One programming pass: take the batch values if there are any, program, then report. The batch
// counters move on after a success, and after a failure only if the image was sent.
void Program(LanCommandOptions& o, uint32_t index) {
    const bool otp = o.programOtp;
    SayLine("Programming in progress...", 255);
    // A copy, so a change made to it for this pass leaves o.serialText as the scan read it.
    std::optional<std::string> serial = o.serialText;
    const bool batch = g_CmdFlags.lanBatchMode != 0;
    // A false result ends the pass before program_file is called, so nothing is programmed.
    if (batch && !TakeBatchCounters(o, serial)) return;
    const std::optional<MacAddress> mac = o.macGiven ? std::optional<MacAddress>(o.mac) : std::nullopt;
    const uint32_t memory = otp ? LAN_MEMORY_OTP : LAN_MEMORY_EEPROM;
    // Only this programming's refusal explains its failure.
    TakeRefusal();
    bool ok = false;
    try {
        // The choice follows serialGiven, not the text: an empty "/pser" value still takes the
        // first form, with no serial text, while a command without "/pser" takes the form that has
        // no serial parameter.
        ok = o.serialGiven ? program_file(serial, g_LanContext, index, memory, o.inputFile.c_str(), mac)
                           : program_file(g_LanContext, index, memory, o.inputFile.c_str(), mac);
    } catch (...) {
        // The run ends here; what may be on the adapter is said first.
        if (g_LanContext.adapters[index].imageSent) SayValuesMayBeUsed(o, serial, batch);
        throw;
    }
    if (!ok) {
        // The reason, when one was left, comes before the line with the error code.
        if (const std::string reason = TakeRefusal(); !reason.empty()) SayLine(reason, 12);
        // Runs before the early return below, so the failure code is kept whether or not the image
        // was sent.
        Failed(o, otp ? "OTP Block Programming failed,error 0x%04x" : "EEPROM Block Programming failed,error 0x%04x",
               LanFailureCode(index));
        // Values that may be on the failed device are said, and in a batch never given to another.
        if (!g_LanContext.adapters[index].imageSent) return;
        SayValuesMayBeUsed(o, serial, batch);
        // Without this step the next pass would start from values the failed device may already
        // hold.
        if (batch) AdvanceBatchCounters(o);
        return;
    }
    SayLine(otp ? "OTP Block programmed successfully" : "EEPROM Block programmed successfully", 10);
    if (batch) AdvanceBatchCounters(o);
}

}  // namespace

uint32_t LanFailureCode(uint32_t index) {
    const uint32_t code = get_lan_last_error(g_LanContext, index);
    return code != 0 ? code : QEN1200_ERROR_FAIL;
}

// The order of the tests is the precedence: with both "/rrl" and "/pl" given, only the register
// read runs. Listing, verifying and erasing have no branch, so a command with just those
// selections returns without touching o.lastFailure.
void RunLanOperation(const std::vector<std::string>& args, LanCommandOptions& o, uint32_t index) {
    if (o.registerRead) return ReadRegisters(args, o, index);
    if (o.registerWrite) return WriteRegisters(args, o, index);
    if (o.readEeprom) return ReadMemory(o, index, false);
    if (o.readOtp) return ReadMemory(o, index, true);
    if (o.information) return Information(o, index);
    if (o.programEeprom || o.programOtp) return Program(o, index);
}
