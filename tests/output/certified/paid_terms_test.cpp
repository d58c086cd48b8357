// A week's WH-347 rows after the worker's record changed: a week a finished paycheck paid shows
// the rate and plan credits that paycheck was figured with; a week no paycheck paid yet shows
// the worker of today.
#include <gtest/gtest.h>

#include <string>

#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "output/certified/week.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/certified/hours.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {
namespace {

// A weekly company with certified payroll on and a workweek from Sunday. Dana Kowalski, own
// rate 32.00, credited 6.40 (Health) + 8.20 (Pension) = 14.60 an hour, works the week ending
// Saturday 2026-03-14 on the job: 32 hours as Electrician (38.50, fringe 21.15) and 8 + 2
// overtime hours as Laborer (24.10, fringe 15.40). Her paycheck for that week is figured and
// finished; on Monday 2026-03-16 she works 8 more Electrician hours, not paid yet. She agreed
// before the job to overtime at the rate of the work done in it.
class PaidTerms : public testing::EncryptedDb {
protected:
    using I = std::int64_t;
    I co = 0, dana = 0, job = 0, elec = 0, lab = 0, health = 0, pension = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        conn_.execute("PRAGMA synchronous = OFF");
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("INSERT INTO companies (name, ein, pay_frequency, workweek_start_day, "
                      "feature_certified) VALUES ('Acme Electric', '38-1234567', 'weekly', 6, 1)");
        co = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, pay_type, "
                      "hourly_rate, w4_version, filing_status, mi_exemptions, city_exemptions, "
                      "min_wage_class, cp_ot_agreed) VALUES (?, 'Dana', 'Kowalski', '123-45-6781', "
                      "'hourly', 32.0, '2020', 'single', 1, 1, 'regular', '2026-01-05')",
                      {co});
        dana = conn_.last_insert_rowid();
        conn_.commit();
        job = save_project(conn_, co, {{"name", "Main St Bridge"}, {"wage_det", "MI20260001"}});
        elec = save_class(conn_, job, "Electrician", "38.50", "21.15");
        lab = save_class(conn_, job, "Laborer", "24.10", "15.40");
        health = save_plan(conn_, co, "Health", "Health", "", true);
        pension = save_plan(conn_, co, "Pension", "Pension", "", true);
        set_credit(conn_, health, dana, "6.40");
        set_credit(conn_, pension, dana, "8.20");
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            const db::Row company = *db::get_company(conn_, co);
            const auto day = [](const char* d) { return dates::parse_date(d); };
            for (const char* d : {"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12"})
                save_hours(conn_, company, job, dana, elec, day(d), "8", "0");
            save_hours(conn_, company, job, dana, lab, day("2026-03-13"), "8", "0");
            save_hours(conn_, company, job, dana, lab, day("2026-03-14"), "0", "2");
            save_hours(conn_, company, job, dana, elec, day("2026-03-16"), "8", "0");
        });
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "pay_group_id) VALUES (?, '2026-03-08', '2026-03-14', '2026-03-20', 0)",
                      {co});
        const I run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                      "VALUES (?, ?, 42, 0)",
                      {run, dana});
        conn_.commit();
        engine::compute_run(conn_, run);
        engine::finalize_run(conn_, run);
    }
    WeekRecord the_week(const char* end) {
        return week(conn_, *db::get_company(conn_, co), *project(conn_, co, job),
                    std::string_view(end));
    }
};

TEST_F(PaidTerms, APaidWeekShowsWhatItsPaycheckPaidAfterARaiseAndNewCredits) {
    // the raise to 45.00 and a lower Health credit come after the paycheck
    conn_.execute("UPDATE employees SET hourly_rate = 45.0 WHERE id = ?", {dana});
    conn_.commit();
    set_credit(conn_, health, dana, "2.00");

    const WeekRecord paid = the_week("2026-03-14");
    ASSERT_EQ(paid.rows.size(), 2u);
    struct Want {
        const char* cls;
        double rate_st, rate_ot, cash_hr, fringe_credit, cash, gross;
    } want[] = {
        // 38.50 + 21.15 - 14.60 - 38.50 = 6.55 cash an hour; 32 x 14.60 = 467.20 credited,
        // 32 x 6.55 = 209.60 cash, 32 x 38.50 + 209.60 = 1,441.60 (not 45.00, 67.50 and 1.60)
        {"Electrician", 38.50, 57.75, 6.55, 467.20, 209.60, 1441.60},
        // her 32.00 is above the basic 24.10: 8 x 32.00 + 2 x 48.00 = 352.00; 10 x 14.60 =
        // 146.00 credited, and 24.10 + 15.40 - 14.60 - 32.00 is below 0: no cash
        {"Laborer", 32.00, 48.00, 0.0, 146.00, 0.00, 352.00},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].cls);
        const RowPay& p = paid.rows[i].pay;
        EXPECT_EQ(paid.rows[i].cls, want[i].cls);
        EXPECT_DOUBLE_EQ(p.rate_st, want[i].rate_st);
        EXPECT_DOUBLE_EQ(p.rate_ot, want[i].rate_ot);
        EXPECT_DOUBLE_EQ(p.cash_hr, want[i].cash_hr);
        EXPECT_DOUBLE_EQ(p.fringe_credit, want[i].fringe_credit);
        EXPECT_DOUBLE_EQ(p.cash, want[i].cash);
        EXPECT_DOUBLE_EQ(p.gross, want[i].gross);
        EXPECT_DOUBLE_EQ(paid.rows[i].credits.at(health), 6.40);
        EXPECT_DOUBLE_EQ(paid.rows[i].credits.at(pension), 8.20);
    }
    EXPECT_DOUBLE_EQ(paid.totals.gross, 1793.60);
    ASSERT_TRUE(paid.rows[0].all);
    // 42 x 32.00 + 2 x 16.00 + 208.00 prevailing wage pay + 209.60 cash
    EXPECT_DOUBLE_EQ(paid.rows[0].all->gross, 1793.60);
    // what the paycheck paid is what its own terms call for: nothing to fix
    EXPECT_TRUE(paid.problems.empty()) << paid.problems.front();

    // the week not paid yet is the worker of today: 45.00, credits 2.00 + 8.20 = 10.20;
    // 38.50 + 21.15 - 10.20 - 45.00 = 4.45 an hour, 8 x 4.45 = 35.60, 8 x 45.00 + 35.60
    const WeekRecord next = the_week("2026-03-21");
    ASSERT_EQ(next.rows.size(), 1u);
    const RowPay& p = next.rows[0].pay;
    EXPECT_DOUBLE_EQ(p.rate_st, 45.00);
    EXPECT_DOUBLE_EQ(p.rate_ot, 67.50);
    EXPECT_DOUBLE_EQ(p.cash_hr, 4.45);
    EXPECT_DOUBLE_EQ(p.fringe_credit, 81.60);
    EXPECT_DOUBLE_EQ(p.cash, 35.60);
    EXPECT_DOUBLE_EQ(p.gross, 395.60);
    EXPECT_DOUBLE_EQ(next.rows[0].credits.at(health), 2.00);
    EXPECT_EQ(next.notes, std::vector<std::string>{"Dana Kowalski: not paid yet."});
}

} // namespace
} // namespace tw::certpay
