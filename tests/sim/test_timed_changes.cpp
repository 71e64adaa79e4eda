// Scripted device changes on the machine's clock: a device pulled while the program waits.
#include <gtest/gtest.h>

#include "tests/sim/BenchKit.h"

using namespace hf2test;
using namespace benchkit;

namespace {

// Checks that device changes scripted in a bench happen as the machine's clock is advanced. One
// bench takes e1 away at 5000 ms and brings e2 at 9000 ms, and the test steps the clock to either
// side of those times. A table of malformed changes then checks what the loader says when it
// refuses them.
const char* kTimedChangesBench = R"({
  "console": { "changes": [ { "atMs": 5000, "unplug": ["USB\\E1"] }, { "atMs": 9000, "plug": ["USB\\E2"] } ] },
  "ethernet": { "e1": {}, "e2": {} },
  "usb": { "controllers": [ { "rootHub": { "bcdUSB": "0x0300", "ports": 4, "devices": [
    { "port": 1, "vid": "0x1D5C", "pid": "0x1200", "model": "e1", "instanceId": "USB\\E1" },
    { "port": 2, "vid": "0x1D5C", "pid": "0x1200", "model": "e2", "instanceId": "USB\\E2", "present": false } ] } } ] }
})";

TEST(TimedChanges, TakePlaceWhenTheClockPassesTheirTime) {
    TempDir dir;
    WriteText(dir.File("bench.json"), kTimedChangesBench);
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    const auto present = [&](const char* id) { return m.usb.IsPresent(m.usb.FindByInstanceId(id)); };
    m.clock.Advance(4999);
    EXPECT_TRUE(present("USB\\E1"));
    // 4999 + 1 = 5000: a change happens when the clock reaches its time, not a step later.
    m.clock.Advance(1);
    EXPECT_FALSE(present("USB\\E1"));
    EXPECT_FALSE(present("USB\\E2"));
    // 5000 + 4000 = 9000, the time of the plug.
    m.clock.Advance(4000);
    EXPECT_TRUE(present("USB\\E2"));
}

TEST(TimedChanges, ABadChangeStopsTheBench) {
    struct Case {
        const char* changes;
        const char* message;
    };
    for (const Case c : {Case{R"([ { "atMs": -1 } ])", "field \"atMs\" is out of range"},
                         Case{R"([ 1 ])", "a change must be an object"},
                         Case{R"([ { "unplug": [1] } ])", "change.unplug holds instance IDs"},
                         Case{R"([ { "plug": ["USB\\NONE"] } ])", "a press or a change names no device"}}) {
        TempDir dir;
        // Each case supplies the whole value of "changes", brackets included.
        WriteText(dir.File("bench.json"), std::string("{\"console\": {\"changes\": ") + c.changes + "}}");
        BENCH_EXPECT_SAYS(Refusal(dir.path(), dir.File("bench.json")), c.message);
    }
}

}  // namespace
