// The stand-in's configuration reading, registry keys by path and KMDF USB, against an adapter
// model on the machine's topology: conversions and refusals, exact sizes and statuses, the
// control transfer's time-out on the clock, and the framework object tree.
#include <cstring>
#include <memory>

#include "platform/wdk/standin.h"
#include "sim/bench/QenWiring.h"
#include "tests/sim/kernel/KernelRun.h"

namespace {

struct AdapterBench : kerneltest::KernelRun {
    AdapterBench() {
        sim::usb::NodeSpec hc, root, dev;
        root.descriptor.bcdUSB = 0x0300;
        dev.model = "qenS";
        dev.descriptor.bcdUSB = 0x0300;
        const auto c = machine.usb.AddController(hc, root);
        node = machine.usb.AddDevice(machine.usb.RootHub(c), 2, dev);
        sim::QenConfig config;
        config.id = "qenS";
        // Text and DWORD values are mixed on purpose: text is converted by the type a reader asks
        // for, while a DWORD is returned as it is.
        config.keywords["*JumboPacket"] = sim::RegValue::Sz("9014");
        config.keywords["LedModes"] = sim::RegValue::Sz("1F");
        config.keywords["MaxTCBs"] = sim::RegValue::Dword(0x20);
        config.keywords["NetworkAddress"] = sim::RegValue::Sz("02AABBCCDDEE");
        // The machine owns the model, and the bench keeps a plain pointer to it for comparisons.
        model = &machine.ethernet.Add(
            std::make_unique<sim::QenDevice>(config, machine.clock, &machine.faults, &machine.transcript));
        sim::WireQenModel(machine, node, *model);
        // The host state is reached through a function and does not belong to the bench, so it is
        // replaced as a whole. Otherwise objects, keys or adapters of an earlier test could remain
        // and upset the checks that the lists are empty.
        auto& h = wdkstandin::Host();
        h = wdkstandin::HostState{};
        h.wdfDriver = true;
        h.adapters.resize(1);
        h.adapters[0].handle = wdkstandin::AdapterHandle(0);
        h.adapters[0].description = {"qenS", node, "USB\\QEN"};
    }
    // Opens the configuration of the one adapter. The caller has to close the handle, which also
    // ends the life of the parameters read through it.
    NDIS_HANDLE OpenConfiguration() {
        NDIS_CONFIGURATION_OBJECT o{
            {NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT, 1, NDIS_SIZEOF_CONFIGURATION_OBJECT_REVISION_1},
            wdkstandin::AdapterHandle(0),
            0};
        NDIS_HANDLE c = nullptr;
        EXPECT_EQ(NdisOpenConfigurationEx(&o, &c), NDIS_STATUS_SUCCESS);
        return c;
    }
    // Makes the framework device on the adapter's three device objects and then its USB target.
    // The target belongs to the device, so a caller deletes just the device. The checks here do
    // not stop the function, because a fatal one cannot be used where a value is returned.
    WDFUSBDEVICE Usb(WDFDEVICE* device) {
        auto& a = wdkstandin::Host().adapters[0];
        EXPECT_EQ(WdfDeviceMiniportCreate(WdfGetDriver(), nullptr, a.fdo.get(), a.next.get(), a.pdo.get(), device),
                  STATUS_SUCCESS);
        WDFUSBDEVICE usb = nullptr;
        EXPECT_EQ(WdfUsbTargetDeviceCreate(*device, nullptr, &usb), STATUS_SUCCESS);
        return usb;
    }
    sim::usb::NodeId node = 0;
    // Valid until another model with the same id is added, which replaces this one.
    sim::QenDevice* model = nullptr;
};

// A keyword read with a requested type, and what must come back. The value counts for successful
// reads alone.
struct Read {
    const char16_t* keyword;
    NDIS_PARAMETER_TYPE type;
    NDIS_STATUS status;
    ULONG value;
};

TEST(WdkConfiguration, KeywordsConvertInTheirTypeAndStayUntilClosed) {
    AdapterBench b;
    b.kernel.RunHandler("read", [&] {
        NDIS_HANDLE c = b.OpenConfiguration();
        // "9014" read as a decimal number is 9014 and read as hexadecimal is 0x9014, which is
        // 36884. The lower-case keyword in the first row has to find the same value as the second.
        const Read reads[] = {
            {.keyword = u"*jumbopacket", .type = NdisParameterInteger, .status = NDIS_STATUS_SUCCESS, .value = 9014},
            {.keyword = u"*JumboPacket",
             .type = NdisParameterHexInteger,
             .status = NDIS_STATUS_SUCCESS,
             .value = 0x9014},
            {.keyword = u"LedModes", .type = NdisParameterHexInteger, .status = NDIS_STATUS_SUCCESS, .value = 0x1F},
            {.keyword = u"LedModes",
             .type = NdisParameterInteger,
             .status = NDIS_STATUS_FAILURE,
             .value = 0},  // "1F" is no decimal number
            {.keyword = u"MaxTCBs", .type = NdisParameterInteger, .status = NDIS_STATUS_SUCCESS, .value = 0x20},
            {.keyword = u"MaxTCBs",
             .type = NdisParameterHexInteger,
             .status = NDIS_STATUS_SUCCESS,
             .value = 0x20},  // a DWORD as it is
            {.keyword = u"Missing", .type = NdisParameterInteger, .status = NDIS_STATUS_FAILURE, .value = 0},
        };
        std::vector<PNDIS_CONFIGURATION_PARAMETER> kept;
        for (const auto& r : reads) {
            NDIS_STRING k;
            NdisInitUnicodeString(&k, r.keyword);
            NDIS_STATUS st = 12345;
            // Neither starting value is a possible result, so the checks show that the call sets
            // the status each time and clears the pointer on failure.
            PNDIS_CONFIGURATION_PARAMETER p = reinterpret_cast<PNDIS_CONFIGURATION_PARAMETER>(1);
            NdisReadConfiguration(&st, &p, c, &k, r.type);
            EXPECT_EQ(st, r.status);
            if (st == NDIS_STATUS_SUCCESS) {
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->ParameterData.IntegerData, r.value);
                // Kept across the later reads to show that a new read does not overwrite an
                // earlier result.
                kept.push_back(p);
            } else {
                EXPECT_EQ(p, nullptr);
            }
        }
        EXPECT_EQ(kept[0]->ParameterData.IntegerData, 9014u);  // still readable before the close
        PVOID address = nullptr;
        UINT length = 0;
        NDIS_STATUS st = 0;
        // The text "02AABBCCDDEE" becomes six bytes, two digits each. They are compared before the
        // close, as the address points to memory the caller did not allocate.
        NdisReadNetworkAddress(&st, &address, &length, c);
        ASSERT_EQ(st, NDIS_STATUS_SUCCESS);
        ASSERT_EQ(length, 6u);
        EXPECT_EQ(std::memcmp(address, "\x02\xAA\xBB\xCC\xDD\xEE", 6), 0);
        NdisCloseConfiguration(c);
    });
    EXPECT_TRUE(wdkstandin::Host().configurations.empty());
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
    // No configuration is open at this point, so whatever this handle value stands for, closing it
    // has to be reported once as use after free.
    b.kernel.RunHandler("late", [&] { NdisCloseConfiguration(reinterpret_cast<NDIS_HANDLE>(0xC0F00100)); });
    EXPECT_EQ(b.Kinds(), std::vector<std::string>{"use-after-free"});
}

