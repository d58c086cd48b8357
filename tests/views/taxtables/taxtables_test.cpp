// The Tax Tables pages driven in-process over a real encrypted database.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include "core/stored_json.hpp"
#include "fixture.hpp"
#include "shared/form_once_support.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "store/form_token.hpp"
#include "support/test_thread.hpp"
#include "taxes/tables/store.hpp"
#include "views/shared/form_once.hpp"
#include "views/taxtables/taxtables.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using testing_frame::Browser;
using testing_frame::Frame;
using testing_frame::Reply;

// Adds table building and installing to the shared frame. install writes through conn directly,
// while a page request opens its own connection to the same file, so a row read through conn after
// a post is what the page really stored.
struct Pages : testing_views::TaxTablePages {
    // Starts from the shipped 2026 table and replaces what tells versions apart. The year is read
    // from the first four characters of the date, so the two agree: "2026-07-01" gives 2026. A
    // date that doesn't begin with digits makes std::stoi throw.
    static json doc(const std::string& version, const std::string& effective = "2026-01-01") {
        json t = shipped_2026();
        t["version"] = version;
        t["effective_date"] = effective;
        t["year"] = std::stoi(effective.substr(0, 4));
        return t;
    }
    // Goes round the upload and preview pages and returns the id of the new row, which the tests
    // put into page addresses. Two installs with the same effective date make the later one
    // supersede the earlier; a different date leaves both in use.
    std::int64_t install(const std::string& version, const std::string& effective = "2026-01-01",
                         const std::string& origin = "file") {
        json t = doc(version, effective);
        return taxtables::apply_table(conn, t, origin);
    }
    // A multipart upload of one file under the field "file", with the session's token.
    Reply upload(Browser& b, const std::string& filename, const std::string& content) {
        b.get("/tax-tables/");
        return b.post_file("/tax-tables/import", "file", filename, content, "application/json");
    }
};

