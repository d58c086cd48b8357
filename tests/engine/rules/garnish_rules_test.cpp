// Wage garnishments: the legal limits of the tax table, the orders in force and their order, what
// earlier checks of the pay period took, what each order takes of one check, the stored lines and
// the report. Every amount is worked by hand in the comment beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "balances_db.hpp"
#include "core/money.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/rules/garnish.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "payroll_fixture.hpp"
#include "rows.hpp"
#include "store/fieldcrypt.hpp"

namespace gn = tw::garnish;
using json = nlohmann::ordered_json;

namespace {

// --- limits of the tax table ---

TEST(GarnishRules, ProtectedPayByFrequencyAndTable) {
    struct Case {
        const char* table; // the tax-table document
        const char* freq;
        double expected;
    };
    const Case cases[] = {
        // no table, no section, an empty or null section: the fallbacks, 7.25 an hour
        {"null", "weekly", 217.50},                        // 30 x 7.25
        {"{}", "biweekly", 435.00},                        // 60 x 7.25
        {R"({"garnishment": {}})", "semimonthly", 471.25}, // 65 x 7.25
        {R"({"garnishment": null})", "monthly", 942.50},   // 130 x 7.25
        {"{}", "", 217.50},                                // empty counts as weekly
        {"{}", "daily", 217.50},                           // a frequency the map lacks: 30 hours
        // a higher minimum wage alone keeps the fallback multiples
        {R"({"garnishment": {"federal_min_wage": 8}})", "weekly", 240.00},   // 30 x 8
        {R"({"garnishment": {"federal_min_wage": 8}})", "monthly", 1040.00}, // 130 x 8
        // a map of its own stands whole: the other frequencies get 30, not 60/65/130
        {R"({"garnishment": {"min_wage_multiple": {"weekly": 30}}})", "biweekly", 217.50},
        {R"({"garnishment": {"min_wage_multiple": {"weekly": 30}}})", "monthly", 217.50},
        // 30 x 7.255 = 217.65 exactly on the text
        {R"({"garnishment": {"federal_min_wage": 7.255}})", "weekly", 217.65},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gn::protected_amount(json::parse(c.table), c.freq), c.expected)
            << c.table << " " << c.freq;
}

TEST(GarnishRules, SectionOverlaysTheDefaultsOneLevelDeep) {
    const gn::Rules none = gn::rules(json());
    EXPECT_EQ(none.federal_min_wage, 7.25);
    EXPECT_EQ(none.creditor_pct, 0.25);
    EXPECT_EQ(none.student_loan_pct, 0.15);
    EXPECT_EQ(none.support_pct.supporting_other, 0.5);
    EXPECT_EQ(none.support_pct.not_supporting, 0.5);
    EXPECT_EQ(none.support_pct.arrears_extra, 0.0);
    EXPECT_EQ(none.min_wage_multiple.at("semimonthly"), 65);

    const gn::Rules r = gn::rules(json::parse(R"({"garnishment": {
        "creditor_pct": 0.2, "student_loan_pct": "abc",
        "support_pct": {"supporting_other": 0.5, "not_supporting": 0.6, "arrears_extra": 0.05},
        "misdu": {"name": "MiSDU"}, "source": "law"}})"));
    EXPECT_EQ(r.creditor_pct, 0.2);
    EXPECT_EQ(r.student_loan_pct, 0.15); // no number: the fallback
    EXPECT_EQ(r.federal_min_wage, 7.25);
    EXPECT_EQ(r.support_pct.not_supporting, 0.6);
    EXPECT_EQ(r.support_pct.arrears_extra, 0.05);
    EXPECT_EQ(r.extra, json::parse(R"({"misdu": {"name": "MiSDU"}, "source": "law"})"));
}

TEST(GarnishRules, KindsLabelsAndPlaces) {
    EXPECT_EQ(gn::KIND_LABELS().at("levy"), "Federal tax levy (IRS Form 668-W)");
    EXPECT_EQ(gn::kind_label("student_loan"), "Federal student loan (AWG)");
    EXPECT_EQ(gn::kind_label("wage_assignment"), "wage_assignment");
    EXPECT_EQ(gn::place_of("support"), 0);
    EXPECT_EQ(gn::place_of("other"), 4);
    EXPECT_EQ(gn::place_of("wage_assignment"), 9);
}

// --- one check ---

// A check whose disposable pay is `de`: no taxes, take-home pay the same.
gn::CheckFigures pay(double de, const char* freq = "weekly") {
    gn::CheckFigures c;
    c.freq = freq;
    c.gross = de;
    c.take_home = de;
    return c;
}

tw::db::Rows orders_of(const char* orders_json) {
    tw::db::Rows out;
    for (const auto& o : json::parse(orders_json))
        out.push_back(row(o.dump().c_str()));
    return out;
}

// Balances left as given: nothing withheld on finished payrolls.
double whole_balance(std::int64_t, double balance) {
    return balance;
}

gn::Result take(const char* orders_json, const gn::CheckFigures& c, const json& tt = json(),
                const std::optional<gn::PeriodBefore>& before = std::nullopt,
                const gn::BalanceLeft& left = whole_balance) {
    return gn::compute_orders(orders_of(orders_json), tt, c, left, before);
}

std::vector<double> amounts(const gn::Result& r) {
    std::vector<double> out;
    for (const auto& l : r.lines)
        out.push_back(l.amount);
    return out;
}

const char* SHORTFALL = "Support orders: $%s withheld of $%s ordered (limit of disposable pay). "
                        "Tell the agency (MiSDU) about the shortfall if the order requires it.";

std::string shortfall(const char* withheld, const char* ordered) {
    char buf[300];
    std::snprintf(buf, sizeof buf, SHORTFALL, withheld, ordered);
    return buf;
}

TEST(GarnishCheck, NoOrdersOrOnlySkippedOnesTakeNothing) {
    const auto none = take("[]", pay(800.00));
    EXPECT_EQ(none.total, 0.0);
    EXPECT_TRUE(none.lines.empty());
    auto bonus = pay(800.00);
    bonus.skip_kinds = {"support"};
    const auto skipped =
        take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300}])", bonus);
    EXPECT_EQ(skipped.total, 0.0);
    EXPECT_TRUE(skipped.lines.empty());
    EXPECT_TRUE(skipped.warnings.empty());
}

TEST(GarnishCheck, SupportLimitWithAndWithoutArrears) {
    // The federal shares: 50% supporting another family, 60% not, 5% more for arrears older
    // than 12 weeks. One order of 700.00 on disposable pay of 1,000.00.
    const json federal = json::parse(R"({"garnishment": {"support_pct":
        {"supporting_other": 0.5, "not_supporting": 0.6, "arrears_extra": 0.05}}})");
    struct Case {
        const char* flags; // the order's own columns
        const json* table;
        double amount;
        const char* pct;
    };
    const json none;
    const Case cases[] = {
        {R"("supporting_other": 1, "arrears_12wk": 0)", &federal, 500.00, "50"}, // 1000 x .50
        {R"("supporting_other": 1, "arrears_12wk": 1)", &federal, 550.00, "55"}, // 1000 x .55
        {R"("supporting_other": 0, "arrears_12wk": 0)", &federal, 600.00, "60"}, // 1000 x .60
        {R"("supporting_other": 0, "arrears_12wk": 1)", &federal, 650.00, "65"}, // 1000 x .65
        // an empty flag counts as supporting another family: 50%, not 60%
        {R"("supporting_other": null, "arrears_12wk": 0)", &federal, 500.00, "50"},
        // the order's own lower limit: 40%
        {R"("supporting_other": 0, "arrears_12wk": 1, "max_pct": 40)", &federal, 400.00, "40"},
        // Michigan's 50% ceiling (the shipped defaults) holds whatever the flags say
        {R"("supporting_other": 0, "arrears_12wk": 1)", &none, 500.00, "50"},
    };
    for (const auto& c : cases) {
        const std::string orders =
            std::string(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 700, )") +
            c.flags + "}]";
        const auto r = take(orders.c_str(), pay(1000.00), *c.table);
        ASSERT_EQ(r.lines.size(), 1u) << c.flags;
        EXPECT_EQ(r.lines[0].amount, c.amount) << c.flags;
        EXPECT_EQ(r.lines[0].cap, c.amount) << c.flags;
        EXPECT_EQ(r.lines[0].note,
                  std::string("support limit ") + c.pct + "% of disposable pay, shared pro rata")
            << c.flags;
        char withheld[32];
        std::snprintf(withheld, sizeof withheld, "%.2f", c.amount);
        EXPECT_EQ(r.warnings, std::vector<std::string>{shortfall(withheld, "700.00")}) << c.flags;
    }
}

TEST(GarnishCheck, PercentagesOfDisposablePayAreExactHalfCents) {
    // 15% of 1,024.10 is 153.615 exactly (153.61499… in binary): 153.62, under the 50% cap
    const auto support = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300,
                                   "percent": 15}])",
                              pay(1024.10));
    EXPECT_EQ(support.lines[0].amount, 153.62);
    // a creditor's 7.5% of 1,024.60 is 76.845: 76.85, under 25% (256.15)
    const auto creditor = take(R"([{"id": 2, "name": "Bank", "kind": "creditor",
                                    "percent": 7.5}])",
                               pay(1024.60));
    EXPECT_EQ(creditor.lines[0].amount, 76.85);
    // a student loan's 15% of 1,024.10 is 153.615, and the law's 15% is a ceiling: it asks and
    // takes 153.61
    const auto loan = take(R"([{"id": 3, "name": "ED", "kind": "student_loan"}])", pay(1024.10));
    EXPECT_EQ(loan.lines[0].wanted, 153.61);
    EXPECT_EQ(loan.lines[0].amount, 153.61);
    // 30 hours of a minimum wage of 7.255 protected: 217.65 exactly
    EXPECT_EQ(gn::protected_amount(json::parse(R"({"garnishment": {"federal_min_wage": 7.255}})"),
                                   "weekly"),
              217.65);
}

