// Court orders on the check and the pre-tax deductions cut for them: what the orders take within
// their limits, and the caps a round hands to the next when an order needs the pay.
#include <gtest/gtest.h>

#include <algorithm>

#include "balances_db.hpp"
#include "core/rounding.hpp"
#include "engine/line/garnish.hpp"
#include "engine/line/line.hpp"
#include "engine/line/net.hpp"
#include "engine/line/tip_tax.hpp"
#include "engine/rules/garnish.hpp"
#include "fixture.hpp"
#include "taxes/tables/table_extras.hpp"

namespace en = tw::engine;
namespace gn = tw::garnish;
using json = nlohmann::ordered_json;

namespace {

// --- what the orders take of one check ---

gn::CheckFigures check_of(double de, const char* freq = "weekly") {
    // With taxes at 0, the gross, the take-home pay and the disposable pay are one number, so the
    // limits in the tests can be worked out directly from it.
    gn::CheckFigures c;
    c.freq = freq;
    c.gross = de;
    c.taxes = 0.0;
    c.take_home = de;
    return c;
}

// Runs the order rules without orders in a database. Each JSON object becomes one order row, and
// LineInputs is there only for its tax table.
gn::Result take(const char* orders_json, const gn::CheckFigures& c) {
    tw::db::Rows orders;
    for (const auto& o : json::parse(orders_json))
        orders.push_back(row(o.dump().c_str()));
    LineInputs in;
    // The last argument tells how much of an order's balance is still owed. Giving the balance
    // back unchanged means that no earlier check has paid anything on it.
    return gn::compute_orders(orders, in.tt.data, c, [](std::int64_t, double b) { return b; });
}

// The limit is 50% of 800 = 400 against 500 ordered, so each order gets 400/500 of its amount: 300
// becomes 240 and 200 becomes 160.
TEST(GarnishOrders, TwoSupportOrdersShareTheLimitProRata) {
    auto r = take(R"([{"id": 1, "name": "A", "kind": "support", "amount": 300},
                      {"id": 2, "name": "B", "kind": "support", "amount": 200}])",
                  check_of(800.00));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].amount, 240.00);
    EXPECT_EQ(r.lines[1].amount, 160.00);
    // The cap on a line is the limit for the support orders together, not that order's own part of
    // it.
    EXPECT_EQ(r.lines[0].cap, 400.00);
    EXPECT_EQ(r.lines[0].note, "support limit 50% of disposable pay, shared pro rata");
    EXPECT_EQ(r.total, 400.00);
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "Support orders: $400.00 withheld of $500.00 ordered (limit of disposable pay). "
                  "Tell the agency (MiSDU) about the shortfall if the order requires it."}));
}

TEST(GarnishOrders, CreditorHeldToTheCcpaLimits) {
    // A quarter of 400 is 100. The other limit, what is above 30 times the $7.25 federal minimum
    // wage in a week (217.50), would allow 182.50, so the quarter decides.
    auto full = take(R"([{"id": 3, "name": "Card", "kind": "creditor"}])", check_of(400.00));
    EXPECT_EQ(full.lines[0].wanted, 100.00);
    EXPECT_EQ(full.lines[0].amount, 100.00);
    EXPECT_TRUE(full.warnings.empty());

    // Here the other limit decides: 250 - 217.50 = 32.50, less than the quarter of 62.50. The line
    // keeps both figures, wanted and cap, and the shortfall brings a warning.
    auto floor = take(R"([{"id": 3, "name": "Card", "kind": "creditor"}])", check_of(250.00));
    EXPECT_EQ(floor.lines[0].wanted, 62.50);
    EXPECT_EQ(floor.lines[0].cap, 32.50);
    EXPECT_EQ(floor.lines[0].amount, 32.50);
    EXPECT_EQ(floor.lines[0].note, "CCPA limit: $32.50 of $62.50 taken");
    EXPECT_EQ(floor.warnings, (std::vector<std::string>{"Garnishment 'Card': only $32.50 of "
                                                        "$62.50 withheld (CCPA limit)."}));

    // support already takes more than a quarter: nothing is left for the creditor
    auto after = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300},
                          {"id": 3, "name": "Card", "kind": "creditor"}])",
                      check_of(800.00));
    // A quarter of 800 is 200, and support has taken 300. The difference is below zero, so the cap
    // is held at 0. The creditor still gets a line, with nothing taken.
    EXPECT_EQ(after.lines[1].cap, 0.0);
    EXPECT_EQ(after.lines[1].amount, 0.0);
}

// 1,200 - 500 exempt - 60 pre-tax - 40 after-tax = 600 for the levy.
TEST(GarnishOrders, LevyLeavesTheExemptAmountAndTheDeductionsInPlace) {
    auto c = check_of(1200.00);
    c.reserved_pretax = 60.00;
    c.reserved_posttax = 40.00;
    auto r = take(R"([{"id": 4, "name": "IRS", "kind": "levy", "levy_exempt": 500}])", c);
    EXPECT_EQ(r.lines[0].amount, 600.00);
    EXPECT_EQ(r.lines[0].note, "exempt amount $500.00; deductions in place $100.00");
    EXPECT_EQ(*r.lines[0].exempt_used, 500.00);
    // The exempt amount must reach the JSON as well, since a later check for the same pay period
    // reads from the stored detail how much of it was already left.
    EXPECT_EQ(r.lines[0].to_json()["exempt_used"], 500.00);
}

// A skipped kind is dropped before anything is figured, so it leaves neither a line of 0 nor a
// shortfall warning.
TEST(GarnishOrders, SkippedKindsAndNoOrdersTakeNothing) {
    auto c = check_of(800.00);
    c.skip_kinds = {"support"};
    auto r = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300}])", c);
    EXPECT_EQ(r.total, 0.0);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(r.warnings.empty());
}

// --- the step ---

en::PretaxTaken taken(std::size_t i, const char* type, const char* name, double amount,
                      double cut = 0) {
    // The first value is the deduction's place in the list, which is also its key in the caps. The
    // cut is what earlier rounds took off, so amount + cut is what the deduction asked for.
    return en::PretaxTaken{i, type, name, amount, cut};
}

en::LineState before_orders() {
    // After 150 of taxes and 700 of pre-tax deductions, 1,000 of gross leaves 150. An order for
    // more than that needs a cut.
    en::LineState st;
    st.pay_date = "2026-03-06";
    st.gross = 1000.00;
    st.base_gross = 1000.00;
    st.total_taxes = 150.00;
    st.pretax_taken = {taken(0, "pretax_401k", "401(k)", 500.00),
                       taken(1, "pretax_125", "Cafeteria", 200.00)};
    // The order matters to the tests: they change the 401(k) total by its place at the front and
    // look for the garnish total at the back.
    st.by_type = {{"pretax_401k", 500.00}, {"pretax_125", 200.00}, {"posttax", 0.0}};
    st.ded_lines = json::array();
    return st;
}

// Stands in for the database and the legal limits: it takes the amounts the test sets, whatever
// the pay is, and keeps the figures the step sent. The services hold a pointer to this object, so
// it must outlive them.
struct FakeOrders {
    std::vector<gn::Line> lines;
    std::vector<std::string> warnings;
    tw::db::Rows active;
    // Empty until the step asks for the orders, so a test can tell that it did. A second call
    // overwrites the first.
    std::optional<gn::CheckFigures> seen;
    en::GarnishServices services() {
        en::GarnishServices s;
        s.active_orders = [this] { return active; };
        s.compute = [this](const gn::CheckFigures& c) {
            seen = c;
            gn::Result r;
            // Skipping support drops every line, not only the support ones. That is enough here,
            // as the test that skips it has no other order.
            if (std::find(c.skip_kinds.begin(), c.skip_kinds.end(), "support") ==
                c.skip_kinds.end())
                r.lines = lines;
            double t = 0;
            for (auto& l : r.lines)
                t += l.amount;
            r.total = t;
            r.warnings = warnings;
            return r;
        };
        return s;
    }
};

// The amount taken equals the amount wanted, so the order is paid in full and no shortfall gets in
// the way of the test.
gn::Line order(const char* kind, double amount, std::int64_t id = 9) {
    gn::Line l;
    l.garnishment_id = id;
    l.name = std::string("Order ") + kind;
    l.kind = kind;
    l.wanted = amount;
    l.amount = amount;
    return l;
}

