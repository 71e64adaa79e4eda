// The kernel's pool records: blocks freed and allocated again in any order are each found with
// their own tag and size, over more records than one chunk of the records' store holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "sim/kernel/Pool.h"

namespace {

using sim::kernel::Pool;

// Every live block is found with its record, lies inside itself and nowhere else; the tags add up.
void ExpectMatches(const Pool& pool, const std::map<void*, Pool::Block>& live) {
    ASSERT_EQ(pool.LiveBlocks(), live.size());
    std::map<std::string, Pool::TagUse> uses;
    for (const auto& [p, b] : live) {
        const Pool::Block* found = pool.Find(p);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->tag, b.tag);
        EXPECT_EQ(found->size, b.size);
        EXPECT_TRUE(pool.Holds(p, b.size));
        EXPECT_FALSE(pool.Holds(p, b.size + 1));
        auto& u = uses[sim::kernel::TagName(b.tag)];
        ++u.blocks;
        u.bytes += b.size;
    }
    const auto got = pool.Live();
    ASSERT_EQ(got.size(), uses.size());
    for (const auto& [tag, u] : uses) {
        EXPECT_EQ(got.at(tag).blocks, u.blocks) << tag;
        EXPECT_EQ(got.at(tag).bytes, u.bytes) << tag;
    }
}

TEST(Pool, RecordsFreedAndMadeAgainInAnyOrderKeepTheirOwnTagAndSize) {
    Pool pool;
    std::map<void*, Pool::Block> live;
    const uint32_t tags[] = {0x70616441 /* "Adap" */, 0x20426354 /* "TcB " */, 0x6C64624D /* "Mbdl" */};
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (int round = 0; round < 3; ++round) {
        // More than one chunk of records at once.
        for (int i = 0; i < 150; ++i) {
            const Pool::Block b{tags[next() % 3], next() % 300};
            void* p = pool.Allocate(b.tag, b.size);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(live.count(p), 0u);
            live[p] = b;
        }
        ExpectMatches(pool, live);
        // Every other one back, in a scattered order.
        std::vector<void*> all;
        for (const auto& [p, b] : live) all.push_back(p);
        for (size_t i = 0; i < all.size(); ++i) {
            void* p = all[(i * 7919) % all.size()];
            if (!live.count(p) || next() % 2) continue;
            Pool::Block gone;
            ASSERT_TRUE(pool.Release(p, gone));
            EXPECT_EQ(gone.tag, live[p].tag);
            EXPECT_EQ(gone.size, live[p].size);
            live.erase(p);
            EXPECT_EQ(pool.Find(p), nullptr);
        }
        ExpectMatches(pool, live);
    }
    int unknown = 0;
    Pool::Block gone;
    EXPECT_FALSE(pool.Release(&unknown, gone));
    for (const auto& [p, b] : live) ASSERT_TRUE(pool.Release(p, gone));
    EXPECT_EQ(pool.LiveBlocks(), 0u);
    EXPECT_TRUE(pool.Live().empty());
}

}  // namespace