TEST(GarnishCheck, SupportWithinTheLimitIsTakenWhole) {
    // 300.00 of disposable pay 800.00: the cap is 400.00, nothing to share, no note or warning
    const auto r =
        take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300}])", pay(800.00));
    EXPECT_EQ(r.lines[0].amount, 300.00);
    EXPECT_EQ(r.lines[0].wanted, 300.00);
    EXPECT_EQ(r.lines[0].disposable, 800.00);
    EXPECT_EQ(r.lines[0].note, "");
    EXPECT_TRUE(r.warnings.empty());
    // a percent of disposable pay: 15% of 800.00 = 120.00
    const auto pct = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300,
                               "percent": 15}])",
                          pay(800.00));
    EXPECT_EQ(pct.lines[0].amount, 120.00);
}

TEST(GarnishCheck, SupportOrdersShareTheCapProRataNeverAboveIt) {
    struct Case {
        const char* what;
        const char* orders;
        double de;
        std::vector<double> expected;
        double total;
        const char* ordered;
    };
    const Case cases[] = {
        // cap 800 x .5 = 400.00; 500.00 wanted, factor 0.8: 240.00 and 160.00
        {"two orders",
         R"([{"id": 1, "name": "A", "kind": "support", "amount": 300},
                          {"id": 2, "name": "B", "kind": "support", "amount": 200}])",
         800.00,
         {240.00, 160.00},
         400.00,
         "500.00"},
        // cap 400 x .5 = 200.00; 300.00 wanted, each 66.666.. rounds to 66.67, together 200.01:
        // the cent goes back from the last order (the gains tie), 66.67 + 66.67 + 66.66
        {"three equal",
         R"([{"id": 1, "name": "A", "kind": "support", "amount": 100},
                           {"id": 2, "name": "B", "kind": "support", "amount": 100},
                           {"id": 3, "name": "C", "kind": "support", "amount": 100}])",
         400.00,
         {66.67, 66.67, 66.66},
         200.00,
         "300.00"},
        // cap 600 x .5 = 300.00; 550.00 wanted, factor 6/11: 54.5454.., 81.8181.., 163.6363..
        // round to 54.55 + 81.82 + 163.64 = 300.01; the first gained most (0.0045), so 54.54
        {"largest gain first",
         R"([{"id": 1, "name": "A", "kind": "support", "amount": 100},
                                  {"id": 2, "name": "B", "kind": "support", "amount": 150},
                                  {"id": 3, "name": "C", "kind": "support", "amount": 300}])",
         600.00,
         {54.54, 81.82, 163.64},
         300.00,
         "550.00"},
        // cap 666.66 x .5 = 333.33; five of 100.00, each 66.666 -> 66.67, together 333.35:
        // two cents back, from the last two orders
        {"two cents over",
         R"([{"id": 1, "name": "A", "kind": "support", "amount": 100},
                              {"id": 2, "name": "B", "kind": "support", "amount": 100},
                              {"id": 3, "name": "C", "kind": "support", "amount": 100},
                              {"id": 4, "name": "D", "kind": "support", "amount": 100},
                              {"id": 5, "name": "E", "kind": "support", "amount": 100}])",
         666.66,
         {66.67, 66.67, 66.67, 66.66, 66.66},
         333.33,
         "500.00"},
        // cap 100.00; three of 100.00 make 33.33 each, 99.99: no cent is added to reach the cap
        {"under the cap",
         R"([{"id": 1, "name": "A", "kind": "support", "amount": 100},
                             {"id": 2, "name": "B", "kind": "support", "amount": 100},
                             {"id": 3, "name": "C", "kind": "support", "amount": 100}])",
         200.00,
         {33.33, 33.33, 33.33},
         99.99,
         "300.00"},
    };
    for (const auto& c : cases) {
        const auto r = take(c.orders, pay(c.de));
        EXPECT_EQ(amounts(r), c.expected) << c.what;
        EXPECT_EQ(r.total, c.total) << c.what;
        EXPECT_LE(r.total, r.lines[0].cap) << c.what;
        for (const auto& l : r.lines)
            EXPECT_EQ(l.note, "support limit 50% of disposable pay, shared pro rata") << c.what;
        char withheld[32];
        std::snprintf(withheld, sizeof withheld, "%.2f", c.total);
        EXPECT_EQ(r.warnings, std::vector<std::string>{shortfall(withheld, c.ordered)}) << c.what;
    }
}

TEST(GarnishCheck, APercentLimitIsNeverRoundedUpPastTheLaw) {
    // The law caps each kind at a share of disposable pay ("shall not exceed", 15 U.S.C. 1673
    // and 31 CFR 285.11 for student loans); a share that ends in half a cent is held to the cent
    // below it, where rounding half up would take half a cent too much.
    struct Case {
        const char* what;
        const char* order; // one order asking for more than its limit
        double de;
        double cap;
    };
    const Case cases[] = {
        // support, supporting another family: 50% of 2,170.33 = 1,085.165 -> 1,085.16
        {"support", R"({"id": 1, "name": "Kids", "kind": "support", "amount": 1200})", 2170.33,
         1085.16},
        // creditor: 25% of 1,000.02 = 250.005 -> 250.00 (1,000.02 - 217.50 = 782.52 is more)
        {"creditor", R"({"id": 3, "name": "Card", "kind": "creditor", "amount": 300})", 1000.02,
         250.00},
        // student loan: 15% of 1,000.10 = 150.015 -> 150.01 (25% = 250.025 -> 250.02 is more)
        {"student loan", R"({"id": 5, "name": "ED", "kind": "student_loan", "amount": 200})",
         1000.10, 150.01},
        // another kind with its own 10%: 100.005 -> 100.00
        {"other", R"({"id": 7, "name": "Ch 13", "kind": "other", "amount": 150, "max_pct": 10})",
         1000.05, 100.00},
    };
    for (const auto& c : cases) {
        const std::string orders = std::string("[") + c.order + "]";
        const auto r = take(orders.c_str(), pay(c.de));
        ASSERT_EQ(r.lines.size(), 1u) << c.what;
        EXPECT_EQ(r.lines[0].cap, c.cap) << c.what;
        EXPECT_EQ(r.lines[0].amount, c.cap) << c.what;
    }
}

TEST(GarnishCheck, AnOrderAskingItsLegalShareIsMetWithoutAShortfall) {
    // The share an order asks is figured as its limit is when they are the same share, so an
    // order met in full is never said to be a cent short.
    struct Case {
        const char* what;
        const char* order;
        double de;
        double amount; // asked, capped and withheld
    };
    const Case cases[] = {
        // 25% of 9,710.02 = 2,427.505 -> 2,427.50 (9,710.02 - 217.50 is more)
        {"creditor, the full 25%", R"({"id": 3, "name": "Card", "kind": "creditor"})", 9710.02,
         2427.50},
        {"creditor, 25% on the order", R"({"id": 3, "name": "Card", "kind": "creditor",
                                           "percent": 25})",
         9710.02, 2427.50},
        // its own 20% limit: 20% of 1,000.03 = 200.006 -> 200.00
        {"creditor, a lower limit", R"({"id": 3, "name": "Card", "kind": "creditor",
                                        "max_pct": 20})",
         1000.03, 200.00},
        // 15% of 1,732.64 = 259.896 -> 259.89
        {"student loan, 15%", R"({"id": 5, "name": "ED", "kind": "student_loan"})", 1732.64,
         259.89},
        {"student loan, 15% on the order", R"({"id": 5, "name": "ED", "kind": "student_loan",
                                               "percent": 15})",
         1732.64, 259.89},
        // its own 10%: 10% of 1,000.05 = 100.005 -> 100.00
        {"student loan, a lower rate", R"({"id": 5, "name": "ED", "kind": "student_loan",
                                           "percent": 10})",
         1000.05, 100.00},
        // 50% of 2,170.33 = 1,085.165 -> 1,085.16
        {"support, 50%", R"({"id": 1, "name": "Kids", "kind": "support", "percent": 50})", 2170.33,
         1085.16},
        // 10% of 1,000.05 = 100.005 -> 100.00, its own 10% cap
        {"other, 10% and a 10% cap", R"({"id": 7, "name": "Ch 13", "kind": "other", "percent": 10,
                                         "max_pct": 10})",
         1000.05, 100.00},
    };
    for (const auto& c : cases) {
        const std::string orders = std::string("[") + c.order + "]";
        const auto r = take(orders.c_str(), pay(c.de, "biweekly"));
        ASSERT_EQ(r.lines.size(), 1u) << c.what;
        EXPECT_EQ(r.lines[0].wanted, c.amount) << c.what;
        EXPECT_EQ(r.lines[0].cap, c.amount) << c.what;
        EXPECT_EQ(r.lines[0].amount, c.amount) << c.what;
        EXPECT_EQ(r.lines[0].note, "") << c.what;
        EXPECT_TRUE(r.warnings.empty()) << c.what << ": " << r.warnings.front();
    }
}

TEST(GarnishCheck, SupportCapIsHeldToThePayLeft) {
    // disposable pay 1,000.00 but only 300.00 left after taxes: cap min(500.00, 300.00); the
    // other order that follows finds nothing left
    auto c = pay(1000.00);
    c.take_home = 300.00;
    const auto r = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 450},
                           {"id": 2, "name": "Plan", "kind": "other", "amount": 50}])",
                        c);
    EXPECT_EQ(amounts(r), (std::vector<double>{300.00, 0.0}));
    EXPECT_EQ(r.lines[1].cap, 0.0);
    EXPECT_EQ(r.lines[1].note, "not enough pay left: $0.00 of $50.00 taken");
    EXPECT_EQ(r.warnings[0],
              "Garnishment 'Plan': only $0.00 of $50.00 withheld (not enough pay left).");
    EXPECT_EQ(r.warnings[1], shortfall("300.00", "450.00"));
}