// A first round has no caps yet and may ask for another round.
en::RoundArgs first_round() {
    en::RoundArgs r;
    r.may_cut = true;
    return r;
}

// The inputs are made anew for each call, with a company that pays biweekly. What carries over
// between calls is only what the test keeps in the state, the round and the fake.
void run_step(FakeOrders& f, const en::RoundArgs& round, en::LineState& st) {
    LineInputs in;
    en::garnishments_with(f.services(), in.args(), round, st);
}

// The order wants 300 and 150 is left, so 150 is missing. All of it comes from the 401(k), 500 -
// 150 = 350, and the cafeteria plan stays whole.
TEST(Garnishments, SupportOrderCutsThe401kFirst) {
    FakeOrders f;
    f.lines = {order("support", 300.00)};
    auto st = before_orders();
    run_step(f, first_round(), st);
    ASSERT_TRUE(st.more);
    // The step doesn't change the deductions itself. It hands back caps by list place, and the
    // whole line must be figured again with them, as a smaller 401(k) raises the taxable wages.
    EXPECT_EQ(*st.more, (en::PretaxCaps{{0, 350.00}}));
    ASSERT_TRUE(f.seen);
    EXPECT_EQ(f.seen->gross, 1000.00);
    // Take-home pay is 1,000 - 150 of taxes. The pre-tax deductions are not taken off here but are
    // reported separately as the 700 in place, 200 of it as health premiums.
    EXPECT_EQ(f.seen->take_home, 850.00);
    EXPECT_EQ(f.seen->reserved_pretax, 700.00);
    EXPECT_EQ(f.seen->health_premiums, 200.00);
    EXPECT_EQ(f.seen->freq, "biweekly");
}

TEST(Garnishments, NextRoundNamesTheReducedDeduction) {
    FakeOrders f;
    f.lines = {order("support", 300.00)};
    auto st = before_orders();
    // The state as a second round would find it: the cap of 350 has been applied and the 150 cut
    // is noted.
    st.pretax_taken[0] = taken(0, "pretax_401k", "401(k)", 350.00, 150.00);
    st.by_type[0].second = 350.00;
    st.total_taxes = 160.00; // taxes rose with the taxable wages: 10.00 still short
    auto round = first_round();
    round.pretax_caps = {{0, 350.00}};
    run_step(f, round, st);
    ASSERT_TRUE(st.more);
    // 1,000 - 160 - 300 = 540 is left for 350 + 200 = 550, so 10 more comes off. The new cap
    // starts from the 350 taken in this round, not from the 500 first asked for.
    EXPECT_EQ(*st.more, (en::PretaxCaps{{0, 340.00}}));

    // rounds used up: the line is finished with what was taken, and says so
    auto last = before_orders();
    // 340 taken + 160 cut make up the 500 that the warning names as the full deduction.
    last.pretax_taken[0] = taken(0, "pretax_401k", "401(k)", 340.00, 160.00);
    // With no further round allowed, the step has to finish the line: no caps are handed back, and
    // the order's line and total are written.
    round.may_cut = false;
    run_step(f, round, last);
    EXPECT_FALSE(last.more);
    EXPECT_EQ(last.warnings.back(),
              "Pre-tax deductions were reduced so the court-ordered withholding could be paid: "
              "401(k) $340.00 instead of $500.00. Taxable wages and taxes are figured on the "
              "amounts taken.");
    EXPECT_EQ(last.g_lines.size(), 1u);
    EXPECT_EQ(last.ded_lines.back(), json::parse(R"({"name": "Order support", "type": "garnish",
        "kind": "support", "amount": 300.0, "wanted": 300.0, "garnishment_id": 9})"));
    EXPECT_EQ(last.by_type.back(), (std::pair<std::string, double>{"garnish", 300.00}));
}

