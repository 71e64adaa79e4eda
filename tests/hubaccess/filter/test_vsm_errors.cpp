// How the filter road fails: retries on a semaphore time-out only, an error of 0 where data would
// be missing, short data stages, and lengths refused before anything is sent.
#include <gtest/gtest.h>

#include <functional>

#include "sim/Faults.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/VsmBench.h"

using namespace hf2test;

namespace {

// One request run under the given faults. The number of sends matters as much as the result, since
// it is what tells a retry from a single attempt.
struct RetryCase {
    const char* name;
    std::vector<sim::FaultRule> faults;
    std::function<int32_t(CVsmAccessImpl&)> run;
    int32_t result;
    size_t sends;
};

// The last argument of 0 applies the error to every transfer; 1 or 2 in that place would pick the
// first or second only.
sim::FaultRule Every(uint32_t error) { return sim::FailCall("vsm:ioctl", error, 0); }

// A success is 6, the count of bytes delivered, not 0.
int32_t Info(CVsmAccessImpl& v) {
    uint8_t b[6];
    return v.GetInfo(b);
}
int32_t Word(CVsmAccessImpl& v) { return v.WriteCommandWord(0x800A, 0); }
int32_t Status(CVsmAccessImpl& v) {
    // Starts as something other than 0, so that the check below proves the method cleared it on
    // failure rather than left it alone.
    uint16_t w = 0xBEEF;
    const int32_t hr = v.ReadStatusWord(0, &w);
    if (hr != 0) {
        EXPECT_EQ(w, 0) << "a failed read gives 0";
    }
    return hr;
}
int32_t Ram(CVsmAccessImpl& v) {
    uint8_t b[4];
    return v.ReadRam(0x100, b, 4);
}
// A RAM write of a retried step (a page program's data): its count, or the failure.
int32_t RamWrite(CVsmAccessImpl& v) {
    const uint8_t d[4] = {1, 2, 3, 4};
    return v.WriteRam(0x100, d, 4);
}
// ReadRegister reports only true or false. It is mapped to 0 and -1 to fit the table, so -1 in a
// case stands for false and not for a particular error.
int32_t RegRead(CVsmAccessImpl& v) {
    uint8_t b[2];
    return v.ReadRegister(0x3150, 2, b) ? 0 : -1;
}
// Also a yes-or-no method mapped to 0 and -1. The cases expect one send whatever the error,
// because a repeated write would program the OTP again.
int32_t OtpWrite(CVsmAccessImpl& v) {
    const uint8_t d[] = {0x01};
    return v.WriteOtp(0x10, d, 1) ? 0 : -1;
}

// A system error comes back as 0x80070000 plus its number: 121 is 0x79 and gives 0x80070079. Four
// sends are the first attempt and three retries. Error 0 and short transfers have no usable system
// error, so they give VSM_E_FAIL, or -1 from the yes-or-no methods, after one send. The whole RAM
// write without faults is the control: one send, and its count of 4.
const RetryCase kRetry[] = {
    {.name = "121 every time: four sends",
     .faults = {Every(121)},
     .run = Info,
     .result = static_cast<int32_t>(0x80070079),
     .sends = 4},
    {.name = "121 twice, then through",
     .faults = {sim::FailCall("vsm:ioctl", 121, 1), sim::FailCall("vsm:ioctl", 121, 2)},
     .run = Info,
     .result = 6,
     .sends = 3},
    {.name = "31 once: no retry",
     .faults = {Every(31)},
     .run = Info,
     .result = static_cast<int32_t>(0x8007001F),
     .sends = 1},
    {.name = "command word retried too",
     .faults = {Every(121)},
     .run = Word,
     .result = static_cast<int32_t>(0x80070079),
     .sends = 4},
    {.name = "RAM read retried too",
     .faults = {Every(121)},
     .run = Ram,
     .result = static_cast<int32_t>(0x80070079),
     .sends = 4},
    {.name = "status word retried too",
     .faults = {Every(121)},
     .run = Status,
     .result = static_cast<int32_t>(0x80070079),
     .sends = 4},
    {.name = "register read: single attempt", .faults = {Every(121)}, .run = RegRead, .result = -1, .sends = 1},
    {.name = "OTP write: single attempt", .faults = {Every(121)}, .run = OtpWrite, .result = -1, .sends = 1},
    // Error 0: a read would go on with a buffer nobody filled; a write may not have reached the
    // device, a command word too.
    {.name = "error 0 on the hub information", .faults = {Every(0)}, .run = Info, .result = VSM_E_FAIL, .sends = 1},
    {.name = "error 0 on the status word", .faults = {Every(0)}, .run = Status, .result = VSM_E_FAIL, .sends = 1},
    {.name = "error 0 on a register read", .faults = {Every(0)}, .run = RegRead, .result = -1, .sends = 1},
    {.name = "error 0 on a command word",
     .faults = {sim::FailCall("vsm:ioctl", 0, 1)},
     .run = Word,
     .result = VSM_E_FAIL,
     .sends = 1},
    // A single OTP write that may not have reached the device is no success: its retry burns again.
    {.name = "error 0 on an OTP write", .faults = {Every(0)}, .run = OtpWrite, .result = -1, .sends = 1},
    {.name = "short OTP write",
     .faults = {sim::ShortCall("vsm:ioctl", 1, 1)},
     .run = OtpWrite,
     .result = -1,
     .sends = 1},
    // A retried step's out transfer alike: what did not arrive was not written.
    {.name = "error 0 on a RAM write", .faults = {Every(0)}, .run = RamWrite, .result = VSM_E_FAIL, .sends = 1},
    {.name = "short RAM write",
     .faults = {sim::ShortCall("vsm:ioctl", 2, 1)},
     .run = RamWrite,
     .result = VSM_E_FAIL,
     .sends = 1},
    {.name = "RAM write whole", .faults = {}, .run = RamWrite, .result = 4, .sends = 1},
    {.name = "short data stage on a RAM read",
     .faults = {sim::ShortCall("vsm:ioctl", 2, 1)},
     .run = Ram,
     .result = VSM_E_FAIL,
     .sends = 1},
    {.name = "short data stage on a register read",
     .faults = {sim::ShortCall("vsm:ioctl", 1, 1)},
     .run = RegRead,
     .result = -1,
     .sends = 1},
};

TEST(VsmErrors, OnlyTheSemaphoreTimeOutIsRetriedAndMissingDataIsAFailure) {
    TempDir bench;
    for (const RetryCase& c : kRetry) {
        auto r = RunInChild(
            [&] {
                // Every case has a child and a machine of its own, so no fault rule, and no count
                // of matching calls, carries over to the next.
                OpenVsm o;
                ASSERT_EQ(o.opened, 0);
                for (const auto& f : c.faults) sim::Current().faults.Add(f);
                EXPECT_EQ(c.run(o.vsm), c.result);
                // Counts the whole transcript without a mark. That works because opening the
                // device adds no line of this kind; if it ever did, each expected count would be
                // off.
                EXPECT_EQ(VsmLines().size(), c.sends);
            },
            "", [&](sim::Machine& m) { LoadVsmBench(bench.path(), m); });
        HF2_EXPECT_CHILD_PASSES(r) << c.name;
    }
}

TEST(VsmErrors, AFailedTransferIsLoggedWithTheSystemError) {
    TempDir bench;
    auto run = RunWithLog(
        [] {
            OpenVsm o;
            // The same error shows in two forms: the method returns it in hexadecimal as
            // 0x8007001F, and the log gives it in decimal as 31.
            sim::Current().faults.Add(sim::FailCall("vsm:ioctl", 31, 0));
            uint8_t b[6];
            EXPECT_EQ(o.vsm.GetInfo(b), static_cast<int32_t>(0x8007001F));
        },
        [&](sim::Machine& m) { LoadVsmBench(bench.path(), m); });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // The line end belongs to the search text, so a longer number that merely begins with 31 would
    // not match.
    EXPECT_NE(run.log.find(" - MyFile::DeviceIoControl fail 31\n"), std::string::npos) << run.log;
}

// One call with a length or pointer that must be refused. The second parameter of run is a buffer
// with room for every length tried, so a refusal comes from the method's own limit.
struct LimitCase {
    const char* name;
    std::function<int32_t(CVsmAccessImpl&, uint8_t*)> run;
    int32_t result;
};

// Most of these are one past a limit. Methods that return a bool give -1 here, the others
// VSM_E_INVALIDARG. The last case has a valid length and is refused for its null data.
const LimitCase kLimits[] = {
    {"OTP program of 2049", [](CVsmAccessImpl& v, uint8_t* b) { return v.ProgramOtpFromRam(30, b, 2049); },
     VSM_E_INVALIDARG},
    {"execute of 2049", [](CVsmAccessImpl& v, uint8_t* b) { return v.Execute(b, 2049, 0, 100); }, VSM_E_INVALIDARG},
    {"SPI command of 9", [](CVsmAccessImpl& v, uint8_t* b) { return v.SpiTransfer(b, 9, kVsmWrite, nullptr, 0); },
     VSM_E_INVALIDARG},
    {"SPI data of 1025", [](CVsmAccessImpl& v, uint8_t* b) { return v.SpiTransfer(b, 1, kVsmRead, b + 8, 1025); },
     VSM_E_INVALIDARG},
    {"page of 1025", [](CVsmAccessImpl& v, uint8_t* b) { return v.PageProgram(0, b, 1025); }, VSM_E_INVALIDARG},
    {"fast read of 1025", [](CVsmAccessImpl& v, uint8_t* b) { return v.FastRead(0, b, 1025); }, VSM_E_INVALIDARG},
    {"register access of 129", [](CVsmAccessImpl& v, uint8_t* b) { return v.RegisterAccess(0x3000, kVsmRead, b, 129); },
     VSM_E_INVALIDARG},
    {"data access of 129", [](CVsmAccessImpl& v, uint8_t* b) { return v.DataAccess(0, kVsmWrite, b, 129); },
     VSM_E_INVALIDARG},
    {"register write of 1024", [](CVsmAccessImpl& v, uint8_t* b) { return v.WriteRegister(0x3000, 1024, b) ? 0 : -1; },
     -1},
    {"OTP write of 256", [](CVsmAccessImpl& v, uint8_t* b) { return v.WriteOtp(0, b, 256) ? 0 : -1; }, -1},
    {"RAM write without data", [](CVsmAccessImpl& v, uint8_t*) { return v.WriteRam(0, nullptr, 4); }, VSM_E_INVALIDARG},
};

TEST(VsmErrors, LengthsPastTheirBuffersAreRefusedBeforeAnythingIsSent) {
    TempDir bench;
    auto r = RunInChild(
        [] {
            OpenVsm o;
            // An object that is not open fails for that reason instead, so the lengths are tested
            // only after a successful open.
            ASSERT_EQ(o.opened, 0);
            // The furthest any case reaches is 8 + 1025 = 1033 bytes or 2049 bytes, both well
            // inside the 4096.
            std::vector<uint8_t> big(4096, 0x5A);
            for (const LimitCase& c : kLimits) {
                // All cases share one child, so the count is taken anew before each. An unchanged
                // count afterwards means that nothing was sent, not even a first step.
                const size_t before = VsmLines().size();
                EXPECT_EQ(c.run(o.vsm, big.data()), c.result) << c.name;
                EXPECT_EQ(VsmLines().size(), before) << c.name;
            }
            // The limits themselves go through.
            EXPECT_EQ(o.vsm.RegisterAccess(0x3000, kVsmRead, big.data(), 128), 0);
            // The tag byte goes in front of the data, so 1023 bytes make a transfer of 1024.
            EXPECT_TRUE(o.vsm.WriteRegister(0x3000, 1023, big.data()));
            EXPECT_EQ(o.vsm.FastRead(0, big.data(), 1024), 0);
        },
        "", [&](sim::Machine& m) { LoadVsmBench(bench.path(), m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
