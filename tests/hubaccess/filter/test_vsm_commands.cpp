// Each command word end to end against the hub model: the status poll on the machine's clock,
// register, data, byte and block access, OTP through RAM, the SPI flash, execute, reboot and post.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "sim/Faults.h"
#include "tests/hubaccess/VsmBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Runs body on an access object opened on the bench hub, in a fresh child.
void OnBench(const std::function<void(CVsmAccessImpl&, sim::HubDevice&)>& body, const std::string& label = "") {
    // Declared outside the child's function so that the directory outlives the whole run; the
    // setup function loads the bench into it.
    TempDir bench;
    auto r = RunInChild(
        [&] {
            OpenVsm o;
            // A failed ASSERT returns from this lambda, so body never runs on an object that did
            // not open.
            ASSERT_EQ(o.opened, 0);
            body(o.vsm, VsmModel());
        },
        "", [&](sim::Machine& m) { LoadVsmBench(bench.path(), m); });
    HF2_EXPECT_CHILD_PASSES(r) << label;
}

// Reads the simulated machine's clock instead of real time, which is why the tests can compare
// elapsed milliseconds for equality.
uint64_t Now() { return sim::Current().clock.NowMs(); }

// One command sent with SendCommand waiting for its end: the faults in force, the command code,
// the value it must return and the time the wait must take.
struct WaitCase {
    const char* name;
    std::vector<sim::FaultRule> faults;
    uint16_t code;
    int32_t result;
    uint64_t elapsedMs;  // on the clock, SendCommand waiting (0, 1, 3000)
};

// Builds a rule that does something other than fail the call: FailCall supplies the call name and
// error, then the action is replaced. The 0 as FailCall's last argument makes the rule hit each
// matching call; a caller that wants a single one sets nth afterwards.
sim::FaultRule Action(const char* call, const char* action, uint32_t error = 31) {
    sim::FaultRule r = sim::FailCall(call, error, 0);
    r.action = action;
    return r;
}

// The result shows how the wait ended: 0 for done, a device code negated (5 gives -5), or the code
// still running negated at the bound (0x8004 gives -0x8004). A status that stays 0 carries no code
// to negate, so it has VSM_E_TIMEOUT to itself.
const WaitCase kWaits[] = {
    {.name = "done at the first poll, no sleep",
     .faults = {},
     .code = VSM_CMD_POST_PROGRAM,
     .result = 0,
     .elapsedMs = 0},
    {.name = "busy for its 1 ms, then done", .faults = {}, .code = VSM_CMD_OTP_READ, .result = 0, .elapsedMs = 1},
    {.name = "device code 5 after one poll interval",
     .faults = {sim::FailCall("vsm:cmd", 5, 1)},
     .code = VSM_CMD_REG_ACCESS,
     .result = -5,
     .elapsedMs = 2},
    {.name = "unknown command", .faults = {}, .code = 0x8077, .result = -2, .elapsedMs = 1},
    {.name = "never ends: the running code negated at the bound",
     .faults = {Action("vsm:cmd", "busy")},
     .code = VSM_CMD_REG_ACCESS,
     .result = -0x8004,
     .elapsedMs = 3000},
    {.name = "status stays 0: a time-out, not a success",
     .faults = {Action("vsm:status", "zero")},
     .code = VSM_CMD_REG_ACCESS,
     .result = VSM_E_TIMEOUT,
     .elapsedMs = 3000},
};

TEST(VsmCommands, TheStatusPollEndsOnDoneOnADeviceCodeOrAtItsBound) {
    for (const WaitCase& c : kWaits) {
        OnBench(
            [&](CVsmAccessImpl& v, sim::HubDevice&) {
                // Added once the object is open, so the rules cannot disturb the opening. The
                // start time is taken after it for the same reason.
                for (const auto& f : c.faults) sim::Current().faults.Add(f);
                const uint64_t start = Now();
                EXPECT_EQ(v.SendCommand(c.code, true), c.result);
                EXPECT_EQ(Now() - start, c.elapsedMs);
            },
            c.name);
    }
}

TEST(VsmCommands, ANegativeWaitStopsTheCommandBeforeItsResultIsRead) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice&) {
        // Device code 7 on the first command, which RegisterAccess must hand on as -7.
        sim::Current().faults.Add(sim::FailCall("vsm:cmd", 7, 1));
        // A fill pattern: if the method copied anything to the caller after the failed wait, the
        // first byte would no longer be 0xA5.
        uint8_t b[2] = {0xA5, 0xA5};
        // VsmLines(mark) then gives only the lines written from here on, so earlier traffic cannot
        // satisfy the checks below.
        const size_t mark = TranscriptMark();
        EXPECT_EQ(v.RegisterAccess(0x3150, kVsmRead, b, 2), -7);
        // C0 01 is a status read, while a RAM read starts with C0 03. With the poll as the last
        // line, the step that fetches the result did not happen.
        EXPECT_TRUE(StartsWith(VsmLines(mark).back(), "C0 01")) << "no RAM read after the failed poll";
        EXPECT_EQ(b[0], 0xA5);
    });
}

