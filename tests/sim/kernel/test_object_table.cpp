// The kernel's object tables: the entries kept at hand never outlive their entry, and a walk
// still comes out in key order.
#include <gtest/gtest.h>

#include <vector>

#include "sim/kernel/ObjectTable.h"

namespace {

using sim::kernel::ObjectTable;

TEST(ObjectTable, AFindAfterAnEraseSeesTheEntryGone) {
    ObjectTable<uint64_t, int> t;
    // 0x10 and 0x90 share a slot: each find pushes the other out of it.
    for (uint64_t k : {0x10u, 0x90u, 0x20u}) t[k] = static_cast<int>(k);
    ASSERT_NE(t.find(0x10), t.end());
    ASSERT_NE(t.find(0x90), t.end());
    EXPECT_EQ(t.find(0x10)->second, 0x10);
    t.erase(t.find(0x10));
    EXPECT_EQ(t.find(0x10), t.end());
    EXPECT_EQ(t.find(0x90)->second, 0x90);
    // Made again, it is the new entry that is found.
    t[0x10] = 7;
    EXPECT_EQ(t.find(0x10)->second, 7);
    t.find(0x10)->second = 8;
    EXPECT_EQ(t[0x10], 8);
    EXPECT_EQ(t.size(), 3u);
}

TEST(ObjectTable, AnEntryErasedWhileAnotherHoldsItsSlotLeavesThatOneFound) {
    alignas(16) int cells[64] = {};
    ObjectTable<const void*, int> t;
    const void* a = &cells[0];
    const void* b = &cells[32];  // 128 bytes on: the same slot
    t[a] = 1;
    t[b] = 2;
    ASSERT_EQ(t.find(a)->second, 1);
    ASSERT_EQ(t.find(b)->second, 2);  // b holds the slot now
    t.erase(t.find(a));
    EXPECT_EQ(t.find(a), t.end());
    EXPECT_EQ(t.find(b)->second, 2);
    t.erase(t.find(b));
    EXPECT_EQ(t.find(b), t.end());
    EXPECT_TRUE(t.empty());
}

TEST(ObjectTable, ARunFromLowerBoundIsInKeyOrderAndErasesCleanly) {
    int cells[8] = {};
    ObjectTable<const void*, int> t;
    for (int i : {5, 1, 7, 3, 0}) t[&cells[i]] = i;
    for (int i : {5, 1, 7, 3, 0}) ASSERT_EQ(t.find(&cells[i])->second, i);
    // The objects in cells 1 to 5, dropped as a block going back to the pool drops them.
    std::vector<int> dropped;
    for (auto it = t.lower_bound(&cells[1]); it != t.end() && it->first < &cells[6];) {
        dropped.push_back(it->second);
        it = t.erase(it);
    }
    EXPECT_EQ(dropped, (std::vector<int>{1, 3, 5}));
    for (int i : {1, 3, 5}) EXPECT_EQ(t.find(&cells[i]), t.end());
    std::vector<int> left;
    for (const auto& [k, v] : t) left.push_back(v);
    EXPECT_EQ(left, (std::vector<int>{0, 7}));
}

}  // namespace
