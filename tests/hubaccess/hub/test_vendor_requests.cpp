// Vendor requests to an open hub controller, checked against the hub model and the transcript.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/HceBench.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Runs body on hub 0, opened over WinUSB, of a machine with one hub of the given configuration.
ChildResult OnOpenHub(const sim::HubConfig& config, const std::function<void(CHubClassVirtual&)>& body) {
    // The second lambda puts the hub on the machine, the first runs on that machine. A failed
    // ASSERT leaves the lambda before body is called, so body can count on exactly one hub, open
    // at index 0. The caller has to check the returned child result, since failures inside body
    // show up there.
    return RunWithLog(
               [&] {
                   CHubClassVirtual* hubs = GetHubInstance();
                   HubRecord* table = nullptr;
                   ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
                   ASSERT_TRUE(hubs->TlvnUsbOpen(0));
                   body(*hubs);
               },
               [&](sim::Machine& m) { AddHceHub(m, config); })
        .child;
}

// The setup bytes (and data) of the last transfer, as the transcript shows them.
std::string LastTransfer() {
    // The search starts at index 4, behind the road and its space, and so finds the space that
    // ends the hub's id. In "ctl hub C1 04" that is index 7, and the result starts at "C1".
    const std::string& l = LastLine();
    return l.substr(l.find(' ', 4) + 1);
}

// One operation and the transfer it must put on the wire. The operations are generic lambdas, so
// the table needs no parameter type, and std::function fixes it to CHubClassVirtual&.
struct WireCase {
    const char* name;
    std::function<void(CHubClassVirtual&)> op;
    const char* line;  // the start of the last transcript line after "ctl hub "
};
// GoogleTest finds this overload by argument lookup and shows the row's name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }
class RequestWire : public ::testing::TestWithParam<WireCase> {};

// The operation's own result is not looked at, only its last transfer. The comparison is by
// prefix: a row can stop after the eight setup bytes when the data or the outcome does not matter,
// and transfers sent earlier by the same operation are ignored.
TEST_P(RequestWire, SendsTheSetupAndDataOfTheTable) {
    const WireCase c = GetParam();
    auto config = HceHubConfig("QHB6398", 2);
    config.bootFromSpi = false;
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(config, [&](CHubClassVirtual& hubs) {
        c.op(hubs);
        EXPECT_EQ(LastTransfer().rfind(c.line, 0), 0u) << LastLine();
    }));
}

// Shared by the rows as source and destination. The leading values 1 to 6 are what the write rows
// expect behind the bar, for instance "01 02" for a length of 2.
uint8_t g_buf[256] = {1, 2, 3, 4, 5, 6};

