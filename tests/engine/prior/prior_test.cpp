// Pay before this program: typed amounts, completed rows and their warnings, quarters spread over
// months by paid days, re-saves that keep month rows, wage-base caps in quarter order, the recap of
// a year with old-program checks (both counted in pay-date order), the company quarters and the
// Michigan withholding paid before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "engine/base/ytd.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/recon.hpp"
#include "finished_runs_fixture.hpp"
#include "old_checks_fixture.hpp"
#include "prior_fixture.hpp"
#include "store/transaction.hpp"

namespace prior = tw::prior;
using namespace finished_runs;

namespace {

// Each box is read as every box of dollars is: "+500" was saved as 500.00 and "-0" as 0.00.
TEST(PriorAmounts, TypedBoxesReadAsEveryBoxOfDollarsIs) {
    struct Case {
        std::optional<std::string> raw;
        std::optional<double> want;
        std::string message; // "" for none
    };
    const std::string g = "Gross wages paid";
    const std::string must = g + " must be an amount in dollars and cents, like 1,234.50.";
    const std::string comma = g + " must be an amount in dollars and cents. A comma may only "
                                  "separate thousands: type a decimal point, like 1,234.50.";
    const std::string finer = g + " must be in dollars and cents, at most two places after the "
                                  "point, like 2.68.";
    const std::string minus = g + " must be 0 or more, without a minus sign.";
    const std::string exponent =
        g + " must be written out in digits, like 1500.00, without an exponent.";
    const std::vector<Case> cases = {
        {" $1,234.5 ", 1234.5, ""},
        {"$12,345.60", 12345.6, ""},
        {"$1,000", 1000.0, ""},
        {"1,000.50", 1000.5, ""},
        {"$ 12.5", 12.5, ""},
        {" 7 ", 7.0, ""},
        {"0", 0.0, ""},
        {std::nullopt, std::nullopt, ""},
        {"   ", std::nullopt, ""},
        // More than two places after the point is refused, never rounded either way.
        {"2.675", std::nullopt, finer},
        {"0.125", std::nullopt, finer},
        {"1234.565", std::nullopt, finer},
        {"2.680", 2.68, ""},
        {"2.6", 2.6, ""},
        {"999,999,999.99", 999999999.99, ""},
        {"1,000,000,000", std::nullopt, g + " must be at most $999,999,999.99."},
        {std::string(400, '9'), std::nullopt, g + " has more digits than any amount."},
        {"\u0661\u0662\u0663", std::nullopt,
         g + " must be typed with the digits 0 to 9, like 1,234.50."},
        {"1 234", std::nullopt, must},
        {"(12.00)", std::nullopt, g + " must be 0 or more, without parentheses or a minus sign."},
        {"abc", std::nullopt, must},
        {"inf", std::nullopt, must},
        {"nan", std::nullopt, must},
        {"1e5", std::nullopt, exponent},
        {"1.5E+3", std::nullopt, exponent},
        {"+500", std::nullopt, g + " must be typed without a plus sign."},
        {"-0", std::nullopt, minus},
        {"-0.01", std::nullopt, minus},
        {"-5", std::nullopt, minus},
        // A comma stands only between thousands: "100,00" is never 10,000.00.
        {"100,00", std::nullopt, comma},
        {"12,50", std::nullopt, comma},
        {"12,5", std::nullopt, comma},
        {"1.234,56", std::nullopt, comma},
        {"1,23,456", std::nullopt, must},
        {"1,2,3", std::nullopt, must},
        {"$", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        const auto got = prior::num(c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt,
                                    "Gross wages paid", errors);
        SCOPED_TRACE(c.raw.value_or("(none)"));
        EXPECT_EQ(got.has_value(), c.want.has_value());
        if (got && c.want) {
            EXPECT_DOUBLE_EQ(*got, *c.want);
        }
        if (c.message.empty())
            EXPECT_TRUE(errors.empty());
        else
            EXPECT_EQ(errors, std::vector<std::string>{c.message});
    }
}

TEST(PriorAmounts, APeriodWithOnlyTextsOrZerosIsBlankAndErrorsComeInBoxOrder) {
    auto [none, no_errors] = prior::parse_quarter({{"note_1", "old system"},
                                                   {"city_name_1", "Detroit"},
                                                   {"gross_1", "0"},
                                                   {"through_date_1", "2026-03-31"}},
                                                  "");
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(no_errors.empty());

    auto [p, errors] = prior::parse_quarter(
        {{"q_gross", "1,000"}, {"q_fit", "x"}, {"q_ded_401k", "-1"}, {"q_note", "  hi "}}, "q_");
    ASSERT_TRUE(p.has_value());
    EXPECT_DOUBLE_EQ(p->amounts.at("gross"), 1000);
    EXPECT_EQ(p->note, "hi");
    // each refusal with the box it stands beside
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].key, "ded_401k");
    EXPECT_EQ(errors[0].sentence,
              "401(k) / retirement deferrals must be 0 or more, without a minus sign.");
    EXPECT_EQ(errors[1].key, "fit");
    EXPECT_EQ(errors[1].sentence, "Federal income tax withheld must be an amount in dollars and "
                                  "cents, like 1,234.50.");
}

TEST(PriorAmounts, BlankTaxableWagesAreFiguredFromGrossAndPreTaxDeductions) {
    prior::Period v;
    v.amounts = {{"gross", 1000}, {"ded_401k", 100}, {"ded_125", 50}, {"suta_subject", 5}};
    const auto d = prior::fill_defaults(v);
    EXPECT_DOUBLE_EQ(d.amounts.at("fit_wages"), 850);
    EXPECT_DOUBLE_EQ(d.amounts.at("ss_wages"), 950);
    EXPECT_DOUBLE_EQ(d.amounts.at("med_wages"), 950);
    EXPECT_DOUBLE_EQ(d.amounts.at("futa_subject"), 950);
    EXPECT_DOUBLE_EQ(d.amounts.at("state_wages"), 850);
    EXPECT_DOUBLE_EQ(d.amounts.at("suta_subject"), 950);
    EXPECT_DOUBLE_EQ(d.amounts.at("fit"), 0);
    EXPECT_EQ(d.amounts.size(), 27u); // the 26 boxes and suta_subject

    prior::Period over;
    over.amounts = {{"gross", 100}, {"ded_125", 300}, {"fit_wages", 0}};
    const auto o = prior::fill_defaults(over);
    EXPECT_DOUBLE_EQ(o.amounts.at("ss_wages"), 0);
    EXPECT_DOUBLE_EQ(o.amounts.at("fit_wages"), 0);
    EXPECT_DOUBLE_EQ(o.amounts.at("state_wages"), 0);
    prior::Period typed;
    typed.amounts = {{"gross", 1000}, {"fit_wages", 700}};
    EXPECT_DOUBLE_EQ(prior::fill_defaults(typed).amounts.at("state_wages"), 700);
}

// The boxes whose blank the one completing figures from the others, found from it: every box
// left blank in turn beside every other box and a city. Each is a box a form reads (W-2 boxes 1,
// 3, 5, 7, 16 and 18, the 941's lines 5a-5c, the 940's and UIA's wages), and each is checked on
// every path of earlier pay in EarlierYearToDate.EveryBlankBoxAFormReadsIsFiguredAlikeOnEveryPath
// (tests/output/payroll/earlier_ytd_test.cpp); a box added here must be added there. Every other
// blank is 0.
TEST(PriorAmounts, TheBlankBoxesFiguredFromTheOthersAreFoundFromTheCompleting) {
    std::set<std::string> figured;
    for (std::string_view blank : prior::INPUT_KEYS) {
        prior::Period v;
        v.city_name = "Detroit";
        for (std::string_view key : prior::INPUT_KEYS)
            if (key != blank)
                v.amounts[std::string(key)] = key == "gross" ? 5000.0 : 10.0;
        if (prior::fill_defaults(v).amounts.at(std::string(blank)) != 0.0)
            figured.insert(std::string(blank));
    }
    EXPECT_EQ(figured, (std::set<std::string>{"city_wages", "fit_wages", "futa_subject",
                                              "med_wages", "ss_tips", "ss_wages", "state_wages"}));
}

