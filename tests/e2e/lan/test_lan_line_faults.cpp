// A production line on which one adapter fails: an adapter that leaves the bus once its image went
// in may keep that image, so its MAC address and serial number are never given to the next one,
// and the line ends with the failure's code, not with the code of a clean end.
#include <gtest/gtest.h>

#include <set>

#include "tests/e2e/lan/LanFlow.h"

using namespace hf2test;

namespace {

const std::vector<std::string> kLineArgs = {
    "/bpl",     "golden.ini", "/pmac", "00:3B:5C:12:00:55", "/inc_mac", "2",
    "/max_mac", "0x5B",       "/pser", "/alpha_prefix",     "S",        "/start_val",
    "1",        "/inc_val",   "1",     "/max_val",          "9"};

void MakeLine(LanCommandBench& b) {
    b.MakeLine({"qen_a", "qen_b", "qen_c"});
    AddGolden(b);
}

TEST(LanLineFaults, AnAdapterGoneAfterItsSignatureKeepsItsMacAddressAndSerialFromTheNext) {
    LanCommandBench clean;
    MakeLine(clean);
    // A clean line ends when no adapter follows the last: 18.
    const auto first = clean.Run(kLineArgs);
    ASSERT_EQ(first.exitCode, 18) << first.out << first.err;
    // The second adapter's signature is in; it leaves the bus at the next transfer.
    const int nth = TransferAfter(clean.Transcript(), "qen_b", kSignatureWrite, 2);
    ASSERT_GT(nth, 0) << clean.Transcript();

    LanCommandBench b;
    MakeLine(b);
    b.json["faults"] = nlohmann::json::array({{{"call", "qen:ctl@qen_b"}, {"nth", nth}, {"action", "gone"}}});
    auto r = b.Run(kLineArgs);
    const std::string failed = "EEPROM Block Programming failed,error 0x";
    const size_t at = r.out.find(failed);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string code = r.out.substr(at + failed.size(), 4);
    EXPECT_EQ(r.out.substr(at + failed.size() + 4),
              "\nMac address 00:3b:5c:12:00:57 may be on the failed device, it is not given again\n"
              "Serial Number S2 may be on the failed device, it is not given again\n" +
                  kBatchPrompt +
                  Detected(kGoldenFields.substr(0, kGoldenFields.find(",\"Mac\"")) + ",\"Mac\":\"00:3B:5C:11:70:00\"") +
                  CountedPass("00:3b:5c:12:00:59", "S3") +
                  "Waiting for device arrival...\n\nNo QEN12XX Ethernet Bridging Devices Found\n\n"
                  "CreateFile failed!  Device Not Found\n\n")
        << r.out;
    // The line ends with the failure's code (above 255: 255 as an exit status).
    EXPECT_EQ(r.exitCode, std::stoi(code, nullptr, 16) > 255 ? 255 : std::stoi(code, nullptr, 16)) << r.out;
    EXPECT_NE(r.exitCode, 18);
    // The failed adapter holds its address, signed; no address is on two adapters.
    EXPECT_EQ(b.Eeprom("qen_b")[0], 0xA5);
    EXPECT_EQ(MacOf(b.Eeprom("qen_b")), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x57}));
    EXPECT_EQ(MacOf(b.Eeprom("qen_c")), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x59}));
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen_b"), "S2"));
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen_c"), "S3"));
    std::set<Bytes> macs;
    for (const char* m : {"qen_a", "qen_b", "qen_c"}) EXPECT_TRUE(macs.insert(MacOf(b.Eeprom(m))).second) << m;
}

}  // namespace

