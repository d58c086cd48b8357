/*
 * Drives requests through the security guard and checks how sign-ins, idle locking, form tokens,
 * wrong-password waits and the unlock sequence change the state behind it. Request tests take a
 * Browser from a Frame, alter one thing in the store, the services, the network state or the
 * clock, then read the status, the Location and the flash left behind. Other tests call the
 * security functions directly on a hand-built web::Request, on the app or on a Limiter. The clock
 * override is shared by the whole process, so a test that moves it has to hand back -1 before the
 * next one starts.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>
#include <utility>
#include <vector>

#include "office/network.hpp"
#include "support/pages.hpp"
#include "support/test_thread.hpp"
#include "web/agreement.hpp"
#include "web/security.hpp"

using namespace tw;
using tw::testing_frame::Browser;
using tw::testing_frame::Frame;

namespace {

// Puts a newly published NetworkState in place of whatever the app held, so it can be called after
// sign-ins or more than once on the same Frame. The default names and port 5443 have to agree with
// the Host values the tests send, such as office-pc:5443, or the Host check would refuse them
// before the step under test.
void network_on(Frame& f, std::set<std::string> names = {"office-pc", "192.168.1.10"}) {
    auto st = std::make_shared<web::NetworkState>();
    st->publish({true, 5443, std::move(names), ""});
    f.app->extensions.network.set(st);
}

// Gives "" when no message is waiting, so comparing with an empty expected text asserts that the
// request left no flash at all. Otherwise the text is the second half of the first pair.
std::string first_flash(Frame& f, Browser& b) {
    auto msgs = f.flashes(b);
    return msgs.empty() ? "" : msgs.front().second;
}

// Holds the process-wide clock at a chosen time for one scope. The destructor sets -1 on every way
// out, a failed ASSERT included, so a later test doesn't inherit the time. A test may call
// set_clock again while the guard lives, as the destructor doesn't depend on the value last set.
struct ClockGuard {
    explicit ClockGuard(double t) { security::testing::set_clock(t); }
    ~ClockGuard() { security::testing::set_clock(-1); }
};

} // namespace

// One request for each way the guard answers, in the order of its steps.
TEST(SecurityGuard, EachStepRefusesItsRequest) {
    // One row of the table: setup prepares the Frame and returns the browser, act sends the
    // request whose answer is checked. The number that opens what is the guard step expected to
    // answer, so a row must satisfy the earlier steps or it would test one of those instead. An
    // empty location isn't compared, while an empty flash is.
    struct Case {
        const char* what;
        std::function<Browser(Frame&)> setup;
        std::function<testing_frame::Reply(Browser&)> act;
        int status;
        std::string location;
        std::string flash;
    };
    const std::string expired =
        "That form had expired (for example after a restart or sign-in). Please try again.";
    std::vector<Case> cases = {
        {"1 another computer without the office network",
         [](Frame& f) {
             // The network was never switched on here, so the remote address alone is enough for
             // the 403.
             auto b = f.browser();
             b.remote = "192.168.1.20";
             return b;
         },
         [](Browser& b) { return b.get("/login"); }, 403, "", ""},
        {"1 another computer over plain HTTP while the network runs",
         [](Frame& f) {
             // The network runs and the Host is one it published, but https stays unset. That
             // leaves plain HTTP from another computer as the reason for the 403.
             network_on(f);
             auto b = f.browser();
             b.remote = "192.168.1.20";
             b.host = "office-pc:5443";
             return b;
         },
         [](Browser& b) { return b.get("/login"); }, 403, "", ""},
        {"1 a public address over HTTPS",
         [](Frame& f) {
             // HTTPS and a published name are both in order here, so the 403 can come only from
             // the address being outside the private ranges.
             network_on(f);
             auto b = f.browser();
             b.remote = "8.8.8.8";
             b.https = true;
             b.host = "office-pc";
             return b;
         },
         [](Browser& b) { return b.get("/login"); }, 403, "", ""},
        {"2 a foreign Host (DNS rebinding)",
         [](Frame& f) {
             // The remote address isn't touched, so step 1 lets the request by and the unknown
             // Host gets 400, not 403.
             auto b = f.browser();
             b.host = "evil.example:5000";
             return b;
         },
         [](Browser& b) { return b.get("/login"); }, 400, "", ""},
        {"4 the instance probe from another computer",
         [](Frame& f) {
             // Everything steps 1 and 2 ask for is in place, so the 404 belongs to the page
             // itself, which isn't served to another computer.
             network_on(f);
             auto b = f.browser();
             b.remote = "192.168.1.20";
             b.https = true;
             b.host = "office-pc:5443";
             return b;
         },
         [](Browser& b) { return b.get("/_ledgerbay/instance"); }, 404, "", ""},
        {"4 set-up from another computer",
         [](Frame& f) {
             network_on(f);
             // Set-up is pending, so /setup would open at the office computer, as the step 8 row
             // with status 200 shows. The 404 here is owed to the remote address alone.
             f.store->needs_setup = true;
             auto b = f.browser();
             b.remote = "192.168.1.20";
             b.https = true;
             b.host = "office-pc:5443";
             return b;
         },
         [](Browser& b) { return b.get("/setup"); }, 404, "", ""},
        {"4 Quit from another computer",
         [](Frame& f) {
             // Unlike the two rows above, this refusal is a redirect with a sentence. No sign-in
             // is needed to get it, because step 4 comes before the sign-in step.
             network_on(f);
             auto b = f.browser();
             b.remote = "192.168.1.20";
             b.https = true;
             b.host = "office-pc:5443";
             return b;
         },
         [](Browser& b) { return b.get("/quit/confirm"); }, 302, "/",
         "That is done on the office computer that runs Tallyworth, not from another computer."},
        {"5 a POST without a token", [](Frame& f) { return f.browser(); },
         [](Browser& b) { return b.send("POST", "/login", "x=1"); }, 302, "/login", expired},
        {"5 /ping without a token goes to sign-in", [](Frame& f) { return f.signed_in(); },
         [](Browser& b) { return b.send("POST", "/ping", "x=1"); }, 302, "/login", expired},
        {"7 agreement not accepted",
         [](Frame& f) {
             // The redirect carries the whole address in next, percent-encoded with its query:
             // /companies?a=1 becomes %2Fcompanies%3Fa%3D1, so the question mark and the equals
             // sign can't be read as part of the /agreement query.
             f.app->config.agreement_required = true;
             return f.browser();
         },
         [](Browser& b) { return b.get("/companies?a=1"); }, 302,
         "/agreement?next=%2Fcompanies%3Fa%3D1", ""},
        {"8 first-run set-up pending",
         [](Frame& f) {
             // Even the sign-in page gives way to /setup while set-up is pending. The next row
             // shows that /setup is let through, without which the redirect would loop.
             f.store->needs_setup = true;
             return f.browser();
         },
         [](Browser& b) { return b.get("/login"); }, 302, "/setup", ""},
        {"8 the set-up page itself passes",
         [](Frame& f) {
             f.store->needs_setup = true;
             return f.browser();
         },
         [](Browser& b) { return b.get("/setup"); }, 200, "", ""},
        {"9 an open page passes without sign-in", [](Frame& f) { return f.browser(); },
         [](Browser& b) { return b.get("/login"); }, 200, "", ""},
        {"11 no sign-in", [](Frame& f) { return f.browser(); },
         [](Browser& b) { return b.get("/companies"); }, 302, "/login?next=%2Fcompanies", ""},
        {"11 no sign-in, heartbeat", [](Frame& f) { return f.browser(); },
         [](Browser& b) {
             // The GET gives the session a token for post to send along. Without one, step 5 would
             // answer first with a 302 to /login, as in the /ping row above, and the 401 of step
             // 11 would not be reached.
             b.get("/login");
             return b.post("/ping");
         },
         401, "", ""},
        {"11 data key gone",
         [](Frame& f) {
             // The order matters: the sign-in is made while the key is there, then the key goes.
             // The cookie is still the one handed out, yet the request is sent to sign in again,
             // with next leading back.
             auto b = f.signed_in();
             f.store->key.reset();
             return b;
         },
         [](Browser& b) { return b.get("/"); }, 302, "/login?next=%2F",
         "Tallyworth was locked. Sign in to continue."},
        {"11 local sign-ins ended",
         [](Frame& f) {
             // The data key stays in the store in this row, so the refusal comes from the ended
             // sign-in and not from a missing key.
             auto b = f.signed_in();
             security::end_local_sessions(*f.app);
             return b;
         },
         [](Browser& b) { return b.get("/"); }, 302, "/login?next=%2F",
         "Tallyworth was locked. Sign in to continue."},
        {"11 cookie carried to another computer",
         [](Frame& f) {
             // The sign-in is made before the browser moves, so its cookie belongs to the office
             // computer. The new address passes steps 1 and 2, and the cookie is then refused
             // because it turns up on the other listener.
             network_on(f);
             auto b = f.signed_in();
             b.remote = "192.168.1.20";
             b.https = true;
             b.host = "office-pc";
             return b;
         },
         [](Browser& b) { return b.get("/companies"); }, 302, "/login?next=%2Fcompanies",
         "Tallyworth was locked. Sign in to continue."},
        {"12 idle: everything locks",
         [](Frame& f) {
             // Sixteen minutes is one past the default of 15. The clock moves only after the
             // sign-in, or the sign-in itself would count as activity at the later time. The
             // redirect to /login has no next here, unlike the step 11 rows.
             auto b = f.signed_in();
             security::testing::set_clock(security::now() + 16 * 60);
             return b;
         },
         [](Browser& b) { return b.get("/"); }, 302, "/login",
         "Locked after 15 minutes without activity. Sign in to continue."},
        {"12 idle for the shortest idle time, said in the singular",
         [](Frame& f) {
             // The limit is set straight on the state, so 61 seconds is one more than the 60
             // allowed. The sentence has to say "1 minute", not "1 minutes".
             security::state(*f.app)->idle_minutes = 1;
             auto b = f.signed_in();
             security::testing::set_clock(security::now() + 61);
             return b;
         },
         [](Browser& b) { return b.get("/"); }, 302, "/login",
         "Locked after 1 minute without activity. Sign in to continue."},
        {"15 a first password holds the person",
         [](Frame& f) { return f.signed_in("payroll", true); },
         [](Browser& b) { return b.get("/companies"); }, 302, "/settings/security",
         "Choose your own password first (type the one you were given as the current password)."},
        {"15 a role that can't open the page", [](Frame& f) { return f.signed_in("supervisor"); },
         [](Browser& b) { return b.get("/companies"); }, 302, "/timesheet/",
         "Your sign-in (Supervisor) can't open that page."},
        {"15 a page for the payroll role passes", [](Frame& f) { return f.signed_in("payroll"); },
         [](Browser& b) { return b.get("/form"); }, 200, "", ""},
        {"15 payroll may not open the user pages", [](Frame& f) { return f.signed_in("payroll"); },
         [](Browser& b) { return b.get("/users/"); }, 302, "/",
         "Your sign-in (Payroll) can't open that page."},
        {"15 the owner is held on the new Recovery Key",
         [](Frame& f) {
             // The key is put in the store after the sign-in, so it is the next request that finds
             // it pending. The row after this one checks that /recovery-key itself opens, or the
             // owner could not get past the hold.
             auto b = f.signed_in();
             f.store->pending_recovery = "ABCD";
             return b;
         },
         [](Browser& b) { return b.get("/companies"); }, 302, "/recovery-key",
         "Print or save your Recovery Key and tick the box below before you continue."},
        {"15 the Recovery Key page itself passes",
         [](Frame& f) {
             auto b = f.signed_in();
             f.store->pending_recovery = "ABCD";
             return b;
         },
         [](Browser& b) { return b.get("/recovery-key"); }, 200, "", ""},
        {"no route: owner gets not found", [](Frame& f) { return f.signed_in(); },
         [](Browser& b) { return b.get("/nothing-here"); }, 404, "", ""},
    };
    // A new Frame for each row keeps pending set-up, ended sign-ins and changed limits from
    // reaching the next one.
    for (auto& c : cases) {
        Frame f;
        Browser b = c.setup(f);
        auto r = c.act(b);
        // The clock goes back before anything is checked, so the idle rows can't lend their
        // shifted time to the rows that follow. This loop has no ClockGuard, as the rows set the
        // clock inside setup.
        security::testing::set_clock(-1);
        EXPECT_EQ(r.status, c.status) << c.what;
        // An empty location means the row makes no claim about the header, not that the header
        // must be absent.
        if (!c.location.empty()) {
            EXPECT_EQ(r.location(), c.location) << c.what;
        }
        EXPECT_EQ(first_flash(f, b), c.flash) << c.what;
        // The header is asked of refusals and redirects as well as pages, so an early answer from
        // the guard still has to pass through the hardening.
        EXPECT_EQ(r.header("X-Frame-Options"), "DENY") << c.what;
    }
}

// A form refused for its token goes back to a page a GET opens, with the sentence: the page it
// was sent from when that is this program's, else the nearest one above the address it was
// posted to; never another site, and never the action's own address that only takes posts.
TEST(SecurityGuard, AnExpiredFormGoesBackToThePageItCameFrom) {
    Frame f;
    // The probe routes give the search something to climb. /payroll/4/void takes only POST, and
    // one level up /payroll/4 takes GET. /backup/restore/confirm needs two steps, since
    // /backup/restore has no route here and /backup/ is the first address a GET opens.
    web::Blueprint probe("probe");
    const auto ok = [](web::Request&) { return web::json_response({{"ok", true}}); };
    probe.route("/payroll/<int:run_id>", {"GET"}, "run", ok);
    probe.route("/payroll/<int:run_id>/void", {"POST"}, "void_run", ok);
    probe.route("/backup/", {"GET"}, "backup", ok);
    probe.route("/backup/restore/confirm", {"POST"}, "restore", ok);
    f.app->register_blueprint(probe);
    // The program's own address, put before a path to make a Referer that counts as its own page.
    // The first row keeps the query and drops the fragment: /payroll/4?tab=lines#top comes back as
    // /payroll/4?tab=lines.
    const std::string root = "http://127.0.0.1:5000";
    // target is the address posted to, referer the page the form claims to come from, and location
    // the expected way back. A Referer that is foreign, has a path starting with two slashes or
    // names a POST-only address is passed over, and the climb from target decides instead.
    struct Case {
        const char* target;
        std::string referer;
        std::string location;
    } cases[] = {
        {"/payroll/4/void", root + "/payroll/4?tab=lines#top", "/payroll/4?tab=lines"},
        {"/payroll/4/void", "", "/payroll/4"},
        {"/payroll/4/void", "https://evil.example/payroll/9", "/payroll/4"},
        {"/payroll/4/void", root + "//evil.example/", "/payroll/4"},
        {"/payroll/4/void", root + "/payroll/4/void", "/payroll/4"}, // no page of its own
        {"/backup/restore/confirm", "", "/backup/"},
        {"/data-folder", "", "/"},
        {"/users/network", "", "/users/"},
        {"/login", "", "/login"},
        {"/nothing/here", "", "/nothing/here"}, // its own "not found"
        {"/payroll/4/void", root + "/payroll/4?q=\xFF", "/payroll/4?q=%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " from " + c.referer);
        // The Frame is shared, but each row signs in a new browser, so a flash from one row isn't
        // counted in another.
        Browser b = f.signed_in();
        std::map<std::string, std::string> headers;
        // An empty referer stands for no header at all, not for a header with an empty value.
        if (!c.referer.empty())
            headers["Referer"] = c.referer;
        // send is used, not post, so that the stale token goes out in place of a good one.
        const auto r = b.send("POST", c.target, "csrf_token=stale", headers);
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), c.location);
        EXPECT_EQ(first_flash(f, b),
                  "That form had expired (for example after a restart or sign-in). Please try "
                  "again.");
        // Opening the page proves that the redirect ends somewhere a GET works. Rows that go back
        // to their own target are left out, since /nothing/here is meant to end in its 404, and so
        // is the row with an encoded byte.
        if (c.location != c.target && c.location.find('%') == std::string::npos) {
            EXPECT_EQ(b.get(r.location()).status, 200);
        }
    }
}

TEST(SecurityGuard, IdleLockAndIdleQuestion) {
    Frame f;
    Browser b = f.signed_in();
    // Taken just after the sign-in, while the clock still runs, so the sign-in's own time may be a
    // moment earlier. That is why the remaining time below is compared within 2 seconds.
    const double t0 = security::now();
    ClockGuard clock(t0 + 60);
    auto q = b.post("/idle-check");
    EXPECT_EQ(q.status, 200);
    auto j = nlohmann::json::parse(q.body);
    EXPECT_EQ(j["locked"], false);
    // A minute has passed out of 15, so 900 - 60 = 840 seconds are left, which is 14 * 60.
    EXPECT_NEAR(j["remaining"].get<int>(), 14 * 60, 2);
    security::testing::set_clock(t0 + 120);
    EXPECT_EQ(b.post("/ping").status, 200); // counts as activity
    // Counted from the ping at t0 + 120, this is 901 seconds without activity, one past the limit.
    security::testing::set_clock(t0 + 120 + 15 * 60 + 1);
    auto locked = b.post("/ping");
    // A heartbeat gets 401 with a JSON body, not the redirect a page gets, so a script on an open
    // page can tell that it was locked.
    EXPECT_EQ(locked.status, 401);
    EXPECT_EQ(nlohmann::json::parse(locked.body)["locked"], true);
    EXPECT_FALSE(f.store->key.has_value()); // the data key was forgotten
    EXPECT_EQ(first_flash(f, b), "Locked after 15 minutes without activity. Sign in to continue.");
}

TEST(SecurityGuard, IdleSessionEndsAloneWhileAColleagueWorks) {
    Frame f;
    network_on(f);
    const double t0 = security::now();
    // The clock is held before either sign-in, so both start at exactly t0 and the sums below need
    // no tolerance.
    ClockGuard clock(t0);
    Browser mine = f.signed_in();
    Browser colleague = f.signed_in();
    security::testing::set_clock(t0 + 10 * 60);
    colleague.get("/"); // the colleague is still working
    // At 960 seconds the first browser has been idle past 900, while the colleague's last request
    // was 360 seconds ago. The first sign-in ends, but the key has to stay, since forgetting it
    // would lock the colleague out too.
    security::testing::set_clock(t0 + 16 * 60);
    auto r = mine.get("/");
    EXPECT_EQ(r.location(), "/login");
    EXPECT_TRUE(f.store->key.has_value()); // the data stays unlocked
    EXPECT_EQ(colleague.get("/").status, 200);
}

TEST(SecuritySameSite, PostsNeedTheTokenAndOurOrigin) {
    Frame f;
    Browser b = f.signed_in();
    // One token serves all the rows, including those after a passing POST, so a token isn't used
    // up by the form that sends it.
    const std::string token = b.csrf();
    // The wrong-token row sends 43 letters, so this length keeps that row about the content of the
    // token and not its size. ASSERT stops the test here if the length ever changes.
    ASSERT_EQ(token.size(), 43u);
    // The header rows carry a good token, so a refusal there is owed to the header alone.
    // "same-site" is refused even beside an Origin of this program, and an Origin has to match to
    // the character and the port. An Origin of "null" doesn't refuse a request whose token is
    // right.
    struct Case {
        const char* what;
        std::string body;
        std::map<std::string, std::string> headers;
        bool passes;
    } cases[] = {
        {"form token", "csrf_token=" + token, {}, true},
        {"header token", "x=1", {{"X-CSRF-Token", token}}, true},
        {"form token wins over a wrong header",
         "csrf_token=" + token,
         {{"X-CSRF-Token", "nope"}},
         true},
        {"no token", "x=1", {}, false},
        {"wrong token", "csrf_token=" + std::string(43, 'A'), {}, false},
        {"cross-site fetch", "csrf_token=" + token, {{"Sec-Fetch-Site", "cross-site"}}, false},
        {"same-site fetch",
         "csrf_token=" + token,
         {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://localhost:5000"}},
         false},
        {"foreign Origin", "csrf_token=" + token, {{"Origin", "http://evil.example"}}, false},
        {"Origin with a trailing slash",
         "csrf_token=" + token,
         {{"Origin", "http://localhost:5000/"}},
         false},
        {"our Origin", "csrf_token=" + token, {{"Origin", "http://127.0.0.1:5000"}}, true},
        {"another program's port on this computer",
         "csrf_token=" + token,
         {{"Origin", "http://127.0.0.1:8080"}},
         false},
        {"null Origin", "csrf_token=" + token, {{"Origin", "null"}}, true},
        {"foreign Referer", "csrf_token=" + token, {{"Referer", "https://evil.example/x"}}, false},
        {"our Referer",
         "csrf_token=" + token,
         {{"Referer", "http://localhost:5000/companies"}},
         true},
    };
    for (auto& c : cases) {
        // send puts in nothing by itself that would make up for a missing token, so body and
        // headers are what the row says.
        auto r = b.send("POST", "/companies", c.body, c.headers);
        EXPECT_EQ(r.status == 200, c.passes) << c.what;
        if (!c.passes) {
            // /companies opens with a GET, so a refused form goes back to the very address it was
            // posted to.
            EXPECT_EQ(r.location(), "/companies") << c.what;
            f.flashes(b);
        }
    }
}

TEST(SecurityHost, AllowList) {
    Frame f;
    // Office names need both HTTPS and a running network: office-pc:5443 fails with https false,
    // and office-pc fails with network false. Loopback names pass without either, in any case and
    // with or without a port. The last row shows that the name is compared whole, not by how it
    // begins.
    struct Case {
        const char* host;
        bool https;
        bool network;
        bool ok;
    } cases[] = {{"localhost:5000", false, false, true},
                 {"127.0.0.1:5000", false, false, true},
                 {"[::1]:5000", false, false, true},
                 {"LOCALHOST", false, false, true},
                 {"evil.example:5000", false, false, false},
                 {"", false, false, false},
                 {"office-pc:5443", false, true, false},
                 {"office-pc:5443", true, true, true},
                 {"office-pc", true, false, false},
                 {"192.168.1.10:5443", true, true, true},
                 {"127.0.0.1.evil.example", false, false, false}};
    for (auto& c : cases) {
        if (c.network) {
            network_on(f);
        } else {
            // All rows share one Frame, so a row without the network has to replace the state an
            // earlier row published with a blank one.
            f.app->extensions.network.set(std::make_shared<web::NetworkState>());
        }
        httplib::Request hr;
        // The row with an empty host sends no Host header at all, and that counts as refused.
        if (*c.host)
            hr.headers.emplace("Host", c.host);
        web::Request rq(*f.app, hr);
        // The request is built by hand and never passed through a listener, so the flag is set
        // here.
        rq.is_https = c.https;
        EXPECT_EQ(security::host_ok(rq), c.ok) << c.host;
    }
}

TEST(SecurityChecks, SafeNextAndRemote) {
    // A way back has to be a path on this program: one leading slash, with no backslash, space or
    // control character. Two slashes are refused because a browser reads them as the start of
    // another host.
    EXPECT_EQ(security::safe_next("/payroll?x=1"), "/payroll?x=1");
    for (const char* bad : {"", "//evil", "/a\\b", "/a b", "https://x", "payroll", "/a\x7f"})
        EXPECT_FALSE(security::safe_next(bad)) << bad;
    // With no request there is no other computer, so a null pointer counts as local.
    EXPECT_FALSE(security::is_remote(nullptr));
    // The whole 127 block counts, as does an IPv4 loopback address written in IPv6 form. The check
    // takes addresses, not names, so "localhost" and an empty text are both false.
    for (auto [addr, loopback] :
         std::vector<std::pair<std::string, bool>>{{"127.0.0.1", true},
                                                   {"127.9.9.9", true},
                                                   {"::1", true},
                                                   {"::ffff:127.0.0.1", true},
                                                   {"fe80::1%eth0", false},
                                                   {"192.168.1.2", false},
                                                   {"", false},
                                                   {"localhost", false}})
        EXPECT_EQ(web::is_loopback(addr), loopback) << addr;
    EXPECT_TRUE(web::private_address("10.1.2.3"));
    // The zone after the percent sign has to be ignored for the address to be recognised as
    // link-local.
    EXPECT_TRUE(web::private_address("fe80::1%eth0"));
    EXPECT_FALSE(web::private_address("8.8.8.8"));
}

TEST(SecurityHarden, HeadersAndCsrfFieldOnlyInPostForms) {
    Frame f;
    httplib::Request hr;
    web::Request rq(*f.app, hr);
    web::Response r;
    r.body = "<form method=\"get\"></form><FORM METHOD='POST' action=x></FORM><form "
             "method=post><form method = \"post\">";
    security::harden(rq, r);
    // Read after harden has run, so the expected field holds the token the session has by then.
    const std::string field =
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" + rq.session.text("csrf") + "\">";
    // The field goes after the quoted and the unquoted POST form and the GET form stays as it was.
    // The last tag, with blanks around its equals sign, also comes through unchanged.
    EXPECT_EQ(r.body, "<form method=\"get\"></form><FORM METHOD='POST' action=x>" + field +
                          "</FORM><form method=post>" + field + "<form method = \"post\">");
    EXPECT_EQ(*r.header("Referrer-Policy"), "same-origin");
    EXPECT_EQ(*r.header("Pragma"), "no-cache");
    // A body declared as another type than a page has to stay byte for byte, since text put into a
    // PDF would shift what follows. The body looks like a form so that only the type can spare it.
    web::Response pdf;
    pdf.set_header("Content-Type", "application/pdf");
    pdf.body = "<form method=post>";
    security::harden(rq, pdf);
    EXPECT_EQ(pdf.body, "<form method=post>");
}

// The page is searched in place in any case: only a real form tag whose own method is post gets
// the field, right after its ">", and the rest of the page is left byte for byte.
TEST(SecurityHarden, CsrfFieldFindsPostFormsInAnyCase) {
    Frame f;
    httplib::Request hr;
    web::Request rq(*f.app, hr);
    // This first pass settles the session's token. The rows below reuse the same request, so one
    // expected field fits them all.
    web::Response probe;
    probe.body = "<form method=post>";
    security::harden(rq, probe);
    const std::string field =
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" + rq.session.text("csrf") + "\">";
    // Pairs of page and expected result. The tag name and the attribute name must match whole, so
    // formation, data_method and data-method don't count, nor does text inside a later input. A
    // tag that never closes gets nothing, as there is no ">" to follow. The accented bytes check
    // that text outside ASCII doesn't shift the place of insertion.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<p>No form here</p>", "<p>No form here</p>"},
        {"<FoRm class=\"x\" MeThOd=\"PoSt\">A</FoRm>",
         "<FoRm class=\"x\" MeThOd=\"PoSt\">" + field + "A</FoRm>"},
        {"<formation method=post>", "<formation method=post>"},
        {"<form data_method=post>", "<form data_method=post>"},
        {"<form data-method=get METHOD=post>", "<form data-method=get METHOD=post>" + field},
        {"<form method=get><input name=\"method=post\">",
         "<form method=get><input name=\"method=post\">"},
        {"<form method=pos>", "<form method=pos>"},
        {"\xC3\x89t\xC3\xA9 <form method=post", "\xC3\x89t\xC3\xA9 <form method=post"},
        {"<form method=post>\xC3\x89<FORM method='post'>",
         "<form method=post>" + field + "\xC3\x89<FORM method='post'>" + field},
    };
    for (const auto& [page, want] : cases) {
        web::Response r;
        r.body = page;
        security::harden(rq, r);
        EXPECT_EQ(r.body, want) << page;
    }
}

TEST(SecuritySignIn, SessionsGenerationsAndSignOut) {
    Frame f;
    Browser a = f.signed_in(), c = f.signed_in();
    auto st = security::state(*f.app);
    auto s = a.session();
    // The cookie's session names the user and the role, together with a sign-in id and a
    // generation. The fixed lengths make a change in how the last two are made show up here.
    EXPECT_EQ(s["user"], "u1");
    EXPECT_EQ(s["role"], "owner");
    EXPECT_EQ(s["sid"].get<std::string>().size(), 16u);
    EXPECT_EQ(s["gen"].get<std::string>().size(), 11u);
    EXPECT_EQ(st->active.size(), 2u);
    // Without the office network the Lock button locks everything.
    EXPECT_EQ(a.post("/logout").status, 302);
    EXPECT_FALSE(f.store->key.has_value());
    EXPECT_TRUE(st->active.empty());
    // The key is put back by hand, so the next request can't be refused for a missing key. The
    // second browser still has to sign in, which shows that the lock ended its sign-in as well.
    f.store->key = std::string(32, 'k');
    EXPECT_EQ(c.get("/").location(), "/login?next=%2F");
    // With it, and a colleague active, only this sign-in ends.
    network_on(f);
    // Both sign in again because the lock above ended the earlier pair. The second of them is the
    // active colleague that makes the logout below spare the data key.
    Browser d = f.signed_in(), e = f.signed_in();
    d.post("/logout");
    EXPECT_TRUE(f.store->key.has_value());
    EXPECT_EQ(e.get("/").status, 200);
    EXPECT_EQ(d.get("/").status, 302);
}

// While the office network keeps the data open, a sign-out still ends that sign-in: a copy of
// its cookie kept from before leads to the sign-in page on either listener and runs no page,
// and the sign-ins that were not signed out go on.
TEST(SecuritySignIn, ACopiedCookieOfASignOutOpensNothing) {
    // Both directions are needed, because a local and a remote sign-in sit on different listeners
    // and ending one must hold on its own side without touching the other.
    struct Case {
        const char* what;
        bool leaver_remote; // who signs out: at the office computer, or from another one
    } cases[] = {{"an office computer's sign-in", true}, {"the owner at the desk", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f;
        network_on(f);
        int written = 0;
        web::Blueprint probe("probe", "/probe");
        // The route counts its runs for GET and POST alike, so a refused request that still
        // reached the handler would show in written even if its answer looked right.
        probe.route("/write", {"GET", "POST"}, "write", [&](web::Request&) {
            ++written;
            return web::json_response({{"ok", true}});
        });
        f.app->register_blueprint(probe);
        // Takes the browser by value and returns a changed copy, with the address, HTTPS and Host
        // that the guard asks of another computer.
        const auto office = [](Browser b) {
            b.remote = "192.168.1.20";
            b.https = true;
            b.host = "office-pc:5443";
            return b;
        };
        // Each signs in on its own listener.
        f.store->key = std::string(32, 'k');
        // These two don't go through signed_in, so the data key is put in the store by hand just
        // before. Both then use the real sign-in form, with a GET first so that the post has a
        // token.
        Browser desk = f.browser(), away = office(f.browser());
        desk.get("/login");
        desk.post("/login", "user=owner&role=owner");
        away.get("/login");
        away.post("/login", "user=pat&role=payroll");
        // References, not copies: the logout below has to act on the very browser that signed in,
        // and the other must keep its own cookies.
        Browser& leaver = c.leaver_remote ? away : desk;
        Browser& stayer = c.leaver_remote ? desk : away;
        // Shows that the leaver could open the route before signing out, so the later 302 is the
        // effect of the logout. The count then starts again from 0.
        ASSERT_EQ(leaver.get("/probe/write").status, 200);
        written = 0;
        // Copied by value before the logout, so it keeps the cookie from when the sign-in was
        // good, whatever the answer to the logout does to the leaver's own.
        Browser copy = leaver;
        ASSERT_EQ(leaver.post("/logout").status, 302);
        ASSERT_TRUE(f.store->key.has_value()); // the other sign-in keeps the data open
        for (const char* method : {"GET", "POST"}) {
            SCOPED_TRACE(method);
            // Each method starts from the saved cookie again. Otherwise a cookie set by the
            // refused GET could change what the POST sends.
            Browser replay = copy;
            // The POST carries the token from the copied session, so it is as complete as a form
            // sent before the sign-out would have been.
            const auto r = std::string(method) == "GET"
                               ? replay.get("/probe/write")
                               : replay.send("POST", "/probe/write", "csrf_token=" + copy.csrf());
            EXPECT_EQ(r.status, 302);
            EXPECT_TRUE(r.location().starts_with("/login")) << r.location();
            // A page that opens after the refused request still finds it ended.
            EXPECT_EQ(replay.get("/companies").status, 302);
        }
        EXPECT_EQ(written, 0);
        // The stayer's request raises the count from 0 to 1, which also proves that the counter
        // works and that the zero above means something.
        EXPECT_EQ(stayer.get("/probe/write").status, 200);
        EXPECT_EQ(written, 1);
    }
}

TEST(SecuritySignIn, RemovedOrDemotedUserLosesAccessAtOnce) {
    Frame f;
    // Stands in for the stored users. The service below captures it by reference, so an edit here
    // is what the next request sees.
    std::map<std::string, std::string> roles = {{"u1", "payroll"}};
    f.app->services.user_role = [&](db::Connection&,
                                    const std::string& user) -> std::optional<std::string> {
        // An empty result tells the guard that the user no longer exists, which is a different
        // answer from a user with a lesser role.
        auto it = roles.find(user);
        if (it == roles.end())
            return std::nullopt;
        return it->second;
    };
    Browser b = f.signed_in("payroll");
    EXPECT_EQ(b.get("/form").status, 200);
    // The role in the cookie no longer matches the stored one, so the sign-in ends and the browser
    // goes to /login. It isn't merely told that the page is closed to its role.
    roles["u1"] = "employee";
    EXPECT_EQ(b.get("/form").location(), "/login");
    // A new sign-in is needed because the first one has ended. The stored role is set back to
    // payroll before its first request, so the two agree again until the user is removed.
    Browser c = f.signed_in("payroll");
    roles["u1"] = "payroll";
    EXPECT_EQ(c.get("/form").status, 200);
    roles.clear();
    EXPECT_EQ(c.get("/form").location(), "/login");
    // Every connection opened for looking up roles has been closed again, on the refused requests
    // too.
    EXPECT_EQ(f.store->closed, f.store->opened.load());
}

TEST(SecurityThrottle, WaitsDoubleToTheCeiling) {
    const double t0 = 1'800'000'000.0;
    ClockGuard clock(t0);
    security::Limiter l;
    // Four wrong tries cost nothing. The fifth, counted below, starts the first wait of 30
    // seconds.
    for (int i = 0; i < 4; ++i)
        l.fail();
    EXPECT_EQ(l.wait().count(), 0);
    l.fail();
    EXPECT_EQ(l.wait().count(), 30);
    // Each failure after the fifth doubles the wait: 60, 120, 240, 480. The next would be 960 and
    // is cut to the ceiling of 900, where it stays.
    int expected[] = {60, 120, 240, 480, 900, 900};
    double t = t0;
    for (int want : expected) {
        // A step of 1000 seconds is longer than the ceiling, so each wait has run out before the
        // next failure. The wait falls to 0 but the count of failures stays, which is why the next
        // wait still doubles.
        t += 1000;
        security::testing::set_clock(t);
        EXPECT_EQ(l.wait().count(), 0);
        l.fail();
        EXPECT_EQ(l.wait().count(), want);
    }
    // The last failure was at t with a wait of 900, so half a second is left. It is rounded up to
    // 1, since 0 would say that a try is allowed already.
    security::testing::set_clock(t + 899.5);
    EXPECT_EQ(l.wait().count(), 1);
    for (int i = 0; i < 100; ++i)
        l.fail(); // no overflow however many
    EXPECT_EQ(l.wait().count(), 900);
    // A right password clears the count as well as the wait, so the next mistakes start from the
    // free tries again.
    l.ok();
    EXPECT_EQ(l.failures(), 0);
    EXPECT_EQ(l.wait().count(), 0);
}

TEST(SecurityThrottle, AttemptTellsRightWrongAndWaitingApart) {
    ClockGuard clock(1'800'000'000.0);
    security::Limiter l;
    const security::Attempt right = l.attempt([] { return true; });
    EXPECT_TRUE(right.right());
    EXPECT_FALSE(right.wrong() || right.waiting());
    EXPECT_EQ(right.wait.count(), 0);
    // The wait in an Attempt tells why that try was held, so even the last free try, which starts
    // a wait for the one after it, reports 0 for itself.
    for (int i = 0; i < security::Limiter::FREE; ++i) {
        const security::Attempt wrong = l.attempt([] { return false; });
        EXPECT_TRUE(wrong.wrong()) << i;
        EXPECT_FALSE(wrong.right() || wrong.waiting()) << i;
        EXPECT_EQ(wrong.wait.count(), 0) << i;
    }
    bool checked = false;
    // The check would set checked and return true, so if it were run the attempt would come out as
    // right. The try has to be turned away before the password is looked at.
    const security::Attempt held = l.attempt([&] { return checked = true; });
    EXPECT_TRUE(held.waiting());
    EXPECT_FALSE(held.right() || held.wrong());
    EXPECT_FALSE(checked); // a try that must wait is never checked
    EXPECT_EQ(held.wait, std::chrono::seconds(security::Limiter::BASE));
    EXPECT_EQ(l.failures(), security::Limiter::FREE); // nor counted
}

// Looking at the wait, checking the password and counting the failure have to act as one step. If
// they didn't, many threads could see no wait before the first failure was counted, and more than
// FREE checks would run.
TEST(SecurityThrottle, ParallelWrongPasswordsCannotSlipPastTheCount) {
    // With the clock held still, the 30-second wait can't run out while the threads work, so the
    // totals are exact.
    ClockGuard clock(1'800'000'000.0);
    security::Limiter l;
    std::atomic<int> checked{0}, refused{0};
    std::vector<tw::testing::TestThread> threads;
    for (int i = 0; i < 32; ++i)
        threads.emplace_back([&] {
            const security::Attempt w = l.attempt([&] {
                ++checked;
                // The pause stretches each check so that the threads overlap. Without it they
                // might finish one after another and prove little.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return false;
            });
            if (w.waiting())
                ++refused;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(checked, security::Limiter::FREE);
    EXPECT_EQ(refused, 32 - security::Limiter::FREE);
    EXPECT_EQ(l.wait().count(), 30);
}

TEST(SecurityThrottle, CountedPerClientComputer) {
    Frame f;
    network_on(f);
    auto st = security::state(*f.app);
    web::Blueprint bp("auth");
    bp.route("/recover", {"GET"}, "recover", [](web::Request& rq) {
        // The handler doesn't name an address. The limiter finds the client from the request under
        // way, so the same call counts separately for each computer.
        auto& limiter = security::state(rq.app)->limiter;
        if (rq.args.has("fail"))
            limiter.fail();
        return web::json_response({{"wait", limiter.wait().count()}});
    });
    f.app->register_blueprint(bp);
    // Sends one request as if from addr and returns the wait that address sees, in seconds. With
    // fail set, the handler counts one wrong try before it reads the wait.
    auto from = [&](const std::string& addr, bool fail) {
        Browser b = f.browser();
        b.remote = addr;
        // Another computer has to come over HTTPS with a published name, or the guard would refuse
        // it before the handler runs and there would be no JSON to read.
        if (!web::is_loopback(addr))
            b.https = true, b.host = "office-pc";
        auto r = b.get(fail ? "/recover?fail=1" : "/recover");
        return nlohmann::json::parse(r.body)["wait"].get<int>();
    };
    for (int i = 0; i < 5; ++i)
        from("192.168.1.20", true);
    EXPECT_EQ(from("192.168.1.20", false), 30);
    EXPECT_EQ(from("192.168.1.21", false), 0);
    EXPECT_EQ(from("127.0.0.1", false), 0);
    for (int i = 0; i < 4; ++i)
        from("127.0.0.1", true);
    from("::1", true);                         // every loopback form shares "local"
    EXPECT_EQ(st->limiter.wait().count(), 30); // and so do calls outside a request
    // A full table forgets every other address at once, keeping "local".
    for (int i = 0; st->limiter.size() < security::AddressLimiter::MAX_ADDRESSES; ++i)
        from("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), false);
    EXPECT_EQ(from("10.0.0.1", false), 0); // already there: nothing changes
    EXPECT_EQ(st->limiter.size(), security::AddressLimiter::MAX_ADDRESSES);
    EXPECT_EQ(from("192.168.9.9", false), 0);
    // A new address finds the table full, so it is cleared down to "local" and the newcomer is
    // added, which makes 2. The five local failures survive, so filling the table from elsewhere
    // doesn't lift the wait at the office computer.
    EXPECT_EQ(st->limiter.size(), 2u);
    EXPECT_EQ(st->limiter.failures(), 5);
}

TEST(SecurityUnlock, SequenceStepsAndFailures) {
    Frame f;
    f.store->key = std::string(32, 'k');
    std::vector<std::string> calls;
    auto& sv = f.app->services;
    sv.finish_after_unlock = [&](const std::string&, const std::string& key) {
        calls.push_back("finish:" + std::to_string(key.size()));
        return std::vector<std::string>{"Finished encrypting your data."};
    };
    bool disk_full = true;
    sv.backup_before_upgrade = [&](db::Connection&,
                                   const std::string&) -> std::optional<std::string> {
        calls.push_back("copy");
        // The copy fails once through disk_full and then works, so the same services serve both
        // halves of the test.
        if (disk_full)
            throw std::filesystem::filesystem_error(
                "disk full", std::make_error_code(std::errc::no_space_on_device));
        return std::nullopt;
    };
    sv.init_db = [&](db::Connection&) { calls.push_back("init"); };
    sv.ensure_owner = [&](db::Connection&) { calls.push_back("owner"); };
    sv.create_demo_company = [&](db::Connection&) -> std::int64_t {
        calls.push_back("demo");
        // A demo company that breaks off halfway has to be followed by remove_partial_demo. The
        // failure ends there, and seal still runs.
        throw std::runtime_error("half");
    };
    sv.remove_partial_demo = [&](db::Connection&) { calls.push_back("remove-demo"); };
    sv.seal_all = [&](db::Connection&, const std::string&) { calls.push_back("seal"); };
    // The blanks check that the setting is trimmed before it is read as a number. The hook
    // captures it by reference, so the loop at the end can change what the next unlock finds.
    std::string idle = " 30 ";
    sv.get_setting = [&](db::Connection&, const std::string& k) {
        return k == "auto_lock_minutes" ? idle : "";
    };
    f.app->config.seed_demo = true;
    // Without its safety copy the upgrade doesn't run, and the sequence says why.
    try {
        security::on_unlocked(*f.app);
        ADD_FAILURE() << "the upgrade ran without its safety copy";
    } catch (const security::UpgradeWaits& e) {
        // The message carries the system's own words for the failure, so the person can see that
        // the disk is full.
        EXPECT_NE(std::string(e.what()).find("(No space left on device)"), std::string::npos);
        // What had been finished before the halt travels with the exception, since the normal
        // return value that would carry these messages is never reached.
        EXPECT_EQ(e.messages, std::vector<std::string>{"Finished encrypting your data."});
    }
    // Nothing after the copy has run: init would change the data, and it must not do so before
    // there is a copy to go back to.
    EXPECT_EQ(calls, (std::vector<std::string>{"finish:32", "copy"}));
    // The connection has to be closed when the sequence ends by an exception, not just when it
    // returns.
    EXPECT_EQ(f.store->closed, f.store->opened.load());

    disk_full = false;
    calls.clear();
    auto msgs = security::on_unlocked(*f.app);
    EXPECT_EQ(msgs, std::vector<std::string>{"Finished encrypting your data."});
    EXPECT_EQ(calls, (std::vector<std::string>{"finish:32", "copy", "init", "owner", "demo",
                                               "remove-demo", "seal"}));
    EXPECT_EQ(f.store->closed, f.store->opened.load());
    auto st = security::state(*f.app);
    EXPECT_EQ(st->idle_minutes, 30);
    // Numbers are held between 1 and 480 minutes, so 0 and -5 both become 1 and 600 becomes 480.
    // Text that isn't a whole number, such as abc, 2.5 or nothing, falls back to 15.
    for (auto [raw, want] : std::vector<std::pair<std::string, int>>{
             {"0", 1}, {"600", 480}, {"abc", 15}, {"2.5", 15}, {"", 15}, {"-5", 1}}) {
        idle = raw;
        security::on_unlocked(*f.app);
        EXPECT_EQ(st->idle_minutes, want) << raw;
    }
}

TEST(SecurityUnlock, AFailingStepIsLoggedAndTheRestRun) {
    Frame f;
    f.store->key = std::string(32, 'k');
    auto st = security::state(*f.app);
    std::vector<std::string> calls;
    std::string failing;
    // Notes the name before it throws, so the failing step appears in calls as well and each round
    // can be compared with the same full list.
    auto step = [&](const std::string& name) {
        calls.push_back(name);
        if (name == failing)
            throw std::runtime_error(name + " broke");
    };
    auto& sv = f.app->services;
    sv.finish_after_unlock = [&](const std::string&, const std::string&) {
        step("finish");
        return std::vector<std::string>{};
    };
    sv.init_db = [&](db::Connection&) { step("init"); };
    sv.ensure_owner = [&](db::Connection&) { step("owner"); };
    sv.seal_all = [&](db::Connection&, const std::string&) { step("seal"); };
    sv.punch_take_in = [&](db::Connection&, const std::string&) { step("punch"); };
    sv.taxtable_notices = [&](db::Connection&, const std::string&, bool) {
        step("notices");
        return web::Notices{};
    };
    sv.get_setting = [&](db::Connection&, const std::string&) {
        step("idle");
        return std::string("30");
    };
    sv.autoupdate_start = [&] { step("updates"); };
    // Atomic because the daily backup runs on a thread of its own while the test reads the count.
    std::atomic<int> daily{0};
    sv.maybe_daily = [&](const std::string&) -> std::optional<std::vector<std::string>> {
        ++daily;
        return std::nullopt;
    };
    f.app->config.testing = false;
    f.app->config.daily_backup = true;
    // The order matters as well as the names, since calls is compared with this list as a whole.
    // The names are also what the thrown errors and the log lines are matched against.
    const std::vector<std::string> every = {"finish", "init",    "owner", "seal",
                                            "punch",  "notices", "idle",  "updates"};
    for (const auto& broken : every) {
        failing = broken;
        calls.clear();
        // 7 is neither the setting of 30 nor the fallback of 15, so a value left over from before
        // the unlock would be noticed. In the same way, last_activity at 0 shows whether the
        // unlock marked the time.
        st->idle_minutes = 7;
        st->last_activity = 0;
        ::testing::internal::CaptureStdout();
        EXPECT_NO_THROW(security::on_unlocked(*f.app)) << broken;
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(calls, every) << broken;
        EXPECT_NE(log.find(": " + broken + " broke\n"), std::string::npos) << log;
        EXPECT_EQ(log.rfind(" ", 0), 0u) << log;
        // When the idle setting can't be read, the limit becomes 15 and doesn't keep the earlier
        // 7. A failure in another step leaves the 30 in force.
        EXPECT_EQ(st->idle_minutes, broken == "idle" ? 15 : 30) << broken;
        EXPECT_GT(st->last_activity.load(), 0.0) << broken;
        EXPECT_EQ(f.store->closed, f.store->opened.load()) << broken;
    }
    // Without a connection the steps that need none still run.
    failing.clear();
    calls.clear();
    // Replaces the Frame's connect for the rest of the test. Of the eight steps, finish and
    // updates are the two that run without a connection, and the idle limit falls back to 15
    // because its setting can't be read.
    sv.connect = [](const std::string&) -> std::shared_ptr<db::Connection> {
        throw std::runtime_error("locked");
    };
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(security::on_unlocked(*f.app));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("locked"), std::string::npos);
    EXPECT_EQ(calls, (std::vector<std::string>{"finish", "updates"}));
    EXPECT_EQ(st->idle_minutes, 15);
    // The backup starts in the background, so the test polls for up to a second. The count must
    // then be 1 although on_unlocked ran nine times, eight in the loop and once without a
    // connection.
    for (int i = 0; i < 100 && daily == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(daily, 1); // the daily backup still started, once
}

TEST(SecurityUnlock, DailyBackupStartsOncePerRun) {
    Frame f;
    f.store->key = std::string(32, 'k');
    std::atomic<int> runs{0};
    f.app->services.maybe_daily =
        [&](const std::string&) -> std::optional<std::vector<std::string>> {
        ++runs;
        return std::vector<std::string>{"Saved to folder", "Uploaded"};
    };
    f.app->config.daily_backup = true;
    // An unlock that had no daily backup to start doesn't count as having started it.
    auto maybe_daily = std::exchange(f.app->services.maybe_daily, nullptr);
    security::on_unlocked(*f.app);
    f.app->services.maybe_daily = maybe_daily;
    security::on_unlocked(*f.app);
    security::on_unlocked(*f.app);
    for (int i = 0; i < 100 && runs == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above stops at the first run. This extra pause gives a wrongly started second run
    // time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runs, 1);
}

// The half-written backups a stop left are removed at the first unlock of a process, before a
// backup of its own can be under way, and never at a later one (which could be writing one).
TEST(SecurityUnlock, HalfWrittenBackupsAreRemovedAtTheFirstUnlockOnly) {
    Frame f;
    f.store->key = std::string(32, 'k');
    // Read straight after each unlock with no waiting, so the removal has to be done inside
    // on_unlocked before it returns, not on a thread it leaves running.
    int removals = 0;
    f.app->services.remove_unfinished_backups = [&](db::Connection&) { ++removals; };
    security::on_unlocked(*f.app);
    EXPECT_EQ(removals, 1);
    security::on_unlocked(*f.app);
    security::on_unlocked(*f.app);
    EXPECT_EQ(removals, 1);
}

TEST(SecurityIdleWatch, LocksOnceWhenNobodyWorksButNeverDuringAnUnlock) {
    Frame f;
    auto st = security::state(*f.app);
    f.store->key = std::string(32, 'k');
    const double t0 = security::now();
    ClockGuard clock(t0);
    // An hour of idleness is far past the limit, so the watch would lock at once if the unlock
    // didn't hold it off.
    st->last_activity = t0 - 3600; // the program sat idle before this sign-in
    st->pending_recovery["tok"] = {"KEY", t0 + 60};
    // Starts as true, so the false expected below proves both that the hook ran and that the watch
    // declined to lock.
    bool during = true;
    // Runs the watch on the unlocking thread, in the middle of the sequence. It has to return
    // false there and not wait for the unlock to end, which would never happen on the same thread.
    f.app->services.init_db = [&](db::Connection&) { during = security::idle_pass(*f.app); };
    security::on_unlocked(*f.app);
    EXPECT_FALSE(during); // the watch left the key alone in the middle of the unlock
    EXPECT_TRUE(f.store->key.has_value());
    EXPECT_FALSE(security::idle_pass(*f.app)); // the unlock counted as activity
    // The unlock marked its activity at t0, so this is 901 seconds later, one past the default 15
    // minutes.
    security::testing::set_clock(t0 + 15 * 60 + 1);
    EXPECT_TRUE(security::idle_pass(*f.app));
    EXPECT_FALSE(f.store->key.has_value());
    // Locking also drops the Recovery Keys still waiting to be shown, so none outlives the data
    // key in memory.
    EXPECT_TRUE(st->pending_recovery.empty());
    EXPECT_FALSE(security::idle_pass(*f.app)); // once per lock
}
