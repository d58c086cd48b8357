// The employee page's time bank card: when it is shown, what is in the bank, the rate hours are
// figured at (a salaried employee's from the salary, on their group's frequency), whether pay
// goes in today, and the last 12 paychecks that moved money.
#include "support/real_app.hpp"
#include "support/test_db.hpp"
#include "views/employees/timebank.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace employees = tw::views::employees;
using json = nlohmann::ordered_json;

namespace {

class TimeBankCard : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, pay_frequency, feature_time_bank) "
                      "VALUES (1, 'Acme', 'weekly', 1)");
        conn_.execute("INSERT INTO pay_groups (id, company_id, name, pay_frequency) VALUES (5, "
                      "1, 'Office', 'monthly')");
    }
    void employee(std::int64_t id, const std::string& columns, const std::string& values) {
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name" + columns +
                      ") VALUES (" + std::to_string(id) + ", 1, 'Ann', 'Lee'" + values + ")");
    }
    void line(std::int64_t emp, const std::string& pay_date, double in, double in_hours, double out,
              double out_hours, const std::string& status = "final") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (1, ?, ?, ?, ?)",
                      {pay_date, pay_date, pay_date, status});
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_hours, "
                      "tb_in_rate, tb_out, tb_out_hours) VALUES (?, ?, ?, ?, 25, ?, ?)",
                      {conn_.last_insert_rowid(), emp, in, in_hours, out, out_hours});
    }
    json card(std::int64_t emp, const std::string& today = "2026-03-10") {
        return employees::time_bank_card(
            conn_, *db::get_company(conn_, 1),
            *conn_.query_one("SELECT * FROM employees WHERE id=?", {emp}), today);
    }
};

TEST_F(TimeBankCard, TheBankItsRateAndTheLastTwelvePaychecks) {
    // 1,000 a week salaried: 52,000 / 52 / 40 = 25.00 an hour
    employee(7, ", pay_type, salary_per_period, tb_mode, tb_per_check, tb_consent_date",
             ", 'salary_exempt', 1000, 'hours', 1, '2026-01-01'");
    // thirteen weekly deposits of an hour, then half an hour taken out of the oldest
    static const char* const days[] = {"2026-01-02", "2026-01-09", "2026-01-16", "2026-01-23",
                                       "2026-01-30", "2026-02-06", "2026-02-13", "2026-02-20",
                                       "2026-02-27", "2026-03-06", "2026-03-13", "2026-03-20",
                                       "2026-03-27"};
    for (const char* d : days)
        line(7, d, 25, 1, 0, 0);
    line(7, "2026-04-03", 0, 0, 12.5, 0.5);
    line(7, "2026-04-10", 0, 0, 300, 12, "draft");

    const json c = card(7);
    EXPECT_EQ(c["on"], true);
    EXPECT_EQ(c["amount"], "$312.50");
    EXPECT_EQ(c["hours"], "12.5");
    EXPECT_EQ(c["rate"], "$25.00");
    EXPECT_EQ(c["no_rate_for_hours"], false);
    EXPECT_EQ(c["saving"], true);
    EXPECT_EQ(c["older"], "14");
    ASSERT_EQ(c["ledger"].size(), 12u);
    EXPECT_EQ(c["ledger"][0], (json{{"date", "2026-01-16"},
                                    {"put_in", "$25.00 (1 h)"},
                                    {"paid_out", ""},
                                    {"balance", "$75.00"}}));
    EXPECT_EQ(c["ledger"][11], (json{{"date", "2026-04-03"},
                                     {"put_in", ""},
                                     {"paid_out", "$12.50 (0.5 h)"},
                                     {"balance", "$312.50"}}));
    // consent signed after today: not saving yet
    conn_.execute("UPDATE employees SET tb_consent_date='2026-03-11' WHERE id=7");
    EXPECT_EQ(card(7)["saving"], false);
}

TEST_F(TimeBankCard, ShownWhileTheBankIsOnTheEmployeeSavesOrMoneyIsHeld) {
    employee(7, "", "");
    employee(8, ", tb_mode", ", 'dollars'");
    employee(9, "", "");
    line(9, "2026-02-06", 40, 0, 0, 0);
    EXPECT_TRUE(card(7).is_object());
    conn_.execute("UPDATE companies SET feature_time_bank=0");
    EXPECT_TRUE(card(7).is_null());
    EXPECT_TRUE(card(8).is_object());
    // the company turned the bank off: what is held is still shown
    const json held = card(9);
    ASSERT_TRUE(held.is_object());
    EXPECT_EQ(held["on"], false);
    EXPECT_EQ(held["amount"], "$40.00");
    EXPECT_EQ(held["hours"], "");
    EXPECT_EQ(held["older"], "");
    EXPECT_EQ(held["saving"], false);
}

