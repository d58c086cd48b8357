// Companies of one EIN as one employer: the group, its companies, one person across them and
// the count of people paid for the pay period holding a date.
#include <gtest/gtest.h>

#include "output/figures/employer.hpp"
#include "output/figures/totals.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

class OneEmployer : public testing::WorkedQuarter {
protected:
    std::int64_t company(const char* name, const char* ein, int demo = 0) {
        conn_.execute("INSERT INTO companies (name, ein, is_demo) VALUES (?, ?, ?)",
                      {std::string(name), std::string(ein), std::int64_t{demo}});
        return conn_.last_insert_rowid();
    }
    std::int64_t employee(std::int64_t company_id, const char* first, const char* last,
                          db::Value ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                      "(?, ?, ?, ?)",
                      {company_id, std::string(first), std::string(last), ssn});
        return conn_.last_insert_rowid();
    }
    std::int64_t payroll(std::int64_t company_id, const char* start, const char* end,
                         const char* pay, const char* status = "final") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
                      {company_id, std::string(start), std::string(end), std::string(pay),
                       std::string(status)});
        return conn_.last_insert_rowid();
    }
    db::Row company_of(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM companies WHERE id = ?", {id});
    }
};

TEST_F(OneEmployer, TheGroupOfAnEin) {
    const auto same = company("Lakeshore Cafe", "381234567"); // the bakery's EIN, no hyphen
    const auto demo = company("Demo Co", "38-1234567", 1);
    const auto eight = company("Short EIN", "38-123456");
    const auto alone = company("Alone", "99-7654321");
    EXPECT_EQ(tax_ids(conn_, company_of(cid)), (Scope{cid, same}));
    EXPECT_EQ(tax_ids(conn_, company_of(same)), (Scope{cid, same}));
    EXPECT_EQ(tax_ids(conn_, company_of(demo)), Scope{demo}) << "the demo is always alone";
    EXPECT_EQ(tax_ids(conn_, company_of(eight)), Scope{eight});
    EXPECT_EQ(tax_ids(conn_, company_of(alone)), Scope{alone});
    const auto rows = group_companies(conn_, {same, cid});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("name"), "Lakeshore Bakery") << "ascending id";
    EXPECT_TRUE(group_companies(conn_, {}).empty());
}

TEST_F(OneEmployer, OnePersonAcrossTheCompaniesAddsUpByCity) {
    const auto other = company("Lakeshore Cafe", "381234567");
    const auto same_person = employee(other, "Ann", "Novak", std::string("123456701"));
    EmployeeTotals first;
    first.employee_id = emp[0];
    first.last_name = "Novak";
    first.sums = {{"gross", 1000.25}};
    first.localities = {{"Detroit", 500, 12.00}};
    EmployeeTotals later;
    later.employee_id = same_person;
    later.last_name = "Novak (other)";
    later.city_name = "Flint";
    later.sums = {{"gross", 200.5}};
    later.localities = {{"Detroit", 100, 2.40}, {"Flint", 50, 0.50}};
    const auto merged = merge_people(conn_, {cid, other}, {first, later});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].employee_id, emp[0]);
    EXPECT_EQ(merged[0].last_name, "Novak") << "the first row's names stand";
    EXPECT_DOUBLE_EQ(merged[0].get("gross"), 1200.75);
    ASSERT_EQ(merged[0].localities.size(), 2u);
    EXPECT_EQ(merged[0].localities[0].city, "Detroit");
    EXPECT_DOUBLE_EQ(merged[0].localities[0].wages, 600);
    EXPECT_DOUBLE_EQ(merged[0].localities[0].tax, 14.40);
    EXPECT_EQ(merged[0].localities[1].city, "Flint");
    EXPECT_DOUBLE_EQ(merged[0].localities[1].tax, 0.50);
    EXPECT_EQ(merged[0].city_name, "Flint") << "an empty city is filled";
    EXPECT_DOUBLE_EQ(first.get("gross"), 1000.25) << "the input is left as it was";

    // A city already named is never replaced.
    first.city_name = "Detroit";
    EXPECT_EQ(merge_people(conn_, {cid, other}, {first, later})[0].city_name, "Detroit");
}

