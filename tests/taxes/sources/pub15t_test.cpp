// The Publication 15-T parser on a publication drawn here with the table layout the IRS prints:
// the tables read to the cent, and the same publication with a figure changed, a figure
// missing, a page out of order, a draft mark and the faults the parser must name.
#include "taxes/sources/pub15t.hpp"

#include <gtest/gtest.h>

#include "publication_fixtures.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw::official_sources {
namespace {

namespace pub = testing::publications;
using json = nlohmann::ordered_json;

// Each line holds two halves, the standard schedule on the left and Step 2 on the right. A half is
// lower bound, upper bound, tax, rate and the lower bound again, ten figures in all; the last row
// has no upper bounds and so eight. The rows needn't meet: the fourth ends at $230,700 and the
// last begins at $788,000, and the parser accepts that.
const std::vector<std::string> MFJ = {
    "$0 $19,300 $0.00 0% $0 $0 $16,100 $0.00 0% $0",
    "$19,300 $44,100 $0.00 10% $19,300 $16,100 $28,500 $0.00 10% $16,100",
    "$44,100 $120,100 $2,480.00 12% $44,100 $28,500 $66,500 $1,240.00 12% $28,500",
    "$120,100 $230,700 $11,600.00 22% $120,100 $66,500 $121,800 $5,800.00 22% $66,500",
    "$788,000 $206,583.50 37% $788,000 $400,450 $103,291.75 37% $400,450",
};
// The last row's halves are $191,072.25 and $95,536.13. Each half is read as printed, so a Step 2
// tax mustn't be worked out from the standard one: half of the first is 95,536.125.
const std::vector<std::string> SINGLE = {
    "$0 $7,500 $0.00 0% $0 $0 $8,050 $0.00 0% $0",
    "$7,500 $19,900 $0.00 10% $7,500 $8,050 $14,250 $0.00 10% $8,050",
    "$19,900 $57,900 $1,240.00 12% $19,900 $14,250 $33,250 $620.00 12% $14,250",
    "$57,900 $113,200 $5,800.00 22% $57,900 $33,250 $60,900 $2,900.00 22% $33,250",
    "$644,250 $191,072.25 37% $644,250 $326,375 $95,536.13 37% $326,375",
};
const std::vector<std::string> HOH = {
    "$0 $15,550 $0.00 0% $0 $0 $12,075 $0.00 0% $0",
    "$15,550 $33,250 $0.00 10% $15,550 $12,075 $20,925 $0.00 10% $12,075",
    "$33,250 $83,000 $1,770.00 12% $33,250 $20,925 $45,800 $885.00 12% $20,925",
    "$83,000 $121,250 $7,740.00 22% $83,000 $45,800 $64,925 $3,870.00 22% $45,800",
    "$640,000 $189,225.50 37% $640,000 $320,000 $94,612.75 37% $320,000",
};

// By default the publication parses without error. Tests alter single members before calling
// `bytes()`, which builds the pages anew from the current values.
struct Publication {
    std::string cover_year = "2027";
    bool draft = false;
    // Copies of the shared lists, so a test can replace, insert or erase rows without changing
    // them for other tests.
    std::vector<std::string> mfj = MFJ, single = SINGLE, hoh = HOH;
    std::string standard_title = "STANDARD Withholding Rate Schedules";
    bool worksheet_after_table = false;
    // It follows the last schedule and holds a percentage and an amount, yet mustn't count as a
    // row: the case with two head-of-household rows erased reports exactly 3 rows while this note
    // is printed.
    std::string note = "Note: withhold 22% of supplemental wages up to $1,000,000";

