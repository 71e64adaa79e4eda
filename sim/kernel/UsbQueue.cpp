/*
 * Hands USB transfers to the functions that answer them and parks those that cannot be answered
 * yet. Submit records a transfer as pending on its pipe and passes it to Offer, which answers it,
 * leaves it among its device's waiting IN transfers, or keeps it in held_ when a fault holds an
 * OUT transfer back. A function's onInReady leads through QueueService to a spawned context that
 * runs Serve, which offers the waiting ones again. Where a device's inOrder and mu are both taken,
 * inOrder comes first.
 */
#include "sim/kernel/UsbQueue.h"

#include <algorithm>

#include "sim/kernel/Kernel.h"

namespace sim::kernel {

UsbQueue::Device& UsbQueue::DeviceAt(size_t device) {
    {
        std::shared_lock lk(devicesMu_);
        if (auto it = devices_.find(device); it != devices_.end()) return *it->second;
    }
    // Another caller may have added the device between the two locks, so operator[] looks again
    // and only an empty slot is filled. The unique_ptr keeps the Device in place, so the reference
    // outlasts the lock.
    std::unique_lock lk(devicesMu_);
    auto& d = devices_[device];
    if (!d) d = std::make_unique<Device>();
    return *d;
}

UsbQueue::Pipe* UsbQueue::PipeAt(uintptr_t pipe, bool make) {
    {
        std::shared_lock lk(pipesMu_);
        if (auto it = pipes_.find(pipe); it != pipes_.end()) return it->second.get();
    }
    if (!make) return nullptr;
    std::unique_lock lk(pipesMu_);
    auto& p = pipes_[pipe];
    if (!p) p = std::make_unique<Pipe>();
    return p.get();
}

void UsbQueue::Submit(size_t device, uintptr_t pipe, uintptr_t key, std::shared_ptr<UsbTransfer> transfer,
                      uint64_t generation) {
    tsan::HiddenScope hidden;
    {
        // Recorded before the offer, as Offer may answer at once: an Ended that ran first would
        // find nothing to erase, and the entry would stay.
        Pipe* p = PipeAt(pipe, true);
        std::lock_guard lk(p->mu);
        p->pending[key] = transfer;
    }
    Offer({std::move(transfer), generation, device, pipe});
}

void UsbQueue::Ended(uintptr_t pipe, uintptr_t key) {
    tsan::HiddenScope hidden;
    Pipe* p = PipeAt(pipe, false);
    if (!p) return;
    std::lock_guard lk(p->mu);
    p->pending.erase(key);
}

std::vector<std::shared_ptr<UsbTransfer>> UsbQueue::PendingOn(uintptr_t pipe) {
    tsan::HiddenScope hidden;
    std::vector<std::shared_ptr<UsbTransfer>> out;
    Pipe* p = PipeAt(pipe, false);
    if (!p) return out;
    std::lock_guard lk(p->mu);
    for (const auto& [key, t] : p->pending) out.push_back(t);
    return out;
}

void UsbQueue::ForgetPipe(uintptr_t pipe) {
    tsan::HiddenScope hidden;
    std::unique_lock lk(pipesMu_);
    pipes_.erase(pipe);
}

void UsbQueue::Drop(size_t device, const UsbTransfer* transfer) {
    tsan::HiddenScope hidden;
    auto mine = [transfer](const Entry& e) { return e.transfer.get() == transfer; };
    {
        Device& d = DeviceAt(device);
        std::lock_guard lk(d.mu);
        if (auto it = std::find_if(d.waiting.begin(), d.waiting.end(), mine); it != d.waiting.end())
            d.waiting.erase(it);
    }
    std::lock_guard lk(heldMu_);
    if (auto it = std::find_if(held_.begin(), held_.end(), mine); it != held_.end()) held_.erase(it);
}

size_t UsbQueue::ReleaseHeld() {
    tsan::HiddenScope hidden;
    std::deque<Entry> held;
    {
        std::lock_guard lk(heldMu_);
        // Taken out first because Offer locks heldMu_ itself and may hold an entry again; the
        // count returned includes such entries.
        held.swap(held_);
    }
    for (const Entry& e : held) Offer(e);
    return held.size();
}

// Hands the transfer to its function; an IN transfer the function has nothing for waits among
// the device's waiting ones.
void UsbQueue::Offer(const Entry& e) {
    const std::optional<UsbTransfer::Offer> o = e.transfer->Prepare(e.generation);
    if (!o) return;
    if (!o->in && Current().Fails("usb:hold-out")) {
        // Held before the function sees it, until the test lets it go (ReleaseHeld).
        std::lock_guard lk(heldMu_);
        // Asked under the lock that Drop takes: a transfer that stops awaiting before its Drop is
        // either refused here or found there.
        if (e.transfer->Awaits(e.generation)) held_.push_back(e);
        return;
    }
    Device* d = nullptr;
    std::unique_lock<std::recursive_mutex> inOrder;
    if (o->in) {
        d = &DeviceAt(e.device);
        // Serve already holds this lock when it calls Offer, hence a recursive mutex.
        inOrder = std::unique_lock(d->inOrder);
        // A pipe serves its IN transfers in the order they were sent: behind one that waits, a
        // new one waits too.
        std::lock_guard lk(d->mu);
        // With A of pipe 1 waiting, a new B of pipe 1 queues behind it unasked, while C of pipe 2
        // goes on to the function.
        for (const Entry& w : d->waiting) {
            if (w.pipe != e.pipe) continue;
            if (e.transfer->Awaits(e.generation)) d->waiting.push_back(e);
            return;
        }
    }
    std::optional<UsbResult> r;
    {
        std::lock_guard lk(functions_);
        if (!o->in) {
            r = o->function->BulkOut(o->data);
        } else {
            r = o->interrupt ? o->function->InterruptIn(o->data) : o->function->BulkIn(o->data);
        }
        if (!r) {
            o->function->onInReady = [queue = weak_from_this(), device = e.device] {
                auto q = queue.lock();
                if (q && HasCurrent()) q->QueueService(device);
            };
        }
    }
    if (!r) {
        // inOrder is still held, so a service queued by onInReady since the function had nothing
        // cannot empty waiting before this entry is in it.
        std::lock_guard lk(d->mu);
        if (e.transfer->Awaits(e.generation)) d->waiting.push_back(e);
        return;
    }
    e.transfer->Answer(e.generation, *r);
}

void UsbQueue::QueueService(size_t device) {
    Device& d = DeviceAt(device);
    {
        std::lock_guard lk(d.mu);
        if (d.serviceQueued) return;
        d.serviceQueued = true;
    }
    Current().Sched().Spawn("USB IN service", ContextKind::Completion, Irql::Dispatch,
                            [queue = weak_from_this(), device] {
                                if (auto q = queue.lock()) q->Serve(device);
                            });
}

// The device's waiting transfers, each offered to its function again in the order sent.
void UsbQueue::Serve(size_t device) {
    tsan::HiddenScope hidden;
    Device& d = DeviceAt(device);
    std::lock_guard inOrder(d.inOrder);
    std::deque<Entry> offer;
    {
        std::lock_guard lk(d.mu);
        // Cleared before the offers, so that an onInReady during them queues a new service.
        d.serviceQueued = false;
        offer.swap(d.waiting);
    }
    for (const Entry& e : offer) Offer(e);
}

}  // namespace sim::kernel
