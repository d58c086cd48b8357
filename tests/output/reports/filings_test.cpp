// The returns due and their filing marks: due dates after the move to a business day, the
// windows before and after, the first payroll, city returns, statuses and order, marking and
// unmarking, the Dashboard's quarter, and the demo company's settling (also from two requests at
// once).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "output/demo_company.hpp"
#include "output/reports/filings.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/vault.hpp"
#include "support/test_thread.hpp"
#include "taxes/taxpay/facts.hpp"
#include "taxpay_fixture.hpp"

namespace tw::filings {
namespace {

using dates::parse_date;

// The yearly returns' due dates every page and message gives: January 31 and February 28 moved
// past a weekend, a legal holiday or an extra closed day of the agency details.
TEST(YearEndDue, MovedPastWeekendsHolidaysAndExtraClosedDays) {
    struct Case {
        int year;
        const char* extra;
        const char* w2;
        const char* mi_5081;
    };
    for (const Case& c : {Case{2026, "", "2027-02-01", "2027-03-01"}, // a Sunday, a Sunday
                          Case{2025, "", "2026-02-02", "2026-03-02"}, // a Saturday, a Saturday
                          Case{2027, "", "2028-01-31", "2028-02-28"}, // a Monday, a Monday
                          Case{2026, "2027-02-01,2027-03-01", "2027-02-02", "2027-03-02"}}) {
        const YearEndDue due = year_end_due(c.year, c.extra);
        EXPECT_EQ(dates::iso(due.w2), c.w2) << c.year << c.extra;
        EXPECT_EQ(dates::iso(due.mi_w2), c.w2) << c.year << c.extra;
        EXPECT_EQ(dates::iso(due.nec_1099), c.w2) << c.year << c.extra;
        EXPECT_EQ(dates::iso(due.form_940), c.w2) << c.year << c.extra;
        EXPECT_EQ(dates::iso(due.mi_5081), c.mi_5081) << c.year << c.extra;
    }
}

class Filings : public testing::TaxCompany {
protected:
    std::vector<Item> list(const std::string& today, int ahead = 45, int back = 400) {
        return returns(conn_, company(), parse_date(today), ahead, back);
    }
    // (form, period key) -> due date of the listed returns.
    std::map<std::pair<std::string, std::string>, std::string> dues(const std::vector<Item>& l) {
        std::map<std::pair<std::string, std::string>, std::string> out;
        for (const auto& it : l)
            out[{it.form, it.period_key}] = it.due_date;
        return out;
    }
    const Item* item(const std::vector<Item>& l, const std::string& form, const std::string& key) {
        for (const auto& it : l)
            if (it.form == form && it.period_key == key)
                return &it;
        return nullptr;
    }
    std::set<std::string> keys(const std::vector<Item>& l, const std::string& form) {
        std::set<std::string> out;
        for (const auto& it : l)
            if (it.form == form)
                out.insert(it.period_key);
        return out;
    }
    void city_pay(const std::string& day, const std::string& city, double tax = 10) {
        testing::TaxLine t;
        t.city_tax = tax;
        t.city_name = city;
        pay(day, t);
    }
    std::int64_t count(const std::string& sql) { return conn_.query_one(sql)->integer("n"); }
};

TEST_F(Filings, TheReturnsOf2026FallDueOnBusinessDays) {
    pay("2026-01-09", 100);
    set("feature_city_tax", std::int64_t{1});
    city_pay("2026-02-06", "Detroit");
    const auto d = dues(list("2027-01-05", 120, 800));
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"941", "2026-Q1", "2026-04-30"},    {"941", "2026-Q2", "2026-07-31"},
        {"941", "2026-Q3", "2026-11-02"},    {"941", "2026-Q4", "2027-02-01"},
        {"uia", "2026-Q1", "2026-04-27"},    {"uia", "2026-Q2", "2026-07-27"},
        {"uia", "2026-Q3", "2026-10-26"},    {"uia", "2026-Q4", "2027-01-25"},
        {"mi5080", "2026-05", "2026-06-22"}, {"mi5080", "2026-08", "2026-09-21"},
        {"mi5080", "2026-11", "2026-12-21"}, {"mi5080", "2026-12", "2027-01-20"},
        {"w2", "2026", "2027-02-01"},        {"940", "2026", "2027-02-01"},
        {"1099", "2026", "2027-02-01"},      {"miw2", "2026", "2027-02-01"},
        {"mi5081", "2026", "2027-03-01"},    {"city5321", "2026", "2027-03-01"},
    };
    for (const auto& [form, key, due_date] : cases) {
        const auto it = d.find({form, key});
        ASSERT_NE(it, d.end()) << form << " " << key;
        EXPECT_EQ(it->second, due_date) << form << " " << key;
    }
    const auto l = list("2027-01-05", 120, 800);
    const Item* q1 = item(l, "941", "2026-Q1");
    ASSERT_TRUE(q1);
    EXPECT_EQ(q1->period_label, "Q1 2026 (Jan - Mar)");
    EXPECT_EQ(q1->label, "Form 941 (federal quarterly return)");
    EXPECT_EQ(q1->agency, "IRS");
    ASSERT_TRUE(q1->link);
    EXPECT_EQ(q1->link->kind, "941");
    EXPECT_EQ(q1->link->quarter, 1);
    EXPECT_EQ(item(l, "mi5080", "2026-05")->period_label, "May 2026");
    EXPECT_EQ(item(l, "mi5080", "2026-05")->link->period, "month");
    EXPECT_EQ(item(l, "uia", "2026-Q3")->link->kind, "uia1028");
    EXPECT_FALSE(item(l, "1099", "2026")->link);
    EXPECT_FALSE(item(l, "city_annual", "2026"));
}

