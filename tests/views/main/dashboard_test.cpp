// The Dashboard a person lands on: the notices that can be answered there, only the Setup pages
// their role may open, the question about pay before Tallyworth with its steps, the snapshot,
// and cards that fail alone; a visit writes nothing of the company's.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

#include "backup/run_backup.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "output/owners/owners.hpp"
#include "output/reports/filings.hpp"
#include "store/fieldcrypt.hpp"
#include "store/statement_count.hpp"
#include "support/real_app.hpp"
#include "support/source_dir.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "views/main/getting_started.hpp"
#include "views/main/main.hpp"
#include "views/main/prior.hpp"
#include "web/security.hpp"

namespace tw::testing_views {
namespace {

using json = nlohmann::ordered_json;

// Adds one company row and gives back its id. The default answer "no" settles the question about
// pay before the program, so tests that are about something else meet neither the question nor the
// steps that follow a "yes"; pass "" for a company that hasn't answered yet. Most tests need this
// row even when they drop the id, because with no company the Dashboard redirects to the Companies
// page.
std::int64_t add_company(RealApp& a, const std::string& name = "Acme Tool",
                         const std::string& paid_before = "no") {
    return a.insert("INSERT INTO companies (name, paid_before_app) VALUES (?, ?)",
                    {name, paid_before});
}

// Looks at the same start page under two roles: the owner is offered all six pages, payroll keeps
// the tax tables and its own security page but loses the users and the settings. Nothing is
// asserted for payroll about the history or the tax table updates.
TEST(Dashboard, OffersOnlyThePagesTheRoleMayOpen) {
    RealApp a;
    add_company(a);
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_EQ(page.status, 200);
    // The loop variable is a std::string, not a const char*, so the expected attribute can be put
    // together with +. The closing quote belongs to what is looked for, so a longer address can't
    // stand in for a shorter one.
    for (const std::string href : {"/tax-tables/", "/tax-tables/updates", "/users/", "/history/",
                                   "/settings/", "/settings/security"})
        EXPECT_TRUE(has(page.body, "href=\"" + href + "\"")) << href;

    a.add_person("pat", "payroll", "given password 1", false);
    auto pat = a.as("pat", "payroll").get("/");
    ASSERT_EQ(pat.status, 200);
    EXPECT_TRUE(has(pat.body, "href=\"/tax-tables/\""));
    EXPECT_TRUE(has(pat.body, "href=\"/settings/security\""));
    EXPECT_FALSE(has(pat.body, "href=\"/users/\""));
    // Here the closing quote decides the result: the page does hold href="/settings/security", as
    // checked two lines up, and a search for the address without the quote would find that link
    // and fail this check.
    EXPECT_FALSE(has(pat.body, "href=\"/settings/\""));
}

// Puts the notice in the settings by hand, as JSON, then goes the whole way round: the page shows
// it with its form, the form's address is posted to, and a new view no longer has it. The last
// view is what proves that the dismissal was stored and not just answered with a redirect.
TEST(Dashboard, AKeptChangesNoticeIsAnsweredFromIt) {
    RealApp a;
    add_company(a);
    {
        // The connection lives in this block alone, so it is closed before the browser asks for
        // the page, and the page reads the setting through the app's own way to the database.
        auto c = db::connect(a.db_path);
        // The text the page shows comes from these fields: the year 2026 here is the "new 2026" in
        // the sentence looked for below. The replaced list is empty and the kept list has one
        // entry, which is enough for the notice to appear.
        db::set_setting(
            c, "tt_kept_notice",
            db::Value(std::string(R"({"table_id": 1, "year": 2026, "version": "2026.2",)"
                                  R"( "kept": ["michigan.rate"], "replaced": []})")));
    }
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_TRUE(has(page.body, "Kept your changes on the new 2026")) << page.body;
    EXPECT_TRUE(has(page.body, "action=\"/tax-tables/kept/dismiss\""));
    auto r = owner.post("/tax-tables/kept/dismiss", "", {{"Referer", "http://127.0.0.1/"}});
    ASSERT_EQ(r.status, 302);
    EXPECT_FALSE(has(owner.get("/").body, "Kept your changes"));
}

// The one test here that adds no company before asking for the start page, to see where the
// redirect leads.
TEST(Dashboard, WithoutACompanyItSendsPeopleToMakeOne) {
    RealApp a;
    // The redirect needs a page named main.companies to point to. If the app already has it,
    // nothing is added; otherwise a blueprint called "main" with an endpoint "companies" supplies
    // exactly that name at the same address, so the expected location is the same either way.
    if (!a.app->router.has_endpoint("main.companies")) {
        web::Blueprint stand_in("main");
        stand_in.route("/companies", {"GET"}, "companies",
                       [](web::Request& rq) { return rq.render("message.html"); });
        a.app->register_blueprint(stand_in);
    }
    auto r = a.as().get("/");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/companies");
}

// Checks that the page has a place for each of these sixteen ids even on a company with no
// employees and no payrolls. A card with nothing to say is still on the page as an empty hidden
// div with its id, as later tests spell out, so a link such as #dash-cash has somewhere to go.
TEST(Dashboard, EveryCardHasItsAnchor) {
    RealApp a;
    add_company(a);
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    for (const char* id : {"dash-snapshot", "dash-cash", "dash-taxpay", "dash-returns",
                           "dash-owner-est", "dash-lookback", "dash-backup", "dash-prior-ask",
                           "dash-prior-missing", "dash-recon", "dash-sick-left", "dash-w4-exempt",
                           "dash-w2email", "dash-w2-year-end", "dash-holidays", "dash-timebank"})
        EXPECT_TRUE(has(page.body, std::string("id=\"") + id + "\"")) << id;
    // No backup was ever made.
    EXPECT_TRUE(has(page.body, "No backup has been made yet."));
}

// A schema upgrade's notice of a setting it changed is told once, by the unlock after it (a page
// view never writes, so the Dashboard can't be what takes it); an empty one is never told.
TEST(Dashboard, AOneTimeNoticeIsToldOnceAtUnlockAndAnEmptyOneNever) {
    // One row of the table: the two notice texts as they are stored, and the texts the unlock must
    // tell. An empty string means that the setting exists with nothing in it, which is a different
    // state from no setting at all.
    struct Case {
        const char* limit_notice;
        const char* pin_notice;
        std::vector<std::string> shown; // in order
    };
    // The cases are the first notice alone, the second alone, and both. Both together is the one
    // that tests order, since the limits text has to come before the PIN text.
    const Case cases[] = {
        {"Retirement limits now stop deductions.", "", {"Retirement limits now stop deductions."}},
        {"", "Stub PINs are now 6 digits.", {"Stub PINs are now 6 digits."}},
        {"Retirement limits now stop deductions.",
         "Stub PINs are now 6 digits.",
         {"Retirement limits now stop deductions.", "Stub PINs are now 6 digits."}},
    };
    for (const auto& c : cases) {
        RealApp a;
        add_company(a);
        // Both settings are inserted in every case, the empty one too. That lets the end of the
        // loop tell "taken" (no row left) from "left alone" (the row still there).
        a.insert("INSERT INTO app_settings (key, value) VALUES ('ret_limit_stop_notice', ?), "
                 "('stub_pin_length_notice', ?)",
                 {std::string(c.limit_notice), std::string(c.pin_notice)});
        Browser owner = a.as();
        // The visit comes before the first unlock on purpose. If the page took the notice, the
        // unlock below would no longer return it and the search would fail.
        ASSERT_EQ(owner.get("/").status, 200);
        const auto first = security::on_unlocked(*a.app);
        // Each search starts where the one before it ended, so the texts must appear in the listed
        // order, while other messages of the unlock may stand before, between or after them. With
        // both texts stored, finding the PIN text before the limits text would leave the second
        // search at the end of the list.
        auto at = first.begin();
        for (const auto& text : c.shown) {
            at = std::find(at, first.end(), text);
            ASSERT_NE(at, first.end()) << text;
        }
        // A second unlock must tell none of them. After it the rows are counted: in the first case
        // the limits setting was told, so 0 rows are left, and the PIN setting was empty, so its 1
        // row remains.
        const auto again = security::on_unlocked(*a.app);
        for (const auto& text : c.shown)
            EXPECT_EQ(std::count(again.begin(), again.end(), text), 0) << text;
        // The told ones are taken; an empty one is neither told nor taken.
        for (const auto& [key, text] : {std::pair{"ret_limit_stop_notice", c.limit_notice},
                                        std::pair{"stub_pin_length_notice", c.pin_notice}})
            EXPECT_EQ(
                a.count(std::string("SELECT COUNT(*) FROM app_settings WHERE key='") + key + "'"),
                *text ? 0 : 1)
                << key;
    }
}

// The page works the size out from the employees and shows it, while the company's own record of
// the change stays blank. Both halves are needed: the words on the page prove that the size was
// figured, the count proves that the visit didn't store it.
TEST(Dashboard, AVisitRecordsNoSwitchOfSickTimeSize) {
    RealApp a;
    const auto cid = add_company(a);
    a.insert("UPDATE companies SET esta_increase_timing='immediate' WHERE id=?", {cid});
    // Twelve active employees, named N0 to N11, put the company in the large size. The numbers in
    // the names let the later update keep exactly one of them.
    for (int i = 0; i < 12; ++i)
        a.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'P', ?)",
                 {cid, "N" + std::to_string(i)});
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Large employer")) << page.body;
    // The page said so, but nothing of the company was written by looking at it.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE esta_large_since IS NOT NULL AND "
                      "esta_large_since <> ''"),
              0);
    // The size is kept between visits; a commit shows on the next one.
    EXPECT_TRUE(has(a.as().get("/").body, "Large employer"));
    // Leaves N0 as the one active employee out of twelve. The comparison is with the whole name,
    // so N10 and N11 are made inactive too.
    a.insert("UPDATE employees SET active=0 WHERE company_id=? AND last_name <> 'N0'", {cid});
    const auto fewer = a.as().get("/");
    ASSERT_EQ(fewer.status, 200);
    EXPECT_FALSE(has(fewer.body, "Large employer")) << fewer.body;
    // The line about sick time must still be there, with another size. Without this check the
    // missing "Large employer" could as well mean that the whole line had dropped out.
    EXPECT_TRUE(has(fewer.body, "Michigan sick time:")) << fewer.body;
}

TEST(Dashboard, TheQuestionIsAnsweredFromIt) {
    // The question waits in the first half of January: a day it is asked on, whatever the clock.
    struct PinnedDay {
        // The override is shared by everything that runs in this program, so it must not outlive
        // the test. Setting it in a constructor and clearing it in the destructor does that even
        // when an ASSERT below leaves the test early.
        PinnedDay() { views::main::testing::today() = dates::parse_date("2026-06-01"); }
        ~PinnedDay() { views::main::testing::today().reset(); }
    } pinned;
    RealApp a;
    // The empty answer is the state in which the question is asked; the helper's usual "no" would
    // hide it.
    const auto cid = add_company(a, "Acme Tool", "");
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_TRUE(has(page.body, "Did you pay employees this year before Tallyworth?"));
    EXPECT_TRUE(has(page.body, "action=\"/paid-before\""));

    // One post to the question's form: what is sent, what the company row must hold afterwards,
    // where the answer leads and which message waits. An empty flash means that no message at all
    // is expected.
    struct Case {
        std::string body;
        std::string stored;
        std::string location;
        std::string flash;
    };
    // The order matters, since all three posts go to the same company. "maybe" is refused and
    // leaves the answer empty, "no" is stored, and "yes" then replaces it, so an answer can be
    // changed. "yes" has to be last, because the checks after the loop look for the card that
    // follows it. Where "yes" leads depends on whether the app has the page for uploading earlier
    // pay.
    const std::vector<Case> cases = {
        {form({{"answer", "maybe"}}), "", "/", ""},
        {form({{"answer", "no"}}), "no", "/",
         "OK: Tallyworth has all of this year's pay. You can change this in Company Setup > 4. "
         "Taxes."},
        {form({{"answer", "yes"}}), "yes",
         a.app->router.has_endpoint("employees.prior_import") ? "/employees/prior-import" : "/",
         "OK. Before your first payroll, enter the earlier pay: click Upload earlier pay from a "
         "file to read it from your old payroll program's file (CSV, Excel or a dBase .DBF), or "
         "type it on each employee's Pay before Tallyworth page (listed on the Dashboard)."},
    };
    for (const auto& c : cases) {
        auto r = owner.post("/paid-before", c.body);
        EXPECT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(r.location(), c.location) << c.body;
        // A connection opened after the post reads what was really committed, not something an
        // older connection might still be holding.
        auto c2 = db::connect(a.db_path);
        EXPECT_EQ(db::get_company(c2, cid)->text("paid_before_app"), c.stored) << c.body;
        // The browser doesn't follow the redirect, so the message is still waiting when it is read
        // here. Exactly one is expected after "yes" although "no" left one as well, so an earlier
        // message must be gone by the time the next is read.
        const auto flashed = a.flashes(owner);
        if (c.flash.empty()) {
            EXPECT_TRUE(flashed.empty()) << c.body;
        } else {
            ASSERT_EQ(flashed.size(), 1u) << c.body;
            EXPECT_EQ(flashed[0].first, c.flash);
            EXPECT_EQ(flashed[0].second, "success");
        }
    }
    // Answered: no question any more, and the steps card instead.
    page = owner.get("/");
    // Works on the last stored answer, "yes": the question has gone and the card with the steps
    // stands in its place.
    EXPECT_FALSE(has(page.body, "Did you pay employees this year before Tallyworth?"));
    EXPECT_TRUE(has(page.body, "Pay from before Tallyworth"));
    EXPECT_TRUE(has(page.body, "Type the tax deposits already made"));
}

// The same form can be posted from the page that starts a payroll, which sends along what the
// person had already chosen there. The test checks that this comes back in the address, so that
// answering doesn't lose it.
TEST(Dashboard, TheAnswerFromTheNewPayrollPageGoesBackThere) {
    RealApp a;
    add_company(a, "Acme Tool", "");
    // The return address belongs to a page that this build of the app may lack; then there is
    // nothing to go back to and the test is skipped rather than failed.
    if (!a.app->router.has_endpoint("runs.new_run"))
        GTEST_SKIP() << "no New payroll page";
    Browser owner = a.as();
    // Here the pay date is blank, and the two period dates don't come back either; the group alone
    // does. The post carries no answer at all and still returns to the page it came from.
    auto r = owner.post("/paid-before", form({{"back", "new_run"},
                                              {"ps", "2026-12-01"},
                                              {"pe", "2026-12-07"},
                                              {"pd", ""},
                                              {"group", "2"}}));
    EXPECT_EQ(r.location(), "/payroll/new?group=2");
    // With all three dates filled in they come back together, in the order start, end, pay date,
    // and since no group was sent none is added to the address.
    r = owner.post("/paid-before", form({{"answer", "no"},
                                         {"back", "new_run"},
                                         {"ps", "2026-12-01"},
                                         {"pe", "2026-12-07"},
                                         {"pd", "2026-12-11"}}));
    EXPECT_EQ(r.location(), "/payroll/new?ps=2026-12-01&pe=2026-12-07&pd=2026-12-11");
}

// A finished regular payroll with one line for the employee.
void finished_payroll(RealApp& a, std::int64_t cid, std::int64_t emp, const std::string& pay_date,
                      double gross, const std::string& period_end = "") {
    // The period starts on the pay date and, unless a period end is given, ends on it too, so a
    // caller has to think of one date only. The optional end is written as it is, without a check,
    // and a later test uses that to store a text that is no date.
    const auto run = a.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) "
        "VALUES (?, ?, ?, ?, 'final')",
        {cid, pay_date, period_end.empty() ? pay_date : period_end, pay_date});
    // Net is 80% of gross and all of it goes by direct deposit: a gross of 1,000 gives net 800 and
    // deposit 800. No check amount is set, and the employer's taxes are 0, so these payrolls leave
    // no check to record and add no employer tax of their own.
    a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, er_ss, "
             "er_medicare, futa, suta, ot_hours, ot_pay) VALUES (?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0)",
             {run, emp, gross, gross * 0.8, gross * 0.8});
}

// Three finished payrolls are enough for an average, a comparison and a chart. The last one is far
// enough above the average to be listed among the things worth a look as well.
TEST(Dashboard, TheSnapshotShowsTheLastPayrollsAsAChart) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    finished_payroll(a, cid, emp, "2026-11-06", 1000);
    finished_payroll(a, cid, emp, "2026-11-13", 1000);
    finished_payroll(a, cid, emp, "2026-11-20", 2000);
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    // Average (1,000 + 1,000 + 2,000) / 3 = 1,333.33; 2,000 is 50% above it.
    EXPECT_TRUE(has(page.body, "<svg class=\"snap-chart\"")) << page.body;
    // The sentence is escaped the way the page escapes its text before it is searched for. The
    // average is shown in whole dollars, so 1,333.33 reads $1,333.
    EXPECT_TRUE(has(page.body, escaped("Last payroll $2,000 (11/20), 50% higher than your "
                                       "3-payroll average of $1,333.")));
    EXPECT_TRUE(has(page.body, "Worth a look"));
    // The list of things worth a look links to the card by its id, which is why the ids checked in
    // the anchor test can't be renamed on their own.
    EXPECT_TRUE(has(page.body, "href=\"#dash-snapshot\""));
    // Gross pay of the year: 4,000.00.
    EXPECT_TRUE(has(page.body, "$4,000.00"));
}

// Guards against figures that are kept from one view to the next and not renewed. The payroll's
// lines are replaced while its own row, with its id, pay date and status, stays as it was, so the
// change can be seen in the lines alone.
TEST(Dashboard, TheSnapshotFollowsAPayrollFiguredAgain) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    finished_payroll(a, cid, emp, "2026-11-06", 1000);
    finished_payroll(a, cid, emp, "2026-11-13", 1000);
    finished_payroll(a, cid, emp, "2026-11-20", 2000);
    // This first view is part of the test: it gives the app something to keep. Without it the
    // later view would be figured from nothing and would prove little.
    EXPECT_TRUE(has(a.as().get("/").body, "50% higher than"));
    // Its lines replaced by new ones: 1,000 again, the same as the average of 1,000.
    a.insert("DELETE FROM pay_lines WHERE run_id = (SELECT MAX(id) FROM payroll_runs)");
    // The new line goes to the newest payroll, the one of November 20, found by its highest id.
    // Its gross drops from 2,000 to 1,000, so the average becomes (1,000 + 1,000 + 1,000) / 3 =
    // 1,000.
    a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount) VALUES ((SELECT "
             "MAX(id) FROM payroll_runs), ?, 1000, 800, 800)",
             {emp});
    const auto body = a.as().get("/").body;
    EXPECT_TRUE(has(body, escaped("Last payroll $1,000 (11/20), about the same as your "
                                  "3-payroll average of $1,000.")))
        << body;
    // The year's total has to follow too: 3 x 1,000 = 3,000, where the first view had 4,000.
    EXPECT_TRUE(has(body, "$3,000.00")); // the year's gross pay
}

// One bad value is stored to make a single group of figures fail. The page must still answer with
// 200, the failing card falls back to its empty state, and a card that is figured apart from it
// keeps its numbers.
TEST(Dashboard, AFailingSnapshotEmptiesOnlyItsCard) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    // A period end that is no date stops the cash timeline inside the snapshot's group.
    finished_payroll(a, cid, emp, "2026-11-20", 1000, "not a date");
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_FALSE(has(page.body, "<svg class=\"snap-chart\""));
    // This is the text for a company without a finished payroll, although one exists here: a
    // failure inside the group looks the same as having nothing to show.
    EXPECT_TRUE(has(page.body, "After your first finished payroll"));
    EXPECT_TRUE(has(page.body, "$1,000.00")); // the figures card still shows
}

// The weekly Who's off e-mail goes from the background pass (tested there): a visit shows who's
// off and neither sends nor claims the week, however often it comes.
TEST(Dashboard, AVisitNeverSendsTheWeeklyWhosOffEmail) {
    RealApp a;
    const auto cid = add_company(a);
    // Everything the weekly e-mail asks for is filled in: it is turned on and has a receiver, a
    // mail host and a sender. So the blank marks at the end come from the visit leaving the mail
    // alone, not from a setting that was missing.
    a.insert("UPDATE companies SET whosoff_weekly = 1, whosoff_email = 'boss@example.com', "
             "email_smtp_host = 'mail.example.com', email_from_address = 'pay@example.com' "
             "WHERE id = ?",
             {cid});
    a.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
             {cid});
    Browser owner = a.as();
    // Three visits in one session, each of which must show the card. A single one would not show
    // that coming back leaves the week unclaimed as well.
    for (int i = 0; i < 3; ++i) {
        const auto page = owner.get("/");
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "id=\"dash-whos-off\"")) << i;
    }
    auto c = db::connect(a.db_path);
    const auto co = db::get_company(c, cid);
    // The two columns are separate marks, one for a week that was sent and one for a week that was
    // tried. Both have to stay empty: a visit that merely claimed the week would show in the
    // second.
    EXPECT_EQ(co->text("whosoff_sent"), "");
    EXPECT_EQ(co->text("whosoff_tried"), "");
}

// The same two marks are checked for a demo company with the weekly e-mail turned on. Here, too,
// looking at the Dashboard must leave both empty.
TEST(Dashboard, TheDemoCompanyNeverSendsTheWeeklyEmail) {
    RealApp a;
    const auto cid = add_company(a);
    a.insert("UPDATE companies SET is_demo = 1, whosoff_weekly = 1, whosoff_email = "
             "'boss@example.com' WHERE id = ?",
             {cid});
    a.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
             {cid});
    ASSERT_EQ(a.as().get("/").status, 200);
    auto c = db::connect(a.db_path);
    const auto co = db::get_company(c, cid);
    EXPECT_EQ(co->text("whosoff_sent"), "");
    EXPECT_EQ(co->text("whosoff_tried"), "");
}

// The first weekday (Monday to Friday) on or after `d`.
dates::Date weekday_from(dates::Date d) {
    // Weekdays count from Monday as 0, so 5 is Saturday and 6 is Sunday. The loop runs at most
    // twice: a Saturday moves two days to Monday, a Sunday one day, and a weekday is returned as
    // it came.
    while (dates::weekday(d) > 4)
        d += std::chrono::days(1);
    return d;
}

// The same month and day in 1992 (a leap year, so 29 February has one).
std::string born(dates::Date d) {
    // Cutting off the first four characters leaves the month and day with their dashes, so
    // 2026-03-09 gives "-03-09" and the result is 1992-03-09. It relies on the ISO form having a
    // year of four digits.
    return "1992" + dates::iso(d).substr(4);
}

// Puts one of each kind on the card for who's off: an automatic birthday holiday, a paid holiday
// of the company's own and an approved request. Each must link to the very place where it can be
// looked into, not just to a page.
TEST(Dashboard, WhosOffListsBirthdaysAndHolidaysWithTheirLinks) {
    RealApp a;
    const auto cid = add_company(a);
    a.insert("UPDATE companies SET float_birthday = 1, float_birthday_rule = 'auto' WHERE id = ?",
             {cid});
    const dates::Date today = dates::local_today();
    // The dates are built from today, so the test works on whatever day it runs. From a Thursday,
    // three days on is a Sunday, which moves to Monday, and the holiday falls on the Monday after
    // that. The two are always seven days apart, so neither hides the other, and both fall within
    // twelve days of today.
    const dates::Date bday = weekday_from(today + std::chrono::days(3));
    const dates::Date hday = weekday_from(bday + std::chrono::days(7));
    // The birth date has the month and day of the coming birthday with a year long past, and the
    // hire date lies years back, so this person was employed well before the birthday that is
    // expected on the card.
    const auto emp = a.insert("INSERT INTO employees (company_id, first_name, last_name, "
                              "birth_date, hire_date) VALUES (?, 'Ada', 'Lee', ?, '2020-01-06')",
                              {cid, born(bday)});
    const auto custom = a.insert("INSERT INTO custom_holidays (company_id, name, rule, once_date, "
                                 "paid) VALUES (?, 'Plant Day', 'once', ?, 1)",
                                 {cid, dates::iso(hday)});
    // The request covers today alone, which is why the line below is expected to end in "today".
    a.insert("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
             "amount, unit, status) VALUES (?, ?, 'sick', ?, ?, 8, 'hours', 'approved')",
             {cid, emp, dates::iso(today), dates::iso(today)});
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    // The year is taken from the holiday, not from today. In the last days of December the holiday
    // falls in January, and the link has to open the Holidays page of the next year.
    const std::string year = std::to_string(int(std::chrono::year_month_day(hday).year()));
    EXPECT_TRUE(has(page.body, fmt::format("<a href=\"/employees/{}#birth_date\">Ada Lee - "
                                           "Birthday holiday</a>",
                                           emp)))
        << page.body;
    // The anchor is made of the holiday's id and its date. Both parts come from this test's own
    // rows, so a link to another holiday, or to the same one on another date, doesn't match.
    EXPECT_TRUE(has(page.body, fmt::format("<a href=\"/holidays/?year={}#hol-custom-{}-{}\">"
                                           "Everyone - Paid holiday: Plant Day</a>",
                                           year, custom, dates::iso(hday))))
        << page.body;
    // The request leads to its line on the time-off requests page of its year.
    EXPECT_TRUE(has(page.body, "<a href=\"/timeoff/?year=")) << page.body;
    EXPECT_TRUE(has(page.body, "#req-"));
    // The line is checked with its markup, so the hours must follow the link and the day must
    // follow the hours.
    EXPECT_TRUE(has(page.body, "Ada Lee - Sick time</a> <span class=\"muted\">· 8 hours</span> "
                               "<strong>today</strong>"))
        << page.body;

    // Payroll may open the employee page and the Holidays page too; the links stay.
    a.add_person("pat", "payroll", "given password 1", false);
    const auto pat = a.as("pat", "payroll").get("/");
    ASSERT_EQ(pat.status, 200);
    EXPECT_TRUE(has(pat.body, fmt::format("href=\"/employees/{}#birth_date\"", emp)));
}

// Not a check of speed, which a debug build with sanitizers can't give: the figures of the
// Dashboard for 200 employees with and without who's off, to compare in one run.
TEST(Dashboard, WhosOffForTwoHundredEmployees) {
    RealApp a;
    const auto cid = add_company(a);
    const dates::Date today = dates::local_today();
    {
        // All rows go in through one connection and one commit, rather than one insert at a time
        // through the app. The commit at the end of the block is required: until then no other
        // connection sees the rows, and closing without it would drop them.
        auto c = db::connect(a.db_path);
        // The days are figured in whole numbers: person 0 has a birthday today, person 100 after
        // 100 x 365 / 200 = 182 days and person 199 after 363, so they spread over a year without
        // coming round to the first again.
        for (int i = 0; i < 200; ++i) {
            // Birthdays spread over the year, as in any company; every fifth asks for time off.
            const dates::Date b = today + std::chrono::days(i * 365 / 200);
            c.execute("INSERT INTO employees (company_id, first_name, last_name, birth_date, "
                      "hire_date, scheduled_hours_day) VALUES (?, ?, ?, ?, '2020-01-06', 8)",
                      {cid, "Pat" + std::to_string(i), "Lee" + std::to_string(i), born(b)});
            // One in five gives 40 requests. Each is for two days, starting within the next four
            // weeks, since the remainder of 28 runs from 0 to 27. The employee's id is the last
            // inserted row, which holds because this insert follows the employee's directly.
            if (i % 5 == 0)
                c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                          "start_date, end_date, amount, unit, status) VALUES (?, ?, "
                          "'vacation', ?, ?, 16, 'hours', 'pending')",
                          {cid, c.last_insert_rowid(),
                           dates::iso(today + std::chrono::days(i % 28)),
                           dates::iso(today + std::chrono::days(i % 28 + 1))});
        }
        for (const char* key :
             {"memorial", "independence", "labor", "thanksgiving", "christmas", "new_year"})
            c.execute("INSERT INTO company_holidays (company_id, hkey, paid) VALUES (?, ?, 1)",
                      {cid, std::string(key)});
        c.commit();
    }
    Browser owner = a.as();
    // Gives the average time of one view in milliseconds. The first request isn't timed: the
    // setting has just been changed, and the view that follows a change does work that the next
    // ones can take over. Then five views are timed together and the sum is divided by five.
    auto time_it = [&] {
        EXPECT_EQ(owner.get("/").status, 200); // warm
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(owner.get("/").status, 200);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                   .count() /
               5;
    };
    // Taken in turns, so the load of the machine weighs on both alike.
    double with_birthdays = 0, without = 0;
    // Each of the four rounds adds a quarter of its average, so the two sums are already averages
    // when the loop ends, each over 4 x 5 = 20 timed views.
    for (int round = 0; round < 4; ++round) {
        a.insert("UPDATE companies SET float_birthday = 1, float_birthday_rule = 'auto' WHERE "
                 "id = ?",
                 {cid});
        with_birthdays += time_it() / 4;
        a.insert("UPDATE companies SET float_birthday = 0 WHERE id = ?", {cid});
        without += time_it() / 4;
    }
    // The times are printed and not compared with a limit. What can fail in this test is a view
    // that doesn't answer with 200.
    std::printf("Dashboard, 200 employees: %.1f ms with automatic birthdays in who's off, %.1f ms "
                "with requests and holidays only\n",
                with_birthdays, without);
}

TEST(Dashboard, ALatePayrollIsWorthALook) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    // Weekly pay; the last finished payroll three weeks ago, so the next ones are past due.
    const auto today = dates::local_today();
    // The distance from today is what counts here: 21 days at weekly pay means that pay dates have
    // gone by since, whatever day the test runs on.
    finished_payroll(a, cid, emp, dates::iso(today - std::chrono::days(21)), 1000);
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    // No payroll was made for those pay dates: the list says so, naming each of them, and never
    // calls one a payroll that is not finalized.
    EXPECT_TRUE(has(page.body, "No payroll was made for the ")) << page.body;
    // The text looked for stops in the middle of the verb, because how many pay dates have passed
    // isn't fixed here: one takes "has", more take "have", and both begin this way.
    EXPECT_TRUE(has(page.body, ", which ha")) << page.body;
    EXPECT_FALSE(has(page.body, "not finalized."));
    EXPECT_TRUE(has(page.body, "href=\"#dash-cash\""));
    // The same fact is told twice, as a line in the list of things worth a look and on the cash
    // card it links to. Both must agree that the payroll wasn't run.
    EXPECT_TRUE(has(page.body, "Pay date passed; not run yet."));
}

// Worked: weekly pay, the payroll of 04/01/2026 finished, the draft of 04/08/2026 not finalized,
// today 04/10/2026. One payroll exists with a pay date that has passed and is a draft: the count
// is 1, and the next pay date (04/15/2026) is still to come, so nothing is said of pay dates
// without a payroll. Once the draft is deleted, 04/08/2026 is a pay date with no payroll.
TEST(Dashboard, OnlyADraftWhosePayDateHasPassedCountsAsNotFinalized) {
    RealApp a;
    const auto cid = add_company(a);
    // The frequency is set outright rather than left to the column's default, since every date in
    // the worked example depends on it.
    a.insert("UPDATE companies SET pay_frequency = 'weekly' WHERE id = ?", {cid});
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    finished_payroll(a, cid, emp, "2026-04-01", 1000);
    const auto draft =
        a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status) VALUES (?, '2026-04-02', '2026-04-08', '2026-04-08', 'draft')",
                 {cid});
    // Sets the day the Dashboard goes by until the reset at the end of the test. The checks in
    // between are EXPECT and not ASSERT, so one that fails still lets the test go on to the reset
    // and the day doesn't leak into the next test.
    views::main::testing::today() = dates::parse_date("2026-04-10");
    auto body = a.as().get("/").body;
    EXPECT_TRUE(has(body, "<a href=\"#dash-cash\">1 payroll with a pay date that has passed is "
                          "not finalized.</a>"))
        << body;
    // While the draft exists its pay date has a payroll, even if an unfinished one, so the other
    // sentence must be absent. The two sentences exclude each other for the same pay date.
    EXPECT_FALSE(has(body, "No payroll was made"));

    a.insert("DELETE FROM payroll_runs WHERE id = ?", {draft});
    body = a.as().get("/").body;
    EXPECT_FALSE(has(body, "not finalized."));
    EXPECT_TRUE(has(body, "<a href=\"#dash-cash\">No payroll was made for the pay date "
                          "04/08/2026, which has passed.</a>"))
        << body;
    views::main::testing::today().reset();
}