TEST(TaxTablePages, ListShowsEveryStatusNewestFirstWithHistoryAndNotices) {
    Pages p;
    auto a = p.install("2026.1");
    auto b = p.install("2026.2");               // supersedes a
    auto c = p.install("2026.3", "2026-07-01"); // later effective date
    auto br = p.f.signed_in();
    auto r = br.get("/tax-tables/");
    ASSERT_EQ(r.status, 200) << r.body;
    // The closing quote belongs to the search: without it the link of table 1 would also be found
    // in that of table 12, or in a longer address such as its edit page.
    auto pos = [&](std::int64_t id) {
        return r.body.find("/tax-tables/" + std::to_string(id) + "\"");
    };
    // Only a's link needs this check. npos is the largest position there is, so once a is found,
    // the two comparisons below can hold only if b and c were found as well.
    ASSERT_NE(pos(a), std::string::npos);
    EXPECT_LT(pos(c), pos(b));
    EXPECT_LT(pos(b), pos(a));
    EXPECT_NE(r.body.find("superseded"), std::string::npos);
    EXPECT_NE(r.body.find("install"), std::string::npos);
    // Not-found for an unknown id, and a version shown HTML-escaped.
    EXPECT_EQ(br.get("/tax-tables/9999").status, 404);
    // A version is free text, so markup can be stored in it. Looking for the escaped form too
    // matters: the raw form would also be missing from a page that left the version out
    // altogether.
    json t = Pages::doc("<b>x</b>");
    taxtables::apply_table(p.conn, t, "file");
    r = br.get("/tax-tables/");
    EXPECT_EQ(r.body.find("<b>x</b>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
}

TEST(TaxTablePages, TablePageLeavesOutMetaKeysAndDownloadNameIsSafe) {
    Pages p;
    auto id = p.install("2026.1");
    auto br = p.f.signed_in();
    auto r = br.get("/tax-tables/" + std::to_string(id));
    ASSERT_EQ(r.status, 200);
    // Figures are listed by their dotted path in the document. The path ending in a point stands
    // for the whole group of brackets, whose rows carry longer paths.
    EXPECT_NE(r.body.find("fica.ss_rate"), std::string::npos);
    EXPECT_NE(r.body.find("federal.brackets."), std::string::npos);
    EXPECT_EQ(r.body.find("<code>source_notes</code>"), std::string::npos);
    EXPECT_EQ(r.body.find("<code>version</code>"), std::string::npos);

    r = br.get("/tax-tables/" + std::to_string(id) + "?format=json");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=tax_table_2026_v2026.1.json");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The body is parsed again rather than compared as text, so the test holds the download to its
    // contents and not to its spacing or layout.
    json back = stored_json::loads(r.body);
    EXPECT_EQ(back["version"], "2026.1");
    EXPECT_EQ(back["fica"]["ss_rate"], shipped_2026()["fica"]["ss_rate"]);
    // Any other format shows the page.
    EXPECT_NE(br.get("/tax-tables/" + std::to_string(id) + "?format=xml").body.find("<h1>"),
              std::string::npos);

    // A version carrying header-breaking characters never reaches the header as written.
    json evil = Pages::doc("1\"\r\nSet-Cookie: a=b;x");
    auto eid = taxtables::apply_table(p.conn, evil, "file");
    r = br.get("/tax-tables/" + std::to_string(eid) + "?format=json");
    std::string cd = r.header("Content-Disposition");
    // The search begins after the fixed start of the header, 21 characters long, because that
    // start has a semicolon and a space of its own. From there on a quote, line break, semicolon
    // or space would end or split the file name.
    EXPECT_EQ(cd.find_first_of("\"\r\n; ", std::string("attachment; filename=").size()),
              std::string::npos)
        << cd;
    // If the line break in the version had reached the header as written, the rest of the version
    // would have become a header of its own, setting the cookie a=b.
    EXPECT_EQ(r.header("Set-Cookie").find("a=b"), std::string::npos);
}

TEST(TaxTablePages, RollbackRestoresRemovesOrRefusesAndAlwaysLogs) {
    Pages p;
    auto a = p.install("2026.1");
    auto b = p.install("2026.2");
    // Has the same version name as a but a later effective date, so it isn't a's successor:
    // rolling it back below finds no earlier version to restore and takes the table out of use.
    auto c = p.install("2026.1", "2026-07-01");
    auto br = p.f.signed_in();
    // Posts one rollback and returns the first message as kind and text, or an empty pair if there
    // was none. A refusal is sent back to the list just as a success is, so only the message tells
    // them apart.
    auto rollback = [&](std::int64_t id) {
        auto r = br.post("/tax-tables/" + std::to_string(id) + "/rollback");
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), "/tax-tables/");
        auto msgs = p.flashes(br);
        return msgs.empty() ? std::pair<std::string, std::string>() : msgs.front();
    };
    auto logged = [&] {
        return p.conn
            .query_one("SELECT COUNT(*) AS n FROM change_log WHERE kind='taxtable' AND "
                       "entity='tax_table' AND note='Tax table version rolled back'")
            ->integer("n");
    };
    // The order of these calls matters. Rolling back b makes a active again, b is then no longer
    // active and is refused, 4242 names no table, and c leaves without a successor. Only then is a
    // the last table in use, which is what its refusal needs.
    EXPECT_EQ(rollback(b), std::make_pair(std::string("success"),
                                          std::string("Rolled back. Previous version restored.")));
    EXPECT_EQ(p.status(a), "active");
    EXPECT_EQ(p.status(b), "rolled_back");
    EXPECT_EQ(rollback(b).second, "Only an active table can be rolled back.");
    EXPECT_EQ(rollback(4242).second, "Only an active table can be rolled back.");
    EXPECT_EQ(rollback(c).second, "Rolled back. Table removed from use.");
    EXPECT_EQ(rollback(a), std::make_pair(std::string("error"),
                                          std::string("This is the only installed tax table; it "
                                                      "cannot be rolled back.")));
    EXPECT_EQ(p.status(a), "active");
    // Five posts were made: b, b again, 4242, c and a. Two changed a table and three were refused,
    // and each left one row in the log, so refused attempts are counted too.
    EXPECT_EQ(logged(), 5);
    // GET is not a rollback.
    EXPECT_EQ(br.get("/tax-tables/" + std::to_string(a) + "/rollback").status, 405);
    // A table number of more digits than a number holds names no table.
    EXPECT_EQ(br.post("/tax-tables/99999999999999999999999/rollback").status, 404);
}

