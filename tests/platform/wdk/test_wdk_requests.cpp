// The stand-in's framework requests on the adapter model's pipes: a request with its URB sent,
// completed in a completion context at dispatch level and reused; IN transfers that wait for the
// device; the send time-out that cancels; cancel and abort; misuse of a pending or spent request.
#include <cstring>
#include <memory>

#include "platform/wdk/standin.h"
#include "sim/bench/QenWiring.h"
#include "tests/sim/kernel/KernelRun.h"

namespace {

// What the completion callback saw of one request. Its address is the callback's context, so it
// has to live until the request completes. The status fields start as pending values, which a
// finished transfer does not report, so a check that still reads one means the callback has not
// run.
struct Seen {
    // Left uninitialised here: Send initialises it, so it can be waited on only after a Send.
    NDIS_EVENT done;
    int calls = 0;
    NTSTATUS status = STATUS_PENDING;
    USBD_STATUS usbd = USBD_STATUS_PENDING;
    ULONG_PTR information = 0;
    KIRQL irql = PASSIVE_LEVEL;
    bool inCompletionContext = false;
    bool insideSend = false;
};

// True only while WdfRequestSend is on the stack. Completed copies it, which lets a test tell a
// completion made inline from one delivered later.
bool gInsideSend = false;

// Copies everything out of params during the callback and counts its calls, so a request completed
// twice shows up as calls == 2.
VOID Completed(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context) {
    auto* s = static_cast<Seen*>(context);
    ++s->calls;
    s->status = params->IoStatus.Status;
    // The Usb member of the union applies because every request here is formatted for a USB pipe.
    s->usbd = params->Parameters.Usb.Completion->UsbdStatus;
    s->information = params->IoStatus.Information;
    s->irql = KeGetCurrentIrql();
    // The current context can be null, so it is tested before its kind is read.
    auto* c = sim::kernel::Scheduler::Current();
    s->inCompletionContext = c && c->kind == sim::kernel::ContextKind::Completion;
    s->insideSend = gInsideSend;
    // Signalled last: a waiter that wakes on the event finds all the fields above already filled
    // in.
    NdisSetEvent(&s->done);
}

// One adapter model with the framework device, its USB target and the three pipes.
struct PipeBench : kerneltest::KernelRun {
    // Builds the USB 3.0 tree first, then the adapter model, then the host state that points at
    // the tree's node. The framework objects are not made here, because they need a handler
    // context; Open makes them.
    PipeBench() {
        sim::usb::NodeSpec hc, root, dev;
        root.descriptor.bcdUSB = 0x0300;
        // The same string names the node's model, the device model's id and the adapter
        // description below, so change all three together.
        dev.model = "qenR";
        dev.descriptor.bcdUSB = 0x0300;
        const auto c = machine.usb.AddController(hc, root);
        node = machine.usb.AddDevice(machine.usb.RootHub(c), 1, dev);
        sim::QenConfig config;
        config.id = "qenR";
        model = &machine.ethernet.Add(
            std::make_unique<sim::QenDevice>(config, machine.clock, &machine.faults, &machine.transcript));
        sim::WireQenModel(machine, node, *model);
        auto& h = wdkstandin::Host();
        // The host state is shared by all benches in the process. Replacing it drops what an
        // earlier bench left, and it must come before the settings below, which it would otherwise
        // wipe.
        h = wdkstandin::HostState{};
        h.wdfDriver = true;
        h.adapters.resize(1);
        h.adapters[0].handle = wdkstandin::AdapterHandle(0);
        h.adapters[0].description = {"qenR", node, "USB\\QEN"};
    }

