// Benches: loading, clear errors for unusable ones, and writing back only what a run changed.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/sim/BenchKit.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using namespace benchkit;

namespace {

// One unusable bench: the text that goes into bench.json and the words its refusal must hold. A
// new kind of bad input needs only a new row in the list below, not a new test.
struct BadBench {
    const char* name;
    // Written to the file as it stands, so it need not be JSON at all: the NotJson row stops in
    // the middle of an object.
    std::string json;
    // A fragment of the refusal, not the whole of it. Rows quote the section and field where they
    // can, so a refusal for some other reason does not pass.
    std::string message;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadBench.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const BadBench& c, std::ostream* os) { *os << c.name; }

class BadBenches : public ::testing::TestWithParam<BadBench> {};

// Each row runs as a test of its own with a fresh folder, so one bad bench cannot affect the next.
TEST_P(BadBenches, NameTheFileAndTheProblem) {
    TempDir dir;
    WriteText(dir.File("bench.json"), GetParam().json);
    BENCH_EXPECT_SAYS(Refusal(dir.path(), dir.File("bench.json")), GetParam().message);
}

// Many rows sit one step past an end that ValuesAtTheEndsOfTheirRangesLoad accepts: 65536 after
// 65535 for the architecture, -2 below -1 for "short", 29 February in 2023 instead of 2024.
// RegistryView is 4294967296 + 64: cut to 32 bits it would become the valid view 64, so the range
// has to be checked before the number is narrowed. The number 1e400 is well-formed JSON, but lies
// beyond the largest double, about 1.8e308, and is refused as invalid JSON.
INSTANTIATE_TEST_SUITE_P(
    Bench, BadBenches,
    ::testing::Values(
        BadBench{"NotJson", "{ \"host\": ", "is not valid JSON"},
        BadBench{"NotAnObject", "[1,2]", "must hold one JSON object"},
        BadBench{"WrongType", "{\"host\": {\"admin\": \"yes\"}}", "section \"host\": field \"admin\""},
        BadBench{"BadEnum", "{\"host\": {\"wow64\": \"maybe\"}}", "host.wow64"},
        BadBench{"BadClock", "{\"clock\": {\"start\": \"noon\"}}", "clock.start"},
        BadBench{"FaultWithoutCall", "{\"faults\": [{\"nth\": 2}]}", "needs its \"call\""},
        BadBench{"NumberBeyondADouble", "{\"host\": {\"architecture\": 1e400}}", "is not valid JSON"},
        BadBench{"NestedTooDeep", std::string(20000, '[') + std::string(20000, ']'), "nests lists"},
        BadBench{"Architecture", "{\"host\": {\"architecture\": 65536}}",
                 "section \"host\": field \"architecture\" is out of range"},
        BadBench{"ArchitectureNegative", "{\"host\": {\"architecture\": -1}}", "field \"architecture\""},
        BadBench{"ArchitectureFraction", "{\"host\": {\"architecture\": 9.5}}",
                 "field \"architecture\" must be a whole number"},
        BadBench{"HostNotAnObject", "{\"host\": 1}", "host must be an object"},
        BadBench{"ClockMonth", "{\"clock\": {\"start\": \"2024-13-01 00:00:00\"}}", "is out of range"},
        BadBench{"ClockFebruary", "{\"clock\": {\"start\": \"2023-02-29 00:00:00\"}}", "is out of range"},
        BadBench{"ClockTrailing", "{\"clock\": {\"start\": \"2024-01-01 00:00:00x\"}}", "clock.start"},
        BadBench{"KeyCode", "{\"console\": {\"keyCodes\": [0, 256]}}", "section \"console\": a key code"},
        BadBench{"KeyCodeText", "{\"console\": {\"keyCodes\": [\"y\"]}}", "a key code must be"},
        BadBench{"RegistryView", "{\"registry\": [{\"view\": 4294967360, \"key\": \"HKLM\\\\K\"}]}",
                 "field \"view\" is out of range"},
        BadBench{"RegistryDword",
                 "{\"registry\": [{\"key\": \"HKLM\\\\K\", \"values\": {\"V\": {\"dword\": 4294967296}}}]}",
                 "registry value \"V\": dword is out of range"},
        BadBench{"RegistryDwordNegative",
                 "{\"registry\": [{\"key\": \"HKLM\\\\K\", \"values\": {\"V\": {\"dword\": -1}}}]}",
                 "dword is out of range"},
        BadBench{"RegistryByte",
                 "{\"registry\": [{\"key\": \"HKLM\\\\K\", \"values\": {\"V\": {\"binary\": [1, 300]}}}]}",
                 "registry value \"V\": a byte is out of range"},
        BadBench{"RegistrySzNumber", "{\"registry\": [{\"key\": \"HKLM\\\\K\", \"values\": {\"V\": {\"sz\": 5}}}]}",
                 "registry value \"V\" has the wrong type"},
        BadBench{"RegistryValuesList", "{\"registry\": [{\"key\": \"HKLM\\\\K\", \"values\": [1]}]}",
                 "field \"values\" must be an object"},
        BadBench{"ServicesList", "{\"services\": [1]}", "services must be an object"},
        BadBench{"ServiceNotAnObject", "{\"services\": {\"s\": 1}}", "service \"s\" must be an object"},
        BadBench{"SystemFileNumber", "{\"systemFiles\": [\"C:\\\\a\", 1]}", "systemFiles must be a list"},
        BadBench{"ToolExitCode", "{\"tools\": {\"sc.exe\": {\"exitCode\": -1}}}",
                 "section \"tools\": field \"exitCode\" is out of range"},
        BadBench{"ToolExitCodeTooBig", "{\"tools\": {\"sc.exe\": {\"exitCode\": 4294967296}}}",
                 "field \"exitCode\" is out of range"},
        BadBench{"ToolNotAnObject", "{\"tools\": {\"sc.exe\": 1}}", "tool \"sc.exe\" must be an object"},
        BadBench{"FaultNth", "{\"faults\": [{\"call\": \"A\", \"nth\": -1}]}",
                 "section \"faults\": field \"nth\" is out of range"},
        BadBench{"FaultNthTooBig", "{\"faults\": [{\"call\": \"A\", \"nth\": 2147483648}]}",
                 "field \"nth\" is out of range"},
        BadBench{"FaultError", "{\"faults\": [{\"call\": \"A\", \"error\": 4294967296}]}",
                 "field \"error\" is out of range"},
        BadBench{"FaultShort", "{\"faults\": [{\"call\": \"A\", \"short\": -2}]}", "field \"short\" is out of range"},
        BadBench{"FaultStall", "{\"faults\": [{\"call\": \"A\", \"stallMs\": true}]}",
                 "field \"stallMs\" must be a whole number"},
        BadBench{"FaultNotAnObject", "{\"faults\": [1]}", "a fault must be an object"},
        BadBench{"FaultShareUnknown", "{\"faults\": [{\"call\": \"A\", \"shortBy\": \"most\"}]}",
                 "field \"shortBy\" must be"},
        BadBench{"FaultShortTwice", "{\"faults\": [{\"call\": \"A\", \"short\": 1, \"shortBy\": \"half\"}]}",
                 "not both"},
        BadBench{"FaultPlaceUnknown", "{\"faults\": [{\"call\": \"A\", \"at\": \"end\"}]}", "field \"at\" must be"},
        BadBench{"FaultPlaceBelowZero", "{\"faults\": [{\"call\": \"A\", \"at\": -1}]}", "field \"at\""},
        BadBench{"FaultXorChangesNothing", "{\"faults\": [{\"call\": \"A\", \"xor\": 0}]}", "must change a bit"},
        BadBench{"FaultValueTooBig", "{\"faults\": [{\"call\": \"A\", \"value\": 256}]}",
                 "field \"value\" is out of range"},
        BadBench{"FailedPortBeyondTheHub",
                 "{\"usb\": {\"controllers\": [{\"rootHub\": {\"ports\": 2, \"failedPorts\": [3]}}]}}",
                 "\"failedPorts\": port 3 is not a port"},
        BadBench{"FailedPortTaken",
                 "{\"usb\": {\"controllers\": [{\"rootHub\": {\"failedPorts\": [1], \"devices\": [{\"port\": 1}]}}]}}",
                 "port 1 of"},
        BadBench{"CounterFrequencyZero", "{\"clock\": {\"counterFrequency\": 0}}",
                 "field \"counterFrequency\" is out of range (1 to 4294967295)"},
        BadBench{"DriverPidSigned", "{\"drivers\": {\"filterForPids\": [\"-001\"]}}", "four hexadecimal digits"},
        BadBench{"DriverPidBlank", "{\"drivers\": {\"filterForPids\": [\" 618\"]}}", "four hexadecimal digits"}),
    hf2test::CaseName());

// The folder is left empty. LoadBench must throw BenchError here and not go on with the machine's
// built-in state.
TEST(Bench, MissingBenchFileIsAnError) {
    TempDir dir;
    sim::Machine m;
    EXPECT_THROW(sim::LoadBench(dir.path(), m), sim::BenchError);
}

// One bench touches several sections at once, and each check below reads a value back through the
// part of the machine that owns it.
TEST(Bench, LoadsHostClockConsoleRegistryAndFaults) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({
      "host": {"admin": false, "wow64": "absent", "architecture": 0},
      "clock": {"start": "2024-05-06 07:08:09"},
      "console": {"mode": "pipe", "keys": "yn", "keyCodes": [0, 59]},
      "registry": [{"view": 32, "key": "HKLM\\Software\\X", "values": {"A": {"dword": 5}, "B": {"multi_sz": ["p", "q"]}}}],
      "services": {"vovezodoveded": {"running": true}},
      "faults": [{"call": "WriteFile", "nth": 2, "error": 0}]
    })");
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    EXPECT_FALSE(m.host.admin);
    EXPECT_EQ(m.host.wow64, sim::Wow64::Absent);
    EXPECT_EQ(m.clock.Local().minute, 8);
    // The characters of "keys" come first and the "keyCodes" follow in the same queue. A code of 0
    // is an ordinary entry, not an end mark.
    EXPECT_EQ(m.console.keys, (std::deque<int>{'y', 'n', 0, 59}));
    // The bench spells the key "HKLM\Software\X" and the value "B"; the lookup in lower case must
    // still find them.
    EXPECT_EQ(m.registry.Get(32, "hklm\\software\\x", "b")->AsMultiSz(), (std::vector<std::string>{"p", "q"}));
    // The entry was loaded into view 32 alone, so the same key and value name give nothing in view
    // 64.
    EXPECT_FALSE(m.registry.Get(64, "HKLM\\Software\\X", "A"));
    // Service names are matched without regard to case too: the bench wrote this one all in lower
    // case.
    EXPECT_EQ(m.services.table.count("VoveZodOveded"), 1u);
    // With "nth" 2 the first call passes and the second is hit. Check counts the calls itself, so
    // these two must stay in this order.
    EXPECT_FALSE(m.faults.Check("WriteFile"));
    auto hit = m.faults.Check("WriteFile");
    // The rule carries error 0, so whether a fault was hit has to be told from the result itself
    // and not from its error number.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->error, 0u);
}

