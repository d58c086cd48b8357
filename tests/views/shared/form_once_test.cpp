// Every form that adds a row, posted twice with the token of the one page shown (a double click,
// a post sent again): one row, and the second post is told the form was sent twice. The page
// draws its form with the token, a new one each time it is shown.
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

#include <barrier>
#include <thread>

#include "form_once_support.hpp"
#include "output/owners/owners.hpp"
#include "store/form_token.hpp"
#include "store/setting_keys.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using namespace form_once_cases;

// Stands up one company with one employee and one owner, then a signed-in browser, so that the
// employee and owner pages have a real id in their paths.
class FormOnce : public ::testing::Test {
protected:
    RealApp real;
    // Zero until SetUp fills them; the tests build paths such as "/employees/" plus `ann` from
    // these ids.
    std::int64_t co = 0, ann = 0, owner = 0;
    Browser b;

    void SetUp() override {
        // The company comes first because the current-company setting, the owner and the employee
        // all refer to its id.
        co = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) VALUES "
                         "('Acme', 'weekly', 'no')");
        {
            // The setting and the owner are written over one connection and committed together,
            // before the block closes it.
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
            owner =
                selfemp::save_owner(c, co, {{"owner_name", "Robin Hale"}, {"tax_year", "2026"}});
            c.commit();
        }
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                          "hire_date, active, hourly_rate, scheduled_hours_week, "
                          "scheduled_days_week, filing_status, state) VALUES (?, 'Ann', 'Able', "
                          "'hourly', '2020-01-06', 1, 20, 40, 5, 'single', 'MI')",
                          {co});
        b = real.as("owner", "owner");
    }
};

TEST_F(FormOnce, EveryAddFormPostedTwiceWithItsTokenAddsOneRowAndSaysSo) {
    const std::string emp = "/employees/" + std::to_string(ann);
    const std::string own = "/owners/" + std::to_string(owner);
    const std::string who = std::to_string(ann);
    // The cases run in this order against one database, so rows added by one are still there for
    // the next. Each `what` has to be the noun of the second answer: "time-off request" is
    // expected back as "This time-off request was just recorded; ...". The leave, bank account and
    // deduction forms share the employee's page, so their markers must pick out the right form:
    // the token read is the first one after the marker.
    const std::vector<Case> cases = {
        {"entry",
         own,
         "id=\"entry-form\"",
         own,
         {{"act", "entry"},
          {"entry_kind", "income"},
          {"entry_date", "2026-03-02"},
          {"entry_amount", "5,000.00"}},
         "SELECT COUNT(*) FROM owner_entries"},
        {"leave adjustment",
         emp,
         "action=\"" + emp + "/leave\"",
         emp + "/leave",
         {{"kind", "sick"}, {"adj_date", "2026-03-02"}, {"adj_mode", "add"}, {"hours", "8"}},
         "SELECT COUNT(*) FROM leave_adjustments"},
        {"bank account",
         emp,
         "class=\"bank-add\"",
         emp + "/banks",
         {{"routing", "011000015"},
          {"account", "123456789"},
          {"account_confirm", "123456789"},
          {"acct_type", "checking"},
          {"split_type", "remainder"}},
         "SELECT COUNT(*) FROM bank_accounts"},
        {"deduction",
         emp,
         "class=\"ded-add\"",
         emp + "/deductions",
         {{"name", "Union dues"}, {"type", "posttax"}, {"amount", "12"}},
         "SELECT COUNT(*) FROM deductions"},
        {"employee",
         "/employees/new",
         "id=\"employee-form\"",
         "/employees/new",
         {{"first_name", "Bea"},
          {"last_name", "Twice"},
          {"pay_type", "hourly"},
          {"hourly_rate", "15"},
          {"hire_date", "2026-01-05"},
          {"state", "MI"},
          {"active", "1"},
          {"vac_method", "none"},
          {"vac_weeks_grant", "annual"}},
         "SELECT COUNT(*) FROM employees"},
        {"contractor",
         "/contractors/new",
         "id=\"contractor-form\"",
         "/contractors/new",
         {{"name", "Acme Cleaning"}, {"tin_type", "EIN"}, {"tin", "12-3456789"}},
         "SELECT COUNT(*) FROM contractors"},
        {"time-off request",
         "/timeoff/",
         "id=\"request-form\"",
         "/timeoff/",
         {{"tor_employee", who},
          {"tor_kind", "unpaid"},
          {"tor_start", "2030-03-04"},
          {"tor_end", ""},
          {"tor_amount", "8"}},
         "SELECT COUNT(*) FROM time_off_requests"},
        {"pay group",
         "/company/pay-groups",
         "id=\"pg-add\"",
         "/company/pay-groups",
         {{"action", "add"}, {"new_group_name", "Salaried"}, {"new_group_freq", "biweekly"}},
         "SELECT COUNT(*) FROM pay_groups"},
        {"owner",
         "/owners/",
         "id=\"add-owner\"",
         "/owners/",
         {{"owner_name", "Sam Hale"}, {"tax_year", "2026"}},
         "SELECT COUNT(*) FROM owners"},
        // Last: the new company becomes the current one.
        {"company",
         "/companies",
         "action=\"/companies\"",
         "/companies",
         {{"name", "Second Shop"}},
         "SELECT COUNT(*) FROM companies"},
    };
    // Leaves `first_says` at true, so each first post must also give a message, and none in the
    // category "error". Rows are compared with a count taken just before the post, so those from
    // SetUp don't matter.
    posted_twice(real, b, cases);
}