    // Goes from framework device to USB target to configuration to pipes, each step needing the
    // handle from the one before. An ASSERT that fails here returns from Open alone: the caller
    // goes on, with the handles not yet reached still null.
    void Open() {
        auto& a = wdkstandin::Host().adapters[0];
        ASSERT_EQ(WdfDeviceMiniportCreate(WdfGetDriver(), nullptr, a.fdo.get(), a.next.get(), a.pdo.get(), &device),
                  STATUS_SUCCESS);
        WDFUSBDEVICE usb = nullptr;
        ASSERT_EQ(WdfUsbTargetDeviceCreate(device, nullptr, &usb), STATUS_SUCCESS);
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS p;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&p);
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usb, nullptr, &p), STATUS_SUCCESS);
        for (UCHAR i = 0; i < p.SingleInterface.NumberConfiguredPipes; ++i) {
            WDF_USB_PIPE_INFORMATION info;
            WDF_USB_PIPE_INFORMATION_INIT(&info);
            WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(p.SingleInterface.ConfiguredUsbInterface, i, &info);
            // The type is tested before the direction because an interrupt IN endpoint also has
            // bit 0x80 set and would otherwise be taken for bulkIn. For bulk pipes the bit
            // decides: 0x81 & 0x80 is nonzero, so IN, while 0x02 & 0x80 is 0, so OUT.
            if (info.PipeType == WdfUsbPipeTypeInterrupt)
                interruptPipe = pipe;
            else if (info.EndpointAddress & 0x80)
                bulkIn = pipe;
            else
                bulkOut = pipe;
        }
    }
    // The USB target and its pipes are children of the device and go with it, so the pipe handles
    // are stale afterwards. The tests delete their requests first.
    void Close() { WdfObjectDelete(reinterpret_cast<WDFOBJECT>(device)); }

    // A request on the pipe with its URB memory as a child; the URB describes length bytes at buffer.
    struct Block {
        WDFREQUEST request = nullptr;
        WDFMEMORY memory = nullptr;
        PURB urb = nullptr;
    };
    // Uses EXPECT, since a function that returns a value cannot use ASSERT. After a failure the
    // block comes back with null members.
    Block Create(WDFUSBPIPE pipe) {
        Block b;
        EXPECT_EQ(WdfRequestCreate(nullptr, WdfUsbTargetPipeGetIoTarget(pipe), &b.request), STATUS_SUCCESS);
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        // With the request as parent, deleting the request also frees the URB, so tests delete
        // only the request and must not touch b.urb after that.
        attributes.ParentObject = reinterpret_cast<WDFOBJECT>(b.request);
        PVOID buffer = nullptr;
        // This size has to agree with the Hdr.Length that Format writes.
        EXPECT_EQ(WdfMemoryCreate(&attributes, NonPagedPool, 0, 128, &b.memory, &buffer), STATUS_SUCCESS);
        b.urb = static_cast<PURB>(buffer);
        return b;
    }
    // Fills the URB and binds it to the request. It is needed before every send, including after a
    // reuse, and data must stay valid until the request completes.
    NTSTATUS Format(WDFUSBPIPE pipe, const Block& b, PVOID data, ULONG length) {
        auto& u = b.urb->UrbBulkOrInterruptTransfer;
        // Clears what the previous transfer left, such as the status and the byte count that
        // completion writes back.
        std::memset(&u, 0, sizeof u);
        u.Hdr.Length = 128;
        u.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        u.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(pipe);
        // Only the bulk OUT pipe gets 0; the bulk IN and the interrupt pipe both get 3.
        u.TransferFlags = pipe == bulkOut ? 0 : 3;
        u.TransferBufferLength = length;
        u.TransferBuffer = data;
        return WdfUsbTargetPipeFormatRequestForUrb(pipe, b.request, b.memory, nullptr);
    }
    // The event and the completion routine are set up before the request goes out, because the
    // completion may signal the event as soon as the send is made. The routine is set on each send
    // since a reused request does not keep it. Returns FALSE when the framework refuses the
    // request, in which case the reason is in the request's status.
    BOOLEAN Send(WDFUSBPIPE pipe, const Block& b, Seen& seen, PWDF_REQUEST_SEND_OPTIONS options = nullptr) {
        NdisInitializeEvent(&seen.done);
        WdfRequestSetCompletionRoutine(b.request, Completed, &seen);
        gInsideSend = true;
        const BOOLEAN sent = WdfRequestSend(b.request, WdfUsbTargetPipeGetIoTarget(pipe), options);
        gInsideSend = false;
        return sent;
    }

    sim::usb::NodeId node = 0;
    sim::QenDevice* model = nullptr;
    WDFDEVICE device = nullptr;
    WDFUSBPIPE bulkIn = nullptr, bulkOut = nullptr, interruptPipe = nullptr;
};

