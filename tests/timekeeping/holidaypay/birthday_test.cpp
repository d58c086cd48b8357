// The automatic birthday holiday: which day of the birthday's workweek is the day off and why,
// the birthday year of a day off across New Year, the new-hire wait, and the birthday rows a
// draft payroll gets: paid once a birthday, in the waiting period, with no day left, for
// salaried and left-out employees, and around rows changed by hand.
#include <gtest/gtest.h>

#include <string>

#include "../engine/rows.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/holidaypay/birthday.hpp"
#include "timekeeping/holidaypay/rows.hpp"

namespace tw::holidays {
namespace {

using dates::parse_date;
using json = nlohmann::ordered_json;

// Turns an empty optional into "none", so a table can list a missing day off as plain text beside
// ISO dates and one string comparison covers both outcomes.
std::string day(const std::optional<dates::Date>& d) {
    return d ? dates::iso(*d) : "none";
}

// Builds an employee row in memory through JSON, without touching the database. The given fields
// are merged over the defaults, so a case names just what matters to it, and a repeated key
// replaces the default.
db::Row emp_row(const json& fields) {
    json e = {{"id", 7}, {"first_name", "Ann"}, {"last_name", "Lee"}};
    e.update(fields);
    return row(e.dump().c_str());
}

// Seeds one company on the automatic birthday rule. Employees are not stored here: each case hands
// its own row to birthday_observed, while the company and its calendar come from the database.
class BirthdayDayOffTest : public testing::EncryptedDb {
protected:
    // The base SetUp has to run first, since the insert below already uses conn_.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, float_birthday, float_birthday_rule) "
                      "VALUES (1, 'Acme', 1, 'auto')");
        conn_.commit();
    }
    // Reads the company afresh on each call, so a setting changed by a test's UPDATE shows up in
    // the next call. Company 1 must exist, because the result is dereferenced unchecked.
    db::Row company() { return *db::get_company(conn_, 1); }
};

