// Framework requests and memory for the USB pipes of the adapter's controller model: requests the
// driver creates once and reuses, URB and buffer formatting, the asynchronous send with its
// time-out, cancel and pipe abort. The host controller's queue (sim/kernel/UsbQueue) hands the
// transfers to the function. Completions run as completion contexts of the simulated kernel at
// dispatch level, never inside the call that sent the request.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/wdk/standin.h"
#include "sim/Machine.h"
#include "sim/kernel/Pool.h"

using wdkstandin::As;
using wdkstandin::Host;
using wdkstandin::K;
using wdkstandin::RequestState;
using wdkstandin::WdfKind;
using wdkstandin::WdfObject;
using Phase = RequestState::Phase;

namespace {

constexpr uint32_t kFrameworkTag = 0x72447846;  // "FxDr", the framework's own tag
constexpr uintptr_t kPipeHandleMark = 0x8;      // a USBD pipe handle is its pipe's handle with this bit

uintptr_t Raw(const void* h) { return reinterpret_cast<uintptr_t>(h); }

sim::kernel::UsbQueue& Queue() { return *Host().usb; }

// How the device answered one transfer.
struct Answer {
    NTSTATUS status = STATUS_SUCCESS;
    USBD_STATUS usbd = USBD_STATUS_SUCCESS;
    size_t bytes = 0;
};

// Only a successful transfer carries a byte count; a stall or a lost device reports none.
Answer FromModel(const sim::UsbResult& r) {
    switch (r.status) {
        case sim::UsbStatus::Ok:
            return {STATUS_SUCCESS, USBD_STATUS_SUCCESS, r.transferred};
        case sim::UsbStatus::Stall:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, 0};
        case sim::UsbStatus::Gone:
            return {STATUS_NO_SUCH_DEVICE, USBD_STATUS_DEVICE_GONE, 0};
        case sim::UsbStatus::Timeout:
            break;
    }
    // Reached for a time-out. RequestState::Answer keeps those from coming here, because an
    // unanswered transfer must stay pending.
    return {STATUS_IO_TIMEOUT, USBD_STATUS_CANCELED, 0};
}

void RunCompletion(std::shared_ptr<RequestState> st);

// With the request's lock held: the send of generation (nullopt: the current one) ends with the
// answer, unless it is no longer pending or already ending.
bool ClaimLocked(RequestState& st, std::optional<uint64_t> generation, const Answer& a) {
    // The first of several rivals (answer, time-out, cancel) wins, as completing turns the others
    // away while the phase is still Pending. The generation turns away latecomers: a timer of send
    // 4 does nothing once the request is on send 5.
    if (st.phase != Phase::Pending || st.completing || (generation && st.sends != *generation)) return false;
    st.completing = true;
    st.status = a.status;
    st.usbParams = WDF_USB_REQUEST_COMPLETION_PARAMS{};
    st.usbParams.UsbdStatus = a.usbd;
    st.usbParams.Type = st.usbType;
    WDF_REQUEST_COMPLETION_PARAMS& p = st.params;
    p = WDF_REQUEST_COMPLETION_PARAMS{};
    p.Size = sizeof p;
    p.Type = WdfRequestTypeUsb;
    p.IoStatus.Status = a.status;
    p.IoStatus.Information = a.bytes;
    // Points into the request's own state, so the USB part is good only until the next send of
    // this request is claimed.
    p.Parameters.Usb.Completion = &st.usbParams;
    if (st.usbType == WdfUsbRequestTypePipeUrb) {
        // For an URB the outcome is written into the URB itself by the completion context, so no
        // length or offset is given here.
        st.usbParams.Parameters.PipeUrb.Buffer = As<WDFMEMORY>(st.memory);
    } else {
        auto& rw = st.usbType == WdfUsbRequestTypePipeRead ? st.usbParams.Parameters.PipeRead
                                                           : st.usbParams.Parameters.PipeWrite;
        rw.Buffer = As<WDFMEMORY>(st.memory);
        rw.Length = a.bytes;
        rw.Offset = st.offset;
    }
    return true;
}

