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

} // namespace
} // namespace tw::cents
