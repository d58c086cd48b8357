// The forms that add pay rows, posted twice with the token of the one page shown (a double click,
// a post sent again): a new payroll, a check written by hand, a tax bank account, a correction
// and a repayment of an overpayment. One row, and the second post is told the form was sent
// twice, even where a second row was already refused with another sentence.
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

#include <barrier>
#include <thread>

#include "corrections/corrections_fixture.hpp"
#include "form_once_support.hpp"
#include "store/form_token.hpp"
#include "store/setting_keys.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using namespace form_once_cases;

class FormOncePay : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, ann = 0, paid = 0, paid_line = 0;
    Browser b;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app, "
                         "check_method) VALUES ('Acme', 'weekly', 'no', 'handwritten')");
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
            c.commit();
        }
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                          "hire_date, active, hourly_rate, scheduled_hours_week, "
                          "scheduled_days_week, filing_status, state) VALUES (?, 'Ann', 'Able', "
                          "'hourly', '2020-01-06', 1, 20, 40, 5, 'single', 'MI')",
                          {co});
        // A finished payroll whose paycheck waits for a check written by hand.
        paid = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date, status, run_type, pay_group_id) VALUES (?, '2026-02-02', "
                           "'2026-02-08', '2026-02-13', 'final', 'regular', 0)",
                           {co});
        paid_line = real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, "
                                "check_amount) VALUES (?, ?, 800, 640, 640)",
                                {paid, ann});
        b = real.as("owner", "owner");
    }

    Fields new_payroll() const {
        return {{"run_type", "regular"},
                {"period_start", "2026-03-02"},
                {"period_end", "2026-03-08"},
                {"pay_date", "2026-03-13"},
                {"prefill", "schedule"}};
    }
};

TEST_F(FormOncePay, EveryPayFormPostedTwiceWithItsTokenAddsOneRowAndSaysSo) {
    const std::string line = std::to_string(paid_line);
    posted_twice(real, b,
                 {
                     // A second draft of the period was refused as "already a draft".
                     {"payroll", "/payroll/new", "id=\"new-run-form\"", "/payroll/new",
                      new_payroll(), "SELECT COUNT(*) FROM payroll_runs"},
                     // A second check of the line was refused as "already recorded".
                     {"check",
                      "/payroll/checks",
                      "id=\"hw" + line + "\"",
                      "/payroll/" + std::to_string(paid) + "/handwritten",
                      {{"line_id", line},
                       {"payee", "Ann Able"},
                       {"check_number", "5001"},
                       {"issue_date", "2026-02-13"},
                       {"amount", ""},
                       {"memo", ""}},
                      "SELECT COUNT(*) FROM checks"},
                     {"tax bank account",
                      "/tax-payments/banks/new",
                      "id=\"tax-bank-form\"",
                      "/tax-payments/banks/new",
                      {{"bank_nickname", "Taxes"},
                       {"bank_bank_name", "First Bank"},
                       {"bank_routing", "011000015"},
                       {"bank_account", "123456789"},
                       {"bank_acct_type", "checking"}},
                      "SELECT COUNT(*) FROM tax_bank_accounts"},
                 },
                 false);
}

// The check register draws a form for each paycheck waiting for its handwritten check, all with
// the one token of the page shown: recording one of them leaves the others' forms good.
TEST_F(FormOncePay, EachWaitingPaycheckOnOneRegisterPageTakesItsCheck) {
    const std::int64_t bob = real.insert("INSERT INTO employees (company_id, first_name, "
                                         "last_name, active) VALUES (?, 'Bob', 'Burr', 1)",
                                         {co});
    const std::int64_t bob_line = real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, "
                                              "net, check_amount) VALUES (?, ?, 500, 410, 410)",
                                              {paid, bob});
    const auto page = b.get("/payroll/checks").body;
    std::int64_t number = 7001;
    for (const std::int64_t l : {paid_line, bob_line}) {
        SCOPED_TRACE(l);
        const std::string token = token_after(page, "id=\"hw" + std::to_string(l) + "\"");
        ASSERT_TRUE(form_token::read(token));
        const auto reply = b.post("/payroll/" + std::to_string(paid) + "/handwritten",
                                  form({{"line_id", std::to_string(l)},
                                        {"check_number", std::to_string(number++)},
                                        {"issue_date", "2026-02-13"},
                                        {"form_token", token}}));
        EXPECT_EQ(reply.status, 302);
        for (const auto& [message, category] : real.flashes(b))
            EXPECT_EQ(category, "success") << message;
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM checks WHERE line_id=" + std::to_string(l)), 1);
    }
}

