// The Ethernet context and adapter services through the driver: enumeration on benches of
// zero, one and several adapters, open and close, register and PHY runs, dumps and soft reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "sim/bench/Bench.h"
#include "sim/kernel/Kernel.h"
#include "sim/kernel/ProcessKernel.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "tests/QEN1200/lan/LanBench.h"

using namespace lantest;
using hf2test::Contains;

namespace {

// These identities differ in product ID and in the last MAC byte, so a listed line shows which
// image each of its parts came from. The old and new OTP identities go into one image: 0x7502 with
// a last byte of 0x66, and 0x7503 with 0x77. A line that mixes the two configurations therefore
// shows it.
const Identity kEepromId{0x1D5C, 0x7500, {0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}};
const Identity kOtpId{0x1D5C, 0x7501, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
const Identity kOtpOldId{0x1D5C, 0x7502, {0x02, 0x11, 0x22, 0x33, 0x44, 0x66}};
const Identity kOtpNewId{0x1D5C, 0x7503, {0x02, 0x11, 0x22, 0x33, 0x44, 0x77}};

// The adapter's EEPROM image carries kEepromId. The mode is the driver's DrvCmdMode as text: with
// "2" writes go through, with "1" the driver refuses them, and with "0" there is no control device
// to open.
LanAdapter WithEeprom(std::string id, std::string mode = "2") {
    LanAdapter a{std::move(id)};
    a.drvCmdMode = std::move(mode);
    a.eepromImage = EepromImage(512, kEepromId);
    return a;
}

// The list starts with a stale line, so a comparison of the result also proves that the
// enumeration emptied it. On a failed enumeration the empty result is proof of the same.
std::vector<std::string> Enumerate() {
    std::vector<std::string> lines{"stale"};
    get_qen1200_devices(g_LanContext, lines);
    return lines;
}

// The MAC text of an adapter as its registers hold it.
std::string MacOf(const std::string& id) {
    // Runs inside a bench body, where sim::Current() is the simulated machine. The id must name an
    // adapter of the bench, since the pointer found is used at once.
    sim::QenDevice* d = sim::Current().ethernet.Find(id);
    // The address is stored lowest byte first, four bytes in the first register and two in the
    // second. For 00:3B:5C:12:00:07 lo is 0x125C3B00 and hi is 0x0700.
    const uint32_t lo = d->ReadRegister(0x11C), hi = d->ReadRegister(0x118);
    char text[32];
    // The shift binds tighter than the mask, so lo >> 8 & 0xFF is the second byte. lo >> 24 needs
    // no mask, as only eight bits are left of the 32.
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", lo & 0xFF, lo >> 8 & 0xFF, lo >> 16 & 0xFF,
                  lo >> 24, hi & 0xFF, hi >> 8 & 0xFF);
    return text;
}

}  // namespace

// The identity is read at offsets 0x36 and 2p + 8 of the boot memory: for a second OTP
// configuration those are the first configuration's.
TEST(LanEnumeration, ListsEveryAdapterWithTheIdentityAtTheBootMemorysFirstOffsets) {
    // One adapter for each outcome of the search for a configuration: the EEPROM, the first OTP
    // configuration, the second one, and none. Their order on the bench is their index in the list
    // and in the record table.
    LanAdapter eeprom = WithEeprom("qa");
    LanAdapter otpFirst{"qb"};
    otpFirst.eeprom = 0;
    otpFirst.otpImage = OtpFirstImage(kOtpId);
    // The second configuration is the one in use, but the product ID is still read from the first.
    // The line expected below thus pairs 7502 of the old identity with the MAC ending in 77 of the
    // new one.
    LanAdapter otpSecond{"qc"};
    otpSecond.eeprom = 0;
    otpSecond.otpImage = OtpSecondImage(kOtpOldId, kOtpNewId);
    LanAdapter blank{"qd"};
    // With no configuration found, the chip number stands in for the product ID, so this adapter
    // must be listed with PID 1230. A chip other than the 0x1207 of the other tests shows that the
    // number is not a fixed one.
    blank.chip = 0x1230;
    blank.eeprom = 256;
    LanBench bench({eeprom, otpFirst, otpSecond, blank});
    // The outcome of the body comes back in run.child and the text it logged in run.log. Log
    // checks therefore follow the run, and expectations about records and registers have to stay
    // inside the body.
    const auto run = bench.Run([] {
        const auto lines = Enumerate();
        EXPECT_EQ(lines, (std::vector<std::string>{
                             R"({"Index":"0","VID":"1D5C","PID":"7500","Mac":"00:3B:5C:12:00:07"})",
                             R"({"Index":"1","VID":"1D5C","PID":"7501","Mac":"02:11:22:33:44:55"})",
                             R"({"Index":"2","VID":"1D5C","PID":"7502","Mac":"02:11:22:33:44:77"})",
                             R"({"Index":"3","VID":"1D5C","PID":"1230","Mac":")" + MacOf("qd") + R"("})"}));
        EXPECT_EQ(g_LanAdapterCount, 4u);
        const LanAdapterRecord* r = g_LanContext.adapters;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i].state, LAN_ADAPTER_FOUND) << i;
        EXPECT_EQ(r[4].state, LAN_ADAPTER_ASKED) << "the first index the driver has no adapter for";
        // The enumeration stops at the first index refused, so record 5 keeps the all-ones value
        // that marks a record nobody has touched.
        EXPECT_EQ(r[5].state, 0xFFFFFFFFu);
        EXPECT_EQ(r[0].bootMemory, LAN_MEMORY_EEPROM);
        EXPECT_EQ(r[0].eepromSize, 512u);
        EXPECT_EQ(r[1].bootMemory, LAN_MEMORY_OTP);
        EXPECT_EQ(r[1].otpConfigInUse, 1u);
        // An adapter without an EEPROM has size 0, which is a result of the probe and differs from
        // the all-ones value of a field not yet set.
        EXPECT_EQ(r[1].eepromSize, 0u);
        EXPECT_EQ(r[2].otpConfigInUse, 2u);
        EXPECT_EQ(r[3].eepromSize, 256u);
        EXPECT_EQ(r[3].bootMemory, 0xFFFFFFFFu) << "no configuration found";
        EXPECT_EQ(r[3].lastError, 0u) << "the MAC read after the boot-memory finding";
        EXPECT_TRUE(LanDeviceHandleValid(g_LanContext)) << "kept for the services that follow";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Device is configured using values from byte offset 1 in the OTP"));
    EXPECT_TRUE(Contains(run.log, "Device is configured using values from byte offset 0x101 in the OTP"));
    EXPECT_TRUE(Contains(run.log, "EEPROM and OTP are not configured"));
    EXPECT_TRUE(Contains(run.log, R"(get_qen1200_devices(): {"Index":"0","VID":"1D5C","PID":"7500")"));
}

