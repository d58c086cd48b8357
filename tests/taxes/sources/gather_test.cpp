// Gathering one tax year's sources end to end: the real agency addresses answered by a loopback
// HTTPS server with publications written here, final, draft, of another year, missing and
// unreachable, and two years gathered through one fetcher.
#include "taxes/sources/gather.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agency_site.hpp"
#include "publication_fixtures.hpp"
#include "support/https_server.hpp"
#include "taxes/sources/sources.hpp"

namespace tw::official_sources {
namespace {

namespace pub = testing::publications;
using testing::HttpsServer;
using json = nlohmann::ordered_json;

// The hosts under which the loopback server files its documents. They must equal the hosts in the
// real addresses, or a request finds nothing and the source looks unpublished.
constexpr const char* IRS = "www.irs.gov";
constexpr const char* SSA = "www.ssa.gov";
constexpr const char* DOL = "oui.doleta.gov";
constexpr const char* MI = "www.michigan.gov";

// Writes a cover and one table page. The year is on both, and a draft differs only by the extra
// line on its cover, so that line is what marks it.
std::string p15t(int year, bool draft = false) {
    pub::Page cover{pub::text("Publication 15-T"), pub::text(fmt::format("For use in {}", year))};
    if (draft)
        cover.push_back(pub::text("Early Release Draft"));
    pub::Page table{
        pub::text("Enter $13,300 if the taxpayer is married filing jointly or $8,900 otherwise"),
        pub::text(fmt::format("{} Percentage Method Tables for Automated Payroll Systems", year)),
        {{40, "STANDARD Withholding Rate Schedules"}, {330, "Form W-4, Step 2, Checkbox"}}};
    // Each line carries the standard schedule in its left half and the checkbox schedule in its
    // right half, with the same figures for all three filing statuses.
    for (const char* h :
         {"Married Filing Jointly", "Single or Married Filing Separately", "Head of Household"}) {
        table.push_back({{40, h}, {330, h}});
        table.push_back(pub::row("$0 $19,300 $0.00 0% $0 $0 $16,100 $0.00 0% $0"));
        table.push_back(
            pub::row("$19,300 $44,100 $0.00 10% $19,300 $16,100 $28,500 $0.00 10% $16,100"));
        // The fixed amounts agree with the brackets below: 10% of 44,100 - 19,300 is 2,480, and
        // 12% of 120,100 - 44,100 added to that gives the 11,600 of the last row. A changed
        // threshold needs its amounts changed too.
        table.push_back(pub::row(
            "$44,100 $120,100 $2,480.00 12% $44,100 $28,500 $66,500 $1,240.00 12% $28,500"));
        // The top bracket has no upper limit, so each half has one figure fewer than in the rows
        // above.
        table.push_back(pub::row("$120,100 $11,600.00 22% $120,100 $66,500 $5,800.00 22% $66,500"));
    }
    return pub::pdf({cover, table});
}

// The child amount is free text so that a form with its figure still blank, "$X,XXX", can be
// written.
std::string w4(int year, const std::string& child = "$2,200") {
    return pub::pdf(
        {{pub::text(fmt::format("Form W-4 ({})", year)),
          pub::text("Multiply the number of qualifying children under age 17 by " + child),
          pub::text("Multiply the number of other dependents by $500")}});
}

std::string p15(int year) {
    return pub::pdf(
        {{pub::text(fmt::format("For use in {}", year)),
          pub::text(fmt::format("Social security tax wage base limit ($190,800 for {}).", year)),
          pub::text(fmt::format("FUTA tax wage base limit ($7,000 for {}).", year))}});
}

// The table stops at 2026, so a 2027 wage base can come only from the headline, while 2026 can be
// read from the table whatever the headline says.
std::string ssa_page(const std::string& headline) {
    return "<html><body><p>" + headline +
           "</p><table><tr><td>2024</td><td>168,600</td></tr><tr><td>2025</td><td>176,100</td></tr>"
           "<tr><td>2026</td><td>184,500</td></tr></table></body></html>";
}

using testing::agency_site::xlsx;

std::string actual_2026() {
    return xlsx({{{"C1", "CY 2024"}, {"D1", "CY 2025"}, {"E1", "CY 2026"}},
                 {{"B2", "California"}, {"C2", "0.9%"}, {"D2", "1.2%"}, {"E2", "1.5%"}},
                 {{"B3", "Michigan"}, {"E3", "0.3%"}}});
}

// An empty rate leaves Michigan's row out altogether. That is the case of a state not on the list,
// which is reported differently from one listed with a rate.
std::string potential(int year, const std::string& michigan) {
    std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
        {{"A1", fmt::format("Potential {} Federal Unemployment Tax Act Credit Reductions", year)}},
        {{"B2", "State"}, {"E2", "Potential Total"}},
        {{"B3", "California"}, {"E3", "1.8%"}}};
    if (!michigan.empty())
        rows.push_back({{"B4", "Michigan"}, {"E4", michigan}});
    return xlsx(rows);
}

// Only the first line changes in a draft; year, rate and exemption stay readable. A draft must
// therefore be refused for its mark, not for lacking figures.
std::string guide(int year, bool draft = false) {
    return pub::pdf(
        {{pub::text(draft ? "DRAFT" : "Form 446"),
          pub::text(fmt::format("{} Michigan Income Tax Withholding Guide", year)),
          pub::text("Withholding Rate: 4.25%"), pub::text("Personal Exemption Amount: $5,900")}});
}

std::string path_of(const std::string& url) {
    const auto at = url.find('/', std::string("https://").size());
    return url.substr(at);
}

class GatherTest : public ::testing::Test {
protected:
    // A server of its own for each test, so no test sees another's documents.
    HttpsServer& server() { return server_; }

