// Enabling a hub controller through the filter driver: the family decided by the hub's chip type
// and registers, what is written into the hub's RAM, and the hub coming back with its controller.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/EnableBench.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Words = std::vector<std::string>;
// The two enable words in the order they are written. Comparisons against this list cover the
// order as well as the content.
const Words kEnable = {"01 00", "01 02"};

// A row lists the whole visible outcome of one successful enable, so a change that moves a chip to
// another branch shows up in several fields at once. The initializers below follow the declaration
// order, as C++ requires.
struct FamilyCase {
    const char* name;
    uint8_t chipType;
    const char* part;
    bool firmwareInFlash;
    uint32_t family;
    // Left empty where the hub must not receive the command; the test then demands that no word
    // was written at all.
    Words words;           // enable words written
    uint32_t kind;         // connection kind after the enable
    bool keepsObject;      // the record holds the open access object
    // Judged by whether command 0x8009 was sent, independently of the mark the record keeps.
    bool reboots;          // the reboot into the boot loader was sent
    uint8_t firmwareMark;  // the record's firmware-in-SPI mark
    int viaFilter;         // g_HubEnabledViaFilter
};
// Lets GoogleTest print the row's name in failure messages instead of a byte dump.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class EnableFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(EnableFamily, DecidesTheFamilyAndWritesTheEnableCommandOnlyWhereItApplies) {
    const FamilyCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            // The enumeration fills the records, so it has to come before GetHubRecord. If it does
            // not find exactly one hub, the lambda ends here and the child run counts as failed.
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            HubRecord* rec = hubs->GetHubRecord(0);
            // Starting from a non-zero value makes the later check for 0 meaningful: the enable
            // has to clear the old error itself.
            rec->dwLastError = HUB_ERR_NOT_OPENED;  // as the failed WinUSB open left it
            // 7 is neither of the expected values, so the enable has to write the flag in the rows
            // that expect 0 as well as in those that expect 1.
            g_HubEnabledViaFilter = 7;
            const uint64_t start = NowMs();
            EXPECT_EQ(hubs->EnableHubController(0, 0), 0u);
            EXPECT_EQ(rec->dwLastError, 0u);
            EXPECT_EQ(rec->dwFamily, c.family);
            EXPECT_EQ(EnableWords(), c.words);
            EXPECT_EQ(rec->dwConnectionKind, c.kind);
            // Only the presence of the object is compared. In the table it goes together with the
            // filter connection kind, since later access through the filter needs the open object.
            EXPECT_EQ(rec->pVsmAccess != nullptr, c.keepsObject);
            EXPECT_EQ(SentCommand(0x8009), c.reboots);
            EXPECT_EQ(rec->bFirmwareInSpi, c.firmwareMark);
            EXPECT_EQ(g_HubEnabledViaFilter, c.viaFilter);
            EXPECT_EQ(rec->bFilterInstalled, 0) << "nothing was installed";
            // 900 ms go to opening the device and 10000 ms to the wait after the reboot command.
            // The bound is a minimum, so other steps may add time.
            if (c.reboots) {
                EXPECT_GE(NowMs() - start, 900u + 10000u) << "the boot loader is given its time";
            }
            // Chip type 5 needs a further register read to settle whether it can be enabled, and
            // that read must not overwrite the information the chip type is taken from.
            if (c.chipType == 5) {
                EXPECT_EQ(rec->ChipType(), 5) << "the information bytes are kept";
            }
        },
        [&](sim::Machine& m) {
            InstallClassFilter(m);
            // The firmware location is set through the hub's memories: contents in the flash make
            // the QHB3391 run from there, while empty memories leave it running from ROM.
            AddFilterRoadHub(m, FilterHubConfig(c.chipType, c.part),
                             c.firmwareInFlash ? FirmwareInFlash() : sim::HubMemories{});
        });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// Chip type 4 goes straight to its family. For type 5 the part decides: QHB3264 gets the enable
