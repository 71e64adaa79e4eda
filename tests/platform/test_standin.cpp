// Stand-in behaviours the program relies on: handles, size queries, errors (0 among them), paths.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/win32.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {
// Put into the last error before a call, so that a code read afterwards must have been set by that
// call.
constexpr DWORD kMarker = 0xDEADBEEF;

TEST(StandIn, HandlesAreNeverZeroMinusOneOrSmall) {
    TempDir dir;
    auto r = RunInChild(
        [] {
            // Fifty rounds of opening and closing check the values of reused or newly made handles
            // as well as the first one.
            for (int i = 0; i < 50; ++i) {
                HANDLE h = CreateFileA("f.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                ASSERT_NE(h, INVALID_HANDLE_VALUE);
                EXPECT_GT(reinterpret_cast<uintptr_t>(h), 0x10000u);
                EXPECT_TRUE(CloseHandle(h));
                SetLastError(kMarker);
                // A second close of the same handle must fail and say why, which shows that the
                // first close really ended it.
                EXPECT_FALSE(CloseHandle(h));
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
            }
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(StandIn, CurrentDirectoryWithItsSizeQuery) {
    TempDir dir;
    auto r = RunInChild(
        [&] {
            std::string expected = "C:" + dir.path();
            for (char& c : expected)
                if (c == '/') c = '\\';
            char small[4];
            // With too small a buffer the answer is the size needed, terminating NUL included;
            // once the buffer is large enough it is the length without the NUL. A path of 10
            // characters gives 11 and then 10.
            EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), expected.size() + 1);
            std::vector<char> buf(expected.size() + 1);
            EXPECT_EQ(GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data()), expected.size());
            EXPECT_EQ(std::string(buf.data()), expected);
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(StandIn, WindowsPathsNameFilesOfTheWorkingTree) {
    TempDir dir;
    WriteText(dir.File("a.txt"), "hello");
    auto r = RunInChild(
        [&] {
            // The name mixes forward slashes from the directory with a backslash before the file,
            // and both must lead to the same place.
            std::string win = "C:" + dir.path() + "\\a.txt";
            HANDLE h = CreateFileA(win.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetFileSize(h, nullptr), 5u);
            char buf[8] = {};
            DWORD got = 0;
            // Asking for 8 bytes of a file of 5 succeeds with 5: reaching the end is not a
            // failure.
            EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
            EXPECT_EQ(got, 5u);
            CloseHandle(h);
            // As the system answers: a missing file (2), or a missing folder on its way (3).
            SetLastError(kMarker);
            EXPECT_EQ(GetFileAttributesA(("C:" + dir.path() + "\\b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
            SetLastError(kMarker);
            EXPECT_EQ(GetFileAttributesA("C:\\no\\such\\file"), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
}

// A file read cut short by a share of what it would read, or with a byte changed: the caller gets
// only those bytes (its others stay), and the next read goes on where they end.
TEST(StandIn, FileReadsComeShortOrCorruptedAndGoOnWhereTheyEnd) {
    TempDir dir;
    WriteText(dir.File("f.txt"), "0123456789");
    auto r = RunInChild(
        [] {
            struct Case {
                sim::FaultRule rule;
                std::string first;  // what the faulted read gives of the file's ten bytes
            };
            // Setting `shortOf` turns the failing call into a read that succeeds with fewer bytes.
            // The value names the share that is left out, so `AllButOne` keeps one byte of ten and
            // `One` keeps nine.
            auto share = [](sim::ShortOf s) {
                sim::FaultRule r = sim::FailCall("ReadFile", 0);
                r.shortOf = s;
                return r;
            };
            // The middle of ten bytes is index 5. Its '5' (0x35) with the lowest bit flipped
            // becomes '4' (0x34), hence "0123446789".
            sim::FaultRule oneBit = sim::CorruptCall("ReadFile", {sim::BytePlace::Middle});
            oneBit.mask = 0x01;
            // With `value` the byte is replaced outright instead of having bits flipped.
            sim::FaultRule set = sim::CorruptCall("ReadFile", {sim::BytePlace::Last});
            set.value = 'x';
            const Case cases[] = {{share(sim::ShortOf::All), ""},
                                  {share(sim::ShortOf::AllButOne), "0"},
                                  {share(sim::ShortOf::Half), "01234"},
                                  {share(sim::ShortOf::One), "012345678"},
                                  {oneBit, "0123446789"},
                                  {set, "012345678x"}};
            for (const Case& c : cases) {
                // The rules of the previous round are dropped, so each file meets just the fault
                // of its own case.
                sim::Current().faults.Clear();
                sim::Current().faults.Add(c.rule);
                HANDLE h = CreateFileA("f.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(h, INVALID_HANDLE_VALUE);
                char buf[16];
                // The filler shows which bytes the read left alone. The buffer is longer than the
                // 10 bytes asked for, so `buf[got]` exists even after a full read.
                std::memset(buf, '#', sizeof buf);
                DWORD got = 99;
                EXPECT_TRUE(ReadFile(h, buf, 10, &got, nullptr));
                EXPECT_EQ(std::string(buf, got), c.first);
                EXPECT_EQ(buf[got], '#') << "a byte past the answer was written";
                // The fault acts on one read, so this one returns all that is left: after "01234"
                // it gives "56789", and after a full but corrupted read it gives nothing.
                EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
                EXPECT_EQ(std::string(buf, got), std::string("0123456789").substr(c.first.size()))
                    << "the next read goes on where the answer ended";
                CloseHandle(h);
            }
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(StandIn, AFaultCanFailWithErrorZero) {
    TempDir dir;
    auto r = RunInChild(
        [] {
            HANDLE h = CreateFileA("f.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            SetLastError(kMarker);
            // Starts at 5 so that the 0 expected below must have been written by the failing call.
            DWORD written = 5;
            EXPECT_FALSE(WriteFile(h, "abc", 3, &written, nullptr));
            // The marker has to be overwritten with 0. A caller that takes the last error as its
            // result would then see success, so the return value is what tells of the failure.
            EXPECT_EQ(GetLastError(), 0u);
            EXPECT_EQ(written, 0u);
            CloseHandle(h);
        },
        dir.path(), [](sim::Machine& m) { m.faults.Add(sim::FailCall("WriteFile", 0)); });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(StandIn, RegistryValueSizeQueryThenMoreData) {
    auto r = RunInChild(
        [] {
            HKEY k = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\T", 0, KEY_READ | KEY_WOW64_64KEY, &k),
                      ERROR_SUCCESS);
            DWORD size = 0, type = 0;
            // A null data pointer asks for type and size alone. "ab" and "cd" take 3 bytes each
            // with their NULs, and one more NUL ends the list, which makes 7.
            EXPECT_EQ(RegQueryValueExA(k, "V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
            EXPECT_EQ(size, 7u);
            EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
            BYTE small[4];
            // `size` is both input and output, so it must be set to the buffer's size again before
            // the second query. The call then replaces it with the 7 bytes needed.
            size = sizeof small;
            EXPECT_EQ(RegQueryValueExA(k, "V", nullptr, &type, small, &size), ERROR_MORE_DATA);
            EXPECT_EQ(size, 7u);
            RegCloseKey(k);
            HKEY k32 = nullptr;
            // The value was stored in the 64-bit view, and without `KEY_WOW64_64KEY` the key is
            // looked for in the other one.
            EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\T", 0, KEY_READ, &k32), ERROR_FILE_NOT_FOUND)
                << "a 32-bit program sees the 32-bit view by default";
        },
        "",
        [](sim::Machine& m) {
            m.registry.Set(64, "HKLM\\Software\\T", "V", sim::RegValue::MultiSz({"ab", "cd"}));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(StandIn, SystemFolderRedirectionForA32BitProgram) {
    auto r = RunInChild(
        [] {
            const char* sys = "C:\\Windows\\System32\\drivers\\X.sys";
            // While redirection is on, a 32-bit program's System32 path leads to another folder,
            // so the driver file seems to be absent.
            EXPECT_EQ(GetFileAttributesA(sys), INVALID_FILE_ATTRIBUTES);
            // The functions are looked up by name at run time. The step through `void (*)()` keeps
            // compilers from warning about a cast between unlike function types.
            auto disable = reinterpret_cast<BOOL(WINAPI*)(PVOID*)>(reinterpret_cast<void (*)()>(
                GetProcAddress(GetModuleHandleA("kernel32"), "Wow64DisableWow64FsRedirection")));
            auto revert = reinterpret_cast<BOOL(WINAPI*)(PVOID)>(reinterpret_cast<void (*)()>(
                GetProcAddress(GetModuleHandleA("kernel32"), "Wow64RevertWow64FsRedirection")));
            ASSERT_TRUE(disable && revert);
            PVOID old = nullptr;
            EXPECT_TRUE(disable(&old));
            EXPECT_EQ(GetFileAttributesA(sys), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
            EXPECT_TRUE(DeleteFileA(sys));
            // Redirection is restored with the value that `disable` stored, once the work on the
            // file is finished.
            EXPECT_TRUE(revert(old));
            // An empty set shows that the delete reached the real System32 entry and not a
            // redirected one.
            EXPECT_TRUE(sim::Current().systemFiles.empty());
        },
        "", [](sim::Machine& m) { m.systemFiles.insert("C:\\Windows\\System32\\drivers\\X.sys"); });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(StandIn, SleepMovesTheClockNotRealTime) {
    auto r = RunInChild([] {
        const DWORD t0 = GetTickCount();
        Sleep(3600 * 1000);
        // The unsigned difference stays right even if the tick count wraps between the two
        // readings.
        EXPECT_EQ(GetTickCount() - t0, 3600u * 1000);
        LARGE_INTEGER f{}, c0{}, c1{};
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&c0);
        Sleep(10);
        QueryPerformanceCounter(&c1);
        // Multiplying before dividing matters: 10 ms is less than one second's worth of ticks, so
        // dividing first would give 0.
        EXPECT_EQ((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 10);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
