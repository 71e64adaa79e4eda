// Framework requests and memory for the USB pipes of the adapter's controller model: requests the
// driver creates once and reuses, URB and buffer formatting, the asynchronous send with its
// time-out, cancel and pipe abort. Completions run as completion contexts of the simulated kernel
// at dispatch level, never inside the call that sent the request.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/wdk/standin.h"
#include "sim/Machine.h"
#include "sim/kernel/Pool.h"

using wdkstandin::Host;
using wdkstandin::K;
using wdkstandin::RequestState;
using wdkstandin::WdfKind;
using wdkstandin::WdfObject;
using Phase = RequestState::Phase;

namespace {

constexpr uint32_t kFrameworkTag = 0x72447846;  // "FxDr", the framework's own tag
constexpr uintptr_t kPipeHandleMark = 0x8;      // a USBD pipe handle is its pipe's handle with this bit

template <typename Handle>
Handle As(uintptr_t h) {
    return reinterpret_cast<Handle>(h);
}
uintptr_t Raw(const void* h) { return reinterpret_cast<uintptr_t>(h); }

// How the device answered one transfer.
struct Answer {
    NTSTATUS status = STATUS_SUCCESS;
    USBD_STATUS usbd = USBD_STATUS_SUCCESS;
    size_t bytes = 0;
};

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
    return {STATUS_IO_TIMEOUT, USBD_STATUS_CANCELED, 0};
}

void RunCompletion(std::shared_ptr<RequestState> st);

// With the scheduler's lock held: the request ends with the answer, in a completion context of
// its own. A request no longer pending (or already ending) is left alone.
void CompleteLocked(const std::shared_ptr<RequestState>& st, uint64_t generation, const Answer& a) {
    if (st->phase != Phase::Pending || st->completing || st->sends != generation) return;
    st->completing = true;
    if (st->timeout) K().Sched().CancelAt(*st->timeout);
    st->timeout.reset();
    st->status = a.status;
    st->usbParams = WDF_USB_REQUEST_COMPLETION_PARAMS{};
    st->usbParams.UsbdStatus = a.usbd;
    st->usbParams.Type = st->usbType;
    WDF_REQUEST_COMPLETION_PARAMS& p = st->params;
    p = WDF_REQUEST_COMPLETION_PARAMS{};
    p.Size = sizeof p;
    p.Type = WdfRequestTypeUsb;
    p.IoStatus.Status = a.status;
    p.IoStatus.Information = a.bytes;
    p.Parameters.Usb.Completion = &st->usbParams;
    if (st->usbType == WdfUsbRequestTypePipeUrb) {
        st->usbParams.Parameters.PipeUrb.Buffer = As<WDFMEMORY>(st->memory);
    } else {
        auto& rw = st->usbType == WdfUsbRequestTypePipeRead ? st->usbParams.Parameters.PipeRead
                                                            : st->usbParams.Parameters.PipeWrite;
        rw.Buffer = As<WDFMEMORY>(st->memory);
        rw.Length = a.bytes;
        rw.Offset = st->offset;
    }
    char name[48];
    std::snprintf(name, sizeof name, "USB completion %lx", static_cast<unsigned long>(st->handle & 0xFFFF));
    K().Sched().SpawnLocked(
        name, sim::kernel::ContextKind::Completion, sim::kernel::Irql::Dispatch, [st, bytes = a.bytes] {
            // The stack writes the URB's outcome before the request completes.
            if (st->usbType == WdfUsbRequestTypePipeUrb) {
                auto* m = wdkstandin::FindWdf(As<void*>(st->memory), WdfKind::Memory, "a USB completion");
                if (m && st->offset + sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) <= m->bufferSize) {
                    auto* urb =
                        reinterpret_cast<_URB_BULK_OR_INTERRUPT_TRANSFER*>(static_cast<char*>(m->buffer) + st->offset);
                    urb->Hdr.Status = st->usbParams.UsbdStatus;
                    urb->TransferBufferLength = static_cast<ULONG>(bytes);
                }
            }
            RunCompletion(st);
        });
}

void Complete(const std::shared_ptr<RequestState>& st, uint64_t generation, const Answer& a) {
    std::lock_guard lk(K().Sched().Lock());
    CompleteLocked(st, generation, a);
}

