// Three answers that must be honest: a multicast-hash write that fails fails its set; a VLAN id
// beyond the table is refused before anything reaches the data-port RAM; stopping an interrupt
// pipe that is not in use is a stop that succeeded.
#include "tests/driver/LinkRun.h"

namespace {

using drivertest::LinkRun;
using drivertest::OidCall;

constexpr size_t kHashFirstWord = 128, kHashWords = 16;

NDIS_STATUS SetAndWait(LinkRun& run, AdapterContext* a, OidCall& s) {
    const size_t before = run.Ndis().oidCompletions.size();
    const NDIS_STATUS issued = s.Issue(a);
    if (issued != NDIS_STATUS_PENDING) return issued;
    for (int i = 0; i < 100 && run.Ndis().oidCompletions.size() == before; ++i) LinkRun::Sleep(10);
    EXPECT_EQ(run.Ndis().oidCompletions.size(), before + 1) << "exactly one completion";
    return run.Ndis().oidCompletions.size() == before ? NDIS_STATUS_PENDING : run.Ndis().oidCompletions.back().second;
}

std::vector<uint32_t> HashWords(LinkRun& run) {
    const auto ram = run.model->DataPortRam();
    return {ram.begin() + kHashFirstWord, ram.begin() + kHashFirstWord + kHashWords};
}

struct HashFailure {
    const char* name;
    NDIS_OID oid;
    const char* fault;  // what fails from now on: the data port stays busy, or every register write
};
void PrintTo(const HashFailure& c, std::ostream* os) { *os << c.name; }

class MulticastHashWrite : public ::testing::TestWithParam<HashFailure> {};

TEST_P(MulticastHashWrite, AFailureFailsTheSet) {
    const HashFailure& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        // A list in place first, so that the packet filter's set rewrites the hash.
        auto list = OidCall::Set(OID_802_3_MULTICAST_LIST, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01});
        ASSERT_EQ(SetAndWait(run, a, list), NDIS_STATUS_SUCCESS);
        run.machine.faults.Add(sim::FailCall(c.fault, 0, 0));
        auto set = c.oid == OID_802_3_MULTICAST_LIST
                       ? OidCall::Set(c.oid, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02, 0x33, 0x33, 0x00, 0x00, 0x00, 0x01})
                       : OidCall::SetU32(c.oid, NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST);
        EXPECT_EQ(SetAndWait(run, a, set), NDIS_STATUS_FAILURE);
        run.machine.faults.Clear();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Driver, MulticastHashWrite,
    ::testing::Values(HashFailure{"ListPortBusy", OID_802_3_MULTICAST_LIST, "qen:busy:dataport"},
                      HashFailure{"ListWriteFails", OID_802_3_MULTICAST_LIST, "qen:ctl:a0"},
                      HashFailure{"FilterPortBusy", OID_GEN_CURRENT_PACKET_FILTER, "qen:busy:dataport"},
                      HashFailure{"FilterWriteFails", OID_GEN_CURRENT_PACKET_FILTER, "qen:ctl:a0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct VlanCase {
    const char* name;
    ULONG id;
    NDIS_STATUS status;
};
void PrintTo(const VlanCase& c, std::ostream* os) { *os << c.name; }

class VlanIdSet : public ::testing::TestWithParam<VlanCase> {};

TEST_P(VlanIdSet, IdsBeyondTheTableAreRefusedUntouched) {
    const VlanCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->PriorityVlanTag = 1;
        auto list = OidCall::Set(OID_802_3_MULTICAST_LIST, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01});
        ASSERT_EQ(SetAndWait(run, a, list), NDIS_STATUS_SUCCESS);
        auto first = OidCall::SetU32(OID_GEN_VLAN_ID, 7);
        ASSERT_EQ(SetAndWait(run, a, first), NDIS_STATUS_SUCCESS);
        const auto hash = HashWords(run);
        const auto ram = run.model->DataPortRam();
        const std::vector<uint32_t> before(ram.begin(), ram.end());
        const size_t mark = run.Mark();

        auto set = OidCall::SetU32(OID_GEN_VLAN_ID, c.id);
        EXPECT_EQ(SetAndWait(run, a, set), c.status);
        EXPECT_EQ(HashWords(run), hash) << "the multicast hash never takes a VLAN bit";
        if (c.status != NDIS_STATUS_SUCCESS) {
            EXPECT_EQ(a->vlanId, 7u);
            EXPECT_TRUE(run.Transfers(mark).empty()) << "nothing reaches the controller";
            EXPECT_EQ(std::vector<uint32_t>(ram.begin(), ram.end()), before);
        } else {
            EXPECT_EQ(a->vlanId, c.id);
            if (c.id) {
                EXPECT_EQ(ram[c.id / 32], 1u << (c.id % 32));
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Driver, VlanIdSet,
                         ::testing::Values(VlanCase{"TheLastInTheTable", 4095, NDIS_STATUS_SUCCESS},
                                           VlanCase{"None", 0, NDIS_STATUS_SUCCESS},
                                           VlanCase{"OneBeyond", 4096, NDIS_STATUS_INVALID_DATA},
                                           VlanCase{"IntoTheHashWords", 4096 + 5 * 32 + 3, NDIS_STATUS_INVALID_DATA},
                                           VlanCase{"AllOnes", 0xFFFFFFFFu, NDIS_STATUS_INVALID_DATA}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    bool pool;
    ULONG alwaysSubmitInts;
    ULONG powerSaving;
    bool started;  // the pipe was started, so there is something to stop
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class InterruptPipeStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(InterruptPipeStop, AnswersSuccessWithOrWithoutAnythingToStop) {
    const StopCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->AlwaysSubmitInts = c.alwaysSubmitInts;
        // As a connection below SuperSpeed with OperationalMode 1 has it.
        a->OperationalMode = c.powerSaving;
        a->powerSavingMode = c.powerSaving;
        a->MaxICBs = 2;
        ClearFlags(a, FLAG_INITIALISING);
        if (c.pool) {
            ASSERT_EQ(AllocateIcbPool(a), STATUS_SUCCESS);
        }
        EXPECT_EQ(StartInterruptPipe(a), 0u);
        LinkRun::Sleep(20);
        EXPECT_EQ(TestFlags(a, FLAG_INT_PIPE_RUNNING), c.started);
        EXPECT_EQ(a->inFlightIcbCount, c.started ? 2 : 0);
        const size_t events = run.kernel.Events().size();
        EXPECT_EQ(StopInterruptPipe(a), 0u);
        EXPECT_FALSE(TestFlags(a, FLAG_INT_PIPE_RUNNING));
        EXPECT_EQ(a->inFlightIcbCount, 0);
        EXPECT_EQ(run.kernel.Events().size(), events) << "no resource-not-returned event";
        EXPECT_EQ(StopInterruptPipe(a), 0u) << "a second stop";
    });
}

INSTANTIATE_TEST_SUITE_P(Driver, InterruptPipeStop,
                         ::testing::Values(StopCase{"NoPoolNotInUse", false, 0, 0, false},
                                           StopCase{"NoPoolAlwaysSubmit", false, 1, 0, false},
                                           StopCase{"NoPoolInterruptDriven", false, 0, 1, false},
                                           StopCase{"PoolNotInUse", true, 0, 0, false},
                                           StopCase{"PoolAlwaysSubmit", true, 1, 0, true},
                                           StopCase{"PoolInterruptDriven", true, 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
