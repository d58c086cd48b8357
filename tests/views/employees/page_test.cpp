// The New and Edit employee pages: the new-hire reminder, the new employee's defaults, the masked
// SSN, the way back to a payroll, the cards the Edit page gathers, and re-figuring the drafts that
// pay an employee.
#include "support/real_app.hpp"

#include <algorithm>
#include <chrono>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "views/employees/employees.hpp"

#include "section_table.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace employees = tw::views::employees;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

// SetUp gives this value to the browser's session and the form posts send it back as csrf_token.
// The two have to be the same for a post to be accepted.
const char* TOKEN = "token-for-the-employee-page";

// Goes through a real date, so month ends come out right: 2026-03-10 moved by -30 days is
// 2026-02-08. A negative count goes back in time.
std::string shifted(const std::string& iso, int days) {
    return dates::iso(dates::parse_date(iso) + std::chrono::days(days));
}

TEST(NewHireReminder, DueTwentyDaysAfterTheHireWithinThirtyDaysOfToday) {
    // A fixed day keeps the expected dates constant whenever the test is run.
    const std::string today = "2026-03-10";
    // An empty due means that no reminder may be given. Both ends of the window are included: 30
    // days either way still reminds and 31 does not. A hire on 2026-02-08 is due 20 days later, on
    // 02/28, although that is before today, and one on 2026-04-09 is due 04/29. A date typed as
    // MM/DD/YYYY is read too. A blank or a day that does not exist, such as February 30, gives no
    // reminder rather than an error.
    struct Case {
        std::string hire;
        std::optional<std::string> due; // MM/DD/YYYY
    } cases[] = {
        {"2026-01-15", std::nullopt},        // 54 days ago
        {shifted(today, -30), "02/28/2026"}, // already past, still reminded
        {shifted(today, -31), std::nullopt}, {shifted(today, 30), "04/29/2026"},
        {shifted(today, 31), std::nullopt},  {"", std::nullopt},
        {"03/10/2026", "03/30/2026"},        {"2026-02-30", std::nullopt}, // as typed and shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hire);
        const auto got = employees::new_hire_reminder(c.hire, today);
        if (!c.due) {
            EXPECT_FALSE(got);
            continue;
        }
        // value_or turns a missing reminder into an empty text, so the case fails with a readable
        // difference instead of reading an empty optional.
        EXPECT_EQ(got.value_or(""), "Report this new hire to the Michigan New Hire Operations "
                                    "Center by " +
                                        *c.due + " (within 20 days of the hire date).");
    }
    // January 15 is due February 4 of the same year.
    EXPECT_TRUE(has(employees::new_hire_reminder("2026-01-15", "2026-01-20").value_or(""),
                    "by 02/04/2026 "));
}

TEST(MaskedSsn, LastFourDigitsOnly) {
    // Only digits count, so dashes make no difference. With fewer than four digits, those there
    // are get shown. Text without digits leaves the bare mask, while an empty value stays empty,
    // which keeps "no SSN on file" apart from a masked one.
    const std::pair<std::string, std::string> cases[] = {
        {"123-45-6789", "XXX-XX-6789"},
        {"123456789", "XXX-XX-6789"},
        {"", ""},
        {"12", "XXX-XX-12"},
        {"none", "XXX-XX-"},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(employees::masked_ssn(stored), shown) << stored;
}

// Two companies with employees of their own, and an owner whose browser keeps its cookie from one
// request to the next. The helpers insert rows directly and page() opens the Edit page over HTTP.
// Tests change company or employee columns between requests to see what the page makes of them;
// real.insert serves for those UPDATE and DELETE statements as well.
class EmployeePage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0, zed = 0;
    Browser b;

    void SetUp() override {
        // The 2 children are read back by the test of the new employee's defaults. Zenith sets no
        // such default.
        acme = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app, "
                           "default_w4_children) VALUES ('Acme', 'weekly', 'no', 2)");
        zenith = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) "
                             "VALUES ('Zenith', 'weekly', 'no')");
        ann = employee(acme, "Ann", "Able");
        bob = employee(acme, "Bob", "Baker");
        zed = employee(zenith, "Zed", "Zane");
        b = real.with_token(real.as("owner", "owner"), TOKEN);
    }
    // Sets only a name and an hourly rate. A test that depends on another column, such as the hire
    // date or the filing status, sets it itself.
    std::int64_t employee(std::int64_t company, const std::string& first, const std::string& last) {
        return real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                           "hourly_rate) VALUES (?, ?, ?, 15)",
                           {company, first, last});
    }
    // Each run gets the same one-week period and pay date, so runs differ only in their company
    // and status. No hours or pay lines are added, so a run starts as a draft that was never
    // figured.
    std::int64_t run(std::int64_t company, const std::string& status = "draft") {
        return real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date, status) VALUES (?, '2026-03-02', '2026-03-08', "
                           "'2026-03-13', ?)",
                           {company, status});
    }
    // Goes through the shared browser, so whatever one page stores in the session is still there
    // for the next call.
    Reply page(std::int64_t id, const std::string& query = "") {
        return b.get("/employees/" + std::to_string(id) + query);
    }
};

