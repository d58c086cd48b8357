// The candidate tax table built from the agencies' publications, and the plausibility checks it
// must pass before it is installed; the document paths and stored-table helpers they share.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "autoupdate_sources.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "shipped_table.hpp"
#include "store_db.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/autoupdate/candidate.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using Messages = std::vector<std::string>;
using testing::final_sources_2027;
using testing::not_out;
using testing::record_of;

// The shipped 2026 document as next year's candidate, before any change.
json next_year_copy() {
    // The assignment copies the shipped document, so the edits a case makes to its candidate never
    // reach the table that the same case passes as reference.
    json t = shipped_2026();
    t["year"] = 2027;
    t["effective_date"] = "2027-01-01";
    return t;
}

// Removes the member at a dotted path.
void erase_path(json& t, const std::string& path) {
    // Each part before a dot moves node one record down, and start then points just past that dot.
    // For federal.dependent_credits.child_under_17 the dots are at 7 and 25, so node goes to
    // federal, then to dependent_credits, and the text from 26 on is erased there. The path must
    // be spelt as stored: erasing an absent last member is no error, and the caller would then
    // test an unchanged table.
    json* node = &t;
    std::size_t start = 0;
    for (auto dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
        node = &(*node)[path.substr(start, dot - start)];
        start = dot + 1;
    }
    node->erase(path.substr(start));
}

// The row number counts from 1, as in the messages the checks produce, so row 8 is index 7. The
// result refers into t, so assigning to it or to one of its members changes the candidate itself.
// A later push_back on the same list may move the rows and leave the reference dangling.
json& single_row(json& t, int row) {
    return t["federal"]["brackets"]["standard"]["single"][static_cast<std::size_t>(row - 1)];
}

// ---------------------------------------------------------------------------------------------
// Number texts

