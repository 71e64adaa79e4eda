// The widget readers of the three families and the hub-controller string reader over any XDATA:
// byte 0 picks the opened hub, byte 1 the widget; the rest is laid again and again over the
// registers and string areas the readers look at (0x3000-0x4FFF).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/WidgetRegisterTable.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/WidgetReaders.h"
#include "src/HF2/hubservices/strings/UdcString.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The first input builds the hub list once: it starts the machine, finds and opens a hub for each
// entry, and stores its index with the names to ask for. Later inputs reuse those open hubs and
// only overwrite their XDATA. One name is then read, through the string reader or the entry's own
// reader, and the run traps if the latter fails yet changes the value.
struct OpenHub {
    const char* model;
    uint16_t pid;
    int family;
    WidgetReader reader;
    // Position in the services' hub list, passed to the readers; -1 until a matching hub has
    // opened.
    int index = -1;
    std::vector<std::string> names;
};

std::vector<OpenHub>& Hubs() {
    static std::vector<OpenHub> hubs = [] {
        hf2fuzz::StartMachine({.qhb3298OnWinUsb = true});
        std::vector<OpenHub> out{{.model = "qhb6398",
                                  .pid = 0x6398,
                                  .family = 0,
                                  .reader = ServicesHelp::read_widget_values,
                                  .index = -1,
                                  .names = {}},
                                 {.model = "qhb3198",
                                  .pid = 0x6198,
                                  .family = 1,
                                  .reader = ServicesHelp::qhb31xx_read_widget_values,
                                  .index = -1,
                                  .names = {}},
                                 {.model = "qhb3298",
                                  .pid = 0x3298,
                                  .family = 3,
                                  .reader = ServicesHelp::qhb32xx_read_widget_values,
                                  .index = -1,
                                  .names = {}}};
        L3Services& s = GetL3Services();
        std::vector<std::string> listed;
        s.get_usb_hubs(listed);
        for (OpenHub& h : out) {
            // There is no break: if several records share the product ID, the last one that opens
            // gives the index.
            for (uint32_t i = 0; i < s.hubCount; ++i)
                if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == h.pid &&
                    s.TlvnUsbOpen(i, false, 0))
                    h.index = static_cast<int>(i);
            if (h.index < 0) __builtin_trap();  // the bench has changed under the harness
            WidgetRegisterTable table;
            BuildWidgetRegisterTable(h.family, table);
            h.names = table.WidgetNameList;
            // The hce_ names take the string reader's branch, while no_such goes to the family's
            // reader.
            for (const char* n : {"hce_languageid", "hce_manufacturer", "hce_product", "hce_serial", "no_such"})
                h.names.push_back(n);
        }
        return out;
    }();
    return hubs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<OpenHub>& hubs = Hubs();
    // Two selector bytes need at least one content byte behind them, or the modulo by size - 2
    // would divide by zero.
    if (size < 3) return 0;
    OpenHub& h = hubs[data[0] % hubs.size()];
    const std::string& name = h.names[data[1] % h.names.size()];
    auto xdata = sim::Current().hubs.Find(h.model)->Xdata();
    // With size 5, 0x3000 to 0x3002 get data[2] to data[4] and 0x3003 starts again at data[2]. The
    // whole range is rewritten, so no bytes from an earlier input remain in it.
    for (size_t a = 0x3000, k = 0; a < 0x5000; ++a, k = (k + 1) % (size - 2)) xdata[a] = data[2 + k];
    std::string value = "before";
    if (name.rfind("hce_", 0) == 0) {
        hf2fuzz::ReadBackIf(ServicesHelp::UpdateUDCString(h.index, name, value));
    } else if (h.reader(h.index, name, value)) {
        hf2fuzz::ReadBack();
    } else if (value != "before") {
        __builtin_trap();  // a failed read leaves the value as it was
    }
    hf2fuzz::ForgetRun();
    return 0;
}
