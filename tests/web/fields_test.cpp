/*
 * Feeds typed text to the readers of form boxes (whole numbers, decimals, dollars, dates and
 * listed choices) and checks both halves of what comes back: the value and the sentence shown on a
 * refusal. Most tests are tables. Each row is read on its own with a rule, a box or a plain
 * sentence, and a refused row expects that caller's words back, sometimes with a reason added. The
 * tests share no changing state, only two constant sentences, so they can run in any order. The
 * checks inside the loops are EXPECTs, so one failing row doesn't hide the rows after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "web/fields.hpp"

namespace tw::web::fields {
namespace {

const std::string NOT_WHOLE = "Must be a whole number";
const std::string OUT_OF_RANGE = "Must be from 0 to 365";

// One row for the whole number reader. A row fills either value or error, never both, and the loop
// relies on that when it checks ok() against an empty error.
struct WholeCase {
    std::string typed;
    WholeNumberRule rule;
    std::optional<std::int64_t> value;
    std::string error;
};

TEST(FieldReaders, WholeNumbersReadDigitsWithinTheirRange) {
    // The limit of 6 counts characters typed, leading zeros included: "000480" is read as 480,
    // while "0000480" is refused though it means the same number. With no range sentence of its
    // own, this rule answers 481 and 0 with NOT_WHOLE as well.
    const auto minutes = WholeNumberRule(1, 480, NOT_WHOLE).digits_at_most(6);
    // Two sentences tell two mistakes apart: digits outside 0 to 365 get OUT_OF_RANGE, anything
    // else gets NOT_WHOLE. A number too long for 64 bits is still all digits, so it must come back
    // as out of range and not as "not whole". as_typed turns off the trimming the other two rules
    // have, so " 30" is refused.
    const auto days = WholeNumberRule(0, 365, NOT_WHOLE).out_of_range(OUT_OF_RANGE).as_typed();
    const auto port = WholeNumberRule(1024, 65535, NOT_WHOLE).empty_means("5443");
    const std::vector<WholeCase> cases = {
        {"15", minutes, 15, ""},
        {" 480\t", minutes, 480, ""},
        {"000480", minutes, 480, ""},
        {"0000480", minutes, std::nullopt, NOT_WHOLE}, // seven digits
        {"481", minutes, std::nullopt, NOT_WHOLE},
        {"0", minutes, std::nullopt, NOT_WHOLE},
        {"-5", minutes, std::nullopt, NOT_WHOLE},
        {"+5", minutes, std::nullopt, NOT_WHOLE},
        {"1.5", minutes, std::nullopt, NOT_WHOLE},
        {"1_0", minutes, std::nullopt, NOT_WHOLE},
        {"", minutes, std::nullopt, NOT_WHOLE},
        {"   ", minutes, std::nullopt, NOT_WHOLE},
        {"0", days, 0, ""},
        {"365", days, 365, ""},
        {"366", days, std::nullopt, OUT_OF_RANGE},
        {"99999999999999999999999", days, std::nullopt, OUT_OF_RANGE},
        {" 30", days, std::nullopt, NOT_WHOLE}, // this box is taken as typed
        {"", days, std::nullopt, NOT_WHOLE},
        {"", port, 5443, ""},
        {" 8080 ", port, 8080, ""},
        {"005443", port, 5443, ""},
        {"1023", port, std::nullopt, NOT_WHOLE},
        {"65536", port, std::nullopt, NOT_WHOLE},
        {" ", port, std::nullopt, NOT_WHOLE}, // only an empty box stands for the default
    };
    for (const auto& c : cases) {
        // The quotes make blanks and an empty text visible when a row fails.
        SCOPED_TRACE("typed '" + c.typed + "'");
        const auto got = whole_number(c.typed, c.rule);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.error, c.error);
        // Callers may test ok() or look at the error; this keeps the two from disagreeing.
        EXPECT_EQ(got.ok(), c.error.empty());
    }
}

struct NumberCase {
    std::string typed;
    // What an empty box stands for; nullopt means an empty box is refused. Here blanks count as
    // empty too, so "  " with 0.0 reads as 0, unlike the port box above, where a single blank is
    // refused.
    std::optional<double> if_empty;
    std::optional<double> value;
};

TEST(FieldReaders, NumbersAreFiniteDecimalText) {
    const std::vector<NumberCase> cases = {
        {"12", std::nullopt, 12.0},
        {" -0.5 ", std::nullopt, -0.5},
        {".5", std::nullopt, 0.5},
        {"5.", std::nullopt, 5.0},
        {"+1e3", std::nullopt, std::nullopt}, // no one types an exponent into a box
        {"0.0765", std::nullopt, 0.0765},
        {"", std::nullopt, std::nullopt},
        {"", 0.0, 0.0},
        {"  ", 0.0, 0.0},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
        {"1,000", std::nullopt, std::nullopt},
        {"$5", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        const auto got = number(c.typed, "Rates must be numbers", c.if_empty);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.error, c.value ? "" : "Rates must be numbers");
    }
}

// Every box of dollars reads alike: the same text gets the same reading and the same sentence,
// naming the box, whatever page it is typed on; each box keeps its own range.
TEST(FieldReaders, MoneyIsReadAsEveryBoxOfDollarsIs) {
    // Names no minimum and doesn't allow a minus, so "-5" is refused for its sign, and even "-0"
    // is. The maximum itself is accepted: 99,999,999.99 reads and 100,000,000.00 doesn't.
    const cents::Box bonus{.label = "Bonus", .max = 99'999'999.99};
    // The minus has to be allowed as well as the minimum being below zero. -5.25 then reads, and
    // -100.01 is refused by the range, with the limit written as money in the sentence.
    const cents::Box refund{.label = "Refund", .max = 100, .min = -100, .minus = true};
    const cents::Box tips{.label = "Tips", .max = 1000, .if_empty = 0.0};
    // The general sentence, expected where none of the more particular ones below fits, such as
    // "$$5" or "1.2.3".
    const std::string any = " must be an amount in dollars and cents, like 1,234.50.";
    const std::string comma = " must be an amount in dollars and cents. A comma may only separate "
                              "thousands: type a decimal point, like 1,234.50.";
    // A third decimal place is refused, not rounded: 2.675 becomes neither 2.67 nor 2.68.
    const std::string places =
        " must be in dollars and cents, at most two places after the point, like 2.68.";
    const std::string digits = " must be typed with the digits 0 to 9, like 1,234.50.";
    const std::string exponent =
        " must be written out in digits, like 1500.00, without an exponent.";
    // Expected for 200 and 400 nines in place of the "at most" sentence, which is for amounts of
    // ordinary length such as 100,000,000.00.
    const std::string too_long = " has more digits than any amount.";
    const std::string no_minus = " must be 0 or more, without a minus sign.";
    // Used where the box takes no minus. The refund box takes one, so its sentence for "(12.50)"
    // suggests -12.50 instead.
    const std::string brackets = " must be 0 or more, without parentheses or a minus sign.";
    struct Case {
        std::string typed;
        // A reference, so the boxes above must outlive the table. A temporary box written inside a
        // row would be left dangling.
        const cents::Box& box;
        std::optional<double> value;
        std::string sentence; // after the box's label; empty when read
    };
    const std::vector<Case> cases = {
        {"12", bonus, 12.0, ""},
        {"12.5", bonus, 12.5, ""},
        {" 1234.56 ", bonus, 1234.56, ""},
        {".99", bonus, 0.99, ""},
        {"7.", bonus, 7.0, ""},
        // thousands and a dollar sign, as people write money, in every box of dollars
        {"$12", bonus, 12.0, ""},
        {"1,200", bonus, 1200.0, ""},
        {"$1,000", bonus, 1000.0, ""},
        {"1,000.50", bonus, 1000.5, ""},
        {" $18.50 ", bonus, 18.5, ""},
        {"99,999,999.99", bonus, 99999999.99, ""},
        {"100,000,000.00", bonus, std::nullopt, " must be at most $99,999,999.99."},
        {"0.005", bonus, std::nullopt, places},
        {"2.675", bonus, std::nullopt, places},
        {"$1,000.505", bonus, std::nullopt, places},
        {"12,50", bonus, std::nullopt, comma},
        {"1,00", bonus, std::nullopt, comma},
        {"1,5", bonus, std::nullopt, comma},
        {"1e3", bonus, std::nullopt, exponent},
        {"1.5E+3", bonus, std::nullopt, exponent},
        {"1e308", bonus, std::nullopt, exponent},
        {"\u0661\u0662\u0663", bonus, std::nullopt, digits},
        {"\uff11\uff12", bonus, std::nullopt, digits},
        {std::string(400, '9'), bonus, std::nullopt, too_long},
        {std::string(200, '9'), bonus, std::nullopt, too_long},
        {"-5", bonus, std::nullopt, no_minus},
        {"-$5", bonus, std::nullopt, no_minus},
        {"-0", bonus, std::nullopt, no_minus},
        {"(12.50)", bonus, std::nullopt, brackets},
        {"", bonus, std::nullopt, " is empty: type an amount, like 1,234.50."},
        {" ", bonus, std::nullopt, " is empty: type an amount, like 1,234.50."},
        {"+5", bonus, std::nullopt, " must be typed without a plus sign."},
        {"$$5", bonus, std::nullopt, any},
        {"5$", bonus, std::nullopt, any},
        {"$", bonus, std::nullopt, any},
        {"-", bonus, std::nullopt, any},
        {".", bonus, std::nullopt, any},
        {"nan", bonus, std::nullopt, any},
        {"inf", bonus, std::nullopt, any},
        {"1_5", bonus, std::nullopt, any},
        {"1.2.3", bonus, std::nullopt, any},
        {"0x1A", bonus, std::nullopt, any},
        {"5 5", bonus, std::nullopt, any},
        {"1,2,3", bonus, std::nullopt, any},
        // a box that takes a minus, its sign before or after the dollar sign
        {"-3.10", refund, -3.1, ""},
        {"-$5.25", refund, -5.25, ""},
        {"$-5.25", refund, -5.25, ""},
        {"-100.01", refund, std::nullopt, " must be at least -$100.00."},
        {"(12.50)", refund, std::nullopt,
         " must be typed without parentheses, like 12.50 or -12.50."},
        {"--1", refund, std::nullopt, any},
        {"+-2", refund, std::nullopt, any},
        // a box whose blank stands for 0
        {"", tips, 0.0, ""},
        {"   ", tips, 0.0, ""},
        {"1000.01", tips, std::nullopt, " must be at most $1,000.00."},
    };
    for (const auto& c : cases) {
        // Cut to 30 characters so the rows of 200 and 400 nines don't flood the output.
        SCOPED_TRACE("typed '" + c.typed.substr(0, 30) + "' in " + c.box.label);
        const auto got = money(c.typed, c.box);
        EXPECT_EQ(got.value, c.value);
        // The reader puts the box's label in front of the sentence, which is why the sentences
        // above begin with a blank.
        EXPECT_EQ(got.error, c.value ? "" : c.box.label + c.sentence);
    }
    // The plain reader of the box's sentence says the same of the same text.
    EXPECT_EQ(money("12,50", bonus).error,
              cents::refusal_sentence("Bonus", "12,50", numbers::TYPED_AMOUNT));
}

TEST(FieldReaders, DatesAreRealCalendarDays) {
    using namespace std::chrono;
    // Two forms are read: year-month-day with two-digit month and day, and month/day/year. The
    // calendar is checked too: February 29 reads in 2024, a leap year, and is refused in 2025.
    const std::vector<std::pair<std::string, std::optional<engine::Date>>> cases = {
        {"2026-10-22", sys_days{2026y / 10 / 22}},
        {" 2024-02-29 ", sys_days{2024y / 2 / 29}},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-1-01", std::nullopt},
        {"10/22/2026", sys_days{2026y / 10 / 22}}, // as a person types it
        {"2026-W43-4", std::nullopt},
        {"20261022", std::nullopt},
        {"", std::nullopt},
        {"0000-01-01", std::nullopt},
    };
    for (const auto& [typed, value] : cases) {
        SCOPED_TRACE("typed '" + typed + "'");
        const auto got = date(typed, "Pay date must be a date");
        EXPECT_EQ(got.value, value);
        EXPECT_EQ(got.error, value ? "" : "Pay date must be a date");
    }
}

TEST(FieldReaders, OneOfTakesOnlyAListedValueAsSent) {
    // Each pair is the value sent and the label shown. Only the first counts, so "Light" is
    // refused though it is a label here.
    const Choices themes = {{"auto", "Automatic"}, {"light", "Light"}, {"dark", "Dark"}};
    const std::vector<std::pair<std::string, bool>> cases = {
        {"auto", true}, {"dark", true},   {"Dark", false}, {" dark", false},
        {"", false},    {"Light", false}, {"light", true},
    };
    for (const auto& [typed, ok] : cases) {
        SCOPED_TRACE("typed '" + typed + "'");
        const auto got = one_of(typed, themes, "Theme is not valid");
        EXPECT_EQ(got.ok(), ok);
        EXPECT_EQ(got.error, ok ? "" : "Theme is not valid");
        // A refused choice has no value to compare, so the result is opened only for rows expected
        // to pass.
        if (ok) {
            EXPECT_EQ(*got, typed);
        }
    }
}

// Every reader against the forms a box must refuse, each answering the sentence it was given
// (or its range sentence), never a value made from the text.
TEST(FieldReaders, EveryReaderRefusesTextNoPersonTypesAsANumber) {
    const std::string hours = "Hours must be a number, like 7.5";
    const std::string hours_range = "Hours must be from 0 to 200 for a pay period";
    const std::string rate = "Rate must be a number";
    const std::string whole = "Children must be a whole number from 0 to 99";
    // Has a separate range sentence, yet no text in the list below may get it. Even 200 nines must
    // answer with the plain "must be a number" sentence, while 1000000 in the bounds test further
    // down gets the range one.
    const auto hours_rule = NumberRule(0, 200, hours).out_of_range(hours_range);
    const std::vector<std::string> bad = {
        "1e308", "inf",  "-inf", "nan", "1_5", " ", "--1", "1.2.3", std::string(200, '9'),
        "1e3",   "0x1A", "1,5",  "5 5", "+-2", ".", "$"};
    // A comma where the point belongs is refused with the rule that says why.
    const std::string comma = ". A comma may only separate thousands: type a decimal point, like "
                              "1,234.50";
    for (const auto& typed : bad) {
        SCOPED_TRACE("typed '" + typed.substr(0, 30) + "'");
        // Only "1,5" earns the added reason, and only from the decimal reader; the whole number
        // reader answers with its bare sentence for every text.
        const std::string why = typed == "1,5" ? comma : "";
        EXPECT_EQ(number(typed, hours_rule).error, hours + why);
        EXPECT_EQ(number(typed, rate).error, rate + why);
        EXPECT_EQ(whole_number(typed, WholeNumberRule(0, 99, whole)).error, whole);
    }
    // An empty box is refused too unless the rule says what it stands for.
    EXPECT_EQ(number("", hours_rule).error, hours);
    EXPECT_EQ(whole_number("", WholeNumberRule(0, 99, whole)).error, whole);
    // One blank counts as empty here, so the rule's 0 stands in and there is no error.
    EXPECT_EQ(number(" ", NumberRule(0, 200, hours).empty_means(0)).error, "");
}

struct BoundCase {
    std::string typed;
    std::optional<double> value;
    std::string error;
};

TEST(FieldReaders, NumbersStayWithinTheBoundsTheirBoxesMean) {
    const std::string hours = "Hours must be a number, like 7.5";
    const std::string range = "Hours must be from 0 to 200 for a pay period";
    // The sign is judged before the range: -1 gets the "must be a number" sentence, not the range
    // one. Both ends are accepted, and 200.0001 fails on range, not on its four decimal places.
    const auto rule = NumberRule(0, 200, hours).out_of_range(range);
    const std::vector<BoundCase> cases = {
        {"0", 0.0, ""},
        {"200", 200.0, ""},
        {"200.0001", std::nullopt, range},
        {"1000000", std::nullopt, range},
        {"-1", std::nullopt, hours}, // no sign where the range has no negatives
        {"7.25", 7.25, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        const auto got = number(c.typed, rule);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.error, c.error);
    }
    // Without a rule of its own a box still stops short of any figure a paycheck can't hold.
    EXPECT_EQ(number("999999999", "n").value, 999999999.0);
    // One past the largest value read without a rule. The next check shows that a minus is
    // accepted there, unlike under a rule that starts at 0.
    EXPECT_EQ(number("1000000000", "n").error, "n");
    EXPECT_EQ(number("-999999999", "n").value, -999999999.0);
}

TEST(FieldReaders, DatesFallBetween1900And2100) {
    using namespace std::chrono;
    // Both end days are accepted and the days just beyond them refused. 9999-12-31 is a real
    // calendar day, so only the year limits turn it away, with the same sentence as text that
    // isn't a date.
    const std::vector<std::pair<std::string, std::optional<engine::Date>>> cases = {
        {"1900-01-01", sys_days{1900y / 1 / 1}},
        {"2100-12-31", sys_days{2100y / 12 / 31}},
        {"1899-12-31", std::nullopt},
        {"2101-01-01", std::nullopt},
        {"0001-01-01", std::nullopt},
        {"9999-12-31", std::nullopt},
    };
    for (const auto& [typed, value] : cases) {
        SCOPED_TRACE("typed '" + typed + "'");
        const auto got = date(typed, "Hire date must be a date like 2026-01-15");
        EXPECT_EQ(got.value, value);
        EXPECT_EQ(got.error, value ? "" : "Hire date must be a date like 2026-01-15");
    }
}

} // namespace
} // namespace tw::web::fields
