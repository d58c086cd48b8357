// Approved time off put into draft payrolls: a request's part of each period, the last payroll
// taking the remainder, the requests a pass leaves out, the line's typed units brought to hours,
// a refused pass leaving nothing behind, and two passes at once adding a request once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "engine/timeoff/apply.hpp"
#include "payroll_fixture.hpp"
#include "store/transaction.hpp"
#include "support/test_thread.hpp"

namespace to = tw::timeoff;
using namespace payroll_test;
using tw::dates::parse_date;

namespace {

// A weekly company (Monday to Sunday) whose employee Ann works 8 hours Monday to Friday, with
// drafts for the weeks from Monday, September 28 and Monday, October 5, 2026.
class TimeOffApply : public PayrollDb {
protected:
    // SetUp fills these ids before each test body runs; 0 here stands for a row not yet created.
    std::int64_t co = 0, ann = 0, wk1 = 0, wk2 = 0;
    // The base SetUp comes first because the helpers called next write to the database it belongs
    // with. Ann has a usual day of 8 hours, which is what lets a pass work out her part of a
    // period by counting working days.
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"pay_frequency", "weekly"}, {"workweek_start_day", std::int64_t{0}}});
        ann = employee(co, with(hourly("Ann", "Able"), {{"scheduled_hours_day", 8.0}}));
        wk1 = week("2026-09-28", "2026-10-04", "2026-10-09");
        wk2 = week("2026-10-05", "2026-10-11", "2026-10-16");
    }
    // Both dates belong to the period, so one week ends on the day before the next begins. Columns
    // in `more` replace the defaults, which is how tests turn a draft into a bonus, final or pay
    // group payroll.
    std::int64_t week(const char* start, const char* end, const char* pay, const Cols& more = {}) {
        return payroll(co, with({{"period_start", start},
                                 {"period_end", end},
                                 {"pay_date", pay},
                                 {"pay_group_id", Value()}},
                                more));
    }
    // The row is read afresh on each call and dereferenced unchecked, so `co` must already name a
    // stored company.
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
    // An approved request of `amount` hours unless `more` says otherwise.
    std::int64_t request(std::int64_t emp, const char* kind, const char* start, const char* end,
                         double amount, const Cols& more = {}) {
        return insert("time_off_requests", with({{"company_id", co},
                                                 {"employee_id", emp},
                                                 {"kind", kind},
                                                 {"start_date", start},
                                                 {"end_date", end},
                                                 {"amount", amount},
                                                 {"unit", "hours"},
                                                 {"status", "approved"}},
                                                more));
    }
    // Runs one pass on the fixture's connection. `only` narrows it to a single request id and
    // `callins_only` to requests whose source is a call-in; given together, a request must meet
    // both.
    to::Pass pass(std::int64_t run, std::optional<std::int64_t> only = std::nullopt,
                  bool callins_only = false) {
        return to::apply_to_run(conn_, co_row(), run, only, callins_only);
    }
    // An empty result means the employee has no line on that payroll, which several tests must
    // tell apart from a line holding zeros.
    std::optional<tw::db::Row> line(std::int64_t run, std::int64_t emp) {
        return conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?",
                               {run, emp});
    }
    // A missing line reads as -1, so a check for 0 also proves that the line exists.
    double col(std::int64_t run, std::int64_t emp, const char* column) {
        const auto l = line(run, emp);
        return l ? l->real(column) : -1.0;
    }
    // The applied rows of a payroll as "request:amount/hours" in order of id.
    std::vector<std::string> applied(std::int64_t run) {
        // The amount is in the request's own unit. The part after the slash is filled for a
        // personal day, as in "1.0/7.5" for one day paid as 7.5 hours, and stays blank for
        // requests made in hours.
        std::vector<std::string> out;
        for (const auto& r :
             rows("SELECT * FROM time_off_applied WHERE run_id=? ORDER BY id", {run}))
            out.push_back(tw::db::value_text(r["request_id"]) + ":" +
                          tw::db::value_text(r["amount"]) + "/" + tw::db::value_text(r["hours"]));
        return out;
    }
    // The order in which the pass added the requests is kept, so expected lists depend on order as
    // well as on values.
    static std::vector<double> amounts(const to::Pass& p) {
        std::vector<double> out;
        for (const auto& a : p.added)
            out.push_back(a.amount);
        return out;
    }
};

