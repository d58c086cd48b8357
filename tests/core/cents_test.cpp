// The one reader of typed money: dollars and cents read as typed, more places refused with one
// sentence (never rounded either way), and a file's stored binary copy of a two-place amount read
// as the amount it shows.
#include "core/cents.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace tw::cents {
namespace {

TEST(Cents, ReadsDollarsAndCentsAndRefusesMorePlaces) {
    const struct {
        std::string typed;
        std::optional<double> value;
        Refusal refusal;
    } cases[] = {
        {"2.68", 2.68, Refusal::none},
        {"1,234.50", 1234.50, Refusal::none},
        {"$2.60", 2.60, Refusal::none},
        {" 7 ", 7.0, Refusal::none},
        {".5", 0.5, Refusal::none},
        {"2.680", 2.68, Refusal::none}, // the same amount: nothing is changed
        {"0.00", 0.0, Refusal::none},
        {"2.675", std::nullopt, Refusal::finer},
        {"0.125", std::nullopt, Refusal::finer},
        {"0.005", std::nullopt, Refusal::finer},
        {"1,234.567", std::nullopt, Refusal::finer},
        {"12,5", std::nullopt, Refusal::decimal_comma},
        {"1.234,56", std::nullopt, Refusal::decimal_comma},
        {"abc", std::nullopt, Refusal::not_amount},
        {"", std::nullopt, Refusal::not_amount},
        {"-5", std::nullopt, Refusal::not_amount}, // the box's form takes no sign
    };
    for (const auto& c : cases) {
        const Reading r = read(c.typed);
        EXPECT_EQ(r.value, c.value) << c.typed;
        EXPECT_EQ(r.refusal, c.refusal) << c.typed;
    }
}

// A spreadsheet stores 2.68 as the nearest binary number and may write it out in full; its
// shortest text has two places, so it is 2.68. An exponent counts its places too.
TEST(Cents, AStoredBinaryCopyOfTwoPlacesIsWholeCents) {
    const numbers::AmountForm file = numbers::FILE_AMOUNT;
    EXPECT_EQ(read("2.6800000000000002", file).value, 2.68);
    // A sum's leftover is no whole cents to the typed-box reader; a file's cell is the amount
    // it shows, within a few units of the last binary place, and no further.
    EXPECT_FALSE(read("0.30000000000000004", file));
    EXPECT_EQ(file_cents(0.1 + 0.2), 0.30);
    EXPECT_EQ(file_cents(1234.56 + 0.01 + 0.01), 1234.58);
    EXPECT_EQ(file_cents(2.68), 2.68);
    EXPECT_EQ(file_cents(2.675), std::nullopt);
    EXPECT_EQ(file_cents(2.6800001), std::nullopt);
    EXPECT_EQ(file_cents(1e300), 1e300);
    EXPECT_EQ(read("1.5E+3", file).value, 1500.0);
    EXPECT_FALSE(read("2.5E-2", file));
    EXPECT_EQ(read("2.5E-2", file).refusal, Refusal::finer);
    EXPECT_EQ(read("1E+20", file).value, 1e20);
    EXPECT_TRUE(whole_cents(0.07));
    EXPECT_TRUE(whole_cents(-12.5));
    EXPECT_TRUE(whole_cents(0.0));
    EXPECT_FALSE(whole_cents(2.675));
    EXPECT_FALSE(whole_cents(1e-5));
    EXPECT_FALSE(whole_cents(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(whole_cents(std::numeric_limits<double>::quiet_NaN()));
}

TEST(Cents, OneSentenceNamesTheBox) {
    EXPECT_EQ(finer_sentence("The amount paid"),
              "The amount paid must be in dollars and cents, at most two places after the "
              "point, like 2.68.");
}

// Every box of dollars reads the same text alike and refuses it with the same words, each
// saying what is wrong with what was typed.
TEST(Cents, ABoxSaysWhyItRefusesWhatWasTyped) {
    const Box box{.label = "The amount", .max = 99'999'999.99, .min = 0, .above_min = true};
    const std::string arabic_indic = "\xD9\xA1\xD9\xA2\xD9\xA3"; // 123 in Arabic-Indic digits
    const struct {
        std::string typed;
        std::optional<double> value;
        std::string sentence;
    } cases[] = {
        {"12.50", 12.5, ""},
        {"$1,200.50", 1200.5, ""},
        {" 7 ", 7, ""},
        {"99999999.99", 99999999.99, ""},
        {"2.675", std::nullopt,
         "The amount must be in dollars and cents, at most two places after the point, like "
         "2.68."},
        {"12,50", std::nullopt,
         "The amount must be an amount in dollars and cents. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50."},
        {"1.5E+3", std::nullopt,
         "The amount must be written out in digits, like 1500.00, without an exponent."},
        {"(12.50)", std::nullopt,
         "The amount must be 0 or more, without parentheses or a minus sign."},
        {"-0", std::nullopt, "The amount must be 0 or more, without a minus sign."},
        {"-5", std::nullopt, "The amount must be 0 or more, without a minus sign."},
        {"+5", std::nullopt, "The amount must be typed without a plus sign."},
        {arabic_indic, std::nullopt,
         "The amount must be typed with the digits 0 to 9, like 1,234.50."},
        {std::string(400, '9'), std::nullopt, "The amount has more digits than any amount."},
        {std::string(41, '1'), std::nullopt, "The amount has more digits than any amount."},
        {"ten", std::nullopt, "The amount must be an amount in dollars and cents, like 1,234.50."},
        {"nan", std::nullopt, "The amount must be an amount in dollars and cents, like 1,234.50."},
        {"0", std::nullopt, "The amount must be more than $0.00."},
        {"100000000", std::nullopt, "The amount must be at most $99,999,999.99."},
        {"", std::nullopt, "The amount is empty: type an amount, like 1,234.50."},
    };
    for (const auto& c : cases) {
        const auto r = read_box(c.typed, box);
        EXPECT_EQ(r.value, c.value) << c.typed;
        EXPECT_EQ(r.sentence, c.sentence) << c.typed;
    }
    // A box that takes a sign reads "-0" as 0 and a negative within its range.
    const Box signed_box{.label = "The change", .max = 100, .min = -100, .minus = true};
    EXPECT_EQ(read_box("-0", signed_box).value, 0.0);
    EXPECT_EQ(read_box("-12.50", signed_box).value, -12.5);
    EXPECT_EQ(read_box("-100.01", signed_box).sentence, "The change must be at least -$100.00.");
    EXPECT_EQ(read_box("(5)", signed_box).sentence,
              "The change must be typed without parentheses, like 12.50 or -12.50.");
    // A blank box stands for what the box says.
    EXPECT_EQ(read_box("  ", {.label = "Amount", .max = 10, .if_empty = 0.0}).value, 0.0);
}

// A rate of dollars an hour reads as dollars do, to four places, each refusal with its reason.
TEST(Cents, ARateBoxReadsToFourPlacesAndSaysWhyItRefuses) {
    const Box box{.label = "Hourly rate", .max = 1000, .if_empty = 0.0};
    struct Case {
        std::string typed;
        std::optional<double> value;
        std::string sentence;
    };
    const Case cases[] = {
        {"2.675", 2.675, ""},
        {"15.1250", 15.125, ""},
        {"$1,000", 1000, ""},
        {" $ 12.5 ", 12.5, ""},
        {"", 0, ""},
        {"15.12345", {}, "Hourly rate can have at most 4 decimal places (like 15.1250)."},
        {"+500", {}, "Hourly rate must be typed without a plus sign."},
        {"-0", {}, "Hourly rate must be 0 or more, without a minus sign."},
        {"1e3",
         {},
         "Hourly rate must be written out in digits, like 1500.00, without an exponent."},
        {"12,50",
         {},
         "Hourly rate must be a rate in dollars an hour. A comma may only separate thousands: type "
         "a decimal point, like 1,234.50."},
        {"\u0661\u0662", {}, "Hourly rate must be typed with the digits 0 to 9, like 18.50."},
        {std::string(400, '9'), {}, "Hourly rate has more digits than any amount."},
        {"$1,2,3", {}, "Hourly rate must be a rate in dollars an hour, like 18.50."},
        {"1000.01", {}, "Hourly rate must be at most $1,000.00."},
    };
    // A rate already stored with more places is taken back as it stands; another is not.
    Box kept = box;
    kept.stored = 15.12345;
    EXPECT_EQ(read_rate_box("15.12345", kept).value, 15.12345);
    EXPECT_FALSE(read_rate_box("15.12346", kept));
    for (const auto& c : cases) {
        const auto r = read_rate_box(c.typed, box);
        EXPECT_EQ(r.value, c.value) << c.typed;
        EXPECT_EQ(r.sentence, c.sentence) << c.typed;
    }
    // The same texts in a box of dollars keep the dollars' own reasons.
    EXPECT_EQ(read_box("2.675", box).sentence,
              "Hourly rate must be in dollars and cents, at most two places after the point, like "
              "2.68.");
    EXPECT_EQ(read_box("$1,2,3", box).sentence,
              "Hourly rate must be an amount in dollars and cents, like 1,234.50.");
}

} // namespace
} // namespace tw::cents