// A cut is made only for the sake of an order. Deductions that don't fit the pay, or a levy that
// leaves too little for them, don't start another round.
TEST(Garnishments, NoOrdersOrOnlyALevyCutNothing) {
    FakeOrders none;
    auto st = before_orders();
    st.total_taxes = 400.00; // the deductions don't fit, but no order needs the pay
    run_step(none, first_round(), st);
    EXPECT_FALSE(st.more);
    // 1,000 - 400 of taxes = 600 left against 700 of deductions. The shortage is passed on in
    // these two figures and no cap is set.
    EXPECT_EQ(st.left, 600.00);
    EXPECT_EQ(st.pretax_sum, 700.00);
    EXPECT_TRUE(st.g_lines.empty());
    // Without an order no garnish total is added, so only the three types from the start remain.
    EXPECT_EQ(st.by_type.size(), 3u);

    FakeOrders levy;
    levy.lines = {order("levy", 200.00)};
    auto lv = before_orders();
    run_step(levy, first_round(), lv);
    EXPECT_FALSE(lv.more);
    // 1,000 - 150 - 200 = 650, which is 50 less than the deductions. The levy still cuts nothing.
    EXPECT_EQ(lv.left, 650.00);
}

// 690 is left after taxes for 700 of deductions, so they were 10 short before the order took
// anything. The shortage isn't the order's doing, and no round is asked for.
TEST(Garnishments, DeductionsThatDontFitEvenWithoutTheOrderAreNotCut) {
    FakeOrders f;
    f.lines = {order("support", 300.00)};
    auto st = before_orders();
    st.total_taxes = 310.00; // 1000 - 310 - 700 < 0 before any order
    run_step(f, first_round(), st);
    EXPECT_FALSE(st.more);
}

TEST(Garnishments, TypesOutsideTheCutOrderGoLast) {
    FakeOrders f;
    auto st = before_orders();
    // The list is deliberately not in cutting order. The 401(k) goes first and the cafeteria plan
    // second wherever they stand, and a type the cutting order doesn't know goes last.
    st.pretax_taken = {taken(0, "other_pretax", "Transit", 100.00),
                       taken(1, "pretax_125", "Cafeteria", 200.00),
                       taken(2, "pretax_401k", "401(k)", 100.00)};
    st.total_taxes = 400.00;
    f.lines = {order("creditor", 300.00)};
    run_step(f, first_round(), st);
    ASSERT_TRUE(st.more); // left 300, pre-tax 400: 100 short
    // The key 2 is the 401(k)'s place in this list. A cap of 0 means that it is cut away
    // completely.
    EXPECT_EQ(*st.more, (en::PretaxCaps{{2, 0.0}}));

    auto deeper = before_orders();
    deeper.pretax_taken = st.pretax_taken;
    deeper.total_taxes = 400.00;
    f.lines = {order("creditor", 550.00)};
    run_step(f, first_round(), deeper);
    ASSERT_TRUE(deeper.more); // left 50: 350 short = 401(k) 100, cafeteria 200, transit 50
    // Transit keeps 100 - 50 = 50. The map is sorted by list place, so the order of its entries
    // says nothing about which deduction was cut first.
    EXPECT_EQ(*deeper.more, (en::PretaxCaps{{0, 50.0}, {1, 0.0}, {2, 0.0}}));
}

TEST(Garnishments, BonusPayrollSkipsSupportWithTheLumpSumWarning) {
    FakeOrders f;
    f.lines = {order("support", 300.00)};
    // The list of active orders is given apart from the result: support is skipped when the orders
    // are figured, so only this list can tell the step that a warning is due.
    f.active = {row(R"({"id": 9, "kind": "support"})")};
    auto st = before_orders();
    st.bonus_run = true;
    // what a bonus payroll leaves on the after-tax list: percentages marked for bonuses
    st.post_list = {row(R"({"name": "Gift", "type": "posttax", "percent": 0.5, "on_bonus": 1})"),
                    row(R"({"name": "Pct", "type": "posttax", "percent": 1, "on_bonus": 1})")};
    run_step(f, first_round(), st);
    EXPECT_FALSE(st.more);
    // Support is skipped by kind, so a creditor order or a levy would still be figured on a bonus
    // payroll.
    EXPECT_EQ(f.seen->skip_kinds, (std::vector<std::string>{"support"}));
    EXPECT_EQ(f.seen->reserved_posttax, 15.00); // 0.5% + 1% of 1,000
    EXPECT_EQ(st.warnings, (std::vector<std::string>{
                               "Bonus / off-cycle (lump sum): contact the Office of Child "
                               "Support (OCS) before paying this. OCS decides how much of a "
                               "lump sum goes to support (Michigan DHS Pub 95). Support was not "
                               "withheld automatically on this bonus payroll."}));
}

