// The UIA 1028 counts each employee's 9,000.00 taxable wage base once over the year, in the order
// the wages were paid: wages repaid outside payroll in an earlier quarter come off what that
// quarter used of the base, as its own report takes them off, and pay before Tallyworth saved
// after paychecks that had used the base counts in the quarter it was paid. Figures worked by
// hand below, at the bakery's 2026 rate of 2.7%.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "engine/prior/prior.hpp"
#include "output/accountant/bakery_books.hpp"
#include "output/accountant/journal.hpp"
#include "output/reports/uia.hpp"
#include "report_values.hpp"

namespace tw::reports {
namespace {

using accountant::testing_books::cents;

class UiaYear : public accountant::testing_books::BakeryBooks {
protected:
    // A check of wages alone: UIA wages and tax as the paycheck figured them.
    std::int64_t check(const std::string& pay, std::int64_t emp, double gross, double suta_wages,
                       double suta) {
        return line(payroll(pay), emp,
                    {{"gross", gross},
                     {"net", gross},
                     {"fit_wages", gross},
                     {"suta_subject", gross},
                     {"suta_wages", suta_wages},
                     {"suta", suta}});
    }
    // `amount` of check line `l` (paid `pay`) overpaid and repaid in cash on `day`.
    void repaid(std::int64_t l, const std::string& pay, double amount, const std::string& day) {
        const auto run = conn_.query_one("SELECT run_id FROM pay_lines WHERE id=?", {l});
        const auto emp = conn_.query_one("SELECT employee_id FROM pay_lines WHERE id=?", {l});
        conn_.execute("INSERT INTO pay_corrections (company_id, employee_id, line_id, "
                      "orig_run_id, orig_pay_date, kind, amount) VALUES (?, ?, ?, ?, ?, 'over', ?)",
                      {cid, emp->integer("employee_id"), l, run->integer("run_id"), pay, -amount});
        conn_.execute("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                      "orig_pay_date, deadline) VALUES (?, ?, ?, ?, ?, '2026-12-31')",
                      {conn_.last_insert_rowid(), cid, emp->integer("employee_id"), amount, pay});
        conn_.execute("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, method) "
                      "VALUES (?, ?, ?, 'cash')",
                      {conn_.last_insert_rowid(), amount, day});
    }
    std::int64_t alice() {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                      "(?, 'Alice', 'Hale', '123-45-6799')",
                      {cid});
        return conn_.last_insert_rowid();
    }
    static double summary(const Report& r, const std::string& label) {
        return report_values::section_value(r, "Summary", label);
    }
    static std::string notes(const Report& r) { return report_values::all_notes(r); }
    Report q(int n) { return uia_1028(conn_, company(), 2026, n, false); }
};

