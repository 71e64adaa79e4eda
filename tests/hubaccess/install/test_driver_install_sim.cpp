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

using namespace hf2test;

namespace {

std::optional<uint32_t> RunTool(sim::Machine& m, const std::string& program, const std::string& parameters) {
    sim::ToolCall call;
    call.verb = "open";
    call.program = program;
    call.parameters = parameters;
    return m.tools.Run(m, call);
}

struct MatchCase {
    const char* name;
    bool onDisk;
    std::optional<sim::ToolOverride> fullPath, fileName;
    std::optional<uint32_t> answer;  // none: not started
    bool behaviourRan;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class ToolMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ToolMatching, ByFileNameOnlyWhereTheFileIs) {
    const MatchCase& c = GetParam();
    Installation inst(c.onDisk ? std::vector<std::string>{"Drivers/VsmFilter/64/devcon.exe"}
                               : std::vector<std::string>{});
    const std::string program = inst.Win("Drivers\\VsmFilter\\64\\devcon.exe");
    sim::Machine m;
    bool ran = false;
    m.tools.RegisterFileName("DEVCON.EXE", [&](sim::Machine&, const sim::ToolCall&) {
        ran = true;
        return 0u;
    });
    if (c.fullPath) m.tools.overrides[program] = *c.fullPath;
    if (c.fileName) m.tools.overrides["devcon.exe"] = *c.fileName;
    EXPECT_EQ(m.tools.Has(program), c.answer.has_value());
    EXPECT_EQ(RunTool(m, program, "restart \"@X\""), c.answer);
    EXPECT_EQ(ran, c.behaviourRan);
    ASSERT_EQ(m.tools.calls.size(), 1u);
    EXPECT_EQ(m.tools.calls[0].started, c.answer.has_value());
}

sim::ToolOverride Code(uint32_t code) { return {code, false}; }
sim::ToolOverride Missing() { return {std::nullopt, true}; }

INSTANTIATE_TEST_SUITE_P(
    DriverInstall, ToolMatching,
    ::testing::Values(MatchCase{"FileThere", true, {}, {}, 0u, true},
                      MatchCase{"FileNotThere", false, {}, {}, std::nullopt, false},
                      MatchCase{"FileNameAnswerReplacesTheBehaviour", true, {}, Code(7), 7u, false},
                      MatchCase{"FileNameAnswerNeedsTheFile", false, {}, Code(7), std::nullopt, false},
                      MatchCase{"FullPathAnswerNeedsNoFile", false, Code(5), {}, 5u, false},
                      MatchCase{"FullPathWinsOverFileName", true, Code(5), Code(7), 5u, false},
                      MatchCase{"MissingByFileName", true, {}, Missing(), std::nullopt, false},
                      MatchCase{"MissingByFullPath", true, Missing(), Code(7), std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverInstall, DriverToolsAreNotFoundInTheSystemFolder) {
    sim::Machine m;
    EXPECT_FALSE(RunTool(m, "C:\\Windows\\System32\\dpinst.exe", "/PATH \"C:\\x\""));
    EXPECT_TRUE(RunTool(m, "C:\\Windows\\System32\\reg.exe", "DELETE \"HKLM\\System\\X\" /v V /f"));  // answers 1
}

TEST(DriverInstall, SplitsParametersLikeTheTools) {
    using W = std::vector<std::string>;
    EXPECT_EQ(sim::SplitParameters("/U \"C:\\a b\\x.INF\"  /D /SW"), (W{"/U", "C:\\a b\\x.INF", "/D", "/SW"}));
    EXPECT_EQ(sim::SplitParameters("restart \"@USB\\VID_1&PID_2\\5&1\""), (W{"restart", "@USB\\VID_1&PID_2\\5&1"}));
    EXPECT_EQ(sim::SplitParameters("/d \"\" /f"), (W{"/d", "", "/f"}));
    EXPECT_EQ(sim::SplitParameters("  "), W{});
}

struct ToolEffect {
    const char* name;
    const char* file;  // below the installation root
    std::string parameters;
    uint32_t code;
    std::function<void(sim::Machine&)> arrange;
    std::function<void(const sim::Machine&)> check;
};
void PrintTo(const ToolEffect& c, std::ostream* os) { *os << c.name; }

class ToolEffects : public ::testing::TestWithParam<ToolEffect> {};

TEST_P(ToolEffects, ChangeTheMachineAsTheRealTools) {
    const ToolEffect& c = GetParam();
    Installation inst;
    sim::Machine m;
    if (c.arrange) c.arrange(m);
    std::string parameters = c.parameters;
    for (size_t at; (at = parameters.find("<root>")) != std::string::npos;) parameters.replace(at, 6, inst.Win());
    std::string file = c.file;
    for (char& ch : file)
        if (ch == '/') ch = '\\';
    const std::string program = file.rfind("C:", 0) == 0 ? file : inst.Win(file);
    EXPECT_EQ(RunTool(m, program, parameters), c.code);
    if (c.check) c.check(m);
}

const char* kDpinst = "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe";
const char* kTool = "Drivers/VsmFilter/64/ClassFilterTool.exe";
const char* kReg = "C:\\Windows\\System32\\reg.exe";
bool Installed(const sim::Machine& m) { return m.drivers.packages.count(sim::kWinusbPackageInf) != 0; }
std::optional<std::vector<std::string>> UpperFiltersOf(const sim::Machine& m, int view) {
    auto v = m.registry.Get(view, kUsbClassKeyPath, "UpperFilters");
    return v ? std::optional(v->AsMultiSz()) : std::nullopt;
}
void ListedBoth(sim::Machine& m) {
    for (int v : {64, 32})
        m.registry.Set(v, kUsbClassKeyPath, "UpperFilters", sim::RegValue::MultiSz({"a", "VoveZodOveded"}));
}

INSTANTIATE_TEST_SUITE_P(
    DriverInstall, ToolEffects,
    ::testing::Values(
        ToolEffect{"DpinstInstallsThePackagesOfAFolder",
                   kDpinst,
                   "/PATH \"<root>\\Drivers\\HFC_WINUSB_Driver\" /F /SW /SA",
                   1,
                   {},
                   [](const sim::Machine& m) {
                       EXPECT_TRUE(Installed(m));
                       EXPECT_TRUE(m.drivers.changed);
                   }},
        ToolEffect{"DpinstWithoutPathTakesItsOwnFolder",
                   "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe",
                   "/SW",
                   0x80010000,
                   {},
                   [](const sim::Machine& m) { EXPECT_FALSE(Installed(m)); }},
        ToolEffect{"DpinstUnknownSwitch",
                   kDpinst,
                   "/PATH \"<root>\\Drivers\\HFC_WINUSB_Driver\" /X",
                   0x80000000,
                   {},
                   [](const sim::Machine& m) { EXPECT_FALSE(Installed(m)); }},
        ToolEffect{"DpinstRemovesByInf", kDpinst,
                   "/U \"<root>\\Drivers\\HFC_WINUSB_Driver\\HubUsbPackage.INF\"  /D /SW", 1,
                   [](sim::Machine& m) { m.drivers.packages.insert("hubusbpackage.inf"); },
                   [](const sim::Machine& m) { EXPECT_FALSE(Installed(m)); }},
        ToolEffect{"ClassFilterForOneProductId",
                   kTool,
                   "-i -a PID_61aF",
                   0,
                   {},
                   [](const sim::Machine& m) {
                       EXPECT_EQ(m.drivers.filterForPids, std::set<uint16_t>{0x61AF});
                       EXPECT_EQ(m.services.table.count("vovezodoveded"), 1u);
                       EXPECT_EQ(m.systemFiles.count(kFilterFile), 1u);
                       EXPECT_FALSE(sim::ClassFilterListed(m));
                   }},
        ToolEffect{"ClassFilterBadProductId",
                   kTool,
                   "-i -a PID_61",
                   2,
                   {},
                   [](const sim::Machine& m) { EXPECT_TRUE(m.services.table.empty()); }},
        ToolEffect{"ClassFilterUnknownArguments", kTool, "-x", 2, {}, {}},
        ToolEffect{"ClassFilterInstallIsNotDoubled", kTool, "-i", 0, ListedBoth,
                   [](const sim::Machine& m) {
                       EXPECT_EQ(UpperFiltersOf(m, 64), (std::vector<std::string>{"a", "VoveZodOveded"}));
                   }},
        ToolEffect{"DevconRestart",
                   "Drivers/VsmFilter/64/devcon.exe",
                   "restart \"@USB\\VID_1D5C&PID_6180\\5&AB&0&1\"",
                   0,
                   {},
                   {}},
        ToolEffect{"DevconSyntaxError", "Drivers/VsmFilter/64/devcon.exe", "restart \"@\"", 3, {}, {}},
        ToolEffect{"RegDeletesInBothViews", kReg, "DELETE \"" + std::string(kUsbClassKeyPath) + "\" /v UpperFilters /f",
                   0, ListedBoth,
                   [](const sim::Machine& m) {
                       EXPECT_FALSE(UpperFiltersOf(m, 64));
                       EXPECT_FALSE(UpperFiltersOf(m, 32));
                   }},
        ToolEffect{"RegAddsInBothViews", kReg,
                   "ADD \"" + std::string(kUsbClassKeyPath) + "\" /v UpperFilters /t REG_MULTI_SZ /d \"a\\0b c\" /f", 0,
                   ListedBoth,
                   [](const sim::Machine& m) {
                       for (int v : {64, 32}) EXPECT_EQ(UpperFiltersOf(m, v), (std::vector<std::string>{"a", "b c"}));
                   }},
        ToolEffect{"RegWithoutForceWouldAsk", kReg, "DELETE \"" + std::string(kUsbClassKeyPath) + "\" /v UpperFilters",
                   1, ListedBoth, [](const sim::Machine& m) { EXPECT_TRUE(UpperFiltersOf(m, 64)); }},
        ToolEffect{"RegOtherRoot", kReg, "DELETE \"HKCU\\X\" /v V /f", 1, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverInstall, BenchKeepsTheDriverStore) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({"drivers": {"packages": ["HubUsbPackage.INF"], "filterForPids": ["61af"]}})");
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        EXPECT_TRUE(m.drivers.packages.count("hubusbpackage.inf"));
        EXPECT_EQ(m.drivers.filterForPids, std::set<uint16_t>{0x61AF});
        sim::SaveBench(m);  // nothing changed: the file stays as written
        EXPECT_NE(ReadText(dir.File("bench.json")).find("\"61af\""), std::string::npos);
        m.drivers.packages.clear();
        m.drivers.filterForPids.insert(0x0001);
        m.drivers.changed = true;
        sim::SaveBench(m);
    }
    sim::Machine back;
    sim::LoadBench(dir.path(), back);
    EXPECT_TRUE(back.drivers.packages.empty());
    EXPECT_EQ(back.drivers.filterForPids, (std::set<uint16_t>{0x0001, 0x61AF}));
}

TEST(DriverInstall, BenchRefusesABadProductId) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({"drivers": {"filterForPids": ["61afx"]}})");
    sim::Machine m;
    try {
        sim::LoadBench(dir.path(), m);
        FAIL() << "loaded";
    } catch (const sim::BenchError& e) {
        EXPECT_NE(std::string(e.what()).find("section \"drivers\": drivers.filterForPids holds \"61afx\""),
                  std::string::npos)
            << e.what();
    }
}

TEST(DriverInstall, DefaultBenchHasTheWinusbPackage) {
    TempDir dir;
    sim::WriteDefaultBench(dir.path());
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    EXPECT_TRUE(m.drivers.packages.count(sim::kWinusbPackageInf));
}

}  // namespace
