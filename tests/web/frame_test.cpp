/*
 * Drives the web layer and its helpers from the outside, checking what a browser would get back
 * and what is left in the log and the store. Most tests build a Frame, which holds the app and a
 * store whose counters, settings and companies a test can read or set, then send requests through
 * a Browser that carries the session cookie. A test that needs a page of its own registers a small
 * blueprint first, and its handler reports back by writing to locals captured by reference. Pure
 * helpers are called directly with tables of input and expected output. Flashed messages are
 * emptied as they are read, so a loop reads them before a request to drop old ones and after it to
 * see the new.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>

#include "core/local_time.hpp"
#include "office/network.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "support/pages.hpp"
#include "views/shared/pages.hpp"
#include "web/agreement.hpp"
#include "web/help_text.hpp"
#include "web/tooltips.hpp"

using namespace tw;
using tw::testing_frame::Browser;
using tw::testing_frame::Frame;

TEST(WebRouting, NotFoundNotAllowedFixedBeforeTypedAndUrlFor) {
    web::Router r;
    web::Blueprint bp("runs", "/payroll");
    // The checks below look at the chosen rule, its arguments or the error, so one empty handler
    // serves for all the routes.
    auto h = [](web::Request&) { return web::Response(); };
    bp.route("/<int:run_id>", {"GET"}, "view", h);
    bp.route("/new", {"GET", "POST"}, "new_run", h);
    bp.route("/<name>", {"GET"}, "by_name", h);
    bp.route("/files/<path:rest>", {"GET"}, "file", h);
    bp.route("/deep/clock/", {"GET"}, "clock", h);
    r.register_blueprint(bp);
    // Three of the routes fit a single part after "/payroll": a fixed word, a whole number and
    // free text. "new" fits the first and the last, "12" the second and the last, "x12" the free
    // text alone, and the narrower route has to win each time.
    EXPECT_EQ(r.match("/payroll/new", "GET").rule->endpoint, "runs.new_run");
    EXPECT_EQ(r.match("/payroll/12", "GET").rule->endpoint, "runs.view");
    // The argument is still text although the route calls it an int: the type decides what
    // matches, and a page converts the value itself.
    EXPECT_EQ(r.match("/payroll/12", "GET").args.at("run_id"), "12");
    EXPECT_EQ(r.match("/payroll/x12", "GET").rule->endpoint, "runs.by_name");
    // A path variable takes slashes too, so the rest of the address arrives as one argument.
    EXPECT_EQ(r.match("/payroll/files/a/b.pdf", "GET").args.at("rest"), "a/b.pdf");
    // A route that names GET alone answers HEAD as well.
    EXPECT_EQ(r.match("/payroll/12", "HEAD").rule->endpoint, "runs.view");
    // 405 means the path fits a route but the method does not, and the answer carries the methods
    // that would do. A path that fits no route is a 404.
    EXPECT_EQ(r.match("/payroll/12", "POST").error, 405);
    EXPECT_TRUE(r.match("/payroll/12", "POST").allowed.count("GET"));
    EXPECT_EQ(r.match("/nowhere", "GET").error, 404);
    // The route is written with a closing slash, so the address without it is answered by a
    // redirect. 308 makes the browser repeat the same method and body, where a 302 could turn a
    // post into a GET.
    EXPECT_EQ(r.match("/payroll/deep/clock", "GET").error, 308);
    // run_id fills the variable in the path. tab is no variable of the route, so it goes to the
    // query, with its blank written as %20.
    EXPECT_EQ(r.build("runs.view", {{"run_id", 7}, {"tab", "a b"}}), "/payroll/7?tab=a%20b");
    // In a path variable the slashes stay as separators while the blank is still quoted, so the
    // built address matches the same route again.
    EXPECT_EQ(r.build("runs.file", {{"rest", "x/y z.pdf"}}), "/payroll/files/x/y%20z.pdf");
    // A variable left out throws, as does an unknown endpoint below, so a wrong link fails where
    // it is built and not when somebody follows it.
    EXPECT_THROW(r.build("runs.view", nlohmann::ordered_json::object()), std::invalid_argument);
    EXPECT_THROW(r.build("runs.nope", nlohmann::ordered_json::object()), std::invalid_argument);
}

// Two routes of one name built the first whose variables were given: a form meant for
// "/<int:rid>/edit" was sent to "/", which adds. A second route of a name is refused as it is
// added, so the program, whose every page module registers at start, can't start with one.
TEST(WebRouting, ASecondRouteOfOneNameIsRefused) {
    auto h = [](web::Request&) { return web::Response(); };
    // Both orders are tried because the refusal must not hang on which of the two routes came
    // first. It comes from register_blueprint; adding the second route to the blueprint does not
    // throw yet.
    for (const bool variable_first : {false, true}) {
        web::Router r;
        web::Blueprint bp("timeoff", "/timeoff");
        if (variable_first)
            bp.route("/<int:rid>/edit", {"GET", "POST"}, "index", h);
        bp.route("/", {"GET", "POST"}, "index", h);
        if (!variable_first)
            bp.route("/<int:rid>/edit", {"GET", "POST"}, "index", h);
        EXPECT_THROW(r.register_blueprint(bp), std::logic_error) << variable_first;
    }
    web::Router r;
    web::Blueprint bp("timeoff", "/timeoff");
    bp.route("/", {"GET", "POST"}, "index", h);
    bp.route("/<int:rid>/edit", {"GET", "POST"}, "edit", h);
    r.register_blueprint(bp);
    EXPECT_EQ(r.build("timeoff.edit", {{"rid", 8}}), "/timeoff/8/edit");
    // A value the route has no variable for is no error, it just moves to the query. That is why
    // two routes under one name would be hard to notice: the address built still looks right.
    EXPECT_EQ(r.build("timeoff.index", {{"rid", 8}}), "/timeoff/?rid=8");
}

TEST(WebRequest, FormIsTheBodyOnlyOrderedAndEmptyDiffersFromAbsent) {
    Frame f;
    web::Blueprint bp("probe");
    std::string seen;
    // The handler writes into seen, which lives in the test, so the checks can run after the post
    // has returned.
    bp.route("/echo", {"POST"}, "echo", [&](web::Request& rq) {
        const auto& form = rq.form();
        // get gives a pointer that is null for a name the form lacks, so it is tested before it is
        // read. An empty field such as e gives a pointer to empty text, and that is how the two
        // are told apart.
        seen = "a=" + (form.get("a") ? *form.get("a") : std::string("<absent>")) +
               " q=" + (form.get("q") ? *form.get("q") : std::string("<absent>")) +
               " list=" + std::to_string(form.getlist("x").size()) + ":" + form.getlist("x")[0] +
               form.getlist("x")[1] +
               " empty=" + (form.has("e") && form.get("e")->empty() ? "yes" : "no") +
               " arg=" + rq.args.get_or("q");
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    // q stands in the address only, so the form must not have it while args does. x is sent twice
    // and comes back as "2:21": two values, then "2" and "1" in the order of the body. %C3%A9 is
    // one accented letter in UTF-8 and + is a blank.
    b.post("/echo?q=query", "x=2&a=%C3%A9+b&x=1&e=");
    EXPECT_EQ(seen, "a=\xC3\xA9 b q=<absent> list=2:21 empty=yes arg=query");
}

TEST(WebFrame, HooksRunInTheFixedOrder) {
    Frame f;
    // The order matters. The limits stand before the guard, so an oversized request is turned away
    // whether or not anyone is signed in, and open stands last, so a request the guard refuses
    // costs no connection.
    EXPECT_EQ(f.app->before_names,
              (std::vector<std::string>{"upload_limit", "query_limit", "guard", "open"}));
    // After-request hooks run last-registered first: help buttons, the drafts brought up to date
    // with the Timesheet after a post, dates, hardening.
    std::vector<std::string> run(f.app->after_names.rbegin(), f.app->after_names.rend());
    // The list is given in running order, so the order of registration is the reverse: harden
    // first, add_tips last. A hook registered after these would run before them.
    EXPECT_EQ(run, (std::vector<std::string>{"add_tips", "drafts_take_the_timesheet",
                                             "display_dates", "harden"}));
}

TEST(WebFrame, RefusedRequestGetsAfterHooksAndNoConnection) {
    Frame f;
    Browser b = f.browser();
    auto r = b.get("/companies?x=1");
    EXPECT_EQ(r.status, 302);
    // The guard sends the visitor to the sign-in page with the wanted address in next. Its slash,
    // question mark and equals sign are quoted, so the address with its own query stays one value.
    EXPECT_EQ(r.location(), "/login?next=%2Fcompanies%3Fx%3D1");
    // The page did not run, yet these headers are there: the after hooks also work on an answer
    // that a before hook gave.
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(f.store->opened, 0);
    EXPECT_EQ(f.store->closed, 0);
}

TEST(WebFrame, SignedInPageOpensAndClosesOneConnectionAndRewritesItsHtml) {
    Frame f;
    Browser b = f.signed_in();
    // Signing in may have opened connections already, so the page's own is counted from here.
    int before = f.store->opened;
    auto r = b.get("/form");
    EXPECT_EQ(f.store->opened, before + 1);
    // The two totals agree once the answer is back: each connection opened so far has been closed
    // again.
    EXPECT_EQ(f.store->closed, f.store->opened.load());
    EXPECT_NE(r.body.find("Paid 10/22/2026."), std::string::npos);
    EXPECT_NE(r.body.find("value=\"2026-10-22\""), std::string::npos); // form values keep ISO
    EXPECT_NE(r.body.find("class=\"tip\" data-key=\"company.name\""), std::string::npos);
    // The token field is put in directly after the form's opening tag, so the page itself does not
    // have to write it.
    EXPECT_NE(
        r.body.find("<form method=\"post\"><input type=\"hidden\" name=\"csrf_token\" value=\"" +
                    b.csrf() + "\">"),
        std::string::npos);
    // Static files open no connection and stay cacheable.
    auto s = b.get("/static/app.css");
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(f.store->opened, before + 1);
    EXPECT_EQ(s.header("Cache-Control"), "");
    EXPECT_EQ(s.header("X-Content-Type-Options"), "nosniff");
    // A path that climbs out of the static folder is answered as not found, even though it names a
    // file elsewhere.
    EXPECT_EQ(b.get("/static/../CMakeLists.txt").status, 404);
}

TEST(WebFrame, UploadLimitRunsBeforeTheGuard) {
    Frame f;
    Browser b = f.browser();
    // The limit goes by the Content-Length header, so a three-byte body is enough to test it. 50
    // MB is 50 x 1024 x 1024 = 52,428,800 bytes, and the header claims one more. The browser is
    // not signed in and sends no token, so this answer can only come from a hook that runs ahead
    // of the guard.
    auto r = b.send("POST", "/companies", "x=1",
                    {{"Content-Length", "52428801"}, {"Referer", "http://127.0.0.1:5000/form"}});
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "http://127.0.0.1:5000/form");
    auto msgs = f.flashes(b);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].second, "That file is larger than Tallyworth accepts here (50 MB; a backup "
                              "to restore may be up to 500 MB).");
    // Exactly the limit passes on to the guard (which then wants a token).
    auto ok = b.send("POST", "/companies", "x=1", {{"Content-Length", "52428800"}});
    EXPECT_EQ(ok.location(), "/companies");
    // A length of more digits than a number holds is above the limit too; no number, no limit.
    auto too_large = [&](const std::string& length) {
        // Drops messages left by earlier requests, so that only this one's are looked at.
        f.flashes(b);
        b.send("POST", "/companies", "x=1", {{"Content-Length", length}});
        // The guard may flash a sentence of its own when the limit lets the request pass, so the
        // message is known by its opening words and not by the count.
        for (const auto& m : f.flashes(b))
            if (m.second.rfind("That file is larger", 0) == 0)
                return true;
        return false;
    };
    // Twenty-three digits do not fit a 64-bit number. The length must count as too large, not wrap
    // round to a small one or be passed over as unreadable.
    EXPECT_TRUE(too_large("99999999999999999999999"));
    EXPECT_FALSE(too_large("5abc"));
    EXPECT_FALSE(too_large("52428800"));
}

// A field longer than its box takes is refused by the frame before the page runs: the form goes
// back with a sentence, and nothing of it reaches the page.
TEST(WebFrame, AFieldLongerThanItsBoxIsRefusedWithASentence) {
    Frame f;
    Browser b = f.signed_in();
    // The refusal sends the browser back to the page named in Referer, so each post gives one.
    const std::map<std::string, std::string> from = {{"Referer", "http://127.0.0.1:5000/form"}};
    const std::string e_acute = "\xc3\xa9";
    // The string constructor can repeat one byte only, and the accented letter is two bytes in
    // UTF-8.
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += s;
        return out;
    };
    struct Case {
        std::string name, value;
        std::string refusal; // empty: the page answers
    };
    // Limits are tried at the last length that passes and at one more: 4,000 and 4,001 for an
    // ordinary box, 20,000 and 20,001 for g_notes, 200 and 201 for a name. The limit hangs on the
    // field's name, since raw passes with 300,000. The 4,000 accented letters take 8,000 bytes and
    // still pass, which a count of bytes would refuse.
    const std::vector<Case> cases = {
        {"company.name", std::string(4000, 'x'), ""},
        {"company.name", std::string(4001, 'x'),
         "Nothing was saved: a box on this form held 4,001 characters, more than the 4,000 it "
         "takes."},
        {"amount", std::string(200000, '1'),
         "Nothing was saved: a box on this form held 200,000 characters, more than the 4,000 it "
         "takes."},
        {"company.name", repeat(e_acute, 4000), ""}, // characters are counted, not bytes
        {"g_notes", std::string(20000, 'n'), ""},
        {"g_notes", std::string(20001, 'n'),
         "Nothing was saved: a box on this form held 20,001 characters, more than the 20,000 it "
         "takes."},
        {"raw", std::string(300000, ' '), ""},
        {std::string(200, 'k'), "1", ""},
        {std::string(201, 'k'), "1",
         "Nothing was saved: the form sent a box name longer than 200 characters."},
    };
    for (const auto& c : cases) {
        // The name is cut to 20 characters because one case has a name of 201, which would fill
        // the failure message.
        SCOPED_TRACE(c.name.substr(0, 20) + " of " + std::to_string(c.value.size()) + " bytes");
        // A message left by the case before would upset the counts below.
        f.flashes(b);
        auto r = b.post("/form", web::url_quote(c.name) + "=" + web::url_quote(c.value), from);
        const auto msgs = f.flashes(b);
        if (c.refusal.empty()) {
            // The status alone would not show that the frame kept quiet, so the list of messages
            // must be empty too.
            EXPECT_EQ(r.status, 200);
            EXPECT_TRUE(msgs.empty());
        } else {
            EXPECT_EQ(r.status, 302);
            EXPECT_EQ(r.location(), "http://127.0.0.1:5000/form");
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0].first, "error");
            EXPECT_EQ(msgs[0].second, c.refusal);
        }
    }
}

// An address whose query holds a value longer than a box takes is refused before the page runs.
TEST(WebFrame, AQueryValueLongerThanABoxIsRefusedWithASentence) {
    Frame f;
    Browser b = f.signed_in();
    struct Case {
        std::string query, refusal; // empty refusal: the page answers
    };
    // In the last case the long text is the name and not the value. It is measured in the same way
    // and reported in the same sentence, and it is found although a short pair stands before it.
    const std::vector<Case> cases = {
        {"?q=" + std::string(4000, 'x'), ""},
        {"?q=" + std::string(4001, 'x'),
         "That address held a value of 4,001 characters, more than the 4,000 a box takes, so it "
         "was not opened."},
        {"?a=1&" + std::string(4001, 'k') + "=1",
         "That address held a value of 4,001 characters, more than the 4,000 a box takes, so it "
         "was not opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.substr(0, 12));
        f.flashes(b);
        auto r = b.get("/form" + c.query);
        const auto msgs = f.flashes(b);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 200);
            EXPECT_TRUE(msgs.empty());
        } else {
            // With no page before it, to its own page without the query.
            EXPECT_EQ(r.status, 302);
            // The query has to go: a redirect to the address as it was typed would be refused
            // again, round and round.
            EXPECT_EQ(r.location(), "/form");
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0].second, c.refusal);
        }
    }
}

TEST(WebFrame, SessionCookieIsSignedAndEndsWithARestart) {
    Frame f;
    Browser b = f.signed_in();
    auto r = b.get("/");
    EXPECT_EQ(r.status, 200);
    // The cookie is altered in a copy, because the untouched one is needed for the next step.
    Browser tampered = b;
    // Picks a letter that differs from the one standing there, so the cookie is sure to change.
    // Its signature no longer fits, and the visitor is treated as not signed in.
    tampered.cookie[3] = tampered.cookie[3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(tampered.get("/").status, 302);
    // The same cookie now meets another key, so its signature fails and the sign-in is over.
    // Changing how the key is kept between starts would change how long a session lasts.
    f.app->secret_key = tw::crypto::random_bytes(32); // a new start
    EXPECT_EQ(b.get("/").location(), "/login?next=%2F");
    // Cookie attributes.
    Browser c = f.browser();
    // The request is built by hand and given to the app directly, since the check needs the raw
    // Set-Cookie header with its attributes.
    httplib::Request req;
    req.method = "GET";
    req.target = req.path = "/login";
    req.remote_addr = "127.0.0.1";
    req.headers.emplace("Host", "localhost:5000");
    httplib::Response res;
    f.app->handle(req, res);
    std::string set = res.get_header_value("Set-Cookie");
    EXPECT_NE(set.find("ledgerbay_session="), std::string::npos);
    EXPECT_NE(set.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
    // This request came over plain HTTP, where a browser may hold back a cookie marked Secure and
    // the sign-in would not last. SessionCookieIsSecureOverHttps checks the other case.
    EXPECT_EQ(set.find("Secure"), std::string::npos);
}

TEST(WebFrame, UnexpectedErrorShowsPlainPageAndLogsMaskedNumbers) {
    Frame f;
    web::Blueprint bp("main2");
    // The message mixes numbers to hide with numbers to keep: one split by dashes and one of nine
    // digits are masked, while the date and the five-digit id stay readable. The path variable
    // lets the address carry a long number as well.
    bp.route("/boom/<path:p>", {"GET"}, "boom", [](web::Request&) -> web::Response {
        throw std::runtime_error("bad SSN 123-45-6789 account 123456789 on 2026-11-10 id 12345");
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    auto r = b.get("/boom/9876543210");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("bad SSN [number hidden] account [number hidden] on 2026-11-10 id 12345"),
              std::string::npos);
    EXPECT_NE(r.body.find("/boom/9876543210"), std::string::npos); // the path is never masked
    EXPECT_EQ(r.body.find("123-45-6789"), std::string::npos);
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
    // The log lies in the same data folder as the database, and a line in it names the method and
    // the path of the request that failed.
    std::ifstream log(f.dir.path() / "data" / "error_log.txt");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Tallyworth 1.10.3  GET /boom/9876543210\n"), std::string::npos);
    EXPECT_EQ(text.find("123456789 "), std::string::npos);
    // The handler threw, and its connection was closed all the same.
    EXPECT_EQ(f.store->closed, f.store->opened.load());
}

// A write that found the database still busy with another change after its wait is told so in a
// sentence, not shown the error page: a form's post goes back where it came from with the
// sentence flashed, a page asked for answers 503 with it. Other database errors stay errors.
TEST(WebFrame, ABusyDatabaseIsToldInASentenceNotTheErrorPage) {
    Frame f;
    web::Blueprint bp("main2");
    bp.route("/busy/<code>", {"GET", "POST"}, "busy", [](web::Request& rq) -> web::Response {
        // SQLite reports a conflict in two ways: SQLITE_BUSY when another connection holds the
        // lock, SQLITE_LOCKED when the clash is inside one connection or a shared cache. Both must
        // lead to the same sentence.
        throw db::DatabaseError(db::BUSY_MESSAGE,
                                rq.view_args["code"] == "locked" ? SQLITE_LOCKED : SQLITE_BUSY);
    });
    // The contrast: a database error that waiting does not cure must still reach the error page
    // and the log.
    bp.route("/broken", {"GET"}, "broken", [](web::Request&) -> web::Response {
        throw db::DatabaseError("disk I/O error", SQLITE_IOERR);
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    b.get("/"); // the page makes the form token
    const std::string sentence =
        "The payroll file is busy with another change; nothing was saved. Try again in a moment.";
    for (const std::string code : {"busy", "locked"}) {
        auto page = b.get("/busy/" + code);
        EXPECT_EQ(page.status, 503) << code;
        EXPECT_NE(page.body.find(sentence), std::string::npos) << code;
        EXPECT_EQ(page.body.find("Something went wrong"), std::string::npos) << code;
        // Tells the client in seconds when to try again, which is a usual companion of a 503.
        EXPECT_EQ(page.header("Retry-After"), "2");

        auto posted = b.post("/busy/" + code, "x=1", {{"Referer", "http://127.0.0.1:5000/form"}});
        EXPECT_EQ(posted.status, 302) << code;
        EXPECT_EQ(posted.location(), "http://127.0.0.1:5000/form") << code;
        // Reading the messages also clears them, so the count after the next post is of that
        // post's own message.
        EXPECT_EQ(f.flashes(b),
                  (std::vector<std::pair<std::string, std::string>>{{"error", sentence}}))
            << code;
        // Without a page to go back to, the Dashboard.
        auto bare = b.post("/busy/" + code, "x=1");
        EXPECT_EQ(bare.status, 302) << code;
        EXPECT_EQ(bare.location(), "/") << code;
        EXPECT_EQ(f.flashes(b).size(), 1u) << code;
    }
    // Its entry also shows that the log was being written, without which finding no "/busy/" there
    // would prove nothing.
    EXPECT_EQ(b.get("/broken").status, 500);
    std::ifstream log(f.dir.path() / "data" / "error_log.txt");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(text.find("/busy/"), std::string::npos); // no fault of the program: nothing logged
    EXPECT_NE(text.find("/broken"), std::string::npos);
    EXPECT_EQ(f.store->closed, f.store->opened.load());
}

TEST(WebFrame, ErrorLogMovesAsideAboveOneMebibyte) {
    testing_frame::TempDir dir;
    // The log's place is worked out from the database path: same folder, its own name. The
    // database file itself need not exist for that.
    auto db = (dir.path() / "payroll.db").string();
    auto log = dir.path() / "error_log.txt";
    { std::ofstream(log) << std::string(1048576, 'x'); }
    // The log holds exactly 1,048,576 bytes, which is 1024 x 1024. That is at the limit and not
    // above it, so this entry is appended and no file is moved.
    web::write_error_log(db, "GET", "/", "E: one");
    EXPECT_FALSE(std::filesystem::exists(log.string() + ".old"));
    { std::ofstream(log, std::ios::app) << "y"; }
    // The file is now over the limit by an entry and one byte, so it is moved to ".old" before the
    // entry is written. The new log holds this entry alone, which is why it stays under 200 bytes.
    web::write_error_log(db, "GET", "/", "E: two");
    EXPECT_TRUE(std::filesystem::exists(log.string() + ".old"));
    EXPECT_LT(std::filesystem::file_size(log), 200u);
}

// The error log names pages and people: like the data beside it, it is its owner's alone.
TEST(WebFrame, ErrorLogIsOwnerOnly) {
    testing_frame::TempDir dir;
    auto db = (dir.path() / "payroll.db").string();
    auto log = dir.path() / "error_log.txt";
    // With this mask a plainly created file would get mode 0644, so finding 0600 shows that the
    // mode is set on purpose and not inherited. The mask belongs to the whole process, so the old
    // value is kept to be put back at the end.
    const mode_t mask = ::umask(022);
    web::write_error_log(db, "GET", "/", "E: one");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // st_mode also holds the kind of file, and the 0777 cuts it down to the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(log.c_str(), 0644);
    // The file was opened up to 0644 just before, as one made under other rules would be. Writing
    // to it must narrow it again, so setting the mode at creation only is not enough.
    web::write_error_log(db, "GET", "/", "E: two");
    ::stat(log.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(mask);
}

TEST(WebFrame, MaskNumbers) {
    // The line runs between five digits and six: 12345 stays, 000123 goes. Dates and clock times
    // stay although they hold as many digits, and so does a number with a letter right before it.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"123-45-6789", "[number hidden]"},
                 {"123456789", "[number hidden]"},
                 {"12345", "12345"},
                 {"2026-11-10", "2026-11-10"},
                 {"x1234567", "x1234567"},
                 {"acct 000123 end", "acct [number hidden] end"},
                 {"12:30:45", "12:30:45"}};
    for (auto& c : cases)
        EXPECT_EQ(web::mask_numbers(c.in), c.out) << c.in;
}

// Each shape the error log hides, and the near misses it keeps: a number must stand alone as
// a word (no letter, digit or underscore touching it). The log hides what the support file
// hides: an SSN or account number split by blanks, dashes or dots too.
TEST(WebFrame, MaskNumbersHidesOnlyWholeNumberWords) {
    // Single blanks, dashes and dots join digits into one number, which is hidden from six digits
    // up: "12 345 678" goes, "12 345" stays. Two dashes break it, so in "123--45-6789" the 123
    // stands alone with three digits and the other six are masked. An underscore or plain letter
    // touching the number keeps it, but the bytes of an accented letter do not. That literal is
    // written in two pieces because a hex escape would swallow the digits after it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"SSN 123-45-6789.", "SSN [number hidden]."},
        {"12345-6789", "[number hidden]"},
        {"123-456789", "[number hidden]"},
        {"123-45-67890", "[number hidden]"},
        {"123--45-6789", "123--[number hidden]"},
        {"123-45-6789-1", "[number hidden]-1"},
        {"1234567890123", "[number hidden]"},
        {"000000", "[number hidden]"},
        {"a123456", "a123456"},
        {"123456a", "123456a"},
        {"_123456", "_123456"},
        {"123456_", "123456_"},
        {"\xc3\xa9"
         "123456",
         "\xc3\xa9[number hidden]"},
        {"1234567 7654321", "[number hidden]"},
        {"9876543-21", "[number hidden]"},
        {"12-3456789", "[number hidden]"},
        {"12 345 678", "[number hidden]"},
        {"123 45 6789", "[number hidden]"},
        {"123.45.6789", "[number hidden]"},
        {"12 345", "12 345"},
        {"on 2026-11-10 at 12:30:45", "on 2026-11-10 at 12:30:45"},
        {"id=123456&x=1", "id=[number hidden]&x=1"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(web::mask_numbers(in), out) << in;
}

// A log line of any length is masked, never the end of the program.
TEST(WebFrame, MaskNumbersTakesAVeryLongLine) {
    // A matcher that calls itself once per character, as some std::regex implementations do, would
    // run out of stack on a line like this and end the program.
    const std::string digits(200000, '7');
    EXPECT_EQ(web::mask_numbers("n " + digits + " end"), "n [number hidden] end");
    std::string short_numbers, joined;
    for (int i = 0; i < 40000; ++i) {
        // The colon joins nothing, so the longest joined piece here is "3 12", three digits, and
        // the text stays as it is.
        short_numbers += "12:3 ";
        // Here a dash or a blank stands between all the digits, so the 40,000 pieces make one
        // number of 120,000 digits. The last blank has no digit after it, is not part of the
        // number and stays.
        joined += "12-3 ";
    }
    EXPECT_EQ(web::mask_numbers(short_numbers), short_numbers);
    // Digits joined by single blanks and dashes are one long number, however long.
    EXPECT_EQ(web::mask_numbers(joined), "[number hidden] ");
}

// Only the shape counts, not the calendar: "2026-13-45" is turned round too. What touches the date
// decides. A letter, digit, dot, dash or slash before it keeps it as it is, which spares file
// names and addresses, and so does a "T", a digit or ".5" after it; a full stop or ".csv" after it
// does not. An accented letter before it keeps it as well, unlike in mask_numbers.
TEST(WebDates, RewriterLeavesFormValuesLinksAndScriptsAlone) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Paid 2026-10-22.", "Paid 10/22/2026."},
        {"2026-10-22 17:59", "10/22/2026 17:59"},
        {"2026-10-22 - 2026-10-23", "10/22/2026 - 10/23/2026"},
        {"2026-10-22.csv", "10/22/2026.csv"},
        {"2026-13-45", "13/45/2026"},
        {"2026-10-22T17:59 x2026-10-22 12026-10-22 2026-10-223",
         "2026-10-22T17:59 x2026-10-22 12026-10-22 2026-10-223"},
        {"1.2026-10-22 report-2026-10-22.csv /2026-10-22",
         "1.2026-10-22 report-2026-10-22.csv /2026-10-22"},
        {"2026-10-22.5 2026-10-22-2026-10-23", "2026-10-22.5 2026-10-22-2026-10-23"},
        {"(2026-10-22), 2026-10-22: x", "(10/22/2026), 10/22/2026: x"},
        {"<input value=\"2026-10-22\"><a href=\"/r/2026-10-22\">2026-10-22</a>",
         "<input value=\"2026-10-22\"><a href=\"/r/2026-10-22\">10/22/2026</a>"},
        {"<SCRIPT>var d='2026-10-22';</script >2026-10-22",
         "<SCRIPT>var d='2026-10-22';</script >10/22/2026"},
        {"<style>/*2026-10-22*/</style><!-- 2026-10-22 -->",
         "<style>/*2026-10-22*/</style><!-- 2026-10-22 -->"},
        {"<textarea>2026-10-22</textarea>", "<textarea>2026-10-22</textarea>"},
        {"<textarea>2026-10-22", "<textarea>10/22/2026"},
        {"a < 2026-10-22 > 2026-10-22", "a < 2026-10-22 > 10/22/2026"},
        {"2026\xE2\x80\x91"
         "10\xE2\x80\x91"
         "22",
         "2026\xE2\x80\x91"
         "10\xE2\x80\x91"
         "22"},
        {"\xC3\xA9"
         "2026-10-22",
         "\xC3\xA9"
         "2026-10-22"},
    };
    // Text inside a tag, a script, a style, a comment or a closed textarea comes out byte for
    // byte. A textarea that is not closed is read as ordinary text, so its date is changed, and a
    // lone "<" starts a tag that lasts to the next ">", which is why only the second date of that
    // case changes.
    for (auto& c : cases)
        EXPECT_EQ(views::us_dates_in_html(c.in), c.out) << c.in;
}

