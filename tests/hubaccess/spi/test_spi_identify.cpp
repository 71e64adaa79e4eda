// Identification of the SPI flash: the table, IdentifySpiFlash through the pass-through, and
// SPI_GetJEDECID on each road, with the state of the hub it must give back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "tests/hubaccess/SpiBench.h"

using namespace hf2test;

namespace {

// ---- The table ------------------------------------------------------------------------------

struct MatchCase {
    // The three JEDEC ID bytes in the order a flash sends them: the manufacturer first, then the
    // two device bytes.
    uint8_t id[3];
    const char* name;  // null: no row
};
// GoogleTest finds this overload by argument-dependent lookup and prints the parameter with it, so
// a failing case shows its ID instead of a raw byte dump. The text takes 8 characters and a
// terminator, which fits the 16-byte buffer.
void PrintTo(const MatchCase& c, std::ostream* os) {
    char b[16];
    std::snprintf(b, sizeof b, "%02X %02X %02X", c.id[0], c.id[1], c.id[2]);
    *os << b;
}
class TableMatch : public ::testing::TestWithParam<MatchCase> {};

// Looks the ID up in the real table, with no simulated hub involved. An ID without a row must give
// a null pointer, not the closing "Unsupported Flash" row.
TEST_P(TableMatch, GivesTheRowName) {
    const MatchCase& c = GetParam();
    const SpiFlashIdRow* row = MatchSpiFlash(c.id);
    if (!c.name) {
        // The streamed message is evaluated only when the expectation fails, which means only when
        // row is not null. A passing run therefore never reads the name through a null pointer.
        EXPECT_EQ(row, nullptr) << row->name;
        return;
    }
    // An ASSERT, because the next line reads the row and must not run with a null one.
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, c.name);
}

// The near misses matter most. BF 25 4B must give its own row although BF 25 8C, 49 and 01 fall to
// the family row, so the exact ID has to win over the family. EF 30 15 differs from the W25X40
// only in the last byte, EF 31 14 only in the middle one, and both must stay unknown. FF FF FF
// must not match the closing row, even though that row's manufacturer is 0xFF.
INSTANTIATE_TEST_SUITE_P(
    SpiFlash, TableMatch,
    ::testing::Values(MatchCase{{0x1F, 0x45, 0x01}, "AT26DF081A"}, MatchCase{{0x1F, 0x46, 0x02}, "AT25DF161"},
                      MatchCase{{0xEF, 0x30, 0x11}, "W25X10"}, MatchCase{{0xEF, 0x30, 0x13}, "W25X30"},
                      MatchCase{{0xEF, 0x30, 0x14}, "W25X40"}, MatchCase{{0xBF, 0x25, 0x4B}, "KFS63QV048C"},
                      MatchCase{{0xBF, 0x25, 0x8C}, "KFS63QVXXXX"}, MatchCase{{0xBF, 0x25, 0x49}, "KFS63QVXXXX"},
                      MatchCase{{0xBF, 0x25, 0x01}, "KFS63QVXXXX"}, MatchCase{{0xBF, 0x26, 0x43}, "KFS64QVXXXX"},
                      MatchCase{{0xBF, 0x26, 0x99}, "KFS64QVXXXX"}, MatchCase{{0xEF, 0x30, 0x15}, nullptr},
                      MatchCase{{0xEF, 0x31, 0x14}, nullptr}, MatchCase{{0x1F, 0x46, 0x01}, nullptr},
                      MatchCase{{0xC2, 0x20, 0x15}, nullptr}, MatchCase{{0xFF, 0xFF, 0xFF}, nullptr},
                      MatchCase{{0x00, 0x00, 0x00}, nullptr}));