// A blank city wages box is figured beside a city's tax or name, as this program's paychecks
// figure it: gross 1,000.00 less 50.00 of Section 125 and 25.00 of HSA is 925.00 (the 100.00 of
// 401(k) is city-taxed). With neither, or typed, it stays as it was. A blank social security tips
// box holds the tips, up to the social security wages: 300.00 + 100.00 = 400.00, and 150.00 -
// 50.00 = 100.00 when the wages are less.
TEST(PriorAmounts, BlankCityWagesAndTipsAreFiguredBesideWhatTheyBelongTo) {
    struct Case {
        const char* what;
        std::map<std::string, double> typed;
        std::string city;
        double city_wages, ss_tips;
    };
    const std::map<std::string, double> pay = {
        {"gross", 1000}, {"ded_401k", 100}, {"ded_125", 50}, {"ded_hsa", 25}};
    auto with = [&](std::map<std::string, double> more) {
        auto out = pay;
        out.insert(more.begin(), more.end());
        return out;
    };
    const std::vector<Case> cases = {
        {"city tax and a city", with({{"city_tax", 22.20}}), "Detroit", 925.00, 0},
        {"city tax alone", with({{"city_tax", 22.20}}), "", 925.00, 0},
        {"a city alone", pay, "Detroit", 925.00, 0},
        {"neither", pay, "", 0, 0},
        {"city wages typed", with({{"city_tax", 5}, {"city_wages", 200}}), "Detroit", 200.00, 0},
        {"city wages typed 0", with({{"city_wages", 0}}), "Detroit", 0, 0},
        {"tips", with({{"tips_cash", 300}, {"tips_charged", 100}}), "", 0, 400.00},
        {"tips over the wages",
         {{"gross", 150}, {"ded_125", 50}, {"tips_cash", 150}},
         "",
         0,
         100.00},
        {"tips typed", with({{"tips_cash", 300}, {"ss_tips", 250}}), "", 0, 250.00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prior::Period v;
        v.amounts = c.typed;
        v.city_name = c.city;
        const auto d = prior::fill_defaults(v);
        EXPECT_DOUBLE_EQ(d.amounts.at("city_wages"), c.city_wages);
        EXPECT_DOUBLE_EQ(d.amounts.at("ss_tips"), c.ss_tips);
    }
}

TEST(PriorAmounts, WarningsNameTheFiguresThatLookWrong) {
    using M = std::map<std::string, double>;
    const std::string ss_rate = "Social security withheld is not 6.2% of social security wages "
                                "($620.00); please double-check.";
    struct Case {
        M v;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {{{"ss_wages", 10000}, {"ss", 621}}, {}},
        {{{"ss_wages", 10000}, {"ss", 650}}, {ss_rate}},
        {{{"ss_wages", 100}, {"ss", 7.30}},
         {"Social security withheld is not 6.2% of social security wages ($6.20); please "
          "double-check."}},
        {{{"ss_wages", 5000}},
         {"Social security wages of $5,000.00 have no social security tax withheld (6.2% would be "
          "$310.00). If tax was withheld, type it in that box; Tallyworth does not collect a "
          "missing amount from later checks."}},
        {{{"gross", 1000}, {"fit_wages", 1000.004}}, {}},
        {{{"gross", 1000}, {"fit_wages", 1000.01}},
         {"Federal taxable wages are more than gross wages."}},
        {{{"med_wages", 1000}, {"medicare", 20}},
         {"Medicare withheld is not 1.45% of Medicare wages ($14.50); please double-check."}},
        // 7.20 less 6.20 is exactly 1.00, not more than the one-dollar floor.
        {{{"ss_wages", 100}, {"ss", 7.20}}, {}},
        {{{"city_wages", 100}, {"city_tax", 100.01}},
         {"City income tax withheld ($100.01) is more than the city taxable wages ($100.00)."}},
        {{{"city_tax", 0.01}},
         {"City income tax withheld ($0.01) is more than the city taxable wages ($0.00)."}},
        {{{"state_wages", 100}, {"mi_tax", 100}, {"city_wages", 100}, {"city_tax", 100}}, {}},
        {{{"gross", 100}, {"fit_wages", 100}, {"fit", 200}, {"mi_tax", 5}},
         {"Federal income tax withheld ($200.00) is more than the federal taxable wages "
          "($100.00).",
          "Michigan income tax withheld ($5.00) is more than the Michigan taxable wages ($0.00)."}},
        {{{"ss_wages", 10000}, {"ss", 620}, {"med_wages", 1234.56}},
         {"Medicare wages of $1,234.56 have no medicare tax withheld (1.45% would be $17.90). If "
          "tax "
          "was withheld, type it in that box; Tallyworth does not collect a missing amount from "
          "later checks."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prior::check(c.v), c.want);
}

// The figured wages round half up on their shortest text, never on the binary value: 2.675 (and
// 10 - 7.325, which is written 2.675 too) is stored just below the tie, yet becomes 2.68. Typed
// amounts pass unchanged.
TEST(PriorAmounts, FiguredWagesRoundHalfUpOnTheirText) {
    struct Case {
        std::map<std::string, double> typed;
        double fit_wages, other_wages; // other: social security, Medicare and FUTA wages
    };
    const std::vector<Case> cases = {
        {{{"gross", 2.675}}, 2.68, 2.68},
        {{{"gross", 1.005}}, 1.01, 1.01},
        {{{"gross", 10}, {"ded_125", 7.325}}, 2.68, 2.68},
        {{{"gross", 10}, {"ded_401k", 7.325}}, 2.68, 10},
    };
    for (const auto& c : cases) {
        prior::Period v;
        v.amounts = c.typed;
        const auto d = prior::fill_defaults(v);
        SCOPED_TRACE(c.typed.begin()->second);
        EXPECT_DOUBLE_EQ(d.amounts.at("gross"), c.typed.at("gross"));
        EXPECT_DOUBLE_EQ(d.amounts.at("fit_wages"), c.fit_wages);
        EXPECT_DOUBLE_EQ(d.amounts.at("state_wages"), c.fit_wages);
        for (const char* key : {"ss_wages", "med_wages", "futa_subject", "suta_subject"})
            EXPECT_DOUBLE_EQ(d.amounts.at(key), c.other_wages) << key;
    }
}

TEST(PriorMichigan, ReturnPeriodKeysNameTheMonthOrTheQuarter) {
    EXPECT_EQ(prior::mi_key(2026, 3, "month"), "2026-03");
    EXPECT_EQ(prior::mi_key(2026, 1, "quarter"), "2026-Q1");
}

class Prior : public prior_fixture::PriorDb {
protected:
    // (month, through_date, gross) of the employee's rows of the year in order.
    std::vector<std::tuple<std::int64_t, std::string, double>> stored(int year) {
        std::vector<std::tuple<std::int64_t, std::string, double>> out;
        for (const auto& r : prior::rows(conn_, ann, year))
            out.emplace_back(r.integer("month"), r.text("through_date"), r.real("gross"));
        return out;
    }
    using Stored = std::vector<std::tuple<std::int64_t, std::string, double>>;
};

TEST_F(Prior, AQuarterTotalIsSpreadOverItsMonthsByPaidDays) {
    prior::save(conn_, company_row(), ann, 2026, 1, period(1000, "2026-03-31"));
    EXPECT_EQ(
        stored(2026),
        (Stored{{1, "2026-01-31", 344.44}, {2, "2026-02-28", 311.11}, {3, "2026-03-31", 344.45}}));
    EXPECT_EQ(prior::mode(conn_, ann, 2026), "month");

    exec("UPDATE employees SET hire_date='2026-02-10' WHERE id=?", {ann});
    prior::save(conn_, company_row(), ann, 2026, 1, std::nullopt);
    prior::save(conn_, company_row(), ann, 2026, 1, period(1000, "2026-03-20"));
    EXPECT_EQ(stored(2026), (Stored{{2, "2026-02-28", 487.18}, {3, "2026-03-20", 512.82}}));
}

TEST_F(Prior, PayInOneMonthOrABadThroughDateKeepsOneQuarterRow) {
    prior::save(conn_, company_row(), ann, 2026, 2, period(500, "2026-04-17"));
    EXPECT_EQ(stored(2026), (Stored{{0, "2026-04-17", 500}}));
    EXPECT_EQ(prior::mode(conn_, ann, 2026), "quarter");

    exec("UPDATE employees SET hire_date='2026-12-01' WHERE id=?", {ann});
    for (const std::string bad : {"2026-13-01", "03/31/2026", "2026-08-01"}) {
        prior::save(conn_, company_row(), ann, 2026, 2, period(500, bad));
        EXPECT_EQ(stored(2026), (Stored{{0, "2026-06-30", 500}})) << bad;
    }
}

TEST_F(Prior, AResaveKeepsMonthRowsAndPutsTheDifferenceInTheLastMonths) {
    std::map<int, prior::Period> months = {{1, period(400)}, {2, period(250)}, {3, period(300)}};
    prior::save_months(conn_, company_row(), ann, 2026, months);
    prior::save(conn_, company_row(), ann, 2026, 1, period(1050, "2026-02-01"));
    EXPECT_EQ(stored(2026),
              (Stored{{1, "2026-01-31", 400}, {2, "2026-02-28", 250}, {3, "2026-03-31", 400}}));
    prior::save(conn_, company_row(), ann, 2026, 1, period(550));
    EXPECT_EQ(stored(2026),
              (Stored{{1, "2026-01-31", 400}, {2, "2026-02-28", 150}, {3, "2026-03-31", 0}}));
    prior::save(conn_, company_row(), ann, 2026, 1, period(100));
    EXPECT_EQ(stored(2026),
              (Stored{{1, "2026-01-31", 100}, {2, "2026-02-28", 0}, {3, "2026-03-31", 0}}));
}

TEST_F(Prior, AMonthlyYearReplacesEveryRowAndTheMonthViewFindsQuarterRows) {
    // Hired in May: the quarter's pay falls in one month and stays one whole-quarter row.
    exec("UPDATE employees SET hire_date='2026-05-01' WHERE id=?", {ann});
    prior::save(conn_, company_row(), ann, 2026, 2, period(800, "2026-05-15"));
    ASSERT_EQ(stored(2026), (Stored{{0, "2026-05-15", 800}}));
    const auto view = prior::month_view(conn_, ann, 2026);
    ASSERT_EQ(view.size(), 1u);
    EXPECT_DOUBLE_EQ(view.at(5).real("gross"), 800);
    EXPECT_EQ(view.at(5).integer("month"), 5);

    prior::save_months(conn_, company_row(), ann, 2026, {{7, period(90, "2026-08-02")}});
    EXPECT_EQ(stored(2026), (Stored{{7, "2026-07-31", 90}}));
}

TEST_F(Prior, SavesInsideOneTransactionCommitTogetherOrNotAtAll) {
    {
        tw::db::Transaction tx(conn_);
        prior::save(conn_, company_row(), ann, 2026, 1, period(100, "2026-01-15"));
        prior::save(conn_, company_row(), ann, 2026, 2, period(200, "2026-04-15"));
        // No commit: both quarters go.
    }
    EXPECT_TRUE(stored(2026).empty());
    {
        tw::db::Transaction tx(conn_);
        prior::save(conn_, company_row(), ann, 2026, 1, period(100, "2026-01-15"));
        prior::save(conn_, company_row(), ann, 2026, 2, period(200, "2026-04-15"));
        tx.commit();
    }
    EXPECT_EQ(stored(2026).size(), 2u);
}

TEST_F(Prior, SocialSecurityFutaAndUiaWagesAreCappedInQuarterOrder) {
    exec("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2025, 0.027)", {co});
    for (int q = 1; q <= 4; ++q) {
        prior::Period p;
        const double w = q == 4 ? 10000 : 60000;
        p.amounts = {{"gross", w}, {"ss", 3720}, {"medicare", 870}};
        p.through_date = q == 4 ? "2025-10-05" : "2025-0" + std::to_string(3 * q - 2) + "-05";
        prior::save(conn_, company_row(), ann, 2025, q, p);
    }
    auto col = [&](const char* c) {
        std::vector<double> out;
        for (const auto& r : prior::rows(conn_, ann, 2025))
            out.push_back(r.real(c));
        return out;
    };
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{60000, 60000, 56100, 0}));
    EXPECT_EQ(col("futa_wages"), (std::vector<double>{7000, 0, 0, 0}));
    EXPECT_EQ(col("futa"), (std::vector<double>{42, 0, 0, 0}));
    EXPECT_EQ(col("suta_wages"), (std::vector<double>{9000, 0, 0, 0}));
    EXPECT_EQ(col("suta"), (std::vector<double>{243, 0, 0, 0}));
    EXPECT_EQ(col("er_ss"), (std::vector<double>{3720, 3720, 3720, 3720}));
    EXPECT_EQ(col("total_taxes"), (std::vector<double>{4590, 4590, 4590, 4590}));
    const auto typed = prior::entered_rows(conn_, ann, 2025);
    EXPECT_TRUE(prior::rows(conn_, ann, 2025)[0].is_null("ss_subject"));
    EXPECT_DOUBLE_EQ(typed[3].real("ss_wages"), 10000);

    prior::save(conn_, company_row(), ann, 2025, 1, std::nullopt);
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{60000, 60000, 10000}));
}