    std::string bytes() const {
        pub::Page cover{pub::text("Publication 15-T"),
                        pub::text("Federal Income Tax Withholding Methods"),
                        pub::text("For use in " + cover_year)};
        if (draft)
            cover.push_back(pub::text("DRAFT \x97 NOT FOR FILING"));
        // The Step 2 sentence is broken between "married" and "filing jointly", so both amounts
        // are found only when the lines are read as one text.
        pub::Page worksheet{pub::text("Worksheet 1A. Employer's Withholding Worksheet"),
                            pub::text("Step 2. If the box in Step 2 is checked: Enter $13,300 if "
                                      "the taxpayer is married"),
                            pub::text("filing jointly or $8,900 otherwise")};
        // The two titles share one line, the standard one on the left and Step 2 on the right,
        // matching the halves of the rows. The year in the page's heading is what the cover's year
        // is checked against.
        pub::Page table{pub::text("2027 Percentage Method Tables for Automated Payroll Systems"),
                        {{40, standard_title},
                         {330, "Form W-4, Step 2, Checkbox, Withholding Rate Schedules"}}};
        // Appends to `table`, so the order of the three calls is the printed order. The heading
        // must come before its rows, because rows belong to the last status named.
        const auto status = [&](const std::string& heading, const std::vector<std::string>& rows) {
            table.push_back({{40, heading}, {330, heading}});
            for (const auto& r : rows)
                table.push_back(pub::row(r));
        };
        status("Married Filing Jointly", mfj);
        status("Single or Married Filing Separately", single);
        status("Head of Household", hoh);
        if (!note.empty())
            table.push_back(pub::text(note));
        // A decoy in the worksheet's words. Its $99,999 and $1 mustn't replace $13,300 and $8,900,
        // so only text before the table page may supply the adjustment.
        pub::Page later{
            pub::text("Enter $99,999 if the taxpayer is married filing jointly or $1 otherwise")};
        if (worksheet_after_table)
            return pub::pdf({cover, table, worksheet, later});
        return pub::pdf({cover, worksheet, table, later});
    }
};

// Turns a refusal into its sentence for comparison; "(no error)" shows that a faulty publication
// was accepted.
std::string refusal(const std::string& data) {
    try {
        parse_p15t(data);
    } catch (const SourceError& e) {
        return e.what();
    }
    return "(no error)";
}

// Builds an array because the elements are triples. A list made only of pairs that start with a
// string would become an object instead, which is what the `adjustment` comparison below relies
// on.
json rows(std::initializer_list<json> r) {
    return json(r);
}

TEST(Pub15T, ReadsTheTablesOfTheYear) {
    const P15T r = parse_p15t(Publication{}.bytes());
    const json j = to_json(r);
    EXPECT_EQ(j["year"], 2027);
    EXPECT_EQ(j["draft"], false);
    EXPECT_EQ(j["adjustment"], json({{"married_jointly", 13300}, {"other", 8900}}));
    // Each triple is lower bound, tax and rate as a fraction: "$44,100 $120,100 $2,480.00 12%
    // $44,100" becomes 44100, 2480, 0.12. The upper bound and the repeated lower bound aren't
    // kept.
    EXPECT_EQ(j["standard"]["married_jointly"], rows({{0, 0, 0},
                                                      {19300, 0, 0.1},
                                                      {44100, 2480, 0.12},
                                                      {120100, 11600, 0.22},
                                                      {788000, 206583.5, 0.37}}));
    EXPECT_EQ(j["step2"]["married_jointly"], rows({{0, 0, 0},
                                                   {16100, 0, 0.1},
                                                   {28500, 1240, 0.12},
                                                   {66500, 5800, 0.22},
                                                   {400450, 103291.75, 0.37}}));
    EXPECT_EQ(j["standard"]["single"][4], json({644250, 191072.25, 0.37}));
    EXPECT_EQ(j["step2"]["head_of_household"][2], json({20925, 885, 0.12}));
    EXPECT_TRUE(j["standard"]["single"][0][2].is_number_integer()); // [0, 0, 0], integers
    std::vector<std::string> order;
    // `ordered_json` walks its keys in the order they were inserted, so this checks the order of
    // output; comparing values by key wouldn't show it.
    for (const auto& [k, v] : j["standard"].items())
        order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{"married_jointly", "single", "head_of_household"}));
}

TEST(Pub15T, ReadsAChangedFigureAsPrinted) {
    Publication p;
    // Only the left half differs from the default row. The right half must still give 14250, 620
    // and 0.12, which shows that the halves are read independently, and 13.5% that a rate may have
    // decimals.
    p.single[2] = "$19,900 $57,900 $1,240.25 13.5% $19,900 $14,250 $33,250 $620.00 12% $14,250";
    const json j = to_json(parse_p15t(p.bytes()));
    EXPECT_EQ(j["standard"]["single"][2], json({19900, 1240.25, 0.135}));
    EXPECT_EQ(j["step2"]["single"][2], json({14250, 620, 0.12}));
}

TEST(Pub15T, RowsAfterALastRowBelongToTheStatusUntilTheNextHeading) {
    Publication p;
    // A ten-figure row after the eight-figure one: the last-row layout doesn't close the schedule,
    // so five rows become six in both halves.
    p.mfj.push_back(
        "$900,000 $950,000 $250,000.00 37% $900,000 $450,000 $475,000 $125,000.00 37% $450,000");
    // Two amounts and no percentage: such a line is passed over, whereas a row lacking one figure
    // is refused by name in `NamesWhatIsWrong`.
    p.single.insert(p.single.begin() + 1, "$1,000 $2,000");
    const json j = to_json(parse_p15t(p.bytes()));
    EXPECT_EQ(j["standard"]["married_jointly"].size(), 6u);
    EXPECT_EQ(j["step2"]["married_jointly"][5], json({450000, 125000, 0.37}));
    EXPECT_EQ(j["standard"]["single"].size(), 5u); // the line of two amounts is skipped
}