    // Tests call this after publish_2027 to replace a document, relying on the later one being
    // served for the same host and path.
    void put(const std::string& host, const std::string& url, const std::string& bytes) {
        server().put(host, path_of(url), bytes);
    }
    // Counts requests whose host and path both match, adding 0 or 1 for each. This is how a test
    // shows that a document was fetched once and not again.
    int seen(const std::string& host, const std::string& url) {
        int n = 0;
        for (const auto& r : server().requests())
            n += r.host == host && r.path == path_of(url);
        return n;
    }

    // Every source of 2027 published in its final form.
    void publish_2027() {
        put(IRS, irs_urls("p15t", 2027).current, p15t(2027));
        put(IRS, irs_urls("fw4", 2027).current, w4(2027));
        put(IRS, irs_urls("p15", 2027).current, p15(2027));
        put(SSA, SSA_CBB(), ssa_page("For earnings in 2027, this base is $190,800."));
        // The first potential link has the right file name on a foreign host and comes before the
        // genuine one, so choosing by name alone would pick the wrong link.
        put(DOL, DOL_FUTA_PAGE(),
            "<a href=\"/unemploy/docs/reduced_credit_states_2025-2026.xlsx\">final</a>"
            "<a "
            "href=\"https://other.example/unemploy/docs/potential_credit_states_2027.xlsx\">x</a>"
            "<a href=\"/unemploy/docs/potential_credit_states_2027.xlsx\">potential</a>");
        put(DOL, DOL_DOCS() + "reduced_credit_states_2025-2026.xlsx", actual_2026());
        put(DOL, DOL_DOCS() + "potential_credit_states_2027.xlsx", potential(2027, ""));
        // Both years stand on one page, so the figures must be taken from the part for the year
        // asked. The 2027 figures follow a non-breaking space, which has to count as ordinary
        // space.
        put(MI, MI_CALENDAR(),
            "<p>2026 Withholding Rate: 4.25% Personal Exemption: $5,800</p>"
            "<p>2027 Withholding Rate:&nbsp;4.25% Personal Exemption:&nbsp;$5,900</p>");
        put(MI, MI_FORMS(2027),
            "<a href=\"/taxes/-/media/TY2027/446_Withholding-Guide_2027.pdf?rev=1\">446</a>");
        // The link above has a query, but the document is stored under the bare path. The server
        // is called directly because this is already a path and path_of expects a full address.
        server().put(MI, "/taxes/-/media/TY2027/446_Withholding-Guide_2027.pdf", guide(2027));
    }

private:
    HttpsServer server_;
};

TEST_F(GatherTest, FindsEveryFinalSource) {
    publish_2027();
    // The server's options send connections for the real host names to the loopback server, so
    // gather runs with its usual addresses.
    Fetcher f({}, server().options());
    const Sources s = gather(2027, f);
    std::vector<std::string> keys;
    for (const auto& [k, r] : s)
        keys.push_back(k);
    // The comparison covers the order of the sources as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"p15t", "w4", "p15", "ssa", "dol", "mi_calendar",
                                              "mi_446"}));
    for (const auto& [k, r] : s)
        EXPECT_EQ(r.status, "ok") << k << ": " << r.message;

    const auto& t = source(s, "p15t");
    EXPECT_EQ(t.url, irs_urls("p15t", 2027).current);
    // Index 2 is the third bracket, from the line "$44,100 $120,100 $2,480.00 12%": lower limit,
    // fixed amount and rate as a fraction.
    EXPECT_EQ(t.value->at("standard").at("single").at(2), json({44100, 2480, 0.12}));
    EXPECT_EQ(t.value->at("adjustment"), json({{"married_jointly", 13300}, {"other", 8900}}));
    EXPECT_EQ(source(s, "w4").value->at("child_under_17"), 2200);
    EXPECT_EQ(source(s, "p15").value->at("ss_wage_base"), 190800);
    EXPECT_EQ(*source(s, "ssa").value, 190800);
    // The final workbook ends with 2026, so 2027 falls to the potential list. Michigan's absence
    // there is an answer, status "ok" with a rate of 0.0, and the final flag stays false to show
    // it may still change.
    const auto& d = source(s, "dol");
    EXPECT_EQ(d.url, DOL_DOCS() + "potential_credit_states_2027.xlsx");
    EXPECT_EQ(d.message,
              "Michigan is not on the DOL list of states facing a 2027 credit reduction.");
    EXPECT_EQ(*d.value, 0.0);
    EXPECT_EQ(d.final, false);
    EXPECT_EQ(d.potential_states->dump(), R"({"California":0.018})");
    EXPECT_EQ(source(s, "mi_calendar").value->dump(), R"({"rate":0.0425,"exemption":5900})");
    EXPECT_EQ(source(s, "mi_446").url,
              "https://www.michigan.gov/taxes/-/media/TY2027/446_Withholding-Guide_2027.pdf?rev=1");
    EXPECT_EQ(source(s, "mi_446").value->dump(), R"({"rate":0.0425,"exemption":5900})");
    // A link to another site is never followed.
    for (const auto& r : server().requests())
        EXPECT_NE(r.host, "other.example");
    EXPECT_EQ(to_json(s)["dol"]["final"], false);
}

