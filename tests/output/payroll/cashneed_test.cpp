// The money one payroll needs: its rows, totals and due dates worked by hand from a payroll's
// lines and the agencies' calendars.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/payroll/cashneed_timeline.hpp"
#include "support/test_db.hpp"

namespace tw::cashneed {
namespace {

using dates::parse_date;

// The fixture is one company, one employee and one payroll paid on March 20, 2026, with two equal
// pay lines, so a total is twice the figure of one line. Tests change the stored rows through
// conn_ and then look at what build(), totals() or report() makes of them.
class CashNeeded : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, run_ = 0, emp_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        // The new id has to be read before the next insert replaces it.
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', "
                      "'B')",
                      {company_});
        emp_ = conn_.last_insert_rowid();
        // No status is given; the report shows such a payroll as DRAFT.
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                      "VALUES (?, '2026-03-01', '2026-03-14', '2026-03-20')",
                      {company_});
        run_ = conn_.last_insert_rowid();
        // Two lines whose sums are easy to add by hand.
        for (int i = 0; i < 2; ++i)
            conn_.execute(
                "INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, check_amount, "
                "fit, ss, er_ss, medicare, er_medicare, mi_tax, suta, futa, ded_401k, "
                "ded_roth401k, garnish) VALUES (?, ?, 850, 500, 350, 150, 50, 31, 31, 7.25, "
                "7.25, 20, 13.5, 3, 25, 12.5, 5)",
                {run_, emp_});
        conn_.commit();
    }
    // Reads the row again at each call, so what set() stored is seen by the next build().
    db::Row company() { return *db::get_company(conn_, company_); }
    db::Row run(std::int64_t id = 0) {
        // An id of 0 stands for the fixture's own payroll.
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id ? id : run_});
    }
    // The lookback period of 2026 entered as paid nothing, so the deposit schedule is decided.
    void lookback_known() {
        // A quarter entered with 0 is a known amount, while a missing one leaves the lookback
        // unknown and can add a sentence to the federal row's note. These four quarters run from
        // July 2024 to June 2025.
        for (const auto& [y, q] : {std::pair{2024, 3}, {2024, 4}, {2025, 1}, {2025, 2}})
            conn_.execute("INSERT INTO prior_quarters (company_id, year, quarter, liability_941) "
                          "VALUES (?, ?, ?, 0)",
                          {company_, std::int64_t{y}, std::int64_t{q}});
        conn_.commit();
    }
    // A payroll of one line whose whole Form 941 tax is income tax withheld.
    std::int64_t payroll(const char* pay_date, double fit, const char* status) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, ?)",
                      {company_, pay_date, pay_date, pay_date, status});
        const auto id = conn_.last_insert_rowid();
        // Social Security and Medicare are left out, so the federal deposit equals `fit`: 40000
        // gives a deposit of 40,000.00 on a gross of 160,000. Net pay and direct deposit are 0,
        // which leaves the payday rows in place without an amount.
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, fit) "
                      "VALUES (?, ?, ?, 0, 0, ?)",
                      {id, emp_, fit * 4, fit});
        conn_.commit();
        return id;
    }
    void set(const char* column, const char* value) {
        // A column name can't be bound as a parameter, so it's joined into the statement; the
        // callers pass literals. The value is bound.
        conn_.execute(std::string("UPDATE companies SET ") + column + " = ? WHERE id = ?",
                      {value, company_});
        conn_.commit();
    }
};

TEST_F(CashNeeded, RowsAndTotalsOfAPayroll) {
    const CashNeed c = build(conn_, company(), run());
    // Two payday rows, four taxes, then the deductions. City tax, HSA and Section 125 sum to zero
    // and make no row, so the positions checked below hold for these lines.
    ASSERT_EQ(c.rows.size(), 8u);
    EXPECT_EQ(c.rows[0].what, "Direct deposits (in the payroll account before the deposit date)");
    EXPECT_DOUBLE_EQ(c.rows[0].amount, 700.0);
    EXPECT_EQ(c.rows[0].due, "2026-03-20");
    EXPECT_DOUBLE_EQ(c.rows[1].amount, 300.0);
    // Both the employee's and the employer's share count: 2 x (31 + 31) = 124 and 2 x (7.25 +
    // 7.25) = 29. With 2 x 50 of income tax that makes 253.
    EXPECT_EQ(c.rows[2].what, "Federal deposit (Form 941): income tax $100.00, Social Security "
                              "$124.00, Medicare $29.00");
    EXPECT_DOUBLE_EQ(c.rows[2].amount, 253.0);
    EXPECT_EQ(c.rows[3].what, "Michigan income tax withheld");
    EXPECT_DOUBLE_EQ(c.rows[3].amount, 40.0);
    EXPECT_EQ(c.rows[4].what, "Michigan UIA unemployment tax (employer)"); // no city tax: no row
    EXPECT_DOUBLE_EQ(c.rows[4].amount, 27.0);
    EXPECT_DOUBLE_EQ(c.rows[5].amount, 6.0);
    EXPECT_EQ(c.rows[6].what, "401(k) deferrals");
    // Traditional and Roth deferrals share the row: 2 x (25 + 12.5) = 75.
    EXPECT_DOUBLE_EQ(c.rows[6].amount, 75.0);
    EXPECT_EQ(c.rows[7].what, "Garnishments");
    EXPECT_EQ(c.rows[7].note, "as the order or plan requires");
    EXPECT_DOUBLE_EQ(c.payday_total, 1000.0);
    // Taxes of 253 + 40 + 27 + 6 and deductions of 75 + 10 make 411; with the 1,000 of payday that
    // is 1,411.
    EXPECT_DOUBLE_EQ(c.later_total, 411.0);
    EXPECT_DOUBLE_EQ(c.total, 1411.0);
    EXPECT_DOUBLE_EQ(c.net, 1000.0);
}

