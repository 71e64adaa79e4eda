#include "sim/qen12xx/QenDataPath.h"

#include "sim/qen12xx/QenDevice.h"

namespace sim {

bool RxLengthCountsWordC(uint32_t revisionWord) {
    const uint32_t r = revisionWord & 0xFF;
    return r >= 1 && r <= 26;
}

namespace {
qenrx::RxOptions OptionsFor(const QenDevice& d) {
    qenrx::RxOptions o;
    o.lengthCountsWordC = RxLengthCountsWordC(d.Config().revision);
    return o;
}
}  // namespace

QenDataPath::QenDataPath(QenDevice& device) : device_(device), rx_(OptionsFor(device)) {
    device_.onBulkOut = [this](std::span<const uint8_t> t) { Transmit(t); };
    device_.onBulkInWanted = [this](size_t room) { return rx_.Next(room); };
}

QenDataPath::~QenDataPath() {
    device_.onBulkOut = nullptr;
    device_.onBulkInWanted = nullptr;
    if (wire_) wire_->Attach(end_, nullptr);
}

void QenDataPath::Connect(wire::Wire& wire, wire::Wire::End end) {
    wire_ = &wire;
    end_ = end;
    wire.Attach(end, [this](std::span<const uint8_t> f) { Deliver(f); });
}

void QenDataPath::Deliver(std::span<const uint8_t> frame, bool badFcs) {
    // Asleep, the controller receives nothing; a frame can only wake it.
    if (device_.Asleep()) {
        if (!badFcs) device_.FrameWhileAsleep(frame);
        return;
    }
    if (!device_.FilterAccepts(frame)) return;
    if (!badFcs) device_.CountFrame(true, frame);
    if (rx_.Add(frame, badFcs) && device_.onInReady) device_.onInReady();
}

void QenDataPath::Transmit(std::span<const uint8_t> transfer) {
    // Reached again from a frame this path sends, it parses into frames of its own: the frames
    // being sent stay as they are.
    std::vector<std::vector<uint8_t>> nested;
    std::vector<std::span<const uint8_t>> nestedViews;
    auto& frames = transmitting_ ? nested : txFrames_;
    auto& views = transmitting_ ? nestedViews : txViews_;
    struct Sending {
        bool& on;
        const bool was;
        explicit Sending(bool& b) : on(b), was(b) { on = true; }
        ~Sending() { on = was; }
    } sending(transmitting_);
    // Views into the transfer: its caller holds it until this returns.
    const size_t n = qentx::ParseBulkOutViews(transfer, tx_, frames, views);
    for (size_t i = 0; i < n; ++i) {
        device_.CountFrame(false, views[i]);
        if (wire_) wire_->Send(end_, views[i]);
    }
}

}  // namespace sim
