#pragma once
#include <stdexcept>
#include <string>

namespace sim {
class Machine;

// A bench that cannot be used: names the file and what is wrong with it.
class BenchError : public std::runtime_error {
public:
    BenchError(const std::string& file, const std::string& what)
        : std::runtime_error(file + ": " + what), file_(file) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

// Fills the machine from bench.json (and the memory files) in dir; throws BenchError.
void LoadBench(const std::string& dir, Machine& m);
// Writes back what the run changed: memories, registry, services, system files; always the transcript.
void SaveBench(Machine& m);
// Creates dir with the embedded default bench.
void WriteDefaultBench(const std::string& dir);
const char* DefaultBenchJson();

}  // namespace sim
