// Typed hours spread over workdays, the hours already in a workweek from earlier payrolls and
// imports, and the overtime of typed hours worked out by the company's workweek.
#include <gtest/gtest.h>

#include "../kept_weeks.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../engine/rows.hpp"
#include "support/statements.hpp"
#include "support/test_db.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tc = tw::timeclock;
using tw::dates::parse_date;

namespace {

std::map<std::string, double> by_day(const std::vector<std::pair<tw::dates::Date, double>>& s) {
    std::map<std::string, double> out;
    for (const auto& [d, h] : s)
        out[tw::dates::iso(d)] += h;
    return out;
}

// The week's reckoning as the earlier readers gave it: the hours of payrolls of periods ended
// before `before` (`typed` for those without clock rows, by payroll in `runs`) plus the sister
// companies' (`other`); `hours` is both.
struct PriorWeek {
    double hours = 0, typed = 0;
    std::vector<tc::PriorRun> runs;
    std::vector<tc::SiblingRun> other;
};
std::map<std::string, PriorWeek> prior_hours(tw::db::Connection& conn, const tw::db::Row& company,
                                             const tw::db::Row& emp, const std::string& before,
                                             const std::set<std::string>& weeks,
                                             std::int64_t exclude, const tc::SiblingFn& sibling) {
    tc::LedgerOf of;
    of.run_id = exclude;
    of.period_start = of.period_end = before;
    std::map<std::string, PriorWeek> out;
    for (const auto& [wk, l] : tc::week_ledger(conn, company, emp, weeks, of, sibling)) {
        PriorWeek p;
        for (const auto& r : l.runs)
            if (r.period == tc::PeriodOf::earlier && r.from != tc::HoursFrom::clock) {
                p.typed += r.hours;
                p.runs.push_back(r);
            }
        p.other = l.other;
        p.hours = p.typed + l.sister;
        if (p.hours != 0 || !p.runs.empty() || !p.other.empty())
            out[wk] = p;
    }
    return out;
}
// The clock hours of payrolls of periods ended before `before`, by workweek.
std::map<std::string, double> import_prior(tw::db::Connection& conn, const tw::db::Row& company,
                                           std::int64_t emp_id, const std::string& before,
                                           const std::set<std::string>& weeks) {
    tc::LedgerOf of;
    of.period_start = of.period_end = before;
    std::map<std::string, double> out;
    const auto emp = tw::db::Row(row(("{\"id\": " + std::to_string(emp_id) + "}").c_str()));
    for (const auto& [wk, l] : tc::week_ledger(conn, company, emp, weeks, of))
        for (const auto& r : l.runs)
            if (r.period == tc::PeriodOf::earlier && r.from == tc::HoursFrom::clock)
                out[wk] += r.hours;
    return out;
}

TEST(TypedSpread, EvenlyOverTheWorkdaysOfEachBlock) {
    const auto co = row(R"({"id": 1})");
    const auto d1 = parse_date("2024-01-01"), d7 = parse_date("2024-01-07");
    using M = std::map<std::string, double>;
    EXPECT_EQ(by_day(tc::typed_spread(co, row(R"({"id": 7})"), d1, d7, 40, 0, false)),
              (M{{"2024-01-01", 8},
                 {"2024-01-02", 8},
                 {"2024-01-03", 8},
                 {"2024-01-04", 8},
                 {"2024-01-05", 8}}));
    EXPECT_EQ(
        by_day(tc::typed_spread(co, row(R"({"id": 7, "work_days": "5,6"})"), d1, d7, 40, 0, false)),
        (M{{"2024-01-06", 20}, {"2024-01-07", 20}}));
    auto three =
        tc::typed_spread(co, row(R"({"id": 7, "work_days": "0,1,2"})"), d1, d7, 10, 0, false);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].second, 3.3333333333333335); // unrounded
    // biweekly: week 1 over the first seven days, week 2 over the rest
    EXPECT_EQ(by_day(tc::typed_spread(co, row(R"({"id": 7})"), d1, parse_date("2024-01-14"), 45, 0,
                                      true)),
              (M{{"2024-01-01", 9},
                 {"2024-01-02", 9},
                 {"2024-01-03", 9},
                 {"2024-01-04", 9},
                 {"2024-01-05", 9}}));
    EXPECT_EQ(tc::typed_spread(co, row(R"({"id": 7})"), d1, parse_date("2024-01-05"), 10, 30, true)
                  .size(),
              5u); // a short period spreads week 1 only
    for (double h : {0.0, -5.0})
        EXPECT_TRUE(tc::typed_spread(co, row(R"({"id": 7})"), d1, d7, h, h, true).empty());
    // a block with no workday in it: all its days
    std::vector<tc::TypedBlock> weekend = {{parse_date("2024-01-06"), d7, 10}};
    EXPECT_EQ(by_day(tc::typed_spread(co, row(R"({"id": 7})"), d1, d7, 0, 0, false, weekend)),
              (M{{"2024-01-06", 5}, {"2024-01-07", 5}}));
}

TEST(OtherText, HoursByCompanyAndPayDate) {
    EXPECT_EQ(tc::other_text({{"Company B", "2026-11-20", 2.5, 18.0},
                              {"Company B", "2026-11-20", 3.25, 18.0},
                              {"Company A", "2026-11-13", 4.0, 16.0},
                              {"Company A", "2026-11-06", 1.0, 16.0}}),
              "including 1.00 hours on Company A's payroll paid 2026-11-06; 4.00 hours on Company "
              "A's payroll paid 2026-11-13; 5.75 hours on Company B's payroll paid 2026-11-20 "
              "(same EIN, so the same employer)");
}

