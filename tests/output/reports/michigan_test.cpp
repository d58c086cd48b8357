// The Michigan 5080 and 5081 worksheets over the worked quarter, checked to the cent against
// figures worked by hand; what was already paid and when it can't be known; the W-2 count of
// an employer of two companies; the due days and their ordinal words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stored_json.hpp"
#include "output/reports/michigan.hpp"
#include "report_cells.hpp"
#include "support/golden.hpp"
#include "support/test_db.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using testing::text_of;

using json = nlohmann::ordered_json;

void expect_cents(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 0.001) << what;
}

const CellRow& row(const Report& r, std::size_t section, std::size_t i) {
    return r.sections.at(section).rows.at(i);
}
double dollars(const Cell& c) {
    return std::get<double>(c);
}
std::string golden_text(Report r) {
    r.generated = "2026-04-10 09:00";
    stored_json::DumpOptions o;
    o.indent = 2;
    return stored_json::dumps(to_json(r), o) + "\n";
}

// The worked quarter with the company filing monthly and its Michigan payments logged: 855.30
// for January and for February, 11,480.30 for March (the bonus month).
class MichiganWorked : public testing::WorkedQuarter {
protected:
    void SetUp() override {
        WorkedQuarter::SetUp();
        conn_.execute("UPDATE companies SET mi_filing_frequency='monthly' WHERE id=?", {cid});
        for (const auto& [key, amount] : std::vector<std::pair<std::string, double>>{
                 {"2026-01", 855.30}, {"2026-02", 855.30}, {"2026-03", 11480.30}})
            pay(cid, key, amount);
    }
    db::Row company() { return *db::get_company(conn_, cid); }
    void pay(std::int64_t company_id, const std::string& key, double amount) {
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount) VALUES "
                      "(?, 'mi_wh', ?, ?)",
                      {company_id, key, amount});
    }
};

// Two checks a month in January: (2,000 + 2,307.70 + 6,000 + 1,020) x 2 = 22,655.40 gross;
// Michigan wages less Novak's 401(k) and Ortiz's Section 125: 11,177.70 x 2 = 22,355.40; tax
// (71.27 + 76.99 + 245.52 + 33.87) x 2 = 855.30.
TEST_F(MichiganWorked, JanuaryAsWorkedByHand) {
    const Report r = mi5080(conn_, company(), 2026, 1);
    EXPECT_EQ(r.title,
              "Michigan Form 5080 - Sales, Use and Withholding Return (withholding figures)");
    EXPECT_EQ(r.subtitle, "January 2026 (monthly)  (2026-01-01 to 2026-01-31)  |  MI account -");
    ASSERT_EQ(r.sections.size(), 1u);
    EXPECT_EQ(r.sections[0].heading, "Withholding portion");
    EXPECT_EQ(r.sections[0].kind, SectionKind::kv);
    ASSERT_EQ(r.sections[0].rows.size(), 5u);
    expect_cents(dollars(row(r, 0, 0)[1]), 22655.40, "gross");
    expect_cents(dollars(row(r, 0, 1)[1]), 22355.40, "Michigan taxable");
    EXPECT_EQ(text_of(row(r, 0, 1)[2]), "after pre-tax deductions");
    EXPECT_EQ(text_of(row(r, 0, 2)[0]),
              "Michigan income tax withheld  (enter on 5080 withholding line)");
    expect_cents(dollars(row(r, 0, 2)[1]), 855.30, "Michigan tax");
    EXPECT_EQ(text_of(row(r, 0, 3)[1]), "4");
    expect_cents(dollars(row(r, 0, 4)[1]), 0.0, "city tax");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find(" separately. Due 02/20/2026 (the 20th of the next month). Verify"),
              std::string::npos)
        << r.notes[0];
    const json& f = *r.form;
    EXPECT_EQ(f["year"], 2026);
    EXPECT_EQ(f["month"], 1);
    EXPECT_TRUE(f["quarter"].is_null());
    expect_cents(f["mi_tax"].get<double>(), 855.30, "form mi_tax");
    expect_cents(f["paid"][0].get<double>(), 855.30, "paid");
    EXPECT_EQ(f["paid"][1], 1);
    EXPECT_FALSE(f["paid_unknown"].get<bool>());
    testing::expect_golden(golden_text(r), TW_TEST_DATA_DIR "/reports/mi5080-worked-january.json");
}

