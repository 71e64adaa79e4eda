#pragma once
// Helpers for the bench tests: memory files, and the refusal a bench that cannot be used gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "tests/support/TestSupport.h"

namespace benchkit {

using Bytes = std::vector<uint8_t>;

inline void WriteBytes(const std::string& path, const Bytes& b) {
    hf2test::WriteText(path, std::string(b.begin(), b.end()));
}
inline Bytes ReadBytes(const std::string& path) {
    const std::string s = hf2test::ReadText(path);
    return Bytes(s.begin(), s.end());
}

// Loads the bench in dir, expects a BenchError naming file, and answers its message ("" when the
// bench loaded, which fails the test).
inline std::string Refusal(const std::string& dir, const std::string& file) {
    sim::Machine m;
    try {
        sim::LoadBench(dir, m);
    } catch (const sim::BenchError& e) {
        EXPECT_EQ(e.file(), file);
        return e.what();
    }
    ADD_FAILURE() << "loaded";
    return "";
}

#define BENCH_EXPECT_SAYS(text, part) EXPECT_NE(std::string(text).find(part), std::string::npos) << (text)

// A memory file of the wrong size (or empty), and what the refusal says.
struct BadMemory {
    const char* name;
    const char* file;
    size_t size;
    const char* message;
};
inline void PrintTo(const BadMemory& c, std::ostream* os) { *os << c.name; }

// A bench of benchJson with the memory file of c beside it is refused, naming that file.
inline void ExpectMemoryRefused(const std::string& benchJson, const BadMemory& c) {
    hf2test::TempDir dir;
    hf2test::WriteText(dir.File("bench.json"), benchJson);
    WriteBytes(dir.File(c.file), Bytes(c.size, 0));
    BENCH_EXPECT_SAYS(Refusal(dir.path(), dir.File(c.file)), c.message);
}

}  // namespace benchkit
