// The returns' liabilities by pay date and month, their Additional Medicare wages, the FUTA wages
// of each quarter and the people past the social security base are added up from each finished
// payroll's kept sums, as are the tax payments' ledger of each payroll and the W-2's notes, kept
// across commits: after every change to the payrolls behind them (one
// voided, a line changed where it stands, a backup restored over the file) they must be what a
// fresh read of the lines gives, and what was worked by hand.
//
// The worked quarter: Park passes the social security base (184,500.00) and the Additional
// Medicare threshold (200,000.00) with the 250,000.00 bonus of 03-13, mid-quarter; Quinn's FUTA
// wages reach the 7,000.00 base on 04-03, in the second quarter.
//   FUTA wages Q1 = Novak 7,000 + Ortiz 7,000 + Park 7,000 + Quinn 6 x 1,020 = 27,120.00
//   FUTA wages Q2 = Quinn 880.00 (run 8, 04-03)
//   Line 5d Q1    = the bonus's 80,000 + run 7's 6,000                      = 86,000.00
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "core/rounding.hpp"
#include "engine/base/ytd.hpp"
#include "output/figures/record.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/941.hpp"
#include "output/reports/w2.hpp"
#include "output/taxpay/ledger.hpp"
#include "store/commits.hpp"
#include "store/row_numbers.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using rounding::r2;

class KeptQuarter : public testing::WorkedQuarter {
protected:
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.commit();
    }

    nlohmann::ordered_json form(int q) {
        return *form_941(conn_, *db::get_company(conn_, cid), 2026, q).form;
    }
    std::string notes(int q) {
        std::string all;
        for (const auto& n : form_941(conn_, *db::get_company(conn_, cid), 2026, q).notes)
            all += n + "\n";
        return all;
    }

    // The figures read afresh from every line, as one statement over the lines gives them.
    double fresh(const std::string& sum, const std::string& first, const std::string& last) {
        const auto row = conn_.query_one(
            "SELECT COALESCE(SUM(" + sum + "),0) AS v FROM " + engine::all_lines_sql() +
                " pl WHERE pl.company_id=? AND pl.status='final' AND pl.pay_date BETWEEN ? AND ?",
            {cid, first, last});
        return row ? row->real("v") : 0.0;
    }
    std::map<std::string, double> fresh_days(const std::string& first, const std::string& last) {
        std::map<std::string, double> out;
        for (const auto& row : conn_.query(
                 fmt::format("SELECT pl.pay_date AS d, SUM({}) AS v FROM {} pl WHERE "
                             "pl.company_id=? AND pl.status='final' AND pl.pay_date BETWEEN ? "
                             "AND ? GROUP BY pl.pay_date",
                             LIAB_941, engine::all_lines_sql()),
                 {cid, first, last}))
            out[db::column_text(row, "d")] = r2(row.real("v"));
        return out;
    }

    // The kept figures of the first two quarters against the fresh ones.
    void same_as_fresh() {
        for (int q = 1; q <= 2; ++q) {
            SCOPED_TRACE(fmt::format("quarter {}", q));
            const auto [first, last] = quarter_range(2026, q);
            const auto f = form(q);
            for (int i = 0; i < 3; ++i) {
                const auto [s, e] = month_range(2026, 3 * q - 2 + i);
                EXPECT_DOUBLE_EQ(f["months"][i].get<double>(), r2(fresh(LIAB_941, s, e)));
            }
            const auto days = fresh_days(first, last);
            ASSERT_EQ(f["daily"].size(), days.size());
            std::size_t k = 0;
            for (const auto& [d, v] : days) {
                EXPECT_EQ(f["daily"][k][1].get<int>(), std::stoi(d.substr(8, 2))) << d;
                EXPECT_DOUBLE_EQ(f["daily"][k][2].get<double>(), v) << d;
                ++k;
            }
            EXPECT_DOUBLE_EQ(
                f["l5d1"].get<double>(),
                r2(fresh("CASE WHEN pl.addl_med_wages > 0 OR pl.addl_medicare = 0 THEN "
                         "pl.addl_med_wages ELSE pl.addl_medicare / 0.009 END",
                         first, last)));
            double kept_futa = 0;
            for (const auto& d : sums_by_pay_date(conn_, Scope{cid}, first, last, {"futa_wages"}))
                kept_futa += d.sums.sums.front();
            EXPECT_DOUBLE_EQ(r2(kept_futa), r2(fresh("pl.futa_wages", first, last)));
        }
    }

    // Each finished payroll's sums in the tax payments' ledger against its lines read afresh.
    void ledger_as_fresh() {
        const auto ledger = taxpay::ledger(conn_, {cid});
        ASSERT_FALSE(ledger.runs.empty());
        for (const auto& p : ledger.runs) {
            SCOPED_TRACE(fmt::format("payroll {}", p.id));
            const auto row = conn_.query_one(
                "SELECT COALESCE(SUM(futa_wages),0) AS fw, COALESCE(SUM(suta_wages),0) AS sw, "
                "COALESCE(SUM(ss + er_ss),0) AS ss FROM pay_lines WHERE run_id=?",
                {p.id});
            EXPECT_DOUBLE_EQ(p.tax->futa_wages, row->real("fw"));
            EXPECT_DOUBLE_EQ(p.tax->suta_wages, row->real("sw"));
            EXPECT_DOUBLE_EQ(p.tax->ss, row->real("ss"));
        }
    }
    double ledger_futa_wages(std::int64_t run) {
        for (const auto& p : taxpay::ledger(conn_, {cid}).runs)
            if (p.id == run)
                return p.tax->futa_wages;
        ADD_FAILURE() << "payroll " << run << " is not in the ledger";
        return -1;
    }
    // The W-2 notes (Park's W-2), one text: the W-3's box 12 among them.
    std::string w2_notes() {
        std::string all;
        for (const auto& n : w2_single(conn_, *db::get_company(conn_, cid), 2026, emp[2]).notes)
            all += n + "\n";
        return all;
    }

    double futa_wages(int q) {
        const auto [first, last] = quarter_range(2026, q);
        double v = 0;
        for (const auto& d : sums_by_pay_date(conn_, Scope{cid}, first, last, {"futa_wages"}))
            v += d.sums.sums.front();
        return r2(v);
    }
};