TEST(WebDates, HookSkipsDownloadsRedirectsAndIsoSetting) {
    Frame f;
    Browser b = f.signed_in();
    // Changed after signing in and without a restart, yet the next page already goes by it.
    f.store->settings["date_format"] = "iso";
    EXPECT_NE(b.get("/form").body.find("Paid 2026-10-22."), std::string::npos);
    // Back to US dates, so the download below can't keep its ISO date merely because of the
    // setting.
    f.store->settings["date_format"] = "us";
    web::Response csv = views::report_csv({{"company", {{"name", "A"}}},
                                           {"title", "2026-10-22"},
                                           {"sections", nlohmann::ordered_json::array()}},
                                          "r.csv");
    httplib::Request hr;
    web::Request rq(*f.app, hr);
    // The hook is called directly on a CSV answer: a download is data for other programs, so its
    // dates must stay as they were written.
    views::display_dates(rq, csv);
    EXPECT_NE(csv.body.find("2026-10-22"), std::string::npos);
}

TEST(WebDates, ValueFilters) {
    EXPECT_EQ(views::us_date("2026-10-22"), "10/22/2026");
    EXPECT_EQ(views::us_date("2026-10-22 17:59"), "10/22/2026 17:59");
    EXPECT_EQ(views::us_date("next week"), "next week");
    // The value has to be a date from end to end; a line break and one more letter are enough to
    // leave it alone.
    EXPECT_EQ(views::us_date("2026-10-22\nx"), "2026-10-22\nx");
    EXPECT_EQ(views::us_date(nullptr), "");
    {
        // A stored UTC time is a moment on the company's clock, its zone named.
        const local_time::ZoneScope company("America/Detroit");
        // Detroit is five hours behind UTC in winter and four in summer, so 17:30 becomes 12:30 PM
        // EST in January and 1:30 PM EDT in July. Three in the morning on January 1 is still the
        // evening of December 31 there. Seconds are dropped, not rounded: 03:00:59 gives 10:00 PM.
        EXPECT_EQ(views::local_time("2026-01-15 17:30:00"), "01/15/2026 12:30 PM EST");
        EXPECT_EQ(views::local_time("2026-07-15 17:30"), "07/15/2026 1:30 PM EDT");
        EXPECT_EQ(views::local_time("2026-01-01 03:00:59"), "12/31/2025 10:00 PM EST");
        // There is no February 30, so the text comes back as it was and is not moved on to March.
        EXPECT_EQ(views::local_time("2026-02-30 10:00:00"), "2026-02-30 10:00:00");
        EXPECT_EQ(views::local_time("2026-01-15T17:30:00"), "01/15/2026 12:30 PM EST");
        // local_stamp takes a time that is already on the company's clock: 12:30 stays 12:30 and
        // only gains its zone, where local_time would take off five hours.
        EXPECT_EQ(views::local_stamp("2026-01-15T12:30:00"), "01/15/2026 12:30 PM EST");
    }
    // Hour 0 is 12 AM and hour 12 is 12 PM, the two that plain subtraction of 12 gets wrong. 24:00
    // is past the last hour of the day and stays as written.
    for (auto [in, out] :
         std::vector<std::pair<std::string, std::string>>{{"2026-11-25T17:59:12", "5:59 PM"},
                                                          {"2026-11-25 17:59", "5:59 PM"},
                                                          {"17:59", "5:59 PM"},
                                                          {"00:05", "12:05 AM"},
                                                          {"0:05", "12:05 AM"},
                                                          {"12:00", "12:00 PM"},
                                                          {"7:05", "7:05 AM"},
                                                          {"24:00", "24:00"},
                                                          {"x17:59", "x17:59"}})
        EXPECT_EQ(views::clock12(in), out) << in;
    EXPECT_EQ(views::hrs(7.5), "7.50");
    EXPECT_EQ(views::hrs(nullptr), "0.00");
    EXPECT_EQ(views::hrs(" 3 "), "3.00");
    EXPECT_THROW(views::hrs("12abc"), std::invalid_argument); // never read as 12
    // The number is beyond what a double holds, about 1.8e308, and comes out as infinity without
    // an exception.
    EXPECT_EQ(views::hrs("1e400"), "inf");
    EXPECT_EQ(views::run_status("void"), "Voided");
    EXPECT_EQ(views::run_status("finalizing"), "Being finalized");
    EXPECT_EQ(views::run_status("archived"), "archived"); // a word it doesn't know stays
    // Empty text gives an empty list, so a page can loop over a field that was not filled in.
    EXPECT_EQ(views::fromjson(""), nlohmann::ordered_json::array());
    // A key to leave out that is not there, such as "zz", is passed over.
    EXPECT_EQ(views::dict_without({{"a", 1}, {"b", 2}}, {"a", "zz"}),
              nlohmann::ordered_json({{"b", 2}}));
}