// 1,000 - 150 - 300 = 550 is left for 700 of deductions. The levy caused the shortage, and having
// a support order on the list isn't enough when it took nothing.
TEST(Garnishments, OnlyOrdersOtherThanLeviesMakeRoomForACut) {
    FakeOrders f;
    f.lines = {order("levy", 300.00, 8), order("support", 0.0)};
    auto st = before_orders();
    run_step(f, first_round(), st); // 150.00 short, but the support order took nothing
    EXPECT_FALSE(st.more);
    EXPECT_EQ(st.left, 550.00);
}

// Rounds of a whole line: each cut raises the taxable wages and the taxes, the next round cuts
// what is still short, until net pay reaches zero and no deduction is cut more than needed.
TEST(Garnishments, RoundsCutUntilTheOrderIsPaidAndNetIsZero) {
    LineInputs in;
    FakeOrders f;
    f.lines = {order("support", 300.00)};
    en::LineHooks hooks;
    int rounds = 0;
    // Stands in for the steps of a whole line. Each round starts from a new state, and only the
    // caps carry over from the round before.
    hooks.round = [&](const en::LineArgs& a, const en::RoundArgs& r) -> en::RoundResult {
        ++rounds;
        en::LineState st;
        st.gross = st.base_gross = 1000.00;
        const double wants[] = {500.00, 200.00};
        const char* types[] = {"pretax_401k", "pretax_125"};
        const char* names[] = {"401(k)", "Cafeteria"};
        double pretax = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            auto cap = r.pretax_caps.find(i);
            // A cap can only lower a deduction. One without a cap keeps the amount it asked for.
            double amount = cap == r.pretax_caps.end() ? wants[i] : std::min(wants[i], cap->second);
            st.pretax_taken.push_back(taken(i, types[i], names[i], amount, wants[i] - amount));
            st.by_type.emplace_back(types[i], amount);
            pretax += amount;
        }
        // At 20% tax, each dollar cut from a deduction leaves only 80 cents for the order. One
        // round therefore never closes the gap at once, and the next is needed.
        st.total_taxes = tw::rounding::r2(0.2 * (1000.00 - pretax)); // taxes follow the cut
        en::garnishments_with(f.services(), a, r, st);
        // Caps without a finished line ask compute_line for another round. The after-tax step must
        // wait until no more cuts are asked for.
        if (st.more)
            return {std::nullopt, st.more};
        en::after_tax_deductions_with([](double) { return std::optional<tw::timebank::ForLine>(); },
                                      a, st);
        en::LineResult out;
        out.line.net = st.net;
        out.line.ded_401k = st.by_type[0].second;
        out.detail = json{{"warnings", st.warnings}};
        return {out, std::nullopt};
    };
    auto line = en::compute_line(in.args(), hooks);
    // The 401(k) goes 500, 440, 428, 425.60, 425.12, 425.02, 425.00. The seventh round finds 1,000
    // - 75 of tax - 300 = 625 for 425 + 200 and asks for nothing more.
    EXPECT_EQ(rounds, 7);
    EXPECT_EQ(line.line.ded_401k, 425.00);
    // A net of exactly 0 shows that the deductions were cut by no more than the order needed.
    EXPECT_EQ(line.line.net, 0.0);
    EXPECT_EQ(line.detail["warnings"].back(),
              "Pre-tax deductions were reduced so the court-ordered withholding could be paid: "
              "401(k) $425.00 instead of $500.00. Taxable wages and taxes are figured on the "
              "amounts taken.");
}