// Each case fixes one reason for moving the day off, or for having none: not a workday, a paid
// holiday, or a day outside the employment. The nearest remaining workday wins, but only inside
// the workweek, so a nearer day across the week's edge is not taken.
TEST_F(BirthdayDayOffTest, TheDayOffStaysInTheBirthdaysWorkweek) {
    struct Case {
        const char* what;
        json emp;
        int year;
        // Null, 0 for Monday or 6 for Sunday. The start decides which neighbours a Sunday birthday
        // has: 03/15/2026 closes a Monday week, leaving Friday 03/13, but opens a Sunday week,
        // where Monday 03/16 is one day away.
        db::Value start_day; // the company's workweek start
        // The paid holidays of the case. They are passed by pointer even when the set is empty,
        // unlike the next test, which leaves the argument out and gets them from the company's
        // calendar.
        std::set<dates::Date> off;
        const char* day_off;
        // Empty when the day off is the birthday itself, as for Tuesday 02/29/2028. Otherwise it
        // gives the cause, and either the day chosen or the fact that no workday is left.
        const char* note;
    } cases[] = {
        {"Saturday: the Friday before is nearer than Monday",
         {{"birth_date", "1990-03-14"}},
         2026,
         {},
         {},
         "2026-03-13",
         "The birthday (Sat 03/14/2026) is not one of this employee's workdays, so the day off is "
         "Fri 03/13/2026, the same workweek."},
        {"29 February in a common year is the 28th, a Sunday",
         {{"birth_date", "2000-02-29"}},
         2027,
         std::int64_t{0},
         {},
         "2027-02-26",
         "The birthday (Sun 02/28/2027) is not one of this employee's workdays, so the day off is "
         "Fri 02/26/2027, the same workweek."},
        {"29 February in a leap year",
         {{"birth_date", "2000-02-29"}},
         2028,
         {},
         {},
         "2028-02-29",
         ""},
        {"a paid New Year's Day moves back into December",
         {{"birth_date", "1990-01-01"}},
         2027,
         {},
         {parse_date("2027-01-01")},
         "2026-12-31",
         "The birthday (Fri 01/01/2027) is a paid holiday, so the day off is Thu 12/31/2026, the "
         "same workweek."},
        {"Sunday, week from Sunday: the Monday after",
         {{"birth_date", "1990-03-15"}},
         2026,
         std::int64_t{6},
         {},
         "2026-03-16",
         "The birthday (Sun 03/15/2026) is not one of this employee's workdays, so the day off is "
         "Mon 03/16/2026, the same workweek."},
        {"Sunday, week from Monday: the Friday before",
         {{"birth_date", "1990-03-15"}},
         2026,
         std::int64_t{0},
         {},
         "2026-03-13",
         "The birthday (Sun 03/15/2026) is not one of this employee's workdays, so the day off is "
         "Fri 03/13/2026, the same workweek."},
        {"Saturday, week from Sunday: the Friday before",
         {{"birth_date", "1990-03-14"}},
         2026,
         std::int64_t{6},
         {},
         "2026-03-13",
         "The birthday (Sat 03/14/2026) is not one of this employee's workdays, so the day off is "
         "Fri 03/13/2026, the same workweek."},
        {"a paid Wednesday: Tuesday and Thursday tie, the earlier wins",
         {{"birth_date", "1990-11-11"}},
         2026,
         {},
         {parse_date("2026-11-11")},
         "2026-11-10",
         "The birthday (Wed 11/11/2026) is a paid holiday, so the day off is Tue 11/10/2026, the "
         "same workweek."},
        {"hired mid-week after a Monday birthday",
         {{"birth_date", "1990-03-16"}, {"hire_date", "2026-03-18"}},
         2026,
         {},
         {},
         "2026-03-18",
         "The birthday (Mon 03/16/2026) is outside their employment, so the day off is Wed "
         "03/18/2026, the same workweek."},
        {"terminated on the Tuesday before a Thursday birthday",
         {{"birth_date", "1990-03-19"}, {"term_date", "2026-03-17"}},
         2026,
         {},
         {},
         "2026-03-17",
         "The birthday (Thu 03/19/2026) is outside their employment, so the day off is Tue "
         "03/17/2026, the same workweek."},
        {"the only workday of the week is a paid holiday",
         {{"birth_date", "1990-11-11"}, {"work_days", "0"}},
         2026,
         {},
         {parse_date("2026-11-09")},
         "none",
         "The birthday (Wed 11/11/2026) is not one of this employee's workdays and no other "
         "workday is left that workweek."},
        {"no birth date",
         json::object(),
         2026,
         {},
         {},
         "none",
         "No birthday on the employee's page."},
    };
    for (const auto& c : cases) {
        // The update must come before company() below, because birthday_observed gets the week
        // start from the row that call reads.
        conn_.execute("UPDATE companies SET workweek_start_day = ? WHERE id = 1", {c.start_day});
        const BirthdayDayOff got =
            birthday_observed(conn_, company(), emp_row(c.emp), c.year, &c.off);
        EXPECT_EQ(day(got.day_off), c.day_off) << c.what;
        // The whole sentence is compared, since payroll rows carry it word for word at the start
        // of their reason.
        EXPECT_EQ(got.note, c.note) << c.what;
    }
}

TEST_F(BirthdayDayOffTest, WithoutPaidDaysGivenTheCalendarIsRead) {
    // Marks Veterans Day as paid for this company. In 2026 it falls on Wednesday 11/11, the
    // employee's birthday, so the day off has to move to Tuesday without any set of dates being
    // passed.
    conn_.execute(
        "INSERT INTO company_holidays (company_id, hkey, paid) VALUES (1, 'veterans', 1)");
    const auto got =
        birthday_observed(conn_, company(), emp_row({{"birth_date", "1980-11-11"}}), 2026);
    EXPECT_EQ(day(got.day_off), "2026-11-10");
    // The birthday field keeps the real date even though the day off moved to the 10th.
    EXPECT_EQ(day(got.birthday), "2026-11-11");
}