TEST(SpiFlashTable, RowsAre24BytesAndEndWithTheUnsupportedRow) {
    // The count includes the closing row. It is an ASSERT because the next line indexes with the
    // count minus one, 10 here. Adding a row to the table means changing this number.
    ASSERT_EQ(g_SpiFlashIdTableRows, 11u);
    const SpiFlashIdRow& end = g_SpiFlashIdTable[g_SpiFlashIdTableRows - 1];
    EXPECT_EQ(end.manufacturer, 0xFF);
    EXPECT_STREQ(end.name, "Unsupported Flash");
    // Checks rows 0 to 9. The bound is written as i + 1 < rows, which leaves out the closing row
    // without subtracting from an unsigned count.
    for (size_t i = 0; i + 1 < g_SpiFlashIdTableRows; ++i) EXPECT_EQ(g_SpiFlashIdTable[i].flags, 0x07) << i;
}

// The writer's modes ride on the rows: word programming on the slow family's row alone, the global
// unlock on the "KFS64QV" family's; the slow family row is the one the notice and the walk name.
TEST(SpiFlashTable, RowsCarryTheWritersModesOfTheirFamily) {
    // Runs over the closing row too, so "Unsupported Flash" must carry neither of the two modes.
    for (size_t i = 0; i < g_SpiFlashIdTableRows; ++i) {
        const SpiFlashIdRow& row = g_SpiFlashIdTable[i];
        const std::string name = row.name;
        // Comparing two booleans checks both directions: the slow family's row without the bit
        // fails, and so does the bit on any other row, such as the one for the KFS63QV048C.
        EXPECT_EQ((row.writeModes & kSpiWordProgram) != 0, name == "KFS63QVXXXX") << name;
        // A prefix test, unlike the exact name above, so every row of this family must carry the
        // global unlock and no other row may.
        EXPECT_EQ((row.writeModes & kSpiGlobalUnlock) != 0, name.starts_with("KFS64QV")) << name;
    }
    EXPECT_STREQ(SpiSlowFamilyRow().name, "KFS63QVXXXX");
    // The name buffer is a global that SPI_GetJEDECID also writes, so the test sets it before each
    // question and does not rely on what it held.
    g_SpiFlashFamilyName[0] = '\0';
    EXPECT_FALSE(SpiSlowFamilyMet());
    // One letter more than the family name. A comparison by prefix would accept it, so this pins a
    // comparison of the whole string.
    std::strcpy(g_SpiFlashFamilyName, "KFS63QVXXXXY");
    EXPECT_FALSE(SpiSlowFamilyMet());
    std::strcpy(g_SpiFlashFamilyName, "KFS63QVXXXX");
    EXPECT_TRUE(SpiSlowFamilyMet());
    // Empties the global again, so that later tests in the same process do not find the slow
    // family noted.
    g_SpiFlashFamilyName[0] = '\0';
}

TEST(SpiFlashTable, SlowFamilyAndAbsentIds) {
    // Different third bytes after BF 25 all count as the slow family, so the decision does not
    // hang on one listed device byte.
    for (uint8_t c : {0x41, 0x43, 0x49, 0x8C, 0x8D, 0x8E}) {
        const uint8_t id[3] = {0xBF, 0x25, c};
        EXPECT_TRUE(IsSpiSlowFamily(id)) << int(c);
    }
    // Each ID breaks the rule in one place: 4B is the third byte that BF 25 excludes, BF 26 has
    // another second byte, and EF another manufacturer. The first element spells out std::array
    // because the element type of the braced list is deduced from it.
    for (const auto& id : {std::array<uint8_t, 3>{0xBF, 0x25, 0x4B}, {0xBF, 0x26, 0x41}, {0xEF, 0x25, 0x8C}})
        EXPECT_FALSE(IsSpiSlowFamily(id.data()));
    // Absent means all three bytes 00 or all three FF. FF FF FE differs in a single bit and must
    // already count as a flash that is there.
    const uint8_t zeros[3] = {0, 0, 0}, ones[3] = {0xFF, 0xFF, 0xFF}, almost[3] = {0xFF, 0xFF, 0xFE};
    EXPECT_TRUE(IsSpiFlashAbsent(zeros));
    EXPECT_TRUE(IsSpiFlashAbsent(ones));
    EXPECT_FALSE(IsSpiFlashAbsent(almost));
}

// ---- IdentifySpiFlash over the bench's parts ------------------------------------------------

