// Checks of the old payroll program kept as finished payrolls: the pay line figures of one
// uploaded check, the save of an upload's checks, the sick and vacation hours left that the old
// program's file carries, and removing a whole old-program payroll in one transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/balances.hpp"
#include "engine/prior/imported_plan.hpp"
#include "finished_runs_fixture.hpp"
#include "old_checks_fixture.hpp"
#include "store/db.hpp"

namespace im = tw::imported;

namespace {

using Amounts = std::map<std::string, std::optional<double>>;
using Extra = std::map<std::string, double>;

} // namespace

// ---- Money in messages ----------------------------------------------------------------------

TEST(ImportedMoney, SignComesFromTheAmountAndThousandsAreGrouped) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1234.5, "$1,234.50"}, {-0.3, "-$0.30"},        {-0.001, "$0.00"},
        {0.0, "$0.00"},        {-0.0, "$0.00"},         {1234567.891, "$1,234,567.89"},
        {25.0, "$25.00"},      {-1000.0, "-$1,000.00"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(tw::money::dollars(v), text) << v;
}

TEST(ImportedDeductionColumns, TheSevenEmployeeDeductionsInListingOrder) {
    const std::vector<std::vector<std::string>> want = {
        {"ded_401k", "pretax_401k", "401(k)"},        {"ded_403b", "pretax_403b", "403(b)"},
        {"ded_simple", "simple_ira", "SIMPLE IRA"},   {"ded_roth401k", "roth_401k", "Roth 401(k)"},
        {"ded_roth403b", "roth_403b", "Roth 403(b)"}, {"ded_hsa", "hsa_pretax", "HSA"},
        {"ded_125", "pretax_125", "Section 125"},
    };
    ASSERT_EQ(im::DED_COLUMNS.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(im::DED_COLUMNS[i].key, want[i][0]);
        EXPECT_EQ(im::DED_COLUMNS[i].type, want[i][1]);
        EXPECT_EQ(im::DED_COLUMNS[i].name, want[i][2]);
    }
}

// ---- Pay line figures of one check ----------------------------------------------------------

namespace {

struct LineCase {
    const char* what;
    Amounts a;
    Extra extra;
    // Figures expected, worked by hand; only the ones named are checked.
    std::map<std::string, double> want;
    std::vector<im::Deduction> deductions;
    std::vector<std::string> warnings;
};

// The case's line figured and its figures, deductions and warnings checked.
void expect_line(const LineCase& c) {
    SCOPED_TRACE(c.what);
    const auto got = im::line_values(c.a, c.extra);
    for (const auto& [key, value] : c.want) {
        ASSERT_TRUE(got.values.count(key)) << key;
        EXPECT_DOUBLE_EQ(got.values.at(key), value) << key;
    }
    EXPECT_FALSE(got.values.count("bonus"));
    ASSERT_EQ(got.deductions.size(), c.deductions.size());
    for (std::size_t i = 0; i < c.deductions.size(); ++i) {
        EXPECT_EQ(got.deductions[i].name, c.deductions[i].name);
        EXPECT_EQ(got.deductions[i].type, c.deductions[i].type);
        EXPECT_DOUBLE_EQ(got.deductions[i].amount, c.deductions[i].amount);
    }
    EXPECT_EQ(got.warnings, c.warnings);
}

} // namespace

TEST(ImportedLineValues, FiguresDeductionsAndNetWarningsWorkedByHand) {
    const std::string other = im::OTHER_DED_NAME;
    const std::vector<LineCase> cases = {
        {"no net in the file: net is gross less taxes and deductions",
         // taxes 100 + 62 + 14.50 + 42.50 = 219.00; deductions 50; net 1000 - 269 = 731.00
         {{"gross", 1000.0},
          {"fit", 100.0},
          {"ss", 62.0},
          {"medicare", 14.5},
          {"mi_tax", 42.5},
          {"ded_401k", 50.0}},
         {},
         {{"total_taxes", 219.0},
          {"total_deductions", 50.0},
          {"net", 731.0},
          {"check_amount", 731.0},
          {"ded_post", 0.0},
          {"reg_pay", 1000.0},
          {"dd_amount", 0.0},
          // blank taxable wages filled from gross and the pre-tax deductions
          {"fit_wages", 950.0},
          {"state_wages", 950.0},
          {"ss_wages", 1000.0},
          {"med_wages", 1000.0},
          {"futa_subject", 1000.0},
          {"suta_subject", 1000.0}},
         {{"401(k)", "pretax_401k", 50.0}},
         {}},
        {"the file's net equal to the figured net: nothing added",
         {{"gross", 1000.0},
          {"fit", 100.0},
          {"ss", 62.0},
          {"medicare", 14.5},
          {"mi_tax", 42.5},
          {"ded_401k", 50.0}},
         {{"net", 731.0}},
         {{"net", 731.0}, {"ded_post", 0.0}, {"total_deductions", 50.0}},
         {{"401(k)", "pretax_401k", 50.0}},
         {}},
        {"the file's net one cent below: an unnamed after-tax deduction of 0.01",
         {{"gross", 1000.0},
          {"fit", 100.0},
          {"ss", 62.0},
          {"medicare", 14.5},
          {"mi_tax", 42.5},
          {"ded_401k", 50.0}},
         {{"net", 730.99}},
         {{"net", 730.99},
          {"check_amount", 730.99},
          {"ded_post", 0.01},
          {"total_deductions", 50.01},
          {"total_taxes", 219.0}},
         {{"401(k)", "pretax_401k", 50.0}, {other, "posttax", 0.01}},
         {"net pay $730.99 is $0.01 less than gross minus the taxes and deductions matched; the "
          "difference is saved as \"Other deductions (old program)\""}},
        {"the file's net 525.00 against 500.00 figured: the figured net stays",
         // taxes 60 + 30 + 10 = 100; net 600 - 100 = 500
         {{"gross", 600.0}, {"fit", 60.0}, {"ss", 30.0}, {"medicare", 10.0}},
         {{"net", 525.0}},
         {{"net", 500.0}, {"ded_post", 0.0}, {"total_deductions", 0.0}, {"check_amount", 500.0}},
         {},
         {"net pay $525.00 is $25.00 more than gross minus the taxes and deductions matched "
          "($500.00), so $500.00 is used: is a tax or deduction column missing or negative?"}},
        {"a deduction of -10.00 is listed and lowers the deductions",
         // cafeteria -10 raises the taxable wages to 510; net 500 - 0 - (-10) = 510
         {{"gross", 500.0}, {"ded_125", -10.0}},
         {},
         {{"total_deductions", -10.0}, {"net", 510.0}, {"ss_wages", 510.0}, {"fit_wages", 510.0}},
         {{"Section 125", "pretax_125", -10.0}},
         {}},
        {"gross 1000 over 40 hours gives a rate of 25",
         {{"gross", 1000.0}},
         {{"hours", 40.0}},
         {{"rate", 25.0}, {"reg_hours", 40.0}, {"reg_pay", 1000.0}},
         {},
         {}},
        {"a rate in the file wins and hours and rate are rounded to cents",
         {{"gross", 1000.0}},
         {{"hours", 37.555}, {"rate", 18.125}},
         {{"rate", 18.13}, {"reg_hours", 37.56}},
         {},
         {}},
        {"a zero rate in the file is figured from gross and hours (1000 / 30 = 33.33)",
         {{"gross", 1000.0}},
         {{"hours", 30.0}, {"rate", 0.0}},
         {{"rate", 33.33}, {"reg_hours", 30.0}},
         {},
         {}},
        {"neither hours nor rate: both 0",
         {{"gross", 1000.0}},
         {},
         {{"rate", 0.0}, {"reg_hours", 0.0}, {"reg_pay", 1000.0}},
         {},
         {}},
        {"taxes and deductions above gross: a negative net and no check",
         // 100 - 80 - 30 = -10
         {{"gross", 100.0}, {"fit", 80.0}, {"ded_401k", 30.0}},
         {},
         {{"net", -10.0}, {"check_amount", 0.0}},
         {{"401(k)", "pretax_401k", 30.0}},
         {}},
        {"every amount blank: all zero, nothing listed",
         {{"gross", std::nullopt}, {"fit", std::nullopt}},
         {},
         {{"gross", 0.0},
          {"fit_wages", 0.0},
          {"ss_wages", 0.0},
          {"net", 0.0},
          {"total_taxes", 0.0},
          {"total_deductions", 0.0},
          {"check_amount", 0.0},
          {"rate", 0.0}},
         {},
         {}},
        {"every amount blank with a net of 0 in the file: still no warning",
         {},
         {{"net", 0.0}},
         {{"net", 0.0}, {"ded_post", 0.0}},
         {},
         {}},
        {"every amount blank with a net of 5 in the file: the larger-net warning",
         {},
         {{"net", 5.0}},
         {{"net", 0.0}},
         {},
         {"net pay $5.00 is $5.00 more than gross minus the taxes and deductions matched "
          "($0.00), so $0.00 is used: is a tax or deduction column missing or negative?"}},
        {"sums are rounded to cents after each step (0.1 + 0.2 is 0.30)",
         {{"gross", 10.0},
          {"fit", 0.1},
          {"ss", 0.2},
          {"ded_401k", 0.1},
          {"ded_403b", 0.2},
          {"er_hsa", 7.0}},
         {},
         // the employer's HSA money is no deduction
         {{"total_taxes", 0.3}, {"total_deductions", 0.3}, {"net", 9.4}, {"er_hsa", 7.0}},
         {{"401(k)", "pretax_401k", 0.1}, {"403(b)", "pretax_403b", 0.2}},
         {}},
        {"every named deduction in listing order, zeros left out",
         {{"gross", 2000.0},
          {"ded_125", 7.0},
          {"ded_hsa", 6.0},
          {"ded_roth403b", 5.0},
          {"ded_roth401k", 4.0},
          {"ded_simple", 3.0},
          {"ded_403b", 0.0},
          {"ded_401k", 1.0}},
         {},
         {{"total_deductions", 26.0}, {"net", 1974.0}},
         {{"401(k)", "pretax_401k", 1.0},
          {"SIMPLE IRA", "simple_ira", 3.0},
          {"Roth 401(k)", "roth_401k", 4.0},
          {"Roth 403(b)", "roth_403b", 5.0},
          {"HSA", "hsa_pretax", 6.0},
          {"Section 125", "pretax_125", 7.0}},
         {}},
        {"a key outside the input list is ignored",
         {{"gross", 100.0}, {"bonus", 50.0}},
         {},
         {{"gross", 100.0}, {"net", 100.0}},
         {},
         {}},
    };
    for (const auto& c : cases)
        expect_line(c);
}