TEST(LanEnumeration, UnconfiguredAdaptersGiveTheirCodeAndTheChipAsProductId) {
    // eeprom is the size of the part, 0 for none, and otpFirst is byte 0 of the OTP. The code is
    // expected in the adapter's record and the message in the log.
    struct Case {
        uint32_t eeprom;
        uint8_t otpFirst;
        uint32_t code;
        const char* message;
    };
    // The code depends on both memories. A first OTP byte of 0x00 or 0x01 counts as not
    // configured, and 0x42 as an invalid signature. With 0x42 the code is 0x6008 when an EEPROM is
    // fitted and 0x6009 when it is absent.
    for (const Case c :
         {Case{.eeprom = 0, .otpFirst = 0x00, .code = 0x6003, .message = "EEPROM Absent and OTP is not configured"},
          Case{.eeprom = 512, .otpFirst = 0x01, .code = 0x6007, .message = "EEPROM and OTP are not configured"},
          Case{.eeprom = 512,
          .otpFirst = 0x42,
          .code = 0x6008,
          .message = "EEPROM is not configured and OTP is with invalid signature"},
          Case{.eeprom = 0,
          .otpFirst = 0x42,
          .code = 0x6009,
          .message = "EEPROM is Absent and OTP is with invalid signature"}}) {
        LanAdapter a{"qa"};
        a.eeprom = c.eeprom;
        // All other OTP bytes are zero, so byte 0 alone decides the case. The EEPROM gets no
        // image, so even where one is fitted it holds no configuration.
        a.otpImage = Bytes(512, 0);
        a.otpImage[0] = c.otpFirst;
        LanBench bench({a});
        const auto run = bench.Run([&] {
            const auto lines = Enumerate();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(Contains(lines[0], R"("VID":"1D5C","PID":"1207")")) << lines[0];
            // The text starts as "x" so that the check below proves a failed call empties it, and
            // no caller goes on with the name of an earlier memory.
            std::string kind = "x";
            EXPECT_FALSE(get_lan_memory(g_LanContext, 0, kind));
            EXPECT_EQ(kind, "");
            // The code has to be read after get_lan_memory. The enumeration itself ends with the
            // MAC read, whose success sets the record's error back to 0.
            EXPECT_EQ(g_LanContext.adapters[0].lastError, c.code);
        });
        HF2_EXPECT_CHILD_PASSES(run.child) << c.message;
        EXPECT_TRUE(Contains(run.log, c.message)) << run.log;
    }
}

