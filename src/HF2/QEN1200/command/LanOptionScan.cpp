// The option scan of an Ethernet command: one table of options, the file test for every other
// element, the batch counters, and the combination rules.
#include <cstring>

#include "platform/win32/win32.h"
#include "src/HF2/QEN1200/command/LanCommandOptions.h"
#include "src/HF2/QEN1200/command/LanNumberText.h"
#include "src/HF2/QEN1200/user/IniValueForms.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// A fixed code for the message of FileTest; the system's own error is not asked for.
constexpr uint32_t kFileOpenError = 0x1000;
// Equals the initial delayMs of LanCommandOptions. Change both together, or "/d 0" and a command
// without "/d" will wait for different times.
constexpr uint32_t kDefaultDelayMs = 15000;

// Prints and returns the exit code in one step, so a handler can leave with "return Refuse(...)".
// The scan's handlers answer kCommandGoOn otherwise.
int Refuse(const char* text) {
    ConsolePrint(text, g_CmdFlags.consoleSilent, 12);
    return kLanExitBadArguments;
}

using OptionRow = ::OptionRow<LanCommandOptions>;

// Leaves two marks: the selection in o, which "/o" may later move to the OTP, and the global flag,
// which stays set. Otp and SettleLanSelections go by the flag.
int ProgramSingle(LanCommandOptions& o, const std::string&) {
    o.programEeprom = true;
    g_CmdFlags.lanProgramSingle = 1;
    return kCommandGoOn;
}

// Selects the same operation as "/pl"; the batch flag is what makes Program take and advance the
// counters.
int BatchProgram(LanCommandOptions& o, const std::string&) {
    o.programEeprom = true;
    g_CmdFlags.lanBatchMode = 1;
    return kCommandGoOn;
}

// The comma operator sets the selection first and then yields kCommandGoOn as the result; the
// one-line handlers below do the same.
int MeasureTime(LanCommandOptions& o, const std::string&) { return o.measureTime = true, kCommandGoOn; }
int ParseOnly(LanCommandOptions& o, const std::string&) { return o.parseOnly = true, kCommandGoOn; }
int ReadEeprom(LanCommandOptions& o, const std::string&) { return o.readEeprom = true, kCommandGoOn; }
int List(LanCommandOptions& o, const std::string&) { return o.list = true, kCommandGoOn; }
int RegisterRead(LanCommandOptions& o, const std::string&) { return o.registerRead = true, kCommandGoOn; }
int RegisterWrite(LanCommandOptions& o, const std::string&) { return o.registerWrite = true, kCommandGoOn; }
int Erase(LanCommandOptions& o, const std::string&) { return o.erase = true, kCommandGoOn; }

// An empty value still counts as given but leaves no text, a difference Program relies on when it
// picks the form of program_file.
int SetSerial(LanCommandOptions& o, const std::string& v) {
    o.serialGiven = true;
    o.serialText = v.empty() ? std::nullopt : std::optional<std::string>(v);
    return kCommandGoOn;
}

// Reads the full 32-bit range first, so the two refusals stay apart: "1x" is an invalid argument,
// while -1 or 10 gets the index message. Accepted values are 0 to 9.
int SetIndex(LanCommandOptions& o, const std::string& v) {
    int64_t index = 0;
    if (!ReadWholeDecimal(v, INT32_MIN, INT32_MAX, index)) return Refuse("Invalid arguments");
    if (index < 0 || index >= 10) return Refuse("LAN adapter index More than 10 is invalid");
    o.index = static_cast<uint32_t>(index);
    o.indexGiven = true;
    return kCommandGoOn;
}

// "/o" turns the memory commands seen so far to the OTP.
int Otp(LanCommandOptions& o, const std::string&) {
    // Order matters: "/rl /o" reads the OTP, while in "/o /rl" the read comes after this test and
    // stays with the EEPROM.
    if (o.readEeprom) {
        o.readEeprom = false;
        o.readOtp = true;
    }
    // Tests the global flags and not o.programEeprom, so a second "/o" changes nothing.
    if (g_CmdFlags.lanProgramSingle || g_CmdFlags.lanBatchMode) {
        o.programEeprom = false;
        o.programOtp = true;
    }
    return kCommandGoOn;
}

int SetVerifyList(LanCommandOptions& o, const std::string& v) {
    o.verify = true;
    o.verifyList = v;
    return kCommandGoOn;
}

// Keeps the second character without looking at the first: "/v" gives 'v'. A shorter value gives
// 0, which HandleLanGetCommand answers with its unknown-letter code.
int SetInformation(LanCommandOptions& o, const std::string& v) {
    o.information = true;
    o.infoLetter = v.size() >= 2 ? v[1] : 0;
    return kCommandGoOn;
}

