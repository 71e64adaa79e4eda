// The simulated driver tools: found by file name only where their file is, overrides, what each
// changes in the machine, and the bench section that keeps the driver store.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "sim/tools/ClassFilter.h"
#include "sim/tools/CommandLine.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Drives the simulated installer tools through a machine's tool table, then compares the exit code
// and the state left behind in the driver store, services and registry. Tests that need a
// sim::Machine build their own, so no state passes from one test to another. Command lines go
// through this helper: an empty result means the program was not started, while a set result holds
// its exit code, even when that is 0. One parameter table covers how a program is looked up, a
// second what a started program changes; the remaining tests cover parameter splitting and saving
// and loading the bench section.
std::optional<uint32_t> RunTool(sim::Machine& m, const std::string& program, const std::string& parameters) {
    sim::ToolCall call;
    call.verb = "open";
    call.program = program;
    call.parameters = parameters;
    return m.tools.Run(m, call);
}

// One lookup situation and its expected outcome. The answer and behaviourRan are kept apart
// because an override can supply an exit code without the registered behaviour being run.
struct MatchCase {
    const char* name;
    bool onDisk;
    // An unset member puts no entry in the override table, which is not the same as an entry that
    // marks the tool as missing.
    std::optional<sim::ToolOverride> fullPath, fileName;
    std::optional<uint32_t> answer;  // none: not started
    bool behaviourRan;
};
// GoogleTest finds this through argument-dependent lookup and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class ToolMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ToolMatching, ByFileNameOnlyWhereTheFileIs) {
    const MatchCase& c = GetParam();
    // The file has to be in place before the lookup, because matching by file name depends on it.
    // Both branches name the vector type since the conditional operator needs one common type.
    Installation inst(c.onDisk ? std::vector<std::string>{"Drivers/VsmFilter/64/devcon.exe"}
                               : std::vector<std::string>{});
    // The same string is the program to run and the key of the full-path override, so both must
    // come from this one variable.
    const std::string program = inst.Win("Drivers\\VsmFilter\\64\\devcon.exe");
    sim::Machine m;
    bool ran = false;
    // Registered in upper case while the path ends in lower case, so FileThere passes only if the
    // lookup ignores case. The flag shows whether the 0 really came from this behaviour.
    m.tools.RegisterFileName("DEVCON.EXE", [&](sim::Machine&, const sim::ToolCall&) {
        ran = true;
        return 0u;
    });
    // An override is keyed either by the whole path or, on the next line, by the bare file name. A
    // case may set both, which is how the precedence between them is tested.
    if (c.fullPath) m.tools.overrides[program] = *c.fullPath;
    if (c.fileName) m.tools.overrides["devcon.exe"] = *c.fileName;
    // Has must agree with what Run does next: it reports true for an override that gives a code
    // and false for one that marks the tool as missing.
    EXPECT_EQ(m.tools.Has(program), c.answer.has_value());
    EXPECT_EQ(RunTool(m, program, "restart \"@X\""), c.answer);
    EXPECT_EQ(ran, c.behaviourRan);
    // Exactly one record after Has and Run means that asking is not recorded, while a call that
    // could not start still is. The assertion has to be fatal because the next line indexes the
    // list.
    ASSERT_EQ(m.tools.calls.size(), 1u);
    EXPECT_EQ(m.tools.calls[0].started, c.answer.has_value());
}

// Answers with the given exit code; the false leaves the tool startable.
sim::ToolOverride Code(uint32_t code) { return {code, false}; }
// Has no exit code and sets the missing mark, so the call counts as not started even where the
// file exists.
sim::ToolOverride Missing() { return {std::nullopt, true}; }

