// Power transitions against the controller model: the wake logic armed for D3 as the enabled
// sources ask, the return to D0, and the requests the power OID refuses.
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"
#include "tests/driver/LinkRun.h"

namespace {

using drivertest::LinkRun;
using drivertest::OidCall;

ULONG Reg(AdapterContext* a, USHORT address) {
    ULONG v = 0;
    EXPECT_EQ(ReadRegister(a, address, &v), 0u) << address;
    return v;
}

TEST(PowerManagement, SleepingWithoutAWakeSourceDisarmsTheWakeLogic) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        ASSERT_EQ(WriteRegister(a, REG_WAKE_CONTROL, 0x4006 | 0x100), 0u);
        // Every low bit but 4, which would start a PHY reset.
        ASSERT_EQ(WriteRegister(a, REG_POWER_CONTROL, 0x2F), 0u);
        a->wakeUpEnable = 0;
        ASSERT_EQ(SetDevicePowerState(a, 3), 0u);
        EXPECT_EQ(a->devicePowerState, 3u);
        EXPECT_TRUE(TestFlags(a, FLAG_GOING_LOW_POWER));
        EXPECT_EQ(Reg(a, REG_WAKE_CONTROL) & 0x4006, 0u);
        EXPECT_EQ(Reg(a, REG_POWER_CONTROL) & 0x7F, 0x40u);
        // Back at D0 the controller lost nothing it was told, but the scratch marker is not
        // there (the test never ran the bring-up): the device is brought up from scratch.
        EXPECT_EQ(SetDevicePowerState(a, 0), 0u);
        EXPECT_EQ(a->devicePowerState, 0u);
        EXPECT_FALSE(TestFlags(a, FLAG_GOING_LOW_POWER));
        EXPECT_TRUE(TestFlags(a, FLAG_TIMER_ARMED));
    });
}

// A stored pattern reaches the controller's filters when pattern wake is enabled.
TEST(PowerManagement, PatternWakeWritesTheFilters) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->WolPMSettings = 1;
        ASSERT_EQ(AllocateWakePatternStore(a), NDIS_STATUS_SUCCESS);
        std::vector<UCHAR> request(24 + 3 + 20, 0xEE);
        NDIS_PM_PACKET_PATTERN h{};
        h.MaskSize = 3;
        h.PatternOffset = 27;
        h.PatternSize = 20;
        std::memcpy(request.data(), &h, 24);
        request[24] = 0x00, request[25] = 0xC0, request[26] = 0x0F;
        const UCHAR tail[6] = {0x08, 0x00, 0x45, 0x00, 0x00, 0x54};
        std::memcpy(request.data() + 27 + 14, tail, 6);
        OidCall add = OidCall::Set(OID_PNP_ADD_WAKE_UP_PATTERN, request);
        ASSERT_EQ(SetWakePattern(a, &add.request), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(add.request.DATA.SET_INFORMATION.BytesRead, 47u);
        a->wakeUpEnable = WAKE_ENABLE_PATTERN;
        ASSERT_EQ(SetDevicePowerState(a, 3), 0u);
        EXPECT_EQ(Reg(a, REG_WAKE_FILTER_CONFIG), 0x810EA805u);
        EXPECT_EQ(Reg(a, REG_WAKE_FILTER_MASK), 0x3Fu);
        EXPECT_EQ(Reg(a, REG_WAKE_CONTROL) & 0x44, 0x44u);
        EXPECT_EQ(Reg(a, REG_POWER_CONTROL) & 0x8, 0x8u);
        EXPECT_EQ(Reg(a, REG_MAC_RX) & 1, 1u);
        EXPECT_EQ(SetDevicePowerState(a, 0), 0u);
    });
}

// No device state, or none the driver knows, is ever taken for full power.
TEST(PowerManagement, AnUnknownDeviceStateIsRefused) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        for (ULONG state : {0u, 5u, 0xFFFFFFFFu}) {
            OidCall set = OidCall::SetU32(OID_PNP_SET_POWER, state);
            EXPECT_EQ(ApplySetPower(a, &set.request), NDIS_STATUS_INVALID_DATA) << state;
        }
        EXPECT_EQ(a->devicePowerState, 0u);
        OidCall d3 = OidCall::SetU32(OID_PNP_SET_POWER, 4);
        EXPECT_EQ(ApplySetPower(a, &d3.request), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->devicePowerState, 3u);
        OidCall d0 = OidCall::SetU32(OID_PNP_SET_POWER, 1);
        EXPECT_EQ(ApplySetPower(a, &d0.request), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->devicePowerState, 0u);
    });
}

}  // namespace