// A server's check of 1,129.40 with 187.66 of taxes (60.00 + 70.02 + 16.38 + 41.26), 300.00
// of cash tips she kept and 500.00 of charged tips paid in the check: by hand its net pay is
// 1,129.40 - 187.66 - 300.00 = 641.74, with no deduction, and its tips are 800.00 (W-2 box 7
// and box 12 TP). The cash tips were taken for an unnamed deduction of 300.00 and the charged
// tips were lost.
TEST(ImportedLineValues, CashAndChargedTipsAreTipsInTheNetPayAndTheBoxes) {
    const Amounts taxes = {
        {"gross", 1129.40}, {"fit", 60.00}, {"ss", 70.02}, {"medicare", 16.38}, {"mi_tax", 41.26}};
    const auto with = [&](Amounts more) {
        Amounts a = taxes;
        a.insert(more.begin(), more.end());
        return a;
    };
    const std::vector<LineCase> cases = {
        {"a column each, and the file's net pay",
         with({{"tips_cash", 300.0}, {im::TIPS_CHARGED, 500.0}}),
         {{"net", 641.74}},
         {{"net", 641.74},
          {"check_amount", 641.74},
          {"total_taxes", 187.66},
          {"total_deductions", 0.0},
          {"ded_post", 0.0},
          {"tips_cash", 300.0},
          {"tips_charged", 500.0},
          {"ss_tips", 800.0}},
         {},
         {}},
        {"a column each, no net pay in the file: the same net",
         with({{"tips_cash", 300.0}, {im::TIPS_CHARGED, 500.0}}),
         {},
         {{"net", 641.74}, {"tips_cash", 300.0}, {"tips_charged", 500.0}},
         {},
         {}},
        {"one column of both: the net pay 300.00 short tells the cash tips",
         with({{"tips_cash", 800.0}}),
         {{"net", 641.74}},
         {{"net", 641.74}, {"ded_post", 0.0}, {"tips_cash", 300.0}, {"tips_charged", 500.0}},
         {},
         {}},
        {"one column of both, no net pay: all cash, 1,129.40 - 187.66 - 800.00 = 141.74",
         with({{"tips_cash", 800.0}}),
         {},
         {{"net", 141.74}, {"tips_cash", 800.0}, {"tips_charged", 0.0}, {"ss_tips", 800.0}},
         {},
         {}},
        {"charged tips alone: paid in the check, 1,129.40 - 187.66 = 941.74",
         with({{im::TIPS_CHARGED, 500.0}}),
         {{"net", 941.74}},
         {{"net", 941.74}, {"tips_cash", 0.0}, {"tips_charged", 500.0}, {"ss_tips", 500.0}},
         {},
         {}},
        {"the file's social security tips stand",
         with({{"tips_cash", 300.0}, {im::TIPS_CHARGED, 500.0}, {"ss_tips", 200.0}}),
         {},
         {{"ss_tips", 200.0}},
         {},
         {}},
        // The tips are no pay for the hours: before, the regular pay was the whole 1,129.40 and
        // the rate 1,129.40 / 40 = 28.235, 28.24.
        {"regular pay is the gross less the tips, 1,129.40 - 800.00 = 329.40, at 329.40 / 40 = "
         "8.235, 8.24 an hour",
         with({{"tips_cash", 300.0}, {im::TIPS_CHARGED, 500.0}}),
         {{"hours", 40.0}},
         {{"reg_pay", 329.40}, {"rate", 8.24}, {"reg_hours", 40.0}, {"gross", 1129.40}},
         {},
         {}},
        {"one column of both, no net pay: the regular pay the same 329.40",
         with({{"tips_cash", 800.0}}),
         {{"hours", 40.0}},
         {{"reg_pay", 329.40}, {"rate", 8.24}},
         {},
         {}},
        {"a net pay short of the cash tips too: the rest is a deduction",
         with({{"tips_cash", 300.0}, {im::TIPS_CHARGED, 500.0}}),
         {{"net", 631.74}},
         {{"net", 631.74}, {"ded_post", 10.0}, {"total_deductions", 10.0}},
         {{im::OTHER_DED_NAME, "posttax", 10.0}},
         {"net pay $631.74 is $10.00 less than gross minus the taxes, deductions and cash tips "
          "matched; the difference is saved as \"Other deductions (old program)\""}},
    };
    for (const auto& c : cases)
        expect_line(c);
}

// A period's boxes keep cash and charged tips apart (the take-home pay counts only the charged),
// with both within the social security wages: 300.00 + 500.00 = 800.00 of social security tips.
TEST(ImportedTipsApart, ChargedTipsKeepTheirOwnBox) {
    const auto boxes =
        im::with_ss_tips({{"gross", 1129.40}, {"tips_cash", 300.0}, {im::TIPS_CHARGED, 500.0}});
    EXPECT_EQ(boxes, (Amounts{{"gross", 1129.40},
                              {"tips_cash", 300.0},
                              {im::TIPS_CHARGED, 500.0},
                              {"ss_tips", 800.0}}));
    // 250.00 of social security wages hold 250.00 of the tips at most
    EXPECT_EQ(im::with_ss_tips({{"gross", 1129.40}, {"ss_wages", 250.0}, {"tips_cash", 300.0}})
                  .at("ss_tips"),
              250.0);
    // charged tips alone are social security tips too
    EXPECT_EQ(im::with_ss_tips({{"gross", 1129.40}, {im::TIPS_CHARGED, 500.0}}).at("ss_tips"),
              500.0);
    // without tips nothing is added
    EXPECT_EQ(im::with_ss_tips({{"gross", 100.0}}), (Amounts{{"gross", 100.0}}));
}

TEST(ImportedLineValues, EveryInputKeyIsFilledAndNoCappedFigureIsGiven) {
    const auto got = im::line_values({{"gross", 100.0}}, {});
    for (const char* key :
         {"gross",         "ded_401k",    "ded_403b",     "ded_simple", "ded_roth401k",
          "ded_roth403b",  "ded_hsa",     "er_hsa",       "ded_125",    "fit_wages",
          "fit",           "ss_wages",    "ss",           "med_wages",  "medicare",
          "addl_medicare", "state_wages", "mi_tax",       "city_wages", "city_tax",
          "futa_subject",  "ot_premium",  "suta_subject", "ded_post",   "tips_cash",
          "tips_charged"})
        EXPECT_TRUE(got.values.count(key)) << key;
    // Wage-base figures and employer shares come from the year's recap, not from one check.
    for (const char* key : {"futa_wages", "suta_wages", "futa", "suta", "er_ss", "er_medicare"})
        EXPECT_FALSE(got.values.count(key)) << key;
}

// ---- Saving an upload's checks as finished old-program payrolls -----------------------------

namespace {

using finished_runs::Params;
using finished_runs::Value;
using json = nlohmann::ordered_json;

const tw::dates::Date TODAY = tw::dates::parse_date("2026-06-15");

// A planned check of `gross` with the social security and Medicare it withheld.
im::PlannedCheck chk(const std::string& date, int line, double gross, double ss = 0,
                     double medicare = 0) {
    const auto lv = im::line_values({{"gross", gross}, {"ss", ss}, {"medicare", medicare}}, {});
    return {date, line, "", "", lv.values, lv.deductions, "", ""};
}

im::PlanQuarter quarter(int year, int q, std::vector<im::PlannedCheck> checks,
                        bool existing = false, bool error = false) {
    return {year, q, error, existing, std::move(checks)};
}

class SavePlan : public finished_runs::FinishedRunsDb {
protected:
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company();
        ann = employee(co, "Ann", "Baker");
        bo = employee(co, "Bo", "Cruz");
    }
    tw::db::Row company_row(std::int64_t id = 0) {
        return *tw::db::get_company(conn_, id ? id : co);
    }
    std::vector<im::SavedPerson> save(const std::vector<im::PlanPerson>& people,
                                      const std::string& mode = "replace",
                                      const std::string& file = "old-checks.csv",
                                      std::int64_t company_id = 0) {
        return im::save_plan(conn_, company_row(company_id), people, mode, file, TODAY);
    }
    std::int64_t group(const std::string& name, const std::string& freq) {
        return exec("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, ?, ?)",
                    {co, name, freq});
    }
    void in_group(std::int64_t emp, std::int64_t gid) {
        exec("UPDATE employees SET pay_group_id = ? WHERE id = ?", {gid, emp});
    }
    std::int64_t prior_row(std::int64_t company_id, std::int64_t emp, int year, int q,
                           const std::string& through, double wages) {
        return exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                    "through_date, gross, ss_wages, med_wages, futa_subject, suta_subject) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {company_id, emp, std::int64_t{year}, std::int64_t{q}, through, wages, wages,
                     wages, wages, wages});
    }
    // An old-program check already on file, from an earlier upload.
    std::int64_t earlier_check(std::int64_t company_id, std::int64_t emp, const std::string& date,
                               double gross) {
        const auto r = run(company_id, date, date, date, "final", "imported");
        return line(r, emp, gross, gross);
    }
    // The employee's pay lines on old-program payrolls: "pay date gross".
    std::vector<std::string> old_checks(std::int64_t emp) {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT r.pay_date, pl.gross FROM pay_lines pl JOIN "
                                         "payroll_runs r ON r.id = pl.run_id WHERE "
                                         "pl.employee_id = ? AND r.run_type = 'imported' ORDER BY "
                                         "r.pay_date, pl.id",
                                         {emp}))
            out.push_back(r.text("pay_date") + " " + tw::money::format_cents(r.real("gross")));
        return out;
    }
    std::vector<std::string> prior_quarters(std::int64_t emp) {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT year, quarter FROM prior_wages WHERE "
                                         "employee_id = ? ORDER BY year, quarter",
                                         {emp}))
            out.push_back(r.text("year") + " Q" + r.text("quarter"));
        return out;
    }
    double line_figure(std::int64_t emp, const std::string& date, const std::string& column) {
        return conn_
            .query_one("SELECT pl." + column +
                           " AS v FROM pay_lines pl JOIN payroll_runs r ON "
                           "r.id = pl.run_id WHERE pl.employee_id = ? AND r.pay_date = ? AND "
                           "r.run_type = 'imported'",
                       {emp, date})
            ->real("v");
    }
    // Every row of the tables a save writes, as text, to compare before and after.
    std::string snapshot() {
        std::string out;
        for (const char* table : {"payroll_runs", "pay_lines", "prior_wages", "change_log",
                                  "leave_adjustments", "leave_adjustment_history", "employees"}) {
            out += std::string(table) + ":\n";
            for (const auto& r :
                 conn_.query(std::string("SELECT * FROM ") + table + " ORDER BY id")) {
                for (std::size_t i = 0; i < r.size(); ++i)
                    out += tw::db::value_text(r[i]) + "|";
                out += "\n";
            }
        }
        return out;
    }

    std::int64_t co = 0, ann = 0, bo = 0;
};

} // namespace

