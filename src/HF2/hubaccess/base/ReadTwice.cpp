/*
 * Holds the process-wide state behind ReadAtFloor: whether a writing command is open, the
 * innermost mark, and whether two answers differed. The constructors set it, the templates ask
 * SecondReadDue before repeating a read, and NoteReadsDisagreed logs and records a mismatch.
 */
#include "src/HF2/hubaccess/base/ReadTwice.h"

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"

namespace {
bool g_Deciding = false;
constexpr int kUnmarked = -1;
int g_Mark = kUnmarked;
bool g_Disagreed = false;
}  // namespace

const char* const kReadsDisagreed = "The hub did not read the same twice: nothing was programmed";

DecidingReads::DecidingReads(bool writes) : opened_(writes) {
    if (!opened_) return;
    g_Deciding = true;
    g_Disagreed = false;
}

void DecidingReads::Close() {
    if (opened_) g_Deciding = false;
    // Makes a second Close, such as the destructor's, do nothing, so it cannot end a DecidingReads
    // opened since.
    opened_ = false;
}

ReadMark::ReadMark(ReadTrust how) : previous_(g_Mark) { g_Mark = static_cast<int>(how); }

ReadMark::~ReadMark() { g_Mark = previous_; }

bool SecondReadDue() {
    if (g_Mark == kUnmarked) return g_Deciding;
    return g_Mark == static_cast<int>(ReadTrust::TakenTwice);
}

bool ReadsDisagreed() { return g_Disagreed; }

void NoteReadsDisagreed() {
    WriteLog(1, "%s", kReadsDisagreed);
    NoteRefusal(kReadsDisagreed);
    // Only a writing command stops its writes: elsewhere the failed read is the whole answer.
    if (g_Deciding) g_Disagreed = true;
}
