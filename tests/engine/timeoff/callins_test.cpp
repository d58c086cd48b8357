// Call-ins: recording the picked days once, putting them into the drafts that cover them at once,
// listing them with where each stands, and changing or deleting one until a payroll pays it,
// with each check-then-write holding against a second person doing the same at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "callins_fixture.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/timeoff/callins.hpp"
#include "store/transaction.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timeoff/runs.hpp"

namespace {

using namespace callins_test;
namespace to = tw::timeoff;
using tw::users::SignedIn;

const std::optional<SignedIn> OWNER = SignedIn{};

std::string this_year(const char* month_day) {
    return tw::dates::iso(tw::dates::local_today()).substr(0, 5) + month_day;
}

class Callins : public CallinDb {
protected:
    std::int64_t ann = 0, draft = 0, final = 0;
    void SetUp() override {
        CallinDb::SetUp();
        // Thanksgiving (Thursday, November 26, 2026) and Christmas (a Friday) are paid.
        insert("company_holidays", {{"company_id", co}, {"hkey", "thanksgiving"}, {"paid", 1}});
        insert("company_holidays", {{"company_id", co}, {"hkey", "christmas"}, {"paid", 1}});
        ann = worker("Ann", "Able");
        earned(ann, 160);
        final = run("2026-10-18", "2026-10-31", "2026-11-06", {{"status", "final"}});
        draft = run("2026-11-01", "2026-11-14", "2026-11-20");
        input(draft, ann);
    }
    void earned(std::int64_t emp, double hours, const char* kind = "sick") {
        insert("leave_adjustments", {{"employee_id", emp},
                                     {"kind", kind},
                                     {"adj_date", this_year("01-01")},
                                     {"hours", hours}});
    }
    // An employee whose vacation is kept in hours with 16 hours to use.
    std::int64_t vacationer(const char* first = "Vi") {
        const auto id = worker(first, "Vance", {{"vac_method", "per_hour"}});
        earned(id, 16, "vacation");
        return id;
    }
    static to::Form form(std::int64_t emp, const char* kind,
                         const std::vector<std::pair<const char*, const char*>>& days,
                         const char* note = "") {
        to::Form f = {{"ci_employee", std::to_string(emp)}, {"ci_kind", kind}, {"ci_note", note}};
        for (const auto& [d, h] : days)
            f.emplace_back(std::string("day_") + d, h);
        return f;
    }
    to::Recorded save(const to::Form& f, const std::optional<SignedIn>& who = OWNER) {
        return to::save_callins(conn_, co_row(), f, who);
    }
    std::string refusal(const to::Form& f, const std::optional<SignedIn>& who = OWNER) {
        try {
            save(f, who);
        } catch (const tw::UserError& e) {
            return e.what();
        }
        return "(recorded)";
    }
    double line(std::int64_t run_id, std::int64_t emp, const char* column) {
        const auto r = conn_.query_one(std::string("SELECT ") + column +
                                           " AS v FROM run_inputs WHERE run_id=? AND employee_id=?",
                                       {run_id, emp});
        return r ? r->real("v") : -1.0;
    }
    std::vector<double> applied(std::int64_t rid) {
        std::vector<double> out;
        for (const auto& r :
             rows("SELECT amount FROM time_off_applied WHERE request_id=? ORDER BY id", {rid}))
            out.push_back(r.real("amount"));
        return out;
    }
    std::int64_t written() {
        return count("SELECT (SELECT COUNT(*) FROM time_off_requests) * 1000 + "
                     "(SELECT COUNT(*) FROM change_log) + "
                     "(SELECT COUNT(*) FROM time_off_applied) * 1000000 AS n");
    }
    std::string change(std::int64_t rid, const std::optional<std::string>& hours,
                       const std::optional<SignedIn>& who = OWNER) {
        try {
            return to::change_callin(conn_, co_row(), rid, hours, who);
        } catch (const tw::UserError& e) {
            return std::string("refused: ") + e.what();
        }
    }
    std::string remove(std::int64_t rid, const std::optional<SignedIn>& who = OWNER) {
        try {
            return to::delete_callin(conn_, co_row(), rid, who);
        } catch (const tw::UserError& e) {
            return std::string("refused: ") + e.what();
        }
    }
    tw::db::Row last_history() {
        return *conn_.query_one("SELECT * FROM change_log ORDER BY id DESC LIMIT 1");
    }
    // Records one sick call-in of 8 hours on Tuesday, November 3, in the draft.
    std::int64_t sick_tuesday(std::int64_t emp = 0) {
        return save(form(emp ? emp : ann, "sick", {{"2026-11-03", "8"}})).ids.at(0);
    }
};

TEST_F(Callins, EveryRefusalComesBeforeAnythingIsWritten) {
    const auto other = company();
    const auto outsider = employee(other, payroll_test::hourly("Oz", "Out"));
    const auto vi = vacationer();
    const auto wes = worker("Wes", "Weeks",
                            {{"vac_method", "weeks_avg"},
                             {"week_schedule", ""},
                             {"scheduled_hours_day", Value()},
                             {"scheduled_hours_week", Value()}});
    const auto ned = worker("Ned", "Able", {{"vac_method", "none"}});
    record(ann, "vacation", "2026-11-03", "2026-11-03", "pending", "", 8);
    record(ann, "sick", "2026-11-04", "2026-11-04");
    exec("INSERT INTO app_users (username, role, locations) VALUES ('sam', 'supervisor', "
         "'South')");
    const std::string paid_one =
        "Fri 10/30 is already paid in a finalized payroll, so it can't be recorded as a call-in. "
        "Record a leave adjustment on the employee's page, or correct that payroll.";
    const std::string paid_two = "Thu 10/29, Fri 10/30 are already paid in a finalized payroll, "
                                 "so they can't be recorded as a call-in. Record a leave "
                                 "adjustment on the employee's page, or correct that payroll.";
    const std::string weeks = "Wes's vacation is kept in weeks, but no weekly schedule is set, so "
                              "a day can't be turned into part of a week. Set Scheduled hours per "
                              "week on the employee's page.";
    const std::string over = "Only 2 days (16 hrs) of vacation is left for Vi, and this company "
                             "doesn't allow a negative vacation balance (Company Setup). Pick "
                             "fewer days or hours, or record the rest as an unpaid absence.";
    struct Case {
        const char* what;
        to::Form form;
        std::string refusal;
        std::optional<SignedIn> who = OWNER;
    };
    const auto with_employee = [&](const char* id) {
        to::Form f = form(ann, "sick", {{"2026-11-09", "8"}});
        f[0].second = id;
        return f;
    };
    const Case cases[] = {
        {"no employee", with_employee(""), "Pick the employee."},
        {"letters", with_employee("abc"), "Pick the employee."},
        {"a decimal point", with_employee("1.5"), "Pick the employee."},
        {"another company's employee", form(outsider, "sick", {{"2026-11-09", "8"}}),
         "Pick the employee."},
        {"a supervisor elsewhere", form(ann, "sick", {{"2026-11-09", "8"}}),
         "That employee isn't at your location, so you can't change their time.",
         SignedIn{"sam", "supervisor"}},
        {"a kind of request only", form(ann, "floating", {{"2026-11-09", "8"}}),
         "Pick called in sick, a vacation day or an unpaid absence."},
        {"a day that isn't one", form(ann, "sick", {{"2026-11-31", "8"}}),
         "A picked day isn't a date (2026-11-31)."},
        {"hours out of range", form(ann, "sick", {{"2026-11-09", "25"}}),
         "Hours for 2026-11-09: type a number of hours from 0 to 24."},
        {"no hours", form(ann, "sick", {{"2026-11-09", "0"}}),
         "Hours for 2026-11-09 must be more than 0 and at most 24."},
        {"an exponent", form(ann, "sick", {{"2026-11-09", "1e1"}}),
         "Hours for 2026-11-09: type a number of hours from 0 to 24."},
        {"no day", form(ann, "sick", {}), "Pick at least one day on the calendar."},
        {"367 days apart", form(ann, "unpaid", {{"2026-01-01", "8"}, {"2027-01-03", "8"}}),
         "The days picked must be within one year."},
        {"days already taken",
         form(ann, "sick", {{"2026-11-05", "8"}, {"2026-11-04", "8"}, {"2026-11-03", "8"}}),
         "Already recorded for Ann: Tue 11/3 (Vacation (waiting)), Wed 11/4 (Called in sick). "
         "Change or delete that first."},
        {"one day paid", form(ann, "unpaid", {{"2026-10-30", "8"}}), paid_one},
        {"two days paid", form(ann, "unpaid", {{"2026-10-30", "8"}, {"2026-10-29", "8"}}),
         paid_two},
        {"sick on a holiday", form(ann, "sick", {{"2026-11-26", "8"}}),
         "Thu 11/26 is a paid holiday (Thanksgiving Day); it's already paid. Unpick it."},
        {"vacation on two holidays",
         form(vi, "vacation", {{"2026-11-26", "8"}, {"2026-12-25", "8"}}),
         "Thu 11/26 is a paid holiday (Thanksgiving Day); Fri 12/25 is a paid holiday (Christmas "
         "Day); it's already paid. Unpick those days."},
        {"weeks without a week", form(wes, "vacation", {{"2026-11-09", "8"}}), weeks},
        {"vacation over what is left",
         form(vi, "vacation", {{"2026-11-09", "8"}, {"2026-11-10", "8"}, {"2026-11-11", "1"}}),
         over},
        {"vacation nobody tracks", form(ned, "vacation", {{"2026-11-09", "8"}}),
         "Ned's vacation isn't tracked (Vacation on the employee's page), and this company "
         "doesn't allow a negative vacation balance (Company Setup), so no payroll could pay it. "
         "Choose how Ned earns vacation, or turn on 'Allow negative vacation balance', then "
         "record it."},
    };
    const auto before = written();
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.form, c.who), c.refusal) << c.what;
        EXPECT_EQ(written(), before) << c.what;
        EXPECT_FALSE(conn_.in_transaction()) << c.what;
    }
    // The same supervisor records for an employee at their location.
    exec("UPDATE employees SET location=' south ' WHERE id=?", {ann});
    EXPECT_EQ(
        save(form(ann, "sick", {{"2026-11-09", "8"}}), SignedIn{"sam", "supervisor"}).ids.size(),
        1u);
}

