// Removal of the class filter for every hub: UpperFilters entry, service, driver file.
#include <gtest/gtest.h>

#include <optional>

#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Filters = std::vector<std::string>;

// Describes one removal run: the machine before it, the faults to inject, and the state and log
// expected after it. Removal has three steps, the UpperFilters entry through reg.exe, the service
// through sc.exe and the driver file, and the result is 0 only if all of them succeed. The
// defaults stand for the plain case of a 32-bit process on a 64-bit system with service and file
// present, so a case names just what differs. Case fills the common fields, With alters the rest,
// and the test turns them into setup and checks.
struct ClassFilterRemoval {
    const char* name;
    Filters before;                // UpperFilters in both views; empty: no value
    std::optional<Filters> after;  // none: the value is gone
    std::string regParameters;     // the reg.exe call; empty: reg.exe is not started
    int result = 0;
    std::string logPart;
    bool service = true, file = true, readOnly = false;
    // Expected outcome, not input; it has no effect when file is false, because nothing was there
    // to delete.
    bool fileDeleted = true;
    sim::Wow64 wow64 = sim::Wow64::Yes;
    bool detectWow64 = true;
    bool staleError = false;  // an earlier call left an error behind
    bool regFails = false;    // reg.exe answers 1 without acting
    uint32_t scExit = 0;      // non-zero: sc answers it without acting
    bool scMissing = false;
    std::optional<sim::FaultRule> fault;
};
void PrintTo(const ClassFilterRemoval& c, std::ostream* os) { *os << c.name; }

// Quoted so that reg.exe takes the path as one argument. It must stay above kDelete, which is
// built from it during the same start-up initialisation.
const std::string kKey = "\"" + std::string(kUsbClassKeyPath) + "\"";
const std::string kDelete = "DELETE " + kKey + " /v UpperFilters /f";
// /f makes reg.exe overwrite the existing value without asking. Several entries are separated by
// the two characters \0, which reg.exe splits on: other1 and Other 2 are passed as "other1\0Other
// 2".
std::string Add(const std::string& data) {
    return "ADD " + kKey + " /v UpperFilters /t REG_MULTI_SZ /d \"" + data + "\" /f";
}
const std::string kOk = "- Uninstallation of Hub class filter succeeded\n";
const std::string kFailed = "- Uninstallation of Hub class filter failed\n";

class HubClassFilterRemoval : public ::testing::TestWithParam<ClassFilterRemoval> {};

