#include "src/HF2/hubaccess/base/DbgLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>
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
    std::fprintf(f, "%s", text);
    std::fflush(f);
}

std::string Timestamp() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char ts[64];
    std::snprintf(ts, sizeof ts, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return std::string(ts) + " - ";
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
    if (!f) {
        if (!g_LogOpened) PendingLines().push_back(Timestamp() + g_LogBuffer + "\n");
        return;
    }
    WritePiece(f, Timestamp().c_str());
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
