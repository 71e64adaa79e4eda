/*
 * Feeds INI texts to ReadOtpGenConfig and checks the edit records it appends to a list, the index
 * it moves on, its return value and its log text. The table test writes otp.ini into a temporary
 * folder, runs the reader in a child process and compares the slots from the start index on.
 * Records made before a bad key stay in the list even though the call returns false. The last test
 * carries a file through the rest of the chain, in this order: read, sort, merge, feed the writer,
 * finish the block, write the file.
 */
#include <gtest/gtest.h>

#include <optional>

#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/inputs/OtpGenConfig.h"
#include "src/HF2/hubservices/otp/OtpRecordList.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Put into the mask of each slot before the read; a record whose mask differs afterwards was
// changed by the reader, which must leave that field alone.
constexpr uint16_t kUntouchedMask = 0xBEEF;

// The reader takes the path its caller gives: the file beside the program, named with its folder as
// the profile-string functions need (a bare name would be looked for in the Windows directory).
std::string OtpIni() { return GetWorkingDir() + "otp.ini"; }

struct Expected {
    uint16_t address;
    int mode;
    Bytes data;
};

// One otp.ini and the outcome of reading it. records holds what must have been appended when the
// call returns, so a refused file may still list the records made from the keys before the bad
// one.
struct IniCase {
    const char* name;
    std::optional<std::string> ini;  // none: no file at all
    bool ok;
    std::vector<Expected> records;
    std::string logPart;  // a text the log must hold ("" for none)
    int startIndex = 0;
    // Length of the list handed to the reader, which must stop with an error rather than write
    // past it.
    int capacity = kOtpRecordListSize;
    // Makes GetPrivateProfileStringA fail through the simulated machine, although otp.ini is
    // there.
    bool profileFails = false;
};
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

// An empty body gives a section without keys, which reads as a success with no records; a missing
// section is an error.
std::string Section(const std::string& body) { return "[OTPGEN_CONFIG]\r\n" + body; }

// Gives n one-digit bytes with one blank between them and none at the ends: Tokens(12) is "0 1 2 3
// 4 5 6 7 8 9 0 1". The table passes the same text through Hex for the expected bytes.
std::string Tokens(int n) {
    std::string v;
    for (int k = 0; k < n; ++k) {
        if (k) v += ' ';
        v += static_cast<char>('0' + k % 10);
    }
    return v;
}

// Key k gets its own number as address and the low byte of it as data: key 300 is XWRE_12c=2c.
// What counts is the length of the name list: for 2000 keys the names come to 15728 characters, or
// 17728 with a terminator behind each.
std::string ManyKeys(int n) {
    std::string body;
    char line[32];
    for (int k = 0; k < n; ++k) {
        std::snprintf(line, sizeof line, "XWRE_%x=%02x\n", k, k & 0xFF);
        body += line;
    }
    return Section(body);
}

