// Bench section "hubs": hub models and their memory files, loaded and saved back.
#include <gtest/gtest.h>

#include "tests/sim/BenchKit.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using namespace benchkit;

namespace {

// Loads hub models from a bench folder and checks their memories, presets and configuration, then
// the refusal of bad files and fields, and what a save writes back. The two hubs here differ on
// purpose: a has a flash chip and 2048 bytes of OTP, b has no flash, 8192 bytes of OTP and the
// filter road. The load, bad-memory and save tests all build on this text, and their expected
// sizes follow from the chip types and the flash part in it.
const char* kHubDeviceBench = R"({
  "hubs": {
    "a": { "part": "QHB6398", "chipType": 2, "firmware": 289, "flash": "W25X10",
           "registers": { "0x3000": "0x5C", "12289": 29 }, "internal": { "0xB8": 2 } },
    "b": { "part": "QHB3261", "chipType": 5, "road": "filter", "resetDelayMs": 700 }
  }
})";

TEST(HubBench, LoadsModelsAndTheirMemories) {
    TempDir dir;
    WriteText(dir.File("bench.json"), kHubDeviceBench);
    // The size must be exactly what chip type 2 holds; the cases below show 2047 and 8192 bytes
    // being refused for this same hub.
    Bytes otp(2048, 0);
    otp[5] = 0x42;
    WriteBytes(dir.File("a.otp.bin"), otp);
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    sim::HubDevice* a = m.hubs.Find("a");
    sim::HubDevice* b = m.hubs.Find("b");
    ASSERT_TRUE(a && b);
    // An unknown id gives a null pointer, not an exception, which is why the tests check the
    // result of Find before using it.
    EXPECT_EQ(m.hubs.Find("c"), nullptr);
    EXPECT_EQ(a->Otp()[5], 0x42);
    // The size follows from the part name alone: a W25X10 holds 1 Mbit, which is 128 * 1024 =
    // 131072 bytes.
    EXPECT_EQ(a->Flash().Size(), 128u * 1024);
    EXPECT_EQ(a->Flash().Memory()[0], 0xFF) << "no flash file: blank";
    EXPECT_EQ(a->Xdata()[0x3000], 0x5C);
    // Register addresses may be written in decimal too: the key "12289" is 0x3001.
    EXPECT_EQ(a->Xdata()[0x3001], 29);
    // The bench sets no register 0x30FB, so this value can only have been put there by the loader
    // or the model.
    EXPECT_EQ(a->Xdata()[0x30FB], 0x11) << "the part name's presets";
    EXPECT_EQ(a->Internal()[0xB8], 2);
    EXPECT_TRUE(a->ControllerPresent());
    EXPECT_FALSE(b->ControllerPresent());
    EXPECT_EQ(b->OtpSize(), 8192u);
    EXPECT_EQ(b->Otp()[0], 0) << "no OTP file: blank";
    EXPECT_FALSE(b->Flash().Present());
    EXPECT_EQ(b->Config().resetDelayMs, 700u);
    // The models log into the machine's transcript and see its faults.
    m.faults.Add(sim::FailCall("ctl:09@a", 22));
    // Six bytes, to match the length in the setup packet below, whose last two bytes 06 00 are
    // read low byte first.
    Bytes info(6);
    size_t n = 0;
    const Bytes setup{0xC1, 0x09, 0, 0, 0, 0, 6, 0};
    // The rule names request 09 on hub a, and the second setup byte is that request, so the call
    // meets the fault and returns the rule's error 22.
    EXPECT_EQ(a->VendorRequest(setup, info, n).error, 22u);
    EXPECT_EQ(m.transcript.lines.back(), "ctl a C1 09 00 00 00 00 06 00 -> error 22");
}

class BadMemories : public ::testing::TestWithParam<BadMemory> {};

// The hubs load without trouble in the test above, which leaves the memory file as the cause of
// the refusal.
TEST_P(BadMemories, NameTheFile) { ExpectMemoryRefused(kHubDeviceBench, GetParam()); }

// A size that suits one hub is wrong for the other: 8192 bytes would fit b but not a. The flash
// file for b is refused because b has no flash at all, and the huge OTP of 1 << 20 = 1048576 bytes
// is measured against 8192, the general limit, not against a's 2048.
INSTANTIATE_TEST_SUITE_P(
    Hub, BadMemories,
    ::testing::Values(
        BadMemory{.name = "OtpTooShort", .file = "a.otp.bin", .size = 2047, .message = "2047 bytes"},
        BadMemory{.name = "OtpOf8KForChip2", .file = "a.otp.bin", .size = 8192, .message = "2048 bytes of OTP"},
        BadMemory{.name = "FlashWrongSize", .file = "a.spi.bin", .size = 4096, .message = "131072"},
        BadMemory{.name = "FlashWithoutFlash", .file = "b.spi.bin", .size = 4096, .message = "has no SPI flash"},
        BadMemory{.name = "EmptyFile", .file = "b.otp.bin", .size = 0, .message = "is empty"},
        BadMemory{.name = "HugeOtp",
                  .file = "a.otp.bin",
                  .size = 1 << 20,
                  .message = "has 1048576 bytes; no such memory holds more than 8192"}),
    hf2test::CaseName());