TEST_F(Callins, RecordingSavesOneApprovedDayEachAndOneHistoryRowAndAddsThemToTheDraft) {
    exec("UPDATE run_inputs SET sick_hours=2 WHERE run_id=?", {draft});
    const auto got = save(form(ann, "", {{"2026-11-03", " 7.5 "}, {"2026-11-02", "8"}}, "  flu  "));
    ASSERT_EQ(got.ids.size(), 2u);
    EXPECT_LT(got.ids[0], got.ids[1]);
    EXPECT_EQ(got.messages, (std::vector<std::string>{"Called in sick recorded for Ann: 2 days, "
                                                      "15.5 hours. Added to the draft payroll for "
                                                      "2026-11-20."}));
    EXPECT_TRUE(got.warnings.empty());

    const auto recs = rows("SELECT * FROM time_off_requests ORDER BY id");
    ASSERT_EQ(recs.size(), 2u);
    const std::pair<const char*, double> want[] = {{"2026-11-02", 8}, {"2026-11-03", 7.5}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& r = recs[i];
        EXPECT_EQ(r.integer("id"), got.ids[i]);
        EXPECT_EQ(r.text("kind"), "sick");
        EXPECT_EQ(r.text("start_date"), want[i].first);
        EXPECT_EQ(r.text("end_date"), want[i].first);
        EXPECT_DOUBLE_EQ(r.real("amount"), want[i].second);
        EXPECT_EQ(r.text("unit"), "hours");
        EXPECT_EQ(r.text("note"), "flu");
        EXPECT_EQ(r.text("status"), "approved");
        EXPECT_FALSE(r.is_null("decided_at"));
        EXPECT_EQ(r.text("source"), "callin");
        EXPECT_EQ(r.text("recorded_by"), "program"); // outside a page request
        EXPECT_EQ(applied(r.integer("id")), (std::vector<double>{want[i].second}));
    }
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 17.5);

    const auto logs = rows("SELECT * FROM change_log");
    ASSERT_EQ(logs.size(), 1u);
    const auto& h = logs[0];
    EXPECT_EQ(h.text("kind"), "timeoff");
    EXPECT_EQ(h.integer("company_id"), co);
    EXPECT_EQ(h.text("entity"), "employee");
    EXPECT_EQ(h.integer("entity_id"), ann);
    EXPECT_EQ(h.integer("employee_id"), ann);
    EXPECT_EQ(h.text("field"), "callin");
    EXPECT_EQ(h.text("new_value"), "Called in sick: Mon 11/2, Tue 11/3 (15.5 h)");
    EXPECT_EQ(h.text("note"), "Called in sick recorded for Ann Able");
}