// words, while QHB3261 gets none and stays reachable through the open filter object. A type 2 hub
// that identifies as QHB3391 gets no words either, and is rebooted only if it runs from flash. A
// hub that fits none of these has no family but is still sent the command. The flag viaFilter is 1
// in exactly the rows that write the words, yet the call returns 0 in each row.
INSTANTIATE_TEST_SUITE_P(Enable, EnableFamily,
                         ::testing::Values(FamilyCase{.name = "ChipType4",
                                                      .chipType = 4,
                                                      .part = "",
                                                      .firmwareInFlash = false,
                                                      .family = HUB_FAMILY_QHB31XX,
                                                      .words = kEnable,
                                                      .kind = 0,
                                                      .keepsObject = false,
                                                      .reboots = false,
                                                      .firmwareMark = 0,
                                                      .viaFilter = 1},
                                           FamilyCase{.name = "ChipType5ThatCanBeEnabled",
                                                      .chipType = 5,
                                                      .part = "QHB3264",
                                                      .firmwareInFlash = false,
                                                      .family = HUB_FAMILY_QHB32XX,
                                                      .words = kEnable,
                                                      .kind = 0,
                                                      .keepsObject = false,
                                                      .reboots = false,
                                                      .firmwareMark = 0,
                                                      .viaFilter = 1},
                                           FamilyCase{.name = "ChipType5BehindTheFilter",
                                                      .chipType = 5,
                                                      .part = "QHB3261",
                                                      .firmwareInFlash = false,
                                                      .family = HUB_FAMILY_QHB32XX,
                                                      .words = {},
                                                      .kind = HUB_CONNECTION_FILTER,
                                                      .keepsObject = true,
                                                      .reboots = false,
                                                      .firmwareMark = 0,
                                                      .viaFilter = 0},
                                           FamilyCase{.name = "Qhb3391RunningFromFlash",
                                                      .chipType = 2,
                                                      .part = "QHB3391",
                                                      .firmwareInFlash = true,
                                                      .family = HUB_FAMILY_QHB3391,
                                                      .words = {},
                                                      .kind = 0,
                                                      .keepsObject = false,
                                                      .reboots = true,
                                                      .firmwareMark = 1,
                                                      .viaFilter = 0},
                                           FamilyCase{.name = "Qhb3391RunningFromRom",
                                                      .chipType = 2,
                                                      .part = "QHB3391",
                                                      .firmwareInFlash = false,
                                                      .family = HUB_FAMILY_QHB3391,
                                                      .words = {},
                                                      .kind = 0,
                                                      .keepsObject = false,
                                                      .reboots = false,
                                                      .firmwareMark = 0,
                                                      .viaFilter = 0},
                                           FamilyCase{.name = "OtherChipWithoutTheQhb3391Register",
                                                      .chipType = 2,
                                                      .part = "",
                                                      .firmwareInFlash = false,
                                                      .family = HUB_FAMILY_NONE,
                                                      .words = kEnable,
                                                      .kind = 0,
                                                      .keepsObject = false,
                                                      .reboots = false,
                                                      .firmwareMark = 0,
                                                      .viaFilter = 1},
                                           FamilyCase{.name = "UnknownChipType",
                                                      .chipType = 7,
                                                      .part = "",
                                                      .firmwareInFlash = false,
                                                      .family = HUB_FAMILY_NONE,
                                                      .words = kEnable,
                                                      .kind = 0,
                                                      .keepsObject = false,
                                                      .reboots = false,
                                                      .firmwareMark = 0,
                                                      .viaFilter = 1}),
                         hf2test::CaseName());

// The hub leaves the bus after the enable command and comes back, at the same port chain, with its
// controller function, which then opens over WinUSB.
TEST(EnableHubController, EnabledHubComesBackWithItsControllerOpenOverWinUsb) {
    // One hub for each of the two families that accept the enable command, each in a run of its
    // own.
    for (const auto& [chipType, part] : {std::pair<uint8_t, const char*>{4, ""}, {5, "QHB3264"}}) {
        // The init captures turn the structured bindings into ordinary lambda members; before
        // C++20 a lambda could not capture the bindings themselves.
        auto r = RunWithLog(
            [&, chipType = chipType] {
                CHubClassVirtual* hubs = GetHubInstance();
                HubRecord* table = nullptr;
                ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
                // Copied into a string, because a pointer into the record would follow whatever
                // the second enumeration writes there and the comparison would prove nothing.
                const std::string chain = hubs->GetHubRecord(0)->szPortChain;
                // These two checks fix the starting point: without the enable there is no
                // controller function and nothing to open over WinUSB, so the later success is due
                // to the command.
                EXPECT_FALSE(hubs->HasHubController(0));
                EXPECT_FALSE(hubs->TlvnUsbOpen(0));
                ASSERT_EQ(hubs->EnableHubController(0, 0), 0u);
                EXPECT_FALSE(Model(kFilterHub).OnBus()) << "the hub restarts once the command is answered";
                // Gives the hub time to restart; enumerating right away would look for a hub that
                // is still off the bus.
                Sleep(2000);
                // The record still describes the hub from before the restart. A new walk is needed
                // before HasHubController and TlvnUsbOpen can see the controller.
                ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
                EXPECT_EQ(hubs->GetHubRecord(0)->szPortChain, chain);
                EXPECT_TRUE(hubs->HasHubController(0));
                ASSERT_TRUE(hubs->TlvnUsbOpen(0));
                EXPECT_EQ(hubs->GetHubRecord(0)->dwConnectionKind, HUB_CONNECTION_WINUSB);
                // The chip type is checked again after the restart, so the record filled by the
                // second walk has to carry the same information as the first.
                EXPECT_EQ(hubs->GetHubRecord(0)->ChipType(), chipType);
            },
            [&, chipType = chipType, part = part](sim::Machine& m) {
                InstallClassFilter(m);
                AddFilterRoadHub(m, FilterHubConfig(chipType, part));
            });
        HF2_EXPECT_CHILD_PASSES(r.child) << static_cast<int>(chipType) << "\n" << r.log;
    }
}