TEST_F(Prior, CompanyQuartersAreKeptOnlyWithSomethingEntered) {
    prior::save_quarter(conn_, co, 2025, 3, 12000.0, 11000.0, 0.0);
    prior::save_quarter(conn_, co, 2025, 4, std::nullopt, 500.0, std::nullopt);
    prior::save_quarter(conn_, co, 2026, 1, std::nullopt, 0.0, std::nullopt);
    const auto qs = prior::quarters(conn_, co);
    ASSERT_EQ(qs.size(), 2u);
    EXPECT_TRUE(qs.at({2025, 4}).is_null("liability_941"));
    prior::save_quarter(conn_, co, 2025, 4, std::nullopt, 0.0, 0.0);
    EXPECT_EQ(prior::quarters(conn_, co).size(), 1u);
    EXPECT_DOUBLE_EQ(prior::deposits_before(conn_, {co, co + 99}, 2025, 3, "941"), 11000);
    EXPECT_DOUBLE_EQ(prior::deposits_before(conn_, {co}, 2025, 3, "940"), 0);
}

TEST_F(Prior, AQuarterLiabilityAddsFinishedPayrollsToTheEnteredFigure) {
    // Old-program checks of 4,000.00 and a program payroll of 1,500.00 in the quarter.
    const std::int64_t old = run(co, "2026-01-05", "2026-01-05", "2026-01-09", "final", "imported");
    exec("INSERT INTO pay_lines (run_id, employee_id, fit) VALUES (?, ?, 4000)", {old, ann});
    const std::int64_t mine = run(co, "2026-03-01", "2026-03-14", "2026-03-20");
    exec("INSERT INTO pay_lines (run_id, employee_id, fit) VALUES (?, ?, 1500)", {mine, ann});
    prior::save_quarter(conn_, co, 2026, 1, 12000.0);
    const auto today = tw::dates::parse_date("2026-06-30");
    auto l = prior::quarter_liability(conn_, company_row(), 2026, 1, today);
    EXPECT_DOUBLE_EQ(l.amount, 13500);
    EXPECT_TRUE(l.known);
    prior::save_quarter(conn_, co, 2026, 1, 3000.0);
    EXPECT_DOUBLE_EQ(prior::quarter_liability(conn_, company_row(), 2026, 1, today).amount, 5500);
    // The quarter after the first program payroll is known with nothing entered.
    EXPECT_TRUE(prior::quarter_liability(conn_, company_row(), 2026, 2, today).known);
    EXPECT_FALSE(prior::quarter_liability(conn_, company_row(), 2025, 4, today).known);
    EXPECT_FALSE(prior::lookback(conn_, company_row(), 2027, today).known);
}

TEST_F(Prior, MichiganPeriodsWithEarlierPayAreNeededUntilAnOverlappingKeyIsSaved) {
    prior::save(conn_, company_row(), ann, 2026, 1, period(900, "2026-01-20"));
    prior::save(conn_, company_row(), ann, 2026, 2, period(900, "2026-05-20"));
    const std::vector<std::string> keys = {"2026-03", "2026-01", "2026-05", "2026-Q2"};
    EXPECT_EQ(prior::mi_paid_missing(conn_, company_row(), keys),
              (std::vector<std::string>{"2026-01", "2026-05", "2026-Q2"}));
    prior::save_mi_paid(conn_, co, {{"2026-Q1", 12.345}, {"2026-05", 0.0}});
    EXPECT_TRUE(prior::mi_paid_missing(conn_, company_row(), keys).empty());
    EXPECT_DOUBLE_EQ(prior::mi_paid_saved(conn_, co).at("2026-Q1"), 12.35);
    auto [sum, n] = prior::mi_paid_before(conn_, co, {"2026-Q1", "2026-05", "2026-06"});
    EXPECT_DOUBLE_EQ(sum, 12.35);
    EXPECT_EQ(n, 2);
    prior::save_mi_paid(conn_, co, {{"2026-05", std::nullopt}});
    EXPECT_EQ(prior::mi_paid_saved(conn_, co).count("2026-05"), 0u);
}

TEST_F(Prior, AnUploadedQuarterTakesOnlyItsOwnMonthsOrElseItsTotal) {
    prior::save(conn_, company_row(), ann, 2026, 1, period(300, "2026-01-10"));
    prior::import_period(conn_, company_row(), ann, 2026, 1, period(900),
                         {{4, period(10)}, {5, period(20)}});
    EXPECT_TRUE(stored(2026).empty());
    prior::import_period(conn_, company_row(), ann, 2026, 1, std::nullopt,
                         {{2, period(10, "2026-02-13")}, {3, period(20)}});
    EXPECT_EQ(stored(2026), (Stored{{2, "2026-02-13", 10}, {3, "2026-03-31", 20}}));
    exec("UPDATE employees SET hire_date='2026-03-02' WHERE id=?", {ann});
    prior::import_period(conn_, company_row(), ann, 2026, 1, period(900, "2026-03-27"));
    EXPECT_EQ(stored(2026), (Stored{{0, "2026-03-27", 900}}));

    const auto sums = prior::employee_year_totals(conn_, ann, 2026, {"gross", "net"});
    EXPECT_DOUBLE_EQ(sums.at("gross"), 900);
    EXPECT_DOUBLE_EQ(sums.at("net"), 0);
    EXPECT_TRUE(prior::has_any(conn_, co, 2026));
    EXPECT_FALSE(prior::has_any(conn_, co, 2025));
    EXPECT_TRUE(prior::has_any(conn_, co, 0));
}

