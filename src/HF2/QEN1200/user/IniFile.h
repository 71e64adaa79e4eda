#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An ini file read whole, with the position of the next line to read.
struct IniFile {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t lineStart = 0;  // where the line read last begins
};

// The next line that is neither blank nor a comment: 0 for a line, -2 at the end of the file (line
// then holds the file's last line when it had no line feed, else nothing). A carriage return
// before the line feed is not part of the line.
int read_ini_line(IniFile& file, std::string& line);

// A line whose first character after blanks is '[' and whose last character is ']'.
bool is_section_header(const std::string& line);
