// Adapters swapped while the driver runs: the kernel halts the adapter of a controller that left the
// bus and starts one for a controller that arrived, in the freed place, so the control device
// answers for the new controller under the old index, and is gone with the last adapter.
#include <algorithm>

#include "tests/driver/ControlDeviceKit.h"
#include "tests/sim/SpareAdapters.h"

namespace {

using namespace controltest;

const char kFirst[] = "USB\\VID_1D5C&PID_1200\\HOTPLUG0";

Edit WithSpares(const std::vector<benchkit::Spare>& spares) {
    return [spares](nlohmann::json& j) { benchkit::AddSpareAdapters(j, kFirst, spares); };
}

struct HotPlugRun : ControlRun {
    using ControlRun::ControlRun;
    void Unplug(const std::string& id) { machine->usb.Unplug(machine->usb.FindByInstanceId(id)); }
    void Plug(const std::string& id) { machine->usb.Plug(machine->usb.FindByInstanceId(id)); }
    // The chip ID bits of the adapter at index, through a fresh open; 0 when the device is absent.
    uint32_t ChipAt(uint32_t index) {
        HANDLE h =
            CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 0;
        const Reply r = Send(h, Block(LAN_CMD_REG_READ, index, 0x000));
        CloseHandle(h);
        return r.ok && r.Status() == LAN_STATUS_SUCCESS ? r.Data32() >> 16 : 0xFFFFFFFF;
    }
    size_t Seen(const std::string& line) const {
        const auto& t = machine->transcript.lines;
        return static_cast<size_t>(std::count(t.begin(), t.end(), line));
    }
};

TEST(DriverHotPlug, ASwappedControllerTakesTheFreedPlaceAndTheLastOneTakesTheDevice) {
    HotPlugRun run(WithSpares({{"qen_b", "0x1207"}}));
    ASSERT_EQ(run.ChipAt(0), 0x1200u);

    // Nothing changed on the bus: nothing is restarted.
    run.kernel->SyncAdapters();
    EXPECT_EQ(run.Seen("kernel: qen1200 removed"), 0u);

    run.Unplug(kFirst);
    run.Plug("USB\\VID_1D5C&PID_1200\\qen_b");
    run.kernel->SyncAdapters();
    EXPECT_EQ(run.Seen("kernel: qen1200 removed"), 1u);
    EXPECT_EQ(run.Seen("kernel: qen_b arrived"), 1u);
    ASSERT_EQ(run.kernel->AdapterStatus().size(), 1u) << "the place of the adapter that went";
    EXPECT_EQ(run.kernel->AdapterStatus()[0], 0u);
    EXPECT_EQ(run.ChipAt(0), 0x1207u);

    // Off the bus and back between two looks is a removal and an arrival all the same.
    run.Unplug("USB\\VID_1D5C&PID_1200\\qen_b");
    run.Plug("USB\\VID_1D5C&PID_1200\\qen_b");
    run.kernel->SyncAdapters();
    EXPECT_EQ(run.Seen("kernel: qen_b removed"), 1u);
    EXPECT_EQ(run.Seen("kernel: qen_b arrived"), 2u);
    EXPECT_EQ(run.ChipAt(0), 0x1207u);

    run.Unplug("USB\\VID_1D5C&PID_1200\\qen_b");
    run.kernel->SyncAdapters();
    EXPECT_EQ(run.ChipAt(0), 0u) << "no adapter, no control device";
    run.kernel->UnloadDriver();
    EXPECT_TRUE(run.kernel->LiveMemory().empty());
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

TEST(DriverHotPlug, TheAdapterThatStaysKeepsRunningAndItsIndex) {
    HotPlugRun run(WithSpares({{"qen_b", "0x1207"}, {"qen_c", "0x1230"}}));
    run.Plug("USB\\VID_1D5C&PID_1200\\qen_b");
    run.kernel->SyncAdapters();
    ASSERT_EQ(run.ChipAt(1), 0x1207u);

    run.Unplug("USB\\VID_1D5C&PID_1200\\qen_b");
    run.Plug("USB\\VID_1D5C&PID_1200\\qen_c");
    run.kernel->SyncAdapters();
    EXPECT_EQ(run.Seen("kernel: qen1200 removed"), 0u);
    EXPECT_EQ(run.kernel->AdapterStatus(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(run.ChipAt(0), 0x1200u);
    EXPECT_EQ(run.ChipAt(1), 0x1230u);
    run.kernel->UnloadDriver();
    EXPECT_TRUE(run.kernel->Violations().empty()) << run.Violations();
}

}  // namespace