TEST_P(HubClassFilterRemoval, RemovesEntryServiceAndFile) {
    const ClassFilterRemoval& c = GetParam();
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            // Has to come before the removal, which depends on the flag it sets to reach the real
            // System32 folder.
            if (c.detectWow64) DetectWow64();
            // Set last, directly before the call, so that nothing in between replaces the stale
            // error.
            if (c.staleError) SetLastError(1234);
            EXPECT_EQ(UninstallHubClassFilter(), c.result);
            auto& m = sim::Current();
            // One reg.exe call at most is expected, yet both views must show the outcome.
            for (int view : {64, 32}) {
                auto v = m.registry.Get(view, kUsbClassKeyPath, "UpperFilters");
                EXPECT_EQ(v.has_value(), c.after.has_value()) << view;
                // The check above does not stop the test, so both sides are tested again before
                // they are dereferenced.
                if (v && c.after) {
                    EXPECT_EQ(v->AsMultiSz(), *c.after) << view;
                }
            }
            std::vector<std::string> reg, sc;
            // Whatever is not reg.exe lands in the sc list, so an unexpected tool makes the sc
            // comparison fail.
            for (const auto& call : m.tools.calls) {
                const std::string file = sim::FileNameOf(call.call.program);
                EXPECT_EQ(call.call.program, "C:\\Windows\\System32\\" + file);
                (file == "reg.exe" ? reg : sc).push_back(call.call.parameters);
            }
            EXPECT_EQ(reg,
                      c.regParameters.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.regParameters});
            // The same in all cases: the service deletion is tried once, even if the registry step
            // failed or sc.exe cannot start.
            EXPECT_EQ(sc, std::vector<std::string>{"delete vovezodoveded"});
            // The service survives only if it existed and sc was kept from acting, as with exit
            // code 1060 in ScFails.
            EXPECT_EQ(m.services.table.count("vovezodoveded"), (c.service && (c.scExit || c.scMissing)) ? 1u : 0u);
            EXPECT_EQ(m.systemFiles.count(kFilterFile), c.file && !c.fileDeleted ? 1u : 0u);
            EXPECT_FALSE(m.host.fsRedirectionDisabled);  // switched back on
        },
        [&](sim::Machine& m) {
            m.host.wow64 = c.wow64;
            for (int view : {64, 32}) {
                // The key exists even without a value, so the case with no filters tests a missing
                // value and not a missing key.
                m.registry.CreateKey(view, kUsbClassKeyPath);
                if (!c.before.empty())
                    m.registry.Set(view, kUsbClassKeyPath, "UpperFilters", sim::RegValue::MultiSz(c.before));
            }
            if (c.service) m.services.table["vovezodoveded"] = {};
            if (c.file) m.systemFiles.insert(kFilterFile);
            if (c.readOnly) m.readOnlySystemFiles.insert(kFilterFile);
            if (c.regFails) m.tools.overrides["reg.exe"].exitCode = 1;
            if (c.scExit) m.tools.overrides["C:\\Windows\\System32\\sc.exe"].exitCode = c.scExit;
            if (c.scMissing) m.tools.overrides["sc.exe"].missing = true;
            if (c.fault) m.faults.Add(*c.fault);
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- UnInstalling vsm as class filter\n")) << r.log;
    // Exactly one verdict is looked for; a failure in any of the steps gives the same failed line.
    EXPECT_TRUE(Contains(r.log, c.result == 0 ? kOk : kFailed)) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    // A failed tool or deletion shows in the verdict only: no lines of its own before it.
    for (const char* extra : {"reg.exe failed", "sc delete failed", "Cannot delete", "Cannot start"})
        EXPECT_FALSE(Contains(r.log, extra)) << r.log;
}

// Sets the fields that every case states; the others keep their defaults. name has no default and
// must be assigned here.
ClassFilterRemoval Case(const char* name, Filters before, std::optional<Filters> after, std::string reg, int result) {
    ClassFilterRemoval c;
    c.name = name;
    c.before = std::move(before);
    c.after = std::move(after);
    c.regParameters = std::move(reg);
    c.result = result;
    return c;
}
// Works on its own copy and applies the change after Case has filled it, so a change may override
// any field. A template, because each lambda has a type of its own.
template <typename F>
ClassFilterRemoval With(ClassFilterRemoval c, F change) {
    change(c);
    return c;
}

// Given as both before and after, it says that the list must be left untouched.
const Filters kOurs = {"VoveZodOveded"};