// A due day on a weekend or a legal holiday moves to the next business day: the one rule every
// page's due date goes through (the Dashboard, the returns, the contractors' 1099s).
TEST(FilingDue, AWeekendOrLegalHolidayMovesToTheNextBusinessDay) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2026-01-01", "2026-01-02"}, // New Year's Day, a Thursday
        {"2026-01-19", "2026-01-20"}, // Martin Luther King Jr. Day
        {"2026-01-31", "2026-02-02"}, // a Saturday
        {"2026-02-28", "2026-03-02"}, // a Saturday
        {"2026-04-30", "2026-04-30"}, // a Thursday: itself
        {"2026-05-30", "2026-06-01"}, // a Saturday (Memorial Day was May 25)
        {"2026-07-03", "2026-07-06"}, // Independence Day on a Saturday is kept on Friday
        {"2026-11-26", "2026-11-27"}, // Thanksgiving
        {"2026-12-25", "2026-12-28"}, // Christmas, a Friday
        {"2027-01-25", "2027-01-25"}, // a Monday
        {"2027-01-31", "2027-02-01"}, // a Sunday
        {"2027-02-15", "2027-02-16"}, // Washington's Birthday
        {"2027-02-28", "2027-03-01"}, // a Sunday
        {"2027-07-05", "2027-07-06"}, // Independence Day on a Sunday is kept on Monday
        {"2027-12-24", "2027-12-27"}, // Christmas on a Saturday is kept on Friday the 24th
        {"2028-01-17", "2028-01-18"}, // Martin Luther King Jr. Day
        {"2028-01-31", "2028-01-31"}, // a Monday
        {"2028-02-28", "2028-02-28"}, // a Monday
        {"2028-10-09", "2028-10-10"}, // Columbus Day
        {"2028-11-10", "2028-11-13"}, // Veterans Day on a Saturday is kept on Friday the 10th
    };
    for (const auto& [day, moved] : cases)
        EXPECT_EQ(dates::iso(due(parse_date(day))), moved) << day;
}