// Sends 68 bytes and then 20 with one request, and checks both ends: what the callback was told
// and what the model recorded.
TEST(WdkRequests, ABulkOutRequestCompletesAtDispatchLevelAndIsReused) {
    PipeBench b;
    // Switched on before the first send so that both transfers are there to be compared at the
    // end.
    b.model->RecordBulkOut();
    b.kernel.RunHandler("send", [&] {
        b.Open();
        auto block = b.Create(b.bulkOut);
        UCHAR data[68] = {0x3C, 0x00, 0x40};
        ASSERT_EQ(b.Format(b.bulkOut, block, data, sizeof data), STATUS_SUCCESS);
        Seen first;
        ASSERT_TRUE(b.Send(b.bulkOut, block, first));
        // A time of 0 means wait without limit. The wait also gives up the handler's context,
        // which lets the completion run.
        EXPECT_TRUE(NdisWaitEvent(&first.done, 0));
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(first.status, STATUS_SUCCESS);
        EXPECT_EQ(first.usbd, USBD_STATUS_SUCCESS);
        EXPECT_EQ(first.information, sizeof data);
        EXPECT_EQ(first.irql, DISPATCH_LEVEL);
        EXPECT_TRUE(first.inCompletionContext);
        // The completion ran during the wait above, not from within WdfRequestSend.
        EXPECT_FALSE(first.insideSend);
        EXPECT_EQ(block.urb->UrbBulkOrInterruptTransfer.Hdr.Status, USBD_STATUS_SUCCESS);
        EXPECT_EQ(block.urb->UrbBulkOrInterruptTransfer.TransferBufferLength, sizeof data);
        EXPECT_EQ(WdfRequestGetStatus(block.request), STATUS_SUCCESS);

        // Returned to service, bound again, sent again: the same request makes a second transfer.
        WDF_REQUEST_REUSE_PARAMS reuse;
        WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
        ASSERT_EQ(WdfRequestReuse(block.request, &reuse), STATUS_SUCCESS);
        ASSERT_EQ(b.Format(b.bulkOut, block, data, 20), STATUS_SUCCESS);
        // A fresh record keeps the second completion's values apart from the first one's.
        Seen second;
        ASSERT_TRUE(b.Send(b.bulkOut, block, second));
        EXPECT_TRUE(NdisWaitEvent(&second.done, 0));
        EXPECT_EQ(second.information, 20u);
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(block.request));  // its URB memory goes with it
        b.Close();
    });
    ASSERT_EQ(b.model->BulkOutTransfers().size(), 2u);
    EXPECT_EQ(b.model->BulkOutTransfers()[0].size(), 68u);
    EXPECT_EQ(b.model->BulkOutTransfers()[0][0], 0x3C);
    EXPECT_EQ(b.model->BulkOutTransfers()[1].size(), 20u);
    // The URB memory was never deleted by name, so an empty list shows that it went with its
    // request.
    EXPECT_TRUE(b.kernel.LiveMemory().empty());
    EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

// A device that never answers: the send's time-out cancels the request on the clock.
TEST(WdkRequests, ASendThatTimesOutIsCancelledWithTheTimeOutStatus) {
    PipeBench b;
    // With the action set to timeout the device takes the transfer but does not answer, so only
    // the send's own time-out can end it.
    sim::FaultRule hold = sim::FailCall("qen:bulk-out", 0, 1);
    hold.action = "timeout";
    b.machine.faults.Add(hold);
    b.kernel.RunHandler("send", [&] {
        b.Open();
        auto block = b.Create(b.bulkOut);
        UCHAR data[64] = {};
        ASSERT_EQ(b.Format(b.bulkOut, block, data, sizeof data), STATUS_SUCCESS);
        WDF_REQUEST_SEND_OPTIONS options;
        WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_TIMEOUT);
        // A negative value is relative, in units of 100 ns: 300,000,000 x 100 ns = 30 s.
        WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, -300000000LL);
        Seen seen;
        const uint64_t start = b.kernel.NowMs();
        ASSERT_TRUE(b.Send(b.bulkOut, block, seen, &options));
        // Gives up one second before the time-out, with the clock at start + 29000 ms. The
        // unlimited wait below then has to end at exactly start + 30000 ms.
        EXPECT_FALSE(NdisWaitEvent(&seen.done, 29000));
        EXPECT_EQ(seen.calls, 0);
        EXPECT_TRUE(NdisWaitEvent(&seen.done, 0));
        EXPECT_EQ(b.kernel.NowMs() - start, 30000u);
        // The request status is what tells a time-out from a cancel: the USBD status is
        // USBD_STATUS_CANCELED in both cases.
        EXPECT_EQ(seen.status, STATUS_IO_TIMEOUT);
        EXPECT_EQ(seen.usbd, USBD_STATUS_CANCELED);
        EXPECT_EQ(block.urb->UrbBulkOrInterruptTransfer.Hdr.Status, USBD_STATUS_CANCELED);
        EXPECT_TRUE(seen.inCompletionContext);
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(block.request));
        b.Close();
    });
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