// The quarter figures of the quarter with pay: on 12/30/2026 with nothing paid since September,
// the card shows quarter 3 (its $1,000.00 gross pay), names it and says why; once the fourth
// quarter has pay, it shows that one.
TEST(Dashboard, TheQuarterShownIsTheLatestWithPayWhileTodaysHasNone) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    // Two payrolls of the same quarter and the same person: the gross adds up to 600 + 400 =
    // 1,000, while the number of people paid stays 1, since it counts people and not paychecks.
    finished_payroll(a, cid, emp, "2026-09-11", 600);
    finished_payroll(a, cid, emp, "2026-09-25", 400);
    views::main::testing::today() = dates::parse_date("2026-12-30");
    // Cuts the quarter card out of the page, from its id to the end of its list of figures, so an
    // amount that also stands on another card can't satisfy a check. It uses EXPECT and returns an
    // empty text when the card is missing, because ASSERT leaves with a bare return and can't be
    // used in a function that returns a value.
    auto quarter_card = [&] {
        const std::string body = a.as().get("/").body;
        const auto at = body.find("id=\"dash-quarter\"");
        EXPECT_NE(at, std::string::npos) << body;
        return at == std::string::npos ? std::string()
                                       : body.substr(at, body.find("</dl>", at) - at);
    };
    std::string card = quarter_card();
    EXPECT_TRUE(has(card, ">Quarter 3, 2026</h3>")) << card;
    EXPECT_TRUE(has(card, "No pay yet in quarter 4 of 2026: these are the figures of the latest "
                          "quarter with pay."));
    EXPECT_TRUE(has(card, "<dt>Gross pay</dt><dd>$1,000.00</dd>")) << card;
    EXPECT_TRUE(has(card, "<dt>People paid</dt><dd>1</dd>"));

    // A second app with its own database, looked at on the same day. It has pay in both quarters,
    // so the choice must now fall on the quarter of today.
    RealApp b;
    const auto cid_b = add_company(b);
    const auto emp_b = b.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid_b});
    finished_payroll(b, cid_b, emp_b, "2026-09-25", 400);
    // The fourth quarter's gross alone is expected: 250.50, not 650.50 with September's 400. The
    // uneven amount also shows that cents are written with two digits.
    finished_payroll(b, cid_b, emp_b, "2026-10-09", 250.5);
    const std::string body = b.as().get("/").body;
    const auto at = body.find("id=\"dash-quarter\"");
    ASSERT_NE(at, std::string::npos);
    card = body.substr(at, body.find("</dl>", at) - at);
    EXPECT_TRUE(has(card, ">Quarter 4, 2026</h3>")) << card;
    EXPECT_FALSE(has(card, "No pay yet"));
    EXPECT_TRUE(has(card, "<dt>Gross pay</dt><dd>$250.50</dd>")) << card;
    views::main::testing::today().reset();
}

// The backup step of Getting started is made by the program itself: before any backup it names
// the folder the backups go to (the home folder as "~") and is never "Do this next", having
// nothing to click; once the automatic backup has written a file it is ticked, and the backup
// card names the folder too.
TEST(Dashboard, TheBackupStepIsTickedByTheAutomaticBackupAndNamesItsFolder) {
    RealApp a;
    add_company(a);
    // The value is copied into a string at once, because the pointer from getenv may no longer be
    // good after the environment is changed. After that the pointer serves one purpose: to
    // remember whether HOME was set at all.
    const char* was = std::getenv("HOME");
    const std::string old_home = was ? was : "";
    ::setenv("HOME", a.dir.path().c_str(), 1);
    // The backup folder lies inside the directory that has just been made the home folder. That is
    // what lets the page shorten it to "~", and it keeps the backup file among the test's own
    // files.
    const auto folder = a.dir.path() / "Payroll backups";
    {
        auto c = db::connect(a.db_path);
        db::set_setting(c, "backup_local_dir", folder.string());
    }
    // The title of the step with its markup; what comes right after it tells the state: a tag for
    // "next", the word "done", or neither. Before a backup both are checked to be absent.
    const std::string step = "<strong>Back up your data</strong>";
    auto body = a.as().get("/").body;
    ASSERT_TRUE(has(body, step)) << body;
    EXPECT_FALSE(has(body, step + " <span class=\"next-tag\">"));
    EXPECT_FALSE(has(body, step + " <span class=\"muted\">(done)</span>"));
    EXPECT_TRUE(has(body, "Tallyworth backs up your data by itself after every payroll you "
                          "finalize, into ~/Payroll backups."));
    EXPECT_TRUE(has(body, "<p id=\"dash-backup-folder\">A backup is saved in ~/Payroll backups "
                          "after every payroll you finalize.</p>"));
    EXPECT_TRUE(has(body, "No backup has been made yet."));
    EXPECT_FALSE(has(body, a.dir.path().string())) << "no full path on the page";

    // The backup a finalize makes.
    {
        // Makes a real backup with the function itself rather than storing a date of success, so
        // the tick depends on what a backup really leaves behind. The file is looked for in the
        // chosen folder, which shows that the folder named on the page is the one written to.
        auto c = db::connect(a.db_path);
        const auto made = backup::run_backup(c, a.db_path, "after payroll #1");
        ASSERT_TRUE(made.ok);
        EXPECT_TRUE(std::filesystem::exists(folder / made.file_name));
    }
    body = a.as().get("/").body;
    EXPECT_TRUE(has(body, step + " <span class=\"muted\">(done)</span>")) << body;
    EXPECT_TRUE(has(body, " into ~/Payroll backups. Copy that folder to a USB stick or a cloud "
                          "folder now and then."));
    EXPECT_TRUE(has(body, "<p id=\"dash-backup-folder\">A backup is saved in ~/Payroll backups "
                          "after every payroll you finalize.</p>"));
    EXPECT_TRUE(has(body, "Last backup "));
    // The full path must not appear after the backup either, when the page has a file and a date
    // to tell about.
    EXPECT_FALSE(has(body, a.dir.path().string()));
    // Puts the environment back for the tests that follow. A variable that wasn't set is removed
    // again rather than set to an empty text, since those are two different states to whoever
    // reads it.
    if (was)
        ::setenv("HOME", old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// Money held in the time bank of someone who has left is theirs; no later payroll takes them on,
// so the Dashboard names them until a finished payroll pays it out.
TEST(Dashboard, TimeBankMoneyOwedToThoseWhoLeftIsWorthALook) {
    RealApp a;
    const auto cid = add_company(a);
    const auto today = dates::local_today();
    // Adds a person from a first name, a leaving date and the active mark. An empty leaving date
    // is stored as NULL by NULLIF, so the callers can pass plain strings and still get a person
    // without a date.
    const auto employee = [&](const char* first, const std::string& term, int active) {
        return a.insert("INSERT INTO employees (company_id, first_name, last_name, term_date, "
                        "active) VALUES (?, ?, 'Lee', NULLIF(?, ''), ?)",
                        {cid, std::string(first), term, std::int64_t{active}});
    };
    // left ten days ago, with the time of day the old program stored
    const auto ann = employee("Ann", dates::iso(today - std::chrono::days(10)) + " 08:00", 1);
    // The second way of having left: no leaving date, but marked inactive. The card has its own
    // words for it, because there is no day to name.
    const auto bob = employee("Bob", "", 0);                                      // made inactive
    const auto cy = employee("Cy", dates::iso(today + std::chrono::days(30)), 1); // leaving later
    const auto dee = employee("Dee", "", 1);                                      // still here
    const auto run = a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                              "pay_date, status) VALUES (?, '2026-01-04', '2026-01-17', "
                              "'2026-01-23', 'final')",
                              {cid});
    using Money = std::vector<std::pair<std::int64_t, double>>;
    // Each pair is a person and the money put into the time bank. The hours follow from the rate
    // of 20: 50.00 is 2.5 hours and 30.00 is 1.5. All four have money in, so it is who has left,
    // and not who has money, that decides who is listed.
    for (const auto& [emp, in] : Money{{ann, 50.0}, {bob, 30.0}, {cy, 40.0}, {dee, 20.0}})
        a.insert("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_hours, tb_in_rate) "
                 "VALUES (?, ?, ?, ?, 20)",
                 {run, emp, in, in / 20});
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    // The count is 2: the one whose leaving date has passed and the one made inactive. The one
    // leaving in thirty days and the one who stays are not owed a final paycheck yet.
    EXPECT_TRUE(has(page.body, "Time bank money is owed to 2 employees who left: pay it on the "
                               "final paycheck."))
        << page.body;
    EXPECT_TRUE(has(page.body, "href=\"#dash-timebank\""));
    EXPECT_TRUE(has(page.body, "<section class=\"card\" id=\"dash-timebank\">"));
    // Turns the ISO date into the form the page shows by its positions: from 2026-03-09 it takes
    // "03", "09" and "2026" and gives 03/09/2026. The time of day stored with the leaving date
    // must not show.
    const std::string day = dates::iso(today - std::chrono::days(10)); // shown MM/DD/YYYY
    const std::string left_on = day.substr(5, 2) + "/" + day.substr(8, 2) + "/" + day.substr(0, 4);
    EXPECT_TRUE(has(page.body, ">Ann Lee</a>: $50.00 (left on " + left_on + ")")) << page.body;
    EXPECT_TRUE(has(page.body, ">Bob Lee</a>: $30.00 (made inactive)"));
    EXPECT_FALSE(has(page.body, "Cy Lee</a>:"));
    EXPECT_FALSE(has(page.body, "Dee Lee</a>:"));

    // paid out on a finished payroll: nothing is owed any more
    const auto paid = a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status) VALUES (?, '2026-01-18', '2026-01-31', "
                               "'2026-02-06', 'final')",
                               {cid});
    // Pays out exactly what was put in, so the balances come to 50 - 50 = 0 and 30 - 30 = 0. The
    // other two keep their 40 and 20 in the bank, and the card is still hidden, since they haven't
    // left.
    for (const auto& [emp, out] : Money{{ann, 50.0}, {bob, 30.0}})
        a.insert("INSERT INTO pay_lines (run_id, employee_id, tb_out, tb_out_hours) "
                 "VALUES (?, ?, ?, ?)",
                 {paid, emp, out, out / 20});
    const auto after = a.as().get("/");
    EXPECT_FALSE(has(after.body, "Time bank money is owed")) << after.body;
    EXPECT_TRUE(has(after.body, "<div id=\"dash-timebank\" hidden></div>"));
}

// Runs the page through several states of a company with every tax table deleted. A figure that
// needs a table may leave its line out, but must not take the page or another card with it.
TEST(Dashboard, EveryCardStandsWithNoTaxTableInstalled) {
    // Each case has a name for the failure message, a function that fills the company, and the
    // texts that must be on the page. The function gets the app and the company's id, so every
    // case can start from a new database.
    struct Case {
        const char* what;
        std::function<void(RealApp&, std::int64_t)> make;
        std::vector<std::string> shows;
    };
    const auto today = dates::local_today();
    // Adds so many people and returns their ids in the order they were added, so a case can pay
    // the first of them.
    const auto employees = [](RealApp& a, std::int64_t cid, int n) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(a.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                   "hire_date) VALUES (?, 'Pat', ?, '2020-01-06')",
                                   {cid, "N" + std::to_string(i)}));
        return ids;
    };
    // The functions in the table hold references to the day and the helper above, which is sound
    // because both live until the end of the test. The third case gathers the most on one page:
    // twelve people, a pay group, two finished payrolls and a draft whose pay date is still ahead.
    const std::vector<Case> cases = {
        {"a company just added", [](RealApp&, std::int64_t) {}, {"Getting started"}},
        {"earlier pay answered yes, still missing",
         [&](RealApp& a, std::int64_t cid) {
             a.insert("UPDATE companies SET paid_before_app = 'yes' WHERE id = ?", {cid});
             employees(a, cid, 2);
         },
         {"id=\"dash-figures\""}},
        {"over ten people, payrolls, a draft and a pay group",
         [&](RealApp& a, std::int64_t cid) {
             a.insert("UPDATE companies SET esta_increase_timing = 'immediate' WHERE id = ?",
                      {cid});
             a.insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, "
                      "'Drivers', 'biweekly')",
                      {cid});
             const auto ids = employees(a, cid, 12);
             finished_payroll(a, cid, ids[0], dates::iso(today - std::chrono::days(14)), 1000);
             finished_payroll(a, cid, ids[0], dates::iso(today - std::chrono::days(7)), 1200);
             a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                      "pay_date, status) VALUES (?, ?, ?, ?, 'draft')",
                      {cid, dates::iso(today - std::chrono::days(6)), dates::iso(today),
                       dates::iso(today + std::chrono::days(4))});
         },
         {"<svg class=\"snap-chart\"", "Next pay periods", "Drafts (1)"}},
        {"the demo company",
         [&](RealApp& a, std::int64_t cid) {
             a.insert("UPDATE companies SET is_demo = 1 WHERE id = ?", {cid});
             const auto ids = employees(a, cid, 1);
             finished_payroll(a, cid, ids[0], dates::iso(today - std::chrono::days(7)), 900);
         },
         {"<svg class=\"snap-chart\""}},
    };
    for (const auto& c : cases) {
        RealApp a;
        const auto cid = add_company(a);
        c.make(a, cid);
        // The tables are deleted after the company has been filled, right before the view, so it
        // is the page itself that has to cope without them.
        a.insert("DELETE FROM tax_tables");
        const auto page = a.as().get("/");
        ASSERT_EQ(page.status, 200) << c.what << "\n" << page.body;
        EXPECT_TRUE(has(page.body, "id=\"dash-backup\"")) << c.what;
        // Without a table nothing can be said of the sick-time size; every other card stands.
        EXPECT_FALSE(has(page.body, "Michigan sick time:")) << c.what;
        for (const auto& part : c.shows)
            EXPECT_TRUE(has(page.body, part)) << c.what << ": " << part;
    }
}

// Works out the next period and pay date for the main schedule and for each active group from that
// schedule's own last payroll. Every schedule here is at another point, so figures taken from the
// wrong one would show.
TEST(Dashboard, EachPayGroupGetsItsNextPeriod) {
    RealApp a;
    const auto cid = add_company(a);
    // Paid on Fridays for workweeks of Sunday to Saturday.
    a.insert("UPDATE companies SET pay_frequency = 'weekly', payday_day = 4, "
             "workweek_start_day = 6 WHERE id = ?",
             {cid});
    const auto drivers = a.insert("INSERT INTO pay_groups (company_id, name, pay_frequency, sort) "
                                  "VALUES (?, 'Drivers', 'biweekly', 1)",
                                  {cid});
    const auto office = a.insert("INSERT INTO pay_groups (company_id, name, pay_frequency, sort) "
                                 "VALUES (?, 'Office', 'biweekly', 2)",
                                 {cid});
    // An inactive group. It must not get a line, which is checked by its name at the end.
    a.insert("INSERT INTO pay_groups (company_id, name, pay_frequency, active) VALUES (?, "
             "'Seasonal', 'weekly', 0)",
             {cid});
    // Group 0 stands for the main pay schedule. Two people are on it and one is a driver; nobody
    // is in the office group, and its line still appears with a count of 0.
    for (std::int64_t group : {std::int64_t(0), std::int64_t(0), drivers})
        a.insert("INSERT INTO employees (company_id, first_name, last_name, pay_group_id) VALUES "
                 "(?, 'Pat', 'Lee', ?)",
                 {cid, group});
    // Someone who has left the drivers. The drivers' count stays 1, so inactive people aren't
    // counted.
    a.insert("INSERT INTO employees (company_id, first_name, last_name, pay_group_id, active) "
             "VALUES (?, 'Gone', 'Lee', ?, 0)",
             {cid, drivers});
    // Adds a payroll with all the parts the schedule depends on: group, period, pay date, status
    // and type. The strings are made explicitly because the parameter list mixes text and numbers.
    const auto run = [&](std::int64_t group, const char* start, const char* end, const char* pay,
                         const char* status, const char* type) {
        a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {cid, std::string(start), std::string(end), std::string(pay), std::string(status),
                  std::string(type), group});
    };
    run(0, "2026-11-15", "2026-11-21", "2026-11-27", "final", "regular");
    // This bonus has the latest pay date of all. If it counted as the last payroll, the main
    // schedule would go on from December 24 instead of November 27.
    run(0, "2026-11-29", "2026-12-05", "2026-12-24", "final", "bonus"); // not a regular payroll
    // The drivers' one payroll is a draft, and it still moves their schedule on: paid November 20,
    // so the next pay date is fourteen days later, December 4.
    run(drivers, "2026-11-01", "2026-11-14", "2026-11-20", "draft", "regular");
    run(office, "2026-10-18", "2026-10-31", "2026-11-06", "final", "regular");
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    // Dates show month first, as the settings have it by default. Weekly: the Friday after
    // November 27 pays the week of November 22 to 28. Every two weeks:
    // a fortnight after the last payday, for the two workweeks ending before it.
    for (const std::string row :
         {"<tr><td>Main pay schedule <span class=\"muted\">(weekly)</span></td><td>11/22/2026 to "
          "11/28/2026</td><td>12/04/2026</td><td class=\"num\">2</td></tr>",
          "<tr><td>Drivers <span class=\"muted\">(every two weeks)</span></td><td>11/15/2026 to "
          "11/28/2026</td><td>12/04/2026</td><td class=\"num\">1</td></tr>",
          "<tr><td>Office <span class=\"muted\">(every two weeks)</span></td><td>11/01/2026 to "
          "11/14/2026</td><td>11/20/2026</td><td class=\"num\">0</td></tr>"})
        EXPECT_TRUE(has(page.body, row)) << row << "\n" << page.body;
    // The main schedule comes first and the groups follow by their sort number, 1 before 2. The
    // names are searched with the marks around them, so the order of the table cells is compared
    // and not some other mention of the names.
    EXPECT_LT(page.body.find(">Main pay schedule <"), page.body.find(">Drivers <"));
    EXPECT_LT(page.body.find(">Drivers <"), page.body.find(">Office <"));
    EXPECT_FALSE(has(page.body, "Seasonal"));

    // On one schedule there is nothing to list.
    a.insert("UPDATE pay_groups SET active = 0");
    // Turning the groups off is enough to remove the whole list; the payrolls made for them are
    // still in the database.
    EXPECT_FALSE(has(a.as().get("/").body, "Next pay periods"));
}