// The eight setup bytes are request type, request, then value, index and length, each low byte
// first: XDataRead of 2 bytes at 0x1234 gives C1 04, 34 12, 00 00, 02 00. The data of
// VendorWriteDword goes high byte first instead, 11 22 33 44. The bridge rows carry the address
// shifted left by one with the read flag in bit 0, so 0x50 becomes A0 for a write and A1 for a
// read. SpiSend puts its last argument into the value, SpiResponse into the length.
INSTANTIATE_TEST_SUITE_P(
    VendorRequests, RequestWire,
    ::testing::Values(
        WireCase{"XDataRead", [](auto& h) { h.XDataRead(0, 0x1234, g_buf, 2, nullptr); }, "C1 04 34 12 00 00 02 00"},
        WireCase{"XDataWrite", [](auto& h) { h.XDataWrite(0, 0x3000, g_buf, 2, nullptr); },
                 "41 03 00 30 00 00 02 00 | 01 02 -> ok 2"},
        WireCase{"HubInfo", [](auto& h) { h.GetHubInfo(h.GetHubRecord(0), nullptr); }, "C1 09 00 00 00 00 06 00"},
        WireCase{"Request8", [](auto& h) { h.SendRequest8(0, 0x55AA); }, "41 08 AA 55 00 00 00 00"},
        WireCase{"Command", [](auto& h) { h.VendorCommand(h.GetHubRecord(0), 0x0A, 3, 7); }, "41 0A 03 00 07 00 00 00"},
        WireCase{"Dword", [](auto& h) { h.VendorWriteDword(h.GetHubRecord(0), 0x11223344); },
                 "41 63 00 00 00 00 04 00 | 11 22 33 44"},
        WireCase{"DataWrite", [](auto& h) { h.VendorDataWrite(h.GetHubRecord(0), 9, g_buf, 3, 0x0102); },
                 "41 64 02 01 00 00 03 00 | 01 02 03"},
        WireCase{"SpiEnter", [](auto& h) { h.SetSpiPassThru(h.GetHubRecord(0), true); }, "41 60 00 00 00 00 00 00"},
        WireCase{"SpiLeave", [](auto& h) { h.SetSpiPassThru(h.GetHubRecord(0), false); }, "41 62 00 00 00 00 00 00"},
        WireCase{"SpiSend", [](auto& h) { h.SpiPassThruTransfer(h.GetHubRecord(0), false, g_buf, 2, 5); },
                 "41 61 05 00 00 00 02 00 | 01 02"},
        WireCase{"SpiResponse", [](auto& h) { h.SpiPassThruTransfer(h.GetHubRecord(0), true, g_buf, 2, 5); },
                 "C1 04 10 4A 00 00 05 00"},
        WireCase{"Six", [](auto& h) { h.VendorWrite6(0, g_buf); }, "41 40 00 00 00 00 06 00 | 01 02 03 04 05 06"},
        WireCase{"BridgeOn", [](auto& h) { h.BridgeEnable(0, 1); }, "41 70 00 00 00 00 00 00"},
        WireCase{"BridgeOff", [](auto& h) { h.BridgeEnable(0, 0); }, "41 73 00 00 00 00 00 00"},
        WireCase{"BridgeConfigure", [](auto& h) { h.BridgeConfigure(0, 0x0021); }, "41 74 21 00 00 00 00 00"},
        WireCase{"BridgeWrite", [](auto& h) { h.BridgeTransfer(0, 0, 0x50, g_buf, 2, nullptr); },
                 "41 71 A0 03 00 00 02 00 | 01 02"},
        WireCase{"BridgeRead", [](auto& h) { h.BridgeTransfer(0, 1, 0x50, g_buf, 2, nullptr); },
                 "C1 72 A1 07 00 00 02 00"},
        WireCase{"BridgeEx", [](auto& h) { h.BridgeTransferEx(0, 1, g_buf, 1, 0x10, 1, 1, 1); },
                 "C1 72 21 07 00 00 01 00"},
        WireCase{"Control", [](auto& h) { h.VendorControlTransfer(0, 0xC0, g_buf, 0x09, 1, 2, 6); },
                 "C0 09 01 00 02 00 06 00"}),
    hf2test::CaseName());

// 150 bytes make two full chunks and a rest: 64 + 64 + 22, which the length fields show as 40 00,
// 40 00 and 16 00.
TEST(VendorRequests, ChunkedWriteSendsChunksOf64) {
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig("QHB6398", 2), [](CHubClassVirtual& hubs) {
        std::vector<uint8_t> data(150, 0x5A);
        // Opening the hub may already have left lines in the transcript, so the checks count from
        // here and not from zero.
        const size_t before = sim::Current().transcript.lines.size();
        EXPECT_EQ(hubs.ChunkedVendorWrite(0, data.data(), 150), 0u);
        const auto& lines = sim::Current().transcript.lines;
        ASSERT_EQ(lines.size(), before + 3);
        EXPECT_TRUE(Contains(lines[before], "41 41 00 00 00 00 40 00"));
        EXPECT_TRUE(Contains(lines[before + 1], "41 41 00 00 00 00 40 00"));
        EXPECT_TRUE(Contains(lines[before + 2], "41 41 00 00 00 00 16 00"));
        // A chunk that fails makes the whole write fail, with a code of its own in place of the
        // system's error 31.
        sim::Current().faults.Add(sim::FailCall("ctl:41", 31));
        EXPECT_EQ(hubs.ChunkedVendorWrite(0, data.data(), 150), HUB_ERR_CHUNK_FAILED);
    }));
}