class EarlierHours : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, pay_frequency, workweek_start_day) "
                      "VALUES (1, 'Diner', 'weekly', ?)",
                      {std::int64_t(day)});
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
        conn_.commit();
    }
    void payroll(std::int64_t id, const char* ps, const char* pe, const char* status, double wk1) {
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status) VALUES (?, 1, ?, ?, ?, ?)",
                      {id, ps, pe, pe, status});
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, 7, ?)",
                      {id, wk1});
        conn_.commit();
        kept_weeks::keep_weeks(conn_);
    }
    void clock_row(std::int64_t import_id, std::int64_t run_id, const char* ps, const char* pe,
                   const char* date, double hours) {
        conn_.execute("INSERT OR IGNORE INTO time_imports (id, company_id, run_id, period_start, "
                      "period_end, status) VALUES (?, 1, ?, ?, ?, 'applied')",
                      {import_id, run_id, ps, pe});
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours) "
                      "VALUES (?, 7, ?, ?)",
                      {import_id, date, hours});
        conn_.commit();
        kept_weeks::keep_weeks(conn_);
    }
    tw::db::Row company() {
        return row((R"({"id": 1, "pay_frequency": "weekly", "workweek_start_day": )" +
                    std::to_string(day) + "}")
                       .c_str());
    }
    int day = 2; // workweeks from Wednesday
    tw::db::Row emp = row(R"({"id": 7})");
};

TEST_F(EarlierHours, TypedHoursOfEarlierPayrollsInTheWantedWeeks) {
    payroll(5, "2026-03-01", "2026-03-07", "final", 40);
    auto prior =
        prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04", "2026-03-11"}, 0, {});
    ASSERT_EQ(prior.size(), 1u);
    const auto& w = prior.at("2026-03-04"); // 4, 5 and 6 March; 2 and 3 March are a week earlier
    EXPECT_EQ(w.hours, 24.0);
    EXPECT_EQ(w.typed, 24.0);
    ASSERT_EQ(w.runs.size(), 1u);
    EXPECT_EQ(w.runs[0].run_id, 5);
    EXPECT_EQ(w.runs[0].pay_date, "2026-03-07");
    EXPECT_EQ(w.runs[0].hours, 24.0);
    // a payroll ending on `before`, or the one left out, is not counted
    EXPECT_TRUE(prior_hours(conn_, company(), emp, "2026-03-07", {"2026-03-04"}, 0, {}).empty());
    EXPECT_TRUE(prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04"}, 5, {}).empty());
    EXPECT_TRUE(prior_hours(conn_, company(), emp, "2026-03-08", {}, 0, {}).empty());
    // with a time clock row the payroll's typed hours add nothing here
    clock_row(3, 5, "2026-03-01", "2026-03-07", "2026-03-05", 6.0);
    EXPECT_TRUE(prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04"}, 0, {}).empty());
    // ...but the import's hours count from the import
    auto imports = import_prior(conn_, company(), 7, "2026-03-08", {"2026-03-04"});
    EXPECT_EQ(imports, (std::map<std::string, double>{{"2026-03-04", 6.0}}));
    EXPECT_TRUE(import_prior(conn_, company(), 7, "2026-03-05", {"2026-03-04"}).empty());
}

TEST_F(EarlierHours, AVoidPayrollAddsNothingAndSisterHoursAddToTheWeek) {
    payroll(5, "2026-03-01", "2026-03-07", "void", 40);
    tc::SiblingFn sister = [](const tw::db::Row&, const std::set<std::string>& weeks) {
        tc::SiblingHours out;
        if (weeks.count("2026-03-04"))
            out["2026-03-04"] = {3.5, 70.0, {{"Cafe", "2026-03-13", 3.5, 20.0}}};
        return out;
    };
    auto prior = prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04"}, 0, sister);
    ASSERT_EQ(prior.size(), 1u);
    EXPECT_EQ(prior.at("2026-03-04").hours, 3.5);
    EXPECT_EQ(prior.at("2026-03-04").typed, 0.0);
    EXPECT_TRUE(prior.at("2026-03-04").runs.empty());
    ASSERT_EQ(prior.at("2026-03-04").other.size(), 1u);
}

TEST_F(EarlierHours, TypedOvertimeCountsEarlierHoursFirst) {
    day = 6; // workweeks from Sunday, pay weeks from Wednesday
    conn_.execute("UPDATE companies SET workweek_start_day=6");
    conn_.commit();
    // 37.5 hours over Wednesday 2/25 to Tuesday 3/3: 15 of them in the workweek of Sunday 3/1
    payroll(5, "2026-02-25", "2026-03-03", "final", 37.5);
    const auto run = row(R"({"id": 6, "period_start": "2026-03-04", "period_end": "2026-03-10"})");
    auto ot = tc::typed_workweek_ot(conn_, company(), run, emp, {50}, 40.0);
    ASSERT_TRUE(ot);
    EXPECT_EQ(ot->ot, 5.0);
    ASSERT_EQ(ot->weeks.size(), 2u);
    EXPECT_EQ(ot->weeks[0].week, "2026-03-01");
    EXPECT_EQ(ot->weeks[0].prior, 15.0);
    EXPECT_EQ(ot->weeks[0].hours, 30.0);
    EXPECT_EQ(ot->weeks[0].ot, 5.0);
    ASSERT_EQ(ot->weeks[0].runs.size(), 1u);
    EXPECT_EQ(ot->weeks[1].week, "2026-03-08");
    EXPECT_EQ(ot->weeks[1].prior, 0.0);
    EXPECT_EQ(ot->weeks[1].hours, 20.0);
    EXPECT_EQ(ot->warning,
              "Overtime 5.00 hours, worked out by workweek (week starting Sunday): the hours were "
              "typed without daily detail, so each week's hours were spread evenly over the "
              "employee's workdays, and 15.00 hours that another payroll paid in the same workweek "
              "were counted with them: this payroll pays the overtime the week still owes. Check "
              "it (estimated).");
    EXPECT_EQ(ot->piece_prior, std::vector<double>{0.0}); // the week reached last had none

    // earlier hours already past the threshold: all of the week's hours are overtime (a draft
    // holds no hours until it is finished)
    payroll(4, "2026-02-25", "2026-03-03", "final", 112.5); // 45 more in the week of 3/1
    ot = tc::typed_workweek_ot(conn_, company(), run, emp, {50}, 40.0);
    ASSERT_TRUE(ot);
    EXPECT_EQ(ot->weeks[0].prior, 60.0);
    EXPECT_EQ(ot->weeks[0].ot, 30.0);
    EXPECT_EQ(ot->ot, 30.0);

    // a pay week that is the workweek with nothing earlier in it: none
    const auto aligned =
        row(R"({"id": 6, "period_start": "2026-03-15", "period_end": "2026-03-21"})");
    EXPECT_FALSE(tc::typed_workweek_ot(conn_, company(), aligned, emp, {50}, 40.0));
    EXPECT_FALSE(tc::typed_workweek_ot(conn_, company(), run, emp, {0}, 40.0));
}

// A weekly company with workweeks from Wednesday: the payroll of 3/9-3/15 was finished first with
// 45 hours typed, 9 a day Monday to Friday, 18 of them on Monday 3/9 and Tuesday 3/10, in the
// workweek of Wednesday 3/4. The payroll of 3/2-3/8 comes after it with a clock file: 9 + 9 on
// 3/2 and 3/3 (the workweek of 2/25), then 8 + 8 + 8 + 5.5 = 29.5 on 3/4-3/7. The workweek of
// 3/4 holds 29.5 + 18 = 47.5 hours, 7.5 of them overtime, and the later payroll paid its 18 at
// straight time, so the earlier one pays the 7.5: at 16.00, 47.5 x 16.00 = 760.00 plus 7.5 x
// 8.00 = 60.00 of premium, 820.00.
TEST_F(EarlierHours, AFinishedPayrollOfALaterPeriodCountsInTheWorkweekItShares) {
    payroll(5, "2026-03-09", "2026-03-15", "final", 45);
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, detail) VALUES (5, 7, '{}')");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status) VALUES (4, 1, '2026-03-02', '2026-03-08', '2026-03-13', 'draft')");
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    for (const auto& [date, hours] :
         std::vector<std::pair<const char*, double>>{{"2026-03-02", 9},
                                                     {"2026-03-03", 9},
                                                     {"2026-03-04", 8},
                                                     {"2026-03-05", 8},
                                                     {"2026-03-06", 8},
                                                     {"2026-03-07", 5.5}})
        clock_row(3, 4, "2026-03-02", "2026-03-08", date, hours);
    const auto imp =
        row(R"({"id": 3, "run_id": 4, "period_start": "2026-03-02", "period_end": "2026-03-08"})");
    const auto week_of = [&](const char* start) {
        const auto all = tc::workweeks(conn_, company(), imp);
        for (const auto& w : all.by_emp.at(0).second)
            if (w.start == start)
                return w;
        ADD_FAILURE() << start;
        return tc::ImportWeek{};
    };
    EXPECT_EQ(week_of("2026-02-25").hours, 18.0);
    EXPECT_EQ(week_of("2026-02-25").ot, 0.0);
    auto shared = week_of("2026-03-04");
    EXPECT_EQ(shared.hours, 29.5);
    EXPECT_EQ(shared.later, 18.0);
    EXPECT_EQ(shared.prior, 18.0);
    EXPECT_EQ(shared.total, 47.5);
    EXPECT_EQ(shared.ot, 7.5);
    ASSERT_EQ(shared.runs.size(), 1u);
    EXPECT_EQ(shared.runs[0].pay_date, "2026-03-15");
    EXPECT_EQ(shared.runs[0].period, tc::PeriodOf::later);
    const auto split = tc::run_workweeks(conn_, company(), 4);
    ASSERT_TRUE(split);
    double ot = 0;
    for (const auto& w : split->by_emp.at(7))
        ot += w.ot;
    EXPECT_EQ(ot, 7.5);

    // The same hours typed on the earlier payroll: 47.5 over Monday to Friday 3/2-3/6, 9.5 a
    // day, 28.5 of them on 3/4-3/6; with the later 18 the workweek holds 46.5, 6.5 overtime.
    const auto run = row(R"({"id": 4, "period_start": "2026-03-02", "period_end": "2026-03-08"})");
    auto typed = tc::typed_workweek_ot(conn_, company(), run, emp, {47.5}, 40.0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->ot, 6.5);
    EXPECT_NE(typed->warning.find(", and 18.00 hours that another payroll paid in the same "
                                  "workweek were counted with them: this payroll pays the "
                                  "overtime the week still owes."),
              std::string::npos)
        << typed->warning;

    // Had the later payroll already counted these hours first and paid the 7.5 itself, this
    // payroll pays none of it again.
    conn_.execute("UPDATE pay_lines SET detail=? WHERE run_id=5",
                  {std::string(R"({"typed_ot": {"weeks": [{"week": "2026-03-04", "prior": 29.5, )"
                               R"("hours": 18, "ot": 7.5}, {"week": "2026-03-11", "ot": 0}]}})")});
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    shared = week_of("2026-03-04");
    EXPECT_EQ(shared.total, 47.5);
    EXPECT_EQ(shared.ot, 0.0);
    // A payroll of a later period still a draft counts this one's hours itself when figured.
    conn_.execute("UPDATE payroll_runs SET status='draft' WHERE id=5");
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    EXPECT_EQ(week_of("2026-03-04").later, 0.0);
    EXPECT_EQ(week_of("2026-03-04").ot, 0.0);
}

