// The manual's marks: version and build date, the settings tables and the field index made from
// the field help, references to sections; and the Startup Guide's references to pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/guide/expand.hpp"
#include "output/guide/reader.hpp"

using namespace tw;

namespace {

// The version and build date are fixed here, so the expected texts can spell them out; a test
// gives just the field help and section titles it needs.
guide::Marks marks_with(std::vector<guide::FieldHelp> fields,
                        std::vector<guide::SectionTitle> sections = {}) {
    return {"1.10.3", "2026-11-10", std::move(fields), std::move(sections)};
}

// The first table row shows the order: versions are filled before the settings tables are put in,
// and references after. So {{ref:which-checks}} inside the help text becomes a link, while
// {{VERSION}} beside it stays as written.
TEST(GuideExpand, MarksAreFilledInTheirOrder) {
    const auto marks =
        marks_with({{"Pay rate", "Dollars an hour {{ref:which-checks}} {{VERSION}}", "rates"},
                    {"Memo", "Printed on the check.", "plain"}},
                   {{"rates", "Rates"}});
    struct Case {
        const char* src;
        const char* out;
    };
    // A ## heading takes the next whole number and a ### below it the next part, so Checks is 1
    // and Which checks to buy is 1.1. A section without fields gives no text at all, not an empty
    // table. Marks with an extra blank, small letters or a dot in the name aren't recognized and
    // stay as they are.
    const std::vector<Case> cases = {
        {"no marks at all", "no marks at all"},
        {"{{VERSION}} and {{VERSION}} built {{BUILD_DATE}}", "1.10.3 and 1.10.3 built 2026-11-10"},
        {"{{version}} {{ VERSION }}", "{{version}} {{ VERSION }}"},
        // a settings table; a reference inside its help text is filled, a version mark isn't
        {"## Checks\n### Which checks to buy {#which-checks}\n<!-- FIELDS:rates -->",
         "## Checks\n### Which checks to buy {#which-checks}\n**Settings in this section**\n\n"
         "| Setting | What it does, example and default |\n|---|---|\n"
         "| **Pay rate** | Dollars an hour see [section 1.1, *Which checks to buy*](#which-checks) "
         "{{VERSION}} |"},
        // between two words of a line
        {"before <!-- FIELDS:plain --> after",
         "before **Settings in this section**\n\n| Setting | What it does, example and default "
         "|\n|---|---|\n| **Memo** | Printed on the check. | after"},
        {"<!-- FIELDS:nothing-here -->", ""},
        {"<!--  FIELDS:rates -->|<!-- fields:rates -->|<!-- FIELDS:a.b -->",
         "<!--  FIELDS:rates -->|<!-- fields:rates -->|<!-- FIELDS:a.b -->"},
        // references by section and subsection
        {"## Paper checks (printed) {#checks}\n### Which checks to buy {#which-checks}\n"
         "{{ref:checks}}; {{ref:which-checks}}; {{ ref:checks}}",
         "## Paper checks (printed) {#checks}\n### Which checks to buy {#which-checks}\n"
         "see [section 1, *Paper checks (printed)*](#checks); see [section 1.1, *Which checks to "
         "buy*](#which-checks); {{ ref:checks}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::expand(c.src, marks), c.out) << c.src;
}

TEST(GuideExpand, AReferenceToAnUnnumberedHeadingStopsTheExpansion) {
    const auto marks = marks_with({});
    // Four ways to have no number: a # title, a #### heading, an anchor that no heading has, and a
    // ### that comes before the first ##.
    for (const char* src : {"# Title\n{{ref:title}}", "## A\n#### Deep\n{{ref:deep}}",
                            "## A\n{{ref:nowhere}}", "### Early\n## A\n{{ref:early}}"}) {
        // Caught by hand, not with EXPECT_THROW, because the message is checked too: it must quote
        // the anchor, so that whoever edits the manual can find the reference.
        try {
            (void)guide::expand(src, marks);
            // Reached only when expand returned normally.
            ADD_FAILURE() << src;
        } catch (const guide::UnknownSection& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + e.anchor() + "\""), std::string::npos);
        }
    }
}

TEST(GuideExpand, SettingsRowsKeepEachLabelAndTextOnce) {
    // A row is dropped only if section, label and text all repeat. The third entry goes for that
    // reason; the fourth has the same label but another text and stays.
    const auto marks = marks_with({{"Name", "The legal name.", "basics"},
                                   {"Rate", "Per hour.", "other"},
                                   {"Name", "The legal name.", "basics"},
                                   {"Name", "Another meaning.", "basics"},
                                   {"Bar", "a|b", "basics"}});
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Name", "The legal name."}, {"Name", "Another meaning."}, {"Bar", "a|b"}};
    // Rows keep the order of the field help and are not sorted, so Bar comes last.
    EXPECT_EQ(guide::field_rows(marks, "basics"), rows);
    // Section names are compared with their case.
    EXPECT_TRUE(guide::field_rows(marks, "Basics").empty());
    // A bar stays inside its cell when the table is read back.
    const auto blocks = guide::parse(guide::expand("<!-- FIELDS:basics -->", marks));
    // These are ASSERTs because the lines after them index into the blocks and rows. The first
    // block is the bold line above the table.
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(blocks[1].kind, "table");
    // The heading row and three fields; the line of dashes isn't a row.
    ASSERT_EQ(blocks[1].rows.size(), 4u);
    // Reading the table back takes away the backslash that cell put before the bar, but leaves the
    // bold marks.
    EXPECT_EQ(blocks[1].rows[3], (std::vector<std::string>{"**Bar**", "a|b"}));
    EXPECT_EQ(guide::cell("a|b||c"), "a\\|b\\|\\|c");
}

TEST(GuideExpand, TheFieldIndexSortsLabelsWithoutCaseAndLinksEverySection) {
    // "pay rate" and "Pay Rate" are equal when case is ignored, yet each keeps its own row, in the
    // order given. The label starting with the bytes C3 89 comes after Zone, since C3 is above the
    // ASCII letters.
    const auto marks = marks_with({{"pay rate", "x", "rates"},
                                   {"Name", "x", "zeta"},
                                   {"Pay Rate", "x", "rates"},
                                   {"Name", "y", "alpha"},
                                   {"Name", "z", "middle"},
                                   {"A|B", "x", "unlisted"},
                                   {"\xc3\x89tat", "x", "rates"},
                                   {"Zone", "x", "rates"}},
                                  {{"rates", "Pay rates"},
                                   {"zeta", "Zeta"},
                                   {"alpha", "First"},
                                   {"alpha", "Alpha"},
                                   {"middle", "Middle"}});
    // Name was given under zeta, alpha and middle, and its links come out in ascending order. A
    // section with no title, such as unlisted, is shown by its own name.
    EXPECT_EQ(guide::expand("<!-- FIELDS:INDEX -->", marks),
              "| Field | Explained in |\n|---|---|\n"
              "| A\\|B | [unlisted](#unlisted) |\n"
              "| Name | [Alpha](#alpha), [Middle](#middle), [Zeta](#zeta) |\n"
              "| pay rate | [Pay rates](#rates) |\n"
              "| Pay Rate | [Pay rates](#rates) |\n"
              "| Zone | [Pay rates](#rates) |\n"
              "| \xc3\x89tat | [Pay rates](#rates) |");
    // Without fields the index still has its heading, whereas the settings mark of a section
    // without fields leaves nothing.
    EXPECT_EQ(guide::expand("<!-- FIELDS:INDEX -->", marks_with({})),
              "| Field | Explained in |\n|---|---|");
    // alpha is listed twice, and the later title wins over "First".
    EXPECT_EQ(guide::section_title(marks, "alpha"), "Alpha");
    EXPECT_EQ(guide::section_title(marks, "none"), "none");
}

TEST(GuideExpandRefs, StartupReferencesNameSectionAndPage) {
    const guide::PageIndex index = {{"which-checks", {"21.1", "32"}}, {"pay", {"3", "7"}}};
    EXPECT_EQ(guide::expand_refs("Read {{see:which-checks}} first.", index),
              "Read see *User's Manual* section 21.1, page 32 first.");
    // With the third argument true the reference becomes a link into the Help page's guide, and
    // the manual's name is left out.
    EXPECT_EQ(guide::expand_refs("Read {{see:which-checks}} first.", index, true),
              "Read [see section 21.1, page 32](/help/guide#which-checks) first.");
    EXPECT_EQ(guide::expand_refs("{{see:pay}}{{see:pay}}", index, true),
              "[see section 3, page 7](/help/guide#pay)[see section 3, page 7](/help/guide#pay)");
    // A blank after the colon or inside the name, an empty name or single braces make it no
    // reference, so it stays in the text and nothing is thrown.
    for (const char* same : {"no marks", "{{see: pay}}", "{{see:pa y}}", "{{see:}}", "{see:pay}"})
        EXPECT_EQ(guide::expand_refs(same, index), same);
    // One unknown reference fails the whole text, even though the first one could be filled.
    EXPECT_THROW((void)guide::expand_refs("{{see:pay}} {{see:gone}}", index),
                 guide::UnknownSection);
    EXPECT_THROW((void)guide::expand_refs("{{see:pay}}", {}), guide::UnknownSection);
}

} // namespace
