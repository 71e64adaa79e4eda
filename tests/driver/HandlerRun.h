#pragma once
// An adapter started the way NDIS starts it (MiniportInitializeEx on the controller model joined
// to a wire), for the handlers NDIS calls afterwards: pause, restart, device events, halt.
#include <atomic>
#include <map>
#include <string>

#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "platform/wdk/standin.h"
#include "protocol/qen1200/LanIoctl.h"
#include "tests/driver/DataPathRun.h"

namespace drivertest {

inline sim::QenConfig QenWithKeywords(const std::map<std::string, uint32_t>& keywords) {
    sim::QenConfig c = DefaultQen();
    for (const auto& [name, value] : keywords) c.keywords[name] = sim::RegValue::Dword(value);
    return c;
}

struct HandlerRun : DataPathRun {
    // memories: the EEPROM and OTP the controller starts with (blank unless given).
    explicit HandlerRun(sim::QenConfig config = DefaultQen(), uint64_t seed = 1, uint16_t bcdUSB = 0x0300,
                        sim::kernel::Mode mode = sim::kernel::Mode::Deterministic, sim::QenMemories memories = {})
        : DataPathRun(std::move(config), seed, mode, bcdUSB, std::move(memories)) {}

    wdkstandin::AdapterRecord& Record() { return wdkstandin::Host().adapters.at(0); }
    AdapterContext* Adapter() { return static_cast<AdapterContext*>(Record().context); }

    NDIS_STATUS Initialize() {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        kernel.RunHandler("initialise", [&] {
            NDIS_MINIPORT_INIT_PARAMETERS params{};
            params.Header = {NDIS_OBJECT_TYPE_MINIPORT_INIT_PARAMETERS, 1, sizeof params};
            status = MiniportInitializeEx(Handle(), nullptr, &params);
        });
        return status;
    }
    // Runs the body in a handler context on the started adapter.
    void Handler(const std::function<void(AdapterContext*)>& body) {
        kernel.RunHandler("handler", [&] { body(Adapter()); });
    }
    // Moves the clock on by ms, the adapter's contexts running meanwhile.
    void Advance(uint32_t ms) {
        kernel.RunHandler("clock", [&] { NdisMSleep(ms * 1000); });
    }
    // Pauses the adapter as NDIS does before a halt, the stack giving back what it holds while the
    // pause waits (a frame may still be indicated until the receive path has stopped). The flag
    // that ends the stack's context orders nothing for ThreadSanitizer.
    NDIS_STATUS PauseReturningHeld() {
        std::atomic<bool> paused{false};
        AdapterContext* const a = Adapter();  // taken here: halt clears the record's, unordered with that context
        const uint64_t stack =
            kernel.Sched().Spawn("stack", sim::kernel::ContextKind::Handler, sim::kernel::Irql::Passive, [&, a] {
                while (!paused.load(std::memory_order_relaxed)) {
                    ReturnHeld(a);
                    NdisMSleep(1000);
                }
            });
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        Handler([&](AdapterContext*) {
            status = MiniportPause(a, nullptr);
            paused.store(true, std::memory_order_relaxed);
        });
        kernel.Sched().RunUntilDone(stack);
        Handler([&](AdapterContext*) { ReturnHeld(a); });
        return status;
    }
    // A control-device command as the control device runs it, the adapter held by the outstanding
    // work; the block as it came back.
    static LanIoctlBlock Command(AdapterContext* a, uint32_t command, uint32_t param = 0) {
        LanIoctlBlock b{};
        b.version = LAN_IOCTL_VERSION;
        b.command = command;
        b.param.value = param;
        AddOutstandingWork(a);
        ULONG answer = 0;
        HandleControlCommand(a, reinterpret_cast<PUCHAR>(&b), sizeof b, sizeof b, &answer);
        ReleaseOutstandingWork(a);
        return b;
    }
    // Halts the adapter; afterwards nothing of it may be left.
    void Halt() {
        kernel.RunHandler("halt", [&] { MiniportHaltEx(Adapter(), NdisHaltDeviceDisabled); });
        Record().context = nullptr;
        EXPECT_TRUE(kernel.LiveMemory().empty());
        EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
        EXPECT_TRUE(kernel.Violations().empty()) << Report();
    }
    // An OID request as NDIS issues it; a pended one completes later (Record().oidCompletions).
    NDIS_STATUS Oid(AdapterContext* a, NDIS_OID_REQUEST& r, NDIS_REQUEST_TYPE type, NDIS_OID oid, void* buffer,
                    UINT length) {
        r = NDIS_OID_REQUEST{};
        r.Header = {NDIS_OBJECT_TYPE_OID_REQUEST, 1, sizeof r};
        r.RequestType = type;
        r.RequestId = &r;
        r.DATA.QUERY_INFORMATION.Oid = oid;
        r.DATA.QUERY_INFORMATION.InformationBuffer = buffer;
        r.DATA.QUERY_INFORMATION.InformationBufferLength = length;
        return wdkstandin::IssueOidRequest(0, MiniportOidRequest, a, &r);
    }
    // One OID set as NDIS issues it, waited for when the driver pends it.
    void SetOidWaited(AdapterContext* a, NDIS_OID oid, void* data, UINT length) {
        NDIS_OID_REQUEST r;
        if (Oid(a, r, NdisRequestSetInformation, oid, data, length) != NDIS_STATUS_PENDING) return;
        EXPECT_TRUE(WaitFor(
            [&] {
                std::lock_guard lk(kernel.Sched().Lock());
                return Record().oidPending == nullptr;
            },
            20000));
    }
    // Events of an id and step (a wait still waiting) of a step, in order.
    size_t WaitEvents(uint32_t id, uint32_t step) const {
        size_t n = 0;
        for (const auto& e : kernel.Events())
            if (e.id == id && !e.values.empty() && e.values[0] == step) ++n;
        return n;
    }
};

}  // namespace drivertest