// Chip type 4 with configuration format 1 up to firmware 275 sends the bridge address in seven bits
// beside a fixed 0x02; every other hub sends it shifted beside the flags.
TEST(VendorRequests, BridgeAddressingFollowsChipTypeFormatAndFirmware) {
    struct Row {
        uint8_t chipType;
        uint16_t firmware;
        uint8_t configFormat;
        bool sevenBits;
    };
    // The first row meets all three conditions, and each row after it breaks exactly one: firmware
    // 276, format 0, chip type 5, chip type 2. A condition dropped from the choice therefore fails
    // its own row.
    for (const Row& c : {Row{.chipType = 4, .firmware = 275, .configFormat = 1, .sevenBits = true},
                         Row{.chipType = 4, .firmware = 276, .configFormat = 1, .sevenBits = false},
                         Row{.chipType = 4, .firmware = 275, .configFormat = 0, .sevenBits = false},
                         Row{.chipType = 5, .firmware = 275, .configFormat = 1, .sevenBits = false},
                         Row{.chipType = 2, .firmware = 275, .configFormat = 1, .sevenBits = false}}) {
        auto config = HceHubConfig(c.chipType == 5 ? "QHB3261" : c.chipType == 2 ? "QHB6398" : "", c.chipType);
        config.info.firmware = c.firmware;
        config.info.configFormat = c.configFormat;
        config.bootFromSpi = false;
        const auto reads = [&](CHubClassVirtual& hubs) {
            hubs.BridgeTransfer(0, 1, 0x50, g_buf, 2, nullptr);
            // Both lines read address 0x50. The seven-bit form keeps the address in place and adds
            // the read flag, 0x50 | 1 = 0x51, with 0x02 as the high byte. The other form shifts
            // first, 0x50 << 1 | 1 = 0xA1, with 0x07 as the high byte.
            const char* read = c.sevenBits ? "C1 72 51 02 00 00 02 00" : "C1 72 A1 07 00 00 02 00";
            EXPECT_EQ(LastTransfer().rfind(read, 0), 0u) << LastLine();
            // Seven bits cannot carry address 0x80: that read is refused before anything is sent.
            const size_t before = sim::Current().transcript.lines.size();
            const uint32_t code = hubs.BridgeTransfer(0, 1, 0x80, g_buf, 2, nullptr);
            // Comparing the two truth values checks both directions: the seven-bit hub must refuse
            // with this code, and the others must not. The transcript check below works the same
            // way, so on the other hubs the read has to reach the wire.
            EXPECT_EQ(code == HUB_ERR_OUT_OF_RANGE, c.sevenBits);
            EXPECT_EQ(sim::Current().transcript.lines.size() == before, c.sevenBits);
        };
        // A failed row would fail the children of the rows after it too: the first one ends the test.
        const ChildResult child = OnOpenHub(config, reads);
        ASSERT_EQ(child.status, 0) << child.out << "chip type " << int(c.chipType) << ", firmware " << c.firmware
                                   << ", format " << int(c.configFormat);
    }
}

// The bridge configure request is the chip type's: 0x74 on chip type 2, 0x70 on chip types 4 and 5.
TEST(VendorRequests, BridgeConfigureSendsTheRequestOfTheChipType) {
    struct Row {
        const char* part;
        uint8_t chipType;
        const char* line;
    };
    // The argument 0x0021 appears as 21 00 in the value field of each row, so the request byte is
    // the one thing that differs between the chip types.
    for (const Row& c : {Row{"QHB6398", 2, "41 74 21 00 00 00 00 00"}, Row{"", 4, "41 70 21 00 00 00 00 00"},
                         Row{"QHB3261", 5, "41 70 21 00 00 00 00 00"}}) {
        auto config = HceHubConfig(c.part, c.chipType);
        config.bootFromSpi = false;
        const ChildResult child = OnOpenHub(config, [&](CHubClassVirtual& hubs) {
            EXPECT_EQ(hubs.BridgeConfigure(0, 0x0021), HUB_SUCCESS);
            EXPECT_EQ(LastTransfer().rfind(c.line, 0), 0u) << LastLine();
        });
        ASSERT_EQ(child.status, 0) << child.out << "chip type " << int(c.chipType);
    }
}