// With the scheduler's lock held: the completion context of a claimed request.
void SpawnCompletionLocked(const std::shared_ptr<RequestState>& st, size_t bytes) {
    char name[48];
    std::snprintf(name, sizeof name, "USB completion %lx", static_cast<unsigned long>(st->handle & 0xFFFF));
    // The context owns a share of the state, so the state outlives a request object deleted before
    // the completion runs.
    K().Sched().SpawnLocked(name, sim::kernel::ContextKind::Completion, sim::kernel::Irql::Dispatch, [st, bytes] {
        sim::tsan::Acquire(st.get());  // spawned by whoever answered: the send (or a cancel) is what it follows
        // The stack writes the URB's outcome before the request completes.
        if (st->usbType == WdfUsbRequestTypePipeUrb) {
            auto* m = wdkstandin::FindWdf(As<void*>(st->memory), WdfKind::Memory, "a USB completion");
            // The memory is looked up again because it may be gone by now; then the URB is left
            // alone and the completion still runs.
            if (m && st->offset + sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) <= m->bufferSize) {
                auto* urb =
                    reinterpret_cast<_URB_BULK_OR_INTERRUPT_TRANSFER*>(static_cast<char*>(m->buffer) + st->offset);
                urb->Hdr.Status = st->usbParams.UsbdStatus;
                // Replaces the length asked for with the length moved: a 2048-byte read that got
                // 60 bytes now says 60, a cancelled one 0.
                urb->TransferBufferLength = static_cast<ULONG>(bytes);
            }
        }
        RunCompletion(st);
    });
}

// Held is for a timer's callback, which already runs under the scheduler's lock and must not take
// it again.
enum class Sched { Take, Held };
// The request ends with the answer, in a completion context of its own (dropped: out of the
// queue's waiting and held transfers too). A request no longer pending (or already ending) is
// left alone. The request's lock is let go before the scheduler's is taken: a time-out runs with
// the scheduler's held and takes the request's.
bool End(const std::shared_ptr<RequestState>& st, std::optional<uint64_t> generation, const Answer& a, bool dropped,
         Sched sched = Sched::Take) {
    std::optional<uint64_t> timer;
    uintptr_t pipe = 0;
    size_t device = 0;
    {
        std::lock_guard lk(st->mu);
        // Past this point this caller alone ends the send. The phase stays Pending until the
        // completion runs, so the driver cannot format or reuse the request in between.
        if (!ClaimLocked(*st, generation, a)) return false;
        sim::tsan::ReleaseOutsideHidden(st.get());  // a context that cancels it comes before the routine
        // Taken out under the lock, so that only one party ever cancels the timer.
        timer = std::exchange(st->timeout, std::nullopt);
        pipe = st->pipe;
        device = st->device;
    }
    // The queue hears of the end before the completion is spawned, so a routine that sends the
    // same request again comes after it.
    Queue().Ended(pipe, st->handle);
    if (dropped) Queue().Drop(device, st.get());
    auto spawn = [&] {
        // Empty when the time-out itself is ending the request: its callback has reset the field,
        // so a running timer is not cancelled.
        if (timer) K().Sched().CancelAt(*timer);
        SpawnCompletionLocked(st, a.bytes);
    };
    if (sched == Sched::Held) {
        spawn();
    } else {
        std::lock_guard lk(K().Sched().Lock());
        spawn();
    }
    return true;
}