// The review's payroll worked through: every figure to the cent by hand.
TEST_F(CashNeeded, TheWorkedPayrollToTheCent) {
    lookback_known();
    // The fixture's lines go, so the single line below is the whole payroll.
    conn_.execute("DELETE FROM pay_lines");
    conn_.execute("UPDATE payroll_runs SET pay_date = '2026-03-06' WHERE id = ?", {run_});
    conn_.execute(
        "INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, check_amount, fit, "
        "ss, er_ss, medicare, er_medicare, addl_medicare, mi_tax, city_tax, suta, futa, "
        "ded_401k, ded_hsa, er_hsa, ded_125, garnish, tips_cash) VALUES (?, ?, 2400, 1800, "
        "1500, 300, 210, 111.60, 111.60, 26.10, 26.10, 0, 76.50, 0, 48.60, 10.80, 90, 25, 25, "
        "12, 50, 40)",
        {run_, emp_});
    conn_.commit();
    const CashNeed c = build(conn_, company(), run());
    struct Want {
        const char *group, *what;
        double amount;
        const char *due, *note;
    };
    const char* plan = "to the plan as soon as possible (a small plan is safe within 7 business "
                       "days)";
    const char* order = "as the order or plan requires";
    // The employer's share doubles Social Security to 223.20 and Medicare to 52.20, so the federal
    // row is 210.00 + 223.20 + 52.20 = 485.40. HSA takes 25 from each side. April 25, 2026 is a
    // Saturday, which moves the UIA date to Monday the 27th. City tax is 0 and has no row.
    const std::vector<Want> want = {
        {"payday", "Direct deposits (in the payroll account before the deposit date)", 1500.00,
         "2026-03-06", ""},
        {"payday", "Paper checks", 300.00, "2026-03-06", ""},
        {"tax",
         "Federal deposit (Form 941): income tax $210.00, Social Security $223.20, Medicare "
         "$52.20",
         485.40, "2026-04-15", "IRS (EFTPS)"},
        {"tax", "Michigan income tax withheld", 76.50, "2026-04-20", "Michigan Treasury"},
        {"tax", "Michigan UIA unemployment tax (employer)", 48.60, "2026-04-27",
         "Michigan UIA, with the quarter's report"},
        {"tax", "FUTA federal unemployment tax (employer)", 10.80, "2026-04-30",
         "IRS - deposit once the year's FUTA owed is over $500; otherwise it carries to the next "
         "quarter"},
        {"ded", "401(k) deferrals", 90.00, "", plan},
        {"ded", "HSA (employee and employer)", 50.00, "", order},
        {"ded", "Section 125 (cafeteria plan)", 12.00, "", order},
        {"ded", "Garnishments", 50.00, "", order},
    };
    ASSERT_EQ(c.rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].what);
        EXPECT_EQ(c.rows[i].group, want[i].group);
        EXPECT_EQ(c.rows[i].what, want[i].what);
        EXPECT_NEAR(c.rows[i].amount, want[i].amount, 0.001);
        EXPECT_EQ(c.rows[i].due, want[i].due);
        EXPECT_EQ(c.rows[i].note, want[i].note);
    }
    EXPECT_NEAR(c.payday_total, 1800.00, 0.001);
    // The taxes come to 621.30 and the deductions to 90 + 50 + 12 + 50 = 202.00, together 823.30.
    EXPECT_NEAR(c.later_total, 823.30, 0.001);
    EXPECT_NEAR(c.total, 2623.30, 0.001);
    EXPECT_NEAR(c.tips_cash, 40.00, 0.001); // in the employees' hands: never counted

    // totals() works from the payroll's id alone and has to agree with build() to the cent; it
    // also gives the taxes apart from the deductions.
    const Totals t = totals(conn_, run_);
    EXPECT_NEAR(t.payday, 1800.00, 0.001);
    EXPECT_NEAR(t.taxes, 621.30, 0.001);
    EXPECT_NEAR(t.later, 823.30, 0.001);
    EXPECT_NEAR(t.total, 2623.30, 0.001);
    EXPECT_NEAR(t.gross, 2400.00, 0.001);
}

