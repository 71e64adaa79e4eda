// The settings-file readers: the behaviours the program's settings code relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/win32/win32.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

// Splits a list of NUL-terminated strings that ends with an empty one: "A\0B\0\0" gives A and B.
// The buffer must hold that closing NUL, or the walk runs past its end; a buffer starting with NUL
// gives no keys.
std::vector<std::string> Keys(const char* buf) {
    std::vector<std::string> k;
    for (const char* p = buf; *p; p += std::strlen(p) + 1) k.emplace_back(p);
    return k;
}

class Profile : public ::testing::Test {
protected:
    // The file mixes the forms the tests need: blanks around the equals sign, a hexadecimal and a
    // negative number, a section without keys, a key without a value and a number with letters
    // behind it.
    void SetUp() override {
        WriteText(dir.File("s.ini"),
                  "; comment\n[HUB_VID_LIST]\nHUB_VID1 = 7516\nHUB_VID2=0x1D5C\nHUB_VID3=-12\n"
                  "[Empty]\n[HUB_RESET_DELAY]\nAUTO_RETRY=\nRESTART_DELAY=20000ms\n");
        // A full path with a drive is needed, since a bare name would be looked for in the Windows
        // directory.
        path = "C:" + dir.File("s.ini");
        for (char& c : path)
            if (c == '/') c = '\\';
    }
    TempDir dir;
    std::string path;
};

