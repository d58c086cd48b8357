// A payroll's holiday rows built again from the calendar: the line's holiday hours kept equal to
// what the rows pay without undoing hours or rows changed by hand, payrolls that are never
// touched, one transaction per rebuild, and the hand changes of the payroll page.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/errors.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/holidaypay/rows.hpp"

namespace tw::holidays {
namespace {

using dates::parse_date;

// (holiday hours, automatic part; nothing while never rebuilt)
using Line = std::pair<double, std::optional<double>>;

// Every test starts from a draft with two hourly employees, whose holiday hours and automatic part
// have not been set by a rebuild. The helpers that write commit at once, so a rebuild starts
// outside any transaction and other connections can see the setup. Calling pay(), clocked() or
// set_company() changes nothing on the payroll until rebuild_run() is called.
class HolidayRows : public testing::EncryptedDb {
protected:
    std::int64_t co_ = 0, ann_ = 0, bo_ = 0, run_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        co_ = insert("INSERT INTO companies (name) VALUES ('Acme')");
        ann_ = person(co_, "Ann", "Able");
        bo_ = person(co_, "Bo", "Baker");
        // Three weeks holding Veterans Day (Wed 11/11) and Thanksgiving (Thu 11/26).
        run_ = payroll(co_);
        line(run_, ann_);
        line(run_, bo_);
    }
    // The new id is read before the commit, while this insert is still the connection's latest.
    // The commit keeps the setup from staying open as a transaction, which would turn the next
    // rebuild into a savepoint and upset the in_transaction() checks.
    std::int64_t insert(const std::string& sql, const db::Params& p = {}) {
        conn_.execute(sql, p);
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    void exec(const std::string& sql, const db::Params& p = {}) {
        conn_.execute(sql, p);
        conn_.commit();
    }
    // Hourly, Monday to Friday, 8 hours a day.
    std::int64_t person(std::int64_t company, const char* first, const char* last) {
        return insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                      "scheduled_hours_day) VALUES (?, ?, ?, 'hourly', 8)",
                      {company, std::string(first), std::string(last)});
    }
    // All payrolls made here share one period. Tests that need other holidays update the stored
    // dates afterwards, before they rebuild.
    std::int64_t payroll(std::int64_t company, const char* status = "draft",
                         const char* type = "regular") {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-11-09', '2026-11-29', '2026-12-04', ?, "
                      "?)",
                      {company, std::string(status), std::string(type)});
    }
    // The line is made without holiday_hours or hol_auto. An empty hol_auto marks a line that no
    // rebuild has touched yet, which is different from an automatic part of 0.
    void line(std::int64_t run, std::int64_t emp) {
        exec("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, emp});
    }
    // Replacing the row lets a test call this again for the same holiday to change its rules. A
    // premium of 1.0 means no extra pay for working that day, and a paid value of 0 drops the
    // holiday.
    void pay(const char* key, double premium = 1.0, std::int64_t paid = 1) {
        exec("INSERT OR REPLACE INTO company_holidays (company_id, hkey, paid, premium) VALUES "
             "(?, ?, ?, ?)",
             {co_, std::string(key), paid, premium});
    }
    // A column name can't be bound as a parameter, so it is joined into the statement, while the
    // value is bound.
    void set_company(const std::string& column, const db::Value& v) {
        exec("UPDATE companies SET " + column + " = ? WHERE id = ?", {v, co_});
    }
    void set_emp(std::int64_t emp, const std::string& column, const db::Value& v) {
        exec("UPDATE employees SET " + column + " = ? WHERE id = ?", {v, emp});
    }
    // Only holiday_hours changes, as when someone types over it. The gap this opens to hol_auto is
    // what later tells a rebuild that the hours were typed. A run of 0 stands for the fixture's
    // own payroll.
    void type_hours(std::int64_t emp, double hours, std::int64_t run = 0) {
        exec("UPDATE run_inputs SET holiday_hours = ? WHERE run_id = ? AND employee_id = ?",
             {hours, run ? run : run_, emp});
    }
    // An applied time clock import of the payroll with one shift of the employee.
    void clocked(std::int64_t emp, const char* day, double hours) {
        // Each call makes a separate import, so an employee with several shifts has several
        // applied imports on the same payroll.
        const auto imp = insert("INSERT INTO time_imports (company_id, run_id, status, "
                                "period_start, period_end) VALUES (?, ?, 'applied', "
                                "'2026-11-09', '2026-11-29')",
                                {co_, run_});
        exec("INSERT INTO time_entries (import_id, employee_id, work_date, hours) VALUES (?, ?, "
             "?, ?)",
             {imp, emp, std::string(day), hours});
    }
    // The company is read again on each call, so a setting changed just before takes effect in the
    // next rebuild.
    db::Row company() { return *db::get_company(conn_, co_); }
    // Returns the number of rows the rebuild made, not the number left on the payroll: rows kept
    // from before or changed by hand aren't counted. Passing manual stands for a person asking for
    // the rebuild.
    int rebuild_run(bool manual = false, std::int64_t run = 0) {
        return apply_to_run(conn_, company(), run ? run : run_, manual);
    }
    // An empty automatic part is kept apart from 0, because the two lead a rebuild to different
    // conclusions about hours already on the line.
    Line line_of(std::int64_t emp, std::int64_t run = 0) {
        const auto r = conn_.query_one("SELECT holiday_hours, hol_auto FROM run_inputs WHERE "
                                       "run_id = ? AND employee_id = ?",
                                       {run ? run : run_, emp});
        return {r->real("holiday_hours"),
                r->is_null("hol_auto") ? std::nullopt : std::optional<double>(r->real("hol_auto"))};
    }
    // (employee, hkey, hdate, kind, hours, applied, source) by employee, date, kind.
    using Brief = std::tuple<std::int64_t, std::string, std::string, std::string, double, double,
                             std::string>;
    // Sorting by employee, date, kind and key makes the lists independent of row ids, which may
    // change when a rebuild makes the automatic rows anew. On one date "off" sorts before
    // "worked".
    std::vector<Brief> rows(std::int64_t run = 0) {
        std::vector<Brief> out;
        for (const auto& r : conn_.query("SELECT * FROM holiday_pay WHERE run_id = ? ORDER BY "
                                         "employee_id, hdate, kind, hkey",
                                         {run ? run : run_}))
            out.emplace_back(r.integer("employee_id"), r.text("hkey"), r.text("hdate"),
                             r.text("kind"), r.real("hours"), r.real("applied"), r.text("source"));
        return out;
    }
    // The row must exist, since the result is dereferenced without a check. Look a row up again
    // after a rebuild instead of keeping the old copy.
    db::Row row(std::int64_t emp, const char* key, const char* kind = "off") {
        return *conn_.query_one("SELECT * FROM holiday_pay WHERE run_id = ? AND employee_id = ? "
                                "AND hkey = ? AND kind = ?",
                                {run_, emp, std::string(key), std::string(kind)});
    }
    // Everything a rebuild could change of one payroll, to compare before and after.
    std::string state(std::int64_t run) {
        // The payroll's own record isn't part of this text, so a test can change its status and
        // still expect the same state.
        std::string s;
        for (const auto& r :
             conn_.query("SELECT * FROM holiday_pay WHERE run_id = ? ORDER BY id", {run}))
            for (std::size_t i = 0; i < r.size(); ++i)
                s += db::value_text(r[i]) + "|";
        for (const auto& r : conn_.query("SELECT employee_id, holiday_hours, hol_auto FROM "
                                         "run_inputs WHERE run_id = ? ORDER BY employee_id",
                                         {run}))
            s += db::value_text(r[0]) + ":" + db::value_text(r[1]) + "/" + db::value_text(r[2]) +
                 ";";
        return s;
    }
    // Only a UserError is turned into text; another kind of exception passes through and fails the
    // test. An empty result means nothing was thrown.
    std::string error_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const UserError& e) {
            return e.what();
        }
        return "";
    }
};