TEST_F(Prior, OldProgramChecksCountAsEarlierPayOnlyWhenAsked) {
    const std::int64_t old = run(co, "2025-05-01", "2025-05-14", "2025-05-15", "final", "imported");
    const std::int64_t line =
        exec("INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, 800, 50)",
             {old, ann});
    EXPECT_FALSE(prior::has_any(conn_, co, 2025));
    EXPECT_TRUE(prior::has_any(conn_, co, 2025, true));
    EXPECT_FALSE(prior::has_any(conn_, co, 2024, true));
    EXPECT_FALSE(prior::first_app_pay_date(conn_, co).has_value());
    const auto row = conn_.query_one("SELECT id, year, quarter, month, through_date, gross FROM " +
                                         prior::earlier_sql() + " p WHERE p.employee_id=?",
                                     {ann});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("id"), -line);
    EXPECT_EQ(row->integer("year"), 2025);
    EXPECT_EQ(row->integer("quarter"), 2);
    EXPECT_EQ(row->integer("month"), 5);
    EXPECT_EQ(row->text("through_date"), "2025-05-15");
    exec("UPDATE payroll_runs SET status='void' WHERE id=?", {old});
    EXPECT_FALSE(prior::has_any(conn_, co, 2025, true));
}

// Every summing query reads pay lines and pay before this program through one shape, and the
// earlier-pay questions read pay before this program and old-program checks through another.
TEST_F(Prior, PayLinesAndEarlierPayReadAsOneShapeEach) {
    auto line_of = [&](std::int64_t run_id, double gross) {
        return exec("INSERT INTO pay_lines (run_id, employee_id, city_name, gross, net) VALUES "
                    "(?, ?, 'Lansing', ?, 1)",
                    {run_id, ann, gross});
    };
    const std::int64_t untyped =
        exec("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
             "run_type) VALUES (?, '2026-04-01', '2026-04-14', '2026-04-17', 'final', NULL)",
             {co});
    const std::int64_t blank = run(co, "2026-04-15", "2026-04-28", "2026-05-01", "final", "");
    const std::int64_t bonus = run(co, "2026-05-02", "2026-05-13", "2026-05-14", "final", "bonus");
    const std::int64_t draft = run(co, "2026-05-16", "2026-05-29", "2026-06-05", "draft");
    line_of(untyped, 1);
    line_of(blank, 2);
    line_of(bonus, 4);
    line_of(draft, 8);
    const std::int64_t old = run(co, "2026-05-15", "2026-05-15", "2026-05-15", "final", "imported");
    const std::int64_t old_line = line_of(old, 16);
    // Pay before this program placed by its through date, not its quarter's end.
    const std::int64_t row = exec(
        "INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, through_date, "
        "city_name, gross, ss_wages) VALUES (?, ?, 2026, 1, 0, '2026-03-20', 'Detroit', 32, "
        "30)",
        {co, ann});

    struct Line {
        double gross, net;
        std::int64_t run_id;
        std::string pay_date, status, run_type, city;
        std::int64_t is_prior;
        bool operator==(const Line&) const = default;
    };
    const std::vector<Line> want = {
        // its net pay what is left of its gross after its taxes and deductions, none here
        {32, 32, 0, "2026-03-20", "final", "regular", "Detroit", 1},
        {1, 1, untyped, "2026-04-17", "final", "regular", "Lansing", 0},
        {2, 1, blank, "2026-05-01", "final", "regular", "Lansing", 0},
        {4, 1, bonus, "2026-05-14", "final", "bonus", "Lansing", 0},
        {16, 1, old, "2026-05-15", "final", "imported", "Lansing", 0},
        {8, 1, draft, "2026-06-05", "draft", "regular", "Lansing", 0},
    };
    for (const std::string& shape :
         {tw::engine::all_lines_sql(), tw::engine::lines_sql({"gross", "net"})}) {
        std::vector<Line> got;
        for (const auto& r : conn_.query("SELECT * FROM " + shape +
                                             " pl WHERE pl.employee_id=? ORDER BY pl.pay_date",
                                         {ann}))
            got.push_back({r.real("gross"), r.real("net"), r.integer("run_id"), r.text("pay_date"),
                           r.text("status"), r.text("run_type"), r.text("city_name"),
                           r.integer("is_prior")});
        EXPECT_EQ(got, want);
        // A quarter's date range finds the row by its through date.
        EXPECT_EQ(conn_
                      .query("SELECT gross FROM " + shape +
                             " pl WHERE pl.status='final' AND pl.pay_date BETWEEN "
                             "'2026-03-01' AND '2026-03-31'")
                      .size(),
                  1u);
    }

    // The earlier pay: the row as stored, the old-program check under its line id negated and
    // dated by its payroll; no paycheck of this program.
    auto earlier = [&] {
        std::vector<std::vector<std::string>> out;
        for (const auto& r :
             conn_.query("SELECT id, year, quarter, month, through_date, gross FROM " +
                             prior::earlier_sql() + " p WHERE p.company_id=? ORDER BY through_date",
                         {co}))
            out.push_back({std::to_string(r.integer("id")), std::to_string(r.integer("year")),
                           std::to_string(r.integer("quarter")), std::to_string(r.integer("month")),
                           r.text("through_date"), std::to_string(r.real("gross"))});
        return out;
    };
    using Earlier = std::vector<std::vector<std::string>>;
    EXPECT_EQ(earlier(),
              (Earlier{{std::to_string(row), "2026", "1", "0", "2026-03-20", "32.000000"},
                       {std::to_string(-old_line), "2026", "2", "5", "2026-05-15", "16.000000"}}));
    exec("UPDATE payroll_runs SET status='void' WHERE id=?", {old});
    EXPECT_EQ(earlier(),
              (Earlier{{std::to_string(row), "2026", "1", "0", "2026-03-20", "32.000000"}}));
}

// A row of pay before this program fills exactly the 30 places of the pay-line shape that name
// one of its own amounts (positions in the pay line's figures, counting from 1), the two it
// works out from them, its deductions (the employee's seven: 401(k), 403(b), SIMPLE IRA, both
// Roths, HSA and Section 125) and its net pay (gross less its taxes withheld and those), and
// reads 0 in the other 56: no rate, hours, Additional Medicare wages or any other pay-line-only
// figure.
TEST_F(Prior, PayBeforeTheProgramFillsOnlyItsOwnPlacesOfThePayLineShape) {
    std::set<std::size_t> own{9, 14, 15, 16, 36, 37, 38, 39};
    for (std::size_t p = 18; p <= 33; ++p)
        own.insert(p);
    for (std::size_t p = 55; p <= 60; ++p)
        own.insert(p);
    ASSERT_EQ(own.size(), 30u);
    const auto& names = tw::db::PAY_LINE_NUM_FIELDS;
    ASSERT_EQ(names.size(), 88u);
    // Each of its amounts holds its own position, so a column out of place shows.
    std::string cols, marks;
    tw::db::Params params{co, ann};
    for (std::size_t p : own) {
        cols += ", " + std::string(names[p - 1]);
        marks += ", ?";
        params.emplace_back(double(p));
    }
    exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, through_date" +
             cols + ") VALUES (?, ?, 2026, 1, 0, '2026-03-31'" + marks + ")",
         params);
    const auto r = conn_.query_one("SELECT * FROM " + tw::engine::all_lines_sql() +
                                       " pl WHERE pl.employee_id=? AND pl.is_prior=1",
                                   {ann});
    ASSERT_TRUE(r.has_value());
    const auto at = [&](std::string_view name) {
        return double(std::find(names.begin(), names.end(), name) - names.begin() + 1);
    };
    double deductions = 0;
    for (const char* d : {"ded_401k", "ded_403b", "ded_simple", "ded_roth401k", "ded_roth403b",
                          "ded_hsa", "ded_125"}) {
        ASSERT_TRUE(own.count(std::size_t(at(d)))) << d;
        deductions += at(d);
    }
    for (std::size_t p = 1; p <= names.size(); ++p) {
        double want = own.count(p) ? double(p) : 0.0;
        if (names[p - 1] == "total_deductions")
            want = deductions;
        if (names[p - 1] == "net")
            want = at("gross") -
                   (at("fit") + at("ss") + at("medicare") + at("addl_medicare") + at("mi_tax") +
                    at("city_tax")) -
                   deductions;
        EXPECT_DOUBLE_EQ(r->real(std::string(names[p - 1])), want) << p << " " << names[p - 1];
    }
    for (const char* name : {"rate", "reg_hours", "addl_med_wages"})
        EXPECT_DOUBLE_EQ(r->real(name), 0.0) << name;
    EXPECT_DOUBLE_EQ(r->real("total_taxes"), 33.0);
    EXPECT_DOUBLE_EQ(r->real("er_ss"), 36.0);
    EXPECT_DOUBLE_EQ(r->real("suta"), 39.0);
    EXPECT_EQ(r->integer("run_id"), 0);
    EXPECT_EQ(r->integer("is_prior"), 1);
    EXPECT_EQ(r->text("status"), "final");
    EXPECT_EQ(r->text("run_type"), "regular");
    EXPECT_EQ(r->text("pay_date"), "2026-03-31");
    EXPECT_EQ(r->integer("company_id"), co);
}