TEST_F(CashNeeded, APayrollWithoutLinesKeepsOnlyThePaydayRows) {
    conn_.execute("DELETE FROM pay_lines");
    conn_.commit();
    const CashNeed c = build(conn_, company(), run());
    // The two payday rows stay even at zero, while the tax and deduction rows go when their sum is
    // zero.
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[1].what, "Paper checks");
    EXPECT_EQ(c.total, 0.0);
    const auto r = report(conn_, company(), run());
    // A group without rows makes no section, so two are left of the four a full payroll has.
    ASSERT_EQ(r.sections.size(), 2u);
    EXPECT_EQ(r.sections[0].heading, "Needed by payday");
    // A cell holds one of several types, and std::get throws if it isn't a double, so this checks
    // the type as well.
    EXPECT_EQ(std::get<double>(r.sections[0].totals->at(1)), 0.0);
    EXPECT_EQ(r.sections[1].heading, "All together");
    const Totals t = totals(conn_, run_);
    EXPECT_EQ(t.total, 0.0);
    EXPECT_EQ(totals(conn_, 9999).total, 0.0); // no such payroll
}

// The city row says who each city the payroll withholds for is paid to, from that city's facts.
TEST_F(CashNeeded, TheCityRowNamesOnlyThePayrollsCities) {
    // Each case gives one city per pay line. Two lines for the same city name it once, and with
    // two cities Detroit's payee comes first although its line is second. The article is
    // capitalized at the start of the note and small after "and".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Grand Rapids", "Grand Rapids"}, "The City of Grand Rapids"},
        {{"Detroit", "Detroit"}, "Michigan Treasury (Detroit's, with Form 5323)"},
        {{"Grand Rapids", "Detroit"},
         "Michigan Treasury (Detroit's, with Form 5323) and the City of Grand Rapids"},
    };
    const auto ids = conn_.query("SELECT id FROM pay_lines ORDER BY id");
    ASSERT_GE(ids.size(), 2u);
    for (const auto& [cities, want] : cases) {
        SCOPED_TRACE(want);
        conn_.execute("UPDATE pay_lines SET city_tax = 0, city_name = 'Lansing'");
        for (std::size_t i = 0; i < cities.size(); ++i)
            conn_.execute("UPDATE pay_lines SET city_tax = 5, city_name = ? WHERE id = ?",
                          {cities[i], ids[i].integer("id")});
        conn_.commit();
        const CashNeed c = build(conn_, company(), run());
        const auto city = std::find_if(c.rows.begin(), c.rows.end(), [](const CashRow& r) {
            return r.what == "City income tax withheld";
        });
        ASSERT_NE(city, c.rows.end());
        EXPECT_EQ(city->note, want);
        EXPECT_EQ(city->note.find("Lansing"), std::string::npos);
    }
}

TEST_F(CashNeeded, CityTaxAndNegativeAmountsKeepTheirRows) {
    // The two lines make 12.34 and -12.34. A negative sum keeps its row and lowers the total; a
    // row goes for being zero, not for being below it.
    conn_.execute("UPDATE pay_lines SET city_tax = 6.17, futa = -6.17");
    conn_.commit();
    const CashNeed c = build(conn_, company(), run());
    const auto city = std::find_if(c.rows.begin(), c.rows.end(), [](const CashRow& r) {
        return r.what == "City income tax withheld";
    });
    ASSERT_NE(city, c.rows.end());
    EXPECT_NEAR(city->amount, 12.34, 0.001);
    EXPECT_EQ(city->due, "2026-04-15");
    EXPECT_EQ(city->note, "Each city"); // the lines name no city
    // The city row pushes the later rows down by one, so FUTA is found by its title and not by the
    // index the first test uses.
    const auto futa = std::find_if(c.rows.begin(), c.rows.end(), [](const CashRow& r) {
        return r.what == "FUTA federal unemployment tax (employer)";
    });
    ASSERT_NE(futa, c.rows.end());
    EXPECT_NEAR(futa->amount, -12.34, 0.001);
    // 411.00 before, with 12.34 of city tax and FUTA going from 6.00 to -12.34.
    EXPECT_NEAR(c.later_total, 405.0, 0.001);
    EXPECT_NEAR(totals(conn_, run_).later, 405.0, 0.001);
}

// The cash page writes its amounts as every page does, a negative one with its sign before the
// dollar sign.
TEST(CashMoney, WritesDollarsWithCommasAfterRounding) {
    EXPECT_EQ(tw::money::dollars(1234567.891), "$1,234,567.89");
    EXPECT_EQ(tw::money::dollars(-1234.5), "-$1,234.50");
    EXPECT_EQ(tw::money::dollars(-12.34), "-$12.34");
    EXPECT_EQ(tw::money::dollars(0), "$0.00");
    // 2.675 is stored in binary as slightly less than itself, so rounding the bare double would
    // give 2.67; dollars() has to round the decimal value as written.
    EXPECT_EQ(tw::money::dollars(2.675), "$2.68");
}

