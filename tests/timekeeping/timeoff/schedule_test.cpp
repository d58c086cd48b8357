// The amount a time-off request suggests and the hours it covers: paid holidays already pay their
// day, so time off never counts it again.
#include <gtest/gtest.h>

#include "support/test_db.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {
namespace {

using dates::parse_date;

// Gives each test a company with Thanksgiving as its one paid holiday. Employees are made by the
// tests, since the schedule columns they have filled in decide how a day is counted.
class TimeOffSchedule : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        // Thanksgiving 2026 is Thursday 11/26.
        conn_.execute("INSERT INTO company_holidays (company_id, hkey, paid) VALUES "
                      "(?, 'thanksgiving', 1)",
                      {company_});
        conn_.commit();
    }
    // Reads the row afresh on each call, so a test that updates the company sees the new setting
    // in the next call.
    db::Row company() { return *db::get_company(conn_, company_); }
    // Both arguments are spliced into the SQL, so each starts with a comma and they must list the
    // same number of items in the same order. The columns left out keep the table's defaults,
    // which is how an employee without any schedule is made.
    db::Row emp(const std::string& columns, const std::string& values) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name" + columns +
                          ") VALUES (?, 'Ann', 'Able'" + values + ")",
                      {company_});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    // Turning with_conn off passes a null connection, and the holidays cannot then be looked up.
    double suggest(const db::Row& e, const char* kind, const char* start, const char* end,
                   bool with_conn = true) {
        return default_amount(e, kind, company(), parse_date(start), parse_date(end),
                              with_conn ? &conn_ : nullptr);
    }
};

// Ten hours Monday to Thursday and Friday off. The text is placed between single quotes in an SQL
// statement, so it must not contain one.
const std::string FOUR_TENS =
    R"({"mon": {"kind": "fixed", "hours": 10}, "tue": {"kind": "fixed", "hours": 10},)"
    R"( "wed": {"kind": "fixed", "hours": 10}, "thu": {"kind": "fixed", "hours": 10},)"
    R"( "fri": {"kind": "off"}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";
// Weekdays that are worked but have no fixed hours, which is not the same as the weekend's "off".
const std::string ALL_VARIABLE =
    R"({"mon": {"kind": "variable"}, "tue": {"kind": "variable"}, "wed": {"kind": "variable"},)"
    R"( "thu": {"kind": "variable"}, "fri": {"kind": "variable"}, "sat": {"kind": "off"},)"
    R"( "sun": {"kind": "off"}})";