// The quarter: six regular checks and the 250,000.00 bonus. Gross 6 x 11,327.70 + 250,000 =
// 317,966.20; Michigan wages 6 x 11,177.70 + 250,000 = 317,066.20; tax 855.30 + 855.30 +
// 11,480.30 = 13,190.90; and the three monthly payments are what was paid for it.
TEST_F(MichiganWorked, TheFirstQuarterAsWorkedByHand) {
    conn_.execute("UPDATE companies SET mi_withholding_acct='ME 0012345' WHERE id=?", {cid});
    const Report r = mi5080(conn_, company(), 2026, 0, 1);
    EXPECT_EQ(r.subtitle,
              "Quarter 1, 2026 (quarterly)  (2026-01-01 to 2026-03-31)  |  MI account ME 0012345");
    expect_cents(dollars(row(r, 0, 0)[1]), 317966.20, "gross");
    expect_cents(dollars(row(r, 0, 1)[1]), 317066.20, "Michigan taxable");
    expect_cents(dollars(row(r, 0, 2)[1]), 13190.90, "Michigan tax");
    EXPECT_EQ(text_of(row(r, 0, 3)[1]), "4");
    const json& f = *r.form;
    EXPECT_TRUE(f["month"].is_null());
    EXPECT_EQ(f["quarter"], 1);
    expect_cents(f["paid"][0].get<double>(), 13190.90, "paid by month counts for the quarter");
    EXPECT_EQ(f["paid"][1], 3);
    testing::expect_golden(golden_text(r), TW_TEST_DATA_DIR "/reports/mi5080-worked-q1.json");
}

