// MAC bring-up against the controller model: the chip check, the lite reset, the MAC address from
// each source in order, LTM and USB link power, the VLAN table and the receive filter.
#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/MacBringUp.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkPower.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "tests/driver/RegisterTranscript.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::QenAdapterRun;
using drivertest::RegisterOps;
using drivertest::WritesTo;
using Mac = std::array<uint8_t, 6>;

// Expected wherever no source yields a usable address. In the images below kA goes into an EEPROM
// and kB into an OTP, so the address that comes out tells which memory it was read from.
// kMulticast has the group bit, the lowest bit of its first byte, set.
constexpr Mac kDefault = {0x00, 0x3B, 0x5C, 0x11, 0x70, 0x00};
constexpr Mac kA = {0x02, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
constexpr Mac kB = {0x02, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4};
constexpr Mac kMulticast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
constexpr Mac kOnes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// An EEPROM (512 bytes) or OTP image: signature, address, and an LTM block when ltm is given.
std::vector<uint8_t> Image(size_t size, size_t base, uint8_t signature, const Mac& mac,
                           const std::vector<uint32_t>& ltm = {}, uint8_t ltmPointer = 0x40) {
    // Every image here is 512 bytes, so the signature picks the fill: bytes not written below are
    // 0xFF in an 0xA5 image and 0 in the others.
    std::vector<uint8_t> v(size, size == 512 && signature == 0xA5 ? 0xFF : 0);
    // An 0xF7 image is marked at byte 0 as well as at its base. Callers pair it with base 256, so
    // its address lies at bytes 257 to 262 while bytes 1 to 6 stay zero.
    if (signature == 0xF7) v[0] = 0xF7;
    v[base] = signature;
    std::copy(mac.begin(), mac.end(), v.begin() + base + 1);
    // Both PHY words are stored low byte first, so 0x34, 0x12 is read back as 0x1234. They move
    // with the base, unlike the LTM block.
    v[base + 12] = 0x34, v[base + 13] = 0x12;  // PHY setting for register 29
    v[base + 88] = 0x78, v[base + 89] = 0x56;  // for register 30
    // The length of the block in bytes: six registers of four bytes make 24. Zero is written when
    // there is no block, because the 0xFF fill of an EEPROM image would otherwise stand here as a
    // length.
    v[base + 63] = ltm.empty() ? 0 : 24;
    // The pointer counts 16-bit words from the start of the whole image, not from base: 0x40 is
    // byte 128 and 0xB0 is byte 352. A caller must keep 2 * ltmPointer + 24 within size and clear
    // of the fields above, since nothing checks it.
    v[base + 64] = ltmPointer;
    for (size_t i = 0; i < ltm.size(); ++i)
        for (int b = 0; b < 4; ++b) v[2 * ltmPointer + 4 * i + b] = static_cast<uint8_t>(ltm[i] >> (8 * b));
    return v;
}

// What a test can vary about the simulated unit. Left alone it is chip 0x1207, revision 0, with a
// 512-byte EEPROM and no contents given for either memory.
struct Bench {
    uint32_t revision = 0;
    // Zero stands for a unit without an EEPROM. A blank EEPROM is a different case: the size stays
    // 512 and only the contents are left empty.
    uint32_t eepromSize = 512;
    // Not part of the configuration: ConfigOf leaves the memories out and MacRun hands them to the
    // adapter run separately.
    sim::QenMemories memories;
    std::map<std::string, std::string> keywords;
    std::map<uint16_t, uint32_t> registers;
    uint16_t chip = 0x1207;
};

// The register map replaces the default one as a whole, while keywords are merged one at a time,
// so a default keyword stays in force unless the test names it. Values go in as strings, as the
// tests spell them.
sim::QenConfig ConfigOf(const Bench& s) {
    auto c = drivertest::DefaultQen();
    c.chipId = s.chip;
    c.revision = s.revision;
    c.eepromSize = s.eepromSize;
    c.registers = s.registers;
    for (const auto& [k, v] : s.keywords) c.keywords[k] = sim::RegValue::Sz(v);
    return c;
}

// A bound adapter with its keywords read, initialising, as the bring-up finds it.
struct MacRun : QenAdapterRun {
    explicit MacRun(Bench s = {}) : QenAdapterRun(ConfigOf(s), 0x0300, 1, s.memories) {}
    // Keywords are read and the flags set before fn runs, because the bring-up depends on both:
    // FLAG_INITIALISING separates a first start, which loads the address from its sources, from a
    // later reset, which does not. A failed ASSERT here leaves the lambda, so fn is not run on an
    // adapter without its parameters.
    void Go(const std::function<void(AdapterContext*)>& fn) {
        WithAdapter([&](AdapterContext* a) {
            ASSERT_EQ(ReadAdapterParameters(a), NDIS_STATUS_SUCCESS);
            SetFlags(a, FLAG_INITIALISING | FLAG_MEDIA_DISCONNECTED);
            fn(a);
        });
    }
    // Uses EXPECT because a Google Test ASSERT cannot stand in a function that returns a value. A
    // failed read therefore marks the test as failed but lets it run on.
    ULONG Reg(AdapterContext* a, USHORT address) {
        ULONG v = 0;
        EXPECT_EQ(ReadRegister(a, address, &v), 0u);
        return v;
    }
};

// Turns a raw address into an array so that EXPECT_EQ compares and prints all six bytes at once.
// The pointer must have six readable bytes behind it.
Mac AddressOf(const UCHAR* p) { return {p[0], p[1], p[2], p[3], p[4], p[5]}; }

TEST(InitializeHardware, OnTheDefaultAdapterProgramsTheEepromAddressAndStartsThePhy) {
    Bench s;
    s.memories.eeprom = Image(512, 0, 0xA5, kA);
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        a->rxCorruptCount = 7;  // left from before a reset: the bring-up starts the count again
        ASSERT_EQ(InitializeHardware(a), 0u);
        EXPECT_EQ(a->rxCorruptCount, 0);
        EXPECT_EQ(AddressOf(a->permanentAddress), kA);
        EXPECT_EQ(AddressOf(a->currentAddress), kA);
        // The first byte of the address is the lowest byte of the low register: 02 A0 A1 A2
        // becomes 0xA2A1A002, and the remaining A3 A4 becomes 0xA4A3. The filter entry below holds
        // the same bytes with bit 31 set in its high word.
        EXPECT_EQ(run.Reg(a, REG_MAC_ADDR_LO), 0xA2A1A002u);
        EXPECT_EQ(run.Reg(a, REG_MAC_ADDR_HI), 0xA4A3u);
        EXPECT_EQ(run.Reg(a, REG_ADDR_FILTER_LO), 0xA2A1A002u);
        EXPECT_EQ(run.Reg(a, REG_ADDR_FILTER_HI), 0x8000A4A3u);
        EXPECT_EQ(a->phyConfigWords[0], 0x1234);
        EXPECT_EQ(a->phyConfigWords[1], 0x5678);
        // Only the bits under 0x0F0F are compared, 0x0204 of 0x1234, because the LED rework that
        // follows changes register 29 again.
        EXPECT_EQ(run.model->MainPhy().Stored(0, 29) & 0x0F0F, 0x1234 & 0x0F0F);  // then the LED rework
        EXPECT_EQ(a->phyIdentifier, 0x3B5Cu);
        EXPECT_EQ(a->negotiationWait, 1);
        EXPECT_EQ(run.Reg(a, REG_SCRATCH), SCRATCH_MARKER);
        // Of the two bits under the mask, bit 11 has to be set and bit 19 clear.
        EXPECT_EQ(run.Reg(a, REG_MAC_CONTROL) & 0x80800, 0x800u);  // RGMII on chip 0x1207
        EXPECT_EQ(a->GigMIISelect, 0u);
        EXPECT_EQ(run.model->SoftResets(), 1);  // the lite reset
        EXPECT_TRUE(run.kernel.Events().empty());
    });
}

