// The withholding summary over the hand-worked quarter (figures worked line by line from the
// fixture's checks, see worked_quarter.hpp), its edge cases, and its CSV against a golden file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "output/csv/report_csv.hpp"
#include "output/reports/summary.hpp"
#include "report_cells.hpp"
#include "support/golden.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using testing::amount;
using testing::text_of;

const Section* find(const Report& r, const std::string& heading) {
    for (const auto& s : r.sections)
        if (s.heading == heading)
            return &s;
    return nullptr;
}

// The amounts of a row from column `from` on, to compare to the cent.
void expect_amounts(const CellRow& row, std::size_t from, const std::vector<double>& want,
                    const std::string& what) {
    ASSERT_EQ(row.size(), from + want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(amount(row[from + i]), want[i], 0.001) << what << " column " << from + i;
}

class Summary : public testing::WorkedQuarter {
protected:
    db::Row company() { return conn_.query("SELECT * FROM companies WHERE id = ?", {cid}).at(0); }
    Report build(const std::string& start, const std::string& end, const std::string& label) {
        return withholding_summary(conn_, company(), start, end, label);
    }
};

// Q1: runs 1..7 (six regular checks each and Park's bonus).
//   Novak 6 x 2,000.00; fit 6 x 144.15; ss 6 x 124.00; Medicare 6 x 29.00; MI 6 x 71.27;
//     401(k) 6 x 100.00; net 6 x 1,531.58.
//   Ortiz 6 x 2,307.70; 6 x 187.08; 6 x 139.98; 6 x 32.74; 6 x 76.99; Section 125 6 x 50.00.
//   Park 6 x 6,000 + 250,000; fit 6 x 1,006.69 + 55,000; ss 5 x 372 + 9,579; Medicare 6 x 87 +
//     3,625; Additional 54 + 720; MI 6 x 245.52 + 10,625; net 5 x 4,288.79 + 4,606.79 + 170,451.
//   Quinn 6 x 1,020.00; 6 x 40.08; 6 x 63.24; 6 x 14.79; 6 x 33.87; net 6 x 568.02.
//   FUTA per line r2(wages x 0.006): Novak 12+12+12+6, Ortiz 3 x 13.55 + 1.36, Park 36 + 6,
//   Quinn 6 x 6.12. UIA r2(wages x 0.027): Novak 4 x 54 + 27, Ortiz 3 x 60.96 + 60.13, Park 162
//   + 81, Quinn 6 x 27.54.
TEST_F(Summary, FirstQuarterToTheCent) {
    const Report r = build("2026-01-01", "2026-03-31", "Q1 2026");
    EXPECT_EQ(r.title, "Payroll Tax Withholding Summary");
    EXPECT_EQ(r.subtitle, "Q1 2026  (2026-01-01 to 2026-03-31, by pay date)");
    ASSERT_EQ(r.sections.size(), 5u);
    const char* order[] = {"Employee withholding", "Employer taxes", "Summary by tax", "By month",
                           "Each paycheck"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(r.sections[i].heading, order[i]);
    EXPECT_TRUE(r.notes.empty());

    const Section& ee = r.sections[0];
    ASSERT_EQ(ee.rows.size(), 4u);
    struct Person {
        const char* name;
        std::vector<double> cells; // Gross .. Net
    };
    const Person people[] = {
        {"Novak, Ann", {12000.00, 864.90, 744.00, 174.00, 0, 427.62, 0, 600.00, 9189.48}},
        {"Ortiz, Ben", {13846.20, 1122.48, 839.88, 196.44, 0, 461.94, 0, 300.00, 10925.46}},
        {"Park, Cara",
         {286000.00, 61040.14, 11439.00, 4147.00, 774.00, 12098.12, 0, 0.0, 196501.74}},
        {"Quinn, Dee", {6120.00, 240.48, 379.44, 88.74, 0, 203.22, 0, 0.0, 3408.12}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(text_of(ee.rows[i][0]), people[i].name);
        expect_amounts(ee.rows[i], 1, people[i].cells, people[i].name);
    }
    ASSERT_TRUE(ee.totals);
    EXPECT_EQ(text_of((*ee.totals)[0]), "TOTAL");
    expect_amounts(*ee.totals, 1,
                   {317966.20, 63268.00, 13402.32, 4606.18, 774.00, 13190.90, 0, 900.00, 220024.80},
                   "employee totals");

    const Section& er = r.sections[1];
    ASSERT_EQ(er.rows.size(), 4u);
    const std::vector<double> er_rows[] = {{744.00, 174.00, 42.00, 243.00, 1203.00},
                                           {839.88, 196.44, 42.01, 243.01, 1321.34},
                                           {11439.00, 4147.00, 42.00, 243.00, 15871.00},
                                           {379.44, 88.74, 36.72, 165.24, 670.14}};
    for (std::size_t i = 0; i < 4; ++i)
        expect_amounts(er.rows[i], 1, er_rows[i], people[i].name);
    expect_amounts(*er.totals, 1, {13402.32, 4606.18, 162.73, 894.25, 19065.48}, "ER totals");

    // Form 941's line 12 for the quarter is 100,059.00: fit + both shares of ss and Medicare +
    // Additional Medicare = 63,268.00 + 26,804.64 + 9,212.36 + 774.00.
    const Section& tax = r.sections[2];
    ASSERT_EQ(tax.rows.size(), 8u);
    struct TaxRow {
        const char* tax;
        double ee, er, total;
        const char* to;
    };
    const TaxRow taxes[] = {
        {"Federal income tax", 63268.00, 0, 63268.00, "IRS (Form 941)"},
        {"Social Security", 13402.32, 13402.32, 26804.64, "IRS (Form 941)"},
        {"Medicare", 4606.18, 4606.18, 9212.36, "IRS (Form 941)"},
        {"Additional Medicare", 774.00, 0, 774.00, "IRS (Form 941)"},
        {"FUTA", 0, 162.73, 162.73, "IRS (Form 940)"},
        {"Michigan income tax", 13190.90, 0, 13190.90, "MI Treasury (5080/5081)"},
        {"City income tax", 0, 0, 0, "City / MI Treasury"},
        {"Michigan UIA (SUTA)", 0, 894.25, 894.25, "MI UIA (UIA 1028)"},
    };
    double liability_941 = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(text_of(tax.rows[i][0]), taxes[i].tax);
        expect_amounts(CellRow(tax.rows[i].begin(), tax.rows[i].begin() + 4), 1,
                       {taxes[i].ee, taxes[i].er, taxes[i].total}, taxes[i].tax);
        EXPECT_EQ(text_of(tax.rows[i][4]), taxes[i].to);
        if (i < 4)
            liability_941 += amount(tax.rows[i][3]);
    }
    EXPECT_NEAR(liability_941, 100059.00, 0.001);
    ASSERT_TRUE(tax.totals);
    EXPECT_NEAR(amount((*tax.totals)[1]), 95241.40, 0.001);
    EXPECT_NEAR(amount((*tax.totals)[2]), 19065.48, 0.001);
    EXPECT_NEAR(amount((*tax.totals)[3]), 114306.88, 0.001);
    EXPECT_EQ(text_of((*tax.totals)[4]), "");

    // January runs 1-2, February 3-4, March 5-7 (the bonus in March).
    const Section& months = r.sections[3];
    EXPECT_FALSE(months.totals);
    ASSERT_EQ(months.rows.size(), 3u);
    struct Month {
        const char* month;
        std::vector<double> cells;
    };
    const Month expected_months[] = {
        {"2026-01", {22655.40, 2756.00, 2796.88, 654.12, 855.30, 0, 105.34, 528.00}},
        {"2026-02", {22655.40, 2756.00, 2796.88, 654.12, 855.30, 0, 45.15, 284.17}},
        {"2026-03", {272655.40, 57756.00, 21210.88, 8678.12, 11480.30, 0, 12.24, 82.08}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(text_of(months.rows[i][0]), expected_months[i].month);
        expect_amounts(months.rows[i], 1, expected_months[i].cells, expected_months[i].month);
    }

    const Section& checks = r.sections[4];
    ASSERT_EQ(checks.rows.size(), 25u);
    EXPECT_EQ(text_of(checks.rows[0][0]), "2026-01-09");
    EXPECT_EQ(text_of(checks.rows[0][1]), "Novak, Ann");
    EXPECT_EQ(text_of(checks.rows[3][1]), "Quinn, Dee");
    // The bonus on 03-13 stands alone between the checks of 03-06 and 03-20.
    EXPECT_EQ(text_of(checks.rows[20][0]), "2026-03-13");
    EXPECT_EQ(text_of(checks.rows[20][1]), "Park, Cara");
    expect_amounts(checks.rows[20], 3, {250000, 55000, 9579, 4345, 10625, 0, 170451},
                   "the bonus check");
    ASSERT_TRUE(checks.totals);
    EXPECT_EQ(text_of((*checks.totals)[0]), "TOTAL");
    EXPECT_EQ(text_of((*checks.totals)[1]), "25 paychecks");
    EXPECT_EQ(text_of((*checks.totals)[2]), "");
    // Medicare (EE) holds both Medicare taxes: 4,606.18 + 774.00.
    expect_amounts(*checks.totals, 3,
                   {317966.20, 63268.00, 13402.32, 5380.18, 13190.90, 0, 220024.80},
                   "paycheck totals");
}

// January alone: runs 1 and 2, so no month table; 8 paychecks.
TEST_F(Summary, OneMonth) {
    const Report r = build("2026-01-01", "2026-01-31", "January 2026");
    ASSERT_EQ(r.sections.size(), 4u);
    EXPECT_EQ(find(r, "By month"), nullptr);
    expect_amounts(*r.sections[0].totals, 1,
                   {22655.40, 2756.00, 1398.44, 327.06, 0, 855.30, 0, 300.00, 16418.60},
                   "January employees");
    expect_amounts(*r.sections[1].totals, 1, {1398.44, 327.06, 105.34, 528.00, 2358.84},
                   "January employer");
    EXPECT_EQ(text_of((*find(r, "Each paycheck")->totals)[1]), "8 paychecks");
}

// The year: runs 1..8 (the draft of 04-17 counts nowhere). Run 8 adds one regular check each,
// Park without social security and with 54.00 Additional Medicare, Quinn's last 880 of FUTA
// wages (5.28) and 27.54 of UIA.
TEST_F(Summary, TheYear) {
    const Report r = build("2026-01-01", "2026-12-31", "Year 2026");
    expect_amounts(
        *r.sections[0].totals, 1,
        {329293.90, 64646.00, 13729.54, 4769.71, 828.00, 13618.55, 0, 1050.00, 228552.10},
        "year employees");
    expect_amounts(*r.sections[1].totals, 1, {13729.54, 4769.71, 168.01, 921.79, 19589.05},
                   "year employer");
    const Section* tax = find(r, "Summary by tax");
    ASSERT_NE(tax, nullptr);
    expect_amounts(CellRow(tax->totals->begin(), tax->totals->begin() + 4), 1,
                   {97591.80, 19589.05, 117180.85}, "year by tax");
    const Section* months = find(r, "By month");
    ASSERT_NE(months, nullptr);
    ASSERT_EQ(months->rows.size(), 4u); // no row for May to December
    EXPECT_EQ(text_of(months->rows[3][0]), "2026-04");
    expect_amounts(months->rows[3], 1, {11327.70, 1378.00, 654.44, 381.06, 427.65, 0, 5.28, 27.54},
                   "April");
    const Section* checks = find(r, "Each paycheck");
    ASSERT_NE(checks, nullptr);
    EXPECT_EQ(text_of((*checks->totals)[1]), "29 paychecks");
    // The paycheck list and the employee table come from the same lines.
    const CellRow& ee = *r.sections[0].totals;
    const CellRow& pc = *checks->totals;
    const std::pair<std::size_t, std::size_t> same[] = {{1, 3}, {2, 4}, {3, 5},
                                                        {6, 7}, {7, 8}, {9, 9}};
    for (const auto& [e, p] : same)
        EXPECT_NEAR(amount(ee[e]), amount(pc[p]), 0.001) << e;
    EXPECT_NEAR(amount(ee[4]) + amount(ee[5]), amount(pc[6]), 0.001);
}

TEST_F(Summary, NothingPaid) {
    const Report r = build("2025-01-01", "2025-03-31", "Q1 2025");
    ASSERT_EQ(r.sections.size(), 4u); // the month table shows, empty; no paycheck list
    EXPECT_EQ(find(r, "Each paycheck"), nullptr);
    EXPECT_TRUE(find(r, "By month")->rows.empty());
    EXPECT_TRUE(r.notes.empty());
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_TRUE(r.sections[s].rows.empty());
        const CellRow& t = *r.sections[s].totals;
        EXPECT_EQ(text_of(t[0]), "TOTAL");
        EXPECT_EQ(t.size(), s == 0 ? 10u : 6u);
        for (std::size_t i = 1; i < t.size(); ++i)
            EXPECT_EQ(amount(t[i]), 0.0);
    }
    const Section& tax = r.sections[2];
    ASSERT_EQ(tax.rows.size(), 8u);
    for (const auto& row : tax.rows)
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_EQ(amount(row[i]), 0.0);
}

// How each paycheck was paid, from the checks in force and the money the line sent. The store
// holds one issued check per paycheck, so a voided one is the only second check a line has.
TEST_F(Summary, PaidBy) {
    struct Case {
        std::size_t run; // index in runs
        std::size_t person;
        double check_amount, dd_amount;
        std::vector<std::pair<int, const char*>> checks; // number, status
        const char* paid_by;
    };
    const Case cases[] = {
        {0, 0, 1000, 531.58, {{512, "issued"}}, "check #512 + direct deposit"},
        {0, 1, 1820.91, 0, {{512, "void"}, {513, "issued"}}, "check #513"},
        {0, 2, 100, 4188.79, {}, "check, number not recorded"},
        {0, 3, 0, 568.02, {{700, "void"}}, "direct deposit"},
        {1, 0, 0, 0, {}, ""},
        {1, 1, 1820.91, 0, {{720, "void"}, {721, "issued"}}, "check #721"},
    };
    for (const Case& c : cases) {
        const auto line = conn_
                              .query("SELECT id FROM pay_lines WHERE run_id = ? AND "
                                     "employee_id = ?",
                                     {runs[c.run], emp[c.person]})
                              .at(0)
                              .integer("id");
        conn_.execute("UPDATE pay_lines SET check_amount = ?, dd_amount = ? WHERE id = ?",
                      {c.check_amount, c.dd_amount, line});
        for (const auto& [number, status] : c.checks)
            conn_.execute(
                "INSERT INTO checks (company_id, run_id, line_id, employee_id, "
                "check_number, amount, status) VALUES (?, ?, ?, ?, ?, 1, ?)",
                {cid, runs[c.run], line, emp[c.person], std::int64_t{number}, std::string(status)});
    }
    const Report r = build("2026-01-01", "2026-01-31", "January 2026");
    const Section* list = find(r, "Each paycheck");
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(text_of(list->rows[c.run * 4 + c.person][2]), c.paid_by)
            << text_of(list->rows[c.run * 4 + c.person][1]);
}

TEST_F(Summary, PayBeforeAndOldProgram) {
    // Quinn's pay of January 2026 before this program, through 01-31; an old-program check
    // for Novak on 02-27 and another for Ortiz the same day.
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross, fit, ss, medicare, mi_tax) VALUES (?, ?, 2026, 1, 1, "
                  "'2026-01-31', 500, 20, 31, 7.25, 16.6)",
                  {cid, emp[3]});
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-02-09', '2026-02-22', '2026-02-27', "
                  "'final', 'imported')",
                  {cid});
    const auto old = conn_.last_insert_rowid();
    for (std::size_t p : {0u, 1u})
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, "
                      "100, 90)",
                      {old, emp[p]});
    const Report r = build("2026-01-01", "2026-03-31", "Q1 2026");
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "Pay before Tallyworth is entered as monthly totals without net pay: "
                          "its Net is what is left of its gross after its taxes and deductions.");
    EXPECT_EQ(r.notes[1], "Paychecks marked (old program) were paid by your old payroll "
                          "program and uploaded into Tallyworth as past payrolls.");
    const Section* list = find(r, "Each paycheck");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows.size(), 28u);
    // 01-09 x4, 01-23 x4, then the pay-before row of 01-31.
    const CellRow& before = list->rows[8];
    EXPECT_EQ(text_of(before[0]), "2026-01-31 (pay before Tallyworth)");
    EXPECT_EQ(text_of(before[1]), "Quinn, Dee");
    EXPECT_EQ(text_of(before[2]), "monthly total");
    EXPECT_EQ(amount(before[3]), 500.0);
    // net isn't kept for pay before this program: 500.00 - (20.00 + 31.00 + 7.25 + 16.60)
    // = 425.15 is what its payroll paid out (it showed 0.00, while its gross counted)
    EXPECT_NEAR(amount(before[9]), 425.15, 0.001);
    // 02-06 x4, 02-20 x4, then the two old-program checks of 02-27.
    for (std::size_t i : {17u, 18u}) {
        EXPECT_EQ(text_of(list->rows[i][0]), "2026-02-27 (old program)");
        EXPECT_EQ(text_of(list->rows[i][2]), "old program");
    }
    EXPECT_EQ(text_of(list->rows[17][1]), "Novak, Ann");
}