// The hub is open and answers, so each refusal comes from the checks on the arguments or the chip
// type. One count at the end covers all four calls: a single transfer from any of them would raise
// it.
TEST(VendorRequests, RangeErrorsSendNothing) {
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig("QHB6398", 2), [](CHubClassVirtual& hubs) {
        const size_t before = sim::Current().transcript.lines.size();
        std::vector<uint8_t> big(600);
        // The buffer holds 600 bytes, more than the 513 asked for, so the call stays within its
        // memory even if the length check were gone.
        EXPECT_EQ(hubs.BridgeTransfer(0, 0, 0x50, big.data(), 513, nullptr), HUB_ERR_OUT_OF_RANGE);
        EXPECT_EQ(hubs.BridgeTransferEx(0, 1, big.data(), 513, 0x50, 0, 0, 0), HUB_ERR_OUT_OF_RANGE);
        // The first byte would be at 0xFFFF and the second at 0x10000, which no longer fits a
        // 16-bit address.
        EXPECT_FALSE(hubs.XDataRead(0, 0xFFFF, big.data(), 2, nullptr));
        EXPECT_EQ(hubs.Device_Read_Code_Memory(0, 0, big.data(), 16, nullptr), HUB_ERR_UNSUPPORTED);  // chip type 2
        EXPECT_EQ(sim::Current().transcript.lines.size(), before);
    }));
}

TEST(VendorRequests, XdataGoesToTheModelAndFailuresAreFailures) {
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig("QHB6398", 2), [](CHubClassVirtual& hubs) {
        const uint8_t out[3] = {0xA1, 0xB2, 0xC3};
        uint32_t n = 0;
        ASSERT_TRUE(hubs.XDataWrite(0, 0x5000, out, 3, &n));
        EXPECT_EQ(n, 3u);
        // Looks into the model directly. A write and a read that were wrong in the same way would
        // still agree with each other in the comparison below.
        EXPECT_EQ(Model().Xdata()[0x5001], 0xB2);
        uint8_t in[3] = {};
        ASSERT_TRUE(hubs.XDataRead(0, 0x5000, in, 3, &n));
        EXPECT_EQ(std::vector<uint8_t>(in, in + 3), std::vector<uint8_t>(out, out + 3));

        // The fault to arm, and the system error the failed read must leave in m_dwLastOsError.
        struct Fault {
            sim::FaultRule rule;
            uint32_t osError;
        };
        // Three ways to fail. An error of 31 is kept as it is. A failure that reports error 0 must
        // still return false, though the kept error looks like success. A read that brings 1 of
        // its 3 bytes is no failure for the system, so the operation supplies ERROR_GEN_FAILURE
        // itself.
        for (const Fault& f : {Fault{sim::FailCall("ctl:04", 31), 31}, Fault{sim::FailCall("ctl:04", 0), 0},
                               Fault{sim::ShortCall("ctl:04", 1), ERROR_GEN_FAILURE}}) {
            // Removes what is left of the rule before, so that each read meets only the fault of
            // its own row.
            sim::Current().faults.Clear();
            sim::Current().faults.Add(f.rule);
            EXPECT_FALSE(hubs.XDataRead(0, 0x5000, in, 3, &n));
            EXPECT_EQ(hubs.m_dwLastOsError, f.osError);
        }
        // The rule names request 0x03, the XDATA write. Again error 0 must not be taken for
        // success.
        sim::Current().faults.Add(sim::FailCall("ctl:03", 0));
        EXPECT_FALSE(hubs.XDataWrite(0, 0x5000, out, 3, &n));
        // A write the device took only part of is no success either.
        sim::Current().faults.Clear();
        sim::Current().faults.Add(sim::ShortCall("ctl:03", 1));
        EXPECT_FALSE(hubs.XDataWrite(0, 0x5000, out, 3, &n));
        EXPECT_EQ(hubs.m_dwLastOsError, static_cast<uint32_t>(ERROR_GEN_FAILURE));
        sim::Current().faults.Clear();
        // The OTP write has request 0x00. Only 10 of the 64 bytes are taken, and the operation
        // answers with HUB_ERR_OS.
        sim::Current().faults.Add(sim::ShortCall("ctl:00", 10));
        std::vector<uint8_t> otp(64, 0x01);
        EXPECT_EQ(hubs.OtpWrite(0, 0, otp.data(), 64, &n), HUB_ERR_OS);
    }));
}

