/*
 * Runs the built driver in a simulated kernel and plays everything around it: NDIS and the
 * protocol stack through ndishost, and the far end of the wire through a frame collector. The
 * constructor writes a bench, loads the driver, starts its one adapter and joins the controller
 * model to the wire; a step that fails leaves Started() false. BringUp then waits for the link and
 * sets the filter and offloads. Calls on the model go through WithModel and its lock. Received
 * frames and frames on the wire are read through cursors, so a take returns only what is new.
 */
#include "tests/driver/LifeRun.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/wdk/ndis_host.h"
#include "platform/wdk/standin.h"
#include "sim/Machine.h"
#include "sim/kernel/Kernel.h"
#include "sim/qen12xx/QenDataPath.h"
#include "sim/wire/Wire.h"
#include "tests/support/TestSupport.h"

namespace lifetest {

namespace {

// The records the protocol stack sends after start-up to turn the offloads on.
struct OffloadEncapsulation {
    NDIS_OBJECT_HEADER Header{NDIS_OBJECT_TYPE_OFFLOAD_ENCAPSULATION, 1, 28};
    ULONG ipv4Enabled = 1, ipv4Type = 2, ipv4HeaderSize = 14;
    ULONG ipv6Enabled = 1, ipv6Type = 2, ipv6HeaderSize = 14;
};
// A 4-byte header and six ULONGs. The size written by hand in Header has to agree with this.
static_assert(sizeof(OffloadEncapsulation) == 28);
struct OffloadParameters {
    NDIS_OBJECT_HEADER Header{NDIS_OBJECT_TYPE_DEFAULT, 1, 20};
    // Checksums both ways (4), large send on (2).
    UCHAR ipv4Checksum = 4, tcpIpv4Checksum = 4, udpIpv4Checksum = 4, tcpIpv6Checksum = 4, udpIpv6Checksum = 4;
    UCHAR lsoV1 = 2, ipsecV1 = 0, lsoV2Ipv4 = 2, lsoV2Ipv6 = 2, tcpConnectionIpv4 = 0, tcpConnectionIpv6 = 0;
    ULONG Flags = 0;
};
// The header and eleven UCHARs end at byte 15, so one byte of padding puts Flags at 16 and the
// total at 20.
static_assert(sizeof(OffloadParameters) == 20);

}  // namespace

// The edit holds its own copy of the values because it runs later, when the bench is written. Each
// value is stored as a JSON string on every adapter of the bench, replacing a keyword of the same
// name.
controltest::Edit Keywords(std::vector<std::pair<std::string, std::string>> values) {
    return [values](nlohmann::json& j) {
        for (auto& [name, adapter] : j["ethernet"].items())
            for (const auto& [k, v] : values) adapter["keywords"][k] = v;
    };
}

const Bytes kStation = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};

// The station address sits at bytes 1 to 6. Bytes 0x40 to 0x4F run 0xC0, 0xC3 up to 0xED, all
// different from each other and from the 0xFF fill, so a read at a shifted offset shows.
Bytes ProgrammedEeprom() {
    Bytes e(512, 0xFF);
    e[0] = 0xA5;
    std::copy(kStation.begin(), kStation.end(), e.begin() + 1);
    for (size_t i = 0x40; i < 0x50; ++i) e[i] = static_cast<uint8_t>(i * 3);
    return e;
}

Bytes MagicPacket() {
    // Broadcast to and from, the wake-up EtherType, then the synchronisation run of 0xFF.
    Bytes f(20, 0xFF);
    f[12] = 0x08, f[13] = 0x42;
    // Sixteen copies of the 6-byte address after the first 20 bytes make a frame of 116 bytes.
    for (int i = 0; i < 16; ++i) f.insert(f.end(), kStation.begin(), kStation.end());
    return f;
}

// n must be at least 14, since the address and EtherType are written without a bounds check. Bytes
// 6 to 11, the source address, keep the numbered pattern.
Bytes Frame(size_t n, uint8_t seed, const Bytes& to) {
    Bytes f(n);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(i * 13 + seed);
    std::copy(to.begin(), to.end(), f.begin());
    f[12] = 0x88, f[13] = 0xB5;
    return f;
}

// One list per frame. Lengths step by 97 from 60: 60, 157, up to 1418 for i = 14, then 60 again,
// as 15 * 97 is 1455. The seed goes up by one per frame and wraps at 256.
std::vector<ndishost::SendList> Burst(size_t n, uint8_t seed) {
    std::vector<ndishost::SendList> lists;
    for (size_t i = 0; i < n; ++i) lists.push_back({{Frame(60 + (i * 97) % 1455, uint8_t(seed + i))}, {}});
    return lists;
}

