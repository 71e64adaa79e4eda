// KMDF USB over the machine's topology: the miniport device, the USB target of the adapter's
// USB function, its configuration and pipes, synchronous control transfers with their
// time-out, pipe and port resets, and the port status.
#include <mutex>

#include "platform/wdk/standin.h"
#include "sim/Machine.h"

using wdkstandin::As;
using wdkstandin::Host;
using wdkstandin::K;
using wdkstandin::WdfKind;
using wdkstandin::WdfObject;

namespace {

// The reference binds to the one mutex inside ModelMutex, so this code and every other caller of
// that function lock the same object. Calls into the device model and writes to the transcript are
// made under it, but looking the model up and waiting in NoAnswer are not.
sim::tsan::HiddenMutex& gModelMu = wdkstandin::ModelMutex();

const char* KindName(WdfKind k) {
    switch (k) {
        case WdfKind::Device:
            return "WDFDEVICE";
        case WdfKind::UsbDevice:
            return "WDFUSBDEVICE";
        case WdfKind::UsbInterface:
            return "WDFUSBINTERFACE";
        case WdfKind::UsbPipe:
            return "WDFUSBPIPE";
        case WdfKind::IoTarget:
            return "WDFIOTARGET";
        case WdfKind::Request:
            return "WDFREQUEST";
        case WdfKind::Memory:
            return "WDFMEMORY";
    }
    return "?";
}

// Stall, and any value outside the enumeration, falls through to STATUS_UNSUCCESSFUL. The switch
// has no default label, so a compiler that checks enum switches can point out a status added
// later.
NTSTATUS StatusOf(const sim::UsbResult& r) {
    switch (r.status) {
        case sim::UsbStatus::Ok:
            return STATUS_SUCCESS;
        case sim::UsbStatus::Gone:
            return STATUS_DEVICE_NOT_CONNECTED;
        case sim::UsbStatus::Timeout:
            return STATUS_IO_TIMEOUT;
        case sim::UsbStatus::Stall:
            break;
    }
    return STATUS_UNSUCCESSFUL;
}

// The time a request may take: its relative time-out in ms; 0 when it has none.
uint64_t TimeoutMs(const WDF_REQUEST_SEND_OPTIONS* o) {
    // Time-outs count in units of 100 ns and a negative value is relative, so -5000000 gives 500
    // ms. Zero and absolute (positive) times count as no time-out, as does a missing flag.
    if (!o || !(o->Flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) || o->Timeout >= 0) return 0;
    return static_cast<uint64_t>(-o->Timeout) / 10000;
}

// A device that does not answer: the request ends when its time-out runs out, on the clock.
NTSTATUS NoAnswer(const WDF_REQUEST_SEND_OPTIONS* o, const char* call) {
    const uint64_t ms = TimeoutMs(o);
    // A wait that could never end is recorded as a broken rule, and the caller still gets a
    // time-out status instead of hanging the run.
    if (ms == 0) {
        K().Violate("endless-wait", std::string(call) + " without a time-out to a device that never answers");
        return STATUS_IO_TIMEOUT;
    }
    // The factor 1000 turns milliseconds into microseconds: a time-out of 500 ms sleeps 500000.
    // The argument has 32 bits, which holds time-outs up to 4294967 ms.
    K().Sleep(static_cast<uint32_t>(ms * 1000));
    return STATUS_IO_TIMEOUT;
}

// Works from any kind of object, because each one carries the index of its adapter. The result can
// be null, and callers test for that before they touch the model.
sim::UsbFunction* ModelOf(const WdfObject& o) { return wdkstandin::AdapterFunction(o.adapter); }

// The model writes the same transcript as it serves transfers: under the model lock.
void Note(const WdfObject& o, const std::string& what) {
    // The lock is taken here, so callers call this only after their own locked block has ended.
    std::lock_guard lk(gModelMu);
    if (auto* m = ModelOf(o)) K().GetMachine().transcript.Add("qen " + m->Id() + " " + what);
}

}  // namespace

