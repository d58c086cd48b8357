// My pay through the real application: an employee sign-in sees and changes only its own
// employee's paychecks, stubs and time-off requests, in its own company; everyone else is
// answered not found.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "views/me/me.hpp"
#include "web/frame_hooks.hpp"

namespace {

using namespace tw::testing_views;
using Flashes = std::vector<std::pair<std::string, std::string>>;

// Each test starts from rows written straight into the application's database and then acts
// through Ann's browser, so what is judged is the real pages' answer. SetUp makes two companies
// and two employees, both of them in the first company, and a sign-in tied to Ann. The helpers add
// payrolls and requests in any status without going through a form, while post() sends the
// time-off form as Ann and hands back the messages shown. Results are read from the page, from
// those messages, or over a fresh connection to the database.
class MyPay : public ::testing::Test {
protected:
    RealApp real;
    // Row ids, zero until SetUp fills them. Nobody is employed in other_co: it is there to be the
    // office's current company, so that a page working in the wrong company shows up as a failed
    // check.
    std::int64_t co = 0, other_co = 0, ann = 0, bob = 0;
    Browser me;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency, workweek_start_day) "
                         "VALUES ('Acme Tool', 'weekly', 0)");
        other_co = real.insert("INSERT INTO companies (name, pay_frequency, workweek_start_day) "
                               "VALUES ('Other Shop', 'weekly', 0)");
        ann = person(co, "Ann", "1234");
        bob = person(co, "Bob", "9876");
        // The frame's current company is another one: My pay works in Ann's own.
        auto c = tw::db::connect(real.db_path);
        // This is set before Ann signs in and holds for all the tests here. A page that took its
        // company from this setting, instead of from Ann's employee record, would look in a
        // company with no paychecks or requests of hers.
        tw::db::set_setting(c, tw::setting_keys::CURRENT_COMPANY_ID,
                            tw::db::Value(std::to_string(other_co)));
        // The employee_id is what ties the sign-in to Ann. The role alone doesn't open the pages,
        // as the sign-in without a link shows in the first test.
        real.insert("INSERT INTO app_users (username, role, employee_id) VALUES "
                    "('ann', 'employee', ?)",
                    {ann});
        me = real.with_token(real.as("ann", "employee"), "tok");
    }
    // The full SSN is put together from last4, so "1234" is stored as 123-45-1234 with 1234 beside
    // it, and a test can look for either form. The rate of 23.75 is a figure a page can be
    // searched for. The 40 hours over 5 days make a day of 8 hours, which the vacation test relies
    // on when 32 hours read as 4 days.
    std::int64_t person(std::int64_t company, const std::string& first, const std::string& last4) {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, hire_date, hourly_rate, "
            "scheduled_hours_week, scheduled_days_week, filing_status, ssn, ssn_last4) VALUES "
            "(?, ?, 'Able', '2020-01-06', 23.75, 40, 5, 'single', ?, ?)",
            {company, first, "123-45-" + last4, last4});
    }
    // A payroll with one paycheck for `emp`; answers the pay line's id.
    std::int64_t paycheck(std::int64_t emp, const std::string& pay_date,
                          const std::string& status = "final",
                          const std::string& run_type = "regular", double gross = 100) {
        // Each call makes a payroll of its own in Ann's company, whose period is the single day it
        // is paid. The pay date alone therefore decides the year a paycheck falls in, and a draft
        // made for one paycheck leaves the others finished.
        const auto run = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                     "period_end, pay_date, status, run_type) VALUES (?, ?, ?, "
                                     "?, ?, ?)",
                                     {co, pay_date, pay_date, pay_date, status, run_type});
        // Net is a flat 80% of gross, so the default 100 pays 80. The gross and the net differ,
        // and a test that looks for a gross amount can't be satisfied by that line's net.
        return real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES "
                           "(?, ?, ?, ?)",
                           {run, emp, gross, gross * 0.8});
    }
    // Written directly because the form can only leave a request waiting; an approved one has to
    // be put in place this way. It is one day of unpaid time, so no leave balance has to be set up
    // first.
    std::int64_t request(std::int64_t emp, const std::string& status) {
        return real.insert("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                           "start_date, end_date, amount, status) VALUES (?, ?, 'unpaid', "
                           "'2027-03-01', '2027-03-01', 8, ?)",
                           {co, emp, status});
    }
    // A new connection is opened for each call, so the answer is what the application has stored
    // by then. The id must belong to an existing request, since the row is used without a check.
    std::string status_of(std::int64_t rid) {
        auto c = tw::db::connect(real.db_path);
        return c.query_one("SELECT status FROM time_off_requests WHERE id = ?", {rid})
            ->text("status");
    }
    // For posts that end in a redirect: a request sent, or a cancel whether done or refused. A
    // refused request form is drawn again with status 200, so the tests of those call me.post
    // themselves. The check is an EXPECT because gtest's ASSERT can't be used in a function that
    // returns a value. In each pair the message comes first and its category second.
    Flashes post(const std::string& body) {
        auto r = me.post("/me/time-off", body);
        EXPECT_EQ(r.status, 302) << r.body;
        return real.flashes(me);
    }
};

