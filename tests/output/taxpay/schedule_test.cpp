// The deposit schedule and the year's obligations read each finished payroll's sums once and keep
// them: every change to the payrolls behind them (a payroll voided, added, its lines figured
// again, an old-program check refigured in place) must show in the next answer. Figures worked
// by hand from the calendar of 2026.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <tuple>
#include <vector>

#include "output/taxpay/taxpay.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

class KeptSums : public testing::TaxCompany {
protected:
    std::vector<Obligation> year(int y = 2026) {
        return obligations(conn_, company(), y, parse_date("2026-06-30"));
    }

    static std::vector<std::string> keys(const std::vector<Obligation>& list,
                                         const std::string& kind) {
        std::vector<std::string> out;
        for (const auto& o : list)
            if (o.kind == kind)
                out.push_back(o.period_key);
        return out;
    }

    static const Obligation& get(const std::vector<Obligation>& list, const std::string& kind,
                                 const std::string& key) {
        for (const auto& o : list)
            if (o.kind == kind && o.period_key == key)
                return o;
        throw std::out_of_range("no obligation " + kind + " " + key);
    }

    static testing::TaxLine fit(double v) {
        testing::TaxLine t;
        t.fit = v;
        return t;
    }

    void void_run(std::int64_t run) {
        conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {run});
        conn_.commit();
    }

    // Figures the payroll's lines again: the old ones go, one new line (a higher id) comes.
    void refigure(std::int64_t run, const testing::TaxLine& t) {
        conn_.execute("DELETE FROM pay_lines WHERE run_id=?", {run});
        add_line(run, t);
    }

    void add_line(std::int64_t run, const testing::TaxLine& t) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit, mi_tax, city_tax, "
                      "city_name) VALUES (?, (SELECT MIN(id) FROM employees WHERE company_id=?), "
                      "1000, ?, ?, ?, ?)",
                      {run, cid, t.fit, t.mi_tax, t.city_tax, t.city_name});
        conn_.commit();
    }
};

// The lookback period of 2026 is July 1, 2024 to June 30, 2025; the company said it paid nobody
// before the program, so every quarter of it is known.
TEST_F(KeptSums, AVoidedPayrollOfTheLookbackPeriodMakesTheYearMonthlyAgain) {
    set("paid_before_app", "no");
    pay("2024-08-07", fit(30000));
    const std::int64_t february = pay("2025-02-06", fit(25000));
    pay("2026-03-06", fit(1000));

    auto list = year();
    EXPECT_EQ(keys(list, "941"), std::vector<std::string>{"2026-03-06"});
    EXPECT_EQ(get(list, "941", "2026-03-06").due_date, "2026-03-11"); // Friday: next Wednesday
    ASSERT_TRUE(lookback_semiweekly(conn_, company(), 2026));
    EXPECT_DOUBLE_EQ(lookback_semiweekly(conn_, company(), 2026)->total, 55000.00);
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2026));

    void_run(february); // 30,000.00 left: not over 50,000
    list = year();
    EXPECT_EQ(keys(list, "941").size(), 12u);
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-03").amount, 1000.00);
    EXPECT_EQ(get(list, "941", "2026-03").due_date, "2026-04-15");
    EXPECT_FALSE(lookback_semiweekly(conn_, company(), 2026));
    EXPECT_FALSE(is_semiweekly_for_year(conn_, company(), 2026));
}

TEST_F(KeptSums, APayrollAddedToTheLookbackPeriodMakesTheYearSemiweekly) {
    set("paid_before_app", "no");
    pay("2024-08-07", fit(30000));
    pay("2026-03-06", fit(1000));
    EXPECT_DOUBLE_EQ(get(year(), "941", "2026-03").amount, 1000.00);
    EXPECT_TRUE(lookback_known(conn_, company(), 2026));

    pay("2025-05-08", fit(20000.01)); // 50,000.01 in all
    const auto list = year();
    EXPECT_EQ(keys(list, "941"), std::vector<std::string>{"2026-03-06"});
    EXPECT_DOUBLE_EQ(lookback_semiweekly(conn_, company(), 2026)->total, 50000.01);
}

