// Pay before this program figured again for a whole company (a UIA rate or the 501(c)(3) box
// changed): it takes what the finished paychecks left of each base, and waits for a payroll of
// the year that is being finalized.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "engine/prior/prior.hpp"
#include "finished_runs_fixture.hpp"
#include "store/transaction.hpp"

namespace prior = tw::prior;

namespace {

class RefigureCompany : public finished_runs::FinishedRunsDb {
protected:
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company();
        ann = employee(co, "Ann", "Baker");
        bo = employee(co, "Bo", "Cruz");
        exec("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)", {co});
        // 10,000 of Q1 pay before this program, its FUTA and UIA as a stale refiguring left them.
        exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
             "gross, ss_wages, med_wages, futa_subject, suta_subject, futa_wages, suta_wages, "
             "futa, suta) VALUES (?, ?, 2026, 1, '2026-03-31', 10000, 10000, 10000, 10000, "
             "10000, 7000, 9000, 42, 243)",
             {co, ann});
    }
    tw::db::Row company_row() { return *tw::db::get_company(conn_, co); }
    // A payroll of this program paying `emp` on 2026-05-15, with the capped wages its line took.
    std::int64_t paying(std::int64_t emp, const std::string& status) {
        const auto r = run(co, "2026-05-01", "2026-05-14", "2026-05-15", status);
        exec("INSERT INTO pay_lines (run_id, employee_id, gross, ss_wages, futa_wages, "
             "suta_wages) VALUES (?, ?, 6000, 6000, 5000, 6000)",
             {r, emp});
        return r;
    }
    std::string row_figures() {
        const auto r = conn_.query_one(
            "SELECT futa_wages, suta_wages, futa, suta FROM prior_wages WHERE employee_id=?",
            {ann});
        return r->text("futa_wages") + " " + r->text("suta_wages") + " " + r->text("futa") + " " +
               r->text("suta");
    }
    void refigure() {
        tw::db::Transaction tx(conn_);
        prior::refigure_company(conn_, company_row());
        tx.commit();
    }

    std::int64_t co = 0, ann = 0, bo = 0;
};

TEST_F(RefigureCompany, RefusesWhileAPayrollPayingSomeoneOfTheYearIsBeingFinalized) {
    const auto paid = paying(ann, "finalizing");
    const std::string before = row_figures();
    try {
        refigure();
        ADD_FAILURE() << "refigured while the payroll was being finalized";
    } catch (const prior::YearBeingFinalized& e) {
        EXPECT_EQ(e.year, 2026);
        EXPECT_STREQ(e.what(), "A payroll of 2026 is being finalized. Change the setting again "
                               "once it is finished.");
    }
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(row_figures(), before);

    // A payroll being finalized for someone else, or for another year, holds nothing up.
    exec("UPDATE pay_lines SET employee_id=? WHERE run_id=?", {bo, paid});
    EXPECT_NO_THROW(refigure());
    exec("UPDATE pay_lines SET employee_id=? WHERE run_id=?", {ann, paid});
    exec("UPDATE payroll_runs SET pay_date='2025-12-31' WHERE id=?", {paid});
    EXPECT_NO_THROW(refigure());
    // Nothing final took any of the bases: the row has all of its 10,000 under both.
    EXPECT_EQ(row_figures(), "7000.0 9000.0 42.0 243.0");
}

// Finalize's last step on another connection holds the write lock while the refiguring asks for
// it: the refiguring goes on only after the commit, sees the payroll final and leaves the
// paycheck what it took: FUTA 7,000 - 5,000 at 0.6% is 12.00, UIA 9,000 - 6,000 at 2.7% 81.00.
TEST_F(RefigureCompany, WaitsForFinalizesLastStepThenLeavesThePaycheckItsShare) {
    const auto paid = paying(ann, "finalizing");
    while_finalize_commits(paid, [&] { EXPECT_NO_THROW(refigure()); });
    EXPECT_EQ(row_figures(), "2000.0 3000.0 12.0 81.0");
}

} // namespace
