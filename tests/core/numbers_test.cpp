#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_value.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"

using tw::money::r2;
using tw::money::r4;
using json = nlohmann::ordered_json;
namespace num = tw::numbers;

TEST(Money, RoundsTheShortestDecimalTextHalfUp) {
    struct Case {
        double in;
        double want2;
    };
    const Case cases[] = {
        {2.675, 2.68},    {1.005, 1.01},     {-2.675, -2.68}, {0.125, 0.13},
        {-0.125, -0.13},  {0.1 + 0.2, 0.3},  {7.0, 7.0},      {1.00005, 1.0},
        {99.995, 100.0},  {-99.995, -100.0}, {1e-7, 0.0},     {123456789.125, 123456789.13},
        {0.0049999, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r2(c.in), c.want2) << c.in;
    EXPECT_EQ(r4(1.00005), 1.0001);
    EXPECT_EQ(r4(0.000025), 0.0);
    EXPECT_EQ(r4(2.00015), 2.0002);
    EXPECT_EQ(r4(1e22), 1e22);
}

TEST(Money, NegativeZeroComparesZeroAndIsNeverShown) {
    double z = r2(-0.004);
    EXPECT_EQ(z, 0.0);
    EXPECT_TRUE(std::signbit(z));
    EXPECT_EQ(tw::money::format_cents(-0.004), "0.00");
    EXPECT_EQ(tw::money::format_cents(-0.005), "-0.01");
    EXPECT_EQ(tw::money::format_cents(1234.5), "1234.50");
    EXPECT_TRUE(tw::money::is_zero(-0.004));
    EXPECT_FALSE(tw::money::is_zero(0.005));
}

TEST(Money, AnAmountIsShownInOneFormWithItsSignBeforeTheDollarSign) {
    const struct {
        double x;
        const char* plain;
        const char* change;
    } cases[] = {
        {0.0, "$0.00", "$0.00"},
        {-0.004, "$0.00", "$0.00"}, // within half a cent of zero: never "-$0.00"
        {0.005, "$0.01", "+$0.01"},
        {-0.005, "-$0.01", "-$0.01"},
        {73.0, "$73.00", "+$73.00"},
        {-73.0, "-$73.00", "-$73.00"},
        {999.995, "$1,000.00", "+$1,000.00"},
        {1050.345, "$1,050.35", "+$1,050.35"},
        {-1234567.891, "-$1,234,567.89", "-$1,234,567.89"},
        {99999999.99, "$99,999,999.99", "+$99,999,999.99"},
        {0.1 + 0.2, "$0.30", "+$0.30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw::money::dollars(c.x), c.plain) << c.x;
        EXPECT_EQ(tw::money::signed_dollars(c.x), c.change) << c.x;
    }
    EXPECT_EQ(tw::money::dollars(std::optional<double>{}), "\u2014");
    EXPECT_EQ(tw::money::dollars(std::optional<double>{0.0}), "$0.00");
    EXPECT_EQ(tw::money::dollars(-2.5e15), "-$2,500,000,000,000,000.00");
}

// Limits the law writes in whole dollars take the same sign and grouping as any amount.
TEST(Money, AWholeDollarFigureRoundsAndKeepsTheOneNegativeForm) {
    const struct {
        double x;
        const char* want;
    } cases[] = {
        {0.0, "$0"},
        {-0.4, "$0"},
        {7.5, "$8"},
        {-0.6, "-$1"},
        {-5.0, "-$5"},
        {1000.0, "$1,000"},
        {176100.0, "$176,100"},
        {-1234.49, "-$1,234"},
        {2.5, "$2"},   // a tie to the even dollar
        {2.495, "$2"}, // rounded once, to dollars: never first to $2.50 and then up
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::money::whole_dollars(c.x), c.want) << c.x;
}

TEST(Money, AmountsPrintAsTheirRoundedCentsWhateverTheirSize) {
    const struct {
        double x;
        const char* shown;
    } cases[] = {{0.0, "0.00"},
                 {0.005, "0.01"},
                 {-0.015, "-0.02"},
                 {0.1 + 0.2, "0.30"},
                 {19.999, "20.00"},
                 {-7.07, "-7.07"},
                 {1234567.891, "1234567.89"},
                 {99999999999.99, "99999999999.99"},
                 {-99999999999.995, "-100000000000.00"},
                 {1e13, "10000000000000.00"},
                 {-2.5e14, "-250000000000000.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(tw::money::format_cents(c.x), c.shown) << c.x;
    // Every amount of cents across a range prints as printf prints its rounded value.
    for (long long cents = -200005; cents <= 200005; cents += 7) {
        const double x = static_cast<double>(cents) / 100.0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", r2(x) == 0.0 ? 0.0 : r2(x));
        ASSERT_EQ(tw::money::format_cents(x), buf) << cents;
    }
    EXPECT_EQ(tw::money::grouped(-1234567.5), "-1,234,567.50");
}

TEST(Numbers, RoundTextHalfUpWorksOnTextAsWritten) {
    EXPECT_EQ(tw::rounding::half_up_digits("1.005", 2), "1.01");
    EXPECT_EQ(tw::rounding::half_up_digits("-0.0001", 2), "-0.00");
    EXPECT_EQ(tw::rounding::half_up_digits("9.995", 2), "10.00");
    EXPECT_EQ(tw::rounding::half_up_digits("1e-05", 4), "0.0000");
    EXPECT_EQ(tw::rounding::half_up_digits("5e-05", 4), "0.0001");
    EXPECT_EQ(tw::rounding::half_up_digits("12", 2), "12.00");
    EXPECT_THROW(tw::rounding::half_up_digits("abc", 2), std::invalid_argument);
}

TEST(Numbers, PythonRoundTiesToEvenOnTheExactValue) {
    EXPECT_EQ(tw::rounding::half_even_on_binary(0.125, 2), 0.12); // exact tie: even digit
    EXPECT_EQ(tw::rounding::half_even_on_binary(0.375, 2), 0.38); // exact tie: even digit
    EXPECT_EQ(tw::rounding::half_even_on_binary(2.675, 2), 2.67); // stored just below 2.675
    EXPECT_EQ(tw::rounding::half_even_on_binary(2.5, 0), 2.0);
    EXPECT_EQ(tw::rounding::half_even_on_binary(7.99999, 2), 8.0);
}

TEST(Numbers, ReadsLooseValuesAsPythonFloatDoes) {
    EXPECT_EQ(num::read_number(json(3)), 3.0);
    EXPECT_EQ(num::read_number(json(true)), 1.0);
    EXPECT_EQ(num::read_number(json(" 2.5 ")), 2.5);
    EXPECT_EQ(num::read_number(json("1e3")), 1000.0);
    EXPECT_FALSE(num::read_number(json("")));
    EXPECT_FALSE(num::read_number(json("2,5")));
    EXPECT_FALSE(num::read_number(json(nullptr)));
    EXPECT_FALSE(num::read_number(json::array()));
    EXPECT_TRUE(std::isinf(*num::read_number(json("-inf"))));
    EXPECT_EQ(num::number_or_zero(json("")), 0.0);
    EXPECT_EQ(num::number_or_zero(json(nullptr)), 0.0);
    EXPECT_THROW(num::number_or_zero(json("x")), std::invalid_argument);
}

TEST(Numbers, WholeNumberAndTruthiness) {
    EXPECT_EQ(num::whole_number(json(2026)), 2026);
    EXPECT_EQ(num::whole_number(json(2026.9)), 2026);
    EXPECT_EQ(num::whole_number(json("2026")), 2026);
    EXPECT_EQ(num::whole_number(json("2026.0")), 0);
    EXPECT_EQ(num::whole_number(json("abc")), 0);
    EXPECT_EQ(num::whole_number(json(nullptr)), 0);
    EXPECT_EQ(num::whole_number(json(true)), 1);
    EXPECT_FALSE(num::truthy(json(0.0)));
    EXPECT_FALSE(num::truthy(json("")));
    EXPECT_FALSE(num::truthy(json::object()));
    EXPECT_TRUE(num::truthy(json("0")));
    EXPECT_TRUE(num::truthy(json(-1)));
}

TEST(Numbers, ModuloIsNeverNegative) {
    EXPECT_EQ(num::pymod(-2, 7), 5);
    EXPECT_EQ(num::pymod(-7, 7), 0);
    EXPECT_EQ(num::pymod(-8, 7), 6);
    EXPECT_EQ(num::pymod(9, 7), 2);
}

TEST(JsonValue, DeepEqualFollowsPythonRules) {
    EXPECT_TRUE(tw::json_value::equal(json(2), json(2.0)));
    EXPECT_TRUE(tw::json_value::equal(json(true), json(1)));
    EXPECT_FALSE(tw::json_value::equal(json(0.062), json("0.062")));
    EXPECT_TRUE(tw::json_value::equal(json::parse(R"({"a":1,"b":[1,2.0]})"),
                                      json::parse(R"({"b":[1.0,2],"a":1.0})")));
    EXPECT_FALSE(tw::json_value::equal(json::parse("[1,2]"), json::parse("[2,1]")));
    EXPECT_FALSE(tw::json_value::equal(json(9007199254740993LL), json(9007199254740992.0)));
}

TEST(JsonValue, StrGivesPythonText) {
    EXPECT_EQ(tw::json_value::str(json(nullptr)), "None");
    EXPECT_EQ(tw::json_value::str(json(true)), "True");
    EXPECT_EQ(tw::json_value::str(json(2.0)), "2.0");
    EXPECT_EQ(tw::json_value::str(json(2)), "2");
    EXPECT_EQ(tw::json_value::str(json("x")), "x");
    EXPECT_EQ(tw::json_value::str(json::parse(R"([1, "a", null])")), "[1, 'a', None]");
    EXPECT_EQ(tw::json_value::str(json::parse(R"({"k": 0.5})")), "{'k': 0.5}");
}

TEST(Money, FastRoundingAgreesWithTheDecimalTextRounding) {
    std::uint64_t seed = 88172645463325252ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 40000; ++i) {
        double scale = std::pow(10.0, static_cast<int>(next() % 16) - 6);
        double x = (static_cast<double>(next() % 2000000) - 1000000.0) / 1000.0 * scale;
        if (i % 3 == 0)
            x = static_cast<double>(next() % 100000) / 1000.0 + 0.005; // near ties
        for (int places : {2, 4}) {
            std::string text = tw::rounding::half_up_digits(num::shortest_text(x), places);
            double want = std::strtod(text.c_str(), nullptr);
            double got = tw::rounding::half_up_on_text(x, places);
            ASSERT_EQ(got, want) << num::shortest_text(x) << " places " << places;
            ASSERT_EQ(std::signbit(got), std::signbit(want)) << num::shortest_text(x);
        }
    }
}

// Text a person typed: digits, one point and, where the box allows them, a sign and commas
// between thousands. Python's float() reads "1_5", "inf" and "1e308"; no box does.
TEST(Numbers, TypedTextReadsOnlyWhatAPersonTypes) {
    num::TypedNumber plain;
    num::TypedNumber sign;
    sign.sign = true;
    num::TypedNumber grouped;
    grouped.thousands = true;
    num::TypedNumber cents;
    cents.max_places = 2;
    struct Case {
        std::string typed;
        const num::TypedNumber* rule;
        std::optional<double> want;
    };
    const std::vector<Case> cases = {
        {"15", &plain, 15.0},
        {" 7.5\t", &plain, 7.5},
        {".5", &plain, 0.5},
        {"5.", &plain, 5.0},
        {"0012.50", &plain, 12.5},
        {"1_5", &plain, std::nullopt},
        {"1e308", &plain, std::nullopt},
        {"1E3", &plain, std::nullopt},
        {"inf", &plain, std::nullopt},
        {"-inf", &sign, std::nullopt},
        {"infinity", &plain, std::nullopt},
        {"nan", &plain, std::nullopt},
        {"", &plain, std::nullopt},
        {" ", &plain, std::nullopt},
        {".", &plain, std::nullopt},
        {"-", &sign, std::nullopt},
        {"--1", &sign, std::nullopt},
        {"+-1", &sign, std::nullopt},
        {"1.2.3", &plain, std::nullopt},
        {"1 2", &plain, std::nullopt},
        {"0x10", &plain, std::nullopt},
        {"$5", &plain, std::nullopt},
        {"-3", &plain, std::nullopt},
        {"+3", &plain, std::nullopt},
        {"-3.25", &sign, -3.25},
        {"+3", &sign, 3.0},
        {"-0", &sign, 0.0},
        {std::string(200, '9'), &plain, std::nullopt},
        {"1," + std::string(3, '0'), &plain, std::nullopt},
        {"1,000", &grouped, 1000.0},
        {"12,345,678.9", &grouped, 12345678.9},
        {"1,00", &grouped, std::nullopt},
        {"1,0000", &grouped, std::nullopt},
        {"1234,567", &grouped, std::nullopt},
        {",100", &grouped, std::nullopt},
        {"1,,000", &grouped, std::nullopt},
        {"1,000,", &grouped, std::nullopt},
        {"1,000.5,0", &grouped, std::nullopt},
        {"18.50", &cents, 18.5},
        {"18.505", &cents, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed '" + c.typed.substr(0, 30) + "'");
        const auto got = num::read_typed(c.typed, *c.rule);
        EXPECT_EQ(got, c.want);
        if (got && *got == 0.0) {
            EXPECT_FALSE(std::signbit(*got)) << "no negative zero comes back";
        }
    }
}

TEST(Numbers, TypedWholeNumbersAreDigitsOnly) {
    const std::vector<std::tuple<std::string, bool, std::optional<std::int64_t>>> cases = {
        {"15", false, 15},
        {" 15 ", false, 15},
        {"1_5", false, std::nullopt},
        {"1.5", false, std::nullopt},
        {"1e3", false, std::nullopt},
        {"-5", false, std::nullopt},
        {"-5", true, -5},
        {"+5", true, 5},
        {"--5", true, std::nullopt},
        {"", false, std::nullopt},
        {" ", false, std::nullopt},
        {"999999999999999999", false, 999999999999999999},
        {"9999999999999999999", false, std::nullopt},
        {std::string(200, '1'), false, std::nullopt},
    };
    for (const auto& [typed, sign, want] : cases) {
        SCOPED_TRACE("typed '" + typed.substr(0, 30) + "'");
        EXPECT_EQ(num::read_typed_whole(typed, sign), want);
    }
}

// An infinity or not-a-number handed to the money rounding is refused, never carried on.
TEST(Money, RoundingRefusesWhatIsNotFinite) {
    for (const double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        EXPECT_THROW(r2(bad), tw::rounding::NotFinite);
        EXPECT_THROW(r4(bad), tw::rounding::NotFinite);
        EXPECT_THROW(tw::rounding::half_up_on_text(bad, 2), tw::rounding::NotFinite);
    }
    // The largest finite values still round.
    EXPECT_EQ(r2(1e308), 1e308);
    EXPECT_EQ(r2(99999999.994), 99999999.99);
}

// The strict reader of the time clock's numbers: plain decimals only, and only finite ones, in
// whatever locale the process runs.
TEST(Numbers, ReadDecimalTakesPlainFiniteDecimalsOnly) {
    using tw::numbers::read_decimal;
    const std::vector<std::pair<std::string, double>> read = {
        {"7.5", 7.5},   {"-0.5", -0.5}, {"+8", 8},     {"1e1", 10},
        {"1E-2", 0.01}, {".5", 0.5},    {"5.", 5},     {"46309.354166666664", 46309.354166666664},
        {"0", 0},       {"1e-400", 0},  {"00012", 12},
    };
    for (const auto& [text, want] : read) {
        const auto got = read_decimal(text);
        ASSERT_TRUE(got) << text;
        EXPECT_DOUBLE_EQ(*got, want) << text;
    }
    for (const char* refused :
         {"",     " 7",    "7 ",  "nan",   "NaN",    "inf",      "-inf", "Infinity",
          "0x10", "0X1p3", "1_0", "1,5",   "7.5.1",  "e5",       "1e",   "1e+",
          ".",    "-",     "+",   "1e400", "-1e400", "\xD9\xA8", "7,5",  "--1"})
        EXPECT_FALSE(read_decimal(refused)) << refused;
    EXPECT_FALSE(read_decimal(std::string(65, '1')));
    EXPECT_TRUE(read_decimal(std::string(64, '1')));
    EXPECT_TRUE(read_decimal(std::string(100, '1'), 100));
}

// One table of the amounts people type and old programs write: what a box of dollars and a
// cell of an uploaded table each make of them. A comma stands only between thousands, so no
// amount ever reads as another ("100,00" is never 10,000.00, nor "12,5" 125.00).
TEST(Numbers, AmountsTypedAndInFilesReadAsWritten) {
    using A = std::optional<double>;
    const A no = std::nullopt;
    struct Case {
        std::string text;
        A typed; // a box of dollars
        A file;  // a cell of an uploaded table
    };
    const std::vector<Case> cases = {
        {"1234.56", 1234.56, 1234.56},
        {"1,234.56", 1234.56, 1234.56},
        {"$1,234.56", 1234.56, 1234.56},
        {"$ 1,234", 1234.0, 1234.0},
        {" 12.50 ", 12.5, 12.5},
        {"12,345,678.90", 12345678.9, 12345678.9},
        {"12,5", no, no},
        {"100,00", no, no},
        {"1.234,56", no, no},
        {"1,23,456", no, no},
        {"1,2345", no, no},
        {",100", no, no},
        {"1,000,", no, no},
        {"1,000.5,0", no, no},
        {"1.2.3", no, no},
        {"1 234.50", no, 1234.5},
        {"1 23", no, no},
        {"(12.00)", no, -12.0},
        {"$(12.00)", no, -12.0},
        {"($12.00)", no, -12.0},
        {"12.00-", no, -12.0},
        {"-12.00", no, -12.0},
        {"- 12.00", no, -12.0},
        {"-$5", no, -5.0},
        {"+7", no, 7.0},
        {"-0", no, 0.0},
        {"0", 0.0, 0.0},
        {".5", 0.5, 0.5},
        {"5.", 5.0, 5.0},
        {"1e3", no, 1000.0},
        {"1E-2", no, 0.01},
        {"1,000e3", no, no},
        {"1e999", no, no},
        {"1e-999", no, 0.0},
        {"nan", no, no},
        {"inf", no, no},
        {"-inf", no, no},
        {"0x10", no, no},
        {"1_000", no, no},
        {"12.00 CR", no, no},
        {"$", no, no},
        {"-", no, no},
        {"()", no, no},
        {"(12.00", no, no},
        {"", no, no},
        {"$$5", no, no},
        {"5$", no, no},
        {"\xEF\xBC\x91", no, no}, // a full-width digit one
        {"999999999999999999999999999999.99", 1e30, 1e30},
        {"1" + std::string(40, '0'), no, 1e40},
        {"1" + std::string(400, '0'), no, no},
        {"0." + std::string(400, '0') + "1", no, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("amount '" + c.text.substr(0, 40) + "'");
        const A typed = num::read_amount(c.text);
        const A file = num::read_amount(c.text, num::FILE_AMOUNT);
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(file, c.file);
        for (const A& got : {typed, file})
            if (got && *got == 0.0) {
                EXPECT_FALSE(std::signbit(*got)) << "no negative zero comes back";
            }
    }
    // A box may take a minus or limit its places without taking the file's other forms.
    const num::AmountForm refund{.minus = true, .max_places = 2};
    EXPECT_EQ(num::read_amount("-12.50", refund), -12.5);
    EXPECT_EQ(num::read_amount("-$1,000", refund), -1000.0);
    EXPECT_EQ(num::read_amount("12.505", refund), std::nullopt);
    EXPECT_EQ(num::read_amount("(12.50)", refund), std::nullopt);
    EXPECT_EQ(num::read_amount("+12.50", refund), std::nullopt);
}

// The sentence that refuses "12,5" can say the comma stood for a decimal point; other refusals
// and amounts that read are no such thing.
TEST(Numbers, DecimalCommasAreToldApart) {
    for (const char* text : {"12,5", "100,00", "1.234,56", "$ 1.234,56", "0,5"})
        EXPECT_TRUE(num::decimal_comma(text)) << text;
    EXPECT_TRUE(num::decimal_comma("(1.234,56)", num::FILE_AMOUNT));
    for (const char* text : {"1,234.56", "1,000", "1,23,456", "abc", "1.2.3,4", "12.5", ",", ""})
        EXPECT_FALSE(num::decimal_comma(text)) << text;
}