// Opens a key by its kernel path and reads values into a buffer of 16 bytes, which is the header
// of 12 and room for 4 bytes of data. The values of 4, 8 and 0 bytes therefore fit exactly,
// overflow and leave room.
TEST(WdkRegistry, PartialInformationReportsSizesExactly) {
    AdapterBench b;
    b.machine.registry.Set(64, "HKLM\\Software\\Telvane\\Qen1200", "Four", sim::RegValue::Dword(7));
    b.machine.registry.Set(64, "HKLM\\Software\\Telvane\\Qen1200", "Eight",
                           sim::RegValue{sim::kRegBinary, {1, 2, 3, 4, 5, 6, 7, 8}});
    b.machine.registry.Set(64, "HKLM\\Software\\Telvane\\Qen1200", "Empty", sim::RegValue{sim::kRegBinary, {}});
    b.kernel.RunHandler("registry", [&] {
        UNICODE_STRING missingName, name, four, eight, empty;
        RtlInitUnicodeString(&missingName, u"\\Registry\\Machine\\Software\\Telvane\\Nothing");
        // Written in another case than the key was stored, and found because of
        // OBJ_CASE_INSENSITIVE.
        RtlInitUnicodeString(&name, u"\\REGISTRY\\MACHINE\\software\\telvane\\qen1200");
        RtlInitUnicodeString(&four, u"Four");
        RtlInitUnicodeString(&eight, u"Eight");
        RtlInitUnicodeString(&empty, u"Empty");
        OBJECT_ATTRIBUTES oa;
        // Starts as something other than null to show that a failed opening clears it.
        HANDLE key = reinterpret_cast<HANDLE>(1);
        InitializeObjectAttributes(&oa, &missingName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        EXPECT_EQ(ZwOpenKey(&key, KEY_READ, &oa), STATUS_OBJECT_NAME_NOT_FOUND);
        EXPECT_EQ(key, nullptr);
        InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        ASSERT_EQ(ZwOpenKey(&key, KEY_READ, &oa), STATUS_SUCCESS);
        // Aligned because the bytes are read below through a structure of ULONG fields.
        alignas(ULONG) UCHAR buf[16] = {};
        ULONG len = 0;
        EXPECT_EQ(ZwQueryValueKey(key, &four, KeyValuePartialInformation, buf, 16, &len), STATUS_SUCCESS);
        EXPECT_EQ(len, 16u);
        auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buf);
        EXPECT_EQ(info->Type, REG_DWORD);
        EXPECT_EQ(info->DataLength, 4u);
        EXPECT_EQ(info->Data[0], 7);
        // The header fits but not the data: 12 + 8 = 20 bytes are needed. The call reports that
        // length and the full DataLength, from which a caller can size its next buffer.
        EXPECT_EQ(ZwQueryValueKey(key, &eight, KeyValuePartialInformation, buf, 16, &len), STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(len, 20u);
        EXPECT_EQ(info->DataLength, 8u);
        // One byte less than the header is the other failure, too small instead of overflow.
        EXPECT_EQ(ZwQueryValueKey(key, &four, KeyValuePartialInformation, buf, 11, &len), STATUS_BUFFER_TOO_SMALL);
        // A value without data: the header alone.
        EXPECT_EQ(ZwQueryValueKey(key, &empty, KeyValuePartialInformation, buf, 16, &len), STATUS_SUCCESS);
        EXPECT_EQ(len, 12u);
        EXPECT_EQ(info->DataLength, 0u);
        EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    });
    EXPECT_TRUE(wdkstandin::Host().keys.empty());
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

TEST(WdkUsb, AControlTransferThatIsNeverAnsweredEndsAtItsTimeOut) {
    AdapterBench b;
    b.kernel.RunHandler("usb", [&] {
        WDFDEVICE device = nullptr;
        WDFUSBDEVICE usb = b.Usb(&device);
        WDF_REQUEST_SEND_OPTIONS options;
        WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_TIMEOUT);
        // A negative time is relative and counts units of 100 ns: 50,000,000 of them are 5
        // seconds.
        WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, -50000000);
        WDF_USB_CONTROL_SETUP_PACKET setup;
        WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestDeviceToHost, BmRequestToDevice, 0xA1, 0, 4);
        UCHAR data[4] = {};
        WDF_MEMORY_DESCRIPTOR memory;
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, data, 4);
        // Not a possible count for 4 bytes, so the later checks show that the call wrote it.
        ULONG moved = 99;
        EXPECT_EQ(WdfUsbTargetDeviceSendControlTransferSynchronously(usb, nullptr, &options, &setup, &memory, &moved),
                  STATUS_SUCCESS);
        EXPECT_EQ(moved, 4u);
        // The setup packet as it went out, low bytes first: C0 for a vendor request to the device
        // with data coming back, request A1, value 0, index 4 and length 4. The length comes from
        // the memory descriptor, as the packet was set up without one.
        EXPECT_EQ(b.machine.transcript.lines.back(), "qen qenS C0 A1 00 00 04 00 04 00 | 00 00 00 00 -> ok 4");

        sim::FaultRule silent = sim::FailCall("qen:ctl:a1");
        silent.action = "timeout";
        b.machine.faults.Add(silent);
        const uint64_t t0 = b.kernel.NowMs();
        EXPECT_EQ(WdfUsbTargetDeviceSendControlTransferSynchronously(usb, nullptr, &options, &setup, &memory, &moved),
                  STATUS_IO_TIMEOUT);
        // The waiting passes on the simulated clock, and it has to take the whole time-out of 5000
        // ms, no less and no more.
        EXPECT_EQ(b.kernel.NowMs() - t0, 5000u);
        // The 4 left by the first transfer must be replaced, or a caller could take the old count
        // for data.
        EXPECT_EQ(moved, 0u);

        b.machine.usb.Unplug(b.node);
        EXPECT_EQ(WdfUsbTargetDeviceSendControlTransferSynchronously(usb, nullptr, &options, &setup, &memory, &moved),
                  STATUS_DEVICE_NOT_CONNECTED);
        // Deleting has to work although the device is unplugged, and it takes the USB target
        // along.
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(device));
    });
    EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

