// Where each role lands when it asks for a page it can't open, and the hold on a first password,
// through the real guard.
#include <gtest/gtest.h>

#include "security/users.hpp"
#include "support/pages.hpp"

namespace tw {
namespace {

using testing_frame::Frame;

TEST(UsersLanding, EachRoleAndTheFirstPasswordHold) {
    struct Case {
        std::string role;
        bool needs_pw;
        std::string ask;     // a page outside the role (or any page while held)
        std::string landing; // where the guard sends the person
        std::string home;    // the role's start page, which opens
    } cases[] = {
        {"payroll", false, "/users/", "/", "/"},
        {"supervisor", false, "/", "/timesheet/", "/timesheet/"},
        {"employee", false, "/timesheet/", "/me/", "/me/"},
        {"employee", false, "/memo/", "/me/", "/me/"},
        {"payroll", true, "/", "/settings/security", "/settings/security"},
        {"supervisor", true, "/timesheet/", "/settings/security", "/settings/security"},
        {"employee", true, "/me/", "/settings/security", "/settings/security"},
    };
    for (const auto& c : cases) {
        Frame f;
        web::Blueprint me("me", "/me"), memo("memo", "/memo");
        auto page = [](web::Request& rq) { return rq.render("message.html", {{"heading", "x"}}); };
        me.route("/", {"GET"}, "home", page);
        memo.route("/", {"GET"}, "x", page);
        f.app->register_blueprint(me);
        f.app->register_blueprint(memo);
        auto b = f.signed_in(c.role, c.needs_pw);
        auto r = b.get(c.ask);
        EXPECT_EQ(r.status, 302) << c.role << " " << c.ask;
        EXPECT_EQ(r.location(), c.landing) << c.role << " " << c.ask;
        EXPECT_EQ(f.app->router.build(users::home_for(c.role), nlohmann::ordered_json::object()) ==
                      c.home,
                  !c.needs_pw)
            << c.role;
        EXPECT_EQ(b.get(c.home).status, 200) << c.role << " " << c.home;
    }
}

} // namespace
} // namespace tw
