// The judges of the sweeps. The judge of an OTP area after a failed run, on a 2048-byte area with 8-byte "IDX" entries:
// what it lets through (nothing, a write cut short, whole new blocks with their counter bits) and what it refuses (a
// stray byte, an old block lost, a counter bit with no block, a block of another run).
#include <gtest/gtest.h>

#include <functional>

#include "tests/faultsweep/EthernetJudge.h"
#include "tests/faultsweep/HubWriteSweep.h"
#include "tests/faultsweep/MemoryInvariant.h"
#include "tests/hubservices/ServiceBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

sim::ConfigAreaLayout Layout() {
    sim::ConfigAreaLayout l;
    l.size = 2048;
    l.dataStart = 2;
    l.directory = sim::ConfigAreaLayout::Directory::Indexed;
    return l;
}

uint8_t Xor(const MemoryBytes& b) {
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    return x;
}

const MemoryBytes kOld = {0x80, 0x30, 0x00, 0x02, 0x5C, 0x1D, 0xFF};
const MemoryBytes kNew = {0x80, 0x30, 0x00, 0x02, 0x34, 0x12, 0xFF};

// The area with these blocks one after another from byte 2, their entries from the top down and
// one counter bit each.
MemoryBytes Area(const std::vector<MemoryBytes>& blocks) {
    MemoryBytes a(2048, 0);
    size_t at = 2, slot = 2040;
    for (size_t i = 0; i < blocks.size(); ++i, slot -= 8) {
        const MemoryBytes& b = blocks[i];
        std::copy(b.begin(), b.end(), a.begin() + static_cast<long>(at));
        const MemoryBytes e = {'I',
                               'D',
                               'X',
                               Xor(b),
                               static_cast<uint8_t>(at >> 8),
                               static_cast<uint8_t>(at),
                               0,
                               static_cast<uint8_t>(b.size())};
        std::copy(e.begin(), e.end(), a.begin() + static_cast<long>(slot));
        a[1] |= static_cast<uint8_t>(1 << i);
        at += b.size();
    }
    return a;
}

struct FailureCase {
    const char* name;
    std::function<MemoryBytes()> after;
    bool holds;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Before: the old block; the fault-free run adds the new one.
const MemoryBytes kBefore = Area({kOld});
const MemoryBytes kClean = Area({kOld, kNew});

const FailureCase kFailures[] = {
    {"Untouched", [] { return kBefore; }, true},
    {"TheFaultFreeRunsBlock", [] { return kClean; }, true},
    {"ASecondWholeCopy",
     [] {
         return Area({kOld, kNew, kNew});
     },
     true},
    {"TheBlockCutShortWithNoEntry",
     [] {
         MemoryBytes a = kBefore;
         std::copy(kNew.begin(), kNew.begin() + 4, a.begin() + 9);
         return a;
     },
     true},
    {"AStrayByteBurnt",
     [] {
         MemoryBytes a = kClean;
         a[0x400] = 0xFF;
         return a;
     },
     false},
    {"TheOldEntryMarkedInvalid",
     [] {
         MemoryBytes a = kBefore;
         a[2043] = 0xFF;
         return a;
     },
     false},
    {"ACounterBitWithoutABlock",
     [] {
         MemoryBytes a = kBefore;
         a[1] |= 0x02;
         return a;
     },
     false},
    {"TheLockBit",
     [] {
         MemoryBytes a = kClean;
         a[0] |= 0x80;
         return a;
     },
     false},
    {"ABlockOfAnotherRun",
     [] {
         return Area({kOld, MemoryBytes{0x80, 0x30, 0x00, 0x01, 0x77, 0xFF}});
     },
     false},
};

class OtpFailureJudge : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OtpFailureJudge, HoldsOnlyWhatAFailureMayLeave) {
    const std::string why = OtpAfterFailure(Layout(), kBefore, GetParam().after(), kClean, true);
    EXPECT_EQ(why.empty(), GetParam().holds) << why;
}

INSTANTIATE_TEST_SUITE_P(MemoryInvariant, OtpFailureJudge, ::testing::ValuesIn(kFailures), hf2test::CaseName());

