// The USB side of the stand-in: device sets with their size queries, the device-node tree, device
// paths and the hub driver's I/O controls, as the enumeration relies on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/win32/win32.h"
#include "tests/hubaccess/UsbBench.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;
using sim::usb::NodeId;

namespace {

// The device tree most tests here start from: two host controllers, each with a root hub. Below
// the open one a hub sits on port 1, with HCE on its port 4 and Bare on its port 2, so ports 1 and
// 3 of that hub are empty. The ids kept are node numbers, and the set and tree calls hand out the
// same numbers as DEVINST values. The controllers have no field of their own: a test reaches one
// as the parent of its root hub. The order of adding matters, as enumeration follows it.
struct Fixture {
    NodeId closedRoot = 0, root = 0, hub = 0, hce = 0, bare = 0;
    void Build(sim::Machine& m) {
        closedRoot = AddSimController(m, "Closed", 2, false);
        root = AddSimController(m, "Open", 4);
        hub = m.usb.AddHub(root, 1, HubSpec(0x1D5C, 0x6398, "Hub"));
        hce = m.usb.AddDevice(hub, 4, DeviceSpec(0x1D5C, 0x6390, "HCE", 0xFF));
        auto b = DeviceSpec(0x3A5E, 0x0001, "Bare");
        // An empty driver key makes this the device whose driver name is missing: the hub's I/O
        // control then gives an empty name and the registry property call gives CR_NO_SUCH_VALUE.
        b.driverKey = "";
        bare = m.usb.AddDevice(hub, 2, b);
        auto hidden = DeviceSpec(0x1D5C, 0x6280, "Hidden", 0xFF);
        // Known to the model but not attached, so port 3 of the root hub must not show up as a
        // child in the tree walk.
        hidden.present = false;
        m.usb.AddDevice(root, 3, hidden);
    }
};

// Narrows UTF-16LE bytes by keeping the low byte of each pair, which suits names of plain ASCII.
// It stops at the first pair whose low byte is zero or when fewer than two bytes are left. For
// example 55 00 53 00 00 00 with a size of 6 gives "US", and a size of 1 gives an empty string.
std::string Wide(const uint8_t* p, size_t bytes) {
    std::string s;
    for (size_t i = 0; i + 1 < bytes && p[i]; i += 2) s += static_cast<char>(p[i]);
    return s;
}

// Opens an existing device path as the enumeration would. On failure the result is
// INVALID_HANDLE_VALUE and the reason is in GetLastError, which has to be read before another call
// changes it.
HANDLE Open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Runs a test body through RunInChild on a machine that holds the Fixture tree. The setup lambda
// fills f and the body reads the ids from that same f by reference, so the building has to come
// before the body. Tests that need fault rules or further setup call RunInChild themselves.
template <typename F>
void InChild(F body) {
    Fixture f;
    auto r = RunInChild([&] { body(f, sim::Current()); }, "", [&](sim::Machine& m) { f.Build(m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

// Walks the usual path from a device set to an open controller: enumerate, ask for the size of the
// detail, fetch it, open its path. Each step is also tried with the input that must be refused.
TEST(UsbStandIn, InterfaceDetailAsksForItsSizeFirst) {
    InChild([](Fixture& f, sim::Machine& m) {
        HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_HOST_CONTROLLER, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        SP_DEVICE_INTERFACE_DATA data{};
        // The SetupDi calls tell the structure's version by cbSize, so it has to be filled in
        // before the first call.
        data.cbSize = sizeof data;
        // The set holds two controllers at indexes 0 and 1, so index 2 is the first past the end.
        // The open controller is at index 1 because Build adds the closed one first.
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_HOST_CONTROLLER, 2, &data));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_HOST_CONTROLLER, 1, &data));
        DWORD need = 0;
        // Without a buffer the call fails by design, and the failure carries the answer: the size
        // needed, in need.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &need, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        const std::string path =
            "\\\\?\\" + m.usb.InterfaceName(m.usb.At(f.root).parent, sim::usb::kHostControllerInterface);
        // The size counts from the start of the path within the structure, not from the
        // structure's padded size. With the path 4 bytes in, 30 characters need 4 + 30 + 1 = 35
        // bytes, the last one for the terminator.
        ASSERT_EQ(need, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
        std::vector<uint8_t> buf(need);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
        // A wrong cbSize is refused with an error of its own even though the buffer is large
        // enough, so a caller can tell it from a short buffer.
        detail->cbSize = 1;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, need, &need, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
        // cbSize is the size of the fixed structure, not of the buffer allocated for the longer
        // path.
        detail->cbSize = sizeof *detail;
        // One byte less than asked for leaves no room for the terminator and must fail like the
        // query without a buffer.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, need - 1, &need, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, need, &need, &info));
        EXPECT_EQ(std::string(detail->DevicePath), path);
        // The device behind the interface is the controller, hence the parent of the root hub and
        // not the root hub itself.
        EXPECT_EQ(info.DevInst, m.usb.At(f.root).parent);
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
        // The first call ended the set, so a second one on the same handle has to report failure.
        EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));

        // The closed controller is listed in the set like the other one and refuses at the
        // opening. An enumeration therefore has to expect ERROR_ACCESS_DENIED for a path it was
        // just given.
        HANDLE closed =
            Open("\\\\?\\" + m.usb.InterfaceName(m.usb.At(f.closedRoot).parent, sim::usb::kHostControllerInterface));
        EXPECT_EQ(closed, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        HANDLE open = Open(path);
        ASSERT_NE(open, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(open));
    });
}

// Reads a controller's driver key as callers do: a first call with the bare structure to learn
// ActualLength, then a second with a buffer of that length.
TEST(UsbStandIn, NamesComeInTwoStepsWithTheirActualLength) {
    InChild([](Fixture& f, sim::Machine& m) {
        const NodeId hc = m.usb.At(f.root).parent;
        HANDLE h = Open("\\\\?\\" + m.usb.InterfaceName(hc, sim::usb::kHostControllerInterface));
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const std::string key = m.usb.At(hc).driverKey;
        USB_HCD_DRIVERKEY_NAME first{};
        DWORD got = 0;
        // The structure has room for the first character of the name. The call still succeeds and
        // fills it completely, so success alone does not mean that the name is whole.
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_GET_HCD_DRIVERKEY_NAME, &first, sizeof first, &first, sizeof first, &got,
                                    nullptr));
        EXPECT_EQ(got, sizeof first);
        // ActualLength covers its own four bytes and two bytes for each character and the
        // terminator: a key of 10 characters gives 4 + 2 * 11 = 26. The unary plus makes a copy,
        // since the check takes its arguments by reference and a reference cannot bind to a packed
        // field.
        EXPECT_EQ(+first.ActualLength, 4 + 2 * (key.size() + 1));
        std::vector<uint8_t> full(first.ActualLength);
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_GET_HCD_DRIVERKEY_NAME, full.data(), first.ActualLength, full.data(),
                                    first.ActualLength, &got, nullptr));
        EXPECT_EQ(got, +first.ActualLength);
        // The name starts behind the four bytes of ActualLength, so both the pointer and the count
        // move on by 4.
        EXPECT_EQ(Wide(full.data() + 4, got - 4), key);

        std::vector<uint8_t> root(512);
        // A buffer that is large enough from the start gets the whole name in one call, and got
        // then tells where the answer ends.
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_ROOT_HUB_NAME, root.data(), 512, root.data(), 512, &got, nullptr));
        EXPECT_EQ(Wide(root.data() + 4, got - 4), m.usb.HubName(f.root));

        // A code the controller does not know has to fail with ERROR_INVALID_FUNCTION, also when
        // it comes without buffers.
        EXPECT_FALSE(DeviceIoControl(h, 0x00238405, nullptr, 0, nullptr, 0, &got, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
        CloseHandle(h);
    });
}

