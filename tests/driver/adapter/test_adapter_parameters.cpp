// The keyword table: every row's bounds and default, the not-set values, the derivations, the
// machine-wide override and the network address, read from the adapter model's keywords.
#include <map>
#include <optional>

#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "tests/driver/QenAdapterRun.h"
#include "tests/support/Checks.h"

// The case tables leave the machine's facts at their usual values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using drivertest::QenAdapterRun;

// Each char becomes one UTF-16 unit with the same value, so this is right for ASCII text only. The
// keyword names looked up here are ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// The inverse of Wide for ASCII names: it stops at the first zero unit and keeps the low byte of
// each unit. The string must be zero-terminated and not null.
std::string Narrow(const WCHAR* s) {
    std::string out;
    for (; *s; ++s) out.push_back(static_cast<char>(*s));
    return out;
}

// Resolves a name from a case's expect list in a fixed order: first the fields derived from
// keywords, then the machine override, then the keyword table. The map is matched case by case, so
// "vlanId" reads the derived field while "VlanID" falls through to the keyword's own field.
ULONG Field(const AdapterContext* a, const std::string& name) {
    // Pointers to members let one lookup serve any adapter record. A new derived field has to be
    // entered here before a case can name it, otherwise the name is looked up as a keyword.
    static const std::map<std::string, ULONG AdapterContext::*> kDerived = {
        {"txFifoEnd", &AdapterContext::txFifoEnd},
        {"rxFifoEnd", &AdapterContext::rxFifoEnd},
        {"wakePatternSlots", &AdapterContext::wakePatternSlots},
        {"powerSavingMode", &AdapterContext::powerSavingMode},
        {"txOffload", &AdapterContext::txOffload},
        {"rxOffload", &AdapterContext::rxOffload},
        {"txOffloadDetail", &AdapterContext::txOffloadDetail},
        {"rxOffloadDetail", &AdapterContext::rxOffloadDetail},
        {"vlanId", &AdapterContext::vlanId},
    };
    if (auto it = kDerived.find(name); it != kDerived.end()) return a->*(it->second);
    if (name == "ForceSharingFriendly") return a->ForceSharingFriendly;
    const auto wide = Wide(name);
    const KeywordRow* row = FindKeywordRow(wide.c_str());
    // EXPECT and not ASSERT, because a fatal check cannot be used in a function that returns a
    // value. An unknown name is reported here and then answered with 0xDEADBEEF, so the row is not
    // dereferenced and the caller's comparison fails as well.
    EXPECT_NE(row, nullptr) << name;
    return row ? a->*row->field : 0xDEADBEEF;
}

// Every row: the value at each end of its range is taken, one past either end (and a text that
// is no number) gives the default.
TEST(KeywordTable, EveryRowTakesItsRangeAndFallsBackToItsDefault) {
    // This must be fatal, because the check on entry 115 below would read past the end of a
    // shorter table. Together with the first and last names it pins the table's size and both of
    // its ends. Adding a row means changing the count and perhaps the last name.
    ASSERT_EQ(std::size(g_KeywordTable), 116u);
    EXPECT_EQ(Narrow(g_KeywordTable[0].keyword), "MediaType");
    EXPECT_EQ(Narrow(g_KeywordTable[115].keyword), "DrvCmdMode");
    for (const auto& row : g_KeywordTable) {
        const std::string name = Narrow(row.keyword);
        SCOPED_TRACE(name);
        // The row's field pointer is used below to write and compare a full 32-bit ULONG, which is
        // the four bytes claimed here.
        EXPECT_EQ(row.size, 4u);
        struct Probe {
            std::optional<sim::RegValue> value;
            ULONG expected;
        };
        // The first probe sets no value, so the row has to supply its default. The last is a text
        // that fails in either base: "12" would parse, but z is neither a decimal nor a
        // hexadecimal digit. It must give the default and not 12 or 0x12.
        std::vector<Probe> probes = {{std::nullopt, row.defaultValue},
                                     {sim::RegValue::Dword(row.minimum), row.minimum},
                                     {sim::RegValue::Dword(row.maximum), row.maximum},
                                     {sim::RegValue::Sz("12zz"), row.defaultValue}};
        // The guards keep the probes from wrapping. With a maximum of 0xFFFFFFFF, one more would
        // be 0, which a row starting at 0 accepts as a proper value, and the expected default
        // would be wrong.
        if (row.maximum != 0xFFFFFFFFu) probes.push_back({sim::RegValue::Dword(row.maximum + 1), row.defaultValue});
        // A minimum of 0 has nothing below it: 0 - 1 is 0xFFFFFFFF in unsigned arithmetic, which
        // would test the upper end a second time.
        if (row.minimum != 0) probes.push_back({sim::RegValue::Dword(row.minimum - 1), row.defaultValue});
        for (const auto& p : probes) {
            // Each probe gets its own configuration and run, so a value written for one cannot be
            // read by the next.
            auto config = drivertest::DefaultQen();
            if (p.value) config.keywords[name] = *p.value;
            QenAdapterRun run(config);
            run.WithAdapter(
                [&](AdapterContext* a) {
                    NDIS_HANDLE c = OpenAdapterConfiguration(a);
                    // A fatal failure returns from the lambda only. The loops go on with the next
                    // probe, and the trace above names the row.
                    ASSERT_NE(c, nullptr);
                    // The field is filled with a pattern first, so a read that leaves it alone on
                    // a missing or bad value shows up and does not pass on whatever was there
                    // before.
                    a->*row.field = 0xA5A5A5A5;
                    ReadKeyword(a, c, row);
                    EXPECT_EQ(a->*row.field, p.expected);
                    NdisCloseConfiguration(c);
                },
                false);
        }
    }
}

