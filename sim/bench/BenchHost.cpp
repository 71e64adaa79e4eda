// Bench sections of the host: facts, clock, console, faults.
#include <cstdio>
#include <ctime>

#include "sim/Machine.h"
#include "sim/bench/BenchSections.h"
#include "sim/bench/FaultNames.h"
#include "sim/tools/HostTools.h"

namespace sim {

namespace {
using nlohmann::json;

void LoadHost(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("host must be an object");
    KnownFields(j, {"admin", "architecture", "rebootFails", "windowsDir", "wow64"});
    // The current value serves as the default, so a missing field leaves the host as it was.
    // "wow64" differs: when it is missing, Yes is set whatever was there before.
    m.host.admin = Field(j, "admin", m.host.admin);
    const std::string w = Field<std::string>(j, "wow64", "yes");
    if (w == "yes")
        m.host.wow64 = Wow64::Yes;
    else if (w == "no")
        m.host.wow64 = Wow64::No;
    else if (w == "absent")
        m.host.wow64 = Wow64::Absent;
    else
        throw std::runtime_error("host.wow64 must be \"yes\", \"no\" or \"absent\"");
    m.host.architecture = Field<uint16_t>(j, "architecture", m.host.architecture);
    m.host.windowsDir = Field(j, "windowsDir", m.host.windowsDir);
    m.host.rebootFails = Field(j, "rebootFails", m.host.rebootFails);
    // Runs after every host field has been set, so it sees the loaded values and not the defaults.
    RegisterHostTools(m);
}

// The month must be 1 to 12, as it indexes the table. A leap year divides by 4 but not by 100, or
// by 400: 2024 and 2000 have a 29 February, 1900 and 2023 do not.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Takes the start either from the system's local time or from a text, checks the text's ranges and
// only then sets the clock, so a bad start leaves the clock's start untouched.
void LoadClock(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("clock must be an object");
    KnownFields(j, {"counterFrequency", "start"});
    const std::string start = Field<std::string>(j, "start", "now");
    LocalTime t;
    if (start == "now") {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // The C structure counts years from 1900 and months from 0, hence the two corrections.
        t = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
    } else {
        int used = 0;
        // %n stores how many characters were read and does not count towards the 6. Comparing it
        // with the length refuses trailing text: "2024-01-02 03:04:05x" fills all six fields, but
        // used is 19 and the size 20. Numbers need no leading zeros, so "2024-1-2 3:4:5" is read
        // too. The month is tested before the day below, because DaysInMonth relies on a valid
        // month.
        if (std::sscanf(start.c_str(), "%d-%d-%d %d:%d:%d%n", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                        &used) != 6 ||
            static_cast<size_t>(used) != start.size())
            throw std::runtime_error("clock.start must be \"now\" or \"YYYY-MM-DD HH:MM:SS\"");
        // The system's time structure holds these; the clock would otherwise roll a 13th month over.
        if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
            t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
            t.second < 0 || t.second > 59)
            throw std::runtime_error("clock.start \"" + start + "\" is out of range");
    }
    m.clock.SetStart(t);
    // The range keeps the frequency from being zero or negative, so the cast to unsigned is exact.
    m.clock.counterFrequency =
        static_cast<uint64_t>(RangedField(j, "counterFrequency", 1000000, 1, std::numeric_limits<uint32_t>::max()));
}

// The devices a press or a change takes off the bus and plugs in, by instance ID.
void ReadDeviceChange(const json& j, const std::string& what, std::vector<std::string>& unplug,
                      std::vector<std::string>& plug) {
    // Both lists are optional, and their entries are appended in the order given. The name is made
    // a std::string for the comparison, since comparing the two pointers would not compare their
    // text.
    for (const char* list : {"unplug", "plug"})
        if (const json* ids = Nested(j, list, true))
            for (const auto& id : *ids) {
                if (!id.is_string()) throw std::runtime_error(what + "." + list + " holds instance IDs");
                (std::string(list) == "plug" ? plug : unplug).push_back(id.get<std::string>());
            }
}

void LoadConsole(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("console must be an object");
    KnownFields(j, {"changes", "keyCodes", "keys", "keysFromStdin", "mode", "presses"});
    const std::string mode = Field<std::string>(j, "mode", "auto");
    if (mode == "auto")
        m.console.mode = Console::Mode::Auto;
    else if (mode == "terminal")
        m.console.mode = Console::Mode::Terminal;
    else if (mode == "pipe")
        m.console.mode = Console::Mode::Pipe;
    else
        throw std::runtime_error("console.mode must be \"auto\", \"terminal\" or \"pipe\"");
    // "keys" and "keyCodes" feed one queue, the text first: "y" with the code 27 gives 121, 27.
    // The cast to unsigned char keeps bytes above 0x7F positive, so 0xC3 becomes 195 and not a
    // negative code.
    for (char c : Field<std::string>(j, "keys", "")) m.console.keys.push_back(static_cast<unsigned char>(c));
    if (const json* codes = Nested(j, "keyCodes", true))
        for (const auto& code : *codes)
            m.console.keys.push_back(static_cast<int>(WholeNumber(code, "a key code", 0, 255)));
    m.console.keysFromStdin = Field(j, "keysFromStdin", m.console.keysFromStdin);
    if (const json* presses = Nested(j, "presses", true))
        for (const auto& p : *presses) {
            if (!p.is_object()) throw std::runtime_error("a press must be an object");
            KnownFields(p, {"key", "plug", "unplug"});
            KeyPress press;
            // A missing "key" means the space bar; only an explicit empty text reaches the error
            // below. A longer text makes a single press with several codes.
            for (char c : Field<std::string>(p, "key", " ")) press.codes.push_back(static_cast<unsigned char>(c));
            if (press.codes.empty()) throw std::runtime_error("a press needs at least one key");
            ReadDeviceChange(p, "press", press.unplug, press.plug);
            m.console.presses.push_back(press);
        }
    if (const json* changes = Nested(j, "changes", true))
        for (const auto& c : *changes) {
            if (!c.is_object()) throw std::runtime_error("a change must be an object");
            KnownFields(c, {"atMs", "plug", "unplug"});
            TimedChange change;
            // A change without "atMs" is due at 0. The changes are stored in the order of the list
            // and are not sorted here.
            change.atMs = static_cast<uint64_t>(RangedField(c, "atMs", 0, 0, std::numeric_limits<uint32_t>::max()));
            ReadDeviceChange(c, "change", change.unplug, change.plug);
            m.console.changes.push_back(change);
        }
}

// The share a short answer moves and the byte a corruption changes.
void ReadFaultShape(const json& f, FaultRule& r) {
    // Completes a rule that LoadFaults has begun. It reads r.shortBy to see whether "short" was
    // given, so that field must be set before the call.
    static const std::pair<const char*, ShortOf> kShares[] = {
        {"all", ShortOf::All}, {"allButOne", ShortOf::AllButOne}, {"half", ShortOf::Half}, {"one", ShortOf::One}};
    if (const json* by = Member(f, "shortBy")) {
        const std::string share = FieldValue<std::string>(by, "shortBy", "");
        bool known = false;
        for (const auto& [name, kind] : kShares)
            if (share == name) {
                r.shortOf = kind;
                known = true;
            }
        if (!known) throw std::runtime_error("field \"shortBy\" must be \"all\", \"allButOne\", \"half\" or \"one\"");
        // LoadFaults leaves -1 when "short" is missing, so 0 counts as given and clashes with
        // "shortBy" as well.
        if (r.shortBy >= 0) throw std::runtime_error("a fault takes \"short\" or \"shortBy\", not both");
    }
    // Takes a named place or an index. A negative index is an integer and so gets this far, but
    // RangedValue's lower bound of 0 refuses it. Without "at" the rule keeps its default place.
    if (const json* at = Member(f, "at")) {
        if (at->is_string() && at->get_ref<const std::string&>() == "first")
            r.at.kind = BytePlace::First;
        else if (at->is_string() && at->get_ref<const std::string&>() == "middle")
            r.at.kind = BytePlace::Middle;
        else if (at->is_string() && at->get_ref<const std::string&>() == "last")
            r.at.kind = BytePlace::Last;
        else if (at->is_number_integer()) {
            r.at.kind = BytePlace::Index;
            r.at.index = static_cast<uint32_t>(RangedValue(at, "at", 0, 0, std::numeric_limits<uint32_t>::max()));
        } else {
            throw std::runtime_error("field \"at\" must be \"first\", \"middle\", \"last\" or a byte's index");
        }
    }
    // Without "xor" the mask is 0xFF, which flips all eight bits: 0x5A would become 0xA5.
    r.mask = static_cast<uint8_t>(NumberField(f, "xor", 0xFF, 0xFF));
    if (Member(f, "value")) r.value = static_cast<int>(NumberField(f, "value", 0, 0xFF));
    // A negative r.value stands for no value given, which is why "value" is stored only when
    // present and may itself be 0. A zero mask is accepted only together with a value.
    if (r.mask == 0 && r.value < 0) throw std::runtime_error("field \"xor\" must change a bit (1 to 255)");
    r.toDevice = Field(f, "toDevice", false);
}

void LoadFaults(const json& j, const std::string&, Machine& m) {
    if (!j.is_array()) throw std::runtime_error("faults must be a list");
    for (const auto& f : j) {
        if (!f.is_object()) throw std::runtime_error("a fault must be an object");
        KnownFields(
            f, {"action", "at", "call", "error", "nth", "short", "shortBy", "stallMs", "toDevice", "value", "xor"});
        FaultRule r;
        r.call = Field<std::string>(f, "call", "");
        if (r.call.empty()) throw std::runtime_error("a fault needs its \"call\"");
        // The cast to int is exact because the range ends at the largest int. A missing "nth"
        // means 1, while 0 is accepted too.
        r.nth = static_cast<int>(RangedField(f, "nth", 1, 0, std::numeric_limits<int>::max()));
        r.error = Field<uint32_t>(f, "error", 31);
        r.shortBy = static_cast<int>(RangedField(f, "short", -1, -1, std::numeric_limits<int>::max()));
        r.stallMs = Field<uint32_t>(f, "stallMs", 0);
        r.action = Field<std::string>(f, "action", "");
        // Has to follow the line that sets r.shortBy, which it tests.
        ReadFaultShape(f, r);
        // A rule naming no call the machine makes, or no action it knows, would never do its part.
        if (!IsFaultCall(r.call))
            throw std::runtime_error("field \"call\": \"" + r.call + "\" is no call of the machine");
        // A rule without "action" passes the empty name here, so IsFaultAction must go on
        // accepting that one.
        if (!IsFaultAction(r.action))
            throw std::runtime_error("field \"action\": \"" + r.action + "\" is no fault action");
        // Rules are added one at a time in list order, so an error in a later entry leaves the
        // earlier rules in the machine.
        m.faults.Add(r);
    }
}
}  // namespace

const BenchSection kHostSection{"host", LoadHost, SaveNothing};
const BenchSection kClockSection{"clock", LoadClock, SaveNothing};
const BenchSection kConsoleSection{"console", LoadConsole, SaveNothing};
const BenchSection kFaultsSection{"faults", LoadFaults, SaveNothing};

}  // namespace sim