TEST_F(SavePlan, ChecksShareAPayrollByPayDateAndGroupAndPeriodsFollowOneAnother) {
    const auto monthly = group("Office", "monthly");
    const auto semi = group("Drivers", "semimonthly");
    const auto carl = employee(co, "Carl", "Diaz");
    const auto dee = employee(co, "Dee", "Ek");
    in_group(carl, monthly);
    in_group(dee, semi);
    const std::vector<im::PlanPerson> people = {
        {ann,
         "Ann Baker",
         {quarter(2024, 1,
                  {chk("2024-01-05", 2, 100), chk("2024-01-05", 3, 101), chk("2024-01-12", 4, 102),
                   chk("2024-01-17", 1, 104), chk("2024-02-09", 6, 103)})},
         {}},
        {bo,
         "Bo Cruz",
         {quarter(2024, 1, {chk("2024-01-05", 5, 200), chk("2024-01-15", 10, 201)})},
         {}},
        {carl, "Carl Diaz", {quarter(2024, 1, {chk("2024-03-31", 7, 300)})}, {}},
        {dee,
         "Dee Ek",
         {quarter(2024, 1, {chk("2024-03-15", 8, 400), chk("2024-03-31", 9, 401)})},
         {}},
    };
    save(people);

    std::map<std::int64_t, std::string> names = {
        {ann, "Ann"}, {bo, "Bo"}, {carl, "Carl"}, {dee, "Dee"}};
    std::map<std::int64_t, std::string> groups = {
        {0, "main"}, {monthly, "monthly"}, {semi, "semi"}};
    std::vector<std::string> got;
    for (const auto& r : conn_.query("SELECT id, pay_date, period_start, period_end, "
                                     "COALESCE(pay_group_id, 0) AS g FROM payroll_runs ORDER BY "
                                     "pay_date, id")) {
        std::string who;
        for (const auto& l :
             conn_.query("SELECT employee_id, gross FROM pay_lines WHERE run_id = ? "
                         "ORDER BY employee_id",
                         {r.integer("id")}))
            who += " " + names[l.integer("employee_id")] + ":" +
                   tw::money::format_cents(l.real("gross"));
        got.push_back(r.text("pay_date") + " " + groups[r.integer("g")] + " " +
                      r.text("period_start") + ".." + r.text("period_end") + who);
    }
    // The file gives no periods, so the payrolls have none (they were made up back from each
    // pay date by the group's frequency).
    const std::vector<std::string> want = {
        // two employees of one group on one date share a payroll; Ann's second check of the
        // day has one of its own
        "2024-01-05 main .. Ann:100.00 Bo:200.00", "2024-01-05 main .. Ann:101.00",
        "2024-01-12 main .. Ann:102.00",           "2024-01-15 main .. Bo:201.00",
        "2024-01-17 main .. Ann:104.00",           "2024-02-09 main .. Ann:103.00",
        "2024-03-15 semi .. Dee:400.00",           "2024-03-31 monthly .. Carl:300.00",
        "2024-03-31 semi .. Dee:401.00",
    };
    EXPECT_EQ(got, want);
}

TEST_F(SavePlan, ALaterUploadFillsTheEarlierPayrollThatLacksTheEmployee) {
    save({{ann, "Ann Baker", {quarter(2024, 1, {chk("2024-01-05", 2, 100)})}, {}}});
    save({{bo, "Bo Cruz", {quarter(2024, 1, {chk("2024-01-05", 2, 200)})}, {}}});
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs"), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines"), 2);
    // Ann's quarter uploaded again takes her place in the same payroll, Bo's check stays.
    save({{ann, "Ann Baker", {quarter(2024, 1, {chk("2024-01-05", 2, 150)}, true)}, {}}});
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs"), 1);
    EXPECT_EQ(old_checks(ann), std::vector<std::string>{"2024-01-05 150.00"});
    EXPECT_EQ(old_checks(bo), std::vector<std::string>{"2024-01-05 200.00"});
}

TEST_F(SavePlan, WhatThePayrollAndItsLineHold) {
    auto lv = im::line_values({{"gross", 1000.0},
                               {"fit", 100.0},
                               {"ss", 62.0},
                               {"medicare", 14.5},
                               {"mi_tax", 42.5},
                               {"city_tax", 10.0},
                               {"ded_401k", 50.0}},
                              {{"net", 720.99}, {"hours", 40.0}});
    lv.values["rate"] = 18.125; // a figure with three decimals is written to cents
    im::PlannedCheck c{"2024-02-02", 12, "10452", "Detroit", lv.values, lv.deductions, "", ""};
    save({{ann, "Ann Baker", {quarter(2024, 1, {c})}, {}}});

    const auto r = *conn_.query_one("SELECT * FROM payroll_runs");
    EXPECT_EQ(r.text("status"), "final");
    EXPECT_EQ(r.text("run_type"), "imported");
    EXPECT_EQ(r.text("note"), "Old payroll program: old-checks.csv");
    EXPECT_FALSE(r.is_null("finalized_at"));
    EXPECT_TRUE(r.is_null("pay_group_id"));
    EXPECT_EQ(r.text("pay_date"), "2024-02-02");
    // no period in the file, none kept (it was 01/27 to 02/02, made up from the pay date)
    EXPECT_EQ(r.text("period_start"), "");
    EXPECT_EQ(r.text("period_end"), "");

    const auto l = *conn_.query_one("SELECT * FROM pay_lines");
    EXPECT_EQ(l.text("city_name"), "Detroit");
    EXPECT_FALSE(l.is_null("tax_table_version"));
    EXPECT_EQ(l.text("tax_table_version"), "");
    EXPECT_TRUE(l.is_null("tax_table_id"));
    // Taxes 100 + 62 + 14.50 + 42.50 + 10 = 229; net 1000 - 229 - 50 = 721.00, the file's
    // 720.99 leaves 0.01 of an unnamed deduction. Wage bases: 2024's 168,600 for social
    // security, 7,000 at 0.6% for FUTA, 9,000 at the company's 2.7% for UIA.
    const std::vector<std::pair<const char*, double>> figures = {
        {"gross", 1000},
        {"fit", 100},
        {"ss", 62},
        {"er_ss", 62},
        {"medicare", 14.5},
        {"er_medicare", 14.5},
        {"mi_tax", 42.5},
        {"city_tax", 10},
        {"total_taxes", 229},
        {"ded_401k", 50},
        {"ded_post", 0.01},
        {"total_deductions", 50.01},
        {"net", 720.99},
        {"check_amount", 720.99},
        {"dd_amount", 0},
        {"rate", 18.13},
        {"reg_hours", 40},
        {"reg_pay", 1000},
        {"fit_wages", 950},
        {"state_wages", 950},
        {"ss_wages", 1000},
        {"med_wages", 1000},
        {"futa_subject", 1000},
        {"futa_wages", 1000},
        {"futa", 6},
        {"suta_subject", 1000},
        {"suta_wages", 1000},
        {"suta", 27},
        {"addl_med_wages", 0},
        {"ot_hours", 0},
    };
    for (const auto& [column, value] : figures)
        EXPECT_DOUBLE_EQ(l.real(column), value) << column;

    const json detail = json::parse(l.text("detail"));
    const json want = json::parse(R"js({
        "imported": {"source": "Old payroll program", "file": "old-checks.csv", "line": 12,
                     "check_no": "10452", "ss_subject": 1000.0, "futa_base": 1000.0},
        "deductions": [{"name": "401(k)", "type": "pretax_401k", "amount": 50.0},
                       {"name": "Other deductions (old program)", "type": "posttax",
                        "amount": 0.01}],
        "warnings": []})js");
    EXPECT_EQ(detail, want);
}

TEST_F(SavePlan, TheFileNameIsCutInTheNoteAndTheDetail) {
    struct Case {
        std::string file, note, detail_file;
    };
    const std::string long_name(200, 'a');
    const std::vector<Case> cases = {
        {"", "Old payroll program: uploaded file", ""},
        {long_name, "Old payroll program: " + std::string(80, 'a'), std::string(120, 'a')},
        {"checks-2024.xlsx", "Old payroll program: checks-2024.xlsx", "checks-2024.xlsx"},
    };
    int q = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A quarter of its own each, since "fill" keeps a quarter already saved.
        const std::string date = "2024-0" + std::to_string(3 * q - 2) + "-05";
        save({{ann, "Ann Baker", {quarter(2024, q++, {chk(date, 2, 100)})}, {}}}, "fill", c.file);
        EXPECT_EQ(text("SELECT note FROM payroll_runs WHERE pay_date = ?", {date}), c.note);
        const json detail = json::parse(text("SELECT pl.detail FROM pay_lines pl JOIN payroll_runs "
                                             "r ON r.id = pl.run_id WHERE r.pay_date = ?",
                                             {date}));
        EXPECT_EQ(detail["imported"]["file"], c.detail_file);
    }
}

TEST_F(SavePlan, ReplaceAndFillAgainstWhatTheQuartersHold) {
    struct Case {
        std::string mode;
        std::vector<std::string> saved, kept, checks, prior;
        int count;
    };
    const std::vector<Case> cases = {
        // Quarters that hold pay stay as they are; an empty one is saved.
        {"fill",
         {"2024 Q4"},
         {"2024 Q1", "2024 Q2"},
         {"2024-04-12 500.00", "2024-10-04 1300.00"},
         {"2024 Q1", "2024 Q2", "2024 Q3"},
         1},
        // The file's checks take the place of the pay before and of the earlier checks; the
        // quarter in error keeps its pay in either mode.
        {"replace",
         {"2024 Q1", "2024 Q2", "2024 Q4"},
         {},
         {"2024-02-02 1000.00", "2024-05-03 1200.00", "2024-10-04 1300.00"},
         {"2024 Q3"},
         3},
        {"anything else", // acts as replace
         {"2024 Q1", "2024 Q2", "2024 Q4"},
         {},
         {"2024-02-02 1000.00", "2024-05-03 1200.00", "2024-10-04 1300.00"},
         {"2024 Q3"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto firm = company();
        const auto emp = employee(firm, "Eve", "Fox");
        prior_row(firm, emp, 2024, 1, "2024-03-31", 3000);
        prior_row(firm, emp, 2024, 2, "2024-06-30", 3000);
        prior_row(firm, emp, 2024, 3, "2024-09-30", 3000);
        earlier_check(firm, emp, "2024-04-12", 500);
        const std::vector<im::PlanPerson> people = {
            {emp,
             "Eve Fox",
             {quarter(2024, 1, {chk("2024-02-02", 2, 1000)}, true),
              quarter(2024, 2, {chk("2024-05-03", 3, 1200)}, true),
              quarter(2024, 3, {chk("2024-07-05", 4, 900)}, true, true),
              quarter(2024, 4, {chk("2024-10-04", 5, 1300)})},
             {}}};
        const auto result = save(people, c.mode, "old-checks.csv", firm);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].name, "Eve Fox");
        EXPECT_EQ(result[0].saved, c.saved);
        EXPECT_EQ(result[0].kept, c.kept);
        EXPECT_EQ(result[0].checks, c.count);
        EXPECT_EQ(old_checks(emp), c.checks);
        EXPECT_EQ(prior_quarters(emp), c.prior);
        // A payroll left without checks goes with its last one.
        EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs r WHERE company_id = ? AND NOT EXISTS "
                         "(SELECT 1 FROM pay_lines WHERE run_id = r.id)",
                         {firm}),
                  0);
    }
}

TEST_F(SavePlan, TheRecapCapsWagesOverTheWholeYearInPayDateOrder) {
    // No 2024 tax table: social security stops at 2024's base of 168,600; FUTA at 7,000 (0.6%),
    // UIA at 9,000 with the company's 2.7%.
    prior_row(co, ann, 2024, 1, "2024-03-31", 100000);
    save({{ann,
           "Ann Baker",
           {quarter(2024, 2,
                    {chk("2024-04-12", 2, 60000), chk("2024-05-10", 3, 10000),
                     chk("2024-06-07", 4, 5000)})},
           {}},
          {bo,
           "Bo Cruz",
           {quarter(2024, 1,
                    {chk("2024-01-05", 5, 5000), chk("2024-01-12", 6, 5000),
                     chk("2024-01-19", 7, 5000)})},
           {}}});
    struct Want {
        std::int64_t emp;
        const char* date;
        double ss_wages, futa_wages, futa, suta_wages, suta;
    };
    const std::vector<Want> want = {
        // 100,000 before this program: 68,600 of room left, then 8,600, then none; the pay
        // before took all of FUTA's and UIA's room
        {ann, "2024-04-12", 60000, 0, 0, 0, 0},
        {ann, "2024-05-10", 8600, 0, 0, 0, 0},
        {ann, "2024-06-07", 0, 0, 0, 0, 0},
        // 5,000 + 2,000 reach FUTA's 7,000: 30.00 and 12.00; 5,000 + 4,000 reach UIA's 9,000:
        // 135.00 and 108.00
        {bo, "2024-01-05", 5000, 5000, 30, 5000, 135},
        {bo, "2024-01-12", 5000, 2000, 12, 4000, 108},
        {bo, "2024-01-19", 5000, 0, 0, 0, 0},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.date);
        EXPECT_DOUBLE_EQ(line_figure(w.emp, w.date, "ss_wages"), w.ss_wages);
        EXPECT_DOUBLE_EQ(line_figure(w.emp, w.date, "futa_wages"), w.futa_wages);
        EXPECT_DOUBLE_EQ(line_figure(w.emp, w.date, "futa"), w.futa);
        EXPECT_DOUBLE_EQ(line_figure(w.emp, w.date, "suta_wages"), w.suta_wages);
        EXPECT_DOUBLE_EQ(line_figure(w.emp, w.date, "suta"), w.suta);
    }
    EXPECT_DOUBLE_EQ(
        conn_.query_one("SELECT ss_wages FROM prior_wages WHERE employee_id = ?", {ann})
            ->real("ss_wages"),
        100000);
    // The amount before the cap stays in the detail, so a later recap starts from it.
    const json detail = json::parse(text("SELECT pl.detail FROM pay_lines pl JOIN payroll_runs r "
                                         "ON r.id = pl.run_id WHERE r.pay_date = '2024-05-10'"));
    EXPECT_EQ(detail["imported"]["ss_subject"], 10000.0);
}

TEST_F(SavePlan, WarnsWhenThisProgramAlreadyPaidTheEmployeeThatYear) {
    struct Case {
        int paid;          // finished payrolls of this program in 2024
        std::string dates; // what the warning lists
    };
    const std::vector<Case> cases = {
        {0, ""},
        {1, "08/02/2024"},
        {6, "08/02/2024, 08/09/2024, 08/16/2024, 08/23/2024, 08/30/2024, 09/06/2024"},
        {8, "08/02/2024, 08/09/2024, 08/16/2024, 08/23/2024, 08/30/2024, 09/06/2024, ..."},
    };
    const char* const days[] = {"2024-08-02", "2024-08-09", "2024-08-16", "2024-08-23",
                                "2024-08-30", "2024-09-06", "2024-09-13", "2024-09-20"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paid);
        const auto firm = company();
        const auto emp = employee(firm, "Eve", "Fox");
        for (int i = 0; i < c.paid; ++i)
            line(run(firm, days[i], days[i], days[i]), emp, 1000, 800);
        // A draft and a payroll of another year are no part of it.
        line(run(firm, "2024-12-27", "2024-12-27", "2024-12-27", "draft"), emp, 1000, 800);
        line(run(firm, "2025-01-03", "2025-01-03", "2025-01-03"), emp, 1000, 800);
        const auto result =
            save({{emp, "Eve Fox", {quarter(2024, 1, {chk("2024-02-02", 2, 1000)})}, {}}},
                 "replace", "old-checks.csv", firm);
        ASSERT_EQ(result.size(), 1u);
        if (c.dates.empty()) {
            EXPECT_TRUE(result[0].leave_notes.empty());
            continue;
        }
        const std::string note =
            "Tallyworth already paid this employee in the same year (" + c.dates +
            "). Those finalized paychecks were figured before these checks were saved and stay "
            "as they are: these checks' social security, FUTA and UIA wages count only up to what "
            "those paychecks left of the year's wage bases.";
        EXPECT_EQ(result[0].leave_notes, std::vector<std::string>{note});
        EXPECT_EQ(text("SELECT note FROM change_log WHERE entity = 'employee' AND employee_id = ?",
                       {emp}),
                  note);
    }
}

// What the note says of the recap: the finished paychecks keep what they took of each base, and
// the old checks, though paid earlier, get only what is left.
TEST_F(SavePlan, OldChecksTakeWhatThisProgramsPaychecksLeftOfEachBase) {
    // No 2024 table: social security 168,600, FUTA 7,000 at 0.6%, UIA 9,000 at 2.7%.
    const auto paid = line(run(co, "2024-08-02", "2024-08-02", "2024-08-02"), ann, 160000, 100000);
    exec("UPDATE pay_lines SET ss_wages = 160000, futa_wages = 5000, suta_wages = 6000 WHERE "
         "id = ?",
         {paid});
    const auto result =
        save({{ann, "Ann Baker", {quarter(2024, 1, {chk("2024-02-02", 2, 10000, 620, 145)})}, {}}});
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].leave_notes.size(), 1u);
    EXPECT_NE(result[0].leave_notes[0].find("(08/02/2024)"), std::string::npos);
    // 168,600 - 160,000; 7,000 - 5,000 at 0.6% is 12.00; 9,000 - 6,000 at 2.7% is 81.00.
    EXPECT_DOUBLE_EQ(line_figure(ann, "2024-02-02", "ss_wages"), 8600);
    EXPECT_DOUBLE_EQ(line_figure(ann, "2024-02-02", "futa_wages"), 2000);
    EXPECT_DOUBLE_EQ(line_figure(ann, "2024-02-02", "futa"), 12);
    EXPECT_DOUBLE_EQ(line_figure(ann, "2024-02-02", "suta_wages"), 3000);
    EXPECT_DOUBLE_EQ(line_figure(ann, "2024-02-02", "suta"), 81);
    // The withholding is as the old program paid it, and the finished paycheck as it was.
    EXPECT_DOUBLE_EQ(line_figure(ann, "2024-02-02", "ss"), 620);
    const auto kept = conn_.query_one(
        "SELECT ss_wages, futa_wages, suta_wages FROM pay_lines WHERE id = ?", {paid});
    EXPECT_DOUBLE_EQ(kept->real("ss_wages"), 160000);
    EXPECT_DOUBLE_EQ(kept->real("futa_wages"), 5000);
    EXPECT_DOUBLE_EQ(kept->real("suta_wages"), 6000);
}

TEST_F(SavePlan, RefusalsAndFailuresMidSaveLeaveTheDatabaseAsItWas) {
    // Bo's quarter is cleared and Ann's checks are written before each failure comes.
    prior_row(co, bo, 2024, 2, "2024-06-30", 4000);
    prior_row(co, ann, 2024, 1, "2024-03-31", 3000);
    earlier_check(co, ann, "2024-02-16", 700);
    auto plan = [&](std::vector<im::PlannedCheck> ann_checks, int ann_year = 2024,
                    std::optional<im::LeaveInfo> leave = std::nullopt) {
        return std::vector<im::PlanPerson>{
            {bo, "Bo Cruz", {quarter(2024, 2, {chk("2024-05-03", 2, 900)}, true)}, {}},
            {ann, "Ann Baker", {quarter(ann_year, 1, std::move(ann_checks), true)}, leave}};
    };
    auto nan_check = chk("2024-03-29", 9, 800);
    nan_check.vals["fit"] = std::nan("");
    const std::string before = snapshot();

    struct Case {
        const char* what;
        std::vector<im::PlanPerson> people;
        std::string error; // "user", "argument" or "runtime"
    };
    std::vector<Case> cases;
    cases.push_back({"a pay date that is no date",
                     plan({chk("2024-01-05", 3, 800), chk("2024-02-30", 4, 800)}), "argument"});
    // A check outside its quarter would sit beside pay of its own quarter that was never cleared.
    cases.push_back({"a check outside its quarter",
                     plan({chk("2024-01-05", 3, 800), chk("2024-04-01", 4, 800)}), "argument"});
    cases.push_back(
        {"a year before any known wage base", plan({chk("1999-01-08", 3, 800)}, 1999), "user"});
    cases.push_back({"a year after next year", plan({chk("2028-01-07", 3, 800)}, 2028), "user"});
    cases.push_back({"a figure that is no number on the last check written",
                     plan({chk("2024-01-05", 3, 800), nan_check}), "argument"});
    // With sick hours to record and no tax table the leave step fails after every check is in.
    cases.push_back({"the leave step fails",
                     plan({chk("2024-01-05", 3, 800)}, 2024, im::LeaveInfo{10.0, {}, {}, ""}),
                     "runtime"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            save(c.people);
            ADD_FAILURE() << "saved";
        } catch (const tw::UserError& e) {
            EXPECT_EQ(c.error, "user");
            // Only years with a known wage base, up to next year, can be capped and reported.
            EXPECT_STREQ(e.what(), "Checks can be saved as past payrolls only for the years 2000 "
                                   "to 2027; correct the pay dates in the file.");
        } catch (const std::invalid_argument&) {
            EXPECT_EQ(c.error, "argument");
        } catch (const std::runtime_error&) {
            EXPECT_EQ(c.error, "runtime");
        }
        EXPECT_FALSE(conn_.in_transaction());
        EXPECT_EQ(snapshot(), before);
    }
    // The same plan without the fault saves.
    save(plan({chk("2024-01-05", 3, 800)}));
    EXPECT_EQ(old_checks(ann), std::vector<std::string>{"2024-01-05 800.00"});
    EXPECT_EQ(prior_quarters(bo), std::vector<std::string>{});
}

TEST_F(SavePlan, HistoryRowsAndTheResultOfEachPerson) {
    const auto carl = employee(co, "Carl", "Diaz");
    // Ann and Bo were paid by this program in 2024; Ann and Carl keep vacation by the hour.
    line(run(co, "2024-08-02", "2024-08-02", "2024-08-02"), ann, 1000, 800);
    line(run(co, "2024-08-09", "2024-08-09", "2024-08-09"), bo, 1000, 800);
    exec("UPDATE employees SET vac_method = 'annual' WHERE id IN (?, ?)", {ann, carl});
    prior_row(co, carl, 2024, 1, "2024-03-31", 3000);
    const im::LeaveInfo vac{{}, 40.0, {}, "2026-05-29"};
    const auto result =
        save({{ann,
               "Ann Baker",
               {quarter(2024, 1, {chk("2024-01-05", 2, 100), chk("2024-02-02", 3, 100)}),
                quarter(2024, 2, {chk("2024-04-05", 4, 100)})},
               vac},
              {bo, "Bo Cruz", {quarter(2024, 1, {chk("2024-01-05", 5, 100)})}, {}},
              {carl, "Carl Diaz", {quarter(2024, 1, {chk("2024-01-05", 6, 100)}, true)}, vac}},
             "fill");

    const std::string warn_ann =
        "Tallyworth already paid this employee in the same year (08/02/2024). Those finalized "
        "paychecks were figured before these checks were saved and stay as they are: these "
        "checks' social security, FUTA and UIA wages count only up to what those paychecks left "
        "of the year's wage bases.";
    std::string warn_bo = warn_ann;
    warn_bo.replace(warn_bo.find("08/02/2024"), 10, "08/09/2024");
    const std::string vac_note = "Vacation time left this year from the old payroll program "
                                 "(old-checks.csv after the check of 05/29/2026): 40 h";

    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].saved, (std::vector<std::string>{"2024 Q1", "2024 Q2"}));
    EXPECT_EQ(result[0].checks, 3);
    EXPECT_EQ(result[0].leave_notes, (std::vector<std::string>{warn_ann, vac_note}));
    EXPECT_EQ(result[1].checks, 1);
    EXPECT_EQ(result[1].leave_notes, std::vector<std::string>{warn_bo});
    // Nothing saved for Carl, yet his vacation is recorded.
    EXPECT_TRUE(result[2].saved.empty());
    EXPECT_EQ(result[2].kept, std::vector<std::string>{"2024 Q1"});
    EXPECT_EQ(result[2].checks, 0);
    EXPECT_EQ(result[2].leave_notes, std::vector<std::string>{vac_note});

    std::vector<std::string> rows;
    for (const auto& r : conn_.query("SELECT kind, company_id, entity, entity_id, employee_id, "
                                     "note FROM change_log ORDER BY id"))
        rows.push_back(r.text("kind") + "|" + r.text("company_id") + "|" + r.text("entity") + "|" +
                       r.text("entity_id") + "|" + r.text("employee_id") + "|" + r.text("note"));
    const std::string c = std::to_string(co);
    const std::vector<std::string> want = {
        "import|" + c + "|payroll||" + std::to_string(ann) +
            "|3 old-program checks saved as past payrolls from old-checks.csv: 2024 Q1, 2024 Q2",
        "import|" + c + "|payroll||" + std::to_string(bo) +
            "|1 old-program check saved as past payrolls from old-checks.csv: 2024 Q1",
        // the leave step's employees first, in plan order, then a warning alone
        "import|" + c + "|employee|" + std::to_string(ann) + "|" + std::to_string(ann) + "|" +
            warn_ann + "; " + vac_note,
        "import|" + c + "|employee|" + std::to_string(carl) + "|" + std::to_string(carl) + "|" +
            vac_note,
        "import|" + c + "|employee|" + std::to_string(bo) + "|" + std::to_string(bo) + "|" +
            warn_bo,
    };
    EXPECT_EQ(rows, want);
}

TEST_F(SavePlan, AnotherCompanysEmployeeIsRefusedAndNothingIsWritten) {
    const auto other = company();
    const auto stranger = employee(other, "Sam", "Ray");
    const std::string before = snapshot();
    try {
        save({{ann, "Ann Baker", {quarter(2024, 1, {chk("2024-01-05", 2, 100)})}, {}},
              {stranger, "Sam Ray", {quarter(2024, 1, {chk("2024-01-05", 3, 100)})}, {}}});
        ADD_FAILURE() << "saved";
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "An employee in this file belongs to another company, so nothing "
                               "was saved; upload the file again.");
    }
    EXPECT_EQ(snapshot(), before);
}

// ---- Sick and vacation hours left from the old program's file -------------------------------

TEST(ImportedLeaveFromFile, TheYearsLastCheckGivesTheBalancesAndSickUsedIsSummed) {
    using Row = im::LeaveRow;
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::optional<im::LeaveInfo> want;
    };
    const std::vector<Case> cases = {
        {"the later line of two checks of one day is the last; an undated one sorts first",
         {{2025, "2025-12-19", 12, 4, 2, {{"sick_left", 99}, {"vac_left", 99}, {"sick_used", 5}}},
          {2026, "2026-01-09", 1, 1, 3, {{"sick_used", 2.125}, {"sick_left", 30}}},
          {2026,
           "2026-02-06",
           2,
           1,
           4,
           {{"sick_used", 1.5}, {"sick_left", 28.5}, {"vac_left", 60}}},
          {2026, "2026-02-06", 2, 1, 6, {{"sick_used", 0}, {"sick_left", 24.5}, {"vac_left", 56}}},
          {2026, "", std::nullopt, std::nullopt, 9, {{"sick_used", 1}}}},
         // sick used 2.125 + 1.5 + 0 + 1 = 4.625, to cents 4.63; 2025's row is no part of it
         im::LeaveInfo{24.5, 56.0, 4.63, "2026-02-06"}},
        {"an earlier check's vacation figure does not stand in for the last check's",
         {{2026, "2026-01-09", 1, 1, 2, {{"vac_left", 40}}},
          {2026, "2026-01-16", 1, 1, 3, {{"sick_left", 10}}}},
         im::LeaveInfo{10.0, std::nullopt, std::nullopt, "2026-01-16"}},
        {"rows without figures give nothing", {{2026, "2026-01-09", 1, 1, 2, {}}}, std::nullopt},
        {"a last check with neither balance gives nothing",
         {{2026, "2026-01-09", 1, 1, 2, {{"sick_left", 10}, {"vac_left", 8}}},
          {2026, "2026-01-16", 1, 1, 3, {{"sick_used", 2}}}},
         std::nullopt},
        {"only other years", {{2025, "2025-03-07", 3, 1, 2, {{"sick_left", 10}}}}, std::nullopt},
        {"undated rows: the later month is the last check",
         {{2026, "", 3, 1, 2, {{"vac_left", 5}}}, {2026, "", 2, 1, 7, {{"vac_left", 9}}}},
         im::LeaveInfo{std::nullopt, 5.0, std::nullopt, ""}},
        {"a figure of 0 is a figure",
         {{2026, "2026-03-06", 3, 1, 2, {{"sick_left", 0}, {"sick_used", 0}}}},
         im::LeaveInfo{0.0, std::nullopt, 0.0, "2026-03-06"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = im::leave_from_file(c.rows, 2026);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->sick_left, c.want->sick_left);
        EXPECT_EQ(got->vac_left, c.want->vac_left);
        EXPECT_EQ(got->sick_used, c.want->sick_used);
        EXPECT_EQ(got->date, c.want->date);
    }
}

namespace {

const char* const ALREADY = "already entered on the employee's page";
const char* const PAID_HERE = "Tallyworth already pays it this year";

class OldLeave : public SavePlan {
protected:
    void install_table() {
        std::ifstream f(TW_SOURCE_DIR "/tax_tables/us_mi_2026.json");
        std::stringstream data;
        data << f.rdbuf();
        exec("INSERT INTO tax_tables (year, version, effective_date, data) VALUES (2026, "
             "'2026.1', '2026-01-01', ?)",
             {data.str()});
    }
    tw::db::Row emp_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    std::int64_t adjustment(std::int64_t emp, const std::string& kind, const std::string& date,
                            double hours) {
        return exec("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES "
                    "(?, ?, ?, ?)",
                    {emp, kind, date, hours});
    }
};

} // namespace

TEST_F(OldLeave, EachBlankTestGivesItsReason) {
    struct Case {
        const char* what;
        std::vector<std::string> setup; // %E is the employee's id
        std::string sick, vac;
    };
    const std::vector<Case> cases = {
        {"nothing answered, no vacation set up", {}, "", "no vacation is set up for this employee"},
        {"an empty vacation method is none",
         {"UPDATE employees SET vac_method = '' WHERE id = %E"},
         "",
         "no vacation is set up for this employee"},
        {"vacation in weeks",
         {"UPDATE employees SET vac_method = 'weeks_avg' WHERE id = %E"},
         "",
         "vacation is kept in weeks; type it on the employee's page"},
        {"both answered this year",
         {"UPDATE employees SET vac_method = 'annual', sick_opening_set = 2026, vac_opening_set = "
          "2026 WHERE id = %E"},
         ALREADY,
         ALREADY},
        {"answered last year only",
         {"UPDATE employees SET vac_method = 'annual', sick_opening_set = 2025, vac_opening_set = "
          "2025 WHERE id = %E"},
         "",
         ""},
        {"both waived on the employee's page",
         {"UPDATE employees SET vac_method = 'annual' WHERE id = %E",
          "INSERT INTO app_settings (key, value) VALUES ('sick_left_done_%E_2026', 'full')",
          "INSERT INTO app_settings (key, value) VALUES ('vac_left_done_%E_2026', 'full')"},
         ALREADY,
         ALREADY},
        {"a vacation adjustment of a later year; sick adjustments test nothing",
         {"UPDATE employees SET vac_method = 'annual' WHERE id = %E",
          "INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (%E, "
          "'vacation', '2027-01-01', 8)",
          "INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (%E, 'sick', "
          "'2026-03-02', 8)"},
         "",
         ALREADY},
        {"a vacation adjustment of last year",
         {"UPDATE employees SET vac_method = 'annual' WHERE id = %E",
          "INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (%E, "
          "'vacation', '2025-12-31', 8)"},
         "",
         ""},
        {"a finished regular payroll of this program this year",
         {"UPDATE employees SET vac_method = 'annual' WHERE id = %E",
          "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
          "run_type) VALUES (%C, '2026-03-06', '2026-03-06', '2026-03-06', 'final', NULL)",
          "INSERT INTO pay_lines (run_id, employee_id) VALUES (last_insert_rowid(), %E)"},
         PAID_HERE,
         PAID_HERE},
        {"a bonus, a draft, an old-program payroll and last year's payroll don't count",
         {"UPDATE employees SET vac_method = 'annual' WHERE id = %E",
          "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
          "run_type) VALUES (%C, '2026-03-06', '2026-03-06', '2026-03-06', 'final', 'bonus')",
          "INSERT INTO pay_lines (run_id, employee_id) VALUES (last_insert_rowid(), %E)",
          "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
          "run_type) VALUES (%C, '2026-03-13', '2026-03-13', '2026-03-13', 'draft', 'regular')",
          "INSERT INTO pay_lines (run_id, employee_id) VALUES (last_insert_rowid(), %E)",
          "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
          "run_type) VALUES (%C, '2026-03-20', '2026-03-20', '2026-03-20', 'final', 'imported')",
          "INSERT INTO pay_lines (run_id, employee_id) VALUES (last_insert_rowid(), %E)",
          "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
          "run_type) VALUES (%C, '2025-12-31', '2025-12-31', '2025-12-31', 'final', 'regular')",
          "INSERT INTO pay_lines (run_id, employee_id) VALUES (last_insert_rowid(), %E)"},
         "",
         ""},
    };
    const im::LeaveInfo info{16.0, 24.0, 3.0, "2026-05-29"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto emp = employee(co, "Eve", "Fox");
        for (std::string sql : c.setup) {
            sql = tw::text::replace_all(sql, "%E", std::to_string(emp));
            exec(tw::text::replace_all(sql, "%C", std::to_string(co)));
        }
        const auto row = emp_row(emp);
        EXPECT_EQ(im::sick_blank(conn_, row, 2026), c.sick);
        EXPECT_EQ(im::vac_blank(conn_, row, 2026), c.vac);
        // The plan carries each reason and applies only a kind without one.
        const auto items = im::leave_plan(conn_, row, info, 2026);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].kind, "sick");
        EXPECT_EQ(items[0].why, c.sick);
        EXPECT_EQ(items[0].apply, c.sick.empty());
        EXPECT_EQ(items[1].kind, "vacation");
        EXPECT_EQ(items[1].why, c.vac);
        EXPECT_EQ(items[1].apply, c.vac.empty());
    }
}

TEST_F(OldLeave, ThePlanOfEachKind) {
    exec("UPDATE employees SET vac_method = 'annual' WHERE id = ?", {ann});
    const auto row = emp_row(ann);
    struct Case {
        const char* what;
        std::optional<im::LeaveInfo> info;
        std::vector<std::string> want; // "kind hours used date"
    };
    const std::vector<Case> cases = {
        {"both kinds",
         im::LeaveInfo{24.456, 56.0, 4.5, "2026-05-29"},
         {"sick 24.46 4.5 2026-05-29", "vacation 56 - 2026-05-29"}},
        {"a negative balance is 0 hours",
         im::LeaveInfo{-3.0, std::nullopt, std::nullopt, ""},
         {"sick 0 - "}},
        {"vacation only", im::LeaveInfo{std::nullopt, 12.5, 2.0, ""}, {"vacation 12.5 - "}},
        {"no leave info", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got;
        for (const auto& it : im::leave_plan(conn_, row, c.info, 2026))
            got.push_back(it.kind + " " + tw::engine::hours_text(it.hours) + " " +
                          (it.used ? tw::engine::hours_text(*it.used) : std::string("-")) + " " +
                          it.date);
        EXPECT_EQ(got, c.want);
    }
    EXPECT_TRUE(
        im::leave_plan(conn_, tw::db::Row{}, im::LeaveInfo{8.0, 8.0, {}, ""}, 2026).empty());
}

TEST_F(OldLeave, RecordedAsTheEmployeePageRecordsItsAnswers) {
    install_table();
    struct Case {
        const char* what;
        std::vector<std::string> setup; // %E is the employee's id
        im::LeaveItem item;
        std::string file;
        double adjustment; // hours written: the file's less the balance before
        std::string note;
        std::string markers; // sick_opening_set grant used | vac_opening_set
    };
    const std::vector<Case> cases = {
        {"sick time accruing, 30 h already entered this year",
         {"INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (%E, 'sick', "
          "'2026-01-01', 30)"},
         {"sick", 24.5, 4.63, true, "", "2025-12-19"},
         "old-checks.csv",
         -5.5,
         "Sick time left this year from the old payroll program (old-checks.csv after the check of "
         "12/19/2025): 24.5 h",
         "2026 0 4.63 | 0"},
        {"sick time frontloaded: the year's 40 hours count as given",
         {"UPDATE companies SET sick_method = 'frontload', sick_frontload_hours = 40",
          "UPDATE employees SET hire_date = '2019-03-01' WHERE id = %E"},
         {"sick", 24.5, std::nullopt, true, "", ""},
         "",
         24.5,
         "Sick time left this year from the old payroll program (uploaded file): 24.5 h",
         "2026 40 0 | 0"},
        {"vacation carried in from last year without a cap",
         {"UPDATE employees SET vac_method = 'annual' WHERE id = %E",
          "INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (%E, "
          "'vacation', '2025-06-01', 50)"},
         {"vacation", 40, std::nullopt, true, "", "2026-05-29"},
         std::string(70, 'x'),
         -10,
         "Vacation time left this year from the old payroll program (" + std::string(60, 'x') +
             " after the check of 05/29/2026): 40 h",
         "0 0 0 | 2026"},
        {"vacation carried in under a cap of 20",
         {"UPDATE employees SET vac_method = 'annual', vac_carryover_cap = 20 WHERE id = %E",
          "INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (%E, "
          "'vacation', '2025-06-01', 50)"},
         {"vacation", 40, std::nullopt, true, "", ""},
         "v.csv",
         20,
         "Vacation time left this year from the old payroll program (v.csv): 40 h",
         "0 0 0 | 2026"},
        {"a balance already equal still writes an adjustment of 0",
         {"UPDATE employees SET vac_method = 'annual' WHERE id = %E",
          "INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (%E, "
          "'vacation', '2025-06-01', 40)"},
         {"vacation", 40, std::nullopt, true, "", ""},
         "v.csv",
         0,
         "Vacation time left this year from the old payroll program (v.csv): 40 h",
         "0 0 0 | 2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto firm = company();
        const auto emp = employee(firm, "Eve", "Fox");
        for (std::string sql : c.setup) {
            sql = tw::text::replace_all(sql, "%E", std::to_string(emp));
            exec(sql + (sql.rfind("UPDATE companies", 0) == 0
                            ? " WHERE id = " + std::to_string(firm)
                            : ""));
        }
        const auto before_id = number("SELECT COALESCE(MAX(id), 0) FROM leave_adjustments");
        // An item that doesn't apply is passed over.
        im::LeaveItem refused = c.item;
        refused.apply = false;
        refused.why = ALREADY;
        const auto messages = im::apply_leave(conn_, company_row(firm), emp_row(emp),
                                              {refused, c.item}, TODAY, c.file);
        conn_.commit();
        EXPECT_EQ(messages, std::vector<std::string>{c.note});

        const auto rows = conn_.query("SELECT * FROM leave_adjustments WHERE id > ?", {before_id});
        ASSERT_EQ(rows.size(), 1u);
        const auto& a = rows[0];
        EXPECT_EQ(a.integer("employee_id"), emp);
        EXPECT_EQ(a.text("kind"), c.item.kind);
        EXPECT_EQ(a.text("adj_date"), "2026-01-01");
        EXPECT_DOUBLE_EQ(a.real("hours"), c.adjustment);
        EXPECT_EQ(a.text("note"), c.note);
        const auto h = conn_.query("SELECT * FROM leave_adjustment_history WHERE adjustment_id = ?",
                                   {a.integer("id")});
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].integer("employee_id"), emp);
        EXPECT_EQ(h[0].text("action"), "add");
        EXPECT_EQ(h[0].text("new_kind"), c.item.kind);
        EXPECT_EQ(h[0].text("new_adj_date"), "2026-01-01");
        EXPECT_DOUBLE_EQ(h[0].real("new_hours"), c.adjustment);
        EXPECT_EQ(h[0].text("new_note"), c.note);
        for (const char* old : {"old_kind", "old_adj_date", "old_hours", "old_note"})
            EXPECT_TRUE(h[0].is_null(old)) << old;

        const auto e = emp_row(emp);
        EXPECT_EQ(e.text("sick_opening_set") + " " +
                      tw::engine::hours_text(e.real("sick_opening_grant")) + " " +
                      tw::engine::hours_text(e.real("sick_used_before")) + " | " +
                      e.text("vac_opening_set"),
                  c.markers);
        // The year's balance as of today is now the file's figure.
        if (c.item.kind == "vacation") {
            const tw::engine::CarryoverCap cap =
                e.is_null("vac_carryover_cap")
                    ? tw::engine::CarryoverCap{}
                    : tw::engine::CarryoverCap{e.real("vac_carryover_cap")};
            EXPECT_DOUBLE_EQ(tw::engine::leave_summary(conn_, e, tw::engine::LeaveKind::vacation,
                                                       "2026-06-15", cap)
                                 .balance,
                             40);
        }
    }
}

TEST_F(OldLeave, SavingSkipsEmployeesGoneOrOfAnotherCompanyAndListsOnlyThoseRecorded) {
    exec("UPDATE employees SET vac_method = 'annual' WHERE id = ?", {ann});
    // Bo has no vacation set up: nothing recorded, no entry.
    const auto other = company();
    const auto stranger = employee(other, "Sam", "Ray");
    exec("UPDATE employees SET vac_method = 'annual' WHERE id = ?", {stranger});
    const im::LeaveInfo vac{std::nullopt, 16.0, std::nullopt, ""};
    const std::vector<im::PlanPerson> people = {
        {999999, "Gone Person", {}, vac}, {stranger, "Sam Ray", {}, vac},
        {bo, "Bo Cruz", {}, vac},         {ann, "Ann Baker", {}, std::nullopt},
        {ann, "Ann Baker", {}, vac},
    };
    const auto got = im::save_leave(conn_, company_row(), people, TODAY, "f.csv");
    const std::map<std::int64_t, std::vector<std::string>> want = {
        {ann, {"Vacation time left this year from the old payroll program (f.csv): 16 h"}}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(number("SELECT COUNT(*) FROM leave_adjustments WHERE employee_id = ?", {stranger}),
              0);
}

TEST_F(OldLeave, SavingRecordsSickTimeForEveryEmployeeOfThePlan) {
    install_table();
    const auto got = im::save_leave(
        conn_, company_row(),
        {{ann, "Ann Baker", {}, im::LeaveInfo{10.0, std::nullopt, 2.0, "2026-05-29"}},
         {bo, "Bo Cruz", {}, im::LeaveInfo{12.25, std::nullopt, std::nullopt, ""}}},
        TODAY, "f.csv");
    const std::map<std::int64_t, std::vector<std::string>> want = {
        {ann,
         {"Sick time left this year from the old payroll program (f.csv after the check of "
          "05/29/2026): 10 h"}},
        {bo, {"Sick time left this year from the old payroll program (f.csv): 12.25 h"}}};
    EXPECT_EQ(got, want);
    std::vector<std::string> rows;
    for (const auto& r : conn_.query("SELECT a.employee_id, a.hours, e.sick_opening_set, "
                                     "e.sick_used_before FROM leave_adjustments a JOIN employees e "
                                     "ON e.id = a.employee_id ORDER BY a.id"))
        rows.push_back(r.text("employee_id") + " " + tw::engine::hours_text(r.real("hours")) + " " +
                       r.text("sick_opening_set") + " " +
                       tw::engine::hours_text(r.real("sick_used_before")));
    EXPECT_EQ(rows, (std::vector<std::string>{std::to_string(ann) + " 10 2026 2",
                                              std::to_string(bo) + " 12.25 2026 0"}));
}

TEST_F(SavePlan, CommitsItsWorkAndLeavesDraftPayrollsForTheCallerToFigure) {
    // A draft of this program for Ann, figured before the save.
    const auto draft = run(co, "2026-06-08", "2026-06-14", "2026-06-19", "draft");
    const auto draft_line = line(draft, ann, 1000, 765.43);
    exec("UPDATE pay_lines SET ss_wages = 1000, futa_wages = 1000 WHERE id = ?", {draft_line});
    save({{ann, "Ann Baker", {quarter(2026, 1, {chk("2026-01-09", 2, 7000)})}, {}}});
    EXPECT_FALSE(conn_.in_transaction());
    // Another connection sees the saved payroll: the save committed it.
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    EXPECT_EQ(other.query_one("SELECT COUNT(*) AS n FROM payroll_runs WHERE run_type = 'imported'")
                  ->integer("n"),
              1);
    other.close();
    // The draft is as it was; the page figures it again after the save.
    const auto l = *conn_.query_one("SELECT * FROM pay_lines WHERE id = ?", {draft_line});
    EXPECT_DOUBLE_EQ(l.real("ss_wages"), 1000);
    EXPECT_DOUBLE_EQ(l.real("futa_wages"), 1000);
    EXPECT_DOUBLE_EQ(l.real("net"), 765.43);
    EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id = ?", {draft}), "draft");
}

// ---- Removing a whole old-program payroll ---------------------------------------------------

namespace {

const std::string ONLY_OLD =
    "Only a payroll from your old payroll program can be removed this way.";

class ImportedRemoval : public old_checks::OldChecksDb {};

} // namespace

TEST_F(ImportedRemoval, RemovingAPayrollNotesItsChecksAndGross) {
    struct Case {
        const char* what;
        std::vector<double> checks;
        const char* note;
    } cases[] = {
        {"one check", {1000}, "1 check, gross $1,000.00"},
        {"three checks", {1000, 200, 34.5}, "3 checks, gross $1,234.50"},
        {"checks of nothing", {0, 0}, "2 checks, gross $0.00"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto id = old_run("2025-03-14");
        for (double g : k.checks)
            old_check(id, ann, g);
        const auto removed = im::remove_run(conn_, co, id);
        EXPECT_FALSE(conn_.in_transaction()) << "committed";
        EXPECT_EQ(removed.employees, std::vector<std::int64_t>{ann});
        EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {id}), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {id}), 0);
        EXPECT_EQ(text("SELECT note FROM change_log WHERE kind='import' AND entity='payroll' AND "
                       "entity_id=? AND company_id=?",
                       {id, co}),
                  "Old-program payroll #" + std::to_string(id) +
                      " of 2025-03-14 removed: " + k.note);
    }
}

TEST_F(ImportedRemoval, OnlyAFinishedOldProgramPayrollOfTheCompanyIsRemoved) {
    const auto other = company();
    const auto zed = employee(other, "Zed", "Young");
    struct Case {
        const char* what;
        std::int64_t company_id;
        std::string status, type;
    } cases[] = {
        {"regular", co, "final", "regular"},
        {"bonus", co, "final", "bonus"},
        {"draft", co, "draft", "regular"},
        {"old program, another company", other, "final", "imported"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto id =
            run(k.company_id, "2025-03-01", "2025-03-14", "2025-03-20", k.status, k.type);
        line(id, k.company_id == co ? ann : zed, 1000, 800);
        const auto rows = history_rows();
        try {
            im::remove_run(conn_, co, id);
            ADD_FAILURE() << "removed";
        } catch (const tw::UserError& e) {
            EXPECT_EQ(std::string(e.what()), ONLY_OLD);
        }
        EXPECT_FALSE(conn_.in_transaction());
        EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id=?", {id}), k.status);
        EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {id}), 1);
        EXPECT_EQ(history_rows(), rows);
    }
    try {
        im::remove_run(conn_, co, 987654);
        ADD_FAILURE() << "an unknown payroll was removed";
    } catch (const tw::UserError& e) {
        EXPECT_EQ(std::string(e.what()), ONLY_OLD);
    }
}

TEST_F(ImportedRemoval, TheLaterPayDatesOfItsEmployeesAreListedOnceInOrder) {
    const auto carl = employee(co, "Carl", "Diaz");
    const auto old = old_run("2025-02-14");
    old_check(old, ann, 1000);
    old_check(old, bo, 1000);
    // Ann and Bo paid on the same own payday; Ann once more; Carl (not on the payroll) too.
    const auto may = run(co, "2025-04-19", "2025-05-02", "2025-05-09");
    line(may, ann, 100, 80);
    line(may, bo, 100, 80);
    line(run(co, "2025-03-22", "2025-04-04", "2025-04-11"), ann, 100, 80);
    line(run(co, "2025-06-01", "2025-06-14", "2025-06-20"), carl, 100, 80);
    line(run(co, "2026-01-01", "2026-01-14", "2026-01-16"), bo, 100, 80); // another year
    const auto removed = im::remove_run(conn_, co, old);
    EXPECT_EQ(removed.later_dates, (std::vector<std::string>{"2025-04-11", "2025-05-09"}));
    auto employees = removed.employees;
    std::sort(employees.begin(), employees.end());
    EXPECT_EQ(employees, (std::vector<std::int64_t>{ann, bo}));

    // Nobody paid by the program itself that year: an empty list.
    const auto lone = old_run("2024-02-14");
    old_check(lone, ann, 1000);
    EXPECT_TRUE(im::remove_run(conn_, co, lone).later_dates.empty());
}

TEST_F(ImportedRemoval, RemovingAPayrollGivesItsRoomBackToTheRestOfTheYear) {
    // 2025 base 176,100; FUTA 7,000; UIA 9,000 at 2.7%.
    const auto first = old_run("2025-01-10");
    old_check(first, ann, 170000,
              {{"futa_subject", 5000.0},
               {"suta_subject", 5000.0},
               {"detail", "{\"imported\": {\"ss_subject\": 170000, \"futa_base\": 5000}}"}});
    const auto later =
        old_check(old_run("2025-02-07"), ann, 10000,
                  {{"futa_subject", 5000.0},
                   {"suta_subject", 5000.0},
                   {"detail", "{\"imported\": {\"ss_subject\": 10000, \"futa_base\": 5000}}"}});
    recap(ann, 2025);
    ASSERT_DOUBLE_EQ(figure("pay_lines", later, "ss_wages"), 6100);
    ASSERT_DOUBLE_EQ(figure("pay_lines", later, "futa_wages"), 2000);
    ASSERT_DOUBLE_EQ(figure("pay_lines", later, "suta_wages"), 4000);

    im::remove_run(conn_, co, first);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "ss_wages"), 10000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "futa_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "futa"), 30);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "suta_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "suta"), 135);
}

TEST_F(ImportedRemoval, ARefigureThatFailsLeavesThePayrollInPlace) {
    // The year is figured again inside the removal's transaction: when that fails, nothing of
    // the removal is kept.
    const auto id = old_run("2025-03-14");
    old_check(id, ann, 1000);
    old_check(old_run("2025-04-11"), ann, 1000, {{"detail", "{not json"}});
    const auto rows = history_rows();
    EXPECT_ANY_THROW(im::remove_run(conn_, co, id));
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {id}), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {id}), 1);
    EXPECT_EQ(history_rows(), rows);
}

TEST(ImportedRemovalNote, TheRemovedNoteTakesThePayDates) {
    const std::string note = im::removed_note("03/13/2026, 03/27/2026");
    EXPECT_EQ(note.substr(0, 68),
              "Tallyworth already paid this employee in the same year (03/13/2026, ");
    EXPECT_EQ(note.find("%s"), std::string::npos);
}

// ---- Worked figures of one check, a save's periods and its notes ----------------------------

TEST(ImportedLineValues, ACheckWithPreTaxDeductionsAgainstThreeNetsInTheFile) {
    // Taxable wages: 1,000 - 50 (401(k)) - 25 (section 125) = 925 for income tax, 1,000 - 25 =
    // 975 for social security, Medicare and FUTA. Taxes 80 + 62 + 14.50 + 42.50 = 199.00;
    // deductions 75.00; net 1,000 - 199 - 75 = 726.00.
    const Amounts a = {{"gross", 1000.0}, {"fit", 80.0},      {"ss", 62.0},     {"medicare", 14.5},
                       {"mi_tax", 42.5},  {"ded_401k", 50.0}, {"ded_125", 25.0}};
    const std::string other = im::OTHER_DED_NAME;
    struct Case {
        double file_net;
        double net, ded_post, total_deductions;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {700.0,
         700.0,
         26.0,
         101.0,
         {"net pay $700.00 is $26.00 less than gross minus the taxes and deductions matched; the "
          "difference is saved as \"Other deductions (old program)\""}},
        {726.0, 726.0, 0.0, 75.0, {}},
        {751.0,
         726.0,
         0.0,
         75.0,
         {"net pay $751.00 is $25.00 more than gross minus the taxes and deductions matched "
          "($726.00), so $726.00 is used: is a tax or deduction column missing or negative?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_net);
        const auto got = im::line_values(a, {{"net", c.file_net}, {"hours", 40.0}});
        const std::vector<std::pair<const char*, double>> want = {
            {"fit_wages", 925},
            {"state_wages", 925},
            {"ss_wages", 975},
            {"med_wages", 975},
            {"futa_subject", 975},
            {"suta_subject", 975},
            {"total_taxes", 199},
            {"ded_post", c.ded_post},
            {"total_deductions", c.total_deductions},
            {"net", c.net},
            {"check_amount", c.net},
            {"rate", 25},
            {"reg_hours", 40},
            {"reg_pay", 1000},
            {"dd_amount", 0},
        };
        for (const auto& [key, value] : want)
            EXPECT_DOUBLE_EQ(got.values.at(key), value) << key;
        std::vector<std::string> deds;
        for (const auto& d : got.deductions)
            deds.push_back(d.name + " " + d.type + " " + tw::money::format_cents(d.amount));
        std::vector<std::string> want_deds = {"401(k) pretax_401k 50.00",
                                              "Section 125 pretax_125 25.00"};
        if (c.ded_post != 0)
            want_deds.push_back(other + " posttax 26.00");
        EXPECT_EQ(deds, want_deds);
        EXPECT_EQ(got.warnings, c.warnings);
    }
    // 1,000 over 37.5 hours is 26.666...: 26.67 an hour.
    EXPECT_DOUBLE_EQ(im::line_values({{"gross", 1000.0}}, {{"hours", 37.5}}).values.at("rate"),
                     26.67);
}

// A past payroll's period is the file's, in every pay group and whatever the group's frequency:
// before, each was made up back from its pay date (a biweekly check of 01/19 kept as paying
// 01/06-01/19, a monthly one of 03/15 as 02/14-03/15). Two checks of one date and group share a
// payroll only over the same period.
TEST_F(SavePlan, APeriodIsTheFilesInEveryGroup) {
    exec("UPDATE companies SET pay_frequency = 'monthly' WHERE id = ?", {co});
    const auto biweekly = group("Plant", "biweekly");
    const auto gone = group("Closed", "weekly");
    const auto carl = employee(co, "Carl", "Diaz");
    const auto dee = employee(co, "Dee", "Ek");
    in_group(ann, biweekly);
    in_group(carl, biweekly);
    in_group(dee, gone);
    exec("DELETE FROM pay_groups WHERE id = ?", {gone});
    const auto paid = [](im::PlannedCheck c, const std::string& from, const std::string& to) {
        c.period_start = from;
        c.period_end = to;
        return c;
    };
    save({{ann,
           "Ann Baker",
           {quarter(2024, 1,
                    {paid(chk("2024-01-05", 2, 100), "2023-12-17", "2023-12-30"),
                     paid(chk("2024-01-19", 3, 100), "2023-12-31", "2024-01-13")})},
           {}},
          {carl,
           "Carl Diaz",
           {quarter(2024, 1, {paid(chk("2024-01-19", 4, 100), "2023-12-31", "2024-01-13")})},
           {}},
          {bo, "Bo Cruz", {quarter(2024, 1, {chk("2024-03-15", 5, 100)})}, {}},
          {dee,
           "Dee Ek",
           {quarter(2024, 2, {paid(chk("2024-05-31", 6, 100), "2024-05-19", "2024-05-25")})},
           {}}});
    std::vector<std::string> got;
    for (const auto& r : conn_.query("SELECT r.id, r.pay_date, r.period_start, r.period_end FROM "
                                     "payroll_runs r JOIN pay_lines pl ON pl.run_id = r.id "
                                     "ORDER BY pl.employee_id, r.pay_date"))
        got.push_back(r.text("pay_date") + " " + r.text("period_start") + ".." +
                      r.text("period_end"));
    const std::vector<std::string> want = {
        "2024-01-05 2023-12-17..2023-12-30", "2024-01-19 2023-12-31..2024-01-13", "2024-03-15 ..",
        "2024-01-19 2023-12-31..2024-01-13", "2024-05-31 2024-05-19..2024-05-25",
    };
    EXPECT_EQ(got, want);
    // Ann's and Carl's checks of 01/19 in one payroll of that period
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs"), 4);
}

TEST_F(SavePlan, AFileNameIsCutByCharactersNeverInsideOne) {
    // 100 letters of two bytes each: 80 of them (160 bytes) in the note, all 100 in the detail.
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "\xC3\xA9"; // é
    save({{ann, "Ann Baker", {quarter(2024, 1, {chk("2024-01-05", 2, 100)})}, {}}}, "replace",
         name);
    const std::string note = text("SELECT note FROM payroll_runs");
    EXPECT_EQ(note, "Old payroll program: " + name.substr(0, 160));
    const json detail = json::parse(text("SELECT detail FROM pay_lines"));
    EXPECT_EQ(detail["imported"]["file"], name);
    // The history keeps the name as it is.
    EXPECT_EQ(text("SELECT note FROM change_log WHERE entity = 'payroll'"),
              "1 old-program check saved as past payrolls from " + name + ": 2024 Q1");
}

TEST(ImportedLeaveFromFile, TheLaterLineOfADayDecidesAndAnUndatedCheckComesFirst) {
    using Row = im::LeaveRow;
    const std::vector<Row> rows = {
        {2025, "2025-12-19", 12, 4, 41, {{"sick_left", 24.5}}},
        {2025, "2025-12-19", 12, 4, 40, {{"sick_left", 30}}},
        {2025, "", 12, std::nullopt, 99, {{"sick_left", 50}}},
    };
    const auto got = im::leave_from_file(rows, 2025);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->sick_left, 24.5);
    EXPECT_EQ(got->date, "2025-12-19");
}

TEST_F(OldLeave, TheSickAdjustmentBringsTheBalanceToTheFilesHours) {
    install_table();
    const auto today = tw::dates::parse_date("2025-12-28");
    const std::string note = "Sick time left this year from the old payroll program "
                             "(old-checks.csv after the check of 12/19/2025): 24.5 h";
    // 24.5 hours left in the file against a balance before of 10, 30 and 24.5 hours: the
    // difference is written, a difference of 0 too.
    const std::vector<std::pair<double, double>> cases = {{10, 14.5}, {30, -5.5}, {24.5, 0}};
    for (const auto& [before, written] : cases) {
        SCOPED_TRACE(before);
        const auto firm = company();
        const auto emp = employee(firm, "Eve", "Fox");
        adjustment(emp, "sick", "2025-01-01", before);
        const auto messages = im::apply_leave(
            conn_, company_row(firm), emp_row(emp),
            {{"sick", 24.5, std::nullopt, true, "", "2025-12-19"}}, today, "old-checks.csv");
        conn_.commit();
        EXPECT_EQ(messages, std::vector<std::string>{note});
        const auto rows = conn_.query(
            "SELECT adj_date, hours, note FROM leave_adjustments WHERE employee_id = ? ORDER BY id",
            {emp});
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].text("adj_date"), "2025-01-01");
        EXPECT_DOUBLE_EQ(rows[1].real("hours"), written);
        EXPECT_EQ(rows[1].text("note"), note);
        EXPECT_EQ(text("SELECT sick_opening_set FROM employees WHERE id = ?", {emp}), "2025");
    }
}

// A payroll being finalized pays lines figured on the wage bases as they stood: old checks of
// its year saved meanwhile would take the same room again, so the save waits for it.
TEST_F(SavePlan, ASaveWaitsForAPayrollOfTheYearBeingFinalized) {
    const auto paying = run(co, "2024-08-02", "2024-08-02", "2024-08-02", "finalizing");
    line(paying, ann, 1000, 800);
    const std::vector<im::PlanPerson> people = {
        {bo, "Bo Cruz", {quarter(2024, 1, {chk("2024-01-05", 3, 500)})}, {}},
        {ann, "Ann Baker", {quarter(2024, 1, {chk("2024-01-05", 2, 100)})}, {}}};
    const std::string before = snapshot();
    try {
        save(people);
        ADD_FAILURE() << "saved while the payroll was being finalized";
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "A payroll paying Ann Baker in 2024 is being finalized, so nothing "
                               "was saved. Save the checks again once it is finished.");
    }
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(snapshot(), before);
    // Another year's checks, or the payroll final: the save goes ahead.
    save({{ann, "Ann Baker", {quarter(2025, 1, {chk("2025-01-03", 2, 100)})}, {}}});
    exec("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {paying});
    save(people);
    EXPECT_EQ(old_checks(ann),
              (std::vector<std::string>{"2024-01-05 100.00", "2025-01-03 100.00"}));
    EXPECT_EQ(old_checks(bo), std::vector<std::string>{"2024-01-05 500.00"});
}

TEST_F(ImportedRemoval, TheNoteOfAPayrollOfThreeChecksAndOfOneWithoutAny) {
    const auto twelve = run(co, "2024-03-15", "2024-03-15", "2024-03-15", "final", "imported", 12);
    old_check(twelve, ann, 4000);
    old_check(twelve, bo, 300);
    old_check(twelve, bo, 21);
    const auto bare = old_run("2024-03-29");
    im::remove_run(conn_, co, twelve);
    const auto empty = im::remove_run(conn_, co, bare);
    EXPECT_TRUE(empty.employees.empty());
    EXPECT_TRUE(empty.later_dates.empty());
    std::vector<std::string> notes;
    for (const auto& r : conn_.query("SELECT note FROM change_log WHERE entity = 'payroll' ORDER "
                                     "BY id"))
        notes.push_back(r.text("note"));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Old-program payroll #12 of 2024-03-15 removed: 3 checks, gross $4,321.00",
                         "Old-program payroll #" + std::to_string(bare) +
                             " of 2024-03-29 removed: 0 checks, gross $0.00"}));
}