void RunCompletion(std::shared_ptr<RequestState> st) {
    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine = nullptr;
    WDFCONTEXT context = nullptr;
    WDF_REQUEST_COMPLETION_PARAMS* params = nullptr;
    {
        std::lock_guard lk(K().Sched().Lock());
        st->phase = Phase::Completed;
        st->completing = false;
        routine = st->routine;
        context = st->context;
        params = &st->params;
    }
    if (routine) routine(As<WDFREQUEST>(st->handle), As<WDFIOTARGET>(st->target), params, context);
}

// Where a formatted request's data is: the URB's transfer buffer, or the read or write buffer.
struct Transfer {
    uint8_t* data = nullptr;
    size_t length = 0;
    bool in = false;
    bool valid = false;
};

Transfer TransferOf(const RequestState& st, const WdfObject& pipe) {
    Transfer t;
    auto* m = wdkstandin::FindWdf(As<void*>(st.memory), WdfKind::Memory, "WdfRequestSend");
    if (!m || st.offset > m->bufferSize) return t;
    auto* base = static_cast<uint8_t*>(m->buffer) + st.offset;
    if (st.usbType == WdfUsbRequestTypePipeUrb) {
        if (m->bufferSize - st.offset < sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)) return t;
        auto* urb = reinterpret_cast<_URB_BULK_OR_INTERRUPT_TRANSFER*>(base);
        const bool pipeIn = (pipe.endpoint & 0x80) != 0;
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
        t.length = st.length ? st.length : m->bufferSize - st.offset;
        if (st.offset + t.length > m->bufferSize) return t;
        t.in = st.usbType == WdfUsbRequestTypePipeRead;
    }
    t.valid = true;
    return t;
}

void QueueInService(size_t adapter);

// Held while IN requests are handed to the devices, so that contexts running at once (threads
// mode) cannot overtake requests sent before theirs.
std::recursive_mutex gInOrderMu;

// Hands a pending request to the device; a transfer on an IN pipe the device has nothing for
// waits among the adapter's waiting requests.
void Serve(const std::shared_ptr<RequestState>& st, uint64_t generation) {
    auto* pipe = wdkstandin::FindWdf(As<void*>(st->pipe), WdfKind::UsbPipe, "WdfRequestSend");
    if (!pipe) {
        Complete(st, generation, {STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE, 0});
        return;
    }
    const Transfer t = TransferOf(*st, *pipe);
    if (!t.valid) {
        Complete(st, generation, {STATUS_INVALID_PARAMETER, USBD_STATUS_DEV_NOT_RESPONDING, 0});
        return;
    }
    sim::QenDevice* m = wdkstandin::AdapterModel(pipe->adapter);
    if (!m) {
        Complete(st, generation, {STATUS_NO_SUCH_DEVICE, USBD_STATUS_DEVICE_GONE, 0});
        return;
    }
    if (!t.in && K().Fails("usb:hold-out")) {
        // Held before the device sees it, until the test lets it go (ReleaseHeldTransfers).
        std::lock_guard lk(K().Sched().Lock());
        if (st->phase == Phase::Pending && st->sends == generation) Host().heldOut.emplace_back(st, generation);
        return;
    }
    std::unique_lock<std::recursive_mutex> inOrder(gInOrderMu, std::defer_lock);
    if (t.in) {
        inOrder.lock();
        // A pipe serves its IN requests in the order they were sent: behind one that waits, a new
        // request waits too.
        std::lock_guard lk(K().Sched().Lock());
        for (const auto& w : Host().waitingIn) {
            if (w->pipe != st->pipe) continue;
            if (st->phase == Phase::Pending && st->sends == generation) Host().waitingIn.push_back(st);
            return;
        }
    }
    std::optional<sim::UsbResult> r;
    {
        std::lock_guard lk(wdkstandin::ModelMutex());
        if (!t.in) {
            r = m->BulkOut(std::span<const uint8_t>(t.data, t.length));
        } else {
            const std::span<uint8_t> buffer(t.data, t.length);
            r = pipe->endpointType == 3 ? m->InterruptIn(buffer) : m->BulkIn(buffer);
        }
        if (!r) {
            const size_t adapter = pipe->adapter;
            m->onInReady = [adapter] {
                if (sim::kernel::HasCurrent()) QueueInService(adapter);
            };
        }
    }
    std::lock_guard lk(K().Sched().Lock());
    if (st->phase != Phase::Pending || st->sends != generation) return;
    if (!r) {
        Host().waitingIn.push_back(st);
        return;
    }
    if (r->status == sim::UsbStatus::Timeout) {
        st->noAnswer = true;  // ends only by its time-out, a cancel or an abort
        return;
    }
    CompleteLocked(st, generation, FromModel(*r));
}

