// Personal days and the birthday holiday of a year: the allowance and the new-hire share, days
// carried in under the cap, requests and payouts counted, the payout at termination, the
// birthday windows, years and balances of the request and automatic ways, and the rules a
// personal-day or birthday request must pass.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../engine/rows.hpp"
#include "core/errors.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidaypay/balances.hpp"

namespace hol = tw::holidays;
using json = nlohmann::ordered_json;

namespace {

// Company 1 and employee 7 have fixed ids so that the settings rows written as JSON in the tests
// can refer to them. Hire dates, birthdays and company rules come from that JSON; the stored rows
// here hold just the names.
class HolidayBalances : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        // Opens conn_, which the inserts below need.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                      "(7, 1, 'Ann', 'Lee')");
    }
    // Writes a request straight into the table, past the rules of check_float_request, so tests
    // can store what those would refuse. Start and end are the same day whatever the amount: the
    // balances go by amount, as with 2.5 days on a single date.
    void request(const std::string& kind, const std::string& start, double amount,
                 const std::string& status = "approved") {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, status) VALUES (1, 7, ?, ?, ?, ?, ?)",
                      {kind, start, start, amount, status});
    }
    // Adds a payroll and one holiday pay row in it, with hdate used for all three of the payroll's
    // dates. The payroll's id is returned so that a test can void it later.
    std::int64_t holiday_row(const std::string& hkey, const std::string& kind,
                             const std::string& hdate, double days, double applied,
                             const std::string& status) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (1, ?, ?, ?, ?)",
                      {hdate, hdate, hdate, status});
        // Must be read before the next insert, which would replace it with the id of the holiday
        // pay row.
        const auto run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, hdate, kind, days, "
                      "applied) VALUES (?, 7, ?, ?, ?, ?, ?)",
                      {run, hkey, hdate, kind, days, applied});
        return run;
    }
};

} // namespace

TEST(HolidayAllowance, OwnNumberReplacesTheCompanysAndProratesToHalfDays) {
    const auto company = row(R"({"float_days": 5})");
    // An own number of 0 is still a number and replaces the company's 5, so there are no personal
    // days. An empty text means no own number, and the company's 5 applies.
    EXPECT_FALSE(hol::personal_days_for(company, row(R"({"id": 7, "float_days_own": 0})")));
    EXPECT_TRUE(hol::personal_days_for(company, row(R"({"id": 7, "float_days_own": ""})")));
    // Without an employee the company's number is given as it is.
    EXPECT_EQ(hol::float_allowance(company, nullptr), 5.0);

    struct Case {
        double days;
        const char* hired;
        int year;
        double grant;
    };
    // The grants fit a share in whole months, the hiring month included, rounded to half days with
    // a tie going to the even count of halves. October leaves 3 of 12 months: 1 day gives 0.25,
    // stored as 0, and 5 days give 1.25, stored as 1. April leaves 9 months: 0.75 becomes 1. A
    // year after the hiring year gets the full number, and a year before it gets 0.
    for (const Case& c : {Case{3, "2026-07-15", 2026, 1.5}, Case{3, "2026-07-15", 2027, 3},
                          Case{1, "2026-09-01", 2026, 0.5}, Case{1, "2026-10-01", 2026, 0.0},
                          Case{5, "2026-10-01", 2026, 1.0}, Case{1, "2026-04-01", 2026, 1.0},
                          Case{3, "2027-01-05", 2026, 0.0}}) {
        // The text from dump() is a temporary that lasts to the end of this statement, so row()
        // has to be done with it within the same expression.
        const auto co = row(json{{"float_days", c.days}, {"float_prorate", 1}}.dump().c_str());
        const auto emp = row(json{{"id", 7}, {"hire_date", c.hired}}.dump().c_str());
        EXPECT_DOUBLE_EQ(hol::float_grant(co, emp, c.year), c.grant) << c.days << " " << c.hired;
    }
}