// What each year end asks for, each due on its moved day: 2025's falls in 2026 (January 31 a
// Saturday), 2026's in 2027 (a Sunday) and 2027's in 2028 (a Monday, nothing moves).
TEST_F(Filings, TheYearEndListsEveryReturnOfTheYearsEndOnItsMovedDay) {
    pay("2025-01-10", 100);
    set("feature_city_tax", std::int64_t{1});
    city_pay("2025-03-07", "Detroit");
    city_pay("2026-03-06", "Detroit");
    city_pay("2027-03-05", "Detroit");
    struct Case {
        int year;
        const char* today;
        std::map<std::string, std::string> due; // form -> moved due date
    };
    const std::vector<Case> cases = {
        {2025,
         "2026-01-02",
         {{"941", "2026-02-02"},
          {"uia", "2026-01-26"},
          {"mi5080", "2026-01-20"},
          {"940", "2026-02-02"},
          {"w2", "2026-02-02"},
          {"miw2", "2026-02-02"},
          {"1099", "2026-02-02"},
          {"mi5081", "2026-03-02"},
          {"city5321", "2026-03-02"}}},
        {2026,
         "2027-01-01",
         {{"941", "2027-02-01"},
          {"uia", "2027-01-25"},
          {"mi5080", "2027-01-20"},
          {"940", "2027-02-01"},
          {"w2", "2027-02-01"},
          {"miw2", "2027-02-01"},
          {"1099", "2027-02-01"},
          {"mi5081", "2027-03-01"},
          {"city5321", "2027-03-01"}}},
        {2027,
         "2028-01-03",
         {{"941", "2028-01-31"},
          {"uia", "2028-01-25"},
          {"mi5080", "2028-01-20"},
          {"940", "2028-01-31"},
          {"w2", "2028-01-31"},
          {"miw2", "2028-01-31"},
          {"1099", "2028-01-31"},
          {"mi5081", "2028-02-28"},
          {"city5321", "2028-02-29"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        const auto l = year_end(conn_, company(), c.year, parse_date(c.today));
        std::map<std::string, std::string> got;
        for (const auto& it : l) {
            EXPECT_TRUE(got.emplace(it.form, it.due_date).second) << "one " << it.form;
            EXPECT_EQ(it.status == "upcoming" || it.status == "due_soon", true) << it.form;
        }
        EXPECT_EQ(got, c.due);
        // Only the year's end: the fourth quarter and December, never an earlier period.
        const std::string y = std::to_string(c.year);
        EXPECT_EQ(item(l, "941", y + "-Q4")->period_label, "Q4 " + y + " (Oct - Dec)");
        EXPECT_TRUE(item(l, "mi5080", y + "-12"));
        EXPECT_TRUE(item(l, "uia", y + "-Q4")->link);
        // In due-date order.
        for (std::size_t i = 1; i < l.size(); ++i)
            EXPECT_LE(l[i - 1].due_date, l[i].due_date);
    }
    // A filed return stays on the list, marked, after the unfiled ones.
    mark_filed(conn_, company().integer("id"), "uia", "2026-Q4", "2027-01-20");
    const auto l = year_end(conn_, company(), 2026, parse_date("2027-01-26"));
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().form, "uia");
    EXPECT_EQ(l.back().status, "filed");
    EXPECT_EQ(item(l, "941", "2026-Q4")->status, "due_soon");
    // Nothing for a year before the company's first payroll.
    EXPECT_TRUE(year_end(conn_, company(), 2024, parse_date("2025-01-05")).empty());
}

TEST_F(Filings, TheYearBeforeALeapYearDuesItsReconciliationsOnDifferentDays) {
    pay("2027-01-08", 100);
    set("feature_city_tax", std::int64_t{1});
    city_pay("2027-03-05", "Detroit");
    city_pay("2027-03-05", "Lansing");
    const auto l = list("2028-01-10", 120, 800);
    EXPECT_EQ(item(l, "mi5081", "2027")->due_date, "2028-02-28");
    EXPECT_EQ(item(l, "city5321", "2027")->due_date, "2028-02-29");
    EXPECT_EQ(item(l, "city_annual", "2027")->due_date, "2028-02-28");
}

TEST_F(Filings, AReturnIsListedFromTheLookAheadUntilTheLookBackEnds) {
    pay("2025-03-06", 100);
    struct Case {
        const char* today;
        int ahead, back;
        const char* form;
        const char* key;
        bool listed;
    };
    const Case cases[] = {
        {"2026-02-13", 45, 400, "941", "2026-Q1", false},
        {"2026-02-14", 45, 400, "941", "2026-Q1", true},
        {"2026-11-15", 45, 400, "w2", "2026", false},
        {"2026-11-16", 45, 400, "w2", "2026", true},
        {"2026-06-01", 120, 800, "941", "2026-Q3", false}, // the quarter ends 121 days ahead
        {"2026-06-02", 120, 800, "941", "2026-Q3", true},  // 120 days
        {"2026-06-04", 45, 400, "941", "2025-Q1", true},   // due 2025-04-30, 400 days ago
        {"2026-06-05", 45, 400, "941", "2025-Q1", false},  // 401 days
        {"2027-01-05", 120, 800, "941", "2025-Q4", false}, // only last year and this year
    };
    for (const auto& c : cases)
        EXPECT_EQ(item(list(c.today, c.ahead, c.back), c.form, c.key) != nullptr, c.listed)
            << c.form << " " << c.key << " on " << c.today;
}

TEST_F(Filings, StatusFollowsTheDaysLeft) {
    pay("2026-01-09", 100);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2026-03-30", "upcoming"}, // due 2026-04-30 in 31 days
        {"2026-03-31", "due_soon"}, // in 30 days
        {"2026-04-30", "due_soon"}, // today
        {"2026-05-01", "overdue"},
    };
    for (const auto& [today, status] : cases)
        EXPECT_EQ(item(list(today), "941", "2026-Q1")->status, status) << today;
}

TEST_F(Filings, ExtraHolidaysAndWeekendsMoveTheDueDate) {
    pay("2026-01-09", 100);
    EXPECT_EQ(item(list("2026-04-01"), "941", "2026-Q1")->due_date, "2026-04-30");
    EXPECT_TRUE(
        taxpay::save_facts(conn_, taxpay::Receiving::change, {{"extra_holidays", "2026-04-30"}})
            .empty());
    EXPECT_EQ(item(list("2026-04-01"), "941", "2026-Q1")->due_date, "2026-05-01");
    EXPECT_EQ(item(list("2026-06-01"), "mi5080", "2026-05")->due_date, "2026-06-22")
        << "June 20 is a Saturday";
    EXPECT_TRUE(
        taxpay::save_facts(conn_, taxpay::Receiving::change, {{"mi_due_day", "21"}}).empty());
    EXPECT_EQ(item(list("2026-06-01"), "mi5080", "2026-05")->due_date, "2026-06-22");
    EXPECT_EQ(item(list("2026-04-01"), "mi5080", "2026-03")->due_date, "2026-04-21");
    // A due day stored by hand that no month has everywhere falls back to the defaults.
    conn_.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('taxpay_mi_due_day', "
                  "'31')");
    conn_.commit();
    EXPECT_EQ(item(list("2026-04-01"), "mi5080", "2026-03")->due_date, "2026-04-20");
    EXPECT_EQ(item(list("2026-04-01"), "941", "2026-Q1")->due_date, "2026-04-30");
}

TEST_F(Filings, NothingBeforeTheFirstPayroll) {
    // Only the old program's checks: nothing at all.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-02-06', '2026-02-06', '2026-02-06', "
                  "'final', 'imported')",
                  {cid});
    conn_.commit();
    EXPECT_TRUE(list("2026-06-01").empty());

    // Pay before this program from the second quarter of last year.
    const auto emp =
        conn_.query_one("SELECT id FROM employees WHERE company_id=?", {cid})->integer("id");
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date) "
                  "VALUES (?, ?, "
                  "2025, 3, '2025-09-30'), (?, ?, 2025, 2, '2025-06-30')",
                  {cid, emp, cid, emp});
    conn_.commit();
    // The quarters that ended before the last payday before this program, the old program's
    // check of 02/06/2026, were the earlier provider's to file (once listed, and overdue, until
    // a first payroll was finished).
    auto l = list("2026-06-01", 120, 800);
    EXPECT_EQ(keys(l, "941"), (std::set<std::string>{"2026-Q1", "2026-Q2"}))
        << "the third quarter ends 121 days ahead";
    EXPECT_EQ(keys(l, "uia"), keys(l, "941"));
    EXPECT_EQ(keys(l, "w2"), (std::set<std::string>{"2025"}));
    EXPECT_TRUE(keys(l, "mi5080").empty()) << "pay before this program gives no Form 5080";

    // The first payroll in May: from then on only.
    conn_.execute("DELETE FROM prior_wages");
    conn_.commit();
    pay("2026-05-08", 100);
    l = list("2026-06-01", 120, 800);
    EXPECT_EQ(keys(l, "941"), (std::set<std::string>{"2026-Q2"}));
    EXPECT_EQ(keys(l, "mi5080"),
              (std::set<std::string>{"2026-05", "2026-06", "2026-07", "2026-08"}));
    EXPECT_TRUE(keys(l, "w2").empty()) << "no pay in 2025 at all now";
}