struct MacAddressCase {
    const char* name;
    Bench setup;
    bool zeroRegisters;  // the controller holds no address of its own
    Mac expected;
    bool memoryRead;  // EEPROM or OTP commands issued
};
// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const MacAddressCase& c, std::ostream* os) { *os << c.name; }
class MacAddress : public ::testing::TestWithParam<MacAddressCase> {};

TEST_P(MacAddress, ComesFromTheFirstSourceThatHoldsAUsableOne) {
    const MacAddressCase& c = GetParam();
    MacRun run(c.setup);
    run.Go([&](AdapterContext* a) {
        // LoadMacAddress is called on its own here, so the test first does what the bring-up would
        // have done: it checks the chip and stores the revision word. The windowed OTP case
        // differs from the other OTP cases by its revision, 0x10.
        ASSERT_TRUE(CheckChipId(a));
        a->revisionWord = run.Reg(a, REG_REVISION_WORD);
        // Wipes the address that the controller took from its EEPROM at reset. Otherwise the
        // registers would satisfy the search and the later sources would not be reached.
        if (c.zeroRegisters) {
            ASSERT_EQ(WriteRegister(a, REG_MAC_ADDR_LO, 0), 0u);
            ASSERT_EQ(WriteRegister(a, REG_MAC_ADDR_HI, 0), 0u);
        }
        // Taken after the set-up writes, so that only operations of LoadMacAddress are examined.
        const size_t mark = run.Mark();
        EXPECT_EQ(LoadMacAddress(a), 0u);
        EXPECT_EQ(AddressOf(a->permanentAddress), c.expected);
        bool memory = false;
        // An operation is spelled as R or W and a three-digit hex register, and rfind with
        // position 0 matches a prefix only. "W 040" and "W 900" each name one register, while "W
        // 1" takes a write to any register from 0x100 to 0x1FF. Reads do not count as memory
        // access here.
        for (const auto& op : RegisterOps(run, mark))
            memory = memory || op.rfind("W 040", 0) == 0 || op.rfind("W 900", 0) == 0 || op.rfind("W 1", 0) == 0;
        EXPECT_EQ(memory, c.memoryRead);
    });
}

