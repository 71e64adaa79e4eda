// OID requests as any protocol could issue them to a started adapter: queries and sets of every
// OID the adapter lists (or any other), with buffers of any length and content, then the halt.
//
// Input: requests, each a byte of kind (bits 0-1 query, set, statistics query or method; bit 2 the
// OID as 4 bytes that follow, else one byte picking an OID of the adapter's supported list), a
// little-endian u16 buffer length, and the buffer's bytes (zero past the input's end). As NDIS
// does, only power requests go to an adapter in a low-power state.
#include <cstring>
#include <vector>

#include "tests/driver/HandlerRun.h"
#include "tests/fuzz/DriverFuzz.h"
#include "tests/fuzz/FuzzReach.h"

namespace {

constexpr size_t kMaxRequests = 8;
constexpr UINT kMaxBuffer = 4096;

const NDIS_REQUEST_TYPE kTypes[] = {NdisRequestQueryInformation, NdisRequestSetInformation, NdisRequestQueryStatistics,
                                    NdisRequestMethod};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024) return 0;
    driverfuzz::Input in{data, size};
    drivertest::HandlerRun run;
    if (run.Initialize() != NDIS_STATUS_SUCCESS) driverfuzz::Finding("the adapter did not start: " + run.Report());
    bool lowPower = false;
    for (size_t i = 0; i < kMaxRequests && in.size > 0; ++i) {
        const uint8_t kind = in.Byte();
        NDIS_OID oid = 0;
        if (kind & 4) {
            oid = in.Le(4);
        } else {
            const uint8_t pick = in.Byte();
            run.Handler([&](AdapterContext* a) {
                if (a->supportedOidsLength) oid = a->supportedOids[pick % a->supportedOidsLength];
            });
        }
        const UINT length = in.Le(2) % (kMaxBuffer + 1);
        // Exactly the buffer's bytes, on the heap: a read or write past them is caught.
        std::vector<uint8_t> buffer(length);
        const std::string bytes = in.Bytes(length);
        if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
        // In a low-power state NDIS holds every request but the power ones.
        if (lowPower && oid != OID_PNP_SET_POWER && oid != OID_PNP_QUERY_POWER) continue;
        const NDIS_REQUEST_TYPE type = kTypes[kind & 3];
        run.Handler([&](AdapterContext* a) {
            NDIS_OID_REQUEST r;
            const NDIS_STATUS status = run.Oid(a, r, type, oid, buffer.data(), length);
            hf2fuzz::ReadBackIf(status == NDIS_STATUS_SUCCESS && type != NdisRequestSetInformation);
            if (status == NDIS_STATUS_PENDING) {
                // A pended request completes when its work is done (a link query: when the link
                // settles); one still owed is cancelled, as NDIS does, and must complete then.
                if (!run.WaitFor([&] { return run.Record().oidPending == nullptr; }, 200)) {
                    MiniportCancelOidRequest(a, r.RequestId);
                    if (!run.WaitFor([&] { return run.Record().oidPending == nullptr; }, 10000))
                        driverfuzz::Finding("a pended OID request was never completed");
                }
            }
            lowPower = a->devicePowerState != 0;  // D0 is the driver's 0
        });
    }
    run.Halt();
    driverfuzz::CheckClean(run);
    return 0;
}