// Tip tax that earlier checks held back is a tax: this check withholds it first, and the court
// orders are figured on the pay left after it.
TEST(Garnishments, EarlierTipTaxComesBeforeTheOrders) {
    FakeOrders f;
    f.lines = {order("creditor", 100.00)};
    auto st = before_orders();
    st.emp = row(R"({"id": 7})");
    st.total_ded = 700.00;
    st.fit = 150.00;
    // Only federal income tax is owed, 40 from an earlier check. The other kinds of tax get an
    // empty list and add nothing.
    en::earlier_tip_tax_from(
        [](const std::string& kind, const std::string&) {
            return kind == "fit" ? std::vector<en::TipOwed>{{3, "2026-02-20", 40.00, 40.00}}
                                 : std::vector<en::TipOwed>{};
        },
        st);
    // 150 + 40 = 190. It is asserted first because the figures sent to the orders are built on it.
    ASSERT_EQ(st.total_taxes, 190.00);
    run_step(f, first_round(), st);
    EXPECT_EQ(f.seen->taxes, 190.00);
    // 1,000 - 190 = 810. Without the earlier tip tax the orders would be figured on 850.
    EXPECT_EQ(f.seen->take_home, 810.00);
}

// The after-tax deductions a levy leaves room for are those the check takes: each at what its
// yearly limit lets it take, and each counted against the limit once.
TEST(Garnishments, AfterTaxDeductionsAreReservedAtWhatTheirLimitsLetTheCheckTake) {
    struct Case {
        const char* what;
        double other_ytd; // elective deferrals at another employer, of 24,500.00
        const char* stop; // the company's stop at the limit
        const char* list; // the after-tax deductions
        double reserved;  // what the orders see in place
        std::vector<double> taken;
        std::size_t notes; // the limit's notes
    };
    const Case cases[] = {
        {"Roth 401(k) stopped",
         24500,
         "1",
         R"([{"name": "Roth", "type": "roth_401k", "amount": 300}])",
         0.00,
         {0.00},
         1},
        {"Roth 403(b) stopped",
         24500,
         "1",
         R"([{"name": "Roth", "type": "roth_403b", "amount": 300}])",
         0.00,
         {0.00},
         1},
        // 24,500.00 - 24,380.00 = 120.00 left
        {"Roth 401(k) cut",
         24380,
         "1",
         R"([{"name": "Roth", "type": "roth_401k", "amount": 300}])",
         120.00,
         {120.00},
         1},
        // 10% of 1,000.00 = 100.00, 60.00 left
        {"a percent cut",
         24440,
         "1",
         R"([{"name": "Roth", "type": "roth_401k", "percent": 10}])",
         60.00,
         {60.00},
         1},
        // 200.00 left for both: 150.00, then 50.00
        {"two sharing the limit",
         24300,
         "1",
         R"([{"name": "Roth", "type": "roth_401k", "amount": 150},
             {"name": "Roth b", "type": "roth_403b", "amount": 150}])",
         200.00,
         {150.00, 50.00},
         1},
        {"beside a deduction without a limit",
         24500,
         "1",
         R"([{"name": "Dues", "type": "posttax", "amount": 40},
             {"name": "Roth", "type": "roth_401k", "amount": 300}])",
         40.00,
         {40.00, 0.00},
         1},
        // the stop turned off: the check takes it all, and the note says it goes over
        {"stop off",
         24500,
         "0",
         R"([{"name": "Roth", "type": "roth_401k", "amount": 300}])",
         300.00,
         {300.00},
         1},
        {"within the limit",
         0,
         "1",
         R"([{"name": "Roth", "type": "roth_401k", "amount": 300}])",
         300.00,
         {300.00},
         0},
    };
    for (const auto& c : cases) {
        LineInputs in;
        // A copy, because the missing parts are filled in and the state keeps a pointer into it.
        // It must live as long as the state, and be filled before that pointer is taken.
        json table = in.tt.data;
        tw::table_extras::fill(table);
        const auto company =
            row((std::string(R"({"id": 1, "ret_limit_stop": )") + c.stop + "}").c_str());
        // The year must be that of the pay date for the deferrals at the other employer to count
        // in it.
        const auto emp = row((R"({"id": 7, "ret_other_year": 2026, "ret_other_ytd": )" +
                              std::to_string(c.other_ytd) + "}")
                                 .c_str());
        en::LineState st;
        st.pay_date = "2026-03-06";
        st.gross = st.base_gross = 1000.00;
        st.total_taxes = 150.00;
        st.by_type = {{"pretax_401k", 0.0}, {"pretax_125", 0.0}, {"posttax", 0.0}};
        st.ded_lines = json::array();
        for (const auto& d : json::parse(c.list))
            st.post_list.push_back(row(d.dump().c_str()));
        // The totals for the year so far come back empty, so only the deferrals at the other
        // employer use up the limit.
        st.lim.emplace(in.conn, company, emp, table, "2026-03-06", 12,
                       [](tw::db::Connection&, std::int64_t, std::string_view,
                          std::optional<std::int64_t>,
                          const std::vector<std::string>&) { return en::YtdTotals{}; });
        st.dtypes = &table["deduction_types"];
        FakeOrders f;
        // A levy that takes nothing makes the step figure what is in place without using any pay,
        // so the after-tax deductions are held back only by their limits.
        f.lines = {order("levy", 0.0)};
        en::garnishments_with(f.services(), in.args(), first_round(), st);
        ASSERT_TRUE(f.seen) << c.what;
        EXPECT_EQ(f.seen->reserved_posttax, c.reserved) << c.what;
        // Both steps ask the same limit object. What the first only reserves must not be used up:
        // with 120 left, the Roth has to get 120 here and not 0.
        en::after_tax_deductions_with([](double) { return std::optional<tw::timebank::ForLine>(); },
                                      in.args(), st);
        std::vector<double> taken;
        // The order may have a line of its own among the deductions, so only the others are
        // compared.
        for (const auto& d : st.ded_lines)
            if (d["type"] != "garnish")
                taken.push_back(d["amount"].get<double>());
        EXPECT_EQ(taken, c.taken) << c.what;
        // The limit is looked at twice, but its note must appear once.
        EXPECT_EQ(st.lim->notes().size(), c.notes) << c.what;
    }
}

} // namespace