TEST(CashDates, MonthAfterAndQuarterEnd) {
    struct Case {
        const char* d;
        int day;
        const char* want;
    };
    // month_after goes one month on and cuts the day to that month's length, without moving
    // weekends: February 28, 2026 is a Saturday and is returned as it is.
    for (const Case& c : std::vector<Case>{
             {"2026-03-06", 15, "2026-04-15"},
             {"2026-12-31", 20, "2027-01-20"}, // December goes to January of the next year
             {"2026-03-06", 31, "2026-04-30"}, // a 30-day month: its last day
             {"2026-01-30", 31, "2026-02-28"}, // February of a common year
             {"2028-01-15", 30, "2028-02-29"}, // and of a leap year
             {"2026-06-30", 31, "2026-07-31"}}) {
        EXPECT_EQ(dates::iso(month_after(parse_date(c.d), c.day)), c.want) << c.d << " " << c.day;
    }
    // A date that already ends its quarter stays where it is, and the first day of a quarter goes
    // to the end of the quarter it opens.
    for (const auto& [d, want] :
         std::vector<std::pair<const char*, const char*>>{{"2026-01-01", "2026-03-31"},
                                                          {"2026-05-17", "2026-06-30"},
                                                          {"2026-09-30", "2026-09-30"},
                                                          {"2026-10-01", "2026-12-31"}})
        EXPECT_EQ(dates::iso(quarter_end(parse_date(d))), want) << d;
}

// The fallback due dates of each kind, by the review's table (default due days, no extra
// holidays): each moved to the next business day.
TEST_F(CashNeeded, FallbackDueDatesByKindAndSchedule) {
    lookback_known();
    struct Row {
        // One row is one pay date with the date expected for each kind, and a column of its own
        // for each schedule or filing frequency that changes it.
        const char *pay, *monthly, *semiweekly, *mi_monthly, *mi_quarterly, *mi_annual, *uia, *futa,
            *city;
    };
    // On the semiweekly schedule, pay dates from Wednesday to Friday are due the next Wednesday,
    // those from Saturday to Tuesday the next Friday. June 30, 2026 is a Tuesday, but Friday, July
    // 3 is the observed Independence Day, so the date is Monday, July 6. The annual Michigan date
    // is February 28, a Sunday in 2027 and so March 1; in the leap year 2028 it's still the 28th.
    const std::vector<Row> table = {
        {"2026-03-06", "2026-04-15", "2026-03-11", "2026-04-20", "2026-04-20", "2027-03-01",
         "2026-04-27", "2026-04-30", "2026-04-15"},
        {"2026-01-30", "2026-02-17", "2026-02-04", "2026-02-20", "2026-04-20", "2027-03-01",
         "2026-04-27", "2026-04-30", "2026-02-17"},
        {"2026-06-30", "2026-07-15", "2026-07-06", "2026-07-20", "2026-07-20", "2027-03-01",
         "2026-07-27", "2026-07-31", "2026-07-15"},
        {"2026-09-30", "2026-10-15", "2026-10-07", "2026-10-20", "2026-10-20", "2027-03-01",
         "2026-10-26", "2026-11-02", "2026-10-15"},
        {"2026-12-31", "2027-01-15", "2027-01-06", "2027-01-20", "2027-01-20", "2027-03-01",
         "2027-01-25", "2027-02-01", "2027-01-15"},
        {"2027-06-01", "2027-07-15", "2027-06-04", "2027-07-20", "2027-07-20", "2028-02-28",
         "2027-07-26", "2027-08-02", "2027-07-15"},
    };
    // The due days come in through this map, while set() changes the company row, which company()
    // reads again at each call.
    const std::map<std::string, std::string> f = {{"mi_due_day", "20"},
                                                  {"uia_due_day", "25"},
                                                  {"city_due_day", "15"},
                                                  {"extra_holidays", ""}};
    const auto due = [&](const char* kind, const char* pay) {
        // A kind without a rule, such as "sales" below, has no date and shows up as "none".
        const Due d = fallback_due(conn_, kind, company(), parse_date(pay), "", &f);
        return d.date ? dates::iso(*d.date) : std::string("none");
    };
    // Each set() stays stored until the next one, so a check depends on the line before it, and a
    // new row starts by putting the schedule back to monthly.
    for (const Row& r : table) {
        SCOPED_TRACE(r.pay);
        // 2027's lookback isn't entered: the Company Setup schedule decides, said in the note.
        set("depositor_schedule", "monthly");
        EXPECT_EQ(due("941", r.pay), r.monthly);
        set("depositor_schedule", "semiweekly");
        EXPECT_EQ(due("941", r.pay), r.semiweekly);
        set("mi_filing_frequency", "monthly");
        EXPECT_EQ(due("mi_wh", r.pay), r.mi_monthly);
        set("mi_filing_frequency", "quarterly");
        EXPECT_EQ(due("mi_wh", r.pay), r.mi_quarterly);
        set("mi_filing_frequency", "annual");
        EXPECT_EQ(due("mi_wh", r.pay), r.mi_annual);
        set("mi_filing_frequency", "");
        EXPECT_EQ(due("mi_wh", r.pay), r.mi_monthly);
        set("mi_filing_frequency", "yearly"); // not a frequency it knows: monthly
        EXPECT_EQ(due("mi_wh", r.pay), r.mi_monthly);
        EXPECT_EQ(due("uia", r.pay), r.uia);
        EXPECT_EQ(due("940", r.pay), r.futa);
        EXPECT_EQ(due("city", r.pay), r.city);
        EXPECT_EQ(due("sales", r.pay), "none");
    }
}

