// A failed enable through the filter driver always leaves the hub a non-zero last error, and a
// QHB3391 whose reboot into its boot loader failed is neither enabled nor marked as rebooted.
#include <gtest/gtest.h>

#include <functional>

#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubControllerEnable.h"
#include "tests/hubaccess/EnableBench.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// is found twice in "aaa". Text without the part gives 0.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The rows below fill this with designated initializers, which C++ accepts only in declaration
// order, so moving a field here means moving it in the rows as well.
struct FailCase {
    const char* name;
    uint8_t chipType;
    const char* part;
    std::function<void(sim::Machine&)> faults;
    uint32_t result;
    uint32_t lastError;
    uint64_t elapsedMs;   // on the machine's clock; 0: not checked
    const char* logLine;  // a line the log must hold
};
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of FailCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// The fault's name joins CreateFileA with the hub's instance, so it is aimed at opens of this hub.
// The last argument 0 keeps it in force for repeated attempts, where a positive number picks out
// one call. An error of 0 stands for an open that fails without giving a reason.
void FailOpens(sim::Machine& m, uint32_t error) {
    m.faults.Add(sim::FailCall(std::string("CreateFileA@") + kFilterHubInstance, error, 0));
}

class EnableFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(EnableFailures, LeaveANonZeroLastErrorAndSendNoEnableCommand) {
    const FailCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            // An ASSERT returns from this lambda only. The checks after RunWithLog still run, and
            // the failure in here reaches the outer test through HF2_EXPECT_CHILD_PASSES.
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            HubRecord* rec = hubs->GetHubRecord(0);
            // Cleared so that the last error checked below can only come from this enable, not
            // from something the enumeration left behind.
            rec->dwLastError = 0;
            g_HubEnabledViaFilter = 0;
            c.faults(sim::Current());  // armed after the tree walk, which opens the hub too
            const uint64_t start = NowMs();
            // The return value and the record's last error are checked apart because they can
            // differ: when the first enable word fails, the call returns 0x8007001F while the
            // record holds HUB_ERR_OS.
            EXPECT_EQ(hubs->EnableHubController(0, 0), c.result);
            EXPECT_EQ(rec->dwLastError, c.lastError);
            // This does not depend on the table: it still fails if a row's expected value, or the
            // constant behind it, is zero.
            EXPECT_NE(rec->dwLastError, 0u);
            EXPECT_EQ(g_HubEnabledViaFilter, 0);
            EXPECT_EQ(rec->pVsmAccess, nullptr);
            if (c.elapsedMs) {
                // The simulated clock makes an exact comparison possible. One open attempt with
                // its pause takes 900 ms, so 900 means the device opened at once and 2700 means
                // three attempts.
                EXPECT_EQ(NowMs() - start, c.elapsedMs);
            }
            // A hub that was enabled has its controller function back within this wait, so its
            // absence afterwards shows that nothing took effect late. That matters for
            // SecondEnableWordFails, where the first word did go out.
            Sleep(2000);
            EXPECT_FALSE(Model(kFilterHub).ControllerPresent());
        },
        [&](sim::Machine& m) {
            InstallClassFilter(m);
            AddFilterRoadHub(m, FilterHubConfig(c.chipType, c.part));
        });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logLine)) << c.logLine << "\n" << r.log;
    // This checks for absence, so the text has to match the logged wording letter for letter. A
    // string the log never uses would pass without testing anything.
    EXPECT_FALSE(Contains(r.log, "VSM Command sent sucessfully")) << r.log;
}