TEST_F(MyPay, OnlyAnEmployeeSignInWithAnEmployeeOpensThePages) {
    // The owner, even one whose row carries an employee id, and a payroll user get not found.
    real.insert("UPDATE app_users SET employee_id = ? WHERE username = 'owner'", {ann});
    // Pat has neither the role nor a link, and Eve has the role but no link. With the owner, who
    // has a link but not the role, they cover each way of missing one of the two things the pages
    // ask for.
    real.insert("INSERT INTO app_users (username, role) VALUES ('pat', 'payroll')");
    real.insert("INSERT INTO app_users (username, role) VALUES ('eve', 'employee')");
    struct Case {
        Browser who;
        const char* what;
    };
    Case cases[] = {{real.as(), "owner"},
                    {real.as("pat", "payroll"), "payroll"},
                    {real.as("eve", "employee"), "employee without a link"}};
    for (auto& c : cases)
        for (const char* path : {"/me/", "/me/time-off"}) {
            SCOPED_TRACE(std::string(c.what) + " " + path);
            EXPECT_EQ(c.who.get(path).status, 404);
        }
    // Ann's page opens at the same address that was not found for the others, so those answers
    // come from who was asking. It also shows her browser works before her record is deleted; the
    // 404s that follow are given to that same sign-in.
    EXPECT_EQ(me.get("/me/").status, 200);
    // A deleted employee record closes the pages at the next request.
    real.insert("DELETE FROM employees WHERE id = ?", {ann});
    EXPECT_EQ(me.get("/me/").status, 404);
    EXPECT_EQ(me.get("/me/time-off").status, 404);
}

// Every link an employee's pages offer, the field help's among them, opens for the employee:
// the help beside a box says what it says without a link to the manual they can't open.
TEST_F(MyPay, EveryLinkOfTheEmployeesPagesOpensForThem) {
    for (const char* path : {"/me/", "/me/time-off"}) {
        SCOPED_TRACE(path);
        const auto page = me.get(path);
        ASSERT_EQ(page.status, 200);
        // Only the time-off page has boxes to fill in, so only there is help expected. Without
        // this check the two below would also pass on a page that had lost its help altogether.
        if (std::string(path) == "/me/time-off") {
            EXPECT_TRUE(has(page.body, "class=\"tip\"")) << "the boxes keep their help";
        }
        EXPECT_FALSE(has(page.body, "More in the User's Manual"));
        EXPECT_FALSE(has(page.body, "Explained in the User's Manual"));
        // Walks through the page from one address on this site to the next. The text href=" is six
        // characters long, so at + 6 is the slash itself: for href="/me/" the part up to the
        // closing quote is /me/. Searching on from at + 1 keeps the loop from finding the same
        // link again.
        for (std::size_t at = page.body.find("href=\"/"); at != std::string::npos;
             at = page.body.find("href=\"/", at + 1)) {
            const auto start = at + 6;
            std::string href = page.body.substr(start, page.body.find('"', start) - start);
            // The part after # is a place within a page and isn't sent to the server. When there
            // is no #, find gives npos and substr keeps the whole address.
            href = href.substr(0, href.find('#'));
            if (href.starts_with("/static/") || href.empty())
                continue;
            SCOPED_TRACE(href);
            const auto r = me.get(href);
            EXPECT_NE(r.status, 403);
            EXPECT_NE(r.status, 404);
            // A page can also be refused by a redirect that carries a message, which neither
            // status check above would notice. The messages are read after each link, so a failure
            // is reported under the address that caused it.
            for (const auto& [message, category] : real.flashes(me))
                EXPECT_EQ(message.find("can't open that page"), std::string::npos) << message;
        }
    }
    // The owner's help still leads into the manual.
    EXPECT_TRUE(has(real.as().get("/timeoff/").body, "More in the User's Manual"));
}