// A finished old-program check reads as a row of earlier pay with every one of the 34 stored
// amounts its own, dated by its payroll: 2026-11-14 is year 2026, quarter 4, month 11.
TEST_F(Prior, AnOldProgramCheckBringsEveryStoredAmountToTheEarlierPay) {
    const std::int64_t old = run(co, "2026-11-01", "2026-11-14", "2026-11-14", "final", "imported");
    std::string cols, marks;
    tw::db::Params params{old, ann};
    for (std::size_t i = 0; i < prior::STORED.size(); ++i) {
        cols += ", " + std::string(prior::STORED[i]);
        marks += ", ?";
        params.emplace_back(double(i + 1) + 0.25);
    }
    const std::int64_t line =
        exec("INSERT INTO pay_lines (run_id, employee_id" + cols + ") VALUES (?, ?" + marks + ")",
             params);
    const auto r =
        conn_.query_one("SELECT * FROM " + prior::earlier_sql() + " p WHERE p.company_id=?", {co});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->integer("id"), -line);
    EXPECT_EQ(r->integer("year"), 2026);
    EXPECT_EQ(r->integer("quarter"), 4);
    EXPECT_EQ(r->integer("month"), 11);
    EXPECT_EQ(r->text("through_date"), "2026-11-14");
    for (std::size_t i = 0; i < prior::STORED.size(); ++i)
        EXPECT_DOUBLE_EQ(r->real(std::string(prior::STORED[i])), double(i + 1) + 0.25)
            << prior::STORED[i];
    // Its charged tips stay beside its cash tips, as pay before this program keeps them: the
    // cash tips 25.25 whatever the charged are.
    ASSERT_EQ(prior::STORED[24], "tips_cash");
    exec("UPDATE pay_lines SET tips_charged = 100 WHERE id=?", {line});
    const auto tips =
        conn_.query_one("SELECT tips_cash, tips_charged FROM " + prior::earlier_sql() + " p", {});
    EXPECT_DOUBLE_EQ(tips->real("tips_cash"), 25.25);
    EXPECT_DOUBLE_EQ(tips->real("tips_charged"), 100.00);
    // A draft or void old-program payroll, or a finished payroll of another kind, brings none.
    for (const char* status : {"draft", "void"}) {
        exec("UPDATE payroll_runs SET status=? WHERE id=?", {std::string(status), old});
        EXPECT_FALSE(conn_.query_one("SELECT id FROM " + prior::earlier_sql() + " p", {}))
            << status;
    }
    exec("UPDATE payroll_runs SET status='final', run_type='regular' WHERE id=?", {old});
    EXPECT_FALSE(conn_.query_one("SELECT id FROM " + prior::earlier_sql() + " p", {}));
}

// The check of a year: each person's quarters from the distinct quarters of their rows, page
// amounts added from their sources and rounded once, optional columns shown only for a cent
// either way, and one point to check per flagged person and per missing employee.
TEST_F(Prior, TheCheckOfAYearCountsQuartersColumnsAndPointsToCheck) {
    const auto june = tw::dates::parse_date("2026-06-01");
    auto row = [&](std::int64_t who, int quarter, const std::string& amounts,
                   const tw::db::Params& values) {
        tw::db::Params params{co, who, std::int64_t{quarter}};
        params.insert(params.end(), values.begin(), values.end());
        std::string marks;
        for (std::size_t i = 0; i < values.size(); ++i)
            marks += ", ?";
        exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
             "through_date, " +
                 amounts + ") VALUES (?, ?, 2025, ?, 0, '2025-12-31'" + marks + ")",
             params);
    };
    const std::string taxed = "gross, fit_wages, fit, ss_wages, ss, med_wages, medicare";
    // Ann: Q1 and Q3, taxed as they should be; retirement 10.004 + 0.003 rounds once, to 10.01;
    // a cent of city tax on her wages shows the city columns.
    row(ann, 1, taxed + ", ded_401k, city_wages, city_tax",
        {1000.0, 1000.0, 100.0, 1000.0, 62.0, 1000.0, 14.5, 10.004, 1000.0, 0.01});
    row(ann, 3, taxed + ", ded_roth403b",
        {1000.0, 1000.0, 100.0, 1000.0, 62.0, 1000.0, 14.5, 0.003});
    // Cal: pay with no tax at all (one flag); minus a cent of Section 125 shows that column.
    const std::int64_t cal = employee(co, "Cal", "Dunn");
    row(cal, 2, "gross, fit_wages, ss_wages, med_wages, ded_125",
        {500.0, 500.0, 500.0, 500.0, -0.01});
    // Eve: three flags (taxable wages over gross, both rates off); 0.004 of Additional Medicare
    // is no cent, so that column stays hidden.
    const std::int64_t eve = employee(co, "Eve", "Frank");
    row(eve, 2, taxed + ", addl_medicare", {400.0, 500.0, 0.0, 400.0, 50.0, 400.0, 20.0, 0.004});
    // Gil: hired in the year, no earlier pay.
    const std::int64_t gil = employee(co, "Gil", "Hart");
    exec("UPDATE employees SET hire_date='2025-03-01' WHERE id=?", {gil});

    const auto rec = prior::reconcile(conn_, company_row(), 2025, june);
    ASSERT_EQ(rec.people.size(), 3u);
    const auto& a = rec.people[0];
    const auto& c = rec.people[1];
    const auto& e = rec.people[2];
    EXPECT_EQ(a.id, ann);
    EXPECT_EQ(c.id, cal);
    EXPECT_EQ(e.id, eve);
    EXPECT_EQ(a.quarters, (std::vector<int>{1, 3}));
    EXPECT_EQ(c.quarters, (std::vector<int>{2}));
    EXPECT_DOUBLE_EQ(a.vals.at("gross"), 2000.0);
    EXPECT_DOUBLE_EQ(a.vals.at("retirement"), 10.01);
    EXPECT_DOUBLE_EQ(c.vals.at("cafeteria"), -0.01);
    EXPECT_DOUBLE_EQ(e.vals.at("addl_medicare"), 0.0);
    EXPECT_TRUE(a.flags.empty());
    EXPECT_EQ(c.flags.size(), 1u);
    EXPECT_TRUE(c.zero_tax);
    EXPECT_EQ(e.flags.size(), 3u);
    ASSERT_EQ(rec.missing.size(), 1u);
    EXPECT_EQ(rec.missing[0].id, gil);
    EXPECT_EQ(rec.flagged, 3);
    std::vector<std::string> keys;
    for (const auto& [key, label] : rec.cols)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"gross", "fit", "ss_wages", "ss", "med_wages",
                                              "medicare", "state_wages", "mi_tax", "city_wages",
                                              "city_tax", "retirement", "cafeteria"}));
    // Every column has its total, shown or not.
    EXPECT_EQ(rec.totals.size(), 13u);
    EXPECT_DOUBLE_EQ(rec.totals.at("gross"), 2900.0);
    EXPECT_DOUBLE_EQ(rec.totals.at("addl_medicare"), 0.0);
    EXPECT_DOUBLE_EQ(rec.totals.at("ss"), 174.0);
}

// The check shows each person's city wages beside the city tax, and city tax saved on no city
// wages (as uploads without a City Wages column once kept it) is a point to check.
TEST_F(Prior, TheCheckShowsCityWagesAndCityTaxOnWagesLeftOutIsAPointToCheck) {
    exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, through_date, "
         "city_name, gross, fit_wages, fit, ss_wages, ss, med_wages, medicare, state_wages, "
         "mi_tax, city_wages, city_tax) VALUES (?, ?, 2025, 1, 0, '2025-03-31', 'Detroit', "
         "36506.25, 36506.25, 3000, 36506.25, 2263.39, 36506.25, 529.34, 36506.25, 1551.52, 0, "
         "868.59)",
         {co, ann});
    const auto rec =
        prior::reconcile(conn_, company_row(), 2025, tw::dates::parse_date("2026-06-01"));
    ASSERT_EQ(rec.people.size(), 1u);
    EXPECT_EQ(rec.people[0].flags,
              (std::vector<std::string>{"City income tax withheld ($868.59) is more than the city "
                                        "taxable wages ($0.00)."}));
    bool shown = false;
    for (const auto& [key, label] : rec.cols)
        shown = shown || (key == "city_wages" && label == "City wages");
    EXPECT_TRUE(shown);
    EXPECT_DOUBLE_EQ(rec.totals.at("city_tax"), 868.59);
}

