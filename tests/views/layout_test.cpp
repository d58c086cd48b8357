// The layout carries the application settings to every page: name and tagline, text size, colour
// theme (from the browser's cookie before sign-in), accent colour, footer text and the text-size
// buttons.
#include <gtest/gtest.h>

#include "support/real_app.hpp"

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

// Every field of the pages that exist has help written for it, not the stand-in that only names
// the manual's section.
TEST(Layout, EveryFieldOfTheBuiltPagesHasWrittenHelp) {
    RealApp a;
    Browser owner = a.as();
    std::int64_t table = 0;
    {
        auto c = db::connect(a.db_path);
        table = c.query_one("SELECT id FROM tax_tables WHERE status = 'active'")->integer("id");
    }
    for (const std::string& path :
         {std::string("/users/"), std::string("/settings/"), std::string("/settings/security"),
          std::string("/tax-tables/"), std::string("/tax-tables/updates"),
          "/tax-tables/" + std::to_string(table) + "/edit"}) {
        auto page = owner.get(path);
        ASSERT_EQ(page.status, 200) << path;
        EXPECT_FALSE(has(page.body, "Explained in the User")) << path;
        EXPECT_FALSE(has(page.body, "data-missing-help")) << path;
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