// An empty vector leaves that memory blank. Pass eepromSize 0 as well to take the EEPROM away
// altogether.
Bench WithMemories(std::vector<uint8_t> eeprom, std::vector<uint8_t> otp, uint32_t revision = 0,
                   uint32_t eepromSize = 512, std::map<std::string, std::string> keywords = {}) {
    Bench s;
    s.memories = {std::move(eeprom), std::move(otp)};
    s.revision = revision;
    s.eepromSize = eepromSize;
    s.keywords = std::move(keywords);
    return s;
}

// Together the cases pin the order: registers, EEPROM, OTP, default. With both memories filled the
// EEPROM wins, and kB comes out only where the EEPROM is absent, blank or switched off by
// GetNodeAddrFromEep. The cases that refuse an address from the EEPROM leave the OTP blank, so
// kDefault is all that remains. Where both keywords are 0 the default is taken without a single
// memory command.
INSTANTIATE_TEST_SUITE_P(
    Driver, MacAddress,
    ::testing::Values(MacAddressCase{.name = "LoadedByTheController",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kA), {}),
                                     .zeroRegisters = false,
                                     .expected = kA,
                                     .memoryRead = false},
                      MacAddressCase{.name = "FromTheEeprom",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kA), Image(512, 0, 0xF3, kB)),
                                     .zeroRegisters = true,
                                     .expected = kA,
                                     .memoryRead = true},
                      MacAddressCase{.name = "EepromLessUnitFromOtpImageTwo",
                                     .setup = WithMemories({}, Image(512, 256, 0xF7, kB), 0, 0),
                                     .zeroRegisters = true,
                                     .expected = kB,
                                     .memoryRead = true},
                      MacAddressCase{.name = "EepromLessUnitFromWindowedOtp",
                                     .setup = WithMemories({}, Image(512, 0, 0xF3, kB), 0x10, 0),
                                     .zeroRegisters = true,
                                     .expected = kB,
                                     .memoryRead = true},
                      MacAddressCase{.name = "BlankEepromFromOtp",
                                     .setup = WithMemories({}, Image(512, 0, 0xF3, kB)),
                                     .zeroRegisters = true,
                                     .expected = kB,
                                     .memoryRead = true},
                      MacAddressCase{.name = "EepromNotWantedFromOtp",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kA), Image(512, 0, 0xF3, kB), 0, 512,
                                                           {{"GetNodeAddrFromEep", "0"}}),
                                     .zeroRegisters = true,
                                     .expected = kB,
                                     .memoryRead = true},
                      MacAddressCase{.name = "NothingAnywhere",
                                     .setup = WithMemories({}, {}),
                                     .zeroRegisters = true,
                                     .expected = kDefault,
                                     .memoryRead = true},
                      MacAddressCase{.name = "NoMemoryWanted",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kA), Image(512, 0, 0xF3, kB), 0, 512,
                                                           {{"GetNodeAddrFromEep", "0"}, {"GetNodeAddrFromOtp", "0"}}),
                                     .zeroRegisters = true,
                                     .expected = kDefault,
                                     .memoryRead = false},
                      MacAddressCase{.name = "MulticastRefused",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kMulticast), {}),
                                     .zeroRegisters = true,
                                     .expected = kDefault,
                                     .memoryRead = true},
                      MacAddressCase{.name = "AllOnesRefused",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kOnes), {}),
                                     .zeroRegisters = true,
                                     .expected = kDefault,
                                     .memoryRead = true},
                      MacAddressCase{.name = "AllZeroRefused",
                                     .setup = WithMemories(Image(512, 0, 0xA5, Mac{}), {}),
                                     .zeroRegisters = true,
                                     .expected = kDefault,
                                     .memoryRead = true},
                      // The controller loads a group address from the EEPROM as it loads any: the driver takes
                      // it neither from the registers nor from the EEPROM, but goes on to the OTP or the default.
                      MacAddressCase{.name = "MulticastLoadedByTheControllerRefused",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kMulticast), {}),
                                     .zeroRegisters = false,
                                     .expected = kDefault,
                                     .memoryRead = true},
                      MacAddressCase{.name = "MulticastLoadedByTheControllerFromOtp",
                                     .setup = WithMemories(Image(512, 0, 0xA5, kMulticast), Image(512, 0, 0xF3, kB), 0,
                                                           512, {{"GetNodeAddrFromEep", "0"}}),
                                     .zeroRegisters = false,
                                     .expected = kB,
                                     .memoryRead = true}),
    hf2test::CaseName());