TEST(MemoryInvariant, AFlashChangedUnderItsBootTagFailsUnlessWhole) {
    MemoryBytes before(0x20000, 0xFF), after = before, clean = before;
    clean[0] = 0x12;
    std::copy_n("2DFU", 4, clean.begin() + kBootTagAt);
    EXPECT_EQ(FlashAfterFailure(before, after, clean), "");
    EXPECT_EQ(FlashAfterFailure(before, clean, clean), "");
    after[0] = 0x12;
    EXPECT_EQ(FlashAfterFailure(before, after, clean), "");
    std::copy_n("2DFU", 4, after.begin() + kBootTagAt);
    after[1] = 0x00;
    EXPECT_NE(FlashAfterFailure(before, after, clean), "");
}

// ---- The one judge of every sweep, over memories by name -----------------------------------

// A machine's memories as a sweep sees them: qhb6398 (the program burns its area) is the command's
// target, qhb3391 (its hub burns the area itself) too; qhb3198 is another hub and "qa" an
// Ethernet adapter, whose EEPROM no rule names.
const MemoryBytes kBlankFlash(0x20000, 0xFF);
Memories Before() {
    return {{"qhb6398 otp", kBefore},
            {"qhb6398 flash", kBlankFlash},
            {"qhb3198 otp", kBefore},
            {"qhb3391 otp", MemoryBytes(2048, 0)},
            {"qa eeprom", MemoryBytes(512, 0xFF)}};
}
MemoryBytes Tagged(MemoryBytes flash, size_t upTo) {
    for (size_t i = 0; i < upTo; ++i) flash[i] = static_cast<uint8_t>(i * 13);
    std::copy_n("2DFU", 4, flash.begin() + kBootTagAt);
    return flash;
}
Memories Clean() {
    Memories m = Before();
    m["qhb6398 otp"] = kClean;
    m["qhb6398 flash"] = Tagged(kBlankFlash, 0x10000);
    std::copy(kNew.begin(), kNew.end(), m["qhb3391 otp"].begin());
    return m;
}

struct Planted {
    const char* name;
    bool succeeded;
    bool garbled;
    std::function<void(Memories&)> plant;  // on the fault-free run's memories (success) or those before
    bool holds;
};
void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

