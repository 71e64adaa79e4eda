#include "sim/hub/DeviceTranscript.h"

#include "sim/hub/HubDevice.h"

namespace sim {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}  // namespace

void AppendHexBytes(std::string& out, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // Transcript lines carry whole transfers of up to 64 KiB: sized once, filled from a table.
    const size_t at = out.size();
    out.resize(at + bytes.size() * 3 - 1);
    char* p = out.data() + at;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) *p++ = ' ';
        *p++ = kDigits[bytes[i] >> 4];
        *p++ = kDigits[bytes[i] & 0x0F];
    }
}

std::string HexBytes(std::span<const uint8_t> bytes) {
    std::string s;
    AppendHexBytes(s, bytes);
    return s;
}

std::string TransferLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                         std::span<const uint8_t> data, const Reply& reply, size_t transferred) {
    std::string line;
    line.reserve(road.size() + id.size() + setup.size() * 3 + data.size() * 3 + 32);
    line.append(road).append(" ").append(id).append(" ");
    AppendHexBytes(line, setup);
    if (!data.empty()) {
        line += " | ";
        AppendHexBytes(line, data);
    }
    switch (reply.answer) {
        case Answer::Ok:
            line += " -> ok ";
            line += std::to_string(transferred);
            break;
        case Answer::Stall:
            line += " -> stall";
            break;
        case Answer::Error:
            line += " -> error ";
            line += std::to_string(reply.error);
            break;
        case Answer::Gone:
            line += " -> gone";
            break;
    }
    return line;
}

}  // namespace sim
