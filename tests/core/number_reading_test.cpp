/*
 * Pins down how text and JSON values become numbers and when two JSON values count as equal. The
 * text readers answer nullopt for anything malformed, whereas whole_number falls back to 0, so its
 * callers can't tell a null from a real zero.
 */
#include "core/json_value.hpp"
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

using json = nlohmann::ordered_json;
namespace nt = tw::numbers;

TEST(NumberReading, ReadsTextAsPythonFloatDoes) {
    // Underscores are accepted only singly and between digits: "1_000.5" reads as 1000.5, but
    // "1_", "_1" and "1__0" are refused.
    const struct {
        const char* text;
        double want;
    } good[] = {{"1", 1},      {" 2.5 ", 2.5},      {"-3", -3},     {"+.5", 0.5}, {"5.", 5},
                {"1e3", 1000}, {"1_000.5", 1000.5}, {"1E-2", 0.01}, {"0.1", 0.1}};
    for (const auto& c : good)
        EXPECT_EQ(nt::read_float(c.text), c.want) << c.text;
    EXPECT_TRUE(std::isinf(*nt::read_float("-Infinity")));
    // Too large for a double, yet still a number: the result is infinity, not nullopt.
    EXPECT_TRUE(std::isinf(*nt::read_float("1e400")));
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(*nt::read_float("nan")));
    for (const char* bad :
         {"", " ", ".", "0x10", "1_", "_1", "1__0", "1e", "1.2.3", "1,000", "e5", "12abc", "--1"})
        EXPECT_EQ(nt::read_float(bad), std::nullopt) << bad;
}

TEST(NumberReading, WholeNumbersAndEquality) {
    EXPECT_EQ(nt::whole_number(json(2026)), 2026);
    EXPECT_EQ(nt::whole_number(json(2026.9)), 2026);
    // Truncates toward zero; rounding down would give -2.
    EXPECT_EQ(nt::whole_number(json(-1.5)), -1);
    EXPECT_EQ(nt::whole_number(json("2026")), 2026);
    EXPECT_EQ(nt::whole_number(json(true)), 1); // Python's int(True)
    // Beyond the 64-bit range, so 0 rather than an overflowing cast.
    EXPECT_EQ(nt::whole_number(json(1e300)), 0);
    EXPECT_EQ(nt::whole_number(json()), 0);

    EXPECT_TRUE(tw::json_value::equal(json(400), json(400.0)));
    EXPECT_TRUE(tw::json_value::equal(json(1), json(true)));
    EXPECT_FALSE(tw::json_value::equal(json(400), json(400.5)));
    EXPECT_FALSE(tw::json_value::equal(json(400), json("400")));
    // Key order doesn't matter, even though ordered_json keeps it; array order does, as the next
    // check shows.
    EXPECT_TRUE(tw::json_value::equal(json::parse(R"({"a": 1, "b": [1, 2.0]})"),
                                      json::parse(R"({"b": [1.0, 2], "a": 1.0})")));
    EXPECT_FALSE(tw::json_value::equal(json::parse("[1, 2]"), json::parse("[2, 1]")));
    EXPECT_FALSE(
        tw::json_value::equal(json::parse(R"({"a": 1})"), json::parse(R"({"a": 1, "b": 2})")));
    // The integer is 2^53 + 1, which a double can't hold: converted, it would become
    // 9007199254740992 and wrongly compare equal.
    EXPECT_FALSE(tw::json_value::equal(json(9007199254740993LL), json(9007199254740992.0)));
}

TEST(NumberReading, WholeNumbersFromTextNeverThrow) {
    // Both 64-bit limits are read exactly, and one past the maximum gives nullopt instead of
    // wrapping or clamping.
    const struct {
        const char* text;
        std::optional<std::int64_t> want;
    } cases[] = {{"30", 30},
                 {" 0005443 ", 5443},
                 {"+7", 7},
                 {"-12", -12},
                 {"1_000", 1000},
                 {"9223372036854775807", INT64_MAX},
                 {"-9223372036854775808", INT64_MIN},
                 {"9223372036854775808", std::nullopt},
                 {"99999999999999999999999", std::nullopt},
                 {"", std::nullopt},
                 {" ", std::nullopt},
                 {"-", std::nullopt},
                 {"1.0", std::nullopt},
                 {"1e3", std::nullopt},
                 {"0x10", std::nullopt},
                 {"12abc", std::nullopt},
                 {"_1", std::nullopt},
                 {"1_", std::nullopt},
                 {"1__0", std::nullopt},
                 {"--1", std::nullopt},
                 {"+-1", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(nt::read_int(c.text), c.want) << '"' << c.text << '"';
}