TEST(GarnishCheck, CreditorTwentyFivePercentOrThirtyTimesMinimumWage) {
    struct Case {
        const char* what;
        const char* order; // columns beyond id, name and kind
        double de;
        const char* freq;
        double wanted, cap, amount;
        bool ccpa; // a warning naming the CCPA limit
    };
    const Case cases[] = {
        // 25% of 400.00 = 100.00; 400.00 - 217.50 = 182.50 above the floor: 100.00
        {"quarter", "", 400.00, "weekly", 100.00, 100.00, 100.00, false},
        // 25% of 250.00 = 62.50; 250.00 - 217.50 = 32.50: the floor wins
        {"floor", "", 250.00, "weekly", 62.50, 32.50, 32.50, true},
        // 290.00: 72.50 both ways (217.50 / .75), taken whole
        {"crossover", "", 290.00, "weekly", 72.50, 72.50, 72.50, false},
        // under the floor: nothing
        {"below floor", "", 200.00, "weekly", 50.00, 0.00, 0.00, true},
        // biweekly 600.00: 150.00 vs 600.00 - 435.00 = 165.00
        {"biweekly", "", 600.00, "biweekly", 150.00, 150.00, 150.00, false},
        // biweekly 500.00: 125.00 vs 65.00
        {"biweekly floor", "", 500.00, "biweekly", 125.00, 65.00, 65.00, true},
        // semimonthly 1,000.00: 250.00 vs 1,000.00 - 471.25 = 528.75
        {"semimonthly", "", 1000.00, "semimonthly", 250.00, 250.00, 250.00, false},
        // monthly 1,000.00: 250.00 vs 1,000.00 - 942.50 = 57.50
        {"monthly floor", "", 1000.00, "monthly", 250.00, 57.50, 57.50, true},
        // a fixed amount within the limit
        {"amount", R"(, "amount": 50)", 1000.00, "weekly", 50.00, 250.00, 50.00, false},
        // 30% asked of 1,000.00 = 300.00, held to 25% = 250.00
        {"percent", R"(, "percent": 30)", 1000.00, "weekly", 300.00, 250.00, 250.00, true},
        // the order's own 10%: 100.00 wanted and the cap lowered to it
        {"max_pct", R"(, "max_pct": 10)", 1000.00, "weekly", 100.00, 100.00, 100.00, false},
    };
    for (const auto& c : cases) {
        const std::string orders =
            std::string(R"([{"id": 3, "name": "Card", "kind": "creditor")") + c.order + "}]";
        const auto r = take(orders.c_str(), pay(c.de, c.freq));
        ASSERT_EQ(r.lines.size(), 1u) << c.what;
        const auto& l = r.lines[0];
        EXPECT_EQ(l.wanted, c.wanted) << c.what;
        EXPECT_EQ(l.cap, c.cap) << c.what;
        EXPECT_EQ(l.amount, c.amount) << c.what;
        EXPECT_EQ(l.disposable, c.de) << c.what;
        EXPECT_EQ(r.total, c.amount) << c.what;
        EXPECT_EQ(r.warnings.size(), c.ccpa ? 1u : 0u) << c.what;
    }
    const auto floor = take(R"([{"id": 3, "name": "Card", "kind": "creditor"}])", pay(250.00));
    EXPECT_EQ(floor.lines[0].note, "CCPA limit: $32.50 of $62.50 taken");
    EXPECT_EQ(floor.warnings,
              std::vector<std::string>{
                  "Garnishment 'Card': only $32.50 of $62.50 withheld (CCPA limit)."});
}

TEST(GarnishCheck, LevyLeavesTheExemptAmountAndDeductionsInPlace) {
    struct Case {
        const char* what;
        const char* order; // columns beyond id, name and kind
        double take_home, pretax, posttax;
        std::optional<gn::PeriodBefore> before;
        double wanted, cap, amount, exempt_used;
        const char* note;
        const char* warning;
    };
    gn::PeriodBefore all_left; // the period's regular check left the whole exempt amount
    all_left.checks = 1;
    all_left.de = 1200.00;
    all_left.exempt_used[4] = 500.00;
    gn::PeriodBefore part_left = all_left; // it could leave only 200.00
    part_left.exempt_used[4] = 200.00;
    const Case cases[] = {
        // home 1,200.00 - (60.00 + 40.00) = 1,100.00; cap 1,100.00 - 500.00 = 600.00
        {"deductions", R"(, "levy_exempt": 500)", 1200.00, 60.00, 40.00, std::nullopt, 600.00,
         600.00, 600.00, 500.00, "exempt amount $500.00; deductions in place $100.00", ""},
        // a bonus of the same period: nothing exempt is left, all 300.00 go
        {"bonus", R"(, "levy_exempt": 500)", 300.00, 0, 0, all_left, 300.00, 300.00, 300.00, 0.00,
         "exempt amount $500.00 ($500.00 of it already left on an earlier check for this pay "
         "period)",
         ""},
        // home 200.00 under the exempt 500.00: nothing taken, 200.00 of it left to the employee
        {"small check", R"(, "levy_exempt": 500)", 200.00, 0, 0, std::nullopt, 0.00, 0.00, 0.00,
         200.00, "exempt amount $500.00", ""},
        // the next check of that period exempts only 300.00: 1,000.00 - 300.00 = 700.00
        {"rest of the exempt", R"(, "levy_exempt": 500)", 1000.00, 0, 0, part_left, 700.00, 700.00,
         700.00, 300.00,
         "exempt amount $500.00 ($200.00 of it already left on an earlier check for this pay "
         "period)",
         ""},
        // a balance of 2,000.00 is wanted whole; 1,200.00 - 500.00 = 700.00 is what there is
        {"balance", R"(, "levy_exempt": 500, "balance": 2000)", 1200.00, 0, 0, std::nullopt,
         2000.00, 700.00, 700.00, 500.00,
         "balance left $2,000.00; exempt amount $500.00; not enough pay left: $700.00 of "
         "$2,000.00 taken",
         "Garnishment 'IRS': only $700.00 of $2,000.00 withheld (not enough pay left)."},
        // a balance smaller than the pay above the exempt amount ends the levy
        {"last of the balance", R"(, "levy_exempt": 500, "balance": 150)", 1200.00, 0, 0,
         std::nullopt, 150.00, 700.00, 150.00, 500.00,
         "balance left $150.00; exempt amount $500.00", ""},
    };
    for (const auto& c : cases) {
        auto check = pay(c.take_home);
        check.reserved_pretax = c.pretax;
        check.reserved_posttax = c.posttax;
        const std::string orders =
            std::string(R"([{"id": 4, "name": "IRS", "kind": "levy")") + c.order + "}]";
        const auto r = take(orders.c_str(), check, json(), c.before);
        ASSERT_EQ(r.lines.size(), 1u) << c.what;
        const auto& l = r.lines[0];
        EXPECT_EQ(l.wanted, c.wanted) << c.what;
        EXPECT_EQ(l.cap, c.cap) << c.what;
        EXPECT_EQ(l.amount, c.amount) << c.what;
        ASSERT_TRUE(l.exempt_used) << c.what;
        EXPECT_EQ(*l.exempt_used, c.exempt_used) << c.what;
        EXPECT_EQ(l.note, c.note) << c.what;
        EXPECT_EQ(r.warnings, std::string(c.warning).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.warning})
            << c.what;
        EXPECT_EQ(l.to_json()["exempt_used"], c.exempt_used) << c.what;
    }
}

TEST(GarnishCheck, LevyTakesFromWhatSupportLeaves) {
    // support 300.00 of 800.00; the levy finds 500.00 left, 400.00 of it exempt: 100.00
    const auto r = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300},
                           {"id": 4, "name": "IRS", "kind": "levy", "levy_exempt": 400}])",
                        pay(800.00));
    EXPECT_EQ(amounts(r), (std::vector<double>{300.00, 100.00}));
    EXPECT_EQ(r.total, 400.00);
    EXPECT_EQ(r.lines[1].kind, "levy");
    EXPECT_FALSE(r.lines[0].exempt_used);
}

TEST(GarnishCheck, StudentLoanFifteenPercentAfterHealthPremiums) {
    struct Case {
        const char* what;
        const char* orders;
        double de, health;
        std::vector<double> expected;
        double disposable; // of the student loan's line
        double cap;
        const char* note;
    };
    const Case cases[] = {
        // 15% of 1,000.00 = 150.00; above the floor 782.50; 25% is 250.00
        {"fifteen percent",
         R"([{"id": 5, "name": "ED", "kind": "student_loan"}])",
         1000.00,
         0,
         {150.00},
         1000.00,
         150.00,
         ""},
        // 1,000.00 - 50.00 of premiums = 950.00; 15% = 142.50
        {"health premiums",
         R"([{"id": 5, "name": "ED", "kind": "student_loan"}])",
         1000.00,
         50.00,
         {142.50},
         950.00,
         142.50,
         "disposable pay $950.00 after health insurance $50.00"},
        // the order's own 10%: 100.00, and the cap follows it
        {"lower rate",
         R"([{"id": 5, "name": "ED", "kind": "student_loan", "percent": 10}])",
         1000.00,
         0,
         {100.00},
         1000.00,
         100.00,
         ""},
        // a fixed 200.00 held to 15% = 150.00
        {"fixed amount",
         R"([{"id": 5, "name": "ED", "kind": "student_loan", "amount": 200}])",
         1000.00,
         0,
         {150.00},
         1000.00,
         150.00,
         "CCPA limit: $150.00 of $200.00 taken"},
        // 250.00 weekly: 37.50 wanted, only 250.00 - 217.50 = 32.50 above the floor
        {"floor",
         R"([{"id": 5, "name": "ED", "kind": "student_loan"}])",
         250.00,
         0,
         {32.50},
         250.00,
         32.50,
         "CCPA limit: $32.50 of $37.50 taken"},
        // support 200.00 first uses 20% of the 25% share: 1,000.00 x .25 - 200.00 = 50.00
        {"after support",
         R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 200},
                             {"id": 5, "name": "ED", "kind": "student_loan"}])",
         1000.00,
         0,
         {200.00, 50.00},
         1000.00,
         50.00,
         "CCPA limit: $50.00 of $150.00 taken"},
    };
    for (const auto& c : cases) {
        auto check = pay(c.de);
        check.health_premiums = c.health;
        const auto r = take(c.orders, check);
        EXPECT_EQ(amounts(r), c.expected) << c.what;
        EXPECT_EQ(r.lines.back().disposable, c.disposable) << c.what;
        EXPECT_EQ(r.lines.back().cap, c.cap) << c.what;
        EXPECT_EQ(r.lines.back().note, c.note) << c.what;
    }
}