TEST_F(Callins, TheMessageTellsWhereTheDaysGo) {
    const auto bo = worker("Bo", "Best");
    earned(bo, 160);
    // No draft covers December; an unpaid absence is recorded on a paid holiday.
    EXPECT_EQ(save(form(bo, "unpaid", {{"2026-12-25", "8"}})).messages[0],
              "Unpaid absence recorded for Bo: 1 day, 8 hours. It goes into the payroll that "
              "covers that day.");
    EXPECT_EQ(save(form(bo, "sick", {{"2026-12-01", "4"}, {"2026-12-02", "0.5"}})).messages[0],
              "Called in sick recorded for Bo: 2 days, 4.5 hours. It goes into the payroll that "
              "covers those days.");
    // Two drafts, each pay date named once; call-ins go in even with tor_auto_apply off.
    exec("UPDATE companies SET tor_auto_apply=0 WHERE id=?", {co});
    const auto next = run("2026-11-15", "2026-11-28", "2026-12-04");
    input(next, ann);
    const auto got =
        save(form(ann, "sick", {{"2026-11-16", "8"}, {"2026-11-13", "8"}, {"2026-11-12", "1"}}));
    EXPECT_EQ(got.messages[0], "Called in sick recorded for Ann: 3 days, 17 hours. Added to the "
                               "draft payroll for 2026-11-20, 2026-12-04.");
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 9);
    EXPECT_DOUBLE_EQ(line(next, ann, "sick_hours"), 8);
    // The note is cut to its first 300 characters once trimmed.
    const std::string long_note = " " + std::string(299, 'a') + "bc ";
    save(form(bo, "sick", {{"2026-12-03", "8"}}, long_note.c_str()));
    EXPECT_EQ(conn_.query_one("SELECT note FROM time_off_requests ORDER BY id DESC")->text("note"),
              std::string(299, 'a') + "b");
}