TEST_F(Filings, PayBeforeThisProgramKeepsLastYearsReturnsAfterTheFirstPayroll) {
    const auto emp =
        conn_.query_one("SELECT id FROM employees WHERE company_id=?", {cid})->integer("id");
    conn_.execute(
        "INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date) VALUES (?, "
        "?, 2025, 2, '2025-06-30')",
        {cid, emp});
    conn_.commit();
    pay("2026-05-08", 100);
    const auto l = list("2026-06-01", 120, 800);
    EXPECT_EQ(keys(l, "941"), (std::set<std::string>{"2026-Q2"}));
    EXPECT_EQ(keys(l, "w2"), (std::set<std::string>{"2025"}));
    EXPECT_EQ(keys(l, "mi5080"),
              (std::set<std::string>{"2026-05", "2026-06", "2026-07", "2026-08"}));
}

TEST_F(Filings, FilingFrequencyDecidesTheForm5080s) {
    pay("2025-01-10", 100);
    set("mi_filing_frequency", std::string("annual"));
    EXPECT_TRUE(keys(list("2025-12-01", 120, 800), "mi5080").empty());
    set("mi_filing_frequency", std::string("quarterly"));
    const auto l = list("2025-12-01", 120, 800);
    EXPECT_EQ(keys(l, "mi5080"),
              (std::set<std::string>{"2025-Q1", "2025-Q2", "2025-Q3", "2025-Q4"}));
    EXPECT_EQ(item(l, "mi5080", "2025-Q3")->due_date, "2025-10-20");
    EXPECT_EQ(item(l, "mi5080", "2025-Q3")->link->period, "quarter");
}