// The New payroll form posted twice at once on two threads: one draft, and one of the two
// answers is the sentence of a form sent twice. The second post may read the first's draft
// between its own checks, so the race is run a few rounds (a busy machine widens the window).
TEST_F(FormOncePay, TwoNewPayrollPostsReleasedTogetherMakeOneDraft) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        real.insert("DELETE FROM payroll_runs WHERE status='draft'");
        std::vector<Browser> tabs = {real.as("owner", "owner"), real.as("owner", "owner")};
        const std::string token =
            token_after(tabs[0].get("/payroll/new").body, "id=\"new-run-form\"");
        ASSERT_TRUE(form_token::read(token));
        tabs[1].get("/payroll/new");
        real.flashes(tabs[0]);
        real.flashes(tabs[1]);
        Fields fields = new_payroll();
        fields.emplace_back("form_token", token);
        std::string body;
        for (const auto& [k, v] : fields)
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        std::barrier start(2);
        std::vector<tw::testing::TestThread> threads;
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                tabs[i].post("/payroll/new", body);
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM payroll_runs WHERE status='draft'"), 1);
        Flashes both = real.flashes(tabs[0]);
        for (auto& f : real.flashes(tabs[1]))
            both.push_back(f);
        EXPECT_EQ(std::count(both.begin(), both.end(),
                             std::pair<std::string, std::string>{again("payroll"), "info"}),
                  1)
            << ::testing::PrintToString(both);
    }
}

// A page shown before the forms had tokens posts none: the second draft of the period is still
// refused, with the sentence that names the open draft.
TEST_F(FormOncePay, ANewPayrollPostedTwiceWithoutATokenIsRefusedAsBefore) {
    b.get("/payroll/new");
    std::string body;
    for (const auto& [k, v] : new_payroll())
        body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    EXPECT_EQ(b.post("/payroll/new", body).status, 302);
    real.flashes(b);
    EXPECT_EQ(b.post("/payroll/new", body).status, 302);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"There is already a draft payroll for 2026-03-02 to 2026-03-08 (pay date "
                        "2026-03-13). Continue that one, or delete it first if it isn't needed.",
                        "error"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM payroll_runs WHERE status='draft'"), 1);
}

// Pat Lee's finished check: a correction of it, and a repayment of the overpayment another
// correction made.
TEST_F(CorrectionPages, EveryCorrectionFormPostedTwiceWithItsTokenAddsOneRowAndSaysSo) {
    const std::string l = std::to_string(line);
    const std::int64_t over = saved(38);
    posted_twice(real, owner,
                 {
                     // A save of the hours just saved was answered as "just saved".
                     {"correction",
                      "/corrections/new?line=" + l,
                      "id=\"corr-form\"",
                      "/corrections/new",
                      {{"line", l},
                       {"corr_reg", "32"},
                       {"corr_sick", "8"},
                       {"corr_worked_on", "2026-02-25"},
                       {"corr_reason", "Sick day reported late"},
                       {"action", "save"}},
                      "SELECT COUNT(*) FROM pay_corrections"},
                     // A second repayment within a minute was refused as "a moment ago".
                     {"repayment",
                      at(over),
                      "aria-label=\"Record a repayment outside payroll\"",
                      at(over, "/cash"),
                      {{"cash_amount", "15.00"},
                       {"cash_date", "2026-03-18"},
                       {"cash_method", "check"},
                       {"cash_note", "Check 501"}},
                      "SELECT COUNT(*) FROM overpayment_cash"},
                 });
}

} // namespace