// An earlier payroll's typed hours give way only to the employee's own live clock rows dated in
// its period: anyone else's row, a row left out, one dated outside the period or an import not
// applied leaves the typed hours counted.
TEST_F(EarlierHours, OnlyTheEmployeesOwnClockRowsInThePeriodReplaceTypedHours) {
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                  "VALUES (8, 1, 'Bo', 'Ray')");
    payroll(5, "2026-03-01", "2026-03-07", "final", 40);
    struct Case {
        const char* what;
        std::int64_t employee;
        const char* date;
        int excluded;
        const char* status;
        double typed; // hours of the workweek of 03-04 still typed
    };
    const std::vector<Case> cases = {
        {"another employee's row", 8, "2026-03-05", 0, "applied", 24},
        {"a row left out", 7, "2026-03-05", 1, "applied", 24},
        {"a row dated after the period", 7, "2026-03-08", 0, "applied", 24},
        {"an import not applied", 7, "2026-03-05", 0, "mapping", 24},
        {"the employee's own row", 7, "2026-03-05", 0, "applied", 0},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM time_entries");
        conn_.execute("DELETE FROM time_imports");
        conn_.execute("INSERT INTO time_imports (id, company_id, run_id, period_start, "
                      "period_end, status) VALUES (3, 1, 5, '2026-03-01', '2026-03-07', ?)",
                      {c.status});
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours, "
                      "excluded) VALUES (3, ?, ?, 6, ?)",
                      {c.employee, c.date, std::int64_t(c.excluded)});
        conn_.commit();
        kept_weeks::keep_weeks(conn_);
        const auto prior = prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04"}, 0, {});
        const auto found = prior.find("2026-03-04");
        EXPECT_EQ(found == prior.end() ? 0.0 : found->second.typed, c.typed) << c.what;
    }
}

