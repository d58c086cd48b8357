// The year's sums and the leave tallies a payroll adds up from what is kept of the finished
// payrolls' lines are the very doubles a fresh read of every line gives, through a year that
// voids, deletes, corrects and changes lines where they stand, with pay before the program, a
// sister company of the EIN, a bonus and last year's payroll.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <iomanip>
#include <sstream>

#include "core/dates.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/ytd.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/rules/limits.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/delete_final.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/review.hpp"
#include "engine/run/void.hpp"
#include "payroll_fixture.hpp"
#include "store/commits.hpp"
#include "store/transaction.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class KeptSums : public PayrollDb {
protected:
    void SetUp() override {
        PayrollDb::SetUp();
        en::forget_kept_lines();
        acme = company({{"ein", "38-1234567"}});
        sister = company({{"name", "Acme Sister"}, {"ein", "38-1234567"}});
        lee = employee(acme, hourly("Ann", "Lee"));
        insert("deductions",
               {{"employee_id", lee}, {"name", "Roth"}, {"type", "roth_401k"}, {"percent", 3.0}});
        ng = employee(acme, salaried("Bo", "Ng"));
        insert(
            "deductions",
            {{"employee_id", ng}, {"name", "401(k)"}, {"type", "pretax_401k"}, {"percent", 5.0}});
        ortiz = employee(acme, hourly("Cy", "Ortiz"));
        // Pay before the program in the year, and a sick-time adjustment.
        insert("prior_wages", {{"company_id", acme},
                               {"employee_id", ortiz},
                               {"year", std::int64_t{2026}},
                               {"quarter", std::int64_t{1}},
                               {"through_date", "2026-01-03"},
                               {"gross", 1234.57},
                               {"fit_wages", 1234.57},
                               {"ss_wages", 1234.57},
                               {"fit", 100.1}});
        insert(
            "leave_adjustments",
            {{"employee_id", lee}, {"kind", "sick"}, {"adj_date", "2026-01-10"}, {"hours", 8.3}});
        sister_pat = employee(sister, hourly("Pat", "Kim"));
    }

    // A payroll of `company_id` for the fortnight ending `end`, paid `pay`, with `people`.
    std::int64_t fortnight(std::int64_t company_id, const char* start, const char* end,
                           const char* pay, const std::vector<std::int64_t>& people,
                           const Cols& more = {}) {
        Cols cols{{"period_start", start}, {"period_end", end}, {"pay_date", pay}};
        cols.insert(cols.end(), more.begin(), more.end());
        const std::int64_t run = payroll(company_id, cols);
        for (const std::int64_t e : people)
            input(run, e, {{"hours_wk2", 42.5}});
        return run;
    }
    std::int64_t finished(std::int64_t company_id, const char* start, const char* end,
                          const char* pay, const std::vector<std::int64_t>& people) {
        const std::int64_t run = fortnight(company_id, start, end, pay, people);
        en::finalize_run(conn_, run, true); // last year's is paid with this year's table
        return run;
    }

    // Every figure of a history line, each number's bits exactly.
    std::string bits(const en::HistoryLine& l) {
        std::ostringstream out;
        out << std::hexfloat << l.employee_id << " " << l.pay_date << " " << l.rn;
        for (const double v : {l.reg_hours, l.ot_hours, l.sick_hours, l.vac_hours, l.holiday_hours,
                               l.rate, l.tips_cash, l.tips_charged, l.gross, l.net, l.bonus,
                               l.reimburse, l.tb_out, l.tb_in, l.corr_pay, l.overpay_recovery})
            out << " " << v;
        out << " " << l.detail.dump();
        return out.str();
    }

    // What the readers add up from the kept lines, against a fresh read of every line: the same
    // doubles, bit for bit, and the same people and counts.
    void expect_as_read_afresh(const std::string& why) {
        SCOPED_TRACE(why);
        const std::int64_t draft =
            fortnight(acme, "2026-11-29", "2026-12-12", "2026-12-18", {lee, ng, ortiz});
        const std::string pay = "2026-12-18";
        const std::vector<std::vector<std::string>> lists{en::ytd_step_fields(),
                                                          tw::benefits::limit_ytd_columns()};
        const en::KeptRuns through = en::kept_runs(conn_, "", pay, true, draft);
        const auto kept = en::ytd_totals_for_run(conn_, draft, pay, draft, lists);
        const auto handed = en::ytd_totals_for_run(conn_, draft, pay, draft, lists, &through);
        const auto leave = en::both_leave_tallies_for_run(conn_, draft, pay, draft);
        const auto leave_handed =
            en::both_leave_tallies_for_run(conn_, draft, pay, draft, true, &through);
        const auto draft_row = en::get_run(conn_, draft);
        const std::vector<std::int64_t> people{lee, ng, ortiz, sister_pat};
        const auto history = en::review_history(conn_, *draft_row, people);
        // The tallies of people named (the draft page's), not those of a payroll.
        const auto leave_listed = en::both_leave_tallies_for(conn_, people, pay, draft);
        const auto caps = en::previous_caps_for_run(conn_, draft, pay);
        std::vector<en::YtdForRun> fresh;
        en::BothLeaveTallies fresh_leave, fresh_listed;
        en::PreviousCaps fresh_caps;
        std::map<std::int64_t, std::vector<en::HistoryLine>> fresh_history;
        {
            const en::testing::LinesReadAfresh afresh;
            fresh = en::ytd_totals_for_run(conn_, draft, pay, draft, lists);
            fresh_leave = en::both_leave_tallies_for_run(conn_, draft, pay, draft);
            fresh_listed = en::both_leave_tallies_for(conn_, people, pay, draft);
            fresh_caps = en::previous_caps_for_run(conn_, draft, pay);
            fresh_history = en::review_history(conn_, *draft_row, people);
        }
        EXPECT_EQ(caps.by_employee, fresh_caps.by_employee);
        EXPECT_EQ(caps.by_employee.size(), 3u); // each of the three paid before
        ASSERT_EQ(history.size(), fresh_history.size());
        for (const auto& [emp, lines] : fresh_history) {
            ASSERT_EQ(history.at(emp).size(), lines.size()) << emp;
            for (std::size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(bits(history.at(emp)[i]), bits(lines[i]));
        }
        for (const auto* got : {&kept, &handed}) {
            ASSERT_EQ(got->size(), fresh.size());
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                ASSERT_EQ((*got)[i].by_employee.size(), fresh[i].by_employee.size());
                for (const auto& [emp, want] : fresh[i].by_employee) {
                    const auto& have = (*got)[i].by_employee.at(emp);
                    EXPECT_EQ(have.n, want.n) << emp;
                    ASSERT_EQ(have.sums.size(), want.sums.size());
                    for (std::size_t f = 0; f < want.sums.size(); ++f) {
                        EXPECT_EQ(have.sums[f].first, want.sums[f].first);
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(have.sums[f].second),
                                  std::bit_cast<std::uint64_t>(want.sums[f].second))
                            << emp << " " << want.sums[f].first << " " << have.sums[f].second
                            << " against " << want.sums[f].second;
                    }
                }
            }
        }
        for (const auto& [got, want] :
             {std::pair{&leave, &fresh_leave}, std::pair{&leave_handed, &fresh_leave},
              std::pair{&leave_listed, &fresh_listed}})
            for (const auto& [mine, theirs] :
                 {std::pair{&got->sick, &want->sick}, std::pair{&got->vacation, &want->vacation}}) {
                ASSERT_EQ(mine->by_employee.size(), theirs->by_employee.size());
                for (const auto& [emp, years] : theirs->by_employee) {
                    const auto& have = mine->by_employee.at(emp);
                    ASSERT_EQ(have.size(), years.size()) << emp;
                    for (const auto& [year, t] : years) {
                        const auto& h = have.at(year);
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(h.accrued),
                                  std::bit_cast<std::uint64_t>(t.accrued))
                            << emp << " " << year;
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(h.used),
                                  std::bit_cast<std::uint64_t>(t.used))
                            << emp << " " << year;
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(h.adjustments),
                                  std::bit_cast<std::uint64_t>(t.adjustments))
                            << emp << " " << year;
                    }
                }
            }
        exec("DELETE FROM payroll_runs WHERE id=?", {draft});
    }

    std::int64_t acme = 0, sister = 0, lee = 0, ng = 0, ortiz = 0, sister_pat = 0;
};