// The waiting requests of the adapter, each offered to the device again in the order sent.
void ServeWaiting(size_t adapter) {
    std::lock_guard inOrder(gInOrderMu);
    std::vector<std::pair<std::shared_ptr<RequestState>, uint64_t>> offer;
    {
        std::lock_guard lk(K().Sched().Lock());
        auto& queued = Host().inServiceQueued;
        if (adapter < queued.size()) queued[adapter] = false;
        auto& waiting = Host().waitingIn;
        auto& objects = Host().wdfObjects;
        for (auto it = waiting.begin(); it != waiting.end();) {
            const auto pipe = objects.find((*it)->pipe);
            if (pipe != objects.end() && pipe->second.adapter != adapter) {
                ++it;
                continue;
            }
            offer.emplace_back(*it, (*it)->sends);
            it = waiting.erase(it);
        }
    }
    for (auto& [st, generation] : offer) Serve(st, generation);
}

void QueueInService(size_t adapter) {
    std::lock_guard lk(K().Sched().Lock());
    auto& queued = Host().inServiceQueued;
    if (adapter >= queued.size()) queued.resize(adapter + 1);
    if (queued[adapter]) return;
    queued[adapter] = true;
    K().Sched().SpawnLocked("USB IN service", sim::kernel::ContextKind::Completion, sim::kernel::Irql::Dispatch,
                            [adapter] { ServeWaiting(adapter); });
}

void DropWaitingLocked(const std::shared_ptr<RequestState>& st) {
    auto& waiting = Host().waitingIn;
    for (auto it = waiting.begin(); it != waiting.end(); ++it)
        if (*it == st) {
            waiting.erase(it);
            break;
        }
    auto& held = Host().heldOut;
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it->first == st) {
            held.erase(it);
            break;
        }
}