TEST(WdkUsb, DeletingTheDeviceTakesItsTargetInterfaceAndPipesAlong) {
    AdapterBench b;
    b.kernel.RunHandler("usb", [&] {
        WDFDEVICE device = nullptr;
        WDFUSBDEVICE usb = b.Usb(&device);
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usb, nullptr, &params), STATUS_SUCCESS);
        // Three pipes have the indexes 0 to 2, which is why index 3 gives null below.
        EXPECT_EQ(params.SingleInterface.NumberConfiguredPipes, 3);
        WDF_USB_PIPE_INFORMATION info;
        WDF_USB_PIPE_INFORMATION_INIT(&info);
        WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(params.SingleInterface.ConfiguredUsbInterface, 1, &info);
        ASSERT_NE(pipe, nullptr);
        // Bit 7 of an endpoint address is the direction, and it is clear in 0x02: endpoint 2, from
        // host to device.
        EXPECT_EQ(info.EndpointAddress, 0x02);
        EXPECT_EQ(info.PipeType, WdfUsbPipeTypeBulk);
        EXPECT_TRUE(WdfUsbTargetPipeIsOutEndpoint(pipe));
        EXPECT_EQ(WdfUsbInterfaceGetConfiguredPipe(params.SingleInterface.ConfiguredUsbInterface, 3, &info), nullptr);
        EXPECT_NE(WdfUsbTargetPipeGetIoTarget(pipe), nullptr);
        // The device, its USB target, the interface and three pipes make six, and the pipe's I/O
        // target comes on top.
        EXPECT_GT(wdkstandin::Host().wdfObjects.size(), 5u);
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(device));
        EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
        // The pipe went with the device, so this call must be recorded as a violation instead of
        // reaching anything.
        WdfUsbTargetPipeResetSynchronously(pipe, nullptr, nullptr);  // after its device went
    });
    EXPECT_EQ(b.Kinds(), std::vector<std::string>{"use-after-free"});
}