// The overtime of typed hours reads the earlier payrolls and imports of the employee through
// the indexes, never a whole table of time entries or payrolls.
TEST_F(EarlierHours, TypedOvertimeReadsThroughTheIndexes) {
    day = 6;
    conn_.execute("UPDATE companies SET workweek_start_day=6");
    payroll(5, "2026-02-25", "2026-03-03", "final", 37.5);
    clock_row(3, 4, "2026-02-18", "2026-02-24", "2026-02-20", 6.0);
    const auto run = row(R"({"id": 6, "period_start": "2026-03-04", "period_end": "2026-03-10"})");
    std::optional<tc::TypedOt> ot;
    const auto ran = tw::testing::statements_run(
        conn_, [&] { ot = tc::typed_workweek_ot(conn_, company(), run, emp, {50}, 40.0); });
    ASSERT_TRUE(ot);
    EXPECT_EQ(ot->ot, 5.0);
    EXPECT_EQ(ran.size(), 2u) << "the finished payrolls of the weeks, with whether clock rows "
                                 "count them (none here), and the open corrections' hours";
    EXPECT_EQ(tw::testing::table_scans(conn_, ran, {"companies"}), std::vector<std::string>{});
}

// The days a finished payroll already paid, asked for one period of a company, are read through
// the company's weeks in the index: never every week stored of every year.
TEST_F(EarlierHours, TheDaysPaidOfAPeriodReadThroughTheCompanysWeeks) {
    const auto ran = tw::testing::statements_run(conn_, [&] {
        tc::days_paid(conn_, company().integer("id"), 6, tw::dates::parse_date("2026-03-04"),
                      tw::dates::parse_date("2026-03-10"));
    });
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(tw::testing::table_scans(conn_, ran, {}), std::vector<std::string>{});
    // Led by the company's weeks, not by each finished payroll's weeks of every year.
    const std::string plan = tw::testing::query_plan(conn_, ran.front());
    EXPECT_NE(plan.find("USING INDEX ix_week_pay_company"), std::string::npos) << plan;
    // One person's weeks are read through that person's own, not every person's of the company.
    const auto one = tw::testing::statements_run(conn_, [&] {
        tc::stored_weeks(conn_, company().integer("id"), emp.integer("id"), "2026-03-01",
                         "2026-03-31", 6);
    });
    ASSERT_EQ(one.size(), 1u);
    const std::string own = tw::testing::query_plan(conn_, one.front());
    EXPECT_NE(own.find("USING INDEX ix_week_pay_emp"), std::string::npos) << own;
}

// The week's reckoning counts every finished payroll of the week, whatever its period: one of
// the same period as the payroll figured too, and a draft or voided one not at all. Workweeks
// from Sunday, pay weeks from Wednesday: the payroll of 2/25-3/3 typed 37.5 hours, 15 of them on
// 3/2 and 3/3 in the week of 3/1; a second payroll of 3/4-3/10 (this one's own period) typed
// 20 over its five workdays, 4 a day, 12 of them (3/4-3/6) in the week of 3/1. This payroll's 50
// (10 a day) put 30 in the week of 3/1 and 20 in that of 3/8, which holds 28 and owes nothing.
//   only the earlier: 15 + 30 = 45, 5 overtime;
//   with the same period's finished 20: 15 + 12 + 30 = 57, 17 overtime;
//   that one a draft or voided: 45 again, 5.
TEST_F(EarlierHours, TheReckoningCountsEveryFinishedPayrollOfTheWeekAndNoDraft) {
    day = 6;
    conn_.execute("UPDATE companies SET workweek_start_day=6");
    conn_.commit();
    payroll(5, "2026-02-25", "2026-03-03", "final", 37.5);
    const auto run = row(R"({"id": 6, "period_start": "2026-03-04", "period_end": "2026-03-10"})");
    const auto ot = [&] {
        const auto got = tc::typed_workweek_ot(conn_, company(), run, emp, {50}, 40.0);
        return got ? got->ot : -1.0;
    };
    EXPECT_EQ(ot(), 5.0);
    payroll(4, "2026-03-04", "2026-03-10", "final", 20);
    EXPECT_EQ(ot(), 17.0);
    for (const char* status : {"draft", "void"}) {
        conn_.execute("UPDATE payroll_runs SET status=? WHERE id=4", {std::string(status)});
        conn_.commit();
        kept_weeks::keep_weeks(conn_);
        EXPECT_EQ(ot(), 5.0) << status;
    }
}

class ClockWeeks : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        // Detroit, workweeks from Sunday at midnight
        conn_.execute("INSERT INTO companies (id, name, pay_frequency, workweek_start_day) "
                      "VALUES (1, 'Diner', 'biweekly', 6)");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
        conn_.commit();
    }
    // An applied import of the payroll `run_id` for the period.
    void import(std::int64_t id, std::int64_t run_id, const char* ps, const char* pe,
                const char* status = "final") {
        conn_.execute("INSERT OR IGNORE INTO payroll_runs (id, company_id, period_start, "
                      "period_end, pay_date, status) VALUES (?, 1, ?, ?, ?, ?)",
                      {run_id, ps, pe, pe, status});
        // the employee's line of the payroll, which the clock rows paid
        if (!conn_.query_one("SELECT 1 FROM run_inputs WHERE run_id=? AND employee_id=7", {run_id}))
            conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, 7)", {run_id});
        conn_.execute("INSERT INTO time_imports (id, company_id, run_id, period_start, "
                      "period_end, status) VALUES (?, 1, ?, ?, ?, 'applied')",
                      {id, run_id, ps, pe});
        conn_.commit();
        kept_weeks::keep_weeks(conn_);
    }
    // A shift of the employee, its moments in UTC.
    std::int64_t shift(std::int64_t import_id, const char* date, const char* from, const char* to,
                       double hours) {
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, time_in, "
                      "time_out, hours, start_at, end_at) VALUES (?, 7, ?, ?, ?, ?, ?, ?)",
                      {import_id, date, std::string(from).substr(11, 5),
                       std::string(to).substr(11, 5), hours, from, to});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        kept_weeks::keep_weeks(conn_);
        return id;
    }
    tw::db::Row company = row(R"({"id": 1, "pay_frequency": "biweekly",
                                  "workweek_start_day": 6})");
};

