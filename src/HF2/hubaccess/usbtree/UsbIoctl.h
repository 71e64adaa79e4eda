#pragma once
#include <optional>
#include <string>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"

// The I/O-control floor of the walk and the open: a request whose answer is a structure of size
// bytes (buffer holds the request and gets the answer), whole or failed: a short answer is a
// failure, and in a writing command the floor takes it twice (ReadAtFloor).
Moved AskWhole(HANDLE device, DWORD code, void* buffer, DWORD size);

// Requests to the USB host controller and hub driver. A name is asked for twice: first with the
// bare structure to learn its length, then with a buffer of that length. A reported length that
// leaves no room for a name gives none.
std::optional<std::string> GetHcdDriverKey(HANDLE hostController);
std::optional<std::string> GetRootHubName(HANDLE hostController);
// None when the request failed; empty when it was answered for a device that has no driver.
std::optional<std::string> GetConnectionDriverKey(HANDLE hub, ULONG port);
std::optional<std::string> GetConnectionName(HANDLE hub, ULONG port);

// The hub's node information (its hub descriptor tells the number of ports).
bool GetNodeInformation(HANDLE hub, USB_NODE_INFORMATION& info);
// The 18-byte device descriptor of the device on a port; false for an empty port or a short answer.
bool GetPortDeviceDescriptor(HANDLE hub, ULONG port, USB_DEVICE_DESCRIPTOR& descriptor);
// What the hub driver's connection information tells of a port whose device gave no descriptor:
// nothing on it, a working device that is no hub, or (also when it could not be read) one that may
// be a hub.
enum class PortContent { Empty, NotAHub, MayBeHub };
PortContent PortContentOf(HANDLE hub, ULONG port);

// At most maxChars wide characters, up to the first NUL, in the ANSI code page.
std::optional<std::string> WideToAnsi(const void* text, size_t maxChars);
