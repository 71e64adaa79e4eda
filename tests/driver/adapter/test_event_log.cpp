// The driver's event-log messages: ids, texts as the event viewer renders them, and the writer.
#include <set>

#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "platform/wdk/standin.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

// One message as it should be: its id, the severity coded in that id, and the full rendered text.
// The severity is written out separately so that it checks the id and is not computed from it.
struct Expected {
    ULONG id;
    // The top two bits of the id: 1 is informational, 2 a warning and 3 an error.
    int severity;
    // Compared byte for byte, with the closing line break and any space in front of a line break.
    // The insertion marks %1 and %2 stay in the text, since rendering is given only the id and no
    // values.
    const char* text;
};

// A second copy of the texts, kept apart from the driver's table so that a change there is
// noticed. Spelling, spacing and line breaks count, so a text has to be changed in both places at
// once. Each id may appear only once, because the test compares this table's length with the
// number of distinct ids in the driver's.
const Expected kExpected[] = {
    {0x40070050, 1,
     "The request to reset the device was dismissed since the driver detected the device had been surprise "
     "removed.\r\n"},
    {0x80070011, 2,
     "The Node Address specified through the device's Advanced Properties is invalid (it is either multicast, "
     "broadcast or does NOT have the locally administered bit set) and will be disregarded.\r\n"},
    {0x80070012, 2,
     "Custom Media Type was selected, but the Advertised Capabilities were not present or invalid. Advertised "
     "Capabilities were overiden for all modes advertised.\r\n"},
    {0x80070014, 2,
     "Automatic Media Type selection with speeds higher than 10 Mbps was selected, but the device is connected to a "
     "full speed (12 Mbps max) USB port which cannot handle such data bandwidth. \r\nTherefore advertised modes were "
     "restricted to 10Mbps modes. If advertising higher speeds is really required change the port your device is "
     "connected to a high or super speed capable USB port.\r\n"},
    {0x80070015, 2,
     "Wake up options are enabled in the drivers advanced properties but the device hardware does not support wake up "
     "as per it's USB Configuration descriptor.\r\n"},
    {0x80070016, 2,
     "Wake up options are enabled in the drivers advanced properties but the device hardware does not support wake up "
     "since it disables all power management with it's 'PowerManagement' registry key.\r\n"},
    {0x80070017, 2,
     "Proprietary MediaType registry specified value (%1) was overwritten with (%2) to match Standard *SpeedDuplex "
     "registry setting.\r\n"},
    {0x80070018, 2,
     "Proprietary FlowControl registry specified value (%1) was overwritten with (%2) to match Standard *FlowControl "
     "registry setting.\r\n"},
    {0x80070030, 2, "An event the driver was waiting for unexpectedly timed-out.\r\n"},
    {0x80070031, 2, "A condition the driver was waiting for unexpectedly timed-out.\r\n"},
    {0x80070043, 2,
     "The driver attempted to reset the device and during this procedure a USB port reset was attempted 3 times but "
     "this failed. \r\nPlease try reinstalling the driver. If the problem persists it could be indicative of a device "
     "malfunction.\r\n"},
    {0x80070044, 2,
     "The driver attempted to reset the device and failed. This could be a symptom of a faulty adapter. \r\nPlease try "
     "reinstalling the driver. If the problem persists it could be indicative of a device malfunction.\r\n"},
    {0x80070045, 2,
     "This driver waited several seconds for a resource to be freed by the Windows Operating System when Windows "
     "should have done so, but this did not occur. In order to continue operation it disregarded this error, therefore "
     "potentially \"leaking\" this resource. \r\nOperation may continue normally but if this error continues to happen "
     "it could eventually lead to driver malfunction or operating system instability. The system should be reboot when "
     "possible to prevent the latter.\r\n"},
    {0x80070046, 2,
     "This driver received an unexpected interrupt status code via its interrupt pipe. Please report this error to the "
     "manufacturer.\r\n"},
    {0x80070047, 2, "This driver encountered an error when attempting to change the device power state.\r\n"},
    {0x80070048, 2,
     "The Node Address specified through the device's Advanced Properties is not localy administered address.\r\n"},
    {0x80070049, 2, "This driver encountered an error when receiving (single packet).\r\n"},
    {0x8007004A, 2, "This driver encountered an error when receiving (multi packet).\r\n"},
    {0xC0070003, 3, "This driver was unable to allocate sufficient memory for this device to operate.\r\n"},
    {0xC0070004, 3,
     "This driver was unable to initialize or de-initialize the USB section of the device.\r\nThis could be a symptom "
     "of a faulty device.\r\n"},
    {0xC0070005, 3,
     "This driver was unable to perform initialization on the device.\r\nThis could be a symptom of a faulty driver "
     "installation, please reinstall.\r\n"},
    {0xC0070006, 3, "This driver was unable to allocate I/O workitem.\r\n"},
    {0xC0070010, 3, "Error trying to open the Registry instance for this device in order to read from it.\r\n"},
    {0xC0070040, 3,
     "During hardware self-test, this driver timed out while waiting for the device to complete its reset operation. "
     "\r\nThis could be a symptom of a faulty adapter.\r\n"},
    {0xC0070041, 3,
     "During hardware self-test, the driver could not verify the accessibility of MAC registers using the device's USB "
     "Control endpoint. \r\nTry reinstalling the driver to fix this problem. If the issue persists this could be "
     "indicative of a hardware malfunction. \r\n"},
    {0xC0070042, 3,
     "During hardware configuration, the driver could not communicate with the physical layer device (PHY) attached to "
     "the MAC.\r\nThis could be a symptom of a faulty adapter.\r\n"},
};

