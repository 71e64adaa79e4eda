// The control device as hf2main reaches it: opened by name through the user-mode platform, every
// request carried as a buffered I/O request to the driver running on the machine's kernel.
#include "tests/driver/ControlDeviceKit.h"
#include "tests/support/Checks.h"

namespace {

using namespace controltest;

TEST(ControlDevice, TheDefaultBenchListsItsAdapterAndAnswersItsRegisters) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();

    // The bench has one adapter, in slot 0, yet a request with index 7 succeeds: the bitmap
    // describes all the slots, so it does not depend on the index naming an adapter. A register
    // read with an empty index fails, as the version cases show.
    Reply bitmap = Send(h, Block(LAN_CMD_ADAPTER_BITMAP, 7));
    ASSERT_TRUE(bitmap.ok) << bitmap.error;
    // A 16-byte header and three 32-bit words, one bit for each of 96 slots.
    EXPECT_EQ(bitmap.returned, 28u);
    EXPECT_EQ(bitmap.Status(), LAN_STATUS_SUCCESS);
    // Bit 0 stands for slot 0, the bench's one adapter; the other two words must be empty.
    EXPECT_EQ(bitmap.Data32(0), 1u);
    EXPECT_EQ(bitmap.Data32(4), 0u);
    EXPECT_EQ(bitmap.Data32(8), 0u);

    Reply chip = Send(h, Block(LAN_CMD_REG_READ, 0, 0x000));
    ASSERT_TRUE(chip.ok) << chip.error;
    EXPECT_EQ(chip.returned, 20u);
    EXPECT_EQ(chip.Status(), LAN_STATUS_SUCCESS);
    // Compares the upper 16 bits and leaves the lower half of the register open.
    EXPECT_EQ(chip.Data32() >> 16, 0x1200u);

    Reply phy = Send(h, Block(LAN_CMD_PHY_READ, 0, 2));
    ASSERT_TRUE(phy.ok);
    // A plain PHY read answers a 16-bit register, so two bytes follow the header and not the four
    // of a register read.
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
    // Declared before the child is started, so the directory outlives the process that loads the
    // bench from it and saves it there.
    hf2test::TempDir dir;
    WriteBench(dir.path() + "/bench", {});
    // Runs in a child process because the current kernel and the driver image belong to the whole
    // process, and the shutdown at the end of the process is part of what is tested.
    const auto result = hf2test::RunInChild(
        [] {
            sim::kernel::SetDriverImage(QEN_DRIVER_PATH);
            // Naming the image must not start anything yet; the open below is what brings the
            // kernel up.
            ASSERT_FALSE(sim::kernel::HasCurrent());
            // Opened with CreateFileA and not through ControlRun, which brings a kernel of its own
            // and would hide the start on demand.
            HANDLE h =
                CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
            const Reply version = Send(h, Block(LAN_CMD_DRIVER_VERSION));
            ASSERT_TRUE(version.ok) << version.error;
            // 16 header bytes and four 32-bit words of version, compared one by one below.
            EXPECT_EQ(version.returned, 32u);
            EXPECT_EQ(version.Data32(0), 3u);
            EXPECT_EQ(version.Data32(4), 5u);
            EXPECT_EQ(version.Data32(8), 3u);
            EXPECT_EQ(version.Data32(12), 0u);
            EXPECT_TRUE(CloseHandle(h));
            // The kernel exists by now, having been created by the open, so Current() can be asked
            // for its violations.
            EXPECT_TRUE(sim::kernel::Current().Violations().empty());
        },
        "", [&](sim::Machine& m) { sim::LoadBench(dir.path() + "/bench", m); });
    // The assertions above run in the child, so their failures reach this test through the child's
    // result.
    HF2_EXPECT_CHILD_PASSES(result);
}

// Without a driver image (a program built without the driver) there is no such device.
TEST(ControlDevice, WithoutTheDriverThereIsNoDevice) {
    // A fresh process in which no driver image has been named. In the test's own process, an image
    // set elsewhere could let the open succeed.
    const auto result = hf2test::RunInChild([] {
        HANDLE h =
            CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    });
    HF2_EXPECT_CHILD_PASSES(result);
}

}  // namespace

