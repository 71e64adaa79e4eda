// The controller asleep: what wakes it as its wake registers arm it (magic packet, a wake-frame
// filter, a link change), what does not, and that nothing is received or answered while it sleeps.
#include "sim/qen12xx/QenDataPath.h"
#include "tests/sim/qen12xx/QenKit.h"

namespace {

using qenkit::Bytes;
using sim::QenWakeSource;

// The two filter addresses are bases: filter n has its configuration word at 0x150 + 4 * n and its
// mask at 0x200 + 16 * n.
constexpr uint16_t kMacRx = 0x104, kWakeControl = 0x140, kWakeSource = 0x144, kFilterConfig = 0x150,
                   kFilterMask = 0x200;
// Must match the address that Build writes into the MAC registers, or no magic packet made from it
// would wake anything.
const Bytes kStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Puts the wake sequence behind `at` filler bytes: six 0xFF, then the station address 16 times.
// The default of 14 places it right after an Ethernet header and gives 14 + 6 + 96 + 4 = 120
// bytes.
Bytes MagicPacket(const Bytes& station, size_t at = 14) {
    Bytes f(at, 0xAB);
    f.insert(f.end(), 6, 0xFF);
    for (int i = 0; i < 16; ++i) f.insert(f.end(), station.begin(), station.end());
    // Trailing bytes, so the sequence does not end exactly where the frame does.
    f.insert(f.end(), 4, 0x00);
    return f;
}

// An IPv4 frame: bytes 12-17 are 08 00 45 00 00 54, which filter 3 below selects.
// Cut to n bytes, the frame may end inside them.
Bytes Ipv4Frame(size_t n = 64) {
    // At least 18 bytes are allocated so that the copy to bytes 12-17 stays in bounds for a small
    // n; the resize afterwards makes the cut. With n = 16 the last two header bytes are lost.
    Bytes f(std::max<size_t>(n, 18), 0x5A);
    const uint8_t head[] = {0x08, 0x00, 0x45, 0x00, 0x00, 0x54};
    std::copy(std::begin(head), std::end(head), f.begin() + 12);
    f.resize(n);
    return f;
}

// Fixture with a data path on top of the controller and a record of the remote wakes it signals.
// Tests arm the wake registers, suspend, cause an event and resume before reading registers again.
class QenWake : public qenkit::QenFixture {
protected:
    void SetUp() override { Build(Config()); }
    // Can be called repeatedly in one test. The path is built on *dev, so the old one is dropped
    // before Make sets up the next controller, and the wake callback is installed anew each time.
    void Build(sim::QenConfig c) {
        signalled.clear();
        path.reset();
        Make(std::move(c));
        // The address is stored low byte first: 0x33221102 holds 02 11 22 33 and 0x5544 holds 44
        // 55, which together are kStation.
        Write(qenkit::kMacLo, 0x33221102);
        Write(qenkit::kMacHi, 0x5544);
        path = std::make_unique<sim::QenDataPath>(*dev);
        dev->onRemoteWake = [this](QenWakeSource s) { signalled.push_back(s); };
    }
    // The wake registers as a driver leaves them before the bus is suspended.
    void Arm(uint32_t wakeControl, uint32_t powerControl, bool macRx = true) {
        Write(kWakeControl, wakeControl);
        Write(qenkit::kPowerControl, powerControl);
        Write(kMacRx, macRx ? 1 : 0);
    }
    // Filter 3: frame bytes 12-17 (first offset 12, mask bits 0-5) with their CRC-16.
    void ArmFilter() {
        // This word holds the CRC of the six bytes that Ipv4Frame puts at 12-17, so changing those
        // bytes means changing it too.
        Write(kFilterConfig + 4 * 3, 0x810CA805);
        Write(kFilterMask + 16 * 3, 0x3F);
    }
    // True when the controller has nothing to hand over. A frame that is there would be taken by
    // this call, so use it after the reads that need the frame.
    bool BulkInWaits() {
        Bytes buffer(2048);
        return !dev->BulkIn(buffer).has_value();
    }

