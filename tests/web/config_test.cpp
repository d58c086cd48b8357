// The application's typed settings and the state its modules share.
#include <gtest/gtest.h>

#include "web/application.hpp"

using namespace tw;

// An application made without the factory (tools, tests) must still be safe to run: nothing
// switched on that the factory did not ask for.
TEST(WebConfig, ABareApplicationHasTheQuietDefaults) {
    web::Application app;
    const web::Config& c = app.config;
    EXPECT_EQ(app.db_path(), "");
    EXPECT_FALSE(c.testing);
    EXPECT_FALSE(c.agreement_required);
    EXPECT_FALSE(c.seed_demo);
    EXPECT_FALSE(c.daily_backup);
    EXPECT_EQ(c.max_content_length, 0);
    EXPECT_EQ(c.restore_content_length, 0);
    EXPECT_EQ(c.session_cookie_name, "session");
    EXPECT_EQ(c.session_cookie_samesite, "");
    EXPECT_FALSE(c.session_cookie_secure);
    EXPECT_EQ(c.build_kind, "source");
    EXPECT_TRUE(c.startup_notices.is_array());
    EXPECT_TRUE(c.startup_notices.empty());
}

TEST(WebConfig, SharedStateIsEmptyUntilSetAndReplacedWhole) {
    web::Application app;
    EXPECT_EQ(app.extensions.security.get(), nullptr);
    EXPECT_EQ(app.extensions.network.get(), nullptr);
    EXPECT_EQ(app.extensions.static_versions.get(), nullptr);
    EXPECT_EQ(app.extensions.other_folders.get(), nullptr);
    using json = nlohmann::ordered_json;
    auto first = std::make_shared<const json>(json{{"a", 1}});
    app.extensions.other_folders.set(first);
    auto held = app.extensions.other_folders.get();
    app.extensions.other_folders.set(std::make_shared<const json>(json{{"b", 2}}));
    EXPECT_EQ(held, first); // a reader keeps the value it took
    EXPECT_EQ(app.extensions.other_folders.get()->at("b"), 2);
}