const char* const HOURS_8 = "Hours: scheduled hours per day.";

TEST_F(HolidayRows, EachPaidHolidayGivesEveryEmployeeARowAndTheLineItsHours) {
    pay("veterans");
    pay("thanksgiving");
    // Two employees times two paid holidays make 4 rows, and each line gets 8 + 8 = 16 hours.
    EXPECT_EQ(rebuild_run(), 4);
    const std::vector<Brief> want = {
        {ann_, "veterans", "2026-11-11", "off", 8, 8, "auto"},
        {ann_, "thanksgiving", "2026-11-26", "off", 8, 8, "auto"},
        {bo_, "veterans", "2026-11-11", "off", 8, 8, "auto"},
        {bo_, "thanksgiving", "2026-11-26", "off", 8, 8, "auto"},
    };
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(row(ann_, "thanksgiving").text("name"), "Thanksgiving Day");
    EXPECT_EQ(row(ann_, "thanksgiving").text("reason"), HOURS_8);
    EXPECT_EQ(row(ann_, "thanksgiving").integer("eligible"), 1);
    EXPECT_EQ(line_of(ann_), (Line{16, 16}));
    // Again: the automatic rows are made anew, never doubled, and the hours stay.
    EXPECT_EQ(rebuild_run(), 4);
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(line_of(ann_), (Line{16, 16}));
}

TEST_F(HolidayRows, TypedHolidayHoursOutlastEveryRebuild) {
    pay("thanksgiving");
    const auto ann = [&] { return line_of(ann_); };
    rebuild_run();
    EXPECT_EQ(ann(), (Line{8, 8}));
    // The line now holds 10 hours against an automatic part of 8. That difference is all a rebuild
    // has to go by, since nothing else records that the hours were typed.
    type_hours(ann_, 10);
    rebuild_run(); // a rules change: the old row out, the new row in, the typed 10 back
    EXPECT_EQ(ann(), (Line{10, 8}));
    EXPECT_EQ(rows().size(), 2u);
    rebuild_run();
    EXPECT_EQ(ann(), (Line{10, 8}));
    pay("thanksgiving", 1.0, 0); // the holiday dropped: no row, the typed hours stay
    // Once hours are typed, the automatic part stays at 8 even with no rows left to pay it. On
    // such a line hol_auto can't be read as the sum of the rows.
    EXPECT_EQ(rebuild_run(), 0);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(ann(), (Line{10, 8}));
    // A value within a millionth of the automatic part counts as automatic and follows the
    // rebuild; anything further off was typed.
    pay("thanksgiving");
    for (const auto& [typed, want] : {std::pair<double, Line>{8.0000005, {8, 8}},
                                      std::pair<double, Line>{8.00001, {8.00001, 8}}}) {
        // Setting both figures to 0 makes the line automatic again; otherwise the typed 10 from
        // above would outlast this round too. 8.0000005 is then 0.0000005 away from the automatic
        // 8 and follows it, while 8.00001 is 0.00001 away and stays.
        exec("UPDATE run_inputs SET holiday_hours = 0, hol_auto = 0 WHERE employee_id = ?", {ann_});
        rebuild_run();
        type_hours(ann_, typed);
        rebuild_run();
        EXPECT_EQ(ann(), want) << typed;
    }
}

// Ann's line has hours but an empty automatic part, so the 6 hours can't have come from a rebuild
// and are kept. Her automatic part becomes 0 instead of staying empty, and the 6 still differs
// from it at the next rebuild. Bo's line had no hours, so it takes the holiday's 8.
TEST_F(HolidayRows, HoursTypedBeforeTheFirstRebuildCountAsTyped) {
    pay("thanksgiving");
    type_hours(ann_, 6);
    rebuild_run();
    EXPECT_EQ(line_of(ann_), (Line{6, 0}));
    EXPECT_EQ(line_of(bo_), (Line{8, 8}));
}

TEST_F(HolidayRows, APersonalDayBeforeTheFirstRebuildIsNotMistakenForTypedHours) {
    pay("thanksgiving");
    // The 8 personal hours go into the automatic part as well as the line. If hol_auto stayed
    // empty, the rebuild would take the 8 for typed hours, as in the test above, and the holiday's
    // own 8 would never be added to make 16.
    add_time_off_hours(conn_, run_, ann_, 8);
    conn_.commit();
    EXPECT_EQ(line_of(ann_), (Line{8, 8}));
    rebuild_run();
    EXPECT_EQ(line_of(ann_), (Line{16, 16}));
}

// Typed and automatic hours move together, so their gap survives: 10 typed against 8 automatic,
// plus 8, becomes 18 against 16. Where hours were typed before any rebuild, the automatic part
// stays empty, since filling it in would blur what was typed. A line with neither hours nor an
// automatic part starts one with the time off.
TEST_F(HolidayRows, TimeOffHoursMoveTheAutomaticPartOnlyWhereTheLineIsAutomatic) {
    struct Case {
        const char* what;
        double hours;
        std::optional<double> hol_auto;
        double delta;
        Line want;
    } cases[] = {
        {"never rebuilt, no hours", 0, std::nullopt, 8, {8, 8}},
        {"never rebuilt, hours typed", 6, std::nullopt, 8, {14, std::nullopt}},
        {"rebuilt", 8, 8, 4.5, {12.5, 12.5}},
        {"typed after a rebuild", 10, 8, 8, {18, 16}},
        {"taken away, never below 0", 4, 4, -6, {0, 0}},
        {"too small to count", 0, std::nullopt, 1e-10, {0, std::nullopt}},
    };
    for (const auto& c : cases) {
        exec("UPDATE run_inputs SET holiday_hours = ?, hol_auto = ? WHERE employee_id = ?",
             {c.hours, c.hol_auto ? db::Value(*c.hol_auto) : db::Value(), ann_});
        // A change of 1e-10 must not even turn the empty automatic part into 0, because that would
        // mark the line as handled when nothing was added.
        add_time_off_hours(conn_, run_, ann_, c.delta);
        conn_.commit();
        EXPECT_EQ(line_of(ann_), c.want) << c.what;
    }
}