TEST_F(GatherTest, ReportsDraftsOtherYearsAndWhatIsNotOut) {
    publish_2027();
    // The current address still holds the 2026 edition, so the search has to go on to the draft
    // address instead of taking the first PDF that reads.
    put(IRS, irs_urls("p15t", 2027).current, p15t(2026));
    put(IRS, irs_urls("p15t", 2027).draft, p15t(2027, true));
    // This form is at the current address and has no draft mark; the unfilled amount alone makes
    // it count as a draft.
    put(IRS, irs_urls("fw4", 2027).current, w4(2027, "$X,XXX"));
    // One address answers 404 and the draft one holds the 2026 edition. The missing document
    // outweighs the wrong year, which makes the source "missing" and not "error".
    server().remove(IRS, path_of(irs_urls("p15", 2027).current));
    put(IRS, irs_urls("p15", 2027).draft, p15(2026));
    put(SSA, SSA_CBB(), ssa_page("For earnings in 2026, this base is $184,500."));
    put(DOL, DOL_DOCS() + "potential_credit_states_2027.xlsx", potential(2027, "0.3%"));
    put(MI, MI_CALENDAR(), "<p>2026 Withholding Rate: 4.25% Personal Exemption: $5,800</p>");
    // Without the forms page there is no link to follow, so the guide has to be found at its
    // guessed address.
    server().remove(MI, path_of(MI_FORMS(2027)));
    put(MI, MI_446_GUESS(2027), guide(2027));
    Fetcher f({}, server().options());
    const Sources s = gather(2027, f);

    const auto& t = source(s, "p15t");
    EXPECT_EQ(t.status, "draft");
    EXPECT_EQ(t.url, irs_urls("p15t", 2027).draft);
    EXPECT_EQ(t.message, "Only an early-release DRAFT of Publication 15-T for 2027 is out. Drafts "
                         "are never installed.");
    EXPECT_EQ(t.value->at("draft"), true);

    const auto& w = source(s, "w4");
    EXPECT_EQ(w.status, "draft");
    EXPECT_EQ(w.message,
              "Only a DRAFT Form W-4 for 2027 is out and its amounts are not filled in yet.");

    const auto& p = source(s, "p15");
    EXPECT_EQ(p.status, "missing");
    EXPECT_EQ(p.url, irs_urls("p15", 2027).current);
    EXPECT_EQ(p.message, "Publication 15 for 2027 is not published yet.");
    EXPECT_FALSE(p.value);

    EXPECT_EQ(source(s, "ssa").status, "missing");
    EXPECT_EQ(source(s, "ssa").message,
              "SSA has not announced the 2027 wage base yet (usually mid-October).");
    const auto& d = source(s, "dol");
    EXPECT_EQ(d.status, "ok");
    EXPECT_EQ(*d.value, 0.003);
    EXPECT_EQ(d.message, "Michigan is ON the DOL list of states facing a 2027 credit reduction.");
    EXPECT_EQ(source(s, "mi_calendar").status, "missing");
    EXPECT_EQ(source(s, "mi_calendar").message,
              "Michigan has not posted 2027 withholding figures yet.");
    EXPECT_EQ(source(s, "mi_446").status, "ok");
    EXPECT_EQ(source(s, "mi_446").url, MI_446_GUESS(2027));
}