TEST_F(Filings, CityReturnsByTheNamesWithheld) {
    pay("2026-01-09", 100);
    set("feature_city_tax", std::int64_t{1});
    city_pay("2026-01-09", "Detroit");
    city_pay("2026-02-06", " detroit ");
    city_pay("2026-03-06", "DETROIT");
    city_pay("2026-03-06", "Flint", 0); // nothing withheld
    auto l = list("2026-12-01");
    EXPECT_TRUE(item(l, "city5321", "2026"));
    EXPECT_FALSE(item(l, "city_annual", "2026"));
    city_pay("2026-04-10", "Lansing");
    city_pay("2026-04-10", "flint");
    city_pay("2026-05-08", "Flint");
    l = list("2026-12-01");
    ASSERT_TRUE(item(l, "city_annual", "2026"));
    // Each city named with its own form: nothing left to read as "the cities other than" one
    // the list may not show.
    EXPECT_EQ(item(l, "city_annual", "2026")->period_label,
              "2026: Flint (Form FW-3), Lansing (the city's own form), flint (Form FW-3)");
    EXPECT_EQ(filings::form_of("city_annual")->label,
              "City income tax yearly withholding reconciliation");
    // Each is listed with what it is filed from: the year's W-2 boxes 18 to 20.
    for (const char* form : {"city_annual", "city5321"}) {
        const auto& link = item(l, form, "2026")->link;
        ASSERT_TRUE(link) << form;
        EXPECT_EQ(link->kind, "w2") << form;
        EXPECT_EQ(link->year, 2026) << form;
    }
    city_pay("2026-06-05", "Grand Rapids");
    EXPECT_EQ(item(list("2026-12-01"), "city_annual", "2026")->period_label,
              "2026: Flint (Form FW-3), Grand Rapids (Form GR-W-3), Lansing (the city's own form), "
              "flint (Form FW-3)");
    set("feature_city_tax", std::int64_t{0});
    EXPECT_FALSE(item(list("2026-12-01"), "city5321", "2026"));
}

