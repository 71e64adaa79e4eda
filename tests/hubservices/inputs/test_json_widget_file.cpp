// ".json" widget files into names and values, as a table of files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/inputs/JsonWidgetFile.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using JsonTexts = std::vector<std::string>;

// One file and what reading it must give. The two lists run in parallel: values[k] belongs to
// names[k]. A code of 0 stands for success; the refused cases carry 0x1011 and leave both lists
// empty, since a refused file must add nothing.
struct JsonCase {
    const char* name;
    std::string text;
    uint32_t code;
    JsonTexts names;
    JsonTexts values;
    const char* log = "";  // a part of the log, when the case has one to show
};
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

// Adds line ends until body and the two-byte tail together reach size. For size 8192 the body
// grows to 8190 bytes and the tail fills the last two. A body that is already too long is returned
// with its tail, not cut.
std::string Padded(std::string body, size_t size) {
    // Blank lines before the closing brace bring the file to size bytes.
    const std::string tail = "}\n";
    while (body.size() + tail.size() < size) body += "\n";
    return body + tail;
}

// The format is taken line by line: a pair on the brace's line is refused, while a comma after the
// last pair and an absent final line end are not. Blanks inside a value go ("0x61 98" gives
// "0x6198") unless its name is one of the nine that keep them. The text with the NUL needs the
// explicit length 20, 19 written characters and the literal's own terminator, because a string
// made from the bare pointer would stop at the NUL. 8192 bytes are read and 8193 refused.
const JsonCase kJsonFiles[] = {
    {.name = "CrLfLines",
     .text = "{\r\n\"vid\": \"0x1D5C\",\r\n\"product\": \"My Hub\"\r\n}\r\n",
     .code = 0,
     .names = {"vid", "product"},
     .values = {"0x1D5C", "My Hub"}},
    {.name = "LfLinesAndNoFinalLineEnd",
     .text = "{\n  \"vid\" : \"0x1D5C\",\n\t\"product\":\"My Hub\"\n}",
     .code = 0,
     .names = {"vid", "product"},
     .values = {"0x1D5C", "My Hub"}},
    {.name = "ClosingBraceOnThePairsLine",
     .text = "{\r\n\"vid\": \"0x1D5C\"}",
     .code = 0x1011,
     .names = {},
     .values = {}},
    {.name = "BlanksLeaveOtherValuesAlsoTheLast",
     .text = "{\r\n\"pid\": \"0x61 98\",\r\n\"vid\": \"0x1D 5C\"\r\n}\r\n",
     .code = 0,
     .names = {"pid", "vid"},
     .values = {"0x6198", "0x1D5C"}},
    {.name = "TheNineKeepTheirBlanks",
     .text = "{\r\n\"manufacturer\": \" Acme  Co \",\r\n\"xdataprogram\": \"my file.ini\",\r\n\"usb3serial\": \"S "
             "1\"\r\n}\r\n",
     .code = 0,
     .names = {"manufacturer", "xdataprogram", "usb3serial"},
     .values = {" Acme  Co ", "my file.ini", "S 1"}},
    {.name = "NamesLoseTheirBlanks",
     .text = "{\r\n\" v i d \": \"1\"\r\n}\r\n",
     .code = 0,
     .names = {"vid"},
     .values = {"1"}},
    {.name = "CommaInsideAValue",
     .text = "{\r\n\"product\": \"Hub, Inc.\",\r\n\"vid\": \"1\"\r\n}\r\n",
     .code = 0,
     .names = {"product", "vid"},
     .values = {"Hub, Inc.", "1"}},
    {.name = "CommaAfterTheLastPair",
     .text = "{\r\n\"vid\": \"1\",\r\n}\r\n",
     .code = 0,
     .names = {"vid"},
     .values = {"1"}},
    {.name = "EmptyValue", .text = "{\r\n\"serial\": \"\"\r\n}\r\n", .code = 0, .names = {"serial"}, .values = {""}},
    {.name = "NoPairs", .text = "{\r\n}\r\n", .code = 0, .names = {}, .values = {}},
    {.name = "TextEndsAtTheFirstNul",
     .text = std::string("{\n\"vid\": \"1\"\n}\n\0\"x\"", 20),
     .code = 0,
     .names = {"vid"},
     .values = {"1"}},
    {.name = "ExactlyTheLimit",
     .text = Padded("{\n\"vid\": \"1\"\n", 8192),
     .code = 0,
     .names = {"vid"},
     .values = {"1"}},
    {.name = "AboveTheLimit",
     .text = Padded("{\n\"vid\": \"1\"\n", 8193),
     .code = 0x1011,
     .names = {},
     .values = {},
     .log = "larger than 8192 bytes"},
    {.name = "PairWithoutColon",
     .text = "{\r\n\"vid\" \"1\",\r\n\"pid\": \"2\"\r\n}\r\n",
     .code = 0x1011,
     .names = {},
     .values = {},
     .log = "line 2 of"},
    {.name = "UnbalancedQuotes",
     .text = "{\r\n\"vid\": \"1,\r\n\"pid\": \"2\"\r\n}\r\n",
     .code = 0x1011,
     .names = {},
     .values = {},
     .log = "line 2 of"},
    {.name = "TextAfterTheValue", .text = "{\r\n\"vid\": \"1\" x\r\n}\r\n", .code = 0x1011, .names = {}, .values = {}},
    {.name = "OneLineFile", .text = "{\"vid\": \"1\", \"pid\": \"2\"}", .code = 0x1011, .names = {}, .values = {}},
    {.name = "NoClosingBrace", .text = "{\r\n\"vid\": \"1\"\r\n", .code = 0x1011, .names = {}, .values = {}},
    {.name = "NotAnObject", .text = "\"vid\": \"1\"\r\n", .code = 0x1011, .names = {}, .values = {}},
};