// OTP range checks by chip type: offset, length, expected code.
// Where XDATA is a memory space, the selection before the access is no part of the access's own
// error: a refused selection leaves no system error (a read's marks the hub not open), a failed
// access its own.
TEST(VendorRequests, XdataInASpaceKeepsOnlyTheErrorOfItsOwnTransfer) {
    // On this hub an XDATA access sends two transfers: the selection of the space with request
    // 0x0A, then the access with 0x04 or 0x03. The first write and read run without a fault and
    // show that the pair works before the rows break one half at a time.
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig("QHB3198", 4, 3), [](CHubClassVirtual& hubs) {
        const uint8_t out[2] = {0x5A, 0xA5};
        uint8_t in[2] = {};
        uint32_t n = 0;
        ASSERT_TRUE(hubs.XDataWrite(0, 0x5000, out, 2, &n));
        ASSERT_TRUE(hubs.XDataRead(0, 0x5000, in, 2, &n));
        EXPECT_EQ(in[1], 0xA5);
        // A value that differs from the codes under test, so that a field left alone can be told
        // from one that was set to 0.
        constexpr uint32_t kUntouched = 0xABCD;
        struct Case {
            const char* what;
            const char* call;
            bool write;
            uint32_t osError;
            uint32_t lastError;
        };
        // The fault carries error 31 in all four rows, yet the two selection rows expect a system
        // error of 0: the 31 belongs to the selection and must not be passed off as the access's
        // own. Only the refused selection before a read changes the record's last error.
        for (const Case& c :
             {Case{.what = "selection before a read",
             .call = "ctl:0a",
             .write = false,
             .osError = 0,
             .lastError = HUB_ERR_DEVICE_NOT_OPEN},
              Case{.what = "selection before a write",
              .call = "ctl:0a",
              .write = true,
              .osError = 0,
              .lastError = kUntouched},
              Case{.what = "the read", .call = "ctl:04", .write = false, .osError = 31, .lastError = kUntouched},
              Case{.what = "the write", .call = "ctl:03", .write = true, .osError = 31, .lastError = kUntouched}}) {
            sim::Current().faults.Clear();
            sim::Current().faults.Add(sim::FailCall(c.call, 31));
            HubRecord* r = hubs.GetHubRecord(0);
            // Set again for each row, because the first row leaves HUB_ERR_DEVICE_NOT_OPEN here.
            r->dwLastError = kUntouched;
            EXPECT_FALSE(c.write ? hubs.XDataWrite(0, 0x5000, out, 2, &n) : hubs.XDataRead(0, 0x5000, in, 2, &n))
                << c.what;
            EXPECT_EQ(hubs.m_dwLastOsError, c.osError) << c.what;
            EXPECT_EQ(r->dwLastError, c.lastError) << c.what;
        }
    }));
}