TEST(Pub15T, AnEarlyReleaseDraftIsReadAndMarked) {
    Publication p;
    // The mark sets the flag and nothing else: the year and the amounts are read as in a final
    // publication.
    p.draft = true;
    const P15T r = parse_p15t(p.bytes());
    EXPECT_TRUE(r.draft);
    EXPECT_EQ(r.year, 2027);
    EXPECT_EQ(r.adjustment_married_jointly, 13300);
}

TEST(Pub15T, NamesWhatIsWrong) {
    struct Case {
        const char* name;
        std::function<void(Publication&)> change;
        std::string sentence;
    };
    // Each entry makes one fault in a good publication and gives the whole sentence expected,
    // including the row as printed, so a change of wording in the parser must be made here too.
    const std::vector<Case> cases = {
        {"a figure missing from a row",
         [](Publication& p) {
             // Without its left rate the row has nine figures, neither the ten of an ordinary row
             // nor the eight of a last one.
             p.mfj[1] = "$19,300 $44,100 $0.00 $19,300 $16,100 $28,500 $0.00 10% $16,100";
         },
         "Publication 15-T: a table row could not be read: '$19,300 $44,100 $0.00 $19,300 "
         "$16,100 $28,500 $0.00 10% $16,100'"},
        {"the worksheet page after the table page",
         [](Publication& p) { p.worksheet_after_table = true; },
         "Publication 15-T: the Worksheet 1A Step 2 adjustment amounts were not found."},
        {"a cover of another year", [](Publication& p) { p.cover_year = "2026"; },
         "Publication 15-T: cover says 2026 but the tables say 2027."},
        {"a schedule of three rows",
         [](Publication& p) { p.hoh.erase(p.hoh.begin() + 1, p.hoh.begin() + 3); },
         "Publication 15-T: the standard schedule for head_of_household has 3 rows."},
        {"a first row taxed",
         [](Publication& p) { p.single[0] = "$0 $7,500 $0.00 10% $0 $0 $8,050 $0.00 0% $0"; },
         "Publication 15-T: the standard schedule for single does not start at $0."},
        {"a Step 2 first row taxed",
         [](Publication& p) { p.mfj[0] = "$0 $19,300 $0.00 0% $0 $0 $16,100 $0.00 10% $0"; },
         "Publication 15-T: the Step 2 schedule for married_jointly does not start at $0."},
        {"a percentage where the tax stands",
         [](Publication& p) {
             // Still ten figures, so the count alone passes; the row is refused because a
             // percentage stands third, where the tax belongs.
             p.mfj[2] = "$44,100 $120,100 12% 12% $44,100 $28,500 $66,500 $1,240.00 12% $28,500";
         },
         "Publication 15-T: an unexpected row layout: '$44,100 $120,100 12% 12% $44,100 $28,500 "
         "$66,500 $1,240.00 12% $28,500'"},
        {"a last row without its rate",
         [](Publication& p) {
             // Eight figures, as a last row should have, but "$37" is an amount in the rate's
             // place.
             p.hoh[4] = "$640,000 $189,225.50 $37 $640,000 $320,000 $94,612.75 37% $320,000";
         },
         "Publication 15-T: an unexpected last-row layout: '$640,000 $189,225.50 $37 $640,000 "
         "$320,000 $94,612.75 37% $320,000'"},
        {"a note naming a status after its schedule",
         [](Publication& p) {
             // The status name within the line is taken as a new heading and starts the schedule
             // again. The five rows already gathered are dropped and none follow, hence 0 rows.
             p.hoh.push_back("See Head of Household in the instructions");
             p.note.clear();
         },
         "Publication 15-T: the standard schedule for head_of_household has 0 rows."},
        {"no STANDARD schedules title",
         [](Publication& p) { p.standard_title = "Withholding Rate Schedules"; },
         "Publication 15-T: the annual percentage-method table page was not found."},
    };
    for (const auto& c : cases) {
        // A fresh publication for each case, so that faults don't add up.
        Publication p;
        c.change(p);
        EXPECT_EQ(refusal(p.bytes()), c.sentence) << c.name;
    }
    // Data that isn't a PDF is refused before any table is looked for, with a sentence that
    // doesn't name the publication.
    EXPECT_EQ(refusal("<!DOCTYPE html><html>Not found</html>"),
              "The file is not a PDF (the site may have returned an error page).");
}

} // namespace
} // namespace tw::official_sources
