/*
 * Checks, without a database, how the program's own yearly figures are put into a tax table and
 * taken out again. fill adds the sections a table lacks, and for a year without listed figures it
 * carries the nearest ones over and lets derive_1040 work out the estimated-tax schedule from the
 * table's own withholding brackets. strip_code_owned goes the other way and can leave just the
 * values that differ from the program's, so that a later fill gives the same table again. The
 * tests share one small table and the listed 2026 figures, which serve as the expected values.
 * Comparisons through dump also pin key order and whether a number is an integer or a decimal;
 * equal looks at the values.
 */
#include "taxes/tables/table_extras.hpp"

#include "core/json_value.hpp"
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <string>

using json = nlohmann::ordered_json;
namespace tx = tw::table_extras;
using tw::json_value::equal;

namespace {

// The same names in the same order as the listed figures. A new section has to be added here as
// well, or the loops below pass over it.
const char* const SECTIONS[] = {
    "self_employment", "estimated_tax", "retirement_limits",  "hsa_limits", "min_wage",
    "garnishment",     "tips",          "information_returns"};

// A small withholding schedule worked by hand: each 1040 threshold is the withholding threshold
// less the second row's threshold (the shift); the standard deduction is shift + adjustment.
//   married_jointly: shift 10000; 10000-10000 = 0, 30000-10000 = 20000; deduction 10000+5000
//   single:          shift  5000;  5000- 5000 = 0, 15000- 5000 = 10000; deduction  5000+3000
//   head:            shift  8000;  8000- 8000 = 0, 20000- 8000 = 12000; deduction  8000+3000
//   married_separately: single's rows, the last replaced by married_jointly's last halved:
//                       [20000/2.0, 2000/2.0, 0.12] = [10000.0, 1000.0, 0.12]; deduction 8000
json small_federal() {
    // The first row of each schedule is the part without withholding and has no place in the 1040
    // schedule: the second row, moved down to 0, becomes its first. step2 can stay empty because
    // the derivation reads the standard schedules.
    return json::parse(R"({
      "brackets": {"standard": {
        "married_jointly": [[0, 0, 0], [10000, 0, 0.1], [30000, 2000, 0.12]],
        "single": [[0, 0, 0], [5000, 0, 0.1], [15000, 1000, 0.12]],
        "head_of_household": [[0, 0, 0], [8000, 0, 0.1], [20000, 1200, 0.12]]},
        "step2": {}},
      "step2_unchecked_adjustment": {"married_jointly": 5000, "other": 3000}})");
}

// Has none of the program's sections, so whatever a test finds of them afterwards came from fill.
// The city section is there to show that stripping leaves other parts alone.
json table(long long year) {
    json t = json::object();
    t["year"] = year;
    t["version"] = "v1";
    t["effective_date"] = std::to_string(year) + "-01-01";
    t["federal"] = small_federal();
    t["city"] = json::parse(R"({"cities": {"Lansing": {"resident": 0.01, "nonresident": 0.005}}})");
    // The raw string needs its own delimiter: the label 401(k) is followed by a quote, and that
    // pair would end a plain raw string.
    t["deduction_types"] =
        json::parse(R"j({"pretax_401k": {"label": "401(k)"}, "pretax_125": {}, "posttax": {}})j");
    return t;
}

// Returns the program's own object, not a copy, so tests can compare addresses and notice a change
// made to it by accident.
const json& figures_2026() {
    return tx::EXTRAS().at(2026);
}

} // namespace

