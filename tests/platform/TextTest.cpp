#include "platform/api/text.h"

#include <gtest/gtest.h>

using platform::CopyToBuffer;
using platform::FromUtf8;
using platform::ToUtf8;

TEST(Text, RoundTripsChineseAndAstralText) {
    const std::u16string text = u"Tavrel升级提醒 \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(u"已经是最新版本"), "已经是最新版本");
}

TEST(Text, IllFormedInputBecomesReplacementCharacter) {
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(ToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(FromUtf8("a\xFF"
                       "b"),
              u"a\uFFFDb");
}

TEST(Text, CopyToBufferCutsAndTerminates) {
    WCHAR buf[4] = {1, 1, 1, 1};
    EXPECT_EQ(CopyToBuffer(buf, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(CopyToBuffer(buf, 1, u"abc"), 0u);
    EXPECT_EQ(buf[0], 0);
}

// One rule for every name compared without regard to case: simple Unicode case
// folding per code point.
TEST(Text, NamesCompareWithoutCaseByOneRule) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } cases[] = {
        {u"AppTavrel", u"apptavrel", true},
        {u"ÄRGER", u"ärger", true},
        {u"ΟΔΌΣ", u"οδός", true},              // capital sigma and final sigma
        {u"ſ", u"S", true},                    // long s
        {u"\u212A", u"k", true},               // Kelvin sign
        {u"\u216B", u"\u217B", true},          // Roman numeral twelve
        {u"\U00010400", u"\U00010428", true},  // Deseret, a surrogate pair
        {u"\xD800"
         u"A",
         u"\xD800"
         u"a",
         true},                          // a lone surrogate stays itself
        {u"Straße", u"STRASSE", false},  // no full folding
        {u"İ", u"i", false},             // dotted capital I has no simple folding
        {u"abc", u"ab", false},
        {u"", u"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::EqualNoCase(c.a, c.b), c.equal) << ToUtf8(c.a) << " / " << ToUtf8(c.b);
        EXPECT_EQ(platform::EqualNoCase(c.b, c.a), c.equal) << ToUtf8(c.b) << " / " << ToUtf8(c.a);
        EXPECT_EQ(platform::CompareNoCase(c.a, c.b) == 0, c.equal) << ToUtf8(c.a);
        EXPECT_EQ(platform::FoldCase(c.a) == platform::FoldCase(c.b), c.equal) << ToUtf8(c.a);
    }
    EXPECT_EQ(platform::FoldCase(u"ÄΣ\U00010400ς"), u"äσ\U00010428σ");
}

TEST(Text, OrderAndPrefixesWithoutCase) {
    EXPECT_LT(platform::CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(platform::CompareNoCase(u"abcd", u"ABC"), 0);
    EXPECT_LT(platform::CompareNoCase(u"äa", u"ÄB"), 0);
    // Code points, not UTF-16 units, decide: U+10428 comes after U+FF41.
    EXPECT_GT(platform::CompareNoCase(u"\U00010400", u"\uFF21"), 0);

    EXPECT_TRUE(platform::StartsWithNoCase(u"ACOLOR=#ff0000", u"acolor="));
    EXPECT_TRUE(platform::StartsWithNoCase(u"Button:5", u"BUTTON:"));
    EXPECT_FALSE(platform::StartsWithNoCase(u"/a", u"/acolor"));
    EXPECT_TRUE(platform::StartsWithNoCase(u"x", u""));
}
