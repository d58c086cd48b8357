// Comparing a downloaded blank with the built-in one: its fields, the printed words of each page,
// and the printed lines of Form 5081 next to which the program stamps its figures.
#include <gtest/gtest.h>

#include <filesystem>

#include "blank_fixture.hpp"
#include "core/errors.hpp"
#include "core/lexical_path.hpp"
#include "output/official/compare.hpp"
#include "output/official/forms.hpp"

namespace tw {
namespace {

namespace fu = form_updates;
namespace bl = testing::blanks;
using Strings = std::vector<std::string>;

// The IRS's nesting: every field sits under topmostSubform[0].Page1[0].
std::vector<bl::Node> irs_fields() {
    // The number after a dictionary is its parent's index in this list, and the one after that the
    // widget's page, both from 0: "leaf" hangs under node 9, "mid", on page index 1. Tests reach
    // nodes by position (2 is f1_1[0], 7 is c1_2[0], 8 is outer), so a node put in anywhere but at
    // the end shifts those indexes and the parents after it.
    return {
        {"<< /T (topmostSubform[0]) >>"},
        {"<< /T (Page1[0]) >>", 0},
        {"<< /Type /Annot /Subtype /Widget /T (f1_1[0]) /FT /Tx /MaxLen 9 /Ff 12582912 "
         "/Rect [100.125 700 200 720] >>",
         1, 0},
        // A radio group whose kids have no name of their own.
        {"<< /T (c1_1) /FT /Btn /Ff 49152 >>", 1},
        {"<< /Type /Annot /Subtype /Widget /Rect [50 600 60 610] "
         "/AP << /N << /1 << /Type /XObject >> /Off << /Type /XObject >> >> >> >>",
         3, 0},
        {"<< /Type /Annot /Subtype /Widget /Rect [70 600 80 610] "
         "/AP << /N << /2 << /Type /XObject >> /Off << /Type /XObject >> >> >> >>",
         3, 0},
        {"<< /Type /Annot /Subtype /Widget /Rect [90 600 100 610] "
         "/AP << /N << /3 << /Type /XObject >> /Off << /Type /XObject >> >> >> >>",
         3, 0},
        {"<< /Type /Annot /Subtype /Widget /T (c1_2[0]) /FT /Btn /Rect [0.285 36.005 10 10] "
         "/AP << /N << /Off << >> /1 << >> >> >> >>",
         1, 0},
        // The type and length of a grandparent are not inherited.
        {"<< /T (outer) /FT /Tx /MaxLen 5 /Ff 2 >>"},
        {"<< /T (mid) >>", 8},
        {"<< /Type /Annot /Subtype /Widget /T (leaf) /Rect [1 2 3 4] >>", 9, 1},
        // Widgets with no name anywhere.
        {"<< /Type /Annot /Subtype /Widget /Rect [5 5 15 15] >>", -1, 1},
        {"<< /Type /Annot /Subtype /Widget >>", -1, 1},
    };
}

std::vector<bl::Line> irs_lines() {
    return {{0, 72, 720, "Form 941 for 2026: Employer's QUARTERLY Federal Tax Return"},
            {0, 72, 700, "Line 1 Wages, tips and other compensation"},
            {1, 72, 720, "Sign here"}};
}

std::string form(const std::vector<bl::Node>& nodes, const std::vector<bl::Line>& lines,
                 int pages = 2) {
    // The pages come first because the fields and the link are hung on pages that must already
    // exist. The default of two pages suits irs_fields and irs_lines, which both use page index 1.
    bl::Editor e(bl::text_pdf(pages, lines));
    e.add_fields(nodes);
    // A link with a /T and a /Rect of its own, but not a widget. It must give no record, which the
    // exact key lists and counts below would show.
    e.add_annotation(0, "<< /Type /Annot /Subtype /Link /T (a link) /Rect [0 0 10 10] >>");
    return e.write();
}

// The candidate goes first and the base second. The messages depend on that order: a field only in
// `next` is new, one only in `base` is no longer there.
Strings differences(const std::string& kind, const std::string& next, const std::string& base) {
    return fu::compare(kind, fu::reader(next), fu::reader(base));
}

// The 13 nodes give 8 records, because the five that only group others are no widgets. Records
// come in page order, not sorted by key. A name already taken gets "#2", "#3" and so on, and that
// holds for the empty name too.
TEST(FormFields, OneRecordPerWidgetWithRepeatsNumbered) {
    fu::FieldMap f = fu::fields(fu::reader(form(irs_fields(), irs_lines())));
    Strings keys;
    for (const auto& [k, v] : f)
        keys.push_back(k);
    const std::string p = "topmostSubform[0].Page1[0].";
    EXPECT_EQ(keys, (Strings{p + "f1_1[0]", p + "c1_1", p + "c1_1#2", p + "c1_1#3", p + "c1_2[0]",
                             "outer.mid.leaf", "", "#2"}));
    // The checks below index up to f[7], so a shorter list has to stop the test here rather than
    // be read past its end.
    ASSERT_EQ(f.size(), 8u);

    const fu::Field& text = f[0].second;
    EXPECT_EQ(text.page, 0);
    EXPECT_EQ(text.type, "/Tx");
    // 100.125 is exact in binary, a true tie, so it goes to the even digit: 100.12.
    EXPECT_EQ(text.rect, (std::vector<double>{100.12, 700, 200, 720})); // half-even on binary
    EXPECT_EQ(text.max_len, 9);
    EXPECT_EQ(text.flags, 12582912);
    EXPECT_TRUE(text.states.empty());

    const fu::Field& kid = f[1].second; // type and flags from the group
    EXPECT_EQ(kid.type, "/Btn");
    EXPECT_EQ(kid.flags, 49152);
    // No /MaxLen on the widget or on its group reads as 0.
    EXPECT_EQ(kid.max_len, 0);
    EXPECT_EQ(kid.states, (Strings{"/1", "/Off"}));
    EXPECT_EQ(f[3].second.states, (Strings{"/3", "/Off"}));

    const fu::Field& box = f[4].second;
    // Neither of these is a true tie: 0.285 is stored slightly below and goes down to 0.28, 36.005
    // slightly above and goes up to 36.01.
    EXPECT_EQ(box.rect, (std::vector<double>{0.28, 36.01, 10, 10}));
    // The fixture writes /Off before /1 here, yet the states come out sorted.
    EXPECT_EQ(box.states, (Strings{"/1", "/Off"}));

    // The name is built from all three levels, but type, length and flags are looked for no higher
    // than the parent. "mid" has none of them, so outer's /Tx, 5 and 2 don't reach the leaf.
    const fu::Field& leaf = f[5].second;
    EXPECT_EQ(leaf.page, 1);
    EXPECT_EQ(leaf.type, "");
    EXPECT_EQ(leaf.max_len, 0);
    EXPECT_EQ(leaf.flags, 0);
    // A widget without a /Rect still gets a record, with four zeros for its rectangle.
    EXPECT_EQ(f[7].second.rect, (std::vector<double>{0, 0, 0, 0}));
}

TEST(FormFields, AnAppearanceStreamListsItsDictionarysEntries) {
    bl::Editor e(bl::text_pdf(1, {}));
    auto made =
        e.add_fields({{"<< /Type /Annot /Subtype /Widget /T (t) /FT /Tx /Rect [0 0 9 9] >>", -1, 0},
                      {"<< /Type /Annot /Subtype /Widget /T (n) /AP << /N 5 >> >>", -1, 0}});
    // A stream can't be written inside a dictionary's text, so it is made apart and then set as
    // the /AP of the first widget, whose handle is made[0].
    qpdf_oh ap = qpdf_oh_new_dictionary(e.q());
    qpdf_oh_replace_key(e.q(), ap, "/N",
                        e.stream("<< /BBox [0 0 9 9] /Resources << >> /Subtype /Form >>", "q Q"));
    qpdf_oh_replace_key(e.q(), made[0], "/AP", ap);
    fu::FieldMap f = fu::fields(fu::reader(e.write()));
    ASSERT_EQ(f.size(), 2u);
    const Strings& states = f[0].second.states;
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
    // /Length isn't in the dictionary given above; it comes with the written stream. Only these
    // four entries are asked for, so further ones would not fail the test.
    for (const char* key : {"/BBox", "/Length", "/Resources", "/Subtype"})
        EXPECT_NE(std::find(states.begin(), states.end(), key), states.end()) << key;
    EXPECT_TRUE(f[1].second.states.empty()); // a number has no entries to list
}

// Nodes 0 and 1 are each other's parent, so a walk up from w never reaches a top. The limit of 20
// dictionaries, w included, is what ends it.
TEST(FormFields, ALoopingParentChainIsNamedFromTwentyDictionaries) {
    std::string pdf = form({{"<< /T (a) >>", 1},
                            {"<< /T (b) >>", 0},
                            {"<< /Type /Annot /Subtype /Widget /T (w) /Rect [0 0 1 1] >>", 0, 0}},
                           irs_lines());
    // Named from w and its 19 nearest ancestors a, b, a, ... a, outermost first.
    std::string name = "w";
    // i = 1 gives "a.w", i = 2 "b.a.w", and the last, i = 19, is odd, so the outermost name is
    // "a".
    for (int i = 1; i < 20; ++i)
        name = std::string(i % 2 ? "a" : "b") + "." + name;
    fu::FieldMap f = fu::fields(fu::reader(pdf));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, name);
    EXPECT_EQ(std::count(name.begin(), name.end(), '.'), 19);
}

TEST(FormCompare, TheSameBlankHasNoDifferences) {
    std::string pdf = form(irs_fields(), irs_lines());
    for (const char* kind : {"941", "941sb", "940", "mi5080"})
        EXPECT_EQ(differences(kind, pdf, pdf), Strings{}) << kind;
}

TEST(FormCompare, ADifferentPageCountIsTheOneDifference) {
    auto fewer = irs_fields();
    // Nodes 8 to 12 go, which hold the three widgets of page index 1; a one-page PDF has no place
    // for them. Fields and words now differ as well, yet the page count is expected to be reported
    // alone.
    fewer.resize(8); // the widgets of page 2 go too
    EXPECT_EQ(differences("941", form(fewer, {{0, 72, 700, "Other words"}}, 1),
                          form(irs_fields(), irs_lines())),
              (Strings{"it has 1 pages instead of 2"}));
}

TEST(FormCompare, RectanglesWithinOnePointAreInTheSamePlace) {
    auto with_rect = [](const std::string& rect) {
        auto nodes = irs_fields();
        // The whole dictionary is replaced, so type, length and flags are repeated unchanged;
        // otherwise they would count as a change and hide what the rectangle does.
        nodes[2].dict = "<< /Type /Annot /Subtype /Widget /T (f1_1[0]) /FT /Tx /MaxLen 9 "
                        "/Ff 12582912 /Rect [" +
                        rect + "] >>";
        return form(nodes, irs_lines());
    };
    const std::string base = with_rect("100 700 200 720");
    const std::string moved = "fields moved or changed: topmostSubform[0].Page1[0].f1_1[0]";
    struct Case {
        const char* rect;
        Strings diffs;
    };
    // Each of the four numbers is compared by itself, and a difference of exactly 1 still passes.
    // Rounding to hundredths comes first: 720.996 becomes 721.00, 1.00 from 720. 101.01 and 718.99
    // are 1.01 away and fail. Corners are not put in order, so the swapped box counts as moved.
    const std::vector<Case> cases = {
        {"101 700 200 720", {}},
        {"99 699 201 721", {}},
        {"100.004 700 200 720.996", {}},
        {"101.01 700 200 720", {moved}},
        {"100 700 200 718.99", {moved}},
        {"200 720 100 700", {moved}}, // the same box with its corners the other way
    };
    for (const Case& c : cases)
        EXPECT_EQ(differences("941", with_rect(c.rect), base), c.diffs) << c.rect;
}

TEST(FormCompare, ATypeLengthFlagsOrStateChangeIsAFieldChanged) {
    const std::string base = form(irs_fields(), irs_lines());
    const std::string p = "topmostSubform[0].Page1[0].";
    struct Case {
        std::size_t node;
        const char* dict;
        const char* field;
    };
    // One thing changes per case, in order: the length, the flags, the type and the name of the
    // ticked state. The rest stays as in irs_fields, so each shows that its own entry is compared.
    const std::vector<Case> cases = {
        {2,
         "<< /Type /Annot /Subtype /Widget /T (f1_1[0]) /FT /Tx /MaxLen 10 /Ff 12582912 "
         "/Rect [100.125 700 200 720] >>",
         "f1_1[0]"},
        {2,
         "<< /Type /Annot /Subtype /Widget /T (f1_1[0]) /FT /Tx /MaxLen 9 /Ff 4096 "
         "/Rect [100.125 700 200 720] >>",
         "f1_1[0]"},
        {2,
         "<< /Type /Annot /Subtype /Widget /T (f1_1[0]) /FT /Ch /MaxLen 9 /Ff 12582912 "
         "/Rect [100.125 700 200 720] >>",
         "f1_1[0]"},
        {7,
         "<< /Type /Annot /Subtype /Widget /T (c1_2[0]) /FT /Btn /Rect [0.285 36.005 10 10] "
         "/AP << /N << /Off << >> /Yes << >> >> >> >>",
         "c1_2[0]"},
    };
    for (const Case& c : cases) {
        auto nodes = irs_fields();
        nodes[c.node].dict = c.dict;
        EXPECT_EQ(differences("941", form(nodes, irs_lines()), base),
                  (Strings{"fields moved or changed: " + p + c.field}))
            << c.dict;
    }
    // A grandparent's type is never seen, so changing it changes nothing.
    auto nodes = irs_fields();
    // The name "outer" has to stay, because it is part of the leaf's key; another name would show
    // up as one field added and one gone.
    nodes[8].dict = "<< /T (outer) /FT /Ch /MaxLen 7 /Ff 4 >>";
    EXPECT_EQ(differences("941", form(nodes, irs_lines()), base), Strings{});
}

TEST(FormCompare, AddedAndRemovedFieldsNameFiveAndCountTheRest) {
    const std::string base = form(irs_fields(), irs_lines());
    // The added widgets have no parent, so their keys are just the prefix and number, n1, n2 and
    // on, and they sit on the first page.
    auto plus = [](int n, const char* prefix) {
        auto nodes = irs_fields();
        for (int i = 1; i <= n; ++i)
            nodes.push_back({std::string("<< /Type /Annot /Subtype /Widget /T (") + prefix +
                                 std::to_string(i) + ") /FT /Tx /Rect [0 0 9 9] >>",
                             -1, 0});
        return form(nodes, irs_lines());
    };
    // Five names are the most written out: six fields give five and "and 1 more", while exactly
    // five give no tail.
    EXPECT_EQ(differences("941", plus(6, "n"), base),
              (Strings{"new or renamed fields: n1, n2, n3, n4, n5 and 1 more"}));
    EXPECT_EQ(differences("941", plus(5, "n"), base),
              (Strings{"new or renamed fields: n1, n2, n3, n4, n5"}));
    // With the arguments the other way round the extra fields are in the base, so they are
    // reported as gone: seven give five names and "and 2 more".
    EXPECT_EQ(differences("941", base, plus(7, "g")),
              (Strings{"fields no longer there: g1, g2, g3, g4, g5 and 2 more"}));

    // A renamed field is new under its new name and gone under its old one.
    auto renamed = irs_fields();
    // Only /T differs from node 2 of irs_fields. Fields are paired by key alone, so the same
    // place, type and length don't make it the same field.
    renamed[2].dict = "<< /Type /Annot /Subtype /Widget /T (f1_9[0]) /FT /Tx /MaxLen 9 "
                      "/Ff 12582912 /Rect [100.125 700 200 720] >>";
    EXPECT_EQ(differences("941", form(renamed, irs_lines()), base),
              (Strings{"new or renamed fields: topmostSubform[0].Page1[0].f1_9[0]",
                       "fields no longer there: topmostSubform[0].Page1[0].f1_1[0]"}));

    // One radio button more: its numbered key is the new one.
    auto more = irs_fields();
    // The new button goes right after the group's three kids and has the group, node 3, as its
    // parent. It is therefore the fourth c1_1, and the keys of the first three stay as they were.
    more.insert(more.begin() + 7, {"<< /Type /Annot /Subtype /Widget /Rect [110 600 120 610] "
                                   "/AP << /N << /4 << >> /Off << >> >> >> >>",
                                   3, 0});
    // Nodes from index 7 on have moved up by one, so parents pointing there must follow: mid's 8
    // becomes 9 and leaf's 9 becomes 10. Without this mid would hang under c1_2[0] and the leaf
    // would lose its name "mid". The new button's parent, 3, is untouched.
    for (auto& n : more)
        if (n.parent > 6)
            ++n.parent;
    EXPECT_EQ(differences("941", form(more, irs_lines()), base),
              (Strings{"new or renamed fields: topmostSubform[0].Page1[0].c1_1#4"}));
}

TEST(FormCompare, ChangedWordsAreQuotedNearTheFirstDifference) {
    const std::string base = form(irs_fields(), irs_lines());
    auto with_line = [](const std::string& words) {
        auto lines = irs_lines();
        lines[1].text = words;
        return form(irs_fields(), lines);
    };
    // Another year's printing reads the same.
    auto next_year = irs_lines();
    next_year[0].text = "Form 941 for 2027: Employer's QUARTERLY Federal Tax Return";
    EXPECT_EQ(differences("941", form(irs_fields(), next_year), base), Strings{});

    // The last three shared words are "tips and other"; the candidate's own follow from the first
    // that differs, here four, as the page ends there.
    EXPECT_EQ(
        differences("941", with_line("Line 1 Wages, tips and other pay for the quarter"), base),
        (Strings{"the printed wording on page 1 differs (near \u201ctips and other pay for "
                 "the quarter\u201d)"}));
    // Words added after the built-in page's: the last three shared and up to five added.
    EXPECT_EQ(differences("941",
                          with_line("Line 1 Wages, tips and other compensation paid in cash or "
                                    "by check this quarter"),
                          base),
              (Strings{"the printed wording on page 1 differs (near \u201cand other compensation "
                       "paid in cash or by\u201d)"}));
    // A page without words where the built-in one has some.
    auto blank_second = irs_lines();
    blank_second.pop_back();
    EXPECT_EQ(differences("941", form(irs_fields(), blank_second), base),
              (Strings{"the printed wording on page 2 differs (near \u201c\u201d)"}));
    // An excerpt longer than 80 characters is cut at 80, inside a word too.
    std::string w = "abcdefghijklmnopqrst";
    Strings got = differences("941", with_line("Line 1 " + w + " " + w + " " + w + " " + w), base);
    std::string excerpt = "return line 1 " + w + " " + w + " " + w + " " + w; // 97 characters
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "the printed wording on page 1 differs (near \u201c" + excerpt.substr(0, 80) +
                          "\u201d)");
}

