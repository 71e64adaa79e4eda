// Ordering the recorded hubs and numbering them.
#include <algorithm>
#include <string>

#include "src/HF2/hubaccess/usbtree/UsbTree.h"

namespace {
constexpr uint16_t kMakerVendorId = 0x1D5C;

// The maker first, listed vendors in list order, unlisted vendors last.
size_t VendorRank(uint16_t vendorId) {
    if (vendorId == kMakerVendorId) return 0;
    const auto& list = g_UsbTree.vendorList;
    const auto it = std::find(list.begin(), list.end(), vendorId);
    return 1 + static_cast<size_t>(it - list.begin());
}

}  // namespace

void SortAndRenumberHubs(HubRecord* table, uint32_t count) {
    // Records are in walk order, and the sort is stable: hubs of one rank keep their walk order.
    const auto byRank = [](const HubRecord& a, const HubRecord& b) {
        return VendorRank(a.wVendorId) < VendorRank(b.wVendorId);
    };
    // A table already in order (the usual case) is not moved at all.
    if (!std::is_sorted(table, table + count, byRank)) std::stable_sort(table, table + count, byRank);
    auto& g = g_UsbTree;
    for (uint32_t i = 0; i < count; ++i) {
        HubRecord& r = table[i];
        if (r.bIndex < g.hubLinePos.size() && g.hubLinePos[r.bIndex] < g.treeLines.size())
            g.treeLines[g.hubLinePos[r.bIndex]] =
                HubLineEnding("Index:", std::to_string(static_cast<int>(i)).c_str(), r.wVendorId, r.wProductId);
        r.bIndex = static_cast<uint8_t>(i);
    }
}