// The cases fix the order of lookup. A full-path entry is decisive and needs no file: with 5 for
// the path and 7 for the name the answer is 5, and a path marked missing beats the 7 as well.
// Without it the file must exist, so the 7 by name alone gives no answer when devcon.exe is not on
// disk. Only then does the name entry decide, and the registered behaviour runs last, when there
// is no entry at all.
INSTANTIATE_TEST_SUITE_P(DriverInstall, ToolMatching,
                         ::testing::Values(MatchCase{.name = "FileThere",
                                                     .onDisk = true,
                                                     .fullPath = {},
                                                     .fileName = {},
                                                     .answer = 0u,
                                                     .behaviourRan = true},
                                           MatchCase{.name = "FileNotThere",
                                                     .onDisk = false,
                                                     .fullPath = {},
                                                     .fileName = {},
                                                     .answer = std::nullopt,
                                                     .behaviourRan = false},
                                           MatchCase{.name = "FileNameAnswerReplacesTheBehaviour",
                                                     .onDisk = true,
                                                     .fullPath = {},
                                                     .fileName = Code(7),
                                                     .answer = 7u,
                                                     .behaviourRan = false},
                                           MatchCase{.name = "FileNameAnswerNeedsTheFile",
                                                     .onDisk = false,
                                                     .fullPath = {},
                                                     .fileName = Code(7),
                                                     .answer = std::nullopt,
                                                     .behaviourRan = false},
                                           MatchCase{.name = "FullPathAnswerNeedsNoFile",
                                                     .onDisk = false,
                                                     .fullPath = Code(5),
                                                     .fileName = {},
                                                     .answer = 5u,
                                                     .behaviourRan = false},
                                           MatchCase{.name = "FullPathWinsOverFileName",
                                                     .onDisk = true,
                                                     .fullPath = Code(5),
                                                     .fileName = Code(7),
                                                     .answer = 5u,
                                                     .behaviourRan = false},
                                           MatchCase{.name = "MissingByFileName",
                                                     .onDisk = true,
                                                     .fullPath = {},
                                                     .fileName = Missing(),
                                                     .answer = std::nullopt,
                                                     .behaviourRan = false},
                                           MatchCase{.name = "MissingByFullPath",
                                                     .onDisk = true,
                                                     .fullPath = Missing(),
                                                     .fileName = Code(7),
                                                     .answer = std::nullopt,
                                                     .behaviourRan = false}),
                         hf2test::CaseName());

// The system folder provides reg.exe without any setup but not dpinst.exe, so a driver tool has to
// be called by its path in the installation.
TEST(DriverInstall, DriverToolsAreNotFoundInTheSystemFolder) {
    sim::Machine m;
    EXPECT_FALSE(RunTool(m, "C:\\Windows\\System32\\dpinst.exe", "/PATH \"C:\\x\""));
    // This checks that the optional is set, not that its value is nonzero: an exit code of 1 still
    // proves that reg.exe was started.
    EXPECT_TRUE(RunTool(m, "C:\\Windows\\System32\\reg.exe", "DELETE \"HKLM\\System\\X\" /v V /f"));  // answers 1
}

// Blanks separate parameters only outside quotes, and the quotes themselves are dropped.
TEST(DriverInstall, SplitsParametersLikeTheTools) {
    using W = std::vector<std::string>;
    // The two blanks before /D must not produce an empty parameter, and the backslashes in the
    // path stay as they are.
    EXPECT_EQ(sim::SplitParameters("/U \"C:\\a b\\x.INF\"  /D /SW"), (W{"/U", "C:\\a b\\x.INF", "/D", "/SW"}));
    EXPECT_EQ(sim::SplitParameters("restart \"@USB\\VID_1&PID_2\\5&1\""), (W{"restart", "@USB\\VID_1&PID_2\\5&1"}));
    // An empty pair of quotes is a parameter of its own. If it were dropped, /f would be taken as
    // the value of /d.
    EXPECT_EQ(sim::SplitParameters("/d \"\" /f"), (W{"/d", "", "/f"}));
    EXPECT_EQ(sim::SplitParameters("  "), W{});
}

// One command line with its expected exit code. Either function may be left empty when a case
// needs no preparation or has no state to look at.
struct ToolEffect {
    const char* name;
    const char* file;  // below the installation root
    // May contain the marker <root>, because the installation folder is not known until the test
    // body creates it.
    std::string parameters;
    uint32_t code;
    std::function<void(sim::Machine&)> arrange;
    std::function<void(const sim::Machine&)> check;
};
void PrintTo(const ToolEffect& c, std::ostream* os) { *os << c.name; }

