// A listing of a programmed adapter never costs its configuration: the EEPROM size probe of every
// enumeration decides by reads where the halves differ, and writes only the last byte of the low
// half, past the end of the image, when they do not; a test value it cannot put back (the adapter
// left the bus) is named on the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "src/HF2/QEN1200/base/LanConfigImage.h"
#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The control transfers of an adapter in a run, all of them (the faults' count) or those after the
// driver's start (from the first control-device request on).
int AdapterTransfers(const std::string& transcript, const std::string& model, bool afterTheDriversStart = false) {
    const std::regex transfer("^qen " + model + " ([0-9A-F]{2} ){7}[0-9A-F]{2}.*");
    std::istringstream lines(transcript);
    int n = 0;
    bool counting = !afterTheDriversStart;
    for (std::string l; std::getline(lines, l);) {
        counting |= l.rfind("ioctl ", 0) == 0;
        n += counting && std::regex_match(l, transfer);
    }
    return n;
}

// qen_a, a 256-byte part, programmed with the golden file: its EEPROM.
Bytes Golden256(LanCommandBench& b) {
    b.AddAdapter("qen_a", 256);
    AddGolden(b);
    EXPECT_EQ(b.Run({"/pl", "golden.ini"}).exitCode, 0);
    return b.Eeprom("qen_a");
}

// Control-device requests that write the EEPROM: a byte (command 2) or a block (command 4).
size_t EepromWrites(const std::string& transcript) {
    return Count(transcript, " in=0100020002000000") + Count(transcript, " in=0100020004000000");
}

TEST(LanListingProbe, AProgrammed512ByteEepromIsListedWithoutAWrite) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    const Bytes before = b.Eeprom("qen_a");
    auto r = b.Run({"/le"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(kGoldenFields), std::string::npos) << r.out;
    EXPECT_EQ(EepromWrites(b.Transcript()), 0u) << b.Transcript();
    EXPECT_EQ(b.Eeprom("qen_a"), before);
}

// The halves are read only until they tell, and an adapter is probed once an enumeration: a listing
// costs at most twice the 107 transfers (after the driver's start) of a probe that read two bytes,
// and a programming probes once, a blank part's test byte written and put back at 511.
TEST(LanListingProbe, AListingReadsOnlyWhatTheSizeNeeds) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    ASSERT_EQ(b.Run({"/le"}).exitCode, 0);
    EXPECT_LE(AdapterTransfers(b.Transcript(), "qen_a", true), 214) << "blank";
    AddGolden(b);
    ASSERT_EQ(b.Run({"/pl", "golden.ini"}).exitCode, 0);
    ASSERT_EQ(b.Run({"/le"}).exitCode, 0);
    EXPECT_LE(AdapterTransfers(b.Transcript(), "qen_a", true), 214) << "programmed";
}

TEST(LanListingProbe, AProgrammingProbesOnce) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    ASSERT_EQ(b.Run({"/pl", "golden.ini"}).exitCode, 0);
    EXPECT_EQ(Count(b.Transcript(), " in=010002000200000000000000ff010100"), 2u) << b.Transcript();
}

// A 256-byte part reads the same in both halves: its probe writes once. The adapter leaves the
// bus at points spread from the probe's first write-enable to its last write; the image and its
// signature stay, and a byte left holding the test value (the golden image's tail reads 0xFF) is
// named.
TEST(LanListingProbe, AnAdapterGoneInTheProbeOfA256ByteEepromKeepsItsImage) {
    LanCommandBench b;
    const Bytes programmed = Golden256(b);
    ASSERT_EQ(programmed[0], 0xA5);
    ASSERT_EQ(b.Run({"/le"}).exitCode, 0);
    const std::string clean = b.Transcript();
    ASSERT_GT(EepromWrites(clean), 0u) << "the halves of a 256-byte part read the same";
    // The first write-enable word, and the last byte write, of the listing.
    const int from = TransferAfter(clean, "qen_a", "0100020005000000000000000000002000", 1) - 5;
    const int to = TransferAfter(clean, "qen_a", "0100020002000000", static_cast<int>(EepromWrites(clean)));
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    constexpr int kPoints = 8;
    for (int i = 0; i < kPoints; ++i) {
        const int nth = from + i * (to - from) / (kPoints - 1);
        b.SetMemory("qen_a.eeprom.bin", programmed);
        b.json["faults"] = nlohmann::json::array({{{"call", "qen:ctl@qen_a"}, {"nth", nth}, {"action", "gone"}}});
        auto r = b.Run({"/le"});
        const Bytes after = b.Eeprom("qen_a");
        ASSERT_EQ(after.size(), programmed.size());
        for (size_t k = 0; k < after.size(); ++k) {
            if (after[k] == programmed[k]) continue;
            EXPECT_EQ(programmed[k], 0xFF) << "transfer " << nth << ": byte " << k << " of the image changed";
            const std::string named = "EEPROM size probe: byte " + std::to_string(k + 256) +
                                      " of LAN adapter 0 may hold a test value; write 0xFF back to EEPROM offset " +
                                      std::to_string(k + 256) + ", or program the EEPROM again\n";
            EXPECT_NE(r.out.find(named), std::string::npos) << "transfer " << nth << ": " << r.out;
        }
        EXPECT_EQ(after[0], 0xA5) << "transfer " << nth;
    }
}

}  // namespace

