// What the platform's calls answer, as the program makes them: files with each disposition, reads,
// writes, sizes, attributes and deletes; settings files found by a bare name, a relative and a full
// path; console input at its end; a tool started that exists and one that does not; the Windows and
// current directories. Built against the stand-in (on its machine) and against the system's
// headers, the two runs must print the same lines (the Windows pass of scripts/test compares them
// on Wine). Run in an empty working directory holding "tool\dpinst.exe", a tool that ends with 5,
// and the folders "dir.cfg" and "sub".
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"

namespace {

std::string g_cwd;

// A path below the working directory, as the program builds its own.
std::string Here(const char* name) { return g_cwd + "\\" + name; }

void Line(const char* what, const std::string& answer) { std::printf("%s: %s\n", what, answer.c_str()); }

std::string Error() { return "error " + std::to_string(GetLastError()); }

std::string Answer(bool ok) { return ok ? "ok" : "fails, " + Error(); }

// A created file's handle and the last error beside it: some successes set one.
void Create(const char* what, const char* name, DWORD disposition) {
    SetLastError(0);
    HANDLE h = CreateFileA(Here(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Line(what, "fails, " + Error());
        return;
    }
    const DWORD error = GetLastError();
    const DWORD size = GetFileSize(h, nullptr);
    Line(what, "opened, error " + std::to_string(error) + ", size " + std::to_string(size));
    CloseHandle(h);
}

// Opened for reading as the C library's fopen(name, "r") opens it.
void OpenToRead(const char* what, const char* name, DWORD disposition) {
    SetLastError(0);
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    Line(what, h == INVALID_HANDLE_VALUE ? "fails, " + Error() : "opened");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void WriteText(const char* name, const char* text) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (h != INVALID_HANDLE_VALUE) {
        WriteFile(h, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
        CloseHandle(h);
    }
}

void Files() {
    Create("create new, missing", "t1.bin", CREATE_NEW);
    Create("create new, existing", "t1.bin", CREATE_NEW);
    Create("create always, existing", "t1.bin", CREATE_ALWAYS);
    Create("open always, existing", "t1.bin", OPEN_ALWAYS);
    Create("open always, missing", "t2.bin", OPEN_ALWAYS);
    Create("open existing, missing", "t3.bin", OPEN_EXISTING);
    Create("truncate existing, missing", "t3.bin", TRUNCATE_EXISTING);
    Create("in a missing folder", "nofolder\\t4.bin", CREATE_ALWAYS);

    HANDLE h =
        CreateFileA(Here("t1.bin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    const std::string wrote = Answer(WriteFile(h, "hello", 5, &n, nullptr));
    Line("write 5 bytes", wrote + ", " + std::to_string(n) + " written");
    CloseHandle(h);
    Create("truncate existing, 5 bytes", "t1.bin", TRUNCATE_EXISTING);
    HANDLE w =
        CreateFileA(Here("t1.bin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    WriteFile(w, "abcdef", 6, &n, nullptr);
    CloseHandle(w);
    HANDLE r = CreateFileA(Here("t1.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    char buf[16] = {};
    Line("size", std::to_string(GetFileSize(r, nullptr)));
    const std::string read = Answer(ReadFile(r, buf, sizeof buf, &n, nullptr));
    Line("read 16 of 6", read + ", " + std::to_string(n) + " read, \"" + std::string(buf, n) + "\"");
    const std::string atEnd = Answer(ReadFile(r, buf, sizeof buf, &n, nullptr));
    Line("read at the end", atEnd + ", " + std::to_string(n) + " read");
    CloseHandle(r);

    SetLastError(0);
    const DWORD file = GetFileAttributesA(Here("t1.bin").c_str());
    Line("attributes of a file",
         file == INVALID_FILE_ATTRIBUTES ? "fails, " + Error() : (file & FILE_ATTRIBUTE_DIRECTORY ? "folder" : "file"));
    const DWORD folder = GetFileAttributesA(g_cwd.c_str());
    Line("attributes of a folder", folder == INVALID_FILE_ATTRIBUTES
                                       ? "fails, " + Error()
                                       : (folder & FILE_ATTRIBUTE_DIRECTORY ? "folder" : "file"));
    SetLastError(0);
    const DWORD missing = GetFileAttributesA(Here("t9.bin").c_str());
    Line("attributes of a missing file", missing == INVALID_FILE_ATTRIBUTES ? "fails, " + Error() : "found");
    SetLastError(0);
    const DWORD missingFolder = GetFileAttributesA(Here("nofolder\\t9.bin").c_str());
    Line("attributes in a missing folder", missingFolder == INVALID_FILE_ATTRIBUTES ? "fails, " + Error() : "found");

    // A folder is no file, whatever the access or the disposition.
    OpenToRead("read a folder", "dir.cfg", OPEN_EXISTING);
    OpenToRead("read a folder, open always", "dir.cfg", OPEN_ALWAYS);
    OpenToRead("read a folder, create new", "dir.cfg", CREATE_NEW);
    Create("read and write a folder", "dir.cfg", OPEN_EXISTING);
    Create("create always over a folder", "dir.cfg", CREATE_ALWAYS);
    FILE* stream = nullptr;
    const errno_t opened = fopen_s(&stream, "dir.cfg", "r");
    Line("fopen_s of a folder", stream ? "opened" : "fails, errno " + std::to_string(opened));
    if (stream) std::fclose(stream);
    // A relative path into a folder, in the system's form.
    WriteText("sub\\f.ini", "[MacAddress]\r\n");
    OpenToRead("read a file in a folder, relative", "sub\\f.ini", OPEN_EXISTING);
    OpenToRead("read a file in a missing folder, relative", "nofolder\\f.ini", OPEN_EXISTING);
    DeleteFileA("sub\\f.ini");

    Line("delete a file", Answer(DeleteFileA(Here("t1.bin").c_str())));
    Line("delete it again", Answer(DeleteFileA(Here("t1.bin").c_str())));
    DeleteFileA(Here("t2.bin").c_str());
}

void Profile(const char* what, const char* section, const char* key, const char* file) {
    char buf[64] = {};
    SetLastError(0);
    const DWORD n = GetPrivateProfileStringA(section, key, "(default)", buf, sizeof buf, file);
    Line(what, "\"" + std::string(buf) + "\", length " + std::to_string(n) + ", " + Error());
}

void Profiles() {
    // A bare name is looked for in the Windows directory, not here: this file is not it.
    WriteText(Here("hf2table.ini").c_str(), "[where]\r\nfile=working\r\nnumber=8\r\n");
    Profile("profile, bare name", "where", "file", "hf2table.ini");
    Profile("profile, relative path", "where", "file", ".\\hf2table.ini");
    Profile("profile, full path", "where", "file", Here("hf2table.ini").c_str());
    Profile("profile, missing key", "where", "none", Here("hf2table.ini").c_str());
    Profile("profile, missing section", "nowhere", "file", Here("hf2table.ini").c_str());
    Profile("profile, missing file", "where", "file", Here("nofile.ini").c_str());
    Line("profile number, bare name", std::to_string(GetPrivateProfileIntA("where", "number", -1, "hf2table.ini")));
    Line("profile number, full path",
         std::to_string(GetPrivateProfileIntA("where", "number", -1, Here("hf2table.ini").c_str())));
    Line("profile number, missing key",
         std::to_string(GetPrivateProfileIntA("where", "none", 3, Here("hf2table.ini").c_str())));
    DeleteFileA(Here("hf2table.ini").c_str());
}

void Start(const char* what, const std::string& program) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = program.c_str();
    info.lpParameters = "/PATH \"x\" /F";
    info.nShow = SW_HIDE;
    SetLastError(0);
    if (!ShellExecuteExA(&info)) {
        Line(what, "fails, " + Error() + ", instance " +
                       std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(info.hInstApp))) +
                       (info.hProcess ? ", a process" : ", no process"));
        return;
    }
    const DWORD wait = WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    const std::string exit = GetExitCodeProcess(info.hProcess, &code) ? std::to_string(code) : Error();
    Line(what, "started, wait " + std::to_string(wait) + ", exit code " + exit);
    CloseHandle(info.hProcess);
}

std::string Directory(const char* what, const std::string& path) {
    // The drive and the folders above differ between machines; the form and the last name do not.
    const bool drive = path.size() > 3 && path[1] == ':' && path[2] == '\\';
    const size_t slash = path.find_last_of('\\');
    Line(what, std::string(drive ? "drive" : "no drive") + (path.back() == '\\' ? ", ends in \\" : "") +
                   ", last name " + (slash == std::string::npos ? path : path.substr(slash + 1)));
    return path;
}

}  // namespace

int HF2Main(int, char**) {
    char cwd[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    g_cwd.assign(cwd, n);
    Directory("current directory", g_cwd);
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string w = windows;
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Directory("windows directory", w);
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    Line("size query of the current directory", needed == g_cwd.size() + 1 ? "its length and the end" : "other");

    Files();
    Profiles();
    Start("start a tool", Here("tool\\dpinst.exe"));
    Start("start a missing tool", Here("tool\\missing.exe"));
    Start("start a tool in a missing folder", Here("nofolder\\dpinst.exe"));
    Start("start a tool in a missing folder, relative", "nofolder\\dpinst.exe");

    // Standard input is empty: what a key wait reads at its end.
    Line("key waiting", std::to_string(_kbhit() != 0));
    Line("key read at the end of input", std::to_string(_getch()));
    Line("key read again", std::to_string(_getch()));
    std::fflush(stdout);
    return 0;
}

#ifdef _WIN32
int main(int argc, char** argv) { return HF2Main(argc, argv); }
#endif
