// Pay totals of a span of pay dates: finished paychecks and pay from before the program, the
// part of the span from one day on, and sums that follow the payrolls when they change.
#include <gtest/gtest.h>

#include "output/report_totals.hpp"
#include "support/test_db.hpp"

namespace tw::reports {
namespace {

TEST(ReportTotals, Quarters) {
    struct Case {
        const char* date;
        int quarter;
    };
    for (const Case& c : {Case{"2026-01-01", 1}, Case{"2026-03-31", 1}, Case{"2026-04-01", 2},
                          Case{"2026-09-30", 3}, Case{"2026-12-31", 4}})
        EXPECT_EQ(quarter_of(c.date), c.quarter) << c.date;
    EXPECT_EQ(quarter_range(2026, 1),
              std::make_pair(std::string("2026-01-01"), std::string("2026-03-31")));
    EXPECT_EQ(quarter_range(2026, 4),
              std::make_pair(std::string("2026-10-01"), std::string("2026-12-31")));
    EXPECT_THROW(quarter_of("2026-13-01"), std::invalid_argument);
}

class Totaling : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0, ada = 0, bo = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        cid = conn_.last_insert_rowid();
        for (const char* first : {"Ada", "Bo"}) {
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "?, 'Lee')",
                          {cid, std::string(first)});
            (ada ? bo : ada) = conn_.last_insert_rowid();
        }
    }
    std::int64_t payroll(const char* pay_date, const char* status = "final",
                         const char* type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {cid, std::string(pay_date), std::string(pay_date), std::string(pay_date),
                       std::string(status), std::string(type)});
        return conn_.last_insert_rowid();
    }
    void line(std::int64_t run, std::int64_t emp, double gross, double fit) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, ?, ?)",
                      {run, emp, gross, fit});
    }
    std::pair<Totals, Totals> year() {
        return totals_with_part(conn_, cid, "2026-01-01", "2026-12-31", "2026-10-01",
                                {"gross", "fit"});
    }
};

TEST_F(Totaling, TheYearAndItsLastQuarter) {
    const auto march = payroll("2026-03-06");
    line(march, ada, 1000, 100);
    line(march, bo, 500.25, 40);
    const auto october = payroll("2026-10-02");
    line(october, ada, 1000, 100);
    line(payroll("2026-10-09", "draft"), bo, 999, 99); // not finished
    line(payroll("2025-12-31"), bo, 999, 99);          // last year
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross, fit) VALUES (?, ?, 2026, 1, '2026-02-28', 300, 30)",
                  {cid, bo});
    const auto [whole, part] = year();
    // Year: 1,000 + 500.25 + 1,000 + 300 earlier = 2,800.25; withheld 100 + 40 + 100 + 30 = 270.
    EXPECT_DOUBLE_EQ(whole.get("gross"), 2800.25);
    EXPECT_DOUBLE_EQ(whole.get("fit"), 270.0);
    EXPECT_EQ(whole.line_count, 3); // earlier pay is not a paycheck
    EXPECT_EQ(whole.emp_count, 2);
    // The quarter from October 1: Ada's 1,000 alone.
    EXPECT_DOUBLE_EQ(part.get("gross"), 1000.0);
    EXPECT_EQ(part.line_count, 1);
    EXPECT_EQ(part.emp_count, 1);
    EXPECT_DOUBLE_EQ(totals(conn_, cid, "2026-01-01", "2026-12-31", {"gross"}).get("gross"),
                     2800.25);
}

TEST_F(Totaling, SumsFollowThePayrollsWhenTheyChange) {
    const auto run = payroll("2026-05-01");
    line(run, ada, 1000, 100);
    EXPECT_DOUBLE_EQ(year().first.get("gross"), 1000.0);
    // Figured again: its lines are replaced.
    conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {run});
    line(run, ada, 1200, 120);
    EXPECT_DOUBLE_EQ(year().first.get("gross"), 1200.0);
    // Voided: out of the totals.
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {run});
    EXPECT_DOUBLE_EQ(year().first.get("gross"), 0.0);
    // Old checks kept as past payrolls are refigured in place, and the totals follow.
    const auto old = payroll("2026-02-01", "final", "imported");
    line(old, bo, 700, 70);
    EXPECT_DOUBLE_EQ(year().first.get("fit"), 70.0);
    conn_.execute("UPDATE pay_lines SET fit = 75 WHERE run_id = ?", {old});
    EXPECT_DOUBLE_EQ(year().first.get("fit"), 75.0);
}

} // namespace
} // namespace tw::reports