// The accepted side of the limits that the BadBenches rows step over. When a range changes, both
// places have to change with it.
TEST(Bench, ValuesAtTheEndsOfTheirRangesLoad) {
    TempDir dir;
    // 30000 brackets inside a string, more than the 20000 real ones that NestedTooDeep has
    // refused. The depth check must skip strings, and the escaped quote placed after the brackets
    // must not end the string early.
    const std::string brackets(30000, '[');
    WriteText(dir.File("bench.json"), R"({
      "host": {"architecture": 65535},
      "clock": {"start": "2024-02-29 23:59:59"},
      "console": {"keyCodes": [0, 255]},
      "registry": [{"view": 32, "key": "HKLM\\K", "values": {"D": {"dword": 4294967295}, "B": {"binary": [0, 255]}}}],
      "tools": {"sc.exe": {"exitCode": 4294967295}},
      "faults": [{"call": "ReadFile", "nth": 0, "short": -1, "error": 4294967295, "stallMs": 4294967295}],
      "systemFiles": ["C:\\)" + brackets + R"(\"["],
      "services": {"\"[": {"imagePath": "[[[{"}}
    })");
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    EXPECT_EQ(m.host.architecture, 65535);
    EXPECT_EQ(m.clock.Local().day, 29);
    EXPECT_EQ(m.console.keys, (std::deque<int>{0, 255}));
    // The largest dword sets every bit of the four stored bytes; a reading through a signed 32-bit
    // number could not hold it.
    EXPECT_EQ(m.registry.Get(32, "HKLM\\K", "D")->data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(m.registry.Get(32, "HKLM\\K", "B")->data, (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(m.tools.overrides.at("sc.exe").exitCode, 4294967295u);
    EXPECT_EQ(m.systemFiles.size(), 1u);
    EXPECT_EQ(m.services.table.at("\"[").imagePath, "[[[{");
    // "nth" 0 means every call, so the very first one is hit.
    auto hit = m.faults.Check("ReadFile");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->error, 4294967295u);
    EXPECT_EQ(hit->stallMs, 4294967295u);
    // The field "short" arrives as shortBy, and -1 is the lowest value it takes.
    EXPECT_EQ(hit->shortBy, -1);
}

// The shape of a data fault: a share of the bytes, the place and the change of a corrupted byte.
TEST(Bench, LoadsTheShapeOfDataFaults) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({
      "faults": [{"call": "ReadFile", "shortBy": "allButOne"},
                 {"call": "WriteFile", "action": "corrupt", "at": "middle", "xor": 1},
                 {"call": "DeviceIoControl", "action": "corrupt", "at": 7, "value": "0x5A", "toDevice": true},
                 {"call": "ctl:04", "action": "corrupt"}],
      "usb": {"controllers": [{"rootHub": {"ports": 4, "failedPorts": [2],
               "devices": [{"port": 1, "class": 9, "failedPorts": ["0x3"]}]}}]}
    })");
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    // None of the four rules gives an "nth", and each is hit by the first call of its name.
    const auto a = m.faults.Check("ReadFile"), b = m.faults.Check("WriteFile"), c = m.faults.Check("DeviceIoControl"),
               d = m.faults.Check("ctl:04");
    ASSERT_TRUE(a && b && c && d);
    // "allButOne" is the share that goes missing: of 10 bytes 9 are held back and 1 is moved. The
    // call itself still succeeds, as the next check shows.
    EXPECT_EQ(a->Moved(10), 1u);
    EXPECT_FALSE(a->fails());
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    // The middle of five bytes is index 2, and 3 xor 1 gives 2. The following faults work on the
    // same bytes, so each expected list carries the earlier changes along.
    b->Garble(bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 2, 4, 5}));
    // Place 7 does not exist in five bytes, so the change falls on index 4. "value" replaces the
    // byte outright, where "xor" flips bits in it.
    c->Garble(bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 2, 4, 0x5A})) << "past the end: the last byte";
    EXPECT_TRUE(c->toDevice);
    // With neither place nor change given, index 0 is xored with 0xFF: 1 becomes 0xFE.
    d->Garble(bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFE, 2, 2, 4, 0x5A})) << "by default the first byte, inverted";
    const sim::usb::NodeId root = m.usb.RootHub(m.usb.Controllers().front());
    EXPECT_TRUE(m.usb.FailedEnumeration(root, 2));
    EXPECT_FALSE(m.usb.FailedEnumeration(root, 3));
    // The hub on port 1 keeps its own list of failed ports, here written as the text "0x3" and
    // read as 3. Port 3 of the root hub stays good, so the two lists must not be mixed.
    EXPECT_TRUE(m.usb.FailedEnumeration(m.usb.OnPort(root, 1), 3));
}