// The same digits mean different numbers in different rows, so each row has to bring its own base.
// The names are stored in other letter cases than the ones looked up below, which only works if
// the match ignores case.
TEST(KeywordTable, TextsAreReadInTheRowsBaseAndNamesIgnoreCase) {
    auto config = drivertest::DefaultQen();
    config.keywords["advertisedcapabilities"] = sim::RegValue::Sz("1F");  // hexadecimal row
    config.keywords["*JUMBOPACKET"] = sim::RegValue::Sz("9014");          // decimal row
    // Lower-case hexadecimal digits count too: "ffff" is expected as 0xFFFF, where a decimal
    // reading would find no number.
    config.keywords["LedModes"] = sim::RegValue::Sz("ffff");
    config.keywords["VlanID"] = sim::RegValue::Sz("0x10");  // no prefix in a decimal text
    QenAdapterRun run(config);
    run.WithAdapter(
        [&](AdapterContext* a) {
            NDIS_HANDLE c = OpenAdapterConfiguration(a);
            // The rows are read one by one with ReadKeyword, without the derivations that
            // ReadAdapterParameters adds. The values checked below are therefore the parsed ones
            // and not adjusted ones.
            for (const char* k : {"AdvertisedCapabilities", "*JumboPacket", "LedModes", "VlanID"})
                ReadKeyword(a, c, *FindKeywordRow(Wide(k).c_str()));
            NdisCloseConfiguration(c);
            EXPECT_EQ(a->AdvertisedCapabilities, 31u);
            EXPECT_EQ(a->JumboPacket, 9014u);
            EXPECT_EQ(a->LedModes, 0xFFFFu);
            // 16 here would mean that the 0x prefix was honoured.
            EXPECT_EQ(a->VlanID, 0u);
        },
        false);
}

// One run of the parameter reader: what the device and registry hold, then the fields and events
// that must come out. The members with initializers describe a device at its usual values, so a
// case names them only where it differs.
struct ParameterCase {
    const char* name;
    std::map<std::string, std::string> keywords;  // REG_SZ, as the system keeps keywords
    // Names are resolved by Field, so keywords, derived fields and ForceSharingFriendly can be
    // mixed. Only the fields listed are checked.
    std::map<std::string, ULONG> expect;
    std::vector<std::vector<uint32_t>> events;  // id, then values
    // Auto is run as a USB 3.0 device. The speed changes the limits: with USBBandwidthMode 2, High
    // brings MaxRCBs down to 1 while Full leaves it at 16.
    sim::QenSpeed speed = sim::QenSpeed::Auto;
    // Without remote wake the four wake settings end at 0 and event 0x80070015 is expected. The
    // event carries the settings as they were before clearing: in the similar power-management
    // case WolMPSettings is set to 2, the third value logged is 2, and the field still ends at 0.
    bool remoteWake = true;
    // When false, receiving falls back to one packet per block: MaxRxPkts and RxBurstCap become 0
    // and RxBurstMax is 2026, which is the 1514-byte frame plus 512.
    bool multiFrame = true;
    // When empty, no registry value is written. That differs from writing 0, although both are
    // expected to leave the override off.
    std::optional<uint32_t> forceSharingFriendly;
};
// GoogleTest finds PrintTo through the argument's namespace, so it has to stay beside the type.
// Without it a failure would show the case as raw bytes.
void PrintTo(const ParameterCase& c, std::ostream* os) { *os << c.name; }