TEST_F(Callins, DaysADraftRefusesAreToldOnceAndStayRecorded) {
    exec("UPDATE companies SET vac_allow_negative=1 WHERE id=?", {co});
    const auto vi = vacationer();
    input(draft, vi, {{"vacation_unit", "days"}, {"vacation_days", 2.0}});
    const auto got = save(form(vi, "vacation", {{"2026-11-09", "4"}, {"2026-11-10", "4"}}));
    EXPECT_EQ(got.ids.size(), 2u);
    EXPECT_EQ(got.warnings, (std::vector<std::string>{
                                "Recorded, but not added to draft #" + std::to_string(draft) +
                                ": Vacation for this employee is entered in days in that "
                                "payroll; change it to hours first. Fix that, then use "
                                "Add approved time off on the payroll."}));
    EXPECT_EQ(got.messages[0], "Vacation day recorded for Vi: 2 days, 8 hours. It goes into the "
                               "payroll that covers those days.");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied"), 0);
    EXPECT_DOUBLE_EQ(line(draft, vi, "vacation_days"), 2);
}

TEST_F(Callins, TimeBeyondTheBalanceIsWarnedOrRefusedByTheCompanysRule) {
    const auto cy = worker("Cy", "Cole"); // no sick hours earned
    const auto vi = vacationer();
    struct Case {
        const char* what;
        to::Form form;
        bool negative_vacation;
        std::string outcome;
    };
    const Case cases[] = {
        {"sick time is always recorded", form(cy, "sick", {{"2026-11-09", "8"}}), false,
         "Cy's sick time balance goes below zero: 0 hours available, 1 day (8 hrs) recorded."},
        {"vacation where a negative balance is allowed",
         form(vi, "vacation", {{"2026-11-09", "8"}, {"2026-11-10", "8"}, {"2026-11-11", "4"}}),
         true,
         "Vi's vacation balance goes below zero: 2 days (16 hrs) available, 20 hours "
         "recorded."},
        {"more held than is left reads 0", form(vi, "vacation", {{"2026-11-12", "8"}}), true,
         "Vi's vacation balance goes below zero: 0 hours available, 1 day (8 hrs) recorded."},
        {"and is refused where it isn't allowed", form(vi, "vacation", {{"2026-11-13", "1"}}),
         false,
         "refused: Only 0 hours of vacation is left for Vi, and this company doesn't allow a "
         "negative vacation balance (Company Setup). Pick fewer days or hours, or record the "
         "rest as an unpaid absence."},
    };
    for (const Case& c : cases) {
        exec("UPDATE companies SET vac_allow_negative=? WHERE id=?",
             {std::int64_t{c.negative_vacation}, co});
        try {
            const auto got = save(c.form);
            EXPECT_EQ(got.warnings, (std::vector<std::string>{c.outcome})) << c.what;
        } catch (const tw::UserError& e) {
            EXPECT_EQ(std::string("refused: ") + e.what(), c.outcome) << c.what;
        }
    }
}

TEST_F(Callins, TheSickTimeNoticeComesPastThreeScheduledWorkdays) {
    const std::string notice = "Michigan's Earned Sick Time Act: Ann has now been out sick 4 "
                               "scheduled workdays in a row. For an absence of more than 3 "
                               "consecutive days the employer may ask for documentation that "
                               "the time was used for a covered reason.";
    record(ann, "sick", "2026-10-02", "2026-10-02");
    const auto three = save(form(ann, "sick", {{"2026-10-05", "8"}, {"2026-10-06", "8"}}));
    EXPECT_TRUE(three.warnings.empty());
    const auto four = save(form(ann, "sick", {{"2026-10-07", "8"}}));
    EXPECT_EQ(four.warnings, (std::vector<std::string>{notice}));
}

TEST_F(Callins, DaysAYearApartAreAcceptedUpTo366) {
    const auto got = save(form(ann, "unpaid", {{"2026-01-01", "8"}, {"2027-01-02", "8"}}));
    EXPECT_EQ(got.ids.size(), 2u);
}

TEST_F(Callins, TwoPeopleRecordingTheSameDayAtOnceRecordItOnce) {
    const auto company_row = co_row();
    for (const char* day : {"2026-11-09", "2026-11-10", "2026-11-11", "2026-11-12"}) {
        std::atomic<int> ready{0};
        std::atomic<int> recorded{0}, refused{0};
        std::vector<std::string> errors(2);
        const auto person = [&](int i) {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            try {
                to::save_callins(mine, company_row, form(ann, "sick", {{day, "8"}}), OWNER);
                ++recorded;
            } catch (const tw::UserError& e) {
                ++refused;
                errors[i] = e.what();
            }
            mine.close();
        };
        tw::testing::TestThread a(person, 0), b(person, 1);
        a.join();
        b.join();
        EXPECT_EQ(recorded, 1) << day;
        EXPECT_EQ(refused, 1) << day;
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_requests WHERE start_date=?", {day}),
                  1);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied a JOIN time_off_requests r "
                        "ON r.id = a.request_id WHERE r.start_date=?",
                        {day}),
                  1);
        EXPECT_EQ(errors[0] + errors[1],
                  "Already recorded for Ann: " +
                      tw::dates::short_with_weekday(tw::dates::parse_date(day)) +
                      " (Called in sick). Change or delete that first.");
    }
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 32);
}

