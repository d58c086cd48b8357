#include "core/box_text.hpp"

#include <gtest/gtest.h>

#include <charconv>

namespace tw {
namespace {

double read_back(const std::string& text) {
    double out = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// Each stored figure is drawn with every place it holds and reads back as itself: 2.675 hours
// were drawn "2.67", 1234.125 "1234.12", a UIA rate of 3.1255 % "3.126".
TEST(BoxText, EveryFigureIsDrawnWithEveryPlaceAndReadsBackAsItself) {
    struct Case {
        double stored;
        const char* figure;
        const char* dollars;
    } cases[] = {
        {2.675, "2.675", "2.675"},
        {1234.125, "1234.125", "1234.125"},
        {8.0, "8", "8.00"},
        {12.5, "12.5", "12.50"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {0.00001, "0.00001", "0.00001"},
        {1e21, "1000000000000000000000", "1000000000000000000000.00"},
        {-0.0, "0", "0.00"},
        {-3.5, "-3.5", "-3.50"},
        {0.0384615385, "0.0384615385", "0.0384615385"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box_text::figure(c.stored), c.figure) << c.figure;
        EXPECT_EQ(box_text::dollars(c.stored), c.dollars) << c.figure;
        EXPECT_EQ(read_back(box_text::figure(c.stored)), c.stored) << c.figure;
    }
    EXPECT_EQ(box_text::figure(std::optional<double>()), "");
}

TEST(BoxText, APercentMovesThePointOnTheFractionsOwnDigits) {
    struct Case {
        double fraction;
        const char* percent;
    } cases[] = {{0.031255, "3.1255"}, {0.027, "2.7"},   {0.103, "10.3"},
                 {0.0, "0"},           {1.0, "100"},     {0.00001, "0.001"},
                 {0.5, "50"},          {0.0006, "0.06"}, {0.12345678901234, "12.345678901234"}};
    for (const auto& c : cases) {
        EXPECT_EQ(box_text::percent(c.fraction), c.percent) << c.percent;
        // Typed again, the percent is the very fraction stored, not its binary product by 100.
        EXPECT_EQ(box_text::fraction_of_percent(read_back(c.percent)), c.fraction) << c.percent;
    }
    // 3.1255 / 100 in binary is no 0.031255.
    EXPECT_NE(3.1255 / 100, 0.031255);
}

} // namespace
} // namespace tw
