// The SSA wage base page and Michigan's withholding figures (the calendar-year page, the Form
// 446 guide and its link on the forms page), on pages and guides written here.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "publication_fixtures.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/mi.hpp"
#include "taxes/sources/ssa.hpp"

namespace tw::official_sources {
namespace {

namespace pub = testing::publications;

// Catches SourceError and nothing else. A plain number error thrown while a figure is read would
// leave this function and fail the test, so the parsers have to turn it into a SourceError first.
template <class F> std::string refusal(F&& f) {
    try {
        f();
    } catch (const SourceError& e) {
        return e.what();
    }
    return "(no error)";
}

// An SSA page with its headline and a table row for each (year, amount).
std::string ssa_page(const std::string& headline,
                     const std::vector<std::pair<int, std::string>>& rows) {
    // The 200,000-character script comes before the headline and the table, so the parser has to
    // get past it to find any figure.
    std::string html = "<html><head><script>var big = '" + std::string(200000, 'x') +
                       "';</script></head><body><p>" + headline + "</p><table>";
    for (const auto& [y, a] : rows)
        html += fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", y, a);
    return html + "</table></body></html>";
}

TEST(SsaPage, ReadsTheHeadlineAndTheTableFrom1990) {
    // 1985 and 1989 lie before the first year that is kept, 1990, and must be missing from the
    // result.
    std::vector<std::pair<int, std::string>> rows = {
        {1985, "39,600"}, {1989, "48,000"}, {1990, "51,300"}, {2024, "168,600"}, {2025, "176,100"}};
    // The blank between the dollar sign and the amount is allowed in the headline.
    const auto r = parse_ssa_cbb(ssa_page("For earnings in 2026, this base is $ 184,500.", rows));
    // The headline's year comes first and the table's rows follow in page order; nothing is
    // sorted, and the JSON below keeps the same order with the years as text keys.
    EXPECT_EQ(r.bases, (std::vector<std::pair<int, int>>{
                           {2026, 184500}, {1990, 51300}, {2024, 168600}, {2025, 176100}}));
    EXPECT_EQ(to_json(r).dump(),
              R"({"bases":{"2026":184500,"1990":51300,"2024":168600,"2025":176100}})");
    // A year the page doesn't name has no base; the latest known one is not given in its place.
    EXPECT_EQ(r.base_for(2027), std::nullopt);

    rows.push_back({2025, "176,100"}); // the same year twice, same amount
    rows.push_back({2026, "900"});     // no comma: no row
    // Seven rows leave three years: 1985 and 1989 are too early, the second 2025 agrees with the
    // first and adds nothing, and "900" is no row. The empty headline adds no year either.
    EXPECT_EQ(parse_ssa_cbb(ssa_page("", rows)).bases.size(), 3u);
}

TEST(SsaPage, RefusesTwoBasesForAYearAndATooShortTable) {
    // The headline says 184,500 and the table 184,800 for the same year. Neither is preferred; the
    // whole page is refused, though 2025 and 2024 are in order.
    EXPECT_EQ(refusal([] {
                  parse_ssa_cbb(
                      ssa_page("For earnings in 2026, this base is $184,500.",
                               {{2026, "184,800"}, {2025, "176,100"}, {2024, "168,600"}}));
              }),
              "SSA page lists two different bases for 2026.");
    // Two years are too few to count as the table, while the three left in the test above were
    // enough. A page with no table at all gets the same sentence.
    EXPECT_EQ(refusal([] {
                  parse_ssa_cbb(ssa_page("", {{2025, "176,100"}, {2024, "168,600"}}));
              }),
              "SSA page: the wage base table was not found.");
    EXPECT_EQ(refusal([] { parse_ssa_cbb("<html>Service unavailable</html>"); }),
              "SSA page: the wage base table was not found.");
    // An amount no wage base comes near is a misreading, not a figure.
    EXPECT_EQ(refusal([] {
                  // With the headline there are three years, so the page is not too short and the
                  // amount alone causes the refusal. That is why the sentence differs from the one
                  // about a missing table.
                  parse_ssa_cbb(ssa_page("For earnings in 2027, this base is $99,999,999,999,999.",
                                         {{2025, "176,100"}, {2024, "168,600"}}));
              }),
              "SSA page: the document could not be read.");
}

// Each string becomes a paragraph of its own and goes in as raw HTML, so an &nbsp; in it reaches
// the parser still undecoded.
std::string calendar_page(const std::vector<std::string>& years) {
    std::string html = "<html><body>";
    for (const auto& y : years)
        html += "<p><strong>" + y + "</strong></p>\n";
    return html + "</body></html>";
}

TEST(MichiganCalendar, ReadsEveryYearWithNoBreakSpaces) {
    // Seven lines give five years: 2024 is there twice, and the 2027 line has no percent sign
    // after its rate, so it doesn't count. Blanks after the colons may be no-break spaces,
    // ordinary ones or missing.
    const auto r = parse_mi_calendar(calendar_page({
        "2023 Withholding Rate:&nbsp;4.05% Personal Exemption:&nbsp;$5,400",
        "2024 Withholding Rate:&nbsp;4.25% Personal Exemption:&nbsp;$5,600",
        "2025 Withholding Rate: 4.25% Personal Exemption: $5,800",
        "2026 Withholding Rate:4.25%Personal Exemption:$5,800",
        "2022 Withholding Rate: 4.25% Personal Exemption: $5,000",
        "2024 Withholding Rate: 4.25% Personal Exemption: $5,650",
        "2027 Withholding Rate: 4.25 Personal Exemption: $5,900",
    }));
    // Asserted, not just expected, because the lines below read fixed positions up to r[4].
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].first, 2023);
    EXPECT_DOUBLE_EQ(r[0].second.rate, 0.0405);
    EXPECT_EQ(r[1].first, 2024);
    // The second 2024 line replaces the exemption of 5,600 but not the place of the year: 2024
    // stays at position 1, where its first line put it.
    EXPECT_EQ(r[1].second.exemption, 5650); // the later line of a year counts
    EXPECT_EQ(to_json(r)["2025"].dump(), R"({"rate":0.0425,"exemption":5800})");
    EXPECT_EQ(r[3].first, 2026);
    // 2022 comes last because its line does; the years keep the order of the page.
    EXPECT_EQ(r[4].first, 2022);
    // A page that names a year but no rate is refused, so a caller is not handed an empty table.
    EXPECT_EQ(refusal([] { parse_mi_calendar(calendar_page({"2027 rates soon"})); }),
              "Michigan calendar-year page: no withholding rates were found.");
}

