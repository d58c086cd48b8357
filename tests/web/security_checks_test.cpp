// The same-site checks: which addresses name this program, in an Origin or Referer header, with
// and without the office listener's names.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <string>
#include <vector>

#include "support/pages.hpp"
#include "web/network_state.hpp"
#include "web/security.hpp"

using namespace tw;
using tw::testing_frame::Frame;

namespace {

// A frame with the office listener published as running, for tests that need its names known. The
// frame is built first, as a member, so its app exists by the time the constructor body publishes
// into that app's state.
struct OfficeOn {
    Frame f;
    OfficeOn() {
        auto st = web::state_for(*f.app);
        // The IPv6 address is listed with its brackets, as a URL writes it. "[ab]x" has text after
        // its closing bracket, so it passes only when matched as a whole name, while "[fd00::5]x"
        // must not pass as "[fd00::5]".
        st->publish({true, 5443, {"office.example", "[fd00::5]", "[ab]x"}, ""});
    }
};

// The request carries no headers, so the verdict rests on the URL and the published names. The
// scheme that counts for the office names is the URL's: the table below gets them accepted over
// https with `https` left false.
bool own(Frame& f, const std::string& url, bool https = false) {
    httplib::Request raw;
    raw.method = "POST";
    raw.path = "/";
    web::Request rq(*f.app, raw);
    rq.is_https = https;
    return security::own_origin(rq, url);
}

// Puts a POST with these headers through the whole check. A `local_port` of -1 means the
// connection's port isn't known, and the port to compare with then comes from the Host header.
bool same_site(Frame& f, const std::map<std::string, std::string>& headers, bool https = false,
               int local_port = -1) {
    httplib::Request raw;
    raw.method = "POST";
    raw.path = "/";
    raw.local_port = local_port;
    for (const auto& [k, v] : headers)
        raw.headers.emplace(k, v);
    web::Request rq(*f.app, raw);
    rq.is_https = https;
    return security::origin_ok(rq);
}

TEST(SameSite, OwnOriginReadsSchemeHostAndPort) {
    OfficeOn o;
    // Any port will do here, but after a colon it must be digits: ":" and ":5000x" fail, while the
    // colon in "/x:y" belongs to the path. The host has to end at a slash, a port or the end of
    // the text, so "localhost?x" and "localhost@evil" fail.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://localhost/x", true},
        {"HTTP://LOCALHOST:5000/", true},
        {"http://127.0.0.1", true},
        {"http://[::1]:80/a", true},
        {"https://127.0.0.1:8443", true},
        {"http://127.0.0.1:/", false},
        {"http://127.0.0.1:5000x", false},
        {"http://127.0.0.1:5000/x:y", true},
        {"http://evil.example/", false},
        {"ftp://localhost/", false},
        {"http://localhost@evil/", false},
        {"http://[::1", false},
        {"http://[::1]x/", false},
        {"http:/localhost", false},
        {"http://", false},
        {"http://localhost?x", false},
        {"http://LocalHost./", false},
        {"http://::1/", false},
        {" http://localhost/", false},
        // the office names count over https only
        {"https://office.example/pay", true},
        {"https://OFFICE.example:8443", true},
        {"http://office.example/", false},
        {"https://office.example.evil/", false},
        {"https://[fd00::5]:8443/", true},
        {"https://[fd00::5]x/", false},
        {"https://[ab]x/", true},
        {"https://[ab]x:1", true},
        {"https://[ab]x:1z", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(own(o.f, url), ok) << url;
}

TEST(SameSite, OriginMustBeThisServersSchemeHostAndPort) {
    OfficeOn o;
    struct Case {
        std::map<std::string, std::string> headers;
        // The scheme the request came in on, set apart from the one its Origin claims.
        bool https;
        bool ok;
    };
    using H = std::map<std::string, std::string>;
    const std::vector<Case> cases = {
        {{}, false, true},
        {H{{"Host", "127.0.0.1:5000"}, {"Origin", "http://127.0.0.1:5000"}}, false, true},
        {H{{"Host", "127.0.0.1:5000"}, {"Origin", "http://localhost:5000"}}, false, true},
        // another program on this computer, at another port
        {H{{"Host", "127.0.0.1:5000"}, {"Origin", "http://localhost:8080"}}, false, false},
        {H{{"Host", "127.0.0.1:5000"}, {"Origin", "http://127.0.0.1"}}, false, false},
        {H{{"Host", "localhost"}, {"Origin", "http://localhost"}}, false, true},
        {H{{"Host", "localhost"}, {"Origin", "http://localhost:80"}}, false, true},
        {H{{"Host", "localhost"}, {"Origin", "http://localhost/"}}, false, false},
        // the scheme must be the request's own
        {H{{"Host", "localhost"}, {"Origin", "https://localhost"}}, false, false},
        {H{{"Host", "localhost"}, {"Origin", "https://localhost"}}, true, true},
        {H{{"Host", "localhost:5443"}, {"Origin", "http://localhost:5443"}}, true, false},
        {H{{"Host", "[::1]:1"}, {"Origin", "HTTPS://[::1]:1"}}, true, true},
        {H{{"Host", "[::1]:1"}, {"Origin", "http://[::1]:"}}, false, false},
        {H{{"Host", "[::1]:1"}, {"Origin", "http://[::1]:1x"}}, false, false},
        {H{{"Host", "[::1]:1"}, {"Origin", "http://[::1]:999999"}}, false, false},
        // the office names, over https only, at the office port only
        {H{{"Host", "office.example:5443"}, {"Origin", "https://evil.example:5443"}}, true, false},
        {H{{"Host", "office.example:5443"}, {"Origin", "https://office.example:5443"}}, true, true},
        {H{{"Host", "office.example:5443"}, {"Origin", "https://OFFICE.example:5443"}}, true, true},
        {H{{"Host", "office.example:5443"}, {"Origin", "https://office.example:8443"}}, true,
         false},
        {H{{"Host", "office.example"}, {"Origin", "https://office.example"}}, true, true},
        {H{{"Host", "office.example"}, {"Origin", "http://office.example"}}, false, false},
        {H{{"Origin", "null"}}, false, true},
        {H{{"Host", "127.0.0.1:5000"}, {"Origin", " http://127.0.0.1:5000 "}}, false, true},
        // without an Origin, the Referer's host alone
        {H{{"Referer", "http://127.0.0.1:5000/form"}}, false, true},
        {H{{"Referer", "http://127.0.0.1:5000"}}, false, true},
        {H{{"Referer", "http://127.0.0.1:5000?x"}}, false, false},
        {H{{"Referer", "http://evil/"}}, false, false},
        {H{{"Referer", "http://localhost.evil/"}}, false, false},
        {H{{"Referer", "https://office.example/x"}}, false, true},
        {H{{"Referer", "http://127.0.0.1:5000/"}, {"Sec-Fetch-Site", "cross-site"}}, false, false},
    };
    for (const auto& c : cases) {
        // Some rows have the same headers and differ only in the scheme, so the failure text needs
        // both.
        std::string shown = c.https ? "https; " : "http; ";
        for (const auto& [k, v] : c.headers)
            shown += k + ": " + v + "; ";
        EXPECT_EQ(same_site(o.f, c.headers, c.https), c.ok) << shown;
    }
}

TEST(SameSite, TheConnectionsOwnPortWinsOverTheHostHeader) {
    OfficeOn o;
    // Host and Origin agree with each other, so comparing the two headers alone would pass both
    // calls; only the connection's port tells them apart.
    const std::map<std::string, std::string> h = {{"Host", "127.0.0.1:8080"},
                                                  {"Origin", "http://127.0.0.1:8080"}};
    EXPECT_TRUE(same_site(o.f, h, false, 8080));
    EXPECT_FALSE(same_site(o.f, h, false, 5000));
}

TEST(SameSite, TheOfficeNamesPassOnlyWhileTheListenerRuns) {
    // Starts without the office names, unlike the other tests, to show the refusal before anything
    // is published.
    Frame f;
    const std::map<std::string, std::string> h = {{"Host", "office.example:5443"},
                                                  {"Origin", "https://office.example:5443"}};
    EXPECT_FALSE(same_site(f, h, true));
    web::state_for(*f.app)->publish({true, 5443, {"office.example", "localhost"}, ""});
    EXPECT_TRUE(same_site(f, h, true));
    // An empty state withdraws the names. The same app answers all three checks, so a copy of the
    // names kept from the earlier publish would fail the last one.
    web::state_for(*f.app)->publish({});
    EXPECT_FALSE(same_site(f, h, true));
}

TEST(SameSite, AVeryLongAddressIsReadNotACrash) {
    OfficeOn o;
    // Long enough to exhaust the stack of a matcher that recurses for each character.
    const std::string tail(200000, 'a');
    EXPECT_FALSE(own(o.f, "https://" + tail));
    // Here the length is all in the path, so it must not cause a refusal by itself.
    EXPECT_TRUE(own(o.f, "http://localhost/" + tail));
    EXPECT_FALSE(same_site(o.f, {{"Origin", "https://" + tail}}));
    // The bracket is never closed, so the search for its end runs through the whole tail.
    EXPECT_FALSE(same_site(o.f, {{"Referer", "http://[" + tail}}));
}

} // namespace
