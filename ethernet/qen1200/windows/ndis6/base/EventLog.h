#pragma once
// The driver's event-log messages and their writer.
#include <cstddef>
#include <string>

#include "platform/wdk/wdk.h"

// Bits 30-31 severity (1 informational, 2 warning, 3 error), facility 7, the message number.
enum EventId : ULONG {
    EVENT_RESET_DISMISSED_DEVICE_GONE = 0x40070050,
    EVENT_NODE_ADDRESS_INVALID = 0x80070011,
    EVENT_ADVERTISED_CAPABILITIES_OVERRIDDEN = 0x80070012,
    EVENT_FULL_SPEED_PORT_RESTRICTION = 0x80070014,
    EVENT_WAKE_WITHOUT_REMOTE_WAKEUP = 0x80070015,
    EVENT_WAKE_WITH_POWER_MANAGEMENT_OFF = 0x80070016,
    EVENT_MEDIA_TYPE_OVERWRITTEN = 0x80070017,
    EVENT_FLOW_CONTROL_OVERWRITTEN = 0x80070018,
    EVENT_WAIT_EVENT_TIMED_OUT = 0x80070030,
    EVENT_WAIT_CONDITION_TIMED_OUT = 0x80070031,
    EVENT_USB_PORT_NOT_RECOVERABLE = 0x80070043,
    EVENT_RESET_FAILED = 0x80070044,
    EVENT_RESOURCE_NOT_RETURNED = 0x80070045,
    EVENT_UNEXPECTED_INTERRUPT_STATUS = 0x80070046,
    EVENT_POWER_CHANGE_FAILED = 0x80070047,
    EVENT_NODE_ADDRESS_NOT_LOCAL = 0x80070048,
    EVENT_RECEIVE_ERROR_SINGLE = 0x80070049,
    EVENT_RECEIVE_ERROR_MULTI = 0x8007004A,
    EVENT_NO_MEMORY = 0xC0070003,
    EVENT_USB_SETUP_FAILED = 0xC0070004,
    EVENT_INITIALIZATION_FAILED = 0xC0070005,
    EVENT_NO_WORK_ITEM = 0xC0070006,
    EVENT_REGISTRY_OPEN_FAILED = 0xC0070010,
    EVENT_SELF_TEST_RESET_TIMED_OUT = 0xC0070040,
    EVENT_SELF_TEST_MAC_ACCESS_FAILED = 0xC0070041,
    EVENT_PHY_ACCESS_FAILED = 0xC0070042,
};

// One message of the driver's message table (English); line2 is null for a one-line text.
struct EventMessage {
    ULONG id;
    const char* line1;
    const char* line2;
};

const EventMessage* EventMessages(size_t* count);
const EventMessage* FindEventMessage(ULONG id);
// The text as the event viewer shows it: each line ends with a carriage return and line feed;
// %1 and %2 stay as written. Empty for an id the table does not hold.
std::string RenderEventMessage(ULONG id);

// Writes one entry to the system event log on the adapter's handle; values are its dump data.
template <typename... Values>
void WriteEventLog(NDIS_HANDLE adapterHandle, EventId id, Values... values) {
    NdisWriteErrorLogEntry(adapterHandle, id, static_cast<ULONG>(sizeof...(Values)), static_cast<ULONG>(values)...);
}