TEST(Dashboard, DraftsNameTheirPayGroupOnlyWhenTheCompanyHasGroups) {
    RealApp a;
    const auto cid = add_company(a);
    // All drafts have the same period and differ in pay date and group, so a check can tell them
    // apart by those two alone.
    const auto draft = [&](const char* pay, std::int64_t group) {
        a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status, pay_group_id) VALUES (?, '2026-11-29', '2026-12-05', ?, 'draft', ?)",
                 {cid, std::string(pay), group});
    };
    draft("2026-12-11", 0);
    auto body = a.as().get("/").body;
    // The closing tag directly after the period shows that no schedule name follows it while the
    // company has no groups.
    EXPECT_TRUE(has(body, "<span class=\"muted\">11/29/2026 to 12/05/2026</span>")) << body;

    const auto drivers = a.insert("INSERT INTO pay_groups (company_id, name, pay_frequency) "
                                  "VALUES (?, 'Drivers', 'biweekly')",
                                  {cid});
    draft("2026-12-12", drivers);
    // Together with the two above this makes six drafts, one more than the card lists. These four
    // come last by pay date, so it is one of them that is left out.
    for (int i = 0; i < 4; ++i)
        draft("2026-12-30", 0);
    body = a.as().get("/").body;
    EXPECT_TRUE(has(body, "Drafts (6)"));
    EXPECT_TRUE(has(body, "Pay date 12/11/2026</a> <span class=\"muted\">11/29/2026 to "
                          "12/05/2026 · Main pay schedule</span>"))
        << body;
    EXPECT_TRUE(has(body, "Pay date 12/12/2026</a> <span class=\"muted\">11/29/2026 to "
                          "12/05/2026 · Drivers</span>"));
    // Five at most, the earliest pay dates first.
    std::size_t listed = 0;
    // Counts the listed drafts by the text that stands once in each line, the period followed by
    // the dot before the schedule's name. The heading says six, all that exist, while the lines
    // stop at five.
    for (auto at = body.find("11/29/2026 to 12/05/2026 ·"); at != std::string::npos;
         at = body.find("11/29/2026 to 12/05/2026 ·", at + 1))
        ++listed;
    EXPECT_EQ(listed, 5u);
}

TEST(Dashboard, HandwrittenChecksStillToRecordAreCountedPerPayroll) {
    // The reminder needs two things together: checks turned on, and written by hand. The two cases
    // without a reminder each take away one of them.
    struct Case {
        const char* what;
        int feature_checks;
        const char* method;
        bool reminded;
    };
    for (const Case& c : {Case{"handwritten checks", 1, "handwritten", true},
                          Case{"printed checks", 1, "printed", false},
                          Case{"checks turned off", 0, "handwritten", false}}) {
        RealApp a;
        const auto cid = add_company(a);
        a.insert("UPDATE companies SET feature_checks = ?, check_method = ? WHERE id = ?",
                 {std::int64_t(c.feature_checks), std::string(c.method), cid});
        std::vector<std::int64_t> emps;
        for (const char* last : {"Avery", "Brook", "Cole"})
            emps.push_back(a.insert("INSERT INTO employees (company_id, first_name, last_name) "
                                    "VALUES (?, 'Pat', ?)",
                                    {cid, std::string(last)}));
        const auto payroll = [&](const char* pay, const char* type) {
            return a.insert(
                "INSERT INTO payroll_runs (company_id, period_start, period_end, "
                "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', ?)",
                {cid, std::string(pay), std::string(pay), std::string(pay), std::string(type)});
        };
        // The whole net is paid by check, so an amount of 0 makes a line that needs no check. The
        // id is returned so that a check can be tied to the line.
        const auto line = [&](std::int64_t run, std::int64_t emp, double check) {
            return a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, "
                            "check_amount) VALUES (?, ?, ?, ?, ?)",
                            {run, emp, check, check, check});
        };
        // Records a check for a line. All of them have the same number and amount, because the
        // reminder goes by the line and the status and not by what is written on the check.
        const auto issued = [&](std::int64_t run, std::int64_t l, const char* status) {
            a.insert("INSERT INTO checks (company_id, run_id, line_id, check_number, amount, "
                     "handwritten, status) VALUES (?, ?, ?, 1001, 500, 1, ?)",
                     {cid, run, l, std::string(status)});
        };
        // November 6: two checks still to write, one recorded, one paid by deposit.
        const auto nov6 = payroll("2026-11-06", "regular");
        line(nov6, emps[0], 500);
        line(nov6, emps[1], 400);
        issued(nov6, line(nov6, emps[2], 300), "issued");
        line(nov6, emps[2], 0);
        // November 13: its only check was voided, so it is to write again.
        const auto nov13 = payroll("2026-11-13", "regular");
        // A void check leaves its line as if nothing had been recorded, so this payroll counts 1
        // and is worded in the singular.
        issued(nov13, line(nov13, emps[0], 500), "void");
        // Old-program checks and a payroll whose checks are all recorded are not reminders.
        line(payroll("2026-02-06", "imported"), emps[0], 500);
        const auto done = payroll("2026-11-20", "regular");
        issued(done, line(done, emps[1], 200), "issued");

        const auto body = a.as().get("/").body;
        EXPECT_EQ(has(body, "Handwritten checks to record"), c.reminded) << c.what;
        if (!c.reminded)
            continue;
        // Both lines have to be there, the earlier payroll first. The amounts aren't looked at,
        // just the pay date, the count and its wording.
        const auto first = body.find("Pay date 11/06/2026</a>: 2 checks not recorded yet");
        const auto second = body.find("Pay date 11/13/2026</a>: 1 check not recorded yet");
        EXPECT_NE(first, std::string::npos) << body;
        EXPECT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
        EXPECT_FALSE(has(body, "Pay date 11/20/2026</a>:"));
        EXPECT_FALSE(has(body, "Pay date 02/06/2026</a>:"));
    }
}

// Stand-ins for the report pages the Dashboard links to, where the program has none yet.
void report_pages(RealApp& a) {
    // Does nothing when the app has its own report pages, so the tests look at the real ones as
    // soon as they exist.
    if (a.app->router.has_endpoint("reports.view"))
        return;
    web::Blueprint reports("reports", "/reports");
    auto page = [](web::Request& rq) { return rq.render("message.html"); };
    // This page gets an endpoint of its own, so that a link made by name finds it. The pattern
    // below it takes the other report names, so one handler is enough for them.
    reports.route("/w2-copies", {"GET"}, "w2_copies", page);
    reports.route("/<kind>", {"GET"}, "view", page);
    a.app->register_blueprint(reports);
}

TEST(Dashboard, TheQuarterWorksheetsOpenOnThisQuarter) {
    RealApp a;
    const auto co = add_company(a);
    report_pages(a);
    const std::chrono::year_month_day ymd(dates::local_today());
    // The quarter comes from whole-number division: August gives (8 - 1) / 3 + 1 = 3, and December
    // (12 - 1) / 3 + 1 = 4. In the first quarter the one before is the fourth of the year before.
    const int y = int(ymd.year()), q = (int(unsigned(ymd.month())) - 1) / 3 + 1;
    // Once the quarter before is filed, whatever today's date.
    const std::string before =
        q == 1 ? fmt::format("{}-Q4", y - 1) : fmt::format("{}-Q{}", y, q - 1);
    // Marks the quarter before as filed for both returns. That moves the links on to the current
    // quarter; with it open, the quarter still to file would be the older one.
    for (const char* form : {"941", "uia"})
        a.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, ?, ?, "
                 "'2026-01-02')",
                 {co, std::string(form), before});
    const auto body = a.as().get("/").body;
    // The address is compared as it stands in the page's source, where the "&" between the two
    // parts is written as an entity.
    const std::string query = fmt::format("?year={}&amp;quarter={}", y, q);
    EXPECT_TRUE(
        has(body, "<a href=\"/reports/941" + query + fmt::format("\">Form 941, Q{} {}</a>", q, y)))
        << body;
    EXPECT_TRUE(has(body, "<a href=\"/reports/uia1028" + query +
                              fmt::format("\">UIA 1028 wage report, Q{} {}</a>", q, y)));
}

// Goes through the conditions one at a time: a real company, a demo without people, a demo with
// people but no finished payroll, and last a demo that has paid someone. Each step changes the one
// thing that the next view depends on.
TEST(Dashboard, TheDemoCompanyOffersASampleW2OnceItHasPaidSomeone) {
    RealApp a;
    report_pages(a);
    const auto cid = add_company(a, "Sample Company");
    // Loads the page anew on every call, so each check sees the rows as they are at that moment.
    const auto sample = [&] { return a.as().get("/").body; };
    const auto offer = [](const std::string& body) { return has(body, "id=\"dash-demo-w2\""); };
    EXPECT_FALSE(offer(sample())); // a real company
    a.insert("UPDATE companies SET is_demo = 1 WHERE id = ?", {cid});
    EXPECT_FALSE(offer(sample())); // nobody yet
    // An inactive person, added first on purpose: the lowest id alone would pick this one, and the
    // link must name the first who is active.
    a.insert("INSERT INTO employees (company_id, first_name, last_name, active) VALUES (?, "
             "'Old', 'Hand', 0)",
             {cid});
    const auto first = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    a.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bo', 'Ray')",
             {cid});
    EXPECT_FALSE(offer(sample())); // no finished payroll
    finished_payroll(a, cid, first, "2025-12-26", 800);
    finished_payroll(a, cid, first, "2026-01-09", 800);
    // A draft of 2027, later than any finished payroll. The link must still ask for 2026, so the
    // year isn't taken from just the newest payroll.
    a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) "
             "VALUES (?, '2027-01-01', '2027-01-07', '2027-01-08', 'draft')",
             {cid});
    // The latest finished payroll's year, the first active employee, no offsets.
    auto body = sample();
    EXPECT_TRUE(offer(body));
    EXPECT_TRUE(has(body, "href=\"/reports/w2-copies?year=2026&amp;w2_employee=" +
                              std::to_string(first) + "&amp;w2_offset_x=0&amp;w2_offset_y=0\""))
        << body;
    // The offsets go into the address as they are stored, with a minus sign and without added
    // zeros. Before this update both stood as 0.
    a.insert("UPDATE companies SET w2_offset_x = 0.25, w2_offset_y = -0.125 WHERE id = ?", {cid});
    EXPECT_TRUE(has(sample(), "&amp;w2_offset_x=0.25&amp;w2_offset_y=-0.125\""));
}

// A fresh start opens on the demo company: its Dashboard says first that it is for practice and
// leads the owner to the Companies page's form for adding their own; a real company's doesn't.
TEST(Dashboard, TheDemoCompanySaysItIsForPracticeAndLeadsToAddingOnesOwn) {
    RealApp a;
    const auto real = add_company(a, "Birch Bakery");
    // The demo company is the second one, next to a real one, so the test has to choose which of
    // the two it looks at and can compare both in one app.
    const auto demo =
        a.insert("INSERT INTO companies (name, is_demo) VALUES ('DEMO - Practice', 1)");
    a.add_person("pat", "payroll", "given password 1", false);
    const std::string banner = "<h2 id=\"dash-demo-title\">This is a practice company</h2>";
    const std::string setup = "<a class=\"button\" href=\"/companies#add-company\">Set up your "
                              "company</a>";
    // The banner and the link are separate expectations, because the payroll role sees the first
    // without the second.
    struct Case {
        const char* what;
        std::int64_t company;
        const char* user;
        const char* role;
        bool banner, link;
    };
    for (const auto& c :
         {Case{"a real company", real, "owner", "owner", false, false},
          Case{"the demo company", demo, "owner", "owner", true, true},
          Case{"the demo company for payroll", demo, "pat", "payroll", true, false}}) {
        Browser b = a.as(c.user, c.role);
        // The switch is made the way a person does it, by posting the company's id, and belongs to
        // the browser used in this round. Each round signs in anew, so none depends on the company
        // chosen in the one before.
        ASSERT_EQ(b.post("/company/switch", "company_id=" + std::to_string(c.company)).status, 302)
            << c.what;
        auto page = b.get("/");
        ASSERT_EQ(page.status, 200) << c.what;
        EXPECT_EQ(has(page.body, banner), c.banner) << c.what;
        EXPECT_EQ(has(page.body, setup), c.link) << c.what;
        if (c.banner) { // at the top: before the Dashboard's own heading
            EXPECT_LT(page.body.find(banner), page.body.find("<h1>Dashboard</h1>")) << c.what;
        }
    }
    // The link's target: the add form of the Companies page.
    auto companies = a.as().get("/companies");
    ASSERT_EQ(companies.status, 200);
    // Follows the link to its end: the anchor it names must exist, and a field for the name must
    // come after it. The search for the field starts at the anchor, so a field further up the page
    // doesn't count.
    const auto form = companies.body.find("id=\"add-company\"");
    ASSERT_NE(form, std::string::npos);
    EXPECT_NE(companies.body.find("<input name=\"name\"", form), std::string::npos);
}

TEST(Dashboard, TheEarlierPayCheckOpensOnItsYear) {
    const int y = company_year();
    // Keeps two things apart that are easily taken for one: the year the link opens on, which may
    // be missing, and whether the card asks for the check at all.
    struct Case {
        const char* what;
        const char* answer;
        std::vector<int> years_with_earlier_pay;
        std::optional<int> opens_on;
        bool notice;
    };
    // The third case is the telling one: earlier pay of last year alone still gives a link, and it
    // opens on that year, but the card doesn't ask for it any more. The fourth has nothing entered
    // and is asked because of its answer.
    const Case cases[] = {
        {"nothing before Tallyworth", "no", {}, std::nullopt, false},
        {"earlier pay this year", "no", {y}, y, true},
        {"earlier pay only last year", "no", {y - 1}, y - 1, false},
        {"answered yes, nothing entered yet", "yes", {}, y, true},
    };
    for (const auto& c : cases) {
        RealApp a;
        const auto cid = add_company(a, "Acme Tool", c.answer);
        const auto emp = a.insert(
            "INSERT INTO employees (company_id, first_name, last_name, hire_date) VALUES (?, "
            "'Ada', 'Lee', '2020-01-06')",
            {cid});
        // The earlier pay is that of the first quarter of the year, through March 31, one row for
        // each year in the case.
        for (int year : c.years_with_earlier_pay)
            a.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                     "through_date, gross) VALUES (?, ?, ?, 1, ?, 5000)",
                     {cid, emp, std::int64_t(year), fmt::format("{}-03-31", year)});
        const auto body = a.as().get("/").body;
        // The address is asked from the router by the page's name, so the test doesn't depend on
        // where that page lives. It is first searched with any year, which tells a missing link
        // from one that opens on the wrong year.
        const std::string check = a.app->router.build("employees.prior_check", json::object());
        const auto at = body.find("href=\"" + check + "?year=");
        if (!c.opens_on) {
            EXPECT_EQ(at, std::string::npos) << c.what;
        } else {
            ASSERT_NE(at, std::string::npos) << c.what << "\n" << body;
            EXPECT_TRUE(
                has(body, "href=\"" + check + "?year=" + std::to_string(*c.opens_on) + "\""))
                << c.what;
        }
        EXPECT_EQ(has(body, "<section class=\"card\" id=\"dash-recon\">"), c.notice) << c.what;
    }
}

