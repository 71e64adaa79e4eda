/*
 * Checks the exact text of the counter and register printers. Each test fills a block or a value
 * list by hand, runs the printer in a child with a colour terminal and compares what it wrote. The
 * expected texts hold no colour codes, so these printers must leave the colour alone; names,
 * column widths and digit case count too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "src/HF2/QEN1200/command/LanPrinters.h"
#include "tests/QEN1200/command/LanChild.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

TEST(LanStatistics, EthernetCountersInBlockOrderUnderTheirNames) {
    EthernetStatisticsBlock block{};
    // Each counter holds its index plus one, so a printed value shows its slot: 0x15 under
    // RxGoodGreater1518ByteFrames is slot 20.
    for (uint32_t i = 0; i < ETHERNET_STATISTICS_COUNTERS; ++i) block.counter[i] = i + 1;
    block.counter[STAT_EEE_TX_LPI_TIME] = 0xFEDCBA98;  // all 32 bits, lower-case digits
    auto r = RunOnTerminal([&] { PrintEthernetStatistics(block); });
    ASSERT_EQ(r.status, 0);
    const std::string head = "********* ETHERNET RX & TX STATISTICS *********\n\n";
    const std::string tail = "\n***********************************************\n";
    ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    // Without this a short output would make the unsigned subtractions below wrap and substr
    // throw.
    ASSERT_GE(r.out.size(), head.size() + tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    const std::string body = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 47);
    EXPECT_EQ(body.rfind("   RxCrcErrors                 = 0x00000001\n", 0), 0u) << body;
    EXPECT_NE(body.find("\n   RxGoodGreater1518ByteFrames = 0x00000015\n   EeeRxLpiTransitions         = 0x00000016\n"),
              std::string::npos)
        << body;
    EXPECT_TRUE(Contains(body, "\n   TxCrcErrors                 = 0x00000018\n"));
    // 44 is one whole line: 3 spaces, the name padded to 27, " = ", 10 characters of value and the
    // line end.
    EXPECT_EQ(body.substr(body.size() - 44), "   EeeTxLpiTime                = 0xfedcba98\n");
}

TEST(LanStatistics, UsbPhyCountersInBlockOrderUnderTheirNames) {
    UsbPhyStatisticsBlock block{};
    // The first, twelfth and last counters are set and the rest stay 0, so a value printed under a
    // neighbour's name shows.
    block.LtssmU0U1Count = 0x11;
    block.RxValidZeroCount = 0x80000000;
    block.RxStatus7Count = 7;
    auto r = RunOnTerminal([&] { PrintUsbPhyStatistics(block); });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "*********** USB PHY STATISTICS ***********\n\n"
              "   LtssmU0U1Count        = 0x00000011\n"
              "   LtssmU0U2Count        = 0x00000000\n"
              "   LtssmU0U3Count        = 0x00000000\n"
              "   LtssmWResetCount      = 0x00000000\n"
              "   LtssmHResetCount      = 0x00000000\n"
              "   LtssmU0RecovFailCount = 0x00000000\n"
              "   LtssmU1RecovFailCount = 0x00000000\n"
              "   LtssmU2RecovFailCount = 0x00000000\n"
              "   LtssmU3RecovFailCount = 0x00000000\n"
              "   LtssmPollFailCount    = 0x00000000\n"
              "   LtssmU0RecovOkCount   = 0x00000000\n"
              "   RxValidZeroCount      = 0x80000000\n"
              "   RxStatus4Count        = 0x00000000\n"
              "   RxStatus5Count        = 0x00000000\n"
              "   RxStatus6Count        = 0x00000000\n"
              "   RxStatus7Count        = 0x00000007\n"
              "\n******************************************\n");
}

struct DumpCase {
    const char* name;
    // Address of the first value, printed as the first line's label.
    uint32_t start;
    // Chooses four-digit values, and labels that count registers instead of bytes.
    bool phy;
    std::vector<uint32_t> values;
    std::string expected;
};
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class RegisterDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(RegisterDump, FourValuesALineLabelledByAddress) {
    const DumpCase& c = GetParam();
    // With no values the count is 0 and data() may be null, so the printer must not read through
    // it.
    auto r = RunOnTerminal([&] { PrintRegisterDump(c.values.data(), c.start, c.phy, uint32_t(c.values.size())); });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
}

// A controller register takes four addresses, so a full line moves the label by 16: 0x1FF8 becomes
// 0x2008. PHY registers are numbered one apart, so the second label is 4. Labels use upper-case
// digits, values lower-case, and a space follows each value, the last one too.
INSTANTIATE_TEST_SUITE_P(
    Lan, RegisterDump,
    ::testing::Values(
        DumpCase{
            .name = "SixControllerRegisters",
            .start = 0x100,
            .phy = false,
            .values = {1, 2, 3, 4, 5, 6},
            .expected = "\n<Addr> :<values>\n0x0100 :0x00000001 0x00000002 0x00000003 0x00000004 \n0x0110 :0x00000005 "
                        "0x00000006 \n"},
        DumpCase{.name = "FivePhyRegistersNumberedOneApart",
                 .start = 0,
                 .phy = true,
                 .values = {0x1140, 0x796d, 0x3b5c, 0xc4d3, 0x1e1},
                 .expected = "\n<Addr> :<values>\n0x0000 :0x1140 0x796d 0x3b5c 0xc4d3 \n0x0004 :0x01e1 \n"},
        DumpCase{.name = "NothingButTheHeading",
                 .start = 0x40,
                 .phy = false,
                 .values = {},
                 .expected = "\n<Addr> :<values>\n"},
        DumpCase{
            .name = "LabelsGrowPastFourDigits",
            .start = 0x1FF8,
            .phy = false,
            .values = {0xAABBCCDD, 0, 0, 0, 0xFFFFFFFF},
            .expected =
                "\n<Addr> :<values>\n0x1FF8 :0xaabbccdd 0x00000000 0x00000000 0x00000000 \n0x2008 :0xffffffff \n"}),
    hf2test::CaseName());

}  // namespace
