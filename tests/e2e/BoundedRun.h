#pragma once
// Spawning the built hf2main with a bound on real time: a run that does not end in time is killed
// and reported as such, so that a hang fails its test instead of the whole suite.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildGuard.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

struct BoundedRunResult {
    bool timedOut = false;
    bool signalled = false;
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string out;
    double seconds = 0;
};

inline BoundedRunResult RunHf2mainBounded(const std::vector<std::string>& args, const std::string& workDir,
                                          const std::string& benchDir, std::chrono::milliseconds bound) {
    TempDir io;
    const std::string outPath = io.File("out");
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        GuardForkedChild();
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (chdir(workDir.c_str()) != 0) _exit(97);
        setenv("HF2_BENCH", benchDir.c_str(), 1);
        std::string prog = HF2MAIN_PATH;
        std::vector<std::string> copy = args;
        std::vector<char*> argv{prog.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(98);
    }
    BoundedRunResult r;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() - start > bound) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        r.signalled = true;
        r.signal = WTERMSIG(status);
    }
    r.out = ReadText(outPath);
    return r;
}

}  // namespace hf2test
