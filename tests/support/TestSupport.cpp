/*
 * Gives tests scratch directories, whole-file text access and two ways to run work in a forked
 * child. Both ways call GuardForkedChild first in the child, send its standard output to a file
 * rather than a pipe, and read that file only after waitpid, so a child with much output cannot
 * block on a full pipe. RunInChild runs a function in the copied process; RunHf2main replaces the
 * child with the program.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/support/ChildGuard.h"

namespace hf2test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the six X's, so it needs this writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "hf2test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

ChildResult RunInChild(const std::function<void()>& body, const std::string& workDir,
                       const std::function<void(sim::Machine&)>& setup) {
    // Text still buffered here would be copied by fork and written twice, once by each process.
    std::fflush(nullptr);
    std::cout.flush();
    char outName[] = "/tmp/hf2child-XXXXXX";
    const int outFd = mkstemp(outName);
    ChildResult r;
    const pid_t pid = fork();
    if (pid == 0) {
        GuardForkedChild();
        dup2(outFd, STDOUT_FILENO);
        int nullIn = open("/dev/null", O_RDONLY);
        dup2(nullIn, STDIN_FILENO);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(97);
        auto m = std::make_unique<sim::Machine>();
        m->console.mode = sim::Console::Mode::Pipe;
        m->console.keysFromStdin = false;
        if (setup) setup(*m);
        sim::Install(std::move(m));
        body();
        std::cout.flush();
        std::fflush(nullptr);
        // gtest records failures in the child's copy of its state; the exit status carries them to
        // the parent.
        const bool failed = ::testing::Test::HasFailure();
        // Leave at once: the parent's process-wide objects are not this child's to tear down,
        // but the program's own exit work (the log's last line) must run as in a real exit.
        std::exit(failed ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus its number: SIGKILL, 9, gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(outName);
    close(outFd);
    unlink(outName);
    return r;
}

RunResult RunHf2main(const std::vector<std::string>& args, const std::string& workDir, const std::string& benchDir,
                     const std::string& stdinText) {
    TempDir io;
    const std::string inPath = io.File("in"), outPath = io.File("out"), errPath = io.File("err");
    WriteText(inPath, stdinText);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        GuardForkedChild();
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(97);
        // Changed after the fork, so the test process keeps its own environment.
        if (benchDir.empty())
            unsetenv("HF2_BENCH");
        else
            setenv("HF2_BENCH", benchDir.c_str(), 1);
        std::vector<char*> argv;
        std::string prog = HF2MAIN_PATH;
        argv.push_back(prog.data());
        // execv wants writable char pointers, and these strings must live until the call.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
}

// The pointers are taken after the move, into the member's strings; the closing null is the one
// argc() leaves out.
Argv::Argv(std::vector<std::string> args) : args_(std::move(args)) {
    ptrs_.push_back(const_cast<char*>("hf2main"));
    for (auto& a : args_) ptrs_.push_back(a.data());
    ptrs_.push_back(nullptr);
}

}  // namespace hf2test
