/*
 * Tests the checks for admin rights, Wow64 and the hub class filter against simulated machines. A
 * test gives one lambda that calls the check in a child and another that first shapes the machine:
 * services, registry, tools or failing calls. Expectations on return values and globals run inside
 * the child, so the outer test has to check the child's result as well as any log text. The filter
 * cases come from a table in which one row is one machine with its expected answer and log line.
 */
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/HostChecks.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The Windows device setup class of USB host controllers and hubs. The filter tests place
// UpperFilters under this key, in the 64-bit or the 32-bit registry view, with the same path text
// for both.
const char* kUsbClass = "HKLM\\System\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

TEST(HostChecks, AdminMembershipAndItsLogLines) {
    for (bool admin : {true, false}) {
        // The flag is captured by value in both lambdas: one sets it on the machine, the other
        // expects it back from the check.
        auto r = RunWithLog([admin] { EXPECT_EQ(HasAdminPrivilege(), admin); },
                            [admin](sim::Machine& m) { m.host.admin = admin; });
        HF2_EXPECT_CHILD_PASSES(r.child);
        // Neither text is part of the other ("has an" against "does not have an"), so a match
        // proves which of the two lines was logged.
        EXPECT_TRUE(Contains(r.log, admin ? "Info : Application has an admin privilege"
                                          : "Info : Application does not have an admin privilege"));
    }
}

TEST(HostChecks, FailedIdentifierOrMembershipCheckMeansNoAdmin) {
    // One pass per failing call. A failure at either step has to end as a plain "no" with the
    // ordinary log line, not as an error of its own.
    for (const char* call : {"AllocateAndInitializeSid", "CheckTokenMembership"}) {
        auto r = RunWithLog([] { EXPECT_FALSE(HasAdminPrivilege()); },
                            [call](sim::Machine& m) { m.faults.Add(sim::FailCall(call)); });
        HF2_EXPECT_CHILD_PASSES(r.child);
        EXPECT_TRUE(Contains(r.log, "Info : Application does not have an admin privilege")) << call;
    }
}

TEST(HostChecks, Wow64DetectionByRunTimeLookup) {
    // Absent expects the same 0 as No: a machine where the lookup finds nothing counts as not
    // running under Wow64.
    const std::pair<sim::Wow64, uint32_t> cases[] = {
        {sim::Wow64::Yes, 1}, {sim::Wow64::No, 0}, {sim::Wow64::Absent, 0}};
    for (auto [wow, expected] : cases) {
        // The init captures turn the structured bindings into ordinary variables, because a lambda
        // could not capture such bindings by name before C++20.
        auto r = RunInChild(
            [expected = expected] {
                // The answer is left in the global g_IsWow64 and not returned, so it has to be
                // read in the same child, after this call.
                DetectWow64();
                EXPECT_EQ(g_IsWow64, expected);
            },
            "", [wow = wow](sim::Machine& m) { m.host.wow64 = wow; });
        HF2_EXPECT_CHILD_PASSES(r);
    }
}

// One simulated machine and what the filter check must say about it. The fields are independent,
// so a row can hold a matching filter and still expect false because the service or the tool is
// missing.
struct FilterCase {
    const char* name;
    bool service;
    // Otherwise 64 or 32, the registry view that gets the key; the other view stays without it.
    int view;                          // 0: no key
    std::vector<std::string> filters;  // empty: no value
    bool toolMissing;
    bool active;
    // Rows end this text with the line end on purpose. Without it "Hub class filter is not active"
    // would also match the longer line that goes on with ",error code 424".
    std::string logPart;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FilterCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterActive : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterActive, ChecksServiceThenFirstUpperFilter) {
    const FilterCase& c = GetParam();
    auto r =
        RunWithLog([&] { EXPECT_EQ(IsHubClassFilterActive(), c.active); },
                   [&](sim::Machine& m) {
                       // A default entry is enough, as only the presence of the service matters
                       // here. Without it the query ends with 424, which is hexadecimal for 1060,
                       // the Windows error for a service that does not exist.
                       if (c.service) m.services.table["vovezodoveded"] = {};
                       if (c.view) {
                           m.registry.CreateKey(c.view, kUsbClass);
                           // Key and value are made separately so that NoValue (key without
                           // UpperFilters) and NoKey are two different machines; both expect "not
                           // active" without an error code.
                           if (!c.filters.empty())
                               m.registry.Set(c.view, kUsbClass, "UpperFilters", sim::RegValue::MultiSz(c.filters));
                       }
                       // Makes the tool itself impossible to start. The service is still
                       // registered in that row, so the ffffffff in its log comes from the failed
                       // start and not from a query result.
                       if (c.toolMissing) m.tools.overrides["C:\\Windows\\System32\\sc.exe"].missing = true;
                   });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
}

