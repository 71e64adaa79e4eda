// The data faults of a hub transfer, on both roads and in both directions: an answer or a write
// short by a share of its bytes, and one byte changed at a chosen place (inverted, one bit, or set
// to a value), the sender's buffer left as it was.
#include "tests/sim/HubDeviceKit.h"

using namespace hubkit;

namespace {

sim::FaultRule Cut(const char* call, sim::ShortOf share) {
    sim::FaultRule r = sim::FailCall(call, 0);
    r.shortOf = share;
    return r;
}
sim::FaultRule Garble(const char* call, sim::BytePlace at, uint8_t mask = 0xFF, int value = -1) {
    sim::FaultRule r = sim::CorruptCall(call, at);
    r.mask = mask;
    r.value = value;
    return r;
}

constexpr sim::BytePlace kFirst{sim::BytePlace::First}, kMiddle{sim::BytePlace::Middle}, kLast{sim::BytePlace::Last},
    kThird{sim::BytePlace::Index, 2}, kPastTheEnd{sim::BytePlace::Index, 9};

struct DataFault {
    const char* name;
    sim::FaultRule rule;  // named for the WinUSB road; the filter road's is "vsm:ioctl"
    size_t moved;         // bytes the transfer moves
    Bytes seen;           // what the reader gets (a read) or the hub holds (a write) of 10 20 30 40 50
};
void PrintTo(const DataFault& c, std::ostream* os) { *os << c.name; }

const Bytes kData = {0x10, 0x20, 0x30, 0x40, 0x50};

const DataFault kDataFaults[] = {
    {.name = "ShortByAll", .rule = Cut("ctl", sim::ShortOf::All), .moved = 0, .seen = {}},
    {.name = "ShortByAllButOne", .rule = Cut("ctl", sim::ShortOf::AllButOne), .moved = 1, .seen = {0x10}},
    {.name = "ShortByHalf", .rule = Cut("ctl", sim::ShortOf::Half), .moved = 2, .seen = {0x10, 0x20}},
    {.name = "ShortByOne", .rule = Cut("ctl", sim::ShortOf::One), .moved = 4, .seen = {0x10, 0x20, 0x30, 0x40}},
    {.name = "ShortTo3Bytes", .rule = sim::ShortCall("ctl", 3), .moved = 3, .seen = {0x10, 0x20, 0x30}},
    {.name = "FirstInverted", .rule = Garble("ctl", kFirst), .moved = 5, .seen = {0xEF, 0x20, 0x30, 0x40, 0x50}},
    {.name = "MiddleInverted", .rule = Garble("ctl", kMiddle), .moved = 5, .seen = {0x10, 0x20, 0xCF, 0x40, 0x50}},
    {.name = "LastInverted", .rule = Garble("ctl", kLast), .moved = 5, .seen = {0x10, 0x20, 0x30, 0x40, 0xAF}},
    {.name = "ThirdOneBit", .rule = Garble("ctl", kThird, 0x01), .moved = 5, .seen = {0x10, 0x20, 0x31, 0x40, 0x50}},
    {.name = "LastSetTo7", .rule = Garble("ctl", kLast, 0xFF, 7), .moved = 5, .seen = {0x10, 0x20, 0x30, 0x40, 0x07}},
    {.name = "PastTheEndIsTheLast",
     .rule = Garble("ctl", kPastTheEnd, 0x80),
     .moved = 5,
     .seen = {0x10, 0x20, 0x30, 0x40, 0xD0}},
};

enum class Road { WinUsb, Filter };
class DataFaults : public HubFixture, public ::testing::WithParamInterface<std::tuple<DataFault, Road, bool>> {
protected:
    sim::FaultRule Rule() const {
        sim::FaultRule r = std::get<0>(GetParam()).rule;
        r.call = std::get<1>(GetParam()) == Road::WinUsb ? "ctl:" + std::string(Read() ? "04" : "03") : "vsm:ioctl";
        return r;
    }
    bool Read() const { return std::get<2>(GetParam()); }
};

TEST_P(DataFaults, ReachTheBytesNamed) {
    const DataFault& c = std::get<0>(GetParam());
    const bool winusb = std::get<1>(GetParam()) == Road::WinUsb;
    Make(Config(2));
    if (Read()) {
        // The hub holds the bytes; the read of them meets the fault.
        ASSERT_TRUE(winusb ? XWrite(0x3000, kData) : WriteRam(40, kData));
        faults.Add(Rule());
        const Result r = winusb ? In(0x04, 0x3000, kData.size()) : VIn(0x03, 40, 0, kData.size());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.transferred, c.moved);
        EXPECT_EQ(r.data, c.seen);
        EXPECT_EQ(winusb ? XRead(0x3000, kData.size()) : ReadRam(40, kData.size()), kData) << "the hub keeps them";
    } else {
        faults.Add(Rule());
        const Result r = winusb ? Out(0x03, 0x3000, kData) : VOut(0x02, 40, 0, kData);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.transferred, c.moved);
        EXPECT_EQ(r.data, kData) << "the sender's buffer stays as it was";
        Bytes held = c.seen;
        held.resize(kData.size(), 0x00);  // a write cut short leaves the rest as it was
        EXPECT_EQ(winusb ? XRead(0x3000, kData.size()) : ReadRam(40, kData.size()), held);
    }
}

INSTANTIATE_TEST_SUITE_P(Hub, DataFaults,
                         ::testing::Combine(::testing::ValuesIn(kDataFaults),
                                            ::testing::Values(Road::WinUsb, Road::Filter), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Road::WinUsb ? "WinUsb" : "Filter") +
                                    (std::get<2>(info.param) ? "Read" : "Write");
                         });

}  // namespace