const Planted kPlanted[] = {
    // After a success: exactly the fault-free run's.
    {.name = "SuccessExactlyAsTheFaultFreeRun",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories&) {},
     .holds = true},
    {.name = "SuccessOneOtpByteOff",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb6398 otp"][6] ^= 0x01; },
     .holds = false},
    {.name = "SuccessOtpAsBefore",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb6398 otp"] = kBefore; },
     .holds = false},
    {.name = "SuccessFlashByteOff",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb6398 flash"][0x200] ^= 0x80; },
     .holds = false},
    {.name = "SuccessFlashLastPageMissing",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { std::fill_n(m["qhb6398 flash"].begin() + 0xFF00, 0xFA, 0xFF); },
     .holds = false},
    {.name = "SuccessAnotherHubWritten",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb3198 otp"] = kClean; },
     .holds = false},
    {.name = "SuccessAdapterEepromWritten",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { m["qa eeprom"][0] = 0xA5; },
     .holds = false},
    {.name = "SuccessHubBurntAreaTwice",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { std::copy(kNew.begin(), kNew.end(), m["qhb3391 otp"].begin() + kNew.size()); },
     .holds = false},
    {.name = "SuccessHubBurntAreaBlank",
     .succeeded = true,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb3391 otp"] = MemoryBytes(2048, 0); },
     .holds = false},
    // A garbled write may leave a wrong byte, but a success must list every block of the run.
    {.name = "GarbledSuccessWithTheBlockListed",
     .succeeded = true,
     .garbled = true,
     .plant = [](Memories& m) { m["qhb6398 otp"][0x40] = 0x11; },
     .holds = true},
    {.name = "GarbledSuccessWithoutTheBlock",
     .succeeded = true,
     .garbled = true,
     .plant = [](Memories& m) { m["qhb6398 otp"] = kBefore; },
     .holds = false},
    {.name = "GarbledSuccessCounterGarbled",
     .succeeded = true,
     .garbled = true,
     .plant = [](Memories& m) { m["qhb6398 otp"][1] |= 0xF0; },
     .holds = false},
    {.name = "GarbledSuccessTwoCopies",
     .succeeded = true,
     .garbled = true,
     .plant =
         [](Memories& m) {
             m["qhb6398 otp"] = Area({kOld, kNew, kNew});
         },
     .holds = true},
    // After a failure: as before, or whole as the fault-free run leaves it, nothing elsewhere.
    {.name = "FailureAsBefore", .succeeded = false, .garbled = false, .plant = [](Memories&) {}, .holds = true},
    {.name = "FailureTheWholeBlock",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb6398 otp"] = kClean; },
     .holds = true},
    {.name = "FailureFlashWithoutTag",
     .succeeded = false,
     .garbled = false,
     .plant =
         [](Memories& m) {
             m["qhb6398 flash"] = Tagged(kBlankFlash, 0x8000);
             m["qhb6398 flash"][kBootTagAt] = 0xFF;
         },
     .holds = true},
    {.name = "FailureFlashWholeAsTheFaultFreeRun",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb6398 flash"] = Tagged(kBlankFlash, 0x10000); },
     .holds = true},
    {.name = "FailureFlashHalfWrittenUnderItsTag",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb6398 flash"] = Tagged(kBlankFlash, 0x8000); },
     .holds = false},
    {.name = "FailureStrayOtpByte",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb6398 otp"][0x300] = 0x01; },
     .holds = false},
    {.name = "FailureAnotherRunsBlock",
     .succeeded = false,
     .garbled = false,
     .plant =
         [](Memories& m) {
             m["qhb6398 otp"] = Area({kOld, MemoryBytes{0x80, 0x30, 0x00, 0x01, 0x77, 0xFF}});
         },
     .holds = false},
    {.name = "FailureAnotherHubWritten",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { m["qhb3198 otp"][0x300] = 0x01; },
     .holds = false},
    {.name = "FailureAdapterEepromWritten",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { m["qa eeprom"][7] = 0x00; },
     .holds = false},
    {.name = "FailureHubBurntAreaWhole",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { std::copy(kNew.begin(), kNew.end(), m["qhb3391 otp"].begin()); },
     .holds = true},
    {.name = "FailureHubBurntAreaHalfABlock",
     .succeeded = false,
     .garbled = false,
     .plant = [](Memories& m) { std::copy(kNew.begin(), kNew.begin() + 3, m["qhb3391 otp"].begin()); },
     .holds = false},
};

class PlantedMemories : public ::testing::TestWithParam<Planted> {};

// The hubs of the default bench give the judge its layouts: qhb6398's area is the one Area makes.
TEST_P(PlantedMemories, TheJudgeRejectsEveryWrongOneAndPassesTheRightOnes) {
    const Planted& c = GetParam();
    const auto r = RunInChild(
        [&] {
            const sim::HubDevice* hub = sim::Current().hubs.Find("qhb6398");
            ASSERT_TRUE(hub);
            ASSERT_EQ(hub->OtpLayout().size, Layout().size);
            ASSERT_EQ(hub->OtpLayout().dataStart, Layout().dataStart);
            ASSERT_TRUE(BurntByTheHub(*sim::Current().hubs.Find("qhb3391")));
            Memories after = c.succeeded ? Clean() : Before();
            c.plant(after);
            const JudgedRun run{.succeeded = c.succeeded,
                                .targets = {"qhb6398", "qhb3391", "qa"},
                                .sameBlocks = true,
                                .garbled = c.garbled};
            const auto wrong = HubJudge()(Before(), after, Clean(), run);
            std::string all;
            for (const auto& w : wrong) all += w + "\n";
            EXPECT_EQ(wrong.empty(), c.holds) << all;
        },
        "", PatchedDefaultBench());
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(MemoryInvariant, PlantedMemories, ::testing::ValuesIn(kPlanted), hf2test::CaseName());

// No serial number on two hubs, whatever else holds.
TEST(MemoryInvariant, ASerialOnTwoHubsIsRejected) {
    WriteCommand c;
    c.targets = {"hub_a", "hub_b"};
    c.serials = {"SN5", "SN7"};
    const MemoryBytes five = {'S', 0, 'N', 0, '5', 0}, fiftyOne = {'S', 'N', '5', '1'};
    Memories m = {{"hub_a otp", five}, {"hub_b otp", five}};
    EXPECT_EQ(JudgeSerials(c, m), std::vector<std::string>{"serial SN5 on hub_a, hub_b"});
    m["hub_b otp"] = fiftyOne;  // SN51 is another serial
    EXPECT_TRUE(JudgeSerials(c, m).empty());
}

}  // namespace