class ToolEffects : public ::testing::TestWithParam<ToolEffect> {};

// Prepares the machine, turns the table entry into a real path and command line, runs the tool and
// then inspects the machine.
TEST_P(ToolEffects, ChangeTheMachineAsTheRealTools) {
    const ToolEffect& c = GetParam();
    Installation inst;
    sim::Machine m;
    // Calling an empty std::function throws std::bad_function_call, hence the test here and before
    // check.
    if (c.arrange) c.arrange(m);
    std::string parameters = c.parameters;
    // Replaces each marker, six characters long, and searches again from the start. The loop ends
    // only because the inserted path does not itself contain the marker.
    for (size_t at; (at = parameters.find("<root>")) != std::string::npos;) parameters.replace(at, 6, inst.Win());
    std::string file = c.file;
    // The table writes installation paths with forward slashes; the simulated program path uses
    // backslashes.
    for (char& ch : file)
        if (ch == '/') ch = '\\';
    // rfind with position 0 is a prefix test: a path that starts with C:, such as that of reg.exe,
    // is used as it is, and any other is placed below the installation root.
    const std::string program = file.rfind("C:", 0) == 0 ? file : inst.Win(file);
    EXPECT_EQ(RunTool(m, program, parameters), c.code);
    if (c.check) c.check(m);
}

const char* kDpinst = "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe";
const char* kTool = "Drivers/VsmFilter/64/ClassFilterTool.exe";
const char* kReg = "C:\\Windows\\System32\\reg.exe";
// Compares with the key used by the store, which is the INF file name in lower case.
bool Installed(const sim::Machine& m) { return m.drivers.packages.count(sim::kWinusbPackageInf) != 0; }
// Reads one registry view, 64 or 32. No value at all gives an empty optional, so a deleted value
// can be told from a list without entries.
std::optional<std::vector<std::string>> UpperFiltersOf(const sim::Machine& m, int view) {
    auto v = m.registry.Get(view, kUsbClassKeyPath, "UpperFilters");
    return v ? std::optional(v->AsMultiSz()) : std::nullopt;
}
// Puts the same list into both views, so that a tool which changes only one of them is noticed.
// The entry "a" stands for a foreign filter that an install has to keep.
void ListedBoth(sim::Machine& m) {
    for (int v : {64, 32})
        m.registry.Set(v, kUsbClassKeyPath, "UpperFilters", sim::RegValue::MultiSz({"a", "VoveZodOveded"}));
}