namespace {

// An OTP line whose first adapter leaves the bus in the middle of its OTP write: bits may be burnt
// with its values, so both are said and the second adapter gets the next ones.
TEST(LanLineFaults, AnAdapterGoneDuringItsOtpWriteKeepsItsValuesFromTheNext) {
    std::vector<std::string> args = kLineArgs;
    args.insert(args.begin() + 2, "/o");
    LanCommandBench clean;
    clean.MakeLine({"qen_a", "qen_b"});
    AddGolden(clean);
    ASSERT_EQ(clean.Run(args).exitCode, 18);
    const auto [first, last] = TransfersOf(clean.Transcript(), "qen_a", kOtpWrite, 1);
    ASSERT_GT(last, first) << clean.Transcript();

    LanCommandBench b;
    b.MakeLine({"qen_a", "qen_b"});
    AddGolden(b);
    b.json["faults"] =
        nlohmann::json::array({{{"call", "qen:ctl@qen_a"}, {"nth", (first + last) / 2}, {"action", "gone"}}});
    auto r = b.Run(args);
    EXPECT_NE(r.exitCode, 0) << r.out;
    const std::string failed = "OTP Block Programming failed,error 0x";
    const size_t at = r.out.find(failed);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Then the prompt for the next adapter.
    const std::string said =
        "\nMac address 00:3b:5c:12:00:55 may be on the failed device, it is not given again\n"
        "Serial Number S1 may be on the failed device, it is not given again\n" +
        kBatchPrompt;
    EXPECT_EQ(r.out.substr(at + failed.size() + 4, said.size()), said) << r.out;
    const Bytes otp = b.Otp("qen_b");
    ASSERT_EQ(otp.size(), 512u);
    EXPECT_EQ(otp[0], 0xF3);
    EXPECT_EQ(MacOf(otp), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x57}));
    EXPECT_TRUE(HoldsUtf16(otp, "S2"));
}

}  // namespace

namespace {

// A line whose adapter cannot tell the driver's location request: the adapter is there (the
// driver's adapter map holds it), so the line fails with the request's code instead of ending as a
// finished line does, and no adapter after it is programmed.
class LanLineUnreadLocation : public ::testing::TestWithParam<int> {};

TEST_P(LanLineUnreadLocation, EndsWithTheRequestsCode) {
    const int pass = GetParam();
    // The location request of adapter 0, as the control device takes it.
    const std::string location = "010002001100000000000000";
    LanCommandBench clean;
    MakeLine(clean);
    ASSERT_EQ(clean.Run(kLineArgs).exitCode, 18);
    const int nth = RequestNumber(clean.Transcript(), location, pass);
    ASSERT_GT(nth, 0) << clean.Transcript();

    LanCommandBench b;
    MakeLine(b);
    b.json["faults"] = nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", nth}}});
    auto r = b.Run(kLineArgs);
    EXPECT_EQ(r.exitCode, 255) << r.out;  // 0x6002
    EXPECT_TRUE(
        r.out.ends_with("Waiting for device arrival...\n\nNo QEN12XX Ethernet Bridging Devices Found\n\n"
                        "ERROR : 0x6002\n\nLAN adapter 0 answered but could not be read, error 0x6002\n"))
        << r.out;
    const char* const models[] = {"qen_a", "qen_b", "qen_c"};
    for (int i = 0; i < 3; ++i) {
        const Bytes eeprom = b.Eeprom(models[i]);
        if (i + 1 < pass)
            EXPECT_TRUE(!eeprom.empty() && eeprom[0] == 0xA5) << models[i];
        else
            EXPECT_TRUE(BlankEeprom(eeprom)) << models[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Lan, LanLineUnreadLocation, ::testing::Values(1, 2),
                         [](const auto& info) { return "Pass" + std::to_string(info.param); });

}  // namespace

namespace {

// The line's next adapter attached, its driver's start broken off at its first control transfer:
// the driver lists no adapter, yet one is on the bus, so the line fails instead of ending as a
// finished one.
TEST(LanLineFaults, AnAdapterWhoseDriverDidNotStartFailsTheLine) {
    LanCommandBench b;
    MakeLine(b);
    nlohmann::json faults = nlohmann::json::array();
    for (int nth = 1; nth <= 3; ++nth) faults.push_back({{"call", "qen:ctl@qen_b"}, {"nth", nth}});  // every try
    b.json["faults"] = faults;
    auto r = b.Run(kLineArgs);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(
        r.out.ends_with("Waiting for device arrival...\n\nNo QEN12XX Ethernet Bridging Devices Found\n\n"
                        "CreateFile failed!  Device Not Found\n\n"
                        "A QEN12XX adapter is attached, but its driver did not start it\n"))
        << r.out;
    EXPECT_EQ(b.Eeprom("qen_a")[0], 0xA5);
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_b")));
}

}  // namespace