TEST_F(HolidayBalances, CarriesUnderTheCapFromTheFirstYearOn) {
    const auto co = row(R"({"float_days": 5, "float_carryover": "carry", "float_carry_cap": 2,
                           "float_since": 2024})");
    request("floating", "2024-05-06", 1);
    const auto emp = row(R"({"id": 7, "hire_date": "2020-03-02"})");
    // The first counted year has nothing to carry in: 5 granted less 1 used leaves 4.
    auto y24 = hol::float_balance(conn_, co, emp, 2024);
    ASSERT_TRUE(y24);
    EXPECT_DOUBLE_EQ(y24->balance, 4);
    // 4 days were left, but the cap lets 2 through, so the balance is 2 + 5 = 7.
    auto y25 = hol::float_balance(conn_, co, emp, 2025);
    EXPECT_DOUBLE_EQ(y25->carried, 2);
    EXPECT_DOUBLE_EQ(y25->balance, 7);
    // 7 were left this time and the cap again lets 2 through. The cap applies at each year's end,
    // so carried days do not pile up.
    auto y26 = hol::float_balance(conn_, co, emp, 2026);
    EXPECT_DOUBLE_EQ(y26->carried, 2);
    EXPECT_DOUBLE_EQ(y26->balance, 7);
    EXPECT_DOUBLE_EQ(y26->expired, 0);
    // no year asked: this year's
    const int this_year =
        static_cast<int>(std::chrono::year_month_day(tw::dates::local_today()).year());
    EXPECT_EQ(hol::float_balance(conn_, co, emp)->year, this_year);
    // without a hire date nothing is counted before the year asked
    auto no_hire = hol::float_balance(conn_, co, row(R"({"id": 7})"), 2026);
    EXPECT_DOUBLE_EQ(no_hire->carried, 0);
    // before the first counted year: none
    EXPECT_FALSE(
        hol::float_balance(conn_, co, row(R"({"id": 7, "hire_date": "2027-02-01"})"), 2026));
    EXPECT_FALSE(
        hol::float_balance(conn_, row(R"({"float_days": 5, "float_since": 2027})"), emp, 2026));
}

TEST_F(HolidayBalances, ANegativeBalanceNeverCarriesAndOnlyApprovedDaysCount) {
    const auto co = row(R"({"float_days": 1, "float_carryover": "carry", "float_since": 2025})");
    const auto emp = row(R"({"id": 7, "hire_date": "2020-03-02"})");
    // More than the yearly day is used on purpose: 1 - 2.5 leaves -1.5 for 2025.
    request("floating", "2025-02-03", 2.5);
    request("floating", "2026-02-03", 1, "pending");
    auto y25 = hol::float_balance(conn_, co, emp, 2025);
    EXPECT_DOUBLE_EQ(y25->balance, -1.5);
    auto y26 = hol::float_balance(conn_, co, emp, 2026);
    // The shortfall of 1.5 days ends with its year. Had it been carried, 2026 would start at -0.5
    // and not at 1.
    EXPECT_DOUBLE_EQ(y26->carried, 0);
    // The request of 2026 is still pending, so it does not count as used.
    EXPECT_DOUBLE_EQ(y26->used, 0);
    EXPECT_DOUBLE_EQ(y26->balance, 1);
    // a payout on a draft counts; once voided it no longer does
    const auto run = holiday_row("payout", "payout_floating", "2026-03-10", 1, 0, "draft");
    EXPECT_DOUBLE_EQ(hol::float_balance(conn_, co, emp, 2026)->balance, 0);
    // Changing the payroll's status is enough. The holiday pay row stays in the table and is no
    // longer counted.
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {run});
    EXPECT_DOUBLE_EQ(hol::float_balance(conn_, co, emp, 2026)->balance, 1);
}

