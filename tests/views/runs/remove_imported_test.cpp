// Removing an old-program payroll from its payroll page: the button only such a payroll offers,
// the refusal for any other payroll, the messages, and the drafts figured again afterwards.
#include "support/real_app.hpp"

#include "engine/base/run_lifecycle.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// Each test starts with one weekly company, two employees and an owner's signed-in browser.
// Payrolls and checks go in by plain SQL, so a test can give one any status and type without
// computing or finalizing it; the removal itself goes through the page.
class RemoveOldProgramPayroll : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, ann = 0, bob = 0;
    Browser b;

    void SetUp() override {
        acme = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                     "hourly_rate, filing_status) VALUES (?, 'Ann', 'Able', 'hourly', 20, "
                     "'single')",
                     {acme});
        bob = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bob', "
                     "'Baker')",
                     {acme});
        b = real.with_token(real.as("owner", "owner"), "token-for-removing-old-payrolls");
    }
    // What this returns is used as the new row's id, both by the other helpers and in the page
    // addresses.
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // One date serves as period start, period end and pay date, so a test picks a payroll by its
    // pay date alone. The type 'imported' is what makes it an old-program payroll; the defaults
    // give a finalized one of this program.
    std::int64_t run(const std::string& pay, const std::string& status = "final",
                     const std::string& type = "regular") {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, 0)",
                      {acme, pay, pay, pay, status, type});
    }
    // Net is stored equal to gross: these tests look at gross, pay dates and how many lines are
    // left, not at taxes.
    std::int64_t line(std::int64_t run_id, std::int64_t emp, double gross) {
        return insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, ?, ?)",
                      {run_id, emp, gross, gross});
    }
    // Answers the redirect's path from "/payroll" on, so whatever stands before it in the location
    // doesn't matter to the comparison. A location without "/payroll" comes back whole, so a
    // failing test shows where the page really went.
    std::string act(std::int64_t id, const std::string& action) {
        auto reply = b.post("/payroll/" + std::to_string(id) + "/" + action, "x=1");
        EXPECT_EQ(reply.status, 302) << action;
        const std::string l = reply.location();
        const auto at = l.find("/payroll");
        return at == std::string::npos ? l : l.substr(at);
    }
    Flashes flashes() { return real.flashes(b); }
    // The query has to name its column n. COUNT(*) without GROUP BY gives a row even when nothing
    // matches, which is why the result is read without a check.
    std::int64_t count(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        return c.query_one(sql, params)->integer("n");
    }
    // The import entry with the highest id is the newest. With no entry the answer is empty text,
    // so the comparison fails instead of reading a row that isn't there.
    std::string note() {
        auto c = db::connect(real.db_path);
        auto r = c.query_one("SELECT note FROM change_log WHERE kind='import' ORDER BY id DESC");
        return r ? r->text("note") : "";
    }
};

TEST_F(RemoveOldProgramPayroll, OnlyAnOldProgramPayrollOffersTheButton) {
    // Both payrolls are final and hold the same check for Ann. Apart from the pay date only the
    // type differs, so the type has to decide whether the button is there.
    const auto old = run("2026-01-09", "final", "imported");
    line(old, ann, 500);
    const auto own = run("2026-01-16");
    line(own, ann, 500);
    const auto shown = b.get("/payroll/" + std::to_string(old));
    EXPECT_EQ(shown.status, 200);
    EXPECT_TRUE(has(shown.body, "Remove this old-program payroll</button>"));
    EXPECT_TRUE(has(shown.body, "/payroll/" + std::to_string(old) + "/remove_imported"));
    const auto other = b.get("/payroll/" + std::to_string(own));
    EXPECT_EQ(other.status, 200);
    EXPECT_FALSE(has(other.body, "Remove this old-program payroll</button>"));
}