// The city line says how each city the span withholds for is paid, from that city's facts, and
// names no city the company withholds nothing for.
TEST_F(MichiganWorked, TheCityLineNamesOnlyTheCitiesWithheldFor) {
    const std::string first = "(SELECT MIN(employee_id) FROM pay_lines)";
    struct Case {
        std::string others, first_one, want;
    };
    const std::vector<Case> cases = {
        {"Grand Rapids", "Grand Rapids",
         "City income tax withheld (NOT on Form 5080: Grand Rapids is paid to the City of Grand "
         "Rapids with the city's own withholding return - see Tax Payments)"},
        {"Detroit", "Detroit",
         "City income tax withheld (NOT on Form 5080: Detroit is paid to Michigan Treasury with "
         "Form 5323 - see Tax Payments)"},
        {"Grand Rapids", "Detroit",
         "City income tax withheld (NOT on Form 5080: Detroit is paid to Michigan Treasury with "
         "Form 5323; Grand Rapids is paid to the City of Grand Rapids with the city's own "
         "withholding return - see Tax Payments)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        conn_.execute("UPDATE pay_lines SET city_tax=1.25, city_name=?", {c.others});
        conn_.execute("UPDATE pay_lines SET city_name=? WHERE employee_id=" + first, {c.first_one});
        // A city named on lines that withheld nothing is no city the company pays.
        conn_.execute(
            "UPDATE pay_lines SET city_tax=0, city_name='Lansing' WHERE employee_id=(SELECT "
            "MAX(employee_id) FROM pay_lines)");
        conn_.commit();
        const Report r = mi5080(conn_, company(), 2026, 1);
        EXPECT_EQ(text_of(row(r, 0, 4)[0]), c.want);
    }
}

// April holds run 8 (paid 04-03) alone: the draft paid 04-17 counts nowhere.
TEST_F(MichiganWorked, ADraftCountsNowhere) {
    const Report r = mi5080(conn_, company(), 2026, 4);
    expect_cents(dollars(row(r, 0, 0)[1]), 11327.70, "gross");
    expect_cents(dollars(row(r, 0, 1)[1]), 11177.70, "Michigan taxable");
    expect_cents(dollars(row(r, 0, 2)[1]), 427.65, "Michigan tax");
    EXPECT_EQ(r.form->at("paid"), json::array({0.0, 0}));
}

// The year: January to April as the months' 5080s, May to December zeros; the total of the
// months is the year's tax (13,618.55), and the three payments (13,190.90) fill the paid row.
TEST_F(MichiganWorked, TheYearAsWorkedByHand) {
    const Report r = mi5081(conn_, company(), 2026);
    EXPECT_EQ(r.title,
              "Michigan Form 5081 Worksheet - Annual Sales, Use and Withholding Reconciliation");
    EXPECT_EQ(r.subtitle, "Calendar year 2026  |  MI account -");
    ASSERT_EQ(r.sections.size(), 2u);
    const Section& months = r.sections[0];
    EXPECT_EQ(months.heading, "Michigan withholding by month");
    EXPECT_EQ(months.columns, (std::vector<std::string>{"Month", "Gross wages", "MI taxable wages",
                                                        "MI tax withheld"}));
    ASSERT_EQ(months.rows.size(), 12u);
    struct Month {
        const char* name;
        double gross, wages, tax;
    };
    const Month want[] = {{"January", 22655.40, 22355.40, 855.30},
                          {"February", 22655.40, 22355.40, 855.30},
                          {"March", 272655.40, 272355.40, 11480.30},
                          {"April", 11327.70, 11177.70, 427.65},
                          {"May", 0, 0, 0},
                          {"June", 0, 0, 0},
                          {"July", 0, 0, 0},
                          {"August", 0, 0, 0},
                          {"September", 0, 0, 0},
                          {"October", 0, 0, 0},
                          {"November", 0, 0, 0},
                          {"December", 0, 0, 0}};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(text_of(months.rows[i][0]), want[i].name);
        expect_cents(dollars(months.rows[i][1]), want[i].gross, want[i].name);
        expect_cents(dollars(months.rows[i][2]), want[i].wages, want[i].name);
        expect_cents(dollars(months.rows[i][3]), want[i].tax, want[i].name);
    }
    ASSERT_TRUE(months.totals);
    EXPECT_EQ(text_of((*months.totals)[0]), "TOTAL");
    expect_cents(dollars((*months.totals)[1]), 329293.90, "total gross");
    expect_cents(dollars((*months.totals)[2]), 328243.90, "total Michigan wages");
    expect_cents(dollars((*months.totals)[3]), 13618.55, "total Michigan tax");

    const Section& rec = r.sections[1];
    EXPECT_EQ(rec.heading, "Reconciliation");
    ASSERT_EQ(rec.rows.size(), 5u);
    expect_cents(dollars(rec.rows[0][1]), 13618.55, "withheld");
    expect_cents(dollars(rec.rows[1][1]), 328243.90, "box 16");
    expect_cents(dollars(rec.rows[2][1]), 13618.55, "box 17");
    EXPECT_EQ(text_of(rec.rows[2][2]), "should equal withheld");
    EXPECT_EQ(text_of(rec.rows[3][0]), "Number of W-2s issued");
    EXPECT_EQ(text_of(rec.rows[3][1]), "4");
    EXPECT_EQ(text_of(rec.rows[4][0]), "Total withholding payments made during year");
    expect_cents(dollars(rec.rows[4][1]), 13190.90, "payments shown when all are known");
    ASSERT_EQ(r.notes.size(), 1u);
    // February 28, 2027 is a Sunday: the next business day.
    EXPECT_EQ(r.notes[0], "Form 5081 is due 03/01/2027. Worksheet only.");

    const json& f = *r.form;
    EXPECT_EQ(f["year"], 2026);
    expect_cents(f["state_wages"].get<double>(), 328243.90, "form state_wages");
    expect_cents(f["mi_tax"].get<double>(), 13618.55, "form mi_tax");
    expect_cents(f["monthly_total"].get<double>(), 13618.55, "monthly_total");
    EXPECT_EQ(f["w2_count"], 4);
    expect_cents(f["paid"][0].get<double>(), 13190.90, "paid");
    EXPECT_EQ(f["paid"][1], 3);
    EXPECT_FALSE(f["paid_unknown"].get<bool>());
    testing::expect_golden(golden_text(r), TW_TEST_DATA_DIR "/reports/mi5081-worked-2026.json");
}

