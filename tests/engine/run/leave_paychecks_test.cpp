// Vacation and sick time paid as whole paychecks after the real sequences that reach a draft: the
// Timesheet's vacation of an employee kept in weeks, approving vacation nobody tracks, weeks of
// time off added beside typed days, an upgrade that finds time off twice on a draft, and sick
// hours at no rate or past the balance.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/timesheet.hpp"
#include "engine/timeoff/apply.hpp"
#include "engine/timeoff/decide.hpp"
#include "payroll_fixture.hpp"
#include "security/users.hpp"
#include "store/db.hpp"

namespace en = tw::engine;
namespace to = tw::timeoff;
using namespace payroll_test;

namespace {

class LeavePaychecks : public PayrollDb {
protected:
    std::int64_t co = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"feature_checks", std::int64_t{1}}});
        run = payroll(co);
    }
    tw::db::Row company_row() { return *tw::db::get_company(conn_, co); }
    // The employee's stored pay line of the draft.
    tw::db::Row pay_line(std::int64_t emp) {
        return *conn_.query_one("SELECT * FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {run, emp});
    }
    nlohmann::json detail(std::int64_t emp) {
        return nlohmann::json::parse(pay_line(emp).text("detail"));
    }
    tw::db::Row line(std::int64_t emp) {
        return *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?",
                                {run, emp});
    }
    // An approved request of the draft's period, not yet put on it.
    std::int64_t request(std::int64_t emp, const char* kind, double amount, const char* unit,
                         const char* status = "approved") {
        return insert("time_off_requests", {{"company_id", co},
                                            {"employee_id", emp},
                                            {"kind", kind},
                                            {"start_date", "2026-02-23"},
                                            {"end_date", "2026-02-24"},
                                            {"amount", amount},
                                            {"unit", unit},
                                            {"status", status}});
    }
    std::string approve(std::int64_t rid, bool anyway = false) {
        to::DecisionForm form;
        form.override_balance = anyway;
        return to::decide(conn_, company_row(), rid, "approve", form, tw::users::SignedIn{});
    }
    // "" when the payroll finalizes, else its refusal.
    std::string finalize() {
        try {
            en::finalize_run(conn_, run);
        } catch (const tw::UserError& e) {
            return e.what();
        }
        return "";
    }
    // Hourly at `rate` with vacation kept in weeks: 2 weeks a year, a 40-hour week of five
    // 8-hour days, and no history yet, so a vacation week is paid at the scheduled 40 hours.
    std::int64_t weeks_employee(double rate) {
        return employee(co, with(hourly("Ann", "Lee"), {{"hourly_rate", rate},
                                                        {"vac_method", "weeks_avg"},
                                                        {"vac_weeks_per_year", 2.0},
                                                        {"scheduled_hours_week", 40.0},
                                                        {"scheduled_days_week", 5.0},
                                                        {"scheduled_hours_day", 8.0}}));
    }
};

} // namespace

