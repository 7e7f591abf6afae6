/*
 * Tests the hive text format in platform::registry. WriteHive's output is checked for each value
 * type, and ParseHive must read it back to the same values and, written again, the same text.
 * ParseHive must skip lines it cannot read without disturbing the others. JoinPath and AddKey are
 * checked for building key paths by level and matching without case.
 */
#include "platform/registry/HiveFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::registry;

// Narrows each int to a byte, so test data can be written as numbers.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> out;
    for (int v : values) {
        out.push_back(static_cast<BYTE>(v));
    }
    return out;
}

TEST(HiveFormat, WritesTheDocumentedTextAndReadsItBack) {
    Hive hive = ParseHive("");
    // Adding the two-level path also creates Software, which is why the text shows an empty
    // [Software] section.
    Key* key = AddKey(hive, u"Software\\Tavrel").first;
    key->values = {
        {u"Text", REG_SZ, TextBytes(u"a \"q\" \\ \n\t\x01 升级 \U0001F600")},
        {u"Path", REG_EXPAND_SZ, TextBytes(u"%HOME%/x")},
        {u"Number", REG_DWORD, Bytes({0xEF, 0xBE, 0xAD, 0xDE})},
        {u"Blob", REG_BINARY, Bytes({0x00, 0x7F, 0xFF})},
        {u"Empty", REG_BINARY, {}},
        {u"Other", 11, Bytes({1, 2})},
        {u"", REG_SZ, TextBytes(u"default")},
    };
    const std::string text = WriteHive(hive);
    // Strings are quoted with backslash escapes, and dword shows the little-endian bytes EF BE AD
    // DE as deadbeef. Binary is comma-separated hex, an unnamed type number n is written as
    // hex(n), and the default value is written as @.
    EXPECT_NE(text.find("\n[Software]\n\n[Software\\Tavrel]\n"
                        "\"Text\"=sz:\"a \\\"q\\\" \\\\ \\n\\t\\x01 升级 \U0001F600\"\n"
                        "\"Path\"=expand_sz:\"%HOME%/x\"\n"
                        "\"Number\"=dword:deadbeef\n"
                        "\"Blob\"=hex:00,7f,ff\n"
                        "\"Empty\"=hex:\n"
                        "\"Other\"=hex(11):01,02\n"
                        "@=sz:\"default\"\n"),
              std::string::npos)
        << text;

    Hive back = ParseHive(text);
    // Lookup matches path levels without case.
    Key* read = FindKey(back, u"SOFTWARE\\tavrel");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->values.size(), key->values.size());
    for (size_t i = 0; i < key->values.size(); ++i) {
        EXPECT_EQ(read->values[i].name, key->values[i].name) << i;
        EXPECT_EQ(read->values[i].type, key->values[i].type) << i;
        EXPECT_EQ(read->values[i].data, key->values[i].data) << i;
    }
    // Writing the parsed hive again must give identical text.
    EXPECT_EQ(WriteHive(back), text);
}

TEST(HiveFormat, LinesItCannotReadAreSkipped) {
    const std::string text =
        "\"Orphan\"=sz:\"before any key\"\r\n"
        "[Good]\r\n"
        "\"Kept\"=dword:00000001\r\n"
        "\"kept\"=dword:00000002\r\n"  // the first of two spellings wins
        "\"Open=sz:\"x\"\n"
        "\"NoEquals\"sz:\"x\"\n"
        "\"BadHex\"=hex:0g\n"
        "\"BadType\"=hex(:01\n"
        "\"BadDword\"=dword:zz\n"
        "\"Unknown\"=text:\"x\"\n"
        "; a comment\n"
        "[Unclosed\n"
        "\"Lost\"=dword:00000003\n"
        "[Bad\x01Level]\n"
        "\"AlsoLost\"=dword:00000004\n"
        "[Good\\\\Sub\\]\n"
        "@=hex:01";
    // The skipped lines are a value before any key, a second spelling of an existing name, and
    // broken quotes, hex, types or dword digits. So are an unknown type word, comments, and the
    // values after an unclosed header or one holding a control byte. The last value is read even
    // without a final line ending.
    Hive hive = ParseHive(text);
    ASSERT_NE(FindKey(hive, u""), nullptr);
    Key* good = FindKey(hive, u"good");
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(good->values.size(), 1u);
    EXPECT_EQ(good->values[0].name, u"Kept");
    EXPECT_EQ(good->values[0].data, Bytes({1, 0, 0, 0}));
    EXPECT_EQ(FindKey(hive, u"")->values.size(), 0u);
    EXPECT_EQ(FindKey(hive, u"Unclosed"), nullptr);
    // Empty levels are dropped: "[Good\\Sub\]" is the key Good\Sub.
    Key* sub = FindKey(hive, u"Good\\Sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->values.size(), 1u);
    EXPECT_EQ(sub->values[0].data, Bytes({1}));
    EXPECT_EQ(hive.keys.size(), 3u);  // the root, Good, Good\Sub
}

TEST(HiveFormat, KeyPathsJoinByLevel) {
    // Empty levels from doubled or trailing backslashes are dropped, an empty child returns the
    // parent unchanged, and a level holding a newline gives nullopt.
    EXPECT_EQ(JoinPath(u"", u"A\\\\B\\"), u"A\\B");
    EXPECT_EQ(JoinPath(u"A", u"B\\C"), u"A\\B\\C");
    EXPECT_EQ(JoinPath(u"A", u""), u"A");
    EXPECT_EQ(JoinPath(u"A", u"B\nC"), std::nullopt);

    Hive hive = ParseHive("[Software]\n");
    // AddKey returns the key and whether it was newly made; the second call matches without case
    // and reports false.
    auto [key, created] = AddKey(hive, u"SOFTWARE\\Tavrel");
    EXPECT_TRUE(created);
    EXPECT_EQ(key->path, u"Software\\Tavrel");  // existing levels keep their spelling
    EXPECT_FALSE(AddKey(hive, u"software\\TAVREL").second);
}

}  // namespace