TEST(BirthdayWindow, RulesLeapDaysAndYearsAcrossNewYear) {
    const auto leap = row(R"({"id": 7, "birth_date": "2000-02-29"})");
    const auto day = row(R"({"float_birthday": 1, "float_birthday_rule": "day"})");
    // 2027 has no February 29, so the birthday moves back to the 28th. 2028 has one and keeps it.
    // Under the day rule, the window starts and ends on that one day.
    EXPECT_EQ(tw::dates::iso(hol::birthday_window(day, leap, 2027)->first), "2027-02-28");
    EXPECT_EQ(tw::dates::iso(hol::birthday_window(day, leap, 2028)->second), "2028-02-29");

    const auto jan2 = row(R"({"id": 7, "birth_date": "1990-01-02"})");
    const auto window = row(R"({"float_birthday": 1, "float_birthday_rule": "window",
                               "float_birthday_window": 7})");
    auto w = hol::birthday_window(window, jan2, 2026);
    // Seven days either way from January 2, so the window of the 2026 birthday opens in 2025.
    EXPECT_EQ(tw::dates::iso(w->first), "2025-12-26");
    EXPECT_EQ(tw::dates::iso(w->second), "2026-01-09");
    // The year returned is that of the birthday whose window holds the date, not the calendar year
    // of the date.
    EXPECT_EQ(hol::birthday_year_for(window, jan2, tw::dates::parse_date("2025-12-28")), 2026);

    const auto zero = row(R"({"float_birthday": 1, "float_birthday_rule": "window",
                             "float_birthday_window": 0})");
    // A window of 0 is taken as it is and narrows to the birthday itself; it is not treated as
    // unset.
    EXPECT_EQ(hol::birthday_window(zero, jan2, 2026)->first,
              hol::birthday_window(zero, jan2, 2026)->second);
    const auto month = row(R"({"float_birthday": 1, "float_birthday_rule": "month"})");
    auto m = hol::birthday_window(month, row(R"({"id": 7, "birth_date": "1990-12-09"})"), 2026);
    // The whole calendar month of the birthday, whatever the day: the 9th gives the 1st to the
    // 31st.
    EXPECT_EQ(tw::dates::iso(m->first), "2026-12-01");
    EXPECT_EQ(tw::dates::iso(m->second), "2026-12-31");

    // There is no window when the holiday is turned off, and none without a birth date, so callers
    // must test the result before using it.
    EXPECT_FALSE(hol::birthday_window(row(R"({"float_birthday": 0})"), jan2, 2026));
    EXPECT_FALSE(hol::birthday_window(day, row(R"({"id": 7})"), 2026));
}

TEST_F(HolidayBalances, BirthdayByRequestMayGoNegative) {
    const auto co = row(R"({"float_birthday": 1, "float_birthday_rule": "window",
                           "float_birthday_window": 7})");
    const auto emp = row(R"({"id": 7, "birth_date": "1990-01-02"})");
    request("birthday", "2025-12-28", 1); // the 2026 birthday
    request("birthday", "2025-01-03", 1); // the 2025 birthday
    auto b26 = hol::birthday_balance(conn_, co, emp, 2026);
    ASSERT_TRUE(b26);
    // December 28 lies in the window from 2025-12-26 to 2026-01-09 and counts for 2026. January 3,
    // 2025 lies in the window a year earlier and does not.
    EXPECT_DOUBLE_EQ(b26->used, 1);
    EXPECT_DOUBLE_EQ(b26->balance, 0);
    request("birthday", "2026-01-05", 1);
    // One day is granted and two are used: 1 - 2 = -1. The overdraft is shown and not cut off at
    // 0.
    EXPECT_DOUBLE_EQ(hol::birthday_balance(conn_, co, emp, 2026)->balance, -1);
    EXPECT_FALSE(hol::birthday_balance(conn_, row(R"({"float_birthday": 0})"), emp, 2026));
}

TEST_F(HolidayBalances, BirthdayInTheNewHireWaitGrantsNothing) {
    const auto co = row(R"({"float_birthday": 1, "float_birthday_rule": "day",
                           "float_birthday_wait": 90})");
    const auto emp = row(R"({"id": 7, "birth_date": "1990-03-01", "hire_date": "2026-01-10"})");
    // Hired on January 10, the employee is through the 90 days on April 10. The birthday on March
    // 1 comes before that, so 2026 grants nothing.
    EXPECT_DOUBLE_EQ(hol::birthday_balance(conn_, co, emp, 2026)->grant, 0);
    // By the next birthday the wait is long over.
    EXPECT_DOUBLE_EQ(hol::birthday_balance(conn_, co, emp, 2027)->grant, 1);
}