TEST(LanEnumeration, NoControlDeviceLeavesItsCodeInTheFirstRecord) {
    struct Case {
        const char* name;
        std::vector<LanAdapter> adapters;
        uint32_t openError;  // CreateFileA made to fail with it; 0: not
        uint32_t code;
        bool listedFirst;  // a first enumeration, before the open fails, lists the adapter
    };
    // An adapter whose driver takes no commands offers no control device, so the enumeration must
    // end just as it does on an empty bench.
    LanAdapter commandsOff = WithEeprom("qa", "0");
    // Where openError is 0 the open fails by itself. The other cases start from a working adapter
    // and map the system error: not found gives 1, access denied gives 0x6000 and a sharing
    // violation, as any other error would, gives 0x6002.
    for (const Case& c :
         {Case{.name = "no adapter", .adapters = {}, .openError = 0, .code = 1, .listedFirst = false},
          Case{.name = "DrvCmdMode 0", .adapters = {commandsOff}, .openError = 0, .code = 1, .listedFirst = false},
          Case{.name = "not found",
          .adapters = {WithEeprom("qa")},
          .openError = ERROR_FILE_NOT_FOUND,
          .code = 1,
          .listedFirst = true},
          Case{.name = "access denied",
          .adapters = {WithEeprom("qa")},
          .openError = ERROR_ACCESS_DENIED,
          .code = 0x6000,
          .listedFirst = true},
          Case{.name = "other",
          .adapters = {WithEeprom("qa")},
          .openError = ERROR_SHARING_VIOLATION,
          .code = 0x6002,
          .listedFirst = true}}) {
        LanBench bench(c.adapters);
        const auto run = bench.Run([&] {
            if (c.listedFirst) {
                // A first enumeration finds the adapter; the next one, failing, forgets it.
                EXPECT_EQ(Enumerate().size(), 1u);
                // The adapter is left open on purpose: the failing enumeration must also drop an
                // adapter that is in use, and the handle that goes with it.
                EXPECT_TRUE(TlvnLANOpen(g_LanContext, 0));
            }
            // The rule is added only now, so that the first enumeration could open the device. It
            // takes effect because an enumeration opens the control device anew, even with a valid
            // handle from the one before.
            if (c.openError) sim::Current().faults.Add(sim::FailCall("CreateFileA", c.openError));
            EXPECT_TRUE(Enumerate().empty());
            EXPECT_EQ(g_LanContext.adapters[0].lastError, c.code);
            // With no adapter listed, index 0 is answered with 1 whatever its record holds, except
            // for 0x6000, which is passed on. A sharing violation is thus 0x6002 in the record but
            // 1 to the caller.
            EXPECT_EQ(get_lan_last_error(g_LanContext, 0), c.code == 0x6000 ? 0x6000u : 1u);
            EXPECT_EQ(g_LanAdapterCount, 0u);
            EXPECT_FALSE(LanDeviceHandleValid(g_LanContext));
        });
        HF2_EXPECT_CHILD_PASSES(run.child) << c.name;
        char line[64];
        // This message pads the code to four digits, so code 1 is logged as 0x0001.
        std::snprintf(line, sizeof line, "get_qen1200_devices(): Failed, Error : 0x%04x", c.code);
        EXPECT_TRUE(Contains(run.log, line)) << c.name << "\n" << run.log;
    }
}

TEST(LanEnumeration, AFailedIdentityReadEndsTheListWithCountAndLinesInStep) {
    LanBench bench({WithEeprom("qa"), WithEeprom("qb")});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 2u);
        // The same enumeration again, with the identity read of adapter 1 failing: the requests
        // repeat, since the probe restores what it wrote.
        const auto sent = LanIoctls(sim::Current());
        // Requests before the first location request do not belong to the part that repeats, so
        // the count starts there. With first at 2 and the wanted read at position 10, nth is 10 -
        // 2 + 1 = 9.
        size_t first = 0;
        while (first < sent.size() && sent[first].command != LAN_CMD_ADAPTER_LOCATION) ++first;
        int nth = 0;
        for (size_t i = first; i < sent.size(); ++i) {
            // Offset 0x36 is the first of the identity reads. The adapter index is part of the
            // condition because adapter 0 sends the same read earlier.
            if (sent[i].index == 1 && sent[i].command == LAN_CMD_EEPROM_READ_BYTE && sent[i].param == 0x36) {
                nth = static_cast<int>(i - first) + 1;
                break;
            }
        }
        // A count of 0 would make the rule below hold for all requests, and the test would then
        // fail at another place than the one it is about.
        ASSERT_GT(nth, 0);
        // The rule counts calls from the moment it is added, so nth has to be relative to the
        // start of the next enumeration and not to the whole transcript.
        sim::Current().faults.Add(sim::FailCall("DeviceIoControl", ERROR_GEN_FAILURE, nth));
        const auto lines = Enumerate();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(g_LanAdapterCount, 1u);
        // The adapter that failed keeps its code in its record although it is neither listed nor
        // counted.
        EXPECT_EQ(g_LanContext.adapters[1].lastError, 0x6002u);
        EXPECT_EQ(g_LanContext.adapters[0].lastError, 0u) << "the listed adapter keeps its own";
        // Index 1 is now out of range, since the count is 1. The refused open replaces the 0x6002
        // in the record by 2.
        EXPECT_FALSE(TlvnLANOpen(g_LanContext, 1));
        EXPECT_EQ(g_LanContext.adapters[1].lastError, 2u);
        EXPECT_EQ(get_lan_last_error(g_LanContext, 1), 1u) << "an adapter not listed reports 1";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // 24578 is 0x6002 in decimal, the code expected in the record above.
    EXPECT_TRUE(Contains(run.log, "Failed to read EEPROM, error: 24578"));
}