// A buffer that holds less than the whole answer gets the answer's first bytes, however it cuts
// the name (between characters or through one).
TEST(UsbStandIn, ANameCutByTheBufferIsTheStartOfTheWholeAnswer) {
    InChild([](Fixture& f, sim::Machine& m) {
        HANDLE h = Open("\\\\.\\" + m.usb.HubName(f.hub));
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The first ULONG of the buffer is the port asked about, and the answer overwrites the
        // same buffer. It is therefore set again for each call, here and in the loop.
        std::vector<uint8_t> whole(1024);
        DWORD all = 0;
        *reinterpret_cast<ULONG*>(whole.data()) = 4;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, whole.data(), 1024, whole.data(),
                                    1024, &all, nullptr));
        // This answer has a header of 8 bytes, the port index and ActualLength, before the name. A
        // key of 10 characters gives 8 + 2 * 11 = 30.
        EXPECT_EQ(all, 8 + 2 * (m.usb.At(f.hce).driverKey.size() + 1));
        // Ten bytes are the header and one character. Going up one byte at a time covers cuts
        // between characters and inside one, the exact fit, and up to three bytes too many.
        for (DWORD size = 10; size <= all + 3; ++size) {
            // The filler marks bytes the call did not write, so anything stored beyond the count
            // it reports would show.
            std::vector<uint8_t> cut(size, 0xEE);
            *reinterpret_cast<ULONG*>(cut.data()) = 4;
            DWORD got = 0;
            ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, cut.data(), size, cut.data(),
                                        size, &got, nullptr));
            // With a whole answer of 30 bytes, a buffer of 17 gets 17 and one of 33 gets 30.
            ASSERT_EQ(got, std::min(size, all)) << size;
            // The comparison takes in the header, so a cut answer must still state the length of
            // the whole name and not that of the part delivered.
            EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + got, whole.begin())) << size;
            EXPECT_TRUE(std::all_of(cut.begin() + got, cut.end(), [](uint8_t b) { return b == 0xEE; })) << size;
        }
        CloseHandle(h);
    });
}