// The twelve monthly 5080s add up to the 5081.
TEST_F(MichiganWorked, TheMonthsAddUpToTheYear) {
    double tax = 0;
    for (int m = 1; m <= 12; ++m)
        tax += mi5080(conn_, company(), 2026, m).form->at("mi_tax").get<double>();
    const Report year = mi5081(conn_, company(), 2026);
    expect_cents(rounding::r2(tax), year.form->at("mi_tax").get<double>(), "months = year");
    expect_cents(year.form->at("monthly_total").get<double>(),
                 year.form->at("mi_tax").get<double>(), "monthly_total = year");
}

// A worksheet begun with nothing open reads in its own read transaction and ends it; one begun
// inside the caller's transaction leaves that transaction alone.
TEST_F(MichiganWorked, TheWorksheetEndsItsOwnReadTransactionOnly) {
    ASSERT_TRUE(conn_.in_transaction()); // the fixture's rows, not yet committed
    mi5081(conn_, company(), 2026);
    EXPECT_TRUE(conn_.in_transaction());
    conn_.commit();
    const Report r = mi5080(conn_, company(), 2026, 1);
    EXPECT_FALSE(conn_.in_transaction());
    expect_cents(dollars(row(r, 0, 2)[1]), 855.30, "read after the commit");
}

TEST_F(MichiganWorked, AMonthOrQuarterOutsideTheYearIsRefused) {
    EXPECT_THROW(mi5080(conn_, company(), 2026, 13), std::invalid_argument);
    EXPECT_THROW(mi5080(conn_, company(), 2026, 0, 0), std::invalid_argument);
    EXPECT_THROW(mi5080(conn_, company(), 2026, 0, 5), std::invalid_argument);
}

// A company of its own for the payment and pay-before cases.
class MichiganPaid : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0, emp = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        cid = company("Harbor Tool", "38-7654321", "monthly");
        emp = employee(cid, "Reyes", "123-45-6790");
    }
    std::int64_t company(const char* name, const char* ein, const char* frequency) {
        conn_.execute("INSERT INTO companies (name, ein, mi_filing_frequency) VALUES (?, ?, ?)",
                      {std::string(name), std::string(ein), std::string(frequency)});
        return conn_.last_insert_rowid();
    }
    std::int64_t employee(std::int64_t company_id, const char* last, const char* ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                      "'Sam', ?, ?)",
                      {company_id, std::string(last), std::string(ssn)});
        return conn_.last_insert_rowid();
    }
    void log(std::int64_t company_id, const std::string& key, double amount,
             const std::string& kind = "mi_wh") {
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount) VALUES "
                      "(?, ?, ?, ?)",
                      {company_id, kind, key, amount});
    }
    void entered(std::int64_t company_id, const std::string& key, double amount) {
        conn_.execute("INSERT OR REPLACE INTO prior_mi_paid (company_id, year, period_key, "
                      "amount) VALUES (?, ?, ?, ?)",
                      {company_id, std::int64_t{std::stoi(key.substr(0, 4))}, key, amount});
    }
    // Pay before this program: one month's row, dated by its through date.
    void before(std::int64_t company_id, std::int64_t employee_id, int month, const char* through) {
        conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                      "through_date, gross, state_wages, mi_tax) VALUES (?, ?, 2026, ?, ?, ?, "
                      "3000, 3000, 120)",
                      {company_id, employee_id, std::int64_t{(month - 1) / 3 + 1},
                       std::int64_t{month}, std::string(through)});
    }
    void paid_line(std::int64_t company_id, std::int64_t employee_id, const char* pay_date,
                   double state_wages, double mi_tax, const char* status = "final") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, ?)",
                      {company_id, std::string(pay_date), std::string(pay_date),
                       std::string(pay_date), std::string(status)});
        conn_.execute(
            "INSERT INTO pay_lines (run_id, employee_id, gross, state_wages, mi_tax) "
            "VALUES (?, ?, ?, ?, ?)",
            {conn_.last_insert_rowid(), employee_id, state_wages + 100.0, state_wages, mi_tax});
    }
    db::Row row_of(std::int64_t id) { return *db::get_company(conn_, id); }
    json form5080(int month, int quarter = 0) {
        return *mi5080(conn_, row_of(cid), 2026, month, quarter).form;
    }
};

