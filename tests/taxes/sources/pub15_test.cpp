// The Publication 15 parser on a publication drawn here: the wage bases and rates of its year,
// the Additional Medicare Tax statements, words broken at line ends, reading that stops once
// every statement was seen, and the figures it must leave out rather than guess.
#include "taxes/sources/pub15.hpp"

#include <gtest/gtest.h>

#include "publication_fixtures.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw::official_sources {
namespace {

namespace pub = testing::publications;

// The defaults make a publication that parses completely. A test changes the members it is about
// and calls `bytes()`, so a different result comes from that change alone.
struct Publication {
    std::string use = "For use in 2027";
    // Both sentences are printed in the same words; only the year in the brackets tells them
    // apart. The cover's 2027 must select $190,800 and pass over the $184,500 of 2026.
    std::vector<std::string> bases = {
        "Social security tax wage base limit ($190,800 for 2027).",
        "In 2026 the social security tax wage base limit ($184,500 for 2026)."};
    std::string futa = "FUTA tax wage base limit ($7,000 for 2027).";
    // The line stops in the middle of a word and `bytes()` prints "care Tax from wages" on the
    // next line. The 0.9% can be tied to the tax only after the two lines are joined.
    std::string addl_first = "Withhold a 0.9% Additional Medi-";
    // The stray blank in "T ax" is deliberate. The sentence must still count as seen; otherwise
    // the default publication would be read on to its last page and the 1.9% there would clash
    // with the 0.9%.
    std::string threshold =
        "You must begin Additional Medicare T ax withholding if paid in excess of the "
        "$200,000 withholding threshold";
    // When true, the threshold sentence moves from the third page to the fifth, next to the 1.9%,
    // and so keeps the parser reading up to that page.
    bool threshold_late = false;