// For dpinst, 1 is the answer after the one package was installed or removed, and both failures
// carry the top bit 0x80000000. Without /PATH it searches its own amd64 folder, while the INF lies
// one level above, hence 0x80010000. The class filter tool answers 2 for arguments it does not
// accept, including a product id of two digits, and then creates no service. For devcon an "@"
// with nothing after it is a syntax error, answer 3. reg.exe answers 1 without /f and leaves the
// value in place.
INSTANTIATE_TEST_SUITE_P(
    DriverInstall, ToolEffects,
    ::testing::Values(ToolEffect{.name = "DpinstInstallsThePackagesOfAFolder",
                                 .file = kDpinst,
                                 .parameters = "/PATH \"<root>\\Drivers\\HFC_WINUSB_Driver\" /F /SW /SA",
                                 .code = 1,
                                 .arrange = {},
                                 .check =
                                     [](const sim::Machine& m) {
                                         EXPECT_TRUE(Installed(m));
                                         // SaveBench writes the driver store back only when it is
                                         // marked as changed, so the tool has to set this itself.
                                         EXPECT_TRUE(m.drivers.changed);
                                     }},
                      ToolEffect{.name = "DpinstWithoutPathTakesItsOwnFolder",
                                 .file = "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe",
                                 .parameters = "/SW",
                                 .code = 0x80010000,
                                 .arrange = {},
                                 .check = [](const sim::Machine& m) { EXPECT_FALSE(Installed(m)); }},
                      ToolEffect{.name = "DpinstUnknownSwitch",
                                 .file = kDpinst,
                                 .parameters = "/PATH \"<root>\\Drivers\\HFC_WINUSB_Driver\" /X",
                                 .code = 0x80000000,
                                 .arrange = {},
                                 .check = [](const sim::Machine& m) { EXPECT_FALSE(Installed(m)); }},
                      ToolEffect{.name = "DpinstRemovesByInf",
                                 .file = kDpinst,
                                 .parameters = "/U \"<root>\\Drivers\\HFC_WINUSB_Driver\\HubUsbPackage.INF\"  /D /SW",
                                 .code = 1,
                                 .arrange = [](sim::Machine& m) { m.drivers.packages.insert("hubusbpackage.inf"); },
                                 .check = [](const sim::Machine& m) { EXPECT_FALSE(Installed(m)); }},
                      ToolEffect{.name = "ClassFilterForOneProductId",
                                 .file = kTool,
                                 .parameters = "-i -a PID_61aF",
                                 .code = 0,
                                 .arrange = {},
                                 .check =
                                     [](const sim::Machine& m) {
                                         // The digits after PID_ are read as hexadecimal in either
                                         // case, so 61aF becomes 0x61AF.
                                         EXPECT_EQ(m.drivers.filterForPids, std::set<uint16_t>{0x61AF});
                                         EXPECT_EQ(m.services.table.count("vovezodoveded"), 1u);
                                         EXPECT_EQ(m.systemFiles.count(kFilterFile), 1u);
                                         // With a product id the service and the filter file are
                                         // installed, but the filter must not be entered in the
                                         // class-wide list, where it would apply beyond that
                                         // product.
                                         EXPECT_FALSE(sim::ClassFilterListed(m));
                                     }},
                      ToolEffect{.name = "ClassFilterBadProductId",
                                 .file = kTool,
                                 .parameters = "-i -a PID_61",
                                 .code = 2,
                                 .arrange = {},
                                 .check = [](const sim::Machine& m) { EXPECT_TRUE(m.services.table.empty()); }},
                      ToolEffect{.name = "ClassFilterUnknownArguments",
                                 .file = kTool,
                                 .parameters = "-x",
                                 .code = 2,
                                 .arrange = {},
                                 .check = {}},
                      ToolEffect{
                          .name = "ClassFilterInstallIsNotDoubled",
                          .file = kTool,
                          .parameters = "-i",
                          .code = 0,
                          .arrange = ListedBoth,
                          .check =
                              [](const sim::Machine& m) {
                                  // The filter was already listed, so installing again must
                                  // neither append a second entry nor disturb the order.
                                  EXPECT_EQ(UpperFiltersOf(m, 64), (std::vector<std::string>{"a", "VoveZodOveded"}));
                              }},
                      ToolEffect{.name = "DevconRestart",
                                 .file = "Drivers/VsmFilter/64/devcon.exe",
                                 .parameters = "restart \"@USB\\VID_1D5C&PID_6180\\5&AB&0&1\"",
                                 .code = 0,
                                 .arrange = {},
                                 .check = {}},
                      ToolEffect{.name = "DevconSyntaxError",
                                 .file = "Drivers/VsmFilter/64/devcon.exe",
                                 .parameters = "restart \"@\"",
                                 .code = 3,
                                 .arrange = {},
                                 .check = {}},
                      ToolEffect{.name = "RegDeletesInBothViews",
                                 .file = kReg,
                                 .parameters = "DELETE \"" + std::string(kUsbClassKeyPath) + "\" /v UpperFilters /f",
                                 .code = 0,
                                 .arrange = ListedBoth,
                                 .check =
                                     [](const sim::Machine& m) {
                                         // The optional must be unset: an empty list left behind
                                         // would not count as deleted.
                                         EXPECT_FALSE(UpperFiltersOf(m, 64));
                                         EXPECT_FALSE(UpperFiltersOf(m, 32));
                                     }},
                      ToolEffect{.name = "RegAddsInBothViews",
                                 .file = kReg,
                                 .parameters = "ADD \"" + std::string(kUsbClassKeyPath) +
                                               "\" /v UpperFilters /t REG_MULTI_SZ /d \"a\\0b c\" /f",
                                 .code = 0,
                                 .arrange = ListedBoth,
                                 .check =
                                     [](const sim::Machine& m) {
                                         // The parameter holds a backslash followed by the digit
                                         // 0, which separates list entries, so a\0b c becomes "a"
                                         // and "b c". The blank survives because the whole text is
                                         // quoted. The previous list is replaced, not extended.
                                         for (int v : {64, 32})
                                             EXPECT_EQ(UpperFiltersOf(m, v), (std::vector<std::string>{"a", "b c"}));
                                     }},
                      ToolEffect{.name = "RegWithoutForceWouldAsk",
                                 .file = kReg,
                                 .parameters = "DELETE \"" + std::string(kUsbClassKeyPath) + "\" /v UpperFilters",
                                 .code = 1,
                                 .arrange = ListedBoth,
                                 .check = [](const sim::Machine& m) { EXPECT_TRUE(UpperFiltersOf(m, 64)); }},
                      ToolEffect{.name = "RegOtherRoot",
                                 .file = kReg,
                                 .parameters = "DELETE \"HKCU\\X\" /v V /f",
                                 .code = 1,
                                 .arrange = {},
                                 .check = {}}),
    hf2test::CaseName());