namespace wdkstandin {

// The mutex is built on the first call, so an initialiser that runs before main, such as that of
// gModelMu, gets a finished object whatever the order of the source files.
sim::tsan::HiddenMutex& ModelMutex() {
    static sim::tsan::HiddenMutex mu;
    return mu;
}

// A handle is only a key into wdfObjects and is never dereferenced, so a stale one can be looked
// up without harm and reported. The kind has to match too: a live pipe handle passed as a device
// is a violation as well. The pointer returned leads into the map and dies with the entry.
WdfObject* FindWdf(const void* handle, WdfKind kind, const char* call) {
    auto& objs = Host().wdfObjects;
    auto it = objs.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objs.end() || it->second.kind != kind) {
        K().Violate("use-after-free", std::string(call) + " with a handle that is no live " + KindName(kind));
        return nullptr;
    }
    return &it->second;
}

uintptr_t NewWdf(WdfObject object) {
    auto& h = Host();
    // The counter is raised first and the new value is the handle: from 0x1000 the next two are
    // 0x1040 and 0x1080. It is not wound back on deletion, so an old handle does not come to name
    // a newer object.
    const uintptr_t handle = h.nextWdfHandle += 0x40;
    // The new handle is entered in its parent's list, which is what WdfObjectDelete follows. An
    // object whose parent is not in the map becomes a root.
    if (auto parent = h.wdfObjects.find(object.parent); parent != h.wdfObjects.end())
        parent->second.children.push_back(handle);
    h.wdfObjects[handle] = std::move(object);
    return handle;
}

}  // namespace wdkstandin

