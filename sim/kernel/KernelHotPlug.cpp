// Adapters coming and going while the driver runs, as the Plug and Play manager reports them.
#include "sim/Machine.h"
#include "sim/kernel/Kernel.h"

namespace sim::kernel {

void Kernel::SyncAdapters() {
    if (!module_.IsOpen() || !Binding()) return;
    auto& usb = machine_.usb;
    // A controller that left, even if it is back by now, was removed: the system saw it go.
    for (size_t i = 0; i < adapters_.size(); ++i) {
        const uint32_t node = adapters_[i].usbNode;
        if (node == 0 || adapterGone_[i]) continue;
        if (usb.IsPresent(node) && usb.At(node).generation == adapterGeneration_[i]) continue;
        adapterGone_[i] = true;
        machine_.transcript.Add("kernel: " + adapters_[i].name + " removed");
        if (!NtSuccess(adapterStatus_[i])) continue;
        RunHandler("MiniportHaltEx " + adapters_[i].name, [&, i] { Binding()->HaltAdapter(i); });
        adapterStatus_[i] = 0xC0000001;
    }
    for (const AdapterDescription& d : adapterSource_(machine_)) {
        bool known = false;
        for (size_t i = 0; i < adapters_.size() && !known; ++i)
            known = !adapterGone_[i] && adapters_[i].usbNode == d.usbNode && adapters_[i].name == d.name;
        if (known) continue;
        size_t at = 0;
        while (at < adapters_.size() && !adapterGone_[at]) ++at;
        if (at == adapters_.size()) {
            adapters_.push_back(d);
            adapterStatus_.push_back(0xC0000001);
            adapterGeneration_.push_back(0);
            adapterGone_.push_back(false);
        } else {
            adapters_[at] = d;
            adapterGone_[at] = false;
        }
        machine_.transcript.Add("kernel: " + d.name + " arrived");
        InitializeAdapterAt(at);
    }
}

}  // namespace sim::kernel