TEST_F(TimeBankCard, TheRateOnTheEmployeesOwnGroupOrNone) {
    // 5,000 a month in the monthly group: 60,000 / 52 / 40 = 28.846153...
    employee(7, ", pay_type, salary_per_period, pay_group_id", ", 'salary_exempt', 5000, 5");
    EXPECT_EQ(card(7)["rate"], "$28.8462");
    employee(8, ", hourly_rate, tb_mode, tb_per_check", ", 0, 'hours', 8");
    EXPECT_EQ(card(8)["rate"], "");
    EXPECT_EQ(card(8)["no_rate_for_hours"], true);
    employee(9, ", hourly_rate, tb_mode", ", 1234.5, 'dollars'");
    EXPECT_EQ(card(9)["rate"], "$1,234.50");
    EXPECT_EQ(card(9)["no_rate_for_hours"], false);
}

// What is left in the bank of someone who has left is owed to them, and the card says so.
TEST_F(TimeBankCard, MoneyLeftInTheBankOfSomeoneWhoLeftIsOwed) {
    employee(7, "", "");
    line(7, "2026-01-23", 50, 2, 0, 0);
    const struct {
        const char* term;
        int active;
        const char* today;
        const char* owed;
    } cases[] = {
        {"", 1, "2026-03-10", ""},
        {"2026-03-20", 1, "2026-03-10", ""}, // leaving later
        {"2026-02-10", 1, "2026-03-10",
         "Ann Lee left on 2026-02-10 with $50.00 (2 hours) still in the time bank. It is owed to "
         "them: their final paycheck pays it all out."},
        // the day of a termination stored with a time, today
        {"2026-03-10 08:00", 1, "2026-03-10",
         "Ann Lee left on 2026-03-10 with $50.00 (2 hours) still in the time bank. It is owed to "
         "them: their final paycheck pays it all out."},
        {"2026-03-11 08:00", 1, "2026-03-10", ""},
        {"", 0, "2026-03-10",
         "Ann Lee is no longer active, with $50.00 (2 hours) still in the time bank. It is owed "
         "to them: enter the termination date, and their final paycheck pays it all out."},
        {"2026-04-30", 0, "2026-03-10",
         "Ann Lee is no longer active, with $50.00 (2 hours) still in the time bank. It is owed "
         "to them: enter the termination date, and their final paycheck pays it all out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.active));
        conn_.execute("UPDATE employees SET term_date=NULLIF(?, ''), active=? WHERE id=7",
                      {c.term, std::int64_t{c.active}});
        EXPECT_EQ(card(7, c.today)["owed"], c.owed);
    }
    // paid out in full: nothing is owed
    conn_.execute("UPDATE employees SET term_date='2026-02-10', active=1 WHERE id=7");
    line(7, "2026-02-20", 0, 0, 50, 2);
    EXPECT_EQ(card(7)["owed"], "");
}

// The card as the Edit page draws it.
TEST(TimeBankCardPage, TheEditPageDrawsTheCard) {
    RealApp real;
    const auto acme = real.insert(
        "INSERT INTO companies (name, pay_frequency, paid_before_app, feature_time_bank) VALUES "
        "('Acme', 'weekly', 'no', 1)");
    const auto ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                 "hourly_rate, tb_mode, tb_per_check) VALUES (?, 'Ann', 'Able', "
                                 "15, 'dollars', 45)",
                                 {acme});
    const auto run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                 "pay_date, status) VALUES (?, '2026-03-02', '2026-03-08', "
                                 "'2026-03-13', 'final')",
                                 {acme});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_hours, tb_in_rate) "
                "VALUES (?, ?, 45, 3, 15)",
                {run, ann});
    auto b = real.with_token(real.as("owner", "owner"), "token-for-the-time-bank-card");
    const auto page = b.get("/employees/" + std::to_string(ann));
    ASSERT_EQ(page.status, 200);
    for (const char* part :
         {"<h2 id=\"tbank-title\">Time bank</h2>",
          "In the bank: <strong>$45.00</strong> (about 3 "
          "hours).",
          "Nothing goes into the bank on a paycheck dated today.",
          "Hours are figured at $15.00 an hour.", "<caption>Paychecks that moved money</caption>",
          "<td>03/13/2026</td><td class=\"money\">$45.00 (3 h)</td><td class=\"money\"></td>"
          "<td class=\"money\">$45.00</td>"})
        EXPECT_TRUE(has(page.body, part)) << part;
    EXPECT_FALSE(has(page.body, "turned off in Company Setup"));
    EXPECT_FALSE(has(page.body, "It is owed to them"));

    // she left before the company's today: what is in the bank is owed to her
    real.insert("UPDATE employees SET term_date = '2026-01-05 17:00' WHERE id = ?", {ann});
    const auto left = b.get("/employees/" + std::to_string(ann));
    ASSERT_EQ(left.status, 200);
    EXPECT_TRUE(has(left.body, "Ann Able left on 01/05/2026 with $45.00 (3 hours) still in the "
                               "time bank. It is owed to them: their final paycheck pays it all "
                               "out."))
        << left.body;
}

} // namespace