// The year is that of the birthday lying in the same workweek as the given date, not the date's
// own year. Counting by the date alone would book a December day off for a January birthday under
// the wrong year, and the once-a-birthday check would miss it.
TEST(BirthdayYear, ADayOffAcrossNewYearBelongsToTheBirthdayOfItsWorkweek) {
    const auto co = row(R"({"float_birthday": 1, "workweek_start_day": null})");
    const auto jan1 = emp_row({{"birth_date", "1990-01-01"}});
    EXPECT_EQ(bday_year_of(co, jan1, parse_date("2026-12-31")), 2027);
    // Monday 12/28/2026 opens the week that holds Friday 01/01/2027, so any day from here on
    // belongs to the 2027 birthday. The null week start acts as Monday.
    EXPECT_EQ(bday_year_of(co, jan1, parse_date("2026-12-28")), 2027);
    EXPECT_EQ(bday_year_of(co, jan1, parse_date("2026-12-27")), 2026); // a Sunday, the week before
    const auto dec31 = emp_row({{"birth_date", "1990-12-31"}});
    EXPECT_EQ(bday_year_of(co, dec31, parse_date("2027-01-01")), 2026); // Thursday 12/31/2026
    // With no birthday in the week, or no birth date at all as in the next check, the date's own
    // calendar year is the answer.
    EXPECT_EQ(bday_year_of(co, dec31, parse_date("2026-06-01")), 2026); // no birthday that week
    EXPECT_EQ(bday_year_of(co, emp_row(json::object()), parse_date("2026-12-31")), 2026);
}

// The eligible day is the hire date plus the wait. From 01/10/2026, 90 days lead to 04/10: 21 to
// the end of January, 28 for February, 31 for March and 10 more.
TEST(BirthdayWait, EmptyIsNinetyDaysZeroIsNoneAndWithoutAHireDateNothingWaits) {
    const auto emp = emp_row({{"hire_date", "2026-01-10"}});
    struct Case {
        const char* company;
        const char* from;
    } cases[] = {
        {R"({"float_birthday_wait": null})", "2026-04-10"},
        {R"({"float_birthday_wait": ""})", "2026-04-10"},
        {R"({})", "2026-04-10"},
        {R"({"float_birthday_wait": 0})", "2026-01-10"},
        {R"({"float_birthday_wait": 30.9})", "2026-02-09"},
        {R"({"float_birthday_wait": "14"})", "2026-01-24"},
    };
    // Null, empty text and a missing column give the 90-day default, while a stored 0 means no
    // wait, so zero must not be treated as empty. A fraction is cut off: 30.9 waits 30 days, to
    // 02/09. Numeric text works like a number.
    for (const auto& c : cases)
        EXPECT_EQ(day(bday_eligible_from(row(c.company), emp)), c.from) << c.company;
    // An empty result means that no waiting period applies, not that the employee is never
    // eligible.
    EXPECT_FALSE(bday_eligible_from(row("{}"), emp_row(json::object())));
    // Text that is no number throws instead of falling back to the default of 90.
    EXPECT_THROW(bday_wait(row(R"({"float_birthday_wait": "soon"})")), std::invalid_argument);
    // a date that isn't YYYY-MM-DD stops the work rather than pay a birthday on a guessed day
    EXPECT_THROW(bday_eligible_from(row("{}"), emp_row({{"hire_date", "01/10/2026"}})),
                 std::invalid_argument);
    // A one-digit month is refused too, so birth dates must be zero-padded.
    EXPECT_THROW(birthday_in(emp_row({{"birth_date", "1990-3-14"}}), 2026), std::invalid_argument);
    // A date kept with a time of day still reads as its day.
    EXPECT_EQ(day(bday_eligible_from(row("{}"), emp_row({{"hire_date", "2026-01-10 00:00:00"}}))),
              "2026-04-10");
}