    // Being a member of the derived class, it is destroyed before anything the base fixture owns.
    std::unique_ptr<sim::QenDataPath> path;
    std::vector<QenWakeSource> signalled;
};

TEST_F(QenWake, EachArmedSourceWakesTheControllerOnce) {
    struct Case {
        const char* name;
        uint32_t wakeControl, powerControl;
        // The events capture `this` and reach path and dev when they run, so they act on the
        // controller that SetUp has just rebuilt for the case.
        std::function<void()> event;
        QenWakeSource source;
        // What kWakeSource and the low two bits of the power control register must show after the
        // resume: 0x2 for a wake by a frame, 0x1 for one by the link.
        uint32_t sourceBits, powerBits;
    };
    const Case cases[] = {
        {.name = "magic packet",
         .wakeControl = 0x22,
         .powerControl = 0x8,
         .event = [this] { path->Deliver(MagicPacket(kStation)); },
         .source = QenWakeSource::MagicPacket,
         .sourceBits = 0x100,
         .powerBits = 0x2},
        {.name = "magic packet deep in the frame",
         .wakeControl = 0x22,
         .powerControl = 0x8,
         .event = [this] { path->Deliver(MagicPacket(kStation, 61)); },
         .source = QenWakeSource::MagicPacket,
         .sourceBits = 0x100,
         .powerBits = 0x2},
        {.name = "pattern",
         .wakeControl = 0x44,
         .powerControl = 0x8,
         .event = [this] { path->Deliver(Ipv4Frame()); },
         .source = QenWakeSource::Pattern,
         .sourceBits = 0x203,
         .powerBits = 0x2},
        {.name = "cable out",
         .wakeControl = 0,
         .powerControl = 0x4,
         .event = [this] { dev->CableOut(); },
         .source = QenWakeSource::LinkChange,
         .sourceBits = 0x1000,
         .powerBits = 0x1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because googletest runs it once per test and not once per case; a source
        // latched by one case would otherwise reach the next.
        SetUp();
        ArmFilter();
        // Has to come before Suspend, since a sleeping controller lets control requests time out.
        Arm(c.wakeControl, c.powerControl);
        dev->Suspend();
        EXPECT_EQ(dev->PowerState(), sim::QenPowerState::Suspended);
        c.event();
        c.event();  // a second event while waiting for the host signals nothing more
        ASSERT_EQ(signalled, std::vector<QenWakeSource>{c.source});
        EXPECT_EQ(dev->RemoteWakes(), signalled);
        EXPECT_TRUE(dev->Asleep()) << "the controller sleeps until the host resumes it";
        // Register reads need the controller awake, so the latched source can be checked only from
        // here on.
        dev->Resume();
        EXPECT_EQ(Read(kWakeSource), c.sourceBits);
        EXPECT_EQ(Read(qenkit::kPowerControl) & 0x3, c.powerBits);
        // The driver clears the source by writing it back.
        Write(kWakeSource, 0xFFF1FF1F);
        EXPECT_EQ(Read(kWakeSource), 0u);
        EXPECT_TRUE(BulkInWaits()) << "the waking frame is not received";
    }
}

// Each case spoils one condition of a wake that works: the frame's contents, the armed source, the
// frame wake or the receiver.
TEST_F(QenWake, WhatDoesNotMatchOrIsNotArmedWakesNothing) {
    struct Case {
        const char* name;
        uint32_t wakeControl, powerControl;
        bool macRx;
        std::function<void()> event;
    };
    // Differs from kStation in the last byte alone, so comparing fewer than six bytes would wake
    // wrongly.
    const Bytes other = {0x02, 0x11, 0x22, 0x33, 0x44, 0x56};
    const Case cases[] = {
        {.name = "magic packet for another station",
         .wakeControl = 0x22,
         .powerControl = 0x8,
         .macRx = true,
         .event = [&, this] { path->Deliver(MagicPacket(other)); }},
        {.name = "magic packet, magic not armed",
         .wakeControl = 0x44,
         .powerControl = 0x8,
         .macRx = true,
         .event = [this] { path->Deliver(MagicPacket(kStation)); }},
        {.name = "magic packet, frame wake off",
         .wakeControl = 0x22,
         .powerControl = 0x0,
         .macRx = true,
         .event = [this] { path->Deliver(MagicPacket(kStation)); }},
        {.name = "magic packet, receiver off",
         .wakeControl = 0x22,
         .powerControl = 0x8,
         .macRx = false,
         .event = [this] { path->Deliver(MagicPacket(kStation)); }},
        {.name = "magic packet with a bad FCS",
         .wakeControl = 0x22,
         .powerControl = 0x8,
         .macRx = true,
         .event = [this] { path->Deliver(MagicPacket(kStation), true); }},
        {.name = "one byte of the pattern differs",
         .wakeControl = 0x44,
         .powerControl = 0x8,
         .macRx = true,
         .event =
             [this] {
                 Bytes f = Ipv4Frame();
                 // Byte 17 is the last one the mask selects, through bit 5 of 0x3F, and changes
                 // from 0x54 to 0x55.
                 f[17] = 0x55;
                 path->Deliver(f);
             }},
        {.name = "frame ends before the masked bytes",
         .wakeControl = 0x44,
         .powerControl = 0x8,
         .macRx = true,
         .event = [this] { path->Deliver(Ipv4Frame(16)); }},
        {.name = "pattern, filters not armed",
         .wakeControl = 0x22,
         .powerControl = 0x8,
         .macRx = true,
         .event = [this] { path->Deliver(Ipv4Frame()); }},
        {.name = "cable out, link wake not armed",
         .wakeControl = 0x22,
         .powerControl = 0x8,
         .macRx = true,
         .event = [this] { dev->CableOut(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ArmFilter();
        Arm(c.wakeControl, c.powerControl, c.macRx);
        dev->Suspend();
        c.event();
        // The case's frame must really be the one that fails: the armed sources still work.
        EXPECT_TRUE(signalled.empty());
        dev->Resume();
        // Nothing may be latched either: an event that failed to signal but still left a source
        // would be caught here.
        EXPECT_EQ(Read(kWakeSource), 0u);
        EXPECT_EQ(Read(qenkit::kPowerControl) & 0x3, 0u);
    }
    // Bytes outside the mask do not count.
    SetUp();
    ArmFilter();
    Arm(0x44, 0x8);
    dev->Suspend();
    Bytes f = Ipv4Frame();
    // Bytes 11 and 18 lie directly on either side of the selected range 12-17, so a range that is
    // off by one would miss the wake.
    f[11] = 0x00, f[18] = 0x00;
    path->Deliver(f);
    EXPECT_EQ(signalled, std::vector<QenWakeSource>{QenWakeSource::Pattern});
}

TEST_F(QenWake, WithoutRemoteWakeTheSourceIsLatchedButNotSignalled) {
    Arm(0x22, 0x8);
    // The same armed magic packet as before, but suspended with remote wake off. The source
    // register must still tell the driver what arrived.
    dev->Suspend(false);
    path->Deliver(MagicPacket(kStation));
    EXPECT_TRUE(signalled.empty());
    EXPECT_TRUE(dev->RemoteWakes().empty());
    dev->Resume();
    EXPECT_EQ(Read(kWakeSource), 0x100u);

    auto c = Config();
    c.remoteWake = false;  // a device without the trait never signals
    Build(c);
    Arm(0x22, 0x8);
    // Here the suspend does allow remote wake, so the missing trait alone must keep the signal
    // back.
    dev->Suspend(true);
    path->Deliver(MagicPacket(kStation));
    EXPECT_TRUE(signalled.empty());
}

TEST_F(QenWake, AsleepNothingIsReceivedOrAnswered) {
    Arm(0, 0x40);
    path->Deliver(Ipv4Frame(60));  // before the sleep: waits for the host
    dev->Suspend();
    path->Deliver(Ipv4Frame(70));  // during it: lost
    const Bytes setup = qenkit::SetupBytes(0xC0, 0xA1, 0, 0x000, 4);
    Bytes data(4);
    // Timeout and not Stall: a stall would be an answer, and the sleeping controller gives none.
    EXPECT_EQ(dev->Control(setup, data).status, sim::UsbStatus::Timeout);
    EXPECT_EQ(dev->BulkOut(Bytes(64)).status, sim::UsbStatus::Timeout);
    // The 60-byte frame is already queued, yet it must not be handed over before the resume.
    EXPECT_TRUE(BulkInWaits());
    bool ready = false;
    // Installed during the sleep and before Resume, so the flag can be set by the resume and not
    // by the frame delivered earlier.
    dev->onInReady = [&] { ready = true; };
    dev->Resume();
    EXPECT_TRUE(ready) << "waiting IN transfers are offered again";
    Bytes buffer(2048);
    auto r = dev->BulkIn(buffer);
    // Checks that there is a result before looking into it, and stops the test if not, as the next
    // line reads r.
    ASSERT_TRUE(r && r->ok());
    // One frame of 60 bytes and its FCS behind the 10-byte header, and nothing after it.
    EXPECT_EQ(r->transferred, 10u + 64u);
    EXPECT_TRUE(BulkInWaits());
    EXPECT_TRUE(Write(0x070, 1).ok());
}

}  // namespace
