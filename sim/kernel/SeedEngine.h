#pragma once
#include <cstdint>
#include <cstring>

namespace sim::kernel {

// The scheduler's engine: the values of std::mt19937_64 from the same seed, draw for draw and
// discard for discard. Most of its cost is the regeneration of the state every 312 values, which
// discard pays for every draw among one context; here it runs two words at a time.
class SeedEngine {
public:
    using result_type = uint64_t;
    explicit SeedEngine(uint64_t seed) {
        x_[0] = seed;
        for (size_t i = 1; i < kN; ++i) x_[i] = 6364136223846793005ull * (x_[i - 1] ^ (x_[i - 1] >> 62)) + i;
        p_ = kN;
    }

    uint64_t operator()() {
        if (p_ >= kN) Regenerate();
        uint64_t y = x_[p_++];
        y ^= (y >> 29) & 0x5555555555555555ull;
        y ^= (y << 17) & 0x71D67FFFEDA60000ull;
        y ^= (y << 37) & 0xFFF7EEE000000000ull;
        return y ^ (y >> 43);
    }

    void discard(unsigned long long z) {
        while (z > kN - p_) {
            z -= kN - p_;
            Regenerate();
        }
        p_ += z;
    }

private:
    static constexpr size_t kN = 312, kM = 156;
    static constexpr uint64_t kUpper = ~uint64_t{0} << 31, kLower = ~kUpper, kA = 0xB5026F5AA96619E9ull;
    typedef uint64_t Pair __attribute__((vector_size(16)));

    static uint64_t Next(uint64_t lo, uint64_t hi, uint64_t far) {
        const uint64_t y = (lo & kUpper) | (hi & kLower);
        return far ^ (y >> 1) ^ ((0 - (y & 1)) & kA);
    }
    Pair Load(size_t i) const {
        Pair v;
        std::memcpy(&v, &x_[i], sizeof v);
        return v;
    }
    // Words i and i + 1 from their old values and those of far and far + 1.
    void Step2(size_t i, size_t far) {
        const Pair y = (Load(i) & kUpper) | (Load(i + 1) & kLower);
        const Pair v = Load(far) ^ (y >> 1) ^ ((Pair{} - (y & 1)) & kA);
        std::memcpy(&x_[i], &v, sizeof v);
    }
    void Regenerate() {
        // Each word takes the old value of the next and the new value of the one kM before; two
        // neighbours never depend on each other, so they go in pairs.
        size_t i = 0;
        for (; i < kN - kM; i += 2) Step2(i, i + kM);
        for (; i + 2 < kN; i += 2) Step2(i, i + kM - kN);
        x_[kN - 2] = Next(x_[kN - 2], x_[kN - 1], x_[kM - 2]);
        x_[kN - 1] = Next(x_[kN - 1], x_[0], x_[kM - 1]);
        p_ = 0;
    }

    uint64_t x_[kN];
    size_t p_;
};

}  // namespace sim::kernel
