#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "web/fields.hpp"

namespace tw::web::fields {
namespace {

const std::string NOT_WHOLE = "Must be a whole number";
const std::string OUT_OF_RANGE = "Must be from 0 to 365";

struct WholeCase {
    std::string typed;
    WholeNumberRule rule;
    std::optional<std::int64_t> value;
    std::string error;
};

TEST(FieldReaders, WholeNumbersReadDigitsWithinTheirRange) {
    const auto minutes = WholeNumberRule(1, 480, NOT_WHOLE).digits_at_most(6);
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
        SCOPED_TRACE("typed '" + c.typed + "'");
        const auto got = whole_number(c.typed, c.rule);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.ok(), c.error.empty());
    }
}

struct NumberCase {
    std::string typed;
    std::optional<double> if_empty;
    std::optional<double> value;
};

TEST(FieldReaders, NumbersAreFiniteDecimalText) {
    const std::vector<NumberCase> cases = {
        {"12", std::nullopt, 12.0},
        {" -0.5 ", std::nullopt, -0.5},
        {".5", std::nullopt, 0.5},
        {"5.", std::nullopt, 5.0},
        {"+1e3", std::nullopt, 1000.0},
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

TEST(FieldReaders, MoneyTakesAtMostCents) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"12", 12.0},
        {"12.5", 12.5},
        {" 1234.56 ", 1234.56},
        {"-3.10", -3.1},
        {".99", 0.99},
        {"7.", 7.0},
        {"0.005", std::nullopt},
        {"1e3", std::nullopt},
        {"$12", std::nullopt},
        {"1,200", std::nullopt},
        {"", std::nullopt},
        {"+5", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& [typed, value] : cases) {
        SCOPED_TRACE("typed '" + typed + "'");
        const auto got = money(typed, "Pay rate must be an amount like 18.50");
        EXPECT_EQ(got.value, value);
        EXPECT_EQ(got.error, value ? "" : "Pay rate must be an amount like 18.50");
    }
}

TEST(FieldReaders, DatesAreRealCalendarDays) {
    using namespace std::chrono;
    const std::vector<std::pair<std::string, std::optional<engine::Date>>> cases = {
        {"2026-10-22", sys_days{2026y / 10 / 22}},
        {" 2024-02-29 ", sys_days{2024y / 2 / 29}},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-1-01", std::nullopt},
        {"10/22/2026", std::nullopt},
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
        if (ok) {
            EXPECT_EQ(*got, typed);
        }
    }
}

} // namespace
} // namespace tw::web::fields