TEST_F(KeptSums, APayrollWhoseLinesAreFiguredAgainOwesTheNewTaxes) {
    set("feature_city_tax", std::int64_t{1});
    testing::TaxLine t;
    t.fit = 1000;
    t.mi_tax = 200;
    t.city_tax = 50;
    t.city_name = "Detroit";
    const std::int64_t run = pay("2026-03-13", t);
    auto list = year();
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-03").amount, 1000.00);
    EXPECT_DOUBLE_EQ(get(list, "mi_wh", "2026-03").amount, 200.00);
    EXPECT_DOUBLE_EQ(get(list, "city", "2026-03-Detroit").amount, 50.00);

    t.fit = 1500;
    t.mi_tax = 300;
    t.city_tax = 75;
    refigure(run, t);
    list = year();
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-03").amount, 1500.00);
    EXPECT_DOUBLE_EQ(get(list, "mi_wh", "2026-03").amount, 300.00);
    EXPECT_DOUBLE_EQ(get(list, "city", "2026-03-Detroit").amount, 75.00);

    // A line more: the last line id moves.
    testing::TaxLine more;
    more.fit = 500.25;
    more.city_tax = 10;
    more.city_name = "Flint";
    add_line(run, more);
    list = year();
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-03").amount, 2000.25);
    EXPECT_DOUBLE_EQ(get(list, "city", "2026-03-Flint").amount, 10.00);
    EXPECT_EQ(keys(list, "city").size(), 2u);
}

TEST_F(KeptSums, AnOldProgramCheckRefiguredInPlaceIsReadAgain) {
    const std::int64_t run = pay("2026-03-13", fit(1000));
    conn_.execute("UPDATE payroll_runs SET run_type='imported' WHERE id=?", {run});
    conn_.commit();
    EXPECT_DOUBLE_EQ(get(year(), "941", "2026-03").amount, 1000.00);

    conn_.execute("UPDATE pay_lines SET fit=1234.56 WHERE run_id=?", {run}); // the same line id
    conn_.commit();
    EXPECT_DOUBLE_EQ(get(year(), "941", "2026-03").amount, 1234.56);
}

TEST_F(KeptSums, ASecondPayrollOfTheSameDayReachesTheNextDayRule) {
    pay("2026-03-13", fit(70000));
    EXPECT_EQ(keys(year(), "941").size(), 12u);

    pay("2026-03-13", fit(30000)); // 100,000.00 on the day
    const auto list = year();
    const Obligation& nd = get(list, "941", "2026-03-nd");
    EXPECT_DOUBLE_EQ(nd.amount, 100000.00);
    EXPECT_EQ(nd.due_date, "2026-03-16");
    ASSERT_EQ(next_day_triggers(conn_, company(), 2026).size(), 1u);
}

TEST_F(KeptSums, AVoidedPayrollLeavesThePreviousQuarterUnderTheReturnRule) {
    // Paying by check, a quarter after one under $2,500 may go with the return.
    set("taxpay_method_irs", "check");
    set("paid_before_app", "no");
    const std::int64_t big = pay("2026-01-09", fit(2500));
    pay("2026-04-10", fit(100));
    const auto before = obligations(conn_, company(), 2026, parse_date("2026-05-01"));
    EXPECT_DOUBLE_EQ(get(before, "941", "2026-04").amount, 100.00); // 2,500.00 is not under

    void_run(big);
    const auto after = obligations(conn_, company(), 2026, parse_date("2026-05-01"));
    EXPECT_DOUBLE_EQ(get(after, "941", "2026-Q2").amount, 100.00);
    EXPECT_TRUE(get(after, "941", "2026-Q2").pay_with_return);
}

// One schedule asked for two years answers as two asked apart, the next-day deposit of the year
// before carrying into the next.
TEST_F(KeptSums, OneScheduleForTwoYearsAnswersAsTwoApart) {
    pay("2025-03-14", fit(60000));
    pay("2025-03-14", fit(45000));
    pay("2025-11-07", fit(900));
    pay("2026-01-09", fit(800.10));
    pay("2026-04-10", fit(700));
    const db::Row c = company();
    Schedule schedule(conn_, c); // holds the company record, which must outlive it
    for (const int y : {2025, 2026}) {
        const auto shared = obligations(schedule, y, parse_date("2026-06-30"));
        const auto apart = obligations(conn_, c, y, parse_date("2026-06-30"));
        ASSERT_EQ(shared.size(), apart.size()) << y;
        for (std::size_t i = 0; i < shared.size(); ++i)
            EXPECT_EQ(
                std::tie(shared[i].kind, shared[i].period_key, shared[i].due_date,
                         shared[i].amount),
                std::tie(apart[i].kind, apart[i].period_key, apart[i].due_date, apart[i].amount))
                << y << " " << i;
    }
    EXPECT_TRUE(schedule.semiweekly(2026));
    EXPECT_EQ(
        get(obligations(schedule, 2026, parse_date("2026-06-30")), "941", "2026-01-09").due_date,
        "2026-01-14");
}

