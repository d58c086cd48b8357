// Court orders over the checks of one pay period: a bonus, an off-cycle payroll or a second check
// paid in a period already paid shares that period's exempt amount, limits of disposable pay,
// minimum-wage floor and amounts per pay period with every other check of it, whatever period
// dates its payroll carries and in whichever order the checks are finished. Every amount is
// worked by hand in the comment beside it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "balances_db.hpp"
#include "core/money.hpp"
#include "engine/rules/garnish.hpp"

namespace gn = tw::garnish;
using json = nlohmann::ordered_json;

namespace {

// A payroll's dates and kind.
struct Dates {
    const char* start;
    const char* end;
    const char* pay;
    const char* type;
};

// Every two weeks, paid on Fridays: the regular payroll 12/21/2025-01/03/2026 is paid 01/09/2026,
// the next 01/04-01/17 on 01/23. The minimum-wage floor is 60 x 7.25 = 435.00 a period.
class GarnishPeriod : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1);
        conn_.execute("UPDATE companies SET pay_frequency = 'biweekly', payday_day = 4");
        employee(7, 1);
    }

    // A payroll of employee 7's company.
    I payroll(const Dates& d, const std::string& status) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (1, ?, ?, ?, ?, ?)",
                      {d.start, d.end, d.pay, status, d.type});
        return conn_.last_insert_rowid();
    }
    tw::db::Row run_row(I id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id});
    }
    I order(const std::string& kind, const std::string& cols, const std::string& vals) {
        conn_.execute("INSERT INTO garnishments (employee_id, kind, name" + cols +
                          ") VALUES (7, ?, ?" + vals + ")",
                      {kind, kind + " order"});
        return conn_.last_insert_rowid();
    }

    static gn::CheckFigures check(double gross, double taxes, bool bonus) {
        gn::CheckFigures c;
        c.freq = "biweekly";
        c.gross = gross;
        c.taxes = taxes;
        c.take_home = tw::money::r2(gross - taxes);
        if (bonus)
            c.skip_kinds = {"support"};
        return c;
    }
    // What the orders take of employee 7's check of `gross` and `taxes` on payroll `run`.
    gn::Result figure(I run, double gross, double taxes) {
        const tw::db::Row r = run_row(run);
        return gn::compute(conn_, company_row(1), employee_row(7), r, json(),
                           check(gross, taxes, r.text("run_type") == "bonus"));
    }
    // Payroll `run` finished with employee 7's check and what its orders took, as finishing
    // stores them.
    void finish(I run, double gross, double taxes, const gn::Result& taken) {
        json lines = json::array();
        for (const auto& l : taken.lines)
            lines.push_back(l.to_json());
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, total_taxes, net, "
                      "garnish, detail) VALUES (?, 7, ?, ?, ?, ?, ?)",
                      {run, gross, taxes, tw::money::r2(gross - taxes - taken.total), taken.total,
                       json{{"garnish", lines}}.dump()});
        gn::save_lines(conn_, conn_.last_insert_rowid(), lines);
        conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {run});
    }
};

const Dates REGULAR{"2025-12-21", "2026-01-03", "2026-01-09", "regular"};
const Dates NEXT_REGULAR{"2026-01-04", "2026-01-17", "2026-01-23", "regular"};
const Dates BONUS_ONE_DAY{"2026-01-09", "2026-01-09", "2026-01-09", "bonus"};
// New payroll's own proposal for a bonus, its pay date set to the regular payday
const Dates BONUS_PROPOSED{"2026-01-04", "2026-01-17", "2026-01-09", "bonus"};
const Dates OFF_CYCLE{"2025-12-28", "2026-01-03", "2026-01-09", "regular"};
const Dates OFF_CYCLE_LATER{"2025-12-28", "2026-01-03", "2026-01-14", "regular"};

TEST_F(GarnishPeriod, EveryCheckOfAPayPeriodSharesItsFigures) {
    struct Check {
        Dates dates;
        double gross, taxes;
    };
    struct Case {
        const char* what;
        const char* kind;
        const char* cols;
        const char* vals;
        std::vector<Check> finished; // figured and finished in this order
        Check figured;
        double expected; // what the order takes of the check figured
    };
    // A salaried 3,000.00 a fortnight: taxes 667.90, take-home 2,332.10. With a levy exempting
    // 619.23 the regular check's levy is 2,332.10 - 619.23 = 1,712.87, net 619.23.
    const Check salary{REGULAR, 3000.00, 667.90};
    // 10.00 x 50 h = 500.00, taxes 50.02: disposable pay 449.98
    const Check hours{REGULAR, 500.00, 50.02};
    const Case cases[] = {
        // bonus 1,000.00, taxes 339.00, take-home 661.00: the exempt amount was all left on the
        // regular check of the period, so the levy takes all of it and the net is 0.00
        {"levy, a bonus dated 01/09-01/09",
         "levy",
         ", levy_exempt",
         ", 619.23",
         {salary},
         {BONUS_ONE_DAY, 1000.00, 339.00},
         661.00},
        {"levy, a bonus of New payroll's dates 01/04-01/17 paid 01/09",
         "levy",
         ", levy_exempt",
         ", 619.23",
         {salary},
         {BONUS_PROPOSED, 1000.00, 339.00},
         661.00},
        // the bonus paid 01/09 is no check of the 01/23 period: 2,332.10 - 619.23 = 1,712.87
        {"levy, the next regular check after that bonus",
         "levy",
         ", levy_exempt",
         ", 619.23",
         {salary, {BONUS_PROPOSED, 1000.00, 339.00}},
         {NEXT_REGULAR, 3000.00, 667.90},
         1712.87},
        // an off-cycle 1,000.00, taxes 147.60: take-home 852.40, none of it exempt
        {"levy, an off-cycle payroll 12/28-01/03 inside the period",
         "levy",
         ", levy_exempt",
         ", 619.23",
         {salary},
         {OFF_CYCLE, 1000.00, 147.60},
         852.40},
        {"levy, an off-cycle payroll paid 01/14",
         "levy",
         ", levy_exempt",
         ", 619.23",
         {salary},
         {OFF_CYCLE_LATER, 1000.00, 147.60},
         852.40},
        // the bonus finished first left the exemption (661.00 - 619.23 = 41.77 levied): the
        // regular check's 2,332.10 all goes, 41.77 + 2,332.10 = 1,712.87 + 661.00 = 2,373.87
        {"levy, the bonus finished before the regular check",
         "levy",
         ", levy_exempt",
         ", 619.23",
         {{BONUS_ONE_DAY, 1000.00, 339.00}},
         salary,
         2332.10},
        // a bonus of 300.00, taxes 53.78 (246.22) beside the 449.98 check: the period's
        // disposable pay 696.20. The regular check took min(112.49, 449.98 - 435.00) = 14.98.
        // min(25% 174.05, 696.20 - 435.00 = 261.20) - 14.98 = 159.07
        {"creditor at the law's limit, a bonus dated 01/09-01/09",
         "creditor",
         "",
         "",
         {hours},
         {BONUS_ONE_DAY, 300.00, 53.78},
         159.07},
        // min(15% 104.43, 261.20) - 14.98 = 89.45
        {"AWG at 15%, a bonus dated 01/09-01/09",
         "student_loan",
         ", percent",
         ", 15",
         {hours},
         {BONUS_ONE_DAY, 300.00, 53.78},
         89.45},
        // the bonus alone is below the floor (246.22 < 435.00) and took nothing; the regular
        // check then takes the period's whole min(174.05, 261.20) = 174.05 = 14.98 + 159.07
        {"creditor at the limit, the bonus finished first",
         "creditor",
         "",
         "",
         {{BONUS_ONE_DAY, 300.00, 53.78}},
         hours,
         174.05},
        // 100.00 a pay period, all taken by the regular check: nothing of a 3,000.00 bonus
        {"creditor of 100.00 a period, a 3,000.00 bonus",
         "creditor",
         ", amount",
         ", 100",
         {salary},
         {BONUS_ONE_DAY, 3000.00, 1017.00},
         0.00},
        {"AWG of 100.00 a period, a 3,000.00 bonus",
         "student_loan",
         ", amount",
         ", 100",
         {salary},
         {BONUS_ONE_DAY, 3000.00, 1017.00},
         0.00},
        {"other order of 100.00 a period, a 3,000.00 bonus",
         "other",
         ", amount",
         ", 100",
         {salary},
         {BONUS_ONE_DAY, 3000.00, 1017.00},
         0.00},
        // 200.00 a pay period, taken by the regular check: not again (400.00 in the period)
        {"support of 200.00 a period, an off-cycle payroll of the period",
         "support",
         ", amount",
         ", 200",
         {salary},
         {OFF_CYCLE, 1000.00, 147.60},
         0.00},
        // the next period's check owes the order's amount again
        {"creditor of 100.00 a period, the next period's check",
         "creditor",
         ", amount",
         ", 100",
         {salary},
         {NEXT_REGULAR, 3000.00, 667.90},
         100.00},
        {"support of 200.00 a period, the next period's check",
         "support",
         ", amount",
         ", 200",
         {salary},
         {NEXT_REGULAR, 3000.00, 667.90},
         200.00},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM garnish_lines");
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        conn_.execute("DELETE FROM garnishments");
        const I id = order(c.kind, c.cols, c.vals);
        for (const auto& f : c.finished) {
            const I run = payroll(f.dates, "draft");
            finish(run, f.gross, f.taxes, figure(run, f.gross, f.taxes));
        }
        const I run = payroll(c.figured.dates, "draft");
        const gn::Result r = figure(run, c.figured.gross, c.figured.taxes);
        ASSERT_EQ(r.lines.size(), 1u) << c.what;
        EXPECT_EQ(r.lines[0].garnishment_id, id) << c.what;
        EXPECT_EQ(r.lines[0].amount, c.expected) << c.what << ": " << r.lines[0].note;
    }
}