TEST_F(KeptQuarter, KeptFiguresFollowEveryChangeToThePayrollsBehindThem) {
    const std::string backup = db_path_ + ".before";
    conn_.close();
    std::filesystem::copy_file(db_path_, backup);
    conn_ = db::connect(db_path_, testing::TEST_DB_KEY);

    // As worked: the sums are kept from here on.
    same_as_fresh();
    ledger_as_fresh();
    EXPECT_NE(w2_notes().find("(D 700.00)"), std::string::npos) << w2_notes();
    EXPECT_DOUBLE_EQ(futa_wages(1), 27120.00);
    EXPECT_DOUBLE_EQ(futa_wages(2), 880.00);
    EXPECT_DOUBLE_EQ(form(1)["l5d1"].get<double>(), 86000.00);
    EXPECT_EQ(notes(1).find("pass the wage base"), std::string::npos) << "Park is at the base";

    // Run 7 (03-20) voided: Quinn's 1,020.00 of FUTA wages and Park's 6,000.00 above the
    // Additional Medicare threshold go.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {runs[6]});
    conn_.commit();
    same_as_fresh();
    ledger_as_fresh();
    EXPECT_NE(w2_notes().find("(D 600.00)"), std::string::npos) << w2_notes();
    EXPECT_DOUBLE_EQ(futa_wages(1), 26100.00);
    EXPECT_DOUBLE_EQ(form(1)["l5d1"].get<double>(), 80000.00);

    // The bonus line changed where it stands: Park's social security wages of the year come to
    // 5 x 6,000 + 154,600 = 184,600.00, past the base; Quinn's line of 04-03 counts 800.00 of
    // FUTA wages; and Novak's 401(k) of run 5 is 150.00: the W-3's code D, 5 x 100 + 150 = 650.00.
    conn_.execute("UPDATE pay_lines SET ss_wages=154600 WHERE run_id=?", {runs[5]});
    conn_.execute("UPDATE pay_lines SET ded_401k=150 WHERE run_id=? AND employee_id=?",
                  {runs[4], emp[0]});
    conn_.execute("UPDATE pay_lines SET futa_wages=800 WHERE run_id=? AND employee_id=?",
                  {runs[7], emp[3]});
    conn_.commit();
    same_as_fresh();
    ledger_as_fresh();
    EXPECT_DOUBLE_EQ(futa_wages(2), 800.00);
    EXPECT_DOUBLE_EQ(ledger_futa_wages(runs[7]), 800.00) << "the ledger kept the line as it was";
    EXPECT_NE(notes(1).find("Social security wages of Park, Cara for 2026 pass the wage base"),
              std::string::npos)
        << notes(1);
    EXPECT_NE(w2_notes().find("(D 650.00)"), std::string::npos)
        << "the W-2 notes kept the line as it was: " << w2_notes();

    // The backup of before restored over the file, page for page: every figure is as worked.
    conn_.close();
    std::filesystem::copy_file(db_path_ + ".before", db_path_,
                               std::filesystem::copy_options::overwrite_existing);
    db::note_pages_replaced();
    conn_ = db::connect(db_path_, testing::TEST_DB_KEY);
    same_as_fresh();
    ledger_as_fresh();
    EXPECT_DOUBLE_EQ(futa_wages(1), 27120.00);
    EXPECT_DOUBLE_EQ(futa_wages(2), 880.00);
    EXPECT_DOUBLE_EQ(ledger_futa_wages(runs[7]), 880.00);
    EXPECT_DOUBLE_EQ(form(1)["l5d1"].get<double>(), 86000.00);
    EXPECT_EQ(notes(1).find("pass the wage base"), std::string::npos);
    EXPECT_NE(w2_notes().find("(D 700.00)"), std::string::npos) << w2_notes();
}