NTSTATUS WdfDeviceMiniportCreate(WDFDRIVER Driver, PWDF_OBJECT_ATTRIBUTES, PDEVICE_OBJECT DeviceObject,
                                 PDEVICE_OBJECT AttachedDeviceObject, PDEVICE_OBJECT Pdo, WDFDEVICE* Device) {
    *Device = nullptr;
    K().RequirePassive("WdfDeviceMiniportCreate");
    bool failed = false;
    // The flag, not the status, decides whether the call ends here. That happens before an object
    // is made, so there is nothing to undo.
    const NTSTATUS st = wdkstandin::FaultStatus("WdfDeviceMiniportCreate", failed);
    if (failed) return st;
    auto& h = Host();
    if (!h.wdfDriver || Driver != WdfGetDriver()) return STATUS_INVALID_PARAMETER;
    for (size_t i = 0; i < h.adapters.size(); ++i) {
        const auto& a = h.adapters[i];
        // All three device objects must belong to the same adapter; a mix from two adapters
        // matches none and ends in STATUS_INVALID_PARAMETER.
        if (a.pdo.get() != Pdo || a.fdo.get() != DeviceObject || a.next.get() != AttachedDeviceObject) continue;
        WdfObject o;
        o.kind = WdfKind::Device;
        // The index into adapters is what ModelOf uses later. Objects made below this device copy
        // it, so none has to climb back to the device to find its model.
        o.adapter = i;
        *Device = As<WDFDEVICE>(wdkstandin::NewWdf(o));
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER;
}

VOID WdfObjectDelete(WDFOBJECT Object) {
    K().Point();
    auto& objs = Host().wdfObjects;
    const auto handle = reinterpret_cast<uintptr_t>(Object);
    if (!objs.count(handle)) {
        K().Violate("use-after-free", "WdfObjectDelete of an object that does not exist");
        return;
    }
    // Found through their parents: a machine of many adapters costs no more an object deleted.
    std::vector<uintptr_t> doomed{handle};
    // The list grows while it is walked, hence the index instead of iterators. A USB device with
    // one interface and two pipes gives the order device, interface, pipe, pipe: parents stand
    // before their children.
    for (size_t i = 0; i < doomed.size(); ++i) {
        const auto& children = objs.at(doomed[i]).children;
        doomed.insert(doomed.end(), children.begin(), children.end());
    }
    // The handle must leave the parent's list, because other functions walk children with
    // wdfObjects.at, which throws for an entry that no longer exists.
    if (auto parent = objs.find(objs.at(handle).parent); parent != objs.end())
        std::erase(parent->second.children, handle);
    for (uintptr_t h : doomed) {
        auto it = objs.find(h);
        // Each handle is looked up again, and one already gone is passed over. ObjectDeleted runs
        // while the entry still exists, since it is handed a reference to it.
        if (it == objs.end()) continue;
        wdkstandin::ObjectDeleted(h, it->second);
        objs.erase(it);
    }
}

WDFIOTARGET WdfDeviceGetIoTarget(WDFDEVICE Device) {
    K().Point();
    auto* d = wdkstandin::FindWdf(Device, WdfKind::Device, "WdfDeviceGetIoTarget");
    if (!d) return nullptr;
    const auto parent = reinterpret_cast<uintptr_t>(Device);
    // The target is made on the first call and kept as a child, so later calls return the same
    // handle and deleting the device deletes it too.
    for (uintptr_t h : d->children)
        if (Host().wdfObjects.at(h).kind == WdfKind::IoTarget) return As<WDFIOTARGET>(h);
    WdfObject t;
    t.kind = WdfKind::IoTarget;
    t.parent = parent;
    t.adapter = d->adapter;
    return As<WDFIOTARGET>(wdkstandin::NewWdf(t));
}

NTSTATUS WdfIoTargetSendInternalIoctlOthersSynchronously(WDFIOTARGET IoTarget, WDFREQUEST, ULONG IoctlCode,
                                                         PWDF_MEMORY_DESCRIPTOR OtherArg1, PWDF_MEMORY_DESCRIPTOR,
                                                         PWDF_MEMORY_DESCRIPTOR, PWDF_REQUEST_SEND_OPTIONS,
                                                         PULONG_PTR BytesReturned) {
    if (BytesReturned) *BytesReturned = 0;
    K().RequirePassive("WdfIoTargetSendInternalIoctlOthersSynchronously");
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("WdfIoTargetSendInternalIoctlOthersSynchronously", failed);
    if (failed) return st;
    auto* t = wdkstandin::FindWdf(IoTarget, WdfKind::IoTarget, "WdfIoTargetSendInternalIoctlOthersSynchronously");
    // A target that WdfUsbTargetPipeGetIoTarget made has its pipe field set; the port status is
    // answered only on the target of the device itself.
    if (!t || t->pipe != 0) return STATUS_INVALID_PARAMETER;
    if (IoctlCode != IOCTL_INTERNAL_USB_GET_PORT_STATUS) return STATUS_INVALID_DEVICE_REQUEST;
    // The status is a 32-bit word, so only a plain buffer descriptor with room for four bytes is
    // accepted.
    if (!OtherArg1 || OtherArg1->Type != WdfMemoryDescriptorTypeBuffer || OtherArg1->u.BufferType.Length < 4)
        return STATUS_INVALID_PARAMETER;
    sim::UsbFunction* m = ModelOf(*t);
    ULONG word = 0;
    {
        std::lock_guard lk(gModelMu);
        // Without a model the word stays 0, with neither the connected nor the enabled bit set,
        // and the request still succeeds.
        if (m) word = m->PortStatus();
    }
    __builtin_memcpy(OtherArg1->u.BufferType.Buffer, &word, 4);
    Note(*t, "port-status " + std::to_string(word));
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE Device, PWDF_OBJECT_ATTRIBUTES, WDFUSBDEVICE* UsbDevice) {
    *UsbDevice = nullptr;
    K().RequirePassive("WdfUsbTargetDeviceCreate");
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("WdfUsbTargetDeviceCreate", failed);
    if (failed) return st;
    auto* d = wdkstandin::FindWdf(Device, WdfKind::Device, "WdfUsbTargetDeviceCreate");
    if (!d) return STATUS_INVALID_PARAMETER;
    sim::UsbFunction* m = ModelOf(*d);
    {
        std::lock_guard lk(gModelMu);
        // A target can be created only while the function is on the bus; the presence check is
        // made under the model lock.
        if (!m || !m->OnBus()) return STATUS_DEVICE_NOT_CONNECTED;
    }
    WdfObject u;
    u.kind = WdfKind::UsbDevice;
    u.parent = reinterpret_cast<uintptr_t>(Device);
    u.adapter = d->adapter;
    *UsbDevice = As<WDFUSBDEVICE>(wdkstandin::NewWdf(u));
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE UsbDevice, PWDF_OBJECT_ATTRIBUTES,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params) {
    K().RequirePassive("WdfUsbTargetDeviceSelectConfig");
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("WdfUsbTargetDeviceSelectConfig", failed);
    if (failed) return st;
    auto* u = wdkstandin::FindWdf(UsbDevice, WdfKind::UsbDevice, "WdfUsbTargetDeviceSelectConfig");
    if (!u || !Params || Params->Size != sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS)) return STATUS_INVALID_PARAMETER;
    // Taken from the entry now, so the interface and pipes built further down do not depend on the
    // pointer u after the deletions and insertions between.
    const size_t adapter = u->adapter;
    sim::UsbFunction* m = ModelOf(*u);
    if (!m) return STATUS_DEVICE_NOT_CONNECTED;
    const auto self = reinterpret_cast<uintptr_t>(UsbDevice);
    // Interfaces and pipes of an earlier selection go with it.
    std::vector<WDFOBJECT> old;
    // The handles are gathered first and deleted afterwards, because WdfObjectDelete removes each
    // one from the very children list this loop walks.
    for (uintptr_t h : u->children)
        if (Host().wdfObjects.at(h).kind == WdfKind::UsbInterface) old.push_back(As<WDFOBJECT>(h));
    for (auto* o : old) WdfObjectDelete(o);

    // The earlier selection is already deleted at this point. A failure from here on leaves the
    // USB device with no interface, and the driver has to select again before it can use pipes.
    const bool deconfig = Params->Type == WdfUsbTargetDeviceSelectConfigTypeDeconfig;
    if (!deconfig && Params->Type != WdfUsbTargetDeviceSelectConfigTypeSingleInterface) return STATUS_INVALID_PARAMETER;
    std::vector<uint8_t> descriptor;
    sim::UsbResult r;
    {
        std::lock_guard lk(gModelMu);
        descriptor = m->ConfigurationDescriptor();
        // This is the standard SET_CONFIGURATION request, number 9. Its value is the
        // configuration's own number, byte 5 of the configuration descriptor, or 0 to leave the
        // device unconfigured.
        const uint8_t setup[8] = {0x00, 9, static_cast<uint8_t>(deconfig ? 0 : descriptor.at(5)), 0, 0, 0, 0, 0};
        r = m->Control(setup, {});
    }
    // A time-out is passed on at once here: this call takes no send options, so there is no time
    // to wait out.
    if (!r.ok()) return StatusOf(r);
    if (deconfig) return STATUS_SUCCESS;

    WdfObject itf;
    itf.kind = WdfKind::UsbInterface;
    itf.parent = self;
    itf.adapter = adapter;
    const uintptr_t itfHandle = wdkstandin::NewWdf(itf);
    int pipes = 0;
    // Every descriptor starts with its length and type, and the length leads to the next one. With
    // lengths 9, 9, 7 and 7 the walk stops at offsets 0, 9, 18 and 25. A length below 2 ends it,
    // which also keeps a zero length from looping forever.
    for (size_t at = 0; at + 2 <= descriptor.size() && descriptor[at] >= 2; at += descriptor[at]) {
        // Type 5 is an endpoint descriptor. Others are stepped over, and so is an endpoint cut
        // short, since seven bytes are needed.
        if (descriptor[at + 1] != 5 || at + 7 > descriptor.size()) continue;
        WdfObject p;
        p.kind = WdfKind::UsbPipe;
        p.parent = itfHandle;
        p.adapter = adapter;
        p.endpoint = descriptor[at + 2];
        // The low two bits of the attributes are the transfer type, for example 2 for bulk. The
        // mask also keeps the value inside the table kTypes that WdfUsbInterfaceGetConfiguredPipe
        // indexes with it.
        p.endpointType = descriptor[at + 3] & 3;
        // The size is stored low byte first: the bytes 0x00 and 0x02 give 0x0200, or 512.
        p.maxPacket = static_cast<uint16_t>(descriptor[at + 4] | descriptor[at + 5] << 8);
        p.configuredPipes = pipes++;  // a pipe: its index
        wdkstandin::NewWdf(p);
    }
    // On an interface the same field holds the number of pipes, known only after the walk. Three
    // endpoints give pipes 0, 1 and 2 and a count of 3.
    Host().wdfObjects[itfHandle].configuredPipes = pipes;
    Params->SingleInterface.NumberConfiguredPipes = static_cast<UCHAR>(pipes);
    Params->SingleInterface.ConfiguredUsbInterface = As<WDFUSBINTERFACE>(itfHandle);
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceRetrieveInformation(WDFUSBDEVICE UsbDevice, PWDF_USB_DEVICE_INFORMATION Information) {
    K().Point();
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("WdfUsbTargetDeviceRetrieveInformation", failed);
    if (failed) return st;
    auto* u = wdkstandin::FindWdf(UsbDevice, WdfKind::UsbDevice, "WdfUsbTargetDeviceRetrieveInformation");
    // The caller must have set Size before the call; a structure of another size is refused and
    // left unwritten.
    if (!u || !Information || Information->Size != sizeof(WDF_USB_DEVICE_INFORMATION)) return STATUS_INVALID_PARAMETER;
    sim::UsbFunction* m = ModelOf(*u);
    if (!m) return STATUS_DEVICE_NOT_CONNECTED;
    std::lock_guard lk(gModelMu);
    Information->UsbdVersionInformation.USBDI_Version = 0x600;
    Information->UsbdVersionInformation.Supported_USB_Version = m->DeviceDescriptor().bcdUSB;
    Information->HcdPortCapabilities = 0;
    Information->Traits = m->Traits();
    return STATUS_SUCCESS;
}

VOID WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE UsbDevice, PUSB_DEVICE_DESCRIPTOR UsbDeviceDescriptor) {
    // The function returns no status, so the descriptor is zeroed ahead of the checks: a caller
    // whose handle is dead or whose device has no model reads zeros, not old contents.
    K().Point();
    *UsbDeviceDescriptor = USB_DEVICE_DESCRIPTOR{};
    auto* u = wdkstandin::FindWdf(UsbDevice, WdfKind::UsbDevice, "WdfUsbTargetDeviceGetDeviceDescriptor");
    sim::UsbFunction* m = u ? ModelOf(*u) : nullptr;
    if (!m) return;
    std::lock_guard lk(gModelMu);
    const auto b = m->DeviceDescriptor().Bytes();
    // The descriptor's bytes are copied straight over the structure, which works only if it is
    // packed to the 18 bytes of the USB layout.
    static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
    __builtin_memcpy(UsbDeviceDescriptor, b.data(), 18);
}

WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE UsbInterface, UCHAR PipeIndex,
                                            PWDF_USB_PIPE_INFORMATION PipeInfo) {
    K().Point();
    auto* itf = wdkstandin::FindWdf(UsbInterface, WdfKind::UsbInterface, "WdfUsbInterfaceGetConfiguredPipe");
    if (!itf) return nullptr;
    for (uintptr_t h : itf->children) {
        const WdfObject& o = Host().wdfObjects.at(h);
        // A pipe is found by the index stored at selection, not by its place in the list. An index
        // past the last pipe returns null.
        if (o.kind != WdfKind::UsbPipe || o.configuredPipes != PipeIndex) continue;
        if (PipeInfo) {
            PipeInfo->MaximumPacketSize = o.maxPacket;
            PipeInfo->EndpointAddress = o.endpoint;
            // The descriptor's interval byte is not kept at selection, so interrupt pipes report a
            // fixed 4 and the others 0.
            PipeInfo->Interval = o.endpointType == 3 ? 4 : 0;
            PipeInfo->SettingIndex = 0;
            // The order follows the two-bit transfer type of the endpoint descriptor: 0 control, 1
            // isochronous, 2 bulk, 3 interrupt.
            static constexpr WDF_USB_PIPE_TYPE kTypes[] = {WdfUsbPipeTypeControl, WdfUsbPipeTypeIsochronous,
                                                           WdfUsbPipeTypeBulk, WdfUsbPipeTypeInterrupt};
            PipeInfo->PipeType = kTypes[o.endpointType];
            PipeInfo->MaximumTransferSize = 0x400000;
        }
        return As<WDFUSBPIPE>(h);
    }
    return nullptr;
}

BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE Pipe) {
    auto* p = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, "WdfUsbTargetPipeIsInEndpoint");
    // Bit 7 of the endpoint address is the direction: 0x81 is an IN endpoint, 0x02 an OUT one. For
    // a dead handle both this test and its OUT counterpart give FALSE, so one is not simply the
    // negation of the other.
    return p && (p->endpoint & 0x80) ? TRUE : FALSE;
}

BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE Pipe) {
    auto* p = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, "WdfUsbTargetPipeIsOutEndpoint");
    return p && !(p->endpoint & 0x80) ? TRUE : FALSE;
}

VOID WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE Pipe) {
    if (auto* p = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, "WdfUsbTargetPipeSetNoMaximumPacketSizeCheck"))
        p->noMaxPacketCheck = true;
}

WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE Pipe) {
    auto* p = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, "WdfUsbTargetPipeGetIoTarget");
    if (!p) return nullptr;
    const auto self = reinterpret_cast<uintptr_t>(Pipe);
    for (uintptr_t h : p->children)
        if (Host().wdfObjects.at(h).kind == WdfKind::IoTarget) return As<WDFIOTARGET>(h);
    WdfObject t;
    t.kind = WdfKind::IoTarget;
    t.parent = self;
    // Sets this target apart from the device's own, whose pipe field is left alone. The endpoint
    // is copied as well, so it can be read from the target itself.
    t.pipe = self;
    t.adapter = p->adapter;
    t.endpoint = p->endpoint;
    return As<WDFIOTARGET>(wdkstandin::NewWdf(t));
}

NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE UsbDevice, WDFREQUEST,
                                                            PWDF_REQUEST_SEND_OPTIONS RequestOptions,
                                                            PWDF_USB_CONTROL_SETUP_PACKET SetupPacket,
                                                            PWDF_MEMORY_DESCRIPTOR MemoryDescriptor,
                                                            PULONG BytesTransferred) {
    if (BytesTransferred) *BytesTransferred = 0;
    K().RequirePassive("WdfUsbTargetDeviceSendControlTransferSynchronously");
    auto* u = wdkstandin::FindWdf(UsbDevice, WdfKind::UsbDevice, "WdfUsbTargetDeviceSendControlTransferSynchronously");
    if (!u || !SetupPacket) return STATUS_INVALID_PARAMETER;
    PVOID buffer = nullptr;
    ULONG length = 0;
    if (MemoryDescriptor) {
        if (MemoryDescriptor->Type != WdfMemoryDescriptorTypeBuffer) return STATUS_INVALID_PARAMETER;
        buffer = MemoryDescriptor->u.BufferType.Buffer;
        length = MemoryDescriptor->u.BufferType.Length;
    }
    // The framework fills in wLength from the buffer.
    WDF_USB_CONTROL_SETUP_PACKET setup = *SetupPacket;
    // The change goes into a copy, so the caller's packet stays as it was and any wLength in it is
    // ignored. Without a memory descriptor the length is 0 and the transfer has no data stage.
    setup.Packet.wLength = static_cast<USHORT>(length);
    sim::UsbFunction* m = ModelOf(*u);
    if (!m) return STATUS_DEVICE_NOT_CONNECTED;
    sim::UsbResult r;
    {
        std::lock_guard lk(gModelMu);
        r = m->Control(std::span<const uint8_t>(setup.Generic, 8),
                       std::span<uint8_t>(static_cast<uint8_t*>(buffer), length));
    }
    // The lock is released before this wait, which can last the whole time-out; held, it would
    // stop all other users of the model for as long. BytesTransferred stays 0.
    if (r.status == sim::UsbStatus::Timeout) return NoAnswer(RequestOptions, "a control transfer");
    if (BytesTransferred) *BytesTransferred = static_cast<ULONG>(r.transferred);
    return StatusOf(r);
}

NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE Pipe, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS) {
    K().RequirePassive("WdfUsbTargetPipeAbortSynchronously");
    auto* p = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, "WdfUsbTargetPipeAbortSynchronously");
    if (!p) return STATUS_INVALID_PARAMETER;
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("WdfUsbTargetPipeAbortSynchronously", failed);
    char ep[8];
    std::snprintf(ep, sizeof ep, "%02x", p->endpoint);
    // The abort is noted even when a fault was injected, so the transcript shows the attempt; the
    // pending requests are then left alone.
    Note(*p, std::string("pipe-abort ") + ep);
    // Every request still pending on the pipe completes as cancelled.
    if (!failed) wdkstandin::AbortPipeRequests(reinterpret_cast<uintptr_t>(Pipe));
    return failed ? st : STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE Pipe, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS RequestOptions) {
    K().RequirePassive("WdfUsbTargetPipeResetSynchronously");
    auto* p = wdkstandin::FindWdf(Pipe, WdfKind::UsbPipe, "WdfUsbTargetPipeResetSynchronously");
    if (!p) return STATUS_INVALID_PARAMETER;
    sim::UsbFunction* m = ModelOf(*p);
    if (!m) return STATUS_DEVICE_NOT_CONNECTED;
    sim::UsbResult r;
    {
        std::lock_guard lk(gModelMu);
        r = m->ResetPipe(p->endpoint);
    }
    // The pipe reset follows the same pattern as a control transfer: the model is asked under the
    // lock, then a silent device costs the caller its time-out outside it.
    if (r.status == sim::UsbStatus::Timeout) return NoAnswer(RequestOptions, "a pipe reset");
    return StatusOf(r);
}

NTSTATUS WdfUsbTargetDeviceResetPortSynchronously(WDFUSBDEVICE UsbDevice) {
    K().RequirePassive("WdfUsbTargetDeviceResetPortSynchronously");
    auto* u = wdkstandin::FindWdf(UsbDevice, WdfKind::UsbDevice, "WdfUsbTargetDeviceResetPortSynchronously");
    sim::UsbFunction* m = u ? ModelOf(*u) : nullptr;
    if (!m) return STATUS_DEVICE_NOT_CONNECTED;
    sim::UsbResult r;
    {
        std::lock_guard lk(gModelMu);
        r = m->ResetPort();
    }
    // A port reset takes no send options, so a time-out is returned directly, with neither the
    // sleep nor the violation of NoAnswer.
    return r.status == sim::UsbStatus::Timeout ? STATUS_IO_TIMEOUT : StatusOf(r);
}
