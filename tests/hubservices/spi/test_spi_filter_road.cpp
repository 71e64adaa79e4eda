// A QHB3391, reached through the class filter driver: its firmware goes through the filter-driver
// programming engine on both firmware operations, and its configuration after it into OTP.
#include <gtest/gtest.h>

#include "src/HF2/hubservices/spi/SpiProgramming.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubaccess/VsmProgramBench.h"
#include "tests/hubservices/spi/SpiServiceBench.h"

using namespace hf2test;

namespace {

// Held as a constant because the open and both operations use it directly. The product ID check in
// the test guards it against a reordered bench list.
constexpr uint32_t kQhb3391 = 2;  // its index in the default bench's hub list
const BenchHub kQhb3391Hub{"qhb3391", 0x3391};
const Bytes kBlock = ConfigBlock({{0x11, 0x22, 0x33}});

TEST(SpiFilterRoad, Qhb3391FirmwareGoesThroughTheFilterEngine) {
    const Bytes fw = Firmware(0x4000), next = Firmware(0x3000, 9);
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            WriteFile("fw.bin", fw);
            WriteFile("next.bin", next);
            WriteFile("x.cfg", kBlock);
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            ASSERT_EQ(GetHubInstance()->GetHubRecord(kQhb3391)->wProductId, 0x3391);
            ASSERT_TRUE(s.TlvnUsbOpen(kQhb3391, true, 0));
            // Taken after the open, so the request count below covers only the firmware operation.
            const size_t mark = Mark();
            ASSERT_TRUE(s.program_spi_file("fw.bin", kQhb3391, 15000, false));
            EXPECT_EQ(FlashBytes(kQhb3391Hub, 0, fw.size()), fw);
            EXPECT_EQ(RequestsSince(kQhb3391Hub, "41 60", mark), 0u) << "no hub-controller pass-through";

            // 99 is no index of this hub, so the later comparison with 2 proves that the call
            // filled it in.
            uint32_t final = 99;
            // The result is kept instead of asserted, so the flash is still compared when the
            // configuration step fails.
            const bool ok = s.ProgramSpiWithCfg("next.bin", "x.cfg", kQhb3391, 15000, false, &final);
            EXPECT_EQ(FlashBytes(kQhb3391Hub, 0, next.size()), next);
            EXPECT_TRUE(ok) << s.GetTlvnUsbLastErr(final);
            EXPECT_EQ(final, kQhb3391);
            const auto otp = HubModel(kQhb3391Hub).Otp();
            // The block is expected raw from OTP offset 0, with no counter ahead of it, and only
            // its own length is compared.
            EXPECT_EQ(Bytes(otp.begin(), otp.begin() + static_cast<long>(kBlock.size())), kBlock);
            s.release_all_hubs();
        },
        DefaultBench);
    // The expectations inside the lambda reach this test through the child's result, while the log
    // is checked out here.
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "SPI program success(0)")) << r.log;
}

}  // namespace