// The two figures are floored at 0 separately: 2 hours against an automatic 0, less 8, ends at 0
// and 0. Both are rounded to four decimals, so 1.23456 + 0.00001 = 1.23457 is stored as 1.2346,
// and 1 + 0.00001 goes back to 1.
TEST_F(HolidayRows, AddHoursNeverGoesBelowZeroAndLeavesAnEmptyAutomaticPartEmpty) {
    struct Case {
        double hours;
        std::optional<double> hol_auto;
        double delta;
        Line want;
    } cases[] = {
        {8, 8, -10, {0, 0}},
        {2, 0, -8, {0, 0}},
        {6, std::nullopt, 8, {14, std::nullopt}},
        {1.23456, 1, 0.00001, {1.2346, 1}},
    };
    for (const auto& c : cases) {
        exec("UPDATE run_inputs SET holiday_hours = ?, hol_auto = ? WHERE employee_id = ?",
             {c.hours, c.hol_auto ? db::Value(*c.hol_auto) : db::Value(), ann_});
        add_hours(conn_, run_, ann_, c.delta);
        conn_.commit();
        EXPECT_EQ(line_of(ann_), c.want) << c.hours << " + " << c.delta;
    }
    add_hours(conn_, run_, 999, 8); // no such line: nothing happens
    conn_.commit();
}

// The rebuild is asked for as if by a person, so even a manual request can't reach these payrolls.
// Status, company and payroll type each have to match on their own.
TEST_F(HolidayRows, PayrollsThatAreNotARegularDraftOfTheCompanyAreLeftAlone) {
    pay("thanksgiving");
    const auto other = insert("INSERT INTO companies (name) VALUES ('Other')");
    struct Case {
        const char* what;
        std::int64_t company;
        const char* status;
        const char* type;
    } cases[] = {
        {"final", co_, "final", "regular"},
        {"finalizing", co_, "finalizing", "regular"},
        {"void", co_, "void", "regular"},
        {"another company's", other, "draft", "regular"},
        {"a bonus payroll", co_, "draft", "bonus"},
    };
    for (const auto& c : cases) {
        const auto run = payroll(c.company, c.status, c.type);
        line(run, ann_);
        // The line and the row below agree on 3 hours for a holiday that isn't paid here. A
        // rebuild that got through would take them out, so an unchanged state means something.
        exec("UPDATE run_inputs SET holiday_hours = 3, hol_auto = 3 WHERE run_id = ?", {run});
        exec("INSERT INTO holiday_pay (run_id, employee_id, hkey, hdate, kind, hours, applied) "
             "VALUES (?, ?, 'veterans', '2026-11-11', 'off', 3, 3)",
             {run, ann_});
        const std::string before = state(run);
        EXPECT_EQ(rebuild_run(true, run), 0) << c.what;
        // rebuild() reports with a bool whether the payroll was rebuilt at all, while
        // apply_to_run() returns a count, and a count of 0 can also come from a rebuild that had
        // nothing to add.
        EXPECT_FALSE(rebuild(conn_, company(), run, true)) << c.what;
        EXPECT_EQ(state(run), before) << c.what;
        EXPECT_FALSE(conn_.in_transaction()) << c.what;
    }
    EXPECT_EQ(apply_to_run(conn_, company(), 999), 0); // no such payroll
}

// The stored row and the line agree on 8 hours, so removing the row takes the line from 8 to 0.
// Bo's automatic part goes from empty to 0, which lets hours typed later show up as a difference.
// The returned 0 counts new rows; the removed one doesn't appear in it.
TEST_F(HolidayRows, ARebuildThatFindsNothingStillClearsOldRowsAndMarksEveryLine) {
    exec("INSERT INTO holiday_pay (run_id, employee_id, hkey, hdate, kind, hours, applied) "
         "VALUES (?, ?, 'gone', '2026-11-11', 'off', 8, 8)",
         {run_, ann_});
    type_hours(ann_, 8);
    exec("UPDATE run_inputs SET hol_auto = 8 WHERE employee_id = ?", {ann_});
    EXPECT_EQ(rebuild_run(), 0);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(line_of(ann_), (Line{0, 0}));
    EXPECT_EQ(line_of(bo_), (Line{0, 0}));
}

// A row is written for every employee on the payroll, paid or not, so that the page can show why.
// The row's hours are the usual day, while applied is the part that reaches the line: Bo's row
// shows 8 hours but applies 0, because he was hired the day after the holiday.
TEST_F(HolidayRows, WhoGetsWhichHoursOnADayOff) {
    pay("thanksgiving");
    const auto cy = person(co_, "Cy", "Cole");
    const auto di = person(co_, "Di", "Dunn");
    const auto ed = person(co_, "Ed", "Eames");
    line(run_, cy);
    line(run_, di);
    line(run_, ed);
    set_emp(cy, "pay_type", std::string("salary_exempt"));
    exec("UPDATE run_inputs SET include = 0 WHERE employee_id = ?", {di});
    set_emp(ed, "scheduled_hours_day", db::Value());
    set_emp(bo_, "hire_date", std::string("2026-11-27"));
    rebuild_run();
    struct Case {
        const char* who;
        std::int64_t emp;
        double hours, applied;
        std::int64_t eligible;
        const char* flag;
        std::string reason;
    } cases[] = {
        {"eligible", ann_, 8, 8, 1, "", HOURS_8},
        {"hired after", bo_, 8, 0, 0, "", std::string("Hired after the holiday. ") + HOURS_8},
        {"exempt", cy, 8, 0, 1, "",
         std::string("Salaried exempt: included in the salary (never reduced for a holiday). ") +
             HOURS_8},
        {"left out of the payroll", di, 8, 0, 1, "", HOURS_8},
        {"no usual hours", ed, 0, 0, 1, "review", "No usual daily hours: "},
    };
    for (const auto& c : cases) {
        const db::Row r = row(c.emp, "thanksgiving");
        EXPECT_EQ(r.real("hours"), c.hours) << c.who;
        EXPECT_EQ(r.real("applied"), c.applied) << c.who;
        EXPECT_EQ(r.integer("eligible"), c.eligible) << c.who;
        EXPECT_EQ(r.text("flag"), c.flag) << c.who;
        // For Ed only the start of the reason is compared, because the rest tells where the usual
        // hours were looked for. A match found by rfind at position 0 means the text begins with
        // it.
        if (c.emp == ed)
            EXPECT_EQ(r.text("reason").rfind(c.reason, 0), 0u) << r.text("reason");
        else
            EXPECT_EQ(r.text("reason"), c.reason) << c.who;
        // The line must equal what its row applies. If the two drifted apart, the next rebuild
        // would subtract the wrong amount.
        EXPECT_EQ(line_of(c.emp).first, c.applied) << c.who;
    }
}

