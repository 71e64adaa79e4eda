#pragma once
#include <cstdint>
#include <string>

// One start of a system or driver tool: verb "open", no owner window, waited for without a time-out.
struct DriverToolRun {
    bool started = false;
    bool exitObtained = false;
    uint32_t exitCode = 0;    // the tool's exit code, or the preset when it was not obtained
    uint32_t startError = 0;  // the system's error when the tool did not start
};

// The exit code is read only after a wait that saw the tool end.
DriverToolRun RunDriverTool(const std::string& program, const char* parameters, const char* directory, int show,
                            uint32_t presetExitCode);