// A draft payroll and its lines, seeded by hand; birthday rows are written as the rebuild asks.
class BirthdayRows : public testing::EncryptedDb {
protected:
    // The draft for Monday 03/09 to Sunday 03/15/2026, the week of employee 7's Saturday birthday,
    // whose day off is Friday 03/13.
    std::int64_t run_ = 0;
    // The employee has to be inserted before the payroll, because payroll() creates its lines from
    // the employees present at that moment.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute(
            "INSERT INTO companies (id, name, float_birthday, float_birthday_rule, "
            "float_birthday_wait, workweek_start_day) VALUES (1, 'Acme', 1, 'auto', 90, 0)");
        employee(7, "1990-03-14", "2020-01-06");
        run_ = payroll("2026-03-09", "2026-03-15", "draft");
    }
    // Adds an employee with 8 scheduled hours a day, the source of the 8 hours on birthday rows.
    // Payrolls created earlier get no line for this person; a test that needs one inserts it.
    void employee(std::int64_t id, const char* born, const char* hired) {
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, birth_date, "
                      "hire_date, scheduled_hours_day) VALUES (?, 1, 'Ann', 'Lee', ?, ?, 8)",
                      {id, std::string(born), std::string(hired)});
    }
    // Creates a payroll with one zeroed line for each existing employee and returns its id. The
    // pay date is simply the period's end.
    std::int64_t payroll(const char* ps, const char* pe, const char* status) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (1, ?, ?, ?, ?)",
                      {std::string(ps), std::string(pe), std::string(pe), std::string(status)});
        // Must be read before the next insert, which would replace it with the id of a run_inputs
        // row.
        const auto id = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, holiday_hours, hol_auto) "
                      "SELECT ?, id, 0, 0 FROM employees",
                      {id});
        return id;
    }
    // Table and column names cannot be bound as SQL parameters, so they are joined into the
    // statement and only the value is bound. There is no WHERE, so the whole table changes.
    void set(const std::string& table, const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE " + table + " SET " + column + " = ?", {v});
    }
    db::Row company() { return *db::get_company(conn_, 1); }
    // Runs apply_birthdays for the employees with a line in the payroll and returns the number of
    // rows written, unpaid ones included. The period is passed separately from the stored one, so
    // a test can try other dates on the same payroll. Nothing is cleared first: callers delete old
    // rows and take back their hours.
    int apply(std::int64_t run, const char* ps, const char* pe,
              const std::set<dates::Date>& off = {}, const RowKeys& kept = {}) {
        // The join is needed because include is kept on the payroll line, not on the employee.
        const db::Rows emps = conn_.query("SELECT e.*, i.include FROM employees e JOIN run_inputs "
                                          "i ON i.employee_id = e.id WHERE i.run_id = ? "
                                          "ORDER BY e.id",
                                          {run});
        return apply_birthdays(conn_, company(), run, emps, parse_date(ps), parse_date(pe), off,
                               kept);
    }
    // Ordering by id gives the rows in the order they were written, which the two-birthday test
    // relies on.
    db::Rows rows(std::int64_t run) {
        return conn_.query("SELECT * FROM holiday_pay WHERE run_id = ? ORDER BY id", {run});
    }
    double line_hours(std::int64_t run, std::int64_t emp = 7) {
        return conn_
            .query_one("SELECT holiday_hours FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                       {run, emp})
            ->real("holiday_hours");
    }
};

