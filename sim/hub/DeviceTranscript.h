#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sim {

enum class Answer;
struct Reply;

// Bytes as upper-case hexadecimal pairs separated by blanks.
std::string HexBytes(std::span<const uint8_t> bytes);
// The same, appended to out.
void AppendHexBytes(std::string& out, std::span<const uint8_t> bytes);

// One transcript line for a request to a device:
//   "<road> <id> <8 setup bytes> | <data> -> ok <n>" (or "-> stall", "-> error <e>", "-> gone").
// The data is what crossed the wire: the bytes sent for a host-to-device request, the bytes
// returned for a device-to-host one; " | <data>" is left out when there is none.
std::string TransferLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                         std::span<const uint8_t> data, const Reply& reply, size_t transferred);
// The same line with its ending (" -> ok 4", " -> stall", ...) already written.
std::string TransferLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                         std::span<const uint8_t> data, std::string_view ending);

}  // namespace sim