TEST_F(Profile, MissingSectionGivesTheDefaultAsItsOneKey) {
    auto r = RunInChild([&] {
        char buf[64];
        // Filled with a non-zero byte so that the terminators `Keys` depends on must come from the
        // call.
        std::memset(buf, 'x', sizeof buf);
        const DWORD n = GetPrivateProfileStringA("NOPE", nullptr, "EMPTY", buf, sizeof buf, path.c_str());
        // A null key asks for the section's key names. The count takes in the five letters and
        // their NUL, but not the second NUL that closes the list.
        EXPECT_EQ(n, 6u);
        EXPECT_EQ(Keys(buf), std::vector<std::string>{"EMPTY"});
        // A file that does not exist is answered like a missing section.
        GetPrivateProfileStringA("HUB_VID_LIST", nullptr, "EMPTY", buf, sizeof buf, "C:\\no\\such.ini");
        EXPECT_EQ(Keys(buf), std::vector<std::string>{"EMPTY"});
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST_F(Profile, KeyListInFileOrderAndEmptySectionIsEmpty) {
    auto r = RunInChild([&] {
        char buf[64];
        // Section names match without regard to case.
        GetPrivateProfileStringA("hub_vid_list", nullptr, "EMPTY", buf, sizeof buf, path.c_str());
        EXPECT_EQ(Keys(buf), (std::vector<std::string>{"HUB_VID1", "HUB_VID2", "HUB_VID3"}));
        // A section that exists but has no keys gives an empty list, not the default, so the two
        // situations can be told apart.
        EXPECT_EQ(GetPrivateProfileStringA("Empty", nullptr, "EMPTY", buf, sizeof buf, path.c_str()), 0u);
        EXPECT_EQ(Keys(buf), std::vector<std::string>{});
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST_F(Profile, KeyListCutToTheBufferEndsWithTwoNuls) {
    auto r = RunInChild([&] {
        char buf[12];
        std::memset(buf, 'x', sizeof buf);
        // A cut list returns the buffer size less 2. Of 12 bytes, "HUB_VID1", its NUL and the H of
        // the next key fill 10, and the last two are the closing NULs.
        EXPECT_EQ(GetPrivateProfileStringA("HUB_VID_LIST", nullptr, "EMPTY", buf, sizeof buf, path.c_str()), 10u);
        EXPECT_EQ(buf[10], '\0');
        EXPECT_EQ(buf[11], '\0');
        EXPECT_EQ(std::string(buf), "HUB_VID1");
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST_F(Profile, ValuesAreTrimmedCutAndDefaulted) {
    auto r = RunInChild([&] {
        // Five bytes leave room for four characters and the NUL. "7516" just fits; "0x1D5C" is cut
        // to "0x1D", and both return 4, so the count alone does not reveal a cut.
        char buf[5];
        EXPECT_EQ(GetPrivateProfileStringA("HUB_VID_LIST", "hub_vid1", "d", buf, sizeof buf, path.c_str()), 4u);
        EXPECT_STREQ(buf, "7516");
        EXPECT_EQ(GetPrivateProfileStringA("HUB_VID_LIST", "HUB_VID2", "d", buf, sizeof buf, path.c_str()), 4u);
        EXPECT_STREQ(buf, "0x1D");
        // The key is present with nothing behind the equals sign, so its empty value wins over the
        // default.
        EXPECT_EQ(GetPrivateProfileStringA("HUB_RESET_DELAY", "AUTO_RETRY", "FALSE", buf, sizeof buf, path.c_str()),
                  0u);
        EXPECT_STREQ(buf, "");
        // The default goes through the same cut as a value read from the file.
        GetPrivateProfileStringA("HUB_RESET_DELAY", "MISSING", "FALSE", buf, sizeof buf, path.c_str());
        EXPECT_STREQ(buf, "FALS");
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST_F(Profile, IntegersAreDecimal) {
    auto r = RunInChild([&] {
        EXPECT_EQ(GetPrivateProfileIntA("HUB_VID_LIST", "HUB_VID1", 1, path.c_str()), 7516u);
        // Reading stops at the x, which leaves 0. The default of 1 is not used, because the key
        // exists.
        EXPECT_EQ(GetPrivateProfileIntA("HUB_VID_LIST", "HUB_VID2", 1, path.c_str()), 0u);
        // The function returns an unsigned number, so a negative value has to be cast back.
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("HUB_VID_LIST", "HUB_VID3", 1, path.c_str())), -12);
        // Letters after the digits are ignored: "20000ms" is 20000.
        EXPECT_EQ(GetPrivateProfileIntA("HUB_RESET_DELAY", "RESTART_DELAY", 15000, path.c_str()), 20000u);
        EXPECT_EQ(GetPrivateProfileIntA("HUB_RESET_DELAY", "NONE", 15000, path.c_str()), 15000u);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

// Where a file name leads, as measured on Wine: a bare name to the Windows directory (which holds
// no settings file here), a name with a folder from the working directory on.
TEST_F(Profile, ABareNameIsTheWindowsDirectorysOthersLeadFromTheWorkingDirectory) {
    // The two files give different values for the same key, so each answer shows which file was
    // read: 7516 from the working directory, "sub" from the folder, and the default where no file
    // was found.
    std::filesystem::create_directories(dir.File("sub"));
    WriteText(dir.File("sub/s.ini"), "[HUB_VID_LIST]\nHUB_VID1=sub\n");
    auto r = RunInChild(
        [&] {
            struct Case {
                const char* name;
                const char* value;
            };
            for (const Case& c : {Case{"s.ini", "d"}, Case{"sub\\s.ini", "sub"}, Case{"sub/s.ini", "sub"},
                                  Case{".\\s.ini", "7516"}, Case{"C:\\Windows\\s.ini", "d"}}) {
                char buf[16];
                GetPrivateProfileStringA("HUB_VID_LIST", "HUB_VID1", "d", buf, sizeof buf, c.name);
                EXPECT_STREQ(buf, c.value) << c.name;
                // The integer reader must reach the same file. "d" means no file, hence its own
                // default 1, while the text "sub" is found but has no digits and reads as 0.
                EXPECT_EQ(GetPrivateProfileIntA("HUB_VID_LIST", "HUB_VID1", 1, c.name),
                          std::strcmp(c.value, "7516") == 0 ? 7516u
                          : std::strcmp(c.value, "d") == 0  ? 1u
                                                            : 0u)
                    << c.name;
            }
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
