// The device answers the listing and the open read, from any bytes: for each modelled hub of the
// bench in turn, 25 bytes of the input (laid again and again) become its device descriptor (18),
// its hub descriptor's port count (1) and its six hub information bytes; then every hub is listed,
// opened and closed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::vector<sim::usb::NodeId>& ModelledHubs() {
    static std::vector<sim::usb::NodeId> hubs = [] {
        hf2fuzz::StartMachine();
        std::vector<sim::usb::NodeId> out;
        const auto& t = sim::Current().usb;
        for (sim::usb::NodeId id = 1; id <= t.Size(); ++id)
            if (t.At(id).IsHub() && !t.At(id).model.empty()) out.push_back(id);
        return out;
    }();
    return hubs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& hubs = ModelledHubs();
    if (size == 0 || size > 4096) return 0;
    auto& m = sim::Current();
    size_t k = 0;
    auto next = [&] {
        const uint8_t b = data[k];
        k = (k + 1) % size;
        return b;
    };
    for (const sim::usb::NodeId id : hubs) {
        sim::usb::Node& n = m.usb.At(id);
        std::array<uint8_t, 18> d{};
        for (auto& b : d) b = next();
        auto& dd = n.descriptor;
        dd.bcdUSB = static_cast<uint16_t>(d[2] | d[3] << 8);
        dd.deviceClass = d[4];
        dd.deviceSubClass = d[5];
        dd.deviceProtocol = d[6];
        dd.maxPacketSize0 = d[7];
        dd.idVendor = static_cast<uint16_t>(d[8] | d[9] << 8);
        dd.idProduct = static_cast<uint16_t>(d[10] | d[11] << 8);
        dd.bcdDevice = static_cast<uint16_t>(d[12] | d[13] << 8);
        dd.iManufacturer = d[14];
        dd.iProduct = d[15];
        dd.iSerialNumber = d[16];
        dd.numConfigurations = d[17];
        n.hub.ports = next();
        std::array<uint8_t, 6> info{};
        for (auto& b : info) b = next();
        if (sim::HubDevice* model = m.hubs.Find(n.model)) model->SetInfoAnswer(info);
    }
    hf2fuzz::ReadBackIf(hf2fuzz::ListAndOpenEveryHub() > 0);
    hf2fuzz::ForgetRun();
    return 0;
}
