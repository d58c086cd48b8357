// The text patterns the publications are read with: Unicode white space and letters, letter
// case, every match in order, replacements, and a parser's own reading failures reaching the
// caller as its SourceError sentence.
#include "taxes/sources/match.hpp"
#include "taxes/sources/readers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tw::official_sources {
namespace {

// The first `EXPECT_EQ` pair proves that `\s*` steps over U+00A0: the groups are "2027" and
// "4.25", without the per cent sign.
TEST(TextPatterns, ReadUnicodeText) {
    // A no-break space is white space; a letter of another script is a word character.
    const auto m = find_first(R"((20[0-9][0-9]) Withholding Rate:\s*([0-9.]+)%)",
                              "x 2027 Withholding Rate:\u00A04.25% y");
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[1], "2027");
    EXPECT_EQ((*m)[2], "4.25");
    // Two joins in one call: "i-\nc" gives "ic" and "é-\nt" gives "ét". The second works only if
    // `\w` takes é as one letter and not as its UTF-8 bytes.
    EXPECT_EQ(replace_every(R"((\w)\s*-\s*\n\s*(\w))", "Medi-\ncare é-\nt", "$1$2"), "Medicare ét");
    EXPECT_TRUE(contains(R"(/446[^/]*2027[^/]*\.pdf)", "/TY/446_2027.PDF?x", Case::ignored));
    EXPECT_FALSE(contains(R"(/446[^/]*2027[^/]*\.pdf)", "/TY/446_2027.PDF?x"));
    const auto all = find_all(R"(\$[0-9,]+)", "$1 and $2,000 and $3");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1][0], "$2,000");
    // `match_start` ties the pattern to the beginning and the pattern's own `$` ties it to the
    // end, so a trailing asterisk and a leading "x " each refuse the match.
    EXPECT_TRUE(match_start(R"(CY (20[0-9][0-9])$)", "CY 2025"));
    EXPECT_FALSE(match_start(R"(CY (20[0-9][0-9])$)", "CY 2025*"));
    EXPECT_FALSE(match_start(R"(CY (20[0-9][0-9])$)", "x CY 2025"));
    // Each run of mixed white space shrinks to one blank, and the run at the end leaves its blank
    // too: nothing is trimmed.
    EXPECT_EQ(one_blank("a\u00A0\u2003 b\n\tc "), "a b c ");
}

TEST(TextPatterns, ALongTextIsSearchedWithinItsLimits) {
    const std::string big(2'000'000, 'a');
    EXPECT_FALSE(contains(R"(Enter \$([0-9,]+) if the taxpayer)", big));
    // Matches don't overlap: 2,000,000 letters in pieces of 1,000 give exactly 2,000.
    EXPECT_EQ(find_all(R"(a{1000})", big).size(), 2000u);
}

TEST(ReadingFigures, WholeDollarsAndYears) {
    EXPECT_EQ(whole("2027"), 2027);
    EXPECT_THROW(whole(""), std::invalid_argument);
    EXPECT_THROW(whole("20x7"), std::invalid_argument);
    EXPECT_EQ(whole_dollars("$1,500"), 1500);
    EXPECT_EQ(whole_dollars("1,500.00"), 1500);
    // Cents are accepted only when they are zero: "1,500.00" above reads as 1500, while
    // "$1,500.50" throws instead of being rounded.
    for (const char* bad : {",,,", "$1,500.50", "$1,000,000,000", "-5", "12%"})
        EXPECT_THROW(whole_dollars(bad), std::invalid_argument) << bad;
}

TEST(ReadingFigures, AParsersOwnFailureIsItsSourceError) {
    const auto sentence = [](auto&& f) {
        try {
            reading("Publication 15", f);
        } catch (const SourceError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // The lambda's body only throws, so without `-> int` its return type would be deduced as void.
    EXPECT_EQ(sentence([]() -> int { throw std::invalid_argument("x"); }),
              "Publication 15: the document could not be read.");
    EXPECT_EQ(sentence([]() -> int { throw MatchLimit("x"); }),
              "Publication 15: the document could not be read.");
    // A SourceError passes through unchanged, so the "Publication 15" prefix isn't added a second
    // time.
    EXPECT_EQ(sentence([]() -> int { throw SourceError("Publication 15: its own words."); }),
              "Publication 15: its own words.");
    EXPECT_EQ(reading("x", [] { return 7; }), 7);
}

} // namespace
} // namespace tw::official_sources