// The last argument of FailCall numbers the transfer that fails. For chip type 4, transfers 1 and
// 2 read the information, 3 writes the first enable word and 4 the second; for the QHB3264 row,
// transfer 3 reads a register instead. A Windows error comes back as 0x80070000 plus its code: 31
// gives 0x8007001F and 22 gives 0x80070016. An open that fails with error 0 has no system reason
// to report, so its last error is HUB_ERR_UNSUPPORTED instead of HUB_ERR_OS.
INSTANTIATE_TEST_SUITE_P(
    Enable, EnableFailures,
    ::testing::Values(FailCase{.name = "DeviceNeverOpens",
                               .chipType = 4,
                               .part = "",
                               .faults = [](sim::Machine& m) { FailOpens(m, ERROR_FILE_NOT_FOUND); },
                               .result = 0xFFFFFFFFu,
                               .lastError = HUB_ERR_OS,
                               .elapsedMs = 2700,
                               .logLine = "Vsm open failed,Error code 0xffffffff\n"},
                      FailCase{.name = "DeviceNeverOpensWithoutReason",
                               .chipType = 4,
                               .part = "",
                               .faults = [](sim::Machine& m) { FailOpens(m, 0); },
                               .result = 0xFFFFFFFFu,
                               .lastError = HUB_ERR_UNSUPPORTED,
                               .elapsedMs = 2700,
                               .logLine = "MSDN Error code 0x0\n"},
                      FailCase{.name = "InformationStalls",
                               .chipType = 4,
                               .part = "",
                               .faults = [](sim::Machine& m) { m.faults.Add(sim::FailCall("vsm:ioctl", 31, 1)); },
                               .result = HUB_ERR_NOT_OPENED,
                               .lastError = HUB_ERR_NOT_OPENED,
                               .elapsedMs = 900,
                               .logLine = "MyFile::DeviceIoControl fail 31\n"},
                      FailCase{.name = "InformationAborted",
                               .chipType = 4,
                               .part = "",
                               .faults = [](sim::Machine& m) { m.faults.Add(sim::FailCall("vsm:ioctl", 995, 1)); },
                               .result = HUB_ERR_NOT_OPENED,
                               .lastError = HUB_ERR_NOT_OPENED,
                               .elapsedMs = 900,
                               .logLine = "MyFile::DeviceIoControl fail 995\n"},
                      // A failure the two classic tests miss: the bytes were still not read.
                      FailCase{.name = "InformationTimesOut",
                               .chipType = 4,
                               .part = "",
                               .faults = [](sim::Machine& m) { m.faults.Add(sim::FailCall("vsm:ioctl", 121, 0)); },
                               .result = HUB_ERR_NOT_OPENED,
                               .lastError = HUB_ERR_NOT_OPENED,
                               .elapsedMs = 900,
                               .logLine = "MyFile::DeviceIoControl fail 121\n"},
                      // The information is read twice: the transfers behind it start with the third.
                      FailCase{.name = "FirstEnableWordFails",
                               .chipType = 4,
                               .part = "",
                               .faults = [](sim::Machine& m) { m.faults.Add(sim::FailCall("vsm:ioctl", 31, 3)); },
                               .result = 0x8007001Fu,
                               .lastError = HUB_ERR_OS,
                               .elapsedMs = 900,
                               .logLine = "Enable command 01 00 not written, result 0x8007001f\n"},
                      FailCase{.name = "SecondEnableWordFails",
                               .chipType = 4,
                               .part = "",
                               .faults = [](sim::Machine& m) { m.faults.Add(sim::FailCall("vsm:ioctl", 22, 4)); },
                               .result = 0x80070016u,
                               .lastError = HUB_ERR_OS,
                               .elapsedMs = 900,
                               .logLine = "Enable command 01 02 not written, result 0x80070016\n"},
                      FailCase{.name = "EnableStateUnread",
                               .chipType = 5,
                               .part = "QHB3264",
                               .faults = [](sim::Machine& m) { m.faults.Add(sim::FailCall("vsm:ioctl", 31, 3)); },
                               .result = HUB_ERR_OS,
                               .lastError = HUB_ERR_OS,
                               .elapsedMs = 900,
                               .logLine = "register 0x4130 not read\n"}),
    hf2test::CaseName());

// A write that takes fewer than both bytes has enabled nothing, though no error was reported.
struct ShortRam : CVsmAccessImpl {
    // The number of bytes WriteRam claims to have taken; an enable word needs 2.
    int32_t answer = 0;
    // Counts the calls, which shows whether the second word was still attempted after the first
    // one.
    int writes = 0;
    // Address and data are ignored, because only the returned count decides the outcome in this
    // test.
    int32_t WriteRam(uint16_t, const uint8_t*, uint16_t) override {
        ++writes;
        return answer;
    }
};

