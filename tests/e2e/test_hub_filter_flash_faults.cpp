// A QHB3391 whose firmware runs from its flash, programmed over the filter driver: "/p vo.cfg" merges
// the block into the tagged image at 0xF01E, "/pspi" writes a whole image. With one fault on the
// way, a success leaves the flash as the fault-free run does, and a failure leaves it as it was or
// without the boot tag: the hub never boots an image that did not read back whole. And a QHB3391
// that runs from its ROM takes the block into its OTP: no byte the block does not hold is burnt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/BenchCalls.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace filter_flash_faults {

const Bytes kTag = {'2', 'D', 'F', 'U'};

Bytes Firmware(uint32_t seed) {
    Bytes fw(0x10000);
    for (auto& b : fw) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    std::copy(kTag.begin(), kTag.end(), fw.begin() + 0xFFFA);
    return fw;
}

Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// qhb3391 running the firmware of fw.bin from its flash; vo.cfg a block of the filter road's format.
class FilterFlash : public ::testing::Test {
protected:
    void SetUp() override {
        b.AddBytes("fw.bin", Firmware(0x2545F491));
        b.AddBytes("new.bin", Firmware(0x9E3779B9));
        b.AddBytes("vo.cfg", {'C', 'F', 'G', 'B', 1, 0x01, 0x00, 0x05, 0x34, 0x12});
        auto r = b.Run({"/pspi", "fw.bin", "/id", "2", "/iv"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        before = b.Memory("qhb3391.spi.bin");
        ASSERT_GE(before.size(), 0x10000u);
    }
    // The command once without a fault: where its transfers fall and what it leaves.
    void FaultFree(const std::vector<std::string>& command) {
        const auto r = b.Run(command);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        transcript = b.Transcript();
        faultFree = b.Memory("qhb3391.spi.bin");
        std::ofstream(b.File("bench/qhb3391.spi.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    }
    // The answer to the SPI read whose block went out at transfer request: the first RAM read
    // from the block's result offset after it.
    int AnswerTo(int request) const {
        for (int k = 1;; ++k) {
            const int n = NthFilterTransfer(transcript, "qhb3391", "qhb3391 C0 03 0C 00 00 00 ", k);
            if (n == 0 || n > request) return n;
        }
    }
    // The filter transfer whose line holds text, faulted.
    nlohmann::json At(const std::string& text, nlohmann::json fault) {
        const int nth = NthFilterTransfer(transcript, "qhb3391", text);
        EXPECT_GT(nth, 0) << text;
        fault["call"] = "vsm:ioctl@qhb3391";
        fault["nth"] = nth;
        return nlohmann::json::array({fault});
    }
    // The page's step retried whole (a write that failed, with a reason or without, or moved less
    // is no write done) and the run the fault-free run's; or a failure, said, over a flash that
    // holds no boot tag. Never a success over an image that is not the fault-free run's.
    void ExpectFaultFreeOrNoTag(const RunResult& r) {
        if (r.exitCode == 0) {
            EXPECT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
            EXPECT_EQ(b.Memory("qhb3391.spi.bin"), faultFree) << "a success over an image that did not read back";
            return;
        }
        ExpectNoTagAfterFailure(r);
    }
    // A failure, said, over a flash that holds no boot tag.
    void ExpectNoTagAfterFailure(const RunResult& r) {
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_FALSE(Contains(r.out, "Device programmed successfully")) << r.out;
        EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x")) << r.out;
        const Bytes after = b.Memory("qhb3391.spi.bin");
        ASSERT_GE(after.size(), 0x10000u);
        EXPECT_NE(Slice(after, 0xFFFA, 4), kTag) << "the hub would boot an image that did not read back";
        EXPECT_TRUE(Contains(b.Log(), "the block of the boot tag was erased")) << b.Log();
    }

    const std::vector<std::string> kMerge = {"/p", "vo.cfg", "/id", "2", "/iv"};
    HubCommandBench b;
    Bytes before, faultFree;
    std::string transcript;
};

// The RAM write that carries a page of the image (here the page at 0x1000) to the hub goes wrong:
// the page programmed is not the image's.
struct PageFault {
    const char* name;
    nlohmann::json fault;
};
void PrintTo(const PageFault& c, std::ostream* os) { *os << c.name; }
const PageFault kPageFaults[] = {
    {"FailsWithoutAReason", {{"error", 0}}},
    {"MovesPartOfThePage", {{"error", 0}, {"short", 100}}},
};
constexpr const char* kPageAt1000 = "| 00 04 02 00 10 00 ";

class FilterFlashPageFault : public FilterFlash, public ::testing::WithParamInterface<PageFault> {};

TEST_P(FilterFlashPageFault, TheMergeLeavesNoBootTagOverAnImageThatDidNotReadBack) {
    FaultFree(kMerge);
    b.json["faults"] = At(kPageAt1000, GetParam().fault);
    ExpectFaultFreeOrNoTag(b.Run(kMerge));
}

TEST_P(FilterFlashPageFault, AnImageLeavesNoBootTagWhenItDidNotReadBack) {
    const std::vector<std::string> command = {"/pspi", "new.bin", "/id", "2", "/iv"};
    FaultFree(command);
    EXPECT_EQ(Slice(faultFree, 0, 0x10000), Firmware(0x9E3779B9));
    b.json["faults"] = At(kPageAt1000, GetParam().fault);
    ExpectFaultFreeOrNoTag(b.Run(command));
}

INSTANTIATE_TEST_SUITE_P(E2e, FilterFlashPageFault, ::testing::ValuesIn(kPageFaults), hf2test::CaseName());

// The hub leaves the bus for good at the erase of the image's second sector, a third of the way
// through, or at its last sector: the block of the boot tag cannot be erased after the failure,
// so the tag's sector must have been the first erased.
TEST_F(FilterFlash, AHubGoneInTheEraseLeavesNoOldTagOverAnotherImage) {
    const std::vector<std::string> command = {"/pspi", "new.bin", "/id", "2", "/iv"};
    FaultFree(command);
    b.json["hubs"]["qhb3391"]["resetDelayMs"] = 3600000;  // it does not come back in this run
    for (const char* erase : {"| 00 04 D7 00 10 00 ", "| 00 04 D7 00 50 00 ", "| 00 04 D7 00 E0 00 "}) {
        SCOPED_TRACE(erase);
        b.json["faults"] = At(erase, {{"action", "leave-bus"}});
        const RunResult r = b.Run(command);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x")) << r.out;
        const Bytes after = b.Memory("qhb3391.spi.bin");
        ASSERT_GE(after.size(), 0x10000u);
        EXPECT_NE(Slice(after, 0xFFFA, 4), kTag) << "the hub would boot the old image's tag over another image";
        std::ofstream(b.File("bench/qhb3391.spi.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    }
}

// The read-back's chunk at 0x8000 answered with its first byte inverted once: read once more, it
// is the image, and the merge is the fault-free run's.
TEST_F(FilterFlash, AReadBackAnsweredWrongOnceIsReadAgain) {
    FaultFree(kMerge);
    // The request of the chunk's last read, the read-back's (the merge's reads of it come before),
    // and its answer.
    int nth = 0;
    for (int k = 1; NthFilterTransfer(transcript, "qhb3391", "| 01 05 0B 00 80 00 ", k) > 0; ++k)
        nth = NthFilterTransfer(transcript, "qhb3391", "| 01 05 0B 00 80 00 ", k);
    ASSERT_GT(AnswerTo(nth), 0) << transcript;
    b.json["faults"] = nlohmann::json::array(
        {{{"call", "vsm:ioctl@qhb3391"}, {"nth", AnswerTo(nth)}, {"error", 0}, {"action", "corrupt"}}});
    const RunResult r = b.Run(kMerge);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
    EXPECT_EQ(b.Memory("qhb3391.spi.bin"), faultFree);
}

// The merge's read of the image (the chunk at 0x000) answered with its first byte inverted: the
// image is read twice before anything is erased, the two reads differ, and the flash keeps its
// image whole. Whatever the chunk, nothing is programmed from one answer.
class FilterFlashMergeRead : public FilterFlash {};

TEST_F(FilterFlashMergeRead, AnAnswerReadWrongProgramsNothing) {
    FaultFree(kMerge);
    for (const char* chunk : {"| 01 05 0B 00 00 00 ", "| 01 05 0B 00 80 00 ", "| 01 05 0B 00 FC 00 "}) {
        const int answer = AnswerTo(NthFilterTransfer(transcript, "qhb3391", chunk));
        ASSERT_GT(answer, 0) << chunk;
        b.json["faults"] = nlohmann::json::array(
            {{{"call", "vsm:ioctl@qhb3391"}, {"nth", answer}, {"error", 0}, {"action", "corrupt"}}});
        const RunResult r = b.Run(kMerge);
        EXPECT_NE(r.exitCode, 0) << chunk << r.out;
        EXPECT_TRUE(Contains(r.out, "did not read the same twice: nothing was programmed")) << chunk << r.out;
        EXPECT_FALSE(Contains(r.out, "Device programmed successfully")) << chunk << r.out;
        EXPECT_EQ(b.Memory("qhb3391.spi.bin"), before) << chunk;
    }
    // The fault gone, the merge is the fault-free run's.
    b.json.erase("faults");
    EXPECT_EQ(b.Run(kMerge).exitCode, 0);
    EXPECT_EQ(b.Memory("qhb3391.spi.bin"), faultFree);
}

// ---- The OTP of a QHB3391 that runs from its ROM -------------------------------------------------

// The hub burns the block from its RAM up to the last byte that is not zero, so the zeros cleared
// in front of it must be zeros: a byte of the clear garbled on its way is found before the burn
// (the clear is read back and made again). A success leaves the area as the fault-free run does,
// and a failure leaves it as it was.
TEST(FilterOtpRamClear, AByteGarbledInTheClearIsNeverBurnt) {
    HubCommandBench b;
    b.AddBytes("vo.cfg", {'C', 'F', 'G', 'B', 1, 0x01, 0x00, 0x05, 0x34, 0x12});
    const std::vector<std::string> command = {"/p", "vo.cfg", "/id", "2", "/iv"};
    b.Run({"/l"});
    const Bytes before = b.Otp("qhb3391");
    ASSERT_EQ(b.Run(command).exitCode, 0);
    const Bytes faultFree = b.Otp("qhb3391");
    // The RAM write of 2048 zeros at offset 0.
    const int nth = NthFilterTransfer(b.Transcript(), "qhb3391", "40 02 00 00 00 00 00 08 |");
    ASSERT_GT(nth, 0) << b.Transcript();
    for (const char* at : {"first", "middle", "last"}) {
        SCOPED_TRACE(at);
        if (before.empty())
            std::filesystem::remove(b.File("bench/qhb3391.otp.bin"));
        else
            b.SetOtp("qhb3391", before);
        b.json["faults"] = {{{"call", "vsm:ioctl@qhb3391"}, {"nth", nth}, {"action", "corrupt"}, {"at", at}}};
        const RunResult r = b.Run(command);
        if (r.exitCode == 0) {
            EXPECT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
            EXPECT_EQ(b.Otp("qhb3391"), faultFree) << r.out;
        } else {
            EXPECT_EQ(b.Otp("qhb3391"), before) << r.out;
        }
    }
}

}  // namespace filter_flash_faults
