// The plain reading of bench.json against the JSON library: the same values of the same types
// where it reads a text, and nothing read (the library's turn) where it does not.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "sim/bench/BenchIo.h"
#include "sim/bench/BenchJson.h"
#include "tests/support/TestSupport.h"

using nlohmann::json;

namespace {

// Equal values of equal types all the way down: the library's == takes 1 and 1u (and 1.0) as one.
::testing::AssertionResult SameTree(const json& a, const json& b, const std::string& at = "top") {
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << at << ": " << a.type_name() << " against " << b.type_name();
    if (a.is_object()) {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << at << ": " << a.size() << " keys against " << b.size();
        for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k) {
            if (i.key() != k.key())
                return ::testing::AssertionFailure() << at << ": key " << i.key() << " against " << k.key();
            if (auto r = SameTree(*i, *k, at + "." + i.key()); !r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << at << ": " << a.size() << " items against " << b.size();
        for (size_t i = 0; i < a.size(); ++i)
            if (auto r = SameTree(a[i], b[i], at + "[" + std::to_string(i) + "]"); !r) return r;
        return ::testing::AssertionSuccess();
    }
    if (a != b) return ::testing::AssertionFailure() << at << ": " << a.dump() << " against " << b.dump();
    return ::testing::AssertionSuccess();
}

constexpr size_t kDepth = 10000;

// The plain reading of text matches the library's, or leaves text to it; never reads a text the
// library refuses.
void ExpectAsTheLibrary(const std::string& text) {
    json plain = "untouched";
    const bool read = sim::ParsePlainJson(text, plain, kDepth);
    json library = json::parse(text, nullptr, false);
    if (library.is_discarded()) {
        EXPECT_FALSE(read) << "read a text the library refuses: " << text;
        return;
    }
    if (read)
        EXPECT_TRUE(SameTree(plain, library)) << text;
    else
        EXPECT_EQ(plain, "untouched");
}

}  // namespace

TEST(PlainJson, ReadsTheDefaultBenchAndItsSavedFormsAsTheLibraryDoes) {
    const std::string text = sim::DefaultBenchJson();
    const json library = json::parse(text);
    // As shipped, as the save writes it (keys in order, indented) and without any blanks.
    for (const std::string& t : {text, library.dump(2) + "\n", library.dump()}) {
        json plain;
        ASSERT_TRUE(sim::ParsePlainJson(t, plain, kDepth)) << t.substr(0, 80);
        EXPECT_TRUE(SameTree(plain, library));
    }
}

TEST(PlainJson, TextsItReadsHoldWhatTheLibraryFinds) {
    const char* const texts[] = {
        "{}",
        "[]",
        " \t\r\n{ \"a\" : [ 1 , -2 , 0 , -0 ] }\n\r\t ",
        "{\"b\": 1, \"a\": 2, \"c\": {\"z\": [], \"y\": {}}}",
        "{\"a\": 1, \"a\": \"later\"}",
        "{\"a\": {\"x\": 1}, \"a\": [2]}",
        "[999999999999999999, -999999999999999999, 18446744, -1]",
        "[\"\", \"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"a\\\\b\", \"~ !#$%&'()*+,-.:;<=>?@[]^_`{|}\"]",
        "[true, false, null, [true], {\"n\": null}]",
        "\"text\"",
        "17",
        "[[[[[[[[[[]]]]]]]]]]",
        "{\"hubs\": {\"h1\": {\"registers\": {\"0x3000\": \"0x5C\", \"12288\": 92}}}}",
    };
    for (const char* t : texts) {
        json plain;
        EXPECT_TRUE(sim::ParsePlainJson(t, plain, kDepth)) << t;
        ExpectAsTheLibrary(t);
    }
}

TEST(PlainJson, LeavesTheRestToTheLibrary) {
    const std::string texts[] = {
        // Valid, but the library's to read.
        "[1.5]",
        "[1e3]",
        "[1E3]",
        "[-0.0]",
        "[1234567890123456789]",
        "[-1234567890123456789]",
        "[18446744073709551616]",
        "[\"\\u0041\"]",
        "[\"\xC3\xA9\"]",
        "\xEF\xBB\xBF{}",
        // Refused, with the library's reason.
        "",
        "   ",
        "{",
        "[",
        "{\"a\" 1}",
        "{\"a\": 1,}",
        "[1,]",
        "[01]",
        "[-]",
        "[+1]",
        "{a: 1}",
        "{'a': 1}",
        "[tru]",
        "[nul]",
        "[True]",
        "[\"open]",
        "[\"tab\there\"]",
        std::string("[\"nul\0\"]", 8),
        "[\"\\x\"]",
        "{} {}",
        "[] x",
        "{}//",
        "/* */{}",
        "[1 2]",
        "{\"a\": 1 \"b\": 2}",
        "{,}",
        "[,1]",
        "{\"a\"}",
        "}",
        "]",
        "[\"\\",
        "\"\\",
    };
    for (const std::string& t : texts) {
        json plain = "untouched";
        EXPECT_FALSE(sim::ParsePlainJson(t, plain, kDepth)) << t;
        EXPECT_EQ(plain, "untouched") << t;
        ExpectAsTheLibrary(t);
    }
}

TEST(PlainJson, NestingBeyondTheDepthIsLeftToTheLibrary) {
    const auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    json plain;
    EXPECT_TRUE(sim::ParsePlainJson(nested(3), plain, 3));
    EXPECT_FALSE(sim::ParsePlainJson(nested(4), plain, 3));
    EXPECT_FALSE(sim::ParsePlainJson("{\"a\": {\"b\": {\"c\": {}}}}", plain, 3));
    EXPECT_TRUE(sim::ParsePlainJson(nested(kDepth), plain, kDepth));
    EXPECT_FALSE(sim::ParsePlainJson(nested(kDepth + 1), plain, kDepth));
}

// Every way of cutting the default bench short and a byte of it changed to each character that
// has a meaning in JSON: read as the library reads it, or left to it.
TEST(PlainJson, ShortenedAndAlteredBenchesReadAsTheLibraryReadsThem) {
    const std::string text = json::parse(sim::DefaultBenchJson()).dump();  // no blanks: every cut counts
    for (size_t n = 0; n < text.size(); n += 11) ExpectAsTheLibrary(text.substr(0, n));
    const char changes[] = {'{', '}', '[', ']', ':', ',', '"', '\\', '0', '-', 'e', '.', 't', ' ', '\x01', '\x80'};
    for (size_t at = 0; at < text.size(); at += 19) {
        std::string altered = text;
        altered[at] = changes[at % sizeof changes];
        ExpectAsTheLibrary(altered);
    }
}

// A bench written by hand, as the library gives it: numbers of every kind, escapes, duplicate keys.
TEST(PlainJson, ABenchLoadsTheSameWhicheverReadsIt) {
    hf2test::TempDir dir;
    const std::string text =
        "{\"host\": {\"architecture\": 12, \"windowsDir\": \"D:\\\\Win\\/dows\", \"admin\": true, \"admin\": false},"
        " \"registry\": [{\"key\": \"HKLM\\\\K\", \"values\": {\"D\": {\"dword\": 4294967295}, \"S\": {\"sz\": "
        "\"a\\tb\"}}}]}";
    hf2test::WriteText(dir.File("bench.json"), text);
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    EXPECT_EQ(m.host.architecture, 12);
    EXPECT_EQ(m.host.windowsDir, "D:\\Win/dows");
    EXPECT_FALSE(m.host.admin) << "the later of two keys";
    EXPECT_EQ(m.registry.Get(64, "HKLM\\K", "S")->AsSz(), "a\tb");
    EXPECT_EQ(m.registry.Get(64, "HKLM\\K", "D")->data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(BenchIo, InFolderJoinsAsThePathLibrary) {
    const char* const dirs[] = {"", "a", "a/", "/", "a/.", "a//", "/tmp/b", "."};
    const char* const names[] = {"bench.json", "/abs.bin", "x.otp.bin", "sub/y", ""};
    for (const char* d : dirs)
        for (const char* n : names)
            EXPECT_EQ(sim::InFolder(d, n), (std::filesystem::path(d) / n).string()) << '"' << d << "\" \"" << n << '"';
}

// The save takes the parse of the load only for the text it was made of: a bench rewritten since
// is read afresh, kept where the run changed nothing, and left alone when it is no JSON object.
TEST(Bench, SaveReadsABenchRewrittenSinceTheLoad) {
    hf2test::TempDir dir;
    const std::string file = dir.File("bench.json");
    hf2test::WriteText(file, "{\"clock\": {\"start\": \"2024-01-01 00:00:00\"}}");
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        hf2test::WriteText(file, "{\"clock\": {\"start\": \"2025-02-02 00:00:00\"}}");
        m.registry.Set(64, "HKLM\\K", "V", sim::RegValue::Sz("x"));
        sim::SaveBench(m);
    }
    const json saved = json::parse(hf2test::ReadText(file));
    EXPECT_EQ(saved.at("clock").at("start"), "2025-02-02 00:00:00");
    EXPECT_EQ(saved.at("registry").size(), 1u);
    for (const char* rewritten : {"[1]", "{\"note\": "}) {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        hf2test::WriteText(file, rewritten);
        m.registry.Set(64, "HKLM\\K", "W", sim::RegValue::Sz("y"));
        sim::SaveBench(m);
        EXPECT_EQ(hf2test::ReadText(file), rewritten);
        hf2test::WriteText(file, saved.dump());
    }
}
