// Where an action that worked sends a person when it has no page of its own to go back to: the
// start page of their role, never a page the role can't open.
#include <gtest/gtest.h>

#include "support/real_app.hpp"

namespace {

using namespace tw::testing_views;

TEST(StartPage, ActionsThatWorkedGoToTheRolesStartPageNotTheDashboard) {
    RealApp real;
    const auto co = real.insert("INSERT INTO companies (name) VALUES ('Acme')");
    real.add_person("pam", "payroll", "pam's password 1", false);
    real.add_person("sue", "supervisor", "sue's password 1", false);
    real.add_person("eve", "employee", "eve's password 1", false);
    struct Case {
        std::string user, role, what, target, body, start;
    } cases[] = {
        {"sue", "supervisor", "text size", "/settings/text-size", "text_size=large", "/timesheet/"},
        {"sue", "supervisor", "switch company", "/company/switch",
         "company_id=" + std::to_string(co), "/timesheet/"},
        {"sue", "supervisor", "sign-in page", "/login", "", "/timesheet/"},
        {"eve", "employee", "sign-in page", "/login", "", "/me/"},
        {"pam", "payroll", "text size", "/settings/text-size", "text_size=large", "/"},
        {"pam", "payroll", "sign-in page", "/login", "", "/"},
    };
    for (const auto& c : cases) {
        Browser b = real.with_token(real.as(c.user, c.role), "token-" + c.user);
        const Reply r = c.body.empty() ? b.get(c.target) : b.post(c.target, c.body);
        EXPECT_EQ(r.status, 302) << c.role << ", " << c.what;
        EXPECT_EQ(r.location(), c.start) << c.role << ", " << c.what;
        real.flashes(b);
        b.get(r.location());
        for (const auto& [message, category] : real.flashes(b))
            EXPECT_EQ(message.find("can't open that page"), std::string::npos)
                << c.role << ", " << c.what << ": " << message;
    }
}

} // namespace