// Ends a pending request as the cancel of a time-out, a cancel or an abort does.
bool CancelLocked(const std::shared_ptr<RequestState>& st, NTSTATUS status) {
    if (st->phase != Phase::Pending || st->completing) return false;
    DropWaitingLocked(st);
    CompleteLocked(st, st->sends, {status, USBD_STATUS_CANCELED, 0});
    return true;
}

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
    const NTSTATUS st = wdkstandin::FaultStatus(call, failed);
    if (failed) return st;
    auto* pipe = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, call);
    WdfObject* object = nullptr;
    RequestState* r = FindRequest(Request, call, &object);
    auto* memory = wdkstandin::FindWdf(Memory, WdfKind::Memory, call);
    if (!pipe || !r || !memory) return STATUS_INVALID_PARAMETER;
    const bool in = (pipe->endpoint & 0x80) != 0;
    if ((type == WdfUsbRequestTypePipeRead && !in) || (type == WdfUsbRequestTypePipeWrite && in))
        return STATUS_INVALID_DEVICE_REQUEST;
    const size_t offset = Offset ? Offset->BufferOffset : 0;
    const size_t length = Offset ? Offset->BufferLength : 0;
    if (offset > memory->bufferSize || length > memory->bufferSize - offset) return STATUS_INVALID_PARAMETER;
    std::lock_guard lk(K().Sched().Lock());
    if (r->phase == Phase::Pending) {
        K().Violate("request-in-use", std::string(call) + " of a request that is still pending");
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (r->phase == Phase::Completed) {
        K().Violate("request-not-reused",
                    std::string(call) + " of a completed request not returned by WdfRequestReuse");
        return STATUS_INVALID_DEVICE_STATE;
    }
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

void AbortPipeRequests(uintptr_t pipe) {
    std::lock_guard lk(K().Sched().Lock());
    for (auto& [h, o] : Host().wdfObjects)
        if (o.kind == WdfKind::Request && o.request->pipe == pipe) CancelLocked(o.request, STATUS_CANCELLED);
}

size_t ReleaseHeldTransfers() {
    std::deque<std::pair<std::shared_ptr<RequestState>, uint64_t>> held;
    {
        std::lock_guard lk(K().Sched().Lock());
        held.swap(Host().heldOut);
    }
    for (auto& [st, generation] : held) Serve(st, generation);
    return held.size();
}

void ObjectDeleted(WdfObject& o) {
    if (o.kind == WdfKind::Memory && o.buffer) {
        K().Free(o.buffer);
        o.buffer = nullptr;
    }
    if (o.kind == WdfKind::Request) {
        std::lock_guard lk(K().Sched().Lock());
        auto& st = o.request;
        if (st->phase == Phase::Pending) {
            K().Violate("freed-in-use", "a framework request deleted while it is pending");
            DropWaitingLocked(st);
            if (st->timeout) K().Sched().CancelAt(*st->timeout);
            st->timeout.reset();
            st->routine = nullptr;  // its completion must not reach a driver that let it go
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
    if (IoTarget) {
        auto* t = wdkstandin::FindWdf(IoTarget, WdfKind::IoTarget, "WdfRequestCreate");
        if (!t) return STATUS_INVALID_PARAMETER;
        o.adapter = t->adapter;
    }
    if (RequestAttributes && RequestAttributes->ParentObject) {
        if (!Host().wdfObjects.count(Raw(RequestAttributes->ParentObject))) return STATUS_INVALID_PARAMETER;
        o.parent = Raw(RequestAttributes->ParentObject);
    }
    if (K().AllocationFails("WdfRequestCreate")) return STATUS_INSUFFICIENT_RESOURCES;
    o.request = std::make_shared<RequestState>();
    o.request->target = Raw(IoTarget);
    const uintptr_t handle = wdkstandin::NewWdf(o);
    Host().wdfObjects[handle].request->handle = handle;
    *Request = As<WDFREQUEST>(handle);
    return STATUS_SUCCESS;
}

NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES Attributes, POOL_TYPE PoolType, ULONG PoolTag, size_t BufferSize,
                         WDFMEMORY* Memory, PVOID* Buffer) {
    *Memory = nullptr;
    if (Buffer) *Buffer = nullptr;
    K().Point();
    if (PoolType == PagedPool) K().RequirePassive("WdfMemoryCreate (paged)");
    if (BufferSize == 0 || (Attributes && Attributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES)))
        return STATUS_INVALID_PARAMETER;
    WdfObject o;
    o.kind = WdfKind::Memory;
    if (Attributes && Attributes->ParentObject) {
        auto it = Host().wdfObjects.find(Raw(Attributes->ParentObject));
        if (it == Host().wdfObjects.end()) return STATUS_INVALID_PARAMETER;
        o.parent = it->first;
        o.adapter = it->second.adapter;
    }
    if (K().AllocationFails("WdfMemoryCreate")) return STATUS_INSUFFICIENT_RESOURCES;
    o.buffer = K().PoolAllocate(PoolTag ? PoolTag : kFrameworkTag, BufferSize);
    if (!o.buffer) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(o.buffer, 0, BufferSize);
    o.bufferSize = BufferSize;
    if (Buffer) *Buffer = o.buffer;
    *Memory = As<WDFMEMORY>(wdkstandin::NewWdf(o));
    return STATUS_SUCCESS;
}

PVOID WdfMemoryGetBuffer(WDFMEMORY Memory, size_t* BufferSize) {
    auto* m = wdkstandin::FindWdf(Memory, WdfKind::Memory, "WdfMemoryGetBuffer");
    if (BufferSize) *BufferSize = m ? m->bufferSize : 0;
    return m ? m->buffer : nullptr;
}

USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE UsbPipe) {
    if (!wdkstandin::FindWdf(UsbPipe, WdfKind::UsbPipe, "WdfUsbTargetPipeWdmGetPipeHandle")) return nullptr;
    return As<USBD_PIPE_HANDLE>(Raw(UsbPipe) | kPipeHandleMark);
}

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