// A child deleted on its own leaves its parent whole, a second selection takes the first one's
// interface and pipes along, and the device then goes with what is left: nothing twice, nothing of
// another device.
TEST(WdkUsb, ObjectsGoWithTheirParentAndAChildDeletedFirstIsForgotten) {
    AdapterBench b;
    b.kernel.RunHandler("usb", [&] {
        WDFDEVICE device = nullptr;
        WDFUSBDEVICE usb = b.Usb(&device);
        auto& a = wdkstandin::Host().adapters[0];
        WDFDEVICE other = nullptr;
        // A second device on the same device objects, there to show that deleting the first leaves
        // it alone.
        ASSERT_EQ(WdfDeviceMiniportCreate(WdfGetDriver(), nullptr, a.fdo.get(), a.next.get(), a.pdo.get(), &other),
                  STATUS_SUCCESS);
        const WDFIOTARGET otherTarget = WdfDeviceGetIoTarget(other);
        ASSERT_NE(otherTarget, nullptr);
        const WDFIOTARGET target = WdfDeviceGetIoTarget(device);
        ASSERT_NE(target, nullptr);
        EXPECT_NE(target, otherTarget);
        EXPECT_EQ(WdfDeviceGetIoTarget(device), target) << "a device has one target of its own";
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usb, nullptr, &params), STATUS_SUCCESS);
        WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(params.SingleInterface.ConfiguredUsbInterface, 0, nullptr);
        ASSERT_NE(pipe, nullptr);
        const WDFIOTARGET pipeTarget = WdfUsbTargetPipeGetIoTarget(pipe);
        ASSERT_NE(pipeTarget, nullptr);
        EXPECT_EQ(WdfUsbTargetPipeGetIoTarget(pipe), pipeTarget);
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(pipeTarget));
        // The pipe has to forget the deleted target and make a new one. The new target is also
        // what the count below relies on.
        const WDFIOTARGET again = WdfUsbTargetPipeGetIoTarget(pipe);
        EXPECT_NE(again, nullptr);
        EXPECT_NE(again, pipeTarget) << "the deleted target is not handed out again";
        const size_t before = wdkstandin::Host().wdfObjects.size();
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usb, nullptr, &params), STATUS_SUCCESS);
        // With three pipes, five objects go (the interface, its pipes and the one target) and four
        // come, so the total falls by one.
        EXPECT_EQ(wdkstandin::Host().wdfObjects.size(), before - 1)
            << "the first interface, its pipes and the pipe's target went; the new pipes have no target yet";
        EXPECT_NE(WdfUsbInterfaceGetConfiguredPipe(params.SingleInterface.ConfiguredUsbInterface, 0, nullptr), nullptr);
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(device));
        ASSERT_EQ(wdkstandin::Host().wdfObjects.size(), 2u) << "the other device and its target stay";
        EXPECT_EQ(WdfDeviceGetIoTarget(other), otherTarget);
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(other));
    });
    EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
    EXPECT_TRUE(b.kernel.Violations().empty()) << b.Report();
}