TEST_F(EmployeePage, NewEmployeeIsAddedWithTheReminderThenOpened) {
    // The page works from the real clock, so the hire date has to be today's to fall within the 30
    // days that call for a reminder.
    const std::string today = local_time::now("%Y-%m-%d");
    auto r =
        b.post("/employees/new", std::string("csrf_token=") + TOKEN +
                                     "&first_name=Cy&last_name=Cole&hourly_rate=16&vac_method=none"
                                     "&hire_date=" +
                                     today);
    ASSERT_EQ(r.status, 302) << r.body.substr(0, 2000);
    // The due date is worked out here, not written in, because it moves with today. The pieces are
    // then put in the order shown to the user: 2026-03-30 becomes 03/30/2026.
    const auto due = dates::iso(dates::parse_date(today) + std::chrono::days(20));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Employee added.", "success"},
                       {"Report this new hire to the Michigan New Hire Operations Center by " +
                            due.substr(5, 2) + "/" + due.substr(8, 2) + "/" + due.substr(0, 4) +
                            " (within 20 days of the hire date).",
                        "warning"}}));
    // rfind from position 0 tests only the start of the address, since the new employee's id is
    // not known here.
    EXPECT_EQ(r.location().rfind("/employees/", 0), 0u);

    // Without a hire date: the added message alone.
    r = b.post("/employees/new",
               std::string("csrf_token=") + TOKEN +
                   "&first_name=Di&last_name=Dale&hourly_rate=16&vac_method=none");
    ASSERT_EQ(r.status, 302);
    // The exact comparison also shows that the two messages of the first employee were used up and
    // do not come back.
    EXPECT_EQ(real.flashes(b), (Flashes{{"Employee added.", "success"}}));
}

TEST_F(EmployeePage, NewPageStartsFromTheCompanyDefaults) {
    // Opens a new connection and reads the row again on each call, so it sees the updates made
    // between the checks below.
    const auto company = [&] {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM companies WHERE id = ?", {acme});
    };
    auto e = employees::new_employee_record(company(), "2026-03-10");
    // Comes from the company's default of 2. The other values are the record's own starting
    // points, as this company sets nothing for them.
    EXPECT_EQ(e["w4_children"], 2);
    EXPECT_EQ(e["w4_other_deps"], 0);
    EXPECT_EQ(e["mi_exemptions"], 1);
    EXPECT_EQ(e["hire_date"], "2026-03-10");
    EXPECT_EQ(e["w4_version"], "2020");
    EXPECT_EQ(e["state"], "MI");
    EXPECT_EQ(e["first_name"], "");
    real.insert("UPDATE companies SET default_mi_exemptions = '' WHERE id = ?", {acme});
    // A blank default counts as not set and gives 1.
    EXPECT_EQ(employees::new_employee_record(company(), "2026-03-10")["mi_exemptions"], 1);
    real.insert("UPDATE companies SET default_mi_exemptions = 0 WHERE id = ?", {acme});
    // A stored 0 is a real choice and is kept. Treating it like a blank would give the new
    // employee one exemption too many.
    EXPECT_EQ(employees::new_employee_record(company(), "2026-03-10")["mi_exemptions"], 0);

    auto r = b.get("/employees/new");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "New employee"));
    EXPECT_TRUE(has(r.body, "id=\"w4_children\" name=\"w4_children\" value=\"2\""));
}