// The driver's read-only mode refuses the size probe's writes: the adapter counts as having no
// EEPROM, and the refused OTP read leaves it unconfigured, listed with the chip as product ID.
TEST(LanEnumeration, ReadOnlyDriverListsTheAdapterAsHavingNoEeprom) {
    LanBench bench({WithEeprom("qa", "1")});
    const auto run = bench.Run([] {
        // The contents are taken before the enumeration, so that the comparison at the end covers
        // the size probe as well as both dumps.
        const Bytes before = EepromOf("qa");
        const auto lines = Enumerate();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], R"({"Index":"0","VID":"1D5C","PID":"1207","Mac":")" + MacOf("qa") + R"("})");
        const LanAdapterRecord& r = g_LanContext.adapters[0];
        // The probe finds the size by writing, so a driver that refuses writes makes a fitted
        // 512-byte EEPROM look absent.
        EXPECT_EQ(r.eepromSize, 0u);
        EXPECT_EQ(r.bootMemory, 0xFFFFFFFFu) << "no configuration found";

        // Both dumps fail: no EEPROM size, and the OTP cannot be powered up.
        char name[MAX_PATH] = "";
        EXPECT_FALSE(read_memory(g_LanContext, 0, name, false));
        EXPECT_EQ(get_lan_last_error(g_LanContext, 0), 0x6002u);
        EXPECT_FALSE(read_memory(g_LanContext, 0, name, true));
        // The refused power-up of the OTP ends as 0x6002, not as the 0x6001 that a refused single
        // request gives.
        EXPECT_EQ(get_lan_last_error(g_LanContext, 0), 0x6002u);
        EXPECT_EQ(EepromOf("qa"), before);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // A size of 0 is taken as an absent EEPROM and not as a failed probe, so the message of a
    // failed probe must not appear.
    EXPECT_FALSE(Contains(run.log, "EEPROM size could not be found")) << run.log;
    EXPECT_TRUE(Contains(run.log, "get_lan_memory(): Failed to read OTP memory, error: 24578"));
    EXPECT_TRUE(Contains(run.log, "Get EEPROM size failed, lan adapter index 0, Error code : 0x6002"));
    EXPECT_TRUE(Contains(run.log, "OTP read failed, lan adapter index 0, Error code : 0x6002"));
}

TEST(LanServices, OpenCloseAndTheChecksOfHandleAndIndex) {
    LanBench bench({WithEeprom("qa")});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        LanContext& c = g_LanContext;
        // An open needs an adapter that was found or closed. It also fills in the chip number and
        // the family checked below.
        EXPECT_TRUE(TlvnLANOpen(c, 0));
        EXPECT_EQ(c.adapters[0].state, LAN_ADAPTER_OPEN);
        EXPECT_EQ(c.adapters[0].chipId, 0x1207);
        EXPECT_EQ(c.adapters[0].family, kLanFamilySupported);
        // A second open without a close in between is refused with code 1, and the log calls the
        // adapter not initialized. After the close the same call succeeds again.
        EXPECT_FALSE(TlvnLANOpen(c, 0));
        EXPECT_EQ(get_lan_last_error(c, 0), 1u);
        TlvnLANClose(c, 0);
        EXPECT_EQ(c.adapters[0].state, LAN_ADAPTER_CLOSED);
        EXPECT_TRUE(TlvnLANOpen(c, 0));

        // A bad index stores 2 in its record and reports 1, the code of an adapter that is not there.
        EXPECT_FALSE(TlvnLANOpen(c, 5));
        EXPECT_EQ(c.adapters[5].lastError, 2u);
        EXPECT_EQ(get_lan_last_error(c, 5), 1u);
        // The record table ends at index 19, so there is no record for 25. The call must answer
        // without reading one.
        EXPECT_EQ(get_lan_last_error(c, 25), 1u);
        uint32_t value = 0;
        // With one adapter listed, index 1 is the first that is out of range. The register
        // services check the index against the count, not against the size of the table.
        EXPECT_FALSE(lan_reg_read(c, 1, 0, 1, &value));
        EXPECT_EQ(c.adapters[1].lastError, 2u);
        EXPECT_EQ(get_lan_last_error(c, 1), 1u);

        // 3 names no memory. The field still holds its starting value, so a refused selection
        // leaves the target unset.
        EXPECT_FALSE(select_memory(c, 0, 3));
        EXPECT_EQ(c.adapters[0].targetMemory, 0xFFFFFFFFu) << "unchanged";
        EXPECT_TRUE(select_memory(c, 0, LAN_MEMORY_OTP));
        EXPECT_EQ(c.adapters[0].targetMemory, uint32_t{LAN_MEMORY_OTP});

        // This closes the open adapter and the device handle too. From here on calls fail with 3
        // for the handle, even for the listed index 0, and opening an adapter does not bring the
        // handle back.
        TlvnLANCloseAll(c);
        EXPECT_EQ(c.adapters[0].state, LAN_ADAPTER_CLOSED);
        EXPECT_FALSE(LanDeviceHandleValid(g_LanContext));
        EXPECT_FALSE(lan_reg_read(c, 0, 0, 1, &value));
        EXPECT_EQ(c.adapters[0].lastError, 3u);
        EXPECT_FALSE(TlvnLANOpen(c, 0));
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    for (const char* line :
         {"TlvnLANOpen Success: LANAdapterIndex : 0", "get_sku() , LANAdapterIndex 0,SKU Name : QEN1207 ",
          "TlvnLANOpen failed : Adaptor Index: 0 was not initialized", "TlvnLANClose : Sucesss , LANAdapterIndex : 0",
          "TlvnLANOpen : Invalid LAN adapter index 5,Total lan adapters were found 1",
          "lan_reg_read : Invalid lan adapter index 1,Total lan adapters were found 1", "Invalid Memory Selection",
          "TlvnLANCloseAll : Success", "lan_reg_read : Invalid Driver handle", "TlvnLANOpen : Invalid Driver handle"})
        EXPECT_TRUE(Contains(run.log, line)) << line << "\n" << run.log;
}

