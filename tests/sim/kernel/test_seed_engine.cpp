// The scheduler's engine gives the values of std::mt19937_64, through draws and discards that
// cross the regeneration of its state anywhere.
#include <gtest/gtest.h>

#include <random>

#include "sim/kernel/SeedEngine.h"

namespace {

TEST(SeedEngine, DrawsAndDiscardsMatchTheStandardEngine) {
    // Discards of none, one, up to and across a whole state, each followed by a few draws.
    const unsigned long long skips[] = {0, 1, 2, 155, 156, 157, 309, 310, 311, 312, 313, 623, 624, 625, 1000, 5};
    for (uint64_t seed : {0ull, 1ull, 5489ull, 0x5157A11ull, ~0ull}) {
        SCOPED_TRACE(seed);
        std::mt19937_64 want(seed);
        sim::kernel::SeedEngine got(seed);
        for (int round = 0; round < 40; ++round) {
            for (unsigned long long skip : skips) {
                want.discard(skip + round);
                got.discard(skip + round);
                for (int i = 0; i < round % 4 + 1; ++i) ASSERT_EQ(got(), want());
            }
        }
    }
}

}  // namespace
