#pragma once
#include <sstream>

// gnu_printf: the formats of C99 (%zu among them) on every target; the Windows build's run-time
// formats them too, where plain printf would mean the system's older one to the compiler there.
// Appends one timestamped line to "HF2.log" in the working directory.
void WriteLog(int level, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

// Opens "HF2.log" for appending; lines logged before it are written then.
void OpenLogFile();

// Its one static instance ends each run's part of the log with an empty line.
class CDbgLog : public std::ostringstream {
public:
    virtual ~CDbgLog();
};

// The working directory in its Windows form, without a trailing separator.
std::string GetWorkingDirectory();
