// Pre-tax deductions on a line: the yearly limits, the pay left on the check, a court order's cap
// from an earlier round, what goes back to the limit, and the employer's HSA contribution.
#include <gtest/gtest.h>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/line/line.hpp"
#include "engine/line/pretax.hpp"
#include "engine/line/taxable.hpp"
#include "engine/rules/limits.hpp"
#include "engine/run/compute.hpp"
#include "fixture.hpp"
#include "payroll_fixture.hpp"
#include "rows.hpp"

namespace en = tw::engine;
namespace bf = tw::benefits;
using json = nlohmann::ordered_json;

namespace {

// The year's deductions so far, as the year-to-date reader would give them.
bf::YtdFn ytd_of(std::vector<std::pair<std::string, double>> sums) {
    return [sums](tw::db::Connection&, std::int64_t, std::string_view, std::optional<std::int64_t>,
                  const std::vector<std::string>& fields) {
        en::YtdTotals t;
        for (const auto& f : fields)
            t.set(f, 0.0);
        for (const auto& [f, v] : sums)
            t.set(f, v);
        return t;
    };
}

struct Pretax : LineInputs {
    Pretax() {
        company = row(R"({"id": 1, "pay_frequency": "biweekly", "ret_limit_stop": 1})");
        tt.data["retirement_limits"] = json::parse(R"({"elective_deferral": 24500,
            "catchup_50": 8000, "catchup_60_63": 11250, "simple": 17000})");
        tt.data["hsa_limits"] = json::parse(R"({"self_only": 4400, "family": 8750,
            "catchup_55": 1000})");
        tt.data["deduction_types"]["pretax_403b"] =
            json::parse(R"({"exempt_fit": true, "exempt_state": true})");
        tt.data["deduction_types"]["hsa_pretax"] = json::parse(R"({"exempt_fit": true,
            "exempt_fica": true, "exempt_futa": true, "exempt_suta": true, "exempt_state": true,
            "exempt_city": true})");
    }
    en::LineState run_step(double gross, const bf::YtdFn& ytd, en::PretaxCaps caps = {},
                           double base_gross = -1) {
        en::LineState st;
        st.emp = emp;
        st.gross = gross;
        st.gp.gross = gross;
        st.base_gross = base_gross < 0 ? gross : base_gross;
        std::string type = run.text("run_type");
        st.bonus_run = type == "bonus";
        en::RoundArgs r;
        r.pretax_caps = std::move(caps);
        en::pretax_deductions_with(args(), r, st, ytd);
        return st;
    }
};

double by_type(const en::LineState& st, const std::string& type) {
    for (const auto& [t, v] : st.by_type)
        if (t == type)
            return v;
    return -1;
}

} // namespace

TEST(LinePretax, AmountsAgainstTheYearlyLimitThePayLeftAndTheRoundCap) {
    struct Case {
        const char* name;
        const char* deductions; // one JSON object per deduction
        double gross;
        std::vector<std::pair<std::string, double>> ytd;
        en::PretaxCaps caps;
        std::vector<std::array<double, 3>> taken; // wanted, amount, cut per pre-tax deduction
    };
    const std::vector<Case> cases = {
        {"5% of 2,000 with 40.00 of room",
         R"([{"name": "401k", "type": "pretax_401k", "amount": 0, "percent": 5}])",
         2000.0,
         {{"ded_401k", 24460.0}},
         {},
         {{40.0, 40.0, 0.0}}},
        {"cafeteria 300 on a check of 250",
         R"([{"name": "Health", "type": "pretax_125", "amount": 300}])",
         250.0,
         {},
         {},
         {{300.0, 250.0, 0.0}}},
        {"a second round's cap of 350 on a 500 401(k)",
         R"([{"name": "401k", "type": "pretax_401k", "amount": 500}])",
         1000.0,
         {},
         {{0, 350.0}},
         {{500.0, 350.0, 150.0}}},
        {"the cut goes back to the limit for a later 403(b)",
         R"([{"name": "401k", "type": "pretax_401k", "amount": 500},
             {"name": "403b", "type": "pretax_403b", "amount": 200}])",
         3000.0,
         {{"ded_401k", 24000.0}},
         {{0, 350.0}},
         {{500.0, 350.0, 150.0}, {150.0, 150.0, 0.0}}},
        {"pay left gives back to the limit too",
         R"([{"name": "Health", "type": "pretax_125", "amount": 200},
             {"name": "401k", "type": "pretax_401k", "amount": 100},
             {"name": "403b", "type": "pretax_403b", "amount": 100}])",
         250.0,
         {{"ded_401k", 24400.0}},
         {},
         {{200.0, 200.0, 0.0}, {100.0, 50.0, 0.0}, {50.0, 0.0, 0.0}}},
    };
    for (const auto& c : cases) {
        Pretax in;
        for (const auto& d : json::parse(c.deductions))
            in.deductions.push_back(row(d.dump().c_str()));
        const auto st = in.run_step(c.gross, ytd_of(c.ytd), c.caps);
        ASSERT_EQ(st.pretax_taken.size(), c.taken.size()) << c.name;
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            EXPECT_EQ(st.ded_lines[i]["wanted"].get<double>(), c.taken[i][0]) << c.name << i;
            EXPECT_EQ(st.ded_lines[i]["amount"].get<double>(), c.taken[i][1]) << c.name << i;
            EXPECT_EQ(st.pretax_taken[i].amount, c.taken[i][1]) << c.name << i;
            EXPECT_EQ(st.pretax_taken[i].cut, c.taken[i][2]) << c.name << i;
            EXPECT_EQ(st.pretax_taken[i].index, i) << c.name;
        }
    }
}

TEST(LinePretax, WhatTheCheckDidNotTakeIsRoomAgainInTheLimit) {
    Pretax in;
    in.deductions.push_back(row(R"({"name": "401k", "type": "pretax_401k", "amount": 300})"));
    const auto st = in.run_step(250.0, ytd_of({{"ded_401k", 1000.0}}));
    EXPECT_EQ(st.pretax_taken[0].amount, 250.0);
    EXPECT_EQ(*st.lim->room("elective").limit, 24500.0 - 1000.0 - 250.0);
}

TEST(LinePretax, ThePercentageBaseIsTheGrossBeforeARepayment) {
    Pretax in;
    in.deductions.push_back(
        row(R"({"name": "Plan", "type": "pretax_125", "amount": 0, "percent": 10})"));
    const auto st = in.run_step(975.0, ytd_of({}), {}, 1000.0);
    EXPECT_EQ(st.ded_lines[0]["amount"].get<double>(), 100.0);
}

TEST(LinePretax, APercentageOfTheGrossIsItsExactHalfCentRoundedUp) {
    // 15% of 1,024.10 is 153.615 exactly (153.61499… in binary): 153.62; 7.5% of 1,024.60 is
    // 76.845: 76.85
    EXPECT_EQ(en::wanted_amount(row(R"({"percent": 15})"), 1024.10), 153.62);
    EXPECT_EQ(en::wanted_amount(row(R"({"percent": 7.5})"), 1024.60), 76.85);
    EXPECT_EQ(en::wanted_amount(row(R"({"percent": 1.5})"), 2109.00), 31.64); // 31.635
    Pretax in;
    in.deductions.push_back(
        row(R"({"name": "Plan", "type": "pretax_125", "amount": 0, "percent": 15})"));
    const auto st = in.run_step(1024.10, ytd_of({}));
    EXPECT_EQ(st.ded_lines[0]["amount"].get<double>(), 153.62);
}

TEST(LinePretax, PreTaxDeductionsComeOutOfCashTipsInTheGross) {
    // 50.00 of wages and 250.00 of cash tips: the pay left is the whole gross, tips included.
    Pretax in;
    in.deductions.push_back(row(R"({"name": "Health", "type": "pretax_125", "amount": 120})"));
    auto st = in.run_step(300.0, ytd_of({}));
    EXPECT_EQ(st.ded_lines[0]["amount"].get<double>(), 120.0);
}

TEST(LinePretax, UnknownTypesSameTypesAndNoDeductions) {
    {
        Pretax in;
        const auto st = in.run_step(1000.0, ytd_of({}));
        EXPECT_TRUE(st.ded_lines.empty());
        EXPECT_TRUE(st.post_list.empty());
        EXPECT_TRUE(st.pretax_taken.empty());
        EXPECT_EQ(st.by_type, (std::vector<std::pair<std::string, double>>{
                                  {"pretax_401k", 0.0}, {"pretax_125", 0.0}, {"posttax", 0.0}}));
        EXPECT_EQ(st.er_hsa, 0.0);
    }
    {
        Pretax in;
        in.deductions.push_back(row(R"({"name": "Gym", "type": "gym_club", "amount": 20})"));
        in.deductions.push_back(row(R"({"name": "Dental", "type": "pretax_125", "amount": 20})"));
        in.deductions.push_back(row(R"({"name": "Vision", "type": "pretax_125", "amount": 5.5})"));
        in.deductions.push_back(row(R"({"name": "Union", "type": "posttax", "amount": 30})"));
        const auto st = in.run_step(1000.0, ytd_of({}));
        EXPECT_EQ(st.warnings,
                  std::vector<std::string>{
                      "Deduction 'Gym' has a type (gym_club) that is not in the tax table - taken "
                      "as an after-tax deduction. Fix it on the employee's page."});
        ASSERT_EQ(st.post_list.size(), 2u);
        EXPECT_EQ(st.post_list[0].text("name"), "Gym");
        EXPECT_EQ(st.post_list[1].text("name"), "Union");
        EXPECT_EQ(by_type(st, "pretax_125"), 25.5);
        EXPECT_EQ(by_type(st, "gym_club"), -1);
        EXPECT_EQ(st.pretax_taken.size(), 2u);
        EXPECT_EQ(st.pretax_taken[1].index, 2u);
    }
}

TEST(LinePretax, ABonusPayrollTakesEveryPercentageAndTheFixedAmountsMarkedForBonuses) {
    Pretax in;
    in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "run_type": "bonus"})");
    in.emp = row(R"({"id": 7, "hsa_coverage": "self", "er_hsa_per_period": 50})");
    // a fixed amount not marked stays with the regular paycheck
    in.deductions.push_back(row(R"({"name": "Fixed", "type": "pretax_125", "amount": 100})"));
    in.deductions.push_back(
        row(R"({"name": "Marked", "type": "pretax_125", "amount": 100, "on_bonus": 1})"));
    // a percentage is a share of the bonus, marked or not
    in.deductions.push_back(
        row(R"({"name": "Six", "type": "pretax_401k", "amount": 0, "percent": 6})"));
    in.deductions.push_back(
        row(R"({"name": "Four", "type": "pretax_401k", "percent": 4, "on_bonus": 1})"));
    // a stray 0.5 in the mark is no mark: this fixed amount is left off
    in.deductions.push_back(
        row(R"({"name": "Half", "type": "pretax_125", "amount": 25, "on_bonus": 0.5})"));
    in.deductions.push_back(row(R"({"name": "Union", "type": "posttax", "amount": 30})"));
    in.deductions.push_back(
        row(R"({"name": "Club", "type": "posttax", "amount": 10, "on_bonus": 1})"));
    in.deductions.push_back(row(R"({"name": "Gift", "type": "posttax", "percent": 2})"));
    const auto st = in.run_step(1000.0, ytd_of({}));
    // Marked $100; 6% and 4% of the $1,000 bonus: $60 and $40.
    ASSERT_EQ(st.pretax_taken.size(), 3u);
    EXPECT_EQ(st.pretax_taken[0].name, "Marked");
    EXPECT_EQ(st.pretax_taken[0].index, 1u);
    EXPECT_EQ(st.pretax_taken[0].amount, 100.0);
    EXPECT_EQ(st.pretax_taken[1].name, "Six");
    EXPECT_EQ(st.pretax_taken[1].amount, 60.0);
    EXPECT_EQ(st.pretax_taken[2].name, "Four");
    EXPECT_EQ(st.pretax_taken[2].index, 3u);
    EXPECT_EQ(st.pretax_taken[2].amount, 40.0);
    EXPECT_EQ(by_type(st, "pretax_125"), 100.0);
    EXPECT_EQ(by_type(st, "pretax_401k"), 100.0);
    ASSERT_EQ(st.post_list.size(), 2u);
    EXPECT_EQ(st.post_list[0].text("name"), "Club");
    EXPECT_EQ(st.post_list[1].text("name"), "Gift");
    EXPECT_EQ(st.er_hsa, 0.0);

    // the same deductions on a regular payroll are all taken
    in.run = row(R"({"id": 13, "pay_date": "2026-03-06", "run_type": "regular"})");
    const auto regular = in.run_step(1000.0, ytd_of({}));
    EXPECT_EQ(regular.pretax_taken.size(), 5u);
    EXPECT_EQ(regular.post_list.size(), 3u);
}

TEST(LinePretax, TheEmployerHsaFitsInTheRoomTheEmployeeLeft) {
    Pretax in;
    in.emp = row(R"({"id": 7, "hsa_coverage": "self", "er_hsa_per_period": 100})");
    in.deductions.push_back(row(R"({"name": "HSA", "type": "hsa_pretax", "amount": 150})"));
    const auto st = in.run_step(1000.0, ytd_of({{"ded_hsa", 3000.0}, {"er_hsa", 1200.0}}));
    EXPECT_EQ(st.pretax_taken[0].amount, 150.0);
    EXPECT_EQ(st.er_hsa, 50.0);
    EXPECT_EQ(st.lim->notes(),
              std::vector<std::string>{
                  "Employer HSA contribution stopped at the 2026 HSA limit ($4,400 self-only): "
                  "$50.00."});
}

TEST(Limits, YearlyLimitOfEachGroup) {
    struct Case {
        const char* group;
        const char* emp;
        const char* company;
        std::optional<double> limit;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"elective", R"({"birth_date": "1964-05-01"})", "{}", 35750,
         "$24,500 + age 60-63 catch-up $11,250"},
        {"elective",
         R"({"birth_date": "1971-05-01", "ret_other_ytd": 1000, "ret_other_year": 2026})", "{}",
         31500, "$24,500 + age 50+ catch-up $8,000 - $1,000 at another employer"},
        {"elective",
         R"({"birth_date": "1971-05-01", "ret_other_ytd": 1000, "ret_other_year": 2025})", "{}",
         32500, "$24,500 + age 50+ catch-up $8,000"},
        {"elective", R"({"birth_date": "1962-05-01"})", "{}", 32500,
         "$24,500 + age 50+ catch-up $8,000"},
        {"elective", R"({"birth_date": "1971-05-01", "ret_catchup": "no"})", "{}", 24500,
         "$24,500"},
        {"simple", R"({"birth_date": "1974-05-01"})", R"({"simple_plan_kind": "applicable"})",
         21950, "$18,100 + age 50+ catch-up"},
        {"simple", R"({"birth_date": "1965-05-01"})", "{}", 22250, "$17,000 + age 60-63 catch-up"},
        {"hsa", R"({"birth_date": "1970-05-01", "hsa_coverage": "family"})", "{}", 9750,
         "$8,750 family + age 55+ catch-up"},
        {"hsa", R"({"hsa_coverage": "self"})", "{}", 4400, "$4,400 self-only"},
        {"hsa", R"({})", "{}", std::nullopt, ""},
        {"other", R"({})", "{}", std::nullopt, ""},
    };
    const json tt = json::parse(R"({"retirement_limits": {"elective_deferral": 24500,
        "catchup_50": 8000, "catchup_60_63": 11250, "simple": 17000, "simple_applicable": 18100,
        "simple_catchup_50": 4000, "simple_catchup_50_applicable": 3850,
        "simple_catchup_60_63": 5250}, "hsa_limits": {"self_only": 4400, "family": 8750,
        "catchup_55": 1000}})");
    for (const auto& c : cases) {
        const auto l = bf::group_limit(c.group, tt, row(c.emp), row(c.company), 2026);
        EXPECT_EQ(l.limit, c.limit) << c.group << c.emp;
        EXPECT_EQ(l.why, c.why) << c.group << c.emp;
    }
}

TEST(Limits, CapsAtTheRoomWithTheStopOnAndPassesWithANoteWithItOff) {
    struct Case {
        int stop;
        double want, allowed;
        const char* note;
    };
    const std::vector<Case> cases = {
        {1, 50.00, 50.00, nullptr},
        {1, 50.004, 50.00, nullptr},
        {1, 50.01, 50.00,
         "401(k)/403(b) elective deferral '401k' stopped at the 2026 limit ($24,500): $50.00 "
         "taken instead of $50.01."},
        {0, 50.01, 50.01,
         "401(k)/403(b) elective deferral '401k': $50.01 goes over the 2026 limit ($24,500) by "
         "$0.01. Automatic stop is off (Company Setup) - fix it or refund the excess."},
    };
    const json tt = json::parse(R"({"retirement_limits": {"elective_deferral": 24500}})");
    tw::db::Connection conn;
    const tw::db::Row emp = row(R"({"id": 7})");
    for (const auto& c : cases) {
        const tw::db::Row company =
            row(("{\"ret_limit_stop\": " + std::to_string(c.stop) + "}").c_str());
        bf::Limits lim(conn, company, emp, tt, "2026-03-06", 12, ytd_of({{"ded_401k", 24450.0}}));
        EXPECT_EQ(lim.cap("pretax_401k", "401k", c.want), c.allowed) << c.want;
        if (c.note)
            EXPECT_EQ(lim.notes(), std::vector<std::string>{c.note}) << c.want;
        else
            EXPECT_TRUE(lim.notes().empty()) << c.want;
    }
    const tw::db::Row stop_on = row(R"({"ret_limit_stop": 1})");
    bf::Limits full(conn, stop_on, emp, tt, "2026-03-06", 12, ytd_of({{"ded_401k", 24500.0}}));
    EXPECT_EQ(full.cap("pretax_401k", "401k", 10.0), 0.0);
    EXPECT_EQ(full.notes().at(0),
              "401(k)/403(b) elective deferral '401k' stopped at the 2026 limit ($24,500): $0.00 "
              "taken instead of $10.00 - the limit is reached; this deduction stops for the rest "
              "of the year.");
    // types without a group and amounts not above 0 come back as asked, unrounded
    EXPECT_EQ(full.cap("pretax_125", "Health", 10.005), 10.005);
    EXPECT_EQ(full.cap("pretax_401k", "401k", -3.0), -3.0);
}

TEST(Limits, HsaWithoutCoverageIsNotLimitedButNoted) {
    tw::db::Connection conn;
    const json no_limits = json::object();
    const tw::db::Row company = row(R"({"ret_limit_stop": 1})");
    const tw::db::Row emp = row(R"({"id": 7})");
    bf::Limits lim(conn, company, emp, no_limits, "2026-03-06", 12, ytd_of({}));
    EXPECT_EQ(lim.cap("hsa_pretax", "HSA", 500.0), 500.0);
    EXPECT_EQ(lim.employer_hsa(100.004), 100.0);
    EXPECT_EQ(lim.notes(),
              (std::vector<std::string>{
                  "HSA deduction 'HSA': set the employee's HSA coverage (self-only or family) so "
                  "the yearly limit can be checked.",
                  "Employer HSA contribution: set the employee's HSA coverage so the limit can be "
                  "checked."}));
}

TEST(LinePretax, ASupportOrderCutsTheFirstPreTaxDeductionInALaterRound) {
    // Gross 1,000.00, taxes 150.00, a 500.00 401(k) and a 200.00 cafeteria plan leave 150.00
    // for a 300.00 support order: the next round caps the 401(k) at 350.00 and its taxable
    // wages rise with it.
    Pretax in;
    in.deductions.push_back(row(R"({"name": "401k", "type": "pretax_401k", "amount": 500})"));
    in.deductions.push_back(row(R"({"name": "Health", "type": "pretax_125", "amount": 200})"));
    std::vector<en::PretaxCaps> seen;
    en::LineHooks hooks;
    hooks.round = [&](const en::LineArgs& a, const en::RoundArgs& r) {
        seen.push_back(r.pretax_caps);
        en::LineState st;
        st.emp = a.emp;
        st.gross = st.gp.gross = 1000.0;
        en::pretax_deductions_with(a, r, st, ytd_of({}));
        en::taxable_wages(a, r, st);
        double pretax = 0.0;
        for (const auto& t : st.pretax_taken)
            pretax += t.amount;
        const double short_by = tw::rounding::r2(300.0 - (st.gross - 150.0 - pretax));
        en::RoundResult out;
        if (short_by > 0.004 && r.may_cut) {
            en::PretaxCaps caps = r.pretax_caps;
            const auto& first = st.pretax_taken.at(0);
            caps[first.index] = tw::rounding::r2(first.amount - short_by);
            out.more = caps;
            return out;
        }
        en::LineResult line;
        line.line.fit_wages = st.fit_wages;
        line.line.med_wages = st.fica_subj;
        line.detail["deductions"] = st.ded_lines;
        line.detail["cuts"] = json::array();
        for (const auto& t : st.pretax_taken)
            line.detail["cuts"].push_back(t.cut);
        out.line = std::move(line);
        return out;
    };
    const auto line = en::compute_line(in.args(), hooks);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].empty());
    EXPECT_EQ(seen[1], (en::PretaxCaps{{0, 350.0}}));
    EXPECT_EQ(line.detail["deductions"][0]["amount"].get<double>(), 350.0);
    EXPECT_EQ(line.detail["deductions"][0]["wanted"].get<double>(), 500.0);
    EXPECT_EQ(line.detail["deductions"][1]["amount"].get<double>(), 200.0);
    EXPECT_EQ(line.detail["cuts"], json::parse("[150.0, 0.0]"));
    EXPECT_EQ(line.line.fit_wages, 450.0);
    EXPECT_EQ(line.line.med_wages, 800.0);
}

TEST(LinePretax, AnAmountThatIsNoFiniteNumberIsRefused) {
    for (const char* bad :
         {R"({"name": "X", "type": "pretax_125", "amount": "nan"})",
          R"({"name": "X", "type": "pretax_125", "amount": 5, "percent": "inf"})"}) {
        Pretax in;
        in.deductions.push_back(row(bad));
        EXPECT_THROW(in.run_step(1000.0, ytd_of({})), std::invalid_argument) << bad;
    }
}

namespace {

class BonusPayrollDeductions : public payroll_test::PayrollDb {};

} // namespace

// A whole bonus payroll: every percentage comes off the bonus, a fixed amount only when it is
// marked for bonus payrolls.
TEST_F(BonusPayrollDeductions, PercentagesAlwaysAndMarkedFixedAmountsComeOffTheBonus) {
    using payroll_test::Cols;
    const std::int64_t co = company();
    const std::int64_t ann =
        employee(co, with(payroll_test::hourly("Ann", "Lee"), {{"mi_exemptions", 0.0}}));
    const auto deduction = [&](const char* name, const char* type, double amount, double percent,
                               std::int64_t on_bonus) {
        insert("deductions", {{"employee_id", ann},
                              {"name", name},
                              {"type", type},
                              {"amount", amount},
                              {"percent", percent},
                              {"on_bonus", on_bonus}});
    };
    deduction("401(k)", "pretax_401k", 0, 6, 0);  // not marked: a percent is taken anyway
    deduction("Health", "pretax_125", 100, 0, 1); // fixed, marked: taken
    deduction("Dental", "pretax_125", 35, 0, 0);  // fixed, not marked: left off
    deduction("Charity", "posttax", 0, 1, 0);     // after tax, a percent: taken
    deduction("Union dues", "posttax", 25, 0, 0); // after tax, fixed, not marked: left off
    // income tax was withheld from a regular paycheck this year: the flat 22% applies
    const std::int64_t earlier = payroll(co, {{"period_start", "2026-02-01"},
                                              {"period_end", "2026-02-14"},
                                              {"pay_date", "2026-02-20"},
                                              {"status", "final"}});
    insert("pay_lines", {{"run_id", earlier},
                         {"employee_id", ann},
                         {"gross", 1600.0},
                         {"fit_wages", 1600.0},
                         {"fit", 108.15}});
    const std::int64_t bonus = payroll(co, {{"run_type", "bonus"}});
    input(bonus, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}, {"bonus", 2000.0}});
    en::compute_run(conn_, bonus);

    // Bonus 2,000.00: 401(k) 6% = 120.00 and health 100.00 before tax.
    // Federal: (2,000.00 - 120.00 - 100.00) = 1,780.00 x 22% = 391.60.
    // Social security and Medicare on 2,000.00 - 100.00 = 1,900.00 (the 401(k) stays in them):
    // 117.80 and 27.55. Michigan, no exemptions: 1,780.00 x 4.25% = 75.65.
    // Charity 1% of 2,000.00 = 20.00. Net: 2,000.00 - 612.60 taxes - 240.00 = 1,147.40.
    const auto lines = en::run_lines(conn_, bonus);
    ASSERT_EQ(lines.size(), 1u);
    const auto& l = lines[0].row;
    EXPECT_EQ(l.real("gross"), 2000.00);
    EXPECT_EQ(l.real("ded_401k"), 120.00);
    EXPECT_EQ(l.real("ded_125"), 100.00);
    EXPECT_EQ(l.real("ded_post"), 20.00);
    EXPECT_EQ(l.real("fit_wages"), 1780.00);
    EXPECT_EQ(l.real("fit"), 391.60);
    EXPECT_EQ(l.real("ss"), 117.80);
    EXPECT_EQ(l.real("medicare"), 27.55);
    EXPECT_EQ(l.real("mi_tax"), 75.65);
    EXPECT_EQ(l.real("total_taxes"), 612.60);
    EXPECT_EQ(l.real("total_deductions"), 240.00);
    EXPECT_EQ(l.real("net"), 1147.40);
    std::vector<std::string> taken;
    for (const auto& d : lines[0].detail["deductions"])
        taken.push_back(d["name"].get<std::string>() + " " +
                        tw::money::grouped(d["amount"].get<double>()));
    EXPECT_EQ(taken, (std::vector<std::string>{"401(k) 120.00", "Health 100.00", "Charity 20.00"}));
}