TEST_F(GatherTest, NothingPublishedAndSitesUnreachable) {
    // Every IRS address answers 404; the DOL site is unreachable.
    auto options = server().options();
    // Each entry begins with the host and port it redirects. Only the DOL's is rewritten, to port
    // 1 of the local machine, where a connection is expected to fail. The options are a copy, so
    // the server's own are unchanged.
    for (auto& c : options.connect_to)
        if (c.rfind(std::string(DOL) + ":", 0) == 0)
            c = std::string(DOL) + ":443:127.0.0.1:1";
    put(MI, MI_FORMS(2027), "<p>Forms coming soon</p>");
    put(MI, MI_446_GUESS(2027), guide(2027, true));
    Fetcher f({}, options);
    const Sources s = gather(2027, f);
    const auto& t = source(s, "p15t");
    EXPECT_EQ(t.status, "missing");
    // The reasons are joined in the order the addresses are tried: current, prior, draft.
    EXPECT_EQ(t.message,
              "Publication 15-T for 2027 is not published yet (Not published yet "
              "(https://www.irs.gov/pub/irs-pdf/p15t.pdf returned 404); Not published yet "
              "(https://www.irs.gov/pub/irs-prior/p15t--2027.pdf returned 404); Not published yet "
              "(https://www.irs.gov/pub/irs-dft/p15t--dft.pdf returned 404)).");
    EXPECT_EQ(source(s, "w4").status, "missing");
    EXPECT_EQ(source(s, "w4").message, "Form W-4 for 2027 is not published yet.");
    const auto& d = source(s, "dol");
    EXPECT_EQ(d.status, "offline");
    EXPECT_EQ(d.url, DOL_FUTA_PAGE());
    // Only the start of the message is compared, since what follows describes the connection
    // failure and may differ between systems.
    EXPECT_EQ(d.message.rfind("Could not reach oui.doleta.gov", 0), 0u) << d.message;
    const auto& m = source(s, "mi_446");
    EXPECT_EQ(m.status, "missing"); // a draft guide is never used
    EXPECT_EQ(m.message, "Michigan Form 446 for 2027 is not published yet.");
    EXPECT_EQ(m.url, MI_446_GUESS(2027));
}