TEST_F(Summary, CountText) {
    struct Case {
        const char* start;
        const char* end;
        const char* count;
    };
    // Park's bonus is the only check of 03-13; 03-06 holds four.
    for (const Case& c : {Case{"2026-03-13", "2026-03-13", "1 paycheck"},
                          Case{"2026-03-06", "2026-03-06", "4 paychecks"}}) {
        const Report r = build(c.start, c.end, "day");
        const Section* list = find(r, "Each paycheck");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(text_of((*list->totals)[1]), c.count);
    }
}

// Another company with the same EIN pays Park too: each summary keeps to its own company.
TEST_F(Summary, OneCompanyOfASharedEin) {
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Cafe', '38-1234567')");
    const auto cafe = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                  "'Cara', 'Park', '123-45-6703')",
                  {cafe});
    const auto park2 = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-01-01', '2026-01-14', '2026-01-16', "
                  "'final', 'regular')",
                  {cafe});
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit, net) VALUES (?, ?, "
                  "1000, 100, 900)",
                  {conn_.last_insert_rowid(), park2});
    const Report bakery = build("2026-01-01", "2026-01-31", "January 2026");
    EXPECT_EQ(bakery.sections[0].rows.size(), 4u);
    EXPECT_NEAR(amount((*bakery.sections[0].totals)[1]), 22655.40, 0.001);
    EXPECT_TRUE(bakery.employer_companies.empty());
    const db::Row cafe_row = conn_.query("SELECT * FROM companies WHERE id = ?", {cafe}).at(0);
    const Report other = withholding_summary(conn_, cafe_row, "2026-01-01", "2026-01-31", "Jan");
    ASSERT_EQ(other.sections[0].rows.size(), 1u);
    EXPECT_EQ(text_of(other.sections[0].rows[0][0]), "Park, Cara");
    expect_amounts(*other.sections[0].totals, 1, {1000, 100, 0, 0, 0, 0, 0, 0, 900}, "cafe");
    EXPECT_EQ(find(other, "Each paycheck")->rows.size(), 1u);
}