// One request on the OTP area of a chip type: direction, range, and the code the operation must
// return.
struct OtpCase {
    const char* name;
    uint8_t chipType;
    bool write;
    uint16_t offset, length;
    uint32_t code;
};
void PrintTo(const OtpCase& c, std::ostream* os) { *os << c.name; }
class OtpRange : public ::testing::TestWithParam<OtpCase> {};

TEST_P(OtpRange, ChecksTheAreaBeforeAnyTransfer) {
    const OtpCase c = GetParam();
    auto config = HceHubConfig(c.chipType == 5 ? "QHB3261" : c.chipType == 2 ? "QHB6398" : "", c.chipType);
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(config, [&](CHubClassVirtual& hubs) {
        // Larger than the longest request of the table, 8192 bytes, so an accepted length stays
        // inside the buffer.
        std::vector<uint8_t> buf(9000, 0);
        const size_t before = sim::Current().transcript.lines.size();
        uint32_t n = 0;
        const uint32_t code = c.write ? hubs.OtpWrite(0, c.offset, buf.data(), c.length, &n)
                                      : hubs.OtpRead(0, c.offset, buf.data(), c.length, &n);
        EXPECT_EQ(code, c.code);
        // The rule of no transfer holds for refused ranges only; an accepted read has to use the
        // wire.
        if (code == HUB_ERR_OUT_OF_RANGE) {
            EXPECT_EQ(sim::Current().transcript.lines.size(), before);
        }
    }));
}

// The rows stand on both sides of each limit. Chip type 2 has 2048 bytes: 0 + 2048 is accepted,
// 2000 + 100 = 2100 is refused, and so is a length of 0. Chip type 5 has 8192 bytes: offset 8191
// with one byte is the last valid read, offset 8192 is outside, and 4096 + 8192 = 12288 runs past
// the end. Chip type 3 has no area, so even one byte at offset 0 is refused.
INSTANTIATE_TEST_SUITE_P(
    VendorRequests, OtpRange,
    ::testing::Values(
        OtpCase{.name = "Chip2PastEnd", .chipType = 2, .write = false, .offset = 2000, .length = 100, .code = 2},
        OtpCase{.name = "Chip2Whole", .chipType = 2, .write = false, .offset = 0, .length = 2048, .code = 0},
        OtpCase{.name = "Chip2Empty", .chipType = 2, .write = false, .offset = 0, .length = 0, .code = 2},
        OtpCase{
            .name = "Chip2WriteOffsetOutside", .chipType = 2, .write = true, .offset = 4000, .length = 10, .code = 2},
        OtpCase{.name = "Chip5WritePastEnd", .chipType = 5, .write = true, .offset = 4096, .length = 8192, .code = 2},
        OtpCase{.name = "Chip5LastByte", .chipType = 5, .write = false, .offset = 8191, .length = 1, .code = 0},
        OtpCase{.name = "Chip5PastArea", .chipType = 5, .write = false, .offset = 8192, .length = 1, .code = 2},
        OtpCase{.name = "Chip3NoArea", .chipType = 3, .write = false, .offset = 0, .length = 1, .code = 2}),
    hf2test::CaseName());

