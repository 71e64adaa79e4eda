#include "src/HF2/hubaccess/base/DbgLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"

namespace {
constexpr size_t kLogBufferSize = 2000;
char g_LogBuffer[kLogBufferSize];

// Lines written before the log is opened wait here, so none of them is lost.
// (Function-local, so a static initialiser of another file may log safely.)
bool g_LogOpened = false;
std::vector<std::string>& PendingLines() {
    static std::vector<std::string> lines;
    return lines;
}

void WritePiece(FILE* f, const char* text) {
    std::fputs(text, f);
    std::fflush(f);
}

// The decimal digits of v, at least `width` of them (zeros in front), as "%0*d" writes them.
char* PutDecimal(char* p, unsigned v, int width) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < width; ++i) *p++ = '0';
    while (n) *p++ = digits[--n];
    return p;
}

// Two digits, or all of them when v has more: the fields of a sane clock have two.
char* PutTwoDigits(char* p, unsigned v) {
    if (v >= 100) return PutDecimal(p, v, 2);
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

// "YYYY-MM-DD hh:mm:ss - " into ts, digit by digit (every log line starts with one); its length.
constexpr size_t kTimestampSize = 64;
size_t Timestamp(char (&ts)[kTimestampSize]) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char* p = PutDecimal(ts, t.wYear, 4);
    *p++ = '-';
    p = PutTwoDigits(p, t.wMonth);
    *p++ = '-';
    p = PutTwoDigits(p, t.wDay);
    *p++ = ' ';
    p = PutTwoDigits(p, t.wHour);
    *p++ = ':';
    p = PutTwoDigits(p, t.wMinute);
    *p++ = ':';
    p = PutTwoDigits(p, t.wSecond);
    std::memcpy(p, " - ", 4);
    return static_cast<size_t>(p + 3 - ts);
}

CDbgLog g_DbgLog;
}  // namespace

std::string GetWorkingDirectory() {
    const DWORD need = GetCurrentDirectoryA(0, nullptr);
    if (need == 0) return ".";
    std::vector<char> buf(need + 1, '\0');
    const DWORD got = GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
    if (got == 0 || got >= buf.size()) return ".";
    return std::string(buf.data(), got);
}

void OpenLogFile() {
    const std::string path = GetWorkingDirectory() + "\\" + "HF2.log";
    FILE* f = nullptr;
    if (fopen_s(&f, path.c_str(), "a+") != 0) f = nullptr;
    g_CmdFlags.logFile = f;
    g_LogOpened = true;
    if (f) {
        for (const auto& line : PendingLines()) WritePiece(f, line.c_str());
    }
    PendingLines().clear();
}

void WriteLog(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut, never written past it.
    std::vsnprintf(g_LogBuffer, kLogBufferSize, format, args);
    va_end(args);
    if (g_CmdFlags.logOff == 1) return;
    if (g_CmdFlags.logLevel0Only == 1 && level != 0) return;
    FILE* f = g_CmdFlags.logFile;
    char ts[kTimestampSize];
    if (!f) {
        if (g_LogOpened) return;
        const size_t stamp = Timestamp(ts);
        const size_t text = std::strlen(g_LogBuffer);
        std::string line;
        line.reserve(stamp + text + 1);
        line.append(ts, stamp).append(g_LogBuffer, text).push_back('\n');
        PendingLines().push_back(std::move(line));
        return;
    }
    Timestamp(ts);
    WritePiece(f, ts);
    WritePiece(f, g_LogBuffer);
    WritePiece(f, "\n");
}

CDbgLog::~CDbgLog() {
    *this << std::endl;
    const std::string text = str();
    if (FILE* f = g_CmdFlags.logFile) {
        std::fprintf(f, "%s", text.c_str());
        std::fflush(f);
    }
}
