// The Dashboard a person lands on: the notices that can be answered there, and only the Setup
// pages their role may open.
#include <gtest/gtest.h>

#include "support/real_app.hpp"

namespace tw::testing_views {
namespace {

TEST(Dashboard, OffersOnlyThePagesTheRoleMayOpen) {
    RealApp a;
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_EQ(page.status, 200);
    for (const std::string href :
         {"/tax-tables/", "/tax-tables/updates", "/users/", "/settings/", "/settings/security"})
        EXPECT_TRUE(has(page.body, "href=\"" + href + "\"")) << href;

    a.add_person("pat", "payroll", "given password 1", false);
    auto pat = a.as("pat", "payroll").get("/");
    ASSERT_EQ(pat.status, 200);
    EXPECT_TRUE(has(pat.body, "href=\"/tax-tables/\""));
    EXPECT_TRUE(has(pat.body, "href=\"/settings/security\""));
    EXPECT_FALSE(has(pat.body, "href=\"/users/\""));
    EXPECT_FALSE(has(pat.body, "href=\"/settings/\""));
}

TEST(Dashboard, AKeptChangesNoticeIsAnsweredFromIt) {
    RealApp a;
    {
        auto c = db::connect(a.db_path);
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

} // namespace
} // namespace tw::testing_views
