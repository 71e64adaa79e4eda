// NdisZeroMemory over large areas, in the pool and outside it: the area reads zero, and every byte
// outside it keeps its value.
#include <algorithm>
#include <vector>

#include "platform/wdk/standin.h"
#include "sim/kernel/Pool.h"
#include "tests/sim/kernel/KernelRun.h"

namespace {

using kerneltest::KernelRun;

constexpr ULONG kTagZero = 0x6F72655A;  // "Zero"

// The offset of the first byte in [from, to) that is not want; SIZE_MAX when there is none.
size_t FirstNot(const UCHAR* p, size_t from, size_t to, UCHAR want) {
    for (size_t i = from; i < to; ++i)
        if (p[i] != want) return i;
    return SIZE_MAX;
}

TEST(WdkZeroMemory, APoolAreaReadsZeroAndItsNeighboursKeepTheirBytes) {
    KernelRun run;
    run.kernel.RunHandler("handler", [&] {
        constexpr size_t size = 300 * 1024 + 123;
        auto* p = static_cast<UCHAR*>(NdisAllocateMemoryWithTagPriority(nullptr, size, kTagZero, NormalPoolPriority));
        ASSERT_NE(p, nullptr);
        // Unaligned at both ends, touched before, then cleared twice; cleared pages take writes again.
        struct Case {
            size_t from, to;
        };
        for (const Case c : {Case{17, size - 29}, Case{4096 * 3 + 1, 4096 * 3 + 70000}, Case{0, size}}) {
            std::fill_n(p, size, UCHAR{0xA5});
            NdisZeroMemory(p + c.from, c.to - c.from);
            EXPECT_EQ(FirstNot(p, 0, c.from, 0xA5), SIZE_MAX) << c.from;
            EXPECT_EQ(FirstNot(p, c.from, c.to, 0x00), SIZE_MAX) << c.from;
            EXPECT_EQ(FirstNot(p, c.to, size, 0xA5), SIZE_MAX) << c.from;
            p[c.from + 5000] = 0x3C;
            EXPECT_EQ(p[c.from + 5000], 0x3C);
        }
        NdisFreeMemory(p, 0, 0);
    });
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

TEST(WdkZeroMemory, AnAreaOutsideThePoolIsWrittenAsItIs) {
    KernelRun run;
    run.kernel.RunHandler("handler", [&] {
        std::vector<UCHAR> buffer(200 * 1024, 0x5A);
        NdisZeroMemory(buffer.data() + 100, buffer.size() - 200);
        EXPECT_EQ(FirstNot(buffer.data(), 0, 100, 0x5A), SIZE_MAX);
        EXPECT_EQ(FirstNot(buffer.data(), 100, buffer.size() - 100, 0x00), SIZE_MAX);
        EXPECT_EQ(FirstNot(buffer.data(), buffer.size() - 100, buffer.size(), 0x5A), SIZE_MAX);
    });
}

TEST(KernelPool, HoldsOnlyRangesInsideOneLiveBlock) {
    sim::kernel::Pool pool;
    auto* a = static_cast<const char*>(pool.Allocate(kTagZero, 100));
    auto* b = static_cast<const char*>(pool.Allocate(kTagZero, 50));
    EXPECT_TRUE(pool.Holds(a, 100));
    EXPECT_TRUE(pool.Holds(a + 99, 1));
    EXPECT_TRUE(pool.Holds(a + 100, 0));
    EXPECT_FALSE(pool.Holds(a, 101));
    EXPECT_FALSE(pool.Holds(a + 1, 100));
    EXPECT_FALSE(pool.Holds(a - 1, 2));
    EXPECT_FALSE(pool.Holds(a + 50, SIZE_MAX));  // no wrap-around
    EXPECT_TRUE(pool.Holds(b + 10, 40));
    sim::kernel::Pool::Block gone;
    ASSERT_TRUE(pool.Release(const_cast<char*>(b), gone));
    EXPECT_FALSE(pool.Holds(b, 1));  // freed: no longer held
}

}  // namespace