// Asks one hub about itself, about the device descriptor behind a port, about the state of its
// ports and about names. The order of the requests matters at the end, where the first and last
// transcript lines are compared with the first and last request.
TEST(UsbStandIn, HubAnswersForItselfAndItsPorts) {
    InChild([](Fixture& f, sim::Machine& m) {
        HANDLE h = Open("\\\\.\\" + m.usb.HubName(f.hub));
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD got = 0;
        USB_NODE_INFORMATION info{};
        ASSERT_TRUE(
            DeviceIoControl(h, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &got, nullptr));
        EXPECT_EQ(+info.NodeType, UsbHub);  // packed fields are read as values
        EXPECT_EQ(info.u.HubInformation.HubDescriptor.bNumberOfPorts, 4);
        // 0x29 is the descriptor type of a hub in USB 2.0.
        EXPECT_EQ(info.u.HubInformation.HubDescriptor.bDescriptorType, 0x29);

        // The descriptor is returned directly behind the request header, so both must lie in one
        // block. One buffer serves as input and output, and the byte count covers the two parts
        // together.
        struct {
            USB_DESCRIPTOR_REQUEST request;
            USB_DEVICE_DESCRIPTOR descriptor;
        } d{};
        // 0x80 is a standard request to the device with data coming back to the host.
        d.request.SetupPacket.bmRequest = 0x80;
        d.request.SetupPacket.bRequest = USB_REQUEST_GET_DESCRIPTOR;
        // wValue has the descriptor type in its high byte and the descriptor index in the low one:
        // type 1, index 0 gives 0x0100.
        d.request.SetupPacket.wValue = USB_DEVICE_DESCRIPTOR_TYPE << 8;
        // A USB device descriptor is 18 bytes long.
        d.request.SetupPacket.wLength = 18;
        d.request.ConnectionIndex = 4;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, &d, sizeof d, &d, sizeof d, &got,
                                    nullptr));
        EXPECT_EQ(got, sizeof d);
        EXPECT_EQ(+d.descriptor.idProduct, 0x6390);
        EXPECT_EQ(d.descriptor.bDeviceClass, 0xFF);
        // From here d still holds the descriptor of port 4. The two failing calls are therefore
        // judged by their return value and last error, which differ: not connected for an empty
        // port, invalid parameter for port 5 of a hub with 4.
        d.request.ConnectionIndex = 3;  // empty
        EXPECT_FALSE(DeviceIoControl(h, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, &d, sizeof d, &d, sizeof d, &got,
                                     nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
        d.request.ConnectionIndex = 5;  // beyond the hub
        EXPECT_FALSE(DeviceIoControl(h, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, &d, sizeof d, &d, sizeof d, &got,
                                     nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

        // A plain byte buffer carries the request and its answer. Copying the structure out with
        // memcpy avoids reading it through a pointer of another type.
        uint8_t connection[46] = {};
        for (ULONG port : {3u, 4u}) {
            // The port index takes the first four bytes. The second round keeps the rest of the
            // previous answer in the buffer, so the fields checked below must be written by the
            // call.
            std::memcpy(connection, &port, sizeof port);
            ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, connection, sizeof connection,
                                        connection, sizeof connection, &got, nullptr));
            USB_NODE_CONNECTION_INFORMATION_EX ex;
            std::memcpy(&ex, connection, sizeof ex);
            // An empty port is a successful answer here, told by its status and a zeroed
            // descriptor, unlike the descriptor request above, which fails for it.
            EXPECT_EQ(+ex.ConnectionStatus, port == 4 ? DeviceConnected : NoDeviceConnected);
            EXPECT_EQ(ex.DeviceDescriptor.bDeviceClass, port == 4 ? 0xFF : 0);
            EXPECT_EQ(ex.DeviceIsHub, 0);
        }

        // A device without a driver and a port without a hub give names that hold nothing.
        USB_NODE_CONNECTION_DRIVERKEY_NAME key{};
        key.ConnectionIndex = 2;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &key, sizeof key, &key, sizeof key,
                                    &got, nullptr));
        // An empty name still has its terminator: 8 + 2 * (0 + 1) = 10.
        EXPECT_EQ(+key.ActualLength, 10u);
        USB_NODE_CONNECTION_NAME name{};
        // HCE is attached to port 4 but is not a hub, so there is no hub name to give.
        name.ConnectionIndex = 4;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_NAME, &name, sizeof name, &name, sizeof name, &got,
                                    nullptr));
        EXPECT_EQ(+name.ActualLength, 10u);
        key.ConnectionIndex = 4;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &key, sizeof key, &key, sizeof key,
                                    &got, nullptr));
        // The structure is as small as before and the call succeeds, yet ActualLength gives the
        // full size, which is what a caller allocates for its second call.
        EXPECT_EQ(+key.ActualLength, 8 + 2 * (m.usb.At(f.hce).driverKey.size() + 1));
        EXPECT_EQ(+key.ConnectionIndex, 4u);

        // Requests of other drivers are not the hub driver's.
        EXPECT_FALSE(DeviceIoControl(h, 0x00238405, nullptr, 0, nullptr, 0, &got, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
        CloseHandle(h);

        // The transcript begins with the node information request and ends with the refused one;
        // opening and closing the handle add no line before or after them.
        const auto& lines = m.transcript.lines;
        ASSERT_FALSE(lines.empty());
        // A result of 0 from rfind with start position 0 means that the line begins with this
        // text.
        EXPECT_EQ(
            lines.front().rfind("ioctl IOCTL_USB_GET_NODE_INFORMATION \\\\.\\" + m.usb.HubName(f.hub) + " in=", 0), 0u)
            << lines.front();
        // The output is printed as hexadecimal bytes: four zero bytes for the node type UsbHub,
        // then 09, the length at the start of the hub descriptor.
        EXPECT_NE(lines.front().find(" -> ok out=0000000009"), std::string::npos) << lines.front();
        EXPECT_NE(lines.back().find("ioctl 0x00238405 "), std::string::npos) << lines.back();
        // Error 1 is ERROR_INVALID_FUNCTION.
        EXPECT_NE(lines.back().find(" -> error 1"), std::string::npos) << lines.back();
    });
}