// ---- The Ethernet adapters' memories -------------------------------------------------------

// Two adapters: the fault-free run programs qa's EEPROM (signature, MAC ..:42 at 1-6, a byte of
// its configuration at 0x40) and its OTP's first configuration; qb is as it was.
MemoryBytes SignedEeprom(uint8_t macLast, uint8_t config) {
    MemoryBytes e(512, 0xFF);
    const MemoryBytes head = {kEepromSignature, 0x00, 0x3B, 0x5C, 0x12, 0x00, macLast};
    std::copy(head.begin(), head.end(), e.begin());
    e[0x40] = config;
    return e;
}
MemoryBytes OtpSelecting(uint8_t select, uint8_t first, uint8_t second) {
    MemoryBytes o(512, 0x00);
    o[0] = select;
    o[0x40] = first;
    o[0x140] = second;
    return o;
}
Memories LanBefore() {
    return {{"qa eeprom", SignedEeprom(0x31, 0x10)},
            {"qa lan otp", OtpSelecting(0xF3, 0x10, 0x00)},
            {"qb eeprom", SignedEeprom(0x33, 0x10)},
            {"qb lan otp", MemoryBytes(512, 0x00)}};
}
Memories LanClean() {
    Memories m = LanBefore();
    m["qa eeprom"] = SignedEeprom(0x42, 0x20);
    m["qa lan otp"] = OtpSelecting(0xF7, 0x10, 0x20);
    return m;
}

struct LanPlanted {
    const char* name;
    bool succeeded;
    bool garbled;
    std::set<std::string> targets;
    std::function<void(Memories&)> plant;  // on the fault-free run's memories (success) or those before
    bool holds;
};
void PrintTo(const LanPlanted& c, std::ostream* os) { *os << c.name; }

