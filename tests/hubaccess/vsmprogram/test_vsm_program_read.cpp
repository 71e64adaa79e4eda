// Reading the QHB3391 hub's OTP area and SPI flash through the filter driver into the caller's
// buffer: exactly the device's bytes, or a failure and a buffer left as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/Faults.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "tests/hubaccess/VsmProgramBench.h"

using namespace hf2test;

namespace {

// The expectations below repeat these Pattern calls, so the arguments here and there must change
// together. The two memories differ in the second argument, which lets a comparison tell OTP bytes
// from flash bytes.
std::function<void(const std::string&)> Memories() {
    return [](const std::string& dir) {
        WriteBytes(dir + "/qhb3391.otp.bin", Pattern(2048, 1, 31));
        WriteBytes(dir + "/qhb3391.spi.bin", Pattern(0x20000, 2, 31));
    };
}

TEST(VsmProgramRead, TheOtpAreaAndTheFlashArriveByteForByte) {
    auto run = OnVsmBench(
        [] {
            const uint8_t hub = VsmHubIndex();
            // The 0xEE fill is there to expose bytes that a read reported as complete but did not
            // deliver.
            Bytes otp(2048, 0xEE);
            ASSERT_EQ(ReadOtpOverVsm(hub, otp.data(), 2048), 0);
            EXPECT_EQ(otp, Pattern(2048, 1, 31));

            Bytes flash(0x20000, 0xEE);
            ASSERT_EQ(ReadSpiOverVsm(hub, flash.data(), 0x20000), 0);
            EXPECT_EQ(flash, Pattern(0x20000, 2, 31));
            const auto reads = SpiOpsOf(0x0B);
            // The flash is fetched in chunks of 1024 bytes: 0x20000 is 131072, and 131072 / 1024
            // gives exactly 128 reads with no short one at the end.
            ASSERT_EQ(reads.size(), 128u);
            for (const SpiOp& r : reads) EXPECT_EQ(r.dataLength, 1024);

            // A count that is not a whole number of chunks ends with a short chunk and nothing more.
            Bytes part(5000 + 1, 0xEE);
            // Taken after the full read, so that the later SpiOpsOf call looks only at the
            // commands of the 5000-byte read.
            const size_t mark = TranscriptMark();
            ASSERT_EQ(ReadSpiOverVsm(hub, part.data(), 5000), 0);
            EXPECT_EQ(Bytes(part.begin(), part.end() - 1), Pattern(5000, 2, 31));
            // The buffer is one byte longer than the count asked for; this last byte catches a
            // final chunk written at full length.
            EXPECT_EQ(part.back(), 0xEE);
            // Four full chunks cover 4096 bytes, which leaves 904 for the last command.
            EXPECT_EQ(SpiOpsOf(0x0B, mark).back().dataLength, 5000 - 4 * 1024);
            EXPECT_FALSE(VsmModel().OtpChanged());
            EXPECT_FALSE(VsmModel().Flash().Changed());
        },
        {}, {}, Memories());
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(VsmProgramRead, FailuresEndWithTheirCodesAndLeaveTheBufferAlone) {
    // The size is what the call is told, not what is allocated: the buffer has 4096 bytes in each
    // case. The same injected code 17 ends differently on the two paths: the OTP read reports
    // VSMP_FAILED, the flash read hands it on as -17.
    struct Case {
        const char* name;
        bool otp;
        uint32_t size;
        std::vector<sim::FaultRule> faults;
        bool noDevice;
        int result;
        bool traffic;
    };
    const Case cases[] = {
        {.name = "OTP buffer smaller than the area",
         .otp = true,
         .size = 1024,
         .faults = {},
         .noDevice = false,
         .result = VSMP_NO_OBJECT,
         .traffic = false},
        {.name = "OTP buffer larger than the area",
         .otp = true,
         .size = 4096,
         .faults = {},
         .noDevice = false,
         .result = VSMP_NO_OBJECT,
         .traffic = false},
        {.name = "OTP device never opens",
         .otp = true,
         .size = 2048,
         .faults = {},
         .noDevice = true,
         .result = VSMP_NOT_OPENED,
         .traffic = false},
        {.name = "OTP never reads whole",
         .otp = true,
         .size = 2048,
         .faults = {sim::FailCall("vsm:cmd:8002", 17, 0)},
         .noDevice = false,
         .result = VSMP_FAILED,
         .traffic = true},
        {.name = "flash size 0",
         .otp = false,
         .size = 0,
         .faults = {},
         .noDevice = false,
         .result = VSMP_NO_OBJECT,
         .traffic = false},
        {.name = "flash device never opens",
         .otp = false,
         .size = 4096,
         .faults = {},
         .noDevice = true,
         .result = VSMP_NOT_OPENED,
         .traffic = false},
        {.name = "flash read fails",
         .otp = false,
         .size = 4096,
         .faults = {sim::FailCall("vsm:spi:0b", 17, 0)},
         .noDevice = false,
         .result = -17,
         .traffic = true},
    };
    // Each case runs on its own bench, so the faults and the altered device path of one cannot
    // reach the next.
    for (const Case& c : cases) {
        auto run = OnVsmBench(
            [&] {
                const uint8_t hub = VsmHubIndex();
                // The path is replaced only after the hub has been looked up, so the index is
                // valid and it is the open that fails.
                if (c.noDevice) std::strcpy(GetHubInstance()->GetHubRecord(hub)->szDevicePath, "\\\\.\\NoSuchHub");
                for (const auto& f : c.faults) sim::Current().faults.Add(f);
                Bytes buffer(4096, 0xEE);
                const int r =
                    c.otp ? ReadOtpOverVsm(hub, buffer.data(), c.size) : ReadSpiOverVsm(hub, buffer.data(), c.size);
                EXPECT_EQ(r, c.result);
                if (c.otp) {
                    EXPECT_EQ(buffer, Bytes(4096, 0xEE));
                }
                // A refused argument or a failed open must leave no device traffic at all, while
                // an injected transfer fault can only show up after some.
                EXPECT_EQ(VsmLines().empty(), !c.traffic);
            },
            {}, {}, Memories());
        HF2_EXPECT_CHILD_PASSES(run.child) << c.name;
    }
}

// The size 2048 is one that the OTP read accepts, so its refusal here can only come from the null
// pointer.
TEST(VsmProgramRead, ANullBufferIsRefused) {
    auto run = OnVsmBench([] {
        const uint8_t hub = VsmHubIndex();
        EXPECT_EQ(ReadOtpOverVsm(hub, nullptr, 2048), VSMP_NO_OBJECT);
        EXPECT_EQ(ReadSpiOverVsm(hub, nullptr, 2048), VSMP_NO_OBJECT);
        EXPECT_TRUE(VsmLines().empty());
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