// Marks the request completed and then calls the driver with the lock released, because the
// routine usually reuses, formats and sends the same request, and each of those takes the lock.
void RunCompletion(std::shared_ptr<RequestState> st) {
    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine = nullptr;
    WDFCONTEXT context = nullptr;
    WDF_REQUEST_COMPLETION_PARAMS* params = nullptr;
    {
        std::lock_guard lk(st->mu);
        st->phase = Phase::Completed;
        st->completing = false;
        // Read now and not when the request was claimed, so that a deletion in between, which
        // clears the routine, still keeps the driver from being called.
        routine = st->routine;
        context = st->context;
        params = &st->params;
    }
    if (routine) routine(As<WDFREQUEST>(st->handle), As<WDFIOTARGET>(st->target), params, context);
}

// How a request is formatted, as read under its lock.
struct Formatted {
    // A copy, so that the memory and pipe can be looked up and the request ended without holding
    // its lock.
    uintptr_t pipe = 0, memory = 0;
    size_t offset = 0, length = 0;
    WDF_USB_REQUEST_TYPE usbType = WdfUsbRequestTypeInvalid;
};

// Where a formatted request's data is: the URB's transfer buffer, or the read or write buffer.
struct Transfer {
    uint8_t* data = nullptr;
    size_t length = 0;
    bool in = false;
    bool valid = false;
};

// Works out the data at send time, from the memory as it is then. Any failed check leaves valid
// false, and Prepare turns that into a failed completion.
Transfer TransferOf(const Formatted& st, const WdfObject& pipe) {
    Transfer t;
    auto* m = wdkstandin::FindWdf(As<void*>(st.memory), WdfKind::Memory, "WdfRequestSend");
    if (!m || st.offset > m->bufferSize) return t;
    auto* base = static_cast<uint8_t*>(m->buffer) + st.offset;
    if (st.usbType == WdfUsbRequestTypePipeUrb) {
        // The offset was checked against the size above, so this cannot wrap.
        if (m->bufferSize - st.offset < sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)) return t;
        auto* urb = reinterpret_cast<_URB_BULK_OR_INTERRUPT_TRANSFER*>(base);
        // Bit 7 of an endpoint address gives the direction: 0x81 is IN, 0x02 is OUT.
        const bool pipeIn = (pipe.endpoint & 0x80) != 0;
        // The URB must name this very pipe by its marked handle, agree with its direction and use
        // a plain buffer, not an MDL. A null buffer passes only with a length of zero.
        if (urb->Hdr.Function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
            urb->Hdr.Length < sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) ||
            Raw(urb->PipeHandle) != (Raw(As<void*>(st.pipe)) | kPipeHandleMark) ||
            ((urb->TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) != pipeIn || urb->TransferBufferMDL ||
            (!urb->TransferBuffer && urb->TransferBufferLength)) {
            K().Violate("bad-urb", "an URB that does not describe a transfer on the pipe it was sent to");
            return t;
        }
        t.data = static_cast<uint8_t*>(urb->TransferBuffer);
        t.length = urb->TransferBufferLength;
        t.in = pipeIn;
    } else {
        t.data = base;
        // A length of 0 means the rest of the memory: 2048 bytes with an offset of 48 give a
        // transfer of 2000.
        t.length = st.length ? st.length : m->bufferSize - st.offset;
        if (st.offset + t.length > m->bufferSize) return t;
        t.in = st.usbType == WdfUsbRequestTypePipeRead;
    }
    t.valid = true;
    return t;
}

// Ends a pending request as the cancel of a time-out, a cancel or an abort does.
bool Cancel(const std::shared_ptr<RequestState>& st, NTSTATUS status) {
    // No generation is given, so whichever send is current is ended. False means that nothing was
    // pending or that it was already ending.
    return End(st, std::nullopt, {status, USBD_STATUS_CANCELED, 0}, true);
}

// The pointer is not shared. A caller whose work outlasts the call takes the shared state from
// object instead.
RequestState* FindRequest(WDFREQUEST request, const char* call, WdfObject** object = nullptr) {
    auto* o = wdkstandin::FindWdf(request, WdfKind::Request, call);
    if (object) *object = o;
    return o ? o->request.get() : nullptr;
}