// A company that switched to Tallyworth in May 2026 and paid its own payrolls since: in 2026 the
// Dashboard asks to check its earlier pay, in 2027 it doesn't (it did every day of the year,
// its "Worth a look" too, for earlier pay of 2027 that cannot exist), and the check page's link
// still opens on 2026.
TEST(Dashboard, AYearThatBeganInTheProgramAsksToCheckNoEarlierPay) {
    for (const auto& [day, notice] :
         {std::pair{"2026-11-02T10:00:00", true}, std::pair{"2027-02-10T10:00:00", false}}) {
        // Sets the clock for the whole app and is made before it, so the app already starts on
        // that day. It ends with the round of the loop, and the next day begins from the real
        // clock again.
        const tw::clock::testing::Scope on_day{day, true};
        RealApp a;
        const auto cid = add_company(a, "Harbor Grill", "yes");
        const auto emp = a.insert(
            "INSERT INTO employees (company_id, first_name, last_name, hire_date) VALUES (?, "
            "'Ada', 'Lee', '2020-01-06')",
            {cid});
        a.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                 "through_date, gross) VALUES (?, ?, 2026, 1, '2026-03-31', 5000)",
                 {cid, emp});
        // Two payrolls made in the program, the first in May. Seen from February 2027 they are
        // what shows that the new year began with the program already in use.
        for (const char* paid : {"2026-05-15", "2026-10-30"}) {
            const auto run = a.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                      "period_end, pay_date, status) VALUES (?, ?, ?, ?, 'final')",
                                      {cid, paid, paid, paid});
            a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, "
                     "1000, 800)",
                     {run, emp});
        }
        // On the second day both the card and its line in the list must be gone while the link
        // stays, so the page for checking can still be reached.
        const auto body = a.as().get("/").body;
        EXPECT_EQ(has(body, "<section class=\"card\" id=\"dash-recon\">"), notice) << day;
        EXPECT_EQ(has(body, "Check your earlier pay against your old system."), notice) << day;
        const std::string check = a.app->router.build("employees.prior_check", json::object());
        EXPECT_TRUE(has(body, "href=\"" + check + "?year=2026\"")) << day;
    }
}

// Tests the selection by itself, on a list made by hand, without an app or a database.
TEST(Dashboard, TaxPaymentsDueLeaveOutThoseOverAYearLate) {
    const auto today = *dates::read_date("2026-12-19");
    // Builds an entry from the number of days it is late; a negative number puts the due date in
    // the future. The number is kept in the entry as well, so the result can be read off as a list
    // of numbers.
    const auto due = [&](int days_late, const char* status) {
        return json{{"due_date", dates::iso(today - std::chrono::days(days_late))},
                    {"status", status},
                    {"late", days_late}};
    };
    // The limit lies between 399 days, which is kept, and 400, which is dropped. For the rest the
    // status decides: "upcoming", "paid" and "none" are dropped, and "due_soon" is kept even 500
    // days ahead. The entries aren't in order of date, so the result also shows that the order of
    // the list is left as it was.
    const json obligations = json::array({
        due(400, "overdue"),
        due(399, "overdue"),
        due(1, "overdue"),
        due(-3, "due_soon"),
        due(-30, "upcoming"),
        due(20, "paid"),
        due(5, "none"),
        due(401, "overdue"),
        due(-500, "due_soon"),
    });
    std::vector<int> kept;
    for (const auto& o : views::main::tax_payments_due(obligations, today))
        kept.push_back(o["late"].get<int>());
    EXPECT_EQ(kept, (std::vector<int>{399, 1, -3, -500}));
}

TEST(Dashboard, TheRemindersCanBeSnoozedFromTheDashboard) {
    RealApp a;
    add_company(a);
    {
        // Stores the result of a look for updates as the settings keep it. The year and the
        // version in it come back in the text of the reminder, as "2031 v3".
        auto c = db::connect(a.db_path);
        db::set_setting(
            c, "remote_summary",
            db::Value(std::string(R"([{"state": "newer", "year": 2031, "version": "3"}])")));
    }
    Browser owner = a.as();
    const std::string reminder = "A newer tax table is available from your update source: 2031 v3.";
    auto page = owner.get("/");
    ASSERT_TRUE(has(page.body, reminder)) << page.body;
    EXPECT_TRUE(
        has(page.body, "<form method=\"post\" action=\"/notices/snooze\" class=\"snooze\">"));
    // The page the post came from is named with host and port, and the answer leads back to its
    // path alone.
    auto r = owner.post("/notices/snooze", form({{"days", "7"}}),
                        {{"Referer", "http://127.0.0.1:5000/"}});
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/");
    page = owner.get("/");
    // Three things change together: the confirmation appears, the reminder is gone, and so is the
    // form, since nothing is left that could be snoozed.
    EXPECT_TRUE(has(page.body, "Reminder snoozed for 7 days.")) << page.body;
    EXPECT_FALSE(has(page.body, reminder));
    EXPECT_FALSE(has(page.body, "action=\"/notices/snooze\""));
    // An urgent reminder still shows while snoozed, with nothing to snooze.
    a.insert("DELETE FROM tax_tables");
    page = owner.get("/");
    ASSERT_EQ(page.status, 200);
    // The snooze of seven days is still running here, so this reminder shows in spite of it. The
    // form stays away, as this one can't be put off.
    EXPECT_TRUE(has(page.body, "No tax table is installed for"));
    EXPECT_FALSE(has(page.body, "action=\"/notices/snooze\""));
}

// The database file's bytes.
std::string file_bytes(const std::string& path) {
    // Reads in binary mode, so the bytes arrive unchanged and a comparison of two reads compares
    // the files themselves. A file that can't be opened gives an empty text, which the caller
    // rules out before it relies on the comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A page view never writes: the Dashboard (first visit and again) and a calculated draft's page
// leave the file byte for byte as it was, with no journal of a write beside it.
TEST(Dashboard, TheDashboardAndADraftsPageWriteNothing) {
    RealApp a;
    const auto cid =
        a.insert("INSERT INTO companies (name, ein, pay_frequency, payday_day, paid_before_app, "
                 "feature_direct_deposit, feature_checks, check_method) VALUES ('Acme Tool', "
                 "'38-7654321', 'weekly', 4, 'no', 1, 1, 'printed')");
    std::vector<std::int64_t> people;
    {
        // The connection is closed at the end of this block, before the file is read for the first
        // time, so nothing it still has to write can fall between the two reads.
        auto c = db::connect(a.db_path);
        for (const char* last : {"Able", "Baker", "Cole"}) {
            // The number is sealed with the same connection that stores it, so the rows look as
            // they do when the app writes them and the pages can open them.
            c.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                      "hourly_rate, pay_type, hire_date) VALUES (?, 'Pat', ?, ?, 20, 'hourly', "
                      "'2020-01-06')",
                      {cid, std::string(last),
                       fieldcrypt::seal(c, db::Value(std::string("123-45-6789")))});
            people.push_back(c.last_insert_rowid());
        }
        // Six finished weekly payrolls up to last week, a draft of next week, time off asked
        // and given.
        const dates::Date today = dates::local_today();
        // Counts down from six weeks ago to one, so the oldest payroll gets the lowest id. Each
        // has a period of seven days, from twelve to six days before its pay date.
        for (int w = 6; w >= 1; --w) {
            const dates::Date pd = today - std::chrono::days(7 * w);
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, 'final')",
                      {cid, dates::iso(pd - std::chrono::days(12)),
                       dates::iso(pd - std::chrono::days(6)), dates::iso(pd)});
            // The id is kept in a variable because the inserts of the pay lines that follow change
            // what the last inserted row is.
            const auto run = c.last_insert_rowid();
            for (const auto e : people)
                c.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, gross, net, "
                          "fit, ss, medicare, mi_tax, er_ss, er_medicare, suta) VALUES (?, ?, 40, "
                          "800, 640, 60, 49.6, 11.6, 34, 49.6, 11.6, 21.6)",
                          {run, e});
        }
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, ?, ?, ?, 'draft')",
                  {cid, dates::iso(today - std::chrono::days(5)),
                   dates::iso(today + std::chrono::days(1)),
                   dates::iso(today + std::chrono::days(7))});
        const auto draft = c.last_insert_rowid();
        // Calculated: its page shows a preview.
        for (const auto e : people) {
            // A calculated draft has both: the hours that were typed and the lines figured from
            // them. Without the lines its page would have no preview to show and the test would
            // miss the larger part of it.
            c.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                      {draft, e});
            c.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, gross, net, fit, "
                      "ss, medicare, mi_tax, er_ss, er_medicare, suta) VALUES (?, ?, 40, 800, "
                      "640, 60, 49.6, 11.6, 34, 49.6, 11.6, 21.6)",
                      {draft, e});
        }
        for (const auto& [i, status] : {std::pair{0, "approved"}, {1, "pending"}})
            c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit, status) VALUES (?, ?, 'vacation', ?, ?, 8, "
                      "'hours', ?)",
                      {cid, people[static_cast<std::size_t>(i)],
                       dates::iso(today + std::chrono::days(2 + i)),
                       dates::iso(today + std::chrono::days(2 + i)), std::string(status)});
        c.commit();
        // Every start-up step has been done: whatever the schema keeps for the pages exists.
        db::init_db(c);
        // A second commit, for whatever the start-up step itself has changed. It must be in the
        // file before the bytes are taken, or it would later look like a write made by a page.
        c.commit();
    }
    const auto draft = a.count("SELECT MAX(id) FROM payroll_runs WHERE status = 'draft'");
    // The bytes are taken before the browser signs in, so the comparison covers the sign-in made
    // here as well as the pages.
    const std::string before = file_bytes(a.db_path);
    ASSERT_FALSE(before.empty());
    Browser owner = a.as();
    // The Dashboard is visited twice with the draft's page between. The file is compared after
    // each page, so a failure names the page that wrote. The comparison is wrapped in EXPECT_TRUE,
    // which keeps a failure from printing the whole database.
    for (const std::string& page :
         {std::string("/"), "/payroll/" + std::to_string(draft), std::string("/")}) {
        const auto r = owner.get(page);
        EXPECT_EQ(r.status, 200) << page;
        EXPECT_TRUE(file_bytes(a.db_path) == before) << page << " wrote to the database";
        // These two stand beside the database file while a write is under way or kept in a log, so
        // either one would give away a write that hadn't yet reached the file itself.
        for (const char* beside : {"-journal", "-wal"})
            EXPECT_FALSE(std::filesystem::exists(a.db_path + beside)) << page << beside;
    }
}

TEST(Dashboard, OtherSignInsLandOnTheirOwnStartPage) {
    RealApp a;
    add_company(a);
    a.add_person("sam", "supervisor", "given password 1", false);
    a.add_person("eve", "employee", "given password 2", false);
    // Where a supervisor lands depends on what the app has: the timesheet if there is one,
    // otherwise the list of their own pages.
    const std::string timesheet = a.app->router.has_endpoint("timesheet.index")
                                      ? a.app->router.build("timesheet.index", json::object())
                                      : a.app->router.build("main.your_pages", json::object());
    struct Case {
        const char* user;
        const char* role;
        const char* path;
        std::string lands;
    };
    // The second case asks for a settings page and not for the start page: the supervisor is led
    // to the same place instead of being shown it.
    const Case cases[] = {
        {"sam", "supervisor", "/", timesheet},
        {"sam", "supervisor", "/company/settings", timesheet},
        {"eve", "employee", "/", a.app->router.build("me.home", json::object())},
    };
    for (const auto& c : cases) {
        auto r = a.as(c.user, c.role).get(c.path);
        EXPECT_EQ(r.status, 302) << c.role << " " << c.path;
        EXPECT_EQ(r.location(), c.lands) << c.role << " " << c.path;
    }
    // Not every address is turned away for a supervisor; the help page opens as asked.
    EXPECT_EQ(a.as("sam", "supervisor").get("/help").status, 200);
}

// ---- the question and the steps, for a date of the test's choosing ----

// The tax cards: what is owed and by when, each payment once, gone when the log settles it;
// the returns not filed yet; the worksheet links on the quarter still to file.
// A day in August, far from the year's end, so the returns of its quarters stand on the
// returns card rather than the year end's list.
class DashboardTaxes : public ::testing::Test {
protected:
    // Has to stay the first member. Members are made in the order they are declared, so the clock
    // is set before the app starts and before today is read two lines down; they go in the
    // opposite order, and the clock is freed last.
    tw::clock::testing::Scope on_day{"2026-08-14T10:00:00", true};
    RealApp a;
    std::int64_t co = 0, emp = 0;
    dates::Date today = dates::local_today();

    // The company has answered "no", so no question or steps about earlier pay get into these
    // tests, and it has one employee for the payrolls to pay.
    void SetUp() override {
        co = a.insert("INSERT INTO companies (name, ein, paid_before_app) VALUES ('Acme Tool', "
                      "'38-7654321', 'no')");
        emp = a.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                       "(?, 'Ann', 'Able', '123-45-6789')",
                       {co});
    }
    // Adds a finished regular payroll for that one day. Income tax is the only tax filled in, so
    // the federal deposit equals the amount passed. Gross and net are fixed and don't follow from
    // it.
    void pay(dates::Date day, double fit) {
        const std::string d = dates::iso(day);
        const auto run = a.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
            {co, d, d, d});
        a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit, net) VALUES (?, ?, "
                 "1000, ?, 900)",
                 {run, emp, fit});
    }
};

// Follows one payment through its life: owed and overdue first, gone once it is logged. Sixty days
// before August 14 is June 15, so the deposit belongs to June and was due in the middle of July.
TEST_F(DashboardTaxes, TheCardsSayWhatIsDueAndByWhen) {
    // Paid 60 days ago: its federal deposit was due on the 15th (or the next business day) of
    // the month after, so it is overdue now.
    const dates::Date paid = today - std::chrono::days(60);
    pay(paid, 123.45);
    // The first seven characters, here 2026-06, are the key under which a monthly deposit is
    // logged. The payment below has to carry the same key and kind, or it would settle nothing.
    const std::string month = dates::iso(paid).substr(0, 7);
    // Narrows the search to the tax payments card, from its id to the end of its section. When the
    // id isn't there it gives an empty text, and the checks print that instead of failing on a
    // position that doesn't exist.
    const auto card = [](const std::string& body) {
        const auto at = body.find("id=\"dash-taxpay\"");
        return at == std::string::npos ? std::string()
                                       : body.substr(at, body.find("</section>", at) - at);
    };
    auto body = a.as().get("/").body;
    EXPECT_TRUE(has(card(body), "$123.45")) << card(body);
    EXPECT_TRUE(has(card(body), "(overdue)"));

    // Logged as paid: the payment leaves the card.
    a.insert("INSERT INTO tax_payments (company_id, kind, period_key, amount, method, paid_date) "
             "VALUES (?, '941', ?, 123.45, 'electronic', ?)",
             {co, month, dates::iso(today)});
    body = a.as().get("/").body;
    EXPECT_FALSE(has(card(body), "$123.45")) << "a payment counts once";
    EXPECT_TRUE(has(body, "<div id=\"dash-taxpay\" hidden></div>"));
}

TEST_F(DashboardTaxes, TheReturnsCardListsWhatIsOverdueOrDueWithinTheMonthWithItsWorksheet) {
    // Paid on 08/14/2026 and 100 days before, on 05/06: the second quarter's return (due
    // 07/31) is overdue, while the third's, due 11/02, is more than a month away ("upcoming")
    // and waits on the Returns page.
    pay(today - std::chrono::days(100), 70);
    pay(today, 30);
    const std::string body = a.as().get("/").body;
    const auto at = body.find("id=\"dash-returns\"");
    ASSERT_NE(at, std::string::npos);
    const std::string card = body.substr(at, body.find("</section>", at) - at);
    auto conn = db::connect(a.db_path);
    const db::Row company = *db::get_company(conn, co);
    int shown = 0;
    // Compares the card with the list it is made from, entry by entry: whatever isn't "upcoming"
    // must be there, and whatever is must not. The label is escaped first, as on the page.
    for (const auto& it : filings::pending(conn, company, today)) {
        const std::string line = it.label + ", " + it.period_label;
        EXPECT_EQ(has(card, text::escape_html(line)), it.status != "upcoming")
            << it.label << " " << it.period_label << " " << it.status << "\n"
            << card;
        shown += it.status != "upcoming" ? 1 : 0;
    }
    // Keeps the loop from passing on nothing. With an empty list, or one of upcoming returns
    // alone, every comparison would hold and the card would not have been tested.
    EXPECT_GE(shown, 1);
    EXPECT_TRUE(has(card, "Form 941 (federal quarterly return), Q2 2026 (Apr - Jun)")) << card;
    EXPECT_FALSE(has(card, "Q3 2026")) << card;
    // Each line opens its worksheet report.
    EXPECT_TRUE(has(card, "<a href=\"/reports/")) << card;
}