// A hub reset without the enable word brings the hub back without its controller function.
TEST(EnableHubController, ControllerGoesAgainWhenTheHubRestartsWithoutIt) {
    auto r = RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            ASSERT_EQ(hubs->EnableHubController(0, 0), 0u);
            Sleep(2000);
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // Proves that the controller was there and usable before the replug; otherwise its
            // absence at the end would say nothing.
            ASSERT_TRUE(hubs->TlvnUsbOpen(0));
            Model(kFilterHub).Replug(1500);
            // Longer than the 1500 given to Replug, so the hub is back before the next
            // enumeration.
            Sleep(2000);
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // The record and the model are both asked: the first shows what the enumeration found,
            // the second what the simulated hub really has.
            EXPECT_FALSE(hubs->HasHubController(0));
            EXPECT_FALSE(Model(kFilterHub).ControllerPresent());
        },
        [&](sim::Machine& m) {
            InstallClassFilter(m);
            AddFilterRoadHub(m, FilterHubConfig(4));
        });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// The enable command used as a restart: the first word says whether the controller comes back.
TEST(VsmHubControllerEnable, FirstWordFollowsTheFlag) {
    // Each value gets its own run, so the words recorded for one flag cannot mix with those of the
    // other.
    for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
        auto r = RunWithLog(
            [&] {
                CHubClassVirtual* hubs = GetHubInstance();
                HubRecord* table = nullptr;
                ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
                // Taken after the enumeration, so the exact 900 ms cover the enable call alone.
                const uint64_t start = NowMs();
                EXPECT_EQ(hubs->VsmHubControllerEnable(flag, 0), 0u);
                EXPECT_EQ(NowMs() - start, 900u) << "one open attempt and its pause";
                // Only the first word depends on the flag: 1 gives 01 00 and 0 gives 02 00. The
                // second word is 01 02 either way.
                EXPECT_EQ(EnableWords(), (Words{flag ? "01 00" : "02 00", "01 02"}));
                Sleep(2000);
                // Expected for both flag values, so the two runs differ in the first word and not
                // in this outcome.
                EXPECT_TRUE(Model(kFilterHub).ControllerPresent());
            },
            [&](sim::Machine& m) {
                InstallClassFilter(m);
                AddFilterRoadHub(m, FilterHubConfig(4));
            });
        HF2_EXPECT_CHILD_PASSES(r.child) << static_cast<int>(flag) << "\n" << r.log;
    }
}

TEST(SendVSMCommand, LogsTheFieldsAndAnswersTheTransfer) {
    auto r = RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // Six bytes to match the wLength of 6 passed below; the length and the buffer have to
            // change together.
            uint8_t info[6] = {};
            // wValue travels most significant byte first: 0x0100 reaches the hub as 1, the information.
            EXPECT_TRUE(hubs->SendVSMCommand(0, 0xC0, info, 0x03, 0x0100, 0, 6));
            // Byte 3 of the information carries the chip type, here the 4 given to
            // FilterHubConfig, so this proves that data arrived and not just that the call
            // returned true.
            EXPECT_EQ(info[3], 4) << "the hub information came back";
            uint8_t none[2] = {};
            // A request that the hub does not answer. Its values are all different, so fields
            // swapped in the log line would be noticed.
            EXPECT_FALSE(hubs->SendVSMCommand(0, 0xC0, none, 0x7F, 0x1234, 0x0002, 2));
            // kMaxHubs is one past the last valid index, and the answer is false as for a failed
            // transfer, so the caller cannot tell the two apart by the return value.
            EXPECT_FALSE(hubs->SendVSMCommand(kMaxHubs, 0xC0, none, 0x03, 1, 0, 2)) << "no such record";
        },
        [&](sim::Machine& m) {
            InstallClassFilter(m);
            AddFilterRoadHub(m, FilterHubConfig(4));
        });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // The log shows wValue as the caller passed it, 0x0100, not in the byte order sent to the hub.
    // The request type is printed in decimal, so 0xC0 appears as 192.
    EXPECT_TRUE(Contains(r.log,
                         "SendVSMCommand Success, bmRequestType : 192,bRequest : 0x03,wValue: 0x0100 ,wIndex: "
                         "0x0000 ,wLength: 0x0006\n"))
        << r.log;
    // A failed transfer is logged with the same fields as a successful one, which keeps the
    // rejected request identifiable from the log alone.
    EXPECT_TRUE(Contains(r.log,
                         "SendVSMCommand Failed, bmRequestType : 192,bRequest : 0x7f,wValue: 0x1234 ,wIndex: "
                         "0x0002 ,wLength: 0x0002\n"))
        << r.log;
}

}  // namespace
