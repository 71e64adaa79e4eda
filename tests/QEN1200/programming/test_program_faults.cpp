// A fault at each transfer of a programming step, the program's control-device requests and the
// driver's USB transfers alike: the command fails with a code and the memory is left as it was or
// whole as programmed, an EEPROM too when its driver latched its hardware error mid-write (the
// program waits for NDIS's hang check to have the adapter reset, and puts the earlier content
// back); OTP bits burnt before the fault take the same image once the fault is gone, and the OTP
// still loads its earlier configuration meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>

#include "platform/wdk/ndis_host.h"
#include "sim/Machine.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "tests/QEN1200/programming/ProgramBench.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"

using namespace hf2test;

namespace {

struct SweepCase {
    const char* name;
    ProgramBench bench;
    uint32_t target;
    std::vector<uint8_t> eeprom;  // the memories once programmed
    std::vector<uint8_t> otp;
};

SweepCase Eeprom512() {
    return {.name = "Eeprom512",
            .bench = Bench(512, kOldEeprom, {}),
            .target = LAN_MEMORY_EEPROM,
            .eeprom = Filled(512, 0x11, Hex(kGoldenUsb3Eeprom)),
            .otp = std::vector<uint8_t>(512, 0)};
}
SweepCase Eeprom256() {
    return {.name = "Eeprom256",
            .bench = Bench(256, {}, {}),
            .target = LAN_MEMORY_EEPROM,
            .eeprom = Filled(256, 0xFF, Hex(kGoldenUsb3Eeprom)),
            .otp = std::vector<uint8_t>(512, 0)};
}
SweepCase OtpFirstPlace() {
    return {.name = "OtpFirstPlace",
            .bench = Bench(0, {}, {}),
            .target = LAN_MEMORY_OTP,
            .eeprom = {},
            .otp = OtpFirst(Hex(kGoldenUsb3Eeprom))};
}
SweepCase OtpSecondPlace() {
    return {.name = "OtpSecondPlace",
            .bench = Bench(0, {}, OtpFirst(Hex(kGoldenUsb3Eeprom))),
            .target = LAN_MEMORY_OTP,
            .eeprom = {},
            .otp = OtpBoth(Hex(kGoldenUsb3Eeprom), GoldenUsb3SecondOtp())};
}

void WriteIni() { WriteText("golden.ini", IniText::Golden().Text()); }

bool Program(const SweepCase& c) {
    return program_file(g_LanContext, 0, c.target, WinFile("golden.ini").c_str(), std::nullopt);
}

// The calls of a kind that a programming step makes, counted on a clean run by a rule that never fires.
int CountCalls(const SweepCase& c, const std::string& call) {
    auto r = RunProgramming(
        c.bench,
        [&] {
            OpenTheAdapter();
            sim::FaultRule counter = sim::FailCall(call, 31, INT_MAX);
            sim::Current().faults.Add(counter);
            EXPECT_TRUE(Program(c)) << g_LanContext.adapters[0].lastError;
            EXPECT_EQ(EepromNow(), c.eeprom);
            EXPECT_EQ(OtpNow(), c.otp);
            std::printf("calls=%d\n", sim::Current().faults.Rules().back().seen);
        },
        WriteIni);
    EXPECT_EQ(r.child.status, 0) << r.child.out << r.log;
    const size_t at = r.child.out.rfind("calls=");
    return at == std::string::npos ? 0 : std::stoi(r.child.out.substr(at + 6));
}

struct Fault {
    int burst;           // calls in a row that fail: the driver makes three attempts at a USB transfer
    const char* action;  // the model's kind of failure
    // Failed transfers that the device answered with a stall latch the driver's hardware error: the
    // adapter answers busy until NDIS's hang check has had it reset.
    bool latches;
};

// The user reads the failure before the next try: time for several of NDIS's hang checks (every
// two seconds) and the reset they start.
constexpr uint64_t kUserPauseMs = 10000;

// From the nth call of the kind the fault strikes; what the command and the memories show.
void FaultAt(const SweepCase& c, const std::string& call, int nth, const Fault& fault) {
    auto r = RunProgramming(
        c.bench,
        [&] {
            ndishost::Ndis ndis;  // NDIS beneath the driver, with its periodic hang check
            OpenTheAdapter();
            const std::vector<uint8_t> eepromBefore = EepromNow(), otpBefore = OtpNow();
            for (int i = 0; i < fault.burst; ++i) {
                sim::FaultRule rule = sim::FailCall(call, 31, nth + i);
                rule.action = fault.action;
                sim::Current().faults.Add(rule);
            }
            const bool ok = Program(c);
            const uint32_t code = g_LanContext.adapters[0].lastError;
            const std::vector<uint8_t> eeprom = EepromNow(), otp = OtpNow();
            sim::Current().faults.Clear();
            const bool whole = eeprom == c.eeprom && otp == c.otp;
            if (ok) {
                EXPECT_TRUE(whole) << "reported programmed, but the memory is not the image";
                return;
            }
            EXPECT_NE(code, 0u) << "a failure without a code";
            if (whole) return;
            const bool unchanged = eeprom == eepromBefore && otp == otpBefore;
            if (!unchanged) {
                // Only the OTP can keep what was burnt, its signature, and so the configuration the
                // controller loads, unchanged.
                EXPECT_EQ(eeprom, eepromBefore) << "the EEPROM left half written";
                EXPECT_EQ(otp[0], otpBefore[0]) << "the OTP signature changed over unfinished data";
            }
            // Once the fault has gone, and the hang check has had the adapter reset, it takes the image.
            if (fault.latches) ndis.RunFor(kUserPauseMs);
            TlvnLANCloseAll(g_LanContext);
            OpenTheAdapter();
            EXPECT_TRUE(Program(c)) << "after the fault: " << g_LanContext.adapters[0].lastError;
            EXPECT_EQ(EepromNow(), c.eeprom);
            EXPECT_EQ(OtpNow(), c.otp);
        },
        WriteIni);
    EXPECT_EQ(r.child.status, 0) << call << " #" << nth << ": " << r.child.out << r.log;
}

struct SweepParam {
    SweepCase c;
    const char* call;
    int shard;   // this shard takes every kShards-th fault point
    int sample;  // fault points spread over the step; 0: every call
    Fault fault;
};
constexpr int kShards = 8;
void PrintTo(const SweepParam& p, std::ostream* os) { *os << p.c.name << "/" << p.call << "/" << p.shard; }

class FaultSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(FaultSweep, MemoryUnchangedOrWhole) {
    const SweepParam& p = GetParam();
    const int calls = CountCalls(p.c, p.call);
    ASSERT_GT(calls, 0);
    RecordProperty("calls", calls);
    // Every call, or points spread evenly over the whole step; the shards take turns.
    const int points = p.sample == 0 ? calls : std::min(calls, p.sample);
    for (int i = p.shard; i < points; i += kShards)
        FaultAt(p.c, p.call, 1 + static_cast<int>(static_cast<int64_t>(i) * calls / points), p.fault);
}

std::vector<SweepParam> Params() {
    std::vector<SweepParam> out;
    const Fault request{1, "", false}, timeouts{3, "timeout", false}, stalls{3, "", true};
    for (const SweepCase& c : {Eeprom512(), Eeprom256(), OtpFirstPlace(), OtpSecondPlace()}) {
        for (int shard = 0; shard < kShards; ++shard) {
            out.push_back({.c = c, .call = "DeviceIoControl", .shard = shard, .sample = 0, .fault = request});
            out.push_back({.c = c, .call = "qen:ctl", .shard = shard, .sample = 24, .fault = timeouts});
            out.push_back({.c = c, .call = "qen:ctl", .shard = shard, .sample = 24, .fault = stalls});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Programming, FaultSweep, ::testing::ValuesIn(Params()), [](const auto& info) {
    std::string call = info.param.call;
    for (char& ch : call)
        if (ch == ':') ch = '_';
    return std::string(info.param.c.name) + "_" + call + (info.param.fault.latches ? "_latched" : "") + "_" +
           std::to_string(info.param.shard);
});

}  // namespace