// Page 2 of a Form 5081 drawn with the labels of lines 17 and 18 at the given points.
std::string form_5081(double x17, double y17,
                      const std::string& label17 = "17. Total number "
                                                   "of W-2 forms") {
    return bl::text_pdf(2, {{0, 40, 720, "2026 Sales, Use and Withholding Taxes Annual Return"},
                            {1, x17, y17, label17},
                            {1, 43, 530, "18. Total Michigan income tax withheld per W-2s"}});
}

TEST(FormCompare, TheForm5081LinesAreInPlaceWithinOneAndAHalfPoints) {
    const std::string base = form_5081(43, 542);
    EXPECT_EQ(differences("mi5081", base, base), Strings{});
    // The message quotes a phrase shorter than the printed label: "forms" is not part of it.
    const std::string moved17 = "the line \u201c17. Total number of W-2\u201d moved on page 2";
    struct Case {
        double x, y;
        const char* label;
        Strings diffs;
    };
    // The limit holds for each axis by itself: (41.5, 543.5) is 1.5 off both ways, about 2.1 in a
    // straight line, and still passes. 44.6 and 540.4 are 1.6 off and fail. A label whose phrase
    // can't be found is reported in the same words as one that moved.
    const std::vector<Case> cases = {
        {44.5, 541.0, "17. Total number of W-2 forms", {}},
        {41.5, 543.5, "17. Total number of W-2 forms", {}},
        {44.6, 542.0, "17. Total number of W-2 forms", {moved17}},
        {43.0, 540.4, "17. Total number of W-2 forms", {moved17}},
        {43.0, 542.0, "17. Number of W-2 forms", {moved17}},
    };
    for (const Case& c : cases) {
        std::string next = form_5081(c.x, c.y, c.label);
        Strings got = differences("mi5081", next, base);
        // A reworded label is also different wording; only the line phrases are looked at here.
        std::erase_if(got, [](const std::string& d) { return d.rfind("the line", 0) != 0; });
        EXPECT_EQ(got, c.diffs) << c.x << " " << c.y << " " << c.label;
    }
    // Both lines elsewhere: both named, on page 2; other kinds have no lines to check.
    std::string both =
        bl::text_pdf(2, {{0, 40, 720, "2026 Sales, Use and Withholding Taxes Annual Return"},
                         {1, 43, 600, "17. Total number of W-2 forms"},
                         {1, 43, 590, "18. Total Michigan income tax withheld per W-2s"}});
    // The words and their order are the base's, so no wording difference joins the two lines,
    // which come in the order 17, 18.
    EXPECT_EQ(differences("mi5081", both, base),
              (Strings{moved17, "the line \u201c18. Total Michigan income tax withheld\u201d "
                                "moved on page 2"}));
    EXPECT_EQ(differences("mi5080", both, base), Strings{});
    // A page that isn't there shows no text, and no error.
    EXPECT_TRUE(fu::fragments(fu::reader(base), 5).empty());
}

