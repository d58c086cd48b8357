/*
 * Checks time off from three sides: the amounts a payroll holds for an employee, the words used
 * for amounts and units, and the days a request counts. The database tests store requests and
 * applied amounts through a small fixture, then read them back with applied_to_run, get and
 * employee. The wording and weekday tests need no database, as they build rows in memory from
 * column and value pairs. Those rows carry only the columns a test sets, so they also show which
 * settings the functions can do without.
 */
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "support/test_db.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace {

// Adds no rows of its own: each test inserts its companies and employees first, with fixed ids
// that the helpers and checks then refer to.
class TimeOffDb : public tw::testing::EncryptedDb {
protected:
    // Writes every request for company 1 with the same week and an amount of 1. The unit is a
    // database value rather than text so that a test can store NULL. Nothing is committed here;
    // the tests do that once their rows are in.
    std::int64_t request(std::int64_t emp, const std::string& kind, const tw::db::Value& unit) {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit) VALUES (1, ?, ?, '2026-11-02', '2026-11-06', 1, ?)",
                      {emp, kind, unit});
        return conn_.last_insert_rowid();
    }
    // Takes a database value so that a whole number or unreadable text can be stored as the
    // amount.
    void apply(std::int64_t req, std::int64_t run, const tw::db::Value& amount) {
        conn_.execute("INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (?, ?, ?)",
                      {req, run, amount});
    }
};

} // namespace

TEST(TimeOff, TheUnpaidKind) {
    EXPECT_EQ(tw::timeoff::UNPAID, "unpaid");
}

// Seven amounts are stored and three must come back. The others each differ in one point: an
// amount that is no number, another kind, another employee or another payroll.
TEST_F(TimeOffDb, WhatOfOneKindWasAppliedToAPayroll) {
    conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                  "(1, 1, 'Ann', 'Ash'), (2, 1, 'Bob', 'Birch')");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date) "
                  "VALUES (7, 1, '2026-11-02', '2026-11-08', '2026-11-13'), "
                  "(8, 1, '2026-11-09', '2026-11-15', '2026-11-20')");
    // The inner call runs first, and the id of the request it stores is what the amount is tied
    // to.
    apply(request(1, "unpaid", "weeks"), 7, 1.5);
    apply(request(1, "unpaid", ""), 7, std::int64_t(4));
    // A NULL unit, which must be read as hours.
    apply(request(1, "unpaid", std::monostate{}), 7, 2.0);
    apply(request(1, "unpaid", "hours"), 7, std::string("nan")); // unreadable: left out
    apply(request(1, "vacation", "hours"), 7, 8.0);              // another kind
    apply(request(2, "unpaid", "hours"), 7, 8.0);                // another employee
    apply(request(1, "unpaid", "days"), 8, 1.0);                 // another payroll
    conn_.commit();

    const auto got = tw::timeoff::applied_to_run(conn_, 7, 1, tw::timeoff::UNPAID);
    // The checks below index three entries, so a wrong count has to stop the test here.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].amount, 1.5);
    EXPECT_EQ(got[0].unit, "weeks");
    // Stored as an integer and read back as a floating-point number.
    EXPECT_EQ(got[1].amount, 4.0);
    EXPECT_EQ(got[1].unit, "hours");
    EXPECT_EQ(got[2].unit, "hours");
    // Payroll 8 does hold an unpaid amount, but it is employee 1's.
    EXPECT_TRUE(tw::timeoff::applied_to_run(conn_, 8, 2, tw::timeoff::UNPAID).empty());
}

namespace {

// Builds a row without a database. Names and values are filled in step, so position i in one
// belongs to position i in the other. It serves for company rows as well.
tw::db::Row emp_row(std::initializer_list<std::pair<const char*, tw::db::Value>> cols) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<tw::db::Value> values;
    for (const auto& [k, v] : cols) {
        names->push_back(k);
        values.push_back(v);
    }
    return tw::db::Row(names, values);
}

tw::dates::Date d(const char* iso) {
    return tw::dates::parse_date(iso);
}

} // namespace

