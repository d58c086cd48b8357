// The money one payroll needs: its rows and totals worked by hand from a payroll's lines.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "output/cashneed.hpp"
#include "output/cashneed_timeline.hpp"
#include "support/test_db.hpp"

namespace tw::cashneed {
namespace {

class CashNeeded : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, run_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', "
                      "'B')",
                      {company_});
        const auto emp = conn_.last_insert_rowid();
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
                {run_, emp});
        conn_.commit();
    }
    db::Row company() { return *db::get_company(conn_, company_); }
    db::Row run() { return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_}); }
};

TEST_F(CashNeeded, RowsAndTotalsOfAPayroll) {
    const CashNeed c = build(conn_, company(), run());
    ASSERT_EQ(c.rows.size(), 8u);
    EXPECT_EQ(c.rows[0].what, "Direct deposits (in the payroll account before the deposit date)");
    EXPECT_DOUBLE_EQ(c.rows[0].amount, 700.0);
    EXPECT_EQ(c.rows[0].due, "2026-03-20");
    EXPECT_DOUBLE_EQ(c.rows[1].amount, 300.0);
    EXPECT_EQ(c.rows[2].what, "Federal deposit (Form 941): income tax $100.00, Social Security "
                              "$124.00, Medicare $29.00");
    EXPECT_DOUBLE_EQ(c.rows[2].amount, 253.0);
    EXPECT_EQ(c.rows[3].what, "Michigan income tax withheld");
    EXPECT_DOUBLE_EQ(c.rows[3].amount, 40.0);
    EXPECT_EQ(c.rows[4].what, "Michigan UIA unemployment tax (employer)"); // no city tax: no row
    EXPECT_DOUBLE_EQ(c.rows[4].amount, 27.0);
    EXPECT_DOUBLE_EQ(c.rows[5].amount, 6.0);
    EXPECT_EQ(c.rows[6].what, "401(k) deferrals");
    EXPECT_DOUBLE_EQ(c.rows[6].amount, 75.0);
    EXPECT_EQ(c.rows[7].what, "Garnishments");
    EXPECT_EQ(c.rows[7].note, "as the order or plan requires");
    EXPECT_DOUBLE_EQ(c.payday_total, 1000.0);
    EXPECT_DOUBLE_EQ(c.later_total, 411.0);
    EXPECT_DOUBLE_EQ(c.total, 1411.0);
    EXPECT_DOUBLE_EQ(c.net, 1000.0);
}

TEST_F(CashNeeded, APayrollWithoutLinesKeepsOnlyThePaydayRows) {
    conn_.execute("DELETE FROM pay_lines");
    conn_.commit();
    const CashNeed c = build(conn_, company(), run());
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[1].what, "Paper checks");
    EXPECT_EQ(c.total, 0.0);
}

TEST(CashMoney, WritesDollarsWithCommasAfterRounding) {
    EXPECT_EQ(money(1234567.891), "$1,234,567.89");
    EXPECT_EQ(money(-1234.5), "$-1,234.50");
    EXPECT_EQ(money(0), "$0.00");
    EXPECT_EQ(money(2.675), "$2.68");
}

TEST_F(CashNeeded, AMainGroupDraftStoredWithAnEmptyGroupIdIsListed) {
    // Older pages stored '' for the main group; that draft is still the main group's.
    conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {run_});
    conn_.execute("INSERT INTO pay_groups (company_id, name) VALUES (?, 'Drivers')", {company_});
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type, pay_group_id) VALUES (?, '2026-03-15', '2026-03-28', "
                  "'2026-04-03', 'draft', '', '')",
                  {company_});
    const auto draft = conn_.last_insert_rowid();
    conn_.commit();
    const auto next = upcoming_payrolls(conn_, company(), dates::parse_date("2026-03-21"), 3);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0].run_id, draft);
    EXPECT_EQ(next[0].kind, "draft_estimate");
    EXPECT_EQ(next[0].pay_date, "2026-04-03");
    EXPECT_EQ(next[0].group, "Main pay schedule");
}

} // namespace
} // namespace tw::cashneed