// The keyword replaces the address in use but not the permanent one, which still comes from the
// EEPROM. The string 021122334455 gives bytes 02 11 22 33 44 55, hence 0x33221102 in the low
// register and 0x5544, with bit 31 added, in the high word of the filter.
TEST(InitializeHardware, ALocallyAdministeredAddressIsProgrammedAndThePermanentOneKept) {
    Bench s;
    s.memories.eeprom = Image(512, 0, 0xA5, kA);
    s.keywords["NetworkAddress"] = "021122334455";
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        ASSERT_EQ(InitializeHardware(a), 0u);
        EXPECT_EQ(AddressOf(a->permanentAddress), kA);
        EXPECT_EQ(run.Reg(a, REG_MAC_ADDR_LO), 0x33221102u);
        EXPECT_EQ(run.Reg(a, REG_ADDR_FILTER_HI), 0x80005544u);
        // After a reset the address is programmed again, nothing is loaded.
        ClearFlags(a, FLAG_INITIALISING);
        // Clearing FLAG_INITIALISING makes the second call a reset of a running adapter. The mark
        // keeps the EEPROM commands of the first call out of the check.
        const size_t mark = run.Mark();
        ASSERT_EQ(InitializeHardware(a), 0u);
        EXPECT_EQ(run.Reg(a, REG_MAC_ADDR_LO), 0x33221102u);
        EXPECT_TRUE(WritesTo(run, mark, REG_EEPROM_COMMAND).empty());
    });
}

// Runs the whole bring-up on the second OTP image. The PHY words are found relative to its base:
// 256 + 12 = 268 and 256 + 88 = 344.
TEST(InitializeHardware, AnEepromLessUnitComesUpWithTheAddressFromOtp) {
    Bench s;
    s.eepromSize = 0;
    s.memories.otp = Image(512, 256, 0xF7, kB);
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        ASSERT_EQ(InitializeHardware(a), 0u);
        EXPECT_EQ(AddressOf(a->permanentAddress), kB);
        EXPECT_EQ(a->phyConfigWords[0], 0x1234);  // from 268
        EXPECT_EQ(a->phyConfigWords[1], 0x5678);  // from 344
    });
}