TEST_F(KeptSums, TheYearsSumsTalliesAndHistoryAreThoseOfAFreshReadThroughTheYearsChanges) {
    const std::vector<std::int64_t> all{lee, ng, ortiz};
    finished(acme, "2025-11-30", "2025-12-13", "2025-12-19", all); // last year's
    // Eight fortnights paid from January 16, the sister company's first beside the first.
    std::vector<std::int64_t> runs;
    const tw::dates::Date first_start = tw::dates::parse_date("2025-12-28");
    for (int k = 0; k < 8; ++k) {
        const auto start = first_start + std::chrono::days(14 * k);
        const std::string from = tw::dates::iso(start),
                          to = tw::dates::iso(start + std::chrono::days(13)),
                          pay = tw::dates::iso(start + std::chrono::days(19));
        // Ortiz is paid every other time: his history reaches back past the newest payrolls.
        runs.push_back(finished(acme, from.c_str(), to.c_str(), pay.c_str(),
                                k % 2 ? std::vector<std::int64_t>{lee, ng} : all));
        if (k == 0)
            finished(sister, from.c_str(), to.c_str(), pay.c_str(), {sister_pat});
    }
    // Amounts whose double sum depends on the order they are added in: a bonus of each.
    for (const double amount : {0.1, 0.2, 0.3}) {
        const std::int64_t bonus = insert("payroll_runs", {{"company_id", acme},
                                                           {"period_start", "2026-02-08"},
                                                           {"period_end", "2026-02-21"},
                                                           {"pay_date", "2026-02-20"},
                                                           {"run_type", "bonus"},
                                                           {"status", "final"}});
        insert("pay_lines", {{"run_id", bonus},
                             {"employee_id", ng},
                             {"gross", amount},
                             {"fit_wages", amount},
                             {"ss_wages", amount},
                             {"sick_accrued", amount / 10},
                             {"ded_roth401k", amount}});
    }
    expect_as_read_afresh("a year of payrolls");

    en::void_run(conn_, runs[6]);
    expect_as_read_afresh("a payroll voided");

    const std::int64_t copy = en::correct_run(conn_, runs[5]);
    exec("UPDATE run_inputs SET hours_wk2 = 30 WHERE run_id = ?", {copy});
    en::compute_run(conn_, copy);
    conn_.commit();
    en::finalize_run(conn_, copy);
    expect_as_read_afresh("a payroll voided for correction and its copy finished");

    // A draft figured again, its lines changed where they stand, leaves what is kept of the
    // finished payrolls as it was: the count of lines changed stays.
    const std::int64_t draft = fortnight(acme, "2026-03-22", "2026-04-04", "2026-04-10", all);
    en::compute_run(conn_, draft);
    conn_.commit();
    const std::uint64_t changed = tw::db::pay_lines_changed();
    exec("UPDATE run_inputs SET hours_wk2 = 44 WHERE run_id = ?", {draft});
    en::compute_run(conn_, draft);
    conn_.commit();
    EXPECT_EQ(tw::db::pay_lines_changed(), changed) << "a draft's lines moved the count";
    expect_as_read_afresh("a draft figured again");
    // Read as finished inside a write that is then rolled back (a Finalize refused), figured
    // again with other hours, and finished: what was read then is nobody's.
    {
        tw::db::Transaction tx(conn_);
        tx.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {draft});
        const auto inside = en::kept_runs(conn_, "", "2026-12-31", true, -1);
        ASSERT_TRUE(inside.has_value());
        const auto ytd = en::ytd_totals_for_run(conn_, draft, "2026-12-31", -1,
                                                std::vector<std::string>{"gross"});
        EXPECT_TRUE(ytd.by_employee.contains(lee));
    }
    exec("UPDATE run_inputs SET hours_wk2 = 36 WHERE run_id = ?", {draft});
    en::compute_run(conn_, draft);
    conn_.commit();
    en::finalize_run(conn_, draft);
    expect_as_read_afresh("a payroll read as finished by a write rolled back, then finished");

    // A line changed where it stands (an old program's check figured again in place, say).
    exec("UPDATE pay_lines SET gross = gross + 0.07, sick_used = 1.25, reg_hours = 77 WHERE "
         "run_id = ? AND employee_id = ?",
         {runs[7], lee});
    expect_as_read_afresh("a line changed where it stands");

    const std::int64_t latest = finished(acme, "2026-04-19", "2026-05-02", "2026-05-08", all);
    expect_as_read_afresh("the latest finished");
    en::delete_final_run(conn_, latest, "entered twice", true);
    expect_as_read_afresh("the latest deleted");
    finished(acme, "2026-04-19", "2026-05-02", "2026-05-08", {lee, ng});
    expect_as_read_afresh("finished again in its place, with new lines under the same ids");

    // Two lines of one person in one payroll are added up by SQLite, as before.
    exec("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages) VALUES (?, ?, 0.3, 0.3)",
         {runs[7], lee});
    EXPECT_FALSE(en::kept_runs(conn_, "", "2026-12-31", true, -1).has_value());
    expect_as_read_afresh("two lines of one person");
}