// Three machines use the same folder in turn: one changes nothing but the transcript, one sets a
// registry value, and the last reads back what was saved.
TEST(Bench, SavesOnlyWhatChangedAndAlwaysTheTranscript) {
    TempDir dir;
    const std::string original = "{\"host\": {\"admin\": true}, \"clock\": {\"start\": \"2024-01-01 00:00:00\"}}";
    WriteText(dir.File("bench.json"), original);
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        m.transcript.Add("one line");
        sim::SaveBench(m);
    }
    // Compared as exact text: even a rewrite with equal values but other spacing or key order
    // would fail here.
    EXPECT_EQ(ReadText(dir.File("bench.json")), original);
    EXPECT_EQ(ReadText(dir.File("transcript.txt")), "one line\n");
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        m.registry.Set(64, "HKLM\\K", "V", sim::RegValue::Sz("x"));
        sim::SaveBench(m);
    }
    sim::Machine again;
    sim::LoadBench(dir.path(), again);
    EXPECT_EQ(again.registry.Get(64, "HKLM\\K", "V")->AsSz(), "x");
    // The registry change made the save write the file, yet the clock section must keep the start
    // time it was given.
    EXPECT_TRUE(Contains(ReadText(dir.File("bench.json")), "\"start\": \"2024-01-01 00:00:00\""));
}