TEST_F(ClockWeeks, ANightShiftAcrossTheWorkweekStartIsSplitByRealTime) {
    // Monday to Friday 2026-03-02..06, 08:00-17:00 EST (9 hours each), then Saturday 03-07
    // 22:00 EST to Sunday 06:00 EDT: 7 real hours over the spring-forward night, 2 of them
    // before the Sunday start. Week of 03-01: 45 + 2 = 47 hours, 7 over 40; week of 03-08: 5.
    import(3, 12, "2026-03-01", "2026-03-14", "draft");
    for (const char* d : {"02", "03", "04", "05", "06"}) {
        const std::string day = std::string("2026-03-") + d;
        shift(3, day.c_str(), (day + "T13:00:00+00:00").c_str(), (day + "T22:00:00+00:00").c_str(),
              9);
    }
    const auto night =
        shift(3, "2026-03-07", "2026-03-08T03:00:00+00:00", "2026-03-08T10:00:00+00:00", 7);
    const auto imp =
        row(R"({"id": 3, "run_id": 12, "period_start": "2026-03-01", "period_end": "2026-03-14"})");
    const auto w = tc::workweeks(conn_, company, imp);
    EXPECT_EQ(w.day, 6);
    EXPECT_EQ(w.time, "00:00");
    using Split = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(w.split.at(night), (Split{{"2026-03-01", 2.0}, {"2026-03-08", 5.0}}));
    EXPECT_EQ(w.split.size(), 1u);
    ASSERT_EQ(w.by_emp.size(), 1u);
    EXPECT_EQ(w.by_emp[0].first, 7);
    const auto& weeks = w.by_emp[0].second;
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[0].start, "2026-03-01");
    EXPECT_EQ(weeks[0].start_label, "Sun 2026-03-01");
    EXPECT_EQ(weeks[0].end_label, "Sat 2026-03-07");
    EXPECT_EQ(weeks[0].prior, 0.0);
    EXPECT_EQ(weeks[0].hours, 47.0);
    EXPECT_EQ(weeks[0].total, 47.0);
    EXPECT_EQ(weeks[0].ot, 7.0);
    EXPECT_FALSE(weeks[0].partial);
    EXPECT_EQ(weeks[0].pieces.size(), 6u);
    EXPECT_EQ(weeks[1].start, "2026-03-08");
    EXPECT_EQ(weeks[1].hours, 5.0);
    EXPECT_EQ(weeks[1].ot, 0.0);
    ASSERT_EQ(weeks[1].pieces.size(), 1u);
    EXPECT_EQ(tc::moment_text(weeks[1].pieces[0].start), "2026-03-08T05:00:00+00:00");

    // the payroll's split says the same
    auto run = tc::run_workweeks(conn_, company, 12);
    ASSERT_TRUE(run);
    const auto& rows = run->by_emp.at(7);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].hours, 47.0);
    EXPECT_EQ(rows[0].ot, 7.0);
    EXPECT_EQ(rows[1].hours, 5.0);
    EXPECT_EQ(rows[1].ot, 0.0);
}

TEST_F(ClockWeeks, HoursAfterTheWorkweekStartAreOvertimeOfTheirOwnWeek) {
    // 30 hours Monday to Wednesday 02-16..18, then Saturday 02-21 22:00 to Sunday 06:00 EST
    // (8 hours, 2 before the Sunday start), then 40 hours Monday to Thursday 02-23..26.
    // Week of 02-15: 30 + 2 = 32, no overtime; week of 02-22: 6 + 40 = 46, 6 over 40. Filed
    // whole under its Saturday work date, the night would leave the second week at 40.
    import(3, 12, "2026-02-15", "2026-02-28", "draft");
    for (const char* d : {"16", "17", "18", "23", "24", "25", "26"}) {
        const std::string day = std::string("2026-02-") + d;
        shift(3, day.c_str(), (day + "T13:00:00+00:00").c_str(), (day + "T23:00:00+00:00").c_str(),
              10);
    }
    shift(3, "2026-02-21", "2026-02-22T03:00:00+00:00", "2026-02-22T11:00:00+00:00", 8);
    auto run = tc::run_workweeks(conn_, company, 12);
    ASSERT_TRUE(run);
    const auto& rows = run->by_emp.at(7);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].start, "2026-02-15");
    EXPECT_EQ(rows[0].hours, 32.0);
    EXPECT_EQ(rows[0].ot, 0.0);
    EXPECT_EQ(rows[1].start, "2026-02-22");
    EXPECT_EQ(rows[1].hours, 46.0);
    EXPECT_EQ(rows[1].ot, 6.0);
}

