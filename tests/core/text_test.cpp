#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The 29 code points Python's str.isspace() takes, in UTF-8: each one is white space to the
// readers of typed and exported values, and nothing else is.
TEST(Text, UnicodeSpacesAreTheTwentyNineOfPython) {
    std::vector<char32_t> spaces;
    for (char32_t c = 0; c <= 0x3000; ++c)
        if (tw::text::is_space(c))
            spaces.push_back(c);
    const std::vector<char32_t> want = {
        0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
        0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
        0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    EXPECT_EQ(spaces, want);
    EXPECT_FALSE(tw::text::is_space(0x200B)); // the zero-width space is no white space
    EXPECT_FALSE(tw::text::is_space(0xFEFF));
}

TEST(Text, PlainSpacesMakesEveryUnicodeSpaceOneBlank) {
    using tw::text::plain_spaces;
    using tw::text::strip_spaces;
    const struct {
        std::string in, plain, stripped;
    } cases[] = {
        {"8:00\xE2\x80\xAF"
         "AM",
         "8:00 AM",
         "8:00\xE2\x80\xAF"
         "AM"},
        {"\xC2\xA0 7.5\t\xE3\x80\x80", "7.5", "7.5"},
        {"\xE1\x9A\x80x\xC2\x85y\xE2\x80\xA8", "x y", "x\xC2\x85y"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"}, // zero-width space stays
        {"Jos\xC3\xA9", "Jos\xC3\xA9", "Jos\xC3\xA9"},
        {"\xC2", "\xC2", "\xC2"}, // a broken sequence is left alone, not read past
        {"a\xE2\x80", "a\xE2\x80", "a\xE2\x80"},
        {"\xE0\x80\xA0x", "\xE0\x80\xA0x", "\xE0\x80\xA0x"}, // an overlong blank is no blank
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_spaces(c.in), c.plain) << c.in;
        EXPECT_EQ(strip_spaces(c.in), c.stripped) << c.in;
    }
}

// Python's repr of each text (checked with Python 3.11).
TEST(Text, QuotedWritesTextAsPythonsRepr) {
    const std::pair<std::string, std::string> cases[] = {
        {"junk", "'junk'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"a\\b", "'a\\\\b'"},
        {"a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
        {std::string("a\0b", 3), "'a\\x00b'"},
        {"\x1b[1m\x7f", "'\\x1b[1m\\x7f'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"\xc2\xa0"
         "12",
         "'\\xa012'"},           // no-break space
        {"\xc2\x85", "'\\x85'"}, // a C1 control
        {"a\xe2\x80\x8b"
         "b",
         "'a\\u200bb'"}, // zero-width space
        {"\xe2\x80\xae"
         "x",
         "'\\u202ex'"},                             // right-to-left override
        {"\xef\xbb\xbf", "'\\ufeff'"},              // byte order mark
        {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"}, // an emoji prints
        {"\xe3\x80\x80", "'\\u3000'"},              // ideographic space
        {"\xff"
         "a",
         "'\\xffa'"}, // not UTF-8
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tw::text::quoted(in), out) << in;
}

TEST(Text, PercentEncodingKeepsTheUnreservedAndReadsBackEveryByte) {
    struct Case {
        std::string plain, encoded;
    };
    const std::vector<Case> cases = {
        {"Tallyworth backup.zip", "Tallyworth%20backup.zip"},
        {"\xC3\xA4.zip", "%C3%A4.zip"},
        {"a/b_c-d.e~f", "a/b_c-d.e~f"},
        {"100%?#&=+", "100%25%3F%23%26%3D%2B"},
        {std::string("\0\r\n", 3), "%00%0D%0A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw::text::percent_encode(c.plain), c.encoded) << c.encoded;
        EXPECT_EQ(tw::text::percent_decode(c.encoded), c.plain) << c.encoded;
    }
    // "/" is kept only when it is asked to be.
    EXPECT_EQ(tw::text::percent_encode("a/b", ""), "a%2Fb");
    // A "%" not followed by two hex digits stays, in either case of the digits.
    EXPECT_EQ(tw::text::percent_decode("%zz%4%a%2f%2F"), "%zz%4%a//");
}

// A count is written in words with its noun singular or plural as the number needs, never
// "1 contractor(s)".
TEST(Text, CountsTakeTheirNounInTheNumberTheyNeed) {
    EXPECT_EQ(tw::text::counted(1, "contractor"), "1 contractor");
    EXPECT_EQ(tw::text::counted(2, "contractor"), "2 contractors");
    EXPECT_EQ(tw::text::counted(0, "row"), "0 rows");
    EXPECT_EQ(tw::text::counted(1, "payroll"), "1 payroll");
    EXPECT_EQ(tw::text::counted(3, "child", "children"), "3 children");
    EXPECT_EQ(tw::text::counted(1, "child", "children"), "1 child");
    EXPECT_EQ(tw::text::counted(1000000, "check"), "1,000,000 checks");
    EXPECT_EQ(tw::text::counted(-1, "hour"), "-1 hour");
}

// A quantity with a fraction takes the singular only when the number it shows is one: "1 hour"
// but "1.5 hours", "0.5 days" and "0 weeks"; a figure that rounds to one reads as one.
TEST(Text, QuantitiesWithAFractionTakeTheNounTheirShownNumberNeeds) {
    struct Case {
        double x;
        const char* one;
        const char* many;
        int places;
        const char* want;
    };
    const Case cases[] = {
        {1.0, "hour", "", 2, "1 hour"},           {1.5, "hour", "", 2, "1.5 hours"},
        {0.5, "day", "", 2, "0.5 days"},          {-0.5, "day", "", 2, "-0.5 days"},
        {0.045, "hour", "", 3, "0.045 hours"},    {0.004, "hour", "", 2, "0 hours"},
        {0.0, "week", "", 2, "0 weeks"},          {-0.001, "hour", "", 2, "0 hours"},
        {-1.0, "hour", "", 2, "-1 hour"},         {8.25, "hour", "", 2, "8.25 hours"},
        {0.999, "hour", "", 2, "1 hour"},         {1.004, "day", "", 2, "1 day"},
        {2.125, "hour", "", 2, "2.12 hours"}, // 2.125 is exact in binary: ties go to even
        {1.23456, "week", "", 4, "1.2346 weeks"}, {40.0, "hour", "", 0, "40 hours"},
        {1234.5, "week", "", 4, "1,234.5 weeks"}, {2.0, "child", "children", 2, "2 children"},
        {1.0, "child", "children", 2, "1 child"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tw::text::quantity(c.x, c.one, c.many, c.places), c.want) << c.x;
}