TEST(VendorRequests, OtpReadsInChunksAndWritesKeepTheOneTimeRule) {
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig("QHB6398", 2), [](CHubClassVirtual& hubs) {
        std::vector<uint8_t> data(2048);
        // The pattern repeats after 256 bytes, so the two halves of 1024 bytes are alike. That the
        // chunks were read from different places is shown by the offsets in the transcript below.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        uint32_t n = 0;
        ASSERT_EQ(hubs.OtpWrite(0, 0, data.data(), 2048, &n), 0u);
        EXPECT_EQ(std::vector<uint8_t>(Model().Otp().begin(), Model().Otp().end()), data);
        const size_t before = sim::Current().transcript.lines.size();
        std::vector<uint8_t> back(2048);
        ASSERT_EQ(hubs.OtpRead(0, 0, back.data(), 2048, &n), 0u);
        EXPECT_EQ(back, data);
        const auto& lines = sim::Current().transcript.lines;
        // 2048 bytes are read in two chunks of 1024, 0x0400. The low byte comes first, so the
        // length reads 00 04 in both lines, and the second line has the same 00 04 as its offset.
        ASSERT_EQ(lines.size(), before + 2);
        EXPECT_TRUE(Contains(lines[before], "C1 01 00 00 00 00 00 04"));
        EXPECT_TRUE(Contains(lines[before + 1], "C1 01 00 04 00 00 00 04"));

        sim::Current().faults.Add(sim::FailCall("ctl:01", 31));
        EXPECT_EQ(hubs.OtpRead(0, 0, back.data(), 16, &n), HUB_ERR_OS);
        // The same failed read gives a different code when the system reports no error:
        // HUB_ERR_UNSUPPORTED here, HUB_ERR_OS for the 31 above.
        sim::Current().faults.Add(sim::FailCall("ctl:01", 0));
        EXPECT_EQ(hubs.OtpRead(0, 0, back.data(), 16, &n), HUB_ERR_UNSUPPORTED);
        // Comes last, since the record can no longer reach its controller afterwards.
        hubs.GetHubRecord(0)->hWinUsb = nullptr;
        EXPECT_EQ(hubs.OtpRead(0, 0, back.data(), 16, &n), HUB_ERR_DEVICE_NOT_OPEN);
    }));
}

TEST(VendorRequests, OtpPatchSurroundsTheReadOnChipType4) {
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig("QHB3198", 4, 3), [](CHubClassVirtual& hubs) {
        // Both start values are planted in the model itself, which adds nothing to the transcript
        // that is searched below.
        Model().Xdata()[0x411D] = 0x00;
        Model().Internal()[0xB8] = 0x01;
        std::vector<uint8_t> buf(16);
        uint32_t n = 0;
        const size_t before = sim::Current().transcript.lines.size();
        ASSERT_EQ(hubs.OtpRead(0, 0, buf.data(), 16, &n), 0u);
        std::string all;
        for (size_t i = before; i < sim::Current().transcript.lines.size(); ++i)
            all += sim::Current().transcript.lines[i] + "\n";
        EXPECT_NE(all.find("41 05 FA 8D 00 00 00 00"), std::string::npos) << all;
        // The order matters: the request with value 0x8DFA has to go out ahead of the OTP read.
        EXPECT_LT(all.find("41 05 FA 8D"), all.find("C1 01 00 00")) << all;
        // Started as 0x01: after the read bit 1 is set as well and bit 0 is kept.
        EXPECT_EQ(Model().Internal()[0xB8], 0x03);
    }));
}

// The part serves twice: it configures the hub of the model, and it is the name GetSkuName has to
// return for it.
struct SkuCase {
    const char* part;
    uint8_t chipType, variant;
};
void PrintTo(const SkuCase& c, std::ostream* os) { *os << c.part; }
class SkuName : public ::testing::TestWithParam<SkuCase> {};

TEST_P(SkuName, ReadsThePartFromItsRegisters) {
    const SkuCase c = GetParam();
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig(c.part, c.chipType, c.variant), [&](CHubClassVirtual& hubs) {
        std::string part;
        ASSERT_TRUE(hubs.GetSkuName(0, part));
        EXPECT_EQ(part, c.part);
    }));
}

