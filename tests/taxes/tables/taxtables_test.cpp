/*
 * Exercises the tax-table library from payload text to stored document: parsing, validation,
 * filling of defaults, diffing, version ordering, loading and download names. Most validation
 * tests take a fresh copy of the 2026 table, damage a few values and compare the complete list of
 * messages, so wording, order and the absence of extra messages are all part of the contract.
 * Validation also writes defaults into the document it is given, so a test either checks a
 * throwaway copy or calls validate directly to inspect what was filled in. The later tests
 * cross-check the shipped schedules arithmetically and feed randomly damaged documents to
 * validation and diffing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/stored_json.hpp"
#include "shipped_table.hpp"
#include "taxes/tables/table_extras.hpp"
#include "taxes/tables/taxtables.hpp"

using json = nlohmann::ordered_json;
namespace tt = tw::taxtables;
using Errors = std::vector<std::string>;

namespace {

// Each call builds an independent document, so a test can damage it freely. The city section is
// dropped because it is optional, and tests that need cities put in their own small map.
json valid_doc() {
    json d = shipped_2026();
    d.erase("city");
    return d;
}

// Takes the document by value because validate fills defaults into its argument. The caller's
// document stays as edited, so one test can go on changing it and check again.
Errors check(json d) {
    return tt::validate(d);
}

} // namespace

// Validates the real files on disk, and one file may hold several tables, so the count is of
// documents and not of files.
TEST(TaxTableFiles, EveryShippedDocumentValidates) {
    namespace fs = std::filesystem;
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(std::string(TW_SOURCE_DIR) + "/tax_tables")) {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        json docs = tt::parse_payload(std::string_view(ss.str()));
        // The reference is not const because validate may add missing defaults to the document.
        for (auto& d : docs) {
            EXPECT_EQ(tt::validate(d), Errors{}) << entry.path();
            ++seen;
        }
    }
    // Without this lower bound an empty directory would let the test pass with nothing checked.
    EXPECT_GE(seen, 1);
    EXPECT_TRUE(shipped_2026()["city"]["cities"].contains("Lansing"));
    EXPECT_TRUE(shipped_2026()["city"]["cities"].contains("Detroit"));
}

TEST(TaxTableValidation, NotAnObjectAndMissingSections) {
    EXPECT_EQ(check(json::array()), Errors{"Tax table must be a JSON object."});
    EXPECT_EQ(check(json(5)), Errors{"Tax table must be a JSON object."});
    EXPECT_EQ(check(json("x")), Errors{"Tax table must be a JSON object."});

    // Holds only the three scalar keys, so each absent section is reported in a single pass.
    // Neither schema_version nor city appears in the list, because both may be left out.
    json bare = json::parse(R"({"year": 2026, "version": "1", "effective_date": "2026-01-01"})");
    json copy = bare;
    Errors e = tt::validate(copy);
    EXPECT_EQ(
        e, (Errors{"Missing required section/key: federal", "Missing required section/key: fica",
                   "Missing required section/key: futa", "Missing required section/key: michigan",
                   "Missing required section/key: suta", "Missing required section/key: sick",
                   "Missing required section/key: overtime",
                   "Missing required section/key: deduction_types",
                   "Missing required section/key: deposits"}));
    // When sections are missing, validation stops before the filling step, so a refused document
    // comes back as it was.
    EXPECT_EQ(copy, bare); // not filled in
}

TEST(TaxTableValidation, TypesAndSchemaVersion) {
    json d = valid_doc();
    // The check is on the JSON type, not the value: 2026.0 is a float and is refused although it
    // equals 2026.
    d["year"] = 2026.0;
    EXPECT_EQ(check(d), Errors{"year must be int"});
    // A boolean gets through the integer check and is caught only later, when it is compared with
    // the year of effective_date.
    d["year"] = true;
    EXPECT_EQ(check(d), Errors{"effective_date year must equal year"});
    d = valid_doc();
    // A schema that is too new does not end the check: the wrong type of fica is still reported
    // after it.
    d["schema_version"] = 2;
    d["fica"] = 1;
    EXPECT_EQ(check(d),
              (Errors{"schema_version 2 is newer than this app supports (1). Update the app.",
                      "fica must be dict"}));
    d = valid_doc();
    d.erase("schema_version");
    EXPECT_EQ(check(d), Errors{});
    d["schema_version"] = "1";
    EXPECT_EQ(check(d), Errors{"schema_version must be a number"});
}

// Puts one fault in front of many steps at once. The expected order is that of the validation
// steps, not of the edits below: the dependent credit comes before the date, and the percent
// warning for ss_rate comes after the negative and non-numeric figures.
TEST(TaxTableValidation, MessagesOfTheLaterStepsInOrder) {
    json d = valid_doc();
    d["federal"]["dependent_credits"]["other_dependent"] = -1;
    d["effective_date"] = "2026-1-1";
    // The suggested value in the message is the given one divided by 100: 6.2 becomes 0.062.
    d["fica"]["ss_rate"] = 6.2;
    d["fica"]["medicare_rate"] = -0.01;
    d["futa"]["rate"] = "0.006";
    // A plain number where a map is expected is reported as its two missing values,
    // married_jointly and other.
    d["federal"]["step2_unchecked_adjustment"] = 12900;
    // An empty schedule has no first row at 0, so it gets the same message as one that starts too
    // high.
    d["federal"]["brackets"]["step2"]["single"] = json::array();
    d["deduction_types"].erase("posttax");
    d["city"] = json::parse(R"({"cities": {"Here": {"resident": 0.01}}})");
    EXPECT_EQ(check(d),
              (Errors{"federal.dependent_credits.other_dependent must be a non-negative number",
                      "effective_date must be YYYY-MM-DD",
                      "fica.medicare_rate must be a non-negative number",
                      "futa.rate must be a non-negative number",
                      "Missing value: federal.step2_unchecked_adjustment.married_jointly",
                      "Missing value: federal.step2_unchecked_adjustment.other",
                      "fica.ss_rate looks like a percent, not a decimal rate (use 0.062 not 6.2)",
                      "federal.brackets.step2.single must start at 0",
                      "city.cities.Here needs numeric resident and nonresident rates",
                      "deduction_types.posttax is required"}));

    d = valid_doc();
    // The three dates fail for different reasons: the first lacks the dashes, the second has the
    // right shape but is no calendar day, and the third is a real day in the wrong year.
    d["effective_date"] = "20260101";
    EXPECT_EQ(check(d), Errors{"effective_date must be YYYY-MM-DD"});
    d["effective_date"] = "2026-02-30";
    EXPECT_EQ(check(d), Errors{"effective_date must be YYYY-MM-DD"});
    d["effective_date"] = "2025-12-31";
    EXPECT_EQ(check(d), Errors{"effective_date year must equal year"});
    d = valid_doc();
    // A rate of 0.5 is still taken as a decimal while 6.2 above is not, so the percent check draws
    // its line somewhere between the two.
    d["fica"]["ss_rate"] = 0.5;
    EXPECT_EQ(check(d), Errors{});
}

TEST(TaxTableValidation, BracketRows) {
    struct Case {
        const char* rows;
        const char* message;
    };
    // Each case must give exactly one message. Two thresholds of 0 fail, so the order is strictly
    // ascending. In the last case the malformed row at 10 is reported alone, although the next
    // threshold drops to 5 and is out of order as well.
    const Case cases[] = {
        {"[[0, 0, 0.1], [0, 100, 0.12]]", "federal.brackets.standard.single must be ascending"},
        {"[[0, 0, 10]]", "federal.brackets.standard.single rate must be decimal"},
        {"[[0, 0]]", "federal.brackets.standard.single rows must be [at_least, base_tax, rate]"},
        {"[[5, 0, 0.1]]", "federal.brackets.standard.single must start at 0"},
        {"[[0, 0, 0.1], [10, 0, \"x\"], [5, 0, 0.9]]",
         "federal.brackets.standard.single rows must be [at_least, base_tax, rate]"},
    };
    for (const auto& c : cases) {
        json d = valid_doc();
        d["federal"]["brackets"]["standard"]["single"] = json::parse(c.rows);
        EXPECT_EQ(check(d), Errors{c.message}) << c.rows;
    }
    // A bad row and a missing step2 are both reported: the missing schedules add one general
    // message after the row's own.
    json d = valid_doc();
    d["federal"]["brackets"]["standard"]["single"] = json::parse("[[0, 0, 10]]");
    d["federal"]["brackets"].erase("step2");
    EXPECT_EQ(check(d), (Errors{"federal.brackets.standard.single rate must be decimal",
                                "federal.brackets must contain standard and step2 schedules for "
                                "married_jointly, single and head_of_household"}));
    d = valid_doc();
    // A schedule that is not a list counts as absent, and the deduction types are still checked
    // afterwards.
    d["federal"]["brackets"]["standard"]["married_jointly"] = 7;
    d["deduction_types"].erase("pretax_125");
    EXPECT_EQ(check(d), (Errors{"federal.brackets must contain standard and step2 schedules for "
                                "married_jointly, single and head_of_household",
                                "deduction_types.pretax_125 is required"}));
}

// Every figure of a table is an amount, limit, threshold or rate the formulas take as one: each
// of the shipped table's (and of what a check fills in), set below 0, is refused by its path.
TEST(TaxTableValidation, EveryFigureBelowZeroIsRefusedByItsPath) {
    // Starts from the full table, cities included, and validates it first so that the filled-in
    // defaults are tested along with the shipped figures.
    json filled = shipped_2026();
    ASSERT_EQ(tt::validate(filled), Errors{});
    std::vector<std::pair<json::json_pointer, std::string>> figures;
    // items() refers to the object it walks, so the flattened document needs a name that lives as
    // long as the loop.
    const json flat = filled.flatten();
    for (const auto& [pointer, value] : flat.items()) {
        if (!value.is_number() || pointer.starts_with("/user_edits"))
            continue;
        // The check's own names: keys joined by '.', a list's place as [i].
        std::string path;
        // Follows the document alongside the pointer, because the text alone cannot tell a list
        // index from an object key made of digits.
        const json* at = &filled;
        std::string token;
        // Starts at 1 to skip the leading slash and runs one past the end so that the last token
        // is handled too. For example /federal/brackets/standard/single/1/2 becomes
        // federal.brackets.standard.single[1][2]. Keys must not contain '/' or '~', which a JSON
        // pointer escapes.
        for (std::size_t i = 1; i <= pointer.size(); ++i) {
            if (i < pointer.size() && pointer[i] != '/') {
                token += pointer[i];
                continue;
            }
            if (at->is_array()) {
                path += "[" + token + "]";
                at = &(*at)[std::stoul(token)];
            } else {
                path += (path.empty() ? "" : ".") + token;
                at = &(*at)[token];
            }
            token.clear();
        }
        figures.emplace_back(json::json_pointer(pointer), path);
    }
    // Guards against a walk that finds few or no numbers, which would make the loop below prove
    // nothing.
    ASSERT_GT(figures.size(), 80u);
    std::vector<std::string> taken;
    for (const auto& [pointer, path] : figures) {
        // A fresh copy for each figure keeps the faults apart, so a message can only come from the
        // one value changed.
        json d = filled;
        d[pointer] = -5;
        const Errors e = tt::validate(d);
        const std::string sentence = path + " must be a non-negative number";
        // Looks for the one sentence instead of comparing the whole list, since a negative value
        // may break other rules too, such as a schedule having to start at 0.
        if (std::find(e.begin(), e.end(), sentence) == e.end())
            taken.push_back(path);
    }
    EXPECT_TRUE(taken.empty()) << taken.size() << " figures taken below 0, the first "
                               << (taken.empty() ? "" : taken.front());
}

TEST(TaxTableValidation, CityRatesAreDecimalRates) {
    json d = valid_doc();
    // Three faults in three cities, reported in the order of the map: 2.4 looks like a percent and
    // is answered with 2.4 / 100 = 0.024, -0.005 is negative, and a text is no pair of rates.
    d["city"] = json::parse(R"({"cities": {"Detroit": {"resident": 2.4, "nonresident": 0.012},
                                           "Flint": {"resident": 0.01, "nonresident": -0.005},
                                           "Odd": "1%"}})");
    EXPECT_EQ(check(d), (Errors{"city.cities.Detroit.resident looks like a percent, not a decimal "
                                "rate (use 0.024 not 2.4)",
                                "city.cities.Flint.nonresident must be a non-negative number",
                                "city.cities.Odd needs numeric resident and nonresident rates"}));
    d["city"] = json::parse(R"({"cities": []})");
    EXPECT_EQ(check(d), Errors{"city.cities must be a map of city names to rates"});
    // An empty map is valid, unlike the empty list above: the kind of container matters, not
    // whether it holds a city.
    d["city"] = json::parse(R"({"cities": {}})");
    EXPECT_EQ(check(d), Errors{});
}

// A figure payroll computes with that no other check covers is refused when the table is checked,
// not when a paycheck first reads it.
TEST(TaxTableValidation, RefusesFiguresPayrollCannotRead) {
    struct Case {
        const char* patch;
        const char* error;
    };
    const Case cases[] = {
        {R"({"federal": {"nra_addition": {"annual": "x"}}})",
         "The tax table's federal.nra_addition.annual is not a number."},
        {R"({"federal": {"pre2020_allowance_value": [1]}})",
         "The tax table's federal.pre2020_allowance_value is not a number."},
        {R"({"city": {"cities": {"Detroit": {"resident": 0.024, "nonresident": 0.012,
            "exemption": "six hundred"}}}})",
         "The tax table's city.cities.Detroit.exemption is not a number."},
    };
    for (const auto& c : cases) {
        json d = valid_doc();
        // A merge patch touches only the keys it names and leaves their siblings alone. As
        // valid_doc has no city, the third patch creates that section.
        d.merge_patch(json::parse(c.patch));
        EXPECT_EQ(check(d), Errors{c.error}) << c.patch;
    }
    // left out, they are no addition, the built-in allowance and no exemption
    json d = valid_doc();
    // In a merge patch null deletes a key, so nra_addition is absent here, not null. The 0 and the
    // empty text stay in the document and must be accepted as left out.
    d.merge_patch(json::parse(R"({"federal": {"nra_addition": null,
        "pre2020_allowance_value": 0}, "city": {"cities": {"Detroit": {"resident": 0.024,
        "nonresident": 0.012, "exemption": ""}}}})"));
    EXPECT_EQ(check(d), Errors{});
}

// Removes or thins out several parts, then looks at the document itself after validation to see
// what was put back and what was left alone.
TEST(TaxTableValidation, FillsDefaultsAndProgramSections) {
    json d = valid_doc();
    d["federal"].erase("dependent_credits");
    d["federal"].erase("nra_addition");
    d["deduction_types"]["pretax_401k"].erase("limit_group");
    // An entry the document brings along keeps just its label, whereas pretax_401k above gets its
    // missing limit_group back.
    d["deduction_types"]["roth_401k"] = json{{"label", "mine"}};
    EXPECT_EQ(tt::validate(d), Errors{});
    EXPECT_EQ(d["federal"]["dependent_credits"].dump(),
              R"({"child_under_17":2200,"other_dependent":500})");
    EXPECT_EQ(d["federal"]["nra_addition"].dump(), R"({"annual":16100,"annual_pre2020":11800})");
    for (const char* s : {"self_employment", "estimated_tax", "retirement_limits", "hsa_limits",
                          "min_wage", "garnishment", "tips"})
        EXPECT_TRUE(d[s].is_object()) << s;
    // The 2026 table finds extras for its own year, so nothing is marked as carried over from
    // another one.
    EXPECT_FALSE(d.contains("_extras_carried"));
    EXPECT_EQ(d["deduction_types"]["pretax_401k"]["limit_group"], "elective");
    EXPECT_EQ(d["deduction_types"]["roth_401k"].dump(), R"({"label":"mine"})");
    EXPECT_EQ(d["deduction_types"]["hsa_pretax"]["w2_box12"], "W");

    // Normalizing a filled document must change nothing, so it can be run again on one that was
    // already validated.
    json twice = d;
    tt::normalize(twice);
    EXPECT_EQ(twice, d);
    // Defaults must be copied into each document. If they were shared, setting annual to 1 in one
    // table would change the other and the built-in defaults for later callers.
    json a = valid_doc(), b = valid_doc();
    a["federal"].erase("nra_addition");
    b["federal"].erase("nra_addition");
    tt::normalize(a);
    tt::normalize(b);
    a["federal"]["nra_addition"]["annual"] = 1;
    EXPECT_EQ(b["federal"]["nra_addition"]["annual"], 16100);
    EXPECT_EQ(tt::YEAR_FEDERAL_DEFAULTS()["2026"]["nra_addition"]["annual"], 16100);
}

TEST(TableExtras, CarriedYearsAndDerived1040) {
    json d = valid_doc();
    // No extras exist for 2027, so they are taken from 2026, and the document records the source
    // year and the sections carried.
    d["year"] = 2027;
    d["effective_date"] = "2027-01-01";
    tw::table_extras::fill(d);
    EXPECT_EQ(d["_extras_carried"]["from_year"], 2026);
    EXPECT_EQ(d["_extras_carried"]["sections"].size(), 8u);
    // Derived from the document's own standard MFJ schedule: 44,100 - 19,300 = 24,800 and a
    // standard deduction of 19,300 + 12,900 = 32,200, which equal the published 2026 figures.
    EXPECT_EQ(d["estimated_tax"]["brackets"]["married_jointly"][1].dump(), "[24800,2480,0.12]");
    EXPECT_EQ(d["estimated_tax"]["standard_deduction"]["married_jointly"], 32200);
    EXPECT_EQ(d["estimated_tax"]["standard_deduction"]["head_of_household"], 24150);

    // Round numbers that can be followed by hand. For joint filers the zero-rate row is dropped
    // and its width of 10,000 is taken off each later threshold, so 30,000 becomes 20,000 and
    // 400,000 becomes 390,000, while base taxes and rates stay. The standard deduction is 10,000 +
    // 5,000 = 15,000.
    json fed = json::parse(R"({"brackets": {"standard": {
        "married_jointly": [[0, 0, 0], [10000, 0, 0.1], [30000, 2000, 0.12], [400000, 90000.5, 0.37]],
        "single": [[0, 0, 0], [5000, 0, 0.1]],
        "head_of_household": [[0, 0, 0], [8000, 0, 0.1]]}},
        "step2_unchecked_adjustment": {"married_jointly": 5000, "other": 3000}})");
    auto r = tw::table_extras::derive_1040(fed);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["brackets"]["married_jointly"].dump(),
              "[[0,0,0.1],[20000,2000,0.12],[390000,90000.5,0.37]]");
    EXPECT_EQ((*r)["standard_deduction"]["married_jointly"], 15000);
    EXPECT_EQ((*r)["brackets"]["single"].dump(), "[[0,0,0.1]]");
    // Married separately is not in the input: it is half of the joint schedule, 390,000 / 2 =
    // 195,000 and 90,000.5 / 2 = 45,000.25.
    EXPECT_EQ((*r)["brackets"]["married_separately"].back().dump(), "[195000.0,45000.25,0.37]");
    // Without the adjustment the standard deduction cannot be computed, so the result is empty
    // instead of partly filled.
    fed.erase("step2_unchecked_adjustment");
    EXPECT_FALSE(tw::table_extras::derive_1040(fed));

    json partial = valid_doc();
    // A section that is an object keeps its own keys, even one of an unexpected type, and gains
    // only the missing ones. One that is not an object, like tips here, is replaced by the default
    // section.
    partial["estimated_tax"] = json{{"brackets", "mine"}};
    partial["tips"] = 5;
    tw::table_extras::fill(partial);
    EXPECT_EQ(partial["estimated_tax"]["brackets"], "mine");
    EXPECT_EQ(partial["estimated_tax"]["qbi_rate"], 0.2);
    EXPECT_EQ(partial["tips"]["w2_cash_tips_code"], "TP");
}

TEST(TaxTableDiff, FlatPathsAndDifferences) {
    json old_doc = json::parse(R"({"a": {"b": 2, "c": [1, 2]}, "source_notes": "x", "e": {},
                                  "user_edits": [1], "Z": 1})");
    json flat = tt::flat(old_doc);
    // Objects are joined with dots, lists stay whole as one value and the empty object disappears.
    // A document that is a bare number gets the empty path.
    EXPECT_EQ(flat.dump(), R"({"a.b":2,"a.c":[1,2],"source_notes":"x","user_edits":[1],"Z":1})");
    EXPECT_EQ(tt::flat(json(3)).dump(), R"({"":3})");

    json new_doc = json::parse(R"({"a": {"b": 2.0, "c": [1, 3], "d": "0.062"}, "source_notes": "y",
                                  "user_edits": [2], "publisher": "p"})");
    // Three rows remain: 2 and 2.0 count as equal, and source_notes, user_edits and publisher are
    // not compared. Rows are sorted by path in byte order, which puts Z before a, and a side
    // without the value shows a dash.
    auto rows = tt::diff(old_doc, new_doc);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (tt::DiffRow{"Z", 1, "\xe2\x80\x94"}));
    EXPECT_EQ(rows[1], (tt::DiffRow{"a.c", json::parse("[1,2]"), json::parse("[1,3]")}));
    EXPECT_EQ(rows[2], (tt::DiffRow{"a.d", "\xe2\x80\x94", "0.062"}));
    EXPECT_TRUE(tt::diff(shipped_2026(), shipped_2026()).empty());
    // A null old document counts as having no values, so there is one row for the new key and none
    // for the null.
    EXPECT_EQ(tt::diff(nullptr, json::parse(R"({"k": 1})")).size(), 1u);

    json added = shipped_2026();
    added["city"]["cities"]["Ypsilanti"] = json{{"resident", 0.01}, {"nonresident", 0.005}};
    rows = tt::diff(shipped_2026(), added);
    // A new city gives one row per rate, and sorting puts nonresident first although resident was
    // inserted first.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, "city.cities.Ypsilanti.nonresident");
}

TEST(TaxTableVersions, DigitRunsOrderVersions) {
    // Checked in neighbouring pairs. Runs of digits compare as numbers, so 9 comes before 10, and
    // a shorter key precedes its extension. The suffix -local1 adds a further run, which places it
    // after 2026.1 but before 2026.2.
    const char* ordered[] = {"2025.9",        "2026",   "2026.0", "2026.1", "2026.1-local1",
                             "2026.1-local2", "2026.2", "2026.9", "2026.10"};
    for (size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_LT(tt::version_key(ordered[i]), tt::version_key(ordered[i + 1])) << ordered[i];
    EXPECT_EQ(tt::version_key("2026.1"), tt::version_key("2026.01"));
    EXPECT_EQ(tt::version_key("rev5").parts, std::vector<std::string>{"5"});
    // Text without digits and null both fall back to a single 0, so a missing version sorts before
    // the numbered ones above.
    EXPECT_EQ(tt::version_key("").parts, std::vector<std::string>{"0"});
    EXPECT_EQ(tt::version_key(nullptr).parts, std::vector<std::string>{"0"});
    EXPECT_EQ(tt::version_key(2026).parts, std::vector<std::string>{"2026"});
    // These numbers do not fit in 64 bits. The parts are kept as text, so long runs still compare
    // correctly where a conversion would overflow.
    EXPECT_LT(tt::version_key("99999999999999999999998"),
              tt::version_key("99999999999999999999999"));
}

TEST(TaxTableFiles, PayloadsManifestsAndHostileText) {
    // A tables list is spread into its elements, and an empty one gives no documents. Other
    // content becomes a single document, even a bare list, which is wrapped and not unpacked.
    EXPECT_EQ(tt::parse_payload(std::string_view(R"({"tables": []})")).size(), 0u);
    EXPECT_EQ(tt::parse_payload(std::string_view(R"({"tables": [1, 2]})")).size(), 2u);
    EXPECT_EQ(tt::parse_payload(std::string_view(R"({"year": 2026})")).size(), 1u);
    EXPECT_EQ(tt::parse_payload(std::string_view("[1]"))[0].dump(), "[1]");
    // A byte order mark, a number too large for a double and cut-off text must each surface as
    // UserError, not as the JSON library's own exceptions.
    EXPECT_THROW(tt::parse_payload(std::string_view("\xEF\xBB\xBF{}")), tw::UserError);
    EXPECT_THROW(tt::parse_payload(std::string_view(R"({"a": 1e400})")), tw::UserError);
    EXPECT_THROW(tt::parse_payload(std::string_view("{")), tw::UserError);
    std::string deep(100000, '[');
    EXPECT_THROW(tt::parse_payload(std::string_view(deep)), tw::UserError);
    // Brackets inside a quoted text are not nesting, so a guard against depth must not count them.
    std::string quoted = "{\"k\": \"" + std::string(200, '[') + "\"}";
    EXPECT_EQ(tt::parse_payload(std::string_view(quoted)).size(), 1u);
    EXPECT_EQ(tt::get_path(shipped_2026(), "fica.ss_rate"), 0.062);
    // A missing key and a step into a plain number throw the standard type. The JSON library's own
    // out_of_range does not derive from it, so it would not satisfy these checks.
    EXPECT_THROW(tt::get_path(shipped_2026(), "fica.nope"), std::out_of_range);
    EXPECT_THROW(tt::get_path(shipped_2026(), "fica.ss_rate.x"), std::out_of_range);
}

TEST(TaxTableLoading, StoredDocumentsGetDefaultsAndTheSupportCap) {
    json stored = valid_doc();
    json t = tt::loaded(stored.dump());
    EXPECT_EQ(t["garnishment"]["support_pct"].dump(),
              R"({"supporting_other":0.5,"not_supporting":0.5,"arrears_extra":0.0})");
    EXPECT_EQ(t["hsa_limits"]["family"], 8750);
    struct Case {
        const char* in;
        const char* out;
    };
    // In these cases the two base rates are cut to 0.5, and the extra for arrears is limited to
    // what remains up to 0.5: 0.6 and 0.05 become 0.5 and 0, while 0.3 and 0.3 become 0.3 and 0.2.
    // A negative extra is raised to 0, absent rates are not added, and other keys survive.
    const Case cases[] = {
        {R"({"supporting_other": 0.6, "not_supporting": 0.6, "arrears_extra": 0.05})",
         R"({"supporting_other":0.5,"not_supporting":0.5,"arrears_extra":0.0})"},
        {R"({"supporting_other": 0.3, "not_supporting": 0.3, "arrears_extra": 0.3})",
         R"({"supporting_other":0.3,"not_supporting":0.3,"arrears_extra":0.2})"},
        {R"({"supporting_other": 0.3, "not_supporting": 0.3, "arrears_extra": 0.1})",
         R"({"supporting_other":0.3,"not_supporting":0.3,"arrears_extra":0.1})"},
        {R"({"arrears_extra": 0.6})", R"({"arrears_extra":0.5})"},
        {R"({"arrears_extra": -0.1, "note": "x"})", R"({"arrears_extra":0.0,"note":"x"})"},
    };
    for (const auto& c : cases) {
        json d = valid_doc();
        d["garnishment"] = json{{"creditor_pct", 0.25}, {"support_pct", json::parse(c.in)}};
        json l = tt::loaded(d.dump());
        EXPECT_EQ(l["garnishment"]["support_pct"].dump(), c.out) << c.in;
        // The limit applies to the support rates only, and the rest of the section is kept as
        // stored.
        EXPECT_EQ(l["garnishment"]["creditor_pct"], 0.25);
    }
    EXPECT_THROW(tt::loaded("not json"), std::invalid_argument);
}

TEST(TaxTableLoading, DownloadNamesAreSafeInAHeader) {
    EXPECT_EQ(tt::download_name(2026, "2026.1"), "tax_table_2026_v2026.1.json");
    EXPECT_EQ(tt::download_name(2026, "2026.1-local2"), "tax_table_2026_v2026.1-local2.json");
    // A quote or line break would end the file name or begin another header, so each such byte
    // turns into one underscore. Letters, digits, dots and dashes stay.
    EXPECT_EQ(tt::download_name(2026, "x\"; filename=evil.exe\r\nSet-Cookie: a=b"),
              "tax_table_2026_vx___filename_evil.exe__Set-Cookie__a_b.json");
    EXPECT_EQ(tt::download_name(2026, "../../etc/passwd"), "tax_table_2026_v.._.._etc_passwd.json");
    // The replacement works on bytes: the one accented letter is two bytes in UTF-8 and gives two
    // underscores. A null year is written as None.
    EXPECT_EQ(tt::download_name(nullptr, "\xc3\xa9"), "tax_table_None_v__.json");
}

// The shipped schedules must agree with the published Form 1040 figures they are built from.
TEST(TaxTableFiles, Shipped2026SchedulesAreConsistent) {
    const json& fed = shipped_2026()["federal"];
    auto derived = tw::table_extras::derive_1040(fed);
    ASSERT_TRUE(derived);
    const json& est = tw::table_extras::EXTRAS().at(2026)["estimated_tax"];
    for (const char* status : {"married_jointly", "single", "head_of_household"}) {
        EXPECT_TRUE(tw::json_value::equal((*derived)["brackets"][status], est["brackets"][status]))
            << status;
        EXPECT_TRUE(tw::json_value::equal((*derived)["standard_deduction"][status],
                                          est["standard_deduction"][status]))
            << status;
    }
    const json& adj = fed["step2_unchecked_adjustment"];
    for (const char* status : {"married_jointly", "single", "head_of_household"}) {
        const json& st = fed["brackets"]["standard"][status];
        const json& s2 = fed["brackets"]["step2"][status];
        // Must stop the test here, since the loops below index both schedules by the same row
        // number.
        ASSERT_EQ(st.size(), s2.size()) << status;
        // Only joint filers have an adjustment of their own, and the other two statuses share one.
        double a = adj[std::string(status) == "married_jointly" ? "married_jointly" : "other"]
                       .get<double>();
        // Step 2 schedules start at half the standard deduction and run at half width with half
        // the base taxes (thresholds printed to the whole dollar).
        EXPECT_EQ(s2[1][0].get<double>(), (st[1][0].get<double>() + a) / 2) << status;
        // Row 0 is the zero-rate row, so the comparison starts at row 1. The tolerances cover
        // printing: half a cent and a little for floating point on taxes, half a dollar on
        // thresholds.
        for (size_t i = 1; i < st.size(); ++i) {
            EXPECT_NEAR(s2[i][1].get<double>(), st[i][1].get<double>() / 2, 0.0051)
                << status << i; // cents as printed
            EXPECT_NEAR(s2[i][0].get<double>() - s2[1][0].get<double>(),
                        (st[i][0].get<double>() - st[1][0].get<double>()) / 2, 0.5)
                << status << i;
            EXPECT_EQ(s2[i][2], st[i][2]) << status << i;
        }
        // Each row's base tax is the previous row's plus its rate over the bracket.
        for (const json* sched : {&st, &s2})
            for (size_t i = 1; i + 1 < sched->size(); ++i) {
                const json& r = (*sched)[i];
                const json& n = (*sched)[i + 1];
                // For joint filers the row at 44,100 follows from the one at 19,300: 0 + 0.1 *
                // 24,800 = 2,480.
                double expect = r[1].get<double>() +
                                r[2].get<double>() * (n[0].get<double>() - r[0].get<double>());
                EXPECT_NEAR(n[1].get<double>(), expect, 0.5) << status << i;
            }
    }
}

// Documents from outside come in any shape: validation, filling, flattening and comparing must
// answer with messages, never fail.
TEST(TaxTableValidation, NeverFailsOnMangledDocuments) {
    // A fixed seed makes each run produce the same documents, so a failure can be repeated. It
    // must not be 0, because shifting and xoring 0 yields 0 for ever.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Covers each kind of JSON value, with empty and filled containers, so that a section can turn
    // into something of the wrong type.
    const json replacements[] = {nullptr,
                                 true,
                                 -1,
                                 0,
                                 2026.0,
                                 7.5,
                                 "",
                                 "x",
                                 json::array(),
                                 json::array({1, 2}),
                                 json::object(),
                                 json::parse(R"({"a": [1]})")};
    for (int round = 0; round < 60; ++round) {
        json d = valid_doc();
        // Puts the cities back so that their names and rates are damaged as well.
        d["city"] = shipped_2026()["city"];
        int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // Flattened anew for each edit because the previous one may have removed or replaced
            // paths. At most four edits cannot empty the document, so the modulo below never
            // divides by 0.
            json flat = tt::flat(d);
            auto it = flat.begin();
            std::advance(it, static_cast<long>(next() % flat.size()));
            // Walk to the leaf, or stop part-way to replace a whole section.
            std::string path = it.key();
            std::vector<std::string> keys;
            // When no dot is left, the end of the path serves as one, so the last key is also
            // taken and the next start lies beyond the loop's limit.
            for (size_t s = 0, dot; s <= path.size(); s = dot + 1) {
                dot = path.find('.', s);
                if (dot == std::string::npos)
                    dot = path.size();
                keys.push_back(path.substr(s, dot - s));
            }
            // Between 1 and the number of keys: for fica.ss_rate, 1 hits the whole fica section
            // and 2 only the rate.
            size_t depth = 1 + next() % keys.size();
            json* cur = &d;
            // Stops at the parent of the chosen key. The object test comes before each step
            // because a text key on a list or number would throw inside the test itself.
            for (size_t k = 0; k + 1 < depth && cur->is_object(); ++k)
                cur = &(*cur)[keys[k]];
            if (!cur->is_object())
                continue;
            // About one edit in five deletes the key, and the others replace its value.
            if (next() % 5 == 0)
                cur->erase(keys[depth - 1]);
            else
                (*cur)[keys[depth - 1]] = replacements[next() % std::size(replacements)];
        }
        // Validation may fill in the copy, so the damaged original stays available for the diff
        // and for the failure message.
        json copy = d;
        EXPECT_NO_THROW({
            auto errors = tt::validate(copy);
            (void)errors;
            (void)tt::diff(d, copy);
        }) << d.dump();
    }
}
