// The filter road on the default bench's QHB3391 hub: an OTP block and an SPI page programmed
// through the access object read back through it, and the filter must be on the hub's stack.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/hubaccess/VsmBench.h"

using namespace hf2test;

namespace {

TEST(VsmBench, ProgramsAnOtpBlockAndAnSpiPageAndReadsBothBack) {
    TempDir bench;
    auto r = RunInChild(
        [] {
            OpenVsm o;
            ASSERT_EQ(o.opened, 0);
            uint8_t info[6] = {};
            ASSERT_EQ(o.vsm.GetInfo(info), 6);
            EXPECT_EQ(info[3], 2) << "chip type";

            const uint8_t block[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
            ASSERT_EQ(o.vsm.ProgramOtpFromRam(sim::HubDevice::kOtpWindow, block, sizeof block), 0);
            std::vector<uint8_t> otp(2048, 0xEE);
            ASSERT_EQ(o.vsm.ReadOtpToRam(0, otp.data(), 2048), 2048);
            EXPECT_TRUE(std::equal(std::begin(block), std::end(block), otp.begin()));
            EXPECT_TRUE(std::all_of(otp.begin() + sizeof block, otp.end(), [](uint8_t b) { return b == 0; }));

            uint8_t page[256];
            std::iota(std::begin(page), std::end(page), uint8_t{0});
            ASSERT_EQ(o.vsm.PageProgram(0x001000, page, sizeof page), 0);
            uint8_t back[256] = {};
            ASSERT_EQ(o.vsm.FastRead(0x001000, back, sizeof back), 0);
            EXPECT_EQ(std::vector<uint8_t>(back, back + 256), std::vector<uint8_t>(page, page + 256));
            EXPECT_EQ(o.vsm.Close(), 0);

            // Both stay in the hub: a second object on the same path sees them, and so does the model.
            OpenVsm again;
            ASSERT_EQ(again.opened, 0);
            uint8_t otpByte[8] = {};
            EXPECT_TRUE(again.vsm.ReadOtp(0, otpByte, 8));
            EXPECT_EQ(std::vector<uint8_t>(otpByte, otpByte + 8), std::vector<uint8_t>(block, block + 8));
            EXPECT_EQ(VsmModel().Flash().Memory()[0x10FF], 0xFF);
            EXPECT_EQ(VsmModel().Flash().Memory()[0x1080], 0x80);
        },
        "", [&](sim::Machine& m) { LoadVsmBench(bench.path(), m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

// Where the filter is not on the hub's stack the hub driver alone answers, and it does not know
// the request; the per-device install needs the service as well.
TEST(VsmBench, TheFilterAnswersOnlyWhereItIsInstalledForTheHub) {
    const struct {
        FilterInstall install;
        int32_t result;  // of GetInfo
    } cases[] = {
        {FilterInstall::ClassWide, 6},
        {FilterInstall::ForPid, 6},
        {FilterInstall::None, static_cast<int32_t>(0x80070001)},
        {FilterInstall::ServiceOnly, static_cast<int32_t>(0x80070001)},
    };
    TempDir bench;
    for (const auto& c : cases) {
        auto r = RunInChild(
            [&] {
                OpenVsm o;
                ASSERT_EQ(o.opened, 0) << "the hub's own device opens with or without the filter";
                uint8_t info[6] = {};
                EXPECT_EQ(o.vsm.GetInfo(info), c.result);
                EXPECT_EQ(VsmLines().size(), c.result == 6 ? 1u : 0u);
            },
            "", [&](sim::Machine& m) { LoadVsmBench(bench.path(), m, c.install); });
        HF2_EXPECT_CHILD_PASSES(r) << static_cast<int>(c.install);
    }
}

TEST(VsmBench, OpenFailsForAPathWithoutDeviceAndOperationsOnAClosedObjectFail) {
    TempDir bench;
    auto r = RunInChild(
        [] {
            CVsmAccessImpl vsm;
            EXPECT_EQ(vsm.Open("\\\\.\\NoSuchHub"), -1);
            EXPECT_FALSE(vsm.IsOpen());
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
            uint8_t info[6];
            EXPECT_EQ(vsm.GetInfo(info), VSM_E_NOT_OPEN);
            EXPECT_EQ(vsm.Open(nullptr), -1);
            // Deleting an open object releases its device.
            auto* open = new CVsmAccessImpl;
            ASSERT_EQ(open->Open(HubDevicePath(sim::Current(), kVsmHub).c_str()), 0);
            IVsmAccess* base = open;
            delete base;
        },
        "", [&](sim::Machine& m) { LoadVsmBench(bench.path(), m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