TEST(InitializeHardware, ChipIdZeroNeverPassesAndNothingElseIsTouched) {
    Bench s;
    s.chip = 0;
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        EXPECT_EQ(InitializeHardware(a), 1u);
        // One read of register 000 is the entire exchange: the check is not repeated, and nothing
        // is written to a chip that was not recognised.
        EXPECT_EQ(RegisterOps(run, mark), std::vector<std::string>{"R 000"});
        const auto events = run.kernel.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, 0xC0070041u);
        EXPECT_EQ(events[0].values, std::vector<uint32_t>{1});
    });
}

TEST(InitializeHardware, ALiteResetThatNeverCompletesIsLoggedWithItsRegisters) {
    MacRun run;
    run.Go([&](AdapterContext* a) {
        run.machine.faults.Add(sim::FailCall("qen:busy:lite-reset", 0, 0));
        // The PHY reset is blocked too, yet the single event expected below is the lite reset's
        // 0xC0070040 and not the PHY set-up's 0xC0070042.
        run.machine.faults.Add(sim::FailCall("qen:busy:phy-reset", 0, 0));
        const uint64_t t0 = run.kernel.NowMs();
        EXPECT_EQ(InitializeHardware(a), 1u);
        // The clock is the simulated kernel's, so the wait can be compared exactly: the driver
        // gives up after 1000 ms.
        EXPECT_EQ(run.kernel.NowMs() - t0, 1000u);
        const auto events = run.kernel.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, 0xC0070040u);
        ASSERT_EQ(events[0].values.size(), 4u);
        EXPECT_EQ(events[0].values[0], 0u);
        EXPECT_EQ(events[0].values[1], 100u);
        // Just one bit of each of the last two values is compared, 0x2 set in the one and 0x80
        // clear in the other. Their remaining bits are left open.
        EXPECT_EQ(events[0].values[2] & 0x2, 0x2u);
        EXPECT_EQ(events[0].values[3] & 0x80, 0u);
    });
}

TEST(InitializeHardware, ChipsThatSkipTheLiteResetAreNotReset) {
    Bench s;
    // The revision alone makes the difference: revision 0 in the default test counts one soft
    // reset, this one none, and the bring-up still succeeds.
    s.revision = 0x4010;
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        ASSERT_EQ(InitializeHardware(a), 0u);
        EXPECT_EQ(run.model->SoftResets(), 0);
    });
}

TEST(InitializeHardware, APhySetUpThatFailsIsLogged) {
    MacRun run;
    run.Go([&](AdapterContext* a) {
        // Here the lite reset is left to complete, so the bring-up gets as far as the PHY and
        // fails there with an event of its own.
        run.machine.faults.Add(sim::FailCall("qen:busy:phy-reset", 0, 0));
        EXPECT_EQ(InitializeHardware(a), 1u);
        const auto events = run.kernel.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, 0xC0070042u);
    });
}

TEST(InitializeHardware, TheVlanTableClearStopsAtTheFirstFailure) {
    MacRun run;
    run.Go([&](AdapterContext* a) {
        run.machine.faults.Add(sim::FailCall("qen:busy:dataport", 0, 0));
        const size_t mark = run.Mark();
        EXPECT_EQ(InitializeHardware(a), 1u);
        // Address 0 is the only one written although the table has 128 words, so the clear does
        // not go on past a data port that stays busy.
        EXPECT_EQ(WritesTo(run, mark, REG_DATAPORT_ADDRESS), std::vector<uint32_t>{0});
        // A successful bring-up leaves SCRATCH_MARKER in this register. No write to it shows that
        // the failure ended the sequence before the marker, so a half-configured controller does
        // not carry it.
        EXPECT_TRUE(WritesTo(run, mark, REG_SCRATCH).empty());
    });
}