TEST_F(ClockWeeks, TimeOnTwoClocksCountsOnceAndOtherImportsComeFirstOnlyWhenEarlier) {
    import(3, 12, "2026-03-08", "2026-03-21", "draft");
    import(4, 12, "2026-03-08", "2026-03-21", "draft");
    // the same 10-hour Monday on both clocks, and an afternoon on the second inside it
    shift(3, "2026-03-09", "2026-03-09T12:00:00+00:00", "2026-03-09T22:00:00+00:00", 10);
    shift(4, "2026-03-09", "2026-03-09T12:00:00+00:00", "2026-03-09T22:00:00+00:00", 10);
    shift(4, "2026-03-09", "2026-03-09T17:00:00+00:00", "2026-03-09T21:00:00+00:00", 4);
    // on the second clock only: Tuesday 06:00-16:00 EDT, the first clock 10:00-18:00 EDT
    shift(4, "2026-03-10", "2026-03-10T10:00:00+00:00", "2026-03-10T20:00:00+00:00", 10);
    shift(3, "2026-03-10", "2026-03-10T14:00:00+00:00", "2026-03-10T22:00:00+00:00", 8);
    EXPECT_EQ(tc::run_imports(conn_, 12), (std::vector<std::int64_t>{3, 4}));
    // Monday 10, Tuesday 06:00-18:00 EDT = 10 + 2
    const auto ents = tc::run_entries(conn_, {3, 4});
    double sum = 0;
    for (const auto& e : ents)
        sum += e.real("hours");
    EXPECT_EQ(sum, 22.0);
    auto run = tc::run_workweeks(conn_, company, 12);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->by_emp.at(7).size(), 1u);
    EXPECT_EQ(run->by_emp.at(7)[0].hours, 22.0);

    // an earlier payroll's import dated Saturday 03-07 whose shift runs past the Sunday start
    // (midnight EST to 01:00): its hour lies in the week of 03-08, before this file's first
    // shift, so it comes first
    import(2, 11, "2026-02-22", "2026-03-07");
    shift(2, "2026-03-07", "2026-03-08T05:00:00+00:00", "2026-03-08T06:00:00+00:00", 1);
    auto again = tc::run_workweeks(conn_, company, 12);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->by_emp.at(7)[0].prior, 1.0);
    EXPECT_EQ(again->by_emp.at(7)[0].hours, 22.0);
    // a payroll without an applied import: nothing
    EXPECT_FALSE(tc::run_workweeks(conn_, company, 99));
}

TEST_F(ClockWeeks, AFileAloneCountsItsOverlappingPunchesOnceAsThePayrollDoes) {
    import(3, 12, "2026-03-08", "2026-03-21", "draft");
    // Monday to Friday 03-09..13, 08:00-16:00 EDT, and a second punch 08:00-12:00 on Tuesday
    // 03-10 inside the first: 5 x 8 = 40 hours in the week of 03-08, not 44, so no overtime.
    for (const char* d : {"09", "10", "11", "12", "13"}) {
        const std::string day = std::string("2026-03-") + d;
        shift(3, day.c_str(), (day + "T12:00:00+00:00").c_str(), (day + "T20:00:00+00:00").c_str(),
              8);
    }
    shift(3, "2026-03-10", "2026-03-10T12:00:00+00:00", "2026-03-10T16:00:00+00:00", 4);
    // Monday 03-16 20:00 to 04:00 EDT, and 01:30-05:00 dated Tuesday: 20:00 to 05:00 is 9
    // hours, not 8 + 3.5 = 11.5.
    shift(3, "2026-03-16", "2026-03-17T00:00:00+00:00", "2026-03-17T08:00:00+00:00", 8);
    shift(3, "2026-03-17", "2026-03-17T05:30:00+00:00", "2026-03-17T09:00:00+00:00", 3.5);
    const auto imp =
        row(R"({"id": 3, "run_id": 12, "period_start": "2026-03-08", "period_end": "2026-03-21"})");
    const auto w = tc::workweeks(conn_, company, imp);
    ASSERT_EQ(w.by_emp.size(), 1u);
    const auto& weeks = w.by_emp[0].second;
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[0].total, 40.0);
    EXPECT_EQ(weeks[0].ot, 0.0);
    EXPECT_EQ(weeks[1].total, 9.0);
    // what the payroll counts once its file is applied: the same
    const auto run = tc::run_workweeks(conn_, company, 12);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->by_emp.at(7)[0].hours, 40.0);
    EXPECT_EQ(run->by_emp.at(7)[1].hours, 9.0);

    // the review's hours by employee and the list of files: 40 + 9 = 49, not 55.5
    const auto im = tc::get_import(conn_, 1, 3);
    ASSERT_TRUE(im);
    const auto totals = tc::totals(conn_, *im);
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].wk1, 40.0);
    EXPECT_EQ(totals[0].wk2, 9.0);
    const auto list = tc::imports(conn_, 1, 30);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].total, 49.0);
    EXPECT_EQ(list[0].n, 8);
    EXPECT_TRUE(
        tc::imports(conn_, 1, 30, [](const tc::ImportSummary& s) { return s.id != 3; }).empty());
}

TEST_F(ClockWeeks, EarlierImportsCountOnceInTheWeeksTheirTimeFallsIn) {
    // workweeks from Sunday; a Saturday 22:00 to Sunday 06:00 EDT shift of 8 paid hours
    import(2, 11, "2026-03-01", "2026-03-14");
    shift(2, "2026-03-14", "2026-03-15T02:00:00+00:00", "2026-03-15T10:00:00+00:00", 8);
    // the same punches on a second clock
    import(4, 11, "2026-03-01", "2026-03-14");
    shift(4, "2026-03-14", "2026-03-15T02:00:00+00:00", "2026-03-15T10:00:00+00:00", 8);
    EXPECT_EQ(import_prior(conn_, company, 7, "2026-03-16", {"2026-03-15"}),
              (std::map<std::string, double>{{"2026-03-15", 6.0}}));
    EXPECT_TRUE(import_prior(conn_, company, 7, "2026-03-16", {}).empty());
    // a row dated before the day before the first wanted week is not read
    EXPECT_TRUE(import_prior(conn_, company, 7, "2026-03-16", {"2026-03-22"}).empty());
    // a void payroll's import adds nothing
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=11");
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    EXPECT_TRUE(import_prior(conn_, company, 7, "2026-03-16", {"2026-03-15"}).empty());
}