TEST(VsmCommands, RegisterDataByteAndBlockAccessReachTheHubsMemories) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice& hub) {
        uint8_t w[] = {0x12, 0x34, 0x56};
        ASSERT_EQ(v.RegisterAccess(0x4400, kVsmWrite, w, 3), 0);
        // The model's memory is examined directly, first and last byte of the three: 0x4400 holds
        // 0x12 and 0x4402 holds 0x56. A read through the object alone could hide an address error
        // made the same way in both directions.
        EXPECT_EQ(hub.Xdata()[0x4400], 0x12);
        EXPECT_EQ(hub.Xdata()[0x4402], 0x56);
        uint8_t r[3] = {};
        ASSERT_EQ(v.RegisterAccess(0x4400, kVsmRead, r, 3), 0);
        EXPECT_EQ(std::vector<uint8_t>(r, r + 3), std::vector<uint8_t>(w, w + 3));
        uint8_t direct[1] = {};
        ASSERT_TRUE(v.ReadRegister(0x3150, 1, direct));
        // Compared with what the model holds at that address, so the test does not depend on the
        // register's value.
        EXPECT_EQ(direct[0], hub.Xdata()[0x3150]);
        const uint8_t reg[] = {0x77};
        ASSERT_TRUE(v.WriteRegister(0x4410, 1, reg));
        EXPECT_EQ(hub.Xdata()[0x4410], 0x77);

        uint8_t d[] = {0xC1, 0xC2};
        // DataAccess works on the internal memory, not on the Xdata that RegisterAccess reaches.
        // Two bytes from 0x60 put 0xC2 at 0x61.
        ASSERT_EQ(v.DataAccess(0x60, kVsmWrite, d, 2), 0);
        EXPECT_EQ(hub.Internal()[0x61], 0xC2);
        uint8_t dr[2] = {};
        ASSERT_EQ(v.DataAccess(0x60, kVsmRead, dr, 2), 0);
        EXPECT_EQ(dr[1], 0xC2);

        uint8_t byte = 0x3C;
        ASSERT_EQ(v.ByteAccess(0x70, kVsmWrite, &byte), 0);
        EXPECT_EQ(hub.Internal()[0x70], 0x3C);
        // Planted in the model rather than written through the object, so the read is tested on
        // its own. It also differs from the 0x3C still in byte, which would show a read that
        // stored nothing.
        hub.Internal()[0x71] = 0x99;
        ASSERT_EQ(v.ByteAccess(0x71, kVsmRead, &byte), 0);
        EXPECT_EQ(byte, 0x99);

        uint8_t code[32] = {};
        ASSERT_EQ(v.BlockRead(0x0010, code, 32), 0);
        // Index i of the buffer corresponds to code address 0x10 + i, so the 32 bytes cover 0x10
        // to 0x2F.
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(code[i], hub.CodeByte(0x10 + i)) << i;

        // A block the device refuses comes back as its code.
        uint8_t none[1];
        // A length of 0 is not refused on the host's side, unlike one that is too long. The block
        // goes to the device, and its refusal comes back negated.
        EXPECT_EQ(v.RegisterAccess(0x3000, kVsmRead, none, 0), -sim::kVsmBadBlock);
    });
}

TEST(VsmCommands, OtpIsProgrammedThroughRamOnlyAfterTheReadBackMatches) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice& hub) {
        const uint8_t first[] = {0x01, 0x02, 0x03, 0x04};
        ASSERT_EQ(v.ProgramOtpFromRam(sim::HubDevice::kOtpWindow, first, 4), 0);
        const uint8_t second[] = {0xA0, 0xB0, 0xC0, 0xD0};
        // Both calls pass the same first argument, yet the second block lands at offsets 4 to 7,
        // so callers must not expect a repeated call to overwrite the earlier block.
        ASSERT_EQ(v.ProgramOtpFromRam(sim::HubDevice::kOtpWindow, second, 4), 0);
        std::vector<uint8_t> otp(2048);
        ASSERT_EQ(v.ReadOtpToRam(0, otp.data(), 2048), 2048);
        EXPECT_EQ(std::vector<uint8_t>(otp.begin(), otp.begin() + 8),
                  (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0}))
            << "the second block goes behind the first; the first stays";
        EXPECT_TRUE(std::equal(otp.begin(), otp.end(), hub.Otp().begin()));

        // The read-back differs: no program command goes out. The block's write is the first
        // transfer, the read-back the second (a transfer's data is garbled in its own direction).
        sim::FaultRule readBack = Action("vsm:ioctl", "corrupt");
        readBack.nth = 2;
        sim::Current().faults.Add(readBack);
        const size_t mark = TranscriptMark();
        EXPECT_EQ(v.ProgramOtpFromRam(sim::HubDevice::kOtpWindow, first, 4), VSM_E_FAIL);
        // 40 00 80 01 is how command word 0x8001 looks in the transcript, with the code's most
        // significant byte first. It is searched for in each line from the mark on, so the command
        // may not appear at any point after the mismatch.
        for (const auto& l : VsmLines(mark)) EXPECT_EQ(l.find("40 00 80 01"), std::string::npos) << l;
        // Offset 8 is the first byte behind the two blocks of four, where this block would have
        // gone. It still reads 0.
        EXPECT_EQ(hub.Otp()[8], 0);
    });
}

