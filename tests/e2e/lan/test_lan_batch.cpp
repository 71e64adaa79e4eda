// "/bpl" with scripted key presses on one adapter: after each device the prompt, a key, and the next
// pass with the next serial number and MAC address, the same adapter reprogrammed (test_lan_line
// swaps adapters); a press may take it off the bus to end the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/e2e/lan/LanFlow.h"

using namespace hf2test;

namespace {

const std::string kPrompt = "Remove the device and Press any key to continue after inserting new device...\n";

void PressKeys(LanCommandBench& b, int n) {
    for (int i = 0; i < n; ++i) b.Press("", "");
}

TEST(LanBatch, SerialCounterRunsToItsMaximum) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    PressKeys(b, 3);
    AddGolden(b);
    auto r = b.Run({"/bpl", "golden.ini", "/pser", "/alpha_prefix", "TLVN", "/start_val", "0", "/inc_val", "2",
                    "/max_val", "4", "/s0"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // A batch shows its lines whatever the switches say.
    std::string want;
    for (const char* serial : {"TLVN0", "TLVN2", "TLVN4"})
        want += "Programming in progress...\nSerial Number to be programmed " + std::string(serial) +
                "\nEEPROM Block programmed successfully\n" + kPrompt;
    want += "Programming in progress...\nReached max size of serial number,current end offset 6\n";
    std::string got;
    for (size_t at = 0; (at = r.out.find("Programming in progress...", at)) != std::string::npos;) {
        const size_t next = r.out.find("Waiting for device arrival...", at);
        got += r.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        at = next;
    }
    EXPECT_EQ(got, want) << r.out;
    EXPECT_EQ(Count(r.out, "Waiting for device arrival...\nDevice detected - "), 4u) << r.out;
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen_a"), "TLVN4"));
}

TEST(LanBatch, MacCounterRunsToItsMaximum) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    PressKeys(b, 3);
    AddGolden(b);
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run({"/bpl", "golden.ini", "/pmac", "00:11:22:33:44:55", "/inc_mac", "2", "/max_mac", "0x59"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (int last : {0x55, 0x57, 0x59}) {
        char line[96];
        std::snprintf(line, sizeof line, "\x1b[0;93mMac address to be programmed 00:11:22:33:44:%02x\n\x1b[0m", last);
        EXPECT_EQ(Count(r.out, line), 1u) << line << r.out;
    }
    EXPECT_EQ(r.out.substr(r.out.rfind("Programming in progress...")),
              "Programming in progress...\n\x1b[0;91mReached max size of mac address,current end offset 0x5b\n\x1b[0m");
    const Bytes eeprom = b.Eeprom("qen_a");
    ASSERT_EQ(eeprom.size(), 512u);
    EXPECT_EQ(Bytes(eeprom.begin() + 1, eeprom.begin() + 7), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x59}));
}

// A device refused before anything was written keeps its serial number for the next one; a last
// pass that finds no adapter ends the line, with the code of its last failure (0x6005: 255 as an
// exit status), not with the 18 of a clean end.
TEST(LanBatch, ARefusedDeviceKeepsTheCounterAndTheLineEndsWithItsCode) {
    LanCommandBench b;
    b.AddAdapter("qen_a", 0);  // no EEPROM: the OTP takes two configurations, then it is full
    PressKeys(b, 3);
    b.Press("qen_a", "");
    AddGolden(b);
    auto r = b.Run({"/bpl", "golden.ini", "/o", "/pser", "/alpha_prefix", "S", "/start_val", "7", "/inc_val", "1",
                    "/max_val", "100"});
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "OTP Block programmed successfully\n"), 2u) << r.out;
    EXPECT_EQ(Count(r.out, "Serial Number to be programmed S9\nOTP Block Programming failed,error 0x6005\n"), 2u)
        << r.out;
    EXPECT_EQ(Count(r.out, "Serial Number to be programmed S10"), 0u) << r.out;
    // No adapter at the last pass.
    const std::string lastPass = r.out.substr(r.out.rfind(kPrompt) + kPrompt.size());
    EXPECT_EQ(lastPass.rfind("Waiting for device arrival...\n\nNo QEN12XX Ethernet Bridging Devices Found\n", 0), 0u)
        << lastPass;
    const Bytes otp = b.Otp("qen_a");
    ASSERT_EQ(otp.size(), 512u);
    EXPECT_EQ(otp[0], 0xF7);
}

// No console input at the prompt: no key can come, so the batch ends there with the last failure's
// code and says why, instead of waiting for ever.
TEST(LanBatch, NoConsoleInputAtThePromptEndsTheBatch) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    const auto r = b.RunBounded({"/bpl", "golden.ini"});
    ASSERT_FALSE(r.timedOut) << "still waiting for a key after " << r.seconds << " s";
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "EEPROM Block programmed successfully\n"), 1u) << r.out;
    EXPECT_TRUE(
        r.out.ends_with("EEPROM Block programmed successfully\n" + kPrompt + "No console input: the batch ends here\n"))
        << r.out;
}

TEST(LanBatch, NoAdapterAtTheFirstPassIsNoBatch) {
    LanCommandBench b;
    AddGolden(b);
    auto r = b.Run({"/bpl", "golden.ini"});
    EXPECT_EQ(r.exitCode, 18) << r.out;
}

}  // namespace
