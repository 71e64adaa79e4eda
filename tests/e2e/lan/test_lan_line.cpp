// A production line with real device swaps: at each prompt the programmed adapter is pulled and the
// next one plugged in, and the driver's control device follows; an adapter that is pulled while
// the program waits to verify it is not found again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The output of each pass from its "Device detected - " line's end to the next pass.
std::vector<std::string> Passes(const std::string& out) {
    std::vector<std::string> passes;
    const std::string mark = "Waiting for device arrival...\nDevice detected - ";
    for (size_t at = out.find(mark); at != std::string::npos;) {
        const size_t from = out.find('\n', at + mark.size()) + 1;
        const size_t next = out.find("Waiting for device arrival...", from);
        passes.push_back(out.substr(from, next == std::string::npos ? std::string::npos : next - from));
        at = next == std::string::npos ? next : out.find(mark, next);
    }
    return passes;
}

const std::string kNoneFound =
    "\nNo QEN12XX Ethernet Bridging Devices Found\n\nCreateFile failed!  Device Not Found\n\n";

TEST(LanLine, EachAdapterOfTheLineGetsTheNextSerialNumberAndMacAddress) {
    LanCommandBench b;
    b.MakeLine({"qen_a", "qen_b", "qen_c", "qen_d"});
    AddGolden(b);
    auto r = b.Run({"/bpl", "golden.ini", "/pser", "/alpha_prefix", "TLVN", "/start_val", "0", "/inc_val", "2",
                    "/max_val", "4", "/pmac", "00:11:22:33:44:55", "/inc_mac", "2", "/max_mac", "0x59"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto passes = Passes(r.out);
    ASSERT_EQ(passes.size(), 4u) << r.out;
    const char* models[] = {"qen_a", "qen_b", "qen_c"};
    for (int i = 0; i < 3; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:11:22:33:44:%02x", 0x55 + 2 * i);
        EXPECT_EQ(passes[i], CountedPass(mac, "TLVN" + std::to_string(2 * i))) << i;
        const Bytes eeprom = b.Eeprom(models[i]);
        EXPECT_EQ(MacOf(eeprom), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(0x55 + 2 * i)})) << i;
        EXPECT_TRUE(HoldsUtf16(eeprom, "TLVN" + std::to_string(2 * i))) << i;
    }
    // The fourth adapter is past both limits: the batch ends there, with nothing written to it.
    EXPECT_EQ(passes[3], "Programming in progress...\nReached max size of serial number,current end offset 6\n");
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_d")));
    // Each pass reached the adapter plugged in at its prompt.
    const std::string t = b.Transcript();
    for (const char* line : {"kernel: qen_a removed", "kernel: qen_b arrived", "kernel: qen_b removed",
                             "kernel: qen_c arrived", "kernel: qen_c removed", "kernel: qen_d arrived"})
        EXPECT_TRUE(Contains(t, line));
}

// The MAC block runs out on the second adapter: it is refused before programming and the line
// stops; the adapter keeps its blank EEPROM.
TEST(LanLine, TheMacBlockRunningOutStopsTheLineBeforeTheNextAdapter) {
    LanCommandBench b;
    b.MakeLine({"qen_a", "qen_b", "qen_c"});
    AddGolden(b);
    auto r = b.Run({"/bpl", "golden.ini", "/pmac", "00:11:22:33:44:FE", "/inc_mac", "1", "/max_mac", "0xFE"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto passes = Passes(r.out);
    ASSERT_EQ(passes.size(), 2u) << r.out;
    EXPECT_EQ(passes[1], "Programming in progress...\nReached max size of mac address,current end offset 0xff\n");
    EXPECT_EQ(MacOf(b.Eeprom("qen_a")), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0xFE}));
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_b")));
}

// A line whose operator pulls the last adapter and inserts none: the batch ends with 18, the code
// of no adapter found.
TEST(LanLine, NoAdapterAfterThePromptEndsTheLineWith18) {
    LanCommandBench b;
    b.MakeLine({"qen_a", "qen_b"});
    AddGolden(b);
    auto r = b.Run(
        {"/bpl", "golden.ini", "/pser", "/alpha_prefix", "S", "/start_val", "1", "/inc_val", "1", "/max_val", "9"});
    EXPECT_EQ(r.exitCode, 18) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "EEPROM Block programmed successfully\n"), 2u) << r.out;
    EXPECT_TRUE(r.out.ends_with(kBatchPrompt + "Waiting for device arrival...\n" + kNoneFound)) << r.out;
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen_a"), "S1"));
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen_b"), "S2"));
}

// Pulled during the wait before the comparison: the adapter is not found again, and the reopen
// fails with 1, the code of an adapter that is not there.
TEST(LanLine, AnAdapterPulledBeforeItIsVerifiedFailsItsReopen) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    b.json["console"]["changes"] = {{{"atMs", 50000}, {"unplug", {LanCommandBench::InstanceId("qen_a")}}}};
    auto r = b.Run({"/pl", "golden.ini", "/cvl", "\"usb2vid:0x1D5C\"", "/d", "60000", "--time"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(
        r.out.ends_with("EEPROM Block programmed successfully\n" + kNoneFound + "Device open failed, error 0x0001\n"))
        << r.out;
    EXPECT_EQ(Count(r.out, "Total time taken"), 0u) << "the pass ended early";
    EXPECT_EQ(MacOf(b.Eeprom("qen_a")), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07})) << "programmed before it went";
}

// Of two adapters the second is pulled while the program waits to verify it: the first is found
// again, and the reopen of index 1 fails with 1, the code of an adapter that is not listed.
TEST(LanLine, TheSecondAdapterPulledBeforeItIsVerifiedFailsItsReopenWithOne) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.AddAdapter("qen_b");
    AddGolden(b);
    b.json["console"]["changes"] = {{{"atMs", 50000}, {"unplug", {LanCommandBench::InstanceId("qen_b")}}}};
    auto r = b.Run({"/pl", "golden.ini", "/id", "1", "/cvl", "usb2vid:0x1D5C", "/d", "60000"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("EEPROM Block programmed successfully\nDevice open failed, error 0x0001\n")) << r.out;
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a")));
}

// A MAC step above 255 cannot be added: every device of the line would get the same address, so
// the line is refused before any adapter is touched.
TEST(LanLine, AMacStepAbove255IsRefusedBeforeAnyAdapterIsProgrammed) {
    LanCommandBench b;
    b.MakeLine({"qen_a", "qen_b"});
    AddGolden(b);
    auto r = b.Run({"/bpl", "golden.ini", "/pmac", "00:11:22:33:44:55", "/inc_mac", "256", "/max_mac", "0xFFFF"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "Invalid arguments\n") << r.out;
    for (const char* model : {"qen_a", "qen_b"}) EXPECT_TRUE(BlankEeprom(b.Eeprom(model))) << model;
}

}  // namespace