// The expected reg.exe call follows from what is left: nothing left means DELETE, other filters
// left mean ADD with the remainder, and a list without our entry means no call and still success.
// A missing value is still sent to DELETE and ends as 6. A name containing a quote cannot go
// inside the quoted /d argument, so the value stays as it is and the result is 6.
INSTANTIATE_TEST_SUITE_P(
    DriverInstall, HubClassFilterRemoval,
    ::testing::Values(Case("OnlyEntryDeletesTheValue", kOurs, std::nullopt, kDelete, 0),
                      With(Case("ReadOnlyFileIsClearedFirst", kOurs, std::nullopt, kDelete, 0),
                           [](auto& c) { c.readOnly = true; }),
                      Case("OtherFiltersAreKept", {"VoveZodOveded", "other1", "Other 2"}, Filters{"other1", "Other 2"},
                           Add("other1\\0Other 2"), 0),
                      Case("EntryNotFirstAnyCase", {"other", "vovezodoveded"}, Filters{"other"}, Add("other"), 0),
                      Case("OnlyOtherFiltersAreLeftAlone", {"other"}, Filters{"other"}, "", 0),
                      Case("NoValueFailsTheDeleteStep", {}, std::nullopt, kDelete, 6),
                      With(Case("NameThatCannotBePassedOn", {"VoveZodOveded", "bad\"name"},
                                Filters{"VoveZodOveded", "bad\"name"}, "", 6),
                           [](auto& c) { c.logPart = "cannot be passed to reg.exe"; }),
                      With(Case("UnreadableValueIsLeftAlone", kOurs, kOurs, "", 6),
                           [](auto& c) { c.fault = sim::FailCall("RegQueryValueExA", 5); }),
                      // Every step runs although an earlier one failed.
                      With(Case("RegFails", kOurs, kOurs, kDelete, 6), [](auto& c) { c.regFails = true; }),
                      With(Case("ScFails", kOurs, std::nullopt, kDelete, 6), [](auto& c) { c.scExit = 1060; }),
                      With(Case("ScCannotStart", kOurs, std::nullopt, kDelete, 6), [](auto& c) { c.scMissing = true; }),
                      With(Case("FileAlreadyGone", kOurs, std::nullopt, kDelete, 6), [](auto& c) { c.file = false; }),
                      With(Case("DeletionFailsWithoutAReason", kOurs, std::nullopt, kDelete, 6),
                           [](auto& c) {
                               // Fails with error code 0, while
                               // StaleErrorAfterADeletionIsNoFailure succeeds with 1234 left
                               // behind. Together they require the verdict to follow DeleteFileA's
                               // return value and not the last error.
                               c.fault = sim::FailCall("DeleteFileA", 0);
                               c.fileDeleted = false;
                           }),
                      With(Case("StaleErrorAfterADeletionIsNoFailure", kOurs, std::nullopt, kDelete, 0),
                           [](auto& c) { c.staleError = true; }),
                      With(Case("NativeProcessNeedsNoRedirectionSwitch", kOurs, std::nullopt, kDelete, 0),
                           [](auto& c) { c.wow64 = sim::Wow64::No; }),
                      // Without the switch a 32-bit process looks in SysWOW64, where the driver is not.
                      With(Case("RedirectionSwitchMissing", kOurs, std::nullopt, kDelete, 6),
                           [](auto& c) {
                               c.fault =
                                   sim::FailCall("GetProcAddress:Wow64DisableWow64FsRedirection", ERROR_PROC_NOT_FOUND);
                               c.fileDeleted = false;
                           }),
                      With(Case("Wow64FlagNotSet", kOurs, std::nullopt, kDelete, 6),
                           [](auto& c) {
                               // The machine still runs the process under WOW64, but the program
                               // has not detected it. Redirection therefore stays on and the
                               // driver file is not found, the same outcome as with the missing
                               // switch.
                               c.detectWow64 = false;
                               c.fileDeleted = false;
                           })),
    hf2test::CaseName());

// Installed by the tool, removed by the program: the machine is back where it started.
TEST(DriverInstall, InstallThenRemoveLeavesNoFilter) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            // Needed for the file step: without it the removal would end as in Wow64FlagNotSet,
            // with the driver file left behind.
            DetectWow64();
            ASSERT_EQ(InstallVsmClassFilter(), 0);
            // Asked before and after the removal, so the later false reflects a change and not a
            // check that never reports the filter.
            EXPECT_TRUE(IsHubClassFilterActive());
            EXPECT_EQ(UninstallHubClassFilter(), 0);
            EXPECT_FALSE(IsHubClassFilterActive());
            auto& m = sim::Current();
            EXPECT_FALSE(sim::ClassFilterListed(m));
            EXPECT_EQ(m.systemFiles.count(kFilterFile), 0u);
            // The value itself must survive with the foreign filter in it, so deleting all of
            // UpperFilters would fail here.
            EXPECT_EQ(m.registry.Get(64, kUsbClassKeyPath, "UpperFilters")->AsMultiSz(), Filters{"other"});
        },
        [](sim::Machine& m) {
            m.registry.Set(64, kUsbClassKeyPath, "UpperFilters", sim::RegValue::MultiSz({"other"}));
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace
