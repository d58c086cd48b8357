// Pre-tax deductions from the employee's records to the wages each tax is figured on, and the cut
// a court order makes in them: the order of cutting, levies, the cent thresholds, and a bonus
// payroll's deductions reaching the order's reserve.
#include <gtest/gtest.h>

#include "engine/line/garnish.hpp"
#include "engine/line/pretax.hpp"
#include "engine/line/taxable.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
namespace gn = tw::garnish;
using json = nlohmann::ordered_json;

namespace {

tw::family::Exemptions no_family(const tw::db::Row&, const tw::db::Row&, std::string_view) {
    return {};
}

// Lines with the shipped table and the deduction types a table is given when it lacks them.
struct Deductions : LineInputs {
    Deductions() {
        json& types = tt.data["deduction_types"];
        types["pretax_401k"] = json::parse(R"({"exempt_fit": true, "exempt_state": true})");
        types["pretax_125"] = json::parse(R"({"exempt_fit": true, "exempt_fica": true,
            "exempt_futa": true, "exempt_suta": true, "exempt_state": true, "exempt_city": true})");
        types["posttax"] = json::object();
        types["roth_401k"] = json::parse(R"({"exempt_fit": false, "exempt_fica": false,
            "exempt_futa": false, "exempt_suta": false, "exempt_state": false,
            "exempt_city": false, "roth": true})");
        types["hsa_pretax"] = json::parse(R"({"exempt_fit": true, "exempt_fica": true,
            "exempt_futa": true, "exempt_suta": true, "exempt_state": true, "exempt_city": true})");
        // the HSA limit the program fills into a table that lacks it
        tt.data["hsa_limits"] = json::parse(R"({"self_only": 4400, "family": 8750,
            "catchup_55": 1000})");
        emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "hsa_coverage": "self"})");
    }
    void add(const char* deduction_json) { deductions.push_back(row(deduction_json)); }
    // The pre-tax and taxable-wage steps on a check of `gross`.
    en::LineState figure(double gross, en::PretaxCaps caps = {}) {
        en::LineState st;
        st.emp = emp;
        st.gross = st.base_gross = gross;
        st.bonus_run = run.text("run_type") == "bonus";
        st.pay_date = run.text("pay_date");
        en::RoundArgs r;
        r.pretax_caps = std::move(caps);
        r.may_cut = true;
        en::pretax_deductions(args(), r, st);
        en::taxable_wages_with(args(), r, st, no_family);
        return st;
    }
};

struct Subject {
    double fit, fica, state, city, futa, suta;
    bool operator==(const Subject&) const = default;
};

Subject subject_of(const en::LineState& st) {
    return {st.fit_wages, st.fica_subj, st.state_wages, st.city_wages, st.futa_subj, st.suta_subj};
}

std::ostream& operator<<(std::ostream& os, const Subject& s) {
    return os << s.fit << "/" << s.fica << "/" << s.state << "/" << s.city << "/" << s.futa << "/"
              << s.suta;
}

TEST(PretaxSubjectWages, EachDeductionTypeLowersTheWagesOfItsOwnTaxes) {
    struct Case {
        const char* name;
        const char* deduction;
        Subject want;
    } cases[] = {
        {"no deduction", nullptr, {1000, 1000, 1000, 1000, 1000, 1000}},
        {"401(k): federal and Michigan only",
         R"({"name": "401k", "type": "pretax_401k", "amount": 100})",
         {900, 1000, 900, 1000, 1000, 1000}},
        {"HSA through the cafeteria plan: all six",
         R"({"name": "HSA", "type": "hsa_pretax", "amount": 100})",
         {900, 900, 900, 900, 900, 900}},
        {"Roth: after tax, none",
         R"({"name": "Roth", "type": "roth_401k", "amount": 100})",
         {1000, 1000, 1000, 1000, 1000, 1000}},
        {"a type the table lacks: none",
         R"({"name": "Gym", "type": "gym_club", "amount": 100})",
         {1000, 1000, 1000, 1000, 1000, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deductions in;
        if (c.deduction)
            in.add(c.deduction);
        const auto st = in.figure(1000.0);
        EXPECT_EQ(subject_of(st), c.want);
    }
}

TEST(PretaxSubjectWages, ADeductionsDefaultTotalsAndUnknownTypeWarning) {
    Deductions in;
    const auto none = in.figure(1234.567);
    EXPECT_EQ(none.by_type, (std::vector<std::pair<std::string, double>>{
                                {"pretax_401k", 0.0}, {"pretax_125", 0.0}, {"posttax", 0.0}}));
    EXPECT_EQ(none.fit_wages, 1234.57);

    in.add(R"({"name": "Gym", "type": "gym_club", "amount": 100})");
    in.add(R"({"name": "A", "type": "pretax_125", "amount": 30})");
    in.add(R"({"name": "B", "type": "pretax_125", "amount": 20.5})");
    const auto st = in.figure(1000.0);
    EXPECT_EQ(st.warnings, std::vector<std::string>{
                               "Deduction 'Gym' has a type (gym_club) that is not in the tax "
                               "table - taken as an after-tax deduction. Fix it on the "
                               "employee's page."});
    ASSERT_EQ(st.post_list.size(), 1u);
    EXPECT_EQ(st.by_type[1], (std::pair<std::string, double>{"pretax_125", 50.5}));
    EXPECT_EQ(st.fica_subj, 949.5);
}

TEST(PretaxCutKey, TheOrderOfCuttingWithUnlistedTypesLast) {
    EXPECT_EQ(en::pretax_cut_key("pretax_401k"), 0u);
    EXPECT_EQ(en::pretax_cut_key("pretax_403b"), 1u);
    EXPECT_EQ(en::pretax_cut_key("simple_ira"), 2u);
    EXPECT_EQ(en::pretax_cut_key("hsa_pretax"), 3u);
    EXPECT_EQ(en::pretax_cut_key("pretax_125"), 4u);
    EXPECT_EQ(en::pretax_cut_key("transit"), 5u);
    EXPECT_EQ(en::pretax_cut_key(""), 5u);
}

gn::Line order(const char* kind, double amount) {
    gn::Line l;
    l.garnishment_id = 4;
    l.name = kind;
    l.kind = kind;
    l.wanted = l.amount = amount;
    return l;
}

// The order step over the state the deduction steps left, with orders taking `lines`.
std::optional<gn::CheckFigures> orders_step(Deductions& in, en::LineState& st, double taxes,
                                            std::vector<gn::Line> lines, bool may_cut = true) {
    std::optional<gn::CheckFigures> seen;
    en::GarnishServices services;
    services.active_orders = [] { return tw::db::Rows{}; };
    services.compute = [&](const gn::CheckFigures& c) {
        seen = c;
        gn::Result r;
        r.lines = lines;
        for (const auto& l : lines)
            r.total += l.amount;
        return r;
    };
    st.total_taxes = taxes;
    en::RoundArgs round;
    round.may_cut = may_cut;
    en::garnishments_with(services, in.args(), round, st);
    return seen;
}

TEST(PretaxCut, ASupportOrderCutsThe401kBeforeTheCafeteriaPlan) {
    // gross 1,000.00 less taxes of 100.00 leaves 900.00 before the order; the 350.00 of
    // deductions (a cafeteria plan of 150.00, then a 401(k) of 200.00) must fit in what the
    // support order leaves of it
    struct Case {
        const char* name;
        double support;
        en::PretaxCaps want;
    } cases[] = {
        {"the 401(k) covers the shortfall", 600.00, {{1, 150.00}}},
        {"the rest from the cafeteria plan", 800.00, {{0, 100.00}, {1, 0.0}}},
        {"everything", 1200.00, {{0, 0.0}, {1, 0.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deductions in;
        in.add(R"({"name": "Health", "type": "pretax_125", "amount": 150})");
        in.add(R"({"name": "401k", "type": "pretax_401k", "amount": 200})");
        auto st = in.figure(1000.0);
        orders_step(in, st, 100.00, {order("support", c.support)});
        ASSERT_TRUE(st.more);
        EXPECT_EQ(*st.more, c.want);
    }
}

TEST(PretaxCut, ALevyNeverCutsAndTheCentThresholds) {
    struct Case {
        const char* name;
        std::vector<gn::Line> lines;
        double taxes;
        bool cut;
    } cases[] = {
        // 1,000 - 350 pre-tax - 100 taxes = 550 left before the orders
        {"a levy alone", {order("levy", 600.00)}, 100.00, false},
        {"a levy and a support order taking nothing",
         {order("levy", 600.00), order("support", 0.0)},
         100.00,
         false},
        {"a support order a cent short", {order("support", 550.01)}, 100.00, true},
        {"a support order exactly paid", {order("support", 550.00)}, 100.00, false},
        {"a cent of support beside a levy",
         {order("levy", 600.00), order("support", 0.01)},
         100.00,
         true},
        // the deductions don't fit even without the order: nothing to win by cutting
        {"not fitting alone", {order("support", 100.00)}, 650.01, false},
        {"fitting alone to the cent", {order("support", 100.00)}, 650.00, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deductions in;
        in.add(R"({"name": "Health", "type": "pretax_125", "amount": 150})");
        in.add(R"({"name": "401k", "type": "pretax_401k", "amount": 200})");
        auto st = in.figure(1000.0);
        orders_step(in, st, c.taxes, c.lines);
        EXPECT_EQ(st.more.has_value(), c.cut);
    }
}

TEST(PretaxCut, ARoundThatMayNotCutFinishesAndNamesEarlierCuts) {
    Deductions in;
    in.add(R"({"name": "Health", "type": "pretax_125", "amount": 150})");
    in.add(R"({"name": "401k", "type": "pretax_401k", "amount": 200})");
    auto st = in.figure(1000.0, {{1, 49.995}});
    orders_step(in, st, 100.00, {order("support", 800.00)}, false);
    EXPECT_FALSE(st.more);
    EXPECT_EQ(st.warnings.back(),
              "Pre-tax deductions were reduced so the court-ordered withholding could be paid: "
              "401k $50.00 instead of $200.00. Taxable wages and taxes are figured on the "
              "amounts taken.");
}

TEST(PretaxCut, ABonusPayrollReservesOnlyTheDeductionsItTakes) {
    Deductions in;
    in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "run_type": "bonus"})");
    in.add(R"({"name": "Union", "type": "posttax", "amount": 30, "on_bonus": 1})");
    in.add(R"({"name": "Gift", "type": "posttax", "percent": 2, "on_bonus": 1})");
    in.add(R"({"name": "Club", "type": "posttax", "percent": 3})");
    in.add(R"({"name": "Dues", "type": "posttax", "amount": 20})");
    in.add(R"({"name": "Match", "type": "pretax_401k", "percent": 5, "on_bonus": 1})");
    in.add(R"({"name": "Health", "type": "pretax_125", "amount": 150, "on_bonus": 1})");
    in.add(R"({"name": "Dental", "type": "pretax_125", "amount": 35})");
    auto st = in.figure(2000.0);
    const auto seen = orders_step(in, st, 300.00, {});
    ASSERT_TRUE(seen);
    // every percentage and the marked fixed amounts; the unmarked Dues and Dental are left off
    EXPECT_EQ(seen->reserved_posttax, 130.00); // $30 + 2% and 3% of 2,000
    EXPECT_EQ(seen->reserved_pretax, 250.00);  // 5% of 2,000 + $150
    EXPECT_EQ(seen->health_premiums, 150.00);
    EXPECT_EQ(seen->skip_kinds, std::vector<std::string>{"support"});
    EXPECT_EQ(st.fit_wages, 1750.00);
}

} // namespace

// A bonus payroll through the real rounds: the 401(k) percentage comes off the bonus, so does the
// fixed health premium marked for bonuses, the unmarked fixed 401(k) stays with the regular pay,
// and the employee who had income tax withheld this year gets the flat 22% on the rest.
TEST(BonusPayrollLine, DeductionsAndTheFlatRateThroughTheWholeRound) {
    Deductions in;
    in.conn.execute("INSERT INTO companies (id, name) VALUES (1, 'Co')");
    in.conn.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                    "VALUES (7, 1, 'Ann', 'Lee')");
    in.conn.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                    "pay_date, status, run_type) VALUES (5, 1, '2026-02-01', '2026-02-14', "
                    "'2026-02-20', 'final', 'regular')");
    in.conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, fit) "
                    "VALUES (5, 7, 1500, 1500, 90)");
    in.conn.commit();
    in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                     "period_end": "2026-02-28", "run_type": "bonus"})");
    in.inp = row(R"({"bonus": 1000})");
    in.add(R"({"id": 1, "name": "401k", "type": "pretax_401k", "amount": 100})");
    in.add(R"({"id": 2, "name": "401k bonus", "type": "pretax_401k", "percent": 5,
               "on_bonus": 1})");
    in.add(R"({"id": 3, "name": "Health", "type": "pretax_125", "amount": 40, "on_bonus": 1})");
    const en::LineResult r = en::compute_line(in.args());
    const en::PayLine& l = r.line;
    EXPECT_EQ(l.gross, 1000.00);
    EXPECT_EQ(l.ded_401k, 50.00); // 5% of 1,000.00
    EXPECT_EQ(l.ded_125, 40.00);
    EXPECT_EQ(l.fit_wages, 910.00); // 1,000.00 - 50.00 - 40.00
    EXPECT_EQ(l.med_wages, 960.00); // the 401(k) is still wages for Medicare
    EXPECT_EQ(l.fit, 200.20);       // 910.00 x 22%
    EXPECT_EQ(l.ss, 59.52);         // 960.00 x 6.2%
    EXPECT_EQ(l.medicare, 13.92);   // 960.00 x 1.45%
    EXPECT_EQ(r.detail["fit_worksheet"]["method"], "supplemental flat rate");
    EXPECT_EQ(r.detail["fit_worksheet"]["total_withheld"], 200.20);
    EXPECT_EQ(r.detail["warnings"][0],
              "Bonus / off-cycle payroll: only the bonus is paid (no salary, hours or leave). "
              "Federal income tax withheld at the flat 22% supplemental-wage rate (IRS Pub 15, "
              "section 7).");
}