TEST_F(Callins, TheListTellsWhereEachCallInStands) {
    const auto zed = worker("Zed", "Zane");
    const auto void_run = run("2026-09-20", "2026-10-03", "2026-10-09", {{"status", "void"}});
    const auto in_draft = sick_tuesday();
    const auto waiting = record(ann, "unpaid", "2026-12-01", "2026-12-01");
    const auto voided = record(ann, "sick", "2026-09-22", "2026-09-22");
    insert("time_off_applied", {{"request_id", voided}, {"run_id", void_run}, {"amount", 8.0}});
    const auto paid = record(ann, "vacation", "2026-10-20", "2026-10-20");
    insert("time_off_applied", {{"request_id", paid}, {"run_id", draft}, {"amount", 4.0}});
    insert("time_off_applied", {{"request_id", paid}, {"run_id", final}, {"amount", 4.0}});
    const auto zed_day = record(zed, "sick", "2026-11-03", "2026-11-03");
    const auto ann_later = record(ann, "unpaid", "2026-11-03", "2026-11-03");
    record(ann, "sick", "2026-11-05", "2026-11-05", "cancelled");    // deleted
    record(ann, "sick", "2026-11-06", "2026-11-06", "approved", ""); // a request
    record(ann, "sick", "2025-11-03", "2025-11-03");                 // another year
    const auto weeks =
        worker("Wy", "Able", {{"week_schedule", ""}, {"scheduled_hours_week", 40.0}});
    const auto in_weeks =
        record(weeks, "vacation", "2026-08-03", "2026-08-03", "approved", "callin", 0.2, "weeks");

    const auto list = to::callins(conn_, co_row(), 2026);
    std::vector<std::int64_t> order;
    for (const auto& c : list)
        order.push_back(c.row.integer("id"));
    // Newest day first; on one day by last name, then the later record first.
    EXPECT_EQ(order, (std::vector<std::int64_t>{waiting, ann_later, in_draft, zed_day, paid, voided,
                                                in_weeks}));
    const auto find = [&](std::int64_t id) {
        for (const auto& c : list)
            if (c.row.integer("id") == id)
                return c;
        return to::CallinRow{};
    };
    struct Want {
        std::int64_t id;
        bool locked;
        std::string where;
        std::optional<std::int64_t> run_id;
        const char* label;
        double hours;
        const char* day;
    };
    const Want wants[] = {
        {in_draft, false, "In draft payroll #" + std::to_string(draft), draft, "Called in sick", 8,
         "Tue 11/3"},
        {waiting, false, "Waiting for its payroll", std::nullopt, "Unpaid absence", 8, "Tue 12/1"},
        {voided, false, "Waiting for its payroll", std::nullopt, "Called in sick", 8, "Tue 9/22"},
        {paid, true, "Paid in payroll #" + std::to_string(final) + " (pay date 2026-11-06)", final,
         "Vacation day", 8, "Tue 10/20"},
        {in_weeks, false, "Waiting for its payroll", std::nullopt, "Vacation day", 8, "Mon 8/3"},
    };
    for (const Want& w : wants) {
        const auto c = find(w.id);
        EXPECT_EQ(c.locked, w.locked) << w.id;
        EXPECT_EQ(c.where, w.where) << w.id;
        EXPECT_EQ(c.run_id, w.run_id) << w.id;
        EXPECT_EQ(c.label, w.label) << w.id;
        EXPECT_DOUBLE_EQ(c.hours, w.hours) << w.id;
        EXPECT_EQ(c.day, w.day) << w.id;
        EXPECT_EQ(c.row.text("first_name"), w.id == in_weeks ? "Wy" : "Ann");
    }
    // Every year, one employee.
    EXPECT_EQ(to::callins(conn_, co_row()).size(), 8u);
    const auto zeds = to::callins(conn_, co_row(), std::nullopt, zed);
    ASSERT_EQ(zeds.size(), 1u);
    EXPECT_EQ(zeds[0].row.integer("id"), zed_day);
    EXPECT_EQ(to::callins(conn_, co_row(), 2025).size(), 1u);
}

TEST_F(Callins, HoursOfACallInKeptInWeeksComeFromTheEmployeesWeek) {
    struct Case {
        const char* what;
        Cols emp;
        double want;
    };
    const Case cases[] = {
        {"a 40-hour week", {{"week_schedule", ""}, {"scheduled_hours_week", 40.0}}, 8},
        {"a saved week", {}, 8},
        {"7.5 a day, 4 days",
         {{"week_schedule", ""}, {"scheduled_hours_day", 7.5}, {"scheduled_days_week", 4.0}},
         6},
        {"7.5 a day, days empty",
         {{"week_schedule", ""}, {"scheduled_hours_day", 7.5}, {"scheduled_days_week", Value()}},
         7.5},
        {"nothing", {{"week_schedule", ""}, {"scheduled_hours_day", Value()}}, 0},
    };
    for (const Case& c : cases) {
        const auto e = worker("Wy", c.what, c.emp);
        const auto rid =
            record(e, "vacation", "2026-08-03", "2026-08-03", "approved", "callin", 0.2, "weeks");
        const auto row = *conn_.query_one(
            "SELECT r.*, e.scheduled_hours_day, e.scheduled_hours_week, e.scheduled_days_week, "
            "e.week_schedule FROM time_off_requests r JOIN employees e ON e.id=r.employee_id "
            "WHERE r.id=?",
            {rid});
        EXPECT_DOUBLE_EQ(to::callin_hours(row), c.want) << c.what;
    }
}

