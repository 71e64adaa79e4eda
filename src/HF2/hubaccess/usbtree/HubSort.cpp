// Ordering the recorded hubs and numbering them.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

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

// Swaps two records. Most of a record is its path field, empty beyond the first hundred bytes in
// both: the records are compared a piece at a time and only the pieces that differ change places.
void SwapRecords(HubRecord& a, HubRecord& b) {
    static_assert(std::is_trivially_copyable_v<HubRecord>, "records change places byte by byte");
    // Large enough that each compare's fixed cost counts little, small enough that a piece that
    // differs is cheap to move.
    constexpr size_t kPiece = 1024;
    auto* x = reinterpret_cast<unsigned char*>(&a);
    auto* y = reinterpret_cast<unsigned char*>(&b);
    unsigned char held[kPiece];
    for (size_t at = 0; at < sizeof(HubRecord); at += kPiece) {
        const size_t n = std::min(kPiece, sizeof(HubRecord) - at);
        if (std::memcmp(x + at, y + at, n) == 0) continue;
        std::memcpy(held, x + at, n);
        std::memcpy(x + at, y + at, n);
        std::memcpy(y + at, held, n);
    }
}

// A stable sort of the records: the order is found on their indexes, then the records move along
// the cycles of that order, each step a swap that leaves one more record in its place.
template <typename Less>
void MoveIntoOrder(HubRecord* table, uint32_t count, const Less& less) {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(table[a], table[b]); });
    std::vector<bool> placed(count, false);
    for (uint32_t start = 0; start < count; ++start) {
        if (placed[start] || order[start] == start) continue;
        // table[at] holds the record that started the cycle; the one it wants comes in from order[at].
        uint32_t at = start;
        for (;;) {
            placed[at] = true;
            const uint32_t from = order[at];
            if (from == start) break;
            SwapRecords(table[at], table[from]);
            at = from;
        }
    }
}
}  // namespace

void SortAndRenumberHubs(HubRecord* table, uint32_t count) {
    // Records are in walk order, and the sort is stable: hubs of one rank keep their walk order.
    const auto byRank = [](const HubRecord& a, const HubRecord& b) {
        return VendorRank(a.wVendorId) < VendorRank(b.wVendorId);
    };
    // Records are large: a table already in order (the usual case) is not moved at all, and
    // otherwise the order is worked out on indexes and each record moved once.
    if (!std::is_sorted(table, table + count, byRank)) MoveIntoOrder(table, count, byRank);
    auto& g = g_UsbTree;
    for (uint32_t i = 0; i < count; ++i) {
        HubRecord& r = table[i];
        if (r.bIndex < g.hubLinePos.size() && g.hubLinePos[r.bIndex] < g.treeLines.size())
            g.treeLines[g.hubLinePos[r.bIndex]] =
                HubLineEnding("Index:", std::to_string(static_cast<int>(i)).c_str(), r.wVendorId, r.wProductId);
        r.bIndex = static_cast<uint8_t>(i);
    }
}