// Each extra payroll fails one condition: the bonus has the wrong type, the final one is no longer
// a draft though it touches 9/27, one belongs to another company, and the week of 10/12 starts too
// late.
TEST_F(TimeOffApply, DraftsOverTheDatesAreTheCompanysRegularAndPayGroupDraftsByPeriod) {
    const auto other = company({{"name", "Other Co"}});
    const auto bonus = week("2026-10-01", "2026-10-01", "2026-10-02", {{"run_type", "bonus"}});
    const auto done = week("2026-09-21", "2026-09-27", "2026-10-02", {{"status", "final"}});
    // An empty run type counts as regular. This draft is created after both weekly ones but starts
    // between them, so its place in the result shows ordering by period and not by id.
    const auto group = week("2026-09-30", "2026-10-06", "2026-10-09",
                            {{"pay_group_id", std::int64_t{3}}, {"run_type", ""}});
    payroll(other, {{"period_start", "2026-10-01"}, {"period_end", "2026-10-07"}});
    week("2026-10-12", "2026-10-18", "2026-10-23");
    (void)bonus;
    (void)done;
    std::vector<std::int64_t> ids;
    for (const auto& r : to::draft_runs_for(conn_, co, "2026-09-27", "2026-10-05"))
        ids.push_back(r.integer("id"));
    // The second week is included because it starts on 10/05, the last day asked for.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{wk1, group, wk2}));
    // One day touching a period's last day is enough.
    ids.clear();
    for (const auto& r : to::draft_runs_for(conn_, co, "2026-10-04", "2026-10-04"))
        ids.push_back(r.integer("id"));
    // 10/04 also lies inside the pay group's period of 9/30 to 10/06, while the second week begins
    // a day later and drops out.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{wk1, group}));
}

TEST_F(TimeOffApply, TheFirstWeekTakesItsHoursAndTheLastTakesTheRemainder) {
    // 40 hours from Thursday 10/01 to Wednesday 10/07: Thu and Fri in the first week.
    const auto rid = request(ann, "vacation", "2026-10-01", "2026-10-07", 40);
    const auto first = pass(wk1);
    // Two working days at 8 hours make 16.
    EXPECT_EQ(amounts(first), (std::vector<double>{16}));
    EXPECT_EQ(first.not_figured, "");
    ASSERT_EQ(first.added.size(), 1u);
    EXPECT_EQ(first.added[0].pay_date, "2026-10-09");
    EXPECT_EQ(first.added[0].request.text("first_name"), "Ann");
    EXPECT_EQ(first.added[0].request.integer("id"), rid);
    EXPECT_EQ(col(wk1, ann, "vacation_hours"), 16);
    // The request ends in this period, so the payroll takes what is left, 40 - 16 = 24, instead of
    // counting its days.
    EXPECT_EQ(amounts(pass(wk2)), (std::vector<double>{24}));
    EXPECT_EQ(col(wk2, ann, "vacation_hours"), 24);
    EXPECT_EQ(applied(wk1), (std::vector<std::string>{std::to_string(rid) + ":16.0/"}));
    EXPECT_EQ(applied(wk2), (std::vector<std::string>{std::to_string(rid) + ":24.0/"}));
    // Each draft was figured with its time off: 16 and 24 hours at 20.00.
    EXPECT_EQ(
        count("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id=? AND vac_hours=16 AND vac_pay=320",
              {wk1}),
        1);
    EXPECT_EQ(
        count("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id=? AND vac_hours=24 AND vac_pay=480",
              {wk2}),
        1);
    // The pass was called with no transaction open, so it must also have closed the one it worked
    // in.
    EXPECT_FALSE(conn_.in_transaction());
    // A second pass adds nothing.
    EXPECT_TRUE(pass(wk1).added.empty());
    EXPECT_TRUE(pass(wk2).added.empty());
    // Still 16 and not 32: the row recorded for the first pass keeps the same part from being
    // added again.
    EXPECT_EQ(col(wk1, ann, "vacation_hours"), 16);
}

