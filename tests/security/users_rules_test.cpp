// Page access by role, start pages, and the rules for user names, display names and locations.
#include <gtest/gtest.h>

#include <set>

#include "security/users.hpp"

namespace tw {
namespace {

// The rows include near misses: "usersx.index", "timesheets.index", "memo.x" and the bare
// "timesheet" and "me" begin like listed names but must not be taken for them. An unlisted
// endpoint is open to payroll and closed to supervisor and employee, as the empty one shows. The
// roles are not nested either: "me.home" is open to an employee and closed to a supervisor.
struct Access {
    const char* endpoint;
    bool owner, payroll, supervisor, employee;
};

// One row per endpoint: whether owner, payroll, supervisor and employee may open it.
const Access ACCESS[] = {
    {"", true, true, false, false},
    {"static", true, true, true, true},
    {"main.dashboard", true, true, false, false},
    {"users.index", true, false, false, false},
    {"users.network_settings", true, false, false, false},
    {"usersx.index", true, true, false, false},
    {"settings.app_settings", true, false, false, false},
    {"settings.text_size", true, true, true, false},
    {"auth.recovery_key", true, false, false, false},
    {"auth.recovery_key_pdf", true, false, false, false},
    {"main.companies", true, false, false, false},
    {"main.data_folder_choice", true, false, false, false},
    {"main.company_reveal", true, false, false, false},
    {"main.company_settings", true, true, false, false},
    {"backup.restore_start", true, false, false, false},
    {"auth.security_settings", true, true, true, true},
    {"auth.quit_app", true, true, false, false}, // it stops the punch clock for everybody
    {"auth.quit_confirm", true, true, false, false},
    {"auth.agreement_page", true, true, true, false},
    {"auth.logout", true, true, true, true},
    {"timesheet.index", true, true, true, false},
    {"timesheet.save_day", true, true, true, false},
    {"timesheets.index", true, true, false, false},
    {"timesheet", true, true, false, false},
    {"timeoff.index", true, true, true, false},
    {"timeoff.edit", true, true, true, false},
    {"timeoff.callin_action", true, true, true, false},
    {"timeoff.new_request", true, true, false, false},
    {"main.help_page", true, true, true, false},
    {"main.switch_company", true, true, true, false},
    {"me.home", true, true, false, true},
    {"me.stub_pdf", true, true, false, true},
    {"memo.x", true, true, false, false},
    {"me", true, true, false, false},
    {"runs.finalize", true, true, false, false},
    {"main.your_pages", true, true, true, true},
};

TEST(UsersAllowed, EndpointsByRole) {
    for (const auto& row : ACCESS) {
        EXPECT_EQ(users::allowed("owner", row.endpoint), row.owner) << row.endpoint;
        EXPECT_EQ(users::allowed("payroll", row.endpoint), row.payroll) << row.endpoint;
        EXPECT_EQ(users::allowed("supervisor", row.endpoint), row.supervisor) << row.endpoint;
        EXPECT_EQ(users::allowed("employee", row.endpoint), row.employee) << row.endpoint;
        // Roles are compared exactly, so another case or a trailing blank makes an unknown role,
        // which is refused even "static" and "auth.logout".
        for (const char* stranger : {"", "Owner", "admin", "payroll "})
            EXPECT_FALSE(users::allowed(stranger, row.endpoint)) << stranger << " " << row.endpoint;
    }
}

// Closing the program and changing where money goes are for those who run the payroll, and the
// second for the owner alone.
TEST(UsersAllowed, WhoMayQuitAndWhoMayChangeWhereMoneyGoes) {
    // An empty role gets neither right, although home_for still names a start page for it.
    struct Case {
        const char* role;
        bool quit, money;
    } cases[] = {{"owner", true, true},      {"payroll", true, false}, {"supervisor", false, false},
                 {"employee", false, false}, {"", false, false},       {"Owner", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(users::may_quit(c.role), c.quit) << c.role;
        EXPECT_EQ(users::may_move_money(c.role), c.money) << c.role;
    }
}

TEST(UsersAllowed, RuleListsAndStartPages) {
    // The sizes pin the lists: adding or dropping an endpoint fails here until the count is
    // changed too, even if no row of the table above covers it.
    EXPECT_EQ(users::OWNER_ONLY.size(), 14u);
    EXPECT_EQ(users::SUPERVISOR_OPEN.size(), 23u);
    EXPECT_EQ(users::EMPLOYEE_OPEN.size(), 8u);
    EXPECT_EQ(users::FIRST_PASSWORD_OPEN.size(), 15u);
    // Someone held on a first password must reach the page where it is changed, while the
    // dashboard stays shut, or the hold would hold nothing.
    EXPECT_TRUE(users::FIRST_PASSWORD_OPEN.count("auth.security_settings"));
    EXPECT_FALSE(users::FIRST_PASSWORD_OPEN.count("main.dashboard"));
    EXPECT_EQ(users::home_for("supervisor"), "timesheet.index");
    EXPECT_EQ(users::home_for("employee"), "me.home");
    // The dashboard is the fallback for a role without a start page of its own. Being named there
    // grants nothing: allowed still refuses the empty role on it.
    for (const char* role : {"owner", "payroll", "", "someone"})
        EXPECT_EQ(users::home_for(role), "main.dashboard") << role;
    // While a start page isn't built, its role lands on the list of its pages instead.
    auto built = [](std::set<std::string> endpoints) {
        // The set is captured by value because the returned function outlives the parameter.
        return [endpoints](const std::string& e) { return endpoints.count(e) > 0; };
    };
    EXPECT_EQ(users::landing("supervisor", built({"timesheet.index", "main.your_pages"})),
              "timesheet.index");
    // The dashboard is built here but closed to a supervisor, so it must not be chosen as the
    // substitute.
    EXPECT_EQ(users::landing("supervisor", built({"main.dashboard", "main.your_pages"})),
              "main.your_pages");
    EXPECT_EQ(users::landing("employee", built({"main.your_pages"})), "main.your_pages");
    EXPECT_EQ(users::landing("payroll", built({"main.dashboard", "main.your_pages"})),
              "main.dashboard");
    // With not even the list of pages built, the role's own start page is returned, so the caller
    // still gets a name.
    EXPECT_EQ(users::landing("employee", built({})), "me.home");
    // Every start page is open to its own role.
    for (const char* role : {"owner", "payroll", "supervisor", "employee"})
        EXPECT_TRUE(users::allowed(role, users::home_for(role))) << role;
}

TEST(UsersNames, NormalizeAndTheUserNameRule) {
    EXPECT_EQ(users::normalize(std::string(" Ann.Lee ")), "ann.lee");
    EXPECT_EQ(users::normalize(std::nullopt), "");
    // valid_name doesn't normalize, which is why "Ann" fails; the name has to be put through
    // normalize first. The length is tried on both sides of its limits: 1 and 31 characters fail,
    // 2 and 30 pass. A dot, dash or underscore is refused at the start and accepted inside.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {{"a", false},
                 {"ab", true},
                 {std::string(30, 'a'), true},
                 {std::string(31, 'a'), false},
                 {".ann", false},
                 {"-ann", false},
                 {"_ann", false},
                 {"ann lee", false},
                 {"j.smith", true},
                 {"7_up", true},
                 {"ann-lee", true},
                 {"Ann", false},
                 {"ann!", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(users::valid_name(c.name), c.ok) << c.name;
}

TEST(UsersNames, DisplayNamesLocationsAndLabels) {
    // Tabs and line ends count as blanks, and a run of them shrinks to a single space.
    EXPECT_EQ(users::clean_display("  Dana \t  Reyes\n"), "Dana Reyes");
    EXPECT_EQ(users::clean_display("   "), "");
    // The text is cut at the commas, each piece is trimmed and empty ones are dropped: "North",
    // "", "South", "" becomes "North, South". Upper and lower case stay as typed.
    EXPECT_EQ(users::store_locations(" North ,, South ,"), "North, South");
    EXPECT_EQ(users::store_locations(" , "), "");
    EXPECT_EQ(users::store_locations("east side,West"), "east side, West");

    // Builds a row by hand, column names and values in the same order, so that these functions can
    // be tried without a database.
    auto row = [](std::string display, std::string locations) {
        return db::Row(std::make_shared<const std::vector<std::string>>(
                           std::vector<std::string>{"username", "display_name", "locations"}),
                       {std::string("ann"), display, locations});
    };
    // The trailing comma shows that reading copes with text that store_locations hasn't tidied.
    EXPECT_EQ(users::locations_of(row("", "North, South ,")),
              (std::vector<std::string>{"North", "South"}));
    EXPECT_TRUE(users::locations_of(std::nullopt).empty());
    // The label is the display name, then the user name if that is empty, then nothing if there is
    // no row.
    EXPECT_EQ(users::label(row("", "")), "ann");
    EXPECT_EQ(users::label(row("Ann Lee", "")), "Ann Lee");
    EXPECT_EQ(users::label(std::nullopt), "");
}

} // namespace
} // namespace tw