TEST(LanServices, UnknownChipIsNamedButNotOfTheFamilyAndTheOpenStillSucceeds) {
    LanAdapter a = WithEeprom("qa");
    a.chip = 0x1299;
    a.dwordKeywords["IdReg"] = 0x1299;  // the driver takes this chip too
    LanBench bench({a});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        EXPECT_TRUE(TlvnLANOpen(g_LanContext, 0));
        std::string name;
        // The name is filled in although the call returns false. The return value speaks of the
        // family alone, so it must not be taken to mean that there is no name.
        EXPECT_FALSE(get_sku(g_LanContext, 0, name));
        EXPECT_EQ(name, "QEN1299");
        EXPECT_EQ(g_LanContext.adapters[0].family, kLanFamilyUnknown);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "get_sku() , Failed, LANAdapterIndex 0"));
}

TEST(LanServices, RegisterAndPhyRunsStopAtTheFirstFailure) {
    LanBench bench({WithEeprom("qa")});
    const auto run = bench.Run([] {
        // The enumeration is enough for the register and PHY services: it opens the device and
        // counts the adapters. TlvnLANOpen is not needed first.
        ASSERT_EQ(Enumerate().size(), 1u);
        LanContext& c = g_LanContext;
        const uint32_t written[3] = {0x11111111, 0x22222222, 0x33333333};
        EXPECT_TRUE(lan_reg_write(c, 0, 0x070, 1, written));
        uint32_t values[4] = {};
        EXPECT_TRUE(lan_reg_read(c, 0, 0x070, 1, values));
        EXPECT_EQ(values[0], 0x11111111u);

        // The mark is the current end of the transcript, so the requests read from it later are
        // those of the run under test only.
        size_t mark = TranscriptSize(sim::Current());
        // The third request from here on fails, in a run of four registers.
        sim::Current().faults.Add(sim::FailCall("DeviceIoControl", ERROR_GEN_FAILURE, 3));
        // The fill value shows which elements the run has written.
        std::fill(std::begin(values), std::end(values), 0xABCDu);
        EXPECT_FALSE(lan_reg_read(c, 0, 0x100, 4, values));
        EXPECT_EQ(get_lan_last_error(c, 0), 0x6002u);
        std::vector<uint32_t> asked;
        for (const auto& r : LanIoctls(sim::Current(), mark)) asked.push_back(r.param);
        // Registers lie four bytes apart, so element i is at 0x100 + 4 * i. The failing 0x108 was
        // still asked for, and 0x10C must not be.
        EXPECT_EQ(asked, (std::vector<uint32_t>{0x100, 0x104, 0x108}));
        // Values read before the failure stay in the caller's array, so after a false return the
        // array may be partly new.
        EXPECT_NE(values[0], 0xABCDu);
        EXPECT_EQ(values[3], 0xABCDu);

        EXPECT_FALSE(lan_reg_read(c, 0, 0x100, 0, values));
        EXPECT_EQ(get_lan_last_error(c, 0), uint32_t{QEN1200_ERROR_INVALID_PARAMETER}) << "count 0 is no success";

        // Register 4 gets the first value. The count is 1, so the second one is not part of the
        // run.
        const uint16_t phy[2] = {0x0DE1, 0x0001};
        EXPECT_TRUE(lan_phy_write(c, 0, 4, 1, phy));
        mark = TranscriptSize(sim::Current());
        uint16_t regs[3] = {};
        EXPECT_TRUE(lan_phy_read(c, 0, 2, 3, regs));
        asked.clear();
        for (const auto& r : LanIoctls(sim::Current(), mark)) asked.push_back(r.param);
        // PHY registers are numbered one by one, unlike the chip's registers, which step by 4.
        EXPECT_EQ(asked, (std::vector<uint32_t>{2, 3, 4}));
        // The run began at register 2, so element 2 is register 4 with the value written above.
        EXPECT_EQ(regs[2], 0x0DE1);
        // A success sets the code back to 0. Without that the invalid parameter of the empty run
        // would still be reported here.
        EXPECT_EQ(get_lan_last_error(c, 0), 0u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "lan_reg_read : failed,Error : 0x6002"));
}

TEST(LanServices, SoftResetWritesRegister0x10BackWithBit0Set) {
    LanBench bench({WithEeprom("qa")});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        // The value is read before the mark, so this read is not counted among the two requests of
        // the reset.
        uint32_t before = 0;
        ASSERT_EQ(read_register(g_LanContext, 0, 0x10, &before), 0u);
        const size_t mark = TranscriptSize(sim::Current());
        EXPECT_TRUE(lan_soft_reset(g_LanContext, 0));
        const auto sent = LanIoctls(sim::Current(), mark);
        // The reset reads the register and then writes it. A write without the read would lose the
        // other bits.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].command, uint32_t{LAN_CMD_REG_WRITE});
        EXPECT_EQ(sent[1].param, 0x10u);
        // The block is four little-endian words, namely version, command, adapter index and
        // register, followed by the value. Only the lowest byte takes the set bit: a value of
        // 0x12345670 is sent as 71 56 34 12.
        EXPECT_EQ(sent[1].in, (Bytes{0x01,
                                     0x00,
                                     0x02,
                                     0x00,
                                     9,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0x10,
                                     0,
                                     0,
                                     0,
                                     static_cast<uint8_t>(before | 1),
                                     static_cast<uint8_t>(before >> 8),
                                     static_cast<uint8_t>(before >> 16),
                                     static_cast<uint8_t>(before >> 24)}));
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(LanServices, DumpsEqualTheBenchMemoriesAndNeverWriteTheEeprom) {
    LanAdapter a = WithEeprom("qa");
    a.otpImage = OtpFirstImage(kOtpId);
    // This is the last of the 512 bytes. In an image that could be zero there, a dump that stops
    // early might otherwise go unnoticed.
    a.otpImage[0x1FF] = 0x9C;
    LanBench bench({a});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        LanContext& c = g_LanContext;
        // The mark comes after the enumeration, because its size probe does write to the EEPROM.
        const size_t mark = TranscriptSize(sim::Current());
        // An empty name asks for a default one, and the call puts the path it chose into this
        // buffer, which has to hold MAX_PATH characters.
        char name[MAX_PATH] = "";
        SYSTEMTIME now{};
        GetLocalTime(&now);  // the dump takes the time before anything else
        ASSERT_TRUE(read_memory(c, 0, name, false));
        const std::string eepromFile = name;
        char expected[64];
        // The month comes before the day, and the time goes down to the second. Two dumps of the
        // same memory within one second therefore get the same name.
        std::snprintf(expected, sizeof expected, "\\Read_EEPROM_%02d_%02d_%04d_%02d_%02d_%02d.bin", now.wMonth,
                      now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond);
        EXPECT_EQ(eepromFile, GetWorkingDirectory() + expected);
        for (const auto& r : LanIoctls(sim::Current(), mark))
            EXPECT_EQ(r.command, uint32_t{LAN_CMD_EEPROM_READ}) << "a read-only dump only reads";

        // The buffer still holds the path of the EEPROM dump, and a name that is not empty is used
        // as it is. Without this line the OTP dump would go into that file.
        name[0] = '\0';
        ASSERT_TRUE(read_memory(c, 0, name, true));
        const std::string otpFile = name;
        EXPECT_TRUE(Contains(otpFile, "\\Read_OTP_")) << otpFile;

        // The path returned is a Windows one. The part behind its last backslash is looked up in
        // the current folder, so "C:\\x\\a.bin" becomes a.bin there.
        const auto local = [](const std::string& windows) {
            return std::filesystem::current_path() / windows.substr(windows.rfind('\\') + 1);
        };
        EXPECT_EQ(FileBytes(local(eepromFile)), EepromOf("qa"));
        EXPECT_EQ(FileBytes(local(otpFile)), OtpOf("qa"));

        // A name given is used as it is; a file that cannot be written fails the dump.
        char given[MAX_PATH] = "mine.bin";
        EXPECT_TRUE(read_memory(c, 0, given, true));
        EXPECT_EQ(std::string(given), "mine.bin");
        EXPECT_EQ(FileBytes(std::filesystem::current_path() / "mine.bin"), OtpOf("qa"));
        // The folder does not exist, so the file cannot be created although reading the EEPROM
        // works.
        char unwritable[MAX_PATH] = "no-such-folder\\dump.bin";
        EXPECT_FALSE(read_memory(c, 0, unwritable, false));
        EXPECT_EQ(get_lan_last_error(c, 0), 0x6002u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "EEPROM read success, lan adapter index 0, Size : 512 Bytes"));
    EXPECT_TRUE(Contains(run.log, "OTP read success, lan adapter index 0, Start OTP offset : "));
}

TEST(LanServices, ADefaultDumpPathBeyondTheNameBufferFailsTheDumpAndLeavesTheBufferAlone) {
    LanBench bench({WithEeprom("qa")});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        // A working directory of more than MAX_PATH characters.
        std::filesystem::path deep = std::filesystem::current_path();
        while (deep.string().size() < MAX_PATH + 10) deep /= std::string(40, 'd');
        // Each part added is 40 characters long, so the path as a whole passes the limit while its
        // single names stay ordinary ones.
        std::filesystem::create_directories(deep);
        std::filesystem::current_path(deep);
        // Eight bytes more than the call may use, so that a write past MAX_PATH lands in this
        // array and is seen.
        char name[MAX_PATH + 8] = "";
        // The first character stays zero, which asks for the default name. The rest is filled so
        // that a partial copy shows, inside the limit or behind it.
        std::fill(name + 1, name + sizeof name, '#');
        EXPECT_FALSE(read_memory(g_LanContext, 0, name, false));
        EXPECT_EQ(get_lan_last_error(g_LanContext, 0), 0x6002u);
        EXPECT_EQ(name[0], '\0');
        EXPECT_TRUE(std::all_of(name + 1, name + sizeof name, [](char ch) { return ch == '#'; }));
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // 259 is MAX_PATH less the terminator.
    EXPECT_TRUE(Contains(run.log, "read_memory : the file path is longer than 259 characters"));
}

TEST(LanServices, ADeviceThatStallsARegisterReadIsReportedAsTheDriversRefusal) {
    LanBench bench({WithEeprom("qa")});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        // Every register read of the adapter stalls on the USB: the driver's status, not a
        // system error, reaches the caller.
        sim::FaultRule stall = sim::FailCall("qen:ctl:a1@qa", 0, 0);
        // The helper builds a failing call, so the action is replaced. Its last argument of 0
        // makes the rule hold for all matching transfers, not just for one.
        stall.action = "stall";
        sim::Current().faults.Add(stall);
        uint32_t values[1] = {0xABCD};
        EXPECT_FALSE(lan_reg_read(g_LanContext, 0, 0x070, 1, values));
        // The I/O control itself succeeds and carries the driver's status, hence 0x6001. A request
        // the system fails would give 0x6002.
        EXPECT_EQ(get_lan_last_error(g_LanContext, 0), 0x6001u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "lan_reg_read : failed,Error : 0x6001"));
}