// The hub text is raw JSON put in as the body of hub "x", so it may be something other than an
// object. Plain pointers are enough, as the cases use string literals, which live as long as the
// program.
struct BadHub {
    const char* name;
    const char* hub;
    const char* message;
};
void PrintTo(const BadHub& c, std::ostream* os) { *os << c.name; }

class BadHubs : public ::testing::TestWithParam<BadHub> {};

// The section and the problem are checked apart because the text between them differs from case to
// case; a case that cares about the hub's name puts it in its own message.
TEST_P(BadHubs, NameTheSectionAndTheProblem) {
    TempDir dir;
    WriteText(dir.File("bench.json"), std::string(R"({"hubs": {"x": )") + GetParam().hub + "}}");
    const std::string what = Refusal(dir.path(), dir.File("bench.json"));
    BENCH_EXPECT_SAYS(what, "section \"hubs\"");
    BENCH_EXPECT_SAYS(what, GetParam().message);
}

// Several values would look valid if they were cut down before the range check: 0x102 in one byte
// is 2, a real chip type, and 0x100000121 in 32 bits is 0x121 = 289, the firmware used above.
// Likewise 4294967296 would wrap to a delay of 0. The text " 289" is there because common C
// parsers skip leading blanks, while the bench must refuse them.
INSTANTIATE_TEST_SUITE_P(
    Hub, BadHubs,
    ::testing::Values(
        BadHub{"Road", R"({"road": "usb"})", "road must be"},
        BadHub{"FlashPart", R"({"flash": "X25"})", "unknown flash part \"X25\""},
        BadHub{"PartName", R"({"chipType": 5, "part": "QHB3999"})", "hub \"x\": part \"QHB3999\""},
        BadHub{"RegisterValue", R"({"registers": {"0x3000": 256}})", "out of range"},
        BadHub{"RegisterText", R"({"registers": {"0x30zz": 1}})", "must be a number"},
        BadHub{"NotAnObject", R"(5)", "must be an object"}, BadHub{"WrongType", R"({"dfu": "yes"})", "field \"dfu\""},
        BadHub{"ChipType", R"({"chipType": 300})", "field \"chipType\" is out of range"},
        BadHub{"ChipTypeText", R"({"chipType": "0x102"})", "field \"chipType\" is out of range"},
        BadHub{"Firmware", R"({"firmware": 70000})", "field \"firmware\" is out of range"},
        BadHub{"FirmwareBeyond32Bits", R"({"firmware": "0x100000121"})", "field \"firmware\" is out of range"},
        BadHub{"FirmwareOctal", R"({"firmware": "0o17"})", "field \"firmware\" must be a number"},
        BadHub{"FirmwareBlank", R"({"firmware": " 289"})", "field \"firmware\" must be a number"},
        BadHub{"ConfigFormat", R"({"configFormat": 256})", "field \"configFormat\" is out of range"},
        BadHub{"Variant", R"({"variant": -1})", "field \"variant\" is out of range"},
        BadHub{"Flags", R"({"flags": "0x100"})", "field \"flags\" is out of range"},
        BadHub{"FlagsFraction", R"({"flags": 1.5})", "field \"flags\" must be a number"},
        BadHub{"ResetDelay", R"({"resetDelayMs": -5})", "field \"resetDelayMs\" is out of range"},
        BadHub{"DfuDelay", R"({"dfuDelayMs": 4294967296})", "field \"dfuDelayMs\" is out of range"},
        BadHub{"CommandMs", R"({"commandMs": "1"})", "field \"commandMs\" must be a whole number"},
        BadHub{"OtpProgramMs", R"({"otpProgramMs": true})", "field \"otpProgramMs\""},
        BadHub{"RegisterAddress", R"({"registers": {"0x10000": 1}})", "registers entry \"0x10000\" is out of range"},
        BadHub{"RegisterValueBeyond32Bits", R"({"registers": {"0x3000": 4294967552}})", "out of range"},
        BadHub{"InternalAddress", R"({"internal": {"256": 1}})", "internal entry \"256\" is out of range"},
        BadHub{"RegistersList", R"({"registers": [1]})", "field \"registers\" must be an object"},
        BadHub{"HostileUnknown", R"({"hostile": ["slow"]})", "hostile \"slow\" is not one of"},
        BadHub{"HostileNotAText", R"({"hostile": [1]})", "hostile 1 is not one of"},
        BadHub{"HostileNotAList", R"({"hostile": "garbageInfo"})", "field \"hostile\" must be a list"}),
    hf2test::CaseName());