TEST(EmployeePageNoCompany, NewPageSendsToCreateACompanyFirst) {
    // Uses its own app instead of the fixture, whose SetUp would already have created companies.
    RealApp real;
    auto b = real.as("owner", "owner");
    auto r = b.get("/employees/new");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{"Create a company first.", "warning"}}));
}

TEST_F(EmployeePage, EditPageShowsOnlyTheCurrentCompanysEmployeesWithTheSsnMasked) {
    // Stored without dashes, so the page has to build the masked form itself, and the check for
    // the full number looks for the very text that is stored.
    real.insert("UPDATE employees SET ssn = '123456789' WHERE id = ?", {ann});
    auto r = page(ann);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "XXX-XX-6789"));
    EXPECT_FALSE(has(r.body, "123456789"));
    // Another company's employee gets the same answer as an id that does not exist, so the address
    // does not reveal which ids are in use elsewhere.
    EXPECT_EQ(page(zed).status, 404);
    EXPECT_EQ(page(999999).status, 404);
}

TEST_F(EmployeePage, ShowingTheEditPageWritesNothing) {
    // Counted after SetUp's own inserts, so that only the page request can change it.
    const auto log = real.count("SELECT COUNT(*) FROM change_log");
    auto c = db::connect(real.db_path);
    // Both dates are joined into one text, so a single comparison covers the two.
    const auto before = db::value_text(
        c.query("SELECT esta_large_since || '|' || esta_reduced_on FROM companies")[0][0]);
    c.close();
    ASSERT_EQ(page(ann).status, 200);
    auto after_c = db::connect(real.db_path);
    EXPECT_EQ(db::value_text(after_c.query(
                  "SELECT esta_large_since || '|' || esta_reduced_on FROM companies")[0][0]),
              before);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log"), log);
}

TEST_F(EmployeePage, TheWayBackIsKeptForTheEmployeeItWasOpenedFor) {
    const auto twelve = run(acme);
    const auto theirs = run(zenith);
    const std::string back = "Back to the payroll";
    // Opening the page with from_run records the payroll in the session together with the employee
    // it was opened for.
    EXPECT_TRUE(has(page(ann, "?from_run=" + std::to_string(twelve)).body, back));
    // Another employee's page does not show the link, and visiting it does not remove the link
    // recorded for the first, as the next check shows.
    EXPECT_FALSE(has(page(bob).body, back));
    EXPECT_TRUE(has(page(ann).body, back));
    // A zero, a word or an empty value is not a payroll number. It must leave the recorded one
    // alone, not wipe it.
    for (const std::string q : {"?from_run=0", "?from_run=abc", "?from_run="}) {
        SCOPED_TRACE(q);
        EXPECT_TRUE(has(page(ann, q).body, back));
    }
    // Another company's payroll is recorded but never offered.
    EXPECT_FALSE(has(page(ann, "?from_run=" + std::to_string(theirs)).body, back));
    // The other company's payroll has replaced the earlier one, so the old link does not come back
    // either.
    EXPECT_FALSE(has(page(ann).body, back));
    // The payroll page ends the way back.
    auto s = b.session();
    // Removes the record from the session and encodes the cookie again with the app's own key, so
    // that the app accepts the changed session on the next request.
    s.erase("return_run");
    b.cookie = web::session_cookie::encode(s, real.app->secret_key);
    EXPECT_FALSE(has(page(ann).body, back));
}