namespace {

class GarnishDb : public tw::testing::BalancesDb {
protected:
    // The extra columns and values are pasted into the SQL after kind and name, so each must start
    // with a comma and the two must match in number. The order belongs to employee 7, who has to
    // exist first.
    I order_row(const std::string& kind, const std::string& extra_cols = "",
                const std::string& extra_vals = "") {
        conn_.execute("INSERT INTO garnishments (employee_id, kind, name" + extra_cols +
                          ") VALUES (7, ?, ?" + extra_vals + ")",
                      {kind, kind + " order"});
        return conn_.last_insert_rowid();
    }
};

TEST_F(GarnishDb, ActiveOrdersInLegalOrderAndBalancesFromFinishedPayrolls) {
    company(1);
    employee(7, 1);
    // Entered first but expected last: support comes before a creditor, and among support orders
    // the lower priority number goes first, whatever the ids.
    const I creditor = order_row("creditor", ", amount, balance", ", 50, 100");
    const I late = order_row("support", ", priority", ", 2");
    const I early = order_row("support", ", priority", ", 1");
    // These three must drop out for the pay date of March 6: one is inactive, one ended on
    // February 1 and one starts only on April 1.
    order_row("levy", ", active", ", 0");
    order_row("other", ", end_date", ", '2026-02-01'");
    order_row("other", ", start_date", ", '2026-04-01'");
    const auto orders = gn::active_orders(conn_, 7, "2026-03-06");
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].integer("id"), early);
    EXPECT_EQ(orders[1].integer("id"), late);
    EXPECT_EQ(orders[2].integer("id"), creditor);

    // 80.00 of the creditor's 100.00 was withheld on a finished payroll; a draft doesn't count
    for (const auto& [status, amount] : {std::pair{"final", 80.0}, std::pair{"draft", 15.0}}) {
        const I line_id = line(run(1, "2026-02-20", status), 7, "gross = 800");
        conn_.execute("INSERT INTO garnish_lines (pay_line_id, garnishment_id, amount) VALUES "
                      "(?, ?, ?)",
                      {line_id, creditor, amount});
    }
    LineInputs in;
    const auto r =
        gn::compute(conn_, company_row(1), row(R"({"id": 7})"),
                    row(R"({"id": 99, "pay_date": "2026-03-06"})"), in.tt.data, check_of(0.0));
    ASSERT_EQ(r.lines.size(), 3u);
    // The order asks for 50 a check, but 100 - 80 = 20 is all that is still owed. Had the draft's
    // 15 counted, it would be 5.
    EXPECT_EQ(r.lines[2].wanted, 20.00);
    // Only the first 20 characters are compared, so the rest of the note may change without
    // breaking this test.
    EXPECT_EQ(r.lines[2].note.substr(0, 20), "balance left $20.00;");
}