TEST(EnableCommand, AShortRamWriteIsAFailure) {
    auto r = RunWithLog([] {
        // Both counts are short of the two bytes of a word, and neither is negative, so a check
        // for negative results alone would let them through.
        for (const int32_t answer : {0, 1}) {
            ShortRam vsm;
            vsm.answer = answer;
            const int32_t result = WriteEnableCommand(vsm, 0x01);
            EXPECT_EQ(result, static_cast<int32_t>(HUB_ERR_UNSUPPORTED)) << answer;
            EXPECT_EQ(vsm.writes, 1) << "the second word is not sent";
            // The result is already a hub error here, and the mapping has to leave it as it is
            // instead of turning it into another code.
            EXPECT_EQ(HubErrorOfVsmResult(result), HUB_ERR_UNSUPPORTED);
        }
        // The counterpart with full writes: both words are taken, the result is 0, and the two
        // calls show that the second word follows only a complete first one.
        ShortRam ok;
        ok.answer = 2;
        EXPECT_EQ(WriteEnableCommand(ok, 0x02), 0);
        EXPECT_EQ(ok.writes, 2);
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "Enable command 01 00 not written, result 0x1\n")) << r.log;
}

// The upper half 0x8007 marks an HRESULT that wraps a Windows error: 0x8007001F holds 31 and
// 0x80070079 holds 121, and both become HUB_ERR_OS. The other samples are negative too but lack
// that mark, so they become HUB_ERR_UNSUPPORTED.
TEST(EnableCommand, LastErrorOfAFilterResult) {
    EXPECT_EQ(HubErrorOfVsmResult(static_cast<int32_t>(0x8007001F)), HUB_ERR_OS);
    EXPECT_EQ(HubErrorOfVsmResult(static_cast<int32_t>(0x80070079)), HUB_ERR_OS);
    EXPECT_EQ(HubErrorOfVsmResult(-1), HUB_ERR_UNSUPPORTED);
    EXPECT_EQ(HubErrorOfVsmResult(static_cast<int32_t>(0x80004005)), HUB_ERR_UNSUPPORTED);
    EXPECT_EQ(HubErrorOfVsmResult(-5), HUB_ERR_UNSUPPORTED) << "a device status";
}

TEST(VsmHubControllerEnable, FailuresAreNeverZero) {
    auto r = RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // Armed only after the enumeration, which has to open the hub itself to find it.
            FailOpens(sim::Current(), ERROR_FILE_NOT_FOUND);
            const uint64_t start = NowMs();
            EXPECT_EQ(hubs->VsmHubControllerEnable(1, 0), 0xFFFFFFFFu);
            EXPECT_EQ(NowMs() - start, 2700u);
            // The two methods take the hub index in different places: second here, first in
            // EnableHubController. kMaxHubs is the first index past the records, so both calls
            // must refuse it.
            EXPECT_EQ(hubs->VsmHubControllerEnable(1, kMaxHubs), HUB_ERR_DEVICE_NOT_OPEN);
            EXPECT_EQ(hubs->EnableHubController(kMaxHubs, 0), HUB_ERR_DEVICE_NOT_OPEN);
        },
        [&](sim::Machine& m) {
            InstallClassFilter(m);
            AddFilterRoadHub(m, FilterHubConfig(4));
        });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // Three lines for the three attempts of the first call. The two calls with a bad index add
    // none, so they return before trying to open anything.
    EXPECT_EQ(Count(r.log, "Cannot open device \\\\.\\"), 3u) << r.log;
    EXPECT_EQ(Count(r.log, ",MSDN Error code 0x2\n"), 3u) << r.log;
}

// Runs the enable of a QHB3391 that runs its firmware from the flash; faultFrom > 0 fails the
// filter transfers from that one on (four of them: every attempt of the reboot).
LogRun EnableQhb3391(int faultFrom, const std::function<void()>& check) {
    return RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // Runs after the enumeration, so the callback can use record 0 straight away.
            check();
        },
        [&](sim::Machine& m) {
            InstallClassFilter(m);
            AddFilterRoadHub(m, FilterHubConfig(2, "QHB3391"), FirmwareInFlash());
            // The faults are armed during setup, before the enumeration, so their numbers count
            // from the start of the run. With faultFrom 5, transfers 5, 6, 7 and 8 fail; with 0
            // the loop adds nothing.
            for (int i = 0; faultFrom > 0 && i < 4; ++i) m.faults.Add(sim::FailCall("vsm:ioctl", 31, faultFrom + i));
        });
}

