// Every address of the real program that only takes posts: a form sent to it with a token that
// expired (a restart, a lock, a sign-in in between) goes back, with the sentence, to a page a GET
// opens, never to an address that answers "405 Method Not Allowed".
#include <gtest/gtest.h>

#include "support/real_app.hpp"

namespace tw {
namespace {

using testing_views::RealApp;

// Whether a GET of `path` (no query) opens a page, redirects left out.
bool opens(const web::Application& app, const std::string& path) {
    const web::Match m = app.router.match(web::url_unquote(path), "GET");
    return m.rule && m.error == 0;
}

// The address of `endpoint` with every part of its address given a plain value, without query.
std::optional<std::string> address_of(const web::Application& app, const std::string& endpoint) {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const char* id :
         {"adj_id",     "bank_id", "check_id", "cid",    "ded_id", "eid",      "emp_id", "file_id",
          "funding_id", "gid",     "idx",      "iid",    "lid",    "line_id",  "mid",    "oid",
          "pid",        "q",       "rid",      "row_id", "run_id", "table_id", "id"})
        values[id] = 1;
    values["year"] = 2026;
    for (const char* word : {"action", "agency", "file", "kind", "key", "name", "username"})
        values[word] = "x";
    try {
        const std::string built = app.router.build(endpoint, values);
        return built.substr(0, built.find('?'));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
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