// The cities come from what is kept of each payroll: a commit between two lists, a line changed
// where it stands, the old program's checks (read afresh) and a payroll whose lines net to
// nothing withheld each show in the next list.
TEST_F(Filings, CityReturnsFollowEveryCommitBetweenLists) {
    pay("2026-01-09", 100);
    set("feature_city_tax", std::int64_t{1});
    const auto label = [&]() -> std::string {
        const auto l = list("2026-12-01");
        const Item* it = item(l, "city_annual", "2026");
        return (item(l, "city5321", "2026") ? "D|" : "|") + (it ? it->period_label : "");
    };
    EXPECT_EQ(label(), "|");
    // An old program's check that withheld Flint's tax.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-02-06', '2026-02-06', '2026-02-06', "
                  "'final', 'imported')",
                  {cid});
    const std::int64_t old_run = conn_.last_insert_rowid();
    const auto emp =
        conn_.query_one("SELECT id FROM employees WHERE company_id=?", {cid})->integer("id");
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, city_tax, city_name) "
                  "VALUES (?, ?, 500, 5, 'Flint')",
                  {old_run, emp});
    conn_.commit();
    EXPECT_EQ(label(), "|2026: Flint (Form FW-3)");
    conn_.execute("UPDATE pay_lines SET city_name='Lansing' WHERE run_id=?", {old_run});
    conn_.commit();
    EXPECT_EQ(label(), "|2026: Lansing (the city's own form)");
    city_pay("2026-03-06", "Detroit");
    EXPECT_EQ(label(), "D|2026: Lansing (the city's own form)");
    // Detroit's tax taken off where the line stands: no Form 5321 then.
    conn_.execute("UPDATE pay_lines SET city_tax=0 WHERE city_name='Detroit'");
    conn_.commit();
    EXPECT_EQ(label(), "|2026: Lansing (the city's own form)");
    // A payroll of two lines, one withholding and one giving back more: a line withheld.
    city_pay("2026-04-10", "Flint", 4);
    const std::int64_t run = conn_.query_one("SELECT MAX(id) AS n FROM payroll_runs")->integer("n");
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, city_tax, city_name) "
                  "VALUES (?, ?, 0, -9, 'Flint')",
                  {run, emp});
    conn_.commit();
    EXPECT_EQ(label(), "|2026: Flint (Form FW-3), Lansing (the city's own form)");
    // The payroll voided: its cities go with it.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {run});
    conn_.commit();
    EXPECT_EQ(label(), "|2026: Lansing (the city's own form)");
}

TEST_F(Filings, A501c3OwesNoForm940FromItsFirstYear) {
    pay("2024-03-08", 100);
    pay("2025-03-07", 100);
    set("org_501c3", std::int64_t{1});
    set("org_501c3_year", std::int64_t{2025});
    const auto l = list("2025-12-20");
    EXPECT_TRUE(item(l, "940", "2024"));
    EXPECT_FALSE(item(l, "940", "2025"));
    EXPECT_TRUE(item(l, "w2", "2025"));
}

TEST_F(Filings, UnfiledFirstByDueDateThenFormKeyFiledLast) {
    pay("2026-01-09", 100);
    mark_filed(conn_, cid, "941", "2026-Q1", "2026-04-20");
    const auto l = list("2027-02-01");
    ASSERT_FALSE(l.empty());
    bool seen_filed = false;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i].status == "filed") {
            seen_filed = true;
        } else {
            EXPECT_FALSE(seen_filed) << "an unfiled return after a filed one";
        }
        if (i > 0 && (l[i].status == "filed") == (l[i - 1].status == "filed")) {
            EXPECT_LE(std::tie(l[i - 1].due_date, l[i - 1].form),
                      std::tie(l[i].due_date, l[i].form));
        }
    }
    // The yearly returns due the same day: "1099" before "940" before "941" ...
    std::vector<std::string> feb1;
    for (const auto& it : l)
        if (it.due_date == "2027-02-01")
            feb1.push_back(it.form);
    EXPECT_EQ(feb1, (std::vector<std::string>{"1099", "940", "941", "miw2", "w2"}));
    EXPECT_EQ(l.back().form, "941");
    EXPECT_EQ(l.back().status, "filed");
    EXPECT_EQ(l.back().filed_date, "2026-04-20");
}

TEST_F(Filings, MarkingRefusesAnUnknownReturnAndADateThatIsNone) {
    pay("2026-01-09", 100);
    const auto refused = [&](const char* form, const char* day, const char* sentence) {
        try {
            mark_filed(conn_, cid, form, "2026-Q1", day);
            ADD_FAILURE() << form << " " << day;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), sentence);
        }
    };
    refused("945", "2026-04-20", "Unknown return.");
    refused("945", "", "Unknown return.");
    refused(
        "941", "20260420",
        "Filed date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.");
    refused(
        "941", "",
        "Filed date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.");
    refused("941", "2026-02-30",
            "Filed date is not a day on the calendar; check the month and day.");
    refused(
        "941", "0001-01-01",
        "Filed date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM filings"), 0);
}