// Only 1 and -1 take the singular; zero and fractions take the plural. 1.0000000001 is worded as
// "1 day", so the tiny remains of a calculation do not show.
TEST(TimeOffWords, NumbersAndPlurals) {
    struct Case {
        double x;
        const char* word;
        const char* want;
    };
    // The first entry names its type because the list's element type is deduced from it; the bare
    // braces after it could not supply one.
    for (const Case& c : {Case{1, "week", "1 week"},
                          {2, "week", "2 weeks"},
                          {0.5, "day", "0.5 days"},
                          {0, "day", "0 days"},
                          {1.5, "day", "1.5 days"},
                          {-0.5, "day", "-0.5 days"},
                          {-1, "day", "-1 day"},
                          {1.0000000001, "day", "1 day"}})
        EXPECT_EQ(tw::text::quantity(c.x, c.word), c.want) << c.x;
    struct Num {
        double x;
        const char* want;
    };
    // Two decimals at most, with trailing zeros dropped. 0.125 is an exact tie and goes to the
    // even digit, 0.12. 2.675 is held in binary as slightly less than that, so it becomes 2.67.
    for (const Num& c :
         {Num{8, "8"}, {10, "10"}, {0.25, "0.25"}, {0.125, "0.12"}, {2.675, "2.67"}, {0.004, "0"}})
        EXPECT_EQ(tw::timeoff::n(c.x), c.want) << c.x;
}

// An amount in the unit it is kept in takes the unit's word in the number it needs.
TEST(TimeOffWords, AnAmountInItsUnitTakesTheWordItsNumberNeeds) {
    struct Case {
        double amount;
        const char* unit;
        const char* want;
    };
    // The word follows the number as printed, not as stored: 0.999 is written as 1 and therefore
    // takes "week".
    for (const Case& c : {Case{1, "hours", "1 hour"},
                          {0.5, "hours", "0.5 hours"},
                          {8, "", "8 hours"},
                          {1, "days", "1 day"},
                          {2.5, "days", "2.5 days"},
                          {1, "weeks", "1 week"},
                          {0.999, "weeks", "1 week"},
                          {0.4, "weeks", "0.4 weeks"}})
        EXPECT_EQ(tw::timeoff::in_unit(c.amount, c.unit), c.want) << c.amount << " " << c.unit;
}

// An amount is restated only where that gives a round figure. 16 hours is two whole 8-hour days,
// but 12 hours stays as it is; 0.4 weeks is 0.4 x 5 = 2 days, but 0.3 weeks would be 1.5 days and
// stays in weeks.
TEST(TimeOffWords, AmountsInPlainWords) {
    // 8 hours a day, a 5-day week.
    const auto emp = emp_row({{"scheduled_hours_day", 8.0},
                              {"scheduled_days_week", 5.0},
                              {"week_schedule", std::string()}});
    struct Case {
        double amount;
        const char* unit;
        const char* want;
    };
    for (const Case& c : {Case{8, "hours", "1 day (8 hrs)"},
                          {16, "hours", "2 days (16 hrs)"},
                          // 0.01 hour short of a day is no day
                          {7.99, "hours", "7.99 hours"},
                          {8.01, "hours", "8.01 hours"},
                          {4, "hours", "4 hours"},
                          {12, "hours", "12 hours"},
                          {0, "hours", "0 hours"},
                          {0.25, "days", "2 hours (0.25 of a day)"},
                          {0.5, "days", "0.5 days"},
                          {1.5, "days", "1.5 days"},
                          {0.4, "weeks", "2 days (0.4 weeks)"},
                          {0.3, "weeks", "0.3 weeks"},
                          {1, "weeks", "1 week"},
                          {2, "weeks", "2 weeks"}})
        EXPECT_EQ(tw::timeoff::amount_text(c.amount, c.unit, &emp), c.want)
            << c.amount << " " << c.unit;
    // Without an employee the length of a day is unknown, so hours and days are not converted.
    // Weeks still are: 0.4 weeks becomes 2 days, as with a 5-day week.
    EXPECT_EQ(tw::timeoff::amount_text(16, "hours"), "16 hours");
    EXPECT_EQ(tw::timeoff::amount_text(0.25, "days"), "0.25 days");
    EXPECT_EQ(tw::timeoff::amount_text(0.4, "weeks"), "2 days (0.4 weeks)");
}