// Calls day_off_row() directly with made-up results for eligibility and usual hours, so each
// combination can be tried without storing it. Hours are applied only if the employee is eligible,
// isn't exempt, is on the line and has usual hours; failing one of these leaves applied at 0 while
// the row still records the usual hours.
TEST_F(HolidayRows, TheDayOffRowAndItsReason) {
    Occurrence o;
    o.key = "christmas_eve";
    o.name = "Christmas Eve";
    o.observed = parse_date("2027-12-24");
    // The remark is a payable result that still wants a look: its "review" flag and text must
    // carry over to the row. Missing usual hours raise the same flag on their own, but not for
    // someone who isn't owed the day, since then there is nothing to work out.
    const UsualHours eight{8, "scheduled hours per day"}, none{0, "no schedule"};
    const Eligibility yes{true, "", ""}, remark{true, "Paid; not checked.", "review"},
        no{false, "Left before the holiday.", ""};
    struct Case {
        const char* what;
        bool double_pay;
        Eligibility e;
        UsualHours usual;
        bool exempt, on_line;
        double applied;
        const char* flag;
        const char* reason;
        const char* name;
    } cases[] = {
        {"plain", false, yes, eight, false, true, 8, "", HOURS_8, "Christmas Eve"},
        {"double pay", true, yes, eight, false, true, 8, "", HOURS_8, "Christmas Eve (double pay)"},
        {"with a remark", false, remark, eight, false, true, 8, "review",
         "Paid; not checked. Hours: scheduled hours per day.", "Christmas Eve"},
        {"not owed", false, no, eight, false, true, 0, "",
         "Left before the holiday. Hours: scheduled hours per day.", "Christmas Eve"},
        {"no hours", false, yes, none, false, true, 0, "review",
         "No usual daily hours: no schedule.", "Christmas Eve"},
        {"no hours after a remark", false, remark, none, false, true, 0, "review",
         "Paid; not checked. No usual daily hours: no schedule.", "Christmas Eve"},
        {"not owed, no hours", false, no, none, false, true, 0, "", "Left before the holiday.",
         "Christmas Eve"},
        {"exempt", false, yes, eight, true, true, 0, "", HOURS_8, "Christmas Eve"},
        {"left out", false, yes, eight, false, false, 0, "", HOURS_8, "Christmas Eve"},
    };
    // The exempt case expects the plain hours reason. The sentence about the salary seen in the
    // test above comes with the eligibility passed in; this function doesn't add it.
    for (const auto& c : cases) {
        o.double_pay = c.double_pay;
        const NewRow r = day_off_row(o, c.e, c.usual, c.exempt, c.on_line);
        EXPECT_EQ(r.hdate, "2027-12-24") << c.what;
        EXPECT_EQ(r.kind, "off") << c.what;
        EXPECT_EQ(r.source, "auto") << c.what;
        EXPECT_EQ(r.hours, c.usual.hours) << c.what;
        EXPECT_EQ(r.applied, c.applied) << c.what;
        EXPECT_EQ(r.eligible, c.e.eligible) << c.what;
        EXPECT_EQ(r.flag, c.flag) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(r.name, c.name) << c.what;
    }
}

// The hours are days x usual hours rounded to four decimals: 2 x 7.33335 = 14.6667. The reason
// shows the usual hours with two decimals, so multiplying the printed 7.33 by 2 gives 14.66 and
// not the hours paid.
TEST_F(HolidayRows, UnusedPersonalDaysPaidOut) {
    db::Row emp = *conn_.query_one("SELECT * FROM employees WHERE id = ?", {ann_});
    // Only the copy in memory changes; the stored employee keeps an empty last day. The payout row
    // takes this date as its own.
    emp.at("term_date") = std::string("2026-11-20");
    struct Case {
        double days, usual;
        double hours;
        const char* reason;
    } cases[] = {
        {1, 8, 8, "1 day \u00d7 8.00 hours (scheduled hours per day)."},
        {1.5, 8, 12, "1.5 days \u00d7 8.00 hours (scheduled hours per day)."},
        {2, 7.33335, 14.6667, "2 days \u00d7 7.33 hours (scheduled hours per day)."},
    };
    for (const auto& c : cases) {
        const NewRow r = payout_row(emp, c.days, {c.usual, "scheduled hours per day"});
        EXPECT_EQ(
            r, (NewRow{PAYOUT_KEY, "Unused personal days paid out", "2026-11-20", "payout_floating",
                       c.hours, c.hours, 1.0, c.days, "auto", true, c.reason, ""}))
            << c.days;
    }
    // An exempt salary isn't paid by the hour: a row to look at, and no day counts as paid out.
    emp.at("pay_type") = std::string("salary_exempt");
    EXPECT_EQ(
        payout_row(emp, 2, {8, "scheduled hours per day"}),
        (NewRow{PAYOUT_KEY, "Unused personal days", "2026-11-20", "payout_floating", 0, 0, 1.0, 0,
                "auto", true, "Unused personal days: pay by hand (2 days).", "review"}));
}

