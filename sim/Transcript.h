#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace sim {

// Every request the program made of the machine, one line each, in order. A long run (a benchmark
// of a million frames) may keep only a window of the latest lines, counting the older ones.
class Transcript {
public:
    void Add(std::string line) {
        lines.push_back(std::move(line));
        if (window_ && lines.size() >= 2 * window_) DropOldest();
    }
    // From now on at least the latest n lines stay, and at most 2n; 0 keeps every line.
    void KeepLatest(size_t n) {
        window_ = n;
        if (window_ && lines.size() >= 2 * window_) DropOldest();
    }
    // The lines no longer kept.
    size_t Dropped() const { return dropped_; }

    std::vector<std::string> lines;

private:
    // Half the lines at a time, so that a line costs one move on average.
    void DropOldest() {
        const size_t n = lines.size() - window_;
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n));
        dropped_ += n;
    }
    size_t window_ = 0;
    size_t dropped_ = 0;
};

}  // namespace sim
