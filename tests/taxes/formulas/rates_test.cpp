/*
 * Checks how typed rates are read and how stored ones are written back, mostly through tables of
 * input and exact expected result. Parsing turns text into a number, nothing, or a UserError whose
 * whole sentence is compared, so a change of wording in the parser fails here. Formatting takes
 * JSON values, since a stored rate may be a number, a string or null. Doubles are compared with
 * plain equality, so a result off by its last bit fails.
 */
#include "taxes/formulas/rates.hpp"

#include "core/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using json = nlohmann::ordered_json;
namespace rates = tw::rates;

namespace {

// Gives the sentence parse_rate refuses with. Accepted text gives "(no error)", so a missing
// refusal shows up as a plain string mismatch; an exception of another type is not caught and
// fails the test.
std::string error_of(const std::string& text, const std::string& label = "Rate",
                     bool allow_blank = true) {
    try {
        rates::parse_rate(text, label, allow_blank);
    } catch (const tw::UserError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(Rates, ParsesDecimalsAndFractions) {
    // Results are kept to ten decimal places: 1/24 = 0.041666666666… becomes 0.0416666667, and 2/3
    // becomes 0.6666666667.
    const struct {
        const char* text;
        double want;
    } cases[] = {
        {"0.0417", 0.0417},
        {"1/24", 0.0416666667},
        {"1 / 24", 0.0416666667},
        {"  1/24\t", 0.0416666667},
        {"1,000/24,000", 0.0416666667},
        {".5", 0.5},
        {"5.", 5.0},
        {"0", 0.0},
        {"0/5", 0.0},
        {"2", 2.0},
        {"1/3", 0.3333333333},
        {"2/3", 0.6666666667},
        {"0.00000000005", 0.0000000001}, // the float nearest 5e-11 lies just above the half
    };
    for (const auto& c : cases) {
        const auto got = rates::parse_rate(c.text);
        // Must stop the test on an empty result, because the next line dereferences the optional.
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(Rates, BlankIsNothingOrRequired) {
    // Blank text is an empty optional, not 0.0, which is what "0" gives; spaces alone count as
    // blank too.
    EXPECT_EQ(rates::parse_rate(""), std::nullopt);
    EXPECT_EQ(rates::parse_rate("   "), std::nullopt);
    EXPECT_EQ(error_of("", "Rate", false),
              "Rate is required. Type a number like 0.0417 or a fraction like 1/24.");
    EXPECT_EQ(error_of(" \t", "Sick accrual rate", false),
              "Sick accrual rate is required. Type a number like 0.0417 or a fraction like 1/24.");
}

TEST(Rates, RefusesWithTheRightSentence) {
    // These two pieces start after the label and end inside the quotation, so each row adds the
    // label in front and the quoted text behind. The comma sentence quotes nothing and is whole.
    const std::string zero = ": the number after the \"/\" must be greater than 0 (got \"";
    const std::string grammar = " must be a number like 0.0417 or a fraction like 1/24 (got \"";
    const std::string comma = "Rate must be a number like 0.0417 or a fraction like 1/24. A comma "
                              "may only separate thousands: type a decimal point, like 1,234.50.";
    // Some rows break two rules and fix which sentence wins: "1,0/0" is told about its comma, not
    // its zero, and "1/2/-3" about its form, not its negative number.
    const struct {
        const char* text;
        std::string want;
    } cases[] = {
        {"-0.04", "Rate cannot be negative."},
        {" -1/24", "Rate cannot be negative."},
        {"1/-24", "Rate" + zero + "1/-24\")."},
        {"1/ -24", "Rate" + zero + "1/ -24\")."},
        {"1/0", "Rate" + zero + "1/0\")."},
        {" 1/0.0 ", "Rate" + zero + "1/0.0\")."},
        {"1,000/0", "Rate" + zero + "1000/0\")."}, // quoted as cleaned: trimmed, commas gone
        // a comma only between thousands: "12,50" is never read as 1250
        {"12,50", comma},
        {"1,0/0", comma},
        {"0,0417", comma},
        {"1/24,5", comma},
        {"1.000,5", comma},
        {",5", comma},
        {"4%", "Rate" + grammar + "4%\")."},
        {"1e-3", "Rate" + grammar + "1e-3\")."},
        {"+0.04", "Rate" + grammar + "+0.04\")."},
        {"1/2/3", "Rate" + grammar + "1/2/3\")."},
        {"1/2/-3", "Rate" + grammar + "1/2/-3\")."},
        {" 1/24 hours ", "Rate" + grammar + "1/24 hours\")."},
        {"abc", "Rate" + grammar + "abc\")."},
        {".", "Rate" + grammar + ".\")."},
        {"1/", "Rate" + grammar + "1/\")."},
        {"__import__('os')", "Rate" + grammar + "__import__('os')\")."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.text), c.want) << c.text;
    EXPECT_EQ(error_of("-1", "Vacation rate"), "Vacation rate cannot be negative.");
}

TEST(Rates, FormatsAsFractionOrDecimal) {
    // A fraction appears only when the value is 1/N itself or 1/N at ten places. 0.0416666667 is
    // 1/24 so rounded; 0.0416667 is about 3.3e-08 away and stays decimal.
    const struct {
        json value;
        const char* want;
    } cases[] = {
        {0.0416666667, "1/24"},
        {1.0 / 30, "1/30"},
        {0.0417, "0.0417"}, // near 1/24 but farther than 1e-07 from it
        {1.0, "1"},         // N must be greater than 1
        {0.5, "1/2"},
        {0, "0"},
        {0.0, "0"},
        {0.4, "0.4"},
        {1.5, "1.5"},
        // Every place stored, never an exponent: drawn into a box and sent back, the rate is
        // the one stored.
        {0.12345678901234, "0.12345678901234"},
        {12345678901.0, "12345678901"},
        // Within 1e-07 of 1/N is not 1/N: "1/N" sent back would store 1/N.
        {1e-12, "1/1000000000000"}, // 1/N itself
        {1.5e-12, "0.0000000000015"},
        {0.03333334, "0.03333334"},
        {0.0416667, "0.0416667"},
        {1.0 / 24 + 1e-9, "0.041666667666666664"},
        {0.0333333333, "1/30"},
        {"0.25", "1/4"},
        {"0.0417", "0.0417"},
        {nullptr, ""},
        {"", ""},
        {"n/a", "n/a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rates::format_rate(c.value), c.want) << c.value.dump();
}

TEST(Rates, OneOverAndPerHours) {
    EXPECT_EQ(rates::one_over(0.5), 2);
    // 1/0.4 = 2.5 is not whole, so there is no N.
    EXPECT_EQ(rates::one_over(0.4), std::nullopt);
    EXPECT_EQ(rates::one_over(1.5), std::nullopt);
    EXPECT_EQ(rates::one_over("0.25"), 4);
    EXPECT_EQ(rates::one_over(0.0416666667), 24);
    EXPECT_EQ(rates::one_over(0), std::nullopt);
    EXPECT_EQ(rates::one_over("x"), std::nullopt);
    EXPECT_EQ(rates::one_over(1e-300), std::nullopt); // no whole number that large

    // The reciprocal has at most two decimals and no trailing zeros: 1/0.0385 = 25.974… gives
    // "25.97". Zero, negative and non-numeric values give empty text.
    const struct {
        json value;
        const char* want;
    } cases[] = {
        {1.0 / 24, "24"}, {0.0385, "25.97"}, {1.0, "1"},  {2.0, "0.5"},
        {0, ""},          {-0.1, ""},        {"abc", ""}, {nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rates::per_hours(c.value), c.want) << c.value.dump();
}

// Digits beyond a double's range were read as infinity and accepted as a rate, which no stored
// document can hold.
TEST(Rates, NumberBeyondADoublesRangeIsRefused) {
    const std::string grammar = " must be a number like 0.0417 or a fraction like 1/24 (got \"";
    const std::string comma = "Rate must be a number like 0.0417 or a fraction like 1/24. A comma "
                              "may only separate thousands: type a decimal point, like 1,234.50.";
    // Three ways out of range: a numerator too large, a tiny nonzero divisor (1e-321) whose
    // quotient overflows, and two overflowing halves, where infinity over infinity would be NaN.
    for (const std::string& text : {std::string(400, '9'), "1/0." + std::string(320, '0') + "1",
                                    std::string(400, '9') + "/" + std::string(400, '9')})
        EXPECT_EQ(error_of(text), "Rate" + grammar + text + "\").") << text.size();
    // Large but in range, so accepted. Rounding to ten places by first multiplying by 1e10 would
    // overflow here.
    EXPECT_EQ(rates::parse_rate(std::string(300, '9')), 1e300);
}

TEST(Rates, VeryLongTextIsReadWithoutExhaustingTheStack) {
    const std::string digits(1'000'000, '1');
    // The bad character comes last, so the whole run of digits is matched before the refusal; a
    // matcher recursing once per character could run out of stack.
    EXPECT_NE(error_of(digits + "x").find("must be a number like 0.0417"), std::string::npos);
    // Too small for a double, this becomes zero and is accepted, unlike a number too large.
    EXPECT_EQ(rates::parse_rate("0." + std::string(500'000, '0') + "1"), 0.0);
    // Length alone is no reason to refuse: the leading zeros leave a divisor of 4.
    EXPECT_EQ(rates::parse_rate("1/" + std::string(400, '0') + "4"), 0.25);
}
