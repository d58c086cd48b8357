// The layout carries the application settings to every page: name and tagline, text size, colour
// theme (from the browser's cookie before sign-in), accent colour, footer text and the text-size
// buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "support/real_app.hpp"
#include "web/help_text.hpp"

namespace tw::testing_views {
namespace {

TEST(Layout, SettingsAndThemeCookieReachEveryPage) {
    RealApp a;
    {
        auto c = db::connect(a.db_path);
        db::set_setting(c, "text_size", db::Value(std::string("large")));
        db::set_setting(c, "theme", db::Value(std::string("light")));
        db::set_setting(c, "accent_color", db::Value(std::string("#336699")));
        db::set_setting(c, "footer_text", db::Value(std::string("Acme <Payroll>")));
        db::set_setting(c, "app_name", db::Value(std::string("Acme Pay")));
        db::set_setting(c, "app_tagline", db::Value(std::string("Paid on time")));
    }

    Browser owner = a.as();
    auto page = owner.get("/settings/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(
        has(page.body, "class=\"text-large\" data-theme=\"light\" style=\"--accent: #336699\""));
    EXPECT_TRUE(has(page.body, "action=\"/settings/text-size\""));
    EXPECT_TRUE(has(page.body, "Acme &lt;Payroll&gt; ·")) << "footer text is escaped";
    EXPECT_TRUE(has(page.body, "· Acme Pay</title>"));
    EXPECT_TRUE(has(page.body, "<span class=\"brand-name\">Acme Pay</span>"));
    EXPECT_TRUE(has(page.body, "<span class=\"brand-tag\">Paid on time</span>"));
    {
        // An emptied name shows the program's own; an empty tagline shows nothing.
        auto c = db::connect(a.db_path);
        db::set_setting(c, "app_name", db::Value(std::string()));
        db::set_setting(c, "app_tagline", db::Value(std::string()));
    }
    page = owner.get("/settings/");
    EXPECT_TRUE(has(page.body, "<span class=\"brand-name\">Tallyworth</span>"));
    EXPECT_FALSE(has(page.body, "brand-tag"));

    // An employee sign-in gets no text-size buttons (that action is not theirs).
    Browser employee = a.as("pat", "employee");
    EXPECT_FALSE(has(employee.get("/me/").body, "action=\"/settings/text-size\""));

    // Before sign-in the database is closed: the browser's theme cookie decides, and a value
    // that is not a theme is ignored.
    vault::forget(a.db_path);
    Browser anon;
    anon.app = a.app;
    auto login = anon.get("/login", {{"Cookie", "tw_theme=dark"}});
    EXPECT_TRUE(has(login.body, "data-theme=\"dark\"")) << login.body.substr(0, 300);
    EXPECT_FALSE(has(login.body, "action=\"/settings/text-size\""));
    auto odd = anon.get("/login", {{"Cookie", "tw_theme=\"><script>"}});
    EXPECT_TRUE(has(odd.body, "data-theme=\"auto\""));
}

// The help keys of the "?" buttons a page shows, in page order, each once.
std::vector<std::string> help_keys_shown(const std::string& body) {
    std::vector<std::string> keys;
    static const std::string mark = "class=\"tip\" data-key=\"";
    for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1)) {
        const auto start = at + mark.size();
        std::string key = body.substr(start, body.find('"', start) - start);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    return keys;
}

const help_text::Entry& entry_of(const std::string& key) {
    static const std::map<std::string, const help_text::Entry*> index = [] {
        std::map<std::string, const help_text::Entry*> out;
        for (const auto& [k, e] : help_text::HELP())
            out[k] = &e;
        return out;
    }();
    return *index.at(key);
}

// The "?" buttons do nothing by themselves: every page that has one loads the small script that
// opens and closes their help, and that script is served.
TEST(Layout, EveryPageWithHelpButtonsLoadsTheScriptThatOpensThem) {
    RealApp a;
    a.insert("INSERT INTO companies (name) VALUES ('Acme Tool')");
    Browser owner = a.as();
    const std::string script = "<script src=\"/static/field_help.js\" defer></script>";
    for (const std::string path : {"/companies", "/company/settings", "/help", "/settings/"}) {
        auto page = owner.get(path);
        ASSERT_EQ(page.status, 200) << path;
        ASSERT_TRUE(has(page.body, "<button type=\"button\" class=\"tip\"")) << path;
        EXPECT_TRUE(has(page.body, script)) << path;
        // In the page's head, so it is there before anyone can press a button.
        EXPECT_LT(page.body.find(script), page.body.find("</head>")) << path;
    }
    auto js = owner.get("/static/field_help.js");
    ASSERT_EQ(js.status, 200);
    EXPECT_TRUE(has(js.header("Content-Type"), "javascript")) << js.header("Content-Type");
    EXPECT_TRUE(has(js.body, "aria-expanded"));
}

// Every field of the pages that exist has help written for it, not the stand-in that only names
// the manual's section; on the pages of the company and its setup each help also shows what to
// type (an example) or what an untouched field means (its default or blank).
TEST(Layout, EveryFieldOfTheBuiltPagesHasWrittenHelp) {
    RealApp a;
    std::int64_t table = 0;
    {
        auto c = db::connect(a.db_path);
        table = c.query_one("SELECT id FROM tax_tables WHERE status = 'active'")->integer("id");
    }
    // A company with a saved mail and accountant password and a second pay group, so every
    // field those pages can show is on them.
    const std::int64_t cid =
        a.insert("INSERT INTO companies (name, email_password_enc, acct_password_enc, "
                 "acct_password_set) VALUES ('Acme Tool', 'dk1:x', 'dk1:y', '2026-01-05')");
    a.insert("INSERT INTO pay_groups (company_id, name, pay_frequency, sort) VALUES (?, "
             "'Salaried', 'semimonthly', 1)",
             {db::Value(cid)});
    // An employee at a location, so the Timesheet shows its boxes and its location choice.
    a.insert("INSERT INTO employees (company_id, first_name, last_name, location) VALUES (?, "
             "'Ann', 'Able', 'North')",
             {db::Value(cid)});
    {
        auto c = db::connect(a.db_path);
        db::set_setting(c, "current_company_id", db::Value(cid));
    }
    Browser owner = a.as();
    const std::vector<std::string> company_pages = {"/",
                                                    "/companies",
                                                    "/help",
                                                    "/help/support",
                                                    "/company/pay-groups",
                                                    "/company/email",
                                                    "/company/settings",
                                                    "/timesheet/",
                                                    "/holidays/calculator"};
    std::vector<std::string> paths = {
        "/users/",      "/settings/",          "/settings/security",
        "/tax-tables/", "/tax-tables/updates", "/tax-tables/" + std::to_string(table) + "/edit"};
    paths.insert(paths.end(), company_pages.begin(), company_pages.end());
    for (const std::string& path : paths) {
        auto page = owner.get(path);
        ASSERT_EQ(page.status, 200) << path;
        EXPECT_FALSE(has(page.body, "Explained in the User")) << path;
        EXPECT_FALSE(has(page.body, "data-missing-help")) << path;
    }
    // The name of a new company has nothing to give as a default, and its help keeps its wording.
    const std::set<std::string> no_example = {"companies.name"};
    for (const std::string& path : company_pages) {
        const std::string body = owner.get(path).body;
        for (const std::string& key : help_keys_shown(body)) {
            if (no_example.count(key))
                continue;
            const std::string& text = entry_of(key).text;
            EXPECT_TRUE(has(text, "Example: ") || has(text, "Default: ") || has(text, "Blank = "))
                << path << " " << key << ": " << text;
        }
        // Every field points its screen-reader description at a popover of the page.
        static const std::string mark = "aria-describedby=\"";
        for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1)) {
            const auto start = at + mark.size();
            const std::string id = body.substr(start, body.find('"', start) - start);
            EXPECT_TRUE(has(body, "role=\"tooltip\" id=\"" + id + "\"")) << path << " " << id;
        }
    }
    // And the pages before sign-in.
    vault::forget(a.db_path);
    Browser anon;
    anon.app = a.app;
    for (const std::string path : {"/login", "/recover"}) {
        auto page = anon.get(path);
        ASSERT_EQ(page.status, 200) << path;
        EXPECT_TRUE(has(page.body, "class=\"tip\"")) << path;
        EXPECT_FALSE(has(page.body, "Explained in the User")) << path;
        EXPECT_FALSE(has(page.body, "data-missing-help")) << path;
    }
}

} // namespace
} // namespace tw::testing_views