// IN transfers wait while the device has nothing; the model's data completes them in order.
TEST(WdkRequests, InTransfersWaitForTheDeviceAndCompleteInOrder) {
    PipeBench b;
    // These live outside the handlers because the transfers and callbacks write to them after the
    // submit handler has returned.
    Seen bulkA, bulkB, status;
    UCHAR dataA[64] = {}, dataB[64] = {}, word[4] = {};
    PipeBench::Block a, c, i;
    b.kernel.RunHandler("submit", [&] {
        b.Open();
        a = b.Create(b.bulkIn);
        c = b.Create(b.bulkIn);
        i = b.Create(b.interruptPipe);
        ASSERT_EQ(b.Format(b.bulkIn, a, dataA, sizeof dataA), STATUS_SUCCESS);
        ASSERT_EQ(b.Format(b.bulkIn, c, dataB, sizeof dataB), STATUS_SUCCESS);
        ASSERT_EQ(b.Format(b.interruptPipe, i, word, sizeof word), STATUS_SUCCESS);
        ASSERT_TRUE(b.Send(b.bulkIn, a, bulkA));
        ASSERT_TRUE(b.Send(b.bulkIn, c, bulkB));
        ASSERT_TRUE(b.Send(b.interruptPipe, i, status));
    });
    // A minute passes without data. These sends carry no time-out, so all three requests must
    // still be pending.
    b.kernel.Sched().RunUntilIdle(b.kernel.NowMs() + 60000);
    EXPECT_EQ(bulkA.calls + bulkB.calls + status.calls, 0);

    // One packet completes one request. The five bytes go to the request sent first and the second
    // keeps waiting.
    b.model->QueueBulkIn({1, 2, 3, 4, 5});
    b.model->QueueInterrupt(0x80000004);
    b.kernel.Sched().RunUntilIdle(b.kernel.NowMs() + 1000);
    EXPECT_EQ(bulkA.calls, 1);
    EXPECT_EQ(bulkA.information, 5u);  // a short transfer
    EXPECT_EQ(dataA[4], 5);
    // Completion replaces the 64 asked for with the 5 bytes that arrived.
    EXPECT_EQ(a.urb->UrbBulkOrInterruptTransfer.TransferBufferLength, 5u);
    EXPECT_EQ(bulkB.calls, 0);
    EXPECT_EQ(status.calls, 1);
    EXPECT_EQ(status.irql, DISPATCH_LEVEL);
    // The value arrives in little-endian order: 0x80000004 becomes 04 00 00 80, so the top byte is
    // at index 3.
    EXPECT_EQ(word[3], 0x80);

    // The request still waiting ends as cancelled when the pipe is aborted.
    b.kernel.RunHandler("abort", [&] {
        EXPECT_EQ(WdfUsbTargetPipeAbortSynchronously(b.bulkIn, WDF_NO_HANDLE, nullptr), STATUS_SUCCESS);
        EXPECT_TRUE(NdisWaitEvent(&bulkB.done, 0));
        EXPECT_EQ(bulkB.status, STATUS_CANCELLED);
        EXPECT_EQ(bulkB.usbd, USBD_STATUS_CANCELED);
        // Only now have all three completed; deleting one that still pends is a violation, as the
        // misuse test shows.
        for (auto* r : {a.request, c.request, i.request}) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(r));
        b.Close();
    });
    EXPECT_TRUE(b.kernel.LiveMemory().empty());
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

