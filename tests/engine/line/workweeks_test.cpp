// A line's hours by workweek: piece labels, the hours worked at the sister companies of the EIN,
// the time clock's split worked out once per computation, the salaried workweek rows and the
// hours of each workweek piece.
#include <gtest/gtest.h>

#include "engine/run/week_pay.hpp"

#include "engine/line/workweeks.hpp"
#include "rows.hpp"
#include "sister_company_fixture.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;
using tw::dates::parse_date;

namespace {

TEST(SegmentLabel, OneDayHasNoDash) {
    EXPECT_EQ(en::segment_label(parse_date("2026-11-02"), parse_date("2026-11-02")), "11/02");
    EXPECT_EQ(en::segment_label(parse_date("2026-11-02"), parse_date("2026-11-08")), "11/02-11/08");
    EXPECT_EQ(en::segment_label(parse_date("2026-12-28"), parse_date("2027-01-03")), "12/28-01/03");
}

class LineWorkweeks : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, pay_frequency, workweek_start_day) "
                      "VALUES (1, 'Test', 'biweekly', 6)");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date) VALUES (12, 1, '2026-02-15', '2026-02-28', '2026-03-06')");
        conn_.commit();
    }
    // One applied import of the payroll with the employee's hours on the given days.
    void clock_hours(const std::vector<std::pair<std::string, double>>& days) {
        conn_.execute("INSERT INTO time_imports (id, company_id, run_id, status, period_start, "
                      "period_end) VALUES (3, 1, 12, 'applied', '2026-02-14', '2026-02-28')");
        for (const auto& [d, h] : days)
            conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours) "
                          "VALUES (3, 7, ?, ?)",
                          {d, h});
        conn_.commit();
    }
    tw::db::Row company = row(R"({"id": 1, "pay_frequency": "biweekly",
                                  "workweek_start_day": 6})");
    tw::db::Row run = row(R"({"id": 12, "period_start": "2026-02-15",
                              "period_end": "2026-02-28"})");
    tw::db::Row emp = row(R"({"id": 7, "first_name": "Ann"})");
};

TEST_F(LineWorkweeks, TheClockSplitIsAskedForOncePerComputation) {
    en::LineCache cache;
    EXPECT_FALSE(en::run_workweeks(conn_, company, run, &cache));
    ASSERT_TRUE(cache.store.contains("workweeks"));
    EXPECT_TRUE(cache.store["workweeks"].is_null());
    // an import applied since is not seen by the same computation, nor its answer of nothing
    clock_hours({{"2026-02-16", 9.0}});
    EXPECT_FALSE(en::run_workweeks(conn_, company, run, &cache));
    // a new computation, or none, sees it
    auto fresh = en::run_workweeks(conn_, company, run, nullptr);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->by_emp.at(7).size(), 1u);
    EXPECT_EQ(fresh->by_emp.at(7)[0].start, "2026-02-15");
    EXPECT_EQ(fresh->by_emp.at(7)[0].hours, 9.0);
    en::LineCache second;
    auto cached = en::run_workweeks(conn_, company, run, &second);
    auto again = en::run_workweeks(conn_, company, run, &second);
    ASSERT_TRUE(cached && again);
    EXPECT_EQ(again->by_emp.at(7)[0].hours, 9.0);
}

TEST_F(LineWorkweeks, SalariedRowsFallThroughClockThenTypedThenPieces) {
    const json typed = json::parse(R"({"ot": 2.0, "weeks": [{"week": "2026-02-11", "prior": 5.0,
                         "hours": 37.0, "ot": 2.0}]})");
    // clock hours but no clock rows for the employee: the typed workweek rows
    auto rows = en::salaried_workweeks(conn_, company, run, 7, {40, 38}, 0.0, &typed);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].start, "2026-02-11");
    EXPECT_EQ(rows[0].prior, 5.0);
    EXPECT_EQ(rows[0].hours, 37.0);
    // no typed rows either: the pay weeks as typed; extra boxes are not paired
    rows = en::salaried_workweeks(conn_, company, run, 7, {40, 38, 9}, 0.0, nullptr);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].start, "2026-02-22");
    EXPECT_EQ(rows[1].prior, 0.0);
    EXPECT_EQ(rows[1].hours, 38.0);
    rows = en::salaried_workweeks(conn_, company, run, 7, {40}, std::nullopt, nullptr);
    ASSERT_EQ(rows.size(), 1u);
    // with clock rows they win, in workweek order
    clock_hours({{"2026-02-24", 10.0}, {"2026-02-16", 9.0}, {"2026-02-17", 8.0}});
    rows = en::salaried_workweeks(conn_, company, run, 7, {40, 38}, 0.0, &typed);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].start, "2026-02-15");
    EXPECT_EQ(rows[0].hours, 17.0);
    EXPECT_EQ(rows[1].start, "2026-02-22");
    EXPECT_EQ(rows[1].hours, 10.0);
}