// A line changed where it stands by a write still open is read as committed meanwhile, and what is
// read then is never kept past that write's commit: Quinn's line of 04-03 changed from 880.00 of
// FUTA wages to 800.00 by another connection, the quarter read between its change and its commit,
// then again after it.
TEST_F(KeptQuarter, WhatIsReadWhileALineChangeIsOpenIsNotKeptPastItsCommit) {
    const auto run_futa = [&] {
        return finished_run_sums(conn_, runs[7], 0, std::numeric_limits<std::int64_t>::max(),
                                 {"futa_wages"})
            ->sums.at("futa_wages");
    };
    EXPECT_DOUBLE_EQ(futa_wages(2), 880.00);
    EXPECT_DOUBLE_EQ(run_futa(), 880.00);
    EXPECT_DOUBLE_EQ(ledger_futa_wages(runs[7]), 880.00);
    auto other = db::connect(db_path_, testing::TEST_DB_KEY);
    other.execute("UPDATE pay_lines SET futa_wages=800 WHERE run_id=? AND employee_id=?",
                  {runs[7], emp[3]});
    // The change is not committed: every reader reads the line as it was.
    EXPECT_DOUBLE_EQ(futa_wages(2), 880.00);
    EXPECT_DOUBLE_EQ(run_futa(), 880.00);
    EXPECT_DOUBLE_EQ(ledger_futa_wages(runs[7]), 880.00);
    other.commit();
    EXPECT_DOUBLE_EQ(futa_wages(2), 800.00) << "the quarter read during the change was kept";
    EXPECT_DOUBLE_EQ(run_futa(), 800.00) << "the payroll's sums read during the change were kept";
    EXPECT_DOUBLE_EQ(ledger_futa_wages(runs[7]), 800.00) << "the ledger read then was kept";
    same_as_fresh();

    // One rolled back leaves the line as committed, and what is kept follows again.
    other.execute("UPDATE pay_lines SET futa_wages=700 WHERE run_id=? AND employee_id=?",
                  {runs[7], emp[3]});
    EXPECT_DOUBLE_EQ(futa_wages(2), 800.00);
    other.rollback();
    EXPECT_DOUBLE_EQ(futa_wages(2), 800.00);
    EXPECT_EQ(db::pay_lines_settled(), db::pay_lines_changed());
}

// A line that stores the Additional Medicare tax but not its wages counts the tax over the rate,
// from the kept sums as from the lines: 54.00 / 0.009 = 6,000.00 in place of run 7's wages.
TEST_F(KeptQuarter, TaxStoredWithoutItsWagesCountsTheTaxOverTheRate) {
    EXPECT_DOUBLE_EQ(form(1)["l5d1"].get<double>(), 86000.00);
    conn_.execute("UPDATE pay_lines SET addl_med_wages=0 WHERE run_id=? AND employee_id=?",
                  {runs[6], emp[2]});
    conn_.commit();
    same_as_fresh();
    EXPECT_DOUBLE_EQ(form(1)["l5d1"].get<double>(), 86000.00);
    conn_.execute("UPDATE pay_lines SET addl_medicare=27 WHERE run_id=? AND employee_id=?",
                  {runs[6], emp[2]});
    conn_.commit();
    same_as_fresh();
    EXPECT_DOUBLE_EQ(form(1)["l5d1"].get<double>(), 83000.00) << "80,000 + 27.00 / 0.009";
}

} // namespace
} // namespace tw::reports