// Formats a request for one of the pipe's transfers.
NTSTATUS Format(WDFUSBPIPE Pipe, WDFREQUEST Request, WDFMEMORY Memory, PWDFMEMORY_OFFSET Offset,
                WDF_USB_REQUEST_TYPE type, const char* call) {
    K().Point();
    bool failed = false;
    // Asked before anything is looked up or changed, so a failure given here leaves the request as
    // it was.
    const NTSTATUS st = wdkstandin::FaultStatus(call, failed);
    if (failed) return st;
    auto* pipe = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, call);
    WdfObject* object = nullptr;
    RequestState* r = FindRequest(Request, call, &object);
    auto* memory = wdkstandin::FindWdf(Memory, WdfKind::Memory, call);
    if (!pipe || !r || !memory) return STATUS_INVALID_PARAMETER;
    const bool in = (pipe->endpoint & 0x80) != 0;
    // Only reads and writes are checked for direction here; an URB carries its own, which
    // TransferOf compares when the request is sent.
    if ((type == WdfUsbRequestTypePipeRead && !in) || (type == WdfUsbRequestTypePipeWrite && in))
        return STATUS_INVALID_DEVICE_REQUEST;
    const size_t offset = Offset ? Offset->BufferOffset : 0;
    const size_t length = Offset ? Offset->BufferLength : 0;
    // Written as a subtraction so that a huge length cannot wrap: with 100 bytes and an offset of
    // 60, a length of 50 exceeds the 40 left and is refused.
    if (offset > memory->bufferSize || length > memory->bufferSize - offset) return STATUS_INVALID_PARAMETER;
    std::lock_guard lk(r->mu);
    // A fresh request, or one formatted but not yet sent, may be formatted; the new format
    // replaces the old.
    if (r->phase == Phase::Pending) {
        K().Violate("request-in-use", std::string(call) + " of a request that is still pending");
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (r->phase == Phase::Completed) {
        K().Violate("request-not-reused",
                    std::string(call) + " of a completed request not returned by WdfRequestReuse");
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Handles are kept, not pointers, and are looked up again at the transfer, so an object
    // deleted in between is noticed.
    r->pipe = Raw(Pipe);
    r->memory = Raw(Memory);
    r->offset = offset;
    r->length = length;
    r->usbType = type;
    r->phase = Phase::Formatted;
    return STATUS_SUCCESS;
}

}  // namespace

