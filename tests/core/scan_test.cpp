// The hand scanners' pieces: character classes, runs, word boundaries, shapes and words.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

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

// The sixteen-at-once search finds what a look at every '<' finds, at every place in a block,
// at the very end, in either case, and never a byte that only looks like a letter when lowered.
TEST(Scan, TagStartsAreThoseEachLookFinds) {
    const auto each_look = [](std::string_view s, std::size_t from,
                              std::initializer_list<std::string_view> starts) {
        for (std::size_t i = from; i + 2 < s.size(); ++i)
            for (const std::string_view start : starts)
                if (s[i] == '<' && std::tolower(static_cast<unsigned char>(s[i + 1])) == start[0] &&
                    std::tolower(static_cast<unsigned char>(s[i + 2])) == start[1])
                    return i;
        return std::string_view::npos;
    };
    const std::vector<std::string> pieces = {
        "<td>",  "<SELECT>", "<in", "<Input ",   "<te",       "<textarea>",
        "<form", "<FO",      "<i",  "<\x49\x4e", "<\x69\x0e", "<@N",
        "x",     "<",        "<s",  "<se",       "\xc3\xa9",  "<span>"};
    std::uint32_t seed = 7;
    for (int round = 0; round < 400; ++round) {
        std::string page;
        const int count = round % 40;
        for (int k = 0; k < count; ++k) {
            seed = seed * 1103515245u + 12345u;
            page += pieces[(seed >> 16) % pieces.size()];
        }
        for (std::size_t from = 0; from <= page.size() + 1; from += 1 + round % 3) {
            EXPECT_EQ(scan::tag_start(page, from, {"in", "se", "te"}),
                      each_look(page, from, {"in", "se", "te"}))
                << page << " from " << from;
            EXPECT_EQ(scan::tag_start(page, from, {"fo"}), each_look(page, from, {"fo"}))
                << page << " from " << from;
        }
    }
    EXPECT_EQ(scan::tag_start(std::string(40, ' ') + "<In", 0, {"in"}), 40u);
    EXPECT_EQ(scan::tag_start("<in", 0, {}), std::string_view::npos);
}

} // namespace
