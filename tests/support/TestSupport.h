#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "tests/support/Checks.h"

namespace hf2test {

// Time bounds of the scale tests: the sanitizers make the same work several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kTimeBoundFactor = 3.5;
#else
inline constexpr double kTimeBoundFactor = 1.0;
#endif

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);

struct ChildResult {
    int status = -1;  // the child's exit status; 0 when the body ran without a test failure
    std::string out;  // what the body wrote to standard output
};

// Runs body in a child process, so that the program's process-wide objects start fresh as in a new
// command. The child works in workDir (when given) on the machine that setup builds. Test failures
// inside the body make the status non-zero and are printed by the child.
ChildResult RunInChild(const std::function<void()>& body, const std::string& workDir = "",
                       const std::function<void(sim::Machine&)>& setup = {});

// Runs body in a child with a machine built by setup, and expects it to pass.
#define HF2_EXPECT_CHILD_PASSES(result) EXPECT_EQ((result).status, 0) << (result).out

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Spawns the built hf2main in workDir with HF2_BENCH set to benchDir (unset when empty).
RunResult RunHf2main(const std::vector<std::string>& args, const std::string& workDir, const std::string& benchDir,
                     const std::string& stdinText = "");

// Makes argv from strings for an in-process call; the storage lives in the object.
class Argv {
public:
    explicit Argv(std::vector<std::string> args);
    int argc() const { return static_cast<int>(ptrs_.size()) - 1; }
    char** argv() { return ptrs_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> ptrs_;
};

}  // namespace hf2test