class AdapterParameters : public ::testing::TestWithParam<ParameterCase> {};

// Runs the two readers in order on a fresh adapter, then compares the fields while the adapter
// still exists. The events are compared afterwards, from the kernel's log.
TEST_P(AdapterParameters, DeriveTheFieldsAndWriteTheEvents) {
    const ParameterCase& c = GetParam();
    auto config = drivertest::DefaultQen();
    // Numbers are stored as text, so every case also passes through the row's parser. A
    // hexadecimal row would read the same digits differently.
    for (const auto& [k, v] : c.keywords) config.keywords[k] = sim::RegValue::Sz(v);
    config.speed = c.speed;
    config.remoteWake = c.remoteWake;
    config.multiFrame = c.multiFrame;
    // The USB version in binary-coded decimal that goes with the speed: 0x0110 is 1.1, 0x0200 is
    // 2.0 and 0x0300 is 3.0. Auto falls into the last branch, which is why the SuperSpeed case
    // needs no speed of its own.
    const uint16_t bcd = c.speed == sim::QenSpeed::Full ? 0x0110 : c.speed == sim::QenSpeed::High ? 0x0200 : 0x0300;
    QenAdapterRun run(config, bcd);
    // The value has to be in the registry before the adapter runs, since ReadMachineOverrides
    // looks for it inside the lambda below.
    if (c.forceSharingFriendly)
        run.machine.registry.Set(64, "HKLM\\Software\\Telvane\\Qen1200", "ForceSharingFriendly",
                                 sim::RegValue::Dword(*c.forceSharingFriendly));
    run.WithAdapter([&](AdapterContext* a) {
        // Fatal, because the fields of an adapter that did not bind say nothing about the
        // keywords.
        ASSERT_EQ(run.bindStatus, STATUS_SUCCESS);
        // The override must be read before the keywords, because the derivations depend on it.
        // With ForceSharingFriendly at 1, MaxRCBs comes out as 1 and not 16, and MaxRxPkts as 16
        // and not 128.
        ReadMachineOverrides(a);
        // Success is expected in every case, including those that log a warning: a bad or
        // conflicting keyword is corrected and does not stop the adapter.
        EXPECT_EQ(ReadAdapterParameters(a), NDIS_STATUS_SUCCESS);
        for (const auto& [name, value] : c.expect) EXPECT_EQ(Field(a, name), value) << name;
    });
    std::vector<std::vector<uint32_t>> events;
    // Each event is flattened to its id followed by its values, the form the cases use: MediaType
    // 7 replaced by 9 becomes {0x80070017, 7, 9}. Comparing whole lists also catches an extra
    // event, a missing one or a changed order.
    for (const auto& e : run.kernel.Events()) {
        std::vector<uint32_t> v{e.id};
        v.insert(v.end(), e.values.begin(), e.values.end());
        events.push_back(v);
    }
    EXPECT_EQ(events, c.events);
}

