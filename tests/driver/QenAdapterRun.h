#pragma once
// A machine with one QEN12XX adapter on a SuperSpeed port, a simulated kernel, and the driver's
// own calls binding an adapter record to it the way initialisation does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"
#include "platform/wdk/standin.h"
#include "sim/bench/QenWiring.h"
#include "tests/driver/Fixtures.h"
#include "tests/sim/kernel/KernelRun.h"

namespace drivertest {

inline sim::QenConfig DefaultQen() {
    sim::QenConfig c;
    // Transfers looks for this id in the transcript, so a config with another id yields no lines
    // there.
    c.id = "qenT";
    return c;
}

struct QenAdapterRun : kerneltest::KernelRun, ModelAccess<QenAdapterRun> {
    explicit QenAdapterRun(sim::QenConfig config = DefaultQen(), uint16_t bcdUSB = 0x0300, uint64_t seed = 1,
                           sim::QenMemories memories = {}, sim::kernel::Mode mode = sim::kernel::Mode::Deterministic)
        : KernelRun(seed, mode) {
        sim::usb::NodeSpec hc, root;
        root.descriptor.bcdUSB = 0x0300;
        const auto controller = machine.usb.AddController(hc, root);
        sim::usb::NodeSpec dev;
        // The id and chipId are copied here because config is moved into the model below.
        dev.model = config.id;
        dev.descriptor.bcdUSB = bcdUSB;
        dev.descriptor.idVendor = 0x1D5C;
        dev.descriptor.idProduct = config.chipId;
        node = machine.usb.AddDevice(machine.usb.RootHub(controller), 1, dev);
        model = &machine.ethernet.Add(std::make_unique<sim::QenDevice>(
            std::move(config), machine.clock, &machine.faults, &machine.transcript, std::move(memories)));
        sim::WireQenModel(machine, node, *model);
        auto& h = wdkstandin::Host();
        // Drops whatever an earlier test left in the host, so the settings that follow must come
        // after it.
        h = wdkstandin::HostState{};
        h.wdfDriver = true;
        h.adapters.resize(1);
        h.adapters[0].handle = wdkstandin::AdapterHandle(0);
        h.adapters[0].description = {"qenT", node, machine.usb.At(node).instanceId};
    }

    NDIS_HANDLE Handle() const { return wdkstandin::AdapterHandle(0); }

    // The record with its framework device; with usb, bound to the adapter's USB target too.
    AdapterContext* Bind(bool usb = true) {
        AdapterContext* a = nullptr;
        EXPECT_EQ(AllocateAdapterContext(Handle(), &a), NDIS_STATUS_SUCCESS);
        // The framework device is built on these three device objects, so they are fetched first.
        NdisMGetDeviceProperty(Handle(), &a->physicalDeviceObject, &a->functionalDeviceObject, &a->nextDeviceObject,
                               nullptr, nullptr);
        EXPECT_EQ(WdfDeviceMiniportCreate(WdfGetDriver(), WDF_NO_OBJECT_ATTRIBUTES, a->functionalDeviceObject,
                                          a->nextDeviceObject, a->physicalDeviceObject, &a->wdfDevice),
                  STATUS_SUCCESS);
        // The status is kept rather than checked, so that a test can make binding fail and look at
        // it; without usb it stays STATUS_UNSUCCESSFUL.
        if (usb) bindStatus = InitializeUsbTarget(a);
        return a;
    }
    void Unbind(AdapterContext* a) {
        // The device handle is stored in the record, so it is deleted before the record is freed.
        if (a->wdfDevice) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(a->wdfDevice));
        FreeAdapterContext(a);
    }
    // Runs fn on a bound adapter in a handler context, then frees everything.
    void WithAdapter(const std::function<void(AdapterContext*)>& fn, bool usb = true) {
        kernel.RunHandler("test", [&] {
            AdapterContext* a = Bind(usb);
            fn(a);
            Unbind(a);
        });
        EXPECT_TRUE(kernel.LiveMemory().empty());
        EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
        EXPECT_TRUE(kernel.Violations().empty()) << Report();
    }

    // The transcript lines of the adapter's control transfers from index from on.
    std::vector<std::string> Transfers(size_t from = 0) const {
        std::vector<std::string> out;
        const auto& lines = machine.transcript.lines;
        // The prefix "qen qenT " is nine characters long, and substr(9) leaves the text after it.
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind("qen qenT ", 0) == 0) out.push_back(lines[i].substr(9));
        return out;
    }
    // Counts the whole transcript, not just this adapter's lines, which is the index Transfers
    // expects as from.
    size_t Mark() const { return machine.transcript.lines.size(); }

    sim::QenDevice& Model() { return *model; }
    static sim::tsan::HiddenMutex& ModelLock() { return wdkstandin::ModelMutex(); }

    sim::usb::NodeId node = 0;
    // Not owned: the machine's ethernet collection holds the device.
    sim::QenDevice* model = nullptr;
    NTSTATUS bindStatus = STATUS_UNSUCCESSFUL;
};

}  // namespace drivertest
