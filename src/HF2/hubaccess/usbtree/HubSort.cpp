// Ordering the recorded hubs and numbering them.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/usbtree/UsbTree.h"

namespace {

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
    std::vector<size_t> rank(count);
    for (uint32_t i = 0; i < count; ++i) rank[i] = VendorRank(table[i].wVendorId);
    // A table already in order is not moved at all. Otherwise the order is found on indexes and
    // each record (some 9 KiB) copied out and back once: sorting the records themselves would
    // move them many times.
    if (!std::is_sorted(rank.begin(), rank.end())) {
        std::vector<uint32_t> order(count);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&rank](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
        std::vector<HubRecord> sorted;
        sorted.reserve(count);
        for (uint32_t from : order) sorted.push_back(table[from]);
        std::copy(sorted.begin(), sorted.end(), table);
    }
    auto& g = g_UsbTree;
    for (uint32_t i = 0; i < count; ++i) {
        HubRecord& r = table[i];
        if (r.bIndex < g.hubLinePos.size() && g.hubLinePos[r.bIndex] < g.treeLines.size())
            g.treeLines[g.hubLinePos[r.bIndex]] =
                HubLineEnding("Index:", std::to_string(static_cast<int>(i)).c_str(), r.wVendorId, r.wProductId);
        r.bIndex = static_cast<uint8_t>(i);
    }
}