TEST_F(Callins, APayrollsNotesListEachEmployeesCallInsByDay) {
    const auto run_row = [&](std::int64_t id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {id});
    };
    EXPECT_TRUE(to::callin_notes(conn_, run_row(draft)).empty());
    save(form(ann, "sick", {{"2026-11-04", "2.5"}}));
    save(form(ann, "unpaid", {{"2026-11-03", "10"}}));
    const auto req = record(ann, "vacation", "2026-11-05", "2026-11-05", "approved", "");
    insert("time_off_applied", {{"request_id", req}, {"run_id", draft}, {"amount", 8.0}});
    const auto notes = to::callin_notes(conn_, run_row(draft));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.at(ann), (std::vector<std::string>{"Unpaid absence Tue 11/3 (10 h)",
                                                       "Called in sick Wed 11/4 (2.5 h)"}));
}

TEST_F(Callins, ChangingTheHoursMovesThemInTheDraftAndTellsTheHistory) {
    exec("UPDATE run_inputs SET sick_hours=2 WHERE run_id=?", {draft});
    const auto rid = sick_tuesday();
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 10);
    EXPECT_EQ(change(rid, "4"), "Changed to 4 hours.");
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 6);
    EXPECT_EQ(applied(rid), (std::vector<double>{4}));
    EXPECT_DOUBLE_EQ(
        conn_.query_one("SELECT amount FROM time_off_requests WHERE id=?", {rid})->real("amount"),
        4);
    // The draft is figured again: its paycheck pays the 6 sick hours.
    EXPECT_DOUBLE_EQ(
        conn_
            .query_one("SELECT sick_hours FROM pay_lines WHERE run_id=? AND employee_id=?",
                       {draft, ann})
            ->real("sick_hours"),
        6);
    const auto h = last_history();
    EXPECT_EQ(h.text("field"), "callin_hours");
    EXPECT_EQ(h.text("old_value"), "8");
    EXPECT_EQ(h.text("new_value"), "4");
    EXPECT_EQ(h.text("note"), "Called in sick on 2026-11-03 changed");
    EXPECT_EQ(h.integer("entity_id"), ann);

    // An unpaid absence changes no input but its applied row and history all the same.
    const auto off = save(form(ann, "unpaid", {{"2026-11-04", "8"}})).ids.at(0);
    EXPECT_EQ(change(off, " 7.5 "), "Changed to 7.5 hours.");
    EXPECT_EQ(applied(off), (std::vector<double>{7.5}));
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 6);
    EXPECT_EQ(last_history().text("old_value"), "8");
    EXPECT_EQ(last_history().text("new_value"), "7.5");
    EXPECT_EQ(change(off, "1"), "Changed to 1 hour.");
}

TEST_F(Callins, AChangeIsReadAndRefusedBeforeAnythingMoves) {
    const auto rid = sick_tuesday();
    const auto other = company();
    const auto oz = employee(other, payroll_test::hourly("Oz", "Out"));
    const auto foreign = insert("time_off_requests", {{"company_id", other},
                                                      {"employee_id", oz},
                                                      {"kind", "sick"},
                                                      {"start_date", "2026-11-03"},
                                                      {"end_date", "2026-11-03"},
                                                      {"amount", 8.0},
                                                      {"status", "approved"},
                                                      {"source", "callin"}});
    const auto request = record(ann, "sick", "2026-11-10", "2026-11-10", "approved", "");
    const auto gone = record(ann, "sick", "2026-11-11", "2026-11-11", "cancelled");
    exec("INSERT INTO app_users (username, role, locations) VALUES ('sam', 'supervisor', "
         "'South')");
    const std::string hours = "refused: Hours must be more than 0 and at most 24.";
    // read as every box of hours is
    const std::string read = "refused: Hours: type a number of hours from 0 to 24.";
    struct Case {
        std::int64_t rid;
        std::optional<std::string> hours;
        std::string want;
        std::optional<SignedIn> who = OWNER;
    };
    const Case cases[] = {
        {rid + 1000, "4", "refused: Call-in not found."},
        {foreign, "4", "refused: Call-in not found."},
        {request, "4", "refused: Call-in not found."},
        {gone, "4", "refused: Call-in not found."},
        {rid, "4", "refused: That employee isn't at your location, so you can't change their time.",
         SignedIn{"sam", "supervisor"}},
        {rid, "", hours},
        {rid, std::nullopt, hours},
        {rid, "abc", read},
        {rid, "0", hours},
        {rid, "-0", hours},
        {rid, "-2", read},
        {rid, "24.01", read},
        {rid, "nan", read},
        {rid, "1e1", read},
    };
    const auto before = written();
    for (const Case& c : cases) {
        EXPECT_EQ(change(c.rid, c.hours, c.who), c.want) << c.rid << " " << c.hours.value_or("-");
        EXPECT_EQ(written(), before);
        EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 8);
    }
    EXPECT_EQ(change(rid, "24"), "Changed to 24 hours.");
    EXPECT_EQ(remove(foreign), "refused: Call-in not found.");
    EXPECT_EQ(remove(request), "refused: Call-in not found.");
    EXPECT_EQ(remove(rid, SignedIn{"sam", "supervisor"}),
              "refused: That employee isn't at your location, so you can't change their time.");
}