TEST(TimeOffWords, ShortDatesAndUnits) {
    EXPECT_EQ(tw::dates::short_with_weekday(d("2026-11-23")), "Mon 11/23");
    EXPECT_EQ(tw::dates::short_with_weekday(d("2027-01-03")), "Sun 1/3");
    const auto weeks = emp_row({{"vac_method", std::string("weeks_avg")}});
    const auto hours = emp_row({{"vac_method", std::string("accrue")}});
    // Only vacation depends on the employee's method. The same weeks_avg row gives hours for
    // unpaid and sick, and days for floating and birthday.
    EXPECT_EQ(tw::timeoff::unit_for(weeks, "vacation"), "weeks");
    EXPECT_EQ(tw::timeoff::unit_for(hours, "vacation"), "hours");
    // An empty row has no method to read and falls back to hours.
    EXPECT_EQ(tw::timeoff::unit_for(tw::db::Row{}, "vacation"), "hours");
    EXPECT_EQ(tw::timeoff::unit_for(weeks, "unpaid"), "hours");
    EXPECT_EQ(tw::timeoff::unit_for(weeks, "floating"), "days");
    EXPECT_EQ(tw::timeoff::unit_for(weeks, "birthday"), "days");
    EXPECT_EQ(tw::timeoff::unit_for(weeks, "sick"), "hours");
    // Both ends count, so the 2nd to the 4th is three days; a reversed range gives an empty list,
    // not an error.
    EXPECT_EQ(tw::timeoff::day_list("2026-11-02", "2026-11-04").size(), 3u);
    EXPECT_TRUE(tw::timeoff::day_list("2026-11-04", "2026-11-02").empty());
}

// The setting lists weekday numbers with Monday as 0. In "x, 2 ,9" the letter and the number out
// of range are ignored and the spaces do no harm, which leaves Wednesday. If no day in the range
// is counted, the whole range is returned, so a request never shrinks to nothing unless its end
// lies before its start.
TEST(TimeOffWords, CountedDaysFollowTheCompanysWeekdays) {
    struct Case {
        const char* setting;
        const char* start;
        const char* end;
        std::vector<const char*> want;
    };
    const std::vector<Case> cases = {
        {"", "2026-11-06", "2026-11-09", {"2026-11-06", "2026-11-09"}}, // Fri..Mon
        {" , ,", "2026-11-07", "2026-11-07", {"2026-11-07"}},           // one Saturday
        {"5,6",
         "2026-11-02",
         "2026-11-06", // none counted: all
         {"2026-11-02", "2026-11-03", "2026-11-04", "2026-11-05", "2026-11-06"}},
        {"x, 2 ,9", "2026-11-02", "2026-11-08", {"2026-11-04"}}, // Wednesdays only
        {"000", "2026-11-02", "2026-11-08", {"2026-11-02"}},     // Monday written long
        {"0,1,2,3,4", "2026-11-09", "2026-11-08", {}},           // end before start
    };
    for (const Case& c : cases) {
        const auto company = emp_row({{"tor_weekdays", std::string(c.setting)}});
        std::vector<std::string> got;
        for (auto day : tw::timeoff::counted_days(company, d(c.start), d(c.end)))
            got.push_back(tw::dates::iso(day));
        // The expected days are copied into strings first, since comparing the raw pointers would
        // compare addresses.
        EXPECT_EQ(got, std::vector<std::string>(c.want.begin(), c.want.end())) << c.setting;
    }
}

// An id alone must not open another company's data: both lookups take the company too and return
// nothing when the row belongs elsewhere.
TEST_F(TimeOffDb, LookupsStayInsideTheCompany) {
    conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme'), (2, 'Other')");
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, vac_method) "
                  "VALUES (1, 1, 'Ann', 'Ash', 'weeks_avg'), (2, 2, 'Bob', 'Birch', '')");
    const auto mine = request(1, "vacation", "weeks");
    const auto theirs = request(2, "sick", "hours");
    // The helper stores each request under company 1, so this one is moved to its employee's own
    // company.
    conn_.execute("UPDATE time_off_requests SET company_id = 2 WHERE id = ?", {theirs});
    conn_.commit();
    auto got = tw::timeoff::get(conn_, 1, mine);
    ASSERT_TRUE(got);
    // The name and the vacation method are columns of the employee, so get has to bring them in
    // along with the request.
    EXPECT_EQ(got->text("first_name"), "Ann");
    EXPECT_EQ(got->text("vac_method"), "weeks_avg");
    EXPECT_FALSE(tw::timeoff::get(conn_, 1, theirs));
    EXPECT_TRUE(tw::timeoff::employee(conn_, 1, 1));
    EXPECT_FALSE(tw::timeoff::employee(conn_, 1, 2));
}