TEST_F(HolidayBalances, AutomaticBirthdayNeverGoesNegative) {
    const auto co = row(R"({"id": 1, "float_birthday": 1, "float_birthday_rule": "auto"})");
    const auto emp = row(R"({"id": 7, "birth_date": "1990-06-10"})");
    // Three rows that differ in the status of their payroll. Their days column is 0, so a count of
    // 2 below can only come from counting rows.
    holiday_row("birthday", "off", "2026-06-10", 0, 8, "draft");
    holiday_row("birthday", "off", "2026-06-11", 0, 8, "final");
    holiday_row("birthday", "off", "2026-06-12", 0, 8, "void");
    auto b = hol::birthday_balance(conn_, co, emp, 2026);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->automatic);
    // The draft and the final payroll count, the void one does not.
    EXPECT_DOUBLE_EQ(b->used, 2);
    // 1 - 2 would be -1; the automatic way stops at 0, unlike the way by request.
    EXPECT_DOUBLE_EQ(b->balance, 0);
    // No holiday row falls in 2027, so its day is untouched.
    EXPECT_DOUBLE_EQ(hol::birthday_balance(conn_, co, emp, 2027)->balance, 1);
}

TEST_F(HolidayBalances, AnyoneWithPersonalDaysFormerEmployeesToo) {
    // The company's own allowance settles the answer, so no connection is needed to look at its
    // employees.
    EXPECT_TRUE(hol::personal_days_on(nullptr, row(R"({"id": 1, "float_days": 5})")));
    const auto none = row(R"({"id": 1, "float_days": 0})");
    EXPECT_FALSE(hol::personal_days_on(&conn_, none));
    // An empty text is no number of the employee's own, so it turns nothing on.
    conn_.execute("UPDATE employees SET float_days_own = ''");
    EXPECT_FALSE(hol::personal_days_on(&conn_, none));
    // The employee is made inactive along with getting the 2 days. The answer below must still be
    // yes, because inactive employees are looked at too.
    conn_.execute("UPDATE employees SET float_days_own = 2, active = 0");
    EXPECT_TRUE(hol::personal_days_on(&conn_, none));
    // Without a connection the employees cannot be looked up, and the company's 0 decides.
    EXPECT_FALSE(hol::personal_days_on(nullptr, none));
    // Employee 7 still has 2 days of their own but belongs to company 1, so company 2 gets no. A
    // null allowance counts as none.
    EXPECT_FALSE(hol::personal_days_on(&conn_, row(R"({"id": 2, "float_days": null})")));
}

TEST_F(HolidayBalances, CarryOverLooksTenYearsBackAtMostAndFromTheFirstYearOn) {
    // Hired long before any year in the table, so the hire date does not limit what is carried.
    const auto emp = row(R"({"id": 7, "hire_date": "2000-01-03"})");
    // since is pasted into the JSON as it stands, which makes "null" a real null and not a text.
    // With no first year, as null or 0, nothing is carried. From 2010 on, ten years at 1 day each
    // are carried into 2026, which gives 11 with the year's own day. From 2024 on, two years give
    // 2 and a balance of 3.
    struct Case {
        const char* since;
        double carried, balance;
    } cases[] = {{"null", 0, 1}, {"0", 0, 1}, {"2010", 10, 11}, {"2024", 2, 3}};
    for (const auto& c : cases) {
        // No cap is set here, so the days add up from year to year without a limit.
        const auto co = row((std::string(R"({"float_days": 1, "float_carryover": "carry",
                                          "float_since": )") +
                             c.since + "}")
                                .c_str());
        const auto b = hol::float_balance(conn_, co, emp, 2026);
        ASSERT_TRUE(b) << c.since;
        EXPECT_DOUBLE_EQ(b->carried, c.carried) << c.since;
        EXPECT_DOUBLE_EQ(b->balance, c.balance) << c.since;
    }
    // a cap of 0 carries nothing; "expire" never carries
    EXPECT_DOUBLE_EQ(hol::float_balance(conn_, row(R"({"float_days": 1, "float_carryover":
                         "carry", "float_carry_cap": 0, "float_since": 2010})"),
                                        emp, 2026)
                         ->carried,
                     0);
    // The years counted are the same as in the 2010 row above, so the 0 comes from the rule alone.
    EXPECT_DOUBLE_EQ(hol::float_balance(conn_, row(R"({"float_days": 1, "float_carryover":
                         "expire", "float_since": 2010})"),
                                        emp, 2026)
                         ->carried,
                     0);
}

