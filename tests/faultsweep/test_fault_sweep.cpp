// Fault sweeps of the operations that leave lasting bytes: a 64-byte block and a serial number into
// OTP, which cannot be undone, and a 4 KiB firmware image into SPI flash. Every transfer of a clean run is faulted
// once in each way; a run may fail, or leave bytes behind, but never report success over bytes
// that do not verify.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/faultsweep/SweepBench.h"
#include "tests/hubaccess/SpiWriteBench.h"

using namespace hf2test;

namespace {

// 80 30 40 (address), a run of 59 bytes, FF: 64 bytes.
Bytes Block64() {
    Bytes b{0x80, 0x30, 0x40, 59};
    for (uint8_t i = 0; i < 59; ++i) b.push_back(static_cast<uint8_t>(0x11 * (i % 15) + i));
    b.push_back(0xFF);
    return b;
}

// The directory of a 2048-byte area: 8-byte "IDX" entries from the top down. Every entry not marked
// bad (checksum 0xFF) covers a whole block below the directory whose bytes XOR with the checksum to
// 0; true when one of them holds block.
bool AreaHolds(const BenchHub& h, const Bytes& block) {
    const auto otp = HubModel(h).Otp();
    bool found = false;
    size_t slot = otp.size() - 8;
    for (;; slot -= 8) {
        const uint8_t* e = otp.data() + slot;
        if (e[0] != 'I' || e[1] != 'D' || e[2] != 'X') break;
        if (e[3] != 0xFF) {
            const size_t offset = size_t{e[4]} << 8 | e[5], length = size_t{e[6]} << 8 | e[7];
            EXPECT_LE(offset + length, slot) << "entry at " << slot << " reaches into the directory";
            if (offset + length > slot) return false;
            uint8_t x = e[3];
            for (size_t i = 0; i < length; ++i) x ^= otp[offset + i];
            EXPECT_EQ(x, 0) << "entry at " << slot << " does not match its block";
            if (length == block.size() && std::equal(block.begin(), block.end(), otp.begin() + offset)) found = true;
        }
        if (slot < 8) break;
    }
    return found;
}

SweptOperation OtpBlock() {
    SweptOperation op;
    op.hub = kQhb6398;
    op.bench = OtpBench();
    op.prepare = [] { WriteBlockFile("block.cfg", Block64()); };
    op.run = [](uint8_t index) { return GetL3Services().program_file(index, "block.cfg"); };
    op.check = [](uint8_t, bool ok) {
        const bool holds = AreaHolds(kQhb6398, Block64());
        EXPECT_TRUE(holds || !ok) << "success reported, the block is not in the area";
    };
    // The fault is gone: once the hub is back, a clean run programs the block.
    op.afterFault = [](uint8_t index) {
        const uint8_t again = ReopenAfterReset(kQhb6398, index);
        ASSERT_NE(again, 255) << "the hub does not open after the fault";
        EXPECT_TRUE(GetL3Services().program_file(again, "block.cfg"));
        EXPECT_TRUE(AreaHolds(kQhb6398, Block64()));
    };
    return op;
}

// A serial number behind the worked block: the configuration, the serial block, programmed as one.
SweptOperation SerialNumber() {
    SweptOperation op;
    op.hub = kQhb6398;
    op.bench = OtpBench();
    op.prepare = [] { WriteBlockFile("w.cfg", WorkedBlock()); };
    op.run = [](uint8_t index) { return GetL3Services().Program_file_Serial(index, "SN1", "w.cfg"); };
    // What was burnt is what the builder wrote as bConfig.cfg.
    op.check = [](uint8_t, bool ok) {
        const std::string file = Exists("bConfig.cfg") ? ReadText("bConfig.cfg") : "";
        const bool holds = AreaHolds(kQhb6398, Bytes(file.begin(), file.end()));
        EXPECT_TRUE(holds || !ok) << "success reported, the serial block is not in the area";
    };
    op.afterFault = [](uint8_t index) {
        const uint8_t again = ReopenAfterReset(kQhb6398, index);
        ASSERT_NE(again, 255) << "the hub does not open after the fault";
        EXPECT_TRUE(GetL3Services().Program_file_Serial(again, "SN1", "w.cfg"));
        const std::string file = ReadText("bConfig.cfg");
        EXPECT_TRUE(AreaHolds(kQhb6398, Bytes(file.begin(), file.end())));
    };
    return op;
}

constexpr uint32_t kImageSize = 4096;

SweptOperation SpiImage() {
    SweptOperation op;
    op.hub = kQhb6398;
    op.bench = OtpBench();
    op.run = [](uint8_t index) {
        const std::vector<uint8_t> image = TestImage(kImageSize, kSpiVerifyBufferSize);
        return WriteSpiFlashImage(image, GetHubInstance()->GetHubRecord(index), false, kImageSize) == 0;
    };
    op.check = [](uint8_t, bool ok) {
        if (!ok) return;
        const std::vector<uint8_t> image = TestImage(kImageSize);
        auto& flash = HubModel(kQhb6398).Flash();
        flash.FinishPending();
        for (uint32_t i = 0; i < kImageSize; ++i)
            if (flash.Memory()[i] != image[i]) {
                ADD_FAILURE() << "success reported, the flash differs at " << i;
                break;
            }
    };
    return op;
}

// A 64 KiB image with its boot tag: a run that fails must not leave the tag over bytes that are not
// the image's, or the hub boots them.
constexpr uint32_t kBootImageSize = 0x10000;
std::vector<uint8_t> BootImage(size_t buffer = 0) {
    std::vector<uint8_t> image = TestImage(kBootImageSize, buffer);
    std::copy_n("2DFU", 4, image.begin() + 0xFFFA);
    return image;
}

SweptOperation TaggedSpiImage() {
    SweptOperation op;
    op.hub = kQhb6398;
    op.bench = OtpBench();
    op.run = [](uint8_t index) {
        const std::vector<uint8_t> image = BootImage(kSpiVerifyBufferSize);
        return WriteSpiFlashImage(image, GetHubInstance()->GetHubRecord(index), false, kBootImageSize) == 0;
    };
    op.check = [](uint8_t, bool ok) {
        const std::vector<uint8_t> image = BootImage();
        auto& flash = HubModel(kQhb6398).Flash();
        flash.FinishPending();
        const bool whole = std::equal(image.begin(), image.end(), flash.Memory().begin());
        EXPECT_TRUE(whole || !ok) << "success reported, the flash differs";
        const bool tag = std::equal(image.begin() + 0xFFFA, image.begin() + 0xFFFE, flash.Memory().begin() + 0xFFFA);
        EXPECT_TRUE(whole || !tag) << "the boot tag stands over an image that is not whole";
    };
    // The page programs (0x61 with 4 + 256 bytes), one in eight and the last, which holds the tag.
    op.only = [](const Transfer& t) { return t.setup.starts_with("41.61.04.01"); };
    op.stride = 8;
    return op;
}

// The reads of the OTP size register (XDATA 0x201C) while a block is programmed.
SweptOperation OtpBlockSizeReads() {
    SweptOperation op = OtpBlock();
    op.only = [](const Transfer& t) { return t.setup.starts_with("C1.04.1C.20"); };
    return op;
}

constexpr FaultKind kKinds[] = {FaultKind::Error, FaultKind::ErrorZero, FaultKind::Short, FaultKind::Stall,
                                FaultKind::LeaveBus};
constexpr FaultKind kKindsAndCorrupt[] = {FaultKind::Error, FaultKind::ErrorZero, FaultKind::Short,
                                          FaultKind::Stall, FaultKind::LeaveBus,  FaultKind::Corrupt};

class OtpBlockSweep : public ::testing::TestWithParam<FaultKind> {};
TEST_P(OtpBlockSweep, FailsOrVerifiesAndACleanRunProgramsTheBlock) { Sweep(OtpBlock(), GetParam()); }
INSTANTIATE_TEST_SUITE_P(FaultSweep, OtpBlockSweep, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(KindName(info.param)); });

