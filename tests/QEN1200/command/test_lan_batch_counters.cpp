/*
 * Checks the counters that give each device of a batch its own serial number and Ethernet address.
 * IncrementMacAddress is tried on its own first; the batch tests then fill a LanCommandOptions and
 * call TakeBatchCounters, which announces the current values, and AdvanceBatchCounters, which
 * steps them, in turn. A finished batch shows as g_CmdFlags.lanBatchMode going back to 0, so these
 * tests set it to 1 first.
 */
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/command/LanBatchCounters.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "tests/QEN1200/command/LanChild.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct MacCase {
    const char* name;
    MacAddress mac;
    uint32_t increment;
    MacAddress expected;
    // 1 when the carry leaves the first byte, otherwise 0.
    int result;
};
// GoogleTest finds this overload by argument lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const MacCase& c, std::ostream* os) { *os << c.name; }

class MacIncrement : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacIncrement, CarriesTowardsTheFirstByte) {
    const MacCase& c = GetParam();
    MacAddress mac = c.mac;
    // The address is changed in place, so the return value and mac are both checked.
    EXPECT_EQ(IncrementMacAddress(c.increment, mac), c.result);
    EXPECT_EQ(mac, c.expected);
}

// The last byte is the lowest digit of a base-256 number. LargestStepWraps: 0x10 + 255 = 0x10F, so
// 0x0F stays in the last byte and 1 goes into the byte before it.
INSTANTIATE_TEST_SUITE_P(Lan, MacIncrement,
                         ::testing::Values(MacCase{.name = "NoCarry",
                                                   .mac = {0, 0x11, 0x22, 0x33, 0x44, 0x55},
                                                   .increment = 2,
                                                   .expected = {0, 0x11, 0x22, 0x33, 0x44, 0x57},
                                                   .result = 0},
                                           MacCase{.name = "CarryIntoByteFour",
                                                   .mac = {0, 0x11, 0x22, 0x33, 0x44, 0xFF},
                                                   .increment = 1,
                                                   .expected = {0, 0x11, 0x22, 0x33, 0x45, 0},
                                                   .result = 0},
                                           MacCase{.name = "CarryOverThreeBytes",
                                                   .mac = {0, 0x11, 0x22, 0xFF, 0xFF, 0xFF},
                                                   .increment = 1,
                                                   .expected = {0, 0x11, 0x23, 0, 0, 0},
                                                   .result = 0},
                                           MacCase{.name = "LargestStepWraps",
                                                   .mac = {2, 0, 0, 0, 0, 0x10},
                                                   .increment = 255,
                                                   .expected = {2, 0, 0, 0, 1, 0x0F},
                                                   .result = 0},
                                           MacCase{.name = "RunsOutOfTheFirstByte",
                                                   .mac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                                   .increment = 1,
                                                   .expected = {0, 0, 0, 0, 0, 0},
                                                   .result = 1}),
                         hf2test::CaseName());