TEST_F(HolidayBalances, UnusedPersonalDaysArePaidOutOnceTheLastDayIsReached) {
    const char* co = R"({"float_days": 3, "float_payout": 1, "float_since": 2026})";
    // Leaves 3 - 1 = 2 days, the amount due wherever the table expects a payout.
    request("floating", "2026-02-02", 1);
    // What decides is whether the last day is on or before the period's end. The period's start
    // plays no part, so someone who left on February 20 is still owed in March. A balance below 0,
    // like 0.5 - 1, pays nothing and is not taken back. Leaving in 2025 pays nothing because the
    // company counts from 2026.
    struct Case {
        const char* what;
        const char* company;
        const char* emp;
        const char* period_end;
        double due;
    } cases[] = {
        {"terminated in the period", co, R"({"id": 7, "term_date": "2026-03-10"})", "2026-03-14",
         2},
        {"terminated on the period's last day", co, R"({"id": 7, "term_date": "2026-03-14"})",
         "2026-03-14", 2},
        {"terminated before the period began", co, R"({"id": 7, "term_date": "2026-02-20"})",
         "2026-03-14", 2},
        {"terminated after the period", co, R"({"id": 7, "term_date": "2026-03-10"})", "2026-03-07",
         0},
        {"not terminated", co, R"({"id": 7, "term_date": ""})", "2026-03-14", 0},
        {"payout off", R"({"float_days": 3, "float_payout": 0})",
         R"({"id": 7, "term_date": "2026-03-10"})", "2026-03-14", 0},
        {"more used than granted", R"({"float_days": 0.5, "float_payout": 1})",
         R"({"id": 7, "term_date": "2026-03-10"})", "2026-03-14", 0},
        {"terminated in a year not counted", co, R"({"id": 7, "term_date": "2025-12-19"})",
         "2026-03-14", 0},
    };
    for (const auto& c : cases) {
        // This payroll exists only as JSON. payout_due needs its period end here, and no such run
        // is stored.
        const auto run =
            row((std::string(R"({"id": 3, "period_end": ")") + c.period_end + "\"}").c_str());
        EXPECT_DOUBLE_EQ(hol::payout_due(conn_, row(c.company), row(c.emp), run), c.due) << c.what;
    }
    // the payout row counts as paid out until its payroll is voided
    const auto run = holiday_row("float_payout", "payout_floating", "2026-03-10", 2, 16, "draft");
    const auto emp = row(R"({"id": 7, "term_date": "2026-03-10"})");
    const auto period = row(R"({"id": 3, "period_end": "2026-03-14"})");
    EXPECT_DOUBLE_EQ(hol::payout_due(conn_, row(co), emp, period), 0);
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {run});
    // With its payroll voided the payout no longer counts, and the 2 days are due once more.
    EXPECT_DOUBLE_EQ(hol::payout_due(conn_, row(co), emp, period), 2);
}

TEST_F(HolidayBalances, WaitingBirthdayRequestsEnteredEarlierCountWhenAsked) {
    const auto co = row(R"({"float_birthday": 1, "float_birthday_rule": "window",
                           "float_birthday_window": 7})");
    const auto emp = row(R"({"id": 7, "birth_date": "1990-01-02"})");
    // The ids are written out because they decide which request was entered earlier. All three are
    // half days still waiting, on the same date inside the 2026 window.
    for (int id : {35, 40, 45}) {
        conn_.execute("INSERT INTO time_off_requests (id, company_id, employee_id, kind, "
                      "start_date, end_date, amount, status) VALUES (?, 1, 7, 'birthday', "
                      "'2026-01-05', '2026-01-05', 0.5, 'pending')",
                      {std::int64_t{id}});
    }
    // Approved, with the highest id, and dated in 2025 but inside the window of the 2026 birthday.
    conn_.execute("INSERT INTO time_off_requests (id, company_id, employee_id, kind, start_date, "
                  "end_date, amount, status) VALUES (50, 1, 7, 'birthday', '2025-12-29', "
                  "'2025-12-29', 1, 'approved')");
    // Without further arguments approved requests alone count, which leaves number 50.
    EXPECT_DOUBLE_EQ(hol::birthday_used(conn_, co, emp, 2026), 1);
    // Seen from request 40, the approved day counts whatever its id, while waiting requests count
    // only if entered earlier: 1 + 0.5. Request 40 itself and the later 45 are left out.
    EXPECT_DOUBLE_EQ(hol::birthday_used(conn_, co, emp, 2026, 40, true), 1.5); // 35 and 50
    EXPECT_DOUBLE_EQ(hol::birthday_used(conn_, co, emp, 2026, 40, false), 1);
    // The request asked about is left out of its own count, so 50 does not use up the day it asks
    // for.
    EXPECT_DOUBLE_EQ(hol::birthday_used(conn_, co, emp, 2026, 50, false), 0);
    // With no request to compare with, all the waiting ones count: 3 × 0.5 + 1 = 2.5.
    EXPECT_DOUBLE_EQ(hol::birthday_used(conn_, co, emp, 2026, std::nullopt, true), 2.5);
    // The window of the 2025 birthday ended on January 9, 2025, so December 29 of that year does
    // not belong to it.
    EXPECT_DOUBLE_EQ(hol::birthday_used(conn_, co, emp, 2025), 0);
}