// A payroll's work counts in the weeks its time falls in: a row dated the day before the first
// wanted week counts its time that falls in the week, for every period ended before `before`.
TEST_F(ClockWeeks, EarlierWorkCountsTheTimeThatFallsInTheWeek) {
    import(2, 11, "2026-03-01", "2026-03-14");
    shift(2, "2026-03-14", "2026-03-15T02:00:00+00:00", "2026-03-15T10:00:00+00:00", 8);
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status) VALUES (13, 1, '2026-03-15', '2026-03-28', '2026-03-28', 'final')");
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (13, 7, 40)");
    conn_.execute("UPDATE run_inputs SET hours_wk1=30 WHERE run_id=11 AND employee_id=7");
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    const auto emp = row(R"({"id": 7})");
    struct Case {
        const char* before;
        double clocked; // the 14 March shift's hours after midnight, in the week of 15 March
        double typed;   // payroll 13's first week; payroll 11 is clocked and ends the day before
    };
    const std::vector<Case> cases = {
        {"2026-03-29", 6.0, 40.0}, {"2026-03-16", 6.0, 0.0}, {"2026-03-15", 6.0, 0.0},
        {"2026-03-14", 0.0, 0.0},  {"2026-03-13", 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto imports = import_prior(conn_, company, 7, c.before, {"2026-03-15"});
        EXPECT_EQ(imports.count("2026-03-15") ? imports.at("2026-03-15") : 0.0, c.clocked)
            << c.before;
        const auto prior = prior_hours(conn_, company, emp, c.before, {"2026-03-15"}, 0, {});
        EXPECT_EQ(prior.count("2026-03-15") ? prior.at("2026-03-15").typed : 0.0, c.typed)
            << c.before;
    }
}

TEST_F(ClockWeeks, HoursTypedOnAnEarlierPayrollOfTheWorkweekComeFirst) {
    // An earlier biweekly payroll of 02-25..03-03 typed 37.5 hours: 7.5 a day Monday to Friday,
    // 15 of them (03-02, 03) in the workweek of Sunday 03-01. This file's 30 hours on 03-04..06
    // make 45 in that workweek: 5 over 40.
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status) VALUES (11, 1, '2026-02-25', '2026-03-03', '2026-03-06', 'final')");
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (11, 7, 37.5)");
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    import(3, 12, "2026-03-04", "2026-03-17", "draft");
    for (const char* d : {"04", "05", "06"}) {
        const std::string day = std::string("2026-03-") + d;
        shift(3, day.c_str(), (day + "T13:00:00+00:00").c_str(), (day + "T23:00:00+00:00").c_str(),
              10);
    }
    const auto imp =
        row(R"({"id": 3, "run_id": 12, "period_start": "2026-03-04", "period_end": "2026-03-17"})");
    const auto w = tc::workweeks(conn_, company, imp);
    const auto& week = w.by_emp.at(0).second.at(0);
    EXPECT_EQ(week.start, "2026-03-01");
    EXPECT_EQ(week.prior, 15.0);
    ASSERT_EQ(week.runs.size(), 1u);
    EXPECT_EQ(week.runs[0].run_id, 11);
    EXPECT_EQ(week.runs[0].hours, 15.0);
    EXPECT_EQ(week.runs[0].from, tc::HoursFrom::typed);
    EXPECT_EQ(week.hours, 30.0);
    EXPECT_EQ(week.total, 45.0);
    EXPECT_EQ(week.ot, 5.0);
    EXPECT_TRUE(week.partial);
    // an import with no usable row has no weeks
    const auto none =
        row(R"({"id": 9, "run_id": 12, "period_start": "2026-03-04", "period_end": "2026-03-17"})");
    EXPECT_TRUE(tc::workweeks(conn_, company, none).by_emp.empty());
}

TEST(WeekLabels, EndsWallHoursAndWeekIndex) {
    EXPECT_EQ(tc::week_end_label(parse_date("2026-03-08"), {6, 0, 0}), "Sat 2026-03-07");
    EXPECT_EQ(tc::week_end_label(parse_date("2026-03-09"), {0, 6, 0}), "Mon 2026-03-09 06:00");
    EXPECT_EQ(tc::wall_hours(row(R"({"time_in": "22:00", "time_out": "06:00"})")), 8.0);
    EXPECT_EQ(tc::wall_hours(row(R"({"time_in": "08:00", "time_out": "08:00"})")), 24.0);
    EXPECT_EQ(tc::wall_hours(row(R"({"time_in": "08:00:59", "time_out": "16:30:10"})")), 8.5);
    const struct {
        const char* d;
        int want;
    } index[] = {{"2026-03-01", 0},  {"2026-03-07", 0},  {"2026-03-08", 1}, {"2026-03-15", 2},
                 {"2026-02-28", -1}, {"2026-02-22", -1}, {"2026-02-21", -2}};
    for (const auto& c : index)
        EXPECT_EQ(tc::week_index(c.d, "2026-03-01"), c.want) << c.d;
}

TEST_F(ClockWeeks, WeekRowsSayWhenTheyReachOutsideThePeriodAndLabelALaterStart) {
    conn_.execute("UPDATE companies SET workweek_start_day=0, workweek_start_time='06:00'");
    conn_.commit();
    auto monday = row(R"({"id": 1, "workweek_start_day": 0, "workweek_start_time": "06:00"})");
    import(3, 12, "2026-03-04", "2026-03-17", "draft");
    shift(3, "2026-03-04", "2026-03-04T14:00:00+00:00", "2026-03-04T18:00:00+00:00", 4);
    shift(3, "2026-03-10", "2026-03-10T14:00:00+00:00", "2026-03-10T18:00:00+00:00", 4);
    shift(3, "2026-03-17", "2026-03-17T14:00:00+00:00", "2026-03-17T18:00:00+00:00", 4);
    const auto imp =
        row(R"({"id": 3, "run_id": 12, "period_start": "2026-03-04", "period_end": "2026-03-17"})");
    const auto w = tc::workweeks(conn_, monday, imp);
    EXPECT_EQ(w.time, "06:00");
    const auto& weeks = w.by_emp.at(0).second;
    ASSERT_EQ(weeks.size(), 3u);
    EXPECT_EQ(weeks[0].start_label, "Mon 2026-03-02 06:00");
    EXPECT_EQ(weeks[0].end_label, "Mon 2026-03-09 06:00");
    EXPECT_TRUE(weeks[0].partial); // begins two days before the period
    EXPECT_EQ(weeks[1].start, "2026-03-09");
    EXPECT_FALSE(weeks[1].partial); // its seventh day, 03-15, lies inside the period
    EXPECT_EQ(weeks[2].start, "2026-03-16");
    EXPECT_TRUE(weeks[2].partial); // its seventh day is after the period's end
}

