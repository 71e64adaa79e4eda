// The message table of the driver file, and its rendering.

#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"

namespace {

// The texts keep their spelling and their trailing spaces: the event viewer shows them as written.
const EventMessage kMessages[] = {
    {EVENT_RESET_DISMISSED_DEVICE_GONE,
     "The request to reset the device was dismissed since the driver detected the device had been surprise "
     "removed.",
     nullptr},
    {EVENT_NODE_ADDRESS_INVALID,
     "The Node Address specified through the device's Advanced Properties is invalid (it is either multicast, "
     "broadcast or does NOT have the locally administered bit set) and will be disregarded.",
     nullptr},
    {EVENT_ADVERTISED_CAPABILITIES_OVERRIDDEN,
     "Custom Media Type was selected, but the Advertised Capabilities were not present or invalid. Advertised "
     "Capabilities were overiden for all modes advertised.",
     nullptr},
    {EVENT_FULL_SPEED_PORT_RESTRICTION,
     "Automatic Media Type selection with speeds higher than 10 Mbps was selected, but the device is connected to a "
     "full speed (12 Mbps max) USB port which cannot handle such data bandwidth. ",
     "Therefore advertised modes were restricted to 10Mbps modes. If advertising higher speeds is really required "
     "change the port your device is connected to a high or super speed capable USB port."},
    {EVENT_WAKE_WITHOUT_REMOTE_WAKEUP,
     "Wake up options are enabled in the drivers advanced properties but the device hardware does not support wake "
     "up as per it's USB Configuration descriptor.",
     nullptr},
    {EVENT_WAKE_WITH_POWER_MANAGEMENT_OFF,
     "Wake up options are enabled in the drivers advanced properties but the device hardware does not support wake "
     "up since it disables all power management with it's 'PowerManagement' registry key.",
     nullptr},
    {EVENT_MEDIA_TYPE_OVERWRITTEN,
     "Proprietary MediaType registry specified value (%1) was overwritten with (%2) to match Standard *SpeedDuplex "
     "registry setting.",
     nullptr},
    {EVENT_FLOW_CONTROL_OVERWRITTEN,
     "Proprietary FlowControl registry specified value (%1) was overwritten with (%2) to match Standard "
     "*FlowControl registry setting.",
     nullptr},
    {EVENT_WAIT_EVENT_TIMED_OUT, "An event the driver was waiting for unexpectedly timed-out.", nullptr},
    {EVENT_WAIT_CONDITION_TIMED_OUT, "A condition the driver was waiting for unexpectedly timed-out.", nullptr},
    {EVENT_USB_PORT_NOT_RECOVERABLE,
     "The driver attempted to reset the device and during this procedure a USB port reset was attempted 3 times but "
     "this failed. ",
     "Please try reinstalling the driver. If the problem persists it could be indicative of a device malfunction."},
    {EVENT_RESET_FAILED,
     "The driver attempted to reset the device and failed. This could be a symptom of a faulty adapter. ",
     "Please try reinstalling the driver. If the problem persists it could be indicative of a device malfunction."},
    {EVENT_RESOURCE_NOT_RETURNED,
     "This driver waited several seconds for a resource to be freed by the Windows Operating System when Windows "
     "should have done so, but this did not occur. In order to continue operation it disregarded this error, "
     "therefore potentially \"leaking\" this resource. ",
     "Operation may continue normally but if this error continues to happen it could eventually lead to driver "
     "malfunction or operating system instability. The system should be reboot when possible to prevent the "
     "latter."},
    {EVENT_UNEXPECTED_INTERRUPT_STATUS,
     "This driver received an unexpected interrupt status code via its interrupt pipe. Please report this error to "
     "the manufacturer.",
     nullptr},
    {EVENT_POWER_CHANGE_FAILED, "This driver encountered an error when attempting to change the device power state.",
     nullptr},
    {EVENT_NODE_ADDRESS_NOT_LOCAL,
     "The Node Address specified through the device's Advanced Properties is not localy administered address.",
     nullptr},
    {EVENT_RECEIVE_ERROR_SINGLE, "This driver encountered an error when receiving (single packet).", nullptr},
    {EVENT_RECEIVE_ERROR_MULTI, "This driver encountered an error when receiving (multi packet).", nullptr},
    {EVENT_NO_MEMORY, "This driver was unable to allocate sufficient memory for this device to operate.", nullptr},
    {EVENT_USB_SETUP_FAILED, "This driver was unable to initialize or de-initialize the USB section of the device.",
     "This could be a symptom of a faulty device."},
    {EVENT_INITIALIZATION_FAILED, "This driver was unable to perform initialization on the device.",
     "This could be a symptom of a faulty driver installation, please reinstall."},
    {EVENT_NO_WORK_ITEM, "This driver was unable to allocate I/O workitem.", nullptr},
    {EVENT_REGISTRY_OPEN_FAILED, "Error trying to open the Registry instance for this device in order to read from it.",
     nullptr},
    {EVENT_SELF_TEST_RESET_TIMED_OUT,
     "During hardware self-test, this driver timed out while waiting for the device to complete its reset "
     "operation. ",
     "This could be a symptom of a faulty adapter."},
    {EVENT_SELF_TEST_MAC_ACCESS_FAILED,
     "During hardware self-test, the driver could not verify the accessibility of MAC registers using the device's "
     "USB Control endpoint. ",
     "Try reinstalling the driver to fix this problem. If the issue persists this could be indicative of a hardware "
     "malfunction. "},
    {EVENT_PHY_ACCESS_FAILED,
     "During hardware configuration, the driver could not communicate with the physical layer device (PHY) "
     "attached to the MAC.",
     "This could be a symptom of a faulty adapter."},
};

}  // namespace