// Logged payments count under their own period's keys only; a quarter's payments are its own
// key's and its months' (a quarterly filer may have logged by month); pay-before entries add
// one payment each.
TEST_F(MichiganPaid, WhatWasPaidForAPeriod) {
    log(cid, "2026-03", 100.00);
    EXPECT_EQ(form5080(3)["paid"], json::array({100.0, 1}));
    EXPECT_EQ(form5080(2)["paid"], json::array({0.0, 0}));
    EXPECT_EQ(form5080(0, 1)["paid"], json::array({100.0, 1}));
    EXPECT_EQ(form5080(0, 2)["paid"], json::array({0.0, 0}));

    log(cid, "2026-03", 25.50);
    log(cid, "2026-03", 99.00, "941"); // not Michigan withholding
    entered(cid, "2026-03", 50.00);
    const json paid = form5080(3)["paid"];
    expect_cents(paid[0].get<double>(), 175.50, "two logged and one entered");
    EXPECT_EQ(paid[1], 3);

    log(cid, "2026-Q1", 10.00);
    expect_cents(form5080(3)["paid"][0].get<double>(), 175.50, "a quarter's key isn't March's");
    expect_cents(form5080(0, 1)["paid"][0].get<double>(), 185.50, "but counts for the quarter");
    EXPECT_EQ(mi_paid(conn_, {cid}, {}), std::make_pair(0.0, std::int64_t{0}));
}

// Pay before this program in March: what was paid for it is unknown until an entry covers it.
TEST_F(MichiganPaid, PayBeforeThisProgramWithNothingEnteredLeavesThePaidLinesBlank) {
    before(cid, emp, 3, "2026-03-31");
    struct Case {
        std::vector<std::string> entered;
        bool march, quarter;
    };
    const Case cases[] = {
        {{}, true, true},
        {{"2026-03"}, false, false},
        // The quarter's amount says nothing of March's share of it.
        {{"2026-Q1"}, true, false},
        // A month of the quarter entered covers the quarter, as the pay-before pages count it.
        {{"2026-01"}, true, false},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM prior_mi_paid");
        for (const auto& k : c.entered)
            entered(cid, k, 120.00);
        const std::string what = c.entered.empty() ? "nothing" : c.entered.front();
        const Report march = mi5080(conn_, row_of(cid), 2026, 3);
        EXPECT_EQ(march.form->at("paid_unknown").get<bool>(), c.march) << what;
        ASSERT_EQ(march.notes.size(), c.march ? 2u : 1u) << what;
        if (c.march) {
            EXPECT_EQ(march.notes[1].rfind("Lines 10 to 14 of the official form are left blank: "
                                           "this period includes pay before Tallyworth",
                                           0),
                      0u);
        }
        EXPECT_EQ(form5080(0, 1)["paid_unknown"].get<bool>(), c.quarter) << what;
    }
    // February has no pay before this program: nothing is unknown there.
    conn_.execute("DELETE FROM prior_mi_paid");
    EXPECT_FALSE(form5080(2)["paid_unknown"].get<bool>());
    EXPECT_FALSE(form5080(0, 2)["paid_unknown"].get<bool>());
}

TEST_F(MichiganPaid, APeriodIncludesBothEndsAndFinishedPayOnly) {
    paid_line(cid, emp, "2026-03-31", 1000, 40);
    paid_line(cid, emp, "2026-04-01", 2000, 80);
    paid_line(cid, emp, "2026-03-15", 4000, 160, "draft");
    paid_line(cid, emp, "2026-03-16", 8000, 320, "void");
    expect_cents(form5080(3)["mi_tax"].get<double>(), 40, "March");
    expect_cents(form5080(4)["mi_tax"].get<double>(), 80, "April");
    const Report none = mi5080(conn_, row_of(cid), 2025, 3);
    expect_cents(dollars(row(none, 0, 0)[1]), 0, "no pay");
    EXPECT_EQ(text_of(row(none, 0, 3)[1]), "0");
}