TEST_F(EarlierHours, AnEarlierPayrollIsSpreadByItsOwnPayGroupsFrequency) {
    // A weekly company with a biweekly pay group; workweeks from Wednesday. The group's payroll
    // of 2026-03-01..14 has 40 + 40 typed: week 2's 8 hours a day on 03-09..13 put 24 hours
    // (03-11, 12, 13) in the workweek of 03-11. Read weekly, 80 would be 40 over 14 days.
    conn_.execute("INSERT INTO pay_groups (id, company_id, name, pay_frequency) "
                  "VALUES (4, 1, 'Shop', 'biweekly')");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status, pay_group_id) VALUES (5, 1, '2026-03-01', '2026-03-14', '2026-03-20', "
                  "'final', 4)");
    conn_.execute(
        "INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES (5, 7, 40, 40)");
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    auto prior =
        prior_hours(conn_, company(), emp, "2026-03-15", {"2026-03-04", "2026-03-11"}, 0, {});
    EXPECT_EQ(prior.at("2026-03-11").hours, 24.0);
    EXPECT_EQ(prior.at("2026-03-04").hours, 40.0); // 03-04..06 and 03-09, 10
}

TEST_F(EarlierHours, TypedOvertimeOfABiweeklyPeriodAcrossSundayWorkweeks) {
    // Biweekly 2026-03-04 (Wednesday)..03-17 with 45 + 45 typed, Monday to Friday, workweeks
    // from Sunday: week 1's 9 a day on 03-04..06 (27) and 03-09, 10 (18); week 2's on
    // 03-11..13 (27) and 03-16, 17 (18). Workweeks 03-01: 27, 03-08: 18 + 27 = 45, 03-15: 18,
    // so 5 overtime hours, where the pay weeks as typed would give 10.
    day = 6;
    conn_.execute("UPDATE companies SET workweek_start_day=6, pay_frequency='biweekly'");
    conn_.commit();
    auto biweekly = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 6})");
    const auto run = row(R"({"id": 6, "period_start": "2026-03-04", "period_end": "2026-03-17"})");
    auto ot = tc::typed_workweek_ot(conn_, biweekly, run, emp, {45, 45}, 40.0);
    ASSERT_TRUE(ot);
    EXPECT_EQ(ot->ot, 5.0);
    ASSERT_EQ(ot->weeks.size(), 3u);
    EXPECT_EQ(ot->weeks[0].hours, 27.0);
    EXPECT_EQ(ot->weeks[1].hours, 45.0);
    EXPECT_EQ(ot->weeks[1].ot, 5.0);
    EXPECT_EQ(ot->weeks[2].hours, 18.0);
    EXPECT_EQ(ot->piece_prior, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(ot->warning,
              "Overtime 5.00 hours, worked out by workweek (week starting Sunday): the hours were "
              "typed without daily detail, so each week's hours were spread evenly over the "
              "employee's workdays. Check it (estimated).");
}

// Hours that can't come to overtime however they fell in the workweeks leave nothing to check:
// no note on the line. Where a workweek could hold more than 40 of them, the estimate is said.
TEST_F(EarlierHours, TypedHoursThatCantReachOvertimeGetNoNote) {
    day = 6;
    conn_.execute("UPDATE companies SET workweek_start_day=6, pay_frequency='biweekly'");
    conn_.commit();
    auto biweekly = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 6})");
    const auto run = row(R"({"id": 6, "period_start": "2026-03-04", "period_end": "2026-03-17"})");
    struct Case {
        double wk1, wk2;
        bool noted;
    };
    // The workweek of 03-08 is reached by both pay weeks: it could hold all of both.
    for (const Case& c : {Case{20, 20, false}, Case{25, 15, false}, Case{25, 16, true},
                          Case{40, 0, false}, Case{0, 40, false}}) {
        auto ot = tc::typed_workweek_ot(conn_, biweekly, run, emp, {c.wk1, c.wk2}, 40.0);
        ASSERT_TRUE(ot) << c.wk1 << " + " << c.wk2;
        EXPECT_EQ(ot->ot, 0.0);
        EXPECT_EQ(ot->warning.empty(), !c.noted) << c.wk1 << " + " << c.wk2 << ": " << ot->warning;
        if (c.noted) {
            EXPECT_EQ(ot->warning.rfind("Overtime 0.00 hours, worked out by workweek", 0), 0u);
        }
    }
    // Earlier hours of the same workweek count toward what it could hold.
    // 60 typed for 02-25..03-03, 12 a workday: 24 of them on 03-02 and 03-03.
    payroll(5, "2026-02-25", "2026-03-03", "final", 60);
    auto ot = tc::typed_workweek_ot(conn_, biweekly, run, emp, {20, 20}, 40.0);
    ASSERT_TRUE(ot);
    EXPECT_FALSE(ot->warning.empty()) << "03-01's workweek: 24 earlier and up to 20 more";
}

TEST_F(EarlierHours, TypedBlocksAreTheWorkweekPiecesOfThePeriod) {
    day = 0;
    conn_.execute("UPDATE companies SET workweek_start_day=0");
    conn_.commit();
    // semimonthly 2024-01-01..15 cut on Mondays: 1-7, 8-14, 15
    const auto blocks = tc::typed_blocks(conn_, company(), parse_date("2024-01-01"),
                                         parse_date("2024-01-15"), {20, 25});
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].hours, 20.0);
    EXPECT_EQ(blocks[1].hours, 25.0);
    EXPECT_EQ(blocks[2].hours, 0.0);
    EXPECT_EQ(tw::dates::iso(blocks[2].first), "2024-01-15");
    const auto spread = tc::typed_spread(
        company(), emp, parse_date("2024-01-01"), parse_date("2024-01-15"), 0, 0, false,
        tc::typed_blocks(conn_, company(), parse_date("2024-01-01"), parse_date("2024-01-15"),
                         {40, 40, 8}));
    EXPECT_EQ(by_day(spread).at("2024-01-15"), 8.0);
    EXPECT_EQ(by_day(spread).size(), 11u);
}

} // namespace