// The table of sections at the top links to every card by an id the page holds, whichever cards
// the company's switches and the employee's settings show.
TEST_F(EmployeePage, TheSectionTableLinksToEveryCardOnThePage) {
    // The cases share one database and what a case switches on stays on. The one that turns the
    // features on therefore has to come last, or the tables before it would list cards they must
    // not have.
    struct Case {
        const char* what;
        const char* company_sql; // run before the page is drawn
        bool edit;
        std::vector<std::string> must_link;
        std::vector<std::string> must_not_link;
    } cases[] = {
        {"new employee",
         "",
         false,
         {"personal", "pay", "federal", "michigan", "city-tax-fields", "vacation-fields",
          "schedule-fields", "employee-save"},
         {"banks", "deductions", "tbank", "certified-payroll-fields"}},
        {"an employee, no switches",
         "",
         true,
         {"personal", "federal", "city-tax-fields", "balances", "leave", "w2-consent",
          "garnishments", "employee-save"},
         {"tbank", "time-bank-fields", "certified-payroll-fields"}},
        {"time bank and certified payroll on",
         "UPDATE companies SET feature_time_bank = 1, feature_certified = 1",
         true,
         {"time-bank-fields", "tbank", "certified-payroll-fields"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty text means there is nothing to set up; the statement is run only when there is
        // one.
        if (*c.company_sql)
            real.insert(c.company_sql);
        const auto r = c.edit ? page(ann) : b.get("/employees/new");
        ASSERT_EQ(r.status, 200);
        const auto table = section_table(r.body);
        // Fatal, because without a table the lists checked below say nothing about the page.
        ASSERT_TRUE(table.found);
        // Compared with an empty list instead of testing empty(), so that a failure prints the ids
        // at fault.
        EXPECT_EQ(table.dangling, std::vector<std::string>{});
        EXPECT_EQ(table.left_out, std::vector<std::string>{});
        EXPECT_EQ(table.untitled, std::vector<std::string>{});
        for (const auto& id : c.must_link)
            EXPECT_NE(std::find(table.targets.begin(), table.targets.end(), id),
                      table.targets.end())
                << id;
        for (const auto& id : c.must_not_link)
            EXPECT_EQ(std::find(table.targets.begin(), table.targets.end(), id),
                      table.targets.end())
                << id;
    }
}

// The reference table of city rates is folded behind its Show button; the long forms warn
// before leaving with changes, and a page drawn again after a refused save warns from the start.
TEST_F(EmployeePage, TheCityRatesAreFoldedAndTheFormWarnsBeforeLeaving) {
    const auto r = page(ann);
    ASSERT_EQ(r.status, 200);
    // The exact opening tag is looked for, without "open", and the position of a heading from
    // inside the table is then compared with it to show that the table comes after the fold
    // begins.
    const auto folded = r.body.find("<details class=\"ref\" id=\"city-rates\">");
    ASSERT_NE(folded, std::string::npos);
    EXPECT_EQ(r.body.find("<details class=\"ref\" id=\"city-rates\" open"), std::string::npos);
    EXPECT_LT(folded, r.body.find("<th scope=\"col\">Nonresident</th>"));
    EXPECT_TRUE(has(r.body,
                    "<summary><span class=\"fold-show\">Show</span><span "
                    "class=\"fold-hide\">Hide</span> the Michigan cities with an income tax"));
    EXPECT_TRUE(has(r.body, "<script src=\"/static/unsaved.js\"></script>"));
    EXPECT_TRUE(has(r.body, "id=\"employee-form\" data-unsaved-warning>"));

    // The empty last name is what gets the save refused. The form is then drawn again with status
    // 200, where a successful save would redirect.
    const auto refused = b.post("/employees/" + std::to_string(ann),
                                std::string("csrf_token=") + TOKEN +
                                    "&first_name=Ann&last_name=&hourly_rate=15&vac_method=none");
    ASSERT_EQ(refused.status, 200);
    // The "refused" value tells this page apart from a fresh one: what was typed is not saved yet,
    // so it needs the warning before anything is edited.
    EXPECT_TRUE(has(refused.body, "id=\"employee-form\" data-unsaved-warning=\"refused\">"));
}

TEST_F(EmployeePage, TimeBankCardFollowsTheCompanyOrTheEmployee) {
    EXPECT_FALSE(has(page(ann).body, "tbank-title"));
    // The company's switch is still off here. The employee's own setting is enough to show the
    // card, and only on that employee's page.
    real.insert("UPDATE employees SET tb_mode = 'hours' WHERE id = ?", {ann});
    EXPECT_TRUE(has(page(ann).body, "tbank-title"));
    EXPECT_FALSE(has(page(bob).body, "tbank-title"));
    real.insert("UPDATE companies SET feature_time_bank = 1 WHERE id = ?", {acme});
    EXPECT_TRUE(has(page(bob).body, "tbank-title"));
}

// The sick row of the balances card: carried in, adjusted, earned, used, balance.
std::string sick_row(const std::string& body) {
    const auto at = body.find("<th scope=\"row\">Sick hours</th>");
    return at == std::string::npos ? std::string() : body.substr(at, body.find("</tr>", at) - at);
}

// Right after a payroll is finished, days before its pay date, its sick hours are counted:
// 44 hours worked in week 1 and 40 in week 2 (80 regular, 4 overtime) earn 84 / 30 = 2.80 hours
// at Michigan's 1 hour for every 30 worked, overtime hours included.
TEST_F(EmployeePage, TheSickHoursAFinishedPayrollEarnedCountAtOnce) {
    real.insert("UPDATE companies SET pay_frequency = 'biweekly' WHERE id = ?", {acme});
    real.insert("UPDATE employees SET hire_date = '2020-01-06', filing_status = 'single' WHERE "
                "id = ?",
                {ann});
    // The pay dates are set relative to the real day, because whether a pay date is still ahead
    // decides what the card says.
    const auto today = dates::parse_date(local_time::now("%Y-%m-%d"));
    struct Case {
        int pay_in; // days from today
        bool counted_to;
    };
    // Both runs earn the same hours. Only the one paid in 4 days gets the "Counted through" line;
    // on the pay date itself the line is gone.
    for (const Case c : {Case{4, true}, Case{0, false}}) {
        SCOPED_TRACE(c.pay_in);
        // Clears the run of the case before. If it stayed, its hours would count as well and
        // Earned would no longer be 2.80.
        real.insert("DELETE FROM payroll_runs");
        // The period runs from 18 to 5 days before the pay date, which is 14 days with both ends
        // included, as a biweekly payroll needs. With a pay date in 4 days it ended yesterday.
        const auto pay = today + std::chrono::days(c.pay_in);
        const auto run = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type, pay_group_id) VALUES (?, ?, ?, ?, 'draft', 'regular', 0)",
            {acme, dates::iso(pay - std::chrono::days(18)), dates::iso(pay - std::chrono::days(5)),
             dates::iso(pay)});
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES "
                    "(?, ?, 44, 40)",
                    {run, ann});
        {
            // The run is figured and committed first, then finished. The block closes the
            // connection before the page reads the result.
            auto c2 = db::connect(real.db_path);
            engine::compute_run(c2, run);
            c2.commit();
            engine::finalize_run(c2, run, true);
        }
        const std::string body = page(ann).body;
        // The cells are carried in, adjusted, earned, used and balance, so 0.00 + 0.00 + 2.80 -
        // 0.00 leaves 2.80.
        EXPECT_EQ(sick_row(body), "<th scope=\"row\">Sick hours</th><td>0.00</td><td>0.00</td>"
                                  "<td>2.80</td><td>0.00</td><td>2.80</td>");
        // The year is the pay date's, not today's. The two differ when the test runs in the last
        // days of December.
        EXPECT_TRUE(has(body, "Sick and vacation time in " + dates::iso(pay).substr(0, 4) + "<"));
        // Compares the line's presence with the flag, so it must appear in one case and be absent
        // in the other.
        EXPECT_EQ(has(body, "Counted through <a href=\"/payroll/" + std::to_string(run) +
                                "\">payroll #" + std::to_string(run) + "</a>, finished, pay date"),
                  c.counted_to);
        EXPECT_TRUE(has(body, "Sick time is earned from finished payrolls: 1 hour for every 30 "
                              "hours worked, overtime hours included."));
        // Bob was not on the payroll: nothing earned.
        EXPECT_EQ(sick_row(page(bob).body),
                  "<th scope=\"row\">Sick hours</th><td>0.00</td><td>0.00</td><td>0.00</td>"
                  "<td>0.00</td><td>0.00</td>");
    }
}