// Events are scheduled out of order on purpose: they must run by due time, not in the order they
// were added. The cancelled one would leave a 9 in the list.
TEST(Clock, EventsRunInOrderAsTheClockPasses) {
    sim::Clock c;
    std::vector<int> seen;
    c.Schedule(500, [&] { seen.push_back(2); });
    c.Schedule(100, [&] { seen.push_back(1); });
    const uint64_t id = c.Schedule(200, [&] { seen.push_back(9); });
    c.Cancel(id);
    // One tick before the earliest event at 100, so nothing may run yet.
    c.Advance(99);
    EXPECT_TRUE(seen.empty());
    // This single step takes the clock from 99 to 1099, past both remaining events. Both must run
    // within it, the one due at 100 before the one due at 500.
    c.Advance(1000);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// FailCall takes the call, the error and which call to hit. A rule for the second call lets the
// first and the third pass; a rule with 0 hits each call.
TEST(Faults, NthAndEveryCall) {
    sim::Faults f;
    f.Add(sim::FailCall("A", 5, 2));
    auto every = sim::FailCall("B", 7, 0);
    f.Add(every);
    EXPECT_FALSE(f.Check("A"));
    EXPECT_EQ(f.Check("A")->error, 5u);
    EXPECT_FALSE(f.Check("A"));
    EXPECT_TRUE(f.Check("B"));
    EXPECT_TRUE(f.Check("B"));
}

// A call looks only at its own rules: a bench of many rules for other calls costs it nothing, and
// the rules of one call still fire in the order they were added.
TEST(Faults, ManyRulesOfOtherCallsAreNotScanned) {
    sim::Faults f;
    // The 50000 rules are spread over seven call names, none of which is checked below.
    for (int i = 0; i < 50000; ++i) f.Add(sim::FailCall("other:" + std::to_string(i % 7), 1, i + 1));
    f.Add(sim::FailCall("A", 5, 3));
    f.Add(sim::FailCall("A", 6, 3));
    const auto start = std::chrono::steady_clock::now();
    // If each check scanned all the rules, this loop would make 200000 times 50000, or ten
    // billion, comparisons. The limit of five seconds leaves room for a slow machine, but not for
    // that.
    for (int i = 0; i < 200000; ++i) ASSERT_FALSE(f.Check("B"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(f.Check("A"));
    EXPECT_FALSE(f.Check("A"));
    EXPECT_EQ(f.Check("A")->error, 5u);  // both fire on the third; the first added answers
    // The last rule added did not answer, but it has counted all three calls. Check must therefore
    // update the count of each rule of the call and not stop at the first that fires.
    EXPECT_EQ(f.Rules().back().seen, 3);
    f.Clear();
    EXPECT_FALSE(f.Check("A"));
}

}  // namespace