TEST(GarnishCheck, SeveralOrdersInLegalOrderShareTheLimits) {
    // Disposable and take-home pay 1,000.00 weekly.
    //  support 200.00: within 500.00; left 800.00; 200.00 of the 25% share used
    //  levy, exempt 700.00: 800.00 - 700.00 = 100.00; left 700.00
    //  student loan: 150.00 wanted, min(150.00, 782.50, 250.00 - 200.00 - 100.00) = 0: the
    //  orders before it took more than a quarter of disposable pay
    //  creditor: 250.00 wanted, min(250.00, 782.50) - 200.00 = 50.00; left 650.00
    //  other, 50.00: no limit of its own, 650.00 left: 50.00
    const auto r = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 200},
                           {"id": 4, "name": "IRS", "kind": "levy", "levy_exempt": 700},
                           {"id": 5, "name": "ED", "kind": "student_loan"},
                           {"id": 3, "name": "Card", "kind": "creditor"},
                           {"id": 6, "name": "Ch 13", "kind": "other", "amount": 50}])",
                        pay(1000.00));
    EXPECT_EQ(amounts(r), (std::vector<double>{200.00, 100.00, 0.00, 50.00, 50.00}));
    EXPECT_EQ(r.total, 400.00);
    EXPECT_EQ(r.lines[2].cap, 0.0);
    EXPECT_EQ(r.lines[3].cap, 50.0);
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "Garnishment 'ED': only $0.00 of $150.00 withheld (CCPA limit).",
                  "Garnishment 'Card': only $50.00 of $250.00 withheld (CCPA limit)."}));

    // support of 300.00 alone is more than a quarter of 800.00: nothing for the creditor
    const auto after = take(R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300},
                               {"id": 3, "name": "Card", "kind": "creditor"}])",
                            pay(800.00));
    EXPECT_EQ(amounts(after), (std::vector<double>{300.00, 0.00}));
    EXPECT_EQ(after.lines[1].note, "CCPA limit: $0.00 of $200.00 taken");

    // two creditors: the first 100.00, the second the 150.00 left of the 250.00 share
    const auto two = take(R"([{"id": 7, "name": "B", "kind": "creditor", "amount": 100},
                             {"id": 3, "name": "A", "kind": "creditor", "amount": 200}])",
                          pay(1000.00));
    EXPECT_EQ(amounts(two), (std::vector<double>{100.00, 150.00}));
}

TEST(GarnishCheck, AStudentLoanAfterALevyKeepsToAQuarterOfDisposablePayLessTheLevy) {
    // 80 h at 22.00 every two weeks: gross 1,760.00, taxes 212.50, disposable and take-home
    // pay 1,547.50. A levy leaving 1,090.38 exempt takes 1,547.50 - 1,090.38 = 457.12 first.
    gn::CheckFigures check = pay(1547.50, "biweekly");
    check.gross = 1760.00;
    check.taxes = 212.50;
    struct Case {
        const char* what;
        const char* orders;
        std::vector<double> expected;
        double cap; // the student loan's
    };
    const Case cases[] = {
        // the loan: the smaller of 15% (232.125 -> 232.12) and 25% of 1,547.50 (386.875 ->
        // 386.87) less the levy's 457.12: nothing
        {"levy first",
         R"([{"id": 4, "name": "IRS", "kind": "levy", "levy_exempt": 1090.38},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 15}])",
         {457.12, 0.00},
         0.00},
        // exempt 1,300.00: the levy takes 247.50; 386.87 - 247.50 = 139.37 is under 232.12
        {"a smaller levy",
         R"([{"id": 4, "name": "IRS", "kind": "levy", "levy_exempt": 1300},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 15}])",
         {247.50, 139.37},
         139.37},
        // the loan served first: its 232.12, then the levy takes 1,547.50 - 232.12 - 1,090.38
        // = 225.00
        {"loan first",
         R"([{"id": 5, "name": "ED", "kind": "student_loan", "percent": 15},
             {"id": 4, "name": "IRS", "kind": "levy", "levy_exempt": 1090.38}])",
         {232.12, 225.00},
         232.12},
    };
    for (const auto& c : cases) {
        const auto r = take(c.orders, check);
        EXPECT_EQ(amounts(r), c.expected) << c.what;
        for (const auto& l : r.lines) {
            if (l.kind == "student_loan") {
                EXPECT_EQ(l.cap, c.cap) << c.what;
            }
        }
    }
    const auto held = take(cases[0].orders, check);
    EXPECT_EQ(held.warnings, (std::vector<std::string>{"Garnishment 'ED': only $0.00 of $232.12 "
                                                       "withheld (CCPA limit)."}));
}

TEST(GarnishCheck, AStudentLoansQuarterIsOfItsOwnDisposablePayAfterHealthPremiums) {
    // 1,760.00 every two weeks with 100.00 of Section 125 health premiums: taxes 303.41, so
    // disposable pay 1,456.59 and the student loan's own 1,356.59 after the premiums. Its
    // quarter less the orders ahead is of that pay: 25% of 1,356.59 = 339.1475 -> 339.14.
    gn::CheckFigures check = pay(1456.59, "biweekly");
    check.gross = 1760.00;
    check.taxes = 303.41;
    check.health_premiums = 100.00;
    check.reserved_pretax = 100.00;
    struct Case {
        const char* what;
        const char* orders;
        std::vector<double> expected;
        double cap; // the student loan's
        const char* warning;
    };
    const Case cases[] = {
        // the levy: 1,456.59 - 100.00 in place - 1,000.00 exempt = 356.59; the loan's 15% of
        // 1,356.59 is 203.4885 -> 203.48, its quarter 339.14 - 356.59 is below 0: nothing
        // (25% of 1,456.59 = 364.14 would have left 7.55)
        {"levy first",
         R"([{"id": 4, "name": "IRS", "kind": "levy", "levy_exempt": 1000},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 15}])",
         {356.59, 0.00},
         0.00,
         "Garnishment 'ED': only $0.00 of $203.48 withheld (CCPA limit)."},
        // support 300.00 first: 339.14 - 300.00 = 39.14 (not 364.14 - 300.00 = 64.14)
        {"support first",
         R"([{"id": 1, "name": "Kids", "kind": "support", "amount": 300},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 15}])",
         {300.00, 39.14},
         39.14,
         "Garnishment 'ED': only $39.14 of $203.48 withheld (CCPA limit)."},
        // a creditor after the loan keeps to a quarter of its own disposable pay, before the
        // premiums: min(364.14, 1,456.59 - 435.00) - 203.48 = 160.66 of which it asks 10% of
        // 1,456.59 = 145.659 -> 145.66
        {"creditor after",
         R"([{"id": 5, "name": "ED", "kind": "student_loan", "percent": 15},
             {"id": 3, "name": "Card", "kind": "creditor", "percent": 10}])",
         {203.48, 145.66},
         203.48,
         ""},
    };
    for (const auto& c : cases) {
        const auto r = take(c.orders, check);
        EXPECT_EQ(amounts(r), c.expected) << c.what;
        for (const auto& l : r.lines)
            if (l.kind == "student_loan") {
                EXPECT_EQ(l.cap, c.cap) << c.what;
                EXPECT_EQ(l.disposable, 1356.59) << c.what;
            }
        EXPECT_EQ(r.warnings, std::string(c.warning).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.warning})
            << c.what;
    }
}