TEST(WdkUsb, SynchronousCallsAreRefusedAbovePassiveLevel) {
    AdapterBench b;
    WDFDEVICE device = nullptr;
    WDFUSBDEVICE usb = nullptr;
    // The device is made in a handler of its own, as the synchronous calls belong to passive
    // level.
    b.kernel.RunHandler("setup", [&] { usb = b.Usb(&device); });
    // A completion context runs at dispatch level, where a call that waits is forbidden.
    const uint64_t id =
        b.kernel.Sched().Spawn("completion", sim::kernel::ContextKind::Completion, sim::kernel::Irql::Dispatch,
                               [&] { WdfUsbTargetDeviceResetPortSynchronously(usb); });
    // Must finish before the teardown, since the context uses the target that goes with the
    // device.
    b.kernel.Sched().RunUntilDone(id);
    b.kernel.RunHandler("teardown", [&] { WdfObjectDelete(reinterpret_cast<WDFOBJECT>(device)); });
    ASSERT_FALSE(b.Kinds().empty());
    EXPECT_NE(b.Report().find("WdfUsbTargetDeviceResetPortSynchronously"), std::string::npos) << b.Report();
}

}  // namespace

// Follows the lookup from adapter index to USB node, from there to the node's model name, and on
// to the Ethernet model with that id. The result has to track each change at once, so a model
// found earlier may not be returned after it was replaced or its node renamed.
TEST(WdkUsb, TheAdapterModelFollowsAModelReplacedOrRenamedOnItsNode) {
    AdapterBench b;
    EXPECT_EQ(wdkstandin::AdapterFunction(0), b.model);
    EXPECT_EQ(wdkstandin::AdapterFunction(0), b.model);  // found again, unchanged
    sim::QenConfig c;
    c.id = "qenS";
    // Adding a model with the same id takes the place of the first, so from here b.model must not
    // be used.
    sim::QenDevice* replaced = &b.machine.ethernet.Add(std::make_unique<sim::QenDevice>(c, b.machine.clock));
    EXPECT_EQ(wdkstandin::AdapterFunction(0), replaced);  // the first one is gone
    c.id = "qenU";
    sim::QenDevice* other = &b.machine.ethernet.Add(std::make_unique<sim::QenDevice>(c, b.machine.clock));
    // The new model has another id than the node names, so adding it changes nothing until the
    // node is renamed.
    EXPECT_EQ(wdkstandin::AdapterFunction(0), replaced);
    b.machine.usb.At(b.node).model = "qenU";
    EXPECT_EQ(wdkstandin::AdapterFunction(0), other);
    b.machine.usb.At(b.node).model = "none";
    // A name without a model gives null, and asking twice shows that a miss does not bring back
    // the model found before.
    EXPECT_EQ(wdkstandin::AdapterFunction(0), nullptr);
    EXPECT_EQ(wdkstandin::AdapterFunction(0), nullptr);
    b.machine.usb.At(b.node).model = "qenS";
    EXPECT_EQ(wdkstandin::AdapterFunction(0), replaced);
    wdkstandin::Host().adapters[0].description.usbNode = 0;  // a stub description
    EXPECT_EQ(wdkstandin::AdapterFunction(0), nullptr);
    // The host holds one adapter, so index 1 is past the end and gives null.
    EXPECT_EQ(wdkstandin::AdapterFunction(1), nullptr);
}