struct IdentifyCase {
    const char* part;  // of the bench's flash table
    const char* name;  // what the name buffer gets
    // Zero also for a flash the table lacks; only a missing flash gives an error code in these
    // cases.
    uint32_t result;
};
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.part; }
class Identify : public ::testing::TestWithParam<IdentifyCase> {};

// IdentifySpiFlash expects the pass-through to be on already, so the test enters it first and
// leaves it afterwards. The checks inside look at the requests sent, and those after the run at
// the log.
TEST_P(Identify, NamesThePartFromItsJedecId) {
    const IdentifyCase c = GetParam();
    const LogRun run = OnSpiHub({SpiRoad::PassThrough, c.part}, [&](CHubClassVirtual& hubs, HubRecord& r) {
        // A failed ASSERT returns from the lambda only, not from the test body. The failure
        // reaches the test through run.child, which is checked after the run.
        ASSERT_TRUE(hubs.SetSpiPassThru(&r, true));
        char name[kSpiFlashNameSize];
        // Fills the buffer with no terminator in it, so the string comparison below passes only if
        // IdentifySpiFlash writes the terminator itself.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(IdentifySpiFlash(name, &r), c.result);
        EXPECT_STREQ(name, c.name);
        // The first 8 bytes are the USB setup packet, low byte first: request 0x61, value 0x0004,
        // length 0x0001. One byte goes out, the 0x9F command, and the value 4 covers that byte and
        // the three ID bytes that follow it.
        EXPECT_EQ(Requests("41 61 04 00 00 00 01 00 | 9F").size(), 1u) << "one 0x9F of a 4-byte transaction";
        // The matching read of the response: device to host, request 0x04, length 0x0004, so the
        // whole 4-byte transaction is fetched at once.
        EXPECT_EQ(Requests("C1 04 10 4A 00 00 04 00").size(), 1u);
        hubs.SetSpiPassThru(&r, false);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // The log has two forms. The raw ID text and the absent notice are logged as they stand, while
    // a name from the table comes after "SPI flash chip identified as ".
    const std::string logged = std::string(c.name).find("JEDEC") == 0 || std::string(c.name) == "SPI Flash is absent"
                                   ? c.name
                                   : std::string("SPI flash chip identified as ") + c.name;
    // The raw ID text ends in a newline, which is cut off before the search. For the other names
    // find gives npos, and substr then keeps the whole string.
    EXPECT_TRUE(Contains(run.log, logged.substr(0, logged.find('\n')))) << run.log;
}

// The modes come with the identification: of the matched row, none for a flash the table lacks.
TEST(IdentifySpiFlashModes, AreTheMatchedRowsModes) {
    // KFS63QV07XX has no row of its own and takes the modes of the family row. KFS63QV048C belongs
    // to the same series but has its own row, and with it no mode.
    const struct {
        const char* part;
        uint8_t modes;
    } cases[] = {{"KFS63QVXXXX", kSpiWordProgram},
                 {"KFS63QV07XX", kSpiWordProgram},
                 {"KFS64QVXXXX", kSpiGlobalUnlock},
                 {"KFS63QV048C", 0},
                 {"W25X40", 0},
                 {"UNLISTED-2M", 0}};
    for (const auto& c : cases) {
        const LogRun run = OnSpiHub({SpiRoad::PassThrough, c.part}, [&](CHubClassVirtual& hubs, HubRecord& r) {
            ASSERT_TRUE(hubs.SetSpiPassThru(&r, true));
            char name[kSpiFlashNameSize];
            // Starts at a nonzero value, so the cases that expect 0 pass only if the function
            // writes the modes and does not merely leave them alone.
            uint8_t modes = 0xEE;
            EXPECT_EQ(IdentifySpiFlash(name, &r, &modes), 0u);
            EXPECT_EQ(modes, c.modes);
            hubs.SetSpiPassThru(&r, false);
        });
        HF2_EXPECT_CHILD_PASSES(run.child) << c.part;
    }
}

// The name is that of the matched row, not of the part: KFS63QV07XX comes back as KFS63QVXXXX. An
// unlisted flash is still a success and gives its three ID bytes as text. The bench's "none" and
// "floating" parts both end as an absent flash.
INSTANTIATE_TEST_SUITE_P(
    SpiFlash, Identify,
    ::testing::Values(IdentifyCase{"W25X40", "W25X40", 0}, IdentifyCase{"W25X10", "W25X10", 0},
                      IdentifyCase{"AT25DF161", "AT25DF161", 0}, IdentifyCase{"AT26DF081A", "AT26DF081A", 0},
                      IdentifyCase{"KFS63QV048C", "KFS63QV048C", 0}, IdentifyCase{"KFS63QVXXXX", "KFS63QVXXXX", 0},
                      IdentifyCase{"KFS63QV07XX", "KFS63QVXXXX", 0}, IdentifyCase{"KFS64QVXXXX", "KFS64QVXXXX", 0},
                      IdentifyCase{"UNLISTED-2M", "JEDEC ID read as C2, 20, 15\n", 0},
                      IdentifyCase{"none", "SPI Flash is absent", HUB_ERR_NO_SPI_FLASH},
                      IdentifyCase{"floating", "SPI Flash is absent", HUB_ERR_NO_SPI_FLASH}));

TEST(IdentifySpiFlashFailures, CommandAndResponseFailuresHaveTheirCodes) {
    // The two halves of the exchange have codes of their own: request 61 sends the command and
    // request 04 fetches the response. Entering the pass-through uses request 60, so neither fault
    // disturbs the setup in the lambda.
    for (const auto& [call, code] : {std::pair{"ctl:61", HUB_ERR_SPI_TRANSFER}, {"ctl:04", HUB_ERR_SPI_ID_READ}}) {
        const LogRun run = OnSpiHub(
            {SpiRoad::PassThrough, "W25X40"},
            [&, call = call, code = code](CHubClassVirtual& hubs, HubRecord& r) {
                ASSERT_TRUE(hubs.SetSpiPassThru(&r, true));
                char name[kSpiFlashNameSize];
                EXPECT_EQ(IdentifySpiFlash(name, &r), code) << call;
                // The buffer was never initialised here, so an empty string proves that the
                // function ends the name even when it fails.
                EXPECT_STREQ(name, "");
            },
            [&, call = call](sim::Machine& m) { m.faults.Add(sim::FailCall(call)); });
        HF2_EXPECT_CHILD_PASSES(run.child);
    }
}

// ---- SPI_GetJEDECID over roads and parts ----------------------------------------------------

struct JedecCase {
    SpiRoad road;
    const char* part;
    bool slow;  // g_SpiFlashFamilyName gets the slow family's name
};
void PrintTo(const JedecCase& c, std::ostream* os) { *os << RoadName(c.road) << " " << c.part; }
class GetJedec : public ::testing::TestWithParam<JedecCase> {};

// What the identification may change on the hub and must give back.
struct HubState {
    // Copies of the two stretches of XDATA that the routine roads overwrite: the 148 bytes under
    // the uploaded code and the two bytes of the mapping register.
    Bytes ram, map;
    bool passThrough;
    uint8_t flashStatus;
    // Takes a snapshot by value, so one taken before the call stays as it was while the model goes
    // on changing.
    static HubState Now() {
        sim::HubDevice& h = Model();
        const auto x = h.Xdata();
        // The end of each range is exclusive: 148 bytes cover 0x4800 to 0x4893, and the end 0x0846
        // below takes in 0x0844 and 0x0845.
        return {.ram = Bytes(x.begin() + 0x4800, x.begin() + 0x4800 + 148),
                .map = Bytes(x.begin() + 0x0844, x.begin() + 0x0846),
                .passThrough = h.PassThrough(),
                .flashStatus = h.Flash().Status()};
    }
    bool operator==(const HubState&) const = default;
};

TEST_P(GetJedec, NotesTheSlowFamilyAndGivesTheHubBack) {
    const JedecCase c = GetParam();
    const LogRun run = OnSpiHub({c.road, c.part}, [&](CHubClassVirtual&, HubRecord& r) {
        // Something of the firmware's own in the routine area and the mapping register.
        for (size_t i = 0; i < 148; ++i) Model().Xdata()[0x4800 + i] = uint8_t(0xA0 + i);
        // Two different values, so a restore that swaps the bytes or writes a fixed value is
        // noticed.
        Model().Xdata()[0x0844] = 0x33;
        Model().Xdata()[0x0845] = 0x44;
        const HubState before = HubState::Now();
        // A leftover error, so the zero expected below shows that a successful call clears the
        // field.
        r.dwLastError = 0x77;
        // Zero is expected for the "none" part as well. Unlike IdentifySpiFlash, this call does
        // not report an absent flash as an error.
        EXPECT_EQ(SPI_GetJEDECID(0), 0u);
        EXPECT_EQ(r.dwLastError, 0u);
        EXPECT_STREQ(g_SpiFlashFamilyName, c.slow ? "KFS63QVXXXX" : "");
        const HubState after = HubState::Now();
        // On this road only the mapping register has to come back. The RAM under the uploaded code
        // is not compared, because its contents are not promised here.
        if (c.road == SpiRoad::Chip4Code) {
            EXPECT_EQ(after.map, before.map) << "the mapping register";
        } else {
            EXPECT_EQ(after.ram, before.ram) << "the RAM under the routine";
            EXPECT_EQ(after.map, before.map) << "the mapping register";
        }
        EXPECT_FALSE(after.passThrough);
        // The road shows in the requests: the pass-through is entered once and left once, while
        // the other two roads start an uploaded routine once and never enter it.
        if (c.road == SpiRoad::PassThrough) {
            EXPECT_EQ(Requests("41 60").size(), 1u);
            EXPECT_EQ(Requests("41 62").size(), 1u);
        } else {
            EXPECT_EQ(Requests("41 60").size(), 0u) << "no pass-through while the firmware runs from the flash";
            EXPECT_EQ(Requests("41 05").size(), 1u);
        }
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// Every road gets a slow part and the near miss KFS63QV048C, whose ID differs from the slow
// family's only in the third byte. The expected name therefore depends on the ID alone and not on
// the way it was read.
INSTANTIATE_TEST_SUITE_P(
    SpiFlash, GetJedec,
    ::testing::Values(
        JedecCase{SpiRoad::PassThrough, "KFS63QVXXXX", true}, JedecCase{SpiRoad::PassThrough, "KFS63QV016", true},
        JedecCase{SpiRoad::PassThrough, "KFS63QV048C", false}, JedecCase{SpiRoad::PassThrough, "W25X40", false},
        JedecCase{SpiRoad::PassThrough, "none", false}, JedecCase{SpiRoad::Chip2Routine, "KFS63QVXXXX", true},
        JedecCase{SpiRoad::Chip2Routine, "KFS63QV07XX", true}, JedecCase{SpiRoad::Chip2Routine, "KFS63QV048C", false},
        JedecCase{SpiRoad::Chip2Routine, "W25X40", false}, JedecCase{SpiRoad::Chip4Code, "KFS63QVXXXX", true},
        JedecCase{SpiRoad::Chip4Code, "KFS63QV048C", false}, JedecCase{SpiRoad::Chip4Code, "UNLISTED-2M", false}));

// The W25X40 is not of the slow family, yet the planted name survives a successful call. Whoever
// wants an answer about the flash present now has to empty the buffer first.
TEST(GetJedecFamilyName, IsNeverCleared) {
    const LogRun run = OnSpiHub({SpiRoad::PassThrough, "W25X40"}, [&](CHubClassVirtual&, HubRecord&) {
        std::strcpy(g_SpiFlashFamilyName, "KFS63QVXXXX");
        EXPECT_EQ(SPI_GetJEDECID(0), 0u);
        EXPECT_STREQ(g_SpiFlashFamilyName, "KFS63QVXXXX");
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// ---- SPI_GetJEDECID failures ----------------------------------------------------------------

struct JedecFailCase {
    const char* what;
    SpiRoad road;
    // Added to the simulated machine before the run. The call it hits decides which step of the
    // road fails.
    sim::FaultRule fault;
    uint32_t code;
    const char* line;
    bool givesBack = true;  // false where the failing step is the one that gives the hub back
};
void PrintTo(const JedecFailCase& c, std::ostream* os) { *os << c.what; }
class GetJedecFails : public ::testing::TestWithParam<JedecFailCase> {};

// The part is of the slow family in every case, so a family name noted in spite of the failure
// would show up.
TEST_P(GetJedecFails, WithItsCodeAndTheHubGivenBack) {
    const JedecFailCase c = GetParam();
    const LogRun run = OnSpiHub(
        {c.road, "KFS63QVXXXX"},
        [&](CHubClassVirtual&, HubRecord& r) {
            // Runs from 0x10 to 0xA3 without wrapping, so all 148 bytes differ and a restore that
            // is shifted or cut short cannot compare equal.
            for (size_t i = 0; i < 148; ++i) Model().Xdata()[0x4800 + i] = uint8_t(0x10 + i);
            Model().Xdata()[0x0844] = 0x33;
            Model().Xdata()[0x0845] = 0x44;
            const HubState before = HubState::Now();
            EXPECT_EQ(SPI_GetJEDECID(0), c.code);
            EXPECT_EQ(r.dwLastError, c.code);
            const HubState after = HubState::Now();
            // Where the restoring step itself fails, the hub's state is not compared. The code and
            // last error above and the log line below are still checked.
            if (!c.givesBack) return;
            EXPECT_STREQ(g_SpiFlashFamilyName, "") << "no ID was read";
            EXPECT_EQ(after.map, before.map) << "the mapping register";
            if (c.road != SpiRoad::Chip4Code) {
                EXPECT_EQ(after.ram, before.ram) << "the RAM under the routine";
            }
            EXPECT_FALSE(after.passThrough);
        },
        [&](sim::Machine& m) { m.faults.Add(c.fault); });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, c.line)) << run.log;
}

// Builds on the failing rule and changes only its action, so the request goes through with damaged
// data and the error has to be found by the verification instead of by the transfer.
sim::FaultRule Garbled(const char* call) {
    sim::FaultRule r = sim::FailCall(call, 0, 1);
    r.action = "corrupt";
    return r;
}

// The numbers on the faults follow the order of the requests. On chip 2, writes (ctl:03) upload
// the routine, set the mapping, restore the RAM and restore the mapping, in that order; the last
// two are the cases where givesBack is false. The kind of damage picks the code: a short upload is
// a write error, a garbled one a verify error. On chip 4 a failed mapping is a write error, where
// chip 2 gives a verify error.
INSTANTIATE_TEST_SUITE_P(
    SpiFlash, GetJedecFails,
    ::testing::Values(JedecFailCase{.what = "enter",
                                    .road = SpiRoad::PassThrough,
                                    .fault = Fault("ctl:60"),
                                    .code = HUB_ERR_SPI_ENTER,
                                    .line = "SPI pass thru enter failed"},
                      JedecFailCase{.what = "command",
                                    .road = SpiRoad::PassThrough,
                                    .fault = Fault("ctl:61"),
                                    .code = HUB_ERR_SPI_TRANSFER,
                                    .line = "SPI_GetJEDECID"},
                      JedecFailCase{.what = "response",
                                    .road = SpiRoad::PassThrough,
                                    .fault = Fault("ctl:04"),
                                    .code = HUB_ERR_SPI_ID_READ,
                                    .line = "SPI_GetJEDECID"},
                      JedecFailCase{.what = "leave",
                                    .road = SpiRoad::PassThrough,
                                    .fault = Fault("ctl:62"),
                                    .code = HUB_ERR_SPI_EXIT,
                                    .line = "SPI pass thru exit failed",
                                    .givesBack = false},
                      JedecFailCase{.what = "chip 2 save",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:04"),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "XData read failed: ReadBack failure"},
                      JedecFailCase{.what = "chip 2 upload",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:03"),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "Download SRAM code failed"},
                      // A routine garbled on its way is found by the read-back; a short upload is a failed one.
                      JedecFailCase{.what = "chip 2 corrupted upload",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Garbled("ctl:03"),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "Jedec ID read failed"},
                      JedecFailCase{.what = "chip 2 short upload",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = sim::ShortCall("ctl:03", 100),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "Download SRAM code failed"},
                      JedecFailCase{.what = "chip 2 mapping save",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:04", 2),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "XData read failed: ReadBack failure"},
                      JedecFailCase{.what = "chip 2 mapping",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:03", 2),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "Write sram overlay registers failed"},
                      JedecFailCase{.what = "chip 2 start",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:05"),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "Jedec ID read failed"},
                      JedecFailCase{.what = "chip 2 id read",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:04", 3),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "Jedec ID read failed"},
                      JedecFailCase{.what = "chip 2 ram restore",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:03", 3),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "Write sram overlay registers failed",
                                    .givesBack = false},
                      JedecFailCase{.what = "chip 2 mapping restore",
                                    .road = SpiRoad::Chip2Routine,
                                    .fault = Fault("ctl:03", 4),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "Restore sram overlay registers failed",
                                    .givesBack = false},
                      JedecFailCase{.what = "chip 4 mapping save",
                                    .road = SpiRoad::Chip4Code,
                                    .fault = Fault("ctl:04", 2),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "XData read failed: ReadBack failure"},
                      JedecFailCase{.what = "chip 4 upload",
                                    .road = SpiRoad::Chip4Code,
                                    .fault = Fault("ctl:03"),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "Download SRAM code failed"},
                      JedecFailCase{.what = "chip 4 corrupted upload",
                                    .road = SpiRoad::Chip4Code,
                                    .fault = Garbled("ctl:03"),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "SRAM Programming failed"},
                      JedecFailCase{.what = "chip 4 mapping",
                                    .road = SpiRoad::Chip4Code,
                                    .fault = Fault("ctl:03", 2),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "Page Mapping failed"},
                      JedecFailCase{.what = "chip 4 start",
                                    .road = SpiRoad::Chip4Code,
                                    .fault = Fault("ctl:05"),
                                    .code = HUB_ERR_SRAM_VERIFY,
                                    .line = "Jedec ID read failed"},
                      JedecFailCase{.what = "chip 4 restore",
                                    .road = SpiRoad::Chip4Code,
                                    .fault = Fault("ctl:03", 3),
                                    .code = HUB_ERR_SRAM_WRITE,
                                    .line = "Page mapping restore failed",
                                    .givesBack = false}));

TEST(GetJedecRefusals, UnsupportedHubsAndFamilies) {
    LogRun run = OnSpiHub({SpiRoad::PassThrough, "W25X40"}, [&](CHubClassVirtual&, HubRecord& r) {
        r.dwFamily = HUB_FAMILY_QHB32XX;
        r.bSpiSupported = 0;
        // The product number appears in the log as hexadecimal digits: 0x3201 gives QHB3201 in the
        // line expected at the end.
        r.wProductNumber = 0x3201;
        EXPECT_EQ(SPI_GetJEDECID(0), HUB_ERR_SPI_UNSUPPORTED);
        // Counted before the next call, which is accepted and adds requests of its own.
        EXPECT_EQ(Requests("41 60").size(), 0u);
        // The same family and product pass once this flag is set, so the flag decides and not the
        // family.
        r.bSpiSupported = 1;
        EXPECT_EQ(SPI_GetJEDECID(0), 0u);
        // Firmware running from the flash on a chip type without a JEDEC routine.
        r.dwFamily = HUB_FAMILY_QHB6390;
        r.abHubInfo[5] = 1;
        r.abHubInfo[3] = 5;
        // The code is the one for a hub that is not opened, while the log names the real cause, an
        // unknown device family.
        EXPECT_EQ(SPI_GetJEDECID(0), HUB_ERR_NOT_OPENED);
        EXPECT_EQ(r.dwLastError, HUB_ERR_NOT_OPENED);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "SPI_GetJEDECID : Accessing SPI Flash is not supported for QHB3201")) << run.log;
    EXPECT_TRUE(Contains(run.log, "SPI_GetJEDECID : Unknown device family")) << run.log;
}

}  // namespace
