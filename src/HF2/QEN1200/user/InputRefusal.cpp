/*
 * Logs the reason unchanged, then notes it without its trailing newlines and spaces, and answers
 * false for the caller to return.
 */
#include "src/HF2/QEN1200/user/InputRefusal.h"

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"

bool RefuseInput(const std::string& reason) {
    // Passed through "%s" so that a percent sign in the reason is not read as a format.
    WriteLog(0, "%s", reason.c_str());
    std::string line = reason;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    NoteRefusal(line);
    return false;
}