// Amounts come in the unit of the kind: hours for sick, unpaid and most vacation, weeks for a
// vacation kept by weeks_avg, and days for floating and birthday. Thanksgiving week costs an
// 8-hour employee 4 x 8 = 32 hours, and a weeks_avg employee 4 / 5 = 0.8 weeks.
TEST_F(TimeOffSchedule, SuggestedAmountsLeaveThePaidHolidayOut) {
    const auto eight = emp(", scheduled_hours_day", ", 8");
    const auto weeks = emp(", vac_method, scheduled_days_week", ", 'weeks_avg', 5");
    // Friday is off in this schedule, so Monday to Friday is 4 x 10 = 40 hours, not 50.
    const auto tens = emp(", week_schedule", ", '" + FOUR_TENS + "'");
    const auto none = emp("", "");
    // With no daily hours the day comes from the week: 37.5 / 5 = 7.5, and two days make 15.
    const auto legacy = emp(", scheduled_hours_week, scheduled_days_week", ", 37.5, 5");
    const auto four_day = emp(", vac_method, scheduled_days_week", ", 'weeks_avg', 4");
    // Zero days a week cannot serve as a divisor, so 5 is used: three days are 3 / 5 = 0.6 weeks.
    const auto zero_day = emp(", vac_method, scheduled_days_week", ", 'weeks_avg', 0");
    struct Case {
        const char* what;
        // A reference, so the employee rows above must live as long as the table.
        const db::Row& e;
        const char* kind;
        const char* start;
        const char* end;
        double want;
    };
    const Case cases[] = {
        {"a week of 8-hour days", eight, "vacation", "2026-11-16", "2026-11-20", 40},
        {"with Thanksgiving inside", eight, "vacation", "2026-11-23", "2026-11-27", 32},
        {"weeks on a 5-day week", weeks, "vacation", "2026-11-16", "2026-11-20", 1},
        {"weeks with Thanksgiving", weeks, "vacation", "2026-11-23", "2026-11-27", 0.8},
        {"four tens over Mon-Fri", tens, "vacation", "2026-11-16", "2026-11-20", 40},
        {"the holiday alone", eight, "sick", "2026-11-26", "2026-11-26", 0},
        {"a personal day on the holiday", eight, "floating", "2026-11-26", "2026-11-26", 0},
        {"birthday over five days", eight, "birthday", "2026-11-16", "2026-11-20", 1},
        // A range of no counted weekday counts its own days, so a weekend still suggests one.
        {"birthday on a weekend", eight, "birthday", "2026-11-21", "2026-11-22", 1},
        {"no hours anywhere: 8 a day", none, "vacation", "2026-11-16", "2026-11-17", 16},
        {"37.5 over 5 days", legacy, "unpaid", "2026-11-16", "2026-11-17", 15},
        {"three days of a 4-day week", four_day, "vacation", "2026-11-16", "2026-11-18", 0.75},
        {"no days a week: 5", zero_day, "vacation", "2026-11-16", "2026-11-18", 0.6},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(suggest(c.e, c.kind, c.start, c.end), c.want) << c.what;
    // Without a connection no holiday is left out.
    EXPECT_DOUBLE_EQ(suggest(eight, "vacation", "2026-11-23", "2026-11-27", false), 40);
}

// Days with variable hours add nothing to the suggested amount. They are listed instead, so that
// their hours can be asked for.
TEST_F(TimeOffSchedule, VariableDaysAreListedAndHolidaysSkipped) {
    const auto variable = emp(", week_schedule", ", '" + ALL_VARIABLE + "'");
    EXPECT_DOUBLE_EQ(suggest(variable, "vacation", "2026-11-23", "2026-11-27"), 0);
    const auto got = schedule_hours(&conn_, company(), variable, parse_date("2026-11-23"),
                                    parse_date("2026-11-29"));
    // The total is present and zero, which differs from the missing total of an employee without a
    // weekly schedule, checked further down.
    ASSERT_TRUE(got.total);
    EXPECT_EQ(*got.total, 0.0);
    std::vector<std::string> days;
    for (auto d : got.variable_days)
        days.push_back(dates::iso(d));
    // Thursday the 26th is missing as a paid holiday, and the 28th and 29th because the schedule
    // has the weekend off.
    EXPECT_EQ(days,
              (std::vector<std::string>{"2026-11-23", "2026-11-24", "2026-11-25", "2026-11-27"}));
    const auto legacy = emp(", scheduled_hours_day", ", 8");
    const auto old = schedule_hours(&conn_, company(), legacy, parse_date("2026-11-23"),
                                    parse_date("2026-11-27"));
    // Daily hours alone are not a weekly schedule: there is no total and no list, which tells the
    // caller to count in another way.
    EXPECT_FALSE(old.total);
    EXPECT_TRUE(old.variable_days.empty());
}

// Two holidays fall on one date while the company's setting leaves the decision open. The date
// must still count as a paid holiday, and once only, or time off would be charged for a day that
// is already paid.
TEST_F(TimeOffSchedule, TheEmployeesPaidHolidaysWaitForACollisionDecision) {
    // 2027: Christmas (Sat) is observed Fri 12/24, Christmas Eve's own date; the company asks.
    conn_.execute("INSERT INTO company_holidays (company_id, hkey, paid) VALUES "
                  "(?, 'christmas', 1), (?, 'christmas_eve', 1)",
                  {company_, company_});
    // Must come before the calls to company() below, which pass the setting on in the row.
    conn_.execute("UPDATE companies SET hol_collision = 'ask' WHERE id = ?", {company_});
    conn_.commit();
    const auto e = emp(", scheduled_hours_day, hire_date", ", 8, '2020-01-06'");
    // Works for the company as a whole, whereas paid_holidays_for below also takes the employee
    // and gives each date with the holiday's name.
    const auto paid =
        paid_holiday_dates(&conn_, company(), parse_date("2027-12-20"), parse_date("2027-12-31"));
    EXPECT_TRUE(paid.count(parse_date("2027-12-24")));
    const auto mine =
        paid_holidays_for(&conn_, company(), e, parse_date("2027-12-20"), parse_date("2027-12-31"));
    // Checked first because at() throws when the date is missing.
    ASSERT_EQ(mine.count(parse_date("2027-12-24")), 1u);
    EXPECT_EQ(mine.at(parse_date("2027-12-24")), "Christmas Day"); // the one that keeps the date
    // Thanksgiving with the day before and after not checked: paid.
    const auto nov =
        paid_holidays_for(&conn_, company(), e, parse_date("2026-11-23"), parse_date("2026-11-27"));
    ASSERT_EQ(nov.size(), 1u);
    EXPECT_EQ(nov.begin()->first, parse_date("2026-11-26"));
    // Without a connection, or with an empty employee row as in the next check, the answer is no
    // holidays rather than an error.
    EXPECT_TRUE(
        paid_holidays_for(nullptr, company(), e, parse_date("2026-11-23"), parse_date("2026-11-27"))
            .empty());
    EXPECT_TRUE(paid_holidays_for(&conn_, company(), db::Row{}, parse_date("2026-11-23"),
                                  parse_date("2026-11-27"))
                    .empty());
}

} // namespace
} // namespace tw::timeoff