// Two posts of the one form released together on their own threads: exactly one row, and one
// of the two answers is the sentence of a form sent twice.
TEST_F(FormOnce, TwoPostsReleasedTogetherAddOneEmployee) {
    // One round may happen to run the posts one after the other; repeating it gives them more
    // chances to overlap. Rows of earlier rounds are kept.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<Browser> tabs = {real.as("owner", "owner"), real.as("owner", "owner")};
        // Both posts carry this token from the first tab's page; the second tab opens the page
        // too, but the token drawn there is not used.
        const std::string token =
            token_after(tabs[0].get("/employees/new").body, "id=\"employee-form\"");
        ASSERT_TRUE(form_token::read(token));
        tabs[1].get("/employees/new");
        // Reads away messages already waiting, so that those counted below come from the two
        // posts.
        real.flashes(tabs[0]);
        real.flashes(tabs[1]);
        // Both threads send this same text. The last digit of the number is the round, 1230 in
        // round 0 up to 1233 in round 3, so no round repeats the number of an earlier one.
        const std::string body = form({{"first_name", "Cy"},
                                       {"last_name", "Same"},
                                       {"ssn", "212-55-123" + std::to_string(round)},
                                       {"pay_type", "hourly"},
                                       {"hourly_rate", "15"},
                                       {"hire_date", "2026-01-05"},
                                       {"state", "MI"},
                                       {"active", "1"},
                                       {"vac_method", "none"},
                                       {"vac_weeks_grant", "annual"},
                                       {"form_token", token}});
        // The count must match the threads started: neither posts until both have arrived, and a
        // larger count would leave them waiting forever.
        std::barrier start(2);
        std::vector<tw::testing::TestThread> threads;
        // `i` is captured by value because the loop changes it while the threads run; the rest is
        // by reference and outlives them through the joins below. Each thread uses only its own
        // tab.
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                tabs[i].post("/employees/new", body);
            });
        // Both posts must be finished before rows and messages are read.
        for (auto& t : threads)
            t.join();
        // One new row for each round so far: after round 2 the count must be 3. The last name
        // keeps Ann Able out of it.
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM employees WHERE last_name = 'Same'"), round + 1);
        // Either post may come first, so the messages of both tabs are pooled before counting.
        Flashes both = real.flashes(tabs[0]);
        for (auto& f : real.flashes(tabs[1]))
            both.push_back(f);
        // Message and category must both match. None would mean neither post was told of the
        // repeat, two that both were.
        EXPECT_EQ(std::count(both.begin(), both.end(),
                             std::pair<std::string, std::string>{again("employee"), "info"}),
                  1);
    }
}

} // namespace
