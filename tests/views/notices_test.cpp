// What the layout shows around every page: the data-folder warning (on the Dashboard only, with the
// facts of both folders), the automatic notices with the buttons that answer them, the start-up
// reminder of the tax tables, and the banner of a labelled test build.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/build_info.hpp"
#include "support/real_app.hpp"
#include "tw/version.hpp"

namespace tw::testing_views {
namespace {

using json = nlohmann::ordered_json;

// The Dashboard needs a company to show; without one it sends people to make one.
void with_company(RealApp& a) {
    // A later test inserts an employee with company_id 1 written out, so it counts on this being
    // the first company of a fresh database. Adding another company ahead of this one would attach
    // that employee to the wrong company.
    a.insert("INSERT INTO companies (name) VALUES ('Acme')");
}

TEST(Notices, TheDataFolderWarningIsBoundAndShownOnTheDashboardOnly) {
    RealApp a;
    with_company(a);
    // This has to be checked before the next statement puts a stand-alone lambda in the same slot.
    // Afterwards the slot would be filled whatever the application had bound at start-up.
    EXPECT_TRUE(a.app->services.location_warning) << "the warning of the location file is bound";
    // The text carries a bare "&" on purpose. The page must show it as "&amp;", so the same check
    // proves both that the message arrives and that it is escaped.
    a.app->services.location_warning = [] {
        return std::optional<std::string>("There is Tallyworth data in two folders: /a & /b.");
    };
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"auto-data_location\"")) << page.body;
    EXPECT_TRUE(has(page.body, "There is Tallyworth data in two folders: /a &amp; /b."));
    // The warning counts as something needing attention, so the Dashboard's empty-list sentence
    // must give way to it. The search on the settings page uses the id without its attribute,
    // which catches any trace of the notice there.
    EXPECT_FALSE(has(page.body, "Nothing needs your attention right now."));
    EXPECT_FALSE(has(owner.get("/settings/").body, "auto-data_location"));
}

TEST(Notices, TheFolderNoticeShowsBothFoldersFacts) {
    RealApp a;
    with_company(a);
    // Both hooks are bound so that the order between them can be seen. If the page took its
    // message from this one, the word "unused" would turn up in the body.
    a.app->services.location_warning = [] { return std::optional<std::string>("unused"); };
    a.app->services.folder_notice = [](const web::Application&, const std::string&,
                                       db::Connection&) -> std::optional<json> {
        // The message speaks of /lit and /real while the facts name other paths, so a match tells
        // which part of the notice it came from. The second folder has "opened" false and carries
        // no company or payroll counts; the page must then say it was not opened instead of
        // reading keys that are absent. The size texts agree with the byte counts: 5,000,000 /
        // 1,048,576 is about 4.77, shown as 4.8 MB.
        return json{{"case", "choose"},
                    {"message",
                     "There is Tallyworth data in two folders: /lit, which Tallyworth is "
                     "using, and /real."},
                    {"literal", "/prog/%ProgramData%/T"},
                    {"real", "/pd/T"},
                    {"cur",
                     {{"folder", "/prog/%ProgramData%/T"},
                      {"size", 2048},
                      {"size_text", "2 KB"},
                      {"changed", "12/01/2026"},
                      {"opened", true},
                      {"companies", 0},
                      {"payrolls", 0},
                      {"last_pay", ""},
                      {"almost_empty", true}}},
                    {"other",
                     {{"folder", "/pd/T"},
                      {"size", 5000000},
                      {"size_text", "4.8 MB"},
                      {"changed", "11/30/2026"},
                      {"opened", false}}},
                    {"pending",
                     {{"action", "use_real"},
                      {"literal", "/prog/%ProgramData%/T"},
                      {"real", "/pd/T"},
                      {"chosen_at", "2026-12-01T09:00:00"}}}};
    };
    auto body = a.as().get("/").body;
    EXPECT_TRUE(has(body, "There is Tallyworth data in two folders: /lit")) << body;
    EXPECT_FALSE(has(body, "unused")) << "the notice's message wins over the location file's";
    EXPECT_TRUE(has(body, "<code>/prog/%ProgramData%/T</code>"));
    EXPECT_TRUE(has(body, "2 KB, last changed 12/01/2026; companies: 0, finished payrolls: 0"));
    EXPECT_TRUE(has(body, "<code>/pd/T</code>"));
    EXPECT_TRUE(has(body, "4.8 MB, last changed 11/30/2026; not opened with your password"));
    // The pending choice is shown with its time read as local time: 09:00 in the record is 9:00 AM
    // on the page, not shifted by hours, and a December day takes the standard-time name EST.
    EXPECT_TRUE(has(body, "use_real, made 12/01/2026 9:00 AM EST")) << body;
}

