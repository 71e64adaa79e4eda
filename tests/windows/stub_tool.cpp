// A tool the Windows pass lays out where the program looks for one: it writes the command line it
// was started with into "started.txt" beside itself, and ends with 5.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = std::strrchr(path, '\\');
    if (n == 0 || !slash) return 1;
    std::strcpy(slash + 1, "started.txt");
    if (FILE* f = std::fopen(path, "wb")) {
        std::fputs(GetCommandLineA(), f);
        std::fclose(f);
    }
    return 5;
}