INSTANTIATE_TEST_SUITE_P(VendorRequests, SkuName,
                         ::testing::Values(SkuCase{"QHB6390", 2, 0}, SkuCase{"QHB6396", 2, 0}, SkuCase{"QHB6397", 2, 0},
                                           SkuCase{"QHB6398", 2, 0}, SkuCase{"QHB6399", 2, 0},
                                           SkuCase{"QHB6398-7030", 2, 0}, SkuCase{"QHB28408", 2, 0},
                                           SkuCase{"QHB8308", 2, 0}, SkuCase{"QHB8376", 2, 0},
                                           SkuCase{"QHB8479-7010", 2, 0}, SkuCase{"QHB9269", 2, 0},
                                           SkuCase{"QHB9479", 2, 0}, SkuCase{"QHB3198", 4, 3}, SkuCase{"QHB3504", 5, 0},
                                           SkuCase{"QHB3261", 5, 0}, SkuCase{"QHB3264", 5, 0}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so QHB6398-7030 has to become QHB6398_7030.
                             std::string n = info.param.part;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

TEST(VendorRequests, SkuNameOfChipType5KeepsSpiFlagWhenBit7IsClear) {
    auto config = HceHubConfig("", 5);
    // 0x11 has bit 7 clear, and the name stops at "QHB3". The 0x91 written further down is the
    // same value with bit 7 set, which completes the name to "QHB3504".
    config.registers[0x4130] = 0x11;
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(config, [](CHubClassVirtual& hubs) {
        // 7 is neither of the values 0 and 1 a flag would get, so finding it again proves that the
        // first call left the field alone.
        hubs.GetHubRecord(0)->bSpiSupported = 7;
        std::string part;
        ASSERT_TRUE(hubs.GetSkuName(0, part));
        EXPECT_EQ(part, "QHB3");
        EXPECT_EQ(hubs.GetHubRecord(0)->bSpiSupported, 7);
        // Changed while the hub stays open: the second call must read the register again and not
        // answer from the first result.
        Model().Xdata()[0x4130] = 0x91;
        ASSERT_TRUE(hubs.GetSkuName(0, part));
        EXPECT_EQ(part, "QHB3504");
        EXPECT_EQ(hubs.GetHubRecord(0)->bSpiSupported, 1);
    }));
}

TEST(VendorRequests, ResetHubLeavesTheBusAndComesBackOnTheClock) {
    HF2_EXPECT_CHILD_PASSES(OnOpenHub(HceHubConfig("QHB6398", 2), [](CHubClassVirtual& hubs) {
        HubRecord* r = hubs.GetHubRecord(0);
        // Enumerating and opening are the only steps taken before, so the test enters the family
        // in the record by hand.
        r->dwFamily = HUB_FAMILY_QHB6390;
        const size_t before = sim::Current().transcript.lines.size();
        EXPECT_EQ(hubs.ResetHub(0), 0u);
        std::string all;
        for (size_t i = before; i < sim::Current().transcript.lines.size(); ++i)
            all += sim::Current().transcript.lines[i] + "\n";
        size_t at = 0;
        // Each search starts at the position of the match before it, so the writes must appear in
        // this order: 0x3C00, 0x3C04, 0x3C08, 0x3C0C, and at the end 0x40 to 0x080A. Other
        // transfers may lie between them.
        for (const char* w :
             {"41 03 00 3C", "41 03 04 3C", "41 03 08 3C", "41 03 0C 3C", "41 03 0A 08 00 00 01 00 | 40"}) {
            const size_t p = all.find(w, at);
            ASSERT_NE(p, std::string::npos) << w << "\n" << all;
            at = p;
        }
        EXPECT_FALSE(Model().ControllerPresent());
        uint8_t b = 0;
        EXPECT_FALSE(hubs.XDataRead(0, 0x3000, &b, 1, nullptr));
        // With the controller gone, a second reset cannot send its writes and reports a system
        // error.
        EXPECT_EQ(hubs.ResetHub(0), HUB_ERR_OS);
        // Moves the machine's clock past the hub's absence; without this wait the controller would
        // still be missing.
        Sleep(1600);
        EXPECT_TRUE(Model().ControllerPresent());
        // The hub came back as a new device: it is found again before its controller opens.
        HubRecord* table = nullptr;
        ASSERT_EQ(hubs.EnumerateHubs(&table), 1u);
        ASSERT_TRUE(hubs.TlvnUsbOpen(0));
        EXPECT_TRUE(hubs.XDataRead(0, 0x3000, &b, 1, nullptr));
    }));
}

}  // namespace
