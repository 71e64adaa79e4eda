#pragma once
// An adapter bound to the controller model with its keywords read, ready for the link, reset,
// watchdog and OID code: what NDIS saw of it (indications, completions) and requests built for it.
#include <cstring>
#include <vector>

#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"
#include "tests/driver/QenAdapterRun.h"

namespace drivertest {

// The default bench with a partner whose negotiation takes ms.
inline sim::QenConfig PartnerNegotiatingFor(uint32_t ms) {
    sim::QenConfig config = DefaultQen();
    config.partner.negotiationMs = ms;
    return config;
}

struct LinkRun : QenAdapterRun {
    explicit LinkRun(sim::QenConfig config = DefaultQen(), uint64_t seed = 1)
        : QenAdapterRun(std::move(config), 0x0300, seed) {}

    // Binds the record, reads its keywords and gives it the model's PHY identity; the media starts
    // disconnected as after a PHY set-up.
    AdapterContext* Start() {
        AdapterContext* a = Bind();
        ReadMachineOverrides(a);
        EXPECT_EQ(ReadAdapterParameters(a), NDIS_STATUS_SUCCESS);
        const sim::QenPhyConfig& phy = model->Config().phy;
        TakePhyIdentity(a, phy.identifier, phy.model, phy.revision);
        a->currentAddress[0] = 0x02;
        a->resetState = RESET_STATE_IDLE;
        a->powerProfile = 1;
        a->PHYAddress = model->Config().phy.address;
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        EXPECT_EQ(AllocateTcbPool(a), STATUS_SUCCESS);
        EXPECT_EQ(AllocateRcbPool(a), STATUS_SUCCESS);
        return a;
    }
    // Stops what runs on its own and frees everything.
    void Stop(AdapterContext* a) {
        SetFlags(a, FLAG_HALTING);
        StopWatchdogTimer(a);
        StopInterruptPipe(a);
        StopReceive(a);
        StopTransmit(a);
        for (int i = 0; i < 500 && a->outstandingWork > 1; ++i) NdisMSleep(10000);
        EXPECT_EQ(a->outstandingWork, 1) << "work still outstanding";
        FreeIcbPool(a);
        FreeRcbPool(a);
        FreeTcbPool(a);
        Unbind(a);
    }
    void Run(const std::function<void(AdapterContext*)>& fn) {
        kernel.RunHandler("test", [&] {
            AdapterContext* a = Start();
            fn(a);
            Stop(a);
        });
        EXPECT_TRUE(kernel.LiveMemory().empty());
        EXPECT_TRUE(kernel.Violations().empty()) << Report();
    }

    wdkstandin::AdapterRecord& Ndis() { return wdkstandin::Host().adapters[0]; }
    // The link-state records indicated, in order.
    std::vector<NDIS_LINK_STATE> LinkIndications() {
        std::vector<NDIS_LINK_STATE> out;
        for (const auto& r : Ndis().indications) {
            if (r.indication.StatusCode != NDIS_STATUS_LINK_STATE) continue;
            NDIS_LINK_STATE s{};
            EXPECT_EQ(r.buffer.size(), sizeof s);
            std::memcpy(&s, r.buffer.data(), std::min(r.buffer.size(), sizeof s));
            out.push_back(s);
        }
        return out;
    }
    static void Sleep(ULONG ms) { NdisMSleep(ms * 1000); }
    // Auto-negotiation restarted with the wait the PHY set-up starts beside it.
    static void StartNegotiation(AdapterContext* a) {
        a->negotiationWait = 1;
        EXPECT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
    }
};

// One OID request with a buffer of its own.
struct OidCall {
    NDIS_OID_REQUEST request{};
    std::vector<UCHAR> buffer;
    OidCall(NDIS_REQUEST_TYPE type, NDIS_OID oid, std::vector<UCHAR> data) : buffer(std::move(data)) {
        request.Header = {NDIS_OBJECT_TYPE_OID_REQUEST, 1, sizeof request};
        request.RequestType = type;
        request.RequestId = this;
        request.DATA.QUERY_INFORMATION.Oid = oid;
        request.DATA.QUERY_INFORMATION.InformationBuffer = buffer.empty() ? nullptr : buffer.data();
        request.DATA.QUERY_INFORMATION.InformationBufferLength = static_cast<UINT>(buffer.size());
    }
    static OidCall Query(NDIS_OID oid, size_t length) {
        return OidCall(NdisRequestQueryInformation, oid, std::vector<UCHAR>(length, 0xEE));
    }
    static OidCall Set(NDIS_OID oid, std::vector<UCHAR> data) { return OidCall(NdisRequestSetInformation, oid, data); }
    static OidCall SetU32(NDIS_OID oid, ULONG v) {
        return Set(oid, {UCHAR(v), UCHAR(v >> 8), UCHAR(v >> 16), UCHAR(v >> 24)});
    }
    NDIS_STATUS Issue(AdapterContext* a) { return wdkstandin::IssueOidRequest(0, MiniportOidRequest, a, &request); }
    ULONG64 Value() const {
        ULONG64 v = 0;
        std::memcpy(&v, buffer.data(), std::min<size_t>(request.DATA.QUERY_INFORMATION.BytesWritten, 8));
        return v;
    }
    UINT Written() const { return request.DATA.QUERY_INFORMATION.BytesWritten; }
    UINT Needed() const { return request.DATA.QUERY_INFORMATION.BytesNeeded; }
};

}  // namespace drivertest
