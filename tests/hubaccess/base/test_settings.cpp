/*
 * Tests the reading of two INI sections, the hub reset settings and the default value list, from
 * files written into the child's directory before it runs. The reset cases call the reader with
 * preset variables and compare all four results, then check the log for the lines the reader
 * should or should not have written. The list tests load a file through the hub instance and look
 * at the global g_DefaultValueMap, which has to happen inside the child.
 */
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct ResetCase {
    const char* name;
    std::string ini;  // empty: no settings file at all
    // Values expected after the read. The delay is in milliseconds, and deviceSpecific is 1 only
    // for the exact text TRUE.
    uint32_t offset, deviceSpecific, delay, retries;
    // Expected only when there is no settings file; a file with an empty section must not log that
    // line.
    bool noKeysLine;
    const char* logPart = nullptr;  // a line the case logs
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetSettings : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetSettings, ReadsTheSection) {
    const ResetCase& c = GetParam();
    auto r = RunWithLog(
        [&] {
            // These presets tell a written result from an untouched one: no case expects 1 for the
            // offset or the delay, and the 7 retries may survive only where AUTO_RETRY is present
            // but empty.
            uint32_t offset = 1, dev = 1, delay = 1, retries = 7;
            read_hub_reset_settings(&offset, &dev, &delay, &retries);
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(dev, c.deviceSpecific);
            EXPECT_EQ(delay, c.delay);
            EXPECT_EQ(retries, c.retries);
        },
        {},
        [&](TempDir& d) {
            // Skipping the write keeps the NoFile case apart from EmptySection, which expects the
            // same numbers but a different log.
            if (!c.ini.empty()) WriteText(d.File("Hubforge2.ini"), c.ini);
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // Comparing for equality checks both directions: the line must be there when expected and
    // missing otherwise.
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "No valid key entry's present in the INI file")), c.noKeysLine)
        << r.log;
    if (c.logPart) {
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    }
    // Cases without a logPart must not mention RESTART_DELAY at all. This also ties logPart to
    // messages about that key, so a case that logs something else would need another check.
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "RESTART_DELAY")), c.logPart != nullptr) << r.log;
}

// Defaults are offset 3000, delay 15000 and retries 0. AUTO_RETRY=TRUE gives 3 retries, while
// "True" gives 0. A delay is accepted up to 2147483647; one more, or a negative number, logs the
// refusal and falls back to 15000. Text that is not decimal is not refused: "0x100" stops at the x
// and reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, ResetSettings,
    ::testing::Values(
        ResetCase{.name = "NoFile",
                  .ini = "",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 0,
                  .noKeysLine = true},
        ResetCase{.name = "EmptySection",
                  .ini = "[HUB_RESET_DELAY]\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 0,
                  .noKeysLine = false},
        ResetCase{.name = "AutoRetryTrue",
                  .ini = "[HUB_RESET_DELAY]\nAUTO_RETRY=TRUE\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 3,
                  .noKeysLine = false},
        ResetCase{.name = "AutoRetryNotAllCapitals",
                  .ini = "[HUB_RESET_DELAY]\nAUTO_RETRY=True\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 0,
                  .noKeysLine = false},
        ResetCase{.name = "AutoRetryEmptyLeavesTheCount",
                  .ini = "[HUB_RESET_DELAY]\nAUTO_RETRY=\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 7,
                  .noKeysLine = false},
        ResetCase{
            .name = "AllKeys",
            .ini =
                "[HUB_RESET_DELAY]\nRESTART_DELAY=20000\nRESTART_DELAY_OFFSET=500\nVSM_DEVICE_SPECIFIC_INSTALL=TRUE\n",
            .offset = 500,
            .deviceSpecific = 1,
            .delay = 20000,
            .retries = 0,
            .noKeysLine = false},
        ResetCase{.name = "NonDecimalDelayReadsAsZero",
                  .ini = "[HUB_RESET_DELAY]\nRESTART_DELAY=0x100\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 0,
                  .retries = 0,
                  .noKeysLine = false},
        // The integer read wraps 99999999999 to 1215752191 ms (about 14 days); a negative one reads as weeks.
        ResetCase{.name = "DelayBeyond32BitsIsRefused",
                  .ini = "[HUB_RESET_DELAY]\nRESTART_DELAY=99999999999\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 0,
                  .noKeysLine = false,
                  .logPart = "RESTART_DELAY 99999999999 is out of range, 15000 ms used"},
        ResetCase{.name = "DelayBeyondIntIsRefused",
                  .ini = "[HUB_RESET_DELAY]\nRESTART_DELAY=2147483648\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 0,
                  .noKeysLine = false,
                  .logPart = "RESTART_DELAY 2147483648 is out of range"},
        ResetCase{.name = "NegativeDelayIsRefused",
                  .ini = "[HUB_RESET_DELAY]\nRESTART_DELAY=-5\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 0,
                  .noKeysLine = false,
                  .logPart = "RESTART_DELAY -5 is out of range"},
        ResetCase{.name = "LargestDelayStands",
                  .ini = "[HUB_RESET_DELAY]\nRESTART_DELAY=2147483647\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 2147483647u,
                  .retries = 0,
                  .noKeysLine = false},
        ResetCase{.name = "DeviceSpecificLowerCase",
                  .ini = "[HUB_RESET_DELAY]\nVSM_DEVICE_SPECIFIC_INSTALL=true\n",
                  .offset = 3000,
                  .deviceSpecific = 0,
                  .delay = 15000,
                  .retries = 0,
                  .noKeysLine = false}),
    hf2test::CaseName());

TEST(DefaultValueList, FillsTheMapByteByByte) {
    auto r = RunWithLog(
        [] {
            // The map is global, so it is emptied first to compare only what this file brings in.
            g_DefaultValueMap.clear();
            // The file is named by its full path, built from the child's working directory, which
            // must be the directory the file was written to.
            EXPECT_TRUE(GetHubInstance()->LoadDefaultValueList((GetWorkingDirectory() + "\\defaults.ini").c_str()));
            const std::map<uint16_t, uint8_t> expected{
                {0x3C00, 0x0A}, {0x3C01, 0xFF}, {0x3C02, 0x0C}, {0x4000, 0xAB}, {0xFFFF, 0x11}};
            EXPECT_EQ(g_DefaultValueMap, expected);
        },
        {},
        [](TempDir& d) {
            WriteText(d.File("defaults.ini"),
                      "[DEFAULT_VALUE_LIST]\n3C00=0A0B0C\n3C01=FF\n4000=ABC\n4100=\nFFFF=1122\nZZ=01\n");
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // A key that is not a hexadecimal address is logged and passed over; the load still returns
    // true and the other lines count.
    EXPECT_TRUE(Contains(r.log, "DEFAULT_VALUE_LIST key ZZ is not an XDATA address")) << r.log;
}

TEST(DefaultValueList, MissingSectionFailsWithItsLine) {
    auto r = RunWithLog([] {
        // The path does not exist on the machine, and the one message covers both a missing file
        // and a missing section.
        EXPECT_FALSE(GetHubInstance()->LoadDefaultValueList("C:\\nowhere\\defaults.ini"));
        // A failed load must leave no entries behind.
        EXPECT_TRUE(g_DefaultValueMap.empty());
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log,
                         " - Error: C:\\nowhere\\defaults.ini file not found or DEFAULT_VALUE_LIST section not "
                         "found in the ini file.\n\n"))
        << r.log;
}

}  // namespace
