#pragma once
#include <sstream>

#include "src/HF2/hubaccess/base/TextFormat.h"

// Appends one timestamped line to "HF2.log" in the working directory.
void WriteLog(int level, const char* format, ...) HF2_PRINTF_FORMAT(2, 3);

// Opens "HF2.log" for appending; lines logged before it are written then.
void OpenLogFile();

// Its one static instance ends each run's part of the log with an empty line.
class CDbgLog : public std::ostringstream {
public:
    virtual ~CDbgLog();
};

// The working directory in its Windows form, without a trailing separator.
std::string GetWorkingDirectory();