TEST_F(Filings, MarkingAgainReplacesTheMarkAndUnmarkingTakesItBack) {
    pay("2026-01-09", 100);
    mark_filed(conn_, cid, "941", "2026-Q1", "2026-04-20", "  CONF-1 ", " first ");
    auto row = conn_.query_one("SELECT * FROM filings");
    EXPECT_EQ(row->text("confirmation"), "CONF-1");
    EXPECT_EQ(row->text("note"), "first");
    mark_filed(conn_, cid, "941", "2026-Q1", "04/22/2026");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM filings"), 1);
    row = conn_.query_one("SELECT * FROM filings");
    EXPECT_EQ(row->text("filed_date"), "2026-04-22") << "kept as YYYY-MM-DD";
    EXPECT_EQ(row->text("confirmation"), "");
    EXPECT_EQ(row->text("note"), "");
    EXPECT_EQ(item(list("2026-04-25"), "941", "2026-Q1")->status, "filed");

    EXPECT_TRUE(unmark(conn_, cid, "941", "2026-Q1"));
    EXPECT_EQ(item(list("2026-04-25"), "941", "2026-Q1")->status, "due_soon");
    EXPECT_FALSE(unmark(conn_, cid, "941", "2026-Q1"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM filings"), 0);
}

TEST_F(Filings, AMarkWithoutADateLeavesTheReturnOpenWithItsConfirmation) {
    pay("2026-01-09", 100);
    conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date, confirmation) "
                  "VALUES (?, '941', '2026-Q1', '', 'X9')",
                  {cid});
    conn_.commit();
    const auto l = list("2026-05-04");
    const Item* q1 = item(l, "941", "2026-Q1");
    ASSERT_TRUE(q1);
    EXPECT_EQ(q1->status, "overdue");
    EXPECT_EQ(q1->confirmation, "X9");
}

TEST_F(Filings, PendingIsTheUnfiledReturnsInTheirOrder) {
    pay("2025-06-06", 100);
    mark_filed(conn_, cid, "941", "2025-Q2", "2025-07-30");
    const auto all = list("2026-01-20");
    std::vector<std::string> want, got;
    for (const auto& it : all)
        if (it.status != "filed")
            want.push_back(it.form + "|" + it.period_key);
    for (const auto& it : pending(conn_, company(), parse_date("2026-01-20")))
        got.push_back(it.form + "|" + it.period_key);
    EXPECT_EQ(got, want);
    EXPECT_EQ(want.size() + 1, all.size());
}

TEST_F(Filings, TheDashboardOpensTheQuarterStillToFile) {
    struct Case {
        const char* form;
        const char* today;
        const char* filed_key; // a quarter marked filed first, or none
        std::pair<int, int> want;
    };
    const Case cases[] = {
        {"941", "2026-02-10", nullptr, {2025, 4}},   {"941", "2026-02-10", "2025-Q4", {2026, 1}},
        {"941", "2026-03-03", nullptr, {2025, 4}},   {"941", "2026-03-04", nullptr, {2026, 1}},
        {"uia", "2026-02-25", nullptr, {2025, 4}},   {"uia", "2026-02-26", nullptr, {2026, 1}},
        {"941", "2026-05-31", nullptr, {2026, 1}},   {"941", "2026-06-01", nullptr, {2026, 2}},
        {"uia", "2026-02-10", "2025-Q4", {2026, 1}},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM filings");
        conn_.commit();
        if (c.filed_key)
            mark_filed(conn_, cid, c.form, c.filed_key, "2026-01-30");
        EXPECT_EQ(report_quarter(conn_, company(), parse_date(c.today), c.form), c.want)
            << c.form << " " << c.today;
    }
}

// A company whose first payroll was 10/16/2026 has no third quarter of its own: on 10/27 the
// Dashboard's worksheets are the fourth quarter's, for both forms. One payroll in September
// gives the third quarter back; the Returns page agrees either way.
TEST_F(Filings, TheDashboardNeverOpensAQuarterBeforeTheFirstPayroll) {
    const auto has_q3 = [&] {
        for (const auto& it : list("2026-10-27"))
            if (it.period_key == "2026-Q3")
                return true;
        return false;
    };
    pay("2026-10-16", 100);
    for (const char* form : {"941", "uia"})
        EXPECT_EQ(report_quarter(conn_, company(), parse_date("2026-10-27"), form),
                  std::make_pair(2026, 4))
            << form;
    EXPECT_FALSE(has_q3());
    pay("2026-09-25", 100);
    for (const char* form : {"941", "uia"})
        EXPECT_EQ(report_quarter(conn_, company(), parse_date("2026-10-27"), form),
                  std::make_pair(2026, 3))
            << form;
    EXPECT_TRUE(has_q3());
}