// Due days from the agency details: a day the month doesn't have is its last day, text that
// isn't a whole day of the month is the default; closed days move the date on.
TEST_F(CashNeeded, DueDaysFromTheAgencyDetailsAndClosedDays) {
    lookback_known();
    struct Case {
        const char *kind, *key, *value, *pay, *extra, *want;
    };
    // In the 941 and 940 cases the key and value repeat a default; what those cases vary is the
    // holidays. The day is cut to the month's length first and then moved to a business day: 31
    // for a January pay date is February 28, a Saturday, then Monday, March 2.
    const std::vector<Case> cases = {
        {"city", "city_due_day", "31", "2026-03-06", "", "2026-04-30"},  // April has 30 days
        {"city", "city_due_day", "31", "2026-04-06", "", "2026-06-01"},  // May 31 is a Sunday
        {"city", "city_due_day", "30", "2026-01-15", "", "2026-03-02"},  // Feb 28, a Saturday
        {"city", "city_due_day", "abc", "2026-03-06", "", "2026-04-15"}, // the default 15
        {"city", "city_due_day", "0", "2026-03-06", "", "2026-04-15"},
        {"city", "city_due_day", "32", "2026-03-06", "", "2026-04-15"},
        {"city", "city_due_day", "", "2026-03-06", "", "2026-04-15"},
        {"city", "city_due_day", "12.5", "2026-03-06", "", "2026-04-15"},
        {"city", "city_due_day", " 10 ", "2026-03-06", "", "2026-04-10"},
        {"mi_wh", "mi_due_day", "31", "2026-01-30", "", "2026-03-02"}, // Feb 28, a Saturday
        {"mi_wh", "mi_due_day", "x", "2026-03-06", "", "2026-04-20"},
        {"uia", "uia_due_day", "31", "2026-03-06", "", "2026-04-30"},
        {"uia", "uia_due_day", "-5", "2026-03-06", "", "2026-04-27"},
        // An extra holiday on the due date; April 16 is DC Emancipation Day, so the 17th.
        {"941", "city_due_day", "15", "2026-03-06", "2026-04-15", "2026-04-17"},
        {"941", "city_due_day", "15", "2026-03-06", "04/15/2026", "2026-04-15"}, // ignored
        {"mi_wh", "mi_due_day", "20", "2026-03-06", "2026-04-20,2026-04-21", "2026-04-22"},
        // January 31, 2027 is a Sunday; an extra closed February 1 moves it to the 2nd.
        {"940", "city_due_day", "15", "2026-12-04", "2027-02-01", "2027-02-02"},
        {"uia", "uia_due_day", "25", "2026-06-30", "2026-07-27", "2026-07-28"},
        // Washington's Birthday (February 16, 2026) after a Sunday the 15th.
        {"city", "city_due_day", "15", "2026-01-02", "", "2026-02-17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value + " " + c.pay + " " + c.extra);
        std::map<std::string, std::string> f = {{"mi_due_day", "20"},
                                                {"uia_due_day", "25"},
                                                {"city_due_day", "15"},
                                                {"extra_holidays", c.extra}};
        // Written after the defaults, so the case's value replaces the one for its key.
        f[c.key] = c.value;
        // The extra holidays go in twice, in the map and as an argument of their own.
        const Due d = fallback_due(conn_, c.kind, company(), parse_date(c.pay), c.extra, &f);
        ASSERT_TRUE(d.date);
        EXPECT_EQ(dates::iso(*d.date), c.want);
    }
}

TEST_F(CashNeeded, AnUnknownLookbackFallsBackToCompanySetupAndSaysSo) {
    // No pay before the program entered for July 2024 to June 2025.
    conn_.execute("UPDATE payroll_runs SET pay_date = '2026-03-06' WHERE id = ?", {run_});
    conn_.commit();
    // The federal row is at index 2, right after the two payday rows, here and in the tests of the
    // next-day rule.
    const CashNeed c = build(conn_, company(), run());
    EXPECT_EQ(c.rows[2].due, "2026-04-15");
    EXPECT_EQ(c.rows[2].note, "IRS (EFTPS) - monthly as Company Setup says; the lookback "
                              "period's Form 941 tax isn't fully known, so check your schedule");
    set("depositor_schedule", "semiweekly"); // nothing to look back for
    const CashNeed s = build(conn_, company(), run());
    // Semiweekly from Friday, March 6 is Wednesday the 11th, and the note loses its warning
    // although the lookback is still unknown.
    EXPECT_EQ(s.rows[2].due, "2026-03-11");
    EXPECT_EQ(s.rows[2].note, "IRS (EFTPS)");
}

// The next-day rule: this payroll's Form 941 tax with the finished paydays of its deposit
// period reaching $100,000 is due the next business day.
TEST_F(CashNeeded, TheNextDayRuleForADraft) {
    lookback_known();
    // The lines go before the payroll they belong to. Without the fixture's payroll, the sums rest
    // on the payrolls made below alone.
    conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {run_});
    conn_.execute("DELETE FROM payroll_runs WHERE id = ?", {run_});
    conn_.commit();
    payroll("2026-02-27", 70000.00, "final");                    // February: another period
    payroll("2026-03-02", 60000.00, "final");                    // Monday
    const auto draft = payroll("2026-03-06", 40000.00, "draft"); // Friday: 100,000.00 together
    // Monday's 60,000 and this draft's 40,000 make exactly 100,000, and equaling the limit is
    // enough to reach it. Counting February's 70,000 would show as 170,000.00 in the note.
    const CashNeed c = build(conn_, company(), run(draft));
    EXPECT_EQ(c.rows[2].due, "2026-03-09"); // the next business day
    EXPECT_EQ(c.rows[2].note,
              "IRS (EFTPS) - next business day: the Form 941 tax of the deposit period reaches "
              "$100,000.00 with this payroll, at least the $100,000.00 next-day limit");

    // 60,000.00 + 39,999.99 = 99,999.99 stays under the limit; with February's payroll counted in,
    // it would not.
    conn_.execute("UPDATE pay_lines SET fit = 39999.99 WHERE run_id = ?", {draft});
    conn_.commit();
    const CashNeed under = build(conn_, company(), run(draft));
    EXPECT_EQ(under.rows[2].due, "2026-04-15"); // a cent short: the monthly date
    EXPECT_EQ(under.rows[2].note, "IRS (EFTPS)");
}