class SerialNumberSweep : public ::testing::TestWithParam<FaultKind> {};
TEST_P(SerialNumberSweep, FailsOrVerifiesAndACleanRunProgramsTheSerial) { Sweep(SerialNumber(), GetParam()); }
INSTANTIATE_TEST_SUITE_P(FaultSweep, SerialNumberSweep, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// The image's 795 transfers in sixteen parts, one test each.
constexpr size_t kSpiParts = 16;
class SpiImageSweep : public ::testing::TestWithParam<std::tuple<FaultKind, size_t>> {};
TEST_P(SpiImageSweep, FailsOrTheFlashVerifies) {
    Sweep(SpiImage(), std::get<0>(GetParam()), std::get<1>(GetParam()), kSpiParts);
}
INSTANTIATE_TEST_SUITE_P(FaultSweep, SpiImageSweep,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::Range<size_t>(0, kSpiParts)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "Part" +
                                    std::to_string(std::get<1>(info.param));
                         });

class OtpSizeReadSweep : public ::testing::TestWithParam<FaultKind> {};
TEST_P(OtpSizeReadSweep, FailsOrTheBlockIsWhereTheHubLooks) { Sweep(OtpBlockSizeReads(), GetParam()); }
INSTANTIATE_TEST_SUITE_P(FaultSweep, OtpSizeReadSweep, ::testing::ValuesIn(kKindsAndCorrupt),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// The sampled page programs of each kind in two parts, one test each.
constexpr size_t kPageParts = 2;
class SpiPageProgramSweep : public ::testing::TestWithParam<std::tuple<FaultKind, size_t>> {};
TEST_P(SpiPageProgramSweep, FailsWithoutBootTagOrTheFlashVerifies) {
    Sweep(TaggedSpiImage(), std::get<0>(GetParam()), std::get<1>(GetParam()), kPageParts);
}
INSTANTIATE_TEST_SUITE_P(FaultSweep, SpiPageProgramSweep,
                         ::testing::Combine(::testing::ValuesIn(kKindsAndCorrupt),
                                            ::testing::Range<size_t>(0, kPageParts)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "Part" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