TEST(WebDates, ClockAndStoredTimeShapes) {
    // The first time in the text is used, and it must start the text or follow a blank or a
    // capital T. In "x12:30 13:45" the x rules out the first, so 13:45 is shown. The hour must be
    // below 24, but the minutes only have to be two digits: "23:99" gives "11:99 PM". A digit
    // after them is dropped, so "9:301" gives "9:30 AM", while "12:3x" has one minute digit and
    // stays.
    const std::vector<std::pair<std::string, std::string>> clocks = {
        {"7:5", "7:5"},
        {"x 7:05", "7:05 AM"},
        {"T9:30", "9:30 AM"},
        {"t9:30", "t9:30"},
        {"123:45", "123:45"},
        {"9:301", "9:30 AM"},
        {"a 12:00 b 13:00", "12:00 PM"},
        {"1 2:30", "2:30 AM"},
        {"  5:07", "5:07 AM"},
        {"99:99", "99:99"},
        {"23:99", "11:99 PM"},
        {"12:3x", "12:3x"},
        {"T", "T"},
        {"x12:30 13:45", "1:45 PM"},
        {"T123:45 8:15", "8:15 AM"},
    };
    for (const auto& [in, out] : clocks)
        EXPECT_EQ(views::clock12(in), out) << in;
    // Unlike clock12, local_time wants the whole text to be one stored time. A closing blank, a
    // second blank in the middle, a month or second of one digit or an hour of 25 each send the
    // text back unchanged.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"2026-01-15 17:30:0", "2026-01-15 17:30:0"},
        {"2026-01-15 17:30:00 ", "2026-01-15 17:30:00 "},
        {"2026-01-15  17:30", "2026-01-15  17:30"},
        {"2026-1-15 17:30", "2026-1-15 17:30"},
        {"2026-01-15 25:00", "2026-01-15 25:00"},
        {"x2026-01-15 17:30", "x2026-01-15 17:30"},
        {"2026-01-15 17:30:61", "2026-01-15 17:30:61"}, // no second 61: no time
        {"2026-01-15 17:30:59", "01/15/2026 12:30 PM EST"},
        {"2026-01-15 17:3a", "2026-01-15 17:3a"},
    };
    const local_time::ZoneScope company("America/Detroit");
    for (const auto& [in, out] : stored)
        EXPECT_EQ(views::local_time(in), out) << in;
    // Length must not matter either: the blanks are passed over to find the time, and below the
    // long tail of zeros makes the text no stored time, so it comes back whole.
    const std::string long_time = std::string(100000, ' ') + "5:07";
    EXPECT_EQ(views::clock12(long_time), "5:07 AM");
    const std::string long_stored = "2026-01-15 17:30" + std::string(100000, '0');
    EXPECT_EQ(views::local_time(long_stored), long_stored);
}