TEST_F(Callins, APayrollThatPaysTheDayOrIsFinishingItKeepsTheCallInAsItIs) {
    const auto rid = sick_tuesday();
    // The call-in is also in a finished payroll.
    insert("time_off_applied", {{"request_id", rid}, {"run_id", final}, {"amount", 8.0}});
    const auto before = written();
    EXPECT_EQ(change(rid, "4"),
              "refused: That day is in a finalized payroll, so it can't be changed.");
    EXPECT_EQ(remove(rid), "refused: That day is in a finalized payroll, so it can't be deleted.");
    exec("DELETE FROM time_off_applied WHERE run_id=?", {final});
    exec("UPDATE payroll_runs SET status='finalizing' WHERE id=?", {draft});
    const auto held = written();
    EXPECT_EQ(change(rid, "4"), "refused: That day is in a payroll being finalized, so it can't "
                                "be changed. Try again in a moment.");
    EXPECT_EQ(remove(rid), "refused: That day is in a payroll being finalized, so it can't be "
                           "deleted. Try again in a moment.");
    EXPECT_EQ(written(), held);
    EXPECT_LT(held, before);
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 8);
    EXPECT_EQ(applied(rid), (std::vector<double>{8}));
}

TEST_F(Callins, MoreVacationThanIsLeftIsRefusedOnAChangeToo) {
    const auto vi = vacationer();
    const auto rid = save(form(vi, "vacation", {{"2026-11-09", "8"}})).ids.at(0);
    // 16 hours, of which this call-in holds 8: it may grow to 16, not to 17.
    EXPECT_EQ(change(rid, "17"),
              "refused: Only 2 days (16 hrs) of vacation is left for Vi, and this company doesn't "
              "allow a negative vacation balance (Company Setup). Pick fewer days or hours, or "
              "record the rest as an unpaid absence.");
    EXPECT_EQ(change(rid, "16"), "Changed to 16 hours.");
    // Going down is never refused, even past the balance.
    exec("DELETE FROM leave_adjustments WHERE employee_id=?", {vi});
    EXPECT_EQ(change(rid, "4"), "Changed to 4 hours.");
    exec("UPDATE companies SET vac_allow_negative=1 WHERE id=?", {co});
    EXPECT_EQ(change(rid, "20"), "Changed to 20 hours.");
}

TEST_F(Callins, AChangeADraftRefusesStandsWithItsHistory) {
    exec("UPDATE companies SET vac_allow_negative=1 WHERE id=?", {co});
    const auto vi = vacationer();
    const auto rid = save(form(vi, "vacation", {{"2026-11-09", "8"}})).ids.at(0);
    // A second draft over the day, earlier than the first, whose line holds vacation typed in
    // days.
    const auto other = run("2026-10-26", "2026-11-10", "2026-11-13");
    input(other, vi, {{"vacation_unit", "days"}, {"vacation_days", 1.0}});
    const auto logs = count("SELECT COUNT(*) AS n FROM change_log");
    EXPECT_EQ(change(rid, "4"),
              "Changed to 4 hours. Recorded, but not added to draft #" + std::to_string(other) +
                  ": Vacation for this employee is entered in days in that payroll; change it to "
                  "hours first. Fix that, then use Add approved time off on the payroll.");
    EXPECT_DOUBLE_EQ(
        conn_.query_one("SELECT amount FROM time_off_requests WHERE id=?", {rid})->real("amount"),
        4);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM change_log"), logs + 1);
    EXPECT_EQ(last_history().text("new_value"), "4");
    EXPECT_DOUBLE_EQ(line(draft, vi, "vacation_hours"), 4);
    EXPECT_DOUBLE_EQ(line(other, vi, "vacation_days"), 1);
}

TEST_F(Callins, AFailureToTakeItOutOfADraftChangesNothing) {
    const auto vi = vacationer();
    const auto rid = save(form(vi, "vacation", {{"2026-11-09", "8"}})).ids.at(0);
    exec("UPDATE run_inputs SET vacation_unit='days', vacation_days=1 WHERE run_id=? AND "
         "employee_id=?",
         {draft, vi});
    const auto before = written();
    const std::string days = "refused: Vacation for this employee is entered in days in that "
                             "payroll; change it to hours first.";
    EXPECT_EQ(change(rid, "4"), days);
    EXPECT_EQ(remove(rid), days);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(applied(rid), (std::vector<double>{8}));
    EXPECT_DOUBLE_EQ(line(draft, vi, "vacation_hours"), 8);
}