namespace wdkstandin {

// True while this very send can still be ended; a completion already on its way counts as no
// longer waiting.
bool RequestState::AwaitsLocked(uint64_t generation) const {
    return phase == Phase::Pending && sends == generation && !completing;
}

bool RequestState::Awaits(uint64_t generation) {
    std::lock_guard lk(mu);
    return AwaitsLocked(generation);
}

// Turns a send into something the device model can carry out. The send has already answered TRUE,
// so a failure found here reaches the driver through its completion routine.
std::optional<sim::kernel::UsbTransfer::Offer> RequestState::Prepare(uint64_t generation) {
    Formatted f;
    {
        std::lock_guard lk(mu);
        if (!AwaitsLocked(generation)) return std::nullopt;
        f = {pipe, memory, offset, length, usbType};
    }
    // Works only because WdfRequestCreate makes the state as a shared pointer.
    const std::shared_ptr<RequestState> self = shared_from_this();
    auto* p = FindWdf(As<void*>(f.pipe), WdfKind::UsbPipe, "WdfRequestSend");
    if (!p) {
        // The lock was let go above, as End takes it again.
        End(self, generation, {STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE, 0}, false);
        return std::nullopt;
    }
    const Transfer t = TransferOf(f, *p);
    if (!t.valid) {
        End(self, generation, {STATUS_INVALID_PARAMETER, USBD_STATUS_DEV_NOT_RESPONDING, 0}, false);
        return std::nullopt;
    }
    sim::UsbFunction* function = AdapterFunction(p->adapter);
    if (!function) {
        End(self, generation, {STATUS_NO_SUCH_DEVICE, USBD_STATUS_DEVICE_GONE, 0}, false);
        return std::nullopt;
    }
    // The span lies over the driver's own buffer, with no copy between, so that memory must stay
    // in place until the request completes.
    return Offer{function, t.in, p->endpointType == 3, std::span<uint8_t>(t.data, t.length)};
}

// An answer that arrives after the send has ended, or after the request was sent again, fails the
// generation check and changes nothing.
void RequestState::Answer(uint64_t generation, const sim::UsbResult& r) {
    if (r.status == sim::UsbStatus::Timeout) {
        std::lock_guard lk(mu);
        if (AwaitsLocked(generation)) noAnswer = true;  // ends only by its time-out, a cancel or an abort
        return;
    }
    End(shared_from_this(), generation, FromModel(r), false);
}

// Each request gets its own completion context and none is waited for, so the routines may still
// be due when this returns. One that ended meanwhile is left alone.
void AbortPipeRequests(uintptr_t pipe) {
    for (const auto& t : Queue().PendingOn(pipe)) Cancel(std::static_pointer_cast<RequestState>(t), STATUS_CANCELLED);
}

size_t ReleaseHeldTransfers() { return Queue().ReleaseHeld(); }

void ObjectDeleted(uintptr_t handle, WdfObject& o) {
    if (o.kind == WdfKind::Memory && o.buffer) {
        K().Free(o.buffer);
        // Cleared so that the buffer cannot be freed twice or found again through this object.
        o.buffer = nullptr;
    }
    if (o.kind == WdfKind::UsbPipe) Queue().ForgetPipe(handle);
    if (o.kind == WdfKind::Request) {
        auto& st = o.request;
        std::optional<uint64_t> timer;
        {
            std::lock_guard lk(st->mu);
            // A request not in flight needs nothing more. One already ending still counts as
            // pending, since its phase changes only when the completion runs.
            if (st->phase != Phase::Pending) return;
            timer = std::exchange(st->timeout, std::nullopt);
            st->routine = nullptr;  // its completion must not reach a driver that let it go
        }
        K().Violate("freed-in-use", "a framework request deleted while it is pending");
        // Takes the transfer out of the queue as End does, but spawns no completion.
        Queue().Ended(st->pipe, st->handle);
        Queue().Drop(st->device, st.get());
        // The request's lock has been released by now; holding it here would turn round the order
        // a time-out uses, scheduler first and request second.
        if (timer) {
            std::lock_guard lk(K().Sched().Lock());
            K().Sched().CancelAt(*timer);
        }
    }
}

}  // namespace wdkstandin

NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES RequestAttributes, WDFIOTARGET IoTarget, WDFREQUEST* Request) {
    *Request = nullptr;
    K().Point();
    if (K().CurrentIrql() > sim::kernel::Irql::Dispatch) K().Violate("irql", "WdfRequestCreate above DISPATCH_LEVEL");
    if (RequestAttributes && RequestAttributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES)) return STATUS_INVALID_PARAMETER;
    WdfObject o;
    o.kind = WdfKind::Request;
    // The target is optional. Without one the request belongs to no adapter yet, and the send
    // takes the adapter from its own target.
    if (IoTarget) {
        auto* t = wdkstandin::FindWdf(IoTarget, WdfKind::IoTarget, "WdfRequestCreate");
        if (!t) return STATUS_INVALID_PARAMETER;
        o.adapter = t->adapter;
    }
    if (RequestAttributes && RequestAttributes->ParentObject) {
        if (!Host().wdfObjects.count(Raw(RequestAttributes->ParentObject))) return STATUS_INVALID_PARAMETER;
        o.parent = Raw(RequestAttributes->ParentObject);
    }
    // Comes after the parameter checks, so a simulated shortage is used up only by a call that
    // would otherwise succeed.
    if (K().AllocationFails("WdfRequestCreate")) return STATUS_INSUFFICIENT_RESOURCES;
    o.request = std::make_shared<RequestState>();
    o.request->target = Raw(IoTarget);
    const uintptr_t handle = wdkstandin::NewWdf(o);
    // The completion routine is given the request's handle, which is known only once the object is
    // registered.
    Host().wdfObjects[handle].request->handle = handle;
    *Request = As<WDFREQUEST>(handle);
    return STATUS_SUCCESS;
}

NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES Attributes, POOL_TYPE PoolType, ULONG PoolTag, size_t BufferSize,
                         WDFMEMORY* Memory, PVOID* Buffer) {
    *Memory = nullptr;
    if (Buffer) *Buffer = nullptr;
    K().Point();
    // Paged memory may be asked for only at passive level; other pool types are not held to that
    // here.
    if (PoolType == PagedPool) K().RequirePassive("WdfMemoryCreate (paged)");
    if (BufferSize == 0 || (Attributes && Attributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES)))
        return STATUS_INVALID_PARAMETER;
    WdfObject o;
    o.kind = WdfKind::Memory;
    if (Attributes && Attributes->ParentObject) {
        auto it = Host().wdfObjects.find(Raw(Attributes->ParentObject));
        if (it == Host().wdfObjects.end()) return STATUS_INVALID_PARAMETER;
        // Memory takes its adapter from the parent, so without a parent it has none.
        o.parent = it->first;
        o.adapter = it->second.adapter;
    }
    if (K().AllocationFails("WdfMemoryCreate")) return STATUS_INSUFFICIENT_RESOURCES;
    // A tag of 0 is replaced by the framework's, so that the pool still has an owner to show for
    // the block.
    o.buffer = K().PoolAllocate(PoolTag ? PoolTag : kFrameworkTag, BufferSize);
    if (!o.buffer) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(o.buffer, 0, BufferSize);
    o.bufferSize = BufferSize;
    // The same pointer that WdfMemoryGetBuffer gives; it is good until the memory object is
    // deleted.
    if (Buffer) *Buffer = o.buffer;
    *Memory = As<WDFMEMORY>(wdkstandin::NewWdf(o));
    return STATUS_SUCCESS;
}

PVOID WdfMemoryGetBuffer(WDFMEMORY Memory, size_t* BufferSize) {
    auto* m = wdkstandin::FindWdf(Memory, WdfKind::Memory, "WdfMemoryGetBuffer");
    // An unknown handle gives a size of 0 along with the null buffer, so the caller never reads an
    // unset size.
    if (BufferSize) *BufferSize = m ? m->bufferSize : 0;
    return m ? m->buffer : nullptr;
}

USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE UsbPipe) {
    if (!wdkstandin::FindWdf(UsbPipe, WdfKind::UsbPipe, "WdfUsbTargetPipeWdmGetPipeHandle")) return nullptr;
    // The value an URB must carry in PipeHandle; TransferOf builds it the same way to compare.
    return As<USBD_PIPE_HANDLE>(Raw(UsbPipe) | kPipeHandleMark);
}

// The memory holds the URB and not the data: the offset says where the URB starts, and the data is
// found through its TransferBuffer at the send.
NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE Pipe, WDFREQUEST Request, WDFMEMORY UrbMemory,
                                             PWDFMEMORY_OFFSET UrbMemoryOffset) {
    return Format(Pipe, Request, UrbMemory, UrbMemoryOffset, WdfUsbRequestTypePipeUrb,
                  "WdfUsbTargetPipeFormatRequestForUrb");
}

NTSTATUS WdfUsbTargetPipeFormatRequestForRead(WDFUSBPIPE Pipe, WDFREQUEST Request, WDFMEMORY ReadMemory,
                                              PWDFMEMORY_OFFSET ReadOffset) {
    return Format(Pipe, Request, ReadMemory, ReadOffset, WdfUsbRequestTypePipeRead,
                  "WdfUsbTargetPipeFormatRequestForRead");
}

NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE Pipe, WDFREQUEST Request, WDFMEMORY WriteMemory,
                                               PWDFMEMORY_OFFSET WriteOffset) {
    return Format(Pipe, Request, WriteMemory, WriteOffset, WdfUsbRequestTypePipeWrite,
                  "WdfUsbTargetPipeFormatRequestForWrite");
}

// Kept across formatting and reuse until it is set again. With a null routine the request
// completes without calling anyone.
VOID WdfRequestSetCompletionRoutine(WDFREQUEST Request, PFN_WDF_REQUEST_COMPLETION_ROUTINE CompletionRoutine,
                                    WDFCONTEXT CompletionContext) {
    RequestState* r = FindRequest(Request, "WdfRequestSetCompletionRoutine");
    if (!r) return;
    std::lock_guard lk(r->mu);
    r->routine = CompletionRoutine;
    r->context = CompletionContext;
}

// TRUE means that the outcome comes through the completion routine, even for a transfer that
// cannot be started. FALSE means that no completion follows; except for a request still in flight,
// WdfRequestGetStatus then gives the reason.
BOOLEAN WdfRequestSend(WDFREQUEST Request, WDFIOTARGET Target, PWDF_REQUEST_SEND_OPTIONS Options) {
    K().Point();
    if (K().CurrentIrql() > sim::kernel::Irql::Dispatch) K().Violate("irql", "WdfRequestSend above DISPATCH_LEVEL");
    WdfObject* object = nullptr;
    RequestState* r = FindRequest(Request, "WdfRequestSend", &object);
    if (!r) return FALSE;
    // A share of its own, so that the timer and the queue can hold the state beyond this call.
    std::shared_ptr<RequestState> st = object->request;
    sim::tsan::Release(st.get());  // the sender's past comes before the completion routine
    auto* target = wdkstandin::FindWdf(Target, WdfKind::IoTarget, "WdfRequestSend");
    bool failed = false;
    // Asked for here but used only after the state checks below, so misuse is reported even when
    // the send is due to fail.
    const NTSTATUS fault = wdkstandin::FaultStatus("WdfRequestSend", failed);
    uint64_t generation = 0;
    std::optional<uint64_t> due;
    uintptr_t pipe = 0;
    {
        std::lock_guard lk(st->mu);
        if (st->phase == Phase::Pending) {
            K().Violate("request-in-use", "WdfRequestSend of a request that is still pending");
            return FALSE;
        }
        if (st->phase != Phase::Formatted) {
            K().Violate("request-not-formatted", st->phase == Phase::Completed
                                                     ? "WdfRequestSend of a completed request not reused and formatted"
                                                     : "WdfRequestSend of a request never formatted");
            st->status = STATUS_INVALID_DEVICE_STATE;
            return FALSE;
        }
        if (!target || target->pipe != st->pipe) {
            if (target) K().Violate("bad-target", "WdfRequestSend to a target other than its pipe's");
            st->status = STATUS_INVALID_PARAMETER;
            return FALSE;
        }
        if (failed) {
            st->status = fault;
            return FALSE;
        }
        st->phase = Phase::Pending;
        st->status = STATUS_PENDING;
        st->noAnswer = false;
        st->completing = false;
        st->device = target->adapter;
        pipe = st->pipe;
        // Each accepted send gets a new number, by which late timers and answers of earlier sends
        // are told apart.
        generation = ++st->sends;
        if (Options && (Options->Flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) && Options->Timeout != 0) {
            // Negative: relative; positive: an absolute system time, taken here as relative to boot.
            const uint64_t ticks = static_cast<uint64_t>(Options->Timeout < 0 ? -Options->Timeout : Options->Timeout);
            const uint64_t now = K().NowMs();
            // Time-outs count 100 ns units, 10000 to the millisecond. A relative -25000 is 2.5 ms
            // and rounds up to 3, so it never fires early; an absolute time rounds down and is
            // never before now.
            due = Options->Timeout < 0 ? now + (ticks + 9999) / 10000 : std::max(now, ticks / 10000);
        }
    }
    if (due) {
        uint64_t timer = 0;
        {
            std::lock_guard lk(K().Sched().Lock());
            // Set with the request's lock free, because the callback runs under the scheduler's
            // lock and then takes the request's; holding them the other way round could deadlock.
            timer = K().Sched().At(*due, [st, generation] {
                // The framework cancels the request; the stack completes it as cancelled.
                {
                    std::lock_guard lk(st->mu);
                    // The request has been sent again since, and the newer send has a timer of its
                    // own.
                    if (st->sends != generation) return;
                    // Cleared first, so that End finds no timer and does not cancel the one that
                    // is running.
                    st->timeout.reset();
                }
                End(st, generation, {STATUS_IO_TIMEOUT, USBD_STATUS_CANCELED, 0}, true, Sched::Held);
            });
        }
        bool ended = false;
        {
            std::lock_guard lk(st->mu);
            // The send may have ended before its timer was stored, and End then had no timer to
            // cancel; it is cancelled below instead.
            ended = !st->AwaitsLocked(generation);
            if (!ended) st->timeout = timer;
        }
        if (ended) {
            // Ended meanwhile by another context (threads mode): the time-out has nothing to end.
            std::lock_guard lk(K().Sched().Lock());
            K().Sched().CancelAt(timer);
        }
    }
    // Comes after the timer is stored, so that an answer, however quick, finds it and cancels it.
    Queue().Submit(st->device, pipe, st->handle, st, generation);
    return TRUE;
}