// Ann is paid 6,000.00 on 06/19 (UIA 6,000.00 x 2.7% = 162.00), 300.00 of it in error and repaid
// in cash on 06/22; on 07/03 she is paid 3,300.00, which the paycheck figures on the 9,000.00 base
// less the 5,700.00 it has used: all taxable, 3,300.00 x 2.7% = 89.10.
//   Q2: 6,000.00 - 300.00 = 5,700.00 taxable, 5,700.00 x 2.7% = 153.90
//   Q3: 9,000.00 - 5,700.00 = 3,300.00 taxable, 89.10, the year 9,000.00 once
// The third quarter's journal books the paycheck's 89.10 and needs no quarter entry: books and
// return agree.
TEST_F(UiaYear, ALaterQuarterTakesTheEarlierQuartersRepaymentOffTheBaseUsed) {
    const std::int64_t june = check("2026-06-19", people[0], 6000, 6000, 162.00);
    repaid(june, "2026-06-19", 300, "2026-06-22");
    check("2026-07-03", people[0], 3300, 3300, 89.10);

    const Report q2 = q(2), q3 = q(3);
    EXPECT_EQ(cents(summary(q2, "Taxable wages")), 570000);
    EXPECT_EQ(cents(summary(q2, "Contributions due")), 15390);
    EXPECT_EQ(cents(summary(q3, "Total gross wages paid this quarter")), 330000);
    EXPECT_EQ(cents(summary(q3, "Taxable wages")), 330000);
    EXPECT_EQ(cents(summary(q3, "Wages in excess of taxable wage base")), 0);
    EXPECT_EQ(cents(summary(q3, "Contributions due")), 8910);
    EXPECT_EQ(cents(summary(q2, "Taxable wages") + summary(q3, "Taxable wages")), 900000);
    // Nobody here has pay before Tallyworth, and nothing is counted twice.
    EXPECT_EQ(notes(q3).find("before Tallyworth"), std::string::npos) << notes(q3);
    EXPECT_EQ(notes(q3).find("counted"), std::string::npos) << notes(q3);

    const accountant::Period third = accountant::period("quarter", 2026, 0, 3);
    const auto entries = accountant::journal(
        conn_, company(), accountant::final_runs(conn_, cid, third.start, third.end), third,
        std::string("2027-01-01"));
    long long suta = 0;
    for (const auto& e : entries) {
        EXPECT_EQ(e.number.rfind("UT-", 0), std::string::npos) << e.number;
        for (const auto& l : e.lines)
            if (l.account == "suta")
                suta += cents(l.credit) - cents(l.debit);
    }
    EXPECT_EQ(suta, cents(summary(q3, "Contributions due")));
}

// Alice Hale is paid 9,000.00 on 04/10, her whole base (243.00). Then her pay before Tallyworth
// of the first quarter, 9,000.00 through 03/31, is saved: it takes none of the base the paycheck
// used. Paid first, it is what the base counts:
//   Q1: 9,000.00 taxable, 9,000.00 x 2.7% = 243.00, no word of her being short
//   Q2: 0.00 taxable, 9,000.00 over the base, 0.00 due
// 9,000.00 counted once over the year, 243.00, in the quarter the wages were paid.
TEST_F(UiaYear, EarlierPaySavedAfterAPaycheckThatUsedTheBaseCountsItOnceWhereItWasPaid) {
    const std::int64_t hale = alice();
    check("2026-04-10", hale, 9000, 9000, 243.00);
    prior::Period p;
    p.amounts = {{"gross", 9000}};
    p.through_date = "2026-03-31";
    prior::save(conn_, company(), hale, 2026, 1, p);
    ASSERT_EQ(cents(prior::employee_year_totals(conn_, hale, 2026, {"suta_wages"})["suta_wages"]),
              0); // the paycheck had used the base when it was saved

    const Report q1 = q(1), q2 = q(2);
    EXPECT_EQ(cents(summary(q1, "Total gross wages paid this quarter")), 900000);
    EXPECT_EQ(cents(summary(q1, "Taxable wages")), 900000);
    EXPECT_EQ(cents(summary(q1, "Contributions due")), 24300);
    EXPECT_EQ(notes(q1).find("short"), std::string::npos) << notes(q1);
    EXPECT_NE(notes(q1).find("Alice Hale ($9,000.00 more)"), std::string::npos) << notes(q1);

    EXPECT_EQ(cents(summary(q2, "Taxable wages")), 0);
    EXPECT_EQ(cents(summary(q2, "Wages in excess of taxable wage base")), 900000);
    EXPECT_EQ(cents(summary(q2, "Contributions due")), 0);
    EXPECT_NE(notes(q2).find("counted it twice for Alice Hale ($9,000.00 counted twice)"),
              std::string::npos)
        << notes(q2);
    EXPECT_EQ(notes(q2).find("short"), std::string::npos) << notes(q2);
    // Later quarters hold nothing of hers and name nobody.
    EXPECT_EQ(notes(q(3)).find("Alice Hale"), std::string::npos) << notes(q(3));
}

} // namespace
} // namespace tw::reports