// The header's name leads an employee to their own page, never to the Dashboard they may not
// open.
TEST_F(MyPay, TheHeaderLeadsTheEmployeeToTheirOwnPage) {
    const auto page = me.get("/me/");
    ASSERT_EQ(page.status, 200);
    // The whole opening tag is matched, closing quote included, so another link to the same
    // address elsewhere on the page doesn't count, and "/" isn't found inside "/me/". The owner's
    // page is checked last to show that the brand link depends on who is signed in.
    EXPECT_TRUE(has(page.body, "<a class=\"brand\" href=\"/me/\">")) << page.body;
    EXPECT_FALSE(has(page.body, "<a class=\"brand\" href=\"/\">"));
    EXPECT_TRUE(has(real.as().get("/").body, "<a class=\"brand\" href=\"/\">"));
}

TEST_F(MyPay, TheHomePageListsOnlyTheEmployeesOwnFinishedPaychecksAndTheLastFourOfTheSsn) {
    // Each paycheck has an amount of its own, so an amount found on the page names the row it came
    // from. Bob's is finished and paid on the same day as Ann's first, so only whose it is can
    // keep it off her page.
    paycheck(ann, "2026-03-13", "final", "regular", 1111.11);
    paycheck(ann, "2026-03-20", "draft", "regular", 2222.22);
    paycheck(ann, "2026-03-27", "void", "regular", 3333.33);
    // Dated in an earlier year, so no year-to-date sum holds it either.
    paycheck(ann, "2025-01-02", "final", "imported", 4444.44);
    paycheck(bob, "2026-03-13", "final", "regular", 5555.55);
    const auto page = me.get("/me/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "1,111.11"));
    for (const char* hidden : {"2,222.22", "3,333.33", "4,444.44", "5,555.55"})
        EXPECT_FALSE(has(page.body, hidden)) << hidden;
    // Three bullets and then the last four digits. The text goes through escaped() so that it is
    // compared in the form the page writes it in.
    EXPECT_TRUE(has(page.body, escaped("\u2022\u2022\u20221234")));
    // Neither the full SSN nor the pay rate reaches the page.
    EXPECT_FALSE(has(page.body, "123-45-1234"));
    EXPECT_FALSE(has(page.body, "23.75"));
}

TEST_F(MyPay, AStubOpensOnlyForTheEmployeesOwnFinishedLine) {
    // Four lines that differ in one thing at a time: Ann's finished one, an imported one, a draft,
    // and one finished on the same day but Bob's. The imported one opens as a stub although the
    // home page test expects an imported paycheck not to be listed.
    const auto own = paycheck(ann, "2026-03-13");
    const auto imported = paycheck(ann, "2026-01-02", "final", "imported");
    const auto draft = paycheck(ann, "2026-03-20", "draft");
    const auto bobs = paycheck(bob, "2026-03-13");
    const auto path = [](std::int64_t id) { return "/me/stub/" + std::to_string(id) + ".pdf"; };
    const auto r = me.get(path(own));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/pdf");
    // The file is named after the pay date, not the line id used in the address.
    EXPECT_TRUE(has(r.header("Content-Disposition"), "paystub_2026-03-13.pdf"));
    EXPECT_EQ(me.get(path(imported)).status, 200);
    // Ann's own draft and Bob's finished line get the same answer, so the status doesn't tell her
    // which of the two reasons applies.
    EXPECT_EQ(me.get(path(draft)).status, 404);
    EXPECT_EQ(me.get(path(bobs)).status, 404);
    // No route takes a line id that isn't a whole number: the frame turns the address away.
    EXPECT_NE(me.get("/me/stub/abc.pdf").status, 200);
}

TEST_F(MyPay, ARequestIsAlwaysForTheSignedInEmployeeAndMarkedAsTheirs) {
    // tor_employee names Bob and tor_pay_anyway asks for pay regardless, two things an employee
    // doesn't decide. They are sent anyway to show that the stored row takes the employee from the
    // sign-in and leaves pay_anyway at 0.
    const auto flashes = post(form({{"tor_employee", std::to_string(bob)},
                                    {"tor_kind", "unpaid"},
                                    {"tor_start", "2027-03-02"},
                                    {"tor_end", ""},
                                    {"tor_amount", "8"},
                                    {"tor_pay_anyway", "1"}}));
    ASSERT_FALSE(flashes.empty());
    EXPECT_EQ(flashes[0].first, "Your request was sent. It waits for approval; this page shows "
                                "when it is decided.");
    auto c = tw::db::connect(real.db_path);
    const auto rows = c.query("SELECT * FROM time_off_requests");
    ASSERT_EQ(rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_EQ(r.integer("employee_id"), ann);
    // The request lands in Ann's company although the office's current company is the other one.
    EXPECT_EQ(r.integer("company_id"), co);
    EXPECT_EQ(r.text("status"), "pending");
    EXPECT_EQ(r.text("end_date"), "2027-03-02"); // a blank last day is the first
    EXPECT_EQ(r.text("source"), "employee");
    EXPECT_EQ(r.text("recorded_by"), "ann");
    EXPECT_EQ(r.integer("pay_anyway"), 0);
    // The change log must hold exactly one entry for the request. Its text repeats the first day
    // as the last, so the blank last day was filled in before the entry was written.
    const auto log = c.query("SELECT * FROM change_log WHERE entity = 'time_off_request'");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text("new_value"), "unpaid 2027-03-02 to 2027-03-02");
    EXPECT_EQ(log[0].text("note"), "Asked for by ann (My pay)");
}

// The employee is told what concerns their request, never the employer's duties: sick time
// asked for on My pay brings no note on when the law lets an employer refuse it, and the page
// after shows none of the employer's notes.
TEST_F(MyPay, ASickRequestTellsTheEmployeeNothingMeantForTheEmployer) {
    const auto flashes = post(form(
        {{"tor_kind", "sick"}, {"tor_start", "2027-03-02"}, {"tor_end", ""}, {"tor_amount", "4"}}));
    ASSERT_FALSE(flashes.empty());
    EXPECT_EQ(flashes[0].second, "success") << flashes[0].first;
    // All the messages are searched, not just the first, because a note for the employer could
    // come as a second message after the one that reports success.
    for (const auto& [message, category] : flashes) {
        EXPECT_FALSE(has(message, "Earned Sick Time Act")) << message;
        EXPECT_FALSE(has(message, "deny")) << message;
        EXPECT_FALSE(has(message, "Employees >")) << message;
    }
    // The request was really stored, so the notes aren't missing merely because nothing was
    // recorded.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_off_requests WHERE kind = 'sick'"), 1);
    for (const char* path : {"/me/", "/me/time-off"}) {
        const auto page = me.get(path);
        ASSERT_EQ(page.status, 200) << path;
        EXPECT_FALSE(has(page.body, "Earned Sick Time Act")) << path;
        EXPECT_FALSE(has(page.body, "tax table")) << path;
    }
}

TEST_F(MyPay, ARefusedRequestShowsItsSentenceAndWhatWasTyped) {
    // The last day comes before the first, which is what gets this refused; the other boxes are
    // fine. The note holds a < so that one check covers both that the text is kept and that it is
    // escaped when drawn again.
    auto r = me.post("/me/time-off", form({{"tor_kind", "unpaid"},
                                           {"tor_start", "2027-03-05"},
                                           {"tor_end", "2027-03-01"},
                                           {"tor_amount", "8"},
                                           {"tor_note", "Dentist <3"}}));
    // A refusal answers with the page itself instead of a redirect. That is how the typed values
    // can still be in the boxes.
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, escaped("Dentist <3")));
    EXPECT_TRUE(has(r.body, "2027-03-05"));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_off_requests"), 0);
}