// A company that frontloads sick time earns none per hour worked: Earned stays 0.00 before the
// first paycheck of the year, and the card says why in words.
TEST_F(EmployeePage, AFrontloadedSickPolicySaysWhyNothingIsEarnedPerHour) {
    real.insert("UPDATE companies SET sick_method = 'frontload', sick_frontload_hours = 72 WHERE "
                "id = ?",
                {acme});
    const std::string body = page(ann).body;
    // Earned is the third of the five cells, so it lies within four zeros in a row whichever end
    // of the row they start from.
    EXPECT_TRUE(has(sick_row(body), "<td>0.00</td><td>0.00</td><td>0.00</td><td>0.00</td>"));
    EXPECT_TRUE(has(body, "Sick time is frontloaded: 72 hours are given on the first paycheck of "
                          "each year (less in the year of hire), so none is earned per hour "
                          "worked."));
    // In this mode the year of hire gets the full hours too, so the sentence must drop its "less
    // in the year of hire".
    real.insert("UPDATE companies SET sick_midyear_mode = 'full' WHERE id = ?", {acme});
    EXPECT_TRUE(has(page(ann).body, "72 hours are given on the first paycheck of each year, so "
                                    "none is earned per hour worked."));
}

TEST_F(EmployeePage, WithoutATaxTableTheEditPageOpensWithoutTheLeaveCard) {
    EXPECT_TRUE(has(page(ann).body, "balances-title"));
    // The page needs a tax table only for this card. Without one it leaves the card out and still
    // opens, so the employee can be edited.
    real.insert("DELETE FROM tax_tables");
    auto r = page(ann);
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(has(r.body, "balances-title"));
}

TEST_F(EmployeePage, RecomputeDraftsTouchesOnlyFiguredDrafts) {
    // Two drafts with pay lines, one draft that was never figured and one finished run, all in the
    // same company.
    const auto figured1 = run(acme), figured2 = run(acme), never = run(acme);
    const auto done = run(acme, "final");
    for (auto r : {figured1, figured2, done})
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 100)",
                    {r, ann});
    // Having inputs does not make a draft figured; only pay lines do. This run must therefore not
    // be counted.
    real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {never, ann});
    auto c = db::connect(real.db_path);
    const auto got = engine::recompute_drafts(c, ann);
    // Of the four runs only the two drafts with pay lines count: the finished one is left out by
    // its status and the other draft for lack of lines.
    EXPECT_EQ(got.found, 2);
    // Only an upper limit, because the test is about which runs are picked, not whether these bare
    // rows can be figured.
    EXPECT_LE(got.failed, 2);
    // The finished run still has the single line inserted above.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_lines WHERE run_id = " + std::to_string(done)),
              1);
}

} // namespace

namespace {

TEST_F(EmployeePage, TheFamilyCardSaysWhatTheFamilyRulesDo) {
    // An empty sentence means that the exemption text must be absent. Each case sets all three
    // columns, so nothing carries over from the one before. The partners value decides between
    // otherwise similar cases: a child with 0 is told that the rules need every partner to be a
    // parent, while a child in a partnership with 1 gets the exemption. The apostrophe is written
    // as &#39; because the page escapes it.
    struct Case {
        std::string business, relation, partners, sentence;
    } cases[] = {
        {"sole_prop", "", "0", ""},
        {"", "spouse", "0", "Choose the Type of business in Company Setup first"},
        {"corp", "spouse", "0", "The company is set up as Corporation: every payroll tax applies"},
        {"mmllc", "child", "0",
         "the family rules apply only when every partner is this employee&#39;s parent."},
        {"partnership", "child", "1", "No social security or Medicare until 18"},
        {"smllc", "parent", "0", "No FUTA and no Michigan UIA."},
        {"partnership", "spouse", "1", "No Michigan UIA (a partnership owned entirely by family)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.business + "/" + c.relation);
        real.insert("UPDATE companies SET business_type = ? WHERE id = ?", {c.business, acme});
        // partners is kept as text for the table of cases and turned into a number here, so the
        // column receives an integer.
        real.insert("UPDATE employees SET family_relation = ?, family_partners = ? WHERE id = ?",
                    {c.relation, std::stoll(c.partners), ann});
        const auto body = page(ann).body;
        if (c.sentence.empty())
            EXPECT_FALSE(has(body, "No FUTA and no Michigan UIA"));
        else
            EXPECT_TRUE(has(body, c.sentence));
    }
}

} // namespace