// On 01/01/2027 everything 2026's year end asks for is one list, each on its moved day (January
// 31, 2027 is a Sunday; February 28 too) with a link to where it is made; the returns card no
// longer carries them, and the W-2 card gives the same day.
TEST_F(DashboardTaxes, TheYearEndIsOneListOfWhatIsDueWithItsMovedDayAndWhereItIsMade) {
    pay(dates::parse_date("2026-06-12"), 50);
    pay(dates::parse_date("2026-12-18"), 50);
    // City tax withheld for Detroit and Flint: each city's yearly reconciliation is made from the
    // W-2 worksheet's city boxes, not on the Tax returns page, which only marks it filed.
    a.insert("UPDATE companies SET feature_city_tax = 1 WHERE id = ?", {co});
    // The first line, of June, gets one city and the last, of December, gets the other. There are
    // exactly two lines here, so the lowest and the highest id name them.
    a.insert("UPDATE pay_lines SET city_name = 'Detroit', city_tax = 12 WHERE id = (SELECT MIN(id) "
             "FROM pay_lines)");
    a.insert("UPDATE pay_lines SET city_name = 'Flint', city_tax = 5 WHERE id = (SELECT MAX(id) "
             "FROM pay_lines)");
    // The day is changed for this one request and given back right after it, before the first
    // check that could leave the test. It overrides the day in August that the class has set.
    views::main::testing::today() = dates::parse_date("2027-01-01");
    const std::string body = a.as().get("/").body;
    views::main::testing::today().reset();
    const auto at = body.find("id=\"dash-year-end\"");
    ASSERT_NE(at, std::string::npos);
    const std::string card = body.substr(at, body.find("</section>", at) - at);
    EXPECT_TRUE(has(card, "Year end 2026: what is due")) << card;
    struct Row {
        const char* form;
        const char* what;
        const char* due;
        const char* href;
    };
    // What each line must show: its title, its day and where it is made. The days that fall on
    // January 31 and February 28 move to the Monday after, 02/01 and 03/01; the 20th and 25th of
    // January are working days and stay. One city has a form of its own, the other is named in the
    // general line for cities.
    const Row rows[] = {
        {"941", "Form 941 (federal quarterly return), Q4 2026 (Oct - Dec)", "02/01/2027",
         "/reports/941?year=2026&amp;quarter=4"},
        {"uia", "Michigan UIA quarterly wage/tax report (file even if $0), Q4 2026", "01/25/2027",
         "/reports/uia1028?year=2026&amp;quarter=4"},
        {"940", "Form 940 (federal unemployment, yearly), 2026", "02/01/2027",
         "/reports/940?year=2026"},
        {"w2", "W-2s to employees and W-2/W-3 to the Social Security Administration, 2026",
         "02/01/2027", "/reports/w2-file?year=2026"},
        {"1099", "1099-NEC for contractors", "02/01/2027", "/contractors/?year=2026"},
        {"mi5081", "Michigan Form 5081 (yearly reconciliation, with W-2s), 2026", "03/01/2027",
         "/reports/mi5081?year=2026"},
        {"mi5080", "Michigan Form 5080 (withholding return), December 2026", "01/20/2027",
         "/reports/mi5080?year=2026&amp;month=12&amp;period=month"},
        {"city5321", "City of Detroit Form 5321", "03/01/2027", "/reports/w2?year=2026"},
        {"city_annual", "City income tax yearly withholding reconciliation, 2026: Flint",
         "03/01/2027", "/reports/w2?year=2026"},
    };
    for (const Row& r : rows) {
        // Takes one row of the table, from its form mark to the end of the row. Several rows share
        // a due date, so a search of the whole card could find the right day in the wrong row.
        const auto row_at = card.find(std::string("data-form=\"") + r.form + "\"");
        ASSERT_NE(row_at, std::string::npos) << r.form << card;
        const std::string row = card.substr(row_at, card.find("</tr>", row_at) - row_at);
        EXPECT_TRUE(has(row, text::escape_html(r.what))) << row;
        EXPECT_TRUE(has(row, r.due)) << row;
        EXPECT_TRUE(has(row, std::string("href=\"") + r.href + "\"")) << row;
        EXPECT_FALSE(has(row, "Tax returns page")) << row;
    }
    EXPECT_TRUE(has(card, ">W-2 worksheet, Detroit&#39;s boxes 18 and 19; filed with Michigan "
                          "Treasury</a>"))
        << card;
    // Shown once: the returns card leaves the year's end to its list.
    const auto rc = body.find("id=\"dash-returns\"");
    // The returns card may have nothing left to show on this day; its content is looked at just
    // when it is there.
    if (rc != std::string::npos) {
        EXPECT_FALSE(has(body.substr(rc, body.find("</section>", rc) - rc), "Q4 2026"));
    }
    EXPECT_TRUE(has(body, "send the W-2 file to SSA by 02/01/2027")) << "the W-2 card agrees";
}

// "Worth a look" counts every overdue return once, whichever card lists it: in February the
// year end's list holds the last quarter's and the year's returns, the returns card the earlier
// quarters' ones.
TEST_F(DashboardTaxes, WorthALookCountsTheOverdueReturnsOfBothCards) {
    // One payroll in the second quarter and one in the fourth, so that on February 5 something is
    // late on each of the two cards.
    pay(dates::parse_date("2026-05-08"), 50);
    pay(dates::parse_date("2026-12-18"), 50);
    const dates::Date day = dates::parse_date("2027-02-05");
    views::main::testing::today() = day;
    const std::string body = a.as().get("/").body;
    views::main::testing::today().reset();
    auto conn = db::connect(a.db_path);
    const db::Row company = *db::get_company(conn, co);
    // The year end's returns are remembered by form and period. The other list can hold the same
    // ones, and leaving out those already seen is what makes each return count once in the
    // expected number.
    std::set<std::pair<std::string, std::string>> in_year_end;
    long long year_end_late = 0, card_late = 0;
    for (const auto& it : filings::year_end(conn, company, 2026, day)) {
        in_year_end.insert({it.form, it.period_key});
        year_end_late += it.status == "overdue";
    }
    for (const auto& it : filings::pending(conn, company, day))
        card_late += it.status == "overdue" && !in_year_end.count({it.form, it.period_key});
    // Both parts must be more than zero. Otherwise a page that counted a single card would show
    // the same number and pass.
    ASSERT_GT(year_end_late, 0);
    ASSERT_GT(card_late, 0);
    EXPECT_TRUE(has(body, text::counted(year_end_late + card_late, "tax return") + " overdue."))
        << year_end_late << " in the year end, " << card_late << " on the returns card";
}

// The payroll of June 15 leaves a second-quarter return overdue in August, so there would be
// something to show. The empty card comes from the setting.
TEST_F(DashboardTaxes, NoReturnsCardWhenTheRemindersAreOff) {
    pay(today - std::chrono::days(60), 50);
    a.insert("UPDATE companies SET filing_reminders=0 WHERE id=?", {co});
    const auto body = a.as().get("/").body;
    EXPECT_TRUE(has(body, "<div id=\"dash-returns\" hidden></div>"));
}

// The demo company's past payments and returns are settled by the unlock, once a day: the
// Dashboard only shows them settled.
TEST_F(DashboardTaxes, TheDemoCompanyIsSettledOnceADayAtTheUnlock) {
    a.insert("UPDATE companies SET is_demo=1 WHERE id=?", {co});
    pay(today - std::chrono::days(60), 80);
    auto b = a.as();
    ASSERT_EQ(b.get("/").status, 200);
    // The mark for the settled day is still empty and no payment is logged after the visit: the
    // page has left the demo company as it found it.
    EXPECT_EQ(a.setting(fmt::format("demo_settled_{}", co)), "") << "a visit writes nothing";
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM tax_payments"), 0);

    // The unlock does the work: it stores today as the settled day and logs sample payments. How
    // many there are depends on what was owed, so the test asks for at least one and keeps the
    // number.
    security::on_unlocked(*a.app);
    EXPECT_EQ(a.setting(fmt::format("demo_settled_{}", co)), dates::iso(today));
    const auto logged = a.count("SELECT COUNT(*) FROM tax_payments WHERE confirmation='SAMPLE'");
    EXPECT_GE(logged, 1);
    const auto body = b.get("/").body;
    EXPECT_FALSE(has(body, "(overdue)")) << "its past payments and returns are settled";
    // A second unlock on the same day finds the day already stored and adds nothing; without that
    // check the payments would double here.
    security::on_unlocked(*a.app);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM tax_payments"), logged);
}

// Tests the functions behind the question and the steps directly, without loading a page. Today is
// passed in with each call, so no clock has to be set and one test can look at several days.
class PriorSteps : public ::testing::Test {
protected:
    RealApp a;
    db::Connection conn;
    std::int64_t cid = 0;
    void SetUp() override {
        cid = add_company(a, "Acme Tool", "yes");
        conn = db::connect(a.db_path);
    }
    // Reads the row anew on each call, so a change a test has just stored is in what the function
    // gets.
    db::Row company() { return *db::get_company(conn, cid); }
    // Adds a person and returns the id, which is read before the commit. Passing nullptr as the
    // hire date stores NULL, a person whose start isn't known; the default date lies early in
    // 2026, in the year that most of these tests look at.
    std::int64_t employee(const std::string& last, const char* hired = "2026-01-05",
                          int active = 1) {
        conn.execute(
            "INSERT INTO employees (company_id, first_name, last_name, hire_date, "
            "active) VALUES (?, 'Pat', ?, ?, ?)",
            {cid, last, hired ? db::Value(std::string(hired)) : db::Value(), std::int64_t(active)});
        const auto id = conn.last_insert_rowid();
        conn.commit();
        return id;
    }
    static dates::Date day(const char* iso) { return *dates::read_date(iso); }
    // Takes the place of the app's link builder. It writes out the endpoint's name and its values
    // as JSON, so a check can see which page was asked for and with what, without any route having
    // to exist.
    static std::string link(const std::string& endpoint, const json& values) {
        return "/" + endpoint + (values.empty() ? "" : "?" + values.dump());
    }
    // Gives the card for a day, or a JSON null when there is no card. Several tests ask just that.
    json steps(const char* today) {
        return views::main::prior_steps_for(conn, company(), day(today), link);
    }
};

TEST_F(PriorSteps, WhenTheQuestionIsAsked) {
    struct Case {
        const char* what;
        const char* answer;
        int demo;
        const char* today;
        bool ask;
    };
    // Each case changes one thing against the first. January 15 is the last day on which the
    // question waits and January 16 the first on which it is asked.
    for (const Case& c : {Case{"unanswered", "", 0, "2026-06-01", true},
                          Case{"answered no", "no", 0, "2026-06-01", false},
                          Case{"answered yes", "yes", 0, "2026-06-01", false},
                          Case{"January 15", "", 0, "2026-01-15", false},
                          Case{"January 16", "", 0, "2026-01-16", true},
                          Case{"the demo company", "", 1, "2026-06-01", false}}) {
        conn.execute("UPDATE companies SET paid_before_app=?, is_demo=? WHERE id=?",
                     {std::string(c.answer), std::int64_t(c.demo), cid});
        conn.commit();
        EXPECT_EQ(views::main::prior_prompt(conn, company(), day(c.today)).ask, c.ask) << c.what;
    }
    // A program payroll of an earlier year: the year started in the program.
    conn.execute("UPDATE companies SET paid_before_app='', is_demo=0 WHERE id=?", {cid});
    // The answer is empty and the day is one on which the question would be asked, so it is this
    // payroll of December 2025 that silences it: the company was already using the program when
    // the year began.
    conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status) VALUES (?, '2025-12-01', '2025-12-07', '2025-12-12', 'final')",
                 {cid});
    conn.commit();
    EXPECT_FALSE(views::main::prior_prompt(conn, company(), day("2026-06-01")).ask);
    EXPECT_TRUE(steps("2026-06-01").is_null());
}

TEST_F(PriorSteps, AnsweredYesInTheFirstHalfOfJanuaryItStillListsWhoIsMissing) {
    const auto ann = employee("Avery", "2025-03-02");
    // Hired after the last day looked at, so this person isn't working there yet and isn't missing
    // anything. The one person found must be the other.
    employee("Later", "2026-01-20");
    // These days lie on both sides of January 15. That limit holds for asking the question; once
    // it is answered "yes", the list of who is missing is there from the start of the year.
    for (const char* today : {"2026-01-02", "2026-01-10", "2026-01-15", "2026-01-16"}) {
        const auto prompt = views::main::prior_prompt(conn, company(), day(today));
        EXPECT_FALSE(prompt.ask) << today;
        ASSERT_EQ(prompt.missing.size(), 1u) << today;
        EXPECT_EQ(prompt.missing[0].integer("id"), ann) << today;
        const auto card = steps(today);
        ASSERT_FALSE(card.is_null()) << today;
        EXPECT_EQ(card["steps"][0]["done"], false) << today;
    }
}

// Answered Yes, the year the company began in the program keeps its list of who is missing
// earlier pay after a first payroll paid in early January (12/28/2025-01/03/2026, paid 01/09),
// on the Dashboard's list and its steps, until that pay is in; the next year has neither.
TEST_F(PriorSteps, AFirstPayrollPaidInEarlyJanuaryKeepsTheYearsEarlierPayAsked) {
    const auto ann = employee("Avery", "2025-03-02");
    conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status) VALUES (?, '2025-12-28', '2026-01-03', '2026-01-09', 'final')",
                 {cid});
    conn.commit();
    struct Case {
        const char* today;
        bool asked;
    };
    // Three days in the year of the first payroll and one in the year after. The list and the
    // steps must agree on each of them, which is why both are checked in the same round.
    for (const Case& c : {Case{"2026-01-12", true}, Case{"2026-01-20", true},
                          Case{"2026-09-30", true}, Case{"2027-01-03", false}}) {
        SCOPED_TRACE(c.today);
        const auto prompt = views::main::prior_prompt(conn, company(), day(c.today));
        EXPECT_FALSE(prompt.ask);
        ASSERT_EQ(prompt.missing.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(prompt.missing[0].integer("id"), ann);
        }
        const auto card = steps(c.today);
        ASSERT_EQ(card.is_null(), !c.asked);
        if (c.asked) {
            EXPECT_EQ(card["steps"][0]["done"], false);
        }
    }
}

TEST_F(PriorSteps, SevenMissingNameSixAndCountTheRest) {
    // Seven people, one more than the six that are named, so the rest comes to "and 1 more". The
    // three added next must not raise that number.
    for (const char* last : {"Avery", "Brook", "Cole", "Dunn", "Ellis", "Ford", "Grant"})
        employee(last);
    employee("Nohire", nullptr); // a null hire date is never missing
    employee("Later", "2026-07-01");
    employee("Gone", "2026-01-05", 0);
    const auto card = steps("2026-06-01");
    ASSERT_FALSE(card.is_null());
    EXPECT_EQ(card["year"], 2026);
    const auto& pay = card["steps"][0];
    EXPECT_EQ(pay["id"], "pay");
    EXPECT_FALSE(pay["done"].get<bool>());
    EXPECT_EQ(pay["detail"], "Still missing for: Pat Avery, Pat Brook, Pat Cole, Pat Dunn, Pat "
                             "Ellis, Pat Ford. and 1 more");
    // The second link names a person, the first one on the list of those missing.
    ASSERT_EQ(pay["links"].size(), 2u);
    EXPECT_EQ(pay["links"][1]["label"], "Type it for Pat Avery");
    EXPECT_FALSE(card["steps"][1]["done"].get<bool>()); // no quarter has earlier pay
    EXPECT_EQ(card["steps"][1]["detail"], "The uploaded file doesn't fill these in.");
    EXPECT_EQ(card["steps"][2]["links"][0]["href"], "/employees.prior_check?{\"year\":2026}");
    EXPECT_FALSE(card["warn_finished"].get<bool>());

    // Exactly six: no count.
    conn.execute("DELETE FROM employees WHERE last_name='Grant'");
    conn.commit();
    // At exactly six everyone is named and nothing is added, so the rest is mentioned from seven
    // on.
    EXPECT_EQ(steps("2026-06-01")["steps"][0]["detail"],
              "Still missing for: Pat Avery, Pat Brook, Pat Cole, Pat Dunn, Pat Ellis, Pat Ford.");
}

// A payroll finished in May while a person's earlier pay is still missing sets the warning. In the
// test above, with people missing but no payroll finished, it stays off.
TEST_F(PriorSteps, AFinishedPayrollWhileEarlierPayIsMissingWarns) {
    employee("Avery");
    conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status) VALUES (?, '2026-05-01', '2026-05-07', '2026-05-08', 'final')",
                 {cid});
    conn.commit();
    const auto card = steps("2026-06-01");
    ASSERT_FALSE(card.is_null());
    EXPECT_TRUE(card["warn_finished"].get<bool>());
}