// For a step of 256 the return value is 0, just as after a normal step; the untouched address and
// the uncoloured message show the refusal.
TEST(MacIncrementLimit, AStepBeyondOneByteChangesNothing) {
    auto r = RunOnTerminal([] {
        MacAddress mac{0, 1, 2, 3, 4, 5};
        EXPECT_EQ(IncrementMacAddress(256, mac), 0);
        EXPECT_EQ(mac, (MacAddress{0, 1, 2, 3, 4, 5}));
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, "Mac address increment cannot exceed 255\n\n");
}

// Serial counters: TLVN0, TLVN2, TLVN4, then the counter has passed its maximum and the batch ends.
TEST(BatchCounters, SerialRunsToItsMaximumAndStops) {
    auto r = RunOnTerminal([] {
        g_CmdFlags.lanBatchMode = 1;
        LanCommandOptions o;
        o.serialGiven = true;
        o.prefix = "TLVN";
        o.increment = 2;
        o.maximum = 4;
        // Take comes before Advance, so the start value is itself used. The values are 0, 2 and 4;
        // 4 equals the maximum and is still handed out.
        for (const char* want : {"TLVN0", "TLVN2", "TLVN4"}) {
            std::optional<std::string> serial;
            ASSERT_TRUE(TakeBatchCounters(o, serial));
            EXPECT_EQ(serial, want);
            AdvanceBatchCounters(o);
        }
        std::optional<std::string> serial;
        // The counter now stands at 4 + 2 = 6, above the maximum of 4; this 6 is the end offset in
        // the last message.
        EXPECT_FALSE(TakeBatchCounters(o, serial));
        EXPECT_EQ(g_CmdFlags.lanBatchMode, 0);
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, Line(14, "Serial Number to be programmed TLVN0") +
                         Line(14, "Serial Number to be programmed TLVN2") +
                         Line(14, "Serial Number to be programmed TLVN4") +
                         Line(12, "Reached max size of serial number,current end offset 6"));
}

// A counter at the top of its range stops instead of wrapping to the lowest value.
TEST(BatchCounters, SerialAtTheTopOfItsRangeNeverWraps) {
    auto r = RunOnTerminal([] {
        g_CmdFlags.lanBatchMode = 1;
        LanCommandOptions o;
        o.serialGiven = true;
        o.prefix = "S";
        // Start and maximum are equal, so exactly one value is valid. The next one, 2147483648,
        // does not fit a signed 32-bit integer; wrapped to a negative number it would lie below
        // the maximum and the batch would go on.
        o.nextValue = INT32_MAX;
        o.increment = 1;
        o.maximum = INT32_MAX;
        std::optional<std::string> serial;
        ASSERT_TRUE(TakeBatchCounters(o, serial));
        EXPECT_EQ(serial, "S2147483647");
        AdvanceBatchCounters(o);
        EXPECT_FALSE(TakeBatchCounters(o, serial));
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_NE(r.out.find(Line(12, "Reached max size of serial number,current end offset 2147483648")),
              std::string::npos)
        << r.out;
}

TEST(BatchCounters, MacRunsToItsMaximumAndStops) {
    auto r = RunOnTerminal([] {
        g_CmdFlags.lanBatchMode = 1;
        LanCommandOptions o;
        o.macGiven = true;
        o.mac = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
        o.macIncrement = 2;
        o.macMaximum = 0x59;
        // Starts as the last address byte and is held against macMaximum: 0x55, 0x57 and 0x59
        // pass, 0x5b does not.
        o.macCounter = 0x55;
        std::optional<std::string> serial;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(TakeBatchCounters(o, serial));
            AdvanceBatchCounters(o);
        }
        EXPECT_FALSE(TakeBatchCounters(o, serial));
        // No serial number was asked for, so the optional stays empty.
        EXPECT_FALSE(serial.has_value());
        EXPECT_EQ(g_CmdFlags.lanBatchMode, 0);
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, Line(14, "Mac address to be programmed 00:11:22:33:44:55") +
                         Line(14, "Mac address to be programmed 00:11:22:33:44:57") +
                         Line(14, "Mac address to be programmed 00:11:22:33:44:59") +
                         Line(12, "Reached max size of mac address,current end offset 0x5b"));
}

struct OverflowCase {
    const char* name;
    MacAddress mac;
};
void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class MacOverflow : public ::testing::TestWithParam<OverflowCase> {};

// An address that leaves its block ends the batch; the serial counter does not move either.
TEST_P(MacOverflow, EndsTheBatch) {
    auto r = RunOnTerminal([] {
        g_CmdFlags.lanBatchMode = 1;
        LanCommandOptions o;
        o.macGiven = true;
        o.mac = GetParam().mac;
        o.macIncrement = 1;
        // This limit and the serial maximum of 100 are out of reach, so only the address overflow
        // can end the batch.
        o.macMaximum = 0xFFFFFFFF;
        o.macCounter = o.mac[5];
        o.serialGiven = true;
        o.prefix = "P";
        o.nextValue = 7;
        o.increment = 1;
        o.maximum = 100;
        std::optional<std::string> serial;
        ASSERT_TRUE(TakeBatchCounters(o, serial));
        AdvanceBatchCounters(o);
        // Ended by the advance itself, before another Take could run.
        EXPECT_EQ(g_CmdFlags.lanBatchMode, 0);
        EXPECT_EQ(o.nextValue, 7);
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_NE(r.out.find(Line(12, "Mac address overflow")), std::string::npos) << r.out;
}

// Adding 1 to 00:FF:FF:FF:FF:FF gives 01:00:00:00:00:00; the lowest bit of the first byte marks a
// group address, which a single device cannot have as its own. The other case carries out of the
// first byte altogether.
INSTANTIATE_TEST_SUITE_P(Lan, MacOverflow,
                         ::testing::Values(OverflowCase{"PastTheLastAddress", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                           OverflowCase{"IntoAGroupAddress", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
                         hf2test::CaseName());

}  // namespace
