/*
 * Checks normalize(), which fills the gaps of a tax table written in an older format, in place,
 * from built-in defaults. The tests start from old_table(), a minimal table without the later
 * keys, run it through normalize() and look at what was added, what was left alone and which
 * defaults depend on the table's year. A table without a federal object must come back untouched.
 */
#include "taxes/tables/taxtables.hpp"

#include "taxes/tables/table_extras.hpp"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;
namespace tt = tw::taxtables;

namespace {

// A table written before dependent credits, the nonresident-alien keys and the program-owned
// sections were part of the format.
json old_table(const json& year) {
    // A null year leaves the key out altogether, so that case tests a table with no year, not one
    // holding null.
    json t = json::object();
    if (!year.is_null())
        t["year"] = year;
    t["version"] = "2026.1";
    t["effective_date"] = "2026-01-01";
    t["federal"] = json::parse(R"({"brackets": {}, "step2_unchecked_adjustment":
                                   {"married_jointly": 12900, "other": 8600}})");
    t["deduction_types"] = json::parse(R"({"pretax_401k": {}, "pretax_125": {}, "posttax": {}})");
    return t;
}

} // namespace

TEST(Normalize, FillsAnOldTable) {
    json t = old_table(2026);
    // The returned reference is the argument itself: the table is changed in place and no copy is
    // made.
    json& same = tt::normalize(t);
    EXPECT_EQ(&same, &t);
    const json& f = t["federal"];
    EXPECT_EQ(f["dependent_credits"].dump(), R"({"child_under_17":2200,"other_dependent":500})");
    EXPECT_EQ(f["nra_addition"].dump(), R"({"annual":16100,"annual_pre2020":11800})");
    EXPECT_EQ(f["pre2020_allowance_value"], 4300);
    EXPECT_EQ(t["retirement_limits"]["elective_deferral"], 24500);
    // The type was present as an empty object and still gets its limit group, so defaults are
    // merged into existing deduction types as well as added as whole new ones.
    EXPECT_EQ(t["deduction_types"]["pretax_401k"]["limit_group"], "elective");
    EXPECT_TRUE(t["deduction_types"].contains("hsa_pretax"));
    EXPECT_FALSE(t.contains("_extras_carried"));
}

TEST(Normalize, YearDecidesTheFederalDefaults) {
    // Only a year that reads as 2026 brings in that year's federal figures; 2026.7 is cut to 2026
    // and spaces around the text are ignored. The dependent credits and the program-owned sections
    // do not depend on the year and are filled in for every case.
    const struct {
        json year;
        bool year_defaults;
    } cases[] = {
        {2026, true},     {2026.7, true}, {"2026", true}, {" 2026 ", true}, {2025, false},
        {nullptr, false}, {"", false},    {0, false},     {"abc", false},   {true, false},
    };
    for (const auto& c : cases) {
        json t = old_table(c.year);
        tt::normalize(t);
        const json& f = t["federal"];
        EXPECT_EQ(f.contains("nra_addition"), c.year_defaults) << c.year.dump();
        EXPECT_EQ(f.contains("pre2020_allowance_value"), c.year_defaults) << c.year.dump();
        EXPECT_EQ(f["dependent_credits"]["other_dependent"], 500) << c.year.dump();
        EXPECT_TRUE(t.contains("tips")) << c.year.dump();
    }
}

TEST(Normalize, ValuesPresentAlwaysWin) {
    json t = old_table(2026);
    // The two records are treated differently. Dependent credits are filled key by key, so the
    // missing 500 is added beside the 2000, while an existing nra_addition is kept whole and gets
    // no "annual_pre2020".
    t["federal"]["dependent_credits"] = json{{"child_under_17", 2000}};
    t["federal"]["nra_addition"] = json{{"annual", 1}};
    // A key holding null counts as present, so the default 4300 does not replace it.
    t["federal"]["pre2020_allowance_value"] = nullptr;
    tt::normalize(t);
    EXPECT_EQ(t["federal"]["dependent_credits"].dump(),
              R"({"child_under_17":2000,"other_dependent":500})");
    EXPECT_EQ(t["federal"]["nra_addition"].dump(), R"({"annual":1})");
    EXPECT_TRUE(t["federal"]["pre2020_allowance_value"].is_null());

    // Credits that are not an object cannot be filled and stay as they are, but the defaults after
    // them are still applied.
    json odd = old_table(2026);
    odd["federal"]["dependent_credits"] = 7;
    tt::normalize(odd);
    EXPECT_EQ(odd["federal"]["dependent_credits"], 7);
    EXPECT_EQ(odd["federal"]["pre2020_allowance_value"], 4300);
}

// Without a federal object not even the year-independent sections are added. The result is
// compared with a fresh parse of the same text, so any addition would show.
TEST(Normalize, NoFederalRecordMeansNoChange) {
    for (const char* text : {R"({"year": 2026})", R"({"year": 2026, "federal": [1, 2]})",
                             R"({"year": 2026, "federal": null})", "[]", "3", "null"}) {
        json t = json::parse(text);
        tt::normalize(t);
        EXPECT_EQ(t, json::parse(text)) << text;
    }
}

TEST(Normalize, RepeatableAndSharesNothing) {
    // A second run must find nothing left to add, down to the order of the keys, which the dumped
    // text shows.
    json once = old_table(2027);
    tt::normalize(once);
    json twice = once;
    tt::normalize(twice);
    EXPECT_EQ(twice.dump(), once.dump());

    json a = old_table(2026), b = old_table(2026);
    tt::normalize(a);
    tt::normalize(b);
    // Writing to one filled table must reach neither the other table nor the defaults, so
    // normalize() has to copy its default objects. A shared one would carry the change into every
    // table filled later.
    a["federal"]["nra_addition"]["annual"] = 1;
    a["federal"]["dependent_credits"]["child_under_17"] = 1;
    EXPECT_EQ(b["federal"]["nra_addition"]["annual"], 16100);
    EXPECT_EQ(tt::YEAR_FEDERAL_DEFAULTS().at("2026")["nra_addition"]["annual"], 16100);
    EXPECT_EQ(tt::DEPENDENT_CREDIT_DEFAULTS()["child_under_17"], 2200);
}