// A date box that doesn't read is refused beside it, naming the forms every date box takes and
// keeping what was typed; a day as a person types it is read as meant.
TEST_F(MyPay, ADateRefusedIsSaidBesideItsBoxAndTheTypedFormIsTaken) {
    // Each case names the box at fault, the two dates sent and how the message begins. The first
    // is an ISO week date, the second is well formed but in the year 1, the third lacks
    // separators, and the fourth is written correctly but names a 30th of February, so it gets a
    // sentence of its own. The first three stop at "in the years " so that the test doesn't fix
    // the limits.
    const struct {
        const char *box, *start, *end, *said;
    } cases[] = {
        {"tor_start", "2027-W10-1", "",
         "First day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "},
        {"tor_start", "0001-03-05", "",
         "First day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "},
        {"tor_end", "2027-03-05", "20270306",
         "Last day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "},
        {"tor_end", "2027-03-05", "02/30/2027",
         "Last day is not a day on the calendar; check the month and day."},
    };
    for (const auto& c : cases) {
        auto r = me.post("/me/time-off", form({{"tor_kind", "unpaid"},
                                               {"tor_start", c.start},
                                               {"tor_end", c.end},
                                               {"tor_amount", "8"}}));
        EXPECT_EQ(r.status, 200) << c.start << " " << c.end;
        // The box points at its message by id, here e_tor_start or e_tor_end, and the next check
        // finds the sentence directly inside the element with that id. Together they show that the
        // message is tied to the right box and isn't just somewhere on the page.
        EXPECT_TRUE(has(r.body, std::string("aria-describedby=\"e_") + c.box))
            << c.start << " " << c.end;
        EXPECT_TRUE(has(r.body, std::string("id=\"e_") + c.box + "\">" + c.said))
            << c.start << " " << c.end;
        // The value looked for is the one sent for the box at fault, exactly as typed. In the last
        // case that is 02/30/2027, not some corrected day.
        EXPECT_TRUE(has(r.body, std::string("value=\"") +
                                    (std::string(c.box) == "tor_start" ? c.start : c.end) + "\""));
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_off_requests"), 0);
    // The same day in two accepted forms, one without leading zeros. Both must be stored as
    // 2027-03-05; had either been read day first, it would have become 3 May and the count below
    // would be 0.
    me.post("/me/time-off", form({{"tor_kind", "unpaid"},
                                  {"tor_start", "3/5/2027"},
                                  {"tor_end", "03/05/2027"},
                                  {"tor_amount", "8"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_off_requests WHERE start_date = '2027-03-05' "
                         "AND end_date = '2027-03-05'"),
              1);
}

// A day of no scheduled hours asked for with the Amount box empty is refused beside that box,
// which is where the hours are to be typed.
TEST_F(MyPay, AnEmptyAmountOnADayOfNoScheduledHoursIsRefusedBesideTheBox) {
    // Ann works weekdays, 8 hours each; Saturday is her day off.
    auto c = tw::db::connect(real.db_path);
    // Five days of 8 hours agree with the 40 a week Ann already has. What this adds is which days
    // are off, and without that Saturday couldn't be told from a working day.
    c.execute("UPDATE employees SET week_schedule = ? WHERE id = ?",
              {std::string(R"({"mon": {"kind": "fixed", "hours": 8}, "tue": {"kind": "fixed", )"
                           R"("hours": 8}, "wed": {"kind": "fixed", "hours": 8}, "thu": {"kind": )"
                           R"("fixed", "hours": 8}, "fri": {"kind": "fixed", "hours": 8}, "sat": )"
                           R"({"kind": "off"}, "sun": {"kind": "off"}})"),
               ann});
    // The application reads the database over its own connection, so the schedule has to be
    // committed before the form is sent.
    c.commit();
    auto r = me.post("/me/time-off", form({{"tor_kind", "unpaid"},
                                           {"tor_start", "2027-03-06"}, // a Saturday
                                           {"tor_end", ""},
                                           {"tor_amount", ""}}));
    EXPECT_EQ(r.status, 200);
    // The message must be in the element that belongs to the Amount box. The dates are valid, so a
    // message beside one of them would send the employee to the wrong place.
    EXPECT_TRUE(has(r.body, "id=\"e_tor_amount\">"));
    EXPECT_TRUE(has(r.body, "type the hours"));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_off_requests"), 0);
}

TEST_F(MyPay, OnlyTheEmployeesOwnWaitingRequestIsCancelled) {
    const std::string refused = "Only your own waiting requests can be cancelled.";
    const auto waiting = request(ann, "pending");
    const auto approved = request(ann, "approved");
    const auto bobs = request(bob, "pending");
    struct Case {
        std::string rid;
        std::string flash;
    };
    // The first two ids aren't numbers at all. Bob's waiting request gets the same sentence as
    // those, so the answer doesn't reveal that it exists, while Ann's own approved one is told
    // what happened to it. The only case that changes anything comes last.
    const Case cases[] = {{"abc", refused},
                          {"", refused},
                          {std::to_string(approved),
                           "This request was approved meanwhile, so it can't be cancelled here; "
                           "ask the office to take it back."},
                          {std::to_string(bobs), refused},
                          {std::to_string(waiting), "Request cancelled."}};
    for (const auto& c : cases) {
        SCOPED_TRACE("rid " + c.rid);
        // A refused cancel redirects with its message too, so post() serves all the cases.
        const auto flashes = post(form({{"action", "cancel"}, {"rid", c.rid}}));
        ASSERT_EQ(flashes.size(), 1u);
        EXPECT_EQ(flashes[0].first, c.flash);
    }
    // The messages alone don't prove what was stored. Bob's request is still pending, so its
    // refusal wasn't just words.
    EXPECT_EQ(status_of(waiting), "cancelled");
    EXPECT_EQ(status_of(approved), "approved");
    EXPECT_EQ(status_of(bobs), "pending");
}

TEST_F(MyPay, W2YearsAreFinishedPastYearsWithoutADraft) {
    // One paycheck for each reason a year counts or doesn't. As of 2027-01-15, 2025 counts as
    // finished and 2024 does too, though imported; 2023 has only a draft, 2027 isn't over, and
    // 2022 is Bob's. The result is 2025, 2024, newest first.
    paycheck(ann, "2025-06-06");
    paycheck(ann, "2024-06-07", "final", "imported");
    paycheck(ann, "2023-06-09", "draft");
    paycheck(ann, "2027-01-08");
    paycheck(bob, "2022-06-10");
    auto c = tw::db::connect(real.db_path);
    using tw::views::me::w2_years;
    EXPECT_EQ(w2_years(c, co, ann, "2027-01-15"), (std::vector<int>{2025, 2024}));
    // A draft of the company dated in a year, even one without Ann, holds that year back.
    const auto run = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                 "period_end, pay_date, status) VALUES (?, '2025-12-26', "
                                 "'2025-12-26', '2025-12-26', 'draft')",
                                 {co});
    (void)run;
    EXPECT_EQ(w2_years(c, co, ann, "2027-01-15"), (std::vector<int>{2024}));
    // The date passed in decides which years are past. On the last day of 2024 that year is still
    // running, so it isn't offered yet, and the list is empty.
    EXPECT_EQ(w2_years(c, co, ann, "2024-12-31"), (std::vector<int>{}));
}

TEST_F(MyPay, TwentySevenPaychecksListTheNewest26AndSayThereAreMore) {
    // The dates stay within January and February 2026: i = 1 gives 2026-01-11, i = 12 gives 01-22
    // and i = 13 starts February at 02-10. The days run from 10 to 22, so after i = 25 they
    // repeat: 26 falls on 02-10 again and 27 on 02-11. Two paychecks on one day must still count
    // as two.
    for (int i = 1; i <= 27; ++i)
        paycheck(ann, "2026-" + std::string(i < 13 ? "01" : "02") + "-" +
                          (i % 13 + 10 < 10 ? "0" : "") + std::to_string(i % 13 + 10));
    auto c = tw::db::connect(real.db_path);
    EXPECT_EQ(tw::views::me::my_lines(c, ann).size(), 27u);
    EXPECT_EQ(tw::views::me::my_lines(c, ann, 26).size(), 26u);
    EXPECT_TRUE(has(me.get("/me/").body, "Only your newest 26 paychecks are listed."));
    // Removes the first line inserted, which leaves exactly 26. A full list with nothing beyond it
    // must not claim there are more, so the note has to depend on a 27th existing and not on the
    // list being full.
    real.insert("DELETE FROM pay_lines WHERE id = (SELECT MIN(id) FROM pay_lines)");
    EXPECT_FALSE(has(me.get("/me/").body, "Only your newest 26 paychecks are listed."));
}

TEST_F(MyPay, TheFormOffersTheKindsTheEmployeeGetsAndHoursOnlyWhereTheCompanyAllowsThem) {
    // Sick time is kept for everyone under the sick-time law; unpaid absence is always offered.
    struct Case {
        const char* what;
        // This and the next field are put into an UPDATE as they stand, so each has to be a valid
        // SET list. They name only what differs from the reset made before each case.
        const char* company_set; // columns of Acme Tool
        const char* emp_set;     // columns of Ann
        // In the order of the list named all below, because the kinds found are collected in that
        // order and compared as a whole.
        std::vector<std::string> kinds;
        bool hours_choice;
    };
    // Two rules run through the cases. The employee's own count of personal days goes before the
    // company's in both directions: 1 offers them where the company gives 0, and 0 withholds them
    // where it gives 3. The choice of hours needs both the company's permission and days to take,
    // so 2 days with float_by_hour offers it and 0 days with it doesn't.
    const Case cases[] = {
        {"nothing kept but sick time",
         "float_days = 0",
         "vac_method = 'none'",
         {"sick", "unpaid"},
         false},
        {"vacation by the hour",
         "float_days = 0",
         "vac_method = 'per_hour'",
         {"vacation", "sick", "unpaid"},
         false},
        {"personal days of the company, taken in days",
         "float_days = 2",
         "vac_method = 'none'",
         {"sick", "floating", "unpaid"},
         false},
        {"personal days by the hour",
         "float_days = 2, float_by_hour = 1",
         "vac_method = 'none'",
         {"sick", "floating", "unpaid"},
         true},
        {"hours allowed, but no personal days for anyone",
         "float_days = 0, float_by_hour = 1",
         "vac_method = 'none'",
         {"sick", "unpaid"},
         false},
        {"the employee's own personal days",
         "float_days = 0",
         "float_days_own = 1",
         {"sick", "floating", "unpaid"},
         false},
        {"none of the company's for this employee",
         "float_days = 3",
         "float_days_own = 0",
         {"sick", "unpaid"},
         false},
        {"the birthday holiday on the day",
         "float_birthday = 1, float_birthday_rule = 'day'",
         "birth_date = '1990-05-17'",
         {"sick", "birthday", "unpaid"},
         false},
        {"the birthday holiday paid with each payroll",
         "float_birthday = 1, float_birthday_rule = 'auto'",
         "birth_date = '1990-05-17'",
         {"sick", "unpaid"},
         false},
        {"the birthday holiday without a birth date",
         "float_birthday = 1, float_birthday_rule = 'day'",
         "birth_date = NULL",
         {"sick", "unpaid"},
         false},
    };
    const std::vector<std::string> all = {"vacation", "sick", "floating", "birthday", "unpaid"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the company and Ann back to nothing special before each case. Otherwise the
        // birthday holiday or personal days of one case would carry over into the next.
        real.insert("UPDATE companies SET float_days = 0, float_by_hour = 0, float_birthday = 0 "
                    "WHERE id = ?",
                    {co});
        real.insert("UPDATE employees SET vac_method = 'none', float_days_own = NULL, "
                    "birth_date = NULL WHERE id = ?",
                    {ann});
        real.insert(std::string("UPDATE companies SET ") + c.company_set + " WHERE id = ?", {co});
        real.insert(std::string("UPDATE employees SET ") + c.emp_set + " WHERE id = ?", {ann});
        const auto page = me.get("/me/time-off");
        ASSERT_EQ(page.status, 200);
        std::vector<std::string> offered;
        // The closing quote is part of the search, so a kind is found only by its full name.
        for (const auto& k : all)
            if (has(page.body, "<option value=\"" + k + "\""))
                offered.push_back(k);
        EXPECT_EQ(offered, c.kinds);
        EXPECT_EQ(has(page.body, "name=\"tor_float_unit\""), c.hours_choice);
    }
}

TEST_F(MyPay, HoursPaidByAPayrollFinishedBeforeItsPayDateAreNotFreeAgain) {
    // Ann was given 40 hours of vacation and took 8 on a payroll finished today but paid in ten
    // days: 40 - 8 = 32 hours are left, and the request paid holds nothing any more.
    namespace dates = tw::dates;
    const dates::Date today = dates::local_today();
    // With a rate of 0 no vacation is earned by working, so the 40 hours given below are the whole
    // of it and the sums stay exact.
    real.insert("UPDATE employees SET vac_method = 'per_hour', vac_rate = 0 WHERE id = ?", {ann});
    real.insert("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, note) "
                "VALUES (?, 'vacation', ?, 40, 'Given')",
                {ann, dates::iso(today - std::chrono::days(30))});
    const std::string day = dates::iso(today - std::chrono::days(1));
    // The payroll is final but its pay date is still ten days away. A balance that counted only
    // payrolls already paid by today would miss the 8 hours and show 40.
    const auto run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                 "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', "
                                 "'regular')",
                                 {co, day, day, dates::iso(today + std::chrono::days(10))});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, vac_used) VALUES "
                "(?, ?, 160, 128, 8)",
                {run, ann});
    const auto rid = real.insert("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                                 "start_date, end_date, amount, unit, status) VALUES (?, ?, "
                                 "'vacation', ?, ?, 8, 'hours', 'approved')",
                                 {co, ann, day, day});
    // Ties the approved request to the payroll that paid it. The 8 hours are then taken once, by
    // the pay line: counting the request as well would leave 40 - 8 - 8 = 24, and counting neither
    // would leave 40.
    real.insert("INSERT INTO time_off_applied (request_id, run_id, amount, hours) VALUES "
                "(?, ?, 8, 8)",
                {rid, run});
    struct Case {
        const char* path;
        const char* left;     // what the page says is left
        const char* not_left; // what it would say were the 8 hours free again
    };
    // The same 32 hours in the form each page uses. The time-off page also gives days, 32 / 8 = 4,
    // from Ann's 40 hours over 5 days.
    const Case cases[] = {
        {"/me/", "<td class=\"num\">32 hours</td>", "40 hours"},
        {"/me/time-off", "Vacation</strong>: 4 days (32 hrs)", "40 hrs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto page = me.get(c.path);
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, c.left));
        EXPECT_FALSE(has(page.body, c.not_left));
    }
}

} // namespace

namespace {

TEST_F(MyPay, TheHomePageLinksTheW2OfEachFinishedYearOnly) {
    // The pages go by the real date, so the years are counted back from today and the test holds
    // in whatever year it runs. Tests of w2_years can pass a date instead.
    const int now = static_cast<int>(std::chrono::year_month_day(tw::dates::local_today()).year());
    const auto y = [](int year) { return std::to_string(year); };
    paycheck(ann, y(now - 1) + "-06-05");
    paycheck(ann, y(now - 2) + "-06-06");
    paycheck(ann, y(now) + "-01-09"); // this year is not over
    paycheck(bob, y(now - 3) + "-06-07");
    const auto link = [&](int year) { return "/me/w2/" + y(year) + ".pdf"; };
    const auto page = me.get("/me/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "href=\"" + link(now - 1) + "\""));
    EXPECT_TRUE(has(page.body, "href=\"" + link(now - 2) + "\""));
    EXPECT_TRUE(has(page.body, "W-2 for " + y(now - 1)));
    // Only the address is searched for, without the href around it, so the year may not turn up in
    // any form of link.
    EXPECT_FALSE(has(page.body, link(now)));
    EXPECT_FALSE(has(page.body, link(now - 3)));
    // Each link opens the employee's own copies; a year not offered is not found.
    const auto pdf = me.get(link(now - 1));
    // The address offered on the page is opened as well, and the years it didn't offer are tried
    // below. The route must apply the same rule as the list, since anyone can type an address with
    // another year.
    ASSERT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
    EXPECT_TRUE(has(pdf.header("Content-Disposition"), "W2_" + y(now - 1) + ".pdf"));
    EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
    EXPECT_EQ(me.get(link(now)).status, 404);
    EXPECT_EQ(me.get(link(now - 3)).status, 404); // Bob's year
    EXPECT_NE(me.get("/me/w2/abc.pdf").status, 200);
    // Bob's page offers his own year and none of Ann's.
    real.insert("INSERT INTO app_users (username, role, employee_id) VALUES "
                "('bob', 'employee', ?)",
                {bob});
    // Bob signs in with a token of his own, beside Ann's open session. His page shows the reverse
    // of hers, so the years follow the sign-in and not merely the company, which both share.
    auto bob_in = real.with_token(real.as("bob", "employee"), "tok2");
    const auto bobs = bob_in.get("/me/").body;
    EXPECT_TRUE(has(bobs, "W-2 for " + y(now - 3)));
    EXPECT_FALSE(has(bobs, link(now - 1)));
}

} // namespace

