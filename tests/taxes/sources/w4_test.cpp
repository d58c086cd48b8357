// The Form W-4 parser on forms drawn here: the year printed most often, the Step 3 amounts,
// a form whose amounts are placeholders, the year on the line after "W-4", and what lies past
// the fourth page.
#include "taxes/sources/w4.hpp"

#include <gtest/gtest.h>

#include "publication_fixtures.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw::official_sources {
namespace {

namespace pub = testing::publications;

// A 2027 form with good amounts as it stands. A test changes the one field it is about and then
// calls bytes(), which draws the PDF anew from the current fields.
struct Form {
    std::vector<pub::Line> first = {pub::text("Form W-4 (2027) Employee's Withholding Certificate"),
                                    pub::text("Department of the Treasury")};
    std::string child = "$2,200", other = "$500";
    bool step3_on_page5 = false, draft = false;

    std::string bytes() const {
        // A copy, because the draft mark and Step 3 are added to it while first has to stay as it
        // was for the next call.
        pub::Page p0 = first;
        if (draft)
            p0.push_back(pub::text("DRAFT \x97 NOT FOR FILING"));
        pub::Page step3{
            pub::text("Step 3: Claim Dependent and Other Credits"),
            pub::text("Multiply the number of qualifying children under age 17 by " + child),
            pub::text("Multiply the number of other dependents by " + other)};
        pub::Page p1{pub::text("Form W-4 (2027) Page 2")};
        // One line with another year, set against the two that say 2027, so taking the last year
        // seen would give the wrong answer.
        pub::Page p2{pub::text("Form W-4 2026 worksheet kept from last year")};
        pub::Page p3{pub::text("Instructions")};
        // Wrong amounts on the fifth page. A parser that read that far and let later lines count
        // would report 9999 and 999.
        pub::Page p4{pub::text("Multiply the number of qualifying children under age 17 by $9,999"),
                     pub::text("Multiply the number of other dependents by $999")};
        // Here the real Step 3 takes the place of that fifth page, so the first four pages hold no
        // amounts at all.
        if (step3_on_page5)
            return pub::pdf({p0, p1, p2, p3, step3});
        p0.insert(p0.end(), step3.begin(), step3.end());
        return pub::pdf({p0, p1, p2, p3, p4});
    }
};

// Gives the sentence of the SourceError that parse_w4 throws; an error of another type passes
// through and fails the test.
std::string refusal(const std::string& data) {
    try {
        parse_w4(data);
    } catch (const SourceError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(FormW4, ReadsTheYearAndTheStep3Amounts) {
    const W4 r = parse_w4(Form{}.bytes());
    EXPECT_EQ(r.year, 2027); // (2027) twice, 2026 once
    EXPECT_FALSE(r.draft);
    EXPECT_EQ(r.child_under_17, 2200);
    EXPECT_EQ(r.other_dependent, 500);
    EXPECT_EQ(to_json(r).dump(),
              R"({"year":2027,"draft":false,"child_under_17":2200,"other_dependent":500})");
}

TEST(FormW4, AChangedAmountIsReadAsPrinted) {
    Form f;
    f.child = "$2,250";
    EXPECT_EQ(parse_w4(f.bytes()).child_under_17, 2250);
}

TEST(FormW4, PlaceholdersAreNoAmountsAndNoFailure) {
    Form f;
    // The line is there but its amount is a placeholder, which gives no value for that field
    // alone: the form is still read, and so is the other amount. In the JSON the key stays, with
    // null.
    f.child = "$X,XXX";
    f.draft = true;
    const W4 r = parse_w4(f.bytes());
    EXPECT_TRUE(r.draft);
    EXPECT_EQ(r.child_under_17, std::nullopt);
    EXPECT_EQ(r.other_dependent, 500);
    EXPECT_TRUE(to_json(r)["child_under_17"].is_null());
}

TEST(FormW4, TheLineAfterW4CountsOnlyWhenFormNamesNoYear) {
    // With the Form line there is one mention of 2025 against three pairs of "W-4" and "2026" on
    // the next line. 2025 still wins, so the pairs are a fallback and are not counted together
    // with it.
    const auto page = [](bool with_form) {
        pub::Page p;
        if (with_form)
            p.push_back(pub::text("Form W-4 2025"));
        for (int i = 0; i < 3; ++i) {
            p.push_back(pub::text("Certificate W-4"));
            p.push_back(pub::text("2026 copy"));
        }
        p.push_back(pub::text("Multiply the number of qualifying children under age 17 by $2,200"));
        p.push_back(pub::text("Multiply the number of other dependents by $500"));
        return pub::pdf({p});
    };
    EXPECT_EQ(parse_w4(page(true)).year, 2025);
    EXPECT_EQ(parse_w4(page(false)).year, 2026);
}

TEST(FormW4, NamesWhatIsMissing) {
    Form step3_late;
    step3_late.step3_on_page5 = true;
    // The amounts are drawn correctly but on the fifth page, beyond what is read, so they count as
    // missing.
    EXPECT_EQ(refusal(step3_late.bytes()), "Form W-4: the Step 3 amounts were not found.");
    Form no_child;
    // The line now ends after "by", with neither an amount nor a placeholder. Unlike "$X,XXX",
    // that is a failure.
    no_child.child = "";
    EXPECT_EQ(refusal(no_child.bytes()), "Form W-4: the Step 3 amounts were not found.");
    Form commas;
    commas.child = "$,,,";
    EXPECT_EQ(refusal(commas.bytes()), "Form W-4: the Step 3 amounts were not found.");
    Form huge;
    // A number too large to be an amount ends in the same sentence as a missing one, just like
    // commas alone; no range error gets out.
    huge.child = "$99,999,999,999,999";
    EXPECT_EQ(refusal(huge.bytes()), "Form W-4: the Step 3 amounts were not found.");
    // This page has neither a year nor amounts, and the sentence names the year, so that is what
    // is reported first.
    EXPECT_EQ(refusal(pub::pdf({{pub::text("Withholding certificate")}})),
              "Form W-4: the form year was not found.");
    EXPECT_EQ(refusal("<html>error</html>"),
              "The file is not a PDF (the site may have returned an error page).");
}

// The form has fewer pages than the four that may be read, which is no error. Its year comes from
// the line after "W-4", as no line here has "Form W-4" with a year.
TEST(FormW4, ReadsAOnePageForm) {
    const std::string one =
        pub::pdf({{pub::text("W-4"), pub::text("2027"),
                   pub::text("Multiply the number of qualifying children under age 17 by $2,200"),
                   pub::text("Multiply the number of other dependents by $500")}});
    const W4 r = parse_w4(one);
    EXPECT_EQ(r.year, 2027);
    EXPECT_EQ(r.child_under_17, 2200);
}

} // namespace
} // namespace tw::official_sources