// Shows that both tables hold the same messages: the counts are equal, the driver's ids are all
// distinct, and every id expected here is found. An extra message in the driver's table would
// break the count.
TEST(EventMessages, EveryIdHasItsSeverityFacilityAndText) {
    size_t count = 0;
    const EventMessage* table = EventMessages(&count);
    ASSERT_EQ(count, std::size(kExpected));
    // A set drops repeats, so its size equals the count only if no id occurs twice. A repeated id
    // could otherwise hide a missing one.
    std::set<ULONG> ids;
    for (size_t i = 0; i < count; ++i) ids.insert(table[i].id);
    EXPECT_EQ(ids.size(), count);
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(testing::Message() << std::hex << e.id);
        // For example, 0x80070017 shifted right by 30 leaves 2, a warning, and 0xC0070003 leaves
        // 3, an error.
        EXPECT_EQ(static_cast<int>(e.id >> 30), e.severity);
        // The facility sits in the twelve bits from bit 16 up: 0x80070017 shifted right by 16 is
        // 0x8007, and the mask leaves 7. The mask keeps the severity bits out of the comparison.
        EXPECT_EQ((e.id >> 16) & 0xFFF, 7u);
        // Bit 29 is the customer flag in the layout of Windows status codes. It must be clear in
        // each of these ids.
        EXPECT_EQ(e.id & 0x20000000, 0u);
        // Fatal, so an id that is missing ends the test here and its text is not looked up.
        ASSERT_NE(FindEventMessage(e.id), nullptr);
        EXPECT_EQ(RenderEventMessage(e.id), e.text);
    }
    // An id that has the right severity and facility but no message. It follows directly on
    // 0xC0070006, so a lookup that settles for a near match would be caught. Finding nothing gives
    // null, and rendering nothing gives an empty string.
    EXPECT_EQ(FindEventMessage(0xC0070007), nullptr);
    EXPECT_EQ(RenderEventMessage(0xC0070007), "");
}

// Guards the whitespace that is easily lost when a text is edited: the space in front of a line
// break, both inside the message and at its end.
TEST(EventMessages, TwoLineTextsRenderAsTwoLinesWithTheirTrailingSpaces) {
    const std::string text = RenderEventMessage(EVENT_SELF_TEST_MAC_ACCESS_FAILED);
    // The expected ending is 15 characters long: "malfunction" has 11, then the full stop, the
    // space and the two characters of the line break.
    EXPECT_EQ(text.substr(text.size() - 15), "malfunction. \r\n");
    EXPECT_TRUE(hf2test::Contains(text, "USB Control endpoint. \r\nTry reinstalling"));
    // The counterpart without a space before the line break, so spaces are kept where they belong
    // and not added everywhere.
    EXPECT_EQ(RenderEventMessage(EVENT_NO_WORK_ITEM), "This driver was unable to allocate I/O workitem.\r\n");
}

// The writer puts the id and the values, as dump data, into the log on the adapter's handle.
TEST(EventLogWriter, WritesTheIdAndItsValuesOnTheAdapterHandle) {
    // Uses a bare kernel run without an adapter: the writer needs only a handle, an id and the
    // values.
    kerneltest::KernelRun run;
    // A made-up number in place of a real handle. It is only compared with what the log recorded,
    // so it must not be dereferenced.
    const auto handle = reinterpret_cast<NDIS_HANDLE>(uintptr_t{0xADA00000});
    run.kernel.RunHandler("writer", [&] {
        // The three calls cover two values, one value and none. The last also passes a null
        // handle, which must still produce an entry.
        WriteEventLog(handle, EVENT_MEDIA_TYPE_OVERWRITTEN, 3, 0);
        WriteEventLog(handle, EVENT_NO_MEMORY, 1);
        WriteEventLog(nullptr, EVENT_WAIT_CONDITION_TIMED_OUT);
    });
    const auto events = run.kernel.Events();
    // Fatal, because the entries are indexed below.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].adapter, 0xADA00000u);
    EXPECT_EQ(events[0].id, 0x80070017u);
    // The trailing 0 is a value like any other. A writer that took zero as the end of its list
    // would log only the 3.
    EXPECT_EQ(events[0].values, (std::vector<uint32_t>{3, 0}));
    EXPECT_EQ(events[1].values, (std::vector<uint32_t>{1}));
    EXPECT_TRUE(events[2].values.empty());
    const auto& lines = run.machine.transcript.lines;
    // Exactly one transcript line for each event, so the writer does nothing else that the machine
    // would record.
    ASSERT_EQ(lines.size(), 3u);
    // Values appear as eight hexadecimal digits in call order. An event without values, as in the
    // last line, leaves out the word "values" as well.
    EXPECT_EQ(lines[0], "event log 0x80070017 values 00000003 00000000");
    EXPECT_EQ(lines[2], "event log 0x80070031");
}

}  // namespace
