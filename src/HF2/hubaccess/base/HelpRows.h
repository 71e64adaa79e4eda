#pragma once
// The rows of the help texts: a command column 20 characters wide, then the row's own text.
#include <cstddef>
#include <iostream>
#include <string>

struct HelpRow {
    const char* command;  // empty for continuation rows
    const char* text;     // carries its own line feeds
};

// The stream's own format flags are left alone.
inline void WriteHelpRows(const HelpRow* rows, size_t count) {
    constexpr size_t kColumnWidth = 20;
    for (size_t i = 0; i < count; ++i) {
        std::string column = rows[i].command;
        if (column.size() < kColumnWidth) column.append(kColumnWidth - column.size(), ' ');
        std::cout << column << rows[i].text;
    }
    std::cout.flush();
}