// A schedule reads the years its questions ask about, not the employer's whole history: asked
// year after year forward, or backward, it answers every question as one that read the whole
// ledger first. Two companies of one EIN, an old program's checks before the first payroll of
// this program, a lookback over $50,000 and next-day deposits in some years and not others.
TEST_F(KeptSums, ASchedulesYearsReadAsAskedAnswerAsTheWholeHistory) {
    const std::int64_t sister = add_company("38-1234567", "Sister");
    const std::int64_t old = pay("2021-02-05", fit(4000), sister);
    conn_.execute("UPDATE payroll_runs SET run_type='imported' WHERE id=?", {old});
    conn_.commit();
    pay("2021-09-10", fit(30000), sister);
    pay("2022-03-11", fit(45000));
    pay("2022-03-11", fit(60000), sister); // one payday over $100,000 between the two
    pay("2023-08-04", fit(20000));
    pay("2024-01-12", fit(35000));
    pay("2024-11-08", fit(101000));
    pay("2025-05-09", fit(900));
    pay("2026-01-09", fit(800.10));
    pay("2026-07-10", fit(700), sister);
    const db::Row c = company();
    Schedule whole(conn_, c, parse_date("2026-12-31"));
    whole.ledger();
    Schedule forward(conn_, c, parse_date("2026-12-31"));
    Schedule backward(conn_, c, parse_date("2026-12-31"));
    // Everything the schedule answers of a year, in one text.
    const auto answers = [](Schedule& s, int y) {
        std::string out = fmt::format("{} semiweekly {}", y, s.semiweekly(y));
        for (const Trigger& t : s.triggers(y))
            out += fmt::format(" trigger {} {:.2f} {}", t.payday, t.amount, t.since);
        if (const auto l = s.lookback_semiweekly(y))
            out += fmt::format(" lookback {:.2f} {} {}", l->total, l->start, l->end);
        out += fmt::format(" known {}", s.lookback_known(y));
        for (int q = 1; q <= 4; ++q) {
            const prior::Liability l = s.employer_quarter_liability(y, q);
            out += fmt::format(" q{} {:.2f} {}", q, l.amount, l.known);
        }
        for (const auto& [d, liab] :
             s.paydays_941(fmt::format("{}-01-01", y), fmt::format("{}-12-31", y)))
            out += fmt::format(" {} {:.2f}", d, liab);
        for (const Obligation& o : obligations(s, y, parse_date("2026-12-31")))
            out += fmt::format(" | {} {} {} {:.2f} {}", o.kind, o.period_key, o.due_date, o.amount,
                               o.status);
        return out;
    };
    std::vector<std::string> expected, asked_back;
    for (int y = 2021; y <= 2027; ++y) {
        expected.push_back(answers(whole, y));
        EXPECT_EQ(answers(forward, y), expected.back());
    }
    for (int y = 2027; y >= 2021; --y)
        asked_back.insert(asked_back.begin(), answers(backward, y));
    EXPECT_EQ(asked_back, expected);
    // The history holds what the comparison is about.
    EXPECT_NE(expected[1].find("trigger 2022-03-11"), std::string::npos) << expected[1];
    EXPECT_NE(expected[2].find("2023 semiweekly true"), std::string::npos) << expected[2];
    EXPECT_NE(expected[3].find("2024 semiweekly false trigger 2024-11-08"), std::string::npos)
        << expected[3];
    EXPECT_NE(expected[4].find("2025 semiweekly true"), std::string::npos) << expected[4];
    EXPECT_NE(expected[4].find("lookback 55000.00 2023-07-01 2024-06-30"), std::string::npos)
        << expected[4];
}

} // namespace
} // namespace tw::taxpay
