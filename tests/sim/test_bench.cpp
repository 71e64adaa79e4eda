// Benches: loading, clear errors for unusable ones, and writing back only what a run changed.
#include <gtest/gtest.h>

#include "sim/Bench.h"
#include "sim/Machine.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

struct BadBench {
    const char* name;
    std::string json;
    std::string message;
};
void PrintTo(const BadBench& c, std::ostream* os) { *os << c.name; }

class BadBenches : public ::testing::TestWithParam<BadBench> {};

TEST_P(BadBenches, NameTheFileAndTheProblem) {
    TempDir dir;
    WriteText(dir.File("bench.json"), GetParam().json);
    sim::Machine m;
    try {
        sim::LoadBench(dir.path(), m);
        FAIL() << "loaded";
    } catch (const sim::BenchError& e) {
        EXPECT_EQ(e.file(), dir.File("bench.json"));
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bench, BadBenches,
    ::testing::Values(BadBench{"NotJson", "{ \"host\": ", "is not valid JSON"},
                      BadBench{"NotAnObject", "[1,2]", "must hold one JSON object"},
                      BadBench{"WrongType", "{\"host\": {\"admin\": \"yes\"}}", "section \"host\": field \"admin\""},
                      BadBench{"BadEnum", "{\"host\": {\"wow64\": \"maybe\"}}", "host.wow64"},
                      BadBench{"BadClock", "{\"clock\": {\"start\": \"noon\"}}", "clock.start"},
                      BadBench{"FaultWithoutCall", "{\"faults\": [{\"nth\": 2}]}", "needs its \"call\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bench, MissingBenchFileIsAnError) {
    TempDir dir;
    sim::Machine m;
    EXPECT_THROW(sim::LoadBench(dir.path(), m), sim::BenchError);
}

TEST(Bench, LoadsHostClockConsoleRegistryAndFaults) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({
      "host": {"admin": false, "wow64": "absent", "architecture": 0},
      "clock": {"start": "2024-05-06 07:08:09"},
      "console": {"mode": "pipe", "keys": "yn", "keyCodes": [0, 59]},
      "registry": [{"view": 32, "key": "HKLM\\Software\\X", "values": {"A": {"dword": 5}, "B": {"multi_sz": ["p", "q"]}}}],
      "services": {"vovezodoveded": {"running": true}},
      "faults": [{"call": "WriteFile", "nth": 2, "error": 0}]
    })");
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    EXPECT_FALSE(m.host.admin);
    EXPECT_EQ(m.host.wow64, sim::Wow64::Absent);
    EXPECT_EQ(m.clock.Local().minute, 8);
    EXPECT_EQ(m.console.keys, (std::deque<int>{'y', 'n', 0, 59}));
    EXPECT_EQ(m.registry.Get(32, "hklm\\software\\x", "b")->AsMultiSz(), (std::vector<std::string>{"p", "q"}));
    EXPECT_FALSE(m.registry.Get(64, "HKLM\\Software\\X", "A"));
    EXPECT_EQ(m.services.table.count("VoveZodOveded"), 1u);
    EXPECT_FALSE(m.faults.Check("WriteFile"));
    auto hit = m.faults.Check("WriteFile");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->error, 0u);
}

TEST(Bench, SavesOnlyWhatChangedAndAlwaysTheTranscript) {
    TempDir dir;
    const std::string original = "{\"host\": {\"admin\": true}, \"note\": \"kept\"}";
    WriteText(dir.File("bench.json"), original);
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        m.transcript.Add("one line");
        sim::SaveBench(m);
    }
    EXPECT_EQ(ReadText(dir.File("bench.json")), original);
    EXPECT_EQ(ReadText(dir.File("transcript.txt")), "one line\n");
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        m.registry.Set(64, "HKLM\\K", "V", sim::RegValue::Sz("x"));
        sim::SaveBench(m);
    }
    sim::Machine again;
    sim::LoadBench(dir.path(), again);
    EXPECT_EQ(again.registry.Get(64, "HKLM\\K", "V")->AsSz(), "x");
    EXPECT_NE(ReadText(dir.File("bench.json")).find("\"note\": \"kept\""), std::string::npos);
}

TEST(Clock, EventsRunInOrderAsTheClockPasses) {
    sim::Clock c;
    std::vector<int> seen;
    c.Schedule(500, [&] { seen.push_back(2); });
    c.Schedule(100, [&] { seen.push_back(1); });
    const uint64_t id = c.Schedule(200, [&] { seen.push_back(9); });
    c.Cancel(id);
    c.Advance(99);
    EXPECT_TRUE(seen.empty());
    c.Advance(1000);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Faults, NthAndEveryCall) {
    sim::Faults f;
    f.Add(sim::FailCall("A", 5, 2));
    auto every = sim::FailCall("B", 7, 0);
    f.Add(every);
    EXPECT_FALSE(f.Check("A"));
    EXPECT_EQ(f.Check("A")->error, 5u);
    EXPECT_FALSE(f.Check("A"));
    EXPECT_TRUE(f.Check("B"));
    EXPECT_TRUE(f.Check("B"));
}

}  // namespace
