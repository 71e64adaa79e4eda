#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "sim/qen12xx/BulkIn.h"
#include "sim/qen12xx/BulkOut.h"
#include "sim/wire/Wire.h"

namespace sim {

class QenDevice;

// The adapter's frame path between its bulk pipes and a wire: bulk-out transfers become wire
// frames, frames from the wire wait in the receive aggregator until the host posts a bulk-in
// transfer. The receive layout follows the adapter's revision.
class QenDataPath {
public:
    explicit QenDataPath(QenDevice& device);
    ~QenDataPath();
    QenDataPath(const QenDataPath&) = delete;
    QenDataPath& operator=(const QenDataPath&) = delete;

    void Connect(wire::Wire& wire, wire::Wire::End end);
    // A frame reaching the adapter's port (from the wire, or straight from a test).
    void Deliver(std::span<const uint8_t> frame, bool badFcs = false);
    qenrx::Aggregator& Receiver() { return rx_; }
    const qentx::TxCounters& TxCounters() const { return tx_; }

private:
    void Transmit(std::span<const uint8_t> transfer);

    QenDevice& device_;
    wire::Wire* wire_ = nullptr;
    wire::Wire::End end_ = wire::Wire::End::A;
    qentx::TxCounters tx_;
    qenrx::Aggregator rx_;
    // The frames of the transfer being sent, kept with their capacity for the next one.
    std::vector<std::vector<uint8_t>> txFrames_;
    std::vector<std::span<const uint8_t>> txViews_;  // ... and every frame of it, there or in the transfer
    bool transmitting_ = false;
};

// Whether a revision word's layout counts word C in the receive length.
bool RxLengthCountsWordC(uint32_t revisionWord);

}  // namespace sim