TEST_F(Prior, TheFirstPaydayOfTheProgramIsItsFirstFinishedPayrollOfItsOwn) {
    struct Case {
        const char* pay_date;
        const char* status;
        const char* run_type;
        std::optional<std::string> want; // the answer once this payroll is added
    };
    const std::vector<Case> cases = {
        {"2026-01-02", "final", "imported", std::nullopt},
        {"2026-01-09", "draft", "regular", std::nullopt},
        {"2026-01-16", "finalizing", "regular", std::nullopt},
        {"2026-01-23", "void", "regular", std::nullopt},
        {"2026-03-06", "final", "bonus", "2026-03-06"},
        {"2026-02-27", "final", "", "2026-02-27"},
        {"2026-02-20", "final", "regular", "2026-02-20"},
        {"2026-01-30", "final", "imported", "2026-02-20"},
    };
    for (const auto& c : cases) {
        run(co, c.pay_date, c.pay_date, c.pay_date, c.status, c.run_type);
        EXPECT_EQ(prior::first_app_pay_date(conn_, co), c.want) << c.pay_date;
    }
}

TEST_F(Prior, TheFingerprintHashesAFixedTextOfTheRowsAndTheMissingEmployees) {
    ASSERT_EQ(ann, 1);
    const auto june = tw::dates::parse_date("2026-06-01");
    EXPECT_EQ(prior::recon_fingerprint(conn_, co, 2025, june), "0:4f53cda18c2baa0c0354"); // "[]"
    exec("UPDATE employees SET hire_date='2020-01-06' WHERE id=?", {ann});
    prior::Period p = period(1250, "2025-01-20");
    p.amounts["ss"] = 77.5;
    p.amounts["medicare"] = 18.13;
    prior::save(conn_, company_row(), ann, 2025, 1, p);
    // [(1, 1, 0, 1250.0, 0.0, ... 0.0)] with the 22 typed amounts in box order.
    EXPECT_EQ(prior::recon_fingerprint(conn_, co, 2025, june), "1:73d384cb81c5a5ba62b7");
    const std::int64_t bo = employee(co, "Bo", "Cruz");
    ASSERT_EQ(bo, 2);
    exec("UPDATE employees SET hire_date='2020-01-06' WHERE id=?", {bo});
    // ... then ('missing', (2,)) once someone looks missing.
    EXPECT_EQ(prior::recon_fingerprint(conn_, co, 2025, june), "1:ff090792c20de3f64fb7");
}

TEST_F(Prior, WhoLooksMissingDependsOnTheHireDateTheCutoffAndTheTermination) {
    const auto june = tw::dates::parse_date("2026-06-01");
    prior::save(conn_, company_row(), ann, 2025, 1, period(500, "2025-01-20"));
    struct Case {
        const char* name;
        const char* hire; // "" for none
        const char* term; // "" for none
        int active;
        bool missing;
    };
    const std::vector<Case> cases = {
        {"Hired", "2025-03-01", "", 1, true},
        {"OnCutoff", "2025-12-31", "", 1, false},
        {"NoHire", "", "", 1, false},
        {"LeftInYear", "2024-05-01", "2025-01-01", 0, true},
        {"LeftBefore", "2024-05-01", "2024-12-31", 0, false},
        {"InactiveNoDate", "2024-05-01", "", 0, false},
    };
    for (const auto& c : cases) {
        const std::int64_t id = employee(co, c.name, "Zz");
        exec("UPDATE employees SET hire_date=NULLIF(?, ''), term_date=NULLIF(?, ''), active=? "
             "WHERE id=?",
             {std::string(c.hire), std::string(c.term), std::int64_t{c.active}, id});
    }
    auto [applies, missing] = prior::missing_people(conn_, company_row(), 2025, june);
    EXPECT_TRUE(applies);
    std::vector<std::string> names;
    for (const auto& m : missing)
        names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Hired Zz", "LeftInYear Zz"}));
    EXPECT_EQ(prior::missing_cutoff(conn_, co, 2025, june), "2025-12-31");
    EXPECT_EQ(prior::missing_cutoff(conn_, co, 2026, june), "2026-06-01");
    // A year without earlier pay has no check unless the company said it paid before, this year.
    EXPECT_FALSE(prior::missing_people(conn_, company_row(), 2024, june).first);
    exec("UPDATE companies SET paid_before_app='yes' WHERE id=?", {co});
    EXPECT_TRUE(prior::missing_people(conn_, company_row(), 2026, june).first);
    EXPECT_FALSE(prior::missing_people(conn_, company_row(), 2024, june).first);
}

TEST_F(Prior, TheCheckOpensOnLastYearOnlyWhileThisYearHasNothing) {
    const auto january = tw::dates::parse_date("2027-01-10");
    EXPECT_EQ(prior::recon_default_year(conn_, company_row(), january), 2027);
    prior::save(conn_, company_row(), ann, 2026, 1, period(500, "2026-01-20"));
    EXPECT_EQ(prior::recon_default_year(conn_, company_row(), january), 2026);
    exec("UPDATE companies SET paid_before_app='yes' WHERE id=?", {co});
    EXPECT_EQ(prior::recon_default_year(conn_, company_row(), january), 2027);
}

TEST_F(Prior, TheReminderSkipsTheDemoCompanyAndAnsweredNo) {
    const auto june = tw::dates::parse_date("2026-06-01");
    EXPECT_FALSE(prior::recon_notice(conn_, std::nullopt, june));
    EXPECT_FALSE(prior::recon_notice(conn_, company_row(), june));
    exec("UPDATE companies SET paid_before_app='yes' WHERE id=?", {co});
    const auto notice = prior::recon_notice(conn_, company_row(), june);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->prominent);
    EXPECT_FALSE(notice->has_rows);
    exec("UPDATE companies SET is_demo=1 WHERE id=?", {co});
    EXPECT_FALSE(prior::recon_notice(conn_, company_row(), june));
}

// ---- Earlier pay saved after this program's paychecks of the year ------------------------------

// 2026: social security base 184,500, FUTA 7,000 at 0.6%, the delinquent UIA base 9,500 at 2.7%.
class PriorAfterProgram : public Prior {
protected:
    void SetUp() override {
        Prior::SetUp();
        exec("UPDATE companies SET suta_wage_base_mode='delinquent' WHERE id=?", {co});
        exec("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)", {co});
    }
    // A finished paycheck of this program with the capped wages its line figured.
    std::int64_t paycheck(const std::string& pay_date, double ss_wages, double futa_wages,
                          double uia_wages) {
        const auto r = run(co, pay_date, pay_date, pay_date);
        return exec("INSERT INTO pay_lines (run_id, employee_id, gross, ss_wages, futa_wages, "
                    "suta_wages) VALUES (?, ?, 10000, ?, ?, ?)",
                    {r, ann, ss_wages, futa_wages, uia_wages});
    }
    // A quarter of the old system's pay in one row (paid in the quarter's first month), with
    // 6.2% social security and 1.45% Medicare withheld.
    std::vector<std::string> save_quarter_pay(int q, double wages, double ss, double medicare) {
        prior::Period p;
        p.amounts = {{"gross", wages}, {"ss", ss}, {"medicare", medicare}};
        p.through_date = "2026-0" + std::to_string(3 * q - 2) + "-30";
        auto later = prior::save(conn_, company_row(), ann, 2026, q, p);
        return later;
    }
    std::vector<double> col(const char* c) {
        std::vector<double> out;
        for (const auto& r : prior::rows(conn_, ann, 2026))
            out.push_back(r.real(c));
        return out;
    }
    double year_figure(const char* field) {
        return tw::engine::ytd_totals(conn_, ann, "2026-12-31", std::nullopt, {field}).get(field);
    }
    double program_sum(const char* field) {
        return conn_.query_one(std::string("SELECT SUM(") + field + ") AS v FROM pay_lines")
            ->real("v");
    }
    const std::vector<std::string> q4_paydays{"2026-10-02", "2026-10-16", "2026-10-30",
                                              "2026-11-13", "2026-11-27"};
};