TEST_F(PriorSteps, NoCardForTheDemoOrAnotherAnswer) {
    employee("Avery");
    // First the answer alone is changed, then the answer is put back to "yes" and the company made
    // a demo. So each of the two reasons is tested while the other doesn't apply.
    conn.execute("UPDATE companies SET paid_before_app='no' WHERE id=?", {cid});
    conn.commit();
    EXPECT_TRUE(steps("2026-06-01").is_null());
    conn.execute("UPDATE companies SET paid_before_app='yes', is_demo=1 WHERE id=?", {cid});
    conn.commit();
    EXPECT_TRUE(steps("2026-06-01").is_null());
}

// ---- the Getting started list ----

class GettingStarted : public PriorSteps {
protected:
    std::map<std::string, std::string> settings;
    // Works the list out anew from the stored rows and the map on each call, for June 1, 2026.
    // After a change a test must call it again; a list it already holds stays as it was.
    std::vector<views::getting_started::Step> list() {
        return views::getting_started::steps(conn, company(), settings, link, day("2026-06-01"));
    }
    void set(const std::string& sql, const db::Params& params = {}) {
        conn.execute(sql, params);
        conn.commit();
    }
};

TEST_F(GettingStarted, ANewCompanyHasEveryStepToDo) {
    set("UPDATE companies SET paid_before_app = '' WHERE id = ?", {cid});
    const auto steps = list();
    ASSERT_EQ(steps.size(), 8u);
    // The order is part of what is tested, and the other tests count on it: they take the steps by
    // position, 4 for the employees, 5 for the earlier pay, 6 for the backup and 7 for the first
    // payroll.
    const std::vector<std::string> keys = {"business",  "schedule", "michigan", "paying",
                                           "employees", "before",   "backup",   "payroll"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].key, keys[i]);
        EXPECT_FALSE(steps[i].done) << keys[i];
    }
    EXPECT_EQ(steps[4].button, "Add an employee");
    EXPECT_EQ(steps[4].href, "/employees.new_employee");
    EXPECT_EQ(steps[7].button, "Start the first payroll");
    EXPECT_EQ(steps[7].href, "/runs.new_run");
    EXPECT_EQ(steps[0].href, "/main.company_settings#step-business");
    // The time of a backup that worked is all it takes to tick the step; the list reads it from
    // the settings.
    settings["backup_last_success_at"] = "2026-12-01 10:00:00";
    EXPECT_TRUE(list()[6].done);
}

// The backup step says where the backups go, and what made it ticked.
TEST_F(GettingStarted, TheBackupStepNamesTheFolderTheBackupsGoTo) {
    const char* was = std::getenv("HOME");
    const std::string old_home = was ? was : "";
    ::setenv("HOME", "/home/ann", 1);
    // The settings of a company with automatic backups on and none made yet. The step then tells
    // what will happen, and because the folder lies in the home folder it is written with "~".
    settings["backup_local_dir"] = "/home/ann/Payroll backups";
    settings["backup_local_enabled"] = "1";
    settings["backup_auto_finalize"] = "1";
    auto step = list()[6];
    EXPECT_FALSE(step.done);
    EXPECT_EQ(step.text, "Tallyworth backs up your data by itself after every payroll you "
                         "finalize, into ~/Payroll backups. Copy that folder to a USB stick or a "
                         "cloud folder now and then.");
    // After a backup the same step tells what has happened, with the day alone taken from the
    // stored time.
    settings["backup_last_success_at"] = "2026-12-01 10:00:00";
    step = list()[6];
    EXPECT_TRUE(step.done);
    EXPECT_EQ(step.text, "Backed up on 2026-12-01 into ~/Payroll backups. Copy that folder to a "
                         "USB stick or a cloud folder now and then.");
    // Automatic backups turned off and none made: nothing is promised.
    settings.erase("backup_last_success_at");
    // With the automatic backup off and no backup made, the step falls back to general advice,
    // without a folder or a promise.
    settings["backup_auto_finalize"] = "0";
    EXPECT_EQ(list()[6].text, "A copy of your payroll data somewhere other than this computer (a "
                              "USB stick or a cloud folder).");
    if (was)
        ::setenv("HOME", old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(GettingStarted, EachStepIsTickedFromWhatIsStored) {
    struct Case {
        const char* what;
        const char* sql;
        std::size_t step;
        bool done;
    };
    // The cases build on one another in the same company, so their order can't be changed. A case
    // without SQL looks at another step in the state the case before it left.
    for (const Case& c : {
             // An address of nothing but spaces counts as missing. The schedule step waits as
             // well, although its day is already stored; once the address is filled in, both are
             // done. That also shows that the day 0, Monday, is a choice and not an empty value.
             Case{"an address of spaces",
                  "UPDATE companies SET ein='38-1234567', address='   ', "
                  "zip='48933', workweek_start_day=0 WHERE id=?",
                  0, false},
             Case{"...so no schedule either", nullptr, 1, false},
             Case{"business filled in", "UPDATE companies SET address='1 Main St' WHERE id=?", 0,
                  true},
             Case{"Monday counts as a chosen day", nullptr, 1, true},
             Case{"accounts without a rate",
                  "UPDATE companies SET mi_withholding_acct='TR1234567', "
                  "mi_uia_acct='1234567890', suta_rate=0 WHERE id=?",
                  2, false},
             Case{"with the rate", "UPDATE companies SET suta_rate=0.027 WHERE id=?", 2, true},
             Case{"a pay method", "UPDATE companies SET pay_method='other' WHERE id=?", 3, true},
             Case{"answered no", "UPDATE companies SET paid_before_app='no' WHERE id=?", 5, true},
             Case{"an answer in capitals", "UPDATE companies SET paid_before_app='Yes' WHERE id=?",
                  5, false},
             Case{"answered yes, the earlier pay not entered yet",
                  "UPDATE companies SET paid_before_app='yes' WHERE id=?", 5, false},
         }) {
        // Runs the change when there is one. The cases without SQL must leave the row untouched.
        if (c.sql)
            set(c.sql, {cid});
        EXPECT_EQ(list()[c.step].done, c.done) << c.what;
    }
}

TEST_F(GettingStarted, EmployeesMissingWhatAPaycheckNeeds) {
    employee("Berg", nullptr); // no hire date
    auto steps = list();
    EXPECT_FALSE(steps[4].done);
    EXPECT_EQ(steps[4].text, "Still missing the pay rate, SSN or hire date: Pat Berg.");
    EXPECT_EQ(steps[4].button, "Finish Pat");
    // These four have a hire date but neither a pay rate nor an SSN, so all five people are
    // unfinished. Three are named and 5 - 3 = 2 are counted.
    for (const char* last : {"Cole", "Dunn", "Ellis", "Ford"})
        employee(last);
    EXPECT_EQ(list()[4].text,
              "Still missing the pay rate, SSN or hire date: Pat Berg, Pat Cole, Pat Dunn and 2 "
              "more.");
    // Ready: a salary, an SSN and a hire date.
    set("DELETE FROM employees WHERE company_id = ?", {cid});
    // This person has a salary and no hourly rate, and an SSN that is sealed while its last four
    // digits are left empty. The step is done, so a salary will do as a rate and the sealed number
    // is enough by itself.
    const auto ready = employee("Grant");
    set("UPDATE employees SET salary_per_period = 1500, ssn_last4 = '', ssn = ? WHERE id = ?",
        {fieldcrypt::seal(conn, db::Value(std::string("123-45-6789"))), ready});
    steps = list();
    EXPECT_TRUE(steps[4].done);
    // With nobody left to finish, the step leads to the list of employees instead of to one
    // person's page.
    EXPECT_EQ(steps[4].href, "/employees.list_employees");
}

// Answered Yes, the step waits for the earlier pay the Pay from before Tallyworth card still
// lists, rather than tick itself beside a card that says who is missing.
TEST_F(GettingStarted, AYesIsDoneOnlyOnceTheEarlierPayIsIn) {
    employee("Avery");
    employee("Brook");
    set("UPDATE companies SET paid_before_app='yes' WHERE id=?", {cid});
    ASSERT_FALSE(steps("2026-06-01").is_null()) << "the card lists what is missing";
    // Two people are missing their earlier pay and the answer is "yes", so the step stays open and
    // its button leads down the same page to the card, not to another page.
    auto step = list()[5];
    EXPECT_EQ(step.key, "before");
    EXPECT_FALSE(step.done);
    EXPECT_EQ(step.button, "Enter the earlier pay");
    EXPECT_EQ(step.href, "/main.dashboard#dash-prior-steps");
    // A first payroll paid 01/15 of the year leaves the year's Yes standing: the earlier
    // provider may have paid the first two weeks.
    set("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) VALUES "
        "(?, '2026-01-05', '2026-01-11', '2026-01-15', 'final')",
        {cid});
    ASSERT_FALSE(steps("2026-06-01").is_null());
    EXPECT_FALSE(list()[5].done);
    // The company began in Tallyworth the year before: this year has no earlier pay to enter,
    // and no card.
    set("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) VALUES "
        "(?, '2025-12-15', '2025-12-21', '2025-12-26', 'final')",
        {cid});
    ASSERT_TRUE(steps("2026-06-01").is_null());
    step = list()[5];
    // No earlier pay was entered, and the step is done all the same: after the payroll of December
    // 2025 there is none to enter for this year. The button goes back to the words about the
    // question.
    EXPECT_TRUE(step.done);
    EXPECT_EQ(step.button, "Answer the question");
}

// Once everyone's earlier pay is saved the step no longer asks for it beside a card that ticks
// it: it names what the card still lists.
TEST_F(GettingStarted, WithTheEarlierPayInItNamesTheCardsOpenSteps) {
    const auto ann = employee("Avery");
    set("UPDATE companies SET paid_before_app='yes' WHERE id=?", {cid});
    EXPECT_EQ(list()[5].text, "Their earlier pay is still to be entered: the Pay from before "
                              "Tallyworth list on this page says who is missing and how.");
    set("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, gross) "
        "VALUES (?, ?, 2026, 2, '2026-05-31', 5000)",
        {cid, ann});
    // The card still exists, with its first step done. This is the state the test needs: the pay
    // is in, but something else on the card is open.
    const auto card = steps("2026-06-01");
    ASSERT_FALSE(card.is_null());
    ASSERT_EQ(card["steps"][0]["id"], "pay");
    ASSERT_TRUE(card["steps"][0]["done"].get<bool>());
    const auto step = list()[5];
    EXPECT_FALSE(step.done);
    EXPECT_EQ(step.text.find("still to be entered"), std::string::npos) << step.text;
    // Searching backward from position 0 can find a match at the very start and nowhere else, so
    // this asks whether the text begins with the sentence. What follows it is left open.
    EXPECT_EQ(step.text.rfind("Their earlier pay is in; still to do on the Pay from before "
                              "Tallyworth list on this page: the tax deposits already made",
                              0),
              0u)
        << step.text;
}

// The manual's Getting started list is the Dashboard's, step for step and in its order.
TEST_F(GettingStarted, TheManualListsTheStepsInTheDashboardsOrder) {
    // Reads the manual from the source folder. If the file can't be read, the list stays empty and
    // differs from the Dashboard's, so the test fails rather than passing without having compared
    // anything.
    std::ifstream in(tw::testing::source_path("/docs/guide_src.md"));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> manual;
    std::string line;
    bool in_list = false;
    // Starts at the line that names the list, then takes each line that begins with a digit and
    // has a title in bold. Blank lines are passed over; the first other line after an item ends
    // the list. So an item of the manual has to stay on one line for this to read on.
    while (std::getline(text, line)) {
        if (line.find("\"Getting started\" list") != std::string::npos)
            in_list = true;
        else if (in_list && !line.empty() && line[0] >= '1' && line[0] <= '9' &&
                 line.find(". **") != std::string::npos) {
            // Takes what stands between the first two pairs of stars: from "3. **Title** and more"
            // it keeps "Title".
            const auto from = line.find("**") + 2;
            manual.push_back(line.substr(from, line.find("**", from) - from));
        } else if (in_list && !manual.empty() && !line.empty())
            break;
    }
    std::vector<std::string> dashboard;
    for (const auto& s : list())
        dashboard.push_back(s.title);
    EXPECT_EQ(manual, dashboard);
}

// Two people of the same name: the one added first is named and linked first, every time.
TEST_F(GettingStarted, NamesakesAreTakenInTheOrderTheyWereAdded) {
    // Both have the same name and the same thing missing, so nothing but the order of adding can
    // put one before the other.
    const auto first = employee("Berg", nullptr);
    const auto second = employee("Berg", nullptr);
    // Touch the later row so a scan by change would meet it first.
    set("UPDATE employees SET hire_date = NULL WHERE id = ?", {second});
    ASSERT_LT(first, second);
    const auto steps = list();
    // The link must carry the id of the first. The text names both and can't show which came
    // first, as the two names are the same.
    const json id = {{"emp_id", first}};
    EXPECT_EQ(steps[4].href, "/employees.edit_employee?" + id.dump());
    EXPECT_EQ(steps[4].text, "Still missing the pay rate, SSN or hire date: Pat Berg, Pat Berg.");
}

TEST_F(GettingStarted, WhenTheListIsShown) {
    // Asks anew on each call with the settings as they are then, so each line below tests the
    // state just made.
    auto shown = [&] { return views::getting_started::show(conn, company(), settings); };
    EXPECT_TRUE(shown());
    // A draft, one being finalized and a void one: none of them is a finished payroll, so the list
    // stays. The draft does change the last step, which now offers to continue.
    for (const char* status : {"draft", "finalizing", "void"})
        set("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) "
            "VALUES (?, '2026-05-01', '2026-05-07', '2026-05-08', ?)",
            {cid, std::string(status)});
    EXPECT_TRUE(shown());
    EXPECT_EQ(list()[7].button, "Continue the payroll");
    // The setting's name ends in the company's id. First it is set for another id, which must
    // change nothing, then for this company, which hides the list.
    settings["getting_started_hidden_" + std::to_string(cid + 1)] = "1";
    EXPECT_TRUE(shown()); // another company's setting
    settings["getting_started_hidden_" + std::to_string(cid)] = "1";
    EXPECT_FALSE(shown());
    // Clears the hiding, so that the next "not shown" can come from nothing but the finished
    // payroll.
    settings.clear();
    set("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type) VALUES (?, '2026-02-01', '2026-02-07', '2026-02-08', 'final', 'imported')",
        {cid});
    EXPECT_FALSE(shown()); // old checks kept as past payrolls count as finished
    set("UPDATE payroll_runs SET status='void' WHERE run_type='imported'");
    set("UPDATE companies SET is_demo=1 WHERE id=?", {cid});
    // The imported payroll was made void just before, so it no longer counts as finished and it is
    // the demo mark that hides the list here.
    EXPECT_FALSE(shown());
    // With no company at all there is nothing to start, and the function has to take that without
    // a row to read.
    EXPECT_FALSE(views::getting_started::show(conn, std::nullopt, settings));
}

} // namespace
} // namespace tw::testing_views