// The counterpart of the refusals above: values at the very ends of their ranges must still load,
// in decimal and in hexadecimal text.
TEST(HubBench, InformationBytesAtTheEndsOfTheirRangesLoad) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({"hubs": {"x": {"chipType": "0xFF", "firmware": 65535, "configFormat": "255",
      "variant": 0, "flags": "0x01", "resetDelayMs": 4294967295, "registers": {"65535": "0xff"}, "internal": {"0xFF": 0}}}})");
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    ASSERT_NE(m.hubs.Find("x"), nullptr);
    // The one-byte chipType, the two bytes of firmware 65535 and configFormat 255 make up the four
    // 0xFF; variant 0 and flags 1 follow. The outer parentheses keep the commas of the braced list
    // from splitting the macro's arguments.
    EXPECT_EQ(m.hubs.Find("x")->Config().info.Bytes(), (std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0, 1}));
}

TEST(HubBench, HostileAnswersLoad) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({"hubs": {"x": {"hostile": ["garbageInfo", "endlessBusy"]}, "y": {}}})");
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    const sim::HubHostility x = m.hubs.Find("x")->Config().hostile, y = m.hubs.Find("y")->Config().hostile;
    // The flags that were not named are checked as well, so a loader that turned on everything for
    // a non-empty list would fail. Hub y, without a list, must have none.
    EXPECT_TRUE(x.garbageInfo && x.endlessBusy && !x.oversizedLengths && !x.wrongDescriptorSizes);
    EXPECT_FALSE(y.garbageInfo || y.endlessBusy || y.oversizedLengths || y.wrongDescriptorSizes);
    EXPECT_EQ(m.hubs.Find("x")->InfoBytes(), (std::array<uint8_t, 6>{0xA5, 0x5A, 0xFF, 0xEE, 0x99, 0xFE}));
}

TEST(HubBench, SavesOnlyTheMemoriesThatChanged) {
    TempDir dir;
    WriteText(dir.File("bench.json"), kHubDeviceBench);
    const std::string json = ReadText(dir.File("bench.json"));
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        sim::SaveBench(m);
        EXPECT_FALSE(Exists(dir.File("a.otp.bin")));
        EXPECT_FALSE(Exists(dir.File("a.spi.bin")));
        // Offset 8000 exists only in the larger OTP of b; a's ends at 2048.
        m.hubs.Find("b")->ProgramOtp(8000, Bytes{0x80});
        // What comes back has to be a view of the device's own memory, not a copy: the byte set
        // through it is expected in the saved file and in the next machine.
        auto mem = m.hubs.Find("a")->Flash().MutableMemory();
        mem[0x100] = 0x12;
        sim::SaveBench(m);
        // Hub a's flash has changed but its OTP has not, so one changed memory must not cause the
        // other to be written.
        EXPECT_FALSE(Exists(dir.File("a.otp.bin")));
        // No temporary file may be left beside the finished one once the save is done.
        EXPECT_FALSE(Exists(dir.File("b.otp.bin.tmp")));
    }
    EXPECT_EQ(ReadText(dir.File("bench.json")), json) << "the section itself is not rewritten";
    const Bytes otp = ReadBytes(dir.File("b.otp.bin"));
    // The file holds the whole OTP although a single byte was programmed; a shorter one would be
    // refused at the next load. The assertion also guards the index below.
    ASSERT_EQ(otp.size(), 8192u);
    EXPECT_EQ(otp[8000], 0x80);
    EXPECT_EQ(ReadBytes(dir.File("a.spi.bin")).at(0x100), 0x12);
    // The next run starts from what was saved.
    sim::Machine again;
    sim::LoadBench(dir.path(), again);
    EXPECT_EQ(again.hubs.Find("b")->Otp()[8000], 0x80);
    EXPECT_EQ(again.hubs.Find("a")->Flash().Memory()[0x100], 0x12);
}

TEST(HubBench, DefaultBenchHasOneHubOfEachFamily) {
    TempDir dir;
    sim::WriteDefaultBench(dir.path());
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    struct Expect {
        const char* id;
        uint8_t chip;
        bool controller;
    };
    // The chip type does not settle whether a controller is present: qhb6398 and qhb3391 are both
    // type 2 and differ in it, so the two are checked separately.
    for (const Expect& e : {Expect{"qhb6398", 2, true}, Expect{"qhb3198", 4, true}, Expect{"qhb3391", 2, false},
                            Expect{"qhb3298", 5, false}}) {
        const sim::HubDevice* h = m.hubs.Find(e.id);
        ASSERT_NE(h, nullptr) << e.id;
        EXPECT_EQ(h->Config().info.chipType, e.chip) << e.id;
        EXPECT_EQ(h->ControllerPresent(), e.controller) << e.id;
    }
    EXPECT_EQ(m.hubs.Find("qhb3198")->Config().part, "QHB3198");
    EXPECT_EQ(m.hubs.Find("qhb3391")->Config().part, "QHB3391");
    sim::HubDevice* h32 = m.hubs.Find("qhb3298");
    // The mask looks at bit 0 alone and leaves the rest of the register free.
    EXPECT_EQ(h32->Xdata()[0x4130] & 0x01, 0) << "stays behind the filter driver";
    EXPECT_NE(m.hubs.Find("qhb3391")->Xdata()[0x3150], 0);
}

}  // namespace