TEST(VsmCommands, AnOtpBitOnceSetStaysSetAndAFullAreaIsTheDevicesCode) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice& hub) {
        // The three writes combine by OR: 0xF0 | 0x0F | 0x00 = 0xFF. The final 0x00 shows that
        // writing zeros clears nothing.
        const uint8_t high[] = {0xF0}, low[] = {0x0F}, zero[] = {0x00};
        ASSERT_TRUE(v.WriteOtp(0x0200, high, 1));
        ASSERT_TRUE(v.WriteOtp(0x0200, low, 1));
        ASSERT_TRUE(v.WriteOtp(0x0200, zero, 1));
        uint8_t b[1] = {};
        ASSERT_TRUE(v.ReadOtp(0x0200, b, 1));
        EXPECT_EQ(b[0], 0xFF);

        // The last byte of the area programmed: nothing fits behind it.
        const uint8_t last[] = {0x01};
        ASSERT_TRUE(v.WriteOtp(static_cast<uint16_t>(hub.OtpSize() - 1), last, 1));
        const uint8_t block[] = {0x42};
        EXPECT_EQ(v.ProgramOtpFromRam(sim::HubDevice::kOtpWindow, block, 1), -sim::kVsmOtpFull);
        uint8_t flag[1] = {};
        ASSERT_TRUE(v.ReadRegister(0x523A, 1, flag));
        // The mask looks at a single bit of the register, so the others may hold anything.
        EXPECT_EQ(flag[0] & 0x20, 0x20);
    });
}

TEST(VsmCommands, SpiFlashIdProgramEraseAndStatus) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice& hub) {
        uint8_t man = 0, type = 0, cap = 0;
        ASSERT_EQ(v.ReadJedecId(&man, &type, &cap), 0);
        EXPECT_EQ(man, hub.Flash().Part()->manufacturer);
        EXPECT_EQ(type, hub.Flash().Part()->memoryType);
        EXPECT_EQ(cap, hub.Flash().Part()->capacity);

        // A program only clears bits.
        const uint8_t a[] = {0xF0, 0xF0}, b[] = {0x3C, 0xFF};
        // Programming combines by AND with what is stored: 0xF0 & 0x3C = 0x30 in the first byte
        // and 0xF0 & 0xFF = 0xF0 in the second.
        ASSERT_EQ(v.PageProgram(0x002000, a, 2), 0);
        ASSERT_EQ(v.PageProgram(0x002000, b, 2), 0);
        uint8_t got[2] = {};
        ASSERT_EQ(v.FastRead(0x002000, got, 2), 0);
        EXPECT_EQ(got[0], 0x30);
        EXPECT_EQ(got[1], 0xF0);

        // Without the write enable the flash ignores a program.
        const uint8_t raw[] = {0x02, 0x00, 0x30, 0x00};
        uint8_t data[] = {0x00};
        ASSERT_EQ(v.SpiTransfer(raw, 4, kVsmWrite, data, 1), 0);
        EXPECT_EQ(hub.Flash().Memory()[0x3000], 0xFF);

        // Sector erase sets its 4 KiB to 0xFF and leaves the next sector.
        const uint8_t next[] = {0x00};
        // Puts a 0x00 just behind the sector about to be erased. An erase reaching too far would
        // turn it to 0xFF, and the chip erase at the end needs a programmed byte to prove itself
        // on.
        ASSERT_EQ(v.PageProgram(0x003000, next, 1), 0);
        ASSERT_EQ(v.SectorErase(0x002000), 0);
        EXPECT_EQ(hub.Flash().Memory()[0x2000], 0xFF);
        EXPECT_EQ(hub.Flash().Memory()[0x3000], 0x00);

        uint8_t status = 0;
        ASSERT_EQ(v.ReadStatus(&status), 0);
        // Bit 0 of the status is the busy flag and bit 1 the write enable latch. Both must be
        // clear here, and after WriteEnable bit 1 alone is checked.
        EXPECT_EQ(status & 0x03, 0) << "not busy, latch cleared";
        ASSERT_EQ(v.WriteEnable(), 0);
        ASSERT_EQ(v.ReadStatus(&status), 0);
        EXPECT_EQ(status & 0x02, 0x02);

        ASSERT_EQ(v.ChipErase(), 0);
        EXPECT_EQ(hub.Flash().Memory()[0x3000], 0xFF);
    });
}

