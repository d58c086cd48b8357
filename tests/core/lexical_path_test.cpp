/*
 * Checks path handling as text against fixed expected strings; only abspath on a relative path,
 * and expanduser, depend on the machine.
 */
#include "core/lexical_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace tw;

TEST(LexicalPath, NormpathMatchesPython) {
    // Exactly two leading slashes survive, while three collapse to one; ".." is dropped at the
    // root but kept when a relative path climbs above its start.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."},           {"/", "/"},        {"//", "//"},
        {"///", "/"},        {"/a/b/", "/a/b"}, {"a//b/./c/..", "a/b"},
        {"../a", "../a"},    {"/../a", "/a"},   {"a/../..", ".."},
        {"//x/../y", "//y"}, {"./", "."},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(lexical_path::normpath(in), out) << in;
}

TEST(LexicalPath, AbspathJoinDirnameExpanduser) {
    char buf[4096];
    ASSERT_TRUE(::getcwd(buf, sizeof buf));
    EXPECT_EQ(lexical_path::abspath("x/./y/"), std::string(buf) + "/x/y");
    EXPECT_EQ(lexical_path::abspath("/a/../b"), "/b");
    // An absolute second part replaces the first.
    EXPECT_EQ(lexical_path::join("/a", "/b"), "/b");
    EXPECT_EQ(lexical_path::join("/a/", "b"), "/a/b");
    EXPECT_EQ(lexical_path::dirname("/a/b/c.db"), "/a/b");
    // No slash gives an empty string, not ".".
    EXPECT_EQ(lexical_path::dirname("c.db"), "");
    EXPECT_EQ(lexical_path::dirname("/c.db"), "/");
    EXPECT_EQ(lexical_path::basename("/a/b/c.db"), "c.db");
    EXPECT_EQ(lexical_path::expanduser("~/x"), lexical_path::home() + "/x");
    EXPECT_EQ(lexical_path::expanduser("a/~"), "a/~");
    // An unknown user leaves the text unchanged.
    EXPECT_EQ(lexical_path::expanduser("~no-such-user-here/x"), "~no-such-user-here/x");
}
