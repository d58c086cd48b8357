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

struct OfficeOn {
    Frame f;
    OfficeOn() {
        auto st = network::state_for(*f.app);
        st->names = {"office.example", "[fd00::5]", "[ab]x"};
        st->running = true;
    }
};

bool own(Frame& f, const std::string& url, bool https = false) {
    httplib::Request raw;
    raw.method = "POST";
    raw.path = "/";
    web::Request rq(*f.app, raw);
    rq.is_https = https;
    return security::own_origin(rq, url);
}

bool same_site(Frame& f, const std::map<std::string, std::string>& headers) {
    httplib::Request raw;
    raw.method = "POST";
    raw.path = "/";
    for (const auto& [k, v] : headers)
        raw.headers.emplace(k, v);
    web::Request rq(*f.app, raw);
    return security::origin_ok(rq);
}

TEST(SameSite, OwnOriginReadsSchemeHostAndPort) {
    OfficeOn o;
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

TEST(SameSite, OriginOrRefererMustBeThisProgram) {
    OfficeOn o;
    struct Case {
        std::map<std::string, std::string> headers;
        bool ok;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{{"Origin", "http://127.0.0.1:5000"}}, true},
        {{{"Origin", "http://localhost"}}, true},
        {{{"Origin", "http://localhost/"}}, false},
        {{{"Origin", "https://localhost/"}}, false},
        {{{"Origin", "https://localhost"}}, true},
        {{{"Origin", "HTTPS://[::1]:1"}}, true},
        {{{"Origin", "http://[::1]:"}}, false},
        {{{"Origin", "https://evil.example"}}, false},
        {{{"Origin", "https://office.example"}}, true},
        {{{"Origin", "https://office.example:8443"}}, true},
        {{{"Origin", "http://office.example"}}, false},
        {{{"Origin", "null"}}, true},
        {{{"Origin", " http://127.0.0.1:5000 "}}, true},
        {{{"Referer", "http://127.0.0.1:5000/form"}}, true},
        {{{"Referer", "http://127.0.0.1:5000"}}, true},
        {{{"Referer", "http://127.0.0.1:5000?x"}}, false},
        {{{"Referer", "http://evil/"}}, false},
        {{{"Referer", "http://localhost.evil/"}}, false},
        {{{"Referer", "https://office.example/x"}}, true},
        {{{"Referer", "http://127.0.0.1:5000/"}, {"Sec-Fetch-Site", "cross-site"}}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& [k, v] : c.headers)
            shown += k + ": " + v + "; ";
        EXPECT_EQ(same_site(o.f, c.headers), c.ok) << shown;
    }
}

TEST(SameSite, AVeryLongAddressIsReadNotACrash) {
    OfficeOn o;
    const std::string tail(200000, 'a');
    EXPECT_FALSE(own(o.f, "https://" + tail));
    EXPECT_TRUE(own(o.f, "http://localhost/" + tail));
    EXPECT_FALSE(same_site(o.f, {{"Origin", "https://" + tail}}));
    EXPECT_FALSE(same_site(o.f, {{"Referer", "http://[" + tail}}));
}

} // namespace