// Some numbers worked out: a 9000-byte jumbo frame without large send gives TxBurstMax 9000 + 512
// = 9512, and 1514 + 512 = 2026 with one packet per TCB. MaxRxPkts is eight per RCB, so 16 gives
// 128 and 1024 gives 8192. Turning the IPv4 checksums off clears the low six offload bits: 0x7FF
// becomes 0x7C0. A MediaType written as 0 logs 0x80070012 when no capabilities are given, while an
// absent MediaType gives the same 31 without an event.
const ParameterCase kParameterCases[] = {
    {.name = "NothingSet",
     .keywords = {},
     .expect = {{"MediaType", 0},
                {"AdvertisedCapabilities", 31},
                {"FlowControl", 1},
                {"FCTFlowReg", 0x020E},
                {"FCPause", 0xFFFF},
                {"MaxRCBs", 16},
                {"MEFBulkInDelay", 0x2000},
                {"txOffload", 0x3FFFF},
                {"txOffloadDetail", 0x337BE},
                {"rxOffload", 0x7FF},
                {"rxOffloadDetail", 0x7BE},
                {"txFifoEnd", 23},
                {"rxFifoEnd", 23},
                {"TxBurstMax", 66560},
                {"MaxRxPkts", 128},
                {"LowWatermarkRCBs", 4},
                {"RxBurstCap", 0x8000},
                {"RxBurstMax", 0x8000},
                {"MaxTCBs", 4},
                {"wakePatternSlots", 32},
                {"SurpriseRemoveOK", 1},
                {"DrvCmdMode", 1},
                {"LedEnables", 0xFFFFFFFF},
                {"PHYAddress", 255},
                {"ForceSharingFriendly", 0}},
     .events = {}},
    {.name = "JumboWithoutLargeSend",
     .keywords = {{"*JumboPacket", "9000"},
                  {"TxBurstMax", "4096"},
                  {"*LsoV1IPv4", "0"},
                  {"*LsoV2IPv4", "0"},
                  {"*LsoV2IPv6", "0"}},
     .expect = {{"TxBurstMax", 9512}, {"txOffload", 0x7FF}},
     .events = {}},
    {.name = "JumboWithLargeSend",
     .keywords = {{"*JumboPacket", "9000"}, {"TxBurstMax", "4096"}},
     .expect = {{"TxBurstMax", 66560}},
     .events = {}},
    {.name = "OnePacketPerTcb",
     .keywords = {{"TxOnePktperTcb", "1"}, {"*LsoV1IPv4", "0"}, {"*LsoV2IPv4", "0"}, {"*LsoV2IPv6", "0"}},
     .expect = {{"TxBurstMax", 2026}},
     .events = {}},
    {.name = "MediaTypeOverwritten",
     .keywords = {{"MediaType", "7"}, {"*SpeedDuplex", "4"}},
     .expect = {{"MediaType", 9}},
     .events = {{0x80070017, 7, 9}}},
    {.name = "MediaTypeKeptForItsMode",
     .keywords = {{"MediaType", "4"}, {"*SpeedDuplex", "4"}},
     .expect = {{"MediaType", 4}},
     .events = {}},
    {.name = "MediaTypeFromSpeedDuplex",
     .keywords = {{"*SpeedDuplex", "3"}},
     .expect = {{"MediaType", 8}},
     .events = {}},
    {.name = "GigabitHalfBecomesFull",
     .keywords = {{"MediaType", "10"}, {"*SpeedDuplex", "6"}},
     .expect = {{"MediaType", 5}},
     .events = {{0x80070017, 10, 5}}},
    {.name = "FlowControlOverwritten",
     .keywords = {{"FlowControl", "0"}, {"*FlowControl", "3"}},
     .expect = {{"FlowControl", 1}},
     .events = {{0x80070018, 0, 1}}},
    {.name = "FlowControlAgrees",
     .keywords = {{"FlowControl", "2"}, {"*FlowControl", "1"}},
     .expect = {{"FlowControl", 2}, {"FCTFlowReg", 0x020E}},
     .events = {}},
    {.name = "NoPauseFramesNoThresholds",
     .keywords = {{"*FlowControl", "2"}, {"FCTFlowReg", "77"}},
     .expect = {{"FlowControl", 3}, {"FCTFlowReg", 0}},
     .events = {}},
    {.name = "AdvertisedCapabilitiesReplaced",
     .keywords = {{"MediaType", "0"}},
     .expect = {{"AdvertisedCapabilities", 31}},
     .events = {{0x80070012, 31}}},
    {.name = "MaxTcbsAllOnes", .keywords = {{"MaxTCBs", "4294967295"}}, .expect = {{"MaxTCBs", 4}}, .events = {}},
    {.name = "JumboBelowItsMinimum",
     .keywords = {{"*JumboPacket", "1000"}},
     .expect = {{"*JumboPacket", 1514}},
     .events = {}},
    {.name = "MdioDisable2CountsAs0",
     .keywords = {{"MdioDisable", "2"}},
     .expect = {{"MdioDisable", 0}, {"MediaType", 0}},
     .events = {}},
    {.name = "MdioDisable1ForcesTheMedia",
     .keywords = {{"MdioDisable", "1"}},
     .expect = {{"*SpeedDuplex", 4}, {"MediaType", 9}, {"*EEE", 0}},
     .events = {}},
    {.name = "MachineOverride",
     .keywords = {},
     .expect = {{"ForceSharingFriendly", 1}, {"MaxRCBs", 1}, {"MEFBulkInDelay", 0}, {"MaxRxPkts", 16}},
     .events = {},
     .speed = sim::QenSpeed::Auto,
     .remoteWake = true,
     .multiFrame = true,
     .forceSharingFriendly = 1},
    {.name = "MachineOverrideOutOfRange",
     .keywords = {},
     .expect = {{"ForceSharingFriendly", 0}, {"MaxRCBs", 16}},
     .events = {},
     .speed = sim::QenSpeed::Auto,
     .remoteWake = true,
     .multiFrame = true,
     .forceSharingFriendly = 2},
    {.name = "FullSpeedBurstCap",
     .keywords = {{"RxBurstCap", "20000"}},
     .expect = {{"RxBurstCap", 16320}, {"RxBurstMax", 16384}},
     .events = {},
     .speed = sim::QenSpeed::Full},
    {.name = "FullSpeedSharedBandwidth",
     .keywords = {{"USBBandwidthMode", "2"}},
     .expect = {{"MaxRCBs", 16}},
     .events = {},
     .speed = sim::QenSpeed::Full},
    {.name = "HighSpeedSharedBandwidth",
     .keywords = {{"USBBandwidthMode", "2"}, {"OperationalMode", "1"}},
     .expect =
         {{"MaxRCBs", 1}, {"MaxRxPkts", 16}, {"RxBurstCap", 0x4000}, {"OperationalMode", 1}, {"powerSavingMode", 1}},
     .events = {},
     .speed = sim::QenSpeed::High},
    {.name = "SuperSpeedDropsOperationalMode",
     .keywords = {{"OperationalMode", "1"}},
     .expect = {{"OperationalMode", 0}, {"powerSavingMode", 0}},
     .events = {}},
    {.name = "BurstCapBelowTheFrame",
     .keywords = {{"RxBurstCap", "1000"}},
     .expect = {{"RxBurstCap", 0x8000}},
     .events = {}},
    {.name = "SkippedChecksStillKeepOneBlock",
     .keywords = {{"SkipBufCountChecks", "1"}, {"MaxTCBs", "0"}, {"MaxRCBs", "0"}},
     .expect = {{"MaxTCBs", 1}, {"MaxRCBs", 1}, {"MaxRxPkts", 0}},
     .events = {}},
    {.name = "SmallCountsRaised",
     .keywords = {{"MaxTCBs", "1"}, {"MaxRCBs", "3"}, {"MaxICBs", "1"}},
     .expect = {{"MaxTCBs", 2}, {"MaxRCBs", 8}, {"MaxICBs", 2}, {"LowWatermarkRCBs", 4}, {"LowWatermarkICBs", 2}},
     .events = {}},
    {.name = "ManyRcbsEightPacketsEach",
     .keywords = {{"MaxRCBs", "1024"}},
     .expect = {{"MaxRxPkts", 8192}, {"LowWatermarkRCBs", 256}},
     .events = {}},
    {.name = "VlanIdStartsAsTheKeyword", .keywords = {{"VlanID", "42"}}, .expect = {{"vlanId", 42}}, .events = {}},
    {.name = "NoMultiFrame",
     .keywords = {},
     .expect = {{"RxOnePktperRcb", 1}, {"MaxRxPkts", 0}, {"RxBurstCap", 0}, {"RxBurstMax", 2026}},
     .events = {},
     .speed = sim::QenSpeed::Auto,
     .remoteWake = true,
     .multiFrame = false},
    {.name = "NoRemoteWake",
     .keywords = {},
     .expect = {{"WolPMSettings", 0}, {"WolMPSettings", 0}, {"WoLCSettings", 0}, {"WakeAutoClear", 0}},
     .events = {{0x80070015, 0, 1, 1, 1}},
     .speed = sim::QenSpeed::Auto,
     .remoteWake = false},
    {.name = "PowerManagementOff",
     .keywords = {{"PowerManagement", "0"}, {"WolMPSettings", "2"}},
     .expect = {{"WolMPSettings", 0}},
     .events = {{0x80070016, 0, 1, 2, 1}}},
    {.name = "FewWakePatterns",
     .keywords = {{"NumOfWolPatterns", "8"}},
     .expect = {{"wakePatternSlots", 8}},
     .events = {}},
    {.name = "ChecksumOverrideIPv4",
     .keywords = {{"*TCPUDPChecksumOffloadIPv4", "0"}},
     .expect = {{"*IPChecksumOffloadIPv4", 0}, {"txOffload", 0x3FFC0}, {"rxOffload", 0x7C0}},
     .events = {}},
    {.name = "ChecksumReceiveOnlyIPv6",
     .keywords = {{"*TCPUDPChecksumOffloadIPv6", "2"}},
     .expect = {{"txOffload", 0x3F83F}, {"rxOffload", 0x7FF}},
     .events = {}},
    {.name = "U1InitiateNeedsSupport",
     .keywords = {{"U1InitiateEn", "1"}, {"U1SupportEn", "0"}},
     .expect = {{"U1InitiateEn", 0}},
     .events = {}},
};