TEST_F(HolidayBalances, AutomaticBirthdayShowsItsDayOffAndWaitsByIt) {
    // eligible from Saturday 03/14/2026, the birthday itself; the day off is the Friday before
    const auto co = row(R"({"id": 1, "float_birthday": 1, "float_birthday_rule": "",
                           "float_birthday_wait": 90})");
    const auto emp = row(R"({"id": 7, "birth_date": "1990-03-14", "hire_date": "2025-12-14"})");
    auto b = hol::birthday_balance(conn_, co, emp, 2026);
    ASSERT_TRUE(b);
    // An empty rule means the automatic way, the same as auto.
    EXPECT_TRUE(b->automatic);
    EXPECT_EQ(tw::dates::iso(*b->day_off), "2026-03-13");
    EXPECT_EQ(b->note, "The birthday (Sat 03/14/2026) is not one of this employee's workdays, so "
                       "the day off is Fri 03/13/2026, the same workweek.");
    // Hired on 2025-12-14 and 90 days on: 17 days to the end of December, 31 in January, 28 in
    // February and 14 in March.
    EXPECT_EQ(tw::dates::iso(*b->eligible_from), "2026-03-14");
    // The window keeps the birthday itself, although the day off has moved to the Friday.
    EXPECT_EQ(tw::dates::iso(b->window.first), "2026-03-14");
    // The day off, March 13, is one day before the wait ends, so nothing is granted even though
    // the birthday itself would qualify.
    EXPECT_DOUBLE_EQ(b->grant, 0);
    EXPECT_DOUBLE_EQ(b->balance, 0);
    EXPECT_DOUBLE_EQ(hol::birthday_balance(conn_, co, emp, 2027)->grant, 1);
    // by request, the window is what counts: the birthday itself is not before the wait's end
    const auto day = row(R"({"id": 1, "float_birthday": 1, "float_birthday_rule": "day"})");
    b = hol::birthday_balance(conn_, day, emp, 2026);
    EXPECT_FALSE(b->automatic);
    // A day off is worked out for the automatic way; by request the employee picks the day.
    EXPECT_FALSE(b->day_off);
    EXPECT_DOUBLE_EQ(b->grant, 1);
}