TEST_F(PriorAfterProgram, EarlierPaySavedAfterFinishedPaychecksTakesOnlyWhatTheyLeft) {
    // Five Q4 checks of 10,000 finished first, with the full social security tax.
    paycheck(q4_paydays[0], 10000, 7000, 9500);
    for (std::size_t i = 1; i < q4_paydays.size(); ++i)
        paycheck(q4_paydays[i], 10000, 0, 0);
    // Then 150,000 of earlier pay: 50,000 in each of Q1 to Q3.
    for (int q = 1; q <= 3; ++q)
        EXPECT_EQ(save_quarter_pay(q, 50000, 3100, 725), q4_paydays) << "quarter " << q;

    // 184,500 of social security wages for the year, not 200,000: the rows take 134,500.
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{50000, 50000, 34500}));
    EXPECT_DOUBLE_EQ(year_figure("ss_wages"), 184500);
    const auto rows = prior::rows(conn_, ann, 2026);
    EXPECT_TRUE(rows[0].is_null("ss_subject"));
    EXPECT_TRUE(rows[1].is_null("ss_subject"));
    EXPECT_DOUBLE_EQ(rows[2].real("ss_subject"), 50000);
    // The paychecks used up FUTA and UIA: the rows add nothing to either.
    EXPECT_EQ(col("futa_wages"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(col("futa"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(col("suta_wages"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(col("suta"), (std::vector<double>{0, 0, 0}));
    EXPECT_DOUBLE_EQ(year_figure("futa_wages"), 7000);
    EXPECT_DOUBLE_EQ(year_figure("suta_wages"), 9500);
    // The employer shares are what was withheld, as always.
    EXPECT_EQ(col("er_ss"), (std::vector<double>{3100, 3100, 3100}));
    EXPECT_EQ(col("er_medicare"), (std::vector<double>{725, 725, 725}));
    // The finished paychecks are as they were.
    EXPECT_DOUBLE_EQ(program_sum("ss_wages"), 50000);
    EXPECT_DOUBLE_EQ(program_sum("futa_wages"), 7000);
    EXPECT_DOUBLE_EQ(program_sum("suta_wages"), 9500);

    // Saving a quarter again unchanged names no paycheck: nothing they counted moved.
    EXPECT_TRUE(save_quarter_pay(2, 50000, 3100, 725).empty());
    // Removing a quarter does, and gives Q3 its full 50,000 back.
    EXPECT_EQ(prior::save(conn_, company_row(), ann, 2026, 1, std::nullopt), q4_paydays);
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{50000, 50000}));
}

TEST_F(PriorAfterProgram, PaychecksFiguredWithTheEarlierPayLeaveItAsItWasUntilItIsRaised) {
    // The earlier pay first, then the Q4 checks figured with it: 34,500 of room.
    for (int q = 1; q <= 3; ++q)
        EXPECT_TRUE(save_quarter_pay(q, 50000, 3100, 725).empty());
    const std::vector<double> figured{10000, 10000, 10000, 4500, 0};
    for (std::size_t i = 0; i < q4_paydays.size(); ++i)
        paycheck(q4_paydays[i], figured[i], 0, 0);

    // Refiguring the year changes nothing the checks were figured with.
    prior::refigure_company(conn_, company_row());
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{50000, 50000, 50000}));
    EXPECT_EQ(col("futa_wages"), (std::vector<double>{7000, 0, 0}));
    EXPECT_EQ(col("futa"), (std::vector<double>{42, 0, 0}));
    EXPECT_EQ(col("suta_wages"), (std::vector<double>{9500, 0, 0}));
    EXPECT_EQ(col("suta"), (std::vector<double>{256.5, 0, 0}));

    // Q1 raised to 90,000 afterwards: Q3 keeps 10,000 of its 50,000, the year 184,500.
    EXPECT_EQ(save_quarter_pay(1, 90000, 5580, 1305), q4_paydays);
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{90000, 50000, 10000}));
    EXPECT_DOUBLE_EQ(prior::rows(conn_, ann, 2026)[2].real("ss_subject"), 50000);
    EXPECT_DOUBLE_EQ(year_figure("ss_wages"), 184500);
    EXPECT_DOUBLE_EQ(program_sum("ss_wages"), 34500);
    // Lowered back, Q3 has its 50,000 again.
    EXPECT_EQ(save_quarter_pay(1, 50000, 3100, 725), q4_paydays);
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{50000, 50000, 50000}));
}

TEST_F(PriorAfterProgram, OnlyPaychecksOnOrAfterTheSavedRowsAreNamed) {
    // Paid in this program from May; the old system's pay of Q1 and then a Q3 row dated after a
    // program payday.
    paycheck("2026-05-15", 1000, 3000, 1000);
    paycheck("2026-08-14", 1000, 3000, 1000);
    EXPECT_EQ(save_quarter_pay(1, 5000, 310, 72.5),
              (std::vector<std::string>{"2026-05-15", "2026-08-14"}));
    prior::Period late;
    late.amounts = {{"gross", 2000}};
    late.through_date = "2026-07-31";
    EXPECT_EQ(prior::save(conn_, company_row(), ann, 2026, 3, late),
              (std::vector<std::string>{"2026-08-14"}));
    // A year by month names the paychecks from its first month's through date.
    std::map<int, prior::Period> months;
    months[6] = late;
    months[6].through_date = "2026-06-30";
    EXPECT_EQ(prior::save_months(conn_, company_row(), ann, 2026, months),
              (std::vector<std::string>{"2026-08-14"}));
    // The paychecks used 6,000 of the FUTA base: June's 2,000 has 1,000 of room.
    EXPECT_EQ(col("futa_wages"), (std::vector<double>{1000}));
    EXPECT_EQ(col("futa"), (std::vector<double>{6}));
}

// Finalize pays what its lines hold once it has claimed the payroll: earlier pay saved while it
// runs could count neither that paycheck nor be counted by it, so the save is refused until
// Finalize's last step has made the payroll final, and then takes what it left.
TEST_F(PriorAfterProgram, ASaveWaitsForAPayrollBeingFinalizedThenCountsIt) {
    const auto paid = run(co, "2026-05-01", "2026-05-14", "2026-05-15", "finalizing");
    exec("INSERT INTO pay_lines (run_id, employee_id, gross, ss_wages) VALUES (?, ?, 184000, "
         "184000)",
         {paid, ann});
    try {
        save_quarter_pay(1, 1000, 62, 14.5);
        ADD_FAILURE() << "saved while the payroll was being finalized";
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "A payroll paying this employee in 2026 is being finalized. Save "
                               "the pay before Tallyworth again once it is finished.");
    }
    EXPECT_TRUE(prior::rows(conn_, ann, 2026).empty());

    // Finalize's last step on another connection holds the write lock while the save asks for
    // it: the save goes on only after the commit, and sees the payroll final.
    std::vector<std::string> later;
    while_finalize_commits(paid,
                           [&] { EXPECT_NO_THROW(later = save_quarter_pay(1, 1000, 62, 14.5)); });
    EXPECT_EQ(later, (std::vector<std::string>{"2026-05-15"}));
    EXPECT_EQ(col("ss_wages"), (std::vector<double>{500}));
    EXPECT_DOUBLE_EQ(year_figure("ss_wages"), 184500);
}

// ---- The same person at two companies of one EIN ------------------------------------------------

class PriorOneEin : public Prior {
protected:
    std::int64_t co2 = 0, ann2 = 0;
    void SetUp() override {
        Prior::SetUp();
        co2 = company();
        exec("UPDATE companies SET ein='38-1234567'");
        ann2 = employee(co2, "Ann", "Baker");
        exec("UPDATE employees SET ssn='123-45-6789'");
    }
    tw::db::Row row_of(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {id});
    }
    void save_pay(std::int64_t company_id, std::int64_t emp, int q, double wages) {
        prior::Period p;
        // Withheld at 6.2% and 1.45% of the whole wages, as the old program did.
        p.amounts = {{"gross", wages}, {"ss", wages * 0.062}, {"medicare", wages * 0.0145}};
        p.through_date = "2026-0" + std::to_string(3 * q) + "-15";
        prior::save(conn_, row_of(company_id), emp, 2026, q, p);
    }
    // One figure of the person's rows at both companies: {first company's, second's}.
    std::pair<double, double> both(const char* field) {
        auto sum = [&](std::int64_t emp) {
            return tw::money::r2(conn_
                                     .query_one(std::string("SELECT COALESCE(SUM(") + field +
                                                    "),0) AS v FROM prior_wages WHERE "
                                                    "employee_id=?",
                                                {emp})
                                     ->real("v"));
        };
        return {sum(ann), sum(ann2)};
    }
};

TEST_F(PriorOneEin, EarlierPayAtBothCompaniesSharesOneSetOfWageBases) {
    // 184,500 paid in Q1 at the first company and 180,000 in Q2 at the second: 364,500 of
    // social security wages without a shared base. The Q2 pay starts above the 2026 base, so
    // it holds none; FUTA (7,000) and UIA (9,000) are taken by the Q1 pay alone.
    save_pay(co, ann, 1, 184500);
    save_pay(co2, ann2, 2, 180000);
    EXPECT_EQ(both("ss_wages"), std::make_pair(184500.0, 0.0));
    EXPECT_EQ(both("futa_wages"), std::make_pair(7000.0, 0.0));
    EXPECT_EQ(both("suta_wages"), std::make_pair(9000.0, 0.0));
    EXPECT_EQ(both("ss_subject").second, 180000.0);
}