NTSTATUS WdfRequestGetStatus(WDFREQUEST Request) {
    RequestState* r = FindRequest(Request, "WdfRequestGetStatus");
    if (!r) return STATUS_INVALID_PARAMETER;
    std::lock_guard lk(r->mu);
    // Pending from the send until an answer claims it, so the final status can be read shortly
    // before the completion routine runs.
    return r->status;
}

VOID WdfRequestGetCompletionParams(WDFREQUEST Request, PWDF_REQUEST_COMPLETION_PARAMS Params) {
    RequestState* r = FindRequest(Request, "WdfRequestGetCompletionParams");
    if (!r || !Params) return;
    std::lock_guard lk(r->mu);
    *Params = r->params;
}

// TRUE means that this call ended the request, not that it is finished: the completion routine
// still runs later, with STATUS_CANCELLED, and the request must be kept until then.
BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST Request) {
    K().Point();
    WdfObject* object = nullptr;
    if (!FindRequest(Request, "WdfRequestCancelSentRequest", &object)) return FALSE;
    return Cancel(object->request, STATUS_CANCELLED) ? TRUE : FALSE;
}

NTSTATUS WdfRequestReuse(WDFREQUEST Request, PWDF_REQUEST_REUSE_PARAMS ReuseParams) {
    K().Point();
    RequestState* r = FindRequest(Request, "WdfRequestReuse");
    if (!r || !ReuseParams || ReuseParams->Size != sizeof(WDF_REQUEST_REUSE_PARAMS)) return STATUS_INVALID_PARAMETER;
    std::lock_guard lk(r->mu);
    // A request that was never sent may be reused too; only one in flight is refused.
    if (r->phase == Phase::Pending) {
        K().Violate("request-in-use", "WdfRequestReuse of a request that is still pending");
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Must be formatted again before the next send. The send count is left as it is, so timers and
    // answers of earlier sends still do not match.
    r->phase = Phase::Fresh;
    r->status = ReuseParams->Status;
    r->pipe = 0;
    r->memory = 0;
    r->usbType = WdfUsbRequestTypeInvalid;
    return STATUS_SUCCESS;
}
