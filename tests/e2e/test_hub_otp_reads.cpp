// One faulted read under a hub's OTP programming, as a user meets it: a run that ends 0 leaves the
// area byte for byte as a fault-free run does; one that fails leaves it as it was and says why.
// OTP cannot be erased: a byte burnt from a corrupted read is lost for good.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The transcript's transfers of one fault call (as the bench counts them), in order.
std::vector<std::string> Transfers(const std::string& transcript, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream lines(transcript);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// A block of 1081 bytes: 180 writes of vid 0x1d5c and its end byte.
Bytes LongBlock() {
    Bytes b;
    for (int i = 0; i < 180; ++i) b.insert(b.end(), {0x80, 0x30, 0x00, 0x02, 0x5C, 0x1D});
    b.push_back(0xFF);
    return b;
}

// A 2048-byte area (format 2) that holds LongBlock at 2 with its entry and one counter bit.
Bytes AreaWithLongBlock() {
    Bytes area(2048, 0);
    const Bytes block = LongBlock();
    std::copy(block.begin(), block.end(), area.begin() + 2);
    uint8_t x = 0;
    for (uint8_t c : block) x ^= c;
    const uint8_t entry[8] = {
        'I', 'D', 'X', x, 0x00, 0x02, static_cast<uint8_t>(block.size() >> 8), static_cast<uint8_t>(block.size())};
    std::copy(entry, entry + 8, area.begin() + 2040);
    area[0] = 0x01;
    return area;
}

struct AreaReadCase {
    const char* name;
    const char* model;
    const char* id;
    size_t areaSize;
    bool holdsBlock;                // the area already holds LongBlock
    const char* road;               // the transcript's and the fault's road: "ctl" or "vsm"
    std::vector<std::string> more;  // after "/p v.cfg /id <id>"
    // Whether a transfer line (after "<road> <model> ") reads the area, and whether it writes it.
    std::function<bool(const std::string&)> reads, writes;
};
void PrintTo(const AreaReadCase& c, std::ostream* os) { *os << c.name; }

bool CtlAreaRead(const std::string& setup) { return setup.rfind("C1 01 ", 0) == 0; }
bool CtlAreaWrite(const std::string& setup) { return setup.rfind("41 00 ", 0) == 0; }
bool VsmAreaRead(const std::string& setup) { return setup.rfind("C0 03 02 ", 0) == 0; }
bool VsmAreaWrite(const std::string& setup) {
    return setup.rfind("40 02 00 00 ", 0) == 0 && setup.find(" | 04 ") != std::string::npos;
}

// At most about eight of a road's many reads, the first and the last among them.
std::vector<int> Sample(const std::vector<int>& reads) {
    if (reads.size() <= 16) return reads;
    std::vector<int> out;
    const size_t step = reads.size() / 8;
    for (size_t i = 0; i < reads.size(); i += step) out.push_back(reads[i]);
    if (out.back() != reads.back()) out.push_back(reads.back());
    return out;
}

nlohmann::json Corrupted(const std::string& call, int nth) {
    return {{{"call", call}, {"nth", nth}, {"error", 0}, {"action", "corrupt"}}};
}

class OneCorruptAreaRead : public ::testing::TestWithParam<AreaReadCase> {};

TEST_P(OneCorruptAreaRead, BurnsWhatAFaultFreeRunBurnsOrNothing) {
    const AreaReadCase& c = GetParam();
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    const Bytes before = c.holdsBlock ? AreaWithLongBlock() : Bytes(c.areaSize, 0);
    b.SetOtp(c.model, before);
    std::vector<std::string> args = {"/p", "v.cfg", "/id", c.id};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto clean = b.Run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const Bytes expected = b.Otp(c.model);
    ASSERT_NE(expected, before);

    // Which of the road's transfers read the area before the first write and after it.
    const std::string prefix = std::string(c.road) + " " + c.model + " ";
    const auto transfers = Transfers(b.Transcript(), prefix);
    std::vector<int> readsBefore, readsAfter;
    bool written = false;
    int counted = 0;
    for (const std::string& line : transfers) {
        const std::string setup = line.substr(prefix.size());
        if (c.writes(setup)) written = true;
        // The fault counts the transfers of its call only: on WinUSB those of the read request.
        if (c.road == std::string("vsm") || setup.compare(3, 2, "01") == 0) ++counted;
        if (c.reads(setup)) (written ? readsAfter : readsBefore).push_back(counted);
    }
    ASSERT_FALSE(readsBefore.empty());
    ASSERT_FALSE(readsAfter.empty());

    const std::string call =
        std::string(c.road) == "ctl" ? std::string("ctl:01@") + c.model : std::string("vsm:ioctl@") + c.model;
    // Before the write the two reads of the area differ: nothing is burnt, and the run says why. A
    // read-back the fault garbled is read again: the block went in once, and the run succeeds.
    for (const bool afterWrite : {false, true}) {
        for (int nth : Sample(afterWrite ? readsAfter : readsBefore)) {
            SCOPED_TRACE("area read " + std::to_string(nth) + (afterWrite ? " after" : " before") + " the write");
            b.SetOtp(c.model, before);
            b.json["faults"] = Corrupted(call, nth);
            auto r = b.Run(args);
            EXPECT_EQ(r.exitCode, afterWrite ? 0 : 4) << r.out;
            EXPECT_TRUE(Contains(r.out, afterWrite ? "Device programmed successfully\n"
                                                   : kReadNotTheSameTwice + "Device Program Failed,error 0x0004\n"))
                << r.out;
            EXPECT_EQ(b.Otp(c.model), afterWrite ? expected : before);
        }
    }
    b.json.erase("faults");
}

INSTANTIATE_TEST_SUITE_P(E2e, OneCorruptAreaRead,
                         ::testing::Values(AreaReadCase{.name = "BlankChip2",
                                                        .model = "qhb6398",
                                                        .id = "0",
                                                        .areaSize = 2048,
                                                        .holdsBlock = false,
                                                        .road = "ctl",
                                                        .more = {},
                                                        .reads = CtlAreaRead,
                                                        .writes = CtlAreaWrite},
                                           AreaReadCase{.name = "HoldingABlockChip2",
                                                        .model = "qhb6398",
                                                        .id = "0",
                                                        .areaSize = 2048,
                                                        .holdsBlock = true,
                                                        .road = "ctl",
                                                        .more = {},
                                                        .reads = CtlAreaRead,
                                                        .writes = CtlAreaWrite},
                                           AreaReadCase{.name = "BlankChip4",
                                                        .model = "qhb3198",
                                                        .id = "1",
                                                        .areaSize = 8192,
                                                        .holdsBlock = false,
                                                        .road = "ctl",
                                                        .more = {},
                                                        .reads = CtlAreaRead,
                                                        .writes = CtlAreaWrite},
                                           // The QHB32XX hub behind the filter driver moves its area in 64-byte reads.
                                           AreaReadCase{.name = "FilterRoadChip5",
                                                        .model = "qhb3298",
                                                        .id = "3",
                                                        .areaSize = 8192,
                                                        .holdsBlock = false,
                                                        .road = "vsm",
                                                        .more = {"/iv"},
                                                        .reads = VsmAreaRead,
                                                        .writes = VsmAreaWrite}),
                         hf2test::CaseName());

// ---- The reads that place the block: hub information and area size -------------------------

// The calls of one request of the hub's WinUSB road (as "ctl:<rr>@<model>" counts them) whose setup
// starts with setup.
std::vector<int> CtlCalls(const std::string& transcript, const std::string& model, const std::string& request,
                          const std::string& setup, bool afterFirstAreaWrite) {
    std::vector<int> out;
    int counted = 0;
    bool written = false;
    const std::string prefix = "ctl " + model + " ";
    for (const std::string& line : Transfers(transcript, prefix)) {
        const std::string s = line.substr(prefix.size());
        if (CtlAreaWrite(s)) written = true;
        if (s.compare(3, 2, request) != 0) continue;
        ++counted;
        if (s.rfind(setup, 0) == 0 && (!afterFirstAreaWrite || written)) out.push_back(counted);
    }
    return out;
}

// qhb6396 runs firmware 0x0108: its area keeps 5-byte entries. A corrupted hub information reads
// as another firmware, whose directory would put the new block over the old one.
TEST(HubInformationCorrupt, NeverPicksAnotherDirectoryFormat) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    Bytes before(2048, 0);
    const Bytes block = LongBlock();
    std::copy(block.begin(), block.end(), before.begin() + 2);
    uint8_t x = 0;
    for (uint8_t c : block) x ^= c;
    const uint8_t entry[5] = {x, 0x00, 0x02, static_cast<uint8_t>(block.size() >> 8),
                              static_cast<uint8_t>(block.size())};
    std::copy(entry, entry + 5, before.begin() + 2043);
    before[0] = 0x01;
    b.SetOtp("qhb6396", before);
    const std::vector<std::string> args = {"/p", "v.cfg", "/id", "4"};
    auto clean = b.Run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const Bytes expected = b.Otp("qhb6396");
    // Behind the old block, its entry below the old one.
    const Bytes vid = VidBlock(0x1234);
    ASSERT_TRUE(std::equal(vid.begin(), vid.end(), expected.begin() + 1083));

    const auto calls = CtlCalls(b.Transcript(), "qhb6396", "09", "C1 09 ", false);
    ASSERT_FALSE(calls.empty());
    int refused = 0;
    for (int nth : calls) {
        SCOPED_TRACE("hub information read " + std::to_string(nth));
        b.SetOtp("qhb6396", before);
        b.json["faults"] = Corrupted("ctl:09@qhb6396", nth);
        auto r = b.Run(args);
        if (r.exitCode == 0) {
            EXPECT_EQ(b.Otp("qhb6396"), expected);
            continue;
        }
        ++refused;
        EXPECT_TRUE(Contains(r.out, kReadNotTheSameTwice)) << r.out;
        EXPECT_FALSE(Contains(r.out, "Device programmed successfully")) << r.out;
        EXPECT_EQ(b.Otp("qhb6396"), before);
    }
    // The first read is the one of the open that the programming trusts.
    EXPECT_GT(refused, 0);
}