class JsonFile : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonFile, NamesAndValuesOrARefusal) {
    const JsonCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            // The lists start with an entry of their own, so the comparison below shows that the
            // reader appends behind what is there and, on a refusal, leaves both lists as they
            // were.
            JsonTexts names{"before"}, values{"kept"};
            EXPECT_EQ(ReadJsonWidgetFile("w.json", names, values), c.code);
            JsonTexts en{"before"}, ev{"kept"};
            en.insert(en.end(), c.names.begin(), c.names.end());
            ev.insert(ev.end(), c.values.begin(), c.values.end());
            EXPECT_EQ(names, en);
            EXPECT_EQ(values, ev);
        },
        {}, [&](TempDir& d) { WriteText(d.File("w.json"), c.text); });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.log)) << r.log;
    // A refusal must also name itself in the log, whatever part the case asks for.
    if (c.code != 0) {
        EXPECT_TRUE(Contains(r.log, "program_json_file : ")) << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(JsonWidgetFile, JsonFile, ::testing::ValuesIn(kJsonFiles), hf2test::CaseName());

TEST(JsonWidgetFile, EmptyFileIsAFailedRead) {
    // The refusal comes from loading the file: the log must hold the two messages about the load
    // and not the one about an empty Json file.
    auto r = RunWithLog(
        [] {
            JsonTexts names, values;
            EXPECT_EQ(ReadJsonWidgetFile("w.json", names, values), 0x1011u);
            EXPECT_TRUE(names.empty());
        },
        {}, [](TempDir& d) { WriteText(d.File("w.json"), ""); });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Config File is Empty...!")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Load binary file failed 1")) << r.log;
    EXPECT_FALSE(Contains(r.log, "Json File is Empty...!")) << r.log;
}

TEST(JsonWidgetFile, MissingFile) {
    // No setup step is given, so nothing creates none.json and the load itself fails; the code is
    // the same 0x1011 as for an empty file.
    auto r = RunWithLog([] {
        JsonTexts names, values;
        EXPECT_EQ(ReadJsonWidgetFile("none.json", names, values), 0x1011u);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Load binary file failed 1")) << r.log;
}

TEST(JsonWidgetFile, FailureBecomesTheHubsLastError) {
    auto r = RunWithLog(
        [] {
            JsonTexts names, values;
            // No hub is opened here; the test needs just the record of hub 2, where the error code
            // is kept.
            HubRecord* rec = GetHubInstance()->GetHubRecord(2);
            EXPECT_FALSE(LoadJsonWidgetFile("w.json", 2, names, values));
            EXPECT_EQ(rec->dwLastError, 0x1011u);  // empty: a failed read
            EXPECT_FALSE(LoadJsonWidgetFile("none.json", 2, names, values));
            EXPECT_EQ(rec->dwLastError, 0x1011u);
            WriteText("ok.json", "{\n\"vid\": \"1\"\n}\n");
            // The failures before left 0x1011 in the record. Set to 0 first, it must still be 0
            // after a good file, which shows that a success stores no error.
            rec->dwLastError = 0;
            EXPECT_TRUE(LoadJsonWidgetFile("ok.json", 2, names, values));
            EXPECT_EQ(rec->dwLastError, 0u);
            EXPECT_EQ(values, JsonTexts{"1"});
        },
        {}, [](TempDir& d) { WriteText(d.File("w.json"), ""); });
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace
