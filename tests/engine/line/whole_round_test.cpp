// Whole lines through every step of a round: each figure of the record is the one its step
// made, handed on from step to step (gross to deductions, taxable wages, taxes, net pay and
// the leave balances), and the corrections waiting for the employee reach the line through
// the real rounds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/line/line.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// The sums the record must agree with, whatever the line.
void expect_line_adds_up(const en::PayLine& l) {
    EXPECT_DOUBLE_EQ(l.total_taxes, tw::rounding::r2(l.fit + l.ss + l.medicare + l.addl_medicare +
                                                     l.mi_tax + l.city_tax));
    EXPECT_DOUBLE_EQ(l.net,
                     tw::rounding::r2(l.gross - l.tips_cash - l.total_taxes - l.total_deductions));
    EXPECT_DOUBLE_EQ(l.check_amount, tw::rounding::r2(l.net - l.dd_amount));
}

TEST(LineWholeRound, HourlyTwoWeeksWithOvertime) {
    LineInputs in;
    in.inp = row(R"({"hours_wk1": 45, "hours_wk2": 40, "sick_hours": 0, "holiday_hours": 0})");
    const en::LineResult r = en::compute_line(in.args());
    const en::PayLine& l = r.line;
    struct Figure {
        const char* name;
        double value;
    };
    // 80 h at 20.00, 5 h at 30.00; the 2026 table: 12% bracket above 19,900 a year after the
    // 8,600 standard amount, 6.2%, 1.45%, Michigan 4.25% with no exemptions, FUTA 0.6%, new
    // employer unemployment 2.7%, sick time one hour per 30 worked.
    const Figure figures[] = {
        {"rate", 20.0},           {"reg_hours", 80.0},       {"ot_hours", 5.0},
        {"reg_pay", 1600.0},      {"ot_pay", 150.0},         {"ot_premium", 50.0},
        {"gross", 1750.0},        {"fit_wages", 1750.0},     {"ss_wages", 1750.0},
        {"med_wages", 1750.0},    {"state_wages", 1750.0},   {"futa_wages", 1750.0},
        {"suta_wages", 1750.0},   {"fit", 126.15},           {"ss", 108.5},
        {"medicare", 25.38},      {"mi_tax", 74.38},         {"total_taxes", 334.41},
        {"net", 1415.59},         {"er_ss", 108.5},          {"er_medicare", 25.38},
        {"futa", 10.5},           {"suta", 47.25},           {"sick_accrued", 2.83333333},
        {"sick_balance", 2.8333}, {"check_amount", 1415.59},
    };
    for (const auto& f : figures)
        EXPECT_DOUBLE_EQ(*en::figure(l, f.name), f.value) << f.name;
    expect_line_adds_up(l);
    EXPECT_EQ(r.detail["week_hours"], json::parse("[45.0, 40.0]"));
    EXPECT_EQ(r.detail["extra_withholding"]["gross"], 1750.0);
    EXPECT_EQ(r.detail["fit_worksheet"]["total_withheld"], 126.15);
    EXPECT_FALSE(r.detail.contains("corrections"));
}

// Correction pay, leave moved by corrections and a repayment, through the real rounds: the
// percentage deduction stays on the gross before the repayment, the taxable wages and taxes
// follow the repayment, and the balances lose the hours moved.
TEST(LineWholeRound, CorrectionsAndARepaymentReachEveryFigure) {
    LineInputs in; // 78.5 h at 20.00
    in.deductions = {row(R"({"id": 1, "name": "401k", "type": "pretax_401k", "percent": 10})")};
    en::PendingCorrections corr;
    corr.items =
        json::array({json{{"kind", "correction"}, {"ref", "check #1"}, {"amount", 100.0}}});
    corr.pay = 100.0;
    corr.ot_premium = 10.0;
    corr.sick = 2.0;
    corr.vac = 3.0;
    corr.overpayments = {one_overpayment(5, 0.0)};
    std::vector<double> gross_seen; // gross of the line each plan was sized on
    en::LineHooks hooks;
    hooks.pending = [&](const en::LineArgs&) {
        return std::optional<en::PendingCorrections>(corr);
    };
    hooks.plan_recovery = [&](const en::LineArgs&, const en::LineResult& line,
                              en::PendingCorrections&) {
        gross_seen.push_back(line.line.gross);
        return std::vector<en::RecoveryEntry>{{5, "check #0", 25.0, 75.0, "pct", 4.0}};
    };
    const en::LineResult r = en::compute_line(in.args(), hooks);
    const en::PayLine& l = r.line;
    ASSERT_EQ(gross_seen, std::vector<double>{1670.0}); // sized once, without the repayment
    EXPECT_DOUBLE_EQ(l.reg_pay, 1570.0);
    EXPECT_DOUBLE_EQ(l.corr_pay, 100.0);
    EXPECT_DOUBLE_EQ(l.overpay_recovery, 25.0);
    EXPECT_DOUBLE_EQ(l.gross, 1645.0);
    EXPECT_DOUBLE_EQ(l.corr_ot_premium, 6.0);
    EXPECT_DOUBLE_EQ(l.ded_401k, 167.0); // 10% of 1,670.00, the gross before the repayment
    EXPECT_DOUBLE_EQ(l.fit_wages, 1478.0);
    EXPECT_DOUBLE_EQ(l.state_wages, 1478.0);
    EXPECT_DOUBLE_EQ(l.med_wages, 1645.0);
    EXPECT_DOUBLE_EQ(l.ss, 101.99);
    EXPECT_DOUBLE_EQ(l.mi_tax, 62.82);
    EXPECT_DOUBLE_EQ(l.total_deductions, 167.0);
    expect_line_adds_up(l);
    EXPECT_DOUBLE_EQ(l.sick_accrued, 2.61666667); // 78.5 / 30 kept to eight places
    EXPECT_DOUBLE_EQ(l.sick_balance, 0.6167);
    EXPECT_DOUBLE_EQ(l.vac_balance, -3.0);
    EXPECT_EQ(r.detail["corr_sick"], 2.0);
    EXPECT_EQ(r.detail["corr_vac"], 3.0);
    EXPECT_EQ(r.detail["extra_withholding"]["gross"], 1645.0);
    ASSERT_EQ(r.detail["corrections"].size(), 2u);
    EXPECT_EQ(r.detail["corrections"][1]["amount"], -25.0);

    // the calculator's line carries none of it
    const en::LineResult what_if = en::compute_line(in.args(true), hooks);
    EXPECT_DOUBLE_EQ(what_if.line.gross, 1570.0);
    EXPECT_DOUBLE_EQ(what_if.line.corr_pay, 0.0);
    EXPECT_DOUBLE_EQ(what_if.line.overpay_recovery, 0.0);
    EXPECT_DOUBLE_EQ(what_if.line.sick_balance, 2.6167); // 2.61666667 at a balance's four places
    EXPECT_FALSE(what_if.detail.contains("corrections"));
    EXPECT_FALSE(what_if.detail.contains("corr_sick"));
}

// A salaried non-exempt line with city tax and every kind of extra withholding: the regular
// rate of the salary is the line's rate, and the extras ride on the taxes they belong to.
TEST(LineWholeRound, SalariedNonExemptWithCityTaxAndExtraWithholding) {
    LineInputs in;
    in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 6,
                         "feature_city_tax": 1})");
    in.emp = row(R"({"id": 7, "company_id": 1, "first_name": "Ann", "last_name": "Lee",
                     "pay_type": "salary_nonexempt", "salary_per_period": 1600,
                     "salary_hours_week": 40, "hourly_rate": 9, "city_name": "Detroit",
                     "city_resident": 1, "fit_extra_pct": 2, "mi_additional": 5, "step4c": 10})");
    in.inp = row(R"({"hours_wk1": 44, "hours_wk2": 40, "holiday_hours": 8, "sick_hours": 0})");
    in.run = row(R"({"id": 12, "company_id": 1, "pay_date": "2026-03-06",
                     "period_start": "2026-02-15", "period_end": "2026-02-28",
                     "run_type": "regular"})");
    const en::LineResult r = en::compute_line(in.args());
    const en::PayLine& l = r.line;
    EXPECT_DOUBLE_EQ(l.rate, 20.0); // 800.00 a week over 40 fixed hours
    EXPECT_DOUBLE_EQ(l.holiday_hours, 8.0);
    EXPECT_DOUBLE_EQ(l.gross, 1720.0); // salary, 4 h straight time, 4 h half-time premium
    EXPECT_DOUBLE_EQ(l.ot_premium, 40.0);
    EXPECT_DOUBLE_EQ(l.city_wages, 1720.0);
    EXPECT_DOUBLE_EQ(l.city_tax, 41.28);   // Detroit resident 2.4%
    EXPECT_DOUBLE_EQ(l.fit, 166.95);       // 122.55 + 10.00 flat + 2% of 1,720.00
    EXPECT_DOUBLE_EQ(l.mi_tax, 78.1);      // 4.25% of 1,720.00 + 5.00
    EXPECT_DOUBLE_EQ(l.sick_accrued, 2.8); // 84 h worked
    expect_line_adds_up(l);
    EXPECT_EQ(r.city_name, "Detroit");
    EXPECT_EQ(r.detail["extra_withholding"]["fit_pct_amount"], 34.4);
    EXPECT_EQ(r.detail["salary_nonexempt"]["regular_rate"], 20.0);
    EXPECT_EQ(in.emp.real("hourly_rate"), 9.0);
}

// A court order waits a repayment only on a check where it withholds money: an order whose
// balance is paid has a line of 0.00 ("balance paid") and leaves the repayment to be taken.
TEST(LineWholeRound, ARepaymentWaitsOnlyForAnOrderThatWithholds) {
    struct Case {
        const char* what;
        double withheld_before; // of the order's 100.00 balance, on a finished payroll
        double recovery;        // the repayment this check takes
        double garnish;         // what the order takes
        bool note;              // the "court order" note
    };
    const Case cases[] = {
        // paid off: the order takes 0.00, so the 50.00 overpayment comes back whole (the
        // smallest of its balance 50.00, 15% of 1,570.00 = 235.50 and the room above the
        // minimum wage)
        {"balance paid", 100.00, 50.00, 0.00, false},
        // 80.00 withheld: 20.00 left, taken now, and the repayment waits for a later check
        {"balance left", 80.00, 0.00, 20.00, true},
    };
    for (const auto& c : cases) {
        LineInputs in; // 78.5 h at 20.00: gross 1,570.00
        in.conn.execute("INSERT INTO companies (id, name) VALUES (1, 'Co')");
        in.conn.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                        "(7, 1, 'Ann', 'Lee')");
        in.conn.execute("INSERT INTO garnishments (employee_id, kind, name, amount, balance) "
                        "VALUES (7, 'creditor', 'Card', 25, 100)");
        const std::int64_t order = in.conn.last_insert_rowid();
        in.conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                        "pay_date, status) VALUES (1, '2026-02-01', '2026-02-14', '2026-02-20', "
                        "'final')");
        const std::int64_t paid = in.conn.last_insert_rowid();
        in.conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, 7, 1570)",
                        {paid});
        in.conn.execute("INSERT INTO garnish_lines (pay_line_id, garnishment_id, amount) VALUES "
                        "(?, ?, ?)",
                        {in.conn.last_insert_rowid(), order, c.withheld_before});
        en::PendingCorrections corr;
        corr.overpayments = {one_overpayment(5, 50.0)};
        en::LineHooks hooks;
        hooks.pending = [&](const en::LineArgs&) {
            return std::optional<en::PendingCorrections>(corr);
        };
        const en::LineResult r = en::compute_line(in.args(), hooks);
        EXPECT_DOUBLE_EQ(r.line.overpay_recovery, c.recovery) << c.what;
        ASSERT_EQ(r.detail["garnish"].size(), 1u) << c.what;
        EXPECT_EQ(r.detail["garnish"][0]["amount"], c.garnish) << c.what;
        bool said = false;
        for (const auto& w : r.detail["warnings"])
            said = said || w.get<std::string>().find("court order") != std::string::npos;
        EXPECT_EQ(said, c.note) << c.what;
    }
}

} // namespace