    std::string bytes() const {
        pub::Page p0{pub::text("Publication 15 (Circular E), Employer's Tax Guide"),
                     pub::text(use)};
        pub::Page p1;
        for (const auto& b : bases)
            p1.push_back(pub::text(b));
        p1.push_back(pub::text(futa));
        p1.push_back(
            pub::text("The social security tax on taxable wages is 6.2% each for the employee"));
        p1.push_back(
            pub::text("The Medicare tax rate is 1.45% each for the employee and employer."));
        pub::Page p2{
            pub::text(addl_first),
            pub::text("care Tax from wages you pay to an employee in excess of $200,000 in a"),
            pub::text("calendar year.")};
        pub::Page p3{pub::text("Depositing taxes")};
        // A second rate in similar words, placed where reading should already have stopped. If
        // this page is read, 0.9% and 1.9% conflict and no rate is given.
        pub::Page p4{pub::text(
            "Additional Medicare Tax reported on Form 941, Form 943, or Form 944 by 1.9%")};
        (threshold_late ? p4 : p2).push_back(pub::text(threshold));
        return pub::pdf({p0, p1, p2, p3, p4});
    }
};

// Gives the sentence of the SourceError, or "(no error)" when parsing succeeds, so one string
// comparison checks both that it failed and why. An exception of another type isn't caught here
// and fails the test.
std::string refusal(const std::string& data) {
    try {
        parse_p15(data);
    } catch (const SourceError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Pub15, ReadsTheFiguresOfTheYear) {
    const P15 r = parse_p15(Publication{}.bytes());
    // Comparing the dumped text also fixes the order of the keys and the form of the numbers, 6.2%
    // becoming 0.062. It shows too that no note key appears when every figure was read.
    EXPECT_EQ(to_json(r).dump(),
              R"({"year":2027,"draft":false,"ss_wage_base":190800,"futa_wage_base":7000,)"
              R"("ss_rate":0.062,"medicare_rate":0.0145,"addl_medicare_rate":0.009,)"
              R"("addl_medicare_threshold":200000})");
}

TEST(Pub15, StopsReadingOnceEveryStatementWasSeen) {
    // With the threshold sentence moved to the last page, every page is read, and the other
    // rate printed there with it; in the publication as printed that page is never read.
    Publication late;
    late.threshold_late = true;
    const P15 r = parse_p15(late.bytes());
    EXPECT_EQ(r.addl_medicare_rate, std::nullopt);
    EXPECT_EQ(r.addl_medicare_note,
              "Publication 15 gives more than one Additional Medicare Tax figure (rates 0.90%, "
              "1.90%, thresholds $200,000).");
    // The conflict costs only the Additional Medicare Tax figure; the wage base read earlier is
    // kept.
    EXPECT_EQ(r.ss_wage_base, 190800);
}

TEST(Pub15, LeavesOutWhatItCannotTellForSure) {
    Publication no_futa;
    // The amount is unchanged but its year isn't the cover's, so it is left out. Unlike a missing
    // social security wage base, this doesn't refuse the whole publication.
    no_futa.futa = "FUTA tax wage base limit ($7,000 for 2026).";
    EXPECT_EQ(parse_p15(no_futa.bytes()).futa_wage_base, std::nullopt);

    Publication two_thresholds;
    // The page still says "in excess of $200,000" in its first sentence, so this one adds a
    // second, different threshold. Neither is chosen, and the note lists both.
    two_thresholds.threshold =
        "You must begin Additional Medicare Tax withholding if paid in excess "
        "of the $250,000 withholding threshold";
    const P15 t = parse_p15(two_thresholds.bytes());
    EXPECT_EQ(t.addl_medicare_threshold, std::nullopt);
    EXPECT_EQ(t.addl_medicare_note,
              "Publication 15 gives more than one Additional Medicare Tax figure (rates 0.90%, "
              "thresholds $200,000, $250,000).");

    Publication no_main;
    // Joined, the text reads "0.9% surtax, Medicare Tax from wages": the rate is there but not
    // before the words "Additional Medicare Tax". The threshold sentence alone isn't enough, and
    // the note says so.
    no_main.addl_first = "Withhold a 0.9% surtax, Medi-";
    const P15 m = parse_p15(no_main.bytes());
    EXPECT_EQ(m.addl_medicare_note,
              "Publication 15 doesn't state the Additional Medicare Tax in the usual words.");
    // A figure left out stays in the JSON as null, with its note beside it, so a reader of the
    // JSON finds the key either way.
    EXPECT_TRUE(to_json(m)["addl_medicare_rate"].is_null());
    EXPECT_EQ(to_json(m)["addl_medicare_note"], m.addl_medicare_note.value());
}

TEST(Pub15, NamesAWageBaseItCannotRead) {
    Publication no_year;
    // Both wage base sentences are still printed, but without a cover year there is nothing to
    // choose between them by, and the refusal therefore names no year.
    no_year.use = "Employer's guide";
    EXPECT_EQ(refusal(no_year.bytes()),
              "Publication 15: the social security wage base was not found.");
    Publication two;
    // Two different amounts for 2027, $190,800 and $191,000, refuse the publication; the same
    // amount printed twice, as in `same_twice` below, counts as one.
    two.bases.push_back("Social security tax wage base limit ($191,000 for 2027).");
    EXPECT_EQ(refusal(two.bytes()),
              "Publication 15: the social security wage base for 2027 was not found.");
    Publication same_twice;
    same_twice.bases.push_back("Social security tax wage base limit ($190,800 for 2027).");
    EXPECT_EQ(parse_p15(same_twice.bytes()).ss_wage_base, 190800);
    Publication only_last_year;
    only_last_year.bases = {"Social security tax wage base limit ($184,500 for 2026)."};
    EXPECT_EQ(refusal(only_last_year.bytes()),
              "Publication 15: the social security wage base for 2027 was not found.");
    Publication commas;
    // Commas alone are taken as an amount for 2027 but can't become a number, so the refusal is
    // the general one and not "was not found".
    commas.bases = {"Social security tax wage base limit ($,,, for 2027)."};
    EXPECT_EQ(refusal(commas.bytes()), "Publication 15: the document could not be read.");
}

TEST(Pub15, ReadsALongPublicationToItsLastPage) {
    // 80 pages of 50 printed lines, the statements only on the last ones: every page is read
    // and the whole text is joined again after each, within the patterns' limits.
    std::vector<pub::Page> pages{{pub::text("Publication 15"), pub::text("For use in 2027")}};
    // These 4,000 lines repeat "6.2% of wages" without the words of the rate statement, so they
    // mustn't supply `ss_rate`. As several statements never appear, reading can't stop early.
    for (int p = 0; p < 80; ++p) {
        pub::Page page;
        for (int l = 0; l < 50; ++l)
            page.push_back(pub::text("Employers must with- hold and deposit 6.2% of wages on time; "
                                     "see section 11 for the rules of semiweekly depositors."));
        pages.push_back(page);
    }
    pages.push_back({pub::text("Social security tax wage base limit ($190,800 for 2027)."),
                     pub::text("The social security tax on taxable wages is 6.2% each")});
    const P15 r = parse_p15(pub::pdf(pages));
    EXPECT_EQ(r.ss_wage_base, 190800);
    EXPECT_EQ(r.ss_rate, 0.062);
    EXPECT_EQ(r.futa_wage_base, std::nullopt);
}

TEST(Pub15, TheYearCountsOnlyOnTheFirstThreePages) {
    // The year stands on the fourth page, after a wage base for 2027 on the third. That sentence's
    // own year doesn't replace the cover's, so the base is refused.
    pub::Page late{pub::text("For use in 2027")};
    EXPECT_EQ(
        refusal(pub::pdf({{pub::text("Publication 15")},
                          {pub::text("Contents")},
                          {pub::text("Social security tax wage base limit ($190,800 for 2027).")},
                          late})),
        "Publication 15: the social security wage base was not found.");
}

TEST(Pub15, JoinsWordsBrokenAtALineEnd) {
    // The pieces are joined before hyphens are repaired: "W-" and "4 form" are separate strings,
    // yet give "W4". A digit after the break counts as part of the word.
    EXPECT_EQ(p15_normalised({"Additional Medi-\ncare Tax", "W-", "4 form"}),
              "Additional Medicare Tax W4 form");
    // A soft hyphen at a line end disappears with the break, but inside a line it becomes an
    // ordinary hyphen, so "x" and "y" give "x-y".
    EXPECT_EQ(p15_normalised({"co\u00AD\nworker and x\u00ADy"}), "coworker and x-y");
    EXPECT_EQ(p15_normalised({"wage\u00A0base   limit\t("}), "wage base limit (");
}

} // namespace
} // namespace tw::official_sources