// Worked rows show hours that are already paid through the time clock, so their applied part is 0
// and the line holds the days off alone. The multiplier is copied from the holiday for the premium
// calculation.
TEST_F(HolidayRows, HoursWorkedOnAPremiumHolidayComeFromTheAppliedTimeClock) {
    pay("thanksgiving", 2.0);
    pay("veterans", 1.5);
    const auto cy = person(co_, "Cy", "Cole");
    line(run_, cy);
    set_emp(cy, "pay_type", std::string("salary_exempt"));
    exec("UPDATE run_inputs SET include = 0 WHERE employee_id = ?", {bo_});
    clocked(ann_, "2026-11-26", 6.5);
    clocked(bo_, "2026-11-26", 4);
    clocked(cy, "2026-11-26", 8);
    clocked(ann_, "2026-11-11", 0); // 0 hours: no row
    clocked(ann_, "2026-11-27", 5); // not a premium date
    // The 6 are days off, three employees times two holidays. The 2 are worked rows, Ann's 6.5
    // hours and Bo's 4; Cy's exempt hours, the shift of 0 hours and the shift on November 27 make
    // none.
    EXPECT_EQ(rebuild_run(), 6 + 2);
    const db::Row worked = row(ann_, "thanksgiving", "worked");
    EXPECT_EQ(worked.real("hours"), 6.5);
    EXPECT_EQ(worked.real("applied"), 0);
    EXPECT_EQ(worked.real("multiplier"), 2.0);
    EXPECT_EQ(worked.text("reason"), "From the time clock import.");
    EXPECT_EQ(worked.text("name"), "Thanksgiving Day");
    // Left out of the payroll still shows the hours worked; an exempt salary never does.
    EXPECT_EQ(row(bo_, "thanksgiving", "worked").real("hours"), 4);
    EXPECT_EQ(conn_
                  .query_one("SELECT COUNT(*) AS n FROM holiday_pay WHERE kind = 'worked' AND "
                             "employee_id = ?",
                             {cy})
                  ->integer("n"),
              0);
    EXPECT_EQ(line_of(ann_), (Line{16, 16})); // worked hours are paid as hours worked
    EXPECT_EQ(worked_rows(conn_, run_, ann_).size(), 1u);
}

// The period decides date by date, not holiday by holiday: with a premium on both dates, the
// observed Friday counts and the actual Saturday, one day past the period end, doesn't.
TEST_F(HolidayRows, APremiumDateOutsideThePeriodGivesNoWorkedRowAndNoSlot) {
    // Independence Day 2026 is a Saturday, off on Friday, July 3, the period's last day.
    exec("UPDATE payroll_runs SET period_start = '2026-06-20', period_end = '2026-07-03' WHERE "
         "id = ?",
         {run_});
    set_company("hol_premium_day", std::string("both"));
    pay("independence", 2.0);
    const auto imp = insert("INSERT INTO time_imports (company_id, run_id, status) VALUES (?, ?, "
                            "'applied')",
                            {co_, run_});
    for (const char* day : {"2026-07-03", "2026-07-04"})
        exec("INSERT INTO time_entries (import_id, employee_id, work_date, hours) VALUES (?, ?, "
             "?, 5)",
             {imp, ann_, std::string(day)});
    // Two days off plus one worked row. Ann has 5 hours on each date, so a fourth row would mean
    // that the July 4 shift got in.
    EXPECT_EQ(rebuild_run(), 3);
    EXPECT_EQ(row(ann_, "independence", "worked").text("hdate"), "2026-07-03");
    const auto run = *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_});
    const auto slots = premium_slots(conn_, company(), run);
    // The slots must agree with the worked rows on the dates, because set_worked() accepts hours
    // only for a holiday with a premium in the period.
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(dates::iso(slots[0].second), "2026-07-03");
}

// Turning automatic holidays off freezes the day-off rows as they are. Those for Veterans Day,
// made while the setting was on, stay and keep paying, and Thanksgiving's aren't added until a
// manual rebuild. Worked rows are still refreshed, since they record clocked hours and pay nothing
// by themselves.
TEST_F(HolidayRows, WithoutAutomaticHolidaysOnlyWorkedRowsAreMadeUnlessAPersonAsks) {
    pay("veterans");
    rebuild_run();
    set_company("hol_auto_apply", std::int64_t{0});
    pay("thanksgiving", 2.0);
    clocked(ann_, "2026-11-26", 6);
    EXPECT_EQ(rebuild_run(), 1);
    const std::vector<Brief> worked_only = {
        {ann_, "veterans", "2026-11-11", "off", 8, 8, "auto"},
        {ann_, "thanksgiving", "2026-11-26", "worked", 6, 0, "auto"},
        {bo_, "veterans", "2026-11-11", "off", 8, 8, "auto"},
    };
    EXPECT_EQ(rows(), worked_only);
    EXPECT_EQ(line_of(ann_), (Line{8, 8}));
    // The manual rebuild makes the four day-off rows and the one worked row anew. The 8 hours
    // already on each line are replaced, not added to, which gives 16 and not 24.
    EXPECT_EQ(rebuild_run(true), 5);
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(line_of(ann_), (Line{16, 16}));
}

// Two paid holidays land on one date, and until someone decides, only Christmas gives a day off.
// Ann's 3 hours are still recorded under Christmas Eve because that is the holiday with a premium.
TEST_F(HolidayRows, AnUndecidedCollisionPaysNoDayOffButItsWorkedHoursCount) {
    // Christmas 2027 is a Saturday, observed on Friday, Christmas Eve.
    exec("UPDATE payroll_runs SET period_start = '2027-12-20', period_end = '2027-12-26' WHERE "
         "id = ?",
         {run_});
    pay("christmas");
    pay("christmas_eve", 2.0);
    const auto imp = insert("INSERT INTO time_imports (company_id, run_id, status) VALUES (?, ?, "
                            "'applied')",
                            {co_, run_});
    exec("INSERT INTO time_entries (import_id, employee_id, work_date, hours) VALUES (?, ?, "
         "'2027-12-24', 3)",
         {imp, ann_});
    // Two days off for Christmas and one worked row. After the decision below, Christmas Eve adds
    // a day off for each employee, which makes 5.
    EXPECT_EQ(rebuild_run(), 3);
    const std::vector<Brief> undecided = {
        {ann_, "christmas", "2027-12-24", "off", 8, 8, "auto"},
        {ann_, "christmas_eve", "2027-12-24", "worked", 3, 0, "auto"},
        {bo_, "christmas", "2027-12-24", "off", 8, 8, "auto"},
    };
    EXPECT_EQ(rows(), undecided);
    // Decided as double pay: two days off on one date, the second marked.
    decide(conn_, company(), "christmas_eve", "2027-12-24", "both");
    conn_.commit();
    EXPECT_EQ(rebuild_run(), 5);
    EXPECT_EQ(row(ann_, "christmas_eve").text("name"), "Christmas Eve (double pay)");
    EXPECT_EQ(row(ann_, "christmas").text("name"), "Christmas Day");
    EXPECT_EQ(line_of(ann_), (Line{16, 16}));
}

