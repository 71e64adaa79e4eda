#include "sim/hub/DeviceTranscript.h"

#include <cstdio>

#include "sim/hub/HubDevice.h"

namespace sim {

std::string HexBytes(std::span<const uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size() * 3);
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

std::string TransferLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                         std::span<const uint8_t> data, const Reply& reply, size_t transferred) {
    std::string line = std::string(road) + " " + std::string(id) + " " + HexBytes(setup);
    if (!data.empty()) line += " | " + HexBytes(data);
    switch (reply.answer) {
        case Answer::Ok:
            line += " -> ok " + std::to_string(transferred);
            break;
        case Answer::Stall:
            line += " -> stall";
            break;
        case Answer::Error:
            line += " -> error " + std::to_string(reply.error);
            break;
        case Answer::Gone:
            line += " -> gone";
            break;
    }
    return line;
}

}  // namespace sim