namespace {

// The probe's one write on a 256-byte part, and its put-back, under faults that the driver carries
// out and reports: a write the driver ran and then failed (its completion poll stalled three times:
// status LAN_STATUS_FAILED, the byte written, the adapter busy until it has been reset) is put back; a put-back the
// cell does not take (a worn cell: the write runs, the byte keeps the test value) is found by its value and made again;
// when the adapter then leaves the bus the byte is named.
struct ProbeWriteFault {
    const char* name;
    int failWrite;   // 1: the test write's completion poll times out (three attempts)
    bool goneAfter;  // the adapter leaves the bus at the transfer after those
    int failReadK;   // 1: the read of the test byte fails (a request the system fails)
    int wornWrite;   // the EEPROM byte write whose cell keeps its value (0: none)
    bool named;      // the test byte is left and named
};
void PrintTo(const ProbeWriteFault& c, std::ostream* os) { *os << c.name; }

class LanListingProbeWrite : public ::testing::TestWithParam<ProbeWriteFault> {};

TEST_P(LanListingProbeWrite, PutsTheByteBackOrNamesIt) {
    const ProbeWriteFault& c = GetParam();
    LanCommandBench b;
    const Bytes programmed = Golden256(b);
    ASSERT_EQ(b.Run({"/le"}).exitCode, 0);
    const std::string clean = b.Transcript();
    // The first transfer after the test write's request: the write's completion poll is the one before.
    const int afterWrite = TransferAfter(clean, "qen_a", "0100020002000000", 1);
    ASSERT_GT(afterWrite, 1);
    nlohmann::json faults = nlohmann::json::array();
    if (c.failWrite)
        for (int i = 0; i < 3; ++i)
            faults.push_back({{"call", "qen:ctl@qen_a"}, {"nth", afterWrite - 1 + i}, {"error", 31}});
    if (c.goneAfter) faults.push_back({{"call", "qen:ctl@qen_a"}, {"nth", afterWrite + 2}, {"action", "gone"}});
    if (c.failReadK) {
        nlohmann::json rule = {{"call", "DeviceIoControl"}, {"nth", RequestNumber(clean, "0100020001000000", 2)}};
        if (c.failReadK == 2)
            rule["action"] = "throw";
        else
            rule["error"] = 31;
        faults.push_back(rule);
    }

    if (c.wornWrite) faults.push_back({{"call", "qen:eeprom-write@qen_a"}, {"nth", c.wornWrite}});
    b.json["faults"] = faults;
    auto r = b.Run({"/le"});
    const std::string line =
        "EEPROM size probe: byte 511 of LAN adapter 0 may hold a test value; write 0xFF back to EEPROM offset 511, or "
        "program the EEPROM again\n";
    const Bytes after = b.Eeprom("qen_a");
    if (!c.named) {
        EXPECT_EQ(after, programmed) << r.out;
        EXPECT_EQ(r.out.find("may hold a test value"), std::string::npos) << r.out;
        return;
    }
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    ASSERT_EQ(after.size(), programmed.size());
    for (size_t k = 0; k < after.size(); ++k)
        if (k != 255) {
            EXPECT_EQ(after[k], programmed[k]) << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Lan, LanListingProbeWrite,
                         ::testing::Values(ProbeWriteFault{.name = "WriteRunAndFailed",
                                                           .failWrite = 1,
                                                           .goneAfter = false,
                                                           .failReadK = 0,
                                                           .wornWrite = 0,
                                                           .named = false},
                                           ProbeWriteFault{.name = "WriteRunAndFailedThenGone",
                                                           .failWrite = 1,
                                                           .goneAfter = true,
                                                           .failReadK = 0,
                                                           .wornWrite = 0,
                                                           .named = true},
                                           ProbeWriteFault{.name = "PutBackTakesAWrongValue",
                                                           .failWrite = 0,
                                                           .goneAfter = false,
                                                           .failReadK = 0,
                                                           .wornWrite = 2,
                                                           .named = false},
                                           ProbeWriteFault{.name = "FailedReadThenAPutBackTakesAWrongValue",
                                                           .failWrite = 0,
                                                           .goneAfter = false,
                                                           .failReadK = 1,
                                                           .wornWrite = 2,
                                                           .named = false},
                                           ProbeWriteFault{.name = "WriteRunAndFailedThenAWrongPutBack",
                                                           .failWrite = 1,
                                                           .goneAfter = false,
                                                           .failReadK = 0,
                                                           .wornWrite = 2,
                                                           .named = false},
                                           ProbeWriteFault{.name = "AnExceptionAfterTheWrite",
                                                           .failWrite = 0,
                                                           .goneAfter = false,
                                                           .failReadK = 2,
                                                           .wornWrite = 0,
                                                           .named = false}),
                         hf2test::CaseName());

}  // namespace

namespace {

// A 256-byte adapter programmed with an image whose tail is 0x00 ("z256.bin": the golden image with
// the bytes after its last string zeroed) while bytes inside it read 0xFF in both halves. The
// adapter leaves the bus, or fails a transfer in each of the driver's three attempts, at every
// transfer of a listing after the driver's start (the probe's and the enumeration's): the bytes of
// the image never change, and a byte after it that holds a test value is named with its old value.
struct WindowCase {
    const char* name;
    const char* action;  // "gone", or "" for a failed transfer
    int burst;
    int part;  // of kParts: the points whose distance from the first is part modulo kParts
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
constexpr int kParts = 6;  // a case of each part stays well inside the 60 s bound on two cores

class LanListingProbeWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LanListingProbeWindow, TheImageOfA256ByteEepromNeverChanges) {
    const WindowCase& c = GetParam();
    LanCommandBench b;
    Bytes image = Golden256(b);
    const int end = LanConfigurationEnd(image.data());
    ASSERT_EQ(end, 212);
    std::fill(image.begin() + end, image.end(), 0x00);
    ASSERT_NE(std::find(image.begin(), image.begin() + end, 0xFF), image.begin() + end);
    b.AddBytes("z256.bin", image);
    ASSERT_EQ(b.Run({"/pl", "z256.bin"}).exitCode, 0);
    const Bytes programmed = b.Eeprom("qen_a");
    ASSERT_EQ(programmed, image);
    ASSERT_EQ(b.Run({"/le"}).exitCode, 0);
    const std::string clean = b.Transcript();
    const int first = TransferAfter(clean, "qen_a", "0100020011000000", 1);
    const int last = AdapterTransfers(clean, "qen_a");
    ASSERT_GT(first, 1);
    ASSERT_GT(last, first);
    RecordProperty("points", std::to_string(first) + "-" + std::to_string(last));
    int changedRuns = 0;
    for (int nth = first + c.part; nth <= last; nth += kParts) {
        b.SetMemory("qen_a.eeprom.bin", programmed);
        nlohmann::json faults = nlohmann::json::array();
        for (int i = 0; i < c.burst; ++i) {
            nlohmann::json rule = {{"call", "qen:ctl@qen_a"}, {"nth", nth + i}, {"error", 31}};
            if (*c.action) rule["action"] = c.action;
            faults.push_back(rule);
        }
        b.json["faults"] = faults;
        const auto r = b.Run({"/le"});
        const Bytes after = b.Eeprom("qen_a");
        ASSERT_EQ(after.size(), programmed.size());
        ASSERT_TRUE(std::equal(after.begin(), after.begin() + end, programmed.begin()))
            << "transfer " << nth << ": the image changed\n"
            << r.out;
        for (size_t k = end; k < after.size(); ++k) {
            if (after[k] == programmed[k]) continue;
            ++changedRuns;
            char named[160];
            std::snprintf(named, sizeof named,
                          "EEPROM size probe: byte %zu of LAN adapter 0 may hold a test value; write 0x%02X back to "
                          "EEPROM offset %zu, or program the EEPROM again\n",
                          k + 256, programmed[k], k + 256);
            EXPECT_NE(r.out.find(named), std::string::npos) << "transfer " << nth << ": " << r.out;
        }
    }
    RecordProperty("changed", changedRuns);
}

INSTANTIATE_TEST_SUITE_P(Lan, LanListingProbeWindow,
                         ::testing::Values(WindowCase{.name = "Gone0", .action = "gone", .burst = 1, .part = 0},
                                           WindowCase{.name = "Gone1", .action = "gone", .burst = 1, .part = 1},
                                           WindowCase{.name = "Gone2", .action = "gone", .burst = 1, .part = 2},
                                           WindowCase{.name = "Gone3", .action = "gone", .burst = 1, .part = 3},
                                           WindowCase{.name = "Gone4", .action = "gone", .burst = 1, .part = 4},
                                           WindowCase{.name = "Gone5", .action = "gone", .burst = 1, .part = 5},
                                           WindowCase{.name = "Failed0", .action = "", .burst = 3, .part = 0},
                                           WindowCase{.name = "Failed1", .action = "", .burst = 3, .part = 1},
                                           WindowCase{.name = "Failed2", .action = "", .burst = 3, .part = 2},
                                           WindowCase{.name = "Failed3", .action = "", .burst = 3, .part = 3},
                                           WindowCase{.name = "Failed4", .action = "", .burst = 3, .part = 4},
                                           WindowCase{.name = "Failed5", .action = "", .burst = 3, .part = 5}),
                         hf2test::CaseName());

}  // namespace
