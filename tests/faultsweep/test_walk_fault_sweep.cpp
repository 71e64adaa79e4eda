// Every I/O control of an index-based write, "/p v.cfg /id 3 /iv" on the default bench (index 3 is
// qhb3298 in a whole listing), faulted once in each way of the whole model; and every open of a hub
// or host controller of the same write on a bench whose first host controller holds one more hub,
// so that a controller skipped would give qhb3298's index to another hub. On the sweep engine: the
// command may fail, but no byte lands on any other hub, and a success leaves qhb3298's area as the
// fault-free run does.
#include <gtest/gtest.h>

#include "tests/faultsweep/HubWriteSweep.h"
#include "tests/hubservices/otp/OtpProgramBench.h"

using namespace hf2test;

namespace {

const Bytes kVidBlock = {0x80, 0x30, 0x00, 0x02, 0x34, 0x12, 0xFF};

// A controller listed before the xHCI one, with a copy of qhb6398 of its own on its root hub: index
// 0 of a whole listing, qhb3298 index 4.
void ControllerBefore(nlohmann::json& j) {
    auto& controllers = j["usb"]["controllers"];
    nlohmann::json near = nlohmann::json::object();
    for (const auto& d : controllers[1]["rootHub"]["devices"])
        if (d.value("model", "") == "qhb6398") near = d;
    near["model"] = "near6398";
    near["instanceId"] = "USB\\VID_1D5C&PID_6398\\near6398";
    for (auto& child : near["devices"]) {
        child["model"] = "near6398";
        child.erase("driverKey");
    }
    j["hubs"]["near6398"] = j["hubs"]["qhb6398"];
    nlohmann::json controller = nlohmann::json::object();
    controller["description"] = "USB xHCI Compliant Host Controller";
    controller["instanceId"] = "PCI\\VEN_1B73&DEV_1101\\NEAR";
    controller["rootHub"] = {{"bcdUSB", "0x0300"}, {"ports", 4}, {"devices", nlohmann::json::array({near})}};
    controllers.insert(controllers.begin() + 1, controller);
}

// The write of one sweep, faulted at the points of one kind only. The I/O controls repeat by
// request: of each request the first 12, the last 6 and 6 spread between (see
// Sampled), split into parts.
WriteCommand IndexWrite(const char* index, JsonPatch bench, PointKind kind, size_t parts) {
    WriteCommand c;
    c.name = std::string("IndexWrite") + index;
    c.args = {"/p", "v.cfg", "/id", index, "/iv"};
    c.targets = {"qhb3298"};
    c.bench = std::move(bench);
    c.files = [] { WriteBlockFile("v.cfg", kVidBlock); };
    c.walk = true;
    c.parts = parts;
    c.keep = kind == PointKind::Ioctl ? 24 : 0;
    c.only = [kind](const FaultPoint& p) { return p.kind == kind; };
    return c;
}

constexpr size_t kIoctlParts = 8;
class IndexWriteSweep : public ::testing::TestWithParam<size_t> {};
TEST_P(IndexWriteSweep, NoByteLandsOnAnotherHub) {
    SweepWriteCommand(IndexWrite("3", {}, PointKind::Ioctl, kIoctlParts), false, GetParam());
}
INSTANTIATE_TEST_SUITE_P(FaultSweep, IndexWriteSweep, ::testing::Range<size_t>(0, kIoctlParts),
                         [](const auto& info) { return "Part" + std::to_string(info.param); });

// Access denied too: a hub or controller refused once must not move an index either.
class IndexWriteOpenSweep : public ::testing::Test {};
TEST_F(IndexWriteOpenSweep, NoByteLandsOnAnotherHub) {
    SweepWriteCommand(IndexWrite("4", ControllerBefore, PointKind::Open, 1), false, 0);
}

}  // namespace