// Draws a three-page guide. The title line, the rate and the exemption go together either on the
// first page or on the third; the draft mark always goes on the first.
std::string guide(const std::string& year_line, bool on_third_page = false, bool draft = false) {
    pub::Page p0{pub::text("Michigan Department of Treasury 446 (Rev. 12-26)")};
    if (draft)
        p0.push_back(pub::text("DRAFT"));
    pub::Page p1{pub::text("Introduction")};
    pub::Page p2{pub::text("Tables")};
    // A reference, so the lines pushed through it land in p0 or p2 itself. The pages are copied
    // into the list for pub::pdf at the end, so every line has to be added before that.
    pub::Page& at = on_third_page ? p2 : p0;
    at.push_back(pub::text(year_line));
    at.push_back(pub::text("Withholding Rate: 4.25%"));
    at.push_back(pub::text("Personal Exemption Amount: $5,900"));
    return pub::pdf({p0, p1, p2});
}

// The year comes from the title line. The first page also prints "Rev. 12-26", which must not be
// taken for it: the guide titled 2027 gives 2027.
TEST(MichiganGuide, ReadsTheRateAndExemptionOfItsTitleYear) {
    const Mi446 g = parse_mi_446(guide("2027 Michigan Income Tax Withholding Guide"));
    EXPECT_EQ(g.year, 2027);
    EXPECT_DOUBLE_EQ(g.figures.rate, 0.0425);
    EXPECT_EQ(g.figures.exemption, 5900);
    EXPECT_FALSE(g.draft);
    // A draft is read like a final guide and merely flagged; turning it down is left to the
    // caller.
    EXPECT_TRUE(
        parse_mi_446(guide("2027 Michigan Income Tax Withholding Guide", false, true)).draft);
    EXPECT_EQ(parse_mi_446(guide("2026 Michigan Income Tax Withholding Guide")).year, 2026);
    // The same three lines on the third page are not read, so figures that far into the guide are
    // treated as missing.
    EXPECT_EQ(
        refusal([] { parse_mi_446(guide("2027 Michigan Income Tax Withholding Guide", true)); }),
        "Michigan Form 446: the rate and exemption line was not found.");
    EXPECT_EQ(refusal([] { parse_mi_446("<html></html>"); }),
              "The file is not a PDF (the site may have returned an error page).");
}

