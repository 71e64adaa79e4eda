// The machine's transcript: every line by default, and only a window of the latest lines when a
// long run asks for one, the older ones counted.
#include <gtest/gtest.h>

#include <string>

#include "sim/Transcript.h"

namespace {

TEST(Transcript, KeepsEveryLineUnlessAskedForAWindow) {
    sim::Transcript t;
    for (int i = 0; i < 5000; ++i) t.Add(std::to_string(i));
    ASSERT_EQ(t.lines.size(), 5000u);
    EXPECT_EQ(t.lines.front(), "0");
    EXPECT_EQ(t.Dropped(), 0u);
}

TEST(Transcript, AWindowKeepsTheLatestLinesInOrderAndCountsTheRest) {
    struct Case {
        size_t window, added;
    };
    for (const Case c : {Case{1, 1}, Case{1, 7}, Case{4, 3}, Case{4, 8}, Case{4, 1001}, Case{100, 100000}}) {
        sim::Transcript t;
        t.KeepLatest(c.window);
        for (size_t i = 0; i < c.added; ++i) t.Add(std::to_string(i));
        const size_t kept = t.lines.size();
        ASSERT_GE(kept, std::min(c.window, c.added)) << c.window << " " << c.added;
        ASSERT_LT(kept, 2 * c.window) << c.window << " " << c.added;
        EXPECT_EQ(t.Dropped() + kept, c.added) << c.window << " " << c.added;
        for (size_t i = 0; i < kept; ++i) ASSERT_EQ(t.lines[i], std::to_string(t.Dropped() + i)) << c.window;
    }
}

TEST(Transcript, AWindowAskedForLateTrimsWhatIsThere) {
    sim::Transcript t;
    for (int i = 0; i < 50; ++i) t.Add(std::to_string(i));
    t.KeepLatest(10);
    ASSERT_LT(t.lines.size(), 20u);
    EXPECT_EQ(t.lines.back(), "49");
    EXPECT_EQ(t.Dropped() + t.lines.size(), 50u);
    t.KeepLatest(0);  // every line from now on
    for (int i = 50; i < 100; ++i) t.Add(std::to_string(i));
    EXPECT_EQ(t.Dropped() + t.lines.size(), 100u);
    EXPECT_EQ(t.lines.back(), "99");
}

}  // namespace
