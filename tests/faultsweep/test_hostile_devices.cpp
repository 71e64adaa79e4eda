// Hostile device answers switched on by the bench: oversized name lengths, wrong descriptor sizes,
// endless busy status and garbage hub information. Each ends the program's request with an error,
// never with a crash, a hang or a byte burnt.
#include <gtest/gtest.h>

#include <chrono>

#include "src/HF2/hubservices/L3Services.h"
#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/E2eBench.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct HostileCase {
    const char* name;
    const char* answer;  // the bench's switch
    BenchHub hub;
    bool listed;  // the hub still shows in the listing
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase kCases[] = {
    {.name = "OversizedLengths", .answer = "oversizedLengths", .hub = kQhb6398, .listed = false},
    {.name = "WrongDescriptorSizes", .answer = "wrongDescriptorSizes", .hub = kQhb6398, .listed = false},
    {.name = "GarbageInfoWinUsb", .answer = "garbageInfo", .hub = kQhb6398, .listed = true},
    {.name = "GarbageInfoFilterRoad", .answer = "garbageInfo", .hub = kQhb3298, .listed = true},
    {.name = "EndlessBusyFilterRoad", .answer = "endlessBusy", .hub = kQhb3298, .listed = true},
};

class HostileDevice : public ::testing::TestWithParam<HostileCase> {};

std::string PidText(const BenchHub& h) {
    char t[16];
    std::snprintf(t, sizeof t, "PID:%04x", h.pid);
    return t;
}

TEST_P(HostileDevice, TheListingEnds) {
    const HostileCase c = GetParam();
    E2eBench bench;
    bench.json["hubs"][c.hub.model]["hostile"] = {c.answer};
    WriteText(bench.File("bench/bench.json"), bench.json.dump(2));
    const auto r = RunHf2mainBounded({"/l"}, bench.Bin(), bench.BenchDir(), std::chrono::seconds(20));
    ASSERT_FALSE(r.timedOut) << "no end after " << r.seconds << " s";
    ASSERT_FALSE(r.signalled) << "ended by signal " << r.signal;
    EXPECT_EQ(r.out.rfind("MyComputer\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find(PidText(c.hub)) != std::string::npos, c.listed) << r.out;
    // A hub left out makes the list one that no index may be taken from.
    EXPECT_EQ(r.exitCode, c.listed ? 0 : 4) << r.out;
    EXPECT_EQ(r.out.ends_with("Hub list is incomplete: a USB hub could not be read, error 0x0004\n"), !c.listed)
        << r.out;
    // The other hubs are listed as ever.
    EXPECT_NE(r.out.find(PidText(c.hub.pid == 0x6396 ? kQhb6398 : kQhb6396)), std::string::npos) << r.out;
}

TEST_P(HostileDevice, OpeningAndProgrammingEndWithAnErrorAndBurnNothing) {
    const HostileCase c = GetParam();
    const auto start = std::chrono::steady_clock::now();
    auto r = RunWithLog(
        [&] {
            WriteBlockFile("block.cfg", WorkedBlock());
            const uint8_t index = OpenBenchHub(c.hub);
            if (index != 255) {
                EXPECT_FALSE(GetL3Services().program_file(index, "block.cfg")) << "programmed through " << c.answer;
                EXPECT_NE(GetL3Services().GetTlvnUsbLastErr(index), 0u);
                std::string dump;
                EXPECT_FALSE(GetL3Services().read_memory(index, 0, true, dump));
            }
            EXPECT_TRUE(AreaBlank(c.hub));
        },
        OtpBench([&](nlohmann::json& j) { j["hubs"][c.hub.model]["hostile"] = {c.answer}; }));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
}

INSTANTIATE_TEST_SUITE_P(HostileAnswers, HostileDevice, ::testing::ValuesIn(kCases), hf2test::CaseName());

}  // namespace
