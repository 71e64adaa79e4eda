// Pcap files in and out, the wire between an adapter and a frame source or sink, and two adapters
// joined by one wire.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "DataPathKit.h"
#include "sim/Clock.h"
#include "sim/qen12xx/BulkOut.h"
#include "sim/qen12xx/QenDataPath.h"
#include "sim/qen12xx/QenDevice.h"
#include "sim/wire/Wire.h"

namespace {

using dpkit::Bytes;
using sim::wire::PcapFile;
using sim::wire::Wire;

Bytes FileBytes(const std::string& name) {
    std::ifstream in(std::string(HF2_PCAP_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PcapRoundTrip : public ::testing::TestWithParam<const char*> {};

// The records written back read as the same records; the header fields the reader keeps are the
// file's own.
TEST_P(PcapRoundTrip, RecordsSurviveWriteAndRead) {
    const Bytes raw = FileBytes(GetParam());
    const PcapFile f = sim::wire::ParsePcap(raw);
    ASSERT_FALSE(f.truncated);
    ASSERT_FALSE(f.records.empty());
    EXPECT_EQ(f.linkType, 1u);
    const Bytes written = sim::wire::SerializePcap(f);
    EXPECT_TRUE(std::equal(written.begin() + 24, written.end(), raw.begin() + 24, raw.end()))
        << "records byte for byte as the capture holds them";
    const PcapFile back = sim::wire::ParsePcap(written);
    ASSERT_EQ(back.records.size(), f.records.size());
    for (size_t i = 0; i < f.records.size(); ++i) {
        EXPECT_EQ(back.records[i].bytes, f.records[i].bytes);
        EXPECT_EQ(back.records[i].timeNs, f.records[i].timeNs);
        EXPECT_EQ(back.records[i].originalLength, f.records[i].originalLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, PcapRoundTrip,
                         ::testing::Values("802.1ad_QinQ.pcap", "dns_tcp.pcap", "gso-ipv6.pcap",
                                           "heapoverflow-in_checksum.pcap", "ipv6_invalid_length.pcap"));

// Big-endian and nanosecond files read as the same records; a file cut inside a record keeps the
// whole records before it; anything else is refused.
TEST(PcapFormat, ByteOrdersStampsAndBrokenFiles) {
    const Bytes raw = FileBytes("dns_udp.pcap");
    const PcapFile f = sim::wire::ParsePcap(raw);
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[1].originalLength, 266u) << "the capture's cut (48 of 262144) is kept apart";

    Bytes swapped = raw;
    const auto swap4 = [&](size_t at) { std::reverse(swapped.begin() + at, swapped.begin() + at + 4); };
    for (size_t at : {0, 16, 20}) swap4(at);
    std::reverse(swapped.begin() + 4, swapped.begin() + 6);
    std::reverse(swapped.begin() + 6, swapped.begin() + 8);
    size_t at = 24;
    for (const auto& r : f.records) {
        for (size_t k = 0; k < 16; k += 4) swap4(at + k);
        at += 16 + r.bytes.size();
    }
    const PcapFile s = sim::wire::ParsePcap(swapped);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].bytes, f.records[1].bytes);
    EXPECT_EQ(s.records[1].timeNs, f.records[1].timeNs);

    Bytes nano = raw;
    nano[0] = 0x4D, nano[1] = 0x3C;
    const uint64_t sec = f.records[0].timeNs / 1'000'000'000, usec = f.records[0].timeNs % 1'000'000'000 / 1000;
    EXPECT_EQ(sim::wire::ParsePcap(nano).records[0].timeNs, sec * 1'000'000'000 + usec) << "the fraction read as ns";

    for (size_t cut = 25; cut < raw.size(); cut += 7) {
        const PcapFile c = sim::wire::ParsePcap(std::span(raw).first(cut));
        EXPECT_TRUE(c.truncated || cut == 24 + 16 + 98) << cut;
        EXPECT_EQ(c.records.size(), cut >= 24 + 16 + 98 ? 1u : 0u) << cut;
    }
    EXPECT_THROW(sim::wire::ParsePcap(Bytes(23, 0)), std::runtime_error);
    EXPECT_THROW(sim::wire::ParsePcap(Bytes(64, 0x11)), std::runtime_error);
    EXPECT_THROW(sim::wire::ReadPcap("/nonexistent/none.pcap"), std::runtime_error);
}

// A capture played into one end reaches the sink at the other; what crossed is written as a file
// that reads back as the same frames.
TEST(WireCapture, PlayCollectAndWrite) {
    sim::Clock clock;
    Wire wire(&clock);
    wire.Record();
    sim::wire::FrameCollector sink;
    wire.Attach(Wire::End::B, sink.AsSink());
    const PcapFile in = sim::wire::ReadPcap(std::string(HF2_PCAP_DIR) + "/dns_tcp.pcap");
    EXPECT_EQ(wire.Play(Wire::End::A, in), in.records.size());
    clock.Advance(5);
    wire.Send(Wire::End::B, Bytes(60, 0xAB));
    ASSERT_EQ(sink.frames.size(), in.records.size()) << "a frame sent from B does not come back to B";
    for (size_t i = 0; i < sink.frames.size(); ++i) EXPECT_EQ(sink.frames[i], in.records[i].bytes);

    const auto path = std::filesystem::temp_directory_path() / ("hf2-wire-" + std::to_string(::getpid()) + ".pcap");
    wire.WriteCapture(path);
    const PcapFile out = sim::wire::ReadPcap(path);
    std::filesystem::remove(path);
    ASSERT_EQ(out.records.size(), in.records.size() + 1);
    for (size_t i = 1; i < out.records.size(); ++i) EXPECT_GT(out.records[i].timeNs, out.records[i - 1].timeNs);
    EXPECT_EQ(out.records.back().bytes, Bytes(60, 0xAB));
    EXPECT_EQ(wire.Capture(Wire::End::A).records.size(), in.records.size());
}

// A wire counts every frame and keeps only those that crossed while it recorded: a long run of
// frames costs no memory unless a test asks for them.
TEST(WireCapture, CountsEveryFrameKeepsOnlyThoseRecorded) {
    sim::Clock clock;
    Wire wire(&clock);
    sim::wire::FrameCollector sink;
    wire.Attach(Wire::End::B, sink.AsSink());
    for (uint8_t i = 0; i < 3; ++i) wire.Send(Wire::End::A, Bytes(60, i));
    EXPECT_TRUE(wire.Frames().empty()) << "a wire keeps nothing until asked";
    wire.Record();
    wire.Send(Wire::End::A, Bytes(61, 7));
    wire.Send(Wire::End::B, Bytes(62, 8));
    wire.Record(false);
    wire.Send(Wire::End::A, Bytes(63, 9));
    EXPECT_EQ(wire.Sent(Wire::End::A), 5u);
    EXPECT_EQ(wire.Sent(Wire::End::B), 1u);
    EXPECT_EQ(wire.Frames(), (std::vector<Bytes>{Bytes(61, 7), Bytes(62, 8)}));
    EXPECT_EQ(wire.Capture(Wire::End::B).records.size(), 1u);
    EXPECT_EQ(sink.frames.size(), 5u) << "what is kept does not change what arrives";
}

sim::QenConfig Adapter(const char* id, uint32_t revision) {
    sim::QenConfig c;
    c.id = id;
    c.chipId = 0x1207;
    c.revision = revision;
    return c;
}

struct Pair {
    sim::Clock clock;
    sim::QenDevice a{Adapter("qenA", 5), clock}, b{Adapter("qenB", 27), clock};
    Wire wire{&clock};
    sim::QenDataPath pa{a}, pb{b};
    Pair() {
        wire.Record();
        pa.Connect(wire, Wire::End::A);
        pb.Connect(wire, Wire::End::B);
    }
};

// Two adapters on one wire: what one host writes to bulk-out, the other reads from bulk-in,
// several frames to a transfer, in the layout of its own revision.
TEST(TwoAdapters, BulkOutOfOneIsBulkInOfTheOther) {
    Pair p;
    int ready = 0;
    p.b.onInReady = [&] { ++ready; };
    const auto frames = dpkit::Capture("dns_tcp.pcap");
    Bytes t;
    for (const Bytes& f : frames) sim::qentx::AppendTxFrame(t, sim::qentx::kL4Checksum, 0, 0, f);
    ASSERT_TRUE(p.a.BulkOut(t).ok());
    EXPECT_EQ(ready, static_cast<int>(frames.size()));
    ASSERT_EQ(p.wire.Frames(Wire::End::A).size(), frames.size());

    Bytes buffer(16384, 0xEE);
    const auto r = p.b.BulkIn(buffer);
    ASSERT_TRUE(r && r->ok());
    buffer.resize(r->transferred);
    const auto seen = dpkit::Walk(buffer, sim::RxLengthCountsWordC(27));
    ASSERT_EQ(seen.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        Bytes expected = frames[i];
        expected.resize(std::max<size_t>(expected.size(), 60), 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), seen[i].frame.begin())) << i;
    }
    Bytes more(16384);
    EXPECT_FALSE(p.b.BulkIn(more).has_value()) << "nothing left: the transfer stays pending";

    // A host buffer shorter than the waiting frame gets the frame cut at the transfer's end.
    p.pb.Deliver(dpkit::OnWire(frames[5]));
    Bytes shortBuffer(100);
    const auto cut = p.b.BulkIn(shortBuffer);
    ASSERT_TRUE(cut && cut->ok());
    EXPECT_EQ(cut->transferred, 100u);
    EXPECT_EQ(dpkit::Le32(shortBuffer, 0) & 0x3FFF, frames[5].size() + 4);

    // The other way, into the revision whose length counts word C.
    Bytes back;
    sim::qentx::AppendTxFrame(back, sim::qentx::kInsertTag, 0x2007, 0, frames[0]);
    ASSERT_TRUE(p.b.BulkOut(back).ok());
    Bytes in(2048);
    const auto r2 = p.a.BulkIn(in);
    ASSERT_TRUE(r2 && r2->ok());
    in.resize(r2->transferred);
    const auto got = dpkit::Walk(in, sim::RxLengthCountsWordC(5));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.size(), frames[0].size() + 4);
    EXPECT_EQ(got[0].a & sim::qenrx::kTagStripped, sim::qenrx::kTagStripped);
    EXPECT_EQ(got[0].b, 0x2007u);
}

}  // namespace