TEST_F(CashNeeded, TheNextDayRuleStartsItsCountAgainAndMakesTheDepositorSemiweekly) {
    lookback_known();
    conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {run_});
    conn_.execute("DELETE FROM payroll_runs WHERE id = ?", {run_});
    conn_.commit();
    // Monday's payroll reaches the limit by itself, so the count starts again after it and
    // Friday's 5,000 stands alone. The same deposit turns the company semiweekly, which makes
    // Friday's due date Wednesday the 11th and not April 15.
    payroll("2026-03-02", 100000.00, "final"); // a next-day deposit of its own
    const auto draft = payroll("2026-03-06", 5000.00, "draft");
    const CashNeed c = build(conn_, company(), run(draft));
    EXPECT_EQ(c.rows[2].due, "2026-03-11"); // semiweekly from March 2 on: Friday + 3 days
    EXPECT_EQ(c.rows[2].note, "IRS (EFTPS)");

    // On the same payday as the finished one the draft joins that next-day deposit.
    const auto same = payroll("2026-03-02", 10.00, "draft");
    // The 100,000 and the 10 share the payday of Monday, March 2, so the draft is due on Tuesday
    // the 3rd.
    EXPECT_EQ(build(conn_, company(), run(same)).rows[2].due, "2026-03-03");
}

// The finished paydays a draft counts with, and the next-day deposit a finished payroll joins,
// follow every payroll finished or voided since the last look.
TEST_F(CashNeeded, TheNextDayRuleFollowsPayrollsVoidedAndFinished) {
    lookback_known();
    conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {run_});
    conn_.execute("DELETE FROM payroll_runs WHERE id = ?", {run_});
    conn_.commit();
    // Each change below is followed by a new build() on the same connection, so a sum remembered
    // from the call before would give the wrong date.
    const auto monday = payroll("2026-03-02", 60000.00, "final");
    const auto draft = payroll("2026-03-06", 40000.00, "draft");
    EXPECT_EQ(build(conn_, company(), run(draft)).rows[2].due, "2026-03-09");

    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {monday});
    conn_.commit();
    // With Monday's 60,000 void, 40,000 is left and the monthly date returns.
    EXPECT_EQ(build(conn_, company(), run(draft)).rows[2].due, "2026-04-15");

    payroll("2026-03-04", 60000.00, "final");
    // Wednesday's 60,000 takes Monday's place: 100,000 again, due the Monday after the pay date.
    EXPECT_EQ(build(conn_, company(), run(draft)).rows[2].due, "2026-03-09");

    // Finished, the Friday payroll takes Tax Payments' next-day deposit; with Wednesday's
    // voided too it is March's monthly deposit again.
    conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {draft});
    conn_.commit();
    EXPECT_EQ(build(conn_, company(), run(draft)).rows[2].due, "2026-03-09");
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE pay_date = '2026-03-04'");
    conn_.commit();
    // The payroll's own 40,000 is below the limit once Wednesday's is void, so the date it had as
    // part of the next-day deposit must not stick.
    EXPECT_EQ(build(conn_, company(), run(draft)).rows[2].due, "2026-04-15");
}

TEST_F(CashNeeded, AFinishedPayrollTakesTaxPaymentsDates) {
    lookback_known();
    // Once final, the payroll takes its dates and period labels from the obligations in Tax
    // Payments, as the notes below show.
    conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {run_});
    conn_.commit();
    const CashNeed c = build(conn_, company(), run());
    EXPECT_EQ(c.rows[2].due, "2026-04-15");
    // rfind with position 0 can match only at the start, so this is a prefix test. The label after
    // the dash is left open but must not be empty.
    EXPECT_EQ(c.rows[2].note.rfind("IRS (EFTPS) - ", 0), 0u) << c.rows[2].note;
    EXPECT_GT(c.rows[2].note.size(), std::string("IRS (EFTPS) - ").size());
    EXPECT_EQ(c.rows[3].note, "Michigan Treasury - March 2026");
    EXPECT_EQ(c.rows[3].due, "2026-04-20");
    EXPECT_EQ(c.rows[4].due, "2026-04-27");
}