// GoogleTest needs the generated case names to be unique and made of letters, digits and
// underscores, so a new case must not reuse a name.
INSTANTIATE_TEST_SUITE_P(Driver, AdapterParameters, ::testing::ValuesIn(kParameterCases), hf2test::CaseName());

// A NetworkAddress text, the six bytes the adapter should then hold, and the ids logged on the
// way. Only ids are compared, not the values that go with them.
struct AddressCase {
    const char* name;
    const char* text;
    std::vector<UCHAR> current;  // empty: not taken
    std::vector<uint32_t> events;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
class NetworkAddress : public ::testing::TestWithParam<AddressCase> {};

// There are three outcomes: the address is taken, it is refused with an event, or it is ignored
// without one. An address that is taken can still log an event, as the universal one does.
TEST_P(NetworkAddress, IsTakenOnlyWhenItCanNameTheAdapter) {
    const AddressCase& c = GetParam();
    auto config = drivertest::DefaultQen();
    config.keywords["NetworkAddress"] = sim::RegValue::Sz(c.text);
    QenAdapterRun run(config);
    run.WithAdapter([&](AdapterContext* a) {
        ReadAdapterParameters(a);
        const std::vector<UCHAR> current(a->currentAddress, a->currentAddress + 6);
        // An empty list in the case stands for six zero bytes, meaning that nothing was written to
        // the current address.
        EXPECT_EQ(current, c.current.empty() ? std::vector<UCHAR>(6, 0) : c.current);
    });
    EXPECT_EQ(run.kernel.EventIds(), c.events);
}

// The first byte decides for well-formed texts: bit 0 marks a group address, so 01 and FF are
// refused, and bit 1 marks a locally administered one, so 02 passes silently while 00 is taken
// with 0x80070048. All zeros is refused too. Separators, eleven digits or eight bytes do not make
// an address at all and log nothing.
INSTANTIATE_TEST_SUITE_P(
    Driver, NetworkAddress,
    ::testing::Values(AddressCase{.name = "LocallyAdministered",
                                  .text = "021122334455",
                                  .current = {2, 0x11, 0x22, 0x33, 0x44, 0x55},
                                  .events = {}},
                      AddressCase{.name = "Universal",
                                  .text = "001122334455",
                                  .current = {0, 0x11, 0x22, 0x33, 0x44, 0x55},
                                  .events = {0x80070048}},
                      AddressCase{.name = "Multicast", .text = "01005E000001", .current = {}, .events = {0x80070011}},
                      AddressCase{.name = "Broadcast", .text = "FFFFFFFFFFFF", .current = {}, .events = {0x80070011}},
                      AddressCase{.name = "AllZero", .text = "000000000000", .current = {}, .events = {0x80070011}},
                      AddressCase{.name = "Separated", .text = "02-11-22-33-44-55", .current = {}, .events = {}},
                      AddressCase{.name = "OddLength", .text = "02112233445", .current = {}, .events = {}},
                      AddressCase{.name = "EightBytes", .text = "0211223344556677", .current = {}, .events = {}}),
    hf2test::CaseName());

// Both keywords hold good values that differ from the defaults, so the results show that they were
// not read: MaxTCBs would be 16 and not 4, and the first address byte 2 and not 0.
TEST(AdapterParametersFailure, AConfigurationThatWillNotOpenLeavesTheDefaults) {
    auto config = drivertest::DefaultQen();
    config.keywords["MaxTCBs"] = sim::RegValue::Sz("16");
    config.keywords["NetworkAddress"] = sim::RegValue::Sz("021122334455");
    QenAdapterRun run(config);
    // The fault has to be in place before the adapter runs, because the configuration is opened
    // inside the lambda.
    run.machine.faults.Add(sim::FailCall("NdisOpenConfigurationEx", 0xC000009A));
    run.WithAdapter([&](AdapterContext* a) {
        ReadAdapterParameters(a);
        EXPECT_EQ(a->MaxTCBs, 4u);
        EXPECT_EQ(a->MediaType, 0u);
        EXPECT_EQ(a->currentAddress[0], 0u);
    });
    // Exactly one event is expected: the failed open is reported once and not again for each
    // keyword.
    EXPECT_EQ(run.kernel.EventIds(), std::vector<uint32_t>{0xC0070010});
}

// One state of the ForceSharingFriendly registry value and the field it must lead to. An expected
// 0x77 is the filler the test writes beforehand, so it means the field was left alone.
struct OverrideCase {
    const char* name;
    std::optional<sim::RegValue> value;  // nullopt: no value (the key exists)
    // Kept apart from the value because the outcomes differ: an existing key without the value
    // gives 0, while a missing key leaves the field as it was.
    bool key;
    ULONG expected;
};
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }
class MachineOverride : public ::testing::TestWithParam<OverrideCase> {};