// Each history row names the person signed in on the request that made the change, also with
// several people at work at the same moment; work no request started is the program's.
TEST(TaxTablePages, HistoryRowsNameWhoMadeTheChange) {
    Pages p;
    const std::vector<std::string> people = {"ann", "bob", "cy", "dee", "eve", "flo"};
    std::vector<std::int64_t> newer;
    for (std::size_t i = 0; i < people.size(); ++i) {
        // Gives each person an effective date of their own, from 2026-01-01 for ann to 2026-06-01
        // for flo. Each pair of versions is then separate, and one rollback can't change what
        // another finds. The single digit after the zero allows for nine people at most.
        const std::string month = "2026-0" + std::to_string(i + 1) + "-01";
        p.install("2026.1", month);
        newer.push_back(p.install("2026.2", month));
    }
    std::vector<Browser> browsers;
    p.f.store->key = std::string(32, 'k');
    for (const auto& who : people) {
        // Each person needs a separate browser, since the session it holds is what tells the
        // requests apart. Only ann signs in as owner; payroll is also allowed to roll back.
        Browser b = p.f.browser();
        b.get("/login");
        b.post("/login", "user=" + who + "&role=" + (who == "ann" ? "owner" : "payroll"));
        browsers.push_back(b);
    }
    std::vector<tw::testing::TestThread> threads;
    // The index is captured by value because the loop moves on while earlier threads are still
    // running. The browsers are shared by reference, but each thread uses only its own element,
    // and the vector no longer grows by now.
    for (std::size_t i = 0; i < people.size(); ++i)
        threads.emplace_back(
            [&, i] { browsers[i].post("/tax-tables/" + std::to_string(newer[i]) + "/rollback"); });
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < people.size(); ++i) {
        EXPECT_EQ(p.status(newer[i]), "rolled_back") << people[i];
        // The row is looked up by the table's id, and each person rolled back a different table,
        // so a name carried over from a request running at the same moment shows up here as a
        // mismatch.
        auto row = p.conn.query_one(
            "SELECT who FROM change_log WHERE entity='tax_table' AND entity_id=?", {newer[i]});
        ASSERT_TRUE(row) << people[i];
        EXPECT_EQ(row->text("who"), people[i]);
    }
    // Outside any request, on this thread or another, the program made the change.
    auto log_note = [&](const std::string& note) {
        // Opens a connection of its own because it also runs on another thread, away from conn.
        // The row has to be committed, or conn, being a different connection, would not see it
        // when the names are read below.
        auto c = db::connect(p.db_path, p.key);
        audit::log(c, "taxtable", {.note = note, .commit = true});
    };
    log_note("start-up");
    tw::testing::TestThread([&] { log_note("background"); }).join();
    for (const char* note : {"start-up", "background"})
        EXPECT_EQ(p.conn.query_one("SELECT who FROM change_log WHERE note=?", {std::string(note)})
                      ->text("who"),
                  "program")
            << note;
}

// Once a table is installed the answer is the installed table, whatever the stored summary of
// the last check holds.
TEST(TaxTablePages, AnInstallIsReportedAsDoneWhateverTheCheckSummaryHolds) {
    Pages p;
    p.install("2026.1");
    auto br = p.f.signed_in();
    // Three kinds of stored summary: text that doesn't parse, JSON that is no object, and an
    // object naming the very version being installed.
    for (const std::string summary : {"{not json", "\"text\"", "{\"version\": \"2026.2\"}"}) {
        SCOPED_TRACE(summary);
        p.upload(br, "t.json", stored_json::dumps(Pages::doc("2026.2")));
        // Takes the messages of the upload away first, so that the single message expected after
        // the install can only be the install's own.
        p.flashes(br);
        db::set_setting(p.conn, "remote_summary", db::Value(summary));
        auto r = br.post("/tax-tables/apply/0");
        ASSERT_EQ(r.status, 302);
        // Each pass installs the same version and date again, so several rows carry 2026.2 by the
        // last one. The highest active id is the table just installed, and the answer must lead to
        // that one.
        auto active = p.conn.query_one("SELECT id FROM tax_tables WHERE status='active' AND "
                                       "version='2026.2' ORDER BY id DESC");
        ASSERT_TRUE(active);
        EXPECT_EQ(r.location(), "/tax-tables/" + std::to_string(active->integer("id")));
        auto msgs = p.flashes(br);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs.front(), std::make_pair(std::string("success"),
                                               std::string("Tax table 2026 v2026.2 installed "
                                                           "(effective 2026-01-01).")));
        // The first summary can't be parsed, so it is compared as it was written. The other two
        // are compared in the form stored_json writes, so the contents have to be unchanged.
        EXPECT_EQ(db::get_setting(p.conn, "remote_summary"),
                  summary == "{not json" ? summary
                                         : stored_json::dumps(stored_json::loads(summary)));
    }
}

// Install sent twice with the token of the preview shown, one after the other and released
// together: installed once, and the second post is told the form was sent twice.
TEST(TaxTablePages, InstallSentTwiceInstallsOnceAndTheSecondAnswerSaysSo) {
    Pages p;
    // The check for a form sent twice is registered on the app for this test. It has to be in
    // place before the preview is drawn, since the token is read from that page.
    views::form_once::register_global(*p.f.app);
    p.install("2026.1");
    auto br = p.f.signed_in();
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        // Each pass installs a version of its own, so the count by version below starts from zero
        // both times and isn't raised by the pass before.
        const std::string version = together ? "2026.3" : "2026.2";
        p.upload(br, "t.json", stored_json::dumps(Pages::doc(version)));
        // The token is taken from the install button's own form, found by its action, because a
        // page can hold other forms as well.
        const std::string token = testing_views::form_once_cases::token_after(
            br.get("/tax-tables/preview").body, "action=\"/tax-tables/apply/0\"");
        ASSERT_TRUE(form_token::read(token));
        p.flashes(br);
        // Two copies of one signed-in browser act as two tabs: they share the session but keep
        // their own answers afterwards.
        std::vector<testing_frame::Browser> tabs = {br, br};
        if (together) {
            std::barrier start(2);
            std::vector<tw::testing::TestThread> threads;
            for (std::size_t i = 0; i < 2; ++i)
                threads.emplace_back([&, i] {
                    // Holds each thread until both have arrived, so that the two posts overlap as
                    // closely as possible. Without it the first could be finished before the
                    // second thread had even started.
                    start.arrive_and_wait();
                    tabs[i].post("/tax-tables/apply/0", "form_token=" + token);
                });
            for (auto& t : threads)
                t.join();
        } else {
            for (auto& tab : tabs)
                tab.post("/tax-tables/apply/0", "form_token=" + token);
        }
        EXPECT_EQ(
            p.conn.query_one("SELECT COUNT(*) AS n FROM tax_tables WHERE version=?", {version})
                ->integer("n"),
            1);
        // When the posts are released together either one can come second, so the messages of both
        // tabs are put together before counting. The notice must appear exactly once: not missing,
        // and not given to both.
        auto said = p.flashes(tabs[0]);
        for (auto& f : p.flashes(tabs[1]))
            said.push_back(f);
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{
                                 "info", testing_views::form_once_cases::again("tax table")}),
                  1);
    }
}