TEST(GarnishCheck, OrdersSharingALimitThatTogetherAskAllOfItAreMetWithoutAShortfall) {
    // Disposable and take-home pay 2,332.10 every two weeks (protected 435.00, far below). Of
    // it 10% is 233.21, 15% is 349.815 (349.82 asked alone), 25% is 583.025 and 50% 1,166.05.
    // Orders that share a limit and together ask just that limit get all of it, 583.02 of the
    // CCPA quarter or 1,166.05 of the support half: the first asks its share rounded half up,
    // the next what the limit in whole cents leaves it, and none is told it was short.
    struct Case {
        const char* what;
        const char* orders;
        std::vector<double> wanted, amounts;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        // the support half: 583.03, then 1,166.05 - 583.03 = 583.02; no pro-rata share
        {"support 25% + support 25%",
         R"([{"id": 1, "name": "A", "kind": "support", "percent": 25},
             {"id": 2, "name": "B", "kind": "support", "percent": 25}])",
         {583.03, 583.02},
         {583.03, 583.02},
         {}},
        // the CCPA quarter: 583.02 - 233.21 = 349.81
        {"creditor 10% + creditor 15%",
         R"([{"id": 3, "name": "A", "kind": "creditor", "percent": 10},
             {"id": 4, "name": "B", "kind": "creditor", "percent": 15}])",
         {233.21, 349.81},
         {233.21, 349.81},
         {}},
        // 583.02 - 349.82 = 233.20
        {"creditor 15% + creditor 10%",
         R"([{"id": 3, "name": "A", "kind": "creditor", "percent": 15},
             {"id": 4, "name": "B", "kind": "creditor", "percent": 10}])",
         {349.82, 233.20},
         {349.82, 233.20},
         {}},
        {"support 10% + creditor 15%",
         R"([{"id": 1, "name": "Kids", "kind": "support", "percent": 10},
             {"id": 3, "name": "Card", "kind": "creditor", "percent": 15}])",
         {233.21, 349.81},
         {233.21, 349.81},
         {}},
        {"support 15% + creditor 10%",
         R"([{"id": 1, "name": "Kids", "kind": "support", "percent": 15},
             {"id": 3, "name": "Card", "kind": "creditor", "percent": 10}])",
         {349.82, 233.20},
         {349.82, 233.20},
         {}},
        // the loan's own 15% is a ceiling: 349.81; 583.02 - 233.21 = 349.81 as well
        {"support 10% + student loan 15%",
         R"([{"id": 1, "name": "Kids", "kind": "support", "percent": 10},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 15}])",
         {233.21, 349.81},
         {233.21, 349.81},
         {}},
        // 583.02 - 349.82 = 233.20
        {"support 15% + student loan 10%",
         R"([{"id": 1, "name": "Kids", "kind": "support", "percent": 15},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 10}])",
         {349.82, 233.20},
         {349.82, 233.20},
         {}},
        // the loan comes first by its kind (no dates)
        {"student loan 10% + creditor 15%",
         R"([{"id": 5, "name": "ED", "kind": "student_loan", "percent": 10},
             {"id": 3, "name": "Card", "kind": "creditor", "percent": 15}])",
         {233.21, 349.81},
         {233.21, 349.81},
         {}},
        // the creditor served first: 349.82, then the loan 583.02 - 349.82 = 233.20
        {"creditor 15% served before student loan 10%",
         R"([{"id": 3, "name": "Card", "kind": "creditor", "percent": 15,
              "start_date": "2025-11-14"},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 10,
              "start_date": "2026-01-09"}])",
         {349.82, 233.20},
         {349.82, 233.20},
         {}},
        // 349.81, then 583.02 - 349.81 = 233.21, its whole ask
        {"student loan 15% + creditor 10%",
         R"([{"id": 5, "name": "ED", "kind": "student_loan", "percent": 15},
             {"id": 3, "name": "Card", "kind": "creditor", "percent": 10}])",
         {349.81, 233.21},
         {349.81, 233.21},
         {}},
        {"creditor 10% served before student loan 15%",
         R"([{"id": 3, "name": "Card", "kind": "creditor", "percent": 10,
              "start_date": "2025-11-14"},
             {"id": 5, "name": "ED", "kind": "student_loan", "percent": 15,
              "start_date": "2026-01-09"}])",
         {233.21, 349.81},
         {233.21, 349.81},
         {}},
        {"student loan 10% + student loan 15%",
         R"([{"id": 5, "name": "A", "kind": "student_loan", "percent": 10},
             {"id": 6, "name": "B", "kind": "student_loan", "percent": 15}])",
         {233.21, 349.81},
         {233.21, 349.81},
         {}},
        {"student loan 15% + student loan 10%",
         R"([{"id": 5, "name": "A", "kind": "student_loan", "percent": 15},
             {"id": 6, "name": "B", "kind": "student_loan", "percent": 10}])",
         {349.81, 233.21},
         {349.81, 233.21},
         {}},
        // two levies share the pay above their exempt amounts, in whole cents: 2,332.10 -
        // 1,000.00 = 1,332.10, then 1,000.00 - 500.00 = 500.00
        {"levy + levy",
         R"([{"id": 7, "name": "IRS", "kind": "levy", "levy_exempt": 1000},
             {"id": 8, "name": "IRS 2", "kind": "levy", "levy_exempt": 500}])",
         {1332.10, 500.00},
         {1332.10, 500.00},
         {}},
        // a state levy or bankruptcy order shares no percentage: the creditor's 349.82, then
        // its own 10% of 2,332.10 = 233.21 within its 10% cap
        {"creditor 15% + other 10%",
         R"([{"id": 3, "name": "Card", "kind": "creditor", "percent": 15},
             {"id": 9, "name": "State", "kind": "other", "percent": 10, "max_pct": 10}])",
         {349.82, 233.21},
         {349.82, 233.21},
         {}},
        // asking more than the limit is still short: 15.01% = 350.048... -> 350.05, of which
        // 583.02 - 233.21 = 349.81 is left
        {"creditor 10% + creditor 15.01%",
         R"([{"id": 3, "name": "A", "kind": "creditor", "percent": 10},
             {"id": 4, "name": "B", "kind": "creditor", "percent": 15.01}])",
         {233.21, 350.05},
         {233.21, 349.81},
         {"Garnishment 'B': only $349.81 of $350.05 withheld (CCPA limit)."}},
        // support 25% + 25.01%: 583.03 + 583.258... -> 583.26 = 1,166.29 asked of 1,166.05
        {"support 25% + support 25.01%",
         R"([{"id": 1, "name": "A", "kind": "support", "percent": 25},
             {"id": 2, "name": "B", "kind": "support", "percent": 25.01}])",
         {583.03, 583.26},
         {582.91, 583.14},
         {shortfall("1,166.05", "1,166.29")}},
    };
    for (const auto& c : cases) {
        const auto r = take(c.orders, pay(2332.10, "biweekly"));
        std::vector<double> wanted;
        for (const auto& l : r.lines)
            wanted.push_back(l.wanted);
        EXPECT_EQ(wanted, c.wanted) << c.what;
        EXPECT_EQ(amounts(r), c.amounts) << c.what;
        EXPECT_EQ(r.warnings, c.warnings) << c.what;
    }
}

TEST(GarnishCheck, OtherAndUnknownKindsKeepToTheirOwnCap) {
    struct Case {
        const char* order;
        double wanted, cap, amount;
        const char* note;
    };
    const Case cases[] = {
        // a fixed amount from what is left: 1,000.00
        {R"("kind": "other", "amount": 80)", 80.00, 1000.00, 80.00, ""},
        // 10% of 1,000.00
        {R"("kind": "other", "percent": 10, "amount": 5)", 100.00, 1000.00, 100.00, ""},
        // its own 5% cap: 50.00 of 100.00
        {R"("kind": "other", "amount": 100, "max_pct": 5)", 100.00, 50.00, 50.00,
         "not enough pay left: $50.00 of $100.00 taken"},
        // a kind the program doesn't know is limited like "other": 2% = 20.00
        {R"("kind": "wage_assignment", "amount": 30, "max_pct": 2)", 30.00, 20.00, 20.00,
         "not enough pay left: $20.00 of $30.00 taken"},
    };
    for (const auto& c : cases) {
        const std::string orders = std::string(R"([{"id": 6, "name": "Plan", )") + c.order + "}]";
        const auto r = take(orders.c_str(), pay(1000.00));
        ASSERT_EQ(r.lines.size(), 1u) << c.order;
        EXPECT_EQ(r.lines[0].wanted, c.wanted) << c.order;
        EXPECT_EQ(r.lines[0].cap, c.cap) << c.order;
        EXPECT_EQ(r.lines[0].amount, c.amount) << c.order;
        EXPECT_EQ(r.lines[0].note, c.note) << c.order;
    }
}

TEST(GarnishCheck, BalanceLeftEndsTheOrder) {
    struct Case {
        double taken; // on finished payrolls
        double wanted, amount;
        const char* note;
    };
    const Case cases[] = {
        {0.00, 50.00, 50.00, ""},                     // 100.00 left, 50.00 wanted
        {80.00, 20.00, 20.00, "balance left $20.00"}, // 100.00 - 80.00
        {100.00, 0.00, 0.00, "balance paid"},
        {120.00, 0.00, 0.00, "balance paid"},
    };
    for (const auto& c : cases) {
        const auto r =
            take(R"([{"id": 3, "name": "Card", "kind": "creditor", "amount": 50,
                                "balance": 100}])",
                 pay(1000.00), json(), std::nullopt, [&](std::int64_t id, double balance) {
                     EXPECT_EQ(id, 3);
                     return balance - c.taken;
                 });
        ASSERT_EQ(r.lines.size(), 1u) << c.taken; // a paid order still has its line
        EXPECT_EQ(r.lines[0].wanted, c.wanted) << c.taken;
        EXPECT_EQ(r.lines[0].amount, c.amount) << c.taken;
        EXPECT_EQ(r.lines[0].note, c.note) << c.taken;
        EXPECT_TRUE(r.warnings.empty()) << c.taken;
    }
}

TEST(GarnishCheck, PeriodLimitsCountEarlierChecks) {
    // The period's regular check: disposable 800.00, 200.00 withheld for the creditor, 50.00
    // for the student loan, 30.00 of health premiums.
    gn::PeriodBefore before;
    before.checks = 1;
    before.de = 800.00;
    before.health = 30.00;
    before.taken = {{3, 200.00}, {5, 50.00}};
    before.kinds = {{"creditor", 200.00}, {"student_loan", 50.00}};
    // A bonus of 300.00: the period's disposable pay is 1,100.00.
    //  student loan: 15% of (1,100.00 - 30.00) = 160.50 less 50.00 taken = 110.50; its
    //   quarter is of its own disposable pay after the premiums, 25% of 1,070.00 = 267.50:
    //   cap min(110.50, 1,070.00 - 217.50 - 250.00 = 602.50, 267.50 - 250.00 = 17.50) = 17.50
    //  creditor: 275.00 - 200.00 = 75.00 wanted; cap min(275.00, 882.50) - 267.50 = 7.50
    const auto r = take(R"([{"id": 5, "name": "ED", "kind": "student_loan"},
                           {"id": 3, "name": "Card", "kind": "creditor"}])",
                        pay(300.00), json(), before);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].wanted, 110.50);
    EXPECT_EQ(r.lines[0].amount, 17.50);
    EXPECT_EQ(r.lines[0].disposable, 300.00);
    EXPECT_EQ(r.lines[0].note,
              "disposable pay $300.00 after health insurance $0.00; pay period's disposable pay "
              "$1,100.00 with 1 earlier check, $50.00 already withheld; CCPA limit: $17.50 of "
              "$110.50 taken");
    EXPECT_EQ(r.lines[1].wanted, 75.00);
    EXPECT_EQ(r.lines[1].amount, 7.50);
    // a record of no earlier check is none: 25% of 300.00 = 75.00, floor 82.50
    const auto alone = take(R"([{"id": 3, "name": "Card", "kind": "creditor"}])", pay(300.00),
                            json(), gn::PeriodBefore{});
    EXPECT_EQ(alone.lines[0].amount, 75.00);
    EXPECT_EQ(alone.lines[0].note, "");
}

