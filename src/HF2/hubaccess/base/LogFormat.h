#pragma once
#include <cstdarg>
#include <cstddef>

// Formats a log message into out (size bytes, always terminated; a longer text is cut) exactly as
// vsnprintf does. Nearly every log line is plain text with "%s" and "%d": those are put together
// here, anything else goes to vsnprintf.
void FormatLogText(char* out, size_t size, const char* format, va_list args);
