// The class filter for every hub (installer, then batch file) and the per-command removal.
#include <gtest/gtest.h>

#include <optional>

#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Drives the class filter's installation and its per-command removal against a simulated machine,
// with the outside tools made to succeed, answer an exit code or be missing. Setup turns a case's
// ToolAnswer values into tool overrides, the body calls the function under test in the child, and
// the parent then reads the log. Results, started tools and the machine's remaining state are
// checked separately, because a run can report failure after part of the work has been done.
struct ToolAnswer {
    std::optional<uint32_t> exitCode;  // none: the simulated tool does the work
    bool missing = false;
};

// A default ToolAnswer adds no override, so the simulated tool acts normally. {3} forces exit code
// 3 and {{}, true} marks the tool missing; the two settings are independent.
void Apply(sim::Machine& m, const char* fileName, const ToolAnswer& a) {
    if (a.exitCode) m.tools.overrides[fileName].exitCode = *a.exitCode;
    if (a.missing) m.tools.overrides[fileName].missing = true;
}

struct InstallCase {
    const char* name;
    ToolAnswer installer, batch;
    // Name of the API call to make fail, or null when none should.
    const char* failCall;
    int result;
    std::vector<std::string> started;  // "started"/"not started" of each call in order
    std::vector<std::string> logParts;
    // Independent of result: once the installer has acted the filter is active, even if a later
    // step makes the whole call return 6.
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
            // Has to run before the calls are read, since it is what fills the recorded list.
            EXPECT_EQ(InstallVsmClassFilter(), c.result);
            std::vector<std::string> started;
            // A tool that could not start is recorded as well, as "not started". One entry in the
            // list therefore means the batch file was not even attempted.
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
    // Checked in both directions: the success text must be there when the result is 0 and must be
    // absent otherwise.
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "Installed successfully")), c.result == 0) << r.log;
}

// Says that both tools started, not that they succeeded; the case with the failing batch file uses
// it too.
const std::vector<std::string> kBoth = {"started", "started"};

// A tool's own exit code is not what the function returns: installer code 3 and batch code 1 both
// end as 6. The log wording tells the stages apart, "installation failed : 6" when the installer
// step fails and "installation status : 6" when the batch step does. A forced installer exit code
// replaces the tool's work, so there the filter stays inactive; a forced batch code leaves the
// installer's work in place.
INSTANTIATE_TEST_SUITE_P(
    DriverInstall, FilterInstall,
    ::testing::Values(
        InstallCase{.name = "InstallsForEveryHub",
                    .installer = {},
                    .batch = {},
                    .failCall = nullptr,
                    .result = 0,
                    .started = kBoth,
                    .logParts = {"- Vsm filter as hub class filter Installed successfully\n"},
                    .filterActiveAfter = true},
        InstallCase{.name = "InstallerFails",
                    .installer = {3},
                    .batch = {},
                    .failCall = nullptr,
                    .result = 6,
                    .started = {"started"},
                    .logParts = {"- Vsm class filter installation failed : 6\n"},
                    .filterActiveAfter = false},
        InstallCase{.name = "InstallerCannotStart",
                    .installer = {{}, true},
                    .batch = {},
                    .failCall = nullptr,
                    .result = 6,
                    .started = {"not started"},
                    .logParts = {"- Error Install vsm 2\n\n", "- Vsm class filter installation failed : 6\n"},
                    .filterActiveAfter = false},
        // The installer did its work, but without its answer the program cannot know.
        InstallCase{.name = "InstallerExitCodeNotObtained",
                    .installer = {},
                    .batch = {},
                    .failCall = "GetExitCodeProcess",
                    .result = 6,
                    .started = {"started"},
                    .logParts = {"- Vsm class filter installation failed : 6\n"},
                    .filterActiveAfter = true},
        InstallCase{.name = "BatchCannotStart",
                    .installer = {},
                    .batch = {{}, true},
                    .failCall = nullptr,
                    .result = 6,
                    .started = {"started", "not started"},
                    .logParts = {"- Error Install vsm 2\n\n", "- Vsm class filter installation status : 6\n"},
                    .filterActiveAfter = true},
        // The batch file's failure is the installation's failure.
        InstallCase{.name = "BatchFails",
                    .installer = {},
                    .batch = {1},
                    .failCall = nullptr,
                    .result = 6,
                    .started = kBoth,
                    .logParts = {"- Vsm filter registration failed,exit code : 1\n",
                                 "- Vsm class filter installation status : 6\n"},
                    .filterActiveAfter = true}),
    hf2test::CaseName());

TEST(DriverInstall, FilterInstallGoesFirstAndKeepsOtherFilters) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            EXPECT_EQ(InstallVsmClassFilter(), 0);
            auto& m = sim::Current();
            // The 64-bit and 32-bit registry views are separate lists, and the filter has to be
            // entered in both.
            for (int view : {64, 32}) {
                auto v = m.registry.Get(view, kUsbClassKeyPath, "UpperFilters");
                // Fatal, because the next line dereferences v.
                ASSERT_TRUE(v) << view;
                // Order matters here: the new entry goes in front and the existing one stays
                // behind it.
                EXPECT_EQ(v->AsMultiSz(), (std::vector<std::string>{"VoveZodOveded", "other"})) << view;
            }
            // The service is looked up in lower case, while the registry entry keeps its mixed
            // case.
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
    // One flag for all four traces: device list, service, driver file and registry entry. They
    // must vanish together or stay together.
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
            // After a removal just the foreign filter remains; after a failure the list must be
            // exactly as setup wrote it, with nothing half removed.
            const std::vector<std::string> kept = {"other"}, untouched = {"VoveZodOveded", "other"};
            EXPECT_EQ(v->AsMultiSz(), c.removed ? kept : untouched);
        },
        [&](sim::Machine& m) {
            // Plants all four traces directly instead of running the installer, so these cases do
            // not depend on the installation working.
            sim::AddFilterServiceAndFile(m);
            m.registry.Set(64, kUsbClassKeyPath, "UpperFilters", sim::RegValue::MultiSz({"VoveZodOveded", "other"}));
            // Without an entry here the list would be empty from the start, and the check for a
            // failed removal could not hold.
            m.drivers.filterForPids.insert(0x6180);
            Apply(m, "ClassFilterTool.exe", c.tool);
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- Uninstalling VSM Filter driver \n")) << r.log;
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "- VSM Filter uninstalled\n")), c.result == 0) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
}

// The number 2 comes from different places in the two failing cases. In ToolFails it is the exit
// code forced on the tool, in ToolCannotStart the error of the start itself. Both are logged as
// they are, while the function returns 6.
INSTANTIATE_TEST_SUITE_P(
    DriverInstall, PerCommandRemoval,
    ::testing::Values(RemovalCase{.name = "Removes", .tool = {}, .result = 0, .removed = true, .logPart = ""},
                      RemovalCase{.name = "ToolFails",
                                  .tool = {2},
                                  .result = 6,
                                  .removed = false,
                                  .logPart = "- VSM Filter uninstallation failed : 2\n"},
                      RemovalCase{.name = "ToolCannotStart",
                                  .tool = {{}, true},
                                  .result = 6,
                                  .removed = false,
                                  .logPart = "ClassFilterTool.exe,error 2\n"}),
    hf2test::CaseName());

}  // namespace