// One person (one SSN) paid by two companies of one EIN, and a second person whose pay has no
// Michigan wages or tax: one W-2 goes to Michigan, and the row the user copies says so.
TEST_F(MichiganPaid, TheW2CountIsOnePerPersonWithMichiganPay) {
    const std::int64_t sister = company("Harbor Tool East", "38-7654321", "monthly");
    const std::int64_t same = employee(sister, "Reyes", "123-45-6790");
    const std::int64_t ohio = employee(cid, "Olsen", "123-45-6791");
    paid_line(cid, emp, "2026-02-06", 1000, 40);
    paid_line(sister, same, "2026-02-06", 500, 20);
    paid_line(cid, ohio, "2026-02-06", 0, 0);
    const Report r = mi5081(conn_, row_of(cid), 2026);
    EXPECT_EQ(text_of(r.sections[1].rows[3][1]), "1");
    EXPECT_EQ(r.form->at("w2_count"), 1);
    expect_cents(r.form->at("mi_tax").get<double>(), 60, "both companies' tax");
    // The 5080 counts the employee records paid, one per company.
    EXPECT_EQ(text_of(row(mi5080(conn_, row_of(cid), 2026, 2), 0, 3)[1]), "3");
    EXPECT_EQ(text_of(row(mi5080(conn_, row_of(sister), 2026, 2), 0, 3)[1]), "3");
    // A company without a full EIN is an employer of its own.
    const std::int64_t solo = company("Solo Repair", "38-12", "monthly");
    paid_line(solo, employee(solo, "Reyes", "123-45-6790"), "2026-02-06", 700, 28);
    expect_cents(mi5081(conn_, row_of(cid), 2026).form->at("mi_tax").get<double>(), 60,
                 "the group without it");
    const Report alone = mi5081(conn_, row_of(solo), 2026);
    expect_cents(alone.form->at("mi_tax").get<double>(), 28, "its own lines");
    EXPECT_EQ(alone.form->at("w2_count"), 1);
}

TEST_F(MichiganPaid, TheYearsPaymentsAreItsMonthsAndQuarters) {
    log(cid, "2026-03", 100);
    log(cid, "2026-Q2", 200);
    log(cid, "2026", 400);    // an annual filer's check, sent with the 5081
    log(cid, "2025-12", 800); // the year before
    conn_.execute("UPDATE tax_payments SET method='check' WHERE period_key='2026'");
    entered(cid, "2026-Q3", 16);
    const Report r = mi5081(conn_, row_of(cid), 2026);
    EXPECT_EQ(r.form->at("paid"), json::array({316.0, 3}));
    expect_cents(dollars(r.sections[1].rows[4][1]), 316.0, "shown");
}

// An annual filer who paid the year online before filing: the 5081 counts the payment, so the
// form doesn't ask for it again. By hand: 100.00 + 200.00 + 16.00 + 400.00 = 716.00.
TEST_F(MichiganPaid, AnAnnualPaymentMadeOnlineCountsOnTheYearsForm) {
    log(cid, "2026-03", 100);
    log(cid, "2026-Q2", 200);
    log(cid, "2026", 400);
    conn_.execute("UPDATE tax_payments SET method='electronic' WHERE period_key='2026'");
    entered(cid, "2026-Q3", 16);
    const Report r = mi5081(conn_, row_of(cid), 2026);
    EXPECT_EQ(r.form->at("paid"), json::array({716.0, 4}));
    expect_cents(dollars(r.sections[1].rows[4][1]), 716.0, "shown");
}

TEST_F(MichiganPaid, TheYearsPayBeforeThisProgramByFilingFrequency) {
    before(cid, emp, 3, "2026-03-31");
    auto year = [&](std::int64_t id) { return mi5081(conn_, row_of(id), 2026); };
    const Report blank = year(cid);
    EXPECT_TRUE(blank.form->at("paid_unknown").get<bool>());
    ASSERT_EQ(blank.notes.size(), 2u);
    EXPECT_EQ(blank.notes[1].rfind("Line 19a and Part 4 of the official form are left blank", 0),
              0u);
    EXPECT_EQ(text_of(blank.sections[1].rows[4][1]), "");
    EXPECT_EQ(text_of(blank.sections[1].rows[4][2]), "enter from your 5080 payment records");

    entered(cid, "2026-Q1", 120); // a monthly filer's March is covered by its quarter
    EXPECT_FALSE(year(cid).form->at("paid_unknown").get<bool>());

    conn_.execute("DELETE FROM prior_mi_paid");
    conn_.execute("UPDATE companies SET mi_filing_frequency='quarterly' WHERE id=?", {cid});
    EXPECT_TRUE(year(cid).form->at("paid_unknown").get<bool>());
    entered(cid, "2026-02", 120); // for a quarterly filer a month covers its quarter
    EXPECT_FALSE(year(cid).form->at("paid_unknown").get<bool>());

    // A sister company missing its entry makes the employer's year unknown, by the report's
    // company's frequency.
    const std::int64_t sister = company("Harbor Tool East", "38-7654321", "monthly");
    const std::int64_t other = employee(sister, "Chen", "123-45-6799");
    before(sister, other, 5, "2026-05-31");
    EXPECT_TRUE(year(cid).form->at("paid_unknown").get<bool>());
    entered(sister, "2026-Q2", 90); // covers May for the quarterly report's company
    EXPECT_FALSE(year(cid).form->at("paid_unknown").get<bool>());

    // A company with no pay before this program is never unknown.
    const std::int64_t fresh = company("Fresh Start", "38-1112223", "monthly");
    EXPECT_FALSE(year(fresh).form->at("paid_unknown").get<bool>());
}