class IniTable : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniTable, Records) {
    const IniCase& c = GetParam();
    const LogRun r = RunWithLog(
        [&] {
            // Fresh records have a count of 0, and the last loop relies on that to tell an unused
            // slot from a written one.
            std::vector<OtpConfigRecord> list(static_cast<size_t>(c.capacity));
            for (auto& rec : list) rec.mask = kUntouchedMask;
            int index = c.startIndex;
            EXPECT_EQ(ReadOtpGenConfig(OtpIni().c_str(), index, list), c.ok);
            // Checked with ASSERT because the loop below reads list at these positions; with a
            // wrong index it would compare slots that were not filled.
            ASSERT_EQ(index, c.startIndex + static_cast<int>(c.records.size()));
            for (size_t k = 0; k < c.records.size(); ++k) {
                const OtpConfigRecord& got = list[c.startIndex + k];
                const Expected& want = c.records[k];
                EXPECT_EQ(got.address, want.address) << "record " << k;
                EXPECT_EQ(got.mode, want.mode) << "record " << k;
                // Compared as hex text, so a wrong count shows as a text of another length.
                EXPECT_EQ(ToHex(Bytes(got.data, got.data + got.count)), ToHex(want.data)) << "record " << k;
                EXPECT_EQ(got.mask, kUntouchedMask) << "the reader sets no mask";
            }
            // From the new index on nothing may have been stored, also when the read stopped at a
            // bad key. ASSERT ends at the first such slot instead of reporting up to 2048 of them.
            for (size_t k = index; k < list.size(); ++k) ASSERT_EQ(list[k].count, 0) << "slot " << k << " was written";
        },
        [&](sim::Machine& m) {
            if (c.profileFails) m.faults.Add(sim::FailCall("GetPrivateProfileStringA", 2, 0));
        },
        [&](TempDir& d) {
            if (c.ini) WriteText(d.File("otp.ini"), *c.ini);
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    if (!c.logPart.empty()) {
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    }
}

// One text for three cases: no file, no section, and a profile read that fails. It starts at the
// backslash, so the folder in front of it is left out of the match.
const std::string kMissing = "\\otp.ini file not found or OTPGEN_CONFIG section not found in the ini file.\n";

// Numbers longer than their field lose the high digits: address 123456 becomes 0x3456 and byte 1FF
// becomes FF. A key with an empty value or EMPTY is passed over before its name is judged, so
// "XMOD_1=" does no harm while "XMOD_3000=1" stops the read. A record takes 259 data bytes; the
// 260th is an error and leaves no part of that record. The value that is too long has 16404
// characters, mostly blanks, which shows that the limit applies to the raw text and not to its two
// bytes.
INSTANTIATE_TEST_SUITE_P(
    OtpGenConfig, IniTable,
    ::testing::Values(IniCase{.name = "SetKey",
                              .ini = Section("XSET_411d=04\r\n"),
                              .ok = true,
                              .records = {{0x411D, S, Hex("04")}},
                              .logPart = ""},
                      IniCase{.name = "AllThreeFormsInFileOrder",
                              .ini = Section("XWRE_3000=12 34\nXSET_3006=80\nXCLR_3006=01\n"),
                              .ok = true,
                              .records = {{0x3000, W, Hex("12 34")}, {0x3006, S, Hex("80")}, {0x3006, C, Hex("01")}},
                              .logPart = ""},
                      IniCase{.name = "HexPrefixedCommaList",
                              .ini = Section("XWRE_3000=0x12,0x34\n"),
                              .ok = true,
                              .records = {{0x3000, W, Hex("12 34")}},
                              .logPart = ""},
                      IniCase{.name = "RepeatedSeparators",
                              .ini = Section("XWRE_3000=12,,34\n"),
                              .ok = true,
                              .records = {{0x3000, W, Hex("12 34")}},
                              .logPart = ""},
                      IniCase{.name = "MixedSeparators",
                              .ini = Section("XWRE_3000=12\t 34 ,\t56\n"),
                              .ok = true,
                              .records = {{0x3000, W, Hex("12 34 56")}},
                              .logPart = ""},
                      IniCase{.name = "LongNumbersKeepTheirLowBits",
                              .ini = Section("XWRE_123456=1FF\n"),
                              .ok = true,
                              .records = {{0x3456, W, Hex("FF")}},
                              .logPart = ""},
                      IniCase{.name = "EmptyValuesArePassedOver",
                              .ini = Section("XWRE_3000=\nXCLR_3001=EMPTY\nXMOD_1=\nXCLR_3002=01\n"),
                              .ok = true,
                              .records = {{0x3002, C, Hex("01")}},
                              .logPart = ""},
                      IniCase{.name = "AFullRecordOfBytes",
                              .ini = Section("XWRE_3000=" + Tokens(259) + "\n"),
                              .ok = true,
                              .records = {{0x3000, W, Hex(Tokens(259))}},
                              .logPart = ""},
                      IniCase{.name = "AppendsAtTheGivenIndex",
                              .ini = Section("XSET_411d=04\n"),
                              .ok = true,
                              .records = {{0x411D, S, Hex("04")}},
                              .logPart = "",
                              .startIndex = 3},
                      IniCase{.name = "EmptySection", .ini = Section(""), .ok = true, .records = {}, .logPart = ""},
                      IniCase{.name = "InvalidKeyKeepsEarlierRecords",
                              .ini = Section("XWRE_3000=01\nXMOD_3000=1\nXWRE_3001=02\n"),
                              .ok = false,
                              .records = {{0x3000, W, Hex("01")}},
                              .logPart = "Error: Invalid Key section encounterd XMOD_3000\n"},
                      IniCase{.name = "PrefixIsCaseSensitive",
                              .ini = Section("xset_411d=04\n"),
                              .ok = false,
                              .records = {},
                              .logPart = "Error: Invalid Key section encounterd xset_411d\n"},
                      IniCase{.name = "AddressNotHexadecimal",
                              .ini = Section("XWRE_30zz=01\n"),
                              .ok = false,
                              .records = {},
                              .logPart = "Error: Invalid Key section encounterd XWRE_30zz\n"},
                      IniCase{.name = "AddressMissing",
                              .ini = Section("XWRE_=01\n"),
                              .ok = false,
                              .records = {},
                              .logPart = "Error: Invalid Key section encounterd XWRE_\n"},
                      IniCase{.name = "DataByteNotHexadecimal",
                              .ini = Section("XWRE_3000=01\nXWRE_3001=12 zz 34\n"),
                              .ok = false,
                              .records = {{0x3000, W, Hex("01")}},
                              .logPart = "Error: Invalid data byte zz for the key XWRE_3001\n"},
                      IniCase{.name = "MoreBytesThanARecordHolds",
                              .ini = Section("XWRE_3000=" + Tokens(260) + "\n"),
                              .ok = false,
                              .records = {},
                              .logPart = "Error: the key XWRE_3000 has more than 259 data bytes\n"},
                      IniCase{.name = "ListFull",
                              .ini = Section("XWRE_3000=01\nXWRE_3001=02\nXWRE_3002=03\n"),
                              .ok = false,
                              .records = {{0x3000, W, Hex("01")}, {0x3001, W, Hex("02")}},
                              .logPart = "Error: no room for the key XWRE_3002, the edit list holds 2 records\n",
                              .startIndex = 0,
                              .capacity = 2},
                      IniCase{.name = "SectionMissing",
                              .ini = "[OTHER]\nXWRE_3000=01\n",
                              .ok = false,
                              .records = {},
                              .logPart = kMissing},
                      IniCase{
                          .name = "FileMissing", .ini = std::nullopt, .ok = false, .records = {}, .logPart = kMissing},
                      IniCase{.name = "UnreadableProfile",
                              .ini = Section("XWRE_3000=01\n"),
                              .ok = false,
                              .records = {},
                              .logPart = kMissing,
                              .startIndex = 0,
                              .capacity = kOtpRecordListSize,
                              .profileFails = true},
                      IniCase{.name = "KeyListTooLongToReadWhole",
                              .ini = ManyKeys(2000),
                              .ok = false,
                              .records = {},
                              .logPart = "\\otp.ini is too long to read\n"},
                      IniCase{.name = "ValueTooLongToReadWhole",
                              .ini = Section("XWRE_3000=01" + std::string(16400, ' ') + "02\n"),
                              .ok = false,
                              .records = {},
                              .logPart = "Error: the value of the key XWRE_3000 is too long to read\n"}),
    hf2test::CaseName());

// Keys added behind records made before (as an xdataentry widget does) until the list is full.
TEST(OtpGenConfig, FullRecordList) {
    const LogRun r = RunWithLog(
        [] {
            auto list = NewOtpConfigRecordList();
            // Two slots are left, 2046 and 2047 of a list of 2048. The first two keys fill them
            // and the third is refused, which makes the whole call fail.
            int index = kOtpRecordListSize - 2;
            EXPECT_FALSE(ReadOtpGenConfig(OtpIni().c_str(), index, list));
            // The index ends one past the last slot, so a caller must test it before using it to
            // address the list.
            EXPECT_EQ(index, kOtpRecordListSize);
            EXPECT_EQ(list.back().address, 0x3001);
            EXPECT_EQ(list.back().count, 1);
        },
        {}, [](TempDir& d) { WriteText(d.File("otp.ini"), Section("XWRE_3000=01\nXWRE_3001=02\nXWRE_3002=03\n")); });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Error: no room for the key XWRE_3002, the edit list holds 2048 records\n")) << r.log;
}

// An OTPGEN_CONFIG file named in Windows form, read, sorted and encoded into "bConfig.cfg": the
// sort puts the clear edit of 0x3006 before the set edit.
TEST(OtpGenConfig, IniToBlockFile) {
    // The folder is made outside the child, so it outlives the child and bConfig.cfg can be read
    // below.
    TempDir dir;
    WriteText(dir.File("iConfig.ini"), Section("XWRE_3000=12 34\r\nXSET_3006=80\r\nXCLR_3006=01\r\n"));
    const auto r = RunInChild(
        [] {
            auto list = NewOtpConfigRecordList();
            int n = 0;
            ASSERT_TRUE(ReadOtpGenConfig((GetWorkingDir() + "iConfig.ini").c_str(), n, list));
            // n is now the number of records, while the sort, merge and feed calls take the index
            // of the last one, hence n - 1.
            ASSERT_EQ(n, 3);
            ASSERT_TRUE(SortOtpConfigRecords(list, 0, n - 1));
            ASSERT_TRUE(MergeOtpConfigRecords(list, n - 1));
            OtpBinWriter w;
            ASSERT_TRUE(FeedOtpConfigRecords(list, n - 1, w));
            ASSERT_TRUE(w.FinishConfigBlock());
            ASSERT_TRUE(w.CreateOtpBinFile((GetWorkingDir() + "bConfig.cfg").c_str()));
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
    const std::string text = ReadText(dir.File("bConfig.cfg"));
    // Read from the left: address 0x3000 with the two bytes 12 34, which moves the position to
    // 0x3002; 84 skips four to 0x3006; the clear edit with 01; the address 0x3006 again, since the
    // position has moved past it; the set edit with 80; the end marker. The clear edit stands
    // first although the INI file names it last.
    EXPECT_EQ(ToHex(Bytes(text.begin(), text.end())), "80 30 00 02 12 34 84 FE 02 01 01 80 30 06 FE 01 01 80 FF");
}

}  // namespace