// A line changed where it stands by another connection's write still open is read as committed
// meanwhile, and what is read then is never kept past that write's commit: Lee's 01-16 gross
// raised by 100.00 is in the next payroll's year to date once committed, as a fresh read has it.
TEST_F(KeptSums, WhatIsReadWhileALineChangeIsOpenIsNotKeptPastItsCommit) {
    const std::int64_t paid =
        finished(acme, "2025-12-28", "2026-01-10", "2026-01-16", {lee, ng, ortiz});
    const std::int64_t draft = fortnight(acme, "2026-01-11", "2026-01-24", "2026-01-30", {lee});
    const auto gross = [&] {
        const auto ytd = en::ytd_totals_for_run(conn_, draft, "2026-01-30", draft,
                                                std::vector<std::string>{"gross"});
        return ytd.by_employee.at(lee).sums.at(0).second;
    };
    const double before = gross();
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    other.execute("UPDATE pay_lines SET gross = gross + 100 WHERE run_id = ? AND employee_id = ?",
                  {paid, lee});
    EXPECT_DOUBLE_EQ(gross(), before) << "not committed: read as it stands";
    other.commit();
    EXPECT_DOUBLE_EQ(gross(), before + 100) << "what was read during the change was kept";
    double fresh = 0;
    {
        const en::testing::LinesReadAfresh afresh;
        fresh = gross();
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(gross()), std::bit_cast<std::uint64_t>(fresh));
}

} // namespace