TEST_F(BirthdayRows, APaidBirthdayRowAndTheLinesHours) {
    // The base case: Saturday the 14th moves to Friday the 13th, within the period, so one paid
    // row is written.
    ASSERT_EQ(apply(run_, "2026-03-09", "2026-03-15"), 1);
    const auto r = rows(run_).at(0);
    EXPECT_EQ(r.text("hkey"), "birthday");
    EXPECT_EQ(r.text("name"), "Birthday");
    EXPECT_EQ(r.text("hdate"), "2026-03-13");
    EXPECT_EQ(r.text("kind"), "off");
    // hours is what the day is worth and applied is what was really added to the payroll line.
    // They agree here, but an unpaid row can keep 8 hours with 0 applied.
    EXPECT_DOUBLE_EQ(r.real("hours"), 8);
    EXPECT_DOUBLE_EQ(r.real("applied"), 8);
    EXPECT_EQ(r.integer("eligible"), 1);
    EXPECT_EQ(r.text("flag"), "");
    EXPECT_DOUBLE_EQ(r.real("days"), 1);
    EXPECT_EQ(r.text("source"), "auto");
    EXPECT_DOUBLE_EQ(r.real("multiplier"), 1.0);
    // The reason is the note from birthday_observed followed by where the hours came from.
    EXPECT_EQ(r.text("reason"),
              "The birthday (Sat 03/14/2026) is not one of this employee's workdays, so the day "
              "off is Fri 03/13/2026, the same workweek. Hours: scheduled hours per day.");
    // The applied 8 hours are added to both holiday_hours and hol_auto on the payroll line.
    EXPECT_DOUBLE_EQ(line_hours(run_), 8);
    EXPECT_DOUBLE_EQ(conn_.query_one("SELECT hol_auto FROM run_inputs WHERE run_id = ?", {run_})
                         ->real("hol_auto"),
                     8);
}

TEST_F(BirthdayRows, TheDayOffInAnotherPeriodOrChangedByHandGetsNoRow) {
    // This period holds the birthday itself, Saturday the 14th, yet gets no row: the date of the
    // day off decides which payroll pays.
    EXPECT_EQ(apply(run_, "2026-03-14", "2026-03-20"), 0); // the day off, Friday 13th, is before
    // The kept key names employee, holiday, date and kind. A matching row was changed by hand, so
    // no automatic one is written next to it.
    EXPECT_EQ(apply(run_, "2026-03-09", "2026-03-15", {}, {{7, "birthday", "2026-03-13", "off"}}),
              0);
    EXPECT_TRUE(rows(run_).empty());
    EXPECT_DOUBLE_EQ(line_hours(run_), 0);
}

TEST_F(BirthdayRows, ABirthdayOnAPaidNewYearIsPaidInDecemberAndCountedForTheNextYear) {
    conn_.execute("UPDATE employees SET birth_date = '1990-01-01'");
    const auto dec = payroll("2026-12-28", "2027-01-03", "draft");
    // Friday 01/01/2027 is passed as paid, which pushes the day off back to Thursday 12/31/2026.
    ASSERT_EQ(apply(dec, "2026-12-28", "2027-01-03", {parse_date("2027-01-01")}), 1);
    EXPECT_EQ(rows(dec).at(0).text("hdate"), "2026-12-31");
    const auto emp = *conn_.query_one("SELECT * FROM employees WHERE id = 7");
    // The row is dated in 2026 but found under 2027, since bday_paid_rows counts by birthday year.
    // Were it found under 2026, it would block that year's birthday and let the 2027 one be paid
    // twice.
    EXPECT_EQ(bday_paid_rows(conn_, company(), emp, 2027).size(), 1u);
    EXPECT_TRUE(bday_paid_rows(conn_, company(), emp, 2026).empty());
}

