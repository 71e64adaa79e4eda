// The adapter's registry keywords as any installation could leave them: values of any type and
// size for any keyword the driver reads (its table, the network address, the machine-wide
// override), then initialisation, a second of the adapter's life and the halt. An initialisation
// that fails must leave nothing behind.
//
// Input: entries, each a byte picking the keyword, a byte of form (0 a DWORD of 4 bytes that
// follow; 1 a text; 2 a value of any type, 4 bytes, with any data; 3 a DWORD at or beside the
// keyword's bounds), a byte of length and the text or data.
#include <string>

#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "tests/driver/HandlerRun.h"
#include "tests/fuzz/DriverFuzz.h"
#include "tests/fuzz/FuzzReach.h"

namespace {

constexpr size_t kMaxEntries = 16;
const char kOverrideKey[] = "HKLM\\Software\\Telvane\\Qen1200";
const char* const kOtherNames[] = {"NetworkAddress", "ForceSharingFriendly"};

std::string Narrow(const WCHAR* w) {
    std::string s;
    for (; *w; ++w) s.push_back(static_cast<char>(*w));
    return s;
}

sim::RegValue Value(driverfuzz::Input& in, const KeywordRow* row) {
    const uint8_t form = in.Byte() % 4;
    if (form == 0) return sim::RegValue::Dword(in.Le(4));
    if (form == 3) {
        const uint32_t near[] = {row ? row->minimum : 0,      row ? row->maximum : 0,
                                 row ? row->maximum + 1 : 1,  row ? row->minimum - 1 : 0xFFFFFFFF,
                                 row ? row->defaultValue : 0, 0xFFFFFFFF};
        return sim::RegValue::Dword(in.Pick(near));
    }
    const uint32_t type = form == 2 ? in.Le(4) : sim::kRegSz;
    const std::string bytes = in.Bytes(in.Byte());
    if (form == 1) return sim::RegValue::Sz(bytes);
    sim::RegValue v;
    v.type = type;
    v.data.assign(bytes.begin(), bytes.end());
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8 * 1024) return 0;
    driverfuzz::Input in{data, size};
    sim::QenConfig c = drivertest::DefaultQen();
    sim::RegValue override;
    bool overridden = false;
    for (size_t i = 0; i < kMaxEntries && in.size > 0; ++i) {
        const size_t pick = in.Byte() % (KEYWORD_COUNT + 2);
        const KeywordRow* row = pick < KEYWORD_COUNT ? &g_KeywordTable[pick] : nullptr;
        const std::string name = row ? Narrow(row->keyword) : kOtherNames[pick - KEYWORD_COUNT];
        sim::RegValue v = Value(in, row);
        if (name == "ForceSharingFriendly") {
            override = std::move(v);
            overridden = true;
        } else {
            c.keywords[name] = std::move(v);
        }
    }
    drivertest::HandlerRun run(c);
    if (overridden) run.machine.registry.Set(64, kOverrideKey, "ForceSharingFriendly", override);
    if (run.Initialize() == NDIS_STATUS_SUCCESS) {
        hf2fuzz::ReadBack();
        run.Advance(1000);
        run.Halt();
    }
    driverfuzz::CheckClean(run);
    if (!wdkstandin::Host().wdfObjects.empty()) driverfuzz::Finding("framework objects left");
    return 0;
}