TEST_F(Callins, ADraftThatCantBeFiguredAfterwardsIsToldAsSuch) {
    const auto rid = sick_tuesday();
    exec("DELETE FROM tax_tables");
    const std::string reason = "No tax tables installed. Go to Tax Tables and import one.";
    const std::string id = std::to_string(draft);
    EXPECT_EQ(change(rid, "4"), "Changed to 4 hours. Added to draft #" + id +
                                    ", but it could not be figured again: " + reason);
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 4);
    EXPECT_EQ(remove(rid), "Deleted. Taken out of draft #" + id +
                               ", but it could not be figured again: " + reason);
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 0);
}

TEST_F(Callins, DeletingTakesTheDayOutAndKeepsTheRecordAsCancelled) {
    exec("UPDATE run_inputs SET sick_hours=2 WHERE run_id=?", {draft});
    const auto rid = sick_tuesday();
    EXPECT_EQ(remove(rid), "Deleted.");
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 2);
    EXPECT_TRUE(applied(rid).empty());
    const auto r = *conn_.query_one("SELECT * FROM time_off_requests WHERE id=?", {rid});
    EXPECT_EQ(r.text("status"), "cancelled");
    EXPECT_EQ(r.text("decision_note"), "call-in deleted");
    EXPECT_FALSE(r.is_null("decided_at"));
    EXPECT_TRUE(to::callins(conn_, co_row()).empty());
    const auto h = last_history();
    EXPECT_EQ(h.text("field"), "callin");
    EXPECT_EQ(h.text("old_value"), "Called in sick 2026-11-03");
    EXPECT_EQ(h.text("new_value"), "");
    EXPECT_EQ(h.text("note"), "Call-in deleted");
    EXPECT_EQ(remove(rid), "refused: Call-in not found.");
    // The day may be recorded again.
    EXPECT_EQ(sick_tuesday() > rid, true);
}

TEST_F(Callins, TakingOutNeverPutsALeftOutEmployeeBackNorMakesALine) {
    const auto rid = sick_tuesday();
    exec("UPDATE run_inputs SET include=0 WHERE run_id=? AND employee_id=?", {draft, ann});
    EXPECT_EQ(remove(rid), "Deleted.");
    EXPECT_DOUBLE_EQ(line(draft, ann, "include"), 0);
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 0);

    const auto again = sick_tuesday();
    exec("DELETE FROM run_inputs WHERE run_id=? AND employee_id=?", {draft, ann});
    EXPECT_EQ(remove(again), "Deleted.");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=?", {draft}), 0);
    EXPECT_TRUE(applied(again).empty());
}

TEST_F(Callins, TheSameCallInChangedOrDeletedTwiceAtOnceMovesOnce) {
    exec("UPDATE run_inputs SET sick_hours=2 WHERE run_id=?", {draft});
    const auto company_row = co_row();
    const auto at_once = [&](auto&& first, auto&& second) {
        std::atomic<int> ready{0};
        std::vector<std::string> said(2);
        const auto person = [&](int i, auto&& act) {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            try {
                said[i] = act(mine);
            } catch (const tw::UserError& e) {
                said[i] = std::string("refused: ") + e.what();
            }
            mine.close();
        };
        tw::testing::TestThread a(person, 0, first), b(person, 1, second);
        a.join();
        b.join();
        std::sort(said.begin(), said.end());
        return said;
    };
    for (int round = 0; round < 3; ++round) {
        const auto rid = sick_tuesday();
        const auto to_hours = [&](const char* h) {
            return [&, h](tw::db::Connection& c) {
                return to::change_callin(c, company_row, rid, std::string(h), OWNER);
            };
        };
        const auto said = at_once(to_hours("4"), to_hours("6"));
        EXPECT_EQ(said, (std::vector<std::string>{"Changed to 4 hours.", "Changed to 6 hours."}));
        const double now =
            conn_.query_one("SELECT amount FROM time_off_requests WHERE id=?", {rid})
                ->real("amount");
        EXPECT_EQ(applied(rid), (std::vector<double>{now}));
        EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 2 + now);

        const auto deleting = [&](tw::db::Connection& c) {
            return to::delete_callin(c, company_row, rid, OWNER);
        };
        EXPECT_EQ(at_once(deleting, deleting),
                  (std::vector<std::string>{"Deleted.", "refused: Call-in not found."}));
        EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 2);
        EXPECT_TRUE(applied(rid).empty());
    }
}

TEST_F(Callins, TakingOutLeavesPayrollsOtherThanDraftsAlone) {
    const auto rid = sick_tuesday();
    const auto finishing =
        run("2026-11-01", "2026-11-14", "2026-11-20", {{"status", "finalizing"}});
    input(finishing, ann, {{"sick_hours", 8.0}});
    insert("time_off_applied", {{"request_id", rid}, {"run_id", finishing}, {"amount", 8.0}});
    to::take_out_of_drafts(conn_,
                           *conn_.query_one("SELECT * FROM time_off_requests WHERE id=?", {rid}));
    EXPECT_DOUBLE_EQ(line(draft, ann, "sick_hours"), 0);
    EXPECT_DOUBLE_EQ(line(finishing, ann, "sick_hours"), 8);
    EXPECT_EQ(applied(rid), (std::vector<double>{8}));
    EXPECT_FALSE(conn_.in_transaction());
}

} // namespace