// A draft blocks a second payment just as a final payroll does; only voiding releases the
// birthday. Each pass seeds a paid row on a second payroll for the same week, then rebuilds run_
// before and after voiding it.
TEST_F(BirthdayRows, PaidOnceABirthdayUntilTheOtherPayrollIsVoided) {
    for (const char* status : {"draft", "final"}) {
        conn_.execute("DELETE FROM holiday_pay");
        const auto other = payroll("2026-03-09", "2026-03-15", status);
        conn_.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
                      "hours, applied, days) VALUES (?, 7, 'birthday', 'Birthday', '2026-03-13', "
                      "'off', 8, 8, 1)",
                      {other});
        // A row is still written when the birthday is already paid, with eligible and applied at
        // 0, so the payroll shows why nothing was added.
        ASSERT_EQ(apply(run_, "2026-03-09", "2026-03-15"), 1) << status;
        auto r = rows(run_).at(0);
        EXPECT_EQ(r.integer("eligible"), 0) << status;
        EXPECT_DOUBLE_EQ(r.real("applied"), 0) << status;
        EXPECT_EQ(r.text("reason"), "The 2026 birthday was already paid on another payroll. "
                                    "Hours: scheduled hours per day.")
            << status;
        EXPECT_DOUBLE_EQ(line_hours(run_), 0) << status;

        // voided, the other payroll no longer pays it: the next rebuild does
        conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {other});
        // The unpaid row is removed so that the rebuild starts clean. It added no hours, so the
        // line needs no correction yet.
        conn_.execute("DELETE FROM holiday_pay WHERE run_id = ?", {run_});
        ASSERT_EQ(apply(run_, "2026-03-09", "2026-03-15"), 1);
        EXPECT_DOUBLE_EQ(rows(run_).at(0).real("applied"), 8) << status;
        // Deleting a row by SQL leaves its hours on the line. Without this step the second pass
        // would start at 8 and the check for 0 after its blocked row would fail.
        add_hours(conn_, run_, 7, -8);
    }
    // this payroll's own row and rows that paid nothing never count
    conn_.execute("UPDATE holiday_pay SET applied = 0 WHERE run_id <> ?", {run_});
    // Voided payrolls go back to draft, so that their rows can be left out below only because they
    // applied nothing.
    conn_.execute("UPDATE payroll_runs SET status = 'draft'");
    conn_.execute("DELETE FROM holiday_pay WHERE run_id = ? AND id <> (SELECT MAX(id) FROM "
                  "holiday_pay WHERE run_id = ?)",
                  {run_, run_});
    const auto emp = *conn_.query_one("SELECT * FROM employees WHERE id = 7");
    // Passing run_ leaves out this payroll's own row, which a rebuild must not take for a payment
    // elsewhere. Without it, in the next check, that row is the one counted.
    EXPECT_TRUE(bday_paid_rows(conn_, company(), emp, 2026, run_).empty());
    EXPECT_EQ(bday_paid_rows(conn_, company(), emp, 2026).size(), 1u);
}

TEST_F(BirthdayRows, ABirthdayTakenByRequestBeforeTheRuleChangedIsNotPaidAgain) {
    // An approved request with no holiday pay row behind it: the day counts as taken all the same.
    conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                  "end_date, amount, status) VALUES (1, 7, 'birthday', '2026-03-13', "
                  "'2026-03-13', 1, 'approved')");
    ASSERT_EQ(apply(run_, "2026-03-09", "2026-03-15"), 1);
    const auto r = rows(run_).at(0);
    EXPECT_EQ(r.integer("eligible"), 0);
    EXPECT_DOUBLE_EQ(r.real("applied"), 0);
    EXPECT_EQ(r.text("reason"),
              "The 2026 birthday was already taken as time off. Hours: scheduled hours per day.");
    const auto emp = *conn_.query_one("SELECT * FROM employees WHERE id = 7");
    auto b = birthday_balance(conn_, company(), emp, 2026);
    ASSERT_TRUE(b);
    // The balance counts the request once; the unpaid row just written does not add to it.
    EXPECT_DOUBLE_EQ(b->used, 1);
    EXPECT_DOUBLE_EQ(b->balance, 0);
}

