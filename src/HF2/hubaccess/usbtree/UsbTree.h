#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/HubTypes.h"

// The maker's own USB vendor ID: its hubs list first, and the vendor list holds it when empty.
inline constexpr uint16_t kMakerVendorId = 0x1D5C;

// The next free hub record of a walk, and the end of the table.
struct HubCursor {
    HubRecord* next;
    HubRecord* end;
};

// Process-wide state of the tree walk; each enumeration rebuilds it.
struct UsbTreeState {
    std::vector<uint16_t> vendorList;  // HUB_VID_LIST, read for the sort
    // The printable tree: fragments that carry their own line breaks: "MyComputer\n", "- %s\n" per
    // host controller, "%s|->Port:%d : %s" per device, then "\n" or a recorded hub's ending.
    std::vector<std::string> treeLines;
    uint32_t runningIndex = 0;  // walk index of the next recorded hub
    // Indentation of a hub's port lines, keyed by a host-controller number or by the handle value
    // of a hub being walked (handles are never small numbers, so the two kinds of key cannot meet).
    std::map<uintptr_t, std::string> prefixMap;
    std::vector<size_t> hubLinePos;  // per walk index: the fragment that holds the hub's ending
    bool tableFullLogged = false;
    // A host controller, hub or port that could hold hubs could not be read: the hubs recorded are
    // not all there are, and the indexes given to them need not be the ones a whole walk gives.
    bool incomplete = false;
};

extern UsbTreeState& g_UsbTree;

// The tree lines of the last enumeration, in order.
const std::vector<std::string>& GetUsbTreeLines();
// A recorded hub's ending of its tree line: " (<label><place> ,VID:vvvv,PID:pppp)\n", the IDs in
// lower-case hexadecimal.
std::string HubLineEnding(const char* label, const char* place, uint16_t vendorId, uint16_t productId);

// Whether the last walk read every controller, hub and port it met.
bool UsbTreeWalkComplete();

// The walk from the host controllers down; records hubs from table[0]. Always true.
bool EnumerateUsbTree(HubRecord* table);
// Walks one hub's ports and recurses into the hubs below it; parentChain is the port chain of the
// hub's own port ("1-3-"), which its ports extend.
void WalkHub(uintptr_t parentKey, const std::optional<std::string>& hubName, int childFlag, HubCursor& cursor,
             const std::string& parentChain);

// Maker's hubs first (in walk order), then hubs of listed vendors in list order, then the rest;
// each hub gets its position as index, and its tree line shows it.
void SortAndRenumberHubs(HubRecord* table, uint32_t count);