TEST(CashChoose, TheEarliestApplyingObligationOfEachKind) {
    const auto ob = [](const char* kind, const char* start, const char* end, const char* due,
                       const char* label) {
        taxpay::Obligation o;
        o.kind = kind;
        o.period_start = start;
        o.period_end = end;
        o.due_date = due;
        o.period_label = label;
        return o;
    };
    // A period applies when the pay date lies within it, both ends included. The first entry has
    // the earliest due date but starts on March 7, so it drops out; of the remaining 941 entries
    // March 11 comes before April 30, and a tie goes to the one listed first.
    const auto chosen = choose(
        {
            ob("941", "2026-03-07", "2026-03-31", "2026-03-01", "starts the day after"),
            ob("941", "2026-01-01", "2026-03-31", "2026-04-30", "Q1 2026"),
            ob("941", "2026-03-01", "2026-03-06", "2026-03-11", "ends on the pay date"),
            ob("941", "2026-03-04", "2026-03-06", "2026-03-11", "a tie, listed second"),
            ob("uia", "2026-01-01", "2026-03-31", "2026-04-27", "Q1 2026"),
            ob("mi_wh", "2026-04-01", "2026-04-30", "2026-05-20", "April 2026"),
        },
        "2026-03-06");
    // No mi_wh period covers March 6, so that kind has no entry at all, which leaves 941 and uia.
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen.at("941").due, "2026-03-11");
    EXPECT_EQ(chosen.at("941").label, "ends on the pay date");
    EXPECT_EQ(chosen.at("uia").label, "Q1 2026");
}

TEST_F(CashNeeded, TheReportHasTheGroupsAllTogetherAndItsNote) {
    lookback_known();
    set("is_demo", "1");
    const auto r = report(conn_, company(), run());
    EXPECT_EQ(r.title, "Cash needed for payroll #" + std::to_string(run_));
    EXPECT_EQ(r.subtitle, "Period 2026-03-01 to 2026-03-14 | Pay date 2026-03-20 | DRAFT");
    EXPECT_TRUE(r.demo);
    EXPECT_EQ(r.company.name, "Acme");
    ASSERT_EQ(r.sections.size(), 4u);
    const std::vector<std::string> headings = {"Needed by payday", "Taxes to deposit",
                                               "Deductions to send", "All together"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r.sections[i].heading, headings[i]);
    EXPECT_EQ(r.sections[0].columns,
              (std::vector<std::string>{"What", "Amount", "Due", "Paid to"}));
    ASSERT_EQ(r.sections[1].rows.size(), 4u);
    EXPECT_EQ(std::get<std::string>(r.sections[1].rows[0][2]), "2026-04-15");
    EXPECT_EQ(std::get<std::string>(r.sections[1].totals->at(0)), "TOTAL");
    // Taxes are 253 + 40 + 27 + 6 = 326 and deductions 75 + 10 = 85; together they are the 411 of
    // the last section.
    EXPECT_NEAR(std::get<double>(r.sections[1].totals->at(1)), 326.0, 0.001);
    EXPECT_NEAR(std::get<double>(r.sections[2].totals->at(1)), 85.0, 0.001);
    const auto& all = r.sections[3];
    EXPECT_EQ(all.columns, (std::vector<std::string>{"", "Amount"}));
    ASSERT_EQ(all.rows.size(), 2u);
    EXPECT_EQ(std::get<std::string>(all.rows[1][0]), "Taxes and deductions to send later");
    EXPECT_NEAR(std::get<double>(all.rows[1][1]), 411.0, 0.001);
    EXPECT_EQ(std::get<std::string>(all.totals->at(0)), "TOTAL CASH NEEDED");
    EXPECT_NEAR(std::get<double>(all.totals->at(1)), 1411.0, 0.001);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].rfind("Due dates follow Tax Payments (business days).", 0), 0u);
    EXPECT_EQ(r.generated.size(), 16u);
}

TEST_F(CashNeeded, AMainGroupDraftStoredWithAnEmptyGroupIdIsListed) {
    // Older pages stored '' for the main group; that draft is still the main group's.
    conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {run_});
    // With a second group on file, payrolls have to be told apart by group, so the empty
    // pay_group_id must be matched to the main schedule.
    conn_.execute("INSERT INTO pay_groups (company_id, name) VALUES (?, 'Drivers')", {company_});
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type, pay_group_id) VALUES (?, '2026-03-15', '2026-03-28', "
                  "'2026-04-03', 'draft', '', '')",
                  {company_});
    const auto draft = conn_.last_insert_rowid();
    conn_.commit();
    // The day asked from lies after the finished payroll's pay date of March 20 and before the
    // draft's of April 3.
    const auto next = upcoming_payrolls(conn_, company(), dates::parse_date("2026-03-21"), 3);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0].run_id, draft);
    EXPECT_EQ(next[0].kind, "draft_estimate");
    EXPECT_EQ(next[0].pay_date, "2026-04-03");
    EXPECT_EQ(next[0].group, "Main pay schedule");
}

