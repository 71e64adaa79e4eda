// The class filter for every hub (installer, then batch file) and the per-command removal.
#include <gtest/gtest.h>

#include <optional>

#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "tests/hubaccess/DriverInstallProbe.h"

using namespace hf2test;

namespace {

struct ToolAnswer {
    std::optional<uint32_t> exitCode;  // none: the simulated tool does the work
    bool missing = false;
};

void Apply(sim::Machine& m, const char* fileName, const ToolAnswer& a) {
    if (a.exitCode) m.tools.overrides[fileName].exitCode = *a.exitCode;
    if (a.missing) m.tools.overrides[fileName].missing = true;
}

struct InstallCase {
    const char* name;
    ToolAnswer installer, batch;
    const char* failCall;
    int result;
    std::vector<std::string> started;  // "started"/"not started" of each call in order
    std::vector<std::string> logParts;
    bool filterActiveAfter;
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class FilterInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(FilterInstall, RunsInstallerThenBatch) {
    const InstallCase& c = GetParam();
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            EXPECT_EQ(InstallVsmClassFilter(), c.result);
            std::vector<std::string> started;
            for (const auto& call : sim::Current().tools.calls)
                started.push_back(call.started ? "started" : "not started");
            EXPECT_EQ(started, c.started);
            EXPECT_EQ(IsHubClassFilterActive(), c.filterActiveAfter);
        },
        [&](sim::Machine& m) {
            Apply(m, "ClassFilterTool.exe", c.installer);
            Apply(m, "register_vsm_filter.bat", c.batch);
            if (c.failCall) m.faults.Add(sim::FailCall(c.failCall));
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- Installing vsm as class filter\n")) << r.log;
    for (const auto& part : c.logParts) EXPECT_TRUE(Contains(r.log, part)) << part << "\n" << r.log;
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "Installed successfully")), c.result == 0) << r.log;
}

const std::vector<std::string> kBoth = {"started", "started"};

INSTANTIATE_TEST_SUITE_P(
    DriverInstall, FilterInstall,
    ::testing::Values(InstallCase{"InstallsForEveryHub",
                                  {},
                                  {},
                                  nullptr,
                                  0,
                                  kBoth,
                                  {"- Vsm filter as hub class filter Installed successfully\n"},
                                  true},
                      InstallCase{"InstallerFails",
                                  {3},
                                  {},
                                  nullptr,
                                  6,
                                  {"started"},
                                  {"- Vsm class filter installation failed : 6\n"},
                                  false},
                      InstallCase{"InstallerCannotStart",
                                  {{}, true},
                                  {},
                                  nullptr,
                                  6,
                                  {"not started"},
                                  {"- Error Install vsm 2\n\n", "- Vsm class filter installation failed : 6\n"},
                                  false},
                      // The installer did its work, but without its answer the program cannot know.
                      InstallCase{"InstallerExitCodeNotObtained",
                                  {},
                                  {},
                                  "GetExitCodeProcess",
                                  6,
                                  {"started"},
                                  {"- Vsm class filter installation failed : 6\n"},
                                  true},
                      InstallCase{"BatchCannotStart",
                                  {},
                                  {{}, true},
                                  nullptr,
                                  6,
                                  {"started", "not started"},
                                  {"- Error Install vsm 2\n\n", "- Vsm class filter installation status : 6\n"},
                                  true},
                      // The batch file's failure is the installation's failure.
                      InstallCase{"BatchFails",
                                  {},
                                  {1},
                                  nullptr,
                                  6,
                                  kBoth,
                                  {"- Vsm filter registration failed,exit code : 1\n",
                                   "- Vsm class filter installation status : 6\n"},
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverInstall, FilterInstallGoesFirstAndKeepsOtherFilters) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            EXPECT_EQ(InstallVsmClassFilter(), 0);
            auto& m = sim::Current();
            for (int view : {64, 32}) {
                auto v = m.registry.Get(view, kUsbClassKeyPath, "UpperFilters");
                ASSERT_TRUE(v) << view;
                EXPECT_EQ(v->AsMultiSz(), (std::vector<std::string>{"VoveZodOveded", "other"})) << view;
            }
            EXPECT_EQ(m.services.table.count("vovezodoveded"), 1u);
            EXPECT_EQ(m.systemFiles.count(kFilterFile), 1u);
        },
        [](sim::Machine& m) {
            for (int view : {64, 32})
                m.registry.Set(view, kUsbClassKeyPath, "UpperFilters", sim::RegValue::MultiSz({"other"}));
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
}

struct RemovalCase {
    const char* name;
    ToolAnswer tool;
    int result;
    bool removed;
    std::string logPart;
};
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class PerCommandRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(PerCommandRemoval, RemovesFilterAndReportsFailure) {
    const RemovalCase& c = GetParam();
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            EXPECT_EQ(UninstallVsmFilter(), c.result);
            auto& m = sim::Current();
            EXPECT_EQ(m.drivers.filterForPids.empty(), c.removed);
            EXPECT_EQ(m.services.table.count("vovezodoveded") == 0, c.removed);
            EXPECT_EQ(m.systemFiles.count(kFilterFile) == 0, c.removed);
            auto v = m.registry.Get(64, kUsbClassKeyPath, "UpperFilters");
            ASSERT_TRUE(v);
            const std::vector<std::string> kept = {"other"}, untouched = {"VoveZodOveded", "other"};
            EXPECT_EQ(v->AsMultiSz(), c.removed ? kept : untouched);
        },
        [&](sim::Machine& m) {
            sim::AddFilterServiceAndFile(m);
            m.registry.Set(64, kUsbClassKeyPath, "UpperFilters", sim::RegValue::MultiSz({"VoveZodOveded", "other"}));
            m.drivers.filterForPids.insert(0x6180);
            Apply(m, "ClassFilterTool.exe", c.tool);
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- Uninstalling VSM Filter driver \n")) << r.log;
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "- VSM Filter uninstalled\n")), c.result == 0) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(
    DriverInstall, PerCommandRemoval,
    ::testing::Values(RemovalCase{"Removes", {}, 0, true, ""},
                      RemovalCase{"ToolFails", {2}, 6, false, "- VSM Filter uninstallation failed : 2\n"},
                      RemovalCase{"ToolCannotStart", {{}, true}, 6, false, "ClassFilterTool.exe,error 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