// The last day of the count is already eligible. Hired 12/16/2025, the 90th day is Monday
// 03/16/2026, the birthday itself, so it is paid; hired one day later, the wait ends on Tuesday
// and the birthday is refused.
TEST_F(BirthdayRows, TheNewHireWaitEndsOnTheDayItNames) {
    // Monday birthday, hired in December: 90 days end on Monday 03/16/2026
    conn_.execute("UPDATE employees SET birth_date = '1990-03-16', hire_date = '2025-12-16'");
    const auto next = payroll("2026-03-16", "2026-03-22", "draft");
    ASSERT_EQ(apply(next, "2026-03-16", "2026-03-22"), 1);
    EXPECT_DOUBLE_EQ(rows(next).at(0).real("applied"), 8);
    conn_.execute("DELETE FROM holiday_pay");
    add_hours(conn_, next, 7, -8);
    conn_.execute("UPDATE employees SET hire_date = '2025-12-17'");
    ASSERT_EQ(apply(next, "2026-03-16", "2026-03-22"), 1);
    const auto r = rows(next).at(0);
    EXPECT_EQ(r.integer("eligible"), 0);
    EXPECT_EQ(r.text("reason"), "In the 90-day birthday waiting period for new hires (eligible "
                                "from Tue 03/17/2026). Hours: scheduled hours per day.");

    // hired on the Wednesday of the birthday's week: the day off is that Wednesday, paid with
    // no wait, refused with the default one
    conn_.execute("DELETE FROM holiday_pay");
    // Being hired inside the birthday's week moves the day off to the first day of employment
    // instead of dropping it.
    conn_.execute("UPDATE employees SET hire_date = '2026-03-18'");
    set("companies", "float_birthday_wait", std::int64_t{0});
    ASSERT_EQ(apply(next, "2026-03-16", "2026-03-22"), 1);
    EXPECT_EQ(rows(next).at(0).text("hdate"), "2026-03-18");
    EXPECT_DOUBLE_EQ(rows(next).at(0).real("applied"), 8);
    // Only the row is cleared: the checks that follow don't look at the line's hours.
    conn_.execute("DELETE FROM holiday_pay");
    set("companies", "float_birthday_wait", db::Value());
    // The null wait falls back to 90 days, and 03/18/2026 plus 90 is 06/16/2026.
    ASSERT_EQ(apply(next, "2026-03-16", "2026-03-22"), 1);
    EXPECT_EQ(rows(next).at(0).integer("eligible"), 0);
    EXPECT_EQ(rows(next).at(0).text("reason"),
              "In the 90-day birthday waiting period for new hires (eligible from Tue "
              "06/16/2026). Hours: scheduled hours per day.");
}

// With no employed day in the birthday's week there is no row at all, not even an unpaid one.
// Hired Monday 03/16 is the day after that week, and terminated Sunday 03/08 is the day before it.
TEST_F(BirthdayRows, NoRowForAWeekOutsideTheEmployment) {
    conn_.execute("UPDATE employees SET hire_date = '2026-03-16'"); // after the birthday's week
    EXPECT_EQ(apply(run_, "2026-03-09", "2026-03-15"), 0);
    conn_.execute("UPDATE employees SET hire_date = '2020-01-06', term_date = '2026-03-08'");
    EXPECT_EQ(apply(run_, "2026-03-09", "2026-03-15"), 0);
    EXPECT_TRUE(rows(run_).empty());
}