int SetDelay(LanCommandOptions& o, const std::string& v) {
    int64_t delay = 0;
    // A negative delay would read as a sleep of weeks.
    if (!ReadWholeDecimal(v, 0, UINT32_MAX, delay)) return Refuse("Invalid arguments");
    // 0 asks for the default: "/d 0" waits 15000 ms, "/d 500" waits 500 ms. The cast is exact,
    // since the range above ends at UINT32_MAX.
    o.delayMs = delay == 0 ? kDefaultDelayMs : static_cast<uint32_t>(delay);
    return kCommandGoOn;
}

// Parsed into a local address first, so a refused text leaves o.mac and macGiven as they were.
int SetMac(LanCommandOptions& o, const std::string& v) {
    MacAddress mac{};
    if (!parse_mac_text(v, mac) || !is_valid_mac(mac))
        return Refuse("Invalid Mac Address or Mac Address must be colon seperated with valid 6 bytes");
    o.mac = mac;
    o.macGiven = true;
    return kCommandGoOn;
}

// Each row holds the spellings, whether a value follows, and the handler. The scan and
// LanOptionTakesValue share this table, so both agree on which elements are values. "/len", "/phy"
// and "/val" have no row, as ParseRegisterArguments reads them itself; the batch options are read
// after the scan.
const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> table = {
        {{"/pl"}, false, ProgramSingle},
        {{"/bpl"}, false, BatchProgram},
        {{"--time"}, false, MeasureTime},
        {{"/parse"}, false, ParseOnly},
        {{"/pser"}, true, SetSerial},
        {{"/id"}, true, SetIndex},
        {{"/rl"}, false, ReadEeprom},
        {{"/o"}, false, Otp},
        {{"/cvl", "--verify"}, true, SetVerifyList},
        {{"/gl"}, true, SetInformation},
        {{"/le"}, false, List},
        {{"/rrl"}, false, RegisterRead},
        {{"/rwl"}, false, RegisterWrite},
        {{"/d"}, true, SetDelay},
        {{"/pmac"}, true, SetMac},
        {{"/eel"}, false, Erase},
    };
    return table;
}

const OptionRow* FindOption(const std::string& arg) { return FindOptionRow(OptionTable(), arg); }

// Must list the names that ReadBatchSerial and ReadBatchMac look for. With one missing,
// ParseRegisterArguments would no longer skip its value and could take it for a number.
const char* const kBatchOptions[] = {"/alpha_prefix", "/start_val", "/inc_val", "/max_val", "/inc_mac", "/max_mac"};

// Looks for the extension anywhere in the text and in lower case only: "my.ini.old" is tested as
// an input file, "MY.INI" is not.
bool IsInputFileName(const std::string& arg) {
    return arg.find(".bin") != std::string::npos || arg.find(".ini") != std::string::npos;
}

// Opened as the C library's fopen(arg, "r") opens it, sharing reads and writes.
int FileTest(const std::string& arg) {
    // OPEN_EXISTING makes a missing file fail instead of creating it. The handle is closed at
    // once, as only the opening is tested here.
    HANDLE h = CreateFileA(arg.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with a null handle.
    if (h == INVALID_HANDLE_VALUE) {
        const std::string text =
            StringPrintf("Could not open Input file %s, Error : 0x%04x", arg.c_str(), kFileOpenError);
        return Refuse(text.c_str());
    }
    CloseHandle(h);
    return kCommandGoOn;
}

// The value of a batch option, when given: false for a missing value (refused by the caller).
bool FindBatchValue(const std::vector<std::string>& args, const char* name, bool& given, std::string& value) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 >= args.size()) return false;
        // Stepping over the value keeps it from being read as an option name. The loop goes on, so
        // the last one wins: "/inc_val 2 /inc_val 3" leaves "3".
        value = args[++i];
        given = true;
    }
    return true;
}

// Needs all four options and writes to o only after every check has passed, so a refusal leaves
// the counters untouched.
int ReadBatchSerial(const std::vector<std::string>& args, LanCommandOptions& o) {
    const char* const names[] = {"/alpha_prefix", "/start_val", "/inc_val", "/max_val"};
    bool given[4] = {};
    std::string values[4];
    for (int k = 0; k < 4; ++k)
        if (!FindBatchValue(args, names[k], given[k], values[k])) return Refuse("Invalid arguments");
    // Tests that the options were present, not their text: an empty prefix is accepted.
    if (!given[0] || !given[1] || !given[2] || !given[3])
        return Refuse(
            "All serial arguments must be given, \nE.g, hf2main.exe myfile.ini /pser /alpha_prefix \"TLVN\" "
            "/start_val 0 /inc_val 2 /max_val 4");
    if (values[0].size() > kMaxLanSerialPrefix) return Refuse("Invalid arguments");
    int64_t n[3] = {};
    // values[0] is the prefix, so the numbers start one further on: n[0] is the start, n[1] the
    // step, n[2] the maximum. Each fits 32 bits, which leaves the 64-bit counter room: 2147483647
    // with a step of 2 becomes 2147483649 and doesn't wrap.
    for (int k = 0; k < 3; ++k)
        if (!ReadWholeDecimal(values[k + 1], INT32_MIN, INT32_MAX, n[k])) return Refuse("Invalid arguments");
    // A step of 0 would give every device of the batch the same serial number.
    if (n[1] == 0) return Refuse("Invalid arguments");
    o.prefix = values[0];
    o.nextValue = n[0];
    o.increment = n[1];
    o.maximum = n[2];
    return kCommandGoOn;
}

