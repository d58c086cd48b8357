// Where the form check looks for each kind's current blank: the IRS's current file, and the
// links of Michigan's forms pages of this year and next, served by a loopback HTTPS server
// under Michigan's own host name; and the guard of the agencies' addresses.
#include "output/official/sources.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "output/official/form_updates.hpp"
#include "support/https_server.hpp"
#include "support/smtp_server.hpp"
#include "support/temp_folder.hpp"
#include "taxes/sources/sources.hpp"

namespace tw::form_updates {
namespace {

using namespace std::chrono;
using official_sources::Fetcher;
using tw::testing::HttpsServer;

constexpr const char* MI = "www.michigan.gov";
constexpr sys_days DAY_IN_2026 = sys_days(year(2026) / May / 14);
// Starts and ends with a slash, so that scheme and host + FORMS + "TY2026/5081.pdf" make a full
// address.
const std::string FORMS = "/taxes/-/media/Project/Websites/taxes/Forms/SUW/";

std::string page_path(int y) {
    return "/taxes/biz-forms/withholding/" + std::to_string(y) + "-withholding-tax-forms";
}

// One server serves the whole suite, since the static setup starts it once. Pages, routes and the
// request log therefore outlive a test: SetUp drops both years' pages, tests that set a route
// clear it, and request counts are compared with a count taken beforehand.
class CandidatesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new HttpsServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // With both pages gone by default, a test that puts only the 2026 page gets candidates for
    // 2026 alone.
    void SetUp() override {
        server().remove(MI, page_path(2026));
        server().remove(MI, page_path(2027));
    }
    HttpsServer& server() { return *server_; }
    // Counts from the start of the suite, not of the test.
    std::size_t requests() { return server().requests().size(); }
    static std::string fixture_page() {
        return tw::testing::read_file(TW_TEST_DATA_DIR "/official/mi-forms-2026.html");
    }

private:
    static HttpsServer* server_;
};

// A static data member that isn't inline needs this one definition outside the class;
// SetUpTestSuite fills it before the first test.
HttpsServer* CandidatesTest::server_ = nullptr;

TEST_F(CandidatesTest, AnIrsKindIsTheCurrentFileWithNoYearAndNoRequest) {
    const std::size_t before = requests();
    Fetcher f({}, server().options());
    struct Case {
        const char* kind;
        const char* url;
    } cases[] = {{"941", "https://www.irs.gov/pub/irs-pdf/f941.pdf"},
                 {"941sb", "https://www.irs.gov/pub/irs-pdf/f941sb.pdf"},
                 {"940", "https://www.irs.gov/pub/irs-pdf/f940.pdf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The first and the last day of the year must give the same address, as the IRS address
        // carries no year.
        for (const auto day :
             {sys_days(year(2026) / January / 1), sys_days(year(2026) / December / 31)})
            EXPECT_EQ(candidate_urls(c.kind, day, f),
                      (std::vector<Candidate>{{c.url, std::nullopt}}));
    }
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(f.successes(), 0);
}

TEST_F(CandidatesTest, TakesTheFirstLinkToTheFormOnTheAgencysOwnHost) {
    // The 2027 page is not put up, so the single candidate also shows that an absent page adds no
    // guess. The link's query stays in the address.
    server().put(MI, page_path(2026), fixture_page());
    Fetcher f({}, server().options());
    // Links to another site, over plain http, to the instructions, last year's form or a page
    // of the form come before it on the page; of the two links to it the first counts.
    EXPECT_EQ(candidate_urls("mi5081", DAY_IN_2026, f),
              (std::vector<Candidate>{
                  {"https://www.michigan.gov" + FORMS + "TY2026/5081.pdf?rev=1&hash=AB12", 2026}}));
    // Letter case aside: ".../suw/ty2026/5080.PDF".
    EXPECT_EQ(candidate_urls("mi5080", DAY_IN_2026, f),
              (std::vector<Candidate>{
                  {"https://www.michigan.gov/taxes/-/media/Project/Websites/taxes/Forms/suw/ty2026/"
                   "5080.PDF",
                   2026}}));
}

TEST_F(CandidatesTest, APageThatLinksNoFormGivesItsUsualAddress) {
    server().put(MI, page_path(2026), R"(<a href="/taxes/other.pdf">Other</a>)");
    Fetcher f({}, server().options());
    EXPECT_EQ(
        candidate_urls("mi5081", DAY_IN_2026, f),
        (std::vector<Candidate>{{"https://www.michigan.gov" + FORMS + "TY2026/5081.pdf", 2026}}));
    // Pins the guessed address in full, as the tests below use MI_PDF_GUESS itself for their
    // expected values.
    EXPECT_EQ(MI_PDF_GUESS(2026, "5081"), "https://www.michigan.gov" + FORMS + "TY2026/5081.pdf");
}

TEST_F(CandidatesTest, BothPagesWithoutALinkGiveBothYearsGuessesInOrder) {
    server().put(MI, page_path(2026), "<p>Forms are coming.</p>");
    server().put(MI, page_path(2027), "<p>Forms are coming.</p>");
    Fetcher f({}, server().options());
    EXPECT_EQ(candidate_urls("mi5080", DAY_IN_2026, f),
              (std::vector<Candidate>{{MI_PDF_GUESS(2026, "5080"), 2026},
                                      {MI_PDF_GUESS(2027, "5080"), 2027}}));
}

TEST_F(CandidatesTest, PagesNotThereGiveNoCandidates) {
    // SetUp removed the 2026 page, and the 2027 page answers 503. A server that answers with an
    // error gives an empty list, not the exception that an unreachable one gives.
    server().route(std::string(MI) + page_path(2027), {{"status", 503}});
    Fetcher f({}, server().options());
    EXPECT_EQ(candidate_urls("mi5081", DAY_IN_2026, f), std::vector<Candidate>{});
    // EXPECT_EQ carries on after a mismatch, so this reset still runs; without it the 503 would
    // stay on the shared server for the tests that follow.
    server().route(std::string(MI) + page_path(2027), nlohmann::json::object());
}

TEST_F(CandidatesTest, APageThatEndsUpOnAnotherSiteIsNotMichigansPage) {
    // The link is relative and has the path of the real form, so resolved against Michigan's host
    // it would count. Since the page came from other.example, 2026 gives neither the link nor a
    // guess.
    server().put(
        "other.example", "/forms",
        R"(<a href="/taxes/-/media/Project/Websites/taxes/Forms/SUW/TY2026/5081.pdf">x</a>)");
    server().route(std::string(MI) + page_path(2026),
                   {{"redirect", "https://other.example/forms"}});
    server().put(MI, page_path(2027), "<p>Forms are coming.</p>");
    Fetcher f({}, server().options());
    EXPECT_EQ(candidate_urls("mi5081", DAY_IN_2026, f),
              (std::vector<Candidate>{{MI_PDF_GUESS(2027, "5081"), 2027}}));
    server().route(std::string(MI) + page_path(2026), nlohmann::json::object());
}

TEST_F(CandidatesTest, TheTwoMichiganKindsShareEachPageFetchedOnce) {
    server().put(MI, page_path(2026), fixture_page());
    // Both calls get the same Fetcher, so the second can reuse what the first fetched. The first
    // makes two requests, one for each year's page, and the 2027 page that wasn't there isn't
    // asked for again.
    Fetcher f({}, server().options());
    const std::size_t before = requests();
    const auto first = candidate_urls("mi5080", DAY_IN_2026, f);
    EXPECT_EQ(requests(), before + 2);
    const auto second = candidate_urls("mi5081", DAY_IN_2026, f);
    EXPECT_EQ(requests(), before + 2) << "the second kind makes no request";
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u) << "the 2027 page missing for the first is missing for the second";
}

TEST_F(CandidatesTest, AnUnreachableSiteIsOfflineAndGivesNoList) {
    auto options = server().options();
    // In libcurl's connect-to form, host:port:other host:other port, this sends Michigan's port
    // 443 to a local port that should refuse it, so the connection itself fails.
    options.connect_to = {std::string(MI) +
                          ":443:127.0.0.1:" + std::to_string(tw::testing::closed_port())};
    Fetcher f({}, options);
    EXPECT_THROW(candidate_urls("mi5081", DAY_IN_2026, f), official_sources::Offline);
}

TEST(KindTables, NameEachKindsAgencyAndFile) {
    struct Case {
        const char* kind;
        const char* agency;
        std::optional<std::string> irs, mi;
    } cases[] = {
        {"941", "IRS", "f941", std::nullopt},
        {"941sb", "IRS", "f941sb", std::nullopt},
        {"940", "IRS", "f940", std::nullopt},
        {"mi5080", "Michigan Treasury", std::nullopt, "5080"},
        {"mi5081", "Michigan Treasury", std::nullopt, "5081"},
    };
    // Must hold before the loop, which indexes both lists with one counter; the order of KINDS()
    // is checked too.
    ASSERT_EQ(KINDS().size(), std::size(cases));
    for (std::size_t i = 0; i < KINDS().size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(KINDS()[i], c.kind);
        EXPECT_EQ(AGENCY(c.kind), c.agency);
        EXPECT_EQ(IRS_FILE(c.kind), c.irs);
        EXPECT_EQ(MI_NUMBER(c.kind), c.mi);
    }
    // An unknown kind gives an empty name, not an exception.
    EXPECT_EQ(AGENCY("1099nec"), "");
    EXPECT_EQ(AGENCY_HOSTS(), (std::set<std::string>{"irs.gov", "www.irs.gov", "michigan.gov",
                                                     "www.michigan.gov"}));
}

TEST(AgencyUrl, TakesOnlyHttpsOnTheAgenciesOwnHosts) {
    // The url is a std::string because the last case holds a NUL byte: as a char pointer it would
    // end there and read as the plain IRS host. Hosts are matched whole, letter case aside: a port
    // is allowed, but a user name, a trailing dot or another subdomain is not.
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"https://www.irs.gov/pub/irs-pdf/f941.pdf", true},
        {"https://irs.gov/pub/irs-pdf/f941.pdf", true},
        {"https://michigan.gov/x.pdf", true},
        {"https://www.michigan.gov/taxes/x.pdf?rev=1#p", true},
        {"HTTPS://WWW.IRS.GOV/pub/x.pdf", true},
        {"https://www.irs.gov:8443/pub/x.pdf", true},
        {"http://www.irs.gov/pub/irs-pdf/f941.pdf", false},
        {"ftp://www.irs.gov/x", false},
        {"file:///www.irs.gov/x.pdf", false},
        {"https://apps.irs.gov/x.pdf", false},
        {"https://evilirs.gov/x.pdf", false},
        {"https://www.irs.gov.evil.example/x.pdf", false},
        {"https://www.irs.gov@evil.example/f941.pdf", false},
        {"https://user:pw@www.irs.gov/f941.pdf", false},
        {"https://evil.example/https://www.irs.gov/", false},
        {"https://www.irs.gov./x.pdf", false},
        {"https:///pub/x.pdf", false},
        {"//www.irs.gov/x.pdf", false},
        {"www.irs.gov/x.pdf", false},
        {"", false},
        {std::string("https://www.irs.gov") + '\0' + ".evil.example/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(agency_url(c.url), c.ok);
    }
}

} // namespace
} // namespace tw::form_updates