TEST(InitializeHardware, VlanTaggingSetsTheFilterTheTableBitAndTheEthertype) {
    Bench s;
    // Value 3 of the standard NDIS keyword turns on both packet priority and VLAN.
    s.keywords = {{"*PriorityVlanTag", "3"}, {"VlanID", "100"}};
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        a->vlanId = a->VlanID;  // the receive filter's own copy, as the OIDs keep it
        ASSERT_EQ(InitializeHardware(a), 0u);
        const auto ram = run.model->DataPortRam();
        // The table holds one bit for each VLAN ID, 128 words of 32 bits for the 4096 IDs. ID 100
        // falls in word 100 / 32 = 3 at bit 100 % 32 = 4, and every other word must have been
        // cleared.
        for (size_t i = 0; i < 128; ++i) EXPECT_EQ(ram[i], i == 3 ? 1u << 4 : 0u) << i;
        EXPECT_EQ(run.Reg(a, REG_RX_FILTER_CONTROL) & 0xE0, 0xE0u);
        EXPECT_EQ(run.Reg(a, REG_VLAN_ETHERTYPE), 0x8100u);
        EXPECT_EQ(run.Reg(a, REG_MAC_RX) & 0x4, 0x4u);
    });
}

TEST(InitializeHardware, UsbBurstAndLinkPowerFollowTheKeywords) {
    Bench s;
    s.keywords = {{"RxBurstCap", "16384"},   {"U1SupportEn", "1"},    {"U2SupportEn", "0"},          {"LPMEnable", "1"},
                  {"LPMNyetThreshold", "9"}, {"MaxBurstBulkIn", "5"}, {"UsbLtmStallWorkaround", "1"}};
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        // Set before the bring-up because the burst cap is checked for this speed: a high-speed
        // bulk packet is 512 bytes, so RxBurstCap 16384 becomes 16384 / 512 = 32.
        a->usbSpeed = USB_SPEED_HIGH;
        ASSERT_EQ(InitializeHardware(a), 0u);
        EXPECT_EQ(run.Reg(a, REG_RX_BURST_CAP), 32u);
        const ULONG u0 = run.Reg(a, REG_USB_CONFIG0);
        EXPECT_EQ(u0 & 0x40000020, 0x40000020u);
        // MaxBurstBulkIn lands in bits 20 to 23.
        EXPECT_EQ((u0 >> 20) & 0xF, 5u);
        const ULONG u1 = run.Reg(a, REG_USB_CONFIG1);
        // Bit 9 set and bit 11 clear match U1 on and U2 off, the same pair that u1State and
        // u2State report below.
        EXPECT_EQ(u1 & 0xA00, 0x200u);
        EXPECT_EQ(a->u1State, 1);
        EXPECT_EQ(a->u2State, 0);
        // The low four bits of the top byte carry LPMNyetThreshold, 9, and bit 30 is set beside
        // them.
        EXPECT_EQ(run.Reg(a, REG_USB_CONFIG2) & 0x4F000000, 0x49000000u);
        EXPECT_EQ(run.Reg(a, REG_INT_EP_CONTROL), 0x606000u);
    });
}

struct LtmCase {
    const char* name;
    Bench setup;
    // Six values in register order, from REG_LTM_BELT_IDLE0 to REG_LTM_INACTIVE1.
    std::vector<uint32_t> expected;
    bool active;
};
void PrintTo(const LtmCase& c, std::ostream* os) { *os << c.name; }
class Ltm : public ::testing::TestWithParam<LtmCase> {};

TEST_P(Ltm, TheSixRegistersTakeTheirValuesFromTheKeywordsTheMemoryOrTheDefaults) {
    const LtmCase& c = GetParam();
    MacRun run(c.setup);
    run.Go([&](AdapterContext* a) {
        ASSERT_EQ(InitializeHardware(a), 0u);
        EXPECT_EQ(a->ltmActive, c.active);
        std::vector<uint32_t> now;
        // The six registers lie four bytes apart, and the last one is included.
        for (USHORT r = REG_LTM_BELT_IDLE0; r <= REG_LTM_INACTIVE1; r += 4) now.push_back(run.Reg(a, r));
        EXPECT_EQ(now, c.expected);
        // With LTM off only the registers are checked, for zeros. What ltmValues holds then is
        // left open.
        if (c.active) {
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), a->ltmValues));
        }
    });
}