TEST(TaxTablePages, UploadKeepsCandidatesAndRefusesBrokenFiles) {
    Pages p;
    p.install("2026.1");
    auto br = p.f.signed_in();
    // A valid plain file goes to the preview and is applied from there.
    json file = Pages::doc("2026.2");
    auto r = p.upload(br, "t.json", stored_json::dumps(file));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/tax-tables/preview");
    EXPECT_EQ(db::get_setting(p.conn, "pending_origin"), "file");
    r = br.get("/tax-tables/preview");
    EXPECT_NE(r.body.find("newer"), std::string::npos);
    r = br.post("/tax-tables/apply/0");
    ASSERT_EQ(r.status, 302);
    auto msgs = p.flashes(br);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front().second, "Tax table 2026 v2026.2 installed (effective 2026-01-01).");
    EXPECT_EQ(r.location().rfind("/tax-tables/", 0), 0u);
    EXPECT_NE(br.get("/tax-tables/preview").body.find("same"), std::string::npos);
    // The file held one table, which is candidate 0, so 1 lies just past the end of the list.
    EXPECT_EQ(br.post("/tax-tables/apply/1").status, 404);

    // An invalid document is a candidate the preview shows as invalid; applying it flashes why.
    json bad = Pages::doc("2026.9");
    // A percent where a fraction belongs: 6.2 lies outside the range of 0 to 0.5 for this rate.
    // The upload still keeps the document, and it is the apply that refuses it and names the
    // figure.
    bad["fica"]["ss_rate"] = 6.2;
    p.upload(br, "bad.json", stored_json::dumps(bad));
    EXPECT_NE(br.get("/tax-tables/preview").body.find("invalid"), std::string::npos);
    br.post("/tax-tables/apply/0");
    msgs = p.flashes(br);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front().first, "error");
    EXPECT_NE(msgs.front().second.find("fica.ss_rate"), std::string::npos) << msgs.front().second;

    // Files that can't be read are refused with the reason and leave the candidates alone.
    std::string before = db::get_setting(p.conn, "pending_tables");
    struct Case {
        const char* what;
        std::string name, content, message;
    };
    // The 200 opening brackets are all closed again, so this is well-formed JSON, and a parser
    // that checks only the syntax would accept it.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    const std::vector<Case> cases = {
        {"no file name", "", "{}", "Choose a tax table JSON file to import."},
        {"not JSON", "a.json", "{nope", "That file could not be used: "},
        {"byte-order mark", "a.json", "\xEF\xBB\xBF" + stored_json::dumps(file),
         "That file could not be used: "},
        {"not UTF-8", "a.json", "{\"a\": \"\xff\"}", "That file could not be used: "},
        {"absurd nesting", "a.json", deep, "That file could not be used: "},
    };
    for (const auto& c : cases) {
        r = p.upload(br, c.name, c.content);
        EXPECT_EQ(r.location(), "/tax-tables/") << c.what;
        msgs = p.flashes(br);
        ASSERT_FALSE(msgs.empty()) << c.what;
        EXPECT_EQ(msgs.front().first, "error") << c.what;
        // Compares only the start of the message, since for a file that can't be read the
        // particular reason follows the fixed words.
        EXPECT_EQ(msgs.front().second.rfind(c.message, 0), 0u)
            << c.what << ": " << msgs.front().second;
        EXPECT_EQ(db::get_setting(p.conn, "pending_tables"), before) << c.what;
    }
    // Nothing pending at all: the apply page is not found.
    db::set_setting(p.conn, "pending_tables", db::Value(std::string()));
    EXPECT_EQ(br.post("/tax-tables/apply/0").status, 404);
}

TEST(TaxTablePages, UpdateCheckWithoutAddressReturnsOnlyToPathsOfThisProgram) {
    Pages p;
    p.install("2026.1");
    auto br = p.f.signed_in();
    br.get("/tax-tables/");
    struct Case {
        std::string referer, expected;
    };
    // Only an address with this program's own scheme, host and port gives its path back. After
    // that, a path beginning with two slashes, or a slash and a backslash, would be taken by a
    // browser as the name of another host, so it falls back to the list, as does one with a tab in
    // it.
    const std::vector<Case> cases = {
        {"", "/tax-tables/"},
        {"http://127.0.0.1:5000/tax-tables/preview", "/tax-tables/preview"},
        {"http://127.0.0.1:5000//evil.example/", "/tax-tables/"},
        {"http://127.0.0.1:5000/\\evil.example", "/tax-tables/"},
        {"http://127.0.0.1:5000/a\tb", "/tax-tables/"},
        {"https://127.0.0.1:5000/tax-tables/preview", "/tax-tables/"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> h;
        // The first case sends no Referer header at all, rather than an empty one.
        if (!c.referer.empty())
            h["Referer"] = c.referer;
        auto r = br.post("/tax-tables/check", "", h);
        EXPECT_EQ(r.location(), c.expected) << c.referer;
        auto msgs = p.flashes(br);
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs.front().second,
                  "Update check failed: No update URL is configured (Setup > Tax-table "
                  "updates).");
    }
    // The kept-changes OK button follows the same rule.
    auto r = br.post("/tax-tables/kept/dismiss", "",
                     {{"Referer", "http://127.0.0.1:5000//evil.example/"}});
    // This button falls back to the front page, where the update check falls back to the list of
    // tables.
    EXPECT_EQ(r.location(), "/");
    r = br.post("/tax-tables/kept/dismiss", "", {{"Referer", "http://127.0.0.1:5000/tax-tables/"}});
    EXPECT_EQ(r.location(), "/tax-tables/");
}