// Parts depend on what other payrolls have already taken, so the order of passes matters. The
// second week holds the request's last day and takes the whole remainder, 40 - 0 = 40, where it
// would have had 24 after the first week.
TEST_F(TimeOffApply, HandledInReverseTheLastWeekTakesAllAndTheFirstFindsNothingLeft) {
    request(ann, "vacation", "2026-10-01", "2026-10-07", 40);
    EXPECT_EQ(amounts(pass(wk2)), (std::vector<double>{40}));
    EXPECT_TRUE(pass(wk1).added.empty());
    EXPECT_EQ(applied(wk1), std::vector<std::string>{});
    // With 40 - 40 = 0 hours left, the pass must not create an empty line or a zero row.
    EXPECT_FALSE(line(wk1, ann));
    // A void payroll's part counts no more: the remainder is free again for the first week.
    exec("UPDATE payroll_runs SET status='void' WHERE id=?", {wk2});
    // Voiding brings the remainder back to 40, and this week again takes its two days, 2 x 8 = 16.
    EXPECT_EQ(amounts(pass(wk1)), (std::vector<double>{16}));
}

TEST_F(TimeOffApply, APassLeavesOutWhatIsNotItsToAdd) {
    const auto cy = employee(co, with(hourly("Cy", "Cole"), {{"scheduled_hours_day", 8.0}}));
    // Di and Ed are both inactive; the difference is that Ed gets a line on the payroll below and
    // Di does not, and that line decides whether their requests are added.
    const auto gone = employee(co, with(hourly("Di", "Dunn"), {{"active", std::int64_t{0}}}));
    const auto back = employee(co, with(hourly("Ed", "Eng"), {{"active", std::int64_t{0}}}));
    const auto grouped =
        employee(co, with(hourly("Fay", "Fox"), {{"pay_group_id", std::int64_t{4}}}));
    const auto timesheet = employee(co, hourly("Gus", "Gray"));
    input(wk1, back, {{"include", std::int64_t{0}}});
    // A line marked as filled from a timesheet takes no time off from a pass, even though the
    // request itself is approved and in the period.
    input(wk1, timesheet, {{"ts_used", std::int64_t{1}}});
    const auto pending =
        request(ann, "vacation", "2026-09-28", "2026-09-28", 8, {{"status", "pending"}});
    request(ann, "sick", "2026-10-12", "2026-10-12", 8); // after the period
    request(gone, "vacation", "2026-09-29", "2026-09-29", 8);
    const auto on_line = request(back, "vacation", "2026-09-29", "2026-09-29", 8);
    request(grouped, "vacation", "2026-09-29", "2026-09-29", 8);
    request(timesheet, "vacation", "2026-09-29", "2026-09-29", 8);
    const auto callin = request(cy, "sick", "2026-09-30", "2026-09-30", 8, {{"source", "callin"}});
    const auto plain = request(cy, "vacation", "2026-10-01", "2026-10-01", 8);
    (void)pending;

    // Bonus, finalized, void and other companies' payrolls take nothing, and nothing is written.
    const auto bonus = week("2026-09-28", "2026-10-04", "2026-10-09", {{"run_type", "bonus"}});
    const auto final_run = week("2026-09-28", "2026-10-04", "2026-10-09", {{"status", "final"}});
    const auto finalizing =
        week("2026-09-28", "2026-10-04", "2026-10-09", {{"status", "finalizing"}});
    // This draft would qualify by its dates and status, but `pass` hands over the fixture's
    // company, so the payroll belongs to someone else.
    const auto foreign = payroll(company({{"name", "Other"}}),
                                 {{"period_start", "2026-09-28"}, {"period_end", "2026-10-04"}});
    // 9999 is an id with no payroll behind it; the pass is expected to return an empty result for
    // it and not to throw.
    for (const auto run : {bonus, final_run, finalizing, foreign, std::int64_t{9999}}) {
        EXPECT_TRUE(pass(run).added.empty()) << run;
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=?", {run}), 0) << run;
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied", {}), 0);

    // Only one request, or only call-ins; a request outside the period is not one to add.
    EXPECT_TRUE(pass(wk1, pending).added.empty());
    // The request fits the period but is no call-in, so the two filters together leave nothing.
    EXPECT_TRUE(pass(wk1, plain, true).added.empty());
    const auto calls = pass(wk1, std::nullopt, true);
    ASSERT_EQ(calls.added.size(), 1u);
    EXPECT_EQ(calls.added[0].request.integer("id"), callin);
    // The rest: the employee already on the payroll is added even though inactive and left out
    // (a positive amount puts the line back in); the timesheet line, the inactive employee and
    // the other pay group's are not.
    const auto rest = pass(wk1);
    std::vector<std::int64_t> ids;
    for (const auto& a : rest.added)
        ids.push_back(a.request.integer("id"));
    // The call-in is missing because the pass before this one already recorded it. The pending
    // request and the one after the period stay out here too.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{on_line, plain}));
    EXPECT_EQ(col(wk1, back, "vacation_hours"), 8);
    EXPECT_EQ(col(wk1, back, "include"), 1);
    // The 0 shows that the timesheet line is still there and unchanged; a missing line would read
    // as -1.
    EXPECT_EQ(col(wk1, timesheet, "vacation_hours"), 0);
    EXPECT_FALSE(line(wk1, gone));
    EXPECT_FALSE(line(wk1, grouped));
    // Two passes fed this one line: the call-in pass gave the sick hours and the later pass the
    // vacation hours, neither overwriting the other.
    EXPECT_EQ(col(wk1, cy, "sick_hours"), 8);
    EXPECT_EQ(col(wk1, cy, "vacation_hours"), 8);
}

TEST_F(TimeOffApply, TheLinesTypedUnitsAreBroughtToHoursOrRefused) {
    // `emp` holds extra employee columns and `line` the columns typed on the payroll beforehand.
    // After the call, `column` must hold `want` and `unit_column` must hold `want_unit`, whether
    // the addition was accepted or refused.
    struct Case {
        const char* what;
        Cols emp, line;
        const char *kind, *unit;
        double amount;
        const char* refusal; // empty: accepted
        const char* column;
        double want;
        const char *unit_column, *want_unit;
        const char* emptied = nullptr; // a typed column the conversion empties
    };
    // The case table keeps just the pointer from c_str(), so this string has to outlive the loop
    // over the cases.
    const std::string sick_no_hours =
        "No schedule is set for Bo Best, so days can't be turned into hours. Enter hours, or set "
        "the schedule on the employee's page. (Sick time is typed in days on that payroll.)";
    // Sick days convert through the usual day: 2 x 8 + 8 = 24, and the 5 hours typed beside them
    // are ignored because the unit was days. Weeks convert through the usual week: 1 x 40 + 8 =
    // 48, or 0.5 x 40 - 8 = 12. Typed vacation days are refused even when a usual day is known,
    // yet a unit with nothing typed under it simply switches to hours. A request in weeks adds to
    // the weeks, 0.5 + 0.25 = 0.75, and taking back 8 from 4 stops at 0.
    const Case cases[] = {
        {"sick 2 days at 8 a day, then 8 hours",
         {{"scheduled_hours_day", 8.0}},
         {{"sick_unit", "days"}, {"sick_days", 2.0}, {"sick_hours", 5.0}},
         "sick",
         "hours",
         8,
         "",
         "sick_hours",
         24,
         "sick_unit",
         "hours",
         "sick_days"},
        {"sick days without hours a day",
         {},
         {{"sick_unit", "days"}, {"sick_days", 2.0}},
         "sick",
         "hours",
         8,
         sick_no_hours.c_str(),
         "sick_days",
         2,
         "sick_unit",
         "days"},
        {"sick unit days but no days typed",
         {},
         {{"sick_unit", "days"}},
         "sick",
         "hours",
         8,
         "",
         "sick_hours",
         8,
         "sick_unit",
         "hours"},
        {"vacation 1 week at 40 a week, then 8 hours",
         {{"scheduled_hours_week", 40.0}, {"scheduled_hours_day", 8.0}},
         {{"vacation_unit", "weeks"}, {"vacation_weeks", 1.0}},
         "vacation",
         "hours",
         8,
         "",
         "vacation_hours",
         48,
         "vacation_unit",
         "hours",
         "vacation_weeks"},
        {"vacation 3 days",
         {{"scheduled_hours_day", 8.0}},
         {{"vacation_unit", "days"}, {"vacation_days", 3.0}},
         "vacation",
         "hours",
         8,
         "Vacation for this employee is entered in days in that payroll; change it to hours "
         "first.",
         "vacation_days",
         3,
         "vacation_unit",
         "days"},
        {"vacation unit days, 0 days",
         {},
         {{"vacation_unit", "days"}},
         "vacation",
         "hours",
         8,
         "",
         "vacation_hours",
         8,
         "vacation_unit",
         "hours"},
        {"vacation weeks with a varying day",
         {{"week_schedule", saved_week(8, "wed")}},
         {{"vacation_unit", "weeks"}, {"vacation_weeks", 1.0}},
         "vacation",
         "hours",
         8,
         "Vacation for this employee is entered in weeks in that payroll; change it to hours "
         "first.",
         "vacation_weeks",
         1,
         "vacation_unit",
         "weeks"},
        {"a request in weeks leaves the typed unit",
         {},
         {{"vacation_unit", "days"}, {"vacation_days", 2.0}, {"vacation_weeks", 0.5}},
         "vacation",
         "weeks",
         0.25,
         "",
         "vacation_weeks",
         0.75,
         "vacation_unit",
         "days"},
        {"taking back more than the line holds",
         {},
         {{"sick_hours", 4.0}},
         "sick",
         "hours",
         -8,
         "",
         "sick_hours",
         0,
         "sick_unit",
         "hours"},
        {"vacation back out of a line in weeks",
         {{"scheduled_hours_week", 40.0}},
         {{"vacation_unit", "weeks"}, {"vacation_weeks", 0.5}},
         "vacation",
         "hours",
         -8,
         "",
         "vacation_hours",
         12,
         "vacation_unit",
         "hours"},
    };
    // A new employee for each case gives it a line of its own, so all cases can share one payroll.
    for (const auto& c : cases) {
        const auto emp = employee(co, with(hourly("Bo", "Best"), c.emp));
        input(wk1, emp, c.line);
        // An empty refusal text starts with the terminating zero, so this is true just for cases
        // that expect an error.
        if (*c.refusal) {
            try {
                // add_to_inputs is called inside a write transaction opened by its caller. The
                // error leaves through that transaction, and the checks after the branch then
                // expect the line as it was typed.
                tw::db::in_write_transaction(conn_, [&](tw::db::Transaction&) {
                    to::add_to_inputs(conn_, wk1, emp, c.kind, c.unit, c.amount);
                });
                // This records a failure without stopping, so the remaining cases still run.
                ADD_FAILURE() << c.what << ": not refused";
            } catch (const tw::UserError& e) {
                EXPECT_EQ(std::string(e.what()), c.refusal) << c.what;
            }
        } else {
            tw::db::in_write_transaction(conn_, [&](tw::db::Transaction&) {
                to::add_to_inputs(conn_, wk1, emp, c.kind, c.unit, c.amount);
            });
        }
        // The comparison is exact, which works because wanted values such as 24 and 0.75 have
        // exact binary forms.
        EXPECT_EQ(col(wk1, emp, c.column), c.want) << c.what;
        EXPECT_EQ(line(wk1, emp)->text(c.unit_column), c.want_unit) << c.what;
        if (c.emptied) {
            EXPECT_EQ(col(wk1, emp, c.emptied), 0) << c.what;
        }
    }
}

TEST_F(TimeOffApply, TakingTimeOffBackOutNeverPutsAnyoneOnThePayroll) {
    const auto left_out = employee(co, hourly("Bo", "Best"));
    // The line is left out of the payroll but still holds hours, so taking them back has something
    // to change while `include` must stay 0.
    input(wk1, left_out,
          {{"include", std::int64_t{0}},
           {"vacation_hours", 8.0},
           {"holiday_hours", 8.0},
           {"hol_auto", 8.0}});
    const auto absent = employee(co, hourly("Cy", "Cole"));
    tw::db::in_write_transaction(conn_, [&](tw::db::Transaction&) {
        to::add_to_inputs(conn_, wk1, left_out, "vacation", "hours", -8);
        // A floating day lives in the holiday hours and in their automatic part, so both columns
        // have to come down together.
        to::add_to_inputs(conn_, wk1, left_out, "floating", "days", -8);
        // This employee has no line, and there is nothing to take back from; creating one would
        // put the person on the payroll. The zero amount that follows must not create one either.
        for (const char* kind : {"vacation", "sick", "floating", "birthday", "unpaid"})
            to::add_to_inputs(conn_, wk1, absent, kind, "hours", -8);
        to::add_to_inputs(conn_, wk1, absent, "vacation", "hours", 0);
    });
    EXPECT_EQ(col(wk1, left_out, "include"), 0);
    EXPECT_EQ(col(wk1, left_out, "vacation_hours"), 0);
    EXPECT_EQ(col(wk1, left_out, "holiday_hours"), 0);
    EXPECT_EQ(col(wk1, left_out, "hol_auto"), 0);
    EXPECT_FALSE(line(wk1, absent));
    // Adding hours does put the line back in.
    tw::db::in_write_transaction(conn_, [&](tw::db::Transaction&) {
        to::add_to_inputs(conn_, wk1, left_out, "sick", "hours", 4);
    });
    // The sign of the amount decides: the removals left `include` at 0, and 4 added hours set it
    // to 1.
    EXPECT_EQ(col(wk1, left_out, "include"), 1);
}

TEST_F(TimeOffApply, APersonalDayIsPaidAtTheUsualDayAsHolidayHours) {
    const auto bo = employee(co, with(hourly("Bo", "Best"), {{"scheduled_hours_day", 7.5}}));
    const auto cy = employee(co, with(hourly("Cy", "Cole"), {{"scheduled_hours_day", 7.5}}));
    // Without usual hours a day cannot be turned into hours, so this request is passed over
    // without an error and the other two still go in.
    const auto dee = employee(co, hourly("Dee", "Dale")); // no usual hours
    input(wk1, cy, {{"holiday_hours", 8.0}, {"hol_auto", 8.0}});
    // An empty line is made on purpose, so the later checks can show that it was left alone.
    input(wk1, dee);
    const auto r_bo = request(bo, "floating", "2026-09-29", "2026-09-29", 1, {{"unit", "days"}});
    const auto r_cy = request(cy, "birthday", "2026-09-30", "2026-09-30", 1, {{"unit", "days"}});
    request(dee, "floating", "2026-09-30", "2026-09-30", 1, {{"unit", "days"}});
    const auto p = pass(wk1);
    EXPECT_EQ(amounts(p), (std::vector<double>{1, 1}));
    // The amount stays 1 day as requested, and the hours beside it record what that day was worth
    // on this payroll.
    EXPECT_EQ(applied(wk1), (std::vector<std::string>{std::to_string(r_bo) + ":1.0/7.5",
                                                      std::to_string(r_cy) + ":1.0/7.5"}));
    // A line never rebuilt: the time-off hours become its automatic part.
    EXPECT_EQ(col(wk1, bo, "holiday_hours"), 7.5);
    EXPECT_EQ(col(wk1, bo, "hol_auto"), 7.5);
    // The personal day is added on top of the holiday already there, 8 + 7.5 = 15.5, and the
    // automatic part rises by the same amount.
    EXPECT_EQ(col(wk1, cy, "holiday_hours"), 15.5);
    EXPECT_EQ(col(wk1, cy, "hol_auto"), 15.5);
    EXPECT_EQ(col(wk1, dee, "holiday_hours"), 0);
    // Null is checked by itself because it marks a line whose automatic part was never set, which
    // a number read from the column might not show.
    EXPECT_TRUE(line(wk1, dee)->is_null("hol_auto"));
}

TEST_F(TimeOffApply, UnpaidAbsenceIsRecordedWithoutTouchingTheLine) {
    const auto bo = employee(co, hourly("Bo", "Best"));
    const auto rid = request(bo, "unpaid", "2026-09-29", "2026-09-30", 16);
    // No usual hours are set, but the request ends inside this period, so the payroll takes all 16
    // hours as the remainder.
    EXPECT_EQ(amounts(pass(wk1)), (std::vector<double>{16}));
    EXPECT_EQ(applied(wk1), (std::vector<std::string>{std::to_string(rid) + ":16.0/"}));
    // Unpaid time leaves its trace in the applied rows alone; no line is made for it.
    EXPECT_FALSE(line(wk1, bo));
}

TEST_F(TimeOffApply, PayItAnywayIsTickedOnlyWhenAPaidHolidayFallsInThePeriod) {
    // Presidents Day, Monday 2/16/2026, paid; a fortnight's payroll holding it.
    insert("company_holidays", {{"company_id", co}, {"hkey", "presidents"}, {"paid", 1}});
    // The two periods meet between 2/14 and 2/15, so Bo's request from 2/13 to 2/17 falls in both
    // while the holiday falls in the second.
    const auto fortnight = week("2026-02-15", "2026-02-28", "2026-03-06");
    const auto before = week("2026-02-01", "2026-02-14", "2026-02-20");
    const auto bo = employee(co, with(hourly("Bo", "Best"), {{"scheduled_hours_day", 8.0}}));
    const auto cy = employee(co, with(hourly("Cy", "Cole"), {{"scheduled_hours_day", 8.0}}));
    const auto dee = employee(co, with(hourly("Dee", "Dale"), {{"scheduled_hours_day", 8.0}}));
    input(fortnight, dee, {{"leave_over_holiday_ok", std::int64_t{1}}});
    const auto over =
        request(bo, "vacation", "2026-02-13", "2026-02-17", 24, {{"pay_anyway", std::int64_t{1}}});
    // This request is for the holiday itself but lacks the pay-anyway mark, so it shows that the
    // holiday alone does not tick the box.
    const auto without = request(cy, "sick", "2026-02-16", "2026-02-16", 8);
    request(dee, "vacation", "2026-02-17", "2026-02-17", 8, {{"pay_anyway", std::int64_t{1}}});
    const tw::db::Row company = co_row();
    const auto req = [&](std::int64_t id) {
        return *conn_.query_one("SELECT * FROM time_off_requests WHERE id=?", {id});
    };
    // Both conditions are needed: the mark on the request and a paid holiday within the given
    // dates. The next two checks take away one of them each.
    EXPECT_TRUE(to::pay_anyway_here(conn_, company, req(over), parse_date("2026-02-15"),
                                    parse_date("2026-02-28")));
    EXPECT_FALSE(to::pay_anyway_here(conn_, company, req(over), parse_date("2026-02-01"),
                                     parse_date("2026-02-14")));
    EXPECT_FALSE(to::pay_anyway_here(conn_, company, req(without), parse_date("2026-02-15"),
                                     parse_date("2026-02-28")));
    pass(before);
    // Reading 0 and not -1 shows that Friday 2/13 did give Bo a line here, with the box left
    // unticked.
    EXPECT_EQ(col(before, bo, "leave_over_holiday_ok"), 0);
    pass(fortnight);
    EXPECT_EQ(col(fortnight, bo, "leave_over_holiday_ok"), 1);
    EXPECT_EQ(col(fortnight, cy, "leave_over_holiday_ok"), 0);
    EXPECT_EQ(col(fortnight, dee, "leave_over_holiday_ok"), 1); // left as it was
}

TEST_F(TimeOffApply, ARefusedPassLeavesNothingOfItBehind) {
    // Bo's typed vacation days cause the refusal. His request stands between Ann's two by id and
    // by date, so an addition for Ann can already have been made when the error comes.
    const auto bo = employee(co, hourly("Bo", "Best"));
    input(wk1, bo, {{"vacation_unit", "days"}, {"vacation_days", 3.0}});
    const auto first = request(ann, "vacation", "2026-09-29", "2026-09-29", 8);
    request(bo, "vacation", "2026-09-30", "2026-09-30", 8);
    request(ann, "sick", "2026-10-01", "2026-10-01", 8);
    const char* refusal =
        "Vacation for this employee is entered in days in that payroll; change it to hours first.";
    try {
        pass(wk1);
        ADD_FAILURE() << "not refused";
    } catch (const tw::UserError& e) {
        EXPECT_EQ(std::string(e.what()), refusal);
    }
    // The pass opened this transaction itself, so it has to end it on the error path as well.
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied", {}), 0);
    EXPECT_FALSE(line(wk1, ann));

    // Inside a caller's transaction only the pass is undone: the caller's own work stays.
    conn_.execute("UPDATE employees SET hourly_rate=21 WHERE id=?", {ann});
    EXPECT_THROW(pass(wk1), tw::UserError);
    // The refused pass may neither commit nor roll back the caller's transaction; the new rate of
    // 21, read after the commit, shows that the earlier change survived.
    EXPECT_TRUE(conn_.in_transaction());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied", {}), 0);
    conn_.commit();
    EXPECT_EQ(
        conn_.query_one("SELECT hourly_rate FROM employees WHERE id=?", {ann})->real("hourly_rate"),
        21);
    // Once the line is mended the pass goes through.
    exec("UPDATE run_inputs SET vacation_days=0 WHERE run_id=? AND employee_id=?", {wk1, bo});
    // With no days typed any more, Bo's line can switch to hours, and all three requests go in
    // together.
    EXPECT_EQ(pass(wk1).added.size(), 3u);
    EXPECT_EQ(applied(wk1).front(), std::to_string(first) + ":8.0/");
}

TEST_F(TimeOffApply, APayrollThatCannotBeFiguredAgainKeepsItsTimeOffAndSaysWhy) {
    request(ann, "vacation", "2026-09-29", "2026-09-29", 8);
    // Without tax tables the payroll cannot be figured, although adding hours to its lines still
    // works.
    exec("DELETE FROM tax_tables");
    const auto p = pass(wk1);
    EXPECT_EQ(amounts(p), (std::vector<double>{8}));
    // The reason comes back as text in the result and not as an exception, because an error thrown
    // here would suggest that the time off was not added.
    EXPECT_EQ(p.not_figured, "No tax tables installed. Go to Tax Tables and import one.");
    EXPECT_EQ(col(wk1, ann, "vacation_hours"), 8);
    EXPECT_EQ(applied(wk1).size(), 1u);
    EXPECT_FALSE(conn_.in_transaction());
    // Nothing added: nothing figured, nothing to say.
    EXPECT_EQ(pass(wk1).not_figured, "");
}

TEST_F(TimeOffApply, TwoPassesAtOnceAddARequestOnce) {
    input(wk1, ann);
    // Each request covers the whole working week, 5 x 8 = 40 hours, so all five fall entirely
    // within this payroll.
    for (int i = 0; i < 5; ++i)
        request(ann, "vacation", "2026-09-28", "2026-10-02", 40);
    // Read before the threads start, so that they share a plain row and do not use the fixture's
    // connection.
    const tw::db::Row company = co_row();
    std::atomic<int> ready{0};
    // Each thread writes just its own slot, and the slots are read after both joins, so no lock is
    // needed.
    std::vector<std::size_t> added(2);
    std::vector<std::string> errors(2);
    std::vector<tw::testing::TestThread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own connection, and with it its own transaction, so the two
            // passes really compete for the database.
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            // Waits until both threads are connected, so the passes start as close together as
            // possible.
            while (ready < 2) {
            }
            try {
                added[static_cast<std::size_t>(t)] =
                    to::apply_to_run(mine, company, wk1).added.size();
            } catch (const std::exception& e) {
                // Kept as text and compared after the joins, so a pass that fails, for instance on
                // a locked database, shows up with its message.
                errors[static_cast<std::size_t>(t)] = e.what();
            }
            mine.close();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    // How the five are split between the passes depends on timing, so only the sum is fixed.
    EXPECT_EQ(added[0] + added[1], 5u);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied WHERE run_id=?", {wk1}), 5);
    // 5 x 40 = 200; a request added twice would push this higher even if the applied rows looked
    // right.
    EXPECT_EQ(col(wk1, ann, "vacation_hours"), 200);
}

} // namespace