// The two values use different bases: the step is decimal, the maximum hexadecimal with or without
// "0x", so "59" and "0x59" both mean 89.
int ReadBatchMac(const std::vector<std::string>& args, LanCommandOptions& o) {
    bool incGiven = false, maxGiven = false;
    std::string inc, max;
    if (!FindBatchValue(args, "/inc_mac", incGiven, inc) || !FindBatchValue(args, "/max_mac", maxGiven, max))
        return Refuse("Invalid arguments");
    if (!incGiven || !maxGiven)
        return Refuse(
            "All mac arguments must be given,\nE.g, hf2main.exe myfile.ini /pmac \"00:11:22:33:44:55\" /inc_mac 2 "
            "/max_mac 0x59");
    int64_t increment = 0;
    uint64_t maximum = 0;
    // A step of 0, or one above a byte (which leaves the address as it is), would give every device
    // of the batch the same MAC address.
    if (!ReadWholeDecimal(inc, 1, kMaxMacIncrement, increment) || !ReadWholeHex(max, UINT32_MAX, maximum))
        return Refuse("Invalid arguments");
    o.macIncrement = static_cast<uint32_t>(increment);
    o.macMaximum = maximum;
    // Needs the address from the scan: for 00:11:22:33:44:55 the counter starts at 0x55, or 85.
    o.macCounter = o.mac[5];
    return kCommandGoOn;
}

}  // namespace

// Lets ParseRegisterArguments step over values that belong to other options: in "/val 0x1 /id 3"
// the 3 is not a register value. An unknown word takes no value.
bool LanOptionTakesValue(const std::string& arg) {
    if (const auto* row = FindOption(arg)) return row->takesValue;
    for (const char* name : kBatchOptions)
        if (arg == name) return true;
    return false;
}

// The first lambda handles elements without a row: those that look like an input file must open,
// and others pass without a message. The second supplies the scan's general refusal.
int ScanLanOptions(const std::vector<std::string>& args, LanCommandOptions& o) {
    return ScanOptionRows(
        OptionTable(), args, o,
        [](LanCommandOptions&, const std::string& arg) { return IsInputFileName(arg) ? FileTest(arg) : kCommandGoOn; },
        [] { return Refuse("Invalid arguments"); });
}

// Must follow ScanLanOptions, which sets serialGiven, macGiven and the address the MAC counter
// starts from.
int ReadLanBatchOptions(const std::vector<std::string>& args, LanCommandOptions& o) {
    // Cleared before the values are read, so the refusals below and the later messages of the
    // batch are not silenced.
    g_CmdFlags.consoleSilent = 0;
    if (o.serialGiven)
        if (const int r = ReadBatchSerial(args, o); r != kCommandGoOn) return r;
    if (o.macGiven)
        if (const int r = ReadBatchMac(args, o); r != kCommandGoOn) return r;
    return kCommandGoOn;
}

int SettleLanSelections(LanCommandOptions& o) {
    if (o.measureTime) o.frequency = PerformanceFrequency();
    // A read of memory or registers drops the erase, so a command that asks for both doesn't
    // erase.
    if (o.readEeprom || o.readOtp || o.registerRead || o.registerWrite) o.erase = false;
    // A verify drops the erase too, unless the command also programs.
    if (o.verify && !o.programEeprom && !o.programOtp) o.erase = false;
    // The handlers set one flag each, so "/pl" and "/bpl" in the same command are seen here
    // whatever their order.
    if (g_CmdFlags.lanProgramSingle && g_CmdFlags.lanBatchMode) return Refuse("Invalid arguments");
    const bool any = o.programEeprom || o.programOtp || o.readEeprom || o.readOtp || o.information || o.list ||
                     o.registerRead || o.registerWrite || o.erase || o.verify || o.measureTime || o.parseOnly;
    // A command with nothing but settings, such as "/id 0", ends here as a success. Dropping the
    // erase above can't lead here, because the selection that caused it still counts.
    if (!any) return kLanExitOk;
    return kCommandGoOn;
}