TEST_F(GatherTest, OtherYearsOnlyAndAnUnreadableDocument) {
    put(IRS, irs_urls("fw4", 2027).current, w4(2026));
    put(IRS, irs_urls("fw4", 2027).prior, w4(2025));
    put(IRS, irs_urls("fw4", 2027).draft, w4(2026));
    // An HTML page served with success where a PDF belongs is a failed read, not a 404. Its note
    // must survive in the message even though the 404s of the other two addresses decide the
    // status.
    put(IRS, irs_urls("p15t", 2027).current, "<html>Page not found</html>");
    put(SSA, SSA_CBB(), "<html>maintenance</html>");
    Fetcher f({}, server().options());
    const Sources s = gather(2027, f);
    EXPECT_EQ(source(s, "w4").status, "error"); // three "is for" notes, nothing else
    EXPECT_EQ(source(s, "ssa").status, "error");
    EXPECT_EQ(source(s, "ssa").message, "SSA page: the wage base table was not found.");
    EXPECT_NE(source(s, "p15t").message.find("The file is not a PDF"), std::string::npos);
    EXPECT_EQ(source(s, "p15t").status, "missing"); // the other two are not published
}

TEST_F(GatherTest, TwoYearsThroughOneFetcherReadEachDocumentOnce) {
    publish_2027();
    Fetcher f({}, server().options());
    // The year 2026 goes first on purpose: it reads the current 15-T, finds it is for 2027 and
    // tries the other addresses. The second run must then use the document already held instead of
    // requesting it again.
    const Sources a = gather(2026, f);
    const Sources b = gather(2027, f);
    EXPECT_EQ(source(a, "p15t").status, "missing"); // the current one is 2027's
    EXPECT_EQ(source(b, "p15t").status, "ok");
    EXPECT_EQ(*source(a, "ssa").value, 184500);
    EXPECT_EQ(*source(b, "ssa").value, 190800);
    EXPECT_EQ(source(a, "dol").status, "ok");
    // The same workbook that lacks 2027 has a 2026 column, so this year's rate is final and needs
    // no potential list.
    EXPECT_EQ(source(a, "dol").final, true);
    EXPECT_EQ(*source(a, "dol").value, 0.003);
    EXPECT_EQ(source(a, "dol").message, "Final 2026 credit reductions (DOL, after November 10).");
    EXPECT_EQ(seen(IRS, irs_urls("p15t", 2027).current), 1);
    EXPECT_EQ(seen(IRS, irs_urls("p15t", 2027).draft), 1); // failed for 2026, not asked again
    EXPECT_EQ(seen(SSA, SSA_CBB()), 1);
    EXPECT_EQ(seen(DOL, DOL_FUTA_PAGE()), 1);
    EXPECT_EQ(seen(DOL, DOL_DOCS() + "reduced_credit_states_2025-2026.xlsx"), 1);
    // Parsed results are kept under the address together with the parser's name, and both years
    // share this one entry.
    EXPECT_EQ(f.parsed.count({SSA_CBB(), "parse_ssa_cbb"}), 1u);
}

TEST(StatusFrom, RanksOfflineOverMissingOverError) {
    // The order of the notes doesn't matter: the unreachable site comes second here and still
    // decides. A wrong year counts as "error" only when no note is about a missing document or an
    // unreachable site.
    EXPECT_EQ(
        status_from({"Not published yet (x returned 404)", "Could not reach www.irs.gov (x)"}),
        "offline");
    EXPECT_EQ(status_from({"p15t.pdf is for 2026", "Not published yet (x)"}), "missing");
    EXPECT_EQ(status_from({"p15t.pdf is for 2026"}), "error");
    // No notes at all means nothing was found, hence "missing". An empty note beside a real one
    // changes nothing: "no link" with a blank is still "error".
    EXPECT_EQ(status_from({}), "missing");
    EXPECT_EQ(status_from({"", " missing "}), "missing");
    EXPECT_EQ(status_from({"no link", ""}), "error");
}

} // namespace
} // namespace tw::official_sources