// 2026 is the only listed year the lookup can give here, so years before and after it, zero and
// negative ones get its figures. The second value tells which year they came from.
TEST(TableExtras, EveryYearGetsTheNearestListedFigures) {
    for (long long year : {2025LL, 2026LL, 2027LL, 0LL, -3LL, 9999LL}) {
        const auto [figures, from] = tx::defaults_for(year);
        EXPECT_EQ(from, 2026) << year;
        // Compares addresses: the lookup hands out the listed object itself and makes no copy.
        EXPECT_EQ(&figures, &figures_2026()) << year;
    }
    const json& f = figures_2026();
    std::string order;
    for (auto it = f.begin(); it != f.end(); ++it)
        order += it.key() + " ";
    EXPECT_EQ(order, "self_employment estimated_tax retirement_limits hsa_limits min_wage "
                     "garnishment tips information_returns ");
    // The number type matters because it shows in the written text: 15.0 and 15 are equal in value
    // but not in a dump.
    EXPECT_TRUE(f["min_wage"]["exempt_salary_weekly"].is_number_float());
    EXPECT_TRUE(f["estimated_tax"]["safe_harbor_pct"]["low"].is_number_float());
    EXPECT_TRUE(f["self_employment"]["min_net_earnings"].is_number_integer());
    EXPECT_EQ(f["estimated_tax"]["qbi_threshold"]["married_separately"], 201775);
    EXPECT_EQ(f["min_wage"]["michigan"][2].dump(),
              R"({"effective":"2027-01-01","regular":15.0,"tipped":6.3,"minor_85":12.75,)"
              R"("training":4.25})");
}

// 2027 has no figures of its own, so all sections are carried from 2026 and named in
// _extras_carried. The schedule is the exception: it is derived from the table's own brackets and
// replaces the carried one.
TEST(TableExtras, FillCarriesFiguresAndDerivesScheduleForAnotherYear) {
    json t = table(2027);
    tx::fill(t);
    for (const char* s : SECTIONS)
        ASSERT_TRUE(t[s].is_object()) << s;
    EXPECT_EQ(t["_extras_carried"].dump(),
              R"({"from_year":2026,"sections":["self_employment","estimated_tax",)"
              R"("retirement_limits","hsa_limits","min_wage","garnishment","tips",)"
              R"("information_returns"]})");
    const json& est = t["estimated_tax"];
    // Whole thresholds stay integers, while the halved last row of married_separately turns into
    // decimals: 20000 / 2 gives 10000.0.
    EXPECT_EQ(est["brackets"].dump(), R"({"married_jointly":[[0,0,0.1],[20000,2000,0.12]],)"
                                      R"("single":[[0,0,0.1],[10000,1000,0.12]],)"
                                      R"("head_of_household":[[0,0,0.1],[12000,1200,0.12]],)"
                                      R"("married_separately":[[0,0,0.1],[10000.0,1000.0,0.12]]})");
    EXPECT_EQ(est["standard_deduction"].dump(),
              R"({"married_jointly":15000,"single":8000,"head_of_household":11000,)"
              R"("married_separately":8000})");
    EXPECT_EQ(est["qbi_rate"], 0.2); // the rest of the carried section is the program's
    EXPECT_EQ(t["retirement_limits"], figures_2026()["retirement_limits"]);

    // With no withholding brackets nothing can be derived, and the 2026 schedule stays as carried.
    json no_federal = table(2027);
    no_federal.erase("federal");
    tx::fill(no_federal);
    EXPECT_EQ(no_federal["estimated_tax"], figures_2026()["estimated_tax"]);
}

// The small brackets would give single a second threshold of 10000 instead of the listed 12400, so
// equality with the listed section proves that nothing is derived for the listed year itself. A
// mark already in the table is left as it is, whatever its type.
TEST(TableExtras, FillMarksCarriedOnlyForAnotherYear) {
    json same = table(2026);
    tx::fill(same);
    EXPECT_FALSE(same.contains("_extras_carried"));
    EXPECT_EQ(same["estimated_tax"], figures_2026()["estimated_tax"]); // not derived
    json earlier = table(2025);
    tx::fill(earlier);
    EXPECT_EQ(earlier["_extras_carried"]["from_year"], 2026);
    json marked = table(2025);
    marked["_extras_carried"] = "kept";
    tx::fill(marked);
    EXPECT_EQ(marked["_extras_carried"], "kept");
}

TEST(TableExtras, FillAddsOnlyMissingKeysOneLevelDeep) {
    json t = table(2027);
    // The section is present, so its missing qbi_rate is added but its schedule isn't derived,
    // even though 2027 is another year.
    t["estimated_tax"] = figures_2026()["estimated_tax"];
    t["estimated_tax"].erase("qbi_rate");
    t["estimated_tax"]["brackets"] = "mine";
    // Filling stops at the keys of a section: support_pct exists, so its missing entries aren't
    // added, and a null counts as present.
    t["garnishment"] =
        json{{"support_pct", {{"supporting_other", 0.4}}}, {"creditor_pct", nullptr}};
    // A section that isn't an object can't be completed. It is replaced as a whole and therefore
    // counts as carried, unlike the partly filled estimated_tax and garnishment.
    t["tips"] = 5;
    tx::fill(t);
    EXPECT_EQ(t["estimated_tax"]["qbi_rate"], 0.2);
    EXPECT_EQ(t["estimated_tax"]["brackets"], "mine");
    EXPECT_EQ(t["garnishment"]["support_pct"].dump(), R"({"supporting_other":0.4})");
    EXPECT_TRUE(t["garnishment"]["creditor_pct"].is_null());
    EXPECT_EQ(t["garnishment"]["misdu"], figures_2026()["garnishment"]["misdu"]);
    EXPECT_EQ(t["tips"], figures_2026()["tips"]);
    const json& carried = t["_extras_carried"]["sections"];
    EXPECT_EQ(carried.dump(),
              R"(["self_employment","retirement_limits","hsa_limits","min_wage","tips",)"
              R"("information_returns"])");
}

// New types go after the table's own, whose order stays. An existing pretax_401k gains its
// limit_group, but a roth_401k the table already has is not completed.
TEST(TableExtras, FillAddsNewDeductionTypes) {
    json t = table(2026);
    t["deduction_types"]["roth_401k"] = json{{"label", "mine"}};
    tx::fill(t);
    const json& types = t["deduction_types"];
    std::string order;
    for (auto it = types.begin(); it != types.end(); ++it)
        order += it.key() + " ";
    EXPECT_EQ(order, "pretax_401k pretax_125 posttax roth_401k pretax_403b simple_ira roth_403b "
                     "hsa_pretax ");
    EXPECT_EQ(types["pretax_401k"]["limit_group"], "elective");
    EXPECT_EQ(types["roth_401k"].dump(), R"({"label":"mine"})");
    EXPECT_EQ(types["hsa_pretax"]["w2_box12"], "W");
    EXPECT_EQ(types["roth_403b"]["roth"], true);
    EXPECT_FALSE(types["pretax_403b"].contains("roth"));

    // Without a deduction_types section none is created, while the other sections are still
    // filled.
    json without = table(2026);
    without.erase("deduction_types");
    tx::fill(without);
    EXPECT_FALSE(without.contains("deduction_types"));
    EXPECT_TRUE(without.contains("tips"));
}

// Every filled table needs its own deep copy. If fill shared nested objects, an edit to one table
// would change the program's figures and each table filled later.
TEST(TableExtras, FilledTablesShareNothingWithTheFigures) {
    json a = table(2026), b = table(2026);
    tx::fill(a);
    tx::fill(b);
    a["hsa_limits"]["family"] = 1;
    a["deduction_types"]["pretax_403b"]["label"] = "changed";
    EXPECT_EQ(figures_2026()["hsa_limits"]["family"], 8750);
    EXPECT_EQ(b["hsa_limits"]["family"], 8750);
    EXPECT_EQ(tx::NEW_DEDUCTION_TYPES()["pretax_403b"]["label"], "403(b) pre-tax deferral");
}

// With the second argument false, sections go as a whole, without a look at single values.
TEST(TableExtras, StripRemovesWholeSectionsOfAShippedTable) {
    json t = table(2026);
    const json before = t;
    tx::fill(t);
    t["tips"] = 5; // not a record: skipped
    tx::strip_code_owned(t, false);
    for (const char* s : SECTIONS) {
        if (std::string(s) != "tips") {
            EXPECT_FALSE(t.contains(s)) << s;
        }
    }
    EXPECT_EQ(t["tips"], 5);
    EXPECT_EQ(t["federal"], before["federal"]);
    EXPECT_EQ(t["city"], before["city"]);

    // Stripping looks for exactly the table's year, unlike filling, which takes the nearest.
    // Carried figures in a 2027 table therefore stay in it.
    json later = table(2027);
    tx::fill(later);
    const json filled = later;
    tx::strip_code_owned(later, false);
    EXPECT_EQ(later, filled); // no figures listed for exactly 2027
}

// With the second argument true, each value is compared with the program's and only the different
// ones stay: 25000 against 24500 is kept, and the catch-up of 8000 goes and comes back with the
// next fill.
TEST(TableExtras, HandEditedCopyKeepsOnlyTheUsersValuesAndRoundTrips) {
    json t = table(2026);
    tx::fill(t);
    t["retirement_limits"]["elective_deferral"] = 25000;
    // Numbers are compared by value, so writing 400 as a decimal doesn't make it the user's own
    // and the section disappears.
    t["self_employment"]["min_net_earnings"] = 400.0; // equal to the program's 400
    t["hsa_limits"]["note"] = "own key";
    t["garnishment"]["support_pct"] =
        json{{"arrears_extra", 0.0}, {"not_supporting", 0.5}, {"supporting_other", 0.5}};
    const json edited = t;
    tx::strip_code_owned(t, true);
    EXPECT_EQ(t["retirement_limits"].dump(), R"({"elective_deferral":25000})");
    EXPECT_EQ(t["hsa_limits"].dump(), R"({"note":"own key"})");
    for (const char* s : {"self_employment", "estimated_tax", "min_wage", "garnishment", "tips"})
        EXPECT_FALSE(t.contains(s)) << s;
    tx::fill(t);
    EXPECT_EQ(t["retirement_limits"]["elective_deferral"], 25000);
    EXPECT_EQ(t["retirement_limits"]["catchup_50"], 8000);
    // equal is needed here: the refilled 400 is an integer again where the edited copy has 400.0,
    // and refilled keys now follow the kept ones, so an exact comparison would fail.
    EXPECT_TRUE(equal(t, edited));
}

// The third argument decides whose an outdated value is. When true, a value equal to an earlier
// figure of the program is dropped; when false, it counts as the user's and stays.
TEST(TableExtras, StripWithEarlierFiguresDropsOldProgramValues) {
    json t = table(2026);
    tx::fill(t);
    t["garnishment"]["support_pct"] =
        json{{"supporting_other", 0.5}, {"not_supporting", 0.6}, {"arrears_extra", 0.05}};
    t["garnishment"]["misdu"]["address"] = "PO Box 30351, Lansing, MI 48909-7851";
    json kept = t;
    tx::strip_code_owned(t, true, true);
    EXPECT_FALSE(t.contains("garnishment"));
    tx::strip_code_owned(kept, true, false);
    // Just the two changed keys remain; the rest of the section equals today's figures. misdu
    // stays whole although a single entry in it was changed, because the comparison is made per
    // key of the section.
    const json& g = kept["garnishment"];
    EXPECT_EQ(g.size(), 2u);
    EXPECT_EQ(g["support_pct"].dump(),
              R"({"supporting_other":0.5,"not_supporting":0.6,"arrears_extra":0.05})");
    EXPECT_EQ(g["misdu"], tx::EARLIER_EXTRAS().at(2026)["garnishment"]["misdu"]);
}

// Each numeric share other than arrears_extra is cut to 0.5, and arrears_extra may then take only
// the room left above the highest of them, at least 0. For 0.5 and 0.6 the shares become 0.5 and
// 0.5, which leaves 0.0; for 0.3 and 0.3 the room is 0.2, so 0.1 stays.
TEST(TableExtras, SupportCapAtFiftyPercent) {
    const struct {
        const char* in;
        json want;
    } cases[] = {
        {R"({"supporting_other": 0.5, "not_supporting": 0.6, "arrears_extra": 0.05})",
         {{"supporting_other", 0.5}, {"not_supporting", 0.5}, {"arrears_extra", 0.0}}},
        {R"({"supporting_other": 0.3, "not_supporting": 0.3, "arrears_extra": 0.1})",
         {{"supporting_other", 0.3}, {"not_supporting", 0.3}, {"arrears_extra", 0.1}}},
        {R"({"arrears_extra": 0.6})", {{"arrears_extra", 0.5}}},
        {R"({"supporting_other": 0.3, "not_supporting": 0.3, "arrears_extra": -0.1})",
         {{"supporting_other", 0.3}, {"not_supporting", 0.3}, {"arrears_extra", 0.0}}},
        // 0.5 - 0.45 leaves room for a little under 0.05 of arrears
        {R"({"supporting_other": 0.4, "not_supporting": 0.45, "arrears_extra": 0.1})",
         {{"supporting_other", 0.4}, {"not_supporting", 0.45}, {"arrears_extra", 0.5 - 0.45}}},
        // text is left alone and does not count toward the base
        {R"({"supporting_other": "half", "not_supporting": 0.7, "arrears_extra": 0.1})",
         {{"supporting_other", "half"}, {"not_supporting", 0.5}, {"arrears_extra", 0.0}}},
        {R"({"supporting_other": 0.2, "extra": 0.45, "arrears_extra": "x"})",
         {{"supporting_other", 0.2}, {"extra", 0.45}, {"arrears_extra", "x"}}},
    };
    for (const auto& c : cases) {
        json t = {{"year", 2026},
                  {"garnishment",
                   {{"creditor_pct", 0.25}, {"support_pct", json::parse(c.in)}, {"source", "s"}}}};
        tx::michigan_support_cap(t);
        // Comparing the text also checks key order and the exact result of 0.5 - 0.45, which is
        // slightly below 0.05 in binary.
        EXPECT_EQ(t["garnishment"]["support_pct"].dump(), c.want.dump()) << c.in;
        EXPECT_EQ(t["garnishment"].begin().key(), "creditor_pct");
        EXPECT_EQ(t["garnishment"]["source"], "s");
    }
    // A missing section, a plain number in place of an object and a table that isn't an object
    // pass through without an error or a change.
    for (const char* untouched : {R"({"year": 2026})", R"({"garnishment": 3})",
                                  R"({"garnishment": {"support_pct": 0.9}})", "[1]"}) {
        json t = json::parse(untouched);
        tx::michigan_support_cap(t);
        EXPECT_EQ(t, json::parse(untouched)) << untouched;
    }
}

// The 2026 Form 1040 schedules follow from the 2026 withholding tables (standard schedules,
// Step 2 box not checked; adjustments 12900 married jointly, 8600 others):
//   married_jointly: shift 19300 -> 44100-19300 = 24800, 120100-19300 = 100800,
//     230700-19300 = 211400, 422850-19300 = 403550, 531750-19300 = 512450,
//     788000-19300 = 768700; deduction 19300 + 12900 = 32200
//   single: shift 7500 -> 12400, 50400, 105700, 201775, 256225, 640600; deduction 7500+8600 = 16100
//   head of household: shift 15550 -> 17700, 67450, 105700, 201750, 256200, 640600;
//     deduction 15550 + 8600 = 24150
//   married separately: single's rows, last = [768700/2 = 384350, 206583.5/2 = 103291.75, 0.37]
TEST(TableExtras, Derive1040FromThe2026WithholdingTables) {
    const json federal = json::parse(R"({
      "brackets": {"standard": {
        "married_jointly": [[0, 0, 0], [19300, 0, 0.1], [44100, 2480, 0.12],
          [120100, 11600, 0.22], [230700, 35932, 0.24], [422850, 82048, 0.32],
          [531750, 116896, 0.35], [788000, 206583.5, 0.37]],
        "single": [[0, 0, 0], [7500, 0, 0.1], [19900, 1240, 0.12], [57900, 5800, 0.22],
          [113200, 17966, 0.24], [209275, 41024, 0.32], [263725, 58448, 0.35],
          [648100, 192979.25, 0.37]],
        "head_of_household": [[0, 0, 0], [15550, 0, 0.1], [33250, 1770, 0.12],
          [83000, 7740, 0.22], [121250, 16155, 0.24], [217300, 39207, 0.32],
          [271750, 56631, 0.35], [656150, 191171, 0.37]]}},
      "step2_unchecked_adjustment": {"married_jointly": 12900, "other": 8600}})");
    const auto d = tx::derive_1040(federal);
    ASSERT_TRUE(d.has_value());
    // Ties the listed 2026 figures to the derivation: changing a threshold or deduction on one
    // side alone makes this fail.
    const json& est = figures_2026()["estimated_tax"];
    EXPECT_TRUE(equal((*d)["brackets"], est["brackets"])) << (*d)["brackets"].dump();
    EXPECT_TRUE(equal((*d)["standard_deduction"], est["standard_deduction"]));
    EXPECT_EQ((*d)["brackets"]["married_separately"].back().dump(), "[384350.0,103291.75,0.37]");
}