TEST(Notices, AutomaticNoticesShowOnceWithTheirAnswer) {
    RealApp a;
    with_company(a);
    a.app->services.autoupdate_notices = [](db::Connection&, const std::string&) {
        return web::Notices{json{{"level", "info"},
                                 {"code", "auto_installed"},
                                 {"message", "Tax table 2026.2 was installed automatically."}}};
    };
    // The parts of the JSON have fixed places in the page. The code becomes the element's id after
    // "auto-" (so "auto_installed" gives "auto-auto_installed"), the level becomes part of the
    // class, and the id goes into a hidden input so that the answer names the one form concerned.
    a.app->services.form_notices = [](db::Connection&) {
        return web::Notices{json{{"level", "critical"},
                                 {"code", "form_changed"},
                                 {"id", "940-abc"},
                                 {"message", "Form 940 changed."}}};
    };
    Browser owner = a.as();
    for (const std::string path : {"/", "/settings/", "/tax-tables/"}) {
        auto body = owner.get(path).body;
        const std::string once = "Tax table 2026.2 was installed automatically.";
        // This must stop the test when the text is missing. With nothing found, body.find(once) +
        // 1 wraps round to 0, the second search also finds nothing, and the "shown twice" check
        // would pass on a page without the notice.
        ASSERT_NE(body.find(once), std::string::npos) << path;
        EXPECT_EQ(body.find(once, body.find(once) + 1), std::string::npos)
            << path << ": shown twice";
        EXPECT_TRUE(has(body, "id=\"auto-auto_installed\"")) << path;
        EXPECT_TRUE(has(body, "action=\"/tax-tables/updates/dismiss\"")) << path;
        EXPECT_TRUE(has(body, "class=\"flash flash-critical notice\" id=\"auto-form_changed\""))
            << path;
        EXPECT_TRUE(has(body, "<input type=\"hidden\" name=\"id\" value=\"940-abc\">")) << path;
    }
}

TEST(Notices, TheFirstPageAfterSignInRemindsOfTheTaxTables) {
    RealApp a;
    with_company(a);
    a.app->services.taxtable_notices = [](db::Connection&, const std::string&, bool) {
        return web::Notices{json{
            {"level", "warning"}, {"code", "tt_old"}, {"message", "The 2027 tables are missing."}}};
    };
    // Two separate sign-ins are needed, because the reminder belongs to the first page of each
    // one. The Dashboard is opened by a second browser, so that /settings/ is still the first page
    // of this one.
    Browser owner = a.as();
    auto dashboard = a.as().get("/");
    EXPECT_TRUE(has(dashboard.body, "The 2027 tables are missing.")) << dashboard.body;
    EXPECT_FALSE(has(dashboard.body, "id=\"startup-notice\"")) << "the Dashboard lists them itself";
    auto first = owner.get("/settings/");
    EXPECT_TRUE(has(first.body, "id=\"startup-notice\"")) << first.body;
    EXPECT_TRUE(has(first.body, "<li>The 2027 tables are missing.</li>"));
    // The same page asked for again by the same browser no longer has the reminder: showing it
    // once uses it up for that sign-in.
    EXPECT_FALSE(has(owner.get("/settings/").body, "id=\"startup-notice\""));
}

// The reminder is for those who run payrolls: an employee's first page (their first sign-in,
// with the password they were given, or a later one) and a supervisor's show none of it.
TEST(Notices, OnlyThoseWhoRunPayrollsAreRemindedOfTheTaxTables) {
    RealApp a;
    with_company(a);
    a.app->services.taxtable_notices = [](db::Connection&, const std::string&, bool) {
        return web::Notices{json{
            {"level", "warning"}, {"code", "tt_old"}, {"message", "The 2027 tables are missing."}}};
    };
    // One row is one sign-in. needs_pw stands for a person who still has the password they were
    // given, and reminded is whether the reminder must appear. The employee role is tried both
    // ways, since a first sign-in must not bring the reminder out either.
    struct Case {
        const char* role;
        bool needs_pw;
        bool reminded;
    };
    const Case cases[] = {{"employee", true, false},
                          {"employee", false, false},
                          {"supervisor", false, false},
                          {"payroll", false, true},
                          {"owner", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.needs_pw ? " at the first sign-in" : ""));
        const std::string role = c.role;
        // The employee role comes twice, so the suffix keeps the usernames apart:
        // "pat-employee-new" and then "pat-employee". The owner is not inserted, as the test signs
        // in with the account named "owner" as it stands.
        const std::string user =
            role == "owner" ? "owner" : "pat-" + role + (c.needs_pw ? "-new" : "");
        if (role != "owner")
            a.insert("INSERT INTO app_users (username, role, needs_password) VALUES (?, "
                     "?, ?)",
                     {user, role, std::int64_t(c.needs_pw)});
        Browser b = a.as(user, role, c.needs_pw);
        auto first = b.get("/settings/security");
        ASSERT_EQ(first.status, 200);
        // Comparing with the expected flag tests presence and absence with one statement. The text
        // is looked for as well as the box, so that the message can't reach an employee or a
        // supervisor by some other part of the page.
        EXPECT_EQ(has(first.body, "id=\"startup-notice\""), c.reminded) << first.body;
        EXPECT_EQ(has(first.body, "The 2027 tables are missing."), c.reminded);
    }
}