TEST(WebDates, LocalTimeUsesTheCompanyZone) {
    Frame f;
    // The zone name has blanks around it, which must be trimmed before it is looked up. The
    // Frame's list holds this one company, so it is the current one.
    f.store->companies = {
        testing_frame::make_row({"id", "name", "tz_name"}, {std::int64_t(1), std::string("A"),
                                                            std::string(" America/Chicago ")})};
    web::Blueprint bp("t");
    std::string got, bad;
    bp.route("/t", {"GET"}, "t", [&](web::Request&) {
        // Called inside a request, since the company's zone is the one in force while its page
        // runs. Chicago is six hours behind UTC in January, so 17:30 becomes 11:30 AM.
        got = views::local_time("2026-01-15 17:30:00");
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    b.get("/t");
    EXPECT_EQ(got, "01/15/2026 11:30 AM CST");
    // A zone the database doesn't know: the computer's clock, named all the same, never the
    // stored UTC text unlabelled.
    const char* tz = std::getenv("TZ");
    // The text is copied because setenv may change or free what getenv pointed to. After that the
    // pointer is only tested for null, to tell a TZ that was empty from one that was not set.
    const std::string saved = tz ? tz : "";
    setenv("TZ", "America/Detroit", 1);
    // Makes the C library read TZ again. It is called once more after the old value is back, so
    // later tests in this process do not run on Detroit time.
    tzset();
    f.store->companies = {
        testing_frame::make_row({"id", "tz_name"}, {std::int64_t(1), std::string("Mars/Base")})};
    b.get("/t");
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(got, "01/15/2026 12:30 PM EST");
}

TEST(WebDownloads, CsvLayout) {
    // nlohmann reads a list whose items are all pairs starting with text as an object, so the lone
    // row {"Gross", 1234.5} would turn into a key and its value. The explicit array calls keep it
    // a row. The table below needs none, because its second row starts with null.
    nlohmann::ordered_json rep = {
        {"company", {{"name", "Acme, Inc."}}},
        {"title", "Register"},
        {"sections",
         {{{"heading", "Totals"},
           {"kind", "kv"},
           {"rows",
            nlohmann::ordered_json::array({nlohmann::ordered_json::array({"Gross", 1234.5})})},
           {"totals", {"x"}}},
          {{"heading", "Lines"},
           {"kind", "table"},
           {"columns", {"Name", "Pay"}},
           {"rows", {{"Ann \"A\"", 3}, {nullptr, 2.0}}},
           {"totals", {"Total", 5}}}}},
        {"notes", {"Line one\nline two"}}};
    auto r = views::report_csv(rep, "reg.csv");
    // A kv section gets the fixed heading Item, Amount, Note and does not write its totals, while
    // a table writes its own columns and its totals. Fields are quoted when they hold a comma, a
    // quote or a line break, and quotes inside are doubled. Lines end in CRLF, but the break
    // inside the note stays as it was. A null is an empty field, and 2.0 keeps its decimal where 3
    // has none.
    EXPECT_EQ(
        r.body,
        "\"Acme, Inc.\"\r\nRegister\r\n\"\"\r\n\r\nTotals\r\nItem,Amount,Note\r\nGross,1234.5\r\n"
        "\r\nLines\r\nName,Pay\r\n\"Ann \"\"A\"\"\",3\r\n,2.0\r\nTotal,5\r\n\"Note: Line one\nline "
        "two\"\r\n");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=reg.csv");
    EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
    // A PDF is shown in the browser unless the third argument is false, which makes it a download.
    EXPECT_EQ(views::pdf_response("%PDF", "a.pdf").header("Content-Disposition"),
              "inline; filename=a.pdf");
    EXPECT_EQ(views::pdf_response("%PDF", "a.pdf", false).header("Content-Disposition"),
              "attachment; filename=a.pdf");
}

TEST(WebFrame, CurrentCompanyChoice) {
    Frame f;
    auto row = [](std::int64_t id) {
        return testing_frame::make_row({"id", "name"}, {id, std::string("C") + std::to_string(id)});
    };
    f.store->companies = {row(2), row(3)};
    std::optional<std::int64_t> seen;
    web::Blueprint bp("t");
    bp.route("/c", {"GET"}, "c", [&](web::Request& rq) {
        // Column 0 is the id, by the order in which row lists the names. Without a company the
        // optional is left empty, so the test can tell none from any id.
        seen = rq.g.company
                   ? std::optional<std::int64_t>(std::get<std::int64_t>((*rq.g.company)[0]))
                   : std::nullopt;
        // The choice is written after seen was read, so it counts from the next request on.
        if (rq.args.has("pick"))
            rq.session.set("company_id", rq.args.get_or("pick"));
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    // Nothing is chosen in the session yet, so the stored setting decides. This has to be tried
    // before any pick, because a choice in the session puts the setting out of play.
    f.store->settings["current_company_id"] = "3";
    b.get("/c");
    EXPECT_EQ(seen, 3);
    f.store->settings["current_company_id"] = "abc";
    b.get("/c?pick=9"); // records a choice naming no company
    b.get("/c");
    // The session names company 9, which does not exist, and the setting is no number, so the
    // first company of the list is taken.
    EXPECT_EQ(seen, 2);
    f.store->settings["current_company_id"] = "3";
    b.get("/c");
    EXPECT_EQ(seen, 2); // a stale session choice falls to the first company, not the setting
    f.store->companies.clear();
    b.get("/c");
    EXPECT_EQ(seen, std::nullopt);
}

TEST(WebTooltips, ButtonsLabelsAndMarkers) {
    using tooltips::inject;
    // The page holds one control of each kind: one with help and a label, one without help, a
    // hidden one, and one that asks for no button.
    std::string page = "<label for=\"cn\">Name</label><input id=\"cn\" name=\"company.name\" />"
                       "<input name=\"unknown_field\" />"
                       "<input type=\"hidden\" name=\"x\"><input name=\"bonus_3\" data-notip>";
    std::string out = inject(page, "global");
    // The button goes inside the label that belongs to the control, after its text, and not beside
    // the input.
    EXPECT_NE(out.find("Name<span class=\"tipwrap\"><button type=\"button\" class=\"tip\" "
                       "data-key=\"company.name\""),
              std::string::npos);
    // The id of the help text is its key with the dot turned into a dash, so company.name becomes
    // tip-company-name, and the control points at it for screen readers.
    EXPECT_NE(
        out.find("<input id=\"cn\" name=\"company.name\" aria-describedby=\"tip-company-name\" />"),
        std::string::npos);
    // A visible control without help is marked, so the gap can be found in the page. The marker
    // lands behind the slash, just before the ">".
    EXPECT_NE(out.find("<input name=\"unknown_field\" / data-missing-help=\"unknown_field\">"),
              std::string::npos);
    EXPECT_EQ(out.find("name=\"x\" data-missing"), std::string::npos);
    // Repeated key: one button, the second control points at it; tipdup rows get numbered ones.
    std::string rows = "<input name=\"bonus\"><input name=\"bonus\"><input name=\"bonus_1\" "
                       "data-tipdup><input name=\"bonus_2\" data-tipdup>";
    std::string r2 = inject(rows, "run");
    // The first and the last place found are the same, so the id does not stand twice in the page,
    // which HTML forbids.
    EXPECT_EQ(r2.find("id=\"tip-bonus\""), r2.rfind("id=\"tip-bonus\""));
    EXPECT_NE(r2.find("id=\"tip-bonus-1\""), std::string::npos);
    EXPECT_NE(r2.find("id=\"tip-bonus-2\""), std::string::npos);
    // Checkbox: the button follows its label; select: after the closing tag.
    std::string cb = inject("<input type=\"checkbox\" name=\"bonus\"> <label>B</label><select "
                            "name=\"kind\"><option>1</option></select>",
                            "run");
    EXPECT_NE(cb.find("<label>B</label><span class=\"tipwrap\">"), std::string::npos);
    EXPECT_NE(cb.find("</select><span class=\"tipwrap\">"), std::string::npos);
    // Variants.
    std::string v = inject("<input name=\"adj\" data-tipvariants=\"adj_hours_sick "
                           "adj_hours_vacation\" data-tipshow=\"adj_hours_vacation\">",
                           "employee");
    // Each variant gets its own button, numbered in the order listed, so vacation is 2. The
    // control points at the one named in data-tipshow, and the others are there but hidden.
    EXPECT_NE(v.find("aria-describedby=\"tip-adj_hours_vacation-2\">"), std::string::npos);
    EXPECT_NE(v.find("data-variant=\"adj_hours_sick\" data-tipid=\"tip-adj_hours_sick-1\" hidden>"),
              std::string::npos);
    // Slot before its control.
    std::string s = inject("<th><span class=\"tipslot\" data-for=\"bonus\"></span></th><input "
                           "name=\"bonus\"><span class=\"tipslot\" data-for=\"bonus\"></span>",
                           "run");
    // Two slots name the same field and one button comes out. The slot stands before its input, so
    // the button goes there, and the input only points at it.
    EXPECT_EQ(s.find("class=\"tip\""), s.rfind("class=\"tip\""));
    EXPECT_NE(s.find("<input name=\"bonus\" aria-describedby=\"tip-bonus\">"), std::string::npos);
}

TEST(WebAgreement, RecordDecidesByVersion) {
    testing_frame::TempDir dir;
    // The folder "new" does not exist yet, so accept has to make it before it can write the
    // record.
    auto db = (dir.path() / "new" / "payroll.db").string();
    EXPECT_FALSE(agreement::accepted(db));
    auto rec = agreement::accept(db);
    EXPECT_TRUE(agreement::accepted(db));
    EXPECT_EQ(rec["version"], "1");
    auto file = dir.path() / "new" / "agreement_accepted.json";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // rfind with position 0 asks whether the text starts this way. It pins the layout of the file
    // as well: an indent of one blank, the version first and, by the check below, no line break at
    // the end.
    EXPECT_EQ(text.rfind("{\n \"version\": \"1\",\n \"accepted_at\": ", 0), 0u);
    EXPECT_EQ(text.back(), '}');
    // The version is compared as text after reading: the number 1 passes like "1", but 1.0 and
    // "1.0" do not. A record that is not an object, is cut short or starts with a byte order mark
    // counts as not accepted instead of raising an error, and extra fields do no harm.
    struct Case {
        std::string body;
        bool ok;
    } cases[] = {{"{\"version\": 1}", true},
                 {"{\"version\": \"2\"}", false},
                 {"{\"version\": \"1.0\"}", false},
                 {"{\"version\": 1.0}", false},
                 {"{}", false},
                 {"[]", false},
                 {"{\"version\": \"1\"", false},
                 {"\xEF\xBB\xBF{\"version\": \"1\"}", false},
                 {"{\"version\": \"1\", \"x\": 2}", true}};
    for (auto& c : cases) {
        // The stream is a temporary, closed when the statement ends, so the text is in the file
        // before accepted reads it.
        std::ofstream(file, std::ios::trunc) << c.body;
        EXPECT_EQ(agreement::accepted(db), c.ok) << c.body;
    }
    // Neither names a database file with a folder for the record to lie in, so the answer is no.
    EXPECT_FALSE(agreement::accepted(""));
    EXPECT_FALSE(agreement::accepted(":memory:"));
}

TEST(WebFrame, InstanceProbeAnswersThisComputerOnly) {
    Frame f;
    // This browser is not signed in. The probe must answer all the same, where /companies would
    // send it to the sign-in page.
    Browser b = f.browser();
    auto r = b.get("/_ledgerbay/instance");
    EXPECT_EQ(r.status, 200);
    auto j = nlohmann::json::parse(r.body);
    EXPECT_EQ(j["app"], "ledger-bay");
    EXPECT_EQ(j["data"].get<std::string>().size(), 16u);
}

TEST(WebViews, StaticUrlCarriesContentVersion) {
    Frame f;
    httplib::Request hr;
    web::Request rq(*f.app, hr);
    // The address carries twelve characters of version. A changed file then has a new address, and
    // a copy the browser kept of the old one is not used for it.
    std::string u = views::static_url(rq, "app.css");
    EXPECT_EQ(u.rfind("/static/app.css?v=", 0), 0u);
    EXPECT_EQ(u.size(), std::string("/static/app.css?v=").size() + 12);
    // A file that is not there has no content to take a version from, so the plain address comes
    // back and nothing is thrown.
    EXPECT_EQ(views::static_url(rq, "missing.js"), "/static/missing.js");
}

TEST(WebFrame, HeadOptionsNotAllowedAndSlashRedirect) {
    Frame f;
    Browser b = f.signed_in();
    auto head = b.send("HEAD", "/companies");
    EXPECT_EQ(head.status, 200);
    auto options = b.send("OPTIONS", "/companies");
    EXPECT_EQ(options.status, 200);
    EXPECT_NE(options.header("Allow").find("POST"), std::string::npos);
    // The form token is sent along so that the guard lets the request through, and the refusal
    // seen is the one for the method.
    auto put = b.send("PUT", "/", "csrf_token=" + b.csrf());
    EXPECT_EQ(put.status, 405);
    EXPECT_EQ(put.header("Allow"), "GET, HEAD, OPTIONS");
    EXPECT_EQ(put.header("X-Frame-Options"), "DENY"); // the after hooks ran on the refusal
    EXPECT_EQ(b.get("/timesheet?a=1").status, 308);
    // The query survives the redirect to the address with the closing slash.
    EXPECT_EQ(b.get("/timesheet?a=1").location(), "/timesheet/?a=1");
}

TEST(WebFrame, PageContextWithAndWithoutConnection) {
    Frame f;
    int tax_calls = 0;
    // Puts its own service in place of the app's and counts the calls, so the test sees whether
    // page_context asks for the notices each time.
    f.app->services.taxtable_notices = [&](db::Connection&, const std::string&, bool) {
        ++tax_calls;
        return web::Notices{{{"level", "warning"}, {"code", "year_end"}, {"message", "m"}}};
    };
    f.app->services.autoupdate_notices = [](db::Connection&, const std::string&) -> web::Notices {
        // A service that fails must not take the page down with it: page_context gives an empty
        // list for this one, and the other notices still come.
        throw std::runtime_error("offline");
    };
    nlohmann::ordered_json seen;
    web::Blueprint bp("main3");
    bp.route("/ctx", {"GET"}, "ctx", [&](web::Request& rq) {
        seen = web::page_context(rq);
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    b.get("/ctx");
    // The startup notice is true for the first page that asks and false for the second, so reading
    // the context changes state. A second call within one page would use it up.
    EXPECT_EQ(seen["startup_notice"], true);
    EXPECT_EQ(seen["auto_notices"], nlohmann::ordered_json::array());
    EXPECT_EQ(seen["today_iso"].get<std::string>().size(), 10u);
    b.get("/ctx");
    EXPECT_EQ(seen["startup_notice"], false);
    EXPECT_EQ(tax_calls, 2);
    // Without the data key: defaults, no company, no notices, no connection.
    f.store->key.reset();
    httplib::Request hr;
    web::Request rq(*f.app, hr);
    auto ctx = web::page_context(rq);
    EXPECT_EQ(ctx["companies"], nlohmann::ordered_json::array());
    EXPECT_TRUE(ctx["company"].is_null());
    EXPECT_EQ(ctx["today_iso"], "");
    EXPECT_EQ(ctx["tax_notices"], nlohmann::ordered_json::array());
}

TEST(WebFrame, PageContextNamesTheCompaniesAndNothingElseOfThem) {
    Frame f;
    nlohmann::ordered_json seen;
    web::Blueprint bp("main4");
    bp.route("/ctx", {"GET"}, "ctx", [&](web::Request& rq) {
        // A whole stored row: sealed numbers, the mail password and tax ids among its columns.
        const auto columns =
            std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
                "id", "name", "is_demo", "ein", "check_account", "email_password_enc"});
        // The values are matched to the columns by position, so the two lists must keep the same
        // order.
        const db::Row row(columns, {db::Value(std::int64_t(7)), db::Value("North Shop"),
                                    db::Value(std::int64_t(0)), db::Value("381234567"),
                                    db::Value("fv1:sealed"), db::Value("fv1:password")});
        // Replaces what the frame had loaded for this request, so page_context has the whole row
        // at hand and must choose what to pass on.
        rq.g.company = row;
        rq.g.companies = {row};
        seen = web::page_context(rq);
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    b.get("/ctx");
    // The stored 0 of is_demo comes out as a real false, and no other column of the row may
    // appear.
    const nlohmann::ordered_json named = {{"id", 7}, {"name", "North Shop"}, {"is_demo", false}};
    EXPECT_EQ(seen["company"], named);
    EXPECT_EQ(seen["companies"], nlohmann::ordered_json::array({named}));
    // The whole context is searched as text, so a sealed value is caught under whatever name it
    // might have slipped in.
    EXPECT_EQ(seen.dump().find("fv1:"), std::string::npos);
    EXPECT_EQ(seen.dump().find("381234567"), std::string::npos);
}

TEST(WebFrame, SessionCookieIsSecureOverHttps) {
    Frame f;
    auto st = std::make_shared<web::NetworkState>();
    // The name and the port published here are the ones the Host header below carries.
    st->publish({true, 5443, {"office-pc"}, ""});
    f.app->extensions.network.set(st);
    httplib::Request req;
    req.method = "GET";
    req.target = req.path = "/login";
    req.remote_addr = "192.168.1.30";
    req.headers.emplace("Host", "office-pc:5443");
    // Stands for a TLS connection by being a pointer that is not null. It points at an int, so
    // nothing on the way of this request may hand it to the TLS library.
    static int fake_ssl = 0;
    req.ssl = reinterpret_cast<const SSL*>(&fake_ssl);
    httplib::Response res;
    f.app->handle(req, res);
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
}

TEST(WebHelpText, KeysLookupAndAgencyDetails) {
    // These totals pin the help texts: adding or dropping an entry means changing the numbers here
    // too.
    EXPECT_EQ(help_text::help_keys().size(), 874u);
    EXPECT_EQ(help_text::SECTIONS().size(), 79u);
    EXPECT_EQ(help_text::HELP().size(), 874u);
    // The context decides which text a name gets. "bonus" has its own on calc and the plain one on
    // run, while company_id on run falls back to the global one. A number or template part at the
    // end is ignored, so "amount_{{ row.id }}" finds employee.amount. An empty key here means no
    // help was found.
    struct Case {
        const char* name;
        const char* ctx;
        const char* key;
    } cases[] = {{"name", "company", "company.name"},
                 {"name", "reports", ""},
                 {"bonus", "calc", "calc.bonus"},
                 {"bonus", "run", "bonus"},
                 {"company_id", "run", "global.company_id"},
                 {"company_id", "global", "global.company_id"},
                 {"hours_3_12", "run", ""},
                 {"f__fit__rate", "taxtables", "tt_value"},
                 {"c__detroit__resident", "x", "tt_city_resident"},
                 {"amount_{{ row.id }}", "employee", "employee.amount"}};
    for (auto& c : cases) {
        auto found = help_text::lookup(c.name, c.ctx);
        EXPECT_EQ(found ? found->first : "", c.key) << c.name << " on " << c.ctx;
    }
    // Numbers and closed template parts at the end are cut off one after another, each with one
    // underscore, so "x_{{ a }}_{{b}}_2" gives "x" and "a__1" keeps an underscore. "12" has none
    // and stays whole. The city names need both double underscores: "c____name" with an empty
    // middle counts, "c__name" does not.
    for (const auto& [name, key] : std::vector<std::pair<std::string, std::string>>{
             {"hours_3_12", "hours"},
             {"c__detroit__rate", "c__detroit__rate"},
             {"c____name", "tt_city_name"},
             {"c__name", "c__name"},
             {"c__7__nonresident", "tt_city_nonresident"},
             {"x_{{ a }}_{{b}}_2", "x"},
             {"a_{{unclosed", "a_{{unclosed"},
             {"_1", ""},
             {"12", "12"},
             {"a__1", "a_"}})
        EXPECT_EQ(help_text::field_key(name), key) << name;
    // A letter right before the name rules a match out, so myname is passed over. A dash does not,
    // so data-name standing first is the one that is read. An empty value is a value, not a
    // missing attribute.
    for (const auto& [attrs, want] :
         std::vector<std::pair<std::string, std::string>>{{" type=\"text\" name=\"a\"", "a"},
                                                          {" myname=\"x\" name=\"y\"", "y"},
                                                          {" data-name=\"x\" name=\"y\"", "x"},
                                                          {" name=\"\"", ""}})
        EXPECT_EQ(tooltips::attr(attrs, "name").value_or("(none)"), want) << attrs;
    // A quote that is not closed gives no value, and the rest of the tag is not taken for one.
    EXPECT_FALSE(tooltips::attr(" name=\"open", "name"));
    EXPECT_FALSE(tooltips::attr(" id=\"a\"", "name"));
    // The context is not simply the part before the dot: single endpoints have their own, as
    // prior_import and run_row show.
    EXPECT_EQ(help_text::ctx_for_endpoint("employees.prior_import"), "prior");
    EXPECT_EQ(help_text::ctx_for_endpoint("holidays.run_row"), "run");
    EXPECT_EQ(help_text::ctx_for_endpoint("auth.login"), "login");
    EXPECT_EQ(help_text::ctx_for_endpoint(""), "global");
    // Each fact gives its key in first place and its source in last, and the help text is made
    // from the source. The points of abbreviations and the closing one are dropped, so "U.S.
    // Treasury." reads "US Treasury" inside the sentence. A source starting with "UNVERIFIED:"
    // gets the other sentence, which asks the reader to check.
    auto facts = help_text::fact_help(
        {{"mi_ach_routing", "", "Michigan ACH credit: routing number",
          "Form 2329 (Rev. 09-26), Appendix A"},
         {"mi_ach_name", "", "Name", "UNVERIFIED: Form 2329 does not name one; ask your bank"},
         {"x", "", "X", "U.S. Treasury."}});
    EXPECT_EQ(facts[0].first, "taxpay.fact_mi_ach_routing");
    EXPECT_EQ(facts[0].second.text,
              "Default from Form 2329 (Rev 09-26), Appendix A; change it only if the agency's "
              "current instructions say something else.");
    EXPECT_EQ(facts[1].second.text, "Unverified default: Form 2329 does not name one; ask your "
                                    "bank; check it before you rely on it.");
    EXPECT_EQ(facts[2].second.text, "Default from US Treasury; change it only if the agency's "
                                    "current instructions say something else.");
}

TEST(WebTooltips, EdgeCases) {
    using tooltips::inject;
    // An existing aria-describedby stays as written; the button still comes.
    std::string a = inject("<input name=\"bonus\" aria-describedby=\"mine\">", "run");
    EXPECT_EQ(
        a.rfind("<input name=\"bonus\" aria-describedby=\"mine\"><span class=\"tipwrap\">", 0), 0u);
    // A select without its closing tag: the button right after the opening tag.
    std::string s = inject("<select name=\"bonus\"><option>1", "run");
    EXPECT_NE(s.find("aria-describedby=\"tip-bonus\"><span class=\"tipwrap\">"), std::string::npos);
    // Variants whose shown name is none of them: all hidden, an empty describedby.
    std::string v = inject("<input name=\"h\" data-tipvariants=\"adj_hours_sick "
                           "adj_hours_vacation\" data-tipshow=\"zz\">",
                           "employee");
    EXPECT_NE(v.find("aria-describedby=\"\">"), std::string::npos);
    // The text looked for ends right after the id, without "hidden". Not finding it means that
    // even the first variant is hidden.
    EXPECT_EQ(v.find("data-tipid=\"tip-adj_hours_sick-1\">"), std::string::npos);
    // One unknown variant: the control goes by its own name.
    std::string o = inject("<input name=\"bonus\" data-tipvariants=\"bonus nothing_here\">", "run");
    EXPECT_NE(o.find("id=\"tip-bonus\""), std::string::npos);
    EXPECT_EQ(o.find("class=\"tipvar\""), std::string::npos);
    // Only an id: looked up, and written into the marker when there is no help.
    EXPECT_NE(inject("<input id=\"zz9\">", "run").find("data-missing-help=\"zz9\""),
              std::string::npos);
    // Pages the hook must not touch come out unchanged.
    EXPECT_EQ(inject("<p>no controls</p>", "run"), "<p>no controls</p>");
}

// Slots are put in as the controls are read, with the page as it reads once they are: a slot's
// help is shown there first, wherever its field stands; one left empty is gone from around a
// checkbox's label; one standing inside a control's tag reads as the page with it put in.
TEST(WebTooltips, SlotsReadAsThePageWithThemPutIn) {
    // Builds the expected button with the same lookup and tip_html, so these cases pin where a
    // button goes and not how it looks. It reads the result of lookup without a test, so it may
    // only be given names that have help on run.
    const auto tip = [](const std::string& name) {
        const auto found = help_text::lookup(name, "run");
        return tooltips::tip_html(found->first, *found->second, "/help/guide").first;
    };
    const std::string checkbox =
        "<input type=\"checkbox\" name=\"include\" aria-describedby=\"tip-include\"> "
        "<label>In</label>" +
        tip("include");
    struct Case {
        std::string page, out;
    };
    // A filled slot takes the place of the button at the field, even when it stands after it. In
    // the third case the first slot gets the bonus button and the second is left empty, yet the
    // checkbox still finds its label behind it. A slot for a name without help vanishes, also from
    // inside the title attribute. A slot with an empty name, or one whose tag is not finished, is
    // no slot and stays as text.
    const Case cases[] = {
        {"<input name=\"bonus\"><p><span class=\"tipslot\" data-for=\"bonus\"></span></p>",
         "<input name=\"bonus\" aria-describedby=\"tip-bonus\"><p>" + tip("bonus") + "</p>"},
        {"<label for=\"b\">Bonus <span class=\"tipslot\" data-for=\"zz_none\"></span></label>"
         "<input id=\"b\" name=\"bonus_nd\">",
         "<label for=\"b\">Bonus " + tip("bonus_nd") +
             "</label><input id=\"b\" name=\"bonus_nd\" aria-describedby=\"tip-bonus_nd\">"},
        {"<span class=\"tipslot\" data-for=\"bonus\"></span><input type=\"checkbox\" "
         "name=\"include\"> <span class=\"tipslot\" data-for=\"bonus\"></span><label>In</label>",
         tip("bonus") + checkbox},
        {"<input type=\"checkbox\" name=\"include\"> <span class=\"tipslot\" "
         "data-for=\"zz_none\"></span><label>In</label>",
         checkbox},
        {"<input name=\"bonus\" title=\"<span class=\"tipslot\" data-for=\"hours\"></span>\">"
         "<select name=\"hours\"><span class=\"tipslot\" data-for=\"bonus_nd\"></span></select>",
         "<input name=\"bonus\" title=\"\" aria-describedby=\"tip-bonus\">" + tip("bonus") +
             "<select name=\"hours\" data-missing-help=\"hours\">" + tip("bonus_nd") + "</select>"},
        {"<textarea name=\"hours_2\"><span class=\"tipslot\" data-for=\"bonus\"></span></textarea>"
         "<span class=\"tipslot\" data-for=\"\"></span><span class=\"tipslot\" data-for=\"x",
         "<textarea name=\"hours_2\" data-missing-help=\"hours_2\">" + tip("bonus") +
             "</textarea><span class=\"tipslot\" data-for=\"\"></span><span class=\"tipslot\" "
             "data-for=\"x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tooltips::inject(c.page, "run"), c.out) << c.page;
}

// A flashed sentence carries a link only when the program asks for one, and only to a path of
// its own: a typed value holding the link marks is shown as plain text.
TEST(WebFrame, AFlashedLinkIsTheProgramsOwn) {
    Frame f;
    web::Blueprint bp("probe");
    bp.route("/say", {"POST"}, "say", [](web::Request& rq) {
        rq.flash("You typed " + rq.form().get_or("text"), "error");
        return web::redirect("/");
    });
    bp.route("/say-link", {"POST"}, "say_link", [](web::Request& rq) {
        rq.flash_link("Set it up in", rq.form().get_or("href"), "Setup", "warning");
        return web::redirect("/");
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    b.get("/");
    // The character that sets off a link inside a flashed sentence, made a string so it can be
    // joined.
    const std::string mark(1, web::FLASH_LINK_MARK);
    // Typed text in the form of a stored link: words, mark, address, mark, label. With the marks
    // taken as blanks it reads "x javascript:alert(1) Click me".
    const std::string typed = "x" + mark + "javascript:alert(1)" + mark + "Click me";
    b.post("/say", "text=" + web::url_quote(typed));
    auto page = b.get("/");
    EXPECT_EQ(page.body.find("href=\"javascript:"), std::string::npos);
    EXPECT_NE(page.body.find("You typed x javascript:alert(1) Click me"), std::string::npos);

    b.post("/say-link", "href=" + web::url_quote("/company/email#acct-send"));
    page = b.get("/");
    EXPECT_NE(page.body.find("Set it up in <a href=\"/company/email#acct-send\">Setup</a>"),
              std::string::npos);
    // Each of these leads away from the program's own paths. "//" takes a host of its own and
    // keeps only the scheme, and browsers read a backslash as a slash, so "/\\" does the same
    // although it starts like a path.
    for (const std::string href :
         {"https://example.com/", "//example.com/", "javascript:x", "/\\example.com"}) {
        const auto r = b.post("/say-link", "href=" + web::url_quote(href));
        // The handler would have answered with a redirect. The 500 shows that flash_link threw
        // before that, so a wrong address in the program's own code is noticed at once.
        EXPECT_EQ(r.status, 500) << href;
    }
}
