// Bounds the frame keeps whatever a client sends: flashed messages per session, redirects back
// to a refused request's own path, route numbers that don't fit and request bodies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/pages.hpp"
#include "web/frame_hooks.hpp"

using namespace tw;
using tw::testing_frame::Browser;
using tw::testing_frame::Frame;

TEST(WebFlashes, KeptPerSessionAreCappedFoldedAndBounded) {
    web::FlashStore store;
    // A burst of refusals leaves one message, not thousands.
    for (int i = 0; i < 5000; ++i)
        store.add("a", "error", "That form had expired.");
    auto same = store.take("a");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0], (std::pair<std::string, std::string>{"error", "That form had expired."}));

    // Different messages: the newest 20, oldest first.
    for (int i = 0; i < 500; ++i)
        store.add("b", "message", "Saved " + std::to_string(i) + ".");
    auto last = store.take("b");
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last.front().second, "Saved 480.");
    EXPECT_EQ(last.back().second, "Saved 499.");

    // A repeated message moves to the end instead of being kept twice.
    store.add("c", "message", "one");
    store.add("c", "message", "two");
    store.add("c", "message", "one");
    auto folded = store.take("c");
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[0].second, "two");
    EXPECT_EQ(folded[1].second, "one");

    // Long messages: the total kept stays bounded, the newest survives.
    for (int i = 0; i < 200; ++i)
        store.add("d", "error", std::to_string(i) + std::string(100000, 'x'));
    auto big = store.take("d");
    std::size_t total = 0;
    for (auto& [c, m] : big)
        total += c.size() + m.size();
    ASSERT_FALSE(big.empty());
    EXPECT_LE(total, 64u * 1024u);
    EXPECT_EQ(big.back().second.substr(0, 3), "199");
}

TEST(WebFlashes, RefusedPostsDoNotPileUpInOneSession) {
    Frame f;
    Browser b = f.signed_in();
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(b.post("/companies", "x=1", {{"no-token", "1"}}).status, 302);
    auto msgs = f.flashes(b);
    EXPECT_EQ(msgs.size(), 1u);
}

TEST(WebGuard, RefusedPostRedirectsOnlyToALocalPath) {
    Frame f;
    Browser b = f.signed_in();
    struct Case {
        const char *method, *target, *location;
    } cases[] = {
        {"POST", "//evil.example", "/"},
        {"PUT", "//evil.example/x", "/"},
        {"DELETE", "//evil.example", "/"},
        {"PATCH", "//evil.example", "/"},
        {"POST", "/%2Fevil.example", "/"},
        {"POST", "/companies", "/companies"},
        {"POST", "/no/such/page", "/no/such/page"},
    };
    for (auto& c : cases) {
        auto r = b.send(c.method, c.target, "x=1");
        EXPECT_EQ(r.status, 302) << c.method << " " << c.target;
        EXPECT_EQ(r.location(), c.location) << c.method << " " << c.target;
    }
}

TEST(WebRouting, NumbersThatDoNotFitAreNotFound) {
    Frame f;
    web::Blueprint bp("tables", "/tax-tables");
    bp.route("/<int:table_id>", {"GET"}, "view", [](web::Request& rq) {
        web::Response r;
        r.body = "table " + std::to_string(rq.arg_int("table_id"));
        return r;
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    struct Case {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/tax-tables/42", 200, "table 42"},
        {"/tax-tables/9223372036854775807", 200, "table 9223372036854775807"},
        {"/tax-tables/9223372036854775808", 404, ""},
        {"/tax-tables/99999999999999999999999", 404, ""},
    };
    for (auto& c : cases) {
        auto r = b.get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body) << c.target;
        }
    }
}

// A form is refused for what it holds too much of: a form of many small fields is told how
// many fields a form may hold, not the bound of its bytes that it stayed under.
TEST(WebBodies, AFormOfTooManyFieldsIsToldHowManyAFormMayHold) {
    Frame f;
    Browser b = f.signed_in();
    std::string body;
    for (int i = 0; i < 25000; ++i)
        body += "f" + std::to_string(i) + "=1&"; // about 214 KB, under the 1 MB of fields
    ASSERT_LT(body.size(), std::size_t(web::FORM_BODY_LIMIT) / 4);
    const auto r = b.post("/companies", body, {{"Referer", "http://127.0.0.1:5000/companies"}});
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "http://127.0.0.1:5000/companies");
    const auto said = f.flashes(b);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].second,
              "That form had more fields than Tallyworth takes (a form may hold 20,000 fields).");
}

// A header carries printable ASCII alone: an address built from what a client sent (a raw byte of
// its query or Referer, a space, a line end) is sent on escaped, never as it came.
TEST(WebRedirect, ALocationHoldsNoByteAHeaderMayNotCarry) {
    const struct {
        std::string address, location;
    } cases[] = {
        {"/employees/?q=\xFF", "/employees/?q=%FF"},
        {"/reports/940?year=\xFF\xFE", "/reports/940?year=%FF%FE"},
        {"/a b\r\nSet-Cookie: x=1", "/a%20b%0D%0ASet-Cookie:%20x=1"},
        {"/employees/?q=%FF", "/employees/?q=%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*web::redirect(c.address).header("Location"), c.location) << c.address;
}