TEST_F(OneEmployer, PeopleWithoutAFullSsnAreNeverMerged) {
    const auto other = company("Lakeshore Cafe", "381234567");
    for (db::Value ssn :
         {db::Value{}, db::Value{std::string("000-00-0000")}, db::Value{std::string("1234")}}) {
        const auto a = employee(cid, "Sam", "Lee", ssn);
        const auto b = employee(other, "Sam", "Lee", ssn);
        EmployeeTotals ra, rb;
        ra.employee_id = a;
        rb.employee_id = b;
        EXPECT_EQ(merge_people(conn_, {cid, other}, {ra, rb}).size(), 2u);
    }
}

// Two companies of one EIN: Novak also works at the cafe under the same SSN, and the cafe
// pays her on its own payroll of 03-02..03-15 paid 03-20.
TEST_F(OneEmployer, TwoCompaniesOfOneEinAreOneEmployerPerPerson) {
    const auto cafe = company("Lakeshore Cafe", "381234567");
    const auto novak2 = employee(cafe, "Ann", "Novak", std::string("123456701"));
    const auto cook = employee(cafe, "Finn", "Rowe", std::string("123-45-6799"));
    const auto run = payroll(cafe, "2026-03-02", "2026-03-15", "2026-03-20");
    Line l;
    l.gross = l.fit_wages = 500, l.fit = 40, l.city_name = "Lansing", l.city_wages = 500,
    l.city_tax = 5;
    line(run, novak2, l);
    line(run, cook, l);
    const Scope both = tax_ids(conn_, company_of(cid));
    ASSERT_EQ(both, (Scope{cid, cafe}));

    const auto people = by_employee(conn_, both, "2026-01-01", "2026-03-31", {"gross", "fit"});
    ASSERT_EQ(people.size(), 5u) << "Novak once, Rowe added";
    EXPECT_EQ(people[0].last_name, "Novak");
    // The bakery's 6 x 2,000 and the cafe's 500; 6 x 144.15 + 40.
    EXPECT_NEAR(people[0].get("gross"), 12500.00, 1e-6);
    EXPECT_NEAR(people[0].get("fit"), 904.90, 1e-6);
    ASSERT_EQ(people[0].localities.size(), 1u);
    EXPECT_DOUBLE_EQ(people[0].localities[0].tax, 5.00);
    EXPECT_EQ(people[4].last_name, "Rowe");
    // Scoped to one company, nothing is merged even though the EIN is shared.
    EXPECT_EQ(by_employee(conn_, Scope{cafe}, "2026-01-01", "2026-03-31").size(), 2u);

    const Totals t = totals(conn_, both, "2026-01-01", "2026-03-31", {"gross"});
    EXPECT_NEAR(t.get("gross"), 317966.20 + 1000, 1e-6);
    EXPECT_EQ(t.line_count, 27);

    EXPECT_EQ(employees_on_date(conn_, both, "2026-03-12"), 5) << "Novak counted once";
    EXPECT_EQ(employees_on_date(conn_, Scope{cafe}, "2026-03-12"), 2);
    EXPECT_EQ(employees_on_date(conn_, Scope{cid}, "2026-03-12"), 4);
}

