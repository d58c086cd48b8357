// The support file's mask: which digit shapes it hides, which dates it keeps, and that a line of
// any length is masked.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "output/support.hpp"

using namespace tw;

namespace {

const std::string H = support::HIDDEN;

TEST(SupportMask, HidesNumberShapesAndKeepsDatesExactly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"2026-12-18", "2026-12-18"},
        {"12026-12-18", H},
        {"x2026-12-18", "x2026-12-18"},
        {"2026-12-189", H},
        {"2026-12-18x", "2026-12-18x"},
        {"2026-12-18 123456", "2026-12-18 " + H},
        {"123 45 6789", H},
        {"123 456 789abc", H + " 789abc"},
        {"1-2-3-4-5-6", H},
        {"1--2-3-4-5-6", "1--2-3-4-5-6"},
        {"12345 6", H},
        {"12345  6", "12345  6"},
        {"a123456", "a123456"},
        {"123456_", "123456_"},
        {"1234-56-78901", H},
        {"ssn 123-45-6789-0000", "ssn " + H + "-0000"},
        {"12 34 56 7x", H + " 7x"},
        {"acct 12345 ", "acct 12345 "},
        {"n\xc3\xa9"
         "123 456",
         "n\xc3\xa9" + H},
        {"1234567-", H + "-"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(support::mask(in), out) << in;
}

TEST(SupportMask, TakesAVeryLongLine) {
    std::string joined = "1";
    for (int i = 0; i < 60000; ++i)
        joined += "-1";
    EXPECT_EQ(support::mask("a " + joined + " b"), "a " + H + " b");
    const std::string digits(200000, '4');
    EXPECT_EQ(support::mask(digits + "x"), digits + "x");
}

} // namespace