TEST_F(PriorOneEin, AnEarlierQuarterSavedLaterTakesTheBaseFromTheOtherCompanysRows) {
    // The second company's Q2 pay is saved first and takes 100,000 of the base; the first
    // company's Q1 pay of 150,000, saved after, was paid first: it takes 150,000 and leaves
    // 34,500 (184,500 - 150,000) to the Q2 pay, and FUTA and UIA move to Q1 with it.
    save_pay(co2, ann2, 2, 100000);
    EXPECT_EQ(both("ss_wages"), std::make_pair(0.0, 100000.0));
    save_pay(co, ann, 1, 150000);
    EXPECT_EQ(both("ss_wages"), std::make_pair(150000.0, 34500.0));
    EXPECT_EQ(both("futa_wages"), std::make_pair(7000.0, 0.0));
    EXPECT_EQ(both("suta_wages"), std::make_pair(9000.0, 0.0));
    // Removing the Q1 pay gives the Q2 pay its whole wages back.
    prior::save(conn_, row_of(co), ann, 2026, 1, std::nullopt);
    EXPECT_EQ(both("ss_wages"), std::make_pair(0.0, 100000.0));
    EXPECT_EQ(both("futa_wages"), std::make_pair(0.0, 7000.0));
}

TEST_F(PriorOneEin, AnotherPersonOrAnotherEinKeepsItsOwnBases) {
    // The second company under another EIN: two employers, two bases.
    exec("UPDATE companies SET ein='38-7654321' WHERE id=?", {co2});
    save_pay(co, ann, 1, 184500);
    save_pay(co2, ann2, 2, 180000);
    EXPECT_EQ(both("ss_wages"), std::make_pair(184500.0, 180000.0));
    // One EIN but another SSN: two people.
    exec("UPDATE companies SET ein='38-1234567' WHERE id=?", {co2});
    exec("UPDATE employees SET ssn='987-65-4321' WHERE id=?", {ann2});
    save_pay(co2, ann2, 2, 180000);
    EXPECT_EQ(both("ss_wages"), std::make_pair(184500.0, 180000.0));
}

// ---- The recap of a year with old-program checks -----------------------------------------------

class PriorRecap : public old_checks::OldChecksDb {};

TEST_F(PriorRecap, SocialSecurityOfAPastYearFillsInPayDateOrder) {
    // No 2024 table: the base is 2024's own, 168,600.
    pay_before(ann, 2024, 1, "2024-03-31", 100000);
    const auto a = old_check(old_run("2024-04-12"), ann, 60000);
    const auto b = old_check(old_run("2024-05-10"), ann, 10000);
    const auto c = old_check(old_run("2024-06-07"), ann, 5000);
    recap(ann, 2024);
    EXPECT_DOUBLE_EQ(figure("prior_wages", 1, "ss_wages"), 100000);
    EXPECT_DOUBLE_EQ(figure("prior_wages", 1, "ss_subject"), 100000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "ss_wages"), 60000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "ss_wages"), 8600);
    EXPECT_DOUBLE_EQ(figure("pay_lines", c, "ss_wages"), 0);
    // Running it again gives the same figures: the amounts before the cap are kept aside.
    recap(ann, 2024);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "ss_wages"), 8600);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "ss_wages"), 60000);
}

TEST_F(PriorRecap, TheOrderIsByDateThenPayBeforeThisProgramThenRowId) {
    // Entered first but paid later: the quarter-2 row gets what the quarter-1 check leaves.
    const auto row2 = pay_before(ann, 2024, 2, "2024-06-30", 100000);
    const auto q1 = old_check(old_run("2024-02-09"), ann, 90000);
    // On the same day, the pay-before row counts before the check.
    const auto row3 = pay_before(bo, 2024, 2, "2024-06-30", 160000);
    const auto same_day = old_check(old_run("2024-06-30"), bo, 10000);
    // A row without a through date counts on its quarter's last day: after a June 29 check.
    const auto carl = employee(co, "Carl", "Diaz");
    const auto undated = pay_before(carl, 2024, 2, "", 160000);
    const auto june29 = old_check(old_run("2024-06-29"), carl, 10000);
    recap(ann, 2024);
    recap(bo, 2024);
    recap(carl, 2024);
    EXPECT_DOUBLE_EQ(figure("pay_lines", q1, "ss_wages"), 90000);
    EXPECT_DOUBLE_EQ(figure("prior_wages", row2, "ss_wages"), 78600);
    EXPECT_DOUBLE_EQ(figure("prior_wages", row3, "ss_wages"), 160000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", june29, "ss_wages"), 10000);
    EXPECT_DOUBLE_EQ(figure("prior_wages", undated, "ss_wages"), 158600);
    EXPECT_DOUBLE_EQ(figure("pay_lines", same_day, "ss_wages"), 8600);
}

TEST_F(PriorRecap, FutaAndUiaStopAtTheirWageBases) {
    struct Case {
        const char* mode;
        int non_profit; // the 501(c)(3) box
        double futa_subject[3], futa_wages[3], futa[3], uia_wages[3], uia[3];
    } cases[] = {
        // Built-in figures: FUTA 7,000 at 0.6%; UIA 9,000 (qualified) at the default 2.7%.
        {"qualified",
         0,
         {5000, 5000, 5000},
         {5000, 2000, 0},
         {30, 12, 0},
         {5000, 4000, 0},
         {135, 108, 0}},
        {"delinquent",
         0,
         {5000, 5000, 5000},
         {5000, 2000, 0},
         {30, 12, 0},
         {5000, 4500, 0},
         {135, 121.5, 0}},
        // A 501(c)(3) organisation owes no FUTA; UIA goes on as usual.
        {"qualified", 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {5000, 4000, 0}, {135, 108, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.mode) + (k.non_profit ? " 501(c)(3)" : ""));
        exec("UPDATE companies SET suta_wage_base_mode=?, org_501c3=? WHERE id=?",
             {std::string(k.mode), std::int64_t{k.non_profit}, co});
        exec("DELETE FROM pay_lines");
        const std::int64_t ids[] = {old_check(old_run("2025-01-10"), ann, 5000),
                                    old_check(old_run("2025-02-07"), ann, 5000),
                                    old_check(old_run("2025-03-07"), ann, 5000)};
        recap(ann, 2025);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "futa_subject"), k.futa_subject[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "futa_wages"), k.futa_wages[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "futa"), k.futa[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "suta_wages"), k.uia_wages[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "suta"), k.uia[i]) << i;
        }
    }
}

TEST_F(PriorRecap, TurningOffTheNonProfitBoxBringsFutaBack) {
    exec("UPDATE companies SET org_501c3=1 WHERE id=?", {co});
    const auto a = old_check(old_run("2025-01-10"), ann, 5000);
    const auto b = old_check(old_run("2025-02-07"), ann, 5000);
    recap(ann, 2025);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa_subject"), 0);
    exec("UPDATE companies SET org_501c3=0 WHERE id=?", {co});
    recap(ann, 2025);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "futa_subject"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa_subject"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa_wages"), 2000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa"), 12);
}

TEST_F(PriorRecap, AdditionalMedicareWagesOnlyWhereItWasWithheld) {
    // Threshold 200,000 (built-in); 195,000 of Medicare wages paid before this program.
    pay_before(ann, 2025, 1, "2025-03-31", 195000);
    const auto a = old_check(old_run("2025-04-11"), ann, 10000, {{"addl_medicare", 45.0}});
    const auto b = old_check(old_run("2025-04-25"), ann, 10000, {{"addl_medicare", 0.0}});
    const auto c = old_check(old_run("2025-05-09"), ann, 10000, {{"addl_medicare", 90.0}});
    recap(ann, 2025);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "addl_med_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "addl_med_wages"), 0);
    EXPECT_DOUBLE_EQ(figure("pay_lines", c, "addl_med_wages"), 10000);
}

TEST_F(PriorRecap, PayrollsOfThisProgramCountFirstAndAreNeverChanged) {
    // 2025: social security base 176,100, FUTA 7,000, the qualified UIA base 9,000.
    const auto own = run(co, "2025-01-01", "2025-01-14", "2025-01-17");
    const auto own_line = insert("pay_lines", {{"run_id", own},
                                               {"employee_id", ann},
                                               {"ss_wages", 175000.0},
                                               {"futa_subject", 5000.0},
                                               {"futa_wages", 5000.0},
                                               {"suta_subject", 5000.0},
                                               {"suta_wages", 1234.0}});
    const auto old = old_check(old_run("2025-02-07"), ann, 5000);
    recap(ann, 2025);
    // The old check takes what the finished paycheck left under each base.
    EXPECT_DOUBLE_EQ(figure("pay_lines", old, "ss_wages"), 1100);
    EXPECT_DOUBLE_EQ(figure("pay_lines", old, "futa_wages"), 2000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", old, "suta_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", own_line, "ss_wages"), 175000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", own_line, "futa_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", own_line, "suta_wages"), 1234);
}

} // namespace