// The size register read after the write over a block that went in and verified: it is compared
// with the size the block was placed by, and a read that differs is read once more before it
// counts. Two reads that differ from each other leave a size that is not trusted, and the run says
// what is known with a code of its own, so that a line does not program the hub again.
TEST(OtpSizeAfterWrite, UntrustedOverAVerifiedBlockIsNoInvitationToProgramAgain) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    const std::vector<std::string> args = {"/p", "v.cfg", "/id", "0"};
    auto clean = b.Run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const Bytes expected = b.Otp("qhb6398");
    const auto reads = CtlCalls(b.Transcript(), "qhb6398", "04", "C1 04 1C 20 ", true);
    ASSERT_EQ(reads.size(), 1u) << b.Transcript();
    const int nth = reads[0];
    {
        SCOPED_TRACE("the size read after the write corrupted: read again, and it agrees");
        b.SetOtp("qhb6398", Bytes(2048, 0));
        b.json["faults"] = Corrupted("ctl:04@qhb6398", nth);
        auto r = b.Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n")) << r.out;
        EXPECT_EQ(b.Otp("qhb6398"), expected);
    }
    {
        SCOPED_TRACE("the size read after the write corrupted, and its second read failed");
        b.SetOtp("qhb6398", Bytes(2048, 0));
        b.json["faults"] = Corrupted("ctl:04@qhb6398", nth);
        b.json["faults"].push_back({{"call", "ctl:04@qhb6398"}, {"nth", nth + 1}, {"error", 31}});
        auto r = b.Run(args);
        EXPECT_EQ(r.exitCode, 25) << r.out;
        EXPECT_TRUE(
            r.out.ends_with("Programming in progress...\n"
                            "OTP block programmed and verified, but the OTP area size did not read back the "
                            "same twice: the size register is not trusted, do not program this hub again\n"
                            "Device Program Failed,error 0x0019\n"))
            << r.out;
        EXPECT_EQ(b.Otp("qhb6398"), expected);
    }
}

// "/rotp /parse" takes the size as a programming does: a dump cut to a wrongly read size is no
// success.
TEST(OtpDumpSizeCorrupt, IsAFailedReadNotATruncatedDump) {
    HubCommandBench b;
    b.SetOtp("qhb6398", AreaWithLongBlock());
    const std::vector<std::string> args = {"/rotp", "/id", "0", "/parse"};
    auto clean = b.Run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    ASSERT_TRUE(Contains(clean.out, "OTP Memory Read successfully")) << clean.out;
    const auto reads = CtlCalls(b.Transcript(), "qhb6398", "04", "C1 04 1C 20 ", false);
    ASSERT_FALSE(reads.empty());
    for (int nth : reads) {
        SCOPED_TRACE("size read " + std::to_string(nth));
        b.json["faults"] = Corrupted("ctl:04@qhb6398", nth);
        auto r = b.Run(args);
        EXPECT_EQ(r.exitCode, 4) << r.out;
        EXPECT_TRUE(Contains(r.out, kReadNotTheSameTwice + "OTP Memory Read Failed,error 0x0004\n")) << r.out;
        EXPECT_FALSE(Contains(r.out, "OTP Memory Read successfully")) << r.out;
    }
}

}  // namespace
