#include "core/pypath.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace tw;

TEST(PyPath, NormpathMatchesPython) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."}, {"/", "/"}, {"//", "//"}, {"///", "/"}, {"/a/b/", "/a/b"}, {"a//b/./c/..", "a/b"},
        {"../a", "../a"}, {"/../a", "/a"}, {"a/../..", ".."}, {"//x/../y", "//y"}, {"./", "."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pypath::normpath(in), out) << in;
}

TEST(PyPath, AbspathJoinDirnameExpanduser) {
    char buf[4096];
    ASSERT_TRUE(::getcwd(buf, sizeof buf));
    EXPECT_EQ(pypath::abspath("x/./y/"), std::string(buf) + "/x/y");
    EXPECT_EQ(pypath::abspath("/a/../b"), "/b");
    EXPECT_EQ(pypath::join("/a", "/b"), "/b");
    EXPECT_EQ(pypath::join("/a/", "b"), "/a/b");
    EXPECT_EQ(pypath::dirname("/a/b/c.db"), "/a/b");
    EXPECT_EQ(pypath::dirname("c.db"), "");
    EXPECT_EQ(pypath::dirname("/c.db"), "/");
    EXPECT_EQ(pypath::basename("/a/b/c.db"), "c.db");
    EXPECT_EQ(pypath::expanduser("~/x"), pypath::home() + "/x");
    EXPECT_EQ(pypath::expanduser("a/~"), "a/~");
    EXPECT_EQ(pypath::expanduser("~no-such-user-here/x"), "~no-such-user-here/x");
}