TEST_F(LineWorkweeks, HoursByPiece) {
    using en::Piece;
    // weekly pay whose week is the workweek: the typed week as it is
    auto weekly = row(R"({"id": 1, "pay_frequency": "weekly", "workweek_start_day": 6})");
    auto wrun = row(R"({"id": 12, "period_start": "2026-02-15", "period_end": "2026-02-21"})");
    EXPECT_EQ(en::hours_by_piece(conn_, weekly, wrun, emp, {41.5},
                                 {{parse_date("2026-02-15"), parse_date("2026-02-21")}}),
              std::vector<double>{41.5});
    // weekly pay from Saturday, workweek from Monday: spread over Monday to Friday
    auto monday = row(R"({"id": 1, "pay_frequency": "weekly", "workweek_start_day": 0})");
    auto sat = row(R"({"id": 12, "period_start": "2026-02-14", "period_end": "2026-02-20"})");
    const std::vector<Piece> split = {{parse_date("2026-02-14"), parse_date("2026-02-15")},
                                      {parse_date("2026-02-16"), parse_date("2026-02-20")}};
    EXPECT_EQ(en::hours_by_piece(conn_, monday, sat, emp, {40}, split),
              (std::vector<double>{0.0, 40.0}));
    // an employee who works Saturdays too
    auto sat_worker = row(R"({"id": 7, "work_days": "0,1,2,3,5"})");
    EXPECT_EQ(en::hours_by_piece(conn_, monday, sat, sat_worker, {40}, split),
              (std::vector<double>{8.0, 32.0}));
    // biweekly with nothing typed: every piece 0
    const std::vector<Piece> three = {{parse_date("2026-02-15"), parse_date("2026-02-17")},
                                      {parse_date("2026-02-18"), parse_date("2026-02-24")},
                                      {parse_date("2026-02-25"), parse_date("2026-02-28")}};
    EXPECT_EQ(en::hours_by_piece(conn_, company, run, emp, {}, three),
              (std::vector<double>{0.0, 0.0, 0.0}));
    // biweekly typed 30 + 20 over Monday to Friday (6 and 4 a day), cut on Wednesdays
    EXPECT_EQ(en::hours_by_piece(conn_, company, run, emp, {30, 20}, three),
              (std::vector<double>{12.0, 26.0, 12.0}));
    // time clock rows go to the piece of their workweek's start; a workweek that began before
    // the period counts in the first piece
    clock_hours({{"2026-02-14", 6.0}, {"2026-02-19", 7.0}, {"2026-02-26", 5.5}});
    auto clock = en::hours_by_piece(conn_, company, run, emp, {30, 20}, three, 0.0);
    EXPECT_EQ(clock, (std::vector<double>{13.0, 5.5, 0.0}));
}

TEST_F(LineWorkweeks, TheClockSplitCountsHoursAlreadyInTheWorkweekFirst) {
    // workweeks from Wednesday; an earlier payroll's import has 36 hours in the week of 2/11
    auto wednesday = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 2})");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status) VALUES (11, 1, '2026-02-01', '2026-02-14', '2026-02-20', 'final')");
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (11, 7)");
    conn_.execute("INSERT INTO time_imports (id, company_id, run_id, status, period_start, "
                  "period_end) VALUES (2, 1, 11, 'applied', '2026-02-01', '2026-02-13')");
    for (const char* d : {"2026-02-11", "2026-02-12", "2026-02-13"})
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, time_in, "
                      "hours) VALUES (2, 7, ?, '08:00', 12)",
                      {d});
    conn_.commit();
    tw::engine::store_week_pay(conn_, 11); // finished: what it paid by workweek kept
    conn_.commit();
    clock_hours(
        {{"2026-02-17", 8.0}, {"2026-02-16", 10.0}, {"2026-02-19", 7.0}, {"2026-02-29x", 9.0}});
    auto split = en::run_workweeks(conn_, wednesday, run, nullptr);
    ASSERT_TRUE(split);
    const auto& rows = split->by_emp.at(7);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].start, "2026-02-11");
    EXPECT_EQ(rows[0].prior, 36.0);
    EXPECT_EQ(rows[0].hours, 18.0);
    EXPECT_EQ(rows[0].ot, 14.0); // 6 of the first day past 40, then all 8 of the next
    EXPECT_EQ(rows[1].start, "2026-02-18");
    EXPECT_EQ(rows[1].prior, 0.0);
    EXPECT_EQ(rows[1].hours, 7.0);
    EXPECT_EQ(rows[1].ot, 0.0);
}