TEST(RebootDeviceIfRequired, AFailedRebootFailsTheEnableAndLeavesNoRebootMark) {
    // Where the reboot command goes out in a run that works.
    auto dry = EnableQhb3391(0, [] {
        ASSERT_EQ(GetHubInstance()->EnableHubController(0, 0), 0u);
        const auto lines = FilterLines();
        // The index starts at 0 while fault numbers start at 1, hence the i + 1 that is printed
        // for a line beginning with the reboot command.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("40 00 80 09 00 00 00 00", 0) == 0) std::printf("reboot-at=%zu\n", i + 1);
    });
    HF2_EXPECT_CHILD_PASSES(dry.child) << dry.log;
    const auto at = dry.child.out.find("reboot-at=");
    // Stops here if the command was never seen: npos + 10 would wrap around to 9 and the number
    // would be read from unrelated text.
    ASSERT_NE(at, std::string::npos) << dry.child.out;
    // The marker "reboot-at=" is ten characters long, and stoi stops at the line end after the
    // digits.
    const int rebootAt = std::stoi(dry.child.out.substr(at + 10));
    EXPECT_TRUE(Contains(dry.log, "Reboot success\n")) << dry.log;

    // Both runs use the same setup and the same steps up to the reboot, so the position measured
    // in the first one is valid here.
    auto r = EnableQhb3391(rebootAt, [] {
        HubRecord* rec = GetHubInstance()->GetHubRecord(0);
        rec->bFirmwareInSpi = 1;  // as an earlier reading of the flags left it
        EXPECT_EQ(GetHubInstance()->EnableHubController(0, 0), 0x8007001Fu);
        EXPECT_EQ(rec->dwLastError, HUB_ERR_OS);
        EXPECT_EQ(rec->bFirmwareInSpi, 0) << "not rebooted: nothing may erase the flash it runs from";
        // The family is decided before the reboot is tried, so it stays in the record although the
        // enable fails.
        EXPECT_EQ(rec->dwFamily, HUB_FAMILY_QHB3391);
        EXPECT_TRUE(Model(kFilterHub).RunsFromSpi());
        EXPECT_FALSE(Model(kFilterHub).DfuMode());
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // Exactly four shows that each injected fault was hit, so the reboot was given up only after
    // its last attempt.
    EXPECT_EQ(Count(r.log, "MyFile::DeviceIoControl fail 31\n"), 4u) << r.log;
    // The log prints the result as a signed number: -2147024865 is 0x8007001F, the wrapped error
    // 31.
    EXPECT_TRUE(Contains(r.log, "Not able to Reboot in DFU mode, error code is -2147024865 for \\\\.\\")) << r.log;
    EXPECT_TRUE(Contains(r.log, "<-- RebootDeviceIfRequired for \\\\.\\")) << r.log;
}

// A rebooted hub comes back in its boot loader, without its controller function.
TEST(RebootDeviceIfRequired, RebootedHubIsInItsBootLoaderAfterTheWait) {
    auto r = EnableQhb3391(0, [] {
        HubRecord* rec = GetHubInstance()->GetHubRecord(0);
        ASSERT_EQ(GetHubInstance()->EnableHubController(0, 0), 0u);
        EXPECT_EQ(rec->bFirmwareInSpi, 1);
        // No extra Sleep is needed: the enable call itself waits for the boot loader, so the hub
        // is back on the bus when it returns.
        EXPECT_TRUE(Model(kFilterHub).OnBus());
        EXPECT_TRUE(Model(kFilterHub).DfuMode());
        EXPECT_FALSE(GetHubInstance()->HasHubController(0));
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "Firmware is running from SPI, so Rebooting device \\\\.\\")) << r.log;
}

}  // namespace