// Six entries, to match the fixed length of 24 that Image writes. They differ from the defaults
// and from the keyword values, so a match shows that the block was really used.
const std::vector<uint32_t> kBlock = {0x08010802, 0x0803, 0x04040405, 0x0406, 0x0C01, 0};
// Sets two LTM keywords in every case, whatever LTMEnable says. With "1" they are used; with "255"
// the values come from the memory or the defaults, and with "0" the registers stay zero, so the
// keywords must leave no trace in either.
Bench LtmSetup(std::string enable, std::vector<uint8_t> eeprom = {}, std::vector<uint8_t> otp = {},
               uint32_t eepromSize = 512) {
    Bench s;
    s.keywords = {{"LTMEnable", enable}, {"LTMBeltIdle0", "11112222"}, {"LTMInactive1", "5"}};
    s.registers[0x084] = 0x100;
    s.memories = {std::move(eeprom), std::move(otp)};
    s.eepromSize = eepromSize;
    return s;
}

// In the first case the four registers without a keyword are expected as 0, not as their defaults.
// The OTP case needs eepromSize 0, and its pointer 0xB0 puts the block at byte 352, inside the
// second image.
INSTANTIATE_TEST_SUITE_P(
    Driver, Ltm,
    ::testing::Values(
        LtmCase{.name = "Keywords", .setup = LtmSetup("1"), .expected = {0x11112222, 0, 0, 0, 0, 5}, .active = true},
        LtmCase{.name = "DefaultsWhenNothingAnywhere",
                .setup = LtmSetup("255"),
                .expected = {0x0DDD0DDD, 0x0DDD, 0x047B070E, 0x08F5, 0, 0},
                .active = true},
        LtmCase{.name = "LoadedFromTheEepromAtReset",
                .setup = LtmSetup("255", Image(512, 0, 0xA5, kA, kBlock)),
                .expected = kBlock,
                .active = true},
        LtmCase{.name = "OtpImageTwo",
                .setup = LtmSetup("255", {}, Image(512, 256, 0xF7, kB, kBlock, 0xB0), 0),
                .expected = kBlock,
                .active = true},
        LtmCase{.name = "Off", .setup = LtmSetup("0"), .expected = {0, 0, 0, 0, 0, 0}, .active = false}),
    hf2test::CaseName());

TEST(LtmLatencyValue, SubtractsInTheValuesScaleAndSaturatesAtZero) {
    const struct {
        USHORT value;
        ULONG latency;
        USHORT result;
    } cases[] = {
        {0x0402, 1, 0x401},      {0x0C01, 0, 0xC01},    {0x0801, 16, 0x800}, {0x070E, 125, 0x693},
        {0x0DDD, 500000, 0xC00}, {0x0123, 5, 0x7E8},    {0x0401, 1, 0x400},  {0x047B, 200, 0x400},
        {0x0801, 40, 0x800},     {0x0C01, 2000, 0xC00}, {0x0BFF, 0, 0xBFF},  {0x0DDD, 0xFFFFFFFF, 0xC00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LtmLatencyValue(c.value, c.latency), c.result) << std::hex << c.value << " " << std::dec << c.latency;
}

TEST(UpdateLinkPowerSettings, AGigabitLinkTakesTheU1LatencyAndNeverWrapsIntoTheOtherHalf) {
    Bench s;
    // At 200 us the subtraction shows both outcomes. 0x0DDD counts units of 1048.576 us, so it
    // loses one and becomes 0x0DDC; 0x047B holds 123 units of 1.024 us, fewer than the 196 needed,
    // so it stops at 0x0400 and the low half 0x070E is untouched.
    s.registers[REG_U1_EXIT_LATENCY] = 200;
    MacRun run(s);
    run.Go([&](AdapterContext* a) {
        a->usbSpeed = USB_SPEED_SUPER;
        a->ltmActive = 1;
        a->u1State = 1;
        a->U1InitiateEn = 1;
        a->U2InitiateEn = 1;
        // Each update starts from these stored values and not from what the registers hold. That
        // is why the high halves are back at 0x0DDD and 0x047B after the change to 100 Mbit/s,
        // instead of keeping the gigabit reduction.
        const ULONG defaults[LTM_REGISTERS] = {0x0DDD0DDD, 0x0DDD, 0x047B070E, 0x08F5, 0, 0};
        std::copy(std::begin(defaults), std::end(defaults), a->ltmValues);
        ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
        a->linkSpeed = LINK_SPEED_1000_MASTER;
        ASSERT_EQ(UpdateLinkPowerSettings(a), 0u);
        EXPECT_EQ(run.Reg(a, REG_LTM_BELT_IDLE0), 0x0DDC0DDDu);
        EXPECT_EQ(run.Reg(a, REG_LTM_BELT_ACT0), 0x0400070Eu);
        EXPECT_EQ(run.Reg(a, REG_USB_STATUS), 0x20u);
        // At 100 Mbit/s the low halves take the latency, the high halves stay.
        a->linkSpeed = LINK_SPEED_100;
        ASSERT_EQ(UpdateLinkPowerSettings(a), 0u);
        EXPECT_EQ(run.Reg(a, REG_LTM_BELT_IDLE0), 0x0DDD0DDCu);
        EXPECT_EQ(run.Reg(a, REG_LTM_BELT_ACT0) >> 16, 0x047Bu);
    });
}

TEST(UpdateLinkPowerSettings, AutomaticU2InitiationFollowsTheLinkSpeed) {
    MacRun run;
    run.Go([&](AdapterContext* a) {
        a->usbSpeed = USB_SPEED_SUPER;
        // 255 leaves the choice to the driver. In the mask 0x1400 bit 10 is set both times, while
        // bit 12, the one that follows the link, is clear at gigabit speed and set once the link
        // is down.
        a->U1InitiateEn = 255;
        a->U2InitiateEn = 255;
        ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
        a->linkSpeed = LINK_SPEED_1000_SLAVE;
        ASSERT_EQ(UpdateLinkPowerSettings(a), 0u);
        EXPECT_EQ(run.Reg(a, REG_USB_CONFIG1) & 0x1400, 0x400u);
        // linkSpeed still says gigabit here, so the disconnected flag has to outrank a speed left
        // from the last link.
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        ASSERT_EQ(UpdateLinkPowerSettings(a), 0u);
        EXPECT_EQ(run.Reg(a, REG_USB_CONFIG1) & 0x1400, 0x1400u);
        // Not on SuperSpeed: nothing at all.
        a->usbSpeed = USB_SPEED_HIGH;
        // The mark comes after the last register read of the test, since the check below demands
        // no transfer of any kind.
        const size_t mark = run.Mark();
        EXPECT_EQ(UpdateLinkPowerSettings(a), 0u);
        EXPECT_TRUE(run.Transfers(mark).empty());
    });
}

}  // namespace