// The page hands in the draft's lines it read: they add up to what the store adds up, figure by
// figure and city by city, whatever the lines hold (cents that binary doubles can't hold, NULLs,
// whole numbers, cities with spaces around them or none), and a line the store would compare
// otherwise (a figure kept as text) has the store add them as before.
TEST_F(CashNeeded, TheLinesAPageReadAddUpAsTheStoreAddsThem) {
    struct Case {
        const char* what;
        std::vector<const char*> updates; // each run against the payroll's lines
        int more_lines = 0;               // lines added, each with cents of its own
    };
    // Figures such as 0.1 and 0.7 added over 42 lines pick up rounding errors that depend on the
    // order and method of adding, so equal results show that both ways add alike.
    const std::vector<Case> cases = {
        {"the two lines as they are", {}},
        {"cents no double holds, over many lines",
         {"UPDATE pay_lines SET gross = 0.1, net = 0.7, fit = 0.01, city_tax = 0.03, city_name = "
          "'Detroit'"},
         40},
        {"NULLs and whole numbers",
         {"UPDATE pay_lines SET garnish = NULL, suta = NULL, dd_amount = 3, ded_hsa = 2 WHERE id "
          "% 2 = 0",
          "UPDATE pay_lines SET er_hsa = 0.015, ded_125 = -1.005"},
         7},
        {"cities with spaces, case and no name",
         {"UPDATE pay_lines SET city_tax = 1.25, city_name = ' Grand Rapids  ' WHERE id % 3 = 0",
          "UPDATE pay_lines SET city_tax = 2.5, city_name = 'grand rapids' WHERE id % 3 = 1",
          "UPDATE pay_lines SET city_tax = 0.75, city_name = '   ' WHERE id % 3 = 2",
          "UPDATE pay_lines SET city_tax = NULL, city_name = 'Lansing' WHERE id % 5 = 0",
          "UPDATE pay_lines SET city_tax = 0, city_name = 'Flint' WHERE id % 7 = 0",
          "UPDATE pay_lines SET city_name = NULL WHERE id % 11 = 0"},
         30},
        {"a figure kept as text",
         {"UPDATE pay_lines SET mi_tax = '12.5', city_tax = '1', city_name = 'Detroit'"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The savepoint keeps a case's lines and updates from reaching the next one. Nothing in
        // between may commit, since a commit would end it and make the changes last.
        conn_.execute("SAVEPOINT a_case");
        for (int i = 0; i < c.more_lines; ++i)
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, "
                          "check_amount, fit, ss, medicare, mi_tax, city_tax, city_name, ded_post) "
                          "VALUES (?, ?, ?, ?, ?, 0.07, 0.11, 0.13, 0.17, 0.19, 0.23, 'Flint', "
                          "0.29)",
                          {run_, emp_, 100.01 + i * 0.1, 80.03 + i * 0.07, 80.03 + i * 0.07});
        // The updates run in order and later ones overrule earlier ones: in the case of the
        // cities, a line with id 15 first gets Grand Rapids and 1.25, then Lansing with no tax.
        for (const char* sql : c.updates)
            conn_.execute(sql);
        // Read after the updates, so the lines handed in and those build() reads for itself are
        // the same data.
        const auto lines = engine::run_lines(conn_, run_);
        ASSERT_EQ(lines.size(), std::size_t(2 + c.more_lines));
        const CashNeed read = build(conn_, company(), run());
        const CashNeed held = build(conn_, company(), run(), &lines);
        ASSERT_EQ(held.rows.size(), read.rows.size());
        for (std::size_t i = 0; i < read.rows.size(); ++i) {
            EXPECT_EQ(held.rows[i].what, read.rows[i].what);
            // Compared exactly, not within a tolerance: a difference in the last bit would mean
            // the two paths add differently.
            EXPECT_EQ(held.rows[i].amount, read.rows[i].amount) << read.rows[i].what;
            EXPECT_EQ(held.rows[i].due, read.rows[i].due);
            EXPECT_EQ(held.rows[i].note, read.rows[i].note);
        }
        EXPECT_EQ(held.cities, read.cities);
        for (const auto& [a, b] : {std::pair{held.payday_total, read.payday_total},
                                   {held.later_total, read.later_total},
                                   {held.total, read.total},
                                   {held.net, read.net},
                                   {held.tips_cash, read.tips_cash},
                                   {held.gross, read.gross},
                                   {held.federal, read.federal},
                                   {held.mi_tax, read.mi_tax},
                                   {held.city_tax, read.city_tax}})
            EXPECT_EQ(a, b);
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it,
        // so the next case starts with none.
        conn_.execute("ROLLBACK TO a_case");
        conn_.execute("RELEASE a_case");
    }
}

} // namespace
} // namespace tw::cashneed