TEST_F(LeavePaychecks, TimesheetVacationOfAWeeksEmployeeIsPaidAtTheAverageWeek) {
    const auto ann = weeks_employee(18.50);
    input(run, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    // Both weeks Monday to Friday 8 hours, but Wednesday the 18th is a vacation day.
    for (const char* day : {"2026-02-16", "2026-02-17", "2026-02-18", "2026-02-19", "2026-02-20",
                            "2026-02-23", "2026-02-24", "2026-02-25", "2026-02-26", "2026-02-27"}) {
        const bool off = std::string(day) == "2026-02-18";
        insert("timesheet_days", {{"company_id", co},
                                  {"employee_id", ann},
                                  {"work_date", day},
                                  {"worked", off ? 0.0 : 8.0},
                                  {"vacation", off ? 8.0 : 0.0}});
    }
    en::apply_timesheet(conn_, company_row(), run);
    EXPECT_EQ(line(ann).text("vacation_unit"), "days");
    EXPECT_EQ(line(ann).real("vacation_days"), 1.0);
    en::compute_run(conn_, run);
    // 72 hours worked × 18.50 = 1,332.00; 8 h of a 8-hour day is 1 day of a 5-day week = 0.2
    // week × 40 h = 8 h × 18.50 = 148.00; gross 1,480.00.
    const auto l = pay_line(ann);
    EXPECT_DOUBLE_EQ(l.real("reg_pay"), 1332.00);
    EXPECT_DOUBLE_EQ(l.real("vac_hours"), 8.0);
    EXPECT_DOUBLE_EQ(l.real("vac_pay"), 148.00);
    EXPECT_DOUBLE_EQ(l.real("gross"), 1480.00);
    EXPECT_DOUBLE_EQ(l.real("vac_used"), 0.2);
}

TEST_F(LeavePaychecks, VacationNobodyTracksIsApprovedOnlyWhenThePayrollCanPayIt) {
    const auto ann = employee(co, with(hourly("Ann", "Lee"), {{"scheduled_hours_day", 8.0}}));
    input(run, ann);
    const auto rid = request(ann, "vacation", 8.0, "hours", "pending");
    try {
        approve(rid);
        ADD_FAILURE() << "approved vacation the payroll can't pay";
    } catch (const tw::UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Ann's vacation isn't tracked (Vacation on the employee's page), and this "
                  "company doesn't allow a negative vacation balance (Company Setup), so no "
                  "payroll could pay it. Choose how Ann earns vacation, or turn on 'Allow "
                  "negative vacation balance', then approve.");
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_requests WHERE status='approved'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied"), 0);

    // Where the payroll lets the balance go negative it is approved, put on the draft and paid:
    // 80 h × 20.00 = 1,600.00 + 8 h × 20.00 = 160.00 = 1,760.00, and the payroll finalizes.
    exec("UPDATE companies SET vac_allow_negative=1 WHERE id=?", {co});
    EXPECT_EQ(approve(rid).rfind("Approved.", 0), 0u);
    const auto l = pay_line(ann);
    EXPECT_DOUBLE_EQ(l.real("vac_pay"), 160.00);
    EXPECT_DOUBLE_EQ(l.real("gross"), 1760.00);
    EXPECT_EQ(detail(ann).value("block", ""), "");
    EXPECT_EQ(finalize(), "");
}

TEST_F(LeavePaychecks, WeeksOfTimeOffAddedBesideTypedDaysArePaid) {
    const auto ann = weeks_employee(20.0);
    // 72 hours typed, and one vacation day.
    input(run, ann, {{"hours_wk2", 32.0}, {"vacation_unit", "days"}, {"vacation_days", 1.0}});
    const auto rid = request(ann, "vacation", 0.4, "weeks"); // Monday and Tuesday
    ASSERT_EQ(to::apply_to_run(conn_, company_row(), run, rid).added.size(), 1u);
    EXPECT_EQ(line(ann).text("vacation_unit"), "weeks");
    EXPECT_DOUBLE_EQ(line(ann).real("vacation_weeks"), 0.6);
    // 72 h × 20.00 = 1,440.00; 1 day (0.2 week) + 0.4 week = 0.6 week × 40 h = 24 h × 20.00 =
    // 480.00; gross 1,920.00.
    const auto l = pay_line(ann);
    EXPECT_DOUBLE_EQ(l.real("vac_hours"), 24.0);
    EXPECT_DOUBLE_EQ(l.real("vac_pay"), 480.00);
    EXPECT_DOUBLE_EQ(l.real("gross"), 1920.00);

    // Cancelling takes the request's 0.4 week back out, leaving the typed day.
    to::decide(conn_, company_row(), rid, "cancel", {}, tw::users::SignedIn{});
    EXPECT_DOUBLE_EQ(line(ann).real("vacation_weeks"), 0.2);
    EXPECT_DOUBLE_EQ(pay_line(ann).real("vac_pay"), 160.00); // 8 h × 20.00
}

TEST_F(LeavePaychecks, AnUpgradeThatFindsTimeOffTwiceOnADraftPaysItOnce) {
    exec("UPDATE companies SET vac_allow_negative=1 WHERE id=?", {co});
    const auto ann = employee(co, hourly("Ann", "Lee"));
    // Two passes that raced each put the 8-hour request on the line: 16 hours and two rows.
    input(run, ann, {{"vacation_hours", 16.0}});
    const auto rid = request(ann, "vacation", 8.0, "hours");
    exec("DROP INDEX ux_time_off_applied_request_run");
    exec("INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (?, ?, 8), (?, ?, 8)",
         {rid, run, rid, run});
    en::compute_run(conn_, run);
    ASSERT_DOUBLE_EQ(pay_line(ann).real("vac_pay"), 320.00);

    auto& hooks = tw::db::hooks();
    const auto before = hooks.refigure_draft;
    hooks.refigure_draft = [](tw::db::Connection& c, std::int64_t id) { en::compute_run(c, id); };
    tw::db::migrate(conn_);
    hooks.refigure_draft = before;

    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied WHERE amount=8"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied"), 1);
    EXPECT_DOUBLE_EQ(line(ann).real("vacation_hours"), 8.0);
    // 80 h × 20.00 = 1,600.00 + the request once: 8 h × 20.00 = 160.00; gross 1,760.00.
    const auto l = pay_line(ann);
    EXPECT_DOUBLE_EQ(l.real("vac_hours"), 8.0);
    EXPECT_DOUBLE_EQ(l.real("vac_pay"), 160.00);
    EXPECT_DOUBLE_EQ(l.real("gross"), 1760.00);
}