// Every box of the editor is named for a screen reader: by a label for its id, a label around
// it, or its own aria-label saying its table, row and column.
TEST(TaxTablePages, EveryBoxOfTheEditorIsLabelled) {
    Pages p;
    auto id = p.install("2026.1");
    auto br = p.f.signed_in();
    const auto page = br.get("/tax-tables/" + std::to_string(id) + "/edit");
    ASSERT_EQ(page.status, 200);
    const std::string& body = page.body;
    int boxes = 0;
    for (const char* tag : {"<input", "<textarea", "<select"})
        for (auto at = body.find(tag); at != std::string::npos; at = body.find(tag, at + 1)) {
            // The text of the tag up to its first closing bracket, which is enough to search its
            // attributes. Hidden fields and submit buttons are passed over below because they need
            // no label of their own.
            const std::string el = body.substr(at, body.find('>', at) - at);
            if (el.find("type=\"hidden\"") != std::string::npos ||
                el.find("type=\"submit\"") != std::string::npos)
                continue;
            ++boxes;
            if (el.find("aria-label=\"") != std::string::npos)
                continue;
            // The leading space keeps a longer attribute name that ends in id from matching. The
            // match is five characters long, so the value starts at id_at + 5: for id="x1" the
            // test then looks for a label with for="x1" anywhere on the page.
            const auto id_at = el.find(" id=\"");
            const bool for_id =
                id_at != std::string::npos &&
                body.find("for=\"" + el.substr(id_at + 5, el.find('"', id_at + 5) - id_at - 5) +
                          "\"") != std::string::npos;
            // Finds the last label opened and the last one closed before the box. The box is
            // inside a label if one was opened and none has been closed since.
            const auto open = body.rfind("<label", at), close = body.rfind("</label>", at);
            const bool inside =
                open != std::string::npos && (close == std::string::npos || close < open);
            EXPECT_TRUE(for_id || inside) << el;
        }
    // Without a lower limit the test would pass on a page that drew no boxes, because the loop
    // would have nothing to check.
    EXPECT_GT(boxes, 100);
    EXPECT_NE(body.find("aria-label=\"standard, head of household, row 1: wages at least\""),
              std::string::npos)
        << body.substr(body.find("Federal withholding brackets"), 2000);
}

TEST(TaxTablePages, EditorSavesALocalVersionAndRefusesBadFigures) {
    Pages p;
    auto id = p.install("2026.1");
    auto br = p.f.signed_in();
    // A city name from the address is cut to 60 characters: 70 are sent, exactly 60 stand in the
    // box, and a run of 61 appears nowhere on the page.
    auto page = br.get("/tax-tables/" + std::to_string(id) + "/edit?city=" + std::string(70, 'Q'));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("value=\"" + std::string(60, 'Q') + "\""), std::string::npos);
    EXPECT_EQ(page.body.find(std::string(61, 'Q')), std::string::npos);

    // The raw form: a figure changed.
    json d = taxtables::get_table(p.conn, id)->at("data");
    // Exactly one figure differs from the stored table, which is why the message below speaks of 1
    // change.
    d["fica"]["ss_wage_base"] = 999999;
    auto r = br.post("/tax-tables/" + std::to_string(id) + "/edit",
                     "raw=" + web::url_quote(stored_json::dumps(d)));
    ASSERT_EQ(r.status, 302);
    auto msgs = p.flashes(br);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front().second, "Saved as new version (1 change). The previous version is "
                                   "kept and can be restored with Rollback.");
    EXPECT_EQ(p.status(id), "superseded");
    // The edit is stored as a new row under the old version name with "-local1" added, and that
    // row takes over as the active one while the table edited becomes superseded.
    auto row = p.conn.query_one("SELECT version FROM tax_tables WHERE status='active'");
    EXPECT_EQ(row->text("version"), "2026.1-local1");

    // Refusals, each back to the editor with nothing stored.
    struct Case {
        std::string body, message;
    };
    // The refusals cover both ways of posting: the raw document, and single boxes named by path,
    // bracket position or city row. NaN is no JSON and inf is no usable rate, although many number
    // readers accept them. The city row is tried as 3 and as 03, so the spelling of its number
    // makes no difference.
    const std::vector<Case> cases = {
        {"raw=" + web::url_quote("{\"a\": NaN}"), "Invalid JSON: "},
        {"raw=" + web::url_quote("[1]"), "Tax table must be a JSON object."},
        {"f__fica.ss_rate=abc", "fica.ss_rate must be a number"},
        {"f__fica.ss_rate=inf", "fica.ss_rate must be a number"},
        {"b__standard__single__0__0=1&b__standard__single__0__1=&b__standard__single__0__2=",
         "Federal brackets, standard, single, row 1: fill in all three boxes, or clear the whole "
         "row to remove it."},
        {"c__3__name=Lansing&c__3__resident=x", "City rates must be numbers"},
        {"c__03__name=Lansing&c__03__nonresident=x", "City rates must be numbers"},
    };
    // Counts rows of every status, so a version stored in any state would show, not only an active
    // one.
    auto count = [&] {
        return p.conn.query_one("SELECT COUNT(*) AS n FROM tax_tables")->integer("n");
    };
    auto before = count();
    for (const auto& c : cases) {
        r = br.post("/tax-tables/" + std::to_string(id) + "/edit", c.body);
        EXPECT_EQ(r.location(), "/tax-tables/" + std::to_string(id) + "/edit") << c.body;
        msgs = p.flashes(br);
        ASSERT_FALSE(msgs.empty()) << c.body;
        EXPECT_EQ(msgs.front().first, "error");
        EXPECT_EQ(msgs.front().second.rfind(c.message, 0), 0u) << msgs.front().second;
    }
    EXPECT_EQ(count(), before);
}

