// Old-program checks of one quarter beside pay before this program of another count once in the
// year's totals, in the wage bases the recap caps, and in the next payroll this program figures:
// after the upload, after the same upload saved again, and after one of its payrolls is removed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "engine/base/ytd.hpp"
#include "engine/prior/imported_plan.hpp"
#include "engine/prior/prior.hpp"
#include "engine/run/compute.hpp"
#include "payroll_fixture.hpp"

namespace im = tw::imported;
namespace prior = tw::prior;
using namespace payroll_test;

namespace {

// 2026, the shipped table: social security 184,500 at 6.2%, FUTA 7,000 at 0.6%, the qualified
// UIA base 9,000 at the new employer's 2.7%.
class OldChecksCountOnce : public PayrollDb {
protected:
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        ann = employee(co, with(salaried("Ann", "Baker"), {{"salary_per_period", 10000.0}}));
        bo = employee(co, hourly("Bo", "Cruz"));
        // Pay before this program: a first quarter the upload replaces, and a second it keeps.
        before(ann, 1, "2026-03-31", 30000);
        before(ann, 2, "2026-06-30", 100000);
        before(bo, 1, "2026-03-31", 2000);
        before(bo, 2, "2026-06-30", 2500);
        draft = payroll(co, {{"period_start", "2026-07-05"},
                             {"period_end", "2026-07-18"},
                             {"pay_date", "2026-07-24"}});
        input(draft, ann);
        input(draft, bo);
    }
    tw::db::Row company_row() { return *tw::db::get_company(conn_, co); }
    // A quarter of pay before this program with 6.2% and 1.45% withheld.
    void before(std::int64_t emp, int q, const std::string& through, double gross) {
        prior::Period p;
        p.amounts = {{"gross", gross},
                     {"ss", tw::money::r2(gross * 0.062)},
                     {"medicare", tw::money::r2(gross * 0.0145)}};
        p.through_date = through;
        prior::save(conn_, company_row(), emp, 2026, q, p);
    }
    static im::PlannedCheck chk(const std::string& date, int line, double gross) {
        const auto lv = im::line_values({{"gross", gross},
                                         {"ss", tw::money::r2(gross * 0.062)},
                                         {"medicare", tw::money::r2(gross * 0.0145)}},
                                        {});
        return {date, line, "", "", lv.values, lv.deductions, "", ""};
    }
    // The upload: two first-quarter checks for each, over the pay before this program.
    void upload() {
        const std::vector<im::PlanPerson> people = {
            {ann,
             "Ann Baker",
             {{2026, 1, false, true, {chk("2026-01-09", 2, 40000), chk("2026-02-06", 4, 40000)}}},
             {}},
            {bo,
             "Bo Cruz",
             {{2026, 1, false, true, {chk("2026-01-09", 3, 1500), chk("2026-02-06", 5, 1500)}}},
             {}},
        };
        im::save_plan(conn_, company_row(), people, "replace", "old-checks.csv",
                      tw::dates::parse_date("2026-07-01"));
    }
    // "gross ss_wages ss futa_wages suta_wages" of the year through the draft's pay date.
    std::string year_to_date(std::int64_t emp) {
        const auto t =
            tw::engine::ytd_totals(conn_, emp, "2026-07-24", std::nullopt,
                                   {"gross", "ss_wages", "ss", "futa_wages", "suta_wages"});
        std::string out;
        for (const char* f : {"gross", "ss_wages", "ss", "futa_wages", "suta_wages"})
            out += (out.empty() ? "" : " ") + tw::money::format_cents(t.get(f));
        return out;
    }
    // "gross ss_wages ss futa_wages futa suta_wages suta" of the employee's draft line.
    std::string next_paycheck(std::int64_t emp) {
        tw::engine::compute_run(conn_, draft);
        const auto l = conn_.query_one("SELECT * FROM pay_lines WHERE run_id = ? AND "
                                       "employee_id = ?",
                                       {draft, emp});
        std::string out;
        for (const char* f :
             {"gross", "ss_wages", "ss", "futa_wages", "futa", "suta_wages", "suta"})
            out += (out.empty() ? "" : " ") + tw::money::format_cents(l->real(f));
        return out;
    }
    // The employee's year as the recap left it, in pay-date order: "date ss futa uia" of each
    // old check and pay-before row.
    std::vector<std::string> recap(std::int64_t emp) {
        std::vector<std::string> out;
        for (const auto& r :
             conn_.query("SELECT r.pay_date AS d, pl.ss_wages, pl.futa_wages, pl.suta_wages FROM "
                         "pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id WHERE "
                         "pl.employee_id = ? AND r.run_type = 'imported' UNION ALL SELECT "
                         "through_date, ss_wages, futa_wages, suta_wages FROM prior_wages WHERE "
                         "employee_id = ? ORDER BY 1",
                         {emp, emp}))
            out.push_back(r.text("d") + " " + tw::money::format_cents(r.real("ss_wages")) + " " +
                          tw::money::format_cents(r.real("futa_wages")) + " " +
                          tw::money::format_cents(r.real("suta_wages")));
        return out;
    }

