#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "sim/kernel/TsanHidden.h"
#include "sim/usb/UsbFunction.h"

namespace sim::kernel {

// One transfer a kernel driver sent to a pipe, as the host controller holds it. The request
// behind it says, each time the transfer is offered to its function, where its data is now, and
// takes the function's answer; generation names the send, so that a request sent again is never
// taken for its earlier send.
class UsbTransfer {
public:
    virtual ~UsbTransfer() = default;
    struct Offer {
        UsbFunction* function = nullptr;
        bool in = false;
        bool interrupt = false;  // an IN transfer on an interrupt endpoint
        std::span<uint8_t> data;
    };
    // Nullopt when it cannot be offered: no longer that send's, or ended by the request itself.
    virtual std::optional<Offer> Prepare(uint64_t generation) = 0;
    // Still waiting for the function's answer to that send.
    virtual bool Awaits(uint64_t generation) = 0;
    // The answer; a time-out is a function that took the transfer and never answers.
    virtual void Answer(uint64_t generation, const UsbResult& result) = 0;
};

// The host controller's queue: transfers handed to their functions, IN transfers that wait for
// something to read (served in the order sent, each pipe behind its own earlier ones), OUT
// transfers a fault holds back, and the service that offers the waiting ones again when a function
// has something. Pipes and devices are the driver side's keys. Its state has locks of its own, so
// that two contexts that send on unrelated pipes are not ordered by it (the threads mode's
// ThreadSanitizer runs). For the tool each call is the host controller's own work, hidden with
// its locks (TsanHidden.h): a completion follows its send through the request alone, never
// another context through the queue. The function itself is reached under functions, one call
// at a time.
class UsbQueue : public std::enable_shared_from_this<UsbQueue> {
public:
    // The kernel is the current one of each call.
    explicit UsbQueue(tsan::HiddenMutex& functions) : functions_(functions) {}
    UsbQueue(const UsbQueue&) = delete;
    UsbQueue& operator=(const UsbQueue&) = delete;

    // The send of generation on pipe of device: pending on the pipe until Ended, and offered to
    // the function now.
    void Submit(size_t device, uintptr_t pipe, uintptr_t key, std::shared_ptr<UsbTransfer> transfer,
                uint64_t generation);
    // The transfer at key no longer pends on pipe (its completion is on its way).
    void Ended(uintptr_t pipe, uintptr_t key);
    // What pends on pipe, by key.
    std::vector<std::shared_ptr<UsbTransfer>> PendingOn(uintptr_t pipe);
    // The pipe is gone.
    void ForgetPipe(uintptr_t pipe);
    // A transfer ended before its function answered: out of the waiting and the held ones.
    void Drop(size_t device, const UsbTransfer* transfer);
    // Offers the held OUT transfers to their functions; answers how many there were.
    size_t ReleaseHeld();

private:
    struct Entry {
        std::shared_ptr<UsbTransfer> transfer;
        uint64_t generation = 0;
        size_t device = 0;
        uintptr_t pipe = 0;
    };
    struct Device {
        std::recursive_mutex inOrder;  // held while its IN transfers are offered, so none overtakes another
        std::mutex mu;                 // guards what follows
        std::deque<Entry> waiting;     // in the order sent
        bool serviceQueued = false;    // one service at a time: a frame in or out needs no more
    };
    struct Pipe {
        std::mutex mu;
        std::map<uintptr_t, std::shared_ptr<UsbTransfer>> pending;
    };
    Device& DeviceAt(size_t device);
    Pipe* PipeAt(uintptr_t pipe, bool make);
    void Offer(const Entry& e);
    void QueueService(size_t device);
    void Serve(size_t device);

    tsan::HiddenMutex& functions_;
    // Looked up shared, so that two contexts on two devices or pipes do not wait for each other.
    std::shared_mutex devicesMu_;
    std::map<size_t, std::unique_ptr<Device>> devices_;
    std::shared_mutex pipesMu_;
    std::map<uintptr_t, std::unique_ptr<Pipe>> pipes_;
    std::mutex heldMu_;
    std::deque<Entry> held_;  // in the order held
};

}  // namespace sim::kernel