// Ann's day off becomes an override and her worked hours become typed; both sources are left alone
// by a rebuild. She isn't eligible and the clock still says 6 hours, so a rebuild that ignored the
// source would turn both rows back.
TEST_F(HolidayRows, RowsChangedByHandSurviveEveryRebuild) {
    pay("thanksgiving", 2.0);
    set_emp(ann_, "hire_date", std::string("2026-11-27"));
    clocked(ann_, "2026-11-26", 6);
    rebuild_run();
    pay_anyway(conn_, company(), run_, row(ann_, "thanksgiving").integer("id"));
    set_worked(conn_, company(), run_, ann_, "thanksgiving", "2026-11-26", 9.5);
    // Repeating the rebuild would expose a kept row that is doubled, or hours added to the line
    // once more each time. The count of 1 also shows that no clock row is made beside the typed
    // one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rebuild_run(), 1) << i; // Bo's day off only
    const std::vector<Brief> want = {
        {ann_, "thanksgiving", "2026-11-26", "off", 8, 8, "override"},
        {ann_, "thanksgiving", "2026-11-26", "worked", 9.5, 0, "typed"},
        {bo_, "thanksgiving", "2026-11-26", "off", 8, 8, "auto"},
    };
    EXPECT_EQ(rows(), want);
    // The first sentence is put in front of the earlier reason, so the row still tells why the day
    // wasn't owed.
    EXPECT_EQ(row(ann_, "thanksgiving").text("reason"),
              "Paid anyway by you. Hired after the holiday. Hours: scheduled hours per day.");
    EXPECT_EQ(row(ann_, "thanksgiving").integer("eligible"), 1);
    EXPECT_EQ(row(ann_, "thanksgiving", "worked").text("reason"), "Typed on the payroll page.");
    EXPECT_EQ(line_of(ann_), (Line{8, 8}));
}

// Sorting by id would list Bo's typed hours first, because his day off is deleted and inserted
// again after them. The listing has to order by kind within the day instead.
TEST_F(HolidayRows, AnEmployeesDayOffIsListedBeforeTheHoursWorkedThatDayAfterARebuild) {
    pay("thanksgiving", 1.5);
    rebuild_run();
    set_worked(conn_, company(), run_, bo_, "thanksgiving", "2026-11-26", 6);
    rebuild_run(); // Bo's day off is made again, after his typed hours worked
    std::vector<std::tuple<std::string, std::string>> listed;
    for (const auto& r : rows_for_run(conn_, run_))
        listed.emplace_back(r.text("first_name"), r.text("kind"));
    const std::vector<std::tuple<std::string, std::string>> want = {
        {"Ann", "off"}, {"Bo", "off"}, {"Bo", "worked"}};
    EXPECT_EQ(listed, want);
}

// Paying anyway raises applied from 0 to 8 and adds that difference to the line. On the second
// call the difference is 0, so the line stays at 8 instead of reaching 16.
TEST_F(HolidayRows, PayingAnywayAndTakingItBack) {
    pay("thanksgiving");
    set_emp(ann_, "hire_date", std::string("2026-11-27"));
    rebuild_run();
    // The id stays good for all three calls, since paying anyway changes the row in place. Taking
    // it back deletes the row, and the following rebuild makes a new automatic one.
    const auto id = row(ann_, "thanksgiving").integer("id");
    EXPECT_EQ(line_of(ann_), (Line{0, 0}));
    pay_anyway(conn_, company(), run_, id);
    EXPECT_EQ(line_of(ann_), (Line{8, 8}));
    EXPECT_EQ(row(ann_, "thanksgiving").text("source"), "override");
    // Again: the hours already count; the row is marked once more.
    pay_anyway(conn_, company(), run_, id);
    EXPECT_EQ(line_of(ann_), (Line{8, 8}));
    pay_anyway(conn_, company(), run_, id, true);
    EXPECT_EQ(line_of(ann_), (Line{0, 0}));
    EXPECT_EQ(rows().size(), 1u); // Bo's; the rebuild makes Ann's again
    rebuild_run();
    EXPECT_EQ(row(ann_, "thanksgiving").text("source"), "auto");
    EXPECT_EQ(row(ann_, "thanksgiving").real("applied"), 0);
    EXPECT_FALSE(conn_.in_transaction());
}

// Each refused change is compared with the payroll's full state before it, so a check made only
// after a first write would be caught. The setup gives every rule one row or payroll that breaks
// it while the rest of the request is valid.
TEST_F(HolidayRows, HandChangesAreRefusedBeforeAnythingIsWritten) {
    pay("thanksgiving", 2.0);
    const auto cy = person(co_, "Cy", "Cole");
    line(run_, cy);
    set_emp(cy, "pay_type", std::string("salary_exempt"));
    const auto outsider = person(co_, "Ona", "Out"); // no line on the payroll
    clocked(ann_, "2026-11-26", 6);
    rebuild_run();
    const auto off = row(ann_, "thanksgiving").integer("id");
    const auto worked = row(ann_, "thanksgiving", "worked").integer("id");
    const auto exempt = row(cy, "thanksgiving").integer("id");
    const auto final_run = payroll(co_, "final");
    line(final_run, ann_);
    const auto other_co = insert("INSERT INTO companies (name) VALUES ('Other')");
    const auto foreign = payroll(other_co);
    const auto second = payroll(co_);
    const auto payout = insert("INSERT INTO holiday_pay (run_id, employee_id, hkey, hdate, kind, "
                               "hours, applied, days) VALUES (?, ?, 'float_payout', "
                               "'2026-11-20', 'payout_floating', 8, 8, 1)",
                               {run_, bo_});
    const std::string not_in = "That holiday row isn't in this draft payroll.";
    const std::string pick = "Pick a draft payroll.";
    // One copy of the company serves all the cases; the stored changes below hold a reference to
    // it and run only later, in the loop.
    const auto c = company();
    // The inner lambda copies run and id, since these parameters are gone by the time the loop
    // calls it. Only the company and the fixture, which outlive the loop, are reached by
    // reference.
    const auto anyway = [&](std::int64_t run, std::int64_t id) {
        return [&, run, id] { pay_anyway(conn_, c, run, id); };
    };
    const auto worked_on = [&](std::int64_t run, std::int64_t emp, const char* key, const char* day,
                               double h) {
        return [&, run, emp, key, day, h] { set_worked(conn_, c, run, emp, key, day, h); };
    };
    // The hours are tried just past each end, 24.01 and -0.01. The NaN case needs its own care in
    // the code: comparisons with NaN are false, so a test for "below 0 or above 24" alone would
    // let it through.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string message;
    } cases[] = {
        {"a worked row", anyway(run_, worked), not_in},
        {"a payout row", anyway(run_, payout), not_in},
        {"a row of another draft", anyway(second, off), not_in},
        {"a final payroll", anyway(final_run, off), not_in},
        {"no such row", anyway(run_, 99999), not_in},
        {"an exempt salary", anyway(run_, exempt),
         "Salaried exempt employees are always paid their full salary."},
        {"a final payroll", worked_on(final_run, ann_, "thanksgiving", "2026-11-26", 4), pick},
        {"another company's", worked_on(foreign, ann_, "thanksgiving", "2026-11-26", 4), pick},
        {"no such payroll", worked_on(99999, ann_, "thanksgiving", "2026-11-26", 4), pick},
        {"over 24 hours", worked_on(run_, ann_, "thanksgiving", "2026-11-26", 24.01),
         "Hours worked on a holiday must be from 0 to 24."},
        {"below 0", worked_on(run_, ann_, "thanksgiving", "2026-11-26", -0.01),
         "Hours worked on a holiday must be from 0 to 24."},
        {"not a number", worked_on(run_, ann_, "thanksgiving", "2026-11-26", std::nan("")),
         "Hours worked on a holiday must be from 0 to 24."},
        {"not on the payroll", worked_on(run_, outsider, "thanksgiving", "2026-11-26", 4),
         "That employee isn't on this payroll."},
        {"no premium that day", worked_on(run_, ann_, "thanksgiving", "2026-11-27", 4),
         "That holiday has no premium in this pay period."},
        {"no such holiday", worked_on(run_, ann_, "labor", "2026-11-26", 4),
         "That holiday has no premium in this pay period."},
    };
    const std::string before = state(run_);
    for (const auto& k : cases) {
        EXPECT_EQ(error_of(k.change), k.message) << k.what;
        EXPECT_EQ(state(run_), before) << k.what;
        EXPECT_FALSE(conn_.in_transaction()) << k.what;
    }
}

