// The application settings page and the text-size buttons through the real frame and database.
#include "support/real_app.hpp"

#include "views/settings/settings.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

std::string good_form(std::initializer_list<std::pair<std::string, std::string>> changes,
                      std::initializer_list<std::string> dropped = {}) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"app_name", "  Acme Payroll  "},
        {"app_tagline", "Paid on time"},
        {"accent_color", "#A1b2C3"},
        {"footer_text", "Acme Tool & Die"},
        {"update_url", "https://tables.example/"},
        {"known_change_dates", "01-01, 07-01"},
        {"reminder_window_days", "0"},
        {"date_format", "iso"},
        {"text_size", "large"},
        {"theme", "dark"}};
    for (const auto& [k, v] : changes)
        for (auto& f : fields)
            if (f.first == k)
                f.second = v;
    std::string out;
    for (const auto& [k, v] : fields) {
        if (std::find(dropped.begin(), dropped.end(), k) != dropped.end())
            continue;
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    }
    return out;
}

struct SettingsPage : ::testing::Test {
    RealApp real;
};

TEST_F(SettingsPage, ShowsTheChoicesWithTheCurrentOnesSelected) {
    auto b = real.as();
    auto r = b.get("/settings/");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("value=\"Tallyworth\""), std::string::npos);
    EXPECT_NE(r.body.find("<option value=\"us\" selected>10/22/2026 (month/day/year)</option>"),
              std::string::npos);
    EXPECT_NE(r.body.find("2026\u201110\u201122 (year-month-day)"), std::string::npos);
    EXPECT_NE(r.body.find("<option value=\"auto\" selected>Automatic (follows Windows)</option>"),
              std::string::npos);
}

TEST_F(SettingsPage, SavesEveryKeyTrimmedAndSetsTheThemeCookie) {
    auto b = real.as();
    b.get("/settings/");
    auto r = b.post("/settings/", good_form({}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/settings/");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Settings saved.", "success"}}));
    const std::map<std::string, std::string> want = {
        {"app_name", "Acme Payroll"},
        {"app_tagline", "Paid on time"},
        {"accent_color", "#A1b2C3"},
        {"footer_text", "Acme Tool & Die"},
        {"update_url", "https://tables.example/"},
        {"known_change_dates", "01-01, 07-01"}, // the blank after the comma kept as typed
        {"reminder_window_days", "0"},
        {"date_format", "iso"},
        {"text_size", "large"},
        {"theme", "dark"}};
    for (const auto& [k, v] : want)
        EXPECT_EQ(real.setting(k), v) << k;
    bool found = false;
    for (auto [it, end] = r.headers.equal_range("Set-Cookie"); it != end; ++it)
        if (it->second.rfind("tw_theme=", 0) == 0) {
            found = true;
            EXPECT_EQ(it->second,
                      "tw_theme=dark; Max-Age=315360000; Path=/; SameSite=Lax; HttpOnly");
        }
    EXPECT_TRUE(found);
}

TEST_F(SettingsPage, MissingFieldsFollowTheirOwnRules) {
    auto b = real.as();
    b.get("/settings/");
    ASSERT_EQ(b.post("/settings/", good_form({{"theme", "light"}})).status, 302);
    real.flashes(b);
    // No theme, date format or text size: those stay; no footer: stored empty; no cookie.
    auto r = b.post("/settings/", good_form({{"update_url", "   "}},
                                            {"theme", "date_format", "text_size", "footer_text"}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(real.setting("theme"), "light");
    EXPECT_EQ(real.setting("date_format"), "iso");
    EXPECT_EQ(real.setting("text_size"), "large");
    EXPECT_EQ(real.setting("footer_text"), "");
    EXPECT_EQ(real.setting("update_url"), "");
    for (auto [it, end] = r.headers.equal_range("Set-Cookie"); it != end; ++it)
        EXPECT_EQ(it->second.find("tw_theme="), std::string::npos);
}

TEST_F(SettingsPage, EveryFailureIsReportedInOrderAndNothingIsStored) {
    struct Case {
        std::string form;
        std::vector<std::string> errors;
    } cases[] = {
        {good_form({{"accent_color", "#12345"}, {"theme", "blue"}}),
         {"Accent color must look like #1f5f8b", "Theme is not valid"}},
        {good_form({{"accent_color", "#1234567"}}), {"Accent color must look like #1f5f8b"}},
        {good_form({{"known_change_dates", "1-1"}}),
         {"Change dates must be MM-DD separated by commas, e.g. 01-01,07-01"}},
        {good_form({{"update_url", "ftp://x"}}), {"Update URL must start with https://"}},
        {good_form({{"reminder_window_days", " 30"}}),
         {"Reminder window must be a whole number of days"}},
        {good_form({{"reminder_window_days", ""}}),
         {"Reminder window must be a whole number of days"}},
        {good_form({{"reminder_window_days", "366"}}),
         {"Reminder window must be from 0 to 365 days"}},
        {good_form({{"reminder_window_days", "99999999999"}}),
         {"Reminder window must be from 0 to 365 days"}},
        {good_form({{"reminder_window_days", "999999999999999999999999"}}),
         {"Reminder window must be from 0 to 365 days"}},
        {good_form({{"date_format", "eu"}, {"text_size", "huge"}}),
         {"Date format is not valid", "Text size is not valid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        web::MultiDict f = web::parse_query(c.form);
        EXPECT_EQ(views::settings_views::check_form(f), c.errors);
    }
    // Through the page: drawn again, not redirected, nothing stored.
    auto b = real.as();
    b.get("/settings/");
    auto r = b.post("/settings/", cases[0].form);
    ASSERT_EQ(r.status, 200);
    auto first = r.body.find("Accent color must look like #1f5f8b");
    auto second = r.body.find("Theme is not valid");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(real.setting("app_name"), "Tallyworth");
    EXPECT_EQ(r.body.find("tw_theme="), std::string::npos);
}

TEST_F(SettingsPage, ChecksThatPass) {
    for (const auto& form :
         {good_form({{"known_change_dates", "13-45"}}), good_form({{"known_change_dates", ""}}),
          good_form({{"known_change_dates", ",01-01,,"}}),
          good_form({{"update_url", "file:///tables"}}),
          good_form({{"reminder_window_days", "365"}}),
          good_form({{"reminder_window_days", "0060"}}),
          good_form({}, {"accent_color", "reminder_window_days"})}) {
        SCOPED_TRACE(form);
        EXPECT_TRUE(views::settings_views::check_form(web::parse_query(form)).empty());
    }
}

// A stored reminder window no check would pass today (an older copy, a hand edit) must not take
// the pages down: they carry on without the tax-table reminders, and the Settings page mends it.
TEST_F(SettingsPage, AnUnreadableReminderWindowLeavesEveryPageWorking) {
    real.insert("INSERT INTO companies (name) VALUES ('Acme')"); // the Dashboard needs a company
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, "reminder_window_days", db::Value(std::string("99999999999")));
        db::set_setting(c, "known_change_dates", db::Value(std::string("01-01")));
    }
    auto b = real.as();
    for (const char* page : {"/settings/", "/"}) {
        auto r = b.get(page);
        EXPECT_EQ(r.status, 200) << page;
    }
    auto r = b.post("/settings/", good_form({{"reminder_window_days", "30"}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(real.setting("reminder_window_days"), "30");
}

TEST_F(SettingsPage, RequestTextIsEscapedOnThePage) {
    auto b = real.as();
    b.get("/settings/");
    ASSERT_EQ(b.post("/settings/", good_form({{"app_tagline", "<script>x</script>\" a"}})).status,
              302);
    auto r = b.get("/settings/");
    EXPECT_EQ(r.body.find("<script>x</script>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;script&gt;x&lt;/script&gt;&#34; a"), std::string::npos);
}

TEST_F(SettingsPage, TextSizeStoresAKnownSizeAndReturnsOnlyToLocalPaths) {
    auto b = real.as();
    b.get("/settings/");
    struct Case {
        std::string size, next, stored, location;
    } cases[] = {
        {"larger", "/settings/security?x=1", "larger", "/settings/security?x=1"},
        {"large", "//evil.example/", "large", "/"},
        {"huge", "/settings/", "large", "/settings/"}, // ignored without a message
        {"normal", "/a\\b", "normal", "/"},
        {"larger", "", "larger", "/"},
    };
    for (const auto& c : cases) {
        auto r = b.post("/settings/text-size", form({{"text_size", c.size}, {"next", c.next}}));
        ASSERT_EQ(r.status, 302) << c.size << " " << c.next;
        EXPECT_EQ(r.location(), c.location);
        EXPECT_EQ(real.setting("text_size"), c.stored);
        EXPECT_TRUE(real.flashes(b).empty());
    }
    // Absent: normal.
    b.post("/settings/text-size", "next=%2F");
    EXPECT_EQ(real.setting("text_size"), "normal");
}

TEST_F(SettingsPage, SignedOutVisitorsAreSentAway) {
    auto b = real.as();
    b.cookie.clear();
    auto r = b.get("/settings/");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.setting("app_name"), "Tallyworth");
}

} // namespace