struct LifeRun::Impl {
    // First: the lists it owns outlive the driver's unload.
    ndishost::Ndis ndis;
    hf2test::TempDir dir;
    // Not owned: sim::Install takes the machine, and sim::Uninstall in the destructor ends its
    // use.
    sim::Machine* machine = nullptr;
    std::unique_ptr<sim::kernel::Kernel> kernel;
    std::unique_ptr<sim::wire::Wire> wire;
    sim::wire::FrameCollector far;
    // How many of far.frames TakeOnWire has already handed out.
    size_t farTaken = 0;
    sim::QenDevice* model = nullptr;
    std::unique_ptr<sim::QenDataPath> path;
    // How many of the frames in ndis.Received() TakeReceived has already handed out.
    size_t received = 0;
    bool started = false;
};

LifeRun::LifeRun(const controltest::Edit& edit, uint64_t seed, const Bytes& eeprom) : impl_(std::make_unique<Impl>()) {
    auto& i = *impl_;
    const std::string bench = i.dir.path() + "/bench";
    controltest::WriteBench(bench, edit);
    // The adapter ids are read back from the written bench, after the edit, to name one image file
    // per adapter. This has to come before LoadBench; an empty eeprom writes no file.
    if (!eeprom.empty()) {
        nlohmann::json j;
        std::ifstream(bench + "/bench.json") >> j;
        for (auto& [id, adapter] : j["ethernet"].items())
            std::ofstream(bench + "/" + id + ".eeprom.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(eeprom.data()), static_cast<std::streamsize>(eeprom.size()));
    }
    auto m = std::make_unique<sim::Machine>();
    sim::LoadBench(bench, *m);
    // Taken before the move below, which leaves m null.
    i.machine = m.get();
    sim::Install(std::move(m));
    i.kernel = std::make_unique<sim::kernel::Kernel>(*i.machine, sim::kernel::KernelOptions{seed});
    sim::kernel::Install(i.kernel.get());
    if (const uint32_t st = i.kernel->LoadDriver(QEN_DRIVER_PATH); st != 0) {
        ADD_FAILURE() << "the driver did not load: " << i.kernel->LoadError();
        return;
    }
    i.kernel->StartAdapters();
    // Exactly one adapter must have started, because the run works with adapter 0 alone.
    if (i.kernel->AdapterStatus().size() != 1 || i.kernel->AdapterStatus()[0] != 0) {
        ADD_FAILURE() << "the bench's adapter did not start";
        return;
    }
    i.model = dynamic_cast<sim::QenDevice*>(wdkstandin::AdapterFunction(0));
    if (!i.model) {
        ADD_FAILURE() << "the bench's adapter has no controller model";
        return;
    }
    i.wire = std::make_unique<sim::wire::Wire>(&i.machine->clock);
    i.path = std::make_unique<sim::QenDataPath>(*i.model);
    i.path->Connect(*i.wire, sim::wire::Wire::End::A);
    i.wire->Attach(sim::wire::Wire::End::B, i.far.AsSink());
    i.ndis.ReturnAtOnce(true);
    // Set last, so it holds only when every step above succeeded.
    i.started = true;
}

// The driver is unloaded while the model, wire and path still exist. The kernel is uninstalled
// before it is freed, so the installed pointer never dangles, and the path, built on the machine's
// model, goes before the machine.
LifeRun::~LifeRun() {
    auto& i = *impl_;
    if (i.kernel) {
        i.kernel->UnloadDriver();
        sim::kernel::Install(nullptr);
        i.kernel.reset();
    }
    i.path.reset();
    if (i.machine) sim::Uninstall();
}

bool LifeRun::Started() const { return impl_->started; }
ndishost::Ndis& LifeRun::Ndis() { return impl_->ndis; }
sim::Machine& LifeRun::Machine() { return *impl_->machine; }
sim::kernel::Kernel& LifeRun::Kernel() { return *impl_->kernel; }
// Valid only once the constructor has found the model, so check Started() first.
sim::QenDevice& LifeRun::Model() { return *impl_->model; }

sim::tsan::HiddenMutex& LifeRun::ModelLock() { return wdkstandin::ModelMutex(); }

// The latest indication decides; before the first one the link counts as down.
bool LifeRun::LinkUp() {
    const auto links = impl_->ndis.LinkIndications();
    return !links.empty() && links.back().MediaConnectState == MediaConnectStateConnected;
}

uint64_t LifeRun::LinkSpeed() {
    const auto links = impl_->ndis.LinkIndications();
    return links.empty() ? 0 : links.back().XmitLinkSpeed;
}

bool LifeRun::WaitLinkUp(uint64_t ms) {
    return impl_->ndis.RunUntil([this] { return LinkUp(); }, ms);
}

bool LifeRun::BringUp(uint32_t filter) {
    auto& n = impl_->ndis;
    if (!WaitLinkUp()) {
        ADD_FAILURE() << "the link did not come up";
        return false;
    }
    ULONG f = filter;
    const OffloadEncapsulation e;
    const OffloadParameters p;
    // Braced initialisers are evaluated left to right, so the OIDs go out in this order. All three
    // are issued before a status is checked, so a failed one does not hold back the next.
    const NDIS_STATUS statuses[] = {n.Set(OID_GEN_CURRENT_PACKET_FILTER, &f, sizeof f).status,
                                    n.Set(OID_OFFLOAD_ENCAPSULATION, &e, sizeof e).status,
                                    n.Set(OID_TCP_OFFLOAD_PARAMETERS, &p, sizeof p).status};
    for (const NDIS_STATUS st : statuses)
        if (st != NDIS_STATUS_SUCCESS) {
            ADD_FAILURE() << "a start-up OID failed: 0x" << std::hex << st;
            return false;
        }
    return true;
}

uint32_t LifeRun::Pause() { return static_cast<uint32_t>(impl_->ndis.Pause()); }
uint32_t LifeRun::Restart() { return static_cast<uint32_t>(impl_->ndis.Restart()); }
uint32_t LifeRun::Reset() { return static_cast<uint32_t>(impl_->ndis.Reset()); }
uint32_t LifeRun::SetPower(uint32_t deviceState) {
    ULONG s = deviceState;
    return static_cast<uint32_t>(impl_->ndis.Set(OID_PNP_SET_POWER, &s, sizeof s).status);
}
uint32_t LifeRun::EnableWake(uint32_t methods) {
    ULONG m = methods;
    return static_cast<uint32_t>(impl_->ndis.Set(OID_PNP_ENABLE_WAKE_UP, &m, sizeof m).status);
}
void LifeRun::SurpriseRemove() { impl_->ndis.SurpriseRemove(); }
void LifeRun::RunFor(uint64_t ms) { impl_->ndis.RunFor(ms); }

// Acts on the controller model directly, not through an NDIS request.
void LifeRun::SuspendBus() {
    WithModel([](sim::QenDevice& m) { m.Suspend(); });
}
void LifeRun::ResumeBus() {
    WithModel([](sim::QenDevice& m) { m.Resume(); });
}
size_t LifeRun::RemoteWakes() {
    return WithModel([](sim::QenDevice& m) { return m.RemoteWakes().size(); });
}

size_t LifeRun::SendFrames(const std::vector<Bytes>& frames) {
    auto& n = impl_->ndis;
    std::vector<ndishost::SendList> lists;
    for (const auto& f : frames) lists.push_back({{f}, {}});
    const auto sent = n.Send(lists);
    // Matches completions to this call's lists by pointer, so those of other sends do not count. A
    // list completed twice counts twice, which overshoots the equality below and lets the wait run
    // out.
    const auto done = [&] {
        size_t count = 0;
        for (const auto& c : n.Completions())
            for (PNET_BUFFER_LIST l : sent) count += c.nbl == l;
        return count;
    };
    if (!n.RunUntil([&] { return done() == sent.size(); }, 10000))
        ADD_FAILURE() << done() << " of " << sent.size() << " sends completed";
    // Counts successes only. A timeout adds a test failure but still returns the number that
    // succeeded.
    size_t ok = 0;
    for (const auto& c : n.Completions())
        for (PNET_BUFFER_LIST l : sent) ok += c.nbl == l && c.status == NDIS_STATUS_SUCCESS;
    return ok;
}

void LifeRun::FromWire(const Bytes& frame) {
    // The model lock is held because the frame goes from the wire into the controller's path,
    // which the driver's contexts also reach.
    WithModel([&](sim::QenDevice&) { impl_->wire->Send(sim::wire::Wire::End::B, frame); });
}

// With 3 frames already taken and 5 received, this returns the last two and moves the cursor to 5.
std::vector<Bytes> LifeRun::TakeReceived() {
    std::vector<Bytes> out;
    const auto all = impl_->ndis.Received();
    for (size_t k = impl_->received; k < all.size(); ++k) out.push_back(all[k].bytes);
    impl_->received = all.size();
    return out;
}

// Each poll moves new frames into got, so they add up across polls. More than n may come back if
// several arrive together; on a timeout it returns what came, without a test failure.
std::vector<Bytes> LifeRun::Receive(size_t n) {
    std::vector<Bytes> got;
    impl_->ndis.RunUntil(
        [&] {
            for (auto& b : TakeReceived()) got.push_back(std::move(b));
            return got.size() >= n;
        },
        10000);
    return got;
}

// Does not wait: let the simulation run first for frames still on their way.
std::vector<Bytes> LifeRun::TakeOnWire() {
    auto& i = *impl_;
    std::vector<Bytes> out(i.far.frames.begin() + static_cast<std::ptrdiff_t>(i.farTaken), i.far.frames.end());
    i.farTaken = i.far.frames.size();
    return out;
}

size_t LifeRun::SendsOutstanding() const { return impl_->ndis.SendsOutstanding(); }

// One entry per violation in the kernel's order, repeats kept.
std::vector<std::string> LifeRun::ViolationKinds() const {
    std::vector<std::string> kinds;
    for (const auto& v : impl_->kernel->Violations()) kinds.push_back(v.kind);
    return kinds;
}

// One line per violation, empty when there are none, for use in a failure message.
std::string LifeRun::Violations() const {
    std::string s;
    for (const auto& v : impl_->kernel->Violations()) s += v.kind + ": " + v.text + "\n";
    return s;
}

}  // namespace lifetest