// Every notice the frame gathers asks for the steps of those who run payrolls: an employee on
// their own pages and a supervisor on theirs see none of them, while the owner and the payroll
// role do.
TEST(Notices, TheEmployersNoticesReachOnlyThoseWhoRunPayrolls) {
    RealApp a;
    with_company(a);
    const auto emp = a.insert("INSERT INTO employees (company_id, first_name, last_name, active, "
                              "ssn) VALUES (1, 'Ann', 'Able', 1, '123-45-6789')");
    // The order matters: entry 0 is the tax-table reminder, which the loop below treats apart from
    // the others. The hooks capture this vector by reference, so it has to live as long as
    // requests are made, which here all happen within the test body.
    const std::vector<std::string> notes = {
        "January 1 is coming. Install the 2027 tax table before your first 2027 payroll.",
        "A new 2027 tax table was installed automatically from the official sources.",
        "Form 941 changed.", "Tallyworth 9.9 is out."};
    a.app->services.taxtable_notices = [&](db::Connection&, const std::string&, bool) {
        return web::Notices{
            json{{"level", "warning"}, {"code", "year_end"}, {"message", notes[0]}}};
    };
    a.app->services.autoupdate_notices = [&](db::Connection&, const std::string&) {
        return web::Notices{
            json{{"level", "info"}, {"code", "auto_installed"}, {"message", notes[1]}}};
    };
    a.app->services.form_notices = [&](db::Connection&) {
        return web::Notices{json{{"level", "critical"},
                                 {"code", "form_changed"},
                                 {"id", "941-a"},
                                 {"message", notes[2]}}};
    };
    a.app->services.newversion_notices = [&](db::Connection&) {
        return web::Notices{
            json{{"level", "info"}, {"code", "new_version"}, {"message", notes[3]}}};
    };
    a.insert("INSERT INTO app_users (username, role, employee_id) VALUES ('ann', 'employee', ?)",
             {emp});
    a.insert("INSERT INTO app_users (username, role) VALUES ('sue', 'supervisor')");
    a.insert("INSERT INTO app_users (username, role) VALUES ('pat', 'payroll')");
    struct Case {
        const char* user;
        const char* role;
        std::vector<std::string> pages;
        bool shown;
    } cases[] = {
        {"ann", "employee", {"/me/", "/me/time-off", "/settings/security"}, false},
        {"sue", "supervisor", {"/timeoff/", "/timesheet/"}, false},
        {"pat", "payroll", {"/settings/security", "/timeoff/"}, true},
        {"owner", "owner", {"/settings/security", "/timeoff/"}, true},
    };
    for (const auto& c : cases) {
        // A new sign-in for each person makes pages[0] the first page after it. Sharing a browser
        // would let an earlier page use up the reminder.
        Browser b = a.as(c.user, c.role);
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            const std::string& path = c.pages[i];
            const auto page = b.get(path);
            ASSERT_EQ(page.status, 200) << c.role << " " << path;
            // The tax-table reminder comes on the first page after sign-in, the others on every
            // page.
            for (std::size_t n = i == 0 ? 0 : 1; n < notes.size(); ++n)
                EXPECT_EQ(has(page.body, notes[n]), c.shown)
                    << c.role << " " << path << ": " << notes[n];
            // On later pages the loop starts at 1 and skips the reminder. For people who must not
            // see it, this looks for it there too, so a reminder that was merely put off to the
            // second page would be caught.
            if (!c.shown) {
                EXPECT_FALSE(has(page.body, notes[0])) << c.role << " " << path;
            }
        }
    }
}

TEST(Notices, ATestBuildSaysSoOnEveryPage) {
    testing_frame::TempDir dir;
    const auto record = dir.path() / "_build_info.json";
    for (const auto& [kind, banner] : {std::pair{"test", true}, {"release", false}}) {
        {
            // The stream has a block to itself so that it is closed, and its text written out,
            // before reload reads the file.
            std::ofstream out(record);
            out << json{{"BUILD_KIND", kind},
                        {"FOR_VERSION", tw::kVersion},
                        {"BUILT_AT", "2026-12-01 20:31"}}
                       .dump();
        }
        // The record has to be loaded before the application is built and its pages are drawn.
        // FOR_VERSION is the same kVersion passed here, so the two passes of the loop differ only
        // in BUILD_KIND.
        build_info::testing::reload(record.string(), tw::kVersion, true);
        RealApp a;
        with_company(a);
        Browser owner = a.as();
        for (const std::string path : {"/", "/settings/"})
            EXPECT_EQ(has(owner.get(path).body, "TEST BUILD - not for customers"), banner)
                << kind << " " << path;
        vault::forget(a.db_path);
        // This browser is given the application but no sign-in, so the banner on the sign-in page
        // is tested without a session. The signed-in pages are read before vault::forget is
        // called.
        Browser anon;
        anon.app = a.app;
        EXPECT_EQ(has(anon.get("/login").body, "TEST BUILD - not for customers"), banner) << kind;
    }
    // What reload reads stays in force for the whole process. Pointing it at a file that does not
    // exist takes away the record left by the loop, which later tests would otherwise see. The
    // checks above are EXPECT and not ASSERT, so a failing one does not return before this.
    build_info::testing::reload((dir.path() / "none.json").string(), tw::kVersion, true);
}

} // namespace
} // namespace tw::testing_views
