// The model's statistics counters and their wraps, its receive filter on frames from the wire
// (through the data path), and the link events a test scripts.
#include "sim/qen12xx/QenDataPath.h"
#include "tests/sim/qen12xx/QenKit.h"

namespace {

using qenkit::Bytes;

// Exercises the adapter model's counters, receive filter and link interrupts, partly through its
// registers and partly by direct calls on the device. The fixture supplies 60-byte frames and
// loads filter table words through the data port; the tests then ask for a verdict, count a frame
// or read the interrupt status. Register and table contents persist within a test, so each filter
// check depends on the writes before it.
constexpr uint16_t kIntStatus = 0x00C, kRxFilter = 0x0B0, kAddrFilterHi = 0x400, kAddrFilterLo = 0x404,
                   kDpSelect = 0x024, kDpCommand = 0x028, kDpAddress = 0x02C, kDpData = 0x030;

class QenCounters : public qenkit::QenFixture {
protected:
    // Builds destination, a fixed source address, an optional VLAN tag and the EtherType, then
    // pads with zeros to 60 bytes, the amount by which byte counters move per frame. A vlan of 0
    // means untagged; 100 adds 81 00 00 64.
    Bytes Frame(Bytes destination, uint16_t vlan = 0) {
        Bytes f = destination;
        f.insert(f.end(), {0x02, 0, 0, 0, 0, 9});
        if (vlan) f.insert(f.end(), {0x81, 0x00, uint8_t(vlan >> 8), uint8_t(vlan)});
        f.insert(f.end(), {0x08, 0x00});
        f.resize(60, 0);
        return f;
    }
    // Stores one 32-bit word of the table that holds the VLAN bits and, from word 128 on, the
    // multicast hash bits. The command goes last because it acts on the address and data already
    // set.
    void DataPort(uint32_t index, uint32_t value) {
        Write(kDpSelect, 1);
        Write(kDpAddress, index);
        Write(kDpData, value);
        Write(kDpCommand, 1);
    }
    uint32_t Statistic(size_t index) const { return dev->Statistics()[index]; }
};

TEST_F(QenCounters, FrameCountersWrapAtTwentyBitsAndByteCountersAtThirtyTwo) {
    sim::QenConfig c = Config();
    c.statistics[10] = (1u << 20) - 1;  // received good unicast frames
    c.statistics[7] = 0xFFFFFFC4u;      // their bytes: 60 short of the wrap
    Make(c);
    // Both wraps happen on this one frame: 0xFFFFF + 1 leaves 0 in 20 bits, and 0xFFFFFFC4 + 60
    // leaves 0 in 32.
    dev->CountFrame(true, Frame({0x02, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Statistic(10), 0u);
    EXPECT_EQ(Statistic(7), 0u);
    dev->CountFrame(true, Frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    dev->CountFrame(false, Frame({0x01, 0, 0x5E, 0, 0, 1}));
    EXPECT_EQ(Statistic(11), 1u) << "broadcast";
    EXPECT_EQ(Statistic(8), 60u);
    EXPECT_EQ(Statistic(36), 1u) << "transmitted multicast";
    Write(qenkit::kHwConfig, 0x1);  // a soft reset: the counters start over
    EXPECT_EQ(Statistic(11), 0u);
    EXPECT_EQ(Statistic(10), (1u << 20) - 1) << "from the bench's values";
}

TEST_F(QenCounters, ReceiveFilterOnFramesFromTheWire) {
    Make();
    // The path refers to the device, so it is made after Make and would not survive a second one.
    sim::QenDataPath path(*dev);
    // The low register takes the first four address bytes, lowest first; the high one takes the
    // last two, plus bit 31 to mark the entry valid.
    Write(kAddrFilterLo, 0x03020102);
    Write(kAddrFilterHi, 0x80000504u);
    const Bytes own = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05}, other = {0x02, 0x01, 0x02, 0x03, 0x04, 0x06},
                all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    EXPECT_TRUE(dev->FilterAccepts(Frame(other))) << "before the filter is programmed everything passes";

    Write(kRxFilter, 0x2);
    EXPECT_TRUE(dev->FilterAccepts(Frame(own)));
    EXPECT_FALSE(dev->FilterAccepts(Frame(other)));
    EXPECT_FALSE(dev->FilterAccepts(Frame(all)));
    EXPECT_FALSE(dev->FilterAccepts(Frame(group)));
    Write(kRxFilter, 0x2 | 0x400 | 0x8);
    EXPECT_TRUE(dev->FilterAccepts(Frame(all)));
    EXPECT_FALSE(dev->FilterAccepts(Frame(group))) << "its hash bit is clear";
    // Hash index 255 is bit 31 of word 7 (255 = 7 * 32 + 31), and the hash words start at 128.
    DataPort(128 + 7, 0x80000000u);  // index 255
    EXPECT_TRUE(dev->FilterAccepts(Frame(group)));
    Write(kRxFilter, 0x2 | 0x200);
    EXPECT_TRUE(dev->FilterAccepts(Frame({0x01, 0x00, 0x5E, 0x7F, 0x00, 0x09}))) << "all multicast";
    Write(kRxFilter, 0x2 | 0x60);
    // 100 = 3 * 32 + 4, hence word 3, bit 4. VLAN 101 would be bit 5, which stays clear.
    DataPort(3, 1u << 4);  // VLAN 100
    EXPECT_TRUE(dev->FilterAccepts(Frame(own, 100)));
    EXPECT_FALSE(dev->FilterAccepts(Frame(own, 101)));
    // This also drops the VLAN filter bits, so a foreign address on the unlisted VLAN 101 gets
    // through.
    Write(kRxFilter, 0x700);
    EXPECT_TRUE(dev->FilterAccepts(Frame(other, 101)));

    Write(kRxFilter, 0x2);
    path.Deliver(Frame(other));
    path.Deliver(Frame(own));
    EXPECT_EQ(Statistic(10), 1u) << "only the frame that passed is counted";
}

// Directed frames pass by the perfect filter's entry 0 alone: the station address registers do not
// let a frame in, nor does an entry without its valid bit.
TEST_F(QenCounters, DirectedFramesPassByThePerfectFilter) {
    Make();
    const Bytes station = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05}, entry = {0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    Write(qenkit::kMacLo, 0x03020102);
    Write(qenkit::kMacHi, 0x0504);
    Write(kRxFilter, 0x2 | 0x400);
    EXPECT_FALSE(dev->FilterAccepts(Frame(station))) << "no entry programmed";
    Write(kAddrFilterLo, 0x0C0B0A02);
    Write(kAddrFilterHi, 0x0E0D);
    EXPECT_FALSE(dev->FilterAccepts(Frame(entry))) << "an entry without its valid bit";
    Write(kAddrFilterHi, 0x80000E0Du);
    EXPECT_TRUE(dev->FilterAccepts(Frame(entry)));
    EXPECT_FALSE(dev->FilterAccepts(Frame(station)));
    // The entry is still valid here; without bit 0x2 it is no longer consulted.
    Write(kRxFilter, 0x400);
    EXPECT_FALSE(dev->FilterAccepts(Frame(entry))) << "directed frames off";
    Write(kRxFilter, 0x700);
    EXPECT_TRUE(dev->FilterAccepts(Frame(station))) << "promiscuous";
}

TEST_F(QenCounters, CableEventsRaiseThePhyInterrupt) {
    Make();
    std::vector<uint8_t> buffer(4);
    EXPECT_FALSE(dev->InterruptIn(buffer).has_value()) << "nothing to report";
    dev->CableOut();
    EXPECT_FALSE(dev->Config().partner.present);
    auto r = dev->InterruptIn(buffer);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->transferred, 4u);
    // The top byte is widened first because shifting a promoted int by 24 could reach its sign
    // bit.
    const uint32_t status = buffer[0] | buffer[1] << 8 | buffer[2] << 16 | uint32_t(buffer[3]) << 24;
    EXPECT_EQ(status & sim::QenDevice::kIntPhy, sim::QenDevice::kIntPhy);
    EXPECT_EQ(Read(kIntStatus) & sim::QenDevice::kIntPhy, sim::QenDevice::kIntPhy);
    // Reading the interrupt endpoint left the status set, so it is cleared here; otherwise the
    // last check could pass on the old event instead of the partner change.
    Write(kIntStatus, sim::QenDevice::kIntPhy);
    EXPECT_EQ(Read(kIntStatus), 0u) << "written back to clear";
    // A copy of the current partner, so that only its presence and abilities change.
    sim::QenLinkPartner fast = dev->Config().partner;
    fast.present = true;
    fast.abilities = 0x0C;
    dev->ChangePartner(fast);
    EXPECT_EQ(dev->Config().partner.abilities, 0x0C);
    EXPECT_TRUE(dev->InterruptIn(buffer).has_value());
}

}  // namespace