// Sends the same request to the root hub, the hub and the hub again, while two rules wait for it.
// The first must pass, the second fail and the third come back short, which shows that a rule
// naming a device leaves the others alone.
TEST(UsbStandIn, FaultsAimAtOneKindOfRequestOnOneDevice) {
    Fixture f;
    auto r = RunInChild(
        [&] {
            auto& m = sim::Current();
            DWORD got = 0;
            USB_NODE_INFORMATION info{};
            HANDLE root = Open("\\\\.\\" + m.usb.HubName(f.root));
            HANDLE hub = Open("\\\\.\\" + m.usb.HubName(f.hub));
            EXPECT_TRUE(DeviceIoControl(root, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info,
                                        &got, nullptr));
            // Cleared so that the code read after the call can only come from the call.
            SetLastError(0);
            EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info,
                                         &got, nullptr));
            // 0x79 is 121, the code given to the rule, and the transcript shows it in decimal.
            EXPECT_EQ(GetLastError(), 0x79u);
            EXPECT_TRUE(Contains(m.transcript.lines.back(), " -> error 121"));
            // A short answer moves fewer bytes than the device gave.
            EXPECT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info,
                                        &got, nullptr));
            EXPECT_EQ(got, 5u);
        },
        "",
        [&](sim::Machine& m) {
            // The tree is built before the rules, as the first rule needs the instance id of the
            // hub.
            f.Build(m);
            m.faults.Add(sim::FailCall("IOCTL_USB_GET_NODE_INFORMATION@" + m.usb.At(f.hub).instanceId, 121));
            // This rule names no device, so requests to both hubs fall under it. It asks for 5
            // bytes, and it is the third request of the test that comes back with 5.
            m.faults.Add(sim::ShortCall("IOCTL_USB_GET_NODE_INFORMATION", 5, 3));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

// The data faults of an I/O control: its answer short by a share or with one byte changed, its
// input garbled on the way (the caller's buffer as it was), a stall and a device gone; and a port
// whose device failed to enumerate.
TEST(UsbStandIn, IoctlDataFaultsAndAFailedPort) {
    // Built without InChild because the setup also has to make a port fail before the body runs.
    Fixture f;
    auto r = RunInChild(
        [&] {
            auto& m = sim::Current();
            HANDLE hub = Open("\\\\.\\" + m.usb.HubName(f.hub));
            DWORD got = 0;
            USB_NODE_INFORMATION clean{};
            // Taken before a rule exists: this answer and its length are the standard for the
            // cases below. The request needs no input, so none is passed.
            ASSERT_TRUE(
                DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, nullptr, 0, &clean, sizeof clean, &got, nullptr));
            const DWORD whole = got;
            const auto* cleanBytes = reinterpret_cast<const uint8_t*>(&clean);
            // One fault and what must be seen of it: the bytes reported as moved, and the place
            // and value of a changed byte.
            struct Case {
                sim::FaultRule rule;
                DWORD moved;
                size_t changed;  // the byte changed, past the end for none
                uint8_t value;
            };
            // Starts from a failing rule with error 0 and sets the share to leave out, which gives
            // a call that succeeds with fewer bytes.
            auto share = [](sim::ShortOf s) {
                sim::FaultRule r = sim::FailCall("IOCTL_USB_GET_NODE_INFORMATION", 0);
                r.shortOf = s;
                return r;
            };
            // The mask is combined with the byte by exclusive or, so 0xFF inverts it and 0x01
            // flips its lowest bit.
            auto garble = [](sim::BytePlace at, uint8_t mask) {
                sim::FaultRule r = sim::CorruptCall("IOCTL_USB_GET_NODE_INFORMATION", at);
                r.mask = mask;
                return r;
            };
            // For a whole answer of 9 bytes the four shares move 0, 1, 4 and 8 bytes, the half
            // being rounded down, and the three changes hit bytes 0, 4 and 8. SIZE_MAX lies past
            // the buffer and so matches no byte.
            const Case cases[] = {
                {.rule = share(sim::ShortOf::All), .moved = 0, .changed = SIZE_MAX, .value = 0},
                {.rule = share(sim::ShortOf::AllButOne), .moved = 1, .changed = SIZE_MAX, .value = 0},
                {.rule = share(sim::ShortOf::Half), .moved = whole / 2, .changed = SIZE_MAX, .value = 0},
                {.rule = share(sim::ShortOf::One), .moved = whole - 1, .changed = SIZE_MAX, .value = 0},
                {.rule = garble({sim::BytePlace::First}, 0xFF),
                 .moved = whole,
                 .changed = 0,
                 .value = static_cast<uint8_t>(cleanBytes[0] ^ 0xFF)},
                {.rule = garble({sim::BytePlace::Middle}, 0x01),
                 .moved = whole,
                 .changed = whole / 2,
                 .value = static_cast<uint8_t>(cleanBytes[whole / 2] ^ 0x01)},
                {.rule = garble({sim::BytePlace::Last}, 0xFF),
                 .moved = whole,
                 .changed = whole - 1,
                 .value = static_cast<uint8_t>(cleanBytes[whole - 1] ^ 0xFF)},
            };
            for (const Case& c : cases) {
                // Each case has to meet its own rule alone, so the previous one is removed first.
                m.faults.Clear();
                m.faults.Add(c.rule);
                uint8_t out[sizeof(USB_NODE_INFORMATION)];
                // The filler tells a byte the call left alone from one it wrote.
                std::memset(out, 0xA5, sizeof out);
                ASSERT_TRUE(
                    DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, nullptr, 0, out, sizeof out, &got, nullptr));
                EXPECT_EQ(got, c.moved);
                for (size_t i = 0; i < sizeof out; ++i) {
                    // The changed byte is tested first, then the bytes delivered, and what lies
                    // beyond them must still be the filler. For a case moving 1 byte, byte 0 is
                    // the clean one and byte 1 is 0xA5.
                    const uint8_t want = i == c.changed ? c.value : i < c.moved ? cleanBytes[i] : 0xA5;
                    EXPECT_EQ(out[i], want) << "byte " << i << " of a fault moving " << c.moved;
                }
            }
            // The input garbled on its way: port 4's last byte of the index inverted asks for no port.
            m.faults.Clear();
            sim::FaultRule toDevice = sim::CorruptCall("IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX");
            // In the cases above the change was made to the answer. This flag turns it to the
            // request on its way to the device, so the hub sees another port number than the
            // caller wrote.
            toDevice.toDevice = true;
            m.faults.Add(toDevice);
            uint8_t connection[sizeof(USB_NODE_CONNECTION_INFORMATION_EX)] = {4};
            EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, connection,
                                         sizeof connection, connection, sizeof connection, &got, nullptr));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "port 0xFB asked for";
            EXPECT_EQ(connection[0], 4) << "the caller's buffer stays as it was";
            // The action and not the rule's error of 0 decides what the caller sees. The hub's
            // handle stays usable afterwards: the port queries below go through it once the rules
            // are cleared.
            for (const auto& [action, error] : {std::pair<const char*, DWORD>{"stall", ERROR_GEN_FAILURE},
                                                {"leave-bus", ERROR_DEVICE_NOT_CONNECTED}}) {
                m.faults.Clear();
                sim::FaultRule fails = sim::FailCall("IOCTL_USB_GET_NODE_INFORMATION", 0);
                fails.action = action;
                m.faults.Add(fails);
                EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, nullptr, 0, &clean, sizeof clean,
                                             &got, nullptr));
                EXPECT_EQ(GetLastError(), error) << action;
            }
            m.faults.Clear();
            // Port 3 holds a device that failed to enumerate: said so, with nothing else.
            for (ULONG port : {1u, 3u}) {
                // The buffer holds the previous request, so it is cleared before the new port is
                // set.
                std::memset(connection, 0, sizeof connection);
                std::memcpy(connection, &port, sizeof port);
                ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, connection,
                                            sizeof connection, connection, sizeof connection, &got, nullptr));
                USB_NODE_CONNECTION_INFORMATION_EX ex;
                std::memcpy(&ex, connection, sizeof ex);
                EXPECT_EQ(+ex.ConnectionStatus, port == 3 ? DeviceFailedEnumeration : NoDeviceConnected);
                EXPECT_EQ(ex.DeviceIsHub, 0);
                EXPECT_EQ(ex.DeviceDescriptor.bLength, 0);
            }
            EXPECT_THROW(m.usb.AddDevice(f.hub, 3, DeviceSpec(1, 2, "Late")), std::invalid_argument)
                << "a failed port is taken";
        },
        "",
        [&](sim::Machine& m) {
            f.Build(m);
            // Port 3 is free in the tree that Build makes, so the failed device does not meet
            // another one there. The hub must exist first.
            m.usb.FailEnumeration(f.hub, 3);
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

// Takes the hub off the bus for 1000 ms and brings it back. A handle is bound to the stay during
// which it was opened, so a caller has to open the path again and cannot keep using the old
// handle.
TEST(UsbStandIn, HandlesOfADeviceThatLeftReachNothingEvenAfterItCameBack) {
    InChild([](Fixture& f, sim::Machine& m) {
        const std::string path = "\\\\.\\" + m.usb.HubName(f.hub);
        HANDLE before = Open(path);
        ASSERT_NE(before, INVALID_HANDLE_VALUE);
        m.usb.LeaveBus(f.hub, 1000, m.clock);
        // While the hub is away its path does not exist, which is a different error from a device
        // that refuses to be opened.
        EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        // Lets the hub's absence run out, so the next failure is due to the old handle and not to
        // a missing device.
        Sleep(1000);
        DWORD got = 0;
        USB_NODE_INFORMATION info{};
        EXPECT_FALSE(DeviceIoControl(before, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info,
                                     &got, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
        HANDLE after = Open(path);
        ASSERT_NE(after, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(DeviceIoControl(after, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &got,
                                    nullptr));
    });
}

// Walks the tree by child, sibling and parent, reads properties and ids, and repeats two of the
// steps after the hub was unplugged. Node numbers serve directly as DEVINST values.
TEST(UsbStandIn, DeviceNodeTreeHasOnlyAttachedDevices) {
    InChild([](Fixture& f, sim::Machine& m) {
        DEVINST root = 0, hc = 0, next = 0;
        // A null device id asks for the root of the whole tree, and the controllers are its
        // children in the order they were added.
        ASSERT_EQ(CM_Locate_DevNodeA(&root, nullptr, 0), static_cast<CONFIGRET>(CR_SUCCESS));
        ASSERT_EQ(CM_Get_Child(&hc, root, 0), static_cast<CONFIGRET>(CR_SUCCESS));
        EXPECT_EQ(hc, m.usb.At(f.closedRoot).parent);
        ASSERT_EQ(CM_Get_Sibling(&next, hc, 0), static_cast<CONFIGRET>(CR_SUCCESS));
        EXPECT_EQ(next, m.usb.At(f.root).parent);
        // The same variable is input and output here. That works because the node is passed by
        // value before the result is written.
        EXPECT_EQ(CM_Get_Sibling(&next, next, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
        // The open controller's root hub has the hub as its only child: the device on port 3 is not attached.
        DEVINST child = 0;
        ASSERT_EQ(CM_Get_Child(&child, f.root, 0), static_cast<CONFIGRET>(CR_SUCCESS));
        EXPECT_EQ(child, f.hub);
        EXPECT_EQ(CM_Get_Sibling(&next, child, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
        DEVINST parent = 0;
        ASSERT_EQ(CM_Get_Parent(&parent, f.hce, 0), static_cast<CONFIGRET>(CR_SUCCESS));
        EXPECT_EQ(parent, f.hub);

        ULONG length = 0;
        // Here a length of 0 makes the call a size query. It fails with CR_BUFFER_SMALL and sets
        // the length to 4, three letters of "HCE" and the terminator.
        EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(f.hce, CM_DRP_DEVICEDESC, nullptr, nullptr, &length, 0),
                  static_cast<CONFIGRET>(CR_BUFFER_SMALL));
        EXPECT_EQ(length, 4u);
        char text[8] = {};
        // The length is input as well as output, and the 4 left by the query now tells the room in
        // text.
        EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(f.hce, CM_DRP_DEVICEDESC, nullptr, text, &length, 0),
                  static_cast<CONFIGRET>(CR_SUCCESS));
        EXPECT_STREQ(text, "HCE");
        // A device without a driver has no such value at all, which a caller must tell from an
        // empty string.
        EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(f.bare, CM_DRP_DRIVER, nullptr, text, &length, 0),
                  static_cast<CONFIGRET>(CR_NO_SUCH_VALUE));
        const std::string id = m.usb.At(f.hce).instanceId;
        // As long as the id without its terminator, so the buffer is too small by one byte.
        std::vector<char> small(id.size());
        EXPECT_EQ(CM_Get_Device_IDA(f.hce, small.data(), static_cast<ULONG>(small.size()), 0),
                  static_cast<CONFIGRET>(CR_BUFFER_SMALL));
        DEVINST found = 0;
        // The id is looked up regardless of case. The copy is needed as well because the call
        // takes a pointer to characters that are not const.
        std::string upper = sim::usb::UpperText(id);
        ASSERT_EQ(CM_Locate_DevNodeA(&found, upper.data(), 0), static_cast<CONFIGRET>(CR_SUCCESS));
        EXPECT_EQ(found, f.hce);
        // Unplugging the hub takes HCE below it out of the tree too, and the root hub is then left
        // without a child.
        m.usb.Unplug(f.hub);
        EXPECT_EQ(CM_Get_Parent(&parent, f.hce, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
        EXPECT_EQ(CM_Get_Child(&child, f.root, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    });
}

// Reads text, binary data and the instance id of a device through a set, asking for the size
// before the text values, and ends with a device that goes while the set is still open.
TEST(UsbStandIn, HubSetPropertiesWithSizeQueries) {
    InChild([](Fixture& f, sim::Machine& m) {
        // In the Windows enumeration the value 3 is PowerDeviceD2, as 0 is unspecified and 1 is
        // D0. The power data below has to show it.
        m.usb.At(f.hub).powerState = 3;
        HDEVINFO set =
            SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_HUB, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        // Root hubs of both controllers, then the hub.
        const NodeId expected[] = {f.closedRoot, f.root, f.hub};
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        for (DWORD i = 0; i < 3; ++i) {
            ASSERT_TRUE(SetupDiEnumDeviceInfo(set, i, &info));
            EXPECT_EQ(info.DevInst, expected[i]);
        }
        // The failed call leaves info at the last device found, the hub, and the property queries
        // below rely on that.
        EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 3, &info));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

        DWORD need = 0, type = 0;
        EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICEDESC, &type, nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(need, 4u);
        // Exactly the size the query gave: "Hub" and its terminator.
        char text[4];
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICEDESC, &type,
                                                      reinterpret_cast<BYTE*>(text), sizeof text, &need));
        EXPECT_STREQ(text, "Hub");
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        CM_POWER_DATA power{};
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICE_POWER_DATA, &type,
                                                      reinterpret_cast<BYTE*>(&power), sizeof power, &need));
        EXPECT_EQ(power.PD_MostRecentPowerState, PowerDeviceD2);
        EXPECT_EQ(power.PD_Size, sizeof power);
        EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &info, nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // The size given includes the terminator, so the buffer can be read as a string as it is.
        std::vector<char> id(need);
        ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &info, id.data(), need, &need));
        EXPECT_EQ(std::string(id.data()), m.usb.At(f.hub).instanceId);
        // A device that left after the set was made has no properties any more.
        m.usb.Unplug(f.hub);
        // The buffer and its size are the ones that just worked, so the failure is due to the
        // missing device. The set itself stays until it is destroyed.
        EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &info, id.data(), need, &need));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
        SetupDiDestroyDeviceInfoList(set);
    });
}

