#pragma once
// A bulk-in transfer of one frame as the controller sends it at revision 27 and above: the 10-byte
// receive header (length of the frame with its check sequence), the frame and its check sequence.
#include "tests/driver/DataPathRun.h"
#include "tests/sim/wire/DataPathKit.h"

namespace drivertest {

inline Bytes OneFrameTransfer(const Bytes& frame) {
    Bytes t;
    const uint32_t a = static_cast<uint32_t>(frame.size() + 4);
    for (int i = 0; i < 4; ++i) t.push_back(uint8_t(a >> (8 * i)));
    t.resize(10, 0);
    t.insert(t.end(), frame.begin(), frame.end());
    const uint32_t crc = dpkit::Crc(frame, 0, frame.size());
    for (int i = 0; i < 4; ++i) t.push_back(uint8_t(crc >> (8 * i)));
    return t;
}

}  // namespace drivertest