// An abort ends what pends on its pipe, whether it waits for the device or the device took it
// and never answers, and leaves what completed and the other pipes' requests alone.
TEST(WdkRequests, AnAbortEndsOnlyWhatPendsOnItsPipe) {
    PipeBench b;
    sim::FaultRule silent = sim::FailCall("qen:bulk-in", 0, 1);
    silent.action = "timeout";  // the first bulk-in transfer is taken and never answered
    b.machine.faults.Add(silent);
    b.model->QueueBulkIn({1, 2, 3});  // the next one gets it, the last one waits
    Seen taken, got, waiting, other;
    UCHAR data[3][64] = {}, word[4] = {};
    PipeBench::Block blocks[4];
    // Runs parallel to blocks: indexes 0 to 2 are bulk IN requests in sending order and 3 is the
    // interrupt request.
    Seen* seen[4] = {&taken, &got, &waiting, &other};
    b.kernel.RunHandler("submit", [&] {
        b.Open();
        for (int n = 0; n < 4; ++n) {
            WDFUSBPIPE pipe = n < 3 ? b.bulkIn : b.interruptPipe;
            blocks[n] = b.Create(pipe);
            ASSERT_EQ(n < 3 ? b.Format(pipe, blocks[n], data[n], 64) : b.Format(pipe, blocks[n], word, 4),
                      STATUS_SUCCESS);
            ASSERT_TRUE(b.Send(pipe, blocks[n], *seen[n]));
        }
    });
    // Leaves time for the queued data to complete the second request, while the other three stay
    // pending.
    b.kernel.Sched().RunUntilIdle(b.kernel.NowMs() + 60000);
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.information, 3u);
    b.kernel.RunHandler("abort", [&] {
        EXPECT_EQ(WdfUsbTargetPipeAbortSynchronously(b.bulkIn, WDF_NO_HANDLE, nullptr), STATUS_SUCCESS);
        for (Seen* s : {&taken, &waiting}) {
            EXPECT_TRUE(NdisWaitEvent(&s->done, 0));
            EXPECT_EQ(s->calls, 1);
            EXPECT_EQ(s->status, STATUS_CANCELLED);
            EXPECT_EQ(s->usbd, USBD_STATUS_CANCELED);
        }
        EXPECT_EQ(got.calls, 1);
        EXPECT_EQ(got.status, STATUS_SUCCESS);
        EXPECT_EQ(other.calls, 0);
        // The interrupt request is still pending and has to end before the loop below may delete
        // it.
        EXPECT_EQ(WdfUsbTargetPipeAbortSynchronously(b.interruptPipe, WDF_NO_HANDLE, nullptr), STATUS_SUCCESS);
        EXPECT_TRUE(NdisWaitEvent(&other.done, 0));
        EXPECT_EQ(other.status, STATUS_CANCELLED);
        EXPECT_EQ(taken.calls + got.calls + waiting.calls, 3);  // each ended once
        for (auto& block : blocks) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(block.request));
        b.Close();
    });
    EXPECT_TRUE(b.kernel.LiveMemory().empty());
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

// A test can hold OUT transfers back from the device and let them go later.
TEST(WdkRequests, AHeldOutTransferReachesTheDeviceWhenReleased) {
    PipeBench b;
    b.model->RecordBulkOut();
    // The rule keeps the transfer from the model, so neither a completion nor a recorded transfer
    // appears until the release.
    b.machine.faults.Add(sim::FailCall("usb:hold-out", 0, 1));
    Seen seen;
    UCHAR data[16] = {7};
    PipeBench::Block block;
    b.kernel.RunHandler("send", [&] {
        b.Open();
        block = b.Create(b.bulkOut);
        ASSERT_EQ(b.Format(b.bulkOut, block, data, sizeof data), STATUS_SUCCESS);
        ASSERT_TRUE(b.Send(b.bulkOut, block, seen));
    });
    b.kernel.Sched().RunUntilIdle(b.kernel.NowMs() + 60000);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(b.model->BulkOutTransfers().empty());
    // Answers how many transfers it let go. The scheduler run that follows gives the transfer and
    // its completion time to take place.
    EXPECT_EQ(wdkstandin::ReleaseHeldTransfers(), 1u);
    b.kernel.Sched().RunUntilIdle(b.kernel.NowMs() + 1000);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status, STATUS_SUCCESS);
    ASSERT_EQ(b.model->BulkOutTransfers().size(), 1u);
    EXPECT_EQ(b.model->BulkOutTransfers()[0][0], 7);
    b.kernel.RunHandler("close", [&] {
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(block.request));
        b.Close();
    });
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