    std::int64_t co = 0, ann = 0, bo = 0, draft = 0;
};

} // namespace

TEST_F(OldChecksCountOnce, InTheYearTheRecapAndTheNextPaycheck) {
    struct Want {
        std::string ytd_ann, ytd_bo, next_ann, next_bo;
        std::vector<std::string> recap_ann, recap_bo;
    };
    // The first quarter's 30,000 and 2,000 of pay before gave way to the checks: 80,000 +
    // 100,000 for Ann and 3,000 + 2,500 for Bo.
    const Want uploaded = {
        // 2 x 2,480 + 6,200 of social security; FUTA and UIA full at 7,000 and 9,000
        "180000.00 180000.00 11160.00 7000.00 9000.00",
        "5500.00 5500.00 341.00 5500.00 5500.00",
        // 184,500 - 180,000 = 4,500 of room: 279.00; nothing of FUTA or UIA left
        "10000.00 4500.00 279.00 0.00 0.00 0.00 0.00",
        // 80 hours at 20.00; 1,500 of FUTA room: 9.00; 3,500 of UIA room, all 1,600: 43.20
        "1600.00 1600.00 99.20 1500.00 9.00 1600.00 43.20",
        // the second quarter's pay before is kept by month, spread by paid days
        {"2026-01-09 40000.00 7000.00 9000.00", "2026-02-06 40000.00 0.00 0.00",
         "2026-04-30 32967.03 0.00 0.00", "2026-05-31 34065.93 0.00 0.00",
         "2026-06-30 32967.04 0.00 0.00"},
        {"2026-01-09 1500.00 1500.00 1500.00", "2026-02-06 1500.00 1500.00 1500.00",
         "2026-04-30 824.18 824.18 824.18", "2026-05-31 851.65 851.65 851.65",
         "2026-06-30 824.17 824.17 824.17"},
    };
    auto expect = [&](const char* when, const Want& w) {
        SCOPED_TRACE(when);
        EXPECT_EQ(year_to_date(ann), w.ytd_ann);
        EXPECT_EQ(year_to_date(bo), w.ytd_bo);
        EXPECT_EQ(recap(ann), w.recap_ann);
        EXPECT_EQ(recap(bo), w.recap_bo);
        EXPECT_EQ(next_paycheck(ann), w.next_ann);
        EXPECT_EQ(next_paycheck(bo), w.next_bo);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM prior_wages WHERE quarter = 1"), 0);
    };
    upload();
    expect("uploaded", uploaded);
    upload();
    expect("the same upload saved again", uploaded);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE run_type = 'imported'"), 2);

    // The payroll of January 9 removed: its checks count nowhere any more, and the rest of the
    // year gets their room back.
    const auto january = count("SELECT id AS n FROM payroll_runs WHERE pay_date = '2026-01-09'");
    im::remove_run(conn_, co, january);
    expect("one payroll removed",
           {
               "140000.00 140000.00 8680.00 7000.00 9000.00",
               "4000.00 4000.00 248.00 4000.00 4000.00",
               // 44,500 of room: the whole 10,000 at 6.2%
               "10000.00 10000.00 620.00 0.00 0.00 0.00 0.00",
               // 3,000 of FUTA room: 1,600 at 0.6% is 9.60
               "1600.00 1600.00 99.20 1600.00 9.60 1600.00 43.20",
               {"2026-02-06 40000.00 7000.00 9000.00", "2026-04-30 32967.03 0.00 0.00",
                "2026-05-31 34065.93 0.00 0.00", "2026-06-30 32967.04 0.00 0.00"},
               {"2026-02-06 1500.00 1500.00 1500.00", "2026-04-30 824.18 824.18 824.18",
                "2026-05-31 851.65 851.65 851.65", "2026-06-30 824.17 824.17 824.17"},
           });
}