TEST(FormCompareFiles, YearRevisionAndDifferencesOfACandidate) {
    std::string base = form(irs_fields(), irs_lines());
    auto lines = irs_lines();
    lines.push_back({0, 400, 740, "(Rev. March 2026)"});
    fu::FileCheck got = fu::compare_files("941", form(irs_fields(), lines), base);
    EXPECT_EQ(got.year, 2026);
    EXPECT_EQ(got.revision, "March 2026");
    EXPECT_EQ(got.differences, Strings{}); // the revision mark is taken out of the words

    // Bytes that are no PDF at all, such as a web page, end in a LayoutError instead of a list of
    // differences; an unknown kind is a UserError.
    EXPECT_THROW(fu::compare_files("941", "<html>", base), fu::LayoutError);
    EXPECT_THROW(fu::compare_files("w2", base, ""), UserError);
    // With no base bytes the built-in blank is the base; where the program folder lacks it, the
    // tool hears so in a sentence.
    std::string builtin =
        lexical_path::join(official_forms::FORM_DIR(), official_forms::FORMS().at("940").file);
    // The outcome depends on whether the blank is in the program folder, so the test asks first.
    // The candidate is the 941 fixture, which is no Form 940, but differences are returned and not
    // thrown.
    if (std::filesystem::exists(builtin))
        EXPECT_NO_THROW(fu::compare_files("940", base, ""));
    else
        EXPECT_THROW(fu::compare_files("940", base, ""), UserError);
}

} // namespace
} // namespace tw