// One call of WideCharToMultiByte. A count of -1 takes the text up to and including its
// terminator, any other count takes that many units and adds no terminator. An outBytes of 0 makes
// it a size query, and a result of 0 means failure with the given error.
struct WideCase {
    const char* name;
    std::u16string text;
    int count;
    int outBytes;
    int result;
    std::string out;
    DWORD error;
};
// GoogleTest finds this by the argument's type and shows the case by its name.
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }
class WideToAnsi : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideToAnsi, ConvertsWithItsSizeQuery) {
    const WideCase c = GetParam();
    auto r = RunInChild([&] {
        // Holds at least one byte even for the size query, which is given a null pointer instead
        // of this buffer.
        std::vector<char> out(static_cast<size_t>(std::max(c.outBytes, 1)), 'x');
        SetLastError(0);
        const int n = WideCharToMultiByte(CP_ACP, 0, c.text.c_str(), c.count, c.outBytes ? out.data() : nullptr,
                                          c.outBytes, nullptr, nullptr);
        EXPECT_EQ(n, c.result);
        // The size query returns a count without writing, so the text is compared just where a
        // buffer was passed.
        if (n > 0 && c.outBytes) {
            EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), c.out);
        }
        // The last error has a meaning after a failure, so it is not looked at when the call
        // succeeded.
        if (n == 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

// "USB#1" with its terminator needs 6 bytes, so 5 are too few, while a count of 3 gives "USB" with
// nothing after it. Characters outside the code page become a question mark. U+0141 has 0x41, the
// letter A, as its low byte, so a conversion that merely dropped the high byte would give
// "ABCDABCD" instead of "ABCD?BCD". Expected texts with a terminator state their length, because a
// string built from the literal alone would stop before it.
INSTANTIATE_TEST_SUITE_P(
    UsbStandIn, WideToAnsi,
    ::testing::Values(
        WideCase{.name = "SizeQuery", .text = u"USB#1", .count = -1, .outBytes = 0, .result = 6, .out = "", .error = 0},
        WideCase{.name = "WithNul",
                 .text = u"USB#1",
                 .count = -1,
                 .outBytes = 6,
                 .result = 6,
                 .out = std::string("USB#1\0", 6),
                 .error = 0},
        WideCase{.name = "Counted", .text = u"USB#1", .count = 3, .outBytes = 3, .result = 3, .out = "USB", .error = 0},
        WideCase{.name = "TooSmall",
                 .text = u"USB#1",
                 .count = -1,
                 .outBytes = 5,
                 .result = 0,
                 .out = "",
                 .error = ERROR_INSUFFICIENT_BUFFER},
        WideCase{.name = "OutsideTheCodePage",
                 .text = u"a\u0416b",
                 .count = 3,
                 .outBytes = 3,
                 .result = 3,
                 .out = "a?b",
                 .error = 0},
        WideCase{.name = "LongWithOneOutside",
                 .text = u"ABCDEFG\u0416IJKLMNOPQ",
                 .count = -1,
                 .outBytes = 18,
                 .result = 18,
                 .out = std::string("ABCDEFG?IJKLMNOPQ\0", 18),
                 .error = 0},
        WideCase{.name = "HighByteOnly",
                 .text = u"ABCD\u0141BCD",
                 .count = 8,
                 .outBytes = 8,
                 .result = 8,
                 .out = "ABCD?BCD",
                 .error = 0}),
    hf2test::CaseName());

}  // namespace