// Typed hours take the place of the clock's row, leaving one row for the day instead of 6 + 24
// hours. Exactly 24 is still accepted. Typing 0 removes the row altogether, so nothing marks the
// day as typed and the next rebuild is free to read the clock again.
TEST_F(HolidayRows, TypedHoursWorkedReplaceTheClockAndZeroHandsTheDayBack) {
    pay("thanksgiving", 2.0);
    clocked(ann_, "2026-11-26", 6);
    rebuild_run();
    set_worked(conn_, company(), run_, ann_, "thanksgiving", "2026-11-26", 24);
    EXPECT_EQ(row(ann_, "thanksgiving", "worked").real("hours"), 24);
    EXPECT_EQ(row(ann_, "thanksgiving", "worked").text("source"), "typed");
    EXPECT_EQ(row(ann_, "thanksgiving", "worked").real("multiplier"), 2.0);
    EXPECT_EQ(worked_rows(conn_, run_, ann_).size(), 1u);
    set_worked(conn_, company(), run_, ann_, "thanksgiving", "2026-11-26", 0);
    EXPECT_TRUE(worked_rows(conn_, run_, ann_).empty());
    rebuild_run();
    EXPECT_EQ(row(ann_, "thanksgiving", "worked").real("hours"), 6); // the clock again
    EXPECT_EQ(line_of(ann_), (Line{8, 8}));                          // never moved the line
}

TEST_F(HolidayRows, AFailedRebuildLeavesTheDraftExactlyAsItWas) {
    pay("thanksgiving");
    rebuild_run();
    // The typed 10 and the newly paid holiday give a rebuild something to change on both the line
    // and the rows, so work left half done would show in the state.
    type_hours(ann_, 10);
    pay("veterans");
    // The unknown time zone makes the rebuild throw. Old rows and hours it had already taken out
    // by then must be put back by the rollback.
    set_company("tz_name", std::string("Mars/Olympus"));
    const std::string before = state(run_);
    EXPECT_EQ(error_of([&] { rebuild_run(); }),
              "The time zone 'Mars/Olympus' (Company Setup > Time zone) is not known on this "
              "computer. Use a US name like America/Detroit or America/Chicago.");
    EXPECT_FALSE(conn_.in_transaction());
    // Another payroll's rebuild on the same connection commits nothing of the failed one.
    const auto other_co = insert("INSERT INTO companies (name) VALUES ('Other')");
    const auto other_run = payroll(other_co);
    line(other_run, bo_);
    // This rebuild commits on the same connection. Had the failed one left its changes pending,
    // they would be written now along with this payroll's.
    apply_to_run(conn_, *db::get_company(conn_, other_co), other_run);
    EXPECT_EQ(state(run_), before);

    // Inside a caller's transaction it is a savepoint: the caller's own work stays.
    {
        db::Transaction outer(conn_);
        outer.execute("UPDATE companies SET name = 'Acme Tool' WHERE id = ?", {co_});
        // The inner failure rolls back to its savepoint only. The outer transaction stays open and
        // can still commit the new company name.
        EXPECT_NE(error_of([&] { rebuild_run(); }), "");
        EXPECT_TRUE(conn_.in_transaction());
        outer.commit();
    }
    EXPECT_EQ(state(run_), before);
    EXPECT_EQ(company().text("name"), "Acme Tool");
}

// Checks that each write reads the payroll's status after it holds the write lock. Reading it
// earlier would find a draft, wait for the lock and then write into a payroll that had become
// final in the meantime.
TEST_F(HolidayRows, APayrollFinishedWhileAWriteWaitsForTheLockIsLeftAlone) {
    pay("thanksgiving", 2.0);
    rebuild_run();
    pay("veterans");
    const auto off = row(ann_, "thanksgiving").integer("id");
    using Work = std::function<std::string(db::Connection&, const db::Row&)>;
    // Returns "written" when nothing is thrown, so a change that slips through gives a clear
    // mismatch instead of an empty text.
    const auto refusal = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const UserError& e) {
            return e.what();
        }
        return "written";
    };
    struct Case {
        const char* what;
        Work work;
        std::string want;
    } cases[] = {
        {"rebuild",
         [&](db::Connection& c, const db::Row& co) {
             return rebuild(c, co, run_) ? "written" : "refused";
         },
         "refused"},
        {"pay anyway",
         [&](db::Connection& c, const db::Row& co) {
             return refusal([&] { pay_anyway(c, co, run_, off); });
         },
         "That holiday row isn't in this draft payroll."},
        {"hours worked",
         [&](db::Connection& c, const db::Row& co) {
             return refusal(
                 [&] { set_worked(c, co, run_, ann_, "thanksgiving", "2026-11-26", 5); });
         },
         "Pick a draft payroll."},
    };
    for (const auto& k : cases) {
        // The case before left the payroll final, so it is made a draft again. Otherwise the next
        // change would be refused without any waiting.
        exec("UPDATE payroll_runs SET status = 'draft' WHERE id = ?", {run_});
        const std::string before = state(run_);
        auto holder = db::connect(db_path_, testing::TEST_DB_KEY);
        std::string outcome;
        {
            db::Transaction finishing(holder); // holds the write lock, as a finalize does
            // The thread opens its own connection, because a lock held by one connection makes
            // another wait; on the shared one there would be nothing to wait for. It reads the
            // company first, which a held write lock doesn't prevent here.
            tw::testing::TestThread writing([&] {
                auto mine = db::connect(db_path_, testing::TEST_DB_KEY);
                outcome = k.work(mine, *db::get_company(mine, co_));
                mine.close();
            });
            // Gives the other thread time to reach the lock while the stored status is still
            // draft. If it is slower than that, it finds the payroll final and the expected result
            // is the same, so a slow computer weakens the check but doesn't fail it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            finishing.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {run_});
            finishing.commit();
            // The join has to come after the commit, or the two would wait for each other, and
            // before outcome is read, since the thread writes to that variable by reference.
            writing.join();
        }
        holder.close();
        EXPECT_EQ(outcome, k.want) << k.what;
        EXPECT_EQ(state(run_), before) << k.what;
    }
}