using sister_company_test::SisterCompany;

TEST_F(SisterCompany, HoursOfTheSamePersonOnFinishedPayrollsOfTheEin) {
    payroll(20, 2, 8, "final", 10, 20.0);
    payroll(21, 3, 9, "final", 10, 30.0); // another EIN: not the same employer
    finish({20, 21});
    auto other = en::sibling_hours(conn_, company, emp, {"2026-03-01"});
    ASSERT_EQ(other.size(), 1u);
    const auto& w = other.at("2026-03-01");
    EXPECT_EQ(w.hours, 10.0);
    EXPECT_EQ(w.pay, 200.0);
    ASSERT_EQ(w.runs.size(), 1u); // one per payroll and workweek
    EXPECT_EQ(w.runs[0].company, "Cafe");
    EXPECT_EQ(w.runs[0].pay_date, "2026-03-13");
    EXPECT_EQ(w.runs[0].hours, 10.0);
    EXPECT_EQ(w.runs[0].rate, 20.0);
    EXPECT_TRUE(en::sibling_hours(conn_, company, emp, {"2026-03-08"}).empty());
    EXPECT_TRUE(en::sibling_hours(conn_, company, emp, {}).empty());
}

TEST_F(SisterCompany, ADraftThereCountsNothingAndALineWithoutARateTakesTheHourlyRate) {
    payroll(20, 2, 8, "draft", 10, 20.0);
    EXPECT_TRUE(en::sibling_hours(conn_, company, emp, {"2026-03-01"}).empty());
    conn_.execute("UPDATE payroll_runs SET status='final' WHERE id=20");
    conn_.execute("DELETE FROM pay_lines");
    conn_.commit();
    finish({20});
    EXPECT_EQ(en::sibling_hours(conn_, company, emp, {"2026-03-01"}).at("2026-03-01").pay, 220.0);
}

TEST_F(SisterCompany, ClockRowsThereAreCountedOnceAndCutAtThisCompanysWorkweekStart) {
    payroll(20, 2, 8, "final", 0, 20.0);
    // Saturday 03-07 22:00 EST to Sunday 03-08 06:00 EDT: 7 real hours over the spring-forward
    // night, 2 before this company's Sunday start; the same punches again on a second clock
    for (int imp : {30, 31}) {
        conn_.execute("INSERT INTO time_imports (id, company_id, run_id, status, period_start, "
                      "period_end) VALUES (?, 2, 20, 'applied', '2026-03-01', '2026-03-07')",
                      {imp});
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours, "
                      "start_at, end_at) VALUES (?, 8, '2026-03-07', 7, "
                      "'2026-03-08T03:00:00+00:00', '2026-03-08T10:00:00+00:00')",
                      {imp});
    }
    conn_.commit();
    finish({20});
    auto other = en::sibling_hours(conn_, company, emp, {"2026-03-01", "2026-03-08"});
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other.at("2026-03-01").hours, 2.0);
    EXPECT_EQ(other.at("2026-03-01").pay, 40.0);
    EXPECT_EQ(other.at("2026-03-08").hours, 5.0);
    ASSERT_EQ(other.at("2026-03-08").runs.size(), 1u);
    EXPECT_EQ(other.at("2026-03-08").runs[0].hours, 5.0);
    // only the part in a wanted week counts
    EXPECT_EQ(en::sibling_hours(conn_, company, emp, {"2026-03-08"}).size(), 1u);
}

TEST_F(SisterCompany, TypedHoursThereAreSpreadByThatPayrollsOwnPayGroup) {
    // Cafe is weekly, but this payroll of 03-01..14 is its biweekly group's: 10 + 30 typed,
    // Monday to Friday, so the week of Sunday 03-08 holds week 2's 30 (6 a day). Read weekly,
    // week 1's 10 alone would be spread over both weeks (5 and 5) and week 2's dropped.
    conn_.execute("INSERT INTO pay_groups (id, company_id, name, pay_frequency) "
                  "VALUES (4, 2, 'Kitchen', 'biweekly')");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status, pay_group_id) VALUES (20, 2, '2026-03-01', '2026-03-14', "
                  "'2026-03-20', 'final', 4)");
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                  "VALUES (20, 8, 10, 30)");
    conn_.commit();
    finish({20});
    auto other = en::sibling_hours(conn_, company, emp, {"2026-03-01", "2026-03-08"});
    EXPECT_EQ(other.at("2026-03-01").hours, 10.0);
    EXPECT_EQ(other.at("2026-03-08").hours, 30.0);
    EXPECT_EQ(other.at("2026-03-08").pay, 660.0); // the record's 22.00 an hour
}

} // namespace
