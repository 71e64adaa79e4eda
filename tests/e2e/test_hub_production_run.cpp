// A production run rehearsed on one bench made from the default one: listing, configuration by
// ".cfg" and ".json" with verification, OTP read and parse, SPI read, firmware with configuration
// and serial number, and batches over hubs swapped in at the prompts.
#include <gtest/gtest.h>

#include "tests/e2e/HubCommandBench.h"

using namespace hf2test;

namespace {

Bytes Firmware(size_t length) {
    Bytes fw(length);
    for (size_t i = 0; i < length; ++i) fw[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    std::copy_n("2DFU", 4, fw.begin() + 0xFFFA);
    return fw;
}

size_t DirectoryEntries(const Bytes& otp) {
    size_t n = 0;
    if (otp.size() < 8) return 0;  // a memory never written
    for (size_t slot = otp.size() - 8; slot > 0 && otp[slot] == 'I' && otp[slot + 1] == 'D'; slot -= 8) ++n;
    return n;
}

TEST(ProductionRun, EveryHubCommandOnOneBench) {
    HubCommandBench b;
    // Hubs of the line, with memories of their own, waiting on the root hub's free ports.
    // Port 8 holds the bench's Ethernet adapter.
    b.RootHub()["ports"] = 12;
    b.AddCopy("qhb6398", "line_a", 9, false);
    b.AddCopy("qhb6398", "line_b", 10, false);
    b.AddCopy("qhb6398", "line_c", 11, false);
    b.AddBytes("v.cfg", VidBlock(0x1234));
    b.AddFile("bin/w.json", "{\n\"product\" : \"Seven Port Hub\"\n}\n");
    b.AddBytes("fw.bin", Firmware(0x10000));

    auto r = b.Run({"/l"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.out, " |->Port:3 : Generic USB Hub (Index:1 ,VID:1d5c,PID:6198)\n")) << r.out;

    r = b.Run({"/p", "v.cfg", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n")) << r.out;

    r = b.Run({"/p", "w.json", "/id", "1", "/cv", "product:Seven Port Hub,vid:1234", "/d", "3000"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Configuration Item:product,Value:NULL\nConfiguration Item:vid,Value:0x1234\n"))
        << r.out;
    EXPECT_TRUE(
        r.out.ends_with("Passed,Configuration Item:product,Expected:Seven Port Hub,Actual:Seven Port Hub\n"
                        "Passed,Configuration Item:vid,Expected:0x1234,Actual:0x1234\n"))
        << r.out;
    EXPECT_EQ(DirectoryEntries(b.Otp("qhb3198")), 2u);

    r = b.Run({"/rotp", "/parse", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.out,
                         "OTP Memory Read successfully\nOTP Configuration (Read from Device)\n\nRecord 0\n"
                         "0x3000 [LEN:2] = 0x34 0x12 \n\nRecord 1"))
        << r.out;

    r = b.Run({"/rspi", "/cfg", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.ends_with("SPI Memory Read successfully\n")) << r.out;
    EXPECT_EQ(b.Memory("../bin/Read_SPI_01_02_2024_03_04_05.bin").size(), 0x12000u);

    r = b.Run({"/pspi", "fw.bin", "/p", "v.cfg", "/pser", "SN1", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n")) << r.out;
    r = b.Run({"/cv", "serial:SN1", "/id", "1"});
    EXPECT_TRUE(r.out.ends_with("Passed,Configuration Item:serial,Expected:SN1,Actual:SN1\n")) << r.out;

    // The line: the bench's own hubs put aside, one line hub after another at the prompts.
    b.KeepOnly({"line_a", "line_b", "line_c"});
    b.HubNode("line_a")["present"] = true;
    b.Press("line_a", "line_b");
    b.Press("line_b", "line_c");
    r = b.Run({"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "2", "/max_val", "8"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Serial Number to be programmed SN5\nDevice programmed successfully\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Serial Number to be programmed SN7\nDevice programmed successfully\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with("Reached max size of serial number end offset 9\n")) << r.out;
    EXPECT_EQ(DirectoryEntries(b.Otp("line_a")), 1u);
    EXPECT_EQ(DirectoryEntries(b.Otp("line_b")), 1u);
    EXPECT_EQ(DirectoryEntries(b.Otp("line_c")), 0u);

    // Three further hubs, each programmed once; the line ends when no hub follows.
    b.json["console"]["presses"] = nlohmann::json::array();
    b.HubNode("line_c")["present"] = true;
    b.AddCopy("line_c", "line_d", 8, false);
    b.AddCopy("line_c", "line_e", 9, false);
    b.KeepOnly({"line_c", "line_d", "line_e"});
    b.Press("line_c", "line_d");
    b.Press("line_d", "line_e");
    b.Press("line_e", "");
    r = b.Run({"/bp", "v.cfg"});
    // The line ends where no hub is left: "Zero Hubs found", 18.
    EXPECT_EQ(r.exitCode, 18) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("Waiting for device arrival...\nZero Hubs found\n")) << r.out;
    for (const char* hub : {"line_c", "line_d", "line_e"}) {
        EXPECT_EQ(DirectoryEntries(b.Otp(hub)), 1u) << hub;
    }
}

}  // namespace
