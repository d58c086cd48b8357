// Passphrase suggestions from the shipped word list.
#include "store/passwords.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

using namespace tw;

TEST(Passwords, SuggestionsHaveTheirShapeAndStrength) {
    passwords::testing::use_wordlist(std::string(TW_SOURCE_DIR) +
                                     "/payroll_app/static/wordlist.txt");
    const auto& list = passwords::words();
    ASSERT_EQ(list.size(), 7772u);
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const std::string& w) {
        // The hyphen separates the parts of a suggestion, so a word containing one would break
        // both the pattern and the cut at the first '-' below.
        return w.find('-') != std::string::npos;
    }));
    // Five words from 7772 give 5 × 12.92 = 64.62 bits, and a number from 10 to 99 adds log2(90) =
    // 6.49, together 71.11.
    EXPECT_NEAR(passwords::entropy_bits(), 71.11, 0.01);
    EXPECT_NEAR(passwords::entropy_bits(0), std::log2(90.0), 1e-12);
    std::set<std::string> lowered(list.begin(), list.end());
    std::regex shape("([A-Z][a-z]*-){5}[1-9][0-9]");
    for (int i = 0; i < 200; ++i) {
        std::string s = passwords::suggest();
        ASSERT_TRUE(std::regex_match(s, shape)) << s;
        std::string word = s.substr(0, s.find('-'));
        word[0] = static_cast<char>(std::tolower(word[0]));
        EXPECT_TRUE(lowered.count(word)) << word;
    }
    std::string alone = passwords::suggest(0);
    // Zero words leave just the two-digit number, without a hyphen.
    EXPECT_EQ(alone.size(), 2u);
}