TEST(GarnishCheck, ALongOrderNameIsWarnedWhole) {
    const std::string name(300, 'N');
    const std::string orders =
        R"([{"id": 3, "name": ")" + name + R"(", "kind": "creditor", "amount": 500}])";
    const auto r = take(orders.c_str(), pay(1000.00));
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0],
              "Garnishment '" + name + "': only $250.00 of $500.00 withheld (CCPA limit).");
}

// --- the database ---

class GarnishData : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1);
        employee(7, 1);
    }
    I order(const std::string& kind, const std::string& cols = "", const std::string& vals = "",
            I employee_id = 7) {
        conn_.execute("INSERT INTO garnishments (employee_id, kind, name" + cols +
                          ") VALUES (?, ?, ?" + vals + ")",
                      {employee_id, kind, kind + " order"});
        return conn_.last_insert_rowid();
    }
    I payroll(const std::string& status, const std::string& start = "2026-03-01",
              const std::string& end = "2026-03-07", const std::string& pay_date = "2026-03-13") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (1, ?, ?, ?, ?)",
                      {start, end, pay_date, status});
        return conn_.last_insert_rowid();
    }
    void withheld(I pay_line, I order_id, double amount, double cap = 0) {
        conn_.execute("INSERT INTO garnish_lines (pay_line_id, garnishment_id, amount, cap) "
                      "VALUES (?, ?, ?, ?)",
                      {pay_line, order_id, amount, cap});
    }
    void detail(I pay_line, const std::string& text) {
        conn_.execute("UPDATE pay_lines SET detail = ? WHERE id = ?", {text, pay_line});
    }
    tw::db::Row run_row(I id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id});
    }
    // The pay period of employee 7's schedule that payroll `id`'s pay date belongs to.
    tw::engine::pay_period::Period period_of(I id) {
        return tw::engine::pay_period::employee_period(conn_, company_row(1), employee_row(7),
                                                       run_row(id).text("pay_date"));
    }
    std::vector<I> ids(const tw::db::Rows& rows) {
        std::vector<I> out;
        for (const auto& r : rows)
            out.push_back(r.integer("id"));
        return out;
    }
};

TEST_F(GarnishData, ActiveOrdersByKindPriorityThenAge) {
    const I unknown = order("wage_assignment");
    const I creditor = order("creditor", ", priority", ", 0");
    const I student = order("student_loan", ", priority", ", 5");
    const I support_late = order("support", ", priority", ", 2");
    const I support_first = order("support", ", priority", ", 0");
    const I support_none = order("support", ", priority", ", NULL"); // counts as 0, newer
    const I other = order("other");
    const I levy = order("levy");
    EXPECT_EQ(ids(gn::active_orders(conn_, 7, "2026-03-13")),
              (std::vector<I>{support_first, support_none, support_late, levy, student, creditor,
                              other, unknown}));
}

TEST_F(GarnishData, AStudentLoanComesBeforeTheOrdersServedAfterIt) {
    // A student-loan order goes before a levy or creditor order that began after it and after
    // one that began before it; support comes first whenever it began. Orders of the same or no
    // start date keep the order of their kinds.
    const I support = order("support", ", start_date", ", '2026-03-01'");
    const I levy_late = order("levy", ", start_date", ", '2026-02-01'");
    const I loan = order("student_loan", ", start_date", ", '2026-01-09'");
    const I creditor_late = order("creditor", ", start_date", ", '2026-02-13'");
    const I other = order("other");
    EXPECT_EQ(ids(gn::active_orders(conn_, 7, "2026-03-13")),
              (std::vector<I>{support, loan, levy_late, creditor_late, other}));

    conn_.execute("DELETE FROM garnishments");
    const I creditor_early = order("creditor", ", start_date", ", '2025-11-14'");
    const I loan1 = order("student_loan", ", start_date", ", '2026-01-09'");
    const I creditor_after = order("creditor", ", start_date", ", '2026-02-13'");
    EXPECT_EQ(ids(gn::active_orders(conn_, 7, "2026-03-13")),
              (std::vector<I>{creditor_early, loan1, creditor_after}));

    conn_.execute("DELETE FROM garnishments");
    const I levy_undated = order("levy");
    const I loan2 = order("student_loan", ", start_date", ", '2026-01-09'");
    const I levy_same = order("levy", ", start_date", ", '2026-01-09'");
    const I creditor = order("creditor");
    EXPECT_EQ(ids(gn::active_orders(conn_, 7, "2026-03-13")),
              (std::vector<I>{levy_undated, levy_same, loan2, creditor}));
}

TEST_F(GarnishData, ActiveOrdersOnThePayDate) {
    struct Case {
        const char* cols;
        const char* vals;
        bool applies;
    };
    const Case cases[] = {
        {", end_date", ", '2026-03-13'", true},    // ends on the pay date
        {", start_date", ", '2026-03-13'", true},  // starts on it
        {", start_date", ", '2026-03-14'", false}, // starts the day after
        {", end_date", ", '2026-03-12'", false},   // ended the day before
        {", start_date, end_date", ", NULL, NULL", true},
        {", start_date, end_date", ", '', ''", true},
        {", active", ", 0", false}, // stopped
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM garnishments");
        order("creditor", c.cols, c.vals);
        EXPECT_EQ(gn::active_orders(conn_, 7, "2026-03-13").size(), c.applies ? 1u : 0u)
            << c.cols << c.vals;
    }
    EXPECT_TRUE(gn::active_orders(conn_, 8, "2026-03-13").empty()); // another employee's
}

TEST_F(GarnishData, TakenToDateCountsFinishedPayrollsOnly) {
    const I card = order("creditor");
    const I draft_only = order("other");
    const I finished = payroll("final", "2026-02-01", "2026-02-07");
    const I later = payroll("final", "2026-02-08", "2026-02-14");
    withheld(line(finished, 7, "gross = 800"), card, 80.00);
    withheld(line(later, 7, "gross = 800"), card, 20.25);
    withheld(line(payroll("draft"), 7, "gross = 800"), card, 15.00);
    withheld(line(payroll("void"), 7, "gross = 800"), card, 30.00);
    withheld(line(payroll("draft"), 7, "gross = 800"), draft_only, 10.00);
    EXPECT_EQ(gn::taken_to_date(conn_, card), 100.25);       // 80.00 + 20.25
    EXPECT_EQ(gn::taken_to_date(conn_, card, later), 80.00); // leaves the run out
    EXPECT_EQ(gn::taken_to_date(conn_, draft_only), 0.0);
    EXPECT_EQ(gn::taken_to_date(conn_, 999), 0.0);
}

TEST_F(GarnishData, PeriodBeforeCountsFinishedChecksOfTheSamePayPeriodOnly) {
    const I card = order("creditor");
    // the run being figured, finished or not, never counts
    const I current = payroll("final");
    // counted: two finished checks of the same dates
    const I a = line(payroll("final"), 7,
                     "gross = 1000, tips_cash = 100, total_taxes = 150, "
                     "ded_125 = 25");
    withheld(a, card, 40.00);
    // cash tips and taxes above the gross add nothing
    const I b = line(payroll("final"), 7,
                     "gross = 100, tips_cash = 80, total_taxes = 50, "
                     "ded_125 = 10.5");
    withheld(b, card, 60.00);
    // not counted: void, draft, paid in the next pay period, no pay, another employee, the run
    // itself
    withheld(line(payroll("void"), 7, "gross = 500"), card, 11.00);
    withheld(line(payroll("draft"), 7, "gross = 500"), card, 12.00);
    withheld(line(payroll("final", "2026-03-01", "2026-03-07", "2026-03-20"), 7, "gross = 500"),
             card, 13.00);
    withheld(line(payroll("final"), 7, "gross = 0.003"), card, 14.00);
    withheld(line(payroll("final"), 7, "gross = 0"), card, 15.00);
    employee(8, 1);
    line(payroll("final"), 8, "gross = 500");
    withheld(line(current, 7, "gross = 500"), card, 16.00);

    const auto rec = gn::period_before(conn_, 7, current, period_of(current));
    EXPECT_EQ(rec.checks, 2);
    EXPECT_EQ(rec.de, 750.00);    // 1,000.00 - 100.00 - 150.00, and 0 for the second
    EXPECT_EQ(rec.health, 35.50); // 25.00 + 10.50
    EXPECT_EQ(rec.taken, (std::map<I, double>{{card, 100.00}}));
    EXPECT_EQ(rec.kinds, (std::map<std::string, double>{{"creditor", 100.00}}));
    EXPECT_TRUE(rec.exempt_used.empty());

    // nothing earlier: the empty record
    const I other_week = payroll("draft", "2026-04-01", "2026-04-07", "2026-04-10");
    const auto empty = gn::period_before(conn_, 7, other_week, period_of(other_week));
    EXPECT_EQ(empty.checks, 0);
    EXPECT_EQ(empty.de, 0.0);
    EXPECT_TRUE(empty.taken.empty());

    // an order whose kind changed since counts under its present kind
    conn_.execute("UPDATE garnishments SET kind = 'student_loan' WHERE id = ?", {card});
    EXPECT_EQ(gn::period_before(conn_, 7, current, period_of(current)).kinds,
              (std::map<std::string, double>{{"student_loan", 100.00}}));
}