namespace tw::testing_views {
namespace {

// The coming paid holidays and the ones that fall on one day with another, with the notice that
// asks for a decision.
TEST(Dashboard, TheHolidaysCardListsComingPaidDaysAndCollisions) {
    RealApp a;
    const auto cid = add_company(a);
    // Two one-time paid days on a Wednesday two to three weeks away, one unpaid day before them.
    auto day = dates::local_today() + std::chrono::days(14);
    // Moves on by up to six days, so the Wednesday lies 14 to 20 days from today, whatever day the
    // test runs on.
    while (std::chrono::weekday{day} != std::chrono::Wednesday)
        day += std::chrono::days(1);
    // The two paid days fall on the same date and the unpaid one on the day before. Being the
    // earliest, the unpaid one would be first on the card if pay were not looked at.
    for (const auto& [name, paid] :
         {std::pair{"Founders Day", 1}, {"Plant Picnic", 1}, {"Unpaid Day", 0}})
        a.insert("INSERT INTO custom_holidays (company_id, name, rule, once_date, paid) VALUES "
                 "(?, ?, 'once', ?, ?)",
                 {cid, std::string(name),
                  dates::iso(std::string(name) == "Unpaid Day" ? day - std::chrono::days(1) : day),
                  std::int64_t{paid}});
    // A finished payroll, so the snapshot and its "Worth a look" list are shown.
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    finished_payroll(a, cid, emp, dates::iso(dates::local_today() - std::chrono::days(3)), 1000);
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    // The date is written by the same function the page's text is expected to use, with its
    // weekday, so the test doesn't repeat the format.
    const std::string when = dates::with_weekday(day);
    EXPECT_TRUE(has(page.body, "<li>Founders Day: " + when + "</li>")) << page.body;
    EXPECT_FALSE(has(page.body, "Unpaid Day"));
    // The sentence names the holiday added second as falling on the one added first.
    EXPECT_TRUE(has(page.body, "Plant Picnic falls on the same day as Founders Day (" + when + ")"))
        << page.body;
    EXPECT_TRUE(has(page.body, "A paid holiday falls on the same day as another: decide how to pay "
                               "it."))
        << page.body;
}

TEST(Dashboard, InJanuaryItCountsLastYearsW2sStillToEmail) {
    RealApp a;
    const auto co = add_company(a);
    // Two people who each have an e-mail address and a date on which they agreed to get the form
    // that way. Their ids are kept because one of them gets a sent mark later.
    std::int64_t people[2];
    for (int i = 0; i < 2; ++i)
        people[i] =
            a.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, email, "
                     "w2_consent_date, w2_consent_how) VALUES (?, ?, 'Able', ?, ?, '2025-01-02', "
                     "'email_test')",
                     {co, std::string(i ? "Bob" : "Ann"), fmt::format("123-45-678{}", i),
                      fmt::format("p{}@example.com", i)});
    const auto run = a.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type, pay_group_id) VALUES (?, '2025-03-07', '2025-03-13', '2025-03-13', 'final', "
        "'regular', 0)",
        {co});
    for (const auto emp : people)
        a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                 "med_wages, state_wages, fit, ss, medicare, mi_tax, net, check_amount) VALUES "
                 "(?, ?, 1000, 1000, 1000, 1000, 1000, 80, 62, 14.5, 42.5, 801, 801)",
                 {run, emp});
    Browser owner = a.as();
    struct Day {
        const char* date;
        const char* shown; // "" when no card
    };
    // The days stand on both sides of each limit: the card is there from January 1 through January
    // 31 and not on the day before or after. The year in the link is the one before the day's,
    // 2025.
    for (const auto& [date, shown] :
         {Day{"2025-12-31", ""}, Day{"2026-01-01", "2 employees who agreed"},
          Day{"2026-01-31", "2 employees who agreed"}, Day{"2026-02-01", ""}}) {
        views::main::testing::today() = dates::parse_date(date);
        const auto page = owner.get("/");
        ASSERT_EQ(page.status, 200);
        if (*shown) {
            EXPECT_TRUE(has(page.body, shown)) << date;
            EXPECT_TRUE(has(page.body, "href=\"/reports/w2-email?year=2025\"")) << date;
        } else {
            EXPECT_TRUE(has(page.body, "<div id=\"dash-w2email\" hidden>")) << date;
        }
    }
    // One sent: one waits, in the singular.
    a.insert("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, status) "
             "VALUES (?, 2025, ?, 'p0@example.com', 'sent')",
             {co, people[0]});
    // With one of the two marked as sent, 2 - 1 = 1 is left, and the sentence changes to "1
    // employee who agreed".
    views::main::testing::today() = dates::parse_date("2026-01-05");
    EXPECT_TRUE(has(owner.get("/").body, "1 employee who agreed to an electronic W-2 hasn't"));
    views::main::testing::today().reset();
}

} // namespace

// The same kind of test over a longer season, with a year that changes its meaning: in December it
// is the current year, in January and February the year before.
TEST(Dashboard, FromDecemberThroughFebruaryACardLeadsToTheYearsW2s) {
    RealApp a;
    const auto co = add_company(a);
    const auto emp = a.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) "
                              "VALUES (?, 'Ann', 'Able', '123-45-6780')",
                              {co});
    const auto run = a.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type, pay_group_id) VALUES (?, '2025-03-07', '2025-03-13', '2025-03-13', 'final', "
        "'regular', 0)",
        {co});
    a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) VALUES "
             "(?, ?, 1000, 801, 801)",
             {run, emp});
    Browser owner = a.as();
    struct Day {
        const char* date;
        int year; // 0: no card
    };
    // The limits are December 1 and the end of February; a day in March and one in June have no
    // card. The last day lies in the season, but the one payroll was paid in 2025, so 2026 has no
    // W-2s to make.
    for (const auto& [date, year] :
         {Day{"2025-11-30", 0}, Day{"2025-12-01", 2025}, Day{"2026-01-15", 2025},
          Day{"2026-02-28", 2025}, Day{"2026-03-01", 0}, Day{"2025-06-16", 0},
          Day{"2026-12-10", 0}}) { // no pay in 2026: nothing to make
        views::main::testing::today() = dates::parse_date(date);
        const auto page = owner.get("/");
        ASSERT_EQ(page.status, 200) << date;
        if (year == 0) {
            // Without a card the empty hidden div with its id is still there, and the rest of the
            // round, which looks at the links, is passed over.
            EXPECT_TRUE(has(page.body, "<div id=\"dash-w2-year-end\" hidden></div>")) << date;
            continue;
        }
        const std::string y = std::to_string(year);
        EXPECT_TRUE(has(page.body, "<h2>Year end: " + y + " W-2s</h2>")) << date;
        for (const std::string& to : {"/reports/w2-file?year=" + y, "/reports/w2-copies?year=" + y,
                                      "/reports/w2-email?year=" + y})
            EXPECT_TRUE(has(page.body, "href=\"" + to + "\"")) << date << " " << to;
        // January 31, 2026 is a Saturday: the W-2s are due the Monday after.
        EXPECT_TRUE(has(page.body, "by 02/02/" + std::to_string(year + 1))) << date;
    }
    views::main::testing::today().reset();
}

// The owners' estimated tax card of the worked owner on 07/10/2026: the five installments
// overdue, in due-date order, with what is still due, counted in the list of things worth a
// look; a retired profile shows none, and neither does a list that can't be read.
TEST(Dashboard, OwnersEstimatedTaxInstallmentsOverdueOrDueSoon) {
    RealApp a;
    const auto cid = add_company(a);
    {
        // Sets the owner up through the program's own functions, in the form its pages send: every
        // value is text. The block closes the connection before the page is asked for.
        auto c = db::connect(a.db_path);
        const std::int64_t id =
            selfemp::save_owner(c, cid,
                                {{"owner_name", "Robin Hale"},
                                 {"tax_year", "2026"},
                                 {"use_qbi", "1"},
                                 {"prior_year_tax", "15000"},
                                 {"prior_year_agi", "120000"},
                                 {"city_name", "Grand Rapids"},
                                 {"city_resident", "1"},
                                 {"city_due_dates", "04-30,06-30,09-30,01-31"}});
        // Read back after saving, so the entries and payments below are added to the owner as
        // stored.
        const selfemp::Owner o = *selfemp::get_owner(c, cid, id);
        // Six months of 10,000 earned and 2,500 spent leave 6 x 7,500 = 45,000 by June. The month
        // is written with two digits, so March gives 2026-03-10.
        for (int m = 1; m <= 6; ++m) {
            const std::string day = fmt::format("2026-{:02d}-10", m);
            selfemp::add_entry(
                c, o, {{"entry_kind", "income"}, {"entry_date", day}, {"entry_amount", "10000"}});
            selfemp::add_entry(
                c, o, {{"entry_kind", "expense"}, {"entry_date", day}, {"entry_amount", "2500"}});
        }
        selfemp::add_entry(
            c, o,
            {{"entry_kind", "income"}, {"entry_date", "2026-07-05"}, {"entry_amount", "5000"}});
        selfemp::add_entry(c, o,
                           {{"entry_kind", "other_income"},
                            {"entry_date", "2026-03-01"},
                            {"entry_amount", "1200"}});
        // The federal installments follow last year's tax: 15,000 / 4 = 3,750. The first is paid
        // in full and so isn't on the card; of the second 2,000 is paid and 3,750 - 2,000 = 1,750
        // is left. Both were paid on the same April day, so a payment counts for the quarter it
        // names.
        for (const auto& [q, amount] : {std::pair{"1", "3750"}, std::pair{"2", "2000"}})
            selfemp::add_payment(c, o,
                                 {{"pay_agency", "irs"},
                                  {"pay_quarter", q},
                                  {"pay_date", "2026-04-14"},
                                  {"pay_amount", amount}});
    }
    // A finished payroll, so that the snapshot and its list of things worth a look are shown.
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    finished_payroll(a, cid, emp, "2026-07-03", 1000);
    views::main::testing::today() = dates::parse_date("2026-07-10");
    std::string body = a.as().get("/").body;
    const auto at = body.find("<section class=\"card\" id=\"dash-owner-est\">");
    ASSERT_NE(at, std::string::npos) << body;
    const std::string card = body.substr(at, body.find("</section>", at) - at);
    std::size_t from = 0;
    // Three kinds of payment with two installments each would be six; the first federal one is
    // paid, so five are left. They go by due date, and the two of June 15 are listed with the
    // federal one first.
    for (const std::string item :
         {"Robin Hale: Michigan (MI-1040ES), payment 1: <strong>$767.31</strong>, due 04/15/2026 "
          "<strong>(overdue)</strong>",
          "Robin Hale: City estimate, payment 1: <strong>$344.25</strong>, due 04/30/2026 "
          "<strong>(overdue)</strong>",
          "Robin Hale: IRS (Form 1040-ES), payment 2: <strong>$1,750.00</strong>, due 06/15/2026 "
          "<strong>(overdue)</strong>",
          "Robin Hale: Michigan (MI-1040ES), payment 2: <strong>$767.31</strong>, due 06/15/2026 "
          "<strong>(overdue)</strong>",
          "Robin Hale: City estimate, payment 2: <strong>$344.25</strong>, due 06/30/2026 "
          "<strong>(overdue)</strong>"}) {
        // Each search starts just past the start of the item found before, so an item out of order
        // isn't found. The list marks around the text make sure that nothing else stands in the
        // same item.
        const auto found = card.find("<li>" + item + "</li>", from);
        ASSERT_NE(found, std::string::npos) << item << "\n" << card;
        from = found + 1;
    }
    EXPECT_TRUE(has(body, "<a href=\"#dash-owner-est\">5 owner estimated tax payments "
                          "overdue.</a>"))
        << body;

    // Takes the profile out of use without deleting what was entered for it. The card goes, and so
    // must its line in the list of things worth a look.
    a.insert("UPDATE owners SET active = 0 WHERE company_id = ?", {cid});
    body = a.as().get("/").body;
    EXPECT_TRUE(has(body, "<div id=\"dash-owner-est\" hidden></div>"));
    EXPECT_FALSE(has(body, "owner estimated tax payment"));

    // The list can't be read: no card, and the page still stands.
    a.insert("UPDATE owners SET active = 1 WHERE company_id = ?", {cid});
    // Moves the table away so that reading the owners fails. The profile was made active again
    // just before, so the empty card comes from the failure and not from a retired owner. The
    // database belongs to this test alone and needn't be put back.
    a.insert("ALTER TABLE owners RENAME TO owners_elsewhere");
    const auto page = a.as().get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<div id=\"dash-owner-est\" hidden></div>"));
    views::main::testing::today().reset();
}

} // namespace tw::testing_views

namespace tw::testing_views {
namespace {

// Declared ahead because the test that runs it for two days stands before its definition.
void books_quarter();

// The quarter's employer taxes are those the books hold. Three checks of 100.10 in Q4 2026:
// social security 100.10 x 6.2% = 6.2062, 6.21; Medicare 100.10 x 1.45% = 1.45145, 1.45;
// Michigan unemployment 100.10 x 2.7% = 2.7027, 2.70 a check. The paychecks' 3 x 10.36 = 31.08,
// but the UIA return owes the quarter's 300.30 x 2.7% = 8.1081, 8.11, a cent more than the
// checks' 8.10: the books bring the quarter to the return on its last day, 31.09.
//
// While the quarter still runs (12/10), the same three checks show the same 31.09, and the card
// says the paychecks' own 31.08 is figured check by check.
TEST(DashboardBooks, TheQuartersEmployerTaxesAreTheBooks) {
    // The first day lies after the quarter has ended, the second inside it. The expected figures
    // are the same for both, which is why one function serves them.
    for (const char* day : {"2027-01-20T10:00:00", "2026-12-10T10:00:00"}) {
        SCOPED_TRACE(day);
        // Set before the function is called, so the app it makes starts on that day; each round
        // has its own clock and its own database.
        const tw::clock::testing::Scope on_day{day, true};
        books_quarter();
    }
}

void books_quarter() {
    RealApp a;
    const auto co = a.insert("INSERT INTO companies (name, ein, paid_before_app) VALUES ('Acme "
                             "Tool', '38-7654321', 'no')");
    const auto emp = a.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) "
                              "VALUES (?, 'Ann', 'Able', '123-45-6789')",
                              {co});
    for (const char* d : {"2026-10-09", "2026-11-06", "2026-12-04"}) {
        const auto run = a.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
            {co, d, d, d});
        // The taxes are stored as each check rounded them: 6.21 + 1.45 + 2.70 = 10.36. The wages
        // behind them are stored as well, since the quarter's unemployment tax is figured on their
        // total.
        a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, ss_wages, med_wages, "
                 "er_ss, er_medicare, suta_wages, suta) VALUES (?, ?, 100.10, 100.10, 100.10, "
                 "100.10, 6.21, 1.45, 100.10, 2.70)",
                 {run, emp});
    }
    const std::string body = a.as().get("/").body;
    const auto at = body.find("id=\"dash-quarter\"");
    ASSERT_NE(at, std::string::npos);
    const std::string quarter = body.substr(at, body.find("</dl>", at) - at);
    // Made up of 3 x 6.21 = 18.63, 3 x 1.45 = 4.35 and the 8.11 of the return, together 31.09.
    // Social security stays the sum of the checks: on the total it would be 300.30 x 6.2% = 18.62,
    // and the card would show a cent less.
    EXPECT_TRUE(has(quarter, "<dt>Employer taxes</dt><dd>$31.09</dd>")) << quarter;
    EXPECT_TRUE(has(body, "<p class=\"muted\" id=\"dash-quarter-taxes\">Employer taxes are as "
                          "the returns figure them, with FUTA and Michigan unemployment tax on "
                          "each quarter&#39;s totals; the paychecks&#39; own add up to "
                          "$31.08.</p>"))
        << quarter;
}

// A second look with nothing committed between takes the year's tax payments, the lookback note
// and the returns' cities from what the first figured: it reads less, and shows the same.
TEST(DashboardBooks, ARepeatViewReadsLessAndShowsTheSame) {
    const tw::clock::testing::Scope on_day{"2027-01-20T10:00:00", true};
    RealApp a;
    const auto co = a.insert("INSERT INTO companies (name, ein, paid_before_app) VALUES ('Acme "
                             "Tool', '38-7654321', 'no')");
    const auto emp = a.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) "
                              "VALUES (?, 'Ann', 'Able', '123-45-6789')",
                              {co});
    for (const char* d : {"2026-10-09", "2026-11-06", "2026-12-04"}) {
        const auto run = a.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
            {co, d, d, d});
        a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, ss_wages, med_wages, "
                 "er_ss, er_medicare, suta_wages, suta) VALUES (?, ?, 100.10, 100.10, 100.10, "
                 "100.10, 6.21, 1.45, 100.10, 2.70)",
                 {run, emp});
    }
    // Loads the page once while counting, and hands the statements out before the counter ends
    // with the function. Each call signs in with a new browser, so both views bear the same cost
    // of a sign-in and the difference comes from the page.
    const auto view = [&](std::vector<std::string>& statements) {
        db::testing::StatementsCounted counted;
        const auto r = a.as().get("/");
        statements = counted.statements();
        return r;
    };
    // Counts the statements that read the tax payments, by their text. A total alone could drop
    // for another reason; this names one reading that the second view must do without.
    const auto payments_read = [](const std::vector<std::string>& statements) {
        return std::count_if(statements.begin(), statements.end(), [](const std::string& s) {
            return s.find("FROM tax_payments") != std::string::npos;
        });
    };
    std::vector<std::string> first, again;
    const auto r1 = view(first);
    const auto r2 = view(again);
    ASSERT_EQ(r1.status, 200);
    ASSERT_EQ(r2.status, 200);
    EXPECT_LT(again.size(), first.size());
    // The first view has to read the payments at least once. Otherwise the zero expected of the
    // second would say nothing about taking them over.
    EXPECT_GT(payments_read(first), 0);
    EXPECT_EQ(payments_read(again), 0);
    const auto at = r2.body.find("id=\"dash-quarter\"");
    ASSERT_NE(at, std::string::npos);
    // Compares everything from the quarter card to the end of the page, character by character.
    // What stands before that card isn't part of the comparison.
    EXPECT_EQ(r1.body.substr(r1.body.find("id=\"dash-quarter\"")), r2.body.substr(at));
}

} // namespace
} // namespace tw::testing_views