TEST(MichiganOrdinal, DayNumbersWithTheirEndings) {
    struct Case {
        std::int64_t n;
        const char* want;
    };
    const Case cases[] = {{1, "1st"},   {2, "2nd"},     {3, "3rd"},     {4, "4th"},
                          {10, "10th"}, {11, "11th"},   {12, "12th"},   {13, "13th"},
                          {20, "20th"}, {21, "21st"},   {22, "22nd"},   {23, "23rd"},
                          {28, "28th"}, {101, "101st"}, {111, "111th"}, {112, "112th"},
                          {0, "0th"},   {-1, "-1th"},   {-21, "-21th"}};
    for (const auto& c : cases)
        EXPECT_EQ(ordinal(c.n), c.want) << c.n;
}

class MichiganDueDays : public testing::EncryptedDb {};

TEST_F(MichiganDueDays, TheAgencyDetailsOrTheDefaults) {
    struct Case {
        const char* mi; // nullptr: not saved
        const char* uia;
        std::pair<int, int> want;
    };
    const Case cases[] = {
        {nullptr, nullptr, {20, 25}},
        {"15", nullptr, {15, 25}},
        {"", nullptr, {20, 25}},
        {"abc", "28", {20, 25}},
        {" 15 ", "28", {15, 28}},
        {"20.5", nullptr, {20, 25}},
        {"1_0", nullptr, {20, 25}},
        {"07", "", {7, 25}},
        {"15", "x", {20, 25}},
        // Only days every month has: another would have no date in February.
        {"29", nullptr, {20, 25}},
        {"0", nullptr, {20, 25}},
        {"-5", nullptr, {20, 25}},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM app_settings WHERE key IN ('taxpay_mi_due_day', "
                      "'taxpay_uia_due_day')");
        if (c.mi)
            conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_mi_due_day', ?)",
                          {std::string(c.mi)});
        if (c.uia)
            conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_uia_due_day', ?)",
                          {std::string(c.uia)});
        EXPECT_EQ(due_days(conn_), c.want) << (c.mi ? c.mi : "-") << " " << (c.uia ? c.uia : "-");
    }
}

TEST_F(MichiganDueDays, TheReturnsNoteNamesTheSavedDay) {
    conn_.execute("INSERT INTO companies (name) VALUES ('Dune Cafe')");
    const auto company = *db::get_company(conn_, conn_.last_insert_rowid());
    conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_mi_due_day', '22')");
    const Report r = mi5080(conn_, company, 2026, 3);
    EXPECT_NE(r.notes[0].find("Due 04/22/2026 (the 22nd of the next month)."), std::string::npos)
        << r.notes[0];
    // A quarter's return on a day that falls on a weekend: 07/25/2026 is a Saturday.
    conn_.execute("UPDATE app_settings SET value = '25' WHERE key = 'taxpay_mi_due_day'");
    const Report q2 = mi5080(conn_, company, 2026, 0, 2);
    EXPECT_NE(q2.notes[0].find("Due 07/27/2026 (the 25th of the month after the quarter ends, "
                               "moved to the next business day). Verify"),
              std::string::npos)
        << q2.notes[0];
}

} // namespace
} // namespace tw::reports
