// The product line's hub class filter driver on a hub's device stack: it takes the one I/O control
// it owns and carries the control transfer to the hub. Where the filter is not installed for the
// hub, the request falls through to the hub driver, which does not know it.
#include <span>

#include "platform/win32/standin_usb.h"
#include "sim/hub/HubModels.h"
#include "sim/tools/ClassFilter.h"
#include "sim/tools/PerDeviceFilter.h"

namespace standin {

namespace {
constexpr DWORD kSetupSize = 8;

// Installed for every hub (service and class UpperFilters entry) or for this hub's product ID (and
// loaded by its stack since).
bool FilterOnStack(const sim::usb::Node& hub) {
    const sim::Machine& m = M();
    if (!m.services.table.count(sim::kClassFilterService)) return false;
    return sim::ClassFilterListed(m) || sim::PerDeviceFilterLoaded(m, hub.id);
}

DWORD ErrorOf(const sim::Reply& r) {
    switch (r.answer) {
        case sim::Answer::Stall:
            return sim::kStallError;
        case sim::Answer::Gone:
            return sim::kGoneError;
        default:
            return r.error;
    }
}
}  // namespace

BOOL VsmFilterIoctl(const UsbNodeDevice& dev, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    const sim::usb::Node& hub = dev.Node();
    if (!FilterOnStack(hub)) return Refuse(ERROR_INVALID_FUNCTION, returned);
    if (!in || inSize != kSetupSize || (!out && outSize)) return Refuse(ERROR_INVALID_PARAMETER, returned);
    sim::HubDevice* model = M().hubs.Find(hub.model);
    if (!model) return Refuse(ERROR_GEN_FAILURE, returned);  // a hub whose chip does not speak the protocol
    const std::span<const uint8_t> setup(static_cast<const uint8_t*>(in), kSetupSize);
    const std::span<uint8_t> data(static_cast<uint8_t*>(out), out ? outSize : 0);
    size_t transferred = 0;
    const sim::Reply reply = model->FilterTransfer(setup, data, transferred);
    if (!reply.ok()) return Refuse(ErrorOf(reply), returned);
    *returned = static_cast<DWORD>(transferred);
    return TRUE;
}

}  // namespace standin
