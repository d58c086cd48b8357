#include "core/text.hpp"

#include <gtest/gtest.h>

TEST(Text, CountsAndCutsCharactersNotBytes) {
    const std::string s = "Jos\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80!"; // "José €😀!"
    EXPECT_EQ(tw::text::length(s), 8u);
    EXPECT_EQ(tw::text::truncate(s, 4), "Jos\xC3\xA9");
    EXPECT_EQ(tw::text::truncate(s, 7), "Jos\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(tw::text::truncate(s, 100), s);
    EXPECT_EQ(tw::text::truncate(s, 0), "");
}

TEST(Text, ValidUtf8RefusesBrokenSequences) {
    EXPECT_TRUE(tw::text::valid_utf8("plain \xC3\xA9"));
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_FALSE(tw::text::valid_utf8(bad)) << bad;
    EXPECT_EQ(tw::text::strip(" \t x y \n"), "x y");
}

TEST(Text, JoinsAndReplaces) {
    using tw::text::join;
    using tw::text::replace_all;
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(join({"a"}, ", "), "a");
    EXPECT_EQ(join({"", "a", "b"}, ", "), ", a, b");
    EXPECT_EQ(replace_all("$1,200.00", ".00", ""), "$1,200");
    EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa"); // what was put in is never searched again
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

TEST(Text, GroupThousandsPutsCommasInTheWholePartOnly) {
    struct Case {
        const char* plain;
        const char* grouped;
    };
    for (const Case& c :
         {Case{"0", "0"}, Case{"999.99", "999.99"}, Case{"1000", "1,000"},
          Case{"-1234.5", "-1,234.5"}, Case{"1234567.891", "1,234,567.891"},
          Case{"-100000", "-100,000"}, Case{"+12345", "+12,345"}, Case{"", ""}, Case{"-", "-"}})
        EXPECT_EQ(tw::text::group_thousands(c.plain), c.grouped) << c.plain;
}

TEST(Text, SqueezeMakesEveryRunOfWhitespaceOneBlank) {
    const std::pair<const char*, const char*> cases[] = {{"  a \t\n b  ", "a b"},
                                                         {"one", "one"},
                                                         {"", ""},
                                                         {" \r\n\f\v ", ""},
                                                         {"a\t\tb c", "a b c"}};
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(tw::text::squeeze(typed), want) << typed;
}