VOID WdfRequestSetCompletionRoutine(WDFREQUEST Request, PFN_WDF_REQUEST_COMPLETION_ROUTINE CompletionRoutine,
                                    WDFCONTEXT CompletionContext) {
    RequestState* r = FindRequest(Request, "WdfRequestSetCompletionRoutine");
    if (!r) return;
    std::lock_guard lk(K().Sched().Lock());
    r->routine = CompletionRoutine;
    r->context = CompletionContext;
}

BOOLEAN WdfRequestSend(WDFREQUEST Request, WDFIOTARGET Target, PWDF_REQUEST_SEND_OPTIONS Options) {
    K().Point();
    if (K().CurrentIrql() > sim::kernel::Irql::Dispatch) K().Violate("irql", "WdfRequestSend above DISPATCH_LEVEL");
    WdfObject* object = nullptr;
    RequestState* r = FindRequest(Request, "WdfRequestSend", &object);
    if (!r) return FALSE;
    std::shared_ptr<RequestState> st = object->request;
    auto* target = wdkstandin::FindWdf(Target, WdfKind::IoTarget, "WdfRequestSend");
    bool failed = false;
    const NTSTATUS fault = wdkstandin::FaultStatus("WdfRequestSend", failed);
    uint64_t generation = 0;
    {
        std::lock_guard lk(K().Sched().Lock());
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
        generation = ++st->sends;
        if (Options && (Options->Flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) && Options->Timeout != 0) {
            // Negative: relative; positive: an absolute system time, taken here as relative to boot.
            const uint64_t ticks = static_cast<uint64_t>(Options->Timeout < 0 ? -Options->Timeout : Options->Timeout);
            const uint64_t now = K().NowMs();
            const uint64_t due = Options->Timeout < 0 ? now + (ticks + 9999) / 10000 : std::max(now, ticks / 10000);
            st->timeout = K().Sched().At(due, [st, generation] {
                st->timeout.reset();
                // The framework cancels the request; the stack completes it as cancelled.
                if (st->phase == Phase::Pending && st->sends == generation && !st->completing) {
                    DropWaitingLocked(st);
                    CompleteLocked(st, generation, {STATUS_IO_TIMEOUT, USBD_STATUS_CANCELED, 0});
                }
            });
        }
    }
    Serve(st, generation);
    return TRUE;
}

NTSTATUS WdfRequestGetStatus(WDFREQUEST Request) {
    RequestState* r = FindRequest(Request, "WdfRequestGetStatus");
    if (!r) return STATUS_INVALID_PARAMETER;
    std::lock_guard lk(K().Sched().Lock());
    return r->status;
}

VOID WdfRequestGetCompletionParams(WDFREQUEST Request, PWDF_REQUEST_COMPLETION_PARAMS Params) {
    RequestState* r = FindRequest(Request, "WdfRequestGetCompletionParams");
    if (!r || !Params) return;
    std::lock_guard lk(K().Sched().Lock());
    *Params = r->params;
}

BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST Request) {
    K().Point();
    WdfObject* object = nullptr;
    if (!FindRequest(Request, "WdfRequestCancelSentRequest", &object)) return FALSE;
    std::lock_guard lk(K().Sched().Lock());
    return CancelLocked(object->request, STATUS_CANCELLED) ? TRUE : FALSE;
}

NTSTATUS WdfRequestReuse(WDFREQUEST Request, PWDF_REQUEST_REUSE_PARAMS ReuseParams) {
    K().Point();
    RequestState* r = FindRequest(Request, "WdfRequestReuse");
    if (!r || !ReuseParams || ReuseParams->Size != sizeof(WDF_REQUEST_REUSE_PARAMS)) return STATUS_INVALID_PARAMETER;
    std::lock_guard lk(K().Sched().Lock());
    if (r->phase == Phase::Pending) {
        K().Violate("request-in-use", "WdfRequestReuse of a request that is still pending");
        return STATUS_INVALID_DEVICE_STATE;
    }
    r->phase = Phase::Fresh;
    r->status = ReuseParams->Status;
    r->pipe = 0;
    r->memory = 0;
    r->usbType = WdfUsbRequestTypeInvalid;
    return STATUS_SUCCESS;
}