// The figures were read with the any-number reader: "5800.005" dollars and a count of "+5" were
// saved as new versions, and a rate typed as a percent was said at the top with its box put
// back. Each figure is read by its kind's reader, refused beside its box keeping what was typed.
TEST(TaxTablePages, EachFigureIsReadByItsKindsReaderAndRefusedBesideItsBox) {
    Pages p;
    auto id = p.install("2026.1");
    auto br = p.f.signed_in();
    const std::string edit = "/tax-tables/" + std::to_string(id) + "/edit";
    auto count = [&] {
        return p.conn.query_one("SELECT COUNT(*) AS n FROM tax_tables")->integer("n");
    };
    const auto before = count();
    // The box by its dotted path, what is typed into it, and a piece of the sentence expected
    // beside it. Several of these are numbers to a general reader: "1e1" is ten and "+5" is five,
    // yet the boxes for hours and for a count refuse them.
    struct Case {
        const char* box;
        const char* typed;
        const char* said;
    } cases[] = {
        {"michigan.exemption_amount", "5800.005", "at most two places after the point"},
        {"sick.small_employer_max_employees", "+5", "must be a whole number"},
        {"sick.small_employer_max_employees", "10.5", "must be a whole number"},
        {"fica.ss_rate", "62", "must be a number from 0 to 0.5"},
        {"fica.ss_rate", "-0.062", "must be a number from 0 to 0.5"},
        {"futa.wage_base", "-7000", "futa.wage_base"},
        {"sick.small_usage_cap", "1e1", "hours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " = " + c.typed);
        // The quoting is needed for more than form: a bare plus sign in a form body stands for a
        // space, so "+5" would arrive as " 5" and the case would test something else.
        auto r = br.post(edit, std::string("f__") + c.box + "=" + web::url_quote(c.typed));
        EXPECT_EQ(r.location(), edit);
        p.flashes(br);
        // The refusal itself is only a redirect, so what was typed has to outlast that request and
        // be put back when the editor is drawn again.
        const auto page = br.get(edit);
        const std::string name = std::string("f__") + c.box;
        const auto at = page.body.find("name=\"" + name + "\"");
        ASSERT_NE(at, std::string::npos);
        // The box keeps what was typed, and its sentence sits beside it.
        const std::string near = page.body.substr(at, 600);
        EXPECT_NE(near.find(std::string("value=\"") + c.typed + "\""), std::string::npos) << near;
        EXPECT_NE(near.find(c.said), std::string::npos) << near;
    }
    EXPECT_EQ(count(), before);
}

TEST(TaxTablePages, OnlyTheOwnerAndPayrollRolesOpenThePages) {
    Pages p;
    auto id = p.install("2026.1");
    for (const std::string role : {"owner", "payroll"}) {
        auto br = p.f.signed_in(role);
        EXPECT_EQ(br.get("/tax-tables/").status, 200) << role;
        EXPECT_EQ(br.get("/tax-tables/" + std::to_string(id)).status, 200) << role;
    }
    for (const std::string role : {"supervisor", "employee"}) {
        auto br = p.f.signed_in(role);
        auto r = br.get("/tax-tables/");
        // Any answer but 200 will do, so the test doesn't settle whether these roles are sent
        // elsewhere or shown an error.
        EXPECT_NE(r.status, 200) << role;
        r = br.post("/tax-tables/" + std::to_string(id) + "/rollback");
        EXPECT_NE(r.status, 200) << role;
        EXPECT_EQ(p.status(id), "active") << role;
    }
}

} // namespace
} // namespace tw