TEST_F(GarnishData, PeriodBeforeFindsTheExemptAmountEachLevyLeft) {
    const I levy = order("levy", ", levy_exempt", ", 500");
    const I support = order("support");
    const I card = order("creditor");
    const std::string id = std::to_string(levy);
    struct Case {
        const char* what;
        std::string detail;
        double amount, cap; // the levy's row
        double expected;
    };
    const Case cases[] = {
        // the stored line says, whatever the cap
        {"stored", R"({"garnish": [{"garnishment_id": )" + id + R"(, "exempt_used": 300.0}]})",
         40.00, 25.00, 300.00},
        // no stored figure and a cap above 0: the whole exempt amount was left
        {"cap", R"({"garnish": []})", 25.00, 25.00, 500.00},
        {"null figure", R"({"garnish": [{"garnishment_id": )" + id + R"(, "exempt_used": null}]})",
         25.00, 25.00, 500.00},
        // nothing taken and no cap: net 120.00 + creditor 30.00 + the levy's 0.00 = 150.00
        // (the support row is not added back)
        {"estimate", "", 0.00, 0.00, 150.00},
        // a damaged detail reads as no stored lines: the same estimate
        {"not json", "{garnish", 0.00, 0.00, 150.00},
        {"text in the list",
         R"({"garnish": ["x", {"garnishment_id": )" + id + R"(, "exempt_used": 300.0}]})", 0.00,
         0.00, 150.00},
        {"not a map", "[1, 2]", 0.00, 0.00, 150.00},
    };
    const I current = payroll("draft");
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM garnish_lines");
        conn_.execute("DELETE FROM pay_lines");
        const I ck = line(payroll("final"), 7, "gross = 1000, total_taxes = 200, net = 120");
        detail(ck, c.detail);
        withheld(ck, levy, c.amount, c.cap);
        withheld(ck, card, 30.00);
        withheld(ck, support, 200.00);
        const auto rec = gn::period_before(conn_, 7, current, period_of(current));
        EXPECT_EQ(rec.checks, 1) << c.what;
        EXPECT_EQ(rec.exempt_used, (std::map<I, double>{{levy, c.expected}})) << c.what;
        // what was withheld counts whatever the detail holds
        EXPECT_EQ(rec.kinds.at("creditor"), 30.00) << c.what;
        EXPECT_EQ(rec.kinds.at("support"), 200.00) << c.what;
        EXPECT_EQ(rec.taken.at(levy), c.amount) << c.what;
    }
    // an estimate is never more than the exempt amount: net 900.00 + 30.00 -> 500.00
    conn_.execute("DELETE FROM garnish_lines");
    conn_.execute("DELETE FROM pay_lines");
    const I big = line(payroll("final"), 7, "gross = 1000, total_taxes = 70, net = 900");
    withheld(big, levy, 0.0, 0.0);
    withheld(big, card, 30.00);
    EXPECT_EQ(gn::period_before(conn_, 7, current, period_of(current)).exempt_used.at(levy),
              500.00);
}

TEST_F(GarnishData, ABonusOfAPaidPeriodIsLimitedOnTheWholePeriod) {
    const I card = order("creditor");
    const I levy = order("levy", ", levy_exempt", ", 500", 7);
    const I regular = payroll("final");
    const I ck = line(regular, 7, "gross = 1000, total_taxes = 200, net = 100");
    detail(ck, R"({"garnish": [{"garnishment_id": )" + std::to_string(levy) +
                   R"(, "exempt_used": 500.0}]})");
    withheld(ck, card, 200.00, 200.00);
    withheld(ck, levy, 100.00, 100.00);
    const I bonus = payroll("draft");
    // this bonus's own earlier figuring doesn't count against it
    withheld(line(bonus, 7, "gross = 300"), card, 75.00);

    // The levy comes first. Its exempt amount was all left on the regular check, so the whole
    // 300.00 of the bonus goes to it. The period's disposable pay is 800.00 + 300.00 = 1,100.00;
    // the creditor's quarter is 275.00, of which 200.00 was withheld: 75.00 wanted, within the
    // limit, but no pay is left.
    const auto r = gn::compute(conn_, company_row(1), employee_row(7), run_row(bonus), json(),
                               pay(300.00, "weekly"));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].garnishment_id, levy);
    EXPECT_EQ(r.lines[0].amount, 300.00); // levies come before creditors: all 300.00 go
    EXPECT_EQ(r.lines[1].garnishment_id, card);
    EXPECT_EQ(r.lines[1].wanted, 75.00);
    EXPECT_EQ(r.lines[1].amount, 0.00); // nothing left after the levy
    EXPECT_EQ(r.lines[1].note,
              "pay period's disposable pay $1,100.00 with 1 earlier check, $200.00 already "
              "withheld; not enough pay left: $0.00 of $75.00 taken");
    EXPECT_EQ(r.total, 300.00);
}

TEST_F(GarnishData, BalancesCountFinishedPayrollsOtherThanTheOneFigured) {
    const I card = order("creditor", ", amount, balance", ", 50, 100");
    withheld(line(payroll("final", "2026-02-01", "2026-02-07", "2026-02-13"), 7, "gross = 800"),
             card, 80.00);
    withheld(line(payroll("draft", "2026-02-08", "2026-02-14", "2026-02-20"), 7, "gross = 800"),
             card, 50.00);
    const I current = payroll("draft");
    withheld(line(current, 7, "gross = 800"), card, 50.00);
    const auto r =
        gn::compute(conn_, company_row(1), employee_row(7), run_row(current), json(), pay(1000.00));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].wanted, 20.00); // 100.00 - 80.00: the drafts count for nothing
    EXPECT_EQ(r.lines[0].note, "balance left $20.00");
}

TEST_F(GarnishData, SaveLinesStoresEveryLineInOrder) {
    const I card = order("creditor");
    const I levy = order("levy");
    const I ck = line(payroll("draft"), 7, "gross = 800");
    gn::save_lines(conn_, ck, json::array());
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) FROM garnish_lines")->integer("COUNT(*)"), 0);

    gn::Line a;
    a.garnishment_id = card;
    a.wanted = 100.00;
    a.amount = 32.50;
    a.disposable = 250.00;
    a.cap = 32.50;
    a.note = "CCPA limit: $32.50 of $100.00 taken";
    gn::Line b = a;
    b.amount = 0.0;
    b.note = "";
    gn::Line c;
    c.garnishment_id = levy;
    c.wanted = c.amount = c.cap = 600.00;
    c.exempt_used = 500.00;
    gn::save_lines(conn_, ck, json::array({a.to_json(), b.to_json(), c.to_json()}));
    const auto rows = conn_.query("SELECT * FROM garnish_lines ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].integer("garnishment_id"), card);
    EXPECT_EQ(rows[0].real("amount"), 32.50);
    EXPECT_EQ(rows[0].real("disposable"), 250.00);
    EXPECT_EQ(rows[0].text("note"), "CCPA limit: $32.50 of $100.00 taken");
    EXPECT_EQ(rows[1].real("amount"), 0.0);
    EXPECT_EQ(rows[1].real("wanted"), 100.00);
    EXPECT_EQ(rows[2].integer("garnishment_id"), levy);
    EXPECT_EQ(rows[2].real("cap"), 600.00);
    for (const auto& r : rows)
        EXPECT_EQ(r.integer("pay_line_id"), ck);
}

TEST_F(GarnishData, ReportTotalsEachOrderOfTheCompany) {
    // Employees in name order: Baker, Cole (Ann), Cole (Bea); another company's not at all.
    conn_.execute("DELETE FROM employees");
    const auto ssn = tw::fieldcrypt::seal(conn_, std::string("123-45-6789"));
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, ssn) VALUES "
                  "(11, 1, 'Bea', 'Cole', ?), (12, 1, 'Ann', 'Cole', ''), "
                  "(13, 1, 'Zed', 'Baker', ''), (14, 1, 'Al', 'Dunn', '')",
                  {ssn});
    company(2);
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                  "(21, 2, 'Al', 'Abbot')");
    order("creditor", "", "", 21);
    const I bea = order("support", "", "", 11);
    const I ann_stopped = order("creditor", ", active", ", 0", 12);
    const I ann_loan = order("student_loan", "", "", 12);
    const I zed = order("levy", ", balance", ", 1000", 13);

    // Bea's support: finished on the first and last day of March, before it, and a draft and
    // a void in March; one March check withheld nothing.
    withheld(line(payroll("final", "2026-02-22", "2026-02-28", "2026-03-01"), 11, "gross = 1"), bea,
             100.00);
    withheld(line(payroll("final", "2026-03-22", "2026-03-28", "2026-03-31"), 11, "gross = 1"), bea,
             50.25);
    withheld(line(payroll("final", "2026-03-08", "2026-03-14", "2026-03-20"), 11, "gross = 1"), bea,
             0.0);
    withheld(line(payroll("final", "2026-02-15", "2026-02-21", "2026-02-27"), 11, "gross = 1"), bea,
             70.00);
    withheld(line(payroll("draft", "2026-03-15", "2026-03-21", "2026-03-27"), 11, "gross = 1"), bea,
             9.00);
    withheld(line(payroll("void", "2026-03-15", "2026-03-21", "2026-03-27"), 11, "gross = 1"), bea,
             8.00);
    // Zed's levy took only before March
    withheld(line(payroll("final", "2026-02-01", "2026-02-07", "2026-02-13"), 13, "gross = 1"), zed,
             300.00);

    const auto rep = gn::report(conn_, 1, "2026-03-01", "2026-03-31");
    ASSERT_EQ(rep.size(), 4u);
    EXPECT_EQ(rep[0].order.integer("id"), zed);
    EXPECT_EQ(rep[0].last_name, "Baker");
    EXPECT_EQ(rep[0].taken, 0.0);
    EXPECT_EQ(rep[0].checks, 0);
    EXPECT_EQ(rep[0].taken_all, 300.00);
    EXPECT_EQ(rep[0].order.real("balance"), 1000.00);
    // Ann's two orders, the older first, the stopped one included
    EXPECT_EQ(rep[1].order.integer("id"), ann_stopped);
    EXPECT_EQ(rep[1].order.integer("active"), 0);
    EXPECT_EQ(rep[2].order.integer("id"), ann_loan);
    EXPECT_EQ(rep[2].first_name, "Ann");
    EXPECT_EQ(rep[2].taken_all, 0.0);
    // Bea: 100.00 + 50.25 + 0.00 in March, two checks that withheld anything; all finished
    // ones 100.00 + 50.25 + 70.00
    EXPECT_EQ(rep[3].order.integer("id"), bea);
    EXPECT_EQ(rep[3].ssn, "123-45-6789");
    EXPECT_EQ(rep[3].taken, 150.25);
    EXPECT_EQ(rep[3].checks, 2);
    EXPECT_EQ(rep[3].taken_all, 220.25);
    EXPECT_EQ(rep[3].order.text("kind"), "support");
    EXPECT_FALSE(rep[3].order.has("rep_taken"));

    // a company whose employees have no orders
    company(3);
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                  "(31, 3, 'Al', 'Abbot')");
    EXPECT_TRUE(gn::report(conn_, 3, "2026-03-01", "2026-03-31").empty());
}