namespace tw::testing_views {
namespace {

// The text of a template's button with its {{...}} tags taken out, white space squeezed.
std::string button_label(std::string_view inner) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner.substr(i, 2) == "{{") {
            const auto end = inner.find("}}", i);
            if (end == std::string_view::npos)
                break;
            i = end + 1;
            continue;
        }
        if (inner[i] == '<') { // markup inside a button
            const auto end = inner.find('>', i);
            if (end == std::string_view::npos)
                break;
            i = end;
            continue;
        }
        const bool blank = inner[i] == ' ' || inner[i] == '\n' || inner[i] == '\t';
        if (blank) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += inner[i];
    }
    return out;
}

// A button that deletes, voids or removes something (or stops the program for everyone signed
// in) is drawn red on every page, so it never reads as the page's ordinary blue action; the
// ordinary ones are never red.
TEST(Layout, ButtonsThatDeleteVoidOrRemoveAreStyledAsDangerous) {
    const std::vector<std::string> destroying = {
        "Delete", "Void", "Remove", "Roll back", "Clear week", "Undo this installation", "Quit"};
    int seen = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(TW_SOURCE_DIR "/payroll_app/templates")) {
        if (entry.path().extension() != ".html")
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        for (std::size_t at = text.find("<button"); at != std::string::npos;
             at = text.find("<button", at + 1)) {
            const auto open_end = text.find('>', at);
            const auto close = text.find("</button>", open_end);
            ASSERT_NE(close, std::string::npos) << entry.path();
            const std::string tag = text.substr(at, open_end - at);
            const std::string label =
                button_label(std::string_view(text).substr(open_end + 1, close - open_end - 1));
            const bool danger = tag.find("class=\"") != std::string::npos &&
                                (tag.find(" danger") != std::string::npos ||
                                 tag.find("\"danger") != std::string::npos);
            const bool destroys =
                std::any_of(destroying.begin(), destroying.end(),
                            [&](const std::string& verb) { return label.rfind(verb, 0) == 0; });
            EXPECT_EQ(danger, destroys) << entry.path().filename() << ": " << label;
            seen += destroys ? 1 : 0;
        }
    }
    EXPECT_GE(seen, 20) << "the templates were read";
}

} // namespace
} // namespace tw::testing_views