// Loads, saves without a change, changes, saves again and loads into a second machine, so that
// both directions of the conversion are covered.
TEST(DriverInstall, BenchKeepsTheDriverStore) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({"drivers": {"packages": ["HubUsbPackage.INF"], "filterForPids": ["61af"]}})");
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        // The bench spells the name in mixed case, but the store keeps it in lower case; a lookup
        // with the original spelling would find nothing.
        EXPECT_TRUE(m.drivers.packages.count("hubusbpackage.inf"));
        EXPECT_EQ(m.drivers.filterForPids, std::set<uint16_t>{0x61AF});
        sim::SaveBench(m);  // nothing changed: the file stays as written
        EXPECT_TRUE(Contains(ReadText(dir.File("bench.json")), "\"61af\""));
        m.drivers.packages.clear();
        // The test edits the store directly, without a tool, and therefore has to set the changed
        // mark below, or the second save would skip the section.
        m.drivers.filterForPids.insert(0x0001);
        m.drivers.changed = true;
        sim::SaveBench(m);
    }
    sim::Machine back;
    sim::LoadBench(dir.path(), back);
    // An emptied store must be saved as empty; the package from the first version of the bench
    // file must not come back.
    EXPECT_TRUE(back.drivers.packages.empty());
    // The loaded id and the added one both survive the trip through hexadecimal text.
    EXPECT_EQ(back.drivers.filterForPids, (std::set<uint16_t>{0x0001, 0x61AF}));
}

TEST(DriverInstall, BenchRefusesABadProductId) {
    TempDir dir;
    // 61af alone would be valid, so the trailing x catches a parser that stops at the first bad
    // character and accepts the rest.
    WriteText(dir.File("bench.json"), R"({"drivers": {"filterForPids": ["61afx"]}})");
    sim::Machine m;
    try {
        sim::LoadBench(dir.path(), m);
        FAIL() << "loaded";
    } catch (const sim::BenchError& e) {
        // The message has to name the section, the key and the offending text, so that the user
        // can find the entry in the bench file. An exception of another type is not caught here
        // and fails the test.
        EXPECT_NE(std::string(e.what()).find("section \"drivers\": drivers.filterForPids holds \"61afx\""),
                  std::string::npos)
            << e.what();
    }
}

// A freshly written bench starts with the package already in the store, so an uninstall has
// something to remove without further setup.
TEST(DriverInstall, DefaultBenchHasTheWinusbPackage) {
    TempDir dir;
    sim::WriteDefaultBench(dir.path());
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    EXPECT_TRUE(m.drivers.packages.count(sim::kWinusbPackageInf));
}

}  // namespace
