// The hand scanners' pieces: character classes, runs, word boundaries, shapes and words.
#include <gtest/gtest.h>

#include <string>

#include "core/scan.hpp"

using namespace tw;

namespace {

TEST(Scan, RunsAndClassesAreAscii) {
    EXPECT_EQ(scan::digits("12a3"), 2u);
    EXPECT_EQ(scan::digits("12a3", 2), 0u);
    EXPECT_EQ(scan::digits("12a3", 3), 1u);
    EXPECT_EQ(scan::digits("12", 2), 0u);
    EXPECT_EQ(scan::digits("12", 9), 0u); // past the end: no run
    EXPECT_EQ(scan::spaces(" \t\r\n\f\vx"), 6u);
    EXPECT_EQ(scan::spaces("\xc2\xa0"), 0u); // a no-break space is no blank here
    EXPECT_FALSE(scan::digit('\xd9'));
    EXPECT_FALSE(scan::word('\xc3'));
    EXPECT_TRUE(scan::word('_'));
    const std::string long_run(300000, '7');
    EXPECT_EQ(scan::digits(long_run), long_run.size());
}

TEST(Scan, BoundariesLieBetweenWordAndOther) {
    const std::string s = "a1 _2-";
    const bool want[] = {true, false, true, true, false, true, false};
    for (std::size_t at = 0; at <= s.size(); ++at)
        EXPECT_EQ(scan::boundary(s, at), want[at]) << at;
    EXPECT_FALSE(scan::boundary("", 0));
    EXPECT_FALSE(scan::boundary("ab", 5));
}

TEST(Scan, ShapesAndWords) {
    EXPECT_TRUE(scan::shaped("2026-10-14", "####-##-##"));
    EXPECT_FALSE(scan::shaped("2026-10-1", "####-##-##"));
    EXPECT_FALSE(scan::shaped("2026-10-145", "####-##-##"));
    EXPECT_FALSE(scan::shaped("2026/10/14", "####-##-##"));
    EXPECT_TRUE(scan::shaped_at("x08:30y", 1, "##:##"));
    EXPECT_FALSE(scan::shaped_at("x08:3", 1, "##:##"));
    EXPECT_FALSE(scan::shaped_at("08:30", 9, "##"));
    EXPECT_TRUE(scan::word_at("CREATE Table", 7, "table"));
    EXPECT_FALSE(scan::word_at("CREATE Tabl", 7, "table"));
    EXPECT_FALSE(scan::word_at("x", 3, "x"));
}

} // namespace