// For every kind of order: a period paid in two checks of other dates withholds what one check
// paying the same would, finished in either order.
TEST_F(GarnishPeriod, EveryKindOfOrderWithholdsThePeriodsAmountOnce) {
    struct Check {
        Dates dates;
        double gross, taxes;
    };
    // one check of 1,800.00, taxes 300.00: take-home and disposable pay 1,500.00
    const Check whole{REGULAR, 1800.00, 300.00};
    // the same pay in two: 1,200.00 - 200.00 = 1,000.00 and 600.00 - 100.00 = 500.00
    const Check first{REGULAR, 1200.00, 200.00};
    const Check second{OFF_CYCLE_LATER, 600.00, 100.00};
    for (const auto& [kind, label] : gn::KINDS) {
        // a levy exempts 619.23; every other kind asks 100.00 a pay period
        const bool levy = kind == "levy";
        auto withheld = [&](const std::vector<Check>& checks) {
            conn_.execute("DELETE FROM garnish_lines");
            conn_.execute("DELETE FROM pay_lines");
            conn_.execute("DELETE FROM payroll_runs");
            conn_.execute("DELETE FROM garnishments");
            order(kind, levy ? ", levy_exempt" : ", amount", levy ? ", 619.23" : ", 100");
            double total = 0;
            for (const auto& c : checks) {
                const I run = payroll(c.dates, "draft");
                const gn::Result r = figure(run, c.gross, c.taxes);
                finish(run, c.gross, c.taxes, r);
                total = tw::money::r2(total + r.total);
            }
            return total;
        };
        // levy: 1,500.00 - 619.23 = 880.77; every other kind: its 100.00
        const double once = withheld({whole});
        EXPECT_EQ(once, levy ? 880.77 : 100.00) << label;
        EXPECT_EQ(withheld({first, second}), once) << label << ", the larger check first";
        EXPECT_EQ(withheld({second, first}), once) << label << ", the smaller check first";
    }
}

} // namespace