TEST_F(GarnishDb, ABonusForAPeriodAlreadyPaidCountsTheWholePeriod) {
    company(1);
    employee(7, 1);
    employee(8, 1);
    const I card = order_row("creditor");
    conn_.execute("INSERT INTO garnishments (employee_id, kind, name, levy_exempt) VALUES (8, "
                  "'levy', 'IRS', 500)");
    const I levy = conn_.last_insert_rowid();
    // Written directly because the period dates matter here: the bonus below is matched to this
    // payroll by its pay period.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (1, '2026-03-01', '2026-03-07', '2026-03-13', 'final')");
    const I regular = conn_.last_insert_rowid();
    // Disposable pay is 1,000 - 200 = 800, and the creditor has taken its full quarter, 200.
    const I line7 = line(regular, 7, "gross = 1000, total_taxes = 200, net = 600");
    conn_.execute("INSERT INTO garnish_lines (pay_line_id, garnishment_id, amount, cap) VALUES "
                  "(?, ?, 200, 200)",
                  {line7, card});
    const I line8 = line(regular, 8, "gross = 1000, total_taxes = 200, net = 0");
    // How much of the exempt amount a check left is kept only in the detail's JSON here, under the
    // order's id. 500 left + 300 taken account for all 800 of disposable pay.
    conn_.execute("UPDATE pay_lines SET detail = ? WHERE id = ?",
                  {std::string(R"({"garnish": [{"garnishment_id": )") + std::to_string(levy) +
                       R"(, "exempt_used": 500.0}]})",
                   line8});
    conn_.execute("INSERT INTO garnish_lines (pay_line_id, garnishment_id, amount, cap) VALUES "
                  "(?, ?, 300, 300)",
                  {line8, levy});

    LineInputs in;
    const auto bonus = row(R"({"id": 99, "pay_date": "2026-03-13", "period_start": "2026-03-01",
                               "period_end": "2026-03-07", "run_type": "bonus"})");
    // 99 is the bonus payroll itself, which is left out so that only the checks before it are
    // counted.
    const auto before =
        gn::period_before(conn_, 7, 99,
                          tw::engine::pay_period::employee_period(
                              conn_, company_row(1), row(R"({"id": 7})"), "2026-03-13"));
    EXPECT_EQ(before.checks, 1);
    EXPECT_EQ(before.de, 800.00);
    EXPECT_EQ(before.kinds.at("creditor"), 200.00);

    const auto r = gn::compute(conn_, company_row(1), row(R"({"id": 7})"), bonus, in.tt.data,
                               check_of(300.00));
    ASSERT_EQ(r.lines.size(), 1u);
    // A quarter of 800 + 300 = 1,100 is 275, less 200 = 75. That equals a quarter of the bonus
    // alone, so the note below is what proves the whole period was used.
    EXPECT_EQ(r.lines[0].wanted, 75.00); // a quarter of 1,100.00 less the 200.00 taken
    EXPECT_EQ(r.lines[0].amount, 75.00);
    EXPECT_EQ(r.lines[0].note, "pay period's disposable pay $1,100.00 with 1 earlier check, "
                               "$200.00 already withheld");

    const auto l = gn::compute(conn_, company_row(1), row(R"({"id": 8})"), bonus, in.tt.data,
                               check_of(300.00));
    ASSERT_EQ(l.lines.size(), 1u);
    // The regular check already left the full 500, so nothing of the bonus is exempt and the levy
    // takes all 300.
    EXPECT_EQ(l.lines[0].amount, 300.00);
    // This is 0 and not the 500 of the order, so the exempt amount is counted once for the period
    // however many checks it has.
    EXPECT_EQ(*l.lines[0].exempt_used, 0.0);
    EXPECT_EQ(l.lines[0].note, "exempt amount $500.00 ($500.00 of it already left on an earlier "
                               "check for this pay period)");
}

} // namespace