// January's summary as CSV, byte for byte; a name that looks like a formula is written so no
// spreadsheet runs it, and no SSN is in the file.
// A deduction stored as '' (an old row) counts as nothing in the pre-tax cell, and the paycheck
// list still adds up to the employee table.
TEST_F(Summary, AnEmptyDeductionCountsZero) {
    conn_.execute("UPDATE pay_lines SET ded_403b = '', ded_hsa = NULL WHERE employee_id = ?",
                  {emp[0]});
    const Report r = build("2026-01-01", "2026-03-31", "Q1 2026");
    EXPECT_NEAR(amount(r.sections[0].rows[0][8]), 600.00, 0.001);
    const CellRow& ee = *r.sections[0].totals;
    const CellRow& pc = *find(r, "Each paycheck")->totals;
    const std::pair<std::size_t, std::size_t> same[] = {{1, 3}, {2, 4}, {3, 5},
                                                        {6, 7}, {7, 8}, {9, 9}};
    for (const auto& [e, p] : same)
        EXPECT_NEAR(amount(ee[e]), amount(pc[p]), 0.001) << e;
    EXPECT_NEAR(amount(ee[4]) + amount(ee[5]), amount(pc[6]), 0.001);
}

TEST_F(Summary, JanuaryCsv) {
    conn_.execute("UPDATE employees SET last_name = '=Quinn' WHERE id = ?", {emp[3]});
    const std::string csv =
        csv::report_text(to_json(build("2026-01-01", "2026-01-31", "January 2026")));
    EXPECT_EQ(csv.find("6704"), std::string::npos);
    testing::expect_golden(csv, TW_TEST_DATA_DIR "/csv/summary-january.csv");
}

} // namespace
} // namespace tw::reports
