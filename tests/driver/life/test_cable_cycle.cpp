// A cable pulled and put back through the loaded module while USB completions straggle (a
// completing processor stalls although its completion is ready): frames stream out until the pull,
// so that lists are completed to NDIS while their TCB still waits for the one on the wire. Each
// case sweeps a range of scheduler seeds. Whatever the stalls: once the link is indicated up again,
// sends pass and reach the wire once each, and no frame is sent twice. The driver knows of the
// loss before NDIS does (it stops the receive path first, which stalls stretch to a second), so a
// send in between fails while the last indication still says connected: the sweep waits for the
// loss and for the return to be indicated, as the stack does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/wdk/ndis_host.h"
#include "platform/wdk/standin.h"
#include "sim/kernel/Kernel.h"
#include "sim/qen12xx/QenDevice.h"
#include "tests/driver/LifeRun.h"

namespace {

using lifetest::Bytes;
using lifetest::LifeRun;

struct SeedRange {
    uint64_t first, last;
};
void PrintTo(const SeedRange& r, std::ostream* os) { *os << "seeds " << r.first << "-" << r.last; }

void Cable(LifeRun& life, bool in) {
    life.WithModel([&](sim::QenDevice& m) { in ? m.CableIn() : m.CableOut(); });
}

// Until a link state is indicated after the first `seen` indications.
bool Indicated(LifeRun& life, size_t seen, ULONG state, uint64_t ms) {
    return life.Ndis().RunUntil(
        [&] {
            const auto links = life.Ndis().LinkIndications();
            for (size_t k = seen; k < links.size(); ++k)
                if (links[k].MediaConnectState == state) return true;
            return false;
        },
        ms);
}

// A frame no other frame of the life equals: its number in bytes 14-15.
Bytes Numbered(size_t n, uint16_t number) {
    Bytes f = lifetest::Frame(n, static_cast<uint8_t>(number));
    f[14] = static_cast<uint8_t>(number >> 8);
    f[15] = static_cast<uint8_t>(number);
    return f;
}

constexpr uint16_t kStreamed = 120;

void Life(uint64_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LifeRun life({}, seed, lifetest::ProgrammedEeprom());
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp(lifetest::kFilterOwn));
    auto& ndis = life.Ndis();
    life.Kernel().Sched().StallCompletions(3, 200);
    std::vector<Bytes> wire;
    const auto takeWire = [&] {
        for (auto& f : life.TakeOnWire()) wire.push_back(std::move(f));
    };

    // Small frames, one list every 1 to 3 ms (the pull comes about 240 ms on): while a stalled transfer is on the wire
    // the next TCB collects frames whose lists are completed already.
    std::vector<Bytes> streamed;
    std::vector<PNET_BUFFER_LIST> lists;
    for (uint16_t k = 0; k < kStreamed; ++k) {
        streamed.push_back(Numbered(60 + k % 200, k));
        lists.push_back(ndis.Send({{{streamed.back()}, {}}})[0]);
        life.RunFor(1 + (k * 7 + seed) % 3);
    }
    Cable(life, false);
    takeWire();
    std::set<Bytes> sentBefore;
    for (const auto& c : ndis.Completions())
        for (size_t k = 0; k < lists.size(); ++k)
            if (c.nbl == lists[k] && c.status == NDIS_STATUS_SUCCESS) sentBefore.insert(streamed[k]);

    const size_t seen = ndis.LinkIndications().size();
    ASSERT_TRUE(Indicated(life, seen, MediaConnectStateDisconnected, 5000)) << "the pull was never indicated";
    const size_t down = ndis.LinkIndications().size();
    life.RunFor(1000);
    Cable(life, true);
    ASSERT_TRUE(Indicated(life, down, MediaConnectStateConnected, 10000)) << "the link never came back";

    const std::vector<Bytes> after = {Numbered(1514, 0xF000), Numbered(1000, 0xF001)};
    EXPECT_EQ(life.SendFrames(after), after.size()) << "a send after the link came back failed";
    // Their TCB may wait behind the one of frames packed before the pull: both go, in turn.
    const auto onWire = [&](const Bytes& f) { return std::find(wire.begin(), wire.end(), f) != wire.end(); };
    ndis.RunUntil(
        [&] {
            takeWire();
            return onWire(after[0]) && onWire(after[1]);
        },
        5000);
    life.RunFor(100);
    takeWire();

    // Every frame completed as sent is on the wire once: never twice, and none of those packed
    // before the pull is lost meanwhile (the last TCB waits for the path to open again).
    std::map<Bytes, size_t> times;
    for (const auto& f : wire) ++times[f];
    for (const auto& f : after) EXPECT_EQ(times[f], 1u) << "a frame sent after the link came back";
    size_t twice = 0, missing = 0;
    for (const auto& [f, n] : times) twice += n > 1;
    for (const auto& f : sentBefore) missing += times.count(f) == 0;
    EXPECT_EQ(twice, 0u) << "frames on the wire more than once";
    EXPECT_EQ(missing, 0u) << "frames completed as sent before the pull never reached the wire";

    EXPECT_TRUE(ndis.RunUntil([&] { return life.SendsOutstanding() == 0; }, 10000));
    life.Kernel().UnloadDriver();
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

class AdapterCableCycle : public ::testing::TestWithParam<SeedRange> {};

TEST_P(AdapterCableCycle, SendsPassOnceTheLinkIsBackAndNoFrameIsSentTwice) {
    for (uint64_t seed = GetParam().first; seed <= GetParam().last; ++seed) Life(seed);
}

// Four seeds a case, 100 in all: a case stays far inside the per-case bound under the sanitizers.
std::vector<SeedRange> Shards() {
    std::vector<SeedRange> shards;
    for (uint64_t first = 1; first <= 100; first += 4) shards.push_back({first, first + 3});
    return shards;
}

INSTANTIATE_TEST_SUITE_P(Module, AdapterCableCycle, ::testing::ValuesIn(Shards()));

}  // namespace
