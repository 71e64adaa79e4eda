// The control device as hf2main reaches it: opened by name through the user-mode platform, every
// request carried as a buffered I/O request to the driver running on the machine's kernel.
#include "tests/driver/ControlDeviceKit.h"

namespace {

using namespace controltest;

TEST(ControlDevice, TheDefaultBenchListsItsAdapterAndAnswersItsRegisters) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();

    Reply bitmap = Send(h, Block(LAN_CMD_ADAPTER_BITMAP, 7));
    ASSERT_TRUE(bitmap.ok) << bitmap.error;
    EXPECT_EQ(bitmap.returned, 28u);
    EXPECT_EQ(bitmap.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(bitmap.Data32(0), 1u);
    EXPECT_EQ(bitmap.Data32(4), 0u);
    EXPECT_EQ(bitmap.Data32(8), 0u);

    Reply chip = Send(h, Block(LAN_CMD_REG_READ, 0, 0x000));
    ASSERT_TRUE(chip.ok) << chip.error;
    EXPECT_EQ(chip.returned, 20u);
    EXPECT_EQ(chip.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(chip.Data32() >> 16, 0x1207u);

    Reply phy = Send(h, Block(LAN_CMD_PHY_READ, 0, 2));
    ASSERT_TRUE(phy.ok);
    EXPECT_EQ(phy.returned, 18u);
    EXPECT_EQ(phy.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(phy.Data32(), 0x0370u) << std::hex << phy.Data32();  // register 2 of the bench PHY identity
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

}  // namespace

namespace {

using namespace controltest;

// The program's own machine has no kernel until the device is first wanted: the open loads the
// driver image the program names, starts the bench's adapters and reaches the device; the end of
// the process halts them and unloads the driver before the bench is saved.
TEST(ControlDevice, TheProgramsKernelStartsTheDriverWhenTheDeviceIsFirstOpened) {
    hf2test::TempDir dir;
    WriteBench(dir.path() + "/bench", {});
    const auto result = hf2test::RunInChild(
        [] {
            sim::kernel::SetDriverImage(QEN_DRIVER_PATH);
            ASSERT_FALSE(sim::kernel::HasCurrent());
            HANDLE h = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
            const Reply version = Send(h, Block(LAN_CMD_DRIVER_VERSION));
            ASSERT_TRUE(version.ok) << version.error;
            EXPECT_EQ(version.returned, 32u);
            EXPECT_EQ(version.Data32(0), 3u);
            EXPECT_EQ(version.Data32(4), 5u);
            EXPECT_EQ(version.Data32(8), 3u);
            EXPECT_EQ(version.Data32(12), 0u);
            EXPECT_TRUE(CloseHandle(h));
            EXPECT_TRUE(sim::kernel::Current().Violations().empty());
        },
        "", [&](sim::Machine& m) { sim::LoadBench(dir.path() + "/bench", m); });
    HF2_EXPECT_CHILD_PASSES(result);
}

// Without a driver image (a program built without the driver) there is no such device.
TEST(ControlDevice, WithoutTheDriverThereIsNoDevice) {
    const auto result = hf2test::RunInChild([] {
        HANDLE h = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    });
    HF2_EXPECT_CHILD_PASSES(result);
}

}  // namespace