// The amounts are multiples of 1/8, which binary holds exactly, so these are real ties and not
// rounding noise: 99.875 goes up to the even 8 and 100.125 down to the even 2.
TEST(TableExtras, Derive1040RoundsToCentsHalfEven) {
    json federal = small_federal();
    // 200.125 - 100.25 = 99.875 -> 99.88; 200.375 - 100.25 = 100.125 -> 100.12 (exact ties)
    federal["brackets"]["standard"]["single"] =
        json::parse("[[0, 0, 0], [100.25, 0, 0.1], [200.125, 10, 0.12], [200.375, 11, 0.2]]");
    // last married_jointly 1040 row [400000, 90000.5, 0.37] halves to [200000.0, 45000.25, 0.37]
    federal["brackets"]["standard"]["married_jointly"] =
        json::parse("[[0, 0, 0], [10000, 0, 0.1], [410000, 90000.5, 0.37]]");
    const auto d = tx::derive_1040(federal);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ((*d)["brackets"]["single"].dump(), "[[0,0,0.1],[99.88,10,0.12],[100.12,11,0.2]]");
    EXPECT_EQ((*d)["standard_deduction"]["single"], 3100.25);
    // The first rows are single's after rounding; only the last is taken from married_jointly and
    // halved.
    EXPECT_EQ((*d)["brackets"]["married_separately"].dump(),
              "[[0,0,0.1],[99.88,10,0.12],[200000.0,45000.25,0.37]]");
}

TEST(TableExtras, Derive1040GivesNothingWhenItCannot) {
    // Each case gets a fresh copy with one change, so an empty result can be put down to that
    // change.
    const auto broken = [](auto change) {
        json f = small_federal();
        change(f);
        return f;
    };
    // One unusable part gives up the whole result, with no partial schedule and no exception.
    // Numbers written as text aren't converted, and a schedule with only its zero row has no
    // second threshold to take the shift from.
    const json cases[] = {
        broken([](json& f) { f.erase("step2_unchecked_adjustment"); }),
        broken([](json& f) { f["step2_unchecked_adjustment"].erase("other"); }),
        broken([](json& f) { f["brackets"]["standard"]["single"] = json::parse("[[0, 0, 0]]"); }),
        broken([](json& f) { f["brackets"]["standard"]["single"][2] = json::parse("[1, 2]"); }),
        broken([](json& f) { f["brackets"]["standard"]["single"][1][0] = "5000"; }),
        broken([](json& f) { f["brackets"]["standard"]["single"][2][0] = nullptr; }),
        broken([](json& f) { f["brackets"]["standard"].erase("head_of_household"); }),
        broken([](json& f) { f["brackets"]["standard"]["married_jointly"] = 4; }),
        broken([](json& f) { f["step2_unchecked_adjustment"]["other"] = "3000"; }),
        json::array(),
        json(),
    };
    for (const auto& f : cases)
        EXPECT_EQ(tx::derive_1040(f), std::nullopt) << f.dump();
}