// Form 941 line 1 for the worked quarter: run 7's period holds March 12; the bonus run's
// (03-13..03-13) does not.
TEST_F(OneEmployer, PeoplePaidForThePeriodHoldingADate) {
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-03-12"), 4);
    // A line of no pay, and one paying only a reimbursement, paid nobody wages.
    const auto idle = employee(cid, "Gus", "Idle", db::Value{});
    const auto reimbursed = employee(cid, "Ria", "Back", db::Value{});
    line(runs[6], idle, Line{});
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, reimburse, net) VALUES "
                  "(?, ?, 0, 45.50, 45.50)",
                  {runs[6], reimbursed});
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-03-12"), 4);
    // A family employee exempt from Michigan unemployment counts for the 941, not the UIA.
    const auto son = employee(cid, "Kit", "Novak", db::Value{});
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fam_suta_exempt) VALUES "
                  "(?, ?, 300, 1)",
                  {runs[6], son});
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-03-12"), 5);
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-03-12", true), 4);
    // A payroll whose period ends on the 11th doesn't count, even paid on the 15th.
    const auto late = employee(cid, "Lou", "Late", db::Value{});
    const auto run = payroll(cid, "2026-05-01", "2026-05-11", "2026-05-15");
    Line paid;
    paid.gross = 100;
    line(run, late, paid);
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-05-12"), 0);
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-05-11"), 1);
    // Drafts and voids never count: run 9 (03-30..04-12) is a draft.
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-04-12"), 0);
    EXPECT_THROW(employees_on_date(conn_, {cid}, "2026-02-30"), std::invalid_argument);
}

// A past payroll kept from another program without its period pays back one pay period of the
// company's weekly frequency from its pay date: paid Tuesday 06-16 it paid 06-10..06-16, which
// holds the 12th; paid Friday 06-19 (06-13..06-19) it doesn't; monthly, paid 07-10 it paid
// 06-10..07-10, and those of 06-16 and 06-19 reach back to 05-17 and 05-20.
TEST_F(OneEmployer, APastPayrollKeptWithoutItsPeriodPaysOnePeriodBackFromItsPayDate) {
    const auto kept = [&](const char* pay, const char* name) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '', '', ?, 'final', 'imported')",
                      {cid, std::string(pay)});
        const auto run = conn_.last_insert_rowid();
        const auto who = employee(cid, "Kay", name, db::Value{});
        Line paid;
        paid.gross = 100;
        line(run, who, paid);
    };
    conn_.execute("UPDATE companies SET pay_frequency='weekly' WHERE id=?", {cid});
    kept("2026-06-16", "Ames");
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-06-12"), 1);
    kept("2026-06-19", "Bell");
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-06-12"), 1);
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-06-13"), 2);
    conn_.execute("UPDATE companies SET pay_frequency='monthly' WHERE id=?", {cid});
    kept("2026-07-10", "Cole");
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-06-10"), 3);
    EXPECT_EQ(employees_on_date(conn_, {cid}, "2026-06-09"), 2) << "06-16 and 06-19 monthly";
}

TEST_F(OneEmployer, PayBeforeThisProgramOnlyWhenNoPayrollHoldsTheDate) {
    const auto cafe = company("Lakeshore Cafe", "381234567");
    const auto a = employee(cafe, "Ann", "Novak", std::string("123-45-6701"));
    const auto b = employee(cafe, "Bo", "Zed", db::Value{});
    const auto c = employee(cafe, "Cy", "Zed", db::Value{});
    const auto prior = [&](std::int64_t e, int quarter, const char* through, double gross) {
        conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                      "through_date, gross) VALUES (?, ?, 2025, ?, ?, ?)",
                      {cafe, e, std::int64_t{quarter}, std::string(through), gross});
    };
    prior(a, 3, "2025-09-30", 900);
    prior(b, 3, "2025-09-30", 0);   // no pay
    prior(c, 2, "2025-06-30", 500); // another quarter
    EXPECT_EQ(employees_on_date(conn_, {cafe}, "2025-09-12"), 1);
    // Across the employer too, when no payroll of either company holds the date.
    EXPECT_EQ(employees_on_date(conn_, {cid, cafe}, "2025-09-12"), 1);
    // One payroll line in either company's payrolls, and pay before is not looked at.
    const auto run = payroll(cid, "2025-09-01", "2025-09-14", "2025-09-19");
    Line paid;
    paid.gross = 100;
    line(run, emp[1], paid);
    EXPECT_EQ(employees_on_date(conn_, {cid, cafe}, "2025-09-12"), 1) << "Ortiz alone";
    EXPECT_EQ(employees_on_date(conn_, {cafe}, "2025-09-12"), 1) << "the cafe alone: Novak";
}

} // namespace
} // namespace tw::reports
