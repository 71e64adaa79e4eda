// "/gl": driver and adapter information, and both statistics printouts, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Runs "/gl" with one selector at a time and compares the output that AfterDetected returns with
// exact texts, or with fixed starts, ends and counts where the values are left open. Tests that
// set the console mode to "terminal" expect colour sequences around the messages; the others
// expect plain text.
const std::string kYellow = "\x1b[0;93m";
// Adds its own newline before the reset, after any newline the text brings: "Driver Major Version
// 3\n" is followed by a blank line, still inside the colour.
std::string Notice(const std::string& text) { return kYellow + text + "\n" + kReset; }

TEST(LanInformation, DriverVersionInFourNoticeLines) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run({"/gl", "/v"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out), Notice("Driver Major Version 3\n") + Notice("Driver Minor Version 5\n") +
                                        Notice("Driver Build Version 3\n") + Notice("Driver QFE Version 0\n"));
}

TEST(LanInformation, AdapterBitsInHexadecimal) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.AddAdapter("qen_b");
    auto r = b.Run({"/gl", "/b", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // With two adapters attached the lowest group is 3, binary 11, so bits 0 and 1 are set; the
    // two higher groups stay 0.
    EXPECT_EQ(AfterDetected(r.out),
              "Adapter Bits 00 to 31 3\n\nAdapter Bits 32 to 63 0\n\nAdapter Bits 64 to 95 0\n\n");
}

TEST(LanInformation, TextsAndPort) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    for (const char* letter : {"/l", "/k", "/o", "/p"}) {
        auto r = b.Run({"/gl", letter});
        EXPECT_EQ(r.exitCode, 0) << letter << r.out << r.err;
        const std::string after = AfterDetected(r.out);
        const char* label = letter[1] == 'l'   ? "Adapter location: "
                            : letter[1] == 'k' ? "Adapter registry key: "
                            : letter[1] == 'o' ? "Adapter PDO: "
                                               : "Adapter port: ";
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(after.rfind(label, 0), 0u) << after;
        // The 2 covers the two closing newlines, so a label printed with an empty value fails
        // here.
        EXPECT_GT(after.size(), std::string(label).size() + 2) << after;
        EXPECT_EQ(after.substr(after.size() - 2), "\n\n");
    }
}

TEST(LanInformation, EthernetStatistics) {
    LanCommandBench b;
    b.AddAdapter("qen_a")["statistics"] = {1, 0, 12};
    auto r = b.Run({"/gl", "/e"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string after = AfterDetected(r.out);
    EXPECT_EQ(after.rfind("********* ETHERNET RX & TX STATISTICS *********\n\n   RxCrcErrors                 = 0x", 0),
              0u)
        << after;
    // The banners are drawn with asterisks, so the equals signs come from the counter lines: 47
    // lines at one sign each.
    EXPECT_EQ(std::count(after.begin(), after.end(), '='), 47);
    // 49 characters are the closing rule of 47 asterisks and the newline on each side of it.
    EXPECT_EQ(after.substr(after.size() - 49), "\n***********************************************\n");
}

TEST(LanInformation, UsbPhyStatistics) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    auto r = b.Run({"/gl", "/u"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string after = AfterDetected(r.out);
    EXPECT_EQ(after.rfind("*********** USB PHY STATISTICS ***********\n\n   LtssmU0U1Count        = 0x", 0), 0u)
        << after;
    EXPECT_EQ(std::count(after.begin(), after.end(), '='), 16);
    // The rule is shorter here: 42 asterisks and two newlines make 44.
    EXPECT_EQ(after.substr(after.size() - 44), "\n******************************************\n");
}

struct UnknownCase {
    const char* name;
    std::string selector;
};
void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }

class LanInformationUnknown : public ::testing::TestWithParam<UnknownCase> {};

// A letter without a request sends none and ends with 2.
TEST_P(LanInformationUnknown, FailsWithTwo) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run({"/gl", GetParam().selector});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out), kRed + "Get Command Failed,error 0x0002\n" + kReset);
}

// "/V" and "v" differ only slightly from the "/v" that succeeds above: the letter's case counts,
// and so does the slash.
INSTANTIATE_TEST_SUITE_P(Lan, LanInformationUnknown,
                         ::testing::Values(UnknownCase{"ListedButUnknown", "/i"}, UnknownCase{"NoSuchLetter", "/x"},
                                           UnknownCase{"UpperCase", "/V"}, UnknownCase{"OneCharacter", "v"}),
                         hf2test::CaseName());

}  // namespace