TEST(VsmCommands, WaitReadyGivesOneWhileTheFlashStaysBusyPastTheBound) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice&) {
        // A chip erase runs far longer than the bound of a page program's wait.
        const uint8_t erase[] = {0xC7};
        ASSERT_EQ(v.WriteEnable(), 0);
        ASSERT_EQ(v.SpiTransfer(erase, 1, kVsmWrite, nullptr, 0), 0);
        const size_t mark = TranscriptMark();
        // The first argument bounds the status reads: 150 are allowed and 150 are counted below.
        // Running out of them gives 1, while a flash that became ready gives 0.
        EXPECT_EQ(v.WaitReady(150, 1, 1), 1);
        size_t statusReads = 0;
        // The status read's block as it goes out (it is read back once in RAM before its command).
        for (const auto& l : VsmLines(mark)) statusReads += l.rfind("40 02 00 00 00 00 0C 00 | 01 01 05 ", 0) == 0;
        EXPECT_EQ(statusReads, 150u);
        EXPECT_EQ(v.WaitReady(4000, 50, 10), 0) << "and it ends";
    });
}

TEST(VsmCommands, AFailedWriteEnableSendsNoFlashCommand) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice& hub) {
        // The first transfer after this line belongs to the write enable. System error 31 is 0x1F,
        // so PageProgram returns 0x8007001F, and the single transcript line shows that neither the
        // program nor a status read followed.
        sim::Current().faults.Add(sim::FailCall("vsm:ioctl", 31, 1));
        const size_t mark = TranscriptMark();
        const uint8_t d[] = {0x00};
        EXPECT_EQ(v.PageProgram(0x000000, d, 1), static_cast<int32_t>(0x8007001F));
        EXPECT_EQ(VsmLines(mark).size(), 1u);
        EXPECT_EQ(hub.Flash().Memory()[0], 0xFF);
    });
}

TEST(VsmCommands, FastReadTriesFourTimesWithTheSameCommand) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice&) {
        // The rule names command 8003, the SPI transfer, and hits each one. All tries therefore
        // fail, and the last device code comes back as -9.
        sim::Current().faults.Add(Action("vsm:cmd:8003", "error", 9));
        uint8_t b[4];
        const size_t mark = TranscriptMark();
        EXPECT_EQ(v.FastRead(0xF01E, b, 4), -9);
        size_t blocks = 0;
        // Counts the command block as it is written, with opcode 0B and address 00 F0 1E.
        // Read-backs of the block start with C0 and so are not counted twice.
        for (const auto& l : VsmLines(mark))
            if (l.rfind("40 02 00 00 00 00 0C 00 | 01 05 0B 00 F0 1E 00 ", 0) == 0) ++blocks;
        EXPECT_EQ(blocks, 4u);
    });
}

TEST(VsmCommands, ExecuteRebootAndPostProgram) {
    OnBench([](CVsmAccessImpl& v, sim::HubDevice& hub) {
        // The model records the routine it was given, so image and argument can be compared with
        // what was passed in.
        const uint8_t routine[] = {0x90, 0x40, 0x00, 0x22};
        ASSERT_EQ(v.Execute(routine, 4, 0x0102, 500), 0);
        ASSERT_EQ(hub.Executes().size(), 1u);
        EXPECT_EQ(hub.Executes()[0].image, std::vector<uint8_t>(routine, routine + 4));
        EXPECT_EQ(hub.Executes()[0].argument, 0x0102);

        ASSERT_EQ(v.PostProgram(), 0);
        EXPECT_EQ(hub.PostPrograms(), 1);

        ASSERT_EQ(v.RebootToDfu(), 0);
        // After the reboot command the hub is off the bus, and requests fail with the system's
        // error wrapped as 0x8007xxxx until dfuDelayMs has passed. Only then is it back, in DFU
        // mode.
        EXPECT_FALSE(hub.OnBus());
        uint8_t info[6];
        EXPECT_EQ(v.GetInfo(info), static_cast<int32_t>(0x80070000 | ERROR_DEVICE_NOT_CONNECTED));
        Sleep(hub.Config().dfuDelayMs);
        EXPECT_TRUE(hub.OnBus());
        EXPECT_TRUE(hub.DfuMode());
    });
}

}  // namespace