// Eligible, hours and applied vary separately: an eligible row can still add nothing, because the
// salary covers it, the employee is left out, or no hours are known. The first case is not
// eligible and is dated on the birthday for want of a day off.
TEST_F(BirthdayRows, RowsThatPayNothingSayWhy) {
    struct Case {
        const char* what;
        // SQL run after the reset, changing only what the case is about. Work day '4' is Friday,
        // counted from Monday as 0; with Friday the 13th paid, no workday remains.
        const char* setup;
        std::set<dates::Date> off;
        int eligible;
        double hours, applied;
        const char* hdate;
        const char* reason;
        // "review" marks the two rows someone has to look at: no workday left, and no usual hours.
        // The other two explain themselves and stay unflagged.
        const char* flag;
    } cases[] = {
        {"no workday left: on the birthday itself",
         "UPDATE employees SET work_days = '4'",
         {parse_date("2026-03-13")},
         0,
         8,
         0,
         "2026-03-14",
         "The birthday (Sat 03/14/2026) is not one of this employee's workdays and no other "
         "workday is left that workweek. Hours: scheduled hours per day.",
         "review"},
        {"salaried exempt: no wait and no hours added",
         "UPDATE employees SET pay_type = 'salary_exempt', hire_date = '2026-03-01'",
         {},
         1,
         8,
         0,
         "2026-03-13",
         "Salaried exempt: included in the salary. Hours: scheduled hours per day.",
         ""},
        {"left out of this payroll",
         "UPDATE run_inputs SET include = 0",
         {},
         1,
         8,
         0,
         "2026-03-13",
         "The birthday (Sat 03/14/2026) is not one of this employee's workdays, so the day off is "
         "Fri 03/13/2026, the same workweek. Hours: scheduled hours per day.",
         ""},
        {"no usual hours",
         "UPDATE employees SET scheduled_hours_day = NULL",
         {},
         1,
         0,
         0,
         "2026-03-13",
         "The birthday (Sat 03/14/2026) is not one of this employee's workdays, so the day off is "
         "Fri 03/13/2026, the same workweek. No usual daily hours: no hours: set the Weekly "
         "schedule on the employee's page.",
         "review"},
    };
    for (const auto& c : cases) {
        // Restores each column that a setup may have changed. Otherwise the cases would pile up,
        // and the exempt pay type, for one, would still hold in the case after it.
        conn_.execute("UPDATE employees SET work_days = '', pay_type = 'hourly', "
                      "hire_date = '2020-01-06', scheduled_hours_day = 8");
        conn_.execute("UPDATE run_inputs SET include = 1");
        conn_.execute("DELETE FROM holiday_pay");
        conn_.execute(c.setup);
        ASSERT_EQ(apply(run_, "2026-03-09", "2026-03-15", c.off), 1) << c.what;
        const auto r = rows(run_).at(0);
        EXPECT_EQ(r.integer("eligible"), c.eligible) << c.what;
        EXPECT_DOUBLE_EQ(r.real("hours"), c.hours) << c.what;
        EXPECT_DOUBLE_EQ(r.real("applied"), c.applied) << c.what;
        EXPECT_EQ(r.text("hdate"), c.hdate) << c.what;
        EXPECT_EQ(r.text("reason"), c.reason) << c.what;
        EXPECT_EQ(r.text("flag"), c.flag) << c.what;
        // None of the cases adds hours, which is also why the loop never has to take any back.
        EXPECT_DOUBLE_EQ(line_hours(run_), 0) << c.what;
    }
}

TEST_F(BirthdayRows, APeriodHoldingTwoBirthdaysGetsTwoRowsAndEmployeesWithoutOneNone) {
    // The birth date is empty text here, not null, and still counts as having no birthday.
    employee(8, "", "2020-01-06");
    // Needed by hand, because SetUp created the lines of run_ before employee 8 existed.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, holiday_hours, hol_auto) "
                  "VALUES (?, 8, 0, 0)",
                  {run_});
    // a year-long period holds the 2026 birthday's day off and no other
    EXPECT_EQ(apply(run_, "2026-01-01", "2026-12-31"), 1);
    conn_.execute("DELETE FROM holiday_pay");
    add_hours(conn_, run_, 7, -8);
    // two birthdays: 13 March 2026 and the 2027 one, Friday 12 March
    EXPECT_EQ(apply(run_, "2026-03-01", "2027-03-31"), 2);
    const auto got = rows(run_);
    EXPECT_EQ(got.at(0).text("hdate"), "2026-03-13");
    EXPECT_EQ(got.at(1).text("hdate"), "2027-03-12");
    // Both rows add to the same line: 8 + 8 = 16.
    EXPECT_DOUBLE_EQ(line_hours(run_), 16);
    EXPECT_DOUBLE_EQ(line_hours(run_, 8), 0);
}

} // namespace
} // namespace tw::holidays