TEST(MichiganFigures, AChangedFigureIsReadAsPrintedAndAMissingOneIsNoFigure) {
    // The page with its 2026 figures changed reads the new ones.
    const auto changed = parse_mi_calendar(
        calendar_page({"2026 Withholding Rate: 4.05% Personal Exemption: $6,100"}));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_DOUBLE_EQ(changed[0].second.rate, 0.0405);
    EXPECT_EQ(changed[0].second.exemption, 6100);
    // An exemption of commas alone is no amount at all.
    EXPECT_EQ(refusal([] {
                  // The sentence is the one for a figure that can't be read, not the one for a
                  // page without rates: the commas are taken as the amount of the line and then
                  // give no number.
                  parse_mi_calendar(
                      calendar_page({"2026 Withholding Rate: 4.25% Personal Exemption: $,,,"}));
              }),
              "Michigan calendar-year page: the document could not be read.");
    // A year whose exemption is missing is no year of the table.
    const auto r = parse_mi_calendar(calendar_page(
        {"2025 Withholding Rate: 4.25% Personal Exemption:", "2026 Withholding Rate: 4.25% "
                                                             "Personal Exemption: $5,800"}));
    // The 2025 line breaks off after its label. It must not borrow the number that follows, the
    // 2026 at the start of the next line, as its exemption.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 2026);
    // The guide without its exemption line.
    pub::Page p0{pub::text("Michigan Department of Treasury 446 (Rev. 12-26)"),
                 pub::text("2027 Michigan Income Tax Withholding Guide"),
                 pub::text("Withholding Rate: 4.25%")};
    // The title and the rate are in place and just the exemption is missing, yet no partial result
    // is given.
    const std::string missing = pub::pdf({p0});
    EXPECT_EQ(refusal([&] { parse_mi_446(missing); }),
              "Michigan Form 446: the rate and exemption line was not found.");
}

TEST(MichiganGuide, FindsTheGuideLinkOnTheTreasurySiteOnly) {
    // The links below are mostly paths without a host, so this address supplies the host when they
    // are resolved and is the site they are measured against.
    const std::string base =
        "https://www.michigan.gov/taxes/biz-forms/withholding/2027-withholding-tax-forms";
    const auto page = [](const std::vector<std::string>& links) {
        std::string html;
        for (const auto& l : links)
            html += "<a href=\"" + l + "\">x</a>";
        return html;
    };
    // The first link is another form, the second and third both fit, and the earlier of the two is
    // taken. The upper-case .PDF and the query after it don't stand in the way and are kept in the
    // address.
    EXPECT_EQ(find_mi_446_url(page({"/taxes/-/media/TY2027/5080.pdf",
                                    "/taxes/-/media/Project/Websites/taxes/Forms/SUW/TY2027/"
                                    "446_Withholding-Guide_2027.PDF?rev=1",
                                    "/taxes/-/media/446_2027_second.pdf"}),
                              2027, base),
              "https://www.michigan.gov/taxes/-/media/Project/Websites/taxes/Forms/SUW/TY2027/"
              "446_Withholding-Guide_2027.PDF?rev=1");
    // The year is in the folder name but not in the file name, and that is not enough.
    EXPECT_EQ(find_mi_446_url(page({"/taxes/TY2027/446_Withholding-Guide.pdf"}), 2027, base),
              std::nullopt);
    // A guide on another site, or a local file, is not Treasury's.
    EXPECT_EQ(find_mi_446_url(
                  page({"https://elsewhere.example/446_2027.pdf", "file:///tmp/446_2027.pdf"}),
                  2027, base),
              std::nullopt);
}

} // namespace
} // namespace tw::official_sources