namespace {

// With nothing in the controller's registers the block is read from the memory, its pointer
// counting words from the start of the memory in either OTP image.
TEST(LoadLtmSettings, ReadsTheBlockFromTheMemoryWhenTheControllerHoldsNone) {
    // The three pointers put the block at bytes 128, 352 and 288. The last shows the count running
    // from the start of the memory for an image at base 0 as well.
    const struct {
        const char* name;
        Bench bench;
    } cases[] = {
        {"Eeprom", LtmSetup("255", Image(512, 0, 0xA5, kA, kBlock))},
        {"OtpImageTwo", LtmSetup("255", {}, Image(512, 256, 0xF7, kB, kBlock, 0xB0), 0)},
        {"WindowedOtp",
         [] {
             // LtmSetup takes no revision, so a lambda called on the spot adds the one that
             // selects the windowed OTP.
             Bench b = LtmSetup("255", {}, Image(512, 0, 0xF3, kB, kBlock, 0x90), 0);
             b.revision = 0x10;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        MacRun run(c.bench);
        run.Go([&](AdapterContext* a) {
            ASSERT_TRUE(CheckChipId(a));
            a->revisionWord = run.Reg(a, REG_REVISION_WORD);
            // The controller may have loaded the block at reset, as the EEPROM case of the Ltm
            // suite shows. Zeroing all six registers forces LoadLtmSettings to go to the memory;
            // without this the test could pass with no memory read at all.
            for (USHORT r = REG_LTM_BELT_IDLE0; r <= REG_LTM_INACTIVE1; r += 4) ASSERT_EQ(WriteRegister(a, r, 0), 0u);
            EXPECT_EQ(LoadLtmSettings(a), 0u) << c.name;
            EXPECT_EQ(a->ltmLoaded, 1) << c.name;
            // The result is checked in the adapter's copy, not in the registers that were just
            // cleared.
            EXPECT_TRUE(std::equal(kBlock.begin(), kBlock.end(), a->ltmValues)) << c.name;
        });
    }
}

}  // namespace
