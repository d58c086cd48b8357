// Addresses read as the fetcher reads them: the site a message names, the host a user part
// hides, and the links an agency's page may lead to.
#include "taxes/sources/urls.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tw::official_sources {
namespace {

TEST(Urls, TheSiteOfAnAddressIsItsHostWithAWrittenPort) {
    // A default port is not written in the address and so not shown; one that is written stays,
    // and the host is put in lower case. Text that is no address comes back unchanged, so a
    // message still has something to name.
    EXPECT_EQ(site_of("https://www.irs.gov/pub/irs-pdf/f941.pdf"), "www.irs.gov");
    EXPECT_EQ(site_of("https://WWW.IRS.GOV:8443/x"), "www.irs.gov:8443");
    EXPECT_EQ(site_of("not an address"), "not an address");
}

TEST(Urls, AUserPartNeverPassesForTheHost) {
    // Whatever stands before the @ is the user, however much it looks like a host; the host begins
    // after it.
    const auto p = url_parts("https://www.irs.gov@evil.example/pub/f941.pdf");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, "evil.example");
    EXPECT_EQ(p->user, "www.irs.gov");
    // The real host is the right one here, and the link is still turned down: a user part is
    // enough to refuse it.
    EXPECT_FALSE(same_site_https("https://www.irs.gov@www.irs.gov/x", "https://www.irs.gov/"));
}

TEST(Urls, OnlyHttpsLinksOnThePagesHostAreTheSameSite) {
    const std::string page = "https://www.michigan.gov/taxes/page";
    struct Case {
        std::string link;
        bool same;
    } cases[] = {
        {"https://www.michigan.gov/a.pdf", true},
        {"https://WWW.Michigan.gov/a.pdf", true},
        {"http://www.michigan.gov/a.pdf", false},
        {"https://michigan.gov/a.pdf", false},
        {"https://www.michigan.gov:444/a.pdf", false},
        {"https://www.michigan.gov.evil.example/a.pdf", false},
        {"file:///etc/passwd", false},
        {"/a.pdf", false}, // only absolute links are judged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(same_site_https(c.link, page), c.same);
    }
    // The page itself has to be https as well; a good link does not make up for a plain http page.
    EXPECT_FALSE(same_site_https("https://www.michigan.gov/a.pdf", "http://www.michigan.gov/"));
}

TEST(Urls, ResolvesRelativeReferencesAndLeavesWhatItCannotRead) {
    EXPECT_EQ(resolve("https://www.irs.gov/pub/irs-pdf/", "f941.pdf"),
              "https://www.irs.gov/pub/irs-pdf/f941.pdf");
    // The base's directory is /a/b/; "./" stays there, "../" climbs to /a/, and d is added, which
    // gives /a/d.
    EXPECT_EQ(resolve("https://www.irs.gov/a/b/c", "./../d"), "https://www.irs.gov/a/d");
    // Without a readable base the reference comes back as it was given, not as an error or an
    // empty string.
    EXPECT_EQ(resolve("not a base", "x.pdf"), "x.pdf");
}

} // namespace
} // namespace tw::official_sources