// Creates the key and the value separately, as the case asks, and calls ReadMachineOverrides
// alone, so no keyword handling can touch the field.
TEST_P(MachineOverride, ReadsTheFirstFourDataBytesInRange) {
    const OverrideCase& c = GetParam();
    QenAdapterRun run;
    const std::string key = "HKLM\\Software\\Telvane\\Qen1200";
    if (c.key) run.machine.registry.CreateKey(64, key);
    if (c.value) run.machine.registry.Set(64, key, "ForceSharingFriendly", *c.value);
    run.WithAdapter(
        [&](AdapterContext* a) {
            // Neither 0 nor 1, so a field that was never written can be told from one that was
            // set.
            a->ForceSharingFriendly = 0x77;
            ReadMachineOverrides(a);
            EXPECT_EQ(a->ForceSharingFriendly, c.expected == 0x77 ? 0x77u : c.expected);
        },
        false);
    // No entry may remain in the host's key table, on the paths with a bad or missing value as
    // well as the good one.
    EXPECT_TRUE(wdkstandin::Host().keys.empty());
}

// The value's type is not looked at: the text "1" is stored as the bytes 31 00 00 00, which read
// as 49, out of range, and so give 0. The eight-byte value begins with a valid 1 but does not fit
// the four-byte buffer, and it gives 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Driver, MachineOverride,
    ::testing::Values(OverrideCase{.name = "One", .value = sim::RegValue::Dword(1), .key = true, .expected = 1},
                      OverrideCase{.name = "OutOfRange", .value = sim::RegValue::Dword(2), .key = true, .expected = 0},
                      OverrideCase{
                          .name = "TextTypeNotChecked", .value = sim::RegValue::Sz("1"), .key = true, .expected = 0},
                      OverrideCase{.name = "LongerThanTheBuffer",
                                   .value = sim::RegValue{sim::kRegBinary, {1, 0, 0, 0, 0, 0, 0, 0}},
                                   .key = true,
                                   .expected = 0},
                      OverrideCase{.name = "NoValue", .value = std::nullopt, .key = true, .expected = 0},
                      OverrideCase{.name = "NoKey", .value = std::nullopt, .key = false, .expected = 0x77}),
    hf2test::CaseName());

}  // namespace