TEST_F(LeavePaychecks, SickHoursAtNoRateStopThePayroll) {
    // Over-balance sick time allowed here, so the rate alone decides.
    exec("UPDATE companies SET tor_allow_over_balance=1 WHERE id=?", {co});
    struct Case {
        const char* name;
        Value rate;
        double sick_pay; // 8 sick hours at the rate
        bool stops;
    };
    const Case cases[] = {
        {"blank rate", Value(), 0.00, true},
        {"zero rate", 0.0, 0.00, true},
        {"20.00 an hour: 8 h × 20.00", 20.0, 160.00, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM run_inputs");
        const auto ann = employee(co, with(hourly("Ann", "Lee"), {{"hourly_rate", c.rate}}));
        input(run, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}, {"sick_hours", 8.0}});
        en::compute_run(conn_, run);
        const auto l = pay_line(ann);
        EXPECT_DOUBLE_EQ(l.real("sick_pay"), c.sick_pay);
        EXPECT_DOUBLE_EQ(l.real("gross"), c.sick_pay);
        const std::string refusal = finalize();
        if (c.stops)
            EXPECT_NE(refusal.find("Ann Lee - Sick time of 8.00 hours can't be paid: the "
                                   "employee has no hourly rate."),
                      std::string::npos)
                << refusal;
        else
            EXPECT_EQ(refusal, "");
        if (!refusal.empty())
            continue;
        // Finished: the next case starts on a fresh draft.
        run = payroll(co, {{"period_start", "2026-03-01"},
                           {"period_end", "2026-03-14"},
                           {"pay_date", "2026-03-20"}});
    }
}

TEST_F(LeavePaychecks, SickHoursPastTheBalanceStopThePayrollUnlessAllowedOrApproved) {
    const auto ann = employee(co, hourly("Ann", "Lee"));
    insert("leave_adjustments",
           {{"employee_id", ann}, {"kind", "sick"}, {"adj_date", "2026-01-01"}, {"hours", 16.0}});
    input(run, ann, {{"sick_hours", 24.0}});
    en::compute_run(conn_, run);
    // Available: 16 h given by hand + 80 h worked ÷ 30 = 2.6667 h earned on this check = 18.6667
    // h, offered cut down to 18.66 (18.67 would be over it). 80 h × 20.00 = 1,600.00 + 24 h ×
    // 20.00 = 480.00 would be 2,080.00.
    const std::string stop =
        "Sick hours used (24.00) exceed available balance (18.66). Lower the sick hours for Ann "
        "Lee to 18.66 or less: pay the rest as vacation or leave it unpaid.";
    EXPECT_EQ(detail(ann).value("block", ""), stop);
    EXPECT_EQ(finalize(), "Cannot finalize: Ann Lee - " + stop);

    // The same hours approved over the balance are paid as approved.
    exec("UPDATE run_inputs SET sick_hours=0 WHERE run_id=?", {run});
    const auto rid = request(ann, "sick", 24.0, "hours", "pending");
    EXPECT_EQ(approve(rid, true).rfind("Approved. The sick time balance goes below zero.", 0), 0u);
    EXPECT_DOUBLE_EQ(line(ann).real("sick_hours"), 24.0);
    EXPECT_DOUBLE_EQ(pay_line(ann).real("sick_pay"), 480.00);
    EXPECT_DOUBLE_EQ(pay_line(ann).real("gross"), 2080.00);
    EXPECT_EQ(detail(ann).value("block", ""), "");

    // Typed again, where the company allows more than the balance: paid in full.
    to::decide(conn_, company_row(), rid, "cancel", {}, tw::users::SignedIn{});
    exec("UPDATE run_inputs SET sick_hours=24 WHERE run_id=?", {run});
    exec("UPDATE companies SET tor_allow_over_balance=1 WHERE id=?", {co});
    en::compute_run(conn_, run);
    EXPECT_DOUBLE_EQ(pay_line(ann).real("gross"), 2080.00);
    EXPECT_EQ(detail(ann).value("block", ""), "");
    EXPECT_EQ(finalize(), "");
}