TEST_F(RemoveOldProgramPayroll, AnyOtherPayrollIsRefusedAndStays) {
    for (const auto& [status, type] : std::vector<std::pair<std::string, std::string>>{
             {"final", "regular"}, {"final", "bonus"}, {"draft", "regular"}}) {
        // The three payrolls share a pay date, but each has its own id, so the redirect and the
        // count below concern only the one just refused. A refusal leads back to the payroll's own
        // page, and the exact list of messages means nothing is left over from the round before.
        const auto id = run("2026-01-16", status, type);
        line(id, ann, 500);
        EXPECT_EQ(act(id, "remove_imported"), "/payroll/" + std::to_string(id)) << type;
        EXPECT_EQ(flashes(), (Flashes{{"Only a payroll from your old payroll program can be "
                                       "removed this way.",
                                       "error"}}));
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id=?", {id}), 1);
    }
    // Another company's payroll is not found at all.
    const auto zenith = insert("INSERT INTO companies (name) VALUES ('Zenith')");
    // Final and imported, so neither status nor type can be the reason it is turned away. It is
    // inserted by hand because run() puts every payroll in Acme.
    const auto theirs = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status, run_type) VALUES (?, '2026-01-09', "
                               "'2026-01-09', '2026-01-09', 'final', 'imported')",
                               {zenith});
    // Posted directly, since act() expects a redirect and this must be a 404.
    EXPECT_EQ(b.post("/payroll/" + std::to_string(theirs) + "/remove_imported", "x=1").status, 404);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE id=?", {theirs}), 1);
}

TEST_F(RemoveOldProgramPayroll, RemovedWithItsChecksAndTheEarliestSixLaterPayDates) {
    const auto old = run("2026-01-02", "final", "imported");
    line(old, ann, 1000);
    // 1,000.00 and 234.50 make the two checks and the $1,234.50 that the change log note must
    // give. The later dates go in with March 27 first, so the message has to sort them. Dates as
    // year-month-day text compare in calendar order: the four January ones pay Ann, the other four
    // Bob. The six earliest run to 02/13/2026, so 02/20 and 03/27 are left out.
    line(old, bob, 234.5);
    // Eight later payrolls of this program paid Ann or Bob.
    for (const char* pay : {"2026-03-27", "2026-01-09", "2026-01-16", "2026-01-23", "2026-01-30",
                            "2026-02-06", "2026-02-13", "2026-02-20"})
        line(run(pay), std::string(pay) < "2026-02-01" ? ann : bob, 100);

    // The removed payroll has no page to go back to, so the redirect is to the list.
    EXPECT_EQ(act(old, "remove_imported"), "/payroll/");
    EXPECT_EQ(flashes(),
              (Flashes{{"Old-program payroll #" + std::to_string(old) +
                            " removed with its checks. Upload the file again to put them back.",
                        "success"},
                       {"Tallyworth already paid this employee in the same year (01/09/2026, "
                        "01/16/2026, 01/23/2026, 01/30/2026, 02/06/2026, 02/13/2026). Those "
                        "finalized paychecks were figured while the removed checks still "
                        "counted, so their social security, FUTA and UIA wages may be too low "
                        "(each may have reached its yearly limit too early, and social security "
                        "may have stopped being withheld). Draft payrolls were figured again. "
                        "Check those paychecks, Form 941, Form 940 and the UIA report for this "
                        "year.",
                        "warning"}}));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE id=?", {old}), 0);
    // Checked apart from the payroll itself, so checks left behind without their payroll would
    // show.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id=?", {old}), 0);
    EXPECT_EQ(note(), "Old-program payroll #" + std::to_string(old) +
                          " of 2026-01-02 removed: 2 checks, gross $1,234.50");
}

TEST_F(RemoveOldProgramPayroll, TheEmployeesDraftsAreFiguredAgainWithoutAWarning) {
    // Paid in December 2025, while the draft below is paid in March 2026. No finalized check
    // follows in the same year, so the warning has nothing to list.
    const auto old = run("2025-12-19", "final", "imported");
    line(old, ann, 1000);
    // Ann's draft still holds figures from before: the removal figures it again.
    const auto draft = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                              "pay_date, status, pay_group_id) VALUES (?, '2026-03-02', "
                              "'2026-03-08', '2026-03-13', 'draft', 0)",
                              {acme});
    insert("INSERT INTO run_inputs (run_id, employee_id, include, hours_wk1) VALUES (?, ?, 1, 40)",
           {draft, ann});
    // A gross of 1 can't come from 40 hours at 20.00, so finding 800.00 afterwards shows that the
    // draft was figured again.
    line(draft, ann, 1);

    act(old, "remove_imported");
    EXPECT_EQ(flashes(), (Flashes{{"Old-program payroll #" + std::to_string(old) +
                                       " removed with its checks. Upload the file again to put "
                                       "them back.",
                                   "success"}}));
    auto c = db::connect(real.db_path);
    // 40 hours at 20.00.
    EXPECT_DOUBLE_EQ(
        c.query_one("SELECT gross FROM pay_lines WHERE run_id=?", {draft})->real("gross"), 800.0);
}

} // namespace