TEST(LanServices, OnTheDefaultBenchTheAdapterIsListedItsRegistersReachedAndItsEepromDumped) {
    // This bench comes from a JSON text and not from a list of adapters, so its adapter has the id
    // qen1200 by which its memory and registers are looked up.
    LanBench bench{std::string(sim::DefaultBenchJson())};
    const auto run = bench.Run([] {
        const auto lines = Enumerate();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], R"({"Index":"0","VID":"1D5C","PID":"1200","Mac":")" + MacOf("qen1200") + R"("})");
        LanContext& c = g_LanContext;
        ASSERT_TRUE(TlvnLANOpen(c, 0));
        const uint32_t scratch = 0x5A5A0001;
        uint32_t back = 0;
        EXPECT_TRUE(lan_reg_write(c, 0, 0x070, 1, &scratch));
        EXPECT_TRUE(lan_reg_read(c, 0, 0x070, 1, &back));
        EXPECT_EQ(back, scratch);
        const uint16_t advertised = 0x0DE1;
        uint16_t phy = 0;
        EXPECT_TRUE(lan_phy_write(c, 0, 4, 1, &advertised));
        EXPECT_TRUE(lan_phy_read(c, 0, 4, 1, &phy));
        EXPECT_EQ(phy, advertised);
        char name[MAX_PATH] = "";
        ASSERT_TRUE(read_memory(c, 0, name, false));
        const std::string file = name;
        EXPECT_EQ(FileBytes(std::filesystem::current_path() / file.substr(file.rfind('\\') + 1)), EepromOf("qen1200"));
        // The adapter is closed first and the device handle after it, the order in which a caller
        // is expected to finish.
        TlvnLANClose(c, 0);
        TlvnLANCloseAll(c);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(LanServices, AControlDeviceThatWentAwayIsReportedAsNotFound) {
    LanBench bench({WithEeprom("qa")});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        ASSERT_TRUE(TlvnLANOpen(g_LanContext, 0));
        // The adapter halts: the device goes with it, under the handle still held.
        sim::kernel::KernelForDevices()->HaltAdapters();
        uint32_t value = 0;
        EXPECT_FALSE(lan_reg_read(g_LanContext, 0, 0x000, 1, &value));
        // This is the code an enumeration gives when there is no device at all, so a caller need
        // not tell the two cases apart.
        EXPECT_EQ(get_lan_last_error(g_LanContext, 0), 1u);
        EXPECT_TRUE(Enumerate().empty());
        EXPECT_EQ(g_LanContext.adapters[0].lastError, 1u);
        EXPECT_EQ(g_LanAdapterCount, 0u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // This message does not pad the code, so it reads 0x1 here and not 0x0001 as in the
    // enumeration's message.
    EXPECT_TRUE(Contains(run.log, "lan_reg_read : failed,Error : 0x1"));
}

TEST(LanEnumeration, StopsAtTheEndOfTheRecordTableWhenTheDriverHasMoreAdapters) {
    std::vector<LanAdapter> adapters;
    // One adapter more than the 20 records of the table. All carry the same identity, which does
    // no harm, as adapters are told apart by index.
    for (int i = 0; i < 21; ++i) {
        LanAdapter a{"q" + std::to_string(i)};
        a.eeprom = 0;
        a.otpImage = OtpFirstImage(kOtpId);
        adapters.push_back(a);
    }
    LanBench bench(adapters);
    const auto run = bench.Run([] {
        const auto lines = Enumerate();
        ASSERT_EQ(lines.size(), kLanAdapterTableSize);
        EXPECT_TRUE(Contains(lines.back(), R"({"Index":"19",)")) << lines.back();
        EXPECT_EQ(g_LanAdapterCount, kLanAdapterTableSize);
        // Not even a request to ask whether index 20 exists may be sent, because its answer would
        // have no record to go to.
        for (const auto& r : LanIoctls(sim::Current())) EXPECT_LT(r.index, kLanAdapterTableSize) << r.line;
        uint32_t bits[3] = {};
        ASSERT_EQ(get_adapter_bitmap(g_LanContext, &bits), 0u);
        // One bit per adapter: 0x1FFFFF has bits 0 to 20 set. This shows that the table ended the
        // list and not the driver.
        EXPECT_EQ(bits[0], 0x1FFFFFu) << "the driver has all 21";
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// A lite-reset bit that never reads clear: the driver's later writes of the hardware configuration
// must not start a new reset, which would lose the address it has programmed.
TEST(LanEnumeration, ALiteResetBitThatNeverClearsKeepsTheProgrammedAddress) {
    LanAdapter eeprom = WithEeprom("qa");
    eeprom.chip = 0x1200;  // its EEPROM pins double as LED outputs: every EEPROM access rewrites the register
    LanAdapter otp{"qb"};
    otp.eeprom = 0;
    otp.otpImage = OtpFirstImage(kOtpId);
    LanAdapter blank{"qc"};  // no configuration: the address is the driver's own
    blank.chip = 0x1200;
    LanBench bench({eeprom, otp, blank});
    const auto run = bench.Run(
        [] {
            const auto lines = Enumerate();
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[0], R"({"Index":"0","VID":"1D5C","PID":"7500","Mac":"00:3B:5C:12:00:07"})");
            EXPECT_EQ(lines[1], R"({"Index":"1","VID":"1D5C","PID":"7501","Mac":"02:11:22:33:44:55"})");
            // The driver picks this address itself, so the test cannot know its value. It must not
            // be zero, and the line must agree with the registers.
            EXPECT_FALSE(Contains(lines[2], "00:00:00:00:00:00")) << lines[2];
            EXPECT_TRUE(Contains(lines[2], MacOf("qc"))) << lines[2];
        },
        [](sim::Machine& m) { m.faults.Add(sim::FailCall("qen:busy:lite-reset", 31, 0)); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// A dump whose file is written short leaves no file behind that could pass for a whole one.
TEST(LanServices, ADumpWrittenShortLeavesNoFile) {
    LanBench bench({WithEeprom("qa")});
    const auto run = bench.Run([] {
        ASSERT_EQ(Enumerate().size(), 1u);
        char name[MAX_PATH] = "";
        // The write takes 10 bytes of the 512. The dump has to see this from the count written.
        sim::Current().faults.Add(sim::ShortCall("WriteFile", 10));
        EXPECT_FALSE(read_memory(g_LanContext, 0, name, false));
        EXPECT_EQ(get_lan_last_error(g_LanContext, 0), 0x6002u);
        // The name is filled in even when the dump fails, which is how the test knows which file
        // to look for.
        const std::string file = name;
        ASSERT_TRUE(Contains(file, "\\Read_EEPROM_")) << file;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / file.substr(file.rfind('\\') + 1)));
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}