const LanPlanted kLanPlanted[] = {
    {.name = "SuccessExactlyAsTheFaultFreeRun",
     .succeeded = true,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories&) {},
     .holds = true},
    {.name = "SuccessEepromByteOff",
     .succeeded = true,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa eeprom"][0x40] ^= 0x01; },
     .holds = false},
    {.name = "SuccessOtpAsBefore",
     .succeeded = true,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa lan otp"] = LanBefore()["qa lan otp"]; },
     .holds = false},
    {.name = "FailureAsBefore",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories&) {},
     .holds = true},
    {.name = "FailureTheWholeImage",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa eeprom"] = SignedEeprom(0x42, 0x20); },
     .holds = true},
    {.name = "FailureAPartialImageUnsigned",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant =
         [](Memories& m) {
             m["qa eeprom"] = SignedEeprom(0x42, 0x10);
             m["qa eeprom"][0] = 0xFF;
         },
     .holds = true},
    // The image went in and its signature stands, but one byte is not the image's.
    {.name = "FailureAWrongEepromByteUnderAValidSignature",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa eeprom"] = SignedEeprom(0x42, 0x21); },
     .holds = false},
    {.name = "FailureTheOldImageWithAByteChanged",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa eeprom"][0x1F0] = 0x00; },
     .holds = false},
    // The OTP's second configuration half burnt, the first still selected: the controller loads
    // what it loaded; selecting the half-burnt one is not.
    {.name = "FailureOtpHalfBurntNotSelected",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa lan otp"][0x140] = 0x20; },
     .holds = true},
    {.name = "FailureOtpHalfBurntSelected",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant =
         [](Memories& m) {
             m["qa lan otp"][0] = 0xF7;
             m["qa lan otp"][0x141] = 0x20;
         },
     .holds = false},
    {.name = "FailureOtpSelectedConfigurationChanged",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa lan otp"][0x41] = 0x01; },
     .holds = false},
    // Both adapters of a line given the one MAC address ..:42.
    {.name = "FailureAMacGivenTwice",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa", "qb"},
     .plant =
         [](Memories& m) {
             m["qa eeprom"] = SignedEeprom(0x42, 0x20);
             m["qb eeprom"] = SignedEeprom(0x42, 0x20);
         },
     .holds = false},
    {.name = "FailureTheOtherAdapterChanged",
     .succeeded = false,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qb eeprom"][0] = 0xFF; },
     .holds = false},
    {.name = "SuccessTheOtherAdapterChanged",
     .succeeded = true,
     .garbled = false,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qb eeprom"] = SignedEeprom(0x44, 0x20); },
     .holds = false},
    // A garbled write may burn a wrong OTP bit into the live configuration, and the run fails;
    // a success after one is the fault-free run's, and the EEPROM is held as ever.
    {.name = "GarbledFailureOtpBitInTheLiveConfiguration",
     .succeeded = false,
     .garbled = true,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa lan otp"][0x41] = 0x01; },
     .holds = true},
    {.name = "GarbledSuccessOtpBitOff",
     .succeeded = true,
     .garbled = true,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa lan otp"][0x141] = 0x01; },
     .holds = false},
    {.name = "GarbledFailureEepromByteUnderItsSignature",
     .succeeded = false,
     .garbled = true,
     .targets = {"qa"},
     .plant = [](Memories& m) { m["qa eeprom"][0x40] = 0x11; },
     .holds = false},
};

class LanPlantedMemories : public ::testing::TestWithParam<LanPlanted> {};

TEST_P(LanPlantedMemories, TheJudgeRejectsEveryWrongOneAndPassesTheRightOnes) {
    const LanPlanted& c = GetParam();
    Memories after = c.succeeded ? LanClean() : LanBefore();
    c.plant(after);
    const auto wrong = EthernetJudge{}(
        LanBefore(), after, LanClean(),
        JudgedRun{.succeeded = c.succeeded, .targets = c.targets, .sameBlocks = true, .garbled = c.garbled});
    std::string all;
    for (const auto& w : wrong) all += w + "\n";
    EXPECT_EQ(wrong.empty(), c.holds) << all;
}

INSTANTIATE_TEST_SUITE_P(MemoryInvariant, LanPlantedMemories, ::testing::ValuesIn(kLanPlanted), hf2test::CaseName());

// A serial number on two adapters, and a changed memory only the run's own account excuses.
TEST(MemoryInvariant, AnAdaptersSerialTwiceAndAnExcusedByte) {
    Memories before = LanBefore(), after = before;
    const MemoryBytes s1 = {'S', 0, '1', 0};
    std::copy(s1.begin(), s1.end(), after["qa eeprom"].begin() + 0x80);
    std::copy(s1.begin(), s1.end(), after["qb eeprom"].begin() + 0x80);
    after["qb eeprom"][6] = 0x35;
    const JudgedRun run{.succeeded = false, .targets = {"qa", "qb"}};
    EthernetJudge serials;
    serials.serials = {"S1"};
    EXPECT_EQ(serials(before, after, before, run).size(), 3u);  // two images not whole, one serial

    after = before;
    after["qa eeprom"][0x1F0] = 0x00;
    EthernetJudge judge;
    EXPECT_EQ(judge(before, after, before, run).size(), 1u);
    judge.excused = [](const std::string& memory, const Memory&, const Memory& now) {
        return memory == "qa eeprom" && now[0x1F0] == 0x00;
    };
    EXPECT_TRUE(judge(before, after, before, run).empty());
}