namespace {

using namespace controltest;

// One protocol version and adapter index, with the outcome expected. There are three outcomes: the
// request is served, it succeeds with a version-mismatch status, or it fails altogether, and then
// the two fields marked "when ok" are not looked at.
struct VersionCase {
    const char* name;
    uint32_t version;
    uint32_t index;
    BOOL ok;
    uint32_t status;        // when ok
    uint32_t versionAfter;  // when ok
    DWORD returned;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
class ControlVersions : public ::testing::TestWithParam<VersionCase> {};

// A failed request copies nothing back: the status word of a refused version or index stays in
// the kernel, as on the real system.
TEST_P(ControlVersions, ServeTwoZeroTwoOneAndOneTwo) {
    const VersionCase& c = GetParam();
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A valid register read, so a refusal can come from the version or the index alone. When
    // served it returns 16 + 4 = 20 bytes.
    const Reply r = Send(h, Block(LAN_CMD_REG_READ, c.index, 0x070, c.version));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.returned, c.returned);
    if (c.ok) {
        EXPECT_EQ(r.Status(), c.status);
        // A served version comes back unchanged. On a mismatch the driver overwrites it with one
        // the caller can use: 0x00010001 is sent and 0x00010002 returns, with status 5 in a
        // 17-byte answer.
        EXPECT_EQ(r.block.version, c.versionAfter);
    } else {
        EXPECT_EQ(r.error, DWORD{ERROR_GEN_FAILURE});
        EXPECT_EQ(r.block.version, c.version);
        // The same header word carries the index on the way in and the status on the way out, so
        // finding the index still there shows that no status was copied back.
        EXPECT_EQ(r.block.indexOrStatus, c.index);
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, ControlVersions,
                         ::testing::Values(VersionCase{.name = "TwoOne",
                                                       .version = 0x00020001,
                                                       .index = 0,
                                                       .ok = TRUE,
                                                       .status = 0,
                                                       .versionAfter = 0x00020001,
                                                       .returned = 20},
                                           VersionCase{.name = "TwoZero",
                                                       .version = 0x00020000,
                                                       .index = 0,
                                                       .ok = TRUE,
                                                       .status = 0,
                                                       .versionAfter = 0x00020000,
                                                       .returned = 20},
                                           VersionCase{.name = "OneTwoWithAnyIndex",
                                                       .version = 0x00010002,
                                                       .index = 77,
                                                       .ok = TRUE,
                                                       .status = 0,
                                                       .versionAfter = 0x00010002,
                                                       .returned = 20},
                                           VersionCase{.name = "OneOne",
                                                       .version = 0x00010001,
                                                       .index = 0,
                                                       .ok = TRUE,
                                                       .status = 5,
                                                       .versionAfter = 0x00010002,
                                                       .returned = 17},
                                           VersionCase{.name = "Zero",
                                                       .version = 0,
                                                       .index = 0,
                                                       .ok = TRUE,
                                                       .status = 5,
                                                       .versionAfter = 0x00010002,
                                                       .returned = 17},
                                           VersionCase{.name = "TwoTwo",
                                                       .version = 0x00020002,
                                                       .index = 0,
                                                       .ok = FALSE,
                                                       .status = 0,
                                                       .versionAfter = 0,
                                                       .returned = 0},
                                           VersionCase{.name = "IndexNinetySix",
                                                       .version = 0x00020001,
                                                       .index = 96,
                                                       .ok = FALSE,
                                                       .status = 0,
                                                       .versionAfter = 0,
                                                       .returned = 0},
                                           VersionCase{.name = "EmptySlot",
                                                       .version = 0x00020001,
                                                       .index = 1,
                                                       .ok = FALSE,
                                                       .status = 0,
                                                       .versionAfter = 0,
                                                       .returned = 0}),
                         hf2test::CaseName());

// Requests the device cannot carry are refused before any byte of them is read.
TEST(ControlDevice, RefusesShortBuffersAndOtherCodes) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The first four cases mark the smallest sizes: 15 bytes of input is one less than the header,
    // and 16 bytes of output leaves no room for the byte that follows it. A foreign control code
    // fails with a different error even when both buffers are large. With both lengths 0 the error
    // is also ERROR_GEN_FAILURE and not the one for a short buffer.
    struct Case {
        DWORD in, out, code, error;
    } cases[] = {
        {.in = 15, .out = 4096, .code = IOCTL_LAN_COMMAND, .error = ERROR_INSUFFICIENT_BUFFER},
        {.in = 4, .out = 4096, .code = IOCTL_LAN_COMMAND, .error = ERROR_INSUFFICIENT_BUFFER},
        {.in = 16, .out = 16, .code = IOCTL_LAN_COMMAND, .error = ERROR_INSUFFICIENT_BUFFER},
        {.in = 4096, .out = 0, .code = IOCTL_LAN_COMMAND, .error = ERROR_INSUFFICIENT_BUFFER},
        {.in = 4096, .out = 4096, .code = 0x00122404, .error = ERROR_GEN_FAILURE},
        {.in = 0, .out = 0, .code = IOCTL_LAN_COMMAND, .error = ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases) {
        const Reply r = Send(h, Block(LAN_CMD_NOP), c.in, c.out, c.code);
        EXPECT_FALSE(r.ok) << c.in << "/" << c.out;
        EXPECT_EQ(r.error, c.error) << c.in << "/" << c.out;
        EXPECT_EQ(r.returned, 0u);
    }
    // Too short for the bitmap: refused as a whole.
    const Reply bitmap = Send(h, Block(LAN_CMD_ADAPTER_BITMAP), 16, 27);
    EXPECT_FALSE(bitmap.ok);
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

// Only SYSTEM and the Administrators group may open the device.
TEST(ControlDevice, OnlyAnAdministratorOpensIt) {
    // The callback edits the bench description before the machine is built from it, so the driver
    // starts with a host user who is not an administrator.
    ControlRun run([](nlohmann::json& j) { j["host"]["admin"] = false; });
    EXPECT_EQ(run.Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    // Changed on the running machine, without restarting the driver: access is decided at each
    // open and not once when the device is created.
    run.machine->host.admin = true;
    EXPECT_NE(run.Open(), INVALID_HANDLE_VALUE);
}

// An adapter with DrvCmdMode 0 runs without the device.
TEST(ControlDevice, NoDeviceWhileEveryAdapterHasDrvCmdModeZero) {
    ControlRun off(Keyword("DrvCmdMode", "0"));
    // Shows that the adapter itself came up, so the missing device is the keyword's doing and not
    // the result of a failed start.
    EXPECT_EQ(off.kernel->AdapterStatus().at(0), 0u);
    EXPECT_EQ(off.Open(), INVALID_HANDLE_VALUE);
    // The error is that of a name that does not exist, unlike the access-denied error a user
    // without rights gets.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

// An open handle finds the device gone after the last adapter halted; the next adapter brings it
// back, in slot 0 again.
TEST(ControlDevice, GoesWithTheLastAdapterAndComesBackWithTheNext) {
    ControlRun run;
    HANDLE h = run.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle stays open across the halt, so the next request tests what a program still
    // holding the device would see.
    run.kernel->HaltAdapters();
    const Reply gone = Send(h, Block(LAN_CMD_NOP));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, DWORD{ERROR_FILE_NOT_FOUND});
    // A new open must fail with the same error as the old handle's request.
    EXPECT_EQ(run.Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});

    run.kernel->StartAdapters();
    // Works with a new handle; the one opened before the halt is not used again.
    HANDLE again = run.Open();
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    const Reply bitmap = Send(again, Block(LAN_CMD_ADAPTER_BITMAP));
    ASSERT_TRUE(bitmap.ok);
    // Slot 0 has to have been released by the halt. Had the returning adapter been given the next
    // slot, the first word would read 2 and not 1.
    EXPECT_EQ(bitmap.Data32(0), 1u);
    EXPECT_EQ(bitmap.Data32(4), 0u);
    EXPECT_EQ(bitmap.Data32(8), 0u);
    // Covers the whole cycle, including the halt with a handle open and the second start.
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

}  // namespace