// The demo company as the program builds it, a year of weekly payrolls: everything due by
// today is paid and filed after one settling, and a second one finds nothing left. On a day of
// early January 2027, when most of what 2026's payrolls owe has come due.
TEST_F(Filings, TheBuiltDemoCompanyIsSettledInOneGo) {
    const tw::clock::testing::Scope on_day("2027-01-04T09:00:00", true);
    vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    const auto co = seed::create_demo_company(conn_);
    const db::Row demo = *db::get_company(conn_, co);
    const dates::Date today = dates::local_today();
    const std::string today_iso = dates::iso(today);
    const auto started = std::chrono::steady_clock::now();
    settle_demo(conn_, demo, today);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::cout << "settling the built demo company took " << took.count() << " ms\n";
    const int y = int(std::chrono::year_month_day(today).year());
    for (const int year : {y - 1, y})
        for (const auto& o : taxpay::obligations(conn_, demo, year, today)) {
            if (o.due_date <= today_iso) {
                EXPECT_LE(o.remaining, 0.004) << o.kind << " " << o.period_key;
            }
        }
    for (const auto& it : returns(conn_, demo, today)) {
        if (it.due_date <= today_iso) {
            EXPECT_EQ(it.status, "filed") << it.form << " " << it.period_key;
        }
    }
    const auto logged = count("SELECT COUNT(*) AS n FROM tax_payments");
    const auto marks = count("SELECT COUNT(*) AS n FROM filings");
    EXPECT_GT(logged, 0);
    settle_demo(conn_, demo, today);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_payments"), logged);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM filings"), marks);
}

class DemoSettling : public Filings {
protected:
    void SetUp() override {
        Filings::SetUp();
        set("is_demo", std::int64_t{1});
        testing::TaxLine t;
        t.fit = 100;
        t.mi_tax = 40;
        pay("2026-02-06", t); // 941 February due 03-16, Michigan February due 03-20
        pay("2026-03-20", t); // March's are due after the day settled
    }
    std::set<std::string> logged() {
        std::set<std::string> out;
        for (const auto& r : conn_.query("SELECT * FROM tax_payments")) {
            EXPECT_EQ(r.text("confirmation"), "SAMPLE");
            EXPECT_EQ(r.text("note"), "Sample - not real (demo company)");
            EXPECT_EQ(r.text("method"), "electronic");
            out.insert(r.text("kind") + "|" + r.text("period_key") + "|" + r.text("paid_date"));
        }
        return out;
    }
};

TEST_F(DemoSettling, AnotherCompanyIsLeftAlone) {
    set("is_demo", std::int64_t{0});
    settle_demo(conn_, company(), parse_date("2026-04-08"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM filings"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM app_settings WHERE key LIKE 'demo_settled_%'"), 0);
}

TEST_F(DemoSettling, WhatFellDueIsPaidAndFiledOnItsDueDateOnce) {
    settle_demo(conn_, company(), parse_date("2026-04-08"));
    const std::set<std::string> want = {"941|2026-02|2026-03-16", "mi_wh|2026-02|2026-03-20"};
    EXPECT_EQ(logged(), want);
    const auto rows = conn_.query("SELECT * FROM filings");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("form"), "mi5080");
    EXPECT_EQ(rows[0].text("period_key"), "2026-02");
    EXPECT_EQ(rows[0].text("filed_date"), "2026-03-20");
    EXPECT_EQ(rows[0].text("confirmation"), "SAMPLE");
    EXPECT_EQ(db::get_setting(conn_, settled_key(cid)), "2026-04-08");

    settle_demo(conn_, company(), parse_date("2026-04-08"));
    EXPECT_EQ(logged(), want);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_payments"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM filings"), 1);
}

TEST_F(DemoSettling, TwoPagesAtOnceLogEachPaymentOnce) {
    for (int round = 0; round < 20; ++round) {
        conn_.execute("DELETE FROM tax_payments");
        conn_.execute("DELETE FROM filings");
        conn_.commit();
        std::atomic<int> failures{0};
        const db::Row co = company();
        auto settle = [&] {
            try {
                auto c = db::connect(db_path_, tw::testing::TEST_DB_KEY);
                settle_demo(c, co, parse_date("2026-04-08"));
            } catch (const std::exception&) {
                ++failures;
            }
        };
        tw::testing::TestThread a(settle), b(settle);
        a.join();
        b.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_payments"), 2) << "round " << round;
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM filings"), 1) << "round " << round;
    }
}

} // namespace
} // namespace tw::filings