// Hands out the whole table without copying it: the return value points at the first row and
// *count receives the number of rows, so a caller walks indexes 0 to *count - 1. The count pointer
// is written without a test and must not be null. The size comes from dividing the array's bytes
// by one row's bytes, which gives 26 for the present table, so a row added to kMessages is counted
// with no other edit.
const EventMessage* EventMessages(size_t* count) {
    *count = sizeof kMessages / sizeof kMessages[0];
    // The array has static storage: the pointer stays good as long as the driver image is loaded,
    // and the caller must not free it.
    return kMessages;
}

// Walks the table from the top and returns the first row whose id matches, so a second row with
// the same id would never be found. The whole 32-bit value is compared, severity and facility bits
// included: 0xC0070003 finds the no-memory text, while the bare message number 3 finds nothing.
// The scan does not rely on the rows being sorted. An EventId added to the enum without a row here
// ends in null.
const EventMessage* FindEventMessage(ULONG id) {
    // Bound by reference because the address of m is returned: with a copy, the pointer would
    // refer to a loop variable that is gone after the return.
    for (const auto& m : kMessages)
        if (m.id == id) return &m;
    // Reached only when no row matched; a caller has to test for null before it reads the lines.
    return nullptr;
}

// Looks the id up with FindEventMessage and joins its one or two lines into a new string that the
// caller owns. EVENT_NO_WORK_ITEM, for example, has no second line and gives its sentence followed
// by a single line end; EVENT_USB_SETUP_FAILED gives two sentences, each with its own line end.
std::string RenderEventMessage(ULONG id) {
    const EventMessage* m = FindEventMessage(id);
    // A known id yields at least one line end, so an empty result can only mean an unknown id.
    if (!m) return {};
    // line1 must be set in every row, since building a std::string from null is undefined. A
    // trailing space in the table's text is kept and lands before the carriage return.
    std::string text = std::string(m->line1) + "\r\n";
    // The null test keeps a one-line message from reaching the std::string constructor with a null
    // pointer, and from gaining an empty second line.
    if (m->line2) text += std::string(m->line2) + "\r\n";
    return text;
}