// The period runs from July 3 to November 26, so the first and last slots sit exactly on its ends
// and show that both days count. Christmas has a premium but lies outside, and Veterans Day lies
// inside but has none. A holiday with a premium on two dates gives two slots, in date order.
TEST_F(HolidayRows, PremiumSlotsOfThePeriod) {
    pay("thanksgiving", 2.0);
    pay("veterans"); // no premium: no slot
    pay("christmas", 1.5);
    set_company("hol_premium_day", std::string("both"));
    pay("independence", 1.5); // 2026: Saturday, observed Friday
    exec("UPDATE payroll_runs SET period_start = '2026-07-03', period_end = '2026-11-26' WHERE "
         "id = ?",
         {run_});
    const auto run = *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_});
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [o, d] : premium_slots(conn_, company(), run))
        got.emplace_back(o.key, dates::iso(d));
    // Independence Day's own date (7/4) is in the period, and its day off (7/3) too.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"independence", "2026-07-03"},
        {"independence", "2026-07-04"},
        {"thanksgiving", "2026-11-26"},
    };
    EXPECT_EQ(got, want);
}

// The copy takes the hand changes along as they are, sources included, so a later rebuild of the
// new payroll will keep them as it does on the first.
TEST_F(HolidayRows, CopyingRowsKeepsEveryFieldAndTheHandChanges) {
    pay("thanksgiving", 2.0);
    set_emp(ann_, "hire_date", std::string("2026-11-27"));
    rebuild_run();
    pay_anyway(conn_, company(), run_, row(ann_, "thanksgiving").integer("id"));
    set_worked(conn_, company(), run_, bo_, "thanksgiving", "2026-11-26", 5);
    const auto copy = payroll(co_);
    copy_rows(conn_, run_, copy);
    // copy_rows() doesn't commit by itself, so the caller decides what else belongs to the same
    // transaction.
    conn_.commit();
    EXPECT_EQ(rows(copy), rows(run_));
    // Covers the columns that the short row form leaves out. Sorting by id also checks that the
    // rows were copied in their original order.
    const auto fields = [&](std::int64_t run) {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT name, multiplier, eligible, reason, flag, days "
                                         "FROM holiday_pay WHERE run_id = ? ORDER BY id",
                                         {run}))
            out.push_back(r.text("name") + "|" + db::value_text(r["multiplier"]) + "|" +
                          db::value_text(r["eligible"]) + "|" + r.text("reason") + "|" +
                          r.text("flag") + "|" + db::value_text(r["days"]));
        return out;
    };
    EXPECT_EQ(fields(copy), fields(run_));
    // Ann's overridden day off, Bo's automatic one and Bo's typed hours.
    EXPECT_EQ(rows(run_).size(), 3u); // the first payroll keeps its own
    const auto empty = payroll(co_);
    const auto none = payroll(co_);
    copy_rows(conn_, empty, none);
    conn_.commit();
    EXPECT_TRUE(rows(none).empty());
}

} // namespace
} // namespace tw::holidays

namespace tw::holidays {
namespace {

// All three employees left with unused days, and only the way their line is paid differs: Ann by
// the hour, Bo left out of the payroll, Cy on an exempt salary. Recording days as paid for Bo or
// Cy would make the balance say they had been paid when no money went out.
TEST_F(HolidayRows, UnusedPersonalDaysArePaidOnlyOnALinePaidByTheHour) {
    set_company("float_days", 3.0);
    set_company("float_payout", std::int64_t{1});
    set_company("float_since", std::int64_t{2026});
    const auto cy = person(co_, "Cy", "Cole");
    line(run_, cy);
    set_emp(cy, "pay_type", std::string("salary_exempt"));
    for (const auto emp : {ann_, bo_, cy}) {
        set_emp(emp, "hire_date", std::string("2020-01-06"));
        set_emp(emp, "term_date", std::string("2026-11-20"));
    }
    exec("UPDATE run_inputs SET include = 0 WHERE employee_id = ?", {bo_});
    const db::Row run = *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_});
    const db::Row ann = *conn_.query_one("SELECT * FROM employees WHERE id = ?", {ann_});
    // Three personal days of 2026, none taken, and the last day inside the period.
    const double due = payout_due(conn_, company(), ann, run);
    ASSERT_EQ(due, 3.0);
    // No holiday is set as paid here, so the 2 rows are Ann's payout and the row for Cy to be paid
    // by hand.
    EXPECT_EQ(rebuild_run(), 2);
    EXPECT_EQ(row(ann_, PAYOUT_KEY, "payout_floating").real("days"), due);
    EXPECT_EQ(line_of(ann_).first, row(ann_, PAYOUT_KEY, "payout_floating").real("applied"));
    // Left out of this payroll: nothing is paid, so nothing may count as paid out.
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM holiday_pay WHERE employee_id = ?", {bo_})
                  ->integer("n"),
              0);
    // Cy's row only reminds someone to act: it carries the review flag but 0 days and 0 hours, so
    // neither his line nor his count of days paid out moves.
    const db::Row by_hand = row(cy, PAYOUT_KEY, "payout_floating");
    EXPECT_EQ(by_hand.text("flag"), "review");
    EXPECT_EQ(by_hand.real("days"), 0);
    EXPECT_EQ(by_hand.real("applied"), 0);
    EXPECT_EQ(line_of(cy), (Line{0, 0}));
}

} // namespace
} // namespace tw::holidays