// Several rows break two rules at once to fix the order. A personal-day request for 0.3 across New
// Year is refused for the year and not the amount, and a birthday request for 0.3 is refused for
// the amount even with the holiday turned off.
TEST(FloatRequest, RulesAreCheckedInOrderAndTheFirstBrokenOneAnswers) {
    const char* window = R"({"float_birthday": 1, "float_birthday_rule": "window",
                            "float_birthday_window": 7, "float_birthday_wait": 90})";
    // Hired in 2019, so the 90-day wait in the window settings is over for every date used with
    // this employee.
    const char* jan2 = R"({"id": 7, "birth_date": "1990-01-02", "hire_date": "2019-04-01"})";
    // start, end and amount are set separately, so a span of two days can ask for 1 or 1.5. Both
    // ends must lie in the window: January 8 to 10 is refused for its last day. A birthday request
    // may cross New Year, unlike one for personal days.
    struct Case {
        const char* company;
        const char* emp;
        const char* kind;
        const char* start;
        const char* end;
        double amount;
        const char* refusal; // empty: the request may be saved
    } cases[] = {
        {window, jan2, "floating", "2026-12-31", "2027-01-01", 1,
         "Personal days must be in one calendar year."},
        {window, jan2, "floating", "2026-12-31", "2027-01-01", 0.3,
         "Personal days must be in one calendar year."},
        {R"({"float_birthday": 0})", jan2, "birthday", "2026-01-02", "2026-01-02", 0.3,
         "The birthday holiday is requested in whole or half days."},
        {window, jan2, "floating", "2026-03-02", "2026-03-02", 0.3,
         "Personal days are taken in whole or half days. To allow hours, tick 'Personal time can "
         "be taken by the hour' (Holidays > Holiday rules > Personal days)."},
        {R"({"float_by_hour": 1})", jan2, "floating", "2026-03-02", "2026-03-02", 0.3, ""},
        {window, jan2, "floating", "2026-03-02", "2026-03-02", 0.5, ""},
        {window, jan2, "floating", "2026-03-02", "2026-03-03", 1.5, ""},
        {R"({"float_birthday": 0})", jan2, "birthday", "2026-01-02", "2026-01-02", 1,
         "The birthday holiday is turned off (Holidays > Holiday list > Birthday holiday)."},
        {window, R"({"id": 7, "birth_date": ""})", "birthday", "2026-01-02", "2026-01-02", 1,
         "Add the employee's birthday on their page first."},
        {R"({"float_birthday": 1, "float_birthday_rule": ""})", jan2, "birthday", "2026-01-02",
         "2026-01-02", 1,
         "The birthday holiday is paid with each payroll, so no time-off request is needed "
         "(Holidays > Holiday list > Birthday holiday)."},
        {R"({"float_birthday": 1, "float_birthday_rule": "day", "float_birthday_wait": 90})",
         R"({"id": 7, "birth_date": "1990-03-01", "hire_date": "2026-01-10"})", "birthday",
         "2026-03-01", "2026-03-01", 1,
         "The birthday holiday starts after the 90-day waiting period for new hires (from Fri "
         "04/10/2026)."},
        {R"({"float_birthday": 1, "float_birthday_rule": "day", "float_birthday_wait": 90})",
         R"({"id": 7, "birth_date": "1990-03-01", "hire_date": "2026-01-10"})", "birthday",
         "2027-03-01", "2027-03-01", 1, ""},
        {window, jan2, "birthday", "2026-01-12", "2026-01-12", 1,
         "The birthday holiday can be taken from Fri 12/26/2025 to Fri 01/09/2026."},
        {window, jan2, "birthday", "2026-01-08", "2026-01-10", 1,
         "The birthday holiday can be taken from Fri 12/26/2025 to Fri 01/09/2026."},
        {window, jan2, "birthday", "2026-01-05", "2026-01-06", 1.5,
         "The birthday holiday is one day."},
        {window, jan2, "birthday", "2025-12-31", "2026-01-01", 1, ""},
        {window, jan2, "birthday", "2025-12-26", "2025-12-26", 0.5, ""},
        {R"({"float_birthday": 1, "float_birthday_rule": "month"})",
         R"({"id": 7, "birth_date": "1990-12-09"})", "birthday", "2026-12-31", "2026-12-31", 1, ""},
    };
    for (const auto& c : cases) {
        // Stays empty when nothing is thrown, which is what the rows that may be saved expect.
        std::string got;
        try {
            // The audience is office in every row, so the wording, with its directions to the
            // settings pages, is checked for that audience alone.
            hol::check_float_request(row(c.company), row(c.emp), c.kind,
                                     tw::dates::parse_date(c.start), tw::dates::parse_date(c.end),
                                     c.amount, tw::places::Audience::office);
        } catch (const tw::UserError& e) {
            // Just the user-facing refusal is caught. An exception of an unrelated type would end
            // the test as a failure.
            got = e.what();
        }
        EXPECT_EQ(got, c.refusal) << c.kind << " " << c.start << ".." << c.end << " " << c.amount;
    }
}
