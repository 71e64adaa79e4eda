/*
 * Polls the hub listing until the remembered port chain shows up again, because a hub's index can
 * change with each listing. Only the sleeps count as elapsed time: with a limit of 1000, hubs are
 * listed at 0, 500 and 1000.
 */
#include "src/HF2/main/WaitForHub.h"

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"

namespace {
constexpr int kPollMs = 500;
}

int WaitForHub(int& index, int timeoutMs, std::vector<std::string>& lines) {
    int elapsed = 0;
    std::string portChain;
    // Taken before the next listing rebuilds the records.
    if (index != static_cast<int>(kNoHubIndex))
        portChain = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->szPortChain;
    for (;;) {
        if (timeoutMs < elapsed) return 0;
        GetL3Services().get_usb_hubs(lines);
        if (index == static_cast<int>(kNoHubIndex)) return static_cast<int>(lines.size());
        bool found = false;
        for (int i = 0; i < g_CmdFlags.hubsFound; ++i) {
            if (portChain == GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->szPortChain) {
                index = i;
                found = true;
                break;
            }
        }
        // Also taken after a match, so a hub just found gets another 500 ms before the caller uses
        // it.
        Sleep(kPollMs);
        elapsed += kPollMs;
        if (found) return static_cast<int>(lines.size());
    }
}
