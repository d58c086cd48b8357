// Every address of the real program that only takes posts: a form sent to it with a token that
// expired (a restart, a lock, a sign-in in between) goes back, with the sentence, to a page a GET
// opens, never to an address that answers "405 Method Not Allowed".
#include <gtest/gtest.h>

#include "route_walk.hpp"
#include "support/real_app.hpp"

namespace tw {
namespace {

using testing_views::RealApp;
using testing_web::address_of;

// Whether a GET of `path` (no query) opens a page, redirects left out.
bool opens(const web::Application& app, const std::string& path) {
    const web::Match m = app.router.match(web::url_unquote(path), "GET");
    return m.rule && m.error == 0;
}

TEST(ExpiredForms, EveryPostOnlyAddressGoesBackToAPageAGetOpens) {
    RealApp real;
    const std::string expired =
        "That form had expired (for example after a restart or sign-in). Please try again.";
    std::size_t post_only = 0;
    for (const std::string& endpoint : real.app->router.endpoints()) {
        const auto path = address_of(*real.app, endpoint);
        if (!path || opens(*real.app, *path))
            continue;
        const web::Match posted = real.app->router.match(web::url_unquote(*path), "POST");
        if (!posted.rule || posted.error != 0 || posted.rule->endpoint != endpoint)
            continue;
        ++post_only;
        SCOPED_TRACE(endpoint + " at " + *path);
        auto owner = real.as();
        const auto r = owner.send("POST", *path, "csrf_token=stale",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}});
        ASSERT_EQ(r.status, 302);
        const std::string to = r.location();
        EXPECT_TRUE(opens(*real.app, to.substr(0, to.find('?')))) << "sent to " << to;
        const auto said = real.flashes(owner);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front().first, expired);
    }
    // The program has many such addresses: none was left out by the address builder above.
    EXPECT_GT(post_only, 100u);
}

} // namespace
} // namespace tw
