// The USB tree walk's I/O-control answers, from any bytes: byte 0 picks the request whose answers
// are rewritten (connection names, driver keys, node information, the root hub's name, connection
// information), byte 1 which of its calls (0: every one), and the rest is the answer, cut to the
// caller's buffer. Then the hubs are listed, each opened and closed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Machine.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
constexpr std::string_view kRequests[] = {"IOCTL_USB_GET_NODE_CONNECTION_NAME",
                                          "IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME",
                                          "IOCTL_USB_GET_NODE_INFORMATION",
                                          "IOCTL_USB_GET_ROOT_HUB_NAME",
                                          "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX",
                                          "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (hf2fuzz::StartMachine(), true);
    (void)started;
    if (size < 2 || size > 4096) return 0;
    const std::string_view request = kRequests[data[0] % std::size(kRequests)];
    const int nth = data[1];
    const std::vector<uint8_t> answer(data + 2, data + size);
    int seen = 0;
    sim::Current().rewriteIoctlAnswer = [&](std::string_view name, uint8_t* out, uint32_t outSize, uint32_t& got) {
        if (name != request || (nth != 0 && ++seen != nth)) return;
        got = static_cast<uint32_t>(std::min<size_t>(outSize, answer.size()));
        std::copy_n(answer.begin(), got, out);
    };
    hf2fuzz::ReadBackIf(hf2fuzz::ListAndOpenEveryHub() > 0);
    sim::Current().rewriteIoctlAnswer = nullptr;
    hf2fuzz::ForgetRun();
    return 0;
}