// Cancels three times: the first call succeeds, the second finds the cancel under way and the
// third finds the request completed. The callback must still run only once.
TEST(WdkRequests, ACancelledRequestCompletesOnceAsCancelled) {
    PipeBench b;
    b.kernel.RunHandler("cancel", [&] {
        b.Open();
        // The model has no interrupt data queued, so the request is sure to be pending when it is
        // cancelled.
        auto block = b.Create(b.interruptPipe);
        UCHAR word[4] = {};
        ASSERT_EQ(b.Format(b.interruptPipe, block, word, sizeof word), STATUS_SUCCESS);
        Seen seen;
        ASSERT_TRUE(b.Send(b.interruptPipe, block, seen));
        EXPECT_TRUE(WdfRequestCancelSentRequest(block.request));
        EXPECT_FALSE(WdfRequestCancelSentRequest(block.request));  // already on its way
        EXPECT_TRUE(NdisWaitEvent(&seen.done, 0));
        EXPECT_EQ(seen.status, STATUS_CANCELLED);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_FALSE(WdfRequestCancelSentRequest(block.request));
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(block.request));
        b.Close();
    });
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

// Misuse the framework's verifier would stop: resending a spent request, deleting a pending one,
// an URB for another pipe.
TEST(WdkRequests, MisuseOfRequestsIsCaught) {
    // One misuse: act commits it, and kind is the violation the kernel must then have recorded.
    // act gets an unformatted OUT request, which the loop deletes afterwards, so it must not
    // delete that one itself.
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(PipeBench&, PipeBench::Block&, Seen&, UCHAR*)> act;
    };
    const Case cases[] = {
        {"SentAgainWithoutReuse", "request-not-formatted",
         [](PipeBench& b, PipeBench::Block& k, Seen& s, UCHAR* d) {
             ASSERT_EQ(b.Format(b.bulkOut, k, d, 8), STATUS_SUCCESS);
             ASSERT_TRUE(b.Send(b.bulkOut, k, s));
             // Waits for the first transfer to end, so that the second send fails for want of a
             // reuse and not because the request is pending.
             NdisWaitEvent(&s.done, 0);
             Seen again;
             EXPECT_FALSE(b.Send(b.bulkOut, k, again));
         }},
        {"DeletedWhilePending", "freed-in-use",
         [](PipeBench& b, PipeBench::Block& k, Seen& s, UCHAR* d) {
             // Makes its own request on bulk IN, where no data is queued, so it still pends when
             // it is deleted.
             auto in = b.Create(b.bulkIn);
             ASSERT_EQ(b.Format(b.bulkIn, in, d, 8), STATUS_SUCCESS);
             ASSERT_TRUE(b.Send(b.bulkIn, in, s));
             WdfObjectDelete(reinterpret_cast<WDFOBJECT>(in.request));
             (void)k;
         }},
        {"UrbOfAnotherPipe", "bad-urb",
         [](PipeBench& b, PipeBench::Block& k, Seen& s, UCHAR* d) {
             ASSERT_EQ(b.Format(b.bulkOut, k, d, 8), STATUS_SUCCESS);
             // Changed after Format, so the binding succeeds and the mismatch is met only once the
             // request is sent.
             k.urb->UrbBulkOrInterruptTransfer.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(b.bulkIn);
             // The send itself is accepted; the error arrives through the completion status.
             ASSERT_TRUE(b.Send(b.bulkOut, k, s));
             NdisWaitEvent(&s.done, 0);
             EXPECT_EQ(s.status, STATUS_INVALID_PARAMETER);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case, so a violation from one case cannot satisfy the check of the
        // next.
        PipeBench b;
        b.kernel.RunHandler("misuse", [&] {
            b.Open();
            auto block = b.Create(b.bulkOut);
            UCHAR data[8] = {};
            Seen seen;
            // An ASSERT that fails inside act returns from act alone, so the clean-up below still
            // runs.
            c.act(b, block, seen, data);
            WdfObjectDelete(reinterpret_cast<WDFOBJECT>(block.request));
            b.Close();
        });
        EXPECT_TRUE(b.kernel.HasViolation(c.kind)) << b.Report();
    }
}

}  // namespace