// The rows fix the matching rule. Only the first string counts: {"vovezodoveded", "other"} is
// active, the reverse order is not. "VoveZodOveded" is accepted but "VOVEZODOVEDED" is not, so a
// comparison that ignores case altogether would break a row. A key in the 32-bit view alone is
// enough. In the last row the first string matches, yet the 300 characters after it make the value
// too large to be read, and the answer is false.
INSTANTIATE_TEST_SUITE_P(
    HostChecks, FilterActive,
    ::testing::Values(FilterCase{.name = "NoService",
                                 .service = false,
                                 .view = 64,
                                 .filters = {"vovezodoveded"},
                                 .toolMissing = false,
                                 .active = false,
                                 .logPart = "Info : Hub class filter is not active,error code 424\n"},
                      FilterCase{.name = "ToolCannotStart",
                                 .service = true,
                                 .view = 64,
                                 .filters = {"vovezodoveded"},
                                 .toolMissing = true,
                                 .active = false,
                                 .logPart = "Info : Hub class filter is not active,error code ffffffff\n"},
                      FilterCase{.name = "FirstFilter",
                                 .service = true,
                                 .view = 64,
                                 .filters = {"vovezodoveded", "other"},
                                 .toolMissing = false,
                                 .active = true,
                                 .logPart = "Info : Hub class filter is active\n"},
                      FilterCase{.name = "MixedCaseName",
                                 .service = true,
                                 .view = 64,
                                 .filters = {"VoveZodOveded"},
                                 .toolMissing = false,
                                 .active = true,
                                 .logPart = "Info : Hub class filter is active\n"},
                      FilterCase{.name = "CapitalsOnlyIsAnotherName",
                                 .service = true,
                                 .view = 64,
                                 .filters = {"VOVEZODOVEDED"},
                                 .toolMissing = false,
                                 .active = false,
                                 .logPart = "Info : Hub class filter is not active\n"},
                      FilterCase{.name = "SecondFilterDoesNotCount",
                                 .service = true,
                                 .view = 64,
                                 .filters = {"other", "vovezodoveded"},
                                 .toolMissing = false,
                                 .active = false,
                                 .logPart = "Info : Hub class filter is not active\n"},
                      FilterCase{.name = "Only32BitView",
                                 .service = true,
                                 .view = 32,
                                 .filters = {"vovezodoveded"},
                                 .toolMissing = false,
                                 .active = true,
                                 .logPart = "Info : Hub class filter is active\n"},
                      FilterCase{.name = "NoValue",
                                 .service = true,
                                 .view = 64,
                                 .filters = {},
                                 .toolMissing = false,
                                 .active = false,
                                 .logPart = "Info : Hub class filter is not active\n"},
                      FilterCase{.name = "NoKey",
                                 .service = true,
                                 .view = 0,
                                 .filters = {},
                                 .toolMissing = false,
                                 .active = false,
                                 .logPart = "Info : Hub class filter is not active\n"},
                      FilterCase{.name = "ValueTooLargeForTheBuffer",
                                 .service = true,
                                 .view = 64,
                                 .filters = {"vovezodoveded", std::string(300, 'x')},
                                 .toolMissing = false,
                                 .active = false,
                                 .logPart = "Info : Hub class filter is not active\n"}),
    hf2test::CaseName());

// A wait that did not see the tool end leaves the preset: the exit code read then is not the tool's.
TEST(HostChecks, ServiceQueryWhoseWaitFailsReadsNoExitCode) {
    // Service and filter are both in place below, so without the failing call the answer would be
    // true; the fault alone turns it to false.
    for (const char* call : {"WaitForSingleObject", "GetExitCodeProcess"}) {
        auto r =
            RunWithLog([] { EXPECT_FALSE(IsHubClassFilterActive()); },
                       [call](sim::Machine& m) {
                           m.services.table["vovezodoveded"] = {};
                           m.registry.CreateKey(64, kUsbClass);
                           m.registry.Set(64, kUsbClass, "UpperFilters", sim::RegValue::MultiSz({"vovezodoveded"}));
                           m.faults.Add(sim::FailCall(call));
                       });
        HF2_EXPECT_CHILD_PASSES(r.child);
        EXPECT_TRUE(Contains(r.log, "Info : Hub class filter is not active,error code ffffffff\n")) << call << r.log;
    }
}

TEST(HostChecks, ServiceQueryStartsTheSystemToolByFullPath) {
    auto r = RunInChild([] {
        // The answer is ignored, since this test looks only at how the tool was started. The
        // recorded calls belong to the child's machine and therefore have to be read in here.
        IsHubClassFilterActive();
        const auto& calls = sim::Current().tools.calls;
        // ASSERT and not EXPECT: with no recorded call the lines below would index an empty list.
        ASSERT_EQ(calls.size(), 1u);
        // The whole path is compared, so a start by bare name, which leaves the choice of program
        // to the search path, would fail here.
        EXPECT_EQ(calls[0].call.program, "C:\\Windows\\System32\\sc.exe");
        EXPECT_EQ(calls[0].call.parameters, "query vovezodoveded");
        EXPECT_EQ(calls[0].call.verb, "open");
        // 0 is SW_HIDE, so the query shows no console window.
        EXPECT_EQ(calls[0].call.show, 0);
        EXPECT_EQ(calls[0].call.directory, "");
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