// The office chose another company last: My pay is drawn for Ann's own, and its forms, sent as
// drawn, are judged against that same company, asking for time off and cancelling it alike.
TEST_F(MyPay, ItsFormsAreJudgedAgainstTheCompanyTheyWereDrawnFor) {
    const auto page = me.get("/me/time-off");
    ASSERT_EQ(page.status, 200);
    // The text before the hidden field's value, up to its opening quote. What follows, as far as
    // the next quote, is the company id the page was drawn with.
    const std::string field = std::string("name=\"") + tw::web::DRAWN_COMPANY_FIELD + "\" value=\"";
    const auto at = page.body.find(field);
    ASSERT_NE(at, std::string::npos);
    const std::string drawn = page.body.substr(
        at + field.size(), page.body.find('"', at + field.size()) - at - field.size());
    EXPECT_EQ(drawn, std::to_string(co));
    // Sent ahead of the form's own fields, with the & that joins them, just as a browser would
    // send the hidden field back.
    const std::string as_drawn = std::string(tw::web::DRAWN_COMPANY_FIELD) + "=" + drawn + "&";
    auto flashes = post(as_drawn + form({{"tor_kind", "unpaid"},
                                         {"tor_start", "2027-03-02"},
                                         {"tor_end", ""},
                                         {"tor_amount", "8"}}));
    ASSERT_FALSE(flashes.empty());
    EXPECT_EQ(flashes[0].first, "Your request was sent. It waits for approval; this page shows "
                                "when it is decided.");
    // count() returns the one number a query selects, here the id of Ann's newest request, the one
    // just sent.
    const auto sent = real.count("SELECT MAX(id) FROM time_off_requests WHERE employee_id = " +
                                 std::to_string(ann));
    // Uses the value drawn with the first page again. It must still be accepted after a request
    // has gone through.
    flashes = post(as_drawn + form({{"action", "cancel"}, {"rid", std::to_string(sent)}}));
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].first, "Request cancelled.");
    EXPECT_EQ(status_of(sent), "cancelled");
    // The sign-in is in Ann's company, so the header names it rather than the office's last.
    EXPECT_EQ(real.setting(tw::setting_keys::CURRENT_COMPANY_ID), std::to_string(other_co));
    // The session carries Ann's company while the office's setting keeps the other. Serving an
    // employee must not switch the company the office is working in.
    EXPECT_EQ(me.session()[tw::web::session_keys::COMPANY_ID], co);
}