// --- whole payrolls ---

class GarnishPayroll : public payroll_test::PayrollDb {};

TEST_F(GarnishPayroll, ALevyLeavesItsExemptAmountOncePerPayPeriod) {
    const std::int64_t co = company();
    const std::int64_t ray = employee(co, payroll_test::salaried("Bo", "Ray"));
    insert("deductions",
           {{"employee_id", ray}, {"name", "Health"}, {"type", "pretax_125"}, {"amount", 100.0}});
    const std::int64_t levy =
        insert("garnishments",
               {{"employee_id", ray}, {"kind", "levy"}, {"name", "IRS"}, {"levy_exempt", 500.0}});
    const std::int64_t regular = payroll(co);
    input(regular, ray);
    tw::engine::compute_run(conn_, regular);

    // 2,500.00 biweekly with 100.00 of health premiums: federal 120.31, social security 148.80,
    // Medicare 34.80, Michigan 83.04 (worked in line_golden_test.cpp), 386.95 of taxes.
    // Take-home 2,113.05, less the premiums in place 2,013.05; above the exempt 500.00 the levy
    // takes 1,513.05 and 500.00 is paid.
    auto lines = tw::engine::run_lines(conn_, regular);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].row.real("garnish"), 1513.05);
    EXPECT_EQ(lines[0].row.real("net"), 500.00);
    const json stored = lines[0].detail["garnish"];
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["exempt_used"], 500.00);
    EXPECT_EQ(stored[0]["note"], "exempt amount $500.00; deductions in place $100.00");
    const auto row =
        conn_.query_one("SELECT * FROM garnish_lines WHERE garnishment_id = ?", {levy});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->real("amount"), 1513.05);
    EXPECT_EQ(row->real("cap"), 1513.05);
    EXPECT_EQ(row->real("disposable"), 2113.05); // 2,500.00 - 386.95

    // A second check of the same fortnight once the first is finished: nothing is exempt any
    // more, the whole 2,013.05 after taxes and premiums goes to the levy.
    exec("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {regular});
    const std::int64_t second = payroll(co, {{"pay_date", "2026-03-09"}});
    input(second, ray);
    tw::engine::compute_run(conn_, second);
    lines = tw::engine::run_lines(conn_, second);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].row.real("garnish"), 2013.05);
    EXPECT_EQ(lines[0].row.real("net"), 0.00);
    EXPECT_EQ(lines[0].detail["garnish"][0]["exempt_used"], 0.0);
    EXPECT_EQ(lines[0].detail["garnish"][0]["note"],
              "exempt amount $500.00 ($500.00 of it already left on an earlier check for this "
              "pay period); deductions in place $100.00");
    EXPECT_EQ(tw::garnish::taken_to_date(conn_, levy), 1513.05); // the draft doesn't count yet
}

TEST_F(GarnishPayroll, ABonusOfAnotherPeriodsDatesIsLeviedInThePeriodItIsPaidIn) {
    // The regular check of the test above, finished: 2,500.00, taxes 386.95, the levy 1,513.05,
    // net 500.00 (the exempt amount). A bonus payroll given New payroll's next dates (03/01-03/14)
    // but paid the same 03/06 belongs to the regular check's pay period: its exempt amount is
    // spent, so the levy takes all the bonus leaves after taxes and its net is 0.00. The next
    // regular check, 03/01-03/14 paid 03/20, is of its own period again: 1,513.05 and 500.00.
    const std::int64_t co = company({{"payday_day", std::int64_t{4}}});
    const std::int64_t ray = employee(co, payroll_test::salaried("Bo", "Ray"));
    insert("deductions",
           {{"employee_id", ray}, {"name", "Health"}, {"type", "pretax_125"}, {"amount", 100.0}});
    insert("garnishments",
           {{"employee_id", ray}, {"kind", "levy"}, {"name", "IRS"}, {"levy_exempt", 500.0}});
    const std::int64_t regular = payroll(co);
    input(regular, ray);
    tw::engine::finalize_run(conn_, regular);
    auto lines = tw::engine::run_lines(conn_, regular);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].row.real("garnish"), 1513.05);
    EXPECT_EQ(lines[0].row.real("net"), 500.00);

    const std::int64_t bonus = payroll(co, {{"run_type", "bonus"},
                                            {"period_start", "2026-03-01"},
                                            {"period_end", "2026-03-14"},
                                            {"pay_group_id", tw::db::Value()}});
    input(bonus, ray, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}, {"bonus", 1000.0}});
    tw::engine::finalize_run(conn_, bonus);
    lines = tw::engine::run_lines(conn_, bonus);
    ASSERT_EQ(lines.size(), 1u);
    const auto& b = lines[0].row;
    EXPECT_EQ(b.real("gross"), 1000.00);
    EXPECT_EQ(b.real("net"), 0.00);
    // all the bonus leaves after its taxes and deductions goes to the levy
    EXPECT_EQ(b.real("garnish"), tw::money::r2(b.real("gross") - b.real("total_taxes") -
                                               b.real("total_deductions") + b.real("garnish")));
    EXPECT_EQ(lines[0].detail["garnish"][0]["exempt_used"], 0.0);

    const std::int64_t next = payroll(
        co,
        {{"period_start", "2026-03-01"}, {"period_end", "2026-03-14"}, {"pay_date", "2026-03-20"}});
    input(next, ray);
    tw::engine::finalize_run(conn_, next);
    lines = tw::engine::run_lines(conn_, next);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].row.real("garnish"), 1513.05);
    EXPECT_EQ(lines[0].row.real("net"), 500.00);
}

TEST_F(GarnishPayroll, ALevyLeavesRoomOnlyForTheAfterTaxDeductionsTheCheckTakes) {
    // The check of the test above: 2,500.00 with 100.00 of health premiums, taxes 386.95,
    // take-home 2,113.05, a levy leaving 500.00 exempt. A Roth deferral of 300.00 the yearly
    // limit stops takes nothing, so the levy leaves it no room: 2,113.05 - 100.00 - 500.00 =
    // 1,513.05 (not 1,213.05 with 400.00 in place), net 500.00. Cut to the 120.00 of the limit
    // left, the Roth takes 120.00 and the levy 2,113.05 - 220.00 - 500.00 = 1,393.05.
    struct Case {
        const char* what;
        const char* type;
        double other_ytd; // elective deferrals at another employer this year, of 24,500.00
        double roth, garnish, in_place;
    };
    const Case cases[] = {
        {"Roth 401(k) stopped", "roth_401k", 24500.0, 0.00, 1513.05, 100.00},
        {"Roth 403(b) stopped", "roth_403b", 24500.0, 0.00, 1513.05, 100.00},
        {"Roth 401(k) cut", "roth_401k", 24380.0, 120.00, 1393.05, 220.00},
        {"Roth 401(k) within the limit", "roth_401k", 0.0, 300.00, 1213.05, 400.00},
    };
    for (const auto& c : cases) {
        const std::int64_t co = company();
        const std::int64_t ray =
            employee(co, with(payroll_test::salaried("Bo", "Ray"),
                              {{"ret_other_ytd", c.other_ytd}, {"ret_other_year", 2026.0}}));
        insert(
            "deductions",
            {{"employee_id", ray}, {"name", "Health"}, {"type", "pretax_125"}, {"amount", 100.0}});
        insert("deductions",
               {{"employee_id", ray}, {"name", "Roth"}, {"type", c.type}, {"amount", 300.0}});
        insert("garnishments",
               {{"employee_id", ray}, {"kind", "levy"}, {"name", "IRS"}, {"levy_exempt", 500.0}});
        const std::int64_t run = payroll(co);
        input(run, ray);
        tw::engine::compute_run(conn_, run);
        const auto lines = tw::engine::run_lines(conn_, run);
        ASSERT_EQ(lines.size(), 1u) << c.what;
        const char* column = std::string(c.type) == "roth_401k" ? "ded_roth401k" : "ded_roth403b";
        EXPECT_EQ(lines[0].row.real(column), c.roth) << c.what;
        EXPECT_EQ(lines[0].row.real("garnish"), c.garnish) << c.what;
        EXPECT_EQ(lines[0].row.real("net"), 500.00) << c.what;
        char note[120];
        std::snprintf(note, sizeof note, "exempt amount $500.00; deductions in place $%.2f",
                      c.in_place);
        EXPECT_EQ(lines[0].detail["garnish"][0]["note"], std::string(note)) << c.what;
    }
}

} // namespace