TEST(AutoUpdatePlausibility, RatesAndAmountsInWords) {
    struct Case {
        json value;
        std::string rate, amount;
    };
    // Each value goes through both functions, even where only one reading makes sense: 200000 is
    // $200,000 as an amount and 20000000% as a rate. Rates are multiplied by 100 and printed
    // without trailing zeros, so 0.0145 gives 1.45% and 0.1 gives 10%. Null counts as zero in
    // both. Amounts are whole dollars with thousands separators, and a minus sign stands before
    // the dollar sign.
    const std::vector<Case> cases = {
        {0.009, "0.9%", "$0"},
        {0.0145, "1.45%", "$0"},
        {0.1, "10%", "$0"},
        {0.0425, "4.25%", "$0"},
        {nullptr, "0%", "$0"},
        {0, "0%", "$0"},
        {0.0, "0%", "$0"},
        {200000, "20000000%", "$200,000"},
        {200000.0, "20000000%", "$200,000"},
        {2.5, "250%", "$2"}, // halves go to the even dollar
        {3.5, "350%", "$4"},
        {0.5, "50%", "$0"},
        {1234567.5, "123456750%", "$1,234,568"},
        {2.675, "267.5%", "$3"},
        {-5, "-500%", "-$5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(autoupdate::pct(c.value), c.rate) << c.value.dump();
        EXPECT_EQ(autoupdate::dollars(c.value), c.amount) << c.value.dump();
    }
    // A number held as text is refused, not parsed, although null is accepted as zero. A figure
    // stored with the wrong type therefore stops the caller instead of turning into a plausible
    // text.
    EXPECT_THROW(autoupdate::pct("0.1"), std::invalid_argument);
    EXPECT_THROW(autoupdate::dollars("100"), std::invalid_argument);
}

TEST(AutoUpdatePlausibility, NearIsRelativeToTheReferenceAndNeverToZero) {
    struct Case {
        json a, b;
        double frac;
        bool near;
    };
    // The allowed distance is the fraction times the size of b, with the limit itself included:
    // 115 against 100 is 15 away and 15 are allowed, while 84.9 is 15.1 away and fails. The size
    // is taken without its sign, or -115 against -100 would be held to a limit of -15 and could
    // never pass. A zero or null reference gives false, even for 0 against 0, so that a percentage
    // of nothing never counts as agreement.
    const std::vector<Case> cases = {
        {115, 100, 0.15, true},   {85, 100, 0.15, true},        {116, 100, 0.15, false},
        {84.9, 100, 0.15, false}, {212175, 184500, 0.15, true}, {0, 0, 0.15, false},
        {1, 0, 0.15, false},      {1, 0.0, 0.15, false},        {1, nullptr, 0.15, false},
        {-115, -100, 0.15, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autoupdate::near(c.a, c.b, c.frac), c.near) << c.a << " " << c.b;
    // Null is tolerated as the reference but not as the value under test: a missing reference
    // means not near, a missing new figure is an error.
    EXPECT_THROW(autoupdate::near(nullptr, 100, 0.15), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// One bracket list

TEST(AutoUpdatePlausibility, BracketListStructureAndArithmetic) {
    // Rates rise, every tentative amount adds up exactly.
    const json good = json::parse(
        "[[0, 0, 0], [10000, 0, 0.1], [20000, 1000, 0.2], [30000, 3000, 0.3], [40000, 6000, 0.4]]");
    struct Case {
        std::string name;
        std::function<void(json&)> change;
        Messages expected;
    };
    // A row is threshold, tentative amount, rate. The amount expected at a row is the previous
    // row's amount plus the step between the thresholds times the previous rate: row 4 is 1000 +
    // 10000 x 0.2 = 3000. Since the previous row is used as written, one wrong amount can be
    // reported twice: 1.01 at row 2 is too high there, and it also raises the amount expected at
    // row 3 to 1001.01 against the stored 1000. A difference of exactly one dollar passes in both
    // places.
    const std::vector<Case> cases = {
        {"a sound list", [](json&) {}, {}},
        {"a first row of floats", [](json& r) { r[0] = json::parse("[0.0, 0.0, 0.0]"); }, {}},
        {"4 rows", [](json& r) { r.erase(4); }, {"L: 4 brackets (expected 5 to 12)"}},
        {"13 rows of nonsense",
         [](json& r) {
             // These rows also break the rules on the first row, on rising thresholds and on the
             // highest rate, yet one message is expected. A wrong row count ends the check before
             // any row is looked at.
             r = json::array();
             for (int i = 0; i < 13; ++i)
                 r.push_back({5, 5, 0.9});
         },
         {"L: 13 brackets (expected 5 to 12)"}},
        {"12 rows",
         [](json& r) {
             // Twelve is the highest count allowed. The added rows keep the arithmetic sound: each
             // step of 10000 at 0.4 adds 4000, so i = 5 gives threshold 50000 and amount 10000,
             // and i = 11 gives 110000 and 34000. Their equal rates are allowed, so no message is
             // due.
             for (int i = 5; i < 12; ++i)
                 r.push_back({10000 * i, 6000 + 4000 * (i - 4), 0.4});
         },
         {}},
        {"a first row with a rate, the second tested against it",
         [](json& r) { r[0] = json::parse("[0, 0, 0.1]"); },
         {"L: does not start at $0 / 0%",
          "L: tentative amount $0 at row 2 does not add up (expected about $1000.00)"}},
        {"a tentative amount $1.00 off", [](json& r) { r[1][1] = 1; }, {}},
        {"a tentative amount $1.01 off",
         [](json& r) { r[1][1] = 1.01; },
         {"L: tentative amount $1.01 at row 2 does not add up (expected about $0.00)",
          "L: tentative amount $1000 at row 3 does not add up (expected about $1001.01)"}},
        {"equal thresholds",
         [](json& r) { r[2] = json::parse("[10000, 0, 0.2]"); },
         {"L: thresholds not increasing at row 3",
          "L: tentative amount $3000 at row 4 does not add up (expected about $4000.00)"}},
        {"equal rates",
         [](json& r) {
             // Lowering the rate of row 3 to 0.1 changes the amounts that follow, so rows 4 and 5
             // are refigured: 1000 + 10000 x 0.1 = 2000, then 2000 + 10000 x 0.3 = 5000. Without
             // that the case would fail on the sums and say nothing about equal rates.
             r[2] = json::parse("[20000, 1000, 0.1]");
             r[3] = json::parse("[30000, 2000, 0.3]");
             r[4] = json::parse("[40000, 5000, 0.4]");
         },
         {}},
        {"a falling rate",
         [](json& r) { r[4][2] = 0.25; },
         {"L: rate 25.00% at row 5 is out of order"}},
        {"a rate of 0.51",
         [](json& r) { r[4][2] = 0.51; },
         {"L: rate 51.00% at row 5 is out of order"}},
        {"a rate of exactly 0.5", [](json& r) { r[4][2] = 0.5; }, {}},
    };
    // Every case starts from a new copy of the sound list, and the whole list of messages is
    // compared, so an extra message or a different order fails as well as a missing one.
    for (const auto& c : cases) {
        json rows = good;
        c.change(rows);
        EXPECT_EQ(autoupdate::check_brackets(rows, "L"), c.expected) << c.name;
    }
    // A row with two members has no rate to work with. That is a malformed document and not an
    // implausible figure, so the check throws instead of adding a message.
    json bad = good;
    bad[2] = json::parse("[20000, 1000]");
    EXPECT_THROW(autoupdate::check_brackets(bad, "L"), std::invalid_argument);
    // No comparison with an undefined or endless figure fails, so it would pass every test.
    for (double odd : {std::nan(""), HUGE_VAL}) {
        bad = good;
        bad[2][1] = odd;
        EXPECT_THROW(autoupdate::check_brackets(bad, "L"), std::invalid_argument);
        EXPECT_THROW(autoupdate::pct(odd), std::invalid_argument);
        EXPECT_THROW(autoupdate::dollars(odd), std::invalid_argument);
        // The same refusal has to hold for a single figure deep in a whole candidate. There is no
        // reference here, so the exception comes from reading the candidate's own wage base and
        // not from comparing two years.
        json cand = next_year_copy();
        cand["fica"]["ss_wage_base"] = odd;
        EXPECT_THROW(autoupdate::plausibility(cand, nullptr), std::invalid_argument);
    }
    EXPECT_THROW(autoupdate::check_brackets(json::object(), "L"), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// A whole candidate

TEST(AutoUpdatePlausibility, TheShippedTableYieldsNoMessageWithoutAReference) {
    EXPECT_EQ(autoupdate::plausibility(shipped_2026(), nullptr), Messages{});
    // An empty object counts as no reference at all, just like null, and the comparisons with last
    // year are left out. A reference that has content but lacks one of the compared figures is
    // treated differently: it throws.
    EXPECT_EQ(autoupdate::plausibility(shipped_2026(), json::object()), Messages{});
    // Figures that did not change at all must pass, because a wage base may stay where it was and
    // the other limits allow for no movement.
    EXPECT_EQ(autoupdate::plausibility(next_year_copy(), shipped_2026()), Messages{});
}

// Next year's figures, one change each from a copy of the shipped 2026 table, against that table.
TEST(AutoUpdatePlausibility, OneChangeAgainstLastYear) {
    struct Case {
        std::string name;
        std::function<void(json&)> change;
        // The complete result in its order, not a selection. A case that means to test one check
        // therefore has to keep the others quiet.
        Messages expected;
    };
    // Most limits come as a pair, one value on the limit and one just past it. The wage base must
    // be a multiple of 300 and may rise by 15%: 212175 is exactly 15% above 184500 but is 707.25 x
    // 300, so only the grid complains, while 212400 is 708 x 300 and only the range does. The top
    // threshold may reach 648100 x 1.15 = 745315. Where a threshold moves, its tentative amount
    // moves too, so that the sums still add up and the move alone is reported.
    const std::vector<Case> cases = {
        {"wage base +14.96%", [](json& t) { t["fica"]["ss_wage_base"] = 212100; }, {}},
        {"wage base exactly +15%",
         [](json& t) { t["fica"]["ss_wage_base"] = 212175; },
         {"Social security wage base $212175 is not a multiple of $300"}},
        {"wage base over +15%",
         [](json& t) { t["fica"]["ss_wage_base"] = 212400; },
         {"Social security wage base $212400 vs $184500 last year is outside the 0 to +15% "
          "range"}},
        {"wage base equal to last year's", [](json& t) { t["fica"]["ss_wage_base"] = 184500; }, {}},
        {"wage base $1 lower and off the grid",
         [](json& t) { t["fica"]["ss_wage_base"] = 184499; },
         {"Social security wage base $184499 is not a multiple of $300",
          "Social security wage base $184499 vs $184500 last year is outside the 0 to +15% "
          "range"}},
        {"a float wage base prints as stored",
         [](json& t) { t["fica"]["ss_wage_base"] = 184499.0; },
         {"Social security wage base $184499.0 is not a multiple of $300",
          "Social security wage base $184499.0 vs $184500 last year is outside the 0 to +15% "
          "range"}},
        {"top threshold exactly +15%",
         [](json& t) { single_row(t, 8) = json::parse("[745315, 227004.5, 0.37]"); },
         {}},
        {"top threshold over +15%",
         [](json& t) { single_row(t, 8) = json::parse("[745316, 227004.85, 0.37]"); },
         {"standard single: bracket 8 moved from $648100 to $745316 (more than 15%)"}},
        {"tentative amount exactly $1.00 off", [](json& t) { single_row(t, 3)[1] = 1241.0; }, {}},
        {"tentative amount $1.01 off",
         [](json& t) { single_row(t, 3)[1] = 1241.01; },
         {"Standard single: tentative amount $1241.01 at row 3 does not add up (expected about "
          "$1240.00)",
          "Standard single: tentative amount $5800 at row 4 does not add up (expected about "
          "$5801.01)"}},
        {"a rate 3 points up", [](json& t) { single_row(t, 8)[2] = 0.40; }, {}},
        {"a rate more than 3 points up",
         [](json& t) { single_row(t, 8)[2] = 0.4001; },
         {"standard single: bracket 8 rate changed from 37.0% to 40.0%"}},
        {"the first bracket's rate is compared",
         [](json& t) { t["federal"]["brackets"]["step2"]["head_of_household"][0][2] = 0.05; },
         {"Step 2 head of household: does not start at $0 / 0%",
          "Step 2 head of household: tentative amount $0 at row 2 does not add up (expected "
          "about $603.75)",
          "step2 head_of_household: bracket 1 rate changed from 0.0% to 5.0%"}},
        {"one bracket more",
         [](json& t) {
             // The ninth row fits the list: from 648100 to 900000 is 251900, which at 0.37 adds
             // 93203 to the amount of row 8 and gives 286182.25. Nine rows are also within 5 to
             // 12. What remains is the change in the number of brackets against last year, and
             // that single message stands in place of a row by row comparison.
             t["federal"]["brackets"]["standard"]["single"].push_back(
                 json::parse("[900000, 286182.25, 0.37]"));
         },
         {"standard single: number of brackets changed from 8 to 9 (needs a manual review)"}},
        {"4 brackets",
         [](json& t) {
             // Two independent checks report this list. The structural check names it in words,
             // Standard married jointly, and the comparison with last year uses the stored key,
             // married_jointly. The four rows are copied into a new array before the old list is
             // replaced.
             json& rows = t["federal"]["brackets"]["standard"]["married_jointly"];
             rows = json::array({rows[0], rows[1], rows[2], rows[3]});
         },
         {"Standard married jointly: 4 brackets (expected 5 to 12)",
          "standard married_jointly: number of brackets changed from 8 to 4 (needs a manual "
          "review)"}},
        {"Step 2 adjustment +15%",
         [](json& t) { t["federal"]["step2_unchecked_adjustment"]["married_jointly"] = 14835; },
         {}},
        {"Step 2 adjustment over +15%",
         [](json& t) { t["federal"]["step2_unchecked_adjustment"]["married_jointly"] = 14836; },
         {"Step 2 adjustment (married jointly) of $14836 is not plausible"}},
        {"Step 2 adjustment of 0",
         [](json& t) { t["federal"]["step2_unchecked_adjustment"]["other"] = 0; },
         {"Step 2 adjustment (other) of $0 is not plausible"}},
        {"child amount +25%",
         [](json& t) { t["federal"]["dependent_credits"]["child_under_17"] = 2750; },
         {}},
        {"child amount over +25%",
         [](json& t) { t["federal"]["dependent_credits"]["child_under_17"] = 2800; },
         {"W-4 dependent amount child_under_17 changed from $2200 to $2800 (more than 25%)"}},
        {"child amount off the $50 grid",
         [](json& t) { t["federal"]["dependent_credits"]["child_under_17"] = 2210; },
         {"W-4 dependent amount child_under_17 of $2210 is not plausible"}},
        {"other amount off the grid and far off: one message",
         [](json& t) { t["federal"]["dependent_credits"]["other_dependent"] = 2010; },
         {"W-4 dependent amount other_dependent of $2010 is not plausible"}},
        {"Michigan rate half a point up", [](json& t) { t["michigan"]["rate"] = 0.0475; }, {}},
        {"Michigan rate more than half a point up",
         [](json& t) { t["michigan"]["rate"] = 0.04751; },
         {"Michigan rate changed from 4.25% to 4.75% (more than half a point)"}},
        {"Michigan exemption off the grid",
         [](json& t) { t["michigan"]["exemption_amount"] = 5825; },
         {"Michigan exemption $5825 is not a multiple of $50"}},
        {"Michigan exemption over +15%",
         [](json& t) { t["michigan"]["exemption_amount"] = 6700; },
         {"Michigan exemption $6700 vs $5800 last year is outside +/-15%"}},
        {"credit reduction 5.4%", [](json& t) { t["futa"]["credit_reduction_rate"] = 0.054; }, {}},
        {"credit reduction 5.5%",
         [](json& t) { t["futa"]["credit_reduction_rate"] = 0.055; },
         {"FUTA credit reduction 5.5% is not plausible"}},
        {"a negative credit reduction",
         [](json& t) { t["futa"]["credit_reduction_rate"] = -0.003; },
         {"FUTA credit reduction -0.3% is not plausible"}},
        {"no credit reduction written",
         [](json& t) { t["futa"].erase("credit_reduction_rate"); },
         {}},
        {"social security rate",
         [](json& t) { t["fica"]["ss_rate"] = 0.063; },
         {"fica.ss_rate changed from 0.062 to 0.063; a statutory rate change needs a manual "
          "review"}},
        {"Medicare rate",
         [](json& t) { t["fica"]["medicare_rate"] = 0.0146; },
         {"fica.medicare_rate changed from 0.0145 to 0.0146; a statutory rate change needs a "
          "manual review"}},
        {"FUTA rate",
         [](json& t) { t["futa"]["rate"] = 0.0061; },
         {"futa.rate changed from 0.006 to 0.0061; a statutory rate change needs a manual "
          "review"}},
        {"FUTA wage base",
         [](json& t) { t["futa"]["wage_base"] = 9000; },
         {"FUTA wage base $9000 is not plausible"}},
        {"Additional Medicare rate of 5%",
         [](json& t) { t["fica"]["addl_medicare_rate"] = 0.05; },
         {}},
        {"Additional Medicare rate of 0",
         [](json& t) { t["fica"]["addl_medicare_rate"] = 0; },
         {"Additional Medicare Tax rate 0% is not plausible"}},
        {"no Additional Medicare figures",
         [](json& t) {
             // These two members may be absent without an exception, unlike the wage base or the
             // social security rate. They read as zero, and zero is outside the accepted range, so
             // a table without them gets two messages and not an error.
             t["fica"].erase("addl_medicare_rate");
             t["fica"].erase("addl_medicare_threshold");
         },
         {"Additional Medicare Tax rate 0% is not plausible",
          "Additional Medicare Tax threshold $0 is not plausible"}},
        {"Additional Medicare threshold off the thousands",
         [](json& t) { t["fica"]["addl_medicare_threshold"] = 200500; },
         {"Additional Medicare Tax threshold $200,500 is not plausible"}},
    };
    // The candidate is rebuilt for each case, so one change never adds to the next. In the printed
    // texts some figures are rounded: a bracket rate of 0.4001 appears as 40.0% and a Michigan
    // rate of 0.04751 as 4.75%, although the test against the limit used the unrounded value.
    for (const auto& c : cases) {
        json cand = next_year_copy();
        c.change(cand);
        EXPECT_EQ(autoupdate::plausibility(cand, shipped_2026()), c.expected) << c.name;
    }
}

TEST(AutoUpdatePlausibility, FixedRangesWithoutAReference) {
    struct Case {
        std::string name;
        std::function<void(json&)> change;
        Messages expected;
    };
    // With no reference the limits that need last year's figure fall away: a wage base of 300000
    // passes because it is 1000 x 300, however far it is from 184500. The limits that stand alone
    // remain, such as 3% to 6% for Michigan with both ends allowed, a Step 2 adjustment above
    // zero, and 5 to 12 brackets.
    const std::vector<Case> cases = {
        {"Michigan rate 3%", [](json& t) { t["michigan"]["rate"] = 0.03; }, {}},
        {"Michigan rate 6%", [](json& t) { t["michigan"]["rate"] = 0.06; }, {}},
        {"Michigan rate 6.01%",
         [](json& t) { t["michigan"]["rate"] = 0.0601; },
         {"Michigan rate 6.01% is outside 3% to 6%"}},
        {"Step 2 adjustment of 0",
         [](json& t) { t["federal"]["step2_unchecked_adjustment"]["married_jointly"] = 0; },
         {"Step 2 adjustment (married jointly) of $0 is not plausible"}},
        {"a wage base far from last year's",
         [](json& t) { t["fica"]["ss_wage_base"] = 300000; },
         {}},
        {"a brackets list of 13",
         [](json& t) {
             // The shipped list has 8 rows, and five copies of its last row make 13. The copies
             // repeat a threshold, which would be reported on its own, but the count is tested
             // first and ends the check for this list.
             json& rows = t["federal"]["brackets"]["step2"]["single"];
             for (int i = 0; i < 5; ++i)
                 rows.push_back(rows.back());
         },
         {"Step 2 single: 13 brackets (expected 5 to 12)"}},
    };
    for (const auto& c : cases) {
        json cand = next_year_copy();
        c.change(cand);
        EXPECT_EQ(autoupdate::plausibility(cand, nullptr), c.expected) << c.name;
    }
}

TEST(AutoUpdatePlausibility, AReferenceValueOfZeroAlwaysGivesItsMessage) {
    // The zeros go into the reference while the candidate keeps its normal figures of $500 and
    // $5,800. Nothing can be within a percentage of zero, so both comparisons must speak up,
    // without dividing by zero and without skipping the figure in silence.
    json ref = shipped_2026();
    ref["michigan"]["exemption_amount"] = 0;
    ref["federal"]["dependent_credits"]["other_dependent"] = 0;
    EXPECT_EQ(autoupdate::plausibility(next_year_copy(), ref),
              (Messages{"W-4 dependent amount other_dependent changed from $0 to $500 (more than "
                        "25%)",
                        "Michigan exemption $5800 vs $0 last year is outside +/-15%"}));
}

TEST(AutoUpdatePlausibility, MessagesFollowTheFixedOrderOfTheChecks) {
    // The changes are made in exactly the reverse of the order in which their messages are
    // expected, so neither the order of editing nor chance can produce the right list. Each value
    // breaks a chosen rule: 184501 is off the 300 grid but within 15%, and 0.41 is four points
    // above 0.37 yet still below the 50% ceiling. The Michigan rate of 0.07 breaks two rules, the
    // half point and the fixed range, and so gives two messages.
    json cand = next_year_copy();
    cand["futa"]["credit_reduction_rate"] = 0.06;
    cand["michigan"]["exemption_amount"] = 5810;
    cand["michigan"]["rate"] = 0.07;
    cand["fica"]["ss_rate"] = 0.07;
    cand["fica"]["ss_wage_base"] = 184501;
    cand["federal"]["dependent_credits"]["other_dependent"] = 510;
    // The message shows the figure as stored behind the dollar sign, which gives $-1. The dollars
    // function would put the sign in front.
    cand["federal"]["step2_unchecked_adjustment"]["other"] = -1;
    cand["federal"]["brackets"]["step2"]["single"][7][2] = 0.41;
    cand["federal"]["brackets"]["standard"]["head_of_household"][7][2] = 0.41;
    cand["fica"]["addl_medicare_threshold"] = 99000;
    cand["fica"]["addl_medicare_rate"] = 0.06;
    EXPECT_EQ(autoupdate::plausibility(cand, shipped_2026()),
              (Messages{
                  "Additional Medicare Tax rate 6% is not plausible",
                  "Additional Medicare Tax threshold $99,000 is not plausible",
                  "standard head_of_household: bracket 8 rate changed from 37.0% to 41.0%",
                  "step2 single: bracket 8 rate changed from 37.0% to 41.0%",
                  "Step 2 adjustment (other) of $-1 is not plausible",
                  "W-4 dependent amount other_dependent of $510 is not plausible",
                  "Social security wage base $184501 is not a multiple of $300",
                  "fica.ss_rate changed from 0.062 to 0.07; a statutory rate change needs a "
                  "manual review",
                  "Michigan rate changed from 4.25% to 7.00% (more than half a point)",
                  "Michigan rate 7.00% is outside 3% to 6%",
                  "Michigan exemption $5810 is not a multiple of $50",
                  "FUTA credit reduction 6.0% is not plausible",
              }));
}

TEST(AutoUpdatePlausibility, AMissingFigureIsAnErrorNotAMessage) {
    // None of these figures has a default in the check, so each one missing must throw. The credit
    // reduction is left out of the list on purpose of the test's claim: a table without it is
    // accepted and gives no message.
    const std::vector<std::string> paths = {"fica.ss_wage_base",
                                            "federal.dependent_credits.child_under_17",
                                            "federal.step2_unchecked_adjustment.other",
                                            "michigan.rate",
                                            "michigan.exemption_amount",
                                            "futa.wage_base",
                                            "fica.ss_rate"};
    // Each path is tried twice, once missing in the candidate and once in the reference alone. The
    // second half matters because a comparison skipped for want of last year's figure would look
    // the same as one that passed.
    for (const auto& p : paths) {
        json cand = next_year_copy();
        erase_path(cand, p);
        EXPECT_THROW(autoupdate::plausibility(cand, shipped_2026()), std::invalid_argument) << p;
        json ref = shipped_2026(); // missing in the reference only
        erase_path(ref, p);
        EXPECT_THROW(autoupdate::plausibility(next_year_copy(), ref), std::invalid_argument) << p;
    }
    // Damage to the bracket lists throws even without a reference: first a row with no rate, then
    // a list that is gone altogether. The candidate is rebuilt in between so that the second
    // exception can't come from the first fault.
    json cand = next_year_copy();
    cand["federal"]["brackets"]["standard"]["single"][3] = json::parse("[57900, 5800]");
    EXPECT_THROW(autoupdate::plausibility(cand, nullptr), std::invalid_argument);
    cand = next_year_copy();
    cand["federal"]["brackets"]["step2"].erase("single");
    EXPECT_THROW(autoupdate::plausibility(cand, nullptr), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// Document paths and stored tables

TEST(AutoUpdatePaths, SetMakesTheRecordsOnTheWayAndKeepsTheNumberKind) {
    // The first call has to create the futa record before it can store the rate, and 0.0 must come
    // out as 0.0 and not as 0. New records go to the end, so futa precedes fica in the text. The
    // second wage base replaces the first in its place and leaves no duplicate.
    json d = {{"year", 2027}};
    autoupdate::set_path(d, "futa.credit_reduction_rate", 0.0);
    EXPECT_EQ(stored_json::dumps(d["futa"]), "{\"credit_reduction_rate\": 0.0}");
    autoupdate::set_path(d, "fica.ss_wage_base", 190200);
    autoupdate::set_path(d, "fica.ss_wage_base", 190500);
    EXPECT_EQ(stored_json::dumps(d), "{\"year\": 2027, \"futa\": {\"credit_reduction_rate\": 0.0}, "
                                     "\"fica\": {\"ss_wage_base\": 190500}}");
    // The year is a number, so no record can be made beneath it. The call throws and does not
    // replace the number with a record, which would lose the stored figure. The next call tries
    // the same two levels deeper.
    EXPECT_THROW(autoupdate::set_path(d, "year.x", 1), std::invalid_argument);
    EXPECT_THROW(autoupdate::set_path(d, "fica.ss_wage_base.x.y", 1), std::invalid_argument);
    // A refused call must leave nothing half done: the wage base is still the plain number, with
    // no record put in its place on the way down to x.y.
    EXPECT_EQ(stored_json::dumps(d["fica"]), "{\"ss_wage_base\": 190500}");
}

TEST(AutoUpdatePaths, GetGivesNullThroughANumberAndWholeRecords) {
    // Reading is more forgiving than writing. Where set_path throws on a path that runs through a
    // number, value_at_path gives null, the same answer as for a member that does not exist, so a
    // caller can't tell the two apart. A path that stops early gives the whole record below it.
    const json& t = shipped_2026();
    EXPECT_TRUE(autoupdate::value_at_path(t, "fica.ss_rate.x").is_null());
    EXPECT_TRUE(autoupdate::value_at_path(t, "fica.nothing").is_null());
    EXPECT_EQ(autoupdate::value_at_path(t, "federal.brackets"), t["federal"]["brackets"]);
    EXPECT_EQ(autoupdate::value_at_path(t, "fica.ss_rate"), 0.062);
}

// Adds one helper to the shared database fixture: a way to put rows of chosen year, date and
// status into tax_tables. The tests that need an empty table to begin with use this class
// directly, and those that need an installed 2026 table use the one derived from it.
class AutoUpdateStored : public testing::TaxTableDb {
protected:
    // Without a document the row gets one made for the year, with version 2026.1 for 2026, for
    // example. A document passed in is stored as it is, so its own effective date should match the
    // argument: the argument fills the column, and the two are not compared.
    std::int64_t insert(int year, const std::string& effective_date,
                        const std::string& status = "active", json t = json()) {
        if (t.is_null()) {
            t = doc(std::to_string(year) + ".1", effective_date);
        }
        // The version column is copied from the document, or left empty if the document has none,
        // so that column and data agree. The data is written with stored_json::dumps, the same
        // writer the expectations use, so the kind of each number survives.
        conn_.execute("INSERT INTO tax_tables (year, version, effective_date, status, data) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {static_cast<std::int64_t>(year), t.value("version", ""), effective_date,
                       status, stored_json::dumps(t)});
        conn_.commit();
        // The highest id belongs to the row just added because ids grow with each insert and
        // nothing else writes to this table in between.
        return conn_.query_one("SELECT max(id) AS id FROM tax_tables")->integer("id");
    }
};

TEST_F(AutoUpdateStored, PriorTableIsTheLatestActiveOfAnEarlierYear) {
    insert(2025, "2025-01-01");
    // The row that must win for 2026 is neither the last inserted nor the one with the latest
    // date. The January row has a higher id, and the September and October rows have later dates
    // but are no longer active. Choosing by id alone, or by date without the status, would give
    // another row.
    const auto july = insert(2026, "2026-07-01");
    insert(2026, "2026-01-01"); // a higher id, an earlier date
    insert(2026, "2026-09-01", "rolled_back");
    insert(2026, "2026-10-01", "superseded");
    const auto own = insert(2027, "2027-01-01");

    // For 2027 the prior table is the July one of 2026, not the 2027 row itself. The search is not
    // limited to the year directly before: for 2030 it goes back to 2027, and for 2025 it finds
    // nothing.
    auto prior = autoupdate::prior_table(conn_, 2027);
    ASSERT_TRUE(prior);
    EXPECT_EQ(prior->integer("id"), july);
    auto row = autoupdate::table_row(conn_, 2027);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("id"), own);
    EXPECT_EQ(autoupdate::table_row(conn_, 2026)->integer("id"), july);
    EXPECT_FALSE(autoupdate::prior_table(conn_, 2025)); // the year itself has one, none earlier
    EXPECT_FALSE(autoupdate::table_row(conn_, 2028));
    EXPECT_EQ(autoupdate::prior_table(conn_, 2030)->integer("id"), own);
}

TEST_F(AutoUpdateStored, DataIsANormalisedDocumentFreshOnEveryCall) {
    // No row gives no document, so the result of table_row can be passed straight on without a
    // test in between.
    EXPECT_FALSE(autoupdate::table_data(std::nullopt));
    // A section is removed before storing, and the document read back has it again with the amount
    // of 2200. Readers can therefore count on the section although the stored text lacks it.
    json t = doc("2026.1");
    t["federal"].erase("dependent_credits");
    insert(2026, "2026-01-01", "active", t);
    const auto row = autoupdate::table_row(conn_, 2026);
    // Two documents are read from one row, and then the first is changed. The second must keep
    // 184500, and so must a third read afterwards. If the calls shared one document, a candidate
    // built by editing its base would also change what later comparisons see.
    auto a = autoupdate::table_data(row);
    auto b = autoupdate::table_data(row);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["federal"]["dependent_credits"]["child_under_17"], 2200); // filled in
    (*a)["fica"]["ss_wage_base"] = 1;
    EXPECT_EQ((*b)["fica"]["ss_wage_base"], 184500);
    EXPECT_EQ((*autoupdate::table_data(row))["fica"]["ss_wage_base"], 184500);
    EXPECT_EQ(stored_json::dumps((*b)["futa"]["credit_reduction_rate"]), "0.0");
}

// ---------------------------------------------------------------------------------------------
// The candidate

const std::string NRA_FLAG =
    "Nonresident-alien additions (federal.nra_addition) carried forward from 2026: check them "
    "against the 2027 Pub 15-T and import a corrected table if they changed.";
// Compared letter by letter, both as a flag and inside the source notes. The sections in brackets
// are the same seven that the candidate lists under _extras_carried. In the cases below it appears
// for a new year whose final Publication 15-T is in, and not for a correction.
const std::string OWNER_FLAG =
    "Owner estimated-tax limits, 401(k)/403(b)/SIMPLE and HSA limits, minimum wage and "
    "garnishment amounts carried forward from 2026 (self_employment.addl_medicare_threshold, "
    "estimated_tax.qbi_threshold, estimated_tax.aged_blind_addition, retirement_limits, "
    "hsa_limits, min_wage, garnishment): check them against the 2027 IRS, Michigan and DOL "
    "figures and import a corrected table if they changed.";
// Expected when a new year's W-4 is not out. That does not hold the build back: last year's
// amounts are used, and the flag tells the owner so.
const std::string W4_FLAG =
    "W-4 dependent amounts carried forward from 2026 until the final 2027 Form W-4 is out.";
// Takes both Michigan sources to be missing. If one of Form 446 and the calendar-year page is
// there, its figures are used and this flag does not appear.
const std::string MI_FLAG = "Michigan rate and exemption carried forward from 2026 until Treasury "
                            "publishes 2027 figures.";
// Expected in a new year when Publication 15 is missing, is still a draft or is for another year.
// The rate and threshold then stay as in the base table.
const std::string ADDL_CARRIED_FLAG = "Additional Medicare Tax (0.9% over $200,000) carried "
                                      "forward from 2026 until the final 2027 Publication 15 is "
                                      "out.";
// The text a source record carries with its draft status. The build passes it on unchanged as the
// reason for waiting.
const std::string DRAFT_15T = "Only an early-release DRAFT of Publication 15-T for 2027 is out. "
                              "Drafts are never installed.";

// This year's sources as final as next year's, holding the shipped 2026 figures.
official_sources::Sources final_sources_2026() {
    // Starts from the 2027 set and puts in the 2026 years and figures. The wage base is set in
    // both the SSA record and Publication 15, and the exemption in both Michigan records, because
    // each pair is cross-checked and a change to one alone would add an error to every test that
    // uses this set.
    official_sources::Sources s = final_sources_2027();
    const json& fed = shipped_2026()["federal"];
    json p15t = testing::p15t_2027();
    p15t["year"] = 2026;
    p15t["standard"] = fed["brackets"]["standard"];
    p15t["step2"] = fed["brackets"]["step2"];
    p15t["adjustment"] = fed["step2_unchecked_adjustment"];
    record_of(s, "p15t").value = p15t;
    (*record_of(s, "w4").value)["year"] = 2026;
    json& p15 = *record_of(s, "p15").value;
    p15["year"] = 2026;
    p15["ss_wage_base"] = 184500;
    record_of(s, "ssa").value = 184500;
    (*record_of(s, "mi_calendar").value)["exemption"] = 5800;
    (*record_of(s, "mi_446").value)["exemption"] = 5800;
    (*record_of(s, "mi_446").value)["year"] = 2026;
    return s;
}

// Starts each test with one active table, that of 2026. A build for 2027 is then a new year that
// carries figures forward, and a build for 2026 is a correction of the installed table. Much of
// what is expected depends on which of the two it is.
class AutoUpdateCandidate : public AutoUpdateStored {
protected:
    void SetUp() override {
        // The base fixture is set up first, because insert writes through its connection.
        AutoUpdateStored::SetUp();
        installed_2026 = insert(2026, "2026-01-01");
    }
    // Id of the installed 2026 row. Tests that need a different base update this row, so that
    // there is still just one active table for the year.
    std::int64_t installed_2026 = 0;
};

// Gives the member names in stored order, so a test can check which members exist and how they are
// ordered without repeating their values.
std::vector<std::string> keys(const json& record) {
    std::vector<std::string> out;
    for (const auto& [k, v] : record.items()) {
        (void)v;
        out.push_back(k);
    }
    return out;
}

TEST_F(AutoUpdateStored, ACandidateWithNothingInstalledHasOnlyThatError) {
    // A superseded table does not count as installed, so there is nothing to build on. The build
    // ends at once: although the sources are all final, the result has no table, no source used
    // and no flag, only the error.
    insert(2026, "2026-01-01", "superseded");
    const auto c = autoupdate::build_candidate(conn_, 2027, final_sources_2027());
    EXPECT_EQ(c.year, 2027);
    EXPECT_FALSE(c.table);
    EXPECT_EQ(c.errors, Messages{"No installed table to start from."});
    EXPECT_TRUE(c.waiting.empty());
    EXPECT_TRUE(c.flags.empty());
    EXPECT_TRUE(c.used.empty());
}

TEST_F(AutoUpdateCandidate, AFullyFinalNewYear) {
    // The date is read before and after the build, and either one is accepted as published_at. A
    // test that runs across midnight would otherwise fail now and then.
    const std::string before = local_time::now("%Y-%m-%d");
    const auto c = autoupdate::build_candidate(conn_, 2027, final_sources_2027());
    const std::string after = local_time::now("%Y-%m-%d");
    EXPECT_EQ(c.errors, Messages{});
    EXPECT_TRUE(c.waiting.empty());
    EXPECT_EQ(c.flags, (Messages{NRA_FLAG, OWNER_FLAG}));
    EXPECT_EQ(c.used, json::parse(R"({
        "federal.brackets": "https://www.irs.gov/pub/irs-pdf/p15t.pdf",
        "fica.ss_wage_base": "https://www.ssa.gov/oact/cola/cbb.html",
        "fica.addl_medicare_rate": "https://www.irs.gov/pub/irs-pdf/p15.pdf",
        "fica.addl_medicare_threshold": "https://www.irs.gov/pub/irs-pdf/p15.pdf",
        "federal.dependent_credits": "https://www.irs.gov/pub/irs-pdf/fw4.pdf",
        "futa.credit_reduction_rate":
            "https://oui.doleta.gov/unemploy/docs/reduced_credit_states_2026-2027.xlsx",
        "michigan": "https://www.michigan.gov/taxes/-/media/446.pdf",
        "estimated_tax.brackets": "https://www.irs.gov/pub/irs-pdf/p15t.pdf"})"));
    // The order of these names is fixed because the source notes list the sources in the same
    // order. Each name is a path in the table, and its value is the address the figure was taken
    // from.
    EXPECT_EQ(keys(c.used),
              (std::vector<std::string>{"federal.brackets", "fica.ss_wage_base",
                                        "fica.addl_medicare_rate", "fica.addl_medicare_threshold",
                                        "federal.dependent_credits", "futa.credit_reduction_rate",
                                        "michigan", "estimated_tax.brackets"}));
    ASSERT_TRUE(c.table);
    const json& t = *c.table;
    // The same five paths are expected for a correction of 2026 where no flag is raised, so this
    // list does not follow the flags. The flags themselves are stored beside it as
    // carried_forward.
    EXPECT_EQ(t["auto"]["carried_paths"],
              json({"federal.step2_unchecked_adjustment", "fica.ss_rate", "fica.medicare_rate",
                    "futa.wage_base", "federal.nra_addition"}));
    EXPECT_EQ(t["auto"]["sources"], c.used);
    EXPECT_EQ(t["auto"]["carried_forward"], json(c.flags));
    EXPECT_EQ(t["auto"]["based_on"], "2026.1");
    EXPECT_EQ(keys(t["auto"]), (std::vector<std::string>{"sources", "carried_forward", "based_on",
                                                         "carried_paths"}));
    EXPECT_EQ(t["year"], 2027);
    // The build leaves the version of the base in place. Year, effective date, table id and
    // publisher are already those of the new table, and based_on keeps the base's version
    // separately.
    EXPECT_EQ(t["version"], "2026.1");
    EXPECT_EQ(t["effective_date"], "2027-01-01");
    EXPECT_EQ(t["table_id"], "US-MI-2027");
    EXPECT_EQ(t["publisher"], "Official sources (automatic update)");
    EXPECT_TRUE(t["published_at"] == before || t["published_at"] == after);
    // Records that these sections were not updated and which year they come from. The year here is
    // the base's own, because the 2026 table has no earlier record of this kind to hand on.
    EXPECT_EQ(t["_extras_carried"],
              json({{"from_year", 2026},
                    {"sections",
                     {"self_employment.addl_medicare_threshold", "estimated_tax.qbi_threshold",
                      "estimated_tax.aged_blind_addition", "retirement_limits", "hsa_limits",
                      "min_wage", "garnishment"}}}));
    EXPECT_EQ(t["estimated_tax"]["source"],
              "1040 brackets and standard deduction figured from the 2027 Pub 15-T");
    EXPECT_EQ(t["federal"]["brackets"]["standard"]["single"],
              testing::p15t_2027()["standard"]["single"]);
    EXPECT_EQ(t["federal"]["step2_unchecked_adjustment"],
              json({{"married_jointly", 13300}, {"other", 8850}}));
    // The number kinds the fingerprint depends on.
    EXPECT_EQ(stored_json::dumps(t["fica"]["ss_wage_base"]), "190200");
    EXPECT_EQ(stored_json::dumps(t["futa"]["credit_reduction_rate"]), "0.0");
    EXPECT_EQ(stored_json::dumps(t["michigan"]), "{\"rate\": 0.0425, \"exemption_amount\": 5900}");
    // The 1040 figures follow the new schedules: the first threshold plus the Step 2 adjustment.
    EXPECT_EQ(t["estimated_tax"]["standard_deduction"],
              json({{"married_jointly", 19900 + 13300},
                    {"single", 7700 + 8850},
                    {"head_of_household", 16000 + 8850},
                    {"married_separately", 7700 + 8850}}));
    // Made of pairs of path and address joined by semicolons, a full stop, and then the flags
    // separated by single spaces. The pairs repeat the used record in its order.
    EXPECT_EQ(t["source_notes"],
              "Built automatically by Tallyworth from official publications: "
              "federal.brackets: https://www.irs.gov/pub/irs-pdf/p15t.pdf; "
              "fica.ss_wage_base: https://www.ssa.gov/oact/cola/cbb.html; "
              "fica.addl_medicare_rate: https://www.irs.gov/pub/irs-pdf/p15.pdf; "
              "fica.addl_medicare_threshold: https://www.irs.gov/pub/irs-pdf/p15.pdf; "
              "federal.dependent_credits: https://www.irs.gov/pub/irs-pdf/fw4.pdf; "
              "futa.credit_reduction_rate: "
              "https://oui.doleta.gov/unemploy/docs/reduced_credit_states_2026-2027.xlsx; "
              "michigan: https://www.michigan.gov/taxes/-/media/446.pdf; "
              "estimated_tax.brackets: https://www.irs.gov/pub/irs-pdf/p15t.pdf. " +
                  NRA_FLAG + " " + OWNER_FLAG);
}

// One source changed at a time from a fully final set; the base is the shipped 2026 table.
TEST_F(AutoUpdateCandidate, SourcesNotOutOrDisagreeing) {
    using Sources = official_sources::Sources;
    // In these cases waiting and errors have different effects. Anything in waiting means there is
    // no table yet. An error leaves the table in the result, with the reason why it can't be
    // installed as it is.
    struct Case {
        std::string name;
        // The base is the 2026 table, so 2027 stands for a new year and 2026 for a correction.
        int year;
        std::function<void(Sources&)> change;
        Messages waiting, flags, errors;
        bool table;
        // Further expectations on the finished table. They are optional, and they run only if
        // there is a table, because they read it without asking.
        std::function<void(const autoupdate::Candidate&)> check = {};
    };
    // Changes the status, the message and the mark inside the value together, so that the record
    // looks like a real draft wherever the build looks.
    auto draft_15t = [](Sources& s) {
        auto& r = record_of(s, "p15t");
        r.status = "draft";
        r.message = DRAFT_15T;
        (*r.value)["draft"] = true;
    };
    const std::vector<Case> cases = {
        {"draft 15-T in a new year, other sources not out either",
         2027,
         [&](Sources& s) {
             // Only the 15-T keeps the build waiting. The messages about the W-4 and Michigan do
             // not appear under waiting, because those figures can be carried forward and are
             // flagged instead.
             draft_15t(s);
             not_out(s, "w4", "Form W-4 for 2027 is not published yet.");
             not_out(s, "mi_446");
             not_out(s, "mi_calendar");
         },
         {DRAFT_15T},
         {W4_FLAG, MI_FLAG, NRA_FLAG},
         {},
         false},
        {"draft 15-T in a correction of this year",
         2026,
         [&](Sources& s) {
             // The whole set is replaced first and the draft applied afterwards; the other way
             // round the draft would be overwritten by the final 2026 record.
             s = final_sources_2026();
             draft_15t(s);
         },
         {DRAFT_15T},
         {},
         {},
         false},
        {"no 15-T record at all",
         2027,
         [](Sources& s) { s.erase(s.begin()); },
         {"Publication 15-T is not available."},
         {NRA_FLAG},
         {},
         false},
        {"an unreadable 15-T without a message",
         2027,
         [](Sources& s) { not_out(s, "p15t", "", "error"); },
         {"Publication 15-T is not available."},
         {NRA_FLAG},
         {},
         false},
        {"no SSA figure, a final Publication 15",
         2027,
         [](Sources& s) { not_out(s, "ssa", "SSA has not announced the 2027 wage base yet."); },
         {},
         {NRA_FLAG, OWNER_FLAG},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             // A final Publication 15 is enough to replace a missing SSA announcement, and the
             // address recorded as used changes with it.
             EXPECT_EQ((*c.table)["fica"]["ss_wage_base"], 190200);
             EXPECT_EQ(c.used["fica.ss_wage_base"], testing::P15_URL);
         }},
        {"no SSA figure, only a draft Publication 15",
         2027,
         [](Sources& s) {
             // A draft Publication 15 is not allowed to stand in for the SSA. It can't supply the
             // Additional Medicare figures either, which explains the first flag.
             not_out(s, "ssa");
             record_of(s, "p15").status = "draft";
         },
         {"The 2027 social security wage base is not available yet."},
         {ADDL_CARRIED_FLAG, NRA_FLAG, OWNER_FLAG},
         {},
         false},
        {"a correction with neither SSA nor Publication 15",
         2026,
         [](Sources& s) {
             // With no source for the wage base, a correction keeps the installed 184500 and has
             // nothing to wait for. A new year in the same position must wait, since last year's
             // base can't be carried over.
             s = final_sources_2026();
             not_out(s, "ssa");
             not_out(s, "p15");
         },
         {},
         {},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             EXPECT_EQ((*c.table)["fica"]["ss_wage_base"], 184500);
             EXPECT_FALSE(c.used.contains("fica.ss_wage_base"));
         }},
        {"a new year with neither the final 15-T nor a wage base",
         2027,
         [](Sources& s) {
             not_out(s, "p15t",
                     "Publication 15-T for 2027 is not published yet (p15t.pdf is "
                     "for 2026).");
             not_out(s, "ssa");
             not_out(s, "p15");
         },
         {"Publication 15-T for 2027 is not published yet (p15t.pdf is for 2026).",
          "The 2027 social security wage base is not available yet."},
         {ADDL_CARRIED_FLAG, NRA_FLAG},
         {},
         false},
        {"SSA and a draft Publication 15 disagree",
         2027,
         [](Sources& s) {
             // A draft may not supply the wage base, but it still serves as a cross-check. The
             // table keeps the SSA figure of 190200, and the difference from 190500 is reported as
             // an error.
             auto& p15 = record_of(s, "p15");
             p15.status = "draft";
             (*p15.value)["ss_wage_base"] = 190500;
         },
         {},
         {ADDL_CARRIED_FLAG, NRA_FLAG, OWNER_FLAG},
         {"Social security wage base: SSA says $190,200 but Publication 15 says $190,500."},
         true,
         [](const autoupdate::Candidate& c) {
             EXPECT_EQ((*c.table)["fica"]["ss_wage_base"], 190200);
         }},
        {"a Publication 15 of another year is no cross-check",
         2027,
         [](Sources& s) {
             // Without the test of the year, the old 184500 would be reported as a disagreement
             // with the new 190200.
             auto& p15 = record_of(s, "p15");
             p15.status = "draft";
             (*p15.value)["year"] = 2026;
             (*p15.value)["ss_wage_base"] = 184500;
         },
         {},
         {ADDL_CARRIED_FLAG, NRA_FLAG, OWNER_FLAG},
         {},
         true},
        {"an Additional Medicare rate equal after six places",
         2027,
         [](Sources& s) { (*record_of(s, "p15").value)["addl_medicare_rate"] = 0.0090000001; },
         {},
         {NRA_FLAG, OWNER_FLAG},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             // Rounded to six places the rate is still 0.009, so no change is flagged, but the
             // table takes the figure exactly as it was read.
             EXPECT_EQ((*c.table)["fica"]["addl_medicare_rate"], 0.0090000001);
         }},
        {"a new Additional Medicare threshold alone",
         2027,
         [](Sources& s) { (*record_of(s, "p15").value)["addl_medicare_threshold"] = 250000; },
         {},
         {"Additional Medicare Tax changed: Publication 15 for 2027 says 0.9% over $250,000 in a "
          "calendar year (it was 0.9% over $200,000).",
          NRA_FLAG, OWNER_FLAG},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             EXPECT_EQ((*c.table)["fica"]["addl_medicare_threshold"], 250000);
         }},
        {"Additional Medicare figures unreadable, no note",
         2027,
         [](Sources& s) {
             // With both figures null the installed ones stay and the flag asks for a check by
             // hand. Neither path may be listed as taken from Publication 15.
             json& v = *record_of(s, "p15").value;
             v["addl_medicare_rate"] = nullptr;
             v["addl_medicare_threshold"] = nullptr;
         },
         {},
         {"Additional Medicare Tax: Publication 15 couldn't be read for it. 0.9% over $200,000 "
          "carried forward from 2026: check it against Publication 15 and change it in the "
          "editor if it is different.",
          NRA_FLAG, OWNER_FLAG},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             EXPECT_FALSE(c.used.contains("fica.addl_medicare_rate"));
             EXPECT_EQ((*c.table)["fica"]["addl_medicare_threshold"], 200000);
         }},
        {"Additional Medicare figures stated twice, with the reader's note",
         2027,
         [](Sources& s) {
             // One unreadable figure is enough to carry both forward: the rate was read, yet the
             // flag speaks of 0.9% over $200,000 as a pair. The reader's note takes the place of
             // the general sentence.
             json& v = *record_of(s, "p15").value;
             v["addl_medicare_threshold"] = nullptr;
             v["addl_medicare_note"] = "Publication 15 states two different thresholds.";
         },
         {},
         {"Additional Medicare Tax: Publication 15 states two different thresholds. 0.9% over "
          "$200,000 carried forward from 2026: check it against Publication 15 and change it in "
          "the editor if it is different.",
          NRA_FLAG, OWNER_FLAG},
         {},
         true},
        {"the DOL's potential list with Michigan at 0.3%",
         2027,
         [](Sources& s) {
             // A list that is not final still sets the rate, here 0.3%, but it raises a flag that
             // calls the figure estimated. The final list sets the rate without any flag.
             auto& dol = record_of(s, "dol");
             dol.url = testing::DOL_POTENTIAL_URL;
             dol.value = 0.003;
             dol.final = false;
             dol.potential_states = json::object({{"Michigan", 0.003}});
         },
         {},
         {"Michigan is on the DOL list of states that may face a 2027 FUTA credit reduction "
          "(estimated 0.3%).",
          NRA_FLAG, OWNER_FLAG},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             EXPECT_EQ((*c.table)["futa"]["credit_reduction_rate"], 0.003);
             EXPECT_EQ(c.used["futa.credit_reduction_rate"], testing::DOL_POTENTIAL_URL);
         }},
        {"the DOL's final list with Michigan",
         2027,
         [](Sources& s) { record_of(s, "dol").value = 0.006; },
         {},
         {NRA_FLAG, OWNER_FLAG},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             EXPECT_EQ((*c.table)["futa"]["credit_reduction_rate"], 0.006);
         }},
        {"Form 446 and the calendar-year page disagree",
         2027,
         [](Sources& s) { (*record_of(s, "mi_calendar").value)["exemption"] = 6000; },
         {},
         {NRA_FLAG, OWNER_FLAG},
         {"Michigan sources disagree: Form 446 says 4.25% / $5900, the calendar-year page says "
          "4.25% / $6000."},
         true,
         [](const autoupdate::Candidate& c) {
             // When the two disagree, the table takes Form 446 and names it as the source, and the
             // error shows both readings.
             EXPECT_EQ((*c.table)["michigan"]["exemption_amount"], 5900);
             EXPECT_EQ(c.used["michigan"], testing::MI_446_URL);
         }},
        {"only the calendar-year page",
         2027,
         [](Sources& s) {
             not_out(s, "mi_446");
             (*record_of(s, "mi_calendar").value)["rate"] = 0.0415;
         },
         {},
         {NRA_FLAG, OWNER_FLAG},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             EXPECT_EQ((*c.table)["michigan"]["rate"], 0.0415);
             EXPECT_EQ(c.used["michigan"], testing::MI_CALENDAR_URL);
         }},
        {"a wage base too far from last year's",
         2027,
         [](Sources& s) {
             // Both sources are raised together so that they agree and the cross-check stays
             // quiet. The increase from 184500 to 212400 is about 15.1%, just past the limit, so
             // the range is the only complaint.
             record_of(s, "ssa").value = 212400;
             (*record_of(s, "p15").value)["ss_wage_base"] = 212400;
         },
         {},
         {NRA_FLAG, OWNER_FLAG},
         {"Social security wage base $212400 vs $184500 last year is outside the 0 to +15% "
          "range"},
         true},
        {"this year's correction is checked against this year's table",
         2026,
         [](Sources& s) {
             // Only the 2026 table is installed here, so there is no earlier year to compare with
             // and the installed table of the same year serves as reference.
             s = final_sources_2026();
             record_of(s, "ssa").value = 212400;
             (*record_of(s, "p15").value)["ss_wage_base"] = 212400;
         },
         {},
         {},
         {"Social security wage base $212400 vs $184500 last year is outside the 0 to +15% "
          "range"},
         true},
        {"a correction with no W-4, DOL or Michigan figures keeps the installed ones",
         2026,
         [](Sources& s) {
             s = final_sources_2026();
             not_out(s, "w4");
             not_out(s, "dol");
             not_out(s, "mi_446");
             not_out(s, "mi_calendar");
         },
         {},
         {},
         {},
         true,
         [](const autoupdate::Candidate& c) {
             // What was not read is not listed as a source: the W-4, credit reduction and Michigan
             // entries are missing. The estimated-tax brackets are missing too, as that entry
             // belongs to a new year.
             EXPECT_EQ(keys(c.used),
                       (std::vector<std::string>{"federal.brackets", "fica.ss_wage_base",
                                                 "fica.addl_medicare_rate",
                                                 "fica.addl_medicare_threshold"}));
             EXPECT_FALSE(c.table->contains("_extras_carried"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh set of sources but shares the one installed 2026 row, so the
        // expectations rely on the build leaving tax_tables as it found it.
        Sources s = final_sources_2027();
        c.change(s);
        const auto got = autoupdate::build_candidate(conn_, c.year, s);
        EXPECT_EQ(got.year, c.year);
        EXPECT_EQ(got.waiting, c.waiting);
        EXPECT_EQ(got.flags, c.flags);
        EXPECT_EQ(got.errors, c.errors);
        EXPECT_EQ(got.table.has_value(), c.table);
        if (c.check && got.table)
            c.check(got);
    }
}

TEST_F(AutoUpdateCandidate, ANewYearWithoutTheDolListHasNoCreditReduction) {
    // The base has a reduction of 0.6%. A new year must not inherit it: the rate goes back to zero
    // with a flag, and no source is recorded for it. A correction without the list would keep the
    // installed figure.
    json t = doc("2026.2");
    t["futa"]["credit_reduction_rate"] = 0.006;
    conn_.execute("UPDATE tax_tables SET data=? WHERE id=?",
                  {stored_json::dumps(t), installed_2026});
    conn_.commit();
    auto s = final_sources_2027();
    not_out(s, "dol");
    const auto c = autoupdate::build_candidate(conn_, 2027, s);
    EXPECT_EQ(c.flags, (Messages{"FUTA credit reduction for 2027 set to 0% until the Department of "
                                 "Labor publishes its list.",
                                 NRA_FLAG, OWNER_FLAG}));
    ASSERT_TRUE(c.table);
    // The text is compared because 0 and 0.0 are equal as numbers but not as stored text.
    EXPECT_EQ(stored_json::dumps((*c.table)["futa"]["credit_reduction_rate"]), "0.0");
    EXPECT_FALSE(c.used.contains("futa.credit_reduction_rate"));
    EXPECT_EQ(c.errors, Messages{});
}

TEST_F(AutoUpdateCandidate, ExtrasCarriedKeepTheYearTheyCameFrom) {
    json t = doc("2026.2");
    // The base says that its own carried figures date from 2025. The next year's table must keep
    // saying so, or figures two years old would appear to be from 2026. The list of sections is
    // renewed all the same and grows from one entry to seven.
    t["_extras_carried"] = {{"from_year", 2025}, {"sections", {"min_wage"}}};
    conn_.execute("UPDATE tax_tables SET data=? WHERE id=?",
                  {stored_json::dumps(t), installed_2026});
    conn_.commit();
    const auto next = autoupdate::build_candidate(conn_, 2027, final_sources_2027());
    ASSERT_TRUE(next.table);
    EXPECT_EQ((*next.table)["_extras_carried"]["from_year"], 2025);
    EXPECT_EQ((*next.table)["_extras_carried"]["sections"].size(), 7u);
    EXPECT_EQ((*next.table)["auto"]["based_on"], "2026.2");

    // A correction of the year sets none: the base's stays as it was.
    const auto same = autoupdate::build_candidate(conn_, 2026, final_sources_2026());
    ASSERT_TRUE(same.table);
    EXPECT_EQ((*same.table)["_extras_carried"],
              json({{"from_year", 2025}, {"sections", {"min_wage"}}}));
}

TEST_F(AutoUpdateCandidate, SourceNotesWithoutFlagsEndWithThePoint) {
    // With no flags, the notes must end at the full stop, without a trailing space. There is also
    // no entry for estimated_tax.brackets, which a new year would have.
    const auto c = autoupdate::build_candidate(conn_, 2026, final_sources_2026());
    EXPECT_EQ(c.flags, Messages{});
    EXPECT_EQ(c.errors, Messages{});
    ASSERT_TRUE(c.table);
    EXPECT_EQ((*c.table)["source_notes"],
              "Built automatically by Tallyworth from official publications: "
              "federal.brackets: https://www.irs.gov/pub/irs-pdf/p15t.pdf; "
              "fica.ss_wage_base: https://www.ssa.gov/oact/cola/cbb.html; "
              "fica.addl_medicare_rate: https://www.irs.gov/pub/irs-pdf/p15.pdf; "
              "fica.addl_medicare_threshold: https://www.irs.gov/pub/irs-pdf/p15.pdf; "
              "federal.dependent_credits: https://www.irs.gov/pub/irs-pdf/fw4.pdf; "
              "futa.credit_reduction_rate: "
              "https://oui.doleta.gov/unemploy/docs/reduced_credit_states_2026-2027.xlsx; "
              "michigan: https://www.michigan.gov/taxes/-/media/446.pdf.");
    EXPECT_EQ((*c.table)["auto"]["carried_paths"],
              json({"federal.step2_unchecked_adjustment", "fica.ss_rate", "fica.medicare_rate",
                    "futa.wage_base", "federal.nra_addition"}));
    EXPECT_EQ((*c.table)["auto"]["carried_forward"], json::array());
}

// A correction of next year's installed table is still held against last year's figures, not
// against the table it corrects.
TEST_F(AutoUpdateCandidate, ACorrectionIsCheckedAgainstTheYearBefore) {
    json t = doc("2027.1-official", "2027-01-01");
    // The figures are chosen so that the two possible references give different answers. From
    // 190200 to 212400 is about 11.7% and would pass, while from 184500 it is about 15.1% and
    // fails. The expected error shows that 2026 was used.
    t["fica"]["ss_wage_base"] = 190200;
    insert(2027, "2027-01-01", "active", t);
    auto s = final_sources_2027();
    record_of(s, "ssa").value = 212400;
    (*record_of(s, "p15").value)["ss_wage_base"] = 212400;
    const auto c = autoupdate::build_candidate(conn_, 2027, s);
    EXPECT_EQ(c.flags, Messages{}); // a correction carries nothing it must flag
    EXPECT_EQ(c.errors, Messages{"Social security wage base $212400 vs $184500 last year is "
                                 "outside the 0 to +15% range"});
    ASSERT_TRUE(c.table);
    // The table being corrected is still the one the candidate is built from, although it is not
    // the one it is checked against.
    EXPECT_EQ((*c.table)["auto"]["based_on"], "2027.1-official");
    // The base's own record of carried sections stays as it was.
    const auto base = autoupdate::table_data(autoupdate::table_row(conn_, 2027));
    EXPECT_EQ((*c.table)["_extras_carried"], (*base)["_extras_carried"]);
}

TEST_F(AutoUpdateCandidate, ABaseWithoutARequiredSectionStopsTheBuild) {
    // The document is made anew for each section, so exactly one is missing at a time. A part such
    // as dependent_credits is filled in when a table is read, but a whole section is not, and the
    // build throws instead of returning a candidate with an error.
    for (const char* section : {"federal", "fica", "futa", "michigan"}) {
        json t = doc("2026.1");
        t.erase(section);
        conn_.execute("UPDATE tax_tables SET data=? WHERE id=?",
                      {stored_json::dumps(t), installed_2026});
        conn_.commit();
        EXPECT_THROW(autoupdate::build_candidate(conn_, 2027, final_sources_2027()),
                     std::invalid_argument)
            << section;
    }
}

TEST_F(AutoUpdateCandidate, AnInvalidCandidateIsNotCheckedForPlausibility) {
    // The 15-T loses its standard list for single filers but keeps its final status, so the build
    // goes ahead and ends with an incomplete table. The plausibility check throws on a missing
    // list, so it must not be reached: the result has to come back with the errors in it. No
    // message may name that list the way the bracket check does.
    auto s = final_sources_2027();
    (*record_of(s, "p15t").value)["standard"].erase("single");
    const auto c = autoupdate::build_candidate(conn_, 2027, s);
    ASSERT_TRUE(c.table);
    ASSERT_FALSE(c.errors.empty());
    for (const auto& e : c.errors)
        EXPECT_EQ(e.find("Standard single"), std::string::npos) << e;
}

} // namespace
} // namespace tw
