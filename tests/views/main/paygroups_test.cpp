// The Pay groups page through the real application: adding groups, turning them off and on,
// saving names, schedules and the groups new employees start in, and the salaries per paycheck
// converted on a new schedule (figures worked by hand beside each case).
#include "support/real_app.hpp"

#include "engine/base/paygroups.hpp"
#include "store/transaction.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flash = std::pair<std::string, std::string>;
using Flashes = std::vector<Flash>;

// Tests seed rows straight into the database, drive the page through a signed-in browser and read
// the result back with SQL. Many of them count whole tables, so they rely on the setup adding one
// company and no pay groups, employees or history.
class PayGroupsPage : public ::testing::Test {
protected:
    RealApp real;
    // Stays 0 until SetUp has run. group() treats a company of 0 as Acme, so neither helper is of
    // use before then.
    std::int64_t acme = 0;
    Browser b;
    const std::string url = "/company/pay-groups";

    void SetUp() override {
        // The schedule is given because later tests build on it: the history shows the main group
        // as "All employees (semimonthly)", and salaries are converted from 24 paychecks a year.
        acme = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', "
                           "'semimonthly')");
        b = real.as("owner", "owner");
    }
    // Writes the row directly, past the page's own checks, so a test can start with a turned-off
    // group or one of another company. No history is written either, which is why tests can expect
    // 0 rows after seeding. A company of 0 means Acme.
    std::int64_t group(const std::string& name, const std::string& freq, int active = 1,
                       int sort = 0, std::int64_t company = 0) {
        return real.insert(
            "INSERT INTO pay_groups (company_id, name, pay_frequency, active, "
            "sort) VALUES (?, ?, ?, ?, ?)",
            {company ? company : acme, name, freq, std::int64_t(active), std::int64_t(sort)});
    }
    // A gid of 0 puts the employee in the main group, which has no row in pay_groups. The yearly
    // salary is left unset, so a conversion starts with no kept yearly pay unless the test stores
    // one afterwards.
    std::int64_t employee(const std::string& first, const std::string& last, std::int64_t gid,
                          const std::string& pay_type = "hourly", double salary = 0,
                          int active = 1) {
        return real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                           "pay_group_id, pay_type, salary_per_period, active) VALUES (?, ?, ?, "
                           "?, ?, ?, ?)",
                           {acme, first, last, gid, pay_type, salary, std::int64_t(active)});
    }
    // The period is fixed at March 1 to March 15, 2026, and the refusal to change a schedule
    // quotes those dates. Only the type "regular" holds a group back; other tests pass "bonus" to
    // show that it doesn't.
    std::int64_t draft(std::int64_t gid, const std::string& type = "regular") {
        return real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date, status, run_type, pay_group_id) VALUES (?, '2026-03-01', "
                           "'2026-03-15', '2026-03-20', 'draft', ?, ?)",
                           {acme, type, gid});
    }
    // For posts that must come back to the page itself, whether saved or refused. It also takes
    // the messages out of the session, so a test can post several times and compare the whole list
    // each time without finding the previous answer in it.
    Flashes post(const std::string& body) {
        auto reply = b.post(url, body);
        EXPECT_EQ(reply.status, 302);
        EXPECT_EQ(reply.location(), url);
        return real.flashes(b);
    }
    // Opens its own connection for each read, so it sees what was committed and not work still
    // open elsewhere. When nothing matches, the test fails with the SQL shown and gets an empty
    // row, so the optional is never read while empty.
    db::Row row(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        auto r = c.query_one(sql, params);
        EXPECT_TRUE(r.has_value()) << sql;
        return r ? *r : db::Row();
    }
    db::Row company() { return row("SELECT * FROM companies WHERE id=?", {acme}); }
    // The condition is pasted into the SQL after AND, so it must be a complete expression; "1=1"
    // counts all the company's rows. Salary changes are written with kind 'pay' and don't count
    // here.
    std::int64_t history(const std::string& where) {
        return real.count("SELECT COUNT(*) FROM change_log WHERE kind='company' AND " + where);
    }
};

// The main group is number 0 in the form's field names. Its box shows the default name as a
// placeholder only, so saving the form untouched doesn't store that default as a real name.
TEST_F(PayGroupsPage, TheMainGroupIsNamedAfterWhetherOtherGroupsAreActive) {
    auto page = b.get(url);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "placeholder=\"All employees\""));
    EXPECT_TRUE(has(page.body, "name=\"group_name_0\" value=\"\""))
        << "the box holds the stored name, not the shown one";
    // One other active group is enough to change the default name, since "All employees" would no
    // longer be true of the main group.
    const auto gid = group("Hourly", "weekly");
    page = b.get(url);
    EXPECT_TRUE(has(page.body, "placeholder=\"Main pay schedule\""));
    EXPECT_TRUE(has(page.body, "name=\"group_name_" + std::to_string(gid) + "\" value=\"Hourly\""));
    EXPECT_TRUE(has(page.body, "Turn off"));
    // A stored name goes into the value, where the default only ever appears as a placeholder. The
    // insert helper runs any writing statement, so tests use it for UPDATE and DELETE too.
    real.insert("UPDATE companies SET pay_group_name='Office' WHERE id=?", {acme});
    EXPECT_TRUE(has(b.get(url).body, "name=\"group_name_0\" value=\"Office\""));
}

TEST_F(PayGroupsPage, WithoutACompanyThePageSendsToTheCompanies) {
    // The owner signed in during SetUp, so the redirects below come from having no company and not
    // from being signed out.
    real.insert("DELETE FROM companies");
    for (const std::string method : {"GET", "POST"}) {
        // Calls the browser directly, because the post() helper expects to be sent back to the
        // page and this answer goes to /companies.
        auto reply = method == "GET" ? b.get(url) : b.post(url, "action=add");
        EXPECT_EQ(reply.status, 302) << method;
        EXPECT_EQ(reply.location(), "/companies") << method;
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_groups"), 0);
}

// Shows that a name of blanks counts as empty, that a schedule must be one of the known codes, and
// that names are compared without regard to case: "salaried" collides with the stored "Salaried".
TEST_F(PayGroupsPage, AddingRefusesMissingAndRepeatedNames) {
    group("Salaried", "semimonthly", 0); // turned off, still a name in use
    struct Case {
        std::string name, freq, message;
    };
    // The order doesn't matter, since each case is refused and leaves the tables as they were. The
    // last one depends on the seeded group being turned off: with an active group the main one
    // would be shown as "Main pay schedule".
    const std::vector<Case> cases = {
        {"  ", "weekly", "Type a name for the new pay group, for example Salaried."},
        {"Hourly", "", "Choose the new group's pay schedule."},
        {"Hourly", "fortnightly", "Choose the new group's pay schedule."},
        {"salaried", "weekly", "There is already a pay group called salaried."},
        // the main group's shown name while no other group is active
        {"ALL EMPLOYEES", "weekly", "There is already a pay group called ALL EMPLOYEES."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            post(form({{"action", "add"}, {"new_group_name", c.name}, {"new_group_freq", c.freq}})),
            (Flashes{{c.message, "error"}}))
            << c.name << "/" << c.freq;
    // The one row is the turned-off group seeded at the top.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_groups"), 1);
    // Seeding writes no history, so a single row here would come from a refused name.
    EXPECT_EQ(history("entity='pay_group'"), 0);
}

// A refused new group is said beside its box, the form drawn again as typed.
TEST_F(PayGroupsPage, ARefusedNewGroupIsSaidBesideItsBoxAndKeptAsTyped) {
    // The box is the form field's own name; the ids checked below are built from it as "err-" plus
    // that name.
    struct Case {
        std::string name, freq, box, message;
    };
    const std::vector<Case> cases = {
        {"  ", "weekly", "new_group_name",
         "Type a name for the new pay group, for example Salaried."},
        {"Hourly", "", "new_group_freq", "Choose the new group's pay schedule."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // The post() helper isn't used because this test needs the page drawn after the redirect,
        // not the list of messages. A reply without a location falls back to the page's own
        // address.
        auto r = b.post(
            url, form({{"action", "add"}, {"new_group_name", c.name}, {"new_group_freq", c.freq}}));
        auto page = b.get(r.location().empty() ? url : r.location());
        // The page is HTML, so the sentence is escaped the same way before the search; "group's"
        // has an apostrophe that may not stand in the body as typed.
        EXPECT_TRUE(has(page.body, "<span class=\"field-error\" id=\"err-" + c.box + "\">" +
                                       escaped(c.message)))
            << c.box;
        // The box must point at the error's id, or a screen reader would not read the sentence
        // together with the field.
        EXPECT_TRUE(has(page.body, "aria-describedby=\"err-" + c.box + "\""));
        // Only a real name can be looked for; a value of two blanks would prove little.
        if (c.name != "  ") {
            EXPECT_TRUE(has(page.body, "value=\"" + c.name + "\""));
        }
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_groups"), 0);
}

TEST_F(PayGroupsPage, AddedGroupsGoLastAndTheirNamesAreCut) {
    // Twenty characters over the 60 that are kept, so the cut shows in the stored name.
    const std::string long_name(80, 'x');
    EXPECT_EQ(
        post(form(
            {{"action", "add"}, {"new_group_name", "  Hourly  "}, {"new_group_freq", "weekly"}})),
        (Flashes{{"Pay group Hourly added. Choose which employees are in it on their "
                  "pages, and which group new hourly and salaried employees start in below.",
                  "success"}}));
    auto first = row("SELECT * FROM pay_groups WHERE name='Hourly'");
    // With no groups yet the highest sort counts as 0, and the new group takes one more.
    EXPECT_EQ(first.integer("sort"), 1) << "the first group gets sort 1";
    EXPECT_EQ(first.integer("active"), 1);
    EXPECT_EQ(first.text("pay_frequency"), "weekly");
    auto log = row("SELECT * FROM change_log WHERE entity='pay_group'");
    EXPECT_EQ(log.text("kind"), "company");
    EXPECT_EQ(log.integer("entity_id"), first.integer("id"));
    EXPECT_EQ(log.text("field"), "pay_group");
    // The history holds the name and the stored schedule code, not the wording shown to users such
    // as "twice a month".
    EXPECT_EQ(log.text("new_value"), "Hourly (weekly)");
    EXPECT_EQ(log.text("note"), "Pay group added");

    // Sets the trap for the next group: the highest sort is now 7 and belongs to a turned-off
    // group. Counting active groups only would give 1 instead of 7 + 1 = 8.
    real.insert("UPDATE pay_groups SET sort=7, active=0 WHERE id=?", {first.integer("id")});
    post(form({{"action", "add"}, {"new_group_name", long_name}, {"new_group_freq", "monthly"}}));
    // Only two groups exist by now, so leaving out the first one's id finds the new one without
    // spelling out its cut name.
    auto second = row("SELECT * FROM pay_groups WHERE id<>?", {first.integer("id")});
    EXPECT_EQ(second.text("name"), std::string(60, 'x'));
    EXPECT_EQ(second.integer("sort"), 8) << "after the highest sort, turned-off groups included";
    EXPECT_GT(second.integer("id"), first.integer("id"));
}

TEST_F(PayGroupsPage, TheAddressQueryIsNeverReadAsTheForm) {
    // The address carries a complete, valid request to add a group, while the body has only a
    // field the page doesn't know. If the two were mixed, the group Sneaky would be added.
    auto reply = b.post(url + "?action=add&new_group_name=Sneaky&new_group_freq=weekly", "x=1");
    EXPECT_EQ(reply.status, 302);
    // Without an action the post counts as a save, and a save that changes nothing says nothing.
    EXPECT_EQ(real.flashes(b), Flashes{});
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_groups"), 0);
}

TEST_F(PayGroupsPage, GroupIdsAreNeverReused) {
    // The deleted group is the only one and so has the highest id, the case where taking the
    // highest id plus one would hand out the same number again. Employees, payrolls and history
    // rows refer to groups by id, so a reused one would tie old rows to a new group.
    const auto gone = group("Temp", "weekly");
    real.insert("DELETE FROM pay_groups WHERE id=?", {gone});
    post(form({{"action", "add"}, {"new_group_name", "Next"}, {"new_group_freq", "weekly"}}));
    EXPECT_GT(row("SELECT id FROM pay_groups WHERE name='Next'").integer("id"), gone);
}

TEST_F(PayGroupsPage, TurningOffIsRefusedWhileTheGroupHasPeopleOrDrafts) {
    // Ends up with one active employee and two regular drafts, so the sentence needs a singular
    // and a plural in one go.
    const auto one = group("Hourly", "weekly");
    const auto three = group("Drivers", "weekly");
    employee("Ann", "Able", one);
    employee("Old", "Timer", one, "hourly", 0, 0); // inactive: doesn't count
    draft(one);
    draft(one);
    draft(one, "bonus"); // a bonus draft doesn't count
    // Three employees and no draft: the verb and noun turn plural and the part about the number of
    // drafts drops out.
    for (int i = 0; i < 3; ++i)
        employee("E" + std::to_string(i), "Driver", three);
    EXPECT_EQ(post(form({{"action", "deactivate"}, {"gid", std::to_string(one)}})),
              (Flashes{{"Hourly can't be turned off while 1 active employee is in it and 2 draft "
                        "payrolls. Move its employees to another group on their pages and finish "
                        "or delete its draft payrolls first.",
                        "error"}}));
    EXPECT_EQ(post(form({{"action", "deactivate"}, {"gid", std::to_string(three)}})),
              (Flashes{{"Drivers can't be turned off while 3 active employees are in it. Move "
                        "its employees to another group on their pages and finish or delete its "
                        "draft payrolls first.",
                        "error"}}));
    // Both groups are still on, so a refusal changes nothing besides giving the message.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_groups WHERE active=1"), 2);
}

TEST_F(PayGroupsPage, ABonusDraftDoesNotHoldUpTurningOff) {
    const auto gid = group("Hourly", "weekly");
    // The group has no employees and no regular draft, so the bonus run is the only thing that
    // could stand in the way.
    draft(gid, "bonus");
    EXPECT_EQ(post(form({{"action", "deactivate"}, {"gid", std::to_string(gid)}})),
              (Flashes{{"Hourly turned off.", "success"}}));
}

TEST_F(PayGroupsPage, OnlyTheCompanysOwnExtraGroupsTurnOffAndOn) {
    const auto other = real.insert("INSERT INTO companies (name) VALUES ('Zenith')");
    const auto theirs = group("Theirs", "weekly", 1, 0, other);
    // The main group's 0, values that aren't whole numbers, another company's group and an unknown
    // id all get the same sentence, for turning on as well as off. The answer therefore doesn't
    // tell whether a group exists in another company.
    for (const std::string& gid :
         std::vector<std::string>{"0", "", "abc", "1.5", std::to_string(theirs), "99999"})
        for (const std::string action : {"deactivate", "reactivate"})
            EXPECT_EQ(post(form({{"action", action}, {"gid", gid}})),
                      (Flashes{{"The main pay schedule can't be turned off.", "error"}}))
                << action << " " << gid;
    // The other company's group is still on after both actions were tried with its real id.
    EXPECT_EQ(row("SELECT active FROM pay_groups WHERE id=?", {theirs}).integer("active"), 1);
}

TEST_F(PayGroupsPage, TurningOffSendsNewEmployeesOfThatGroupToTheMainGroup) {
    const auto hourly = group("Hourly", "weekly");
    const auto salaried = group("Salaried", "semimonthly");
    // Both choices point at extra groups, so the test can tell clearing the right one from
    // clearing both.
    real.insert("UPDATE companies SET pg_default_hourly=?, pg_default_salary=? WHERE id=?",
                {hourly, salaried, acme});
    EXPECT_EQ(post(form({{"action", "deactivate"}, {"gid", std::to_string(salaried)}})),
              (Flashes{{"Salaried turned off.", "success"}}));
    auto c = company();
    // 0 stands for the main group. Left as it was, the choice would start new salaried employees
    // in a group that is turned off.
    EXPECT_EQ(c.integer("pg_default_salary"), 0);
    EXPECT_EQ(c.integer("pg_default_hourly"), hourly) << "the other choice is untouched";
    auto log = row("SELECT * FROM change_log WHERE field='active'");
    // The history holds the words "off" and "on", not the 0 and 1 stored in the column.
    EXPECT_EQ(log.text("new_value"), "off");
    EXPECT_EQ(log.text("note"), "Pay group Salaried turned off");
    EXPECT_EQ(log.integer("entity_id"), salaried);

    // The earlier choice isn't remembered: after turning the group on, someone has to pick it
    // again for new employees.
    EXPECT_EQ(post(form({{"action", "reactivate"}, {"gid", std::to_string(salaried)}})),
              (Flashes{{"Salaried turned on.", "success"}}));
    EXPECT_EQ(row("SELECT active FROM pay_groups WHERE id=?", {salaried}).integer("active"), 1);
    EXPECT_EQ(company().integer("pg_default_salary"), 0) << "turning on changes nothing else";
    EXPECT_EQ(history("field='active' AND new_value='on'"), 1);
}

TEST_F(PayGroupsPage, ARefusedGroupKeepsItsValuesAndTheOthersAreSaved) {
    const auto a = group("Hourly", "weekly", 1, 1);
    const auto c = group("Drivers", "weekly", 1, 2);
    // A post without an action saves the whole form. No schedules are sent, and a schedule left
    // out stays as stored: the history below has "(weekly)" on both sides.
    const auto flashes = post(form({{"group_name_" + std::to_string(a), "  "},
                                    {"group_name_" + std::to_string(c), "Truck drivers"}}));
    // The refusal comes first. The closing message then says "other changes", because "Pay groups
    // saved." would suggest that the blank name went through as well.
    EXPECT_EQ(flashes, (Flashes{{"Every pay group needs a name.", "error"},
                                {"The other changes were saved.", "success"}}));
    EXPECT_EQ(row("SELECT name FROM pay_groups WHERE id=?", {a}).text("name"), "Hourly");
    EXPECT_EQ(row("SELECT name FROM pay_groups WHERE id=?", {c}).text("name"), "Truck drivers");
    auto log = row("SELECT * FROM change_log WHERE entity='pay_group'");
    EXPECT_EQ(log.text("old_value"), "Drivers (weekly)");
    EXPECT_EQ(log.text("new_value"), "Truck drivers (weekly)");
    EXPECT_EQ(log.text("note"), "Pay groups changed");
}

TEST_F(PayGroupsPage, SavingChecksEachGroupsSchedule) {
    const auto a = group("Hourly", "weekly");
    // The id is kept because the refusal names the payroll by its number.
    const auto open = draft(a);
    const auto sid = std::to_string(a);
    struct Case {
        std::string what;
        std::string body;
        Flashes want;
    };
    // These run in order on the same group, and the rename must stay last. The earlier forms send
    // the name "Hourly"; after the rename, "nothing changed" would rename the group back and
    // answer "Pay groups saved."
    const std::vector<Case> cases = {
        {"unknown schedule",
         form({{"group_name_" + sid, "Hourly"}, {"group_freq_" + sid, "daily"}}),
         {{"Choose a pay schedule for Hourly.", "error"}}},
        {"draft holds the schedule",
         form({{"group_name_" + sid, "Hourly"}, {"group_freq_" + sid, "biweekly"}}),
         {{"Hourly's pay schedule can't change while it has a draft payroll. Finish or delete "
           "the draft first: payroll #" +
               std::to_string(open) + " (March 1, 2026 to March 15, 2026).",
           "error"}}},
        {"nothing changed",
         form({{"group_name_" + sid, "Hourly"}, {"group_freq_" + sid, "weekly"}}),
         {}},
        {"a group left out of the form", form({{"pg_convert_shown", "1"}}), {}},
        {"rename only, draft or not",
         form({{"group_name_" + sid, "Hourly staff"}, {"group_freq_" + sid, "weekly"}}),
         {{"Pay groups saved.", "success"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post(c.body), c.want) << c.what;
    // Neither the unknown schedule nor the one refused because of the draft reached the table.
    EXPECT_EQ(row("SELECT pay_frequency FROM pay_groups WHERE id=?", {a}).text("pay_frequency"),
              "weekly");
}

TEST_F(PayGroupsPage, TheMainGroupsNameAndScheduleAreTheCompanys) {
    // An empty name keeps the stored empty name: nothing changes.
    EXPECT_EQ(post(form({{"group_name_0", ""}, {"group_freq_0", "semimonthly"}})), Flashes{});
    // Not one row of kind 'company' was written, so saving the form untouched leaves no trace in
    // the history.
    EXPECT_EQ(history("1=1"), 0);
    // The blanks around the name go before it is stored. Both values land in the company's row, as
    // the main group has no row of its own.
    EXPECT_EQ(post(form({{"group_name_0", " Office "}, {"group_freq_0", "biweekly"}})),
              (Flashes{{"Pay groups saved.", "success"}}));
    auto c = company();
    EXPECT_EQ(c.text("pay_group_name"), "Office");
    EXPECT_EQ(c.text("pay_frequency"), "biweekly");
    auto log = row("SELECT * FROM change_log WHERE entity='pay_group'");
    EXPECT_EQ(log.integer("entity_id"), 0);
    // The stored name was empty, so the history uses the name shown on the page at that time.
    EXPECT_EQ(log.text("old_value"), "All employees (semimonthly)");
    EXPECT_EQ(log.text("new_value"), "Office (biweekly)");
}

TEST_F(PayGroupsPage, ANewScheduleConvertsSalariesPerPaycheck) {
    const auto ann = employee("Ann", "Able", 0, "salary_exempt", 2200);
    // An hourly employee has no salary to convert but can still have fixed amounts per paycheck;
    // the extra withholding below is what brings him into the messages.
    const auto bob = employee("Bob", "Baker", 0, "hourly");
    real.insert("UPDATE employees SET step4c=25 WHERE id=?", {bob});
    // $2,200.00 twice a month = 2,200 x 24 = $52,800.00 a year; weekly 52,800 / 52 = 1,015.3846
    // -> $1,015.38.
    const auto flashes = post(form({{"group_name_0", ""}, {"group_freq_0", "weekly"}}));
    EXPECT_EQ(flashes,
              (Flashes{{"Pay groups saved.", "success"},
                       {"Ann Able's salary per paycheck changed from $2,200.00 (twice a month) to "
                        "$1,015.38 (weekly), keeping $52,800.00 a year.",
                        "success"},
                       {"Check Bob Baker's other per-paycheck amounts, which don't change by "
                        "themselves now that they are paid weekly: extra federal withholding "
                        "(W-4 step 4(c)) $25.00.",
                        "warning"}}));
    auto emp = row("SELECT * FROM employees WHERE id=?", {ann});
    EXPECT_DOUBLE_EQ(emp.real("salary_per_period"), 1015.38);
    // The full yearly figure is kept, not 1,015.38 x 52 = 52,799.76. Without it, each change of
    // schedule would lose a few cents more.
    EXPECT_DOUBLE_EQ(emp.real("salary_per_year"), 52800.00);
    // One row for the salary per paycheck and one for the yearly salary. The hourly employee gets
    // a warning but no row, as nothing of his changed.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind='pay' AND note='Pay "
                         "schedule changed to weekly'"),
              2);
    // Back to twice a month: 1,015.38 x 52 = 52,799.76 lies within $1 of the kept 52,800.00, so
    // 52,800 / 24 = $2,200.00 again.
    post(form({{"group_name_0", ""}, {"group_freq_0", "semimonthly"}}));
    EXPECT_DOUBLE_EQ(
        row("SELECT salary_per_period FROM employees WHERE id=?", {ann}).real("salary_per_period"),
        2200.00);
}

TEST_F(PayGroupsPage, AnsweringNoKeepsSalariesAndNamesThem) {
    const auto gid = group("Salaried", "semimonthly");
    const auto ann = employee("Ann", "Able", gid, "salary_exempt", 2200);
    employee("Cy", "Cole", gid, "salary_nonexempt", 1800);
    employee("Dee", "Dunn", gid, "salary_exempt", 0); // no salary: not named
    const auto sid = std::to_string(gid);
    // Here the question was shown, so the answer counts. Any answer but the exact word leaves
    // salaries alone, while the new schedule itself is still saved.
    const auto flashes = post(form({{"group_name_" + sid, "Salaried"},
                                    {"group_freq_" + sid, "biweekly"},
                                    {"pg_convert_shown", "1"},
                                    {"pg_convert_group", "Yes"}})); // only exactly "yes" converts
    EXPECT_EQ(flashes,
              (Flashes{{"Pay groups saved.", "success"},
                       {"Salaries per paycheck were left as they were for Ann Able, Cy Cole, so "
                        "their yearly pay changes (paid every two weeks now). Check them on their "
                        "pages.",
                        "warning"}}));
    EXPECT_DOUBLE_EQ(
        row("SELECT salary_per_period FROM employees WHERE id=?", {ann}).real("salary_per_period"),
        2200.00);
    // No salary was touched, so the pay history stays empty; the warning is the only sign that
    // yearly pay is different now.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind='pay'"), 0);
}

TEST_F(PayGroupsPage, TheGroupsForNewEmployeesMustBeActive) {
    const auto on = group("Hourly", "weekly");
    const auto off = group("Old", "weekly", 0);
    real.insert("UPDATE companies SET pg_default_hourly=? WHERE id=?", {on, acme});
    // The first is one of the company's groups but turned off, the second is no group at all.
    EXPECT_EQ(
        post(form({{"pg_default_hourly", std::to_string(off)}, {"pg_default_salary", "12345"}})),
        (Flashes{{"Pick an active pay group for new employees.", "error"}}))
        << "both refused: the page shows the sentence once";
    EXPECT_EQ(company().integer("pg_default_hourly"), on) << "a refused choice keeps its value";
    // Both choices change in one save: hourly goes from the extra group to the main one, salaried
    // the other way round.
    EXPECT_EQ(post(form({{"pg_default_hourly", ""}, {"pg_default_salary", std::to_string(on)}})),
              (Flashes{{"Pay groups saved.", "success"}}));
    auto c = company();
    EXPECT_EQ(c.integer("pg_default_hourly"), 0) << "empty is the main group";
    EXPECT_EQ(c.integer("pg_default_salary"), on);
    // Each choice is logged under its own field name, so this finds the salaried one although both
    // changed in the same save.
    auto log = row("SELECT * FROM change_log WHERE field='pg_default_salary'");
    EXPECT_EQ(log.text("old_value"), "0");
    EXPECT_EQ(log.text("new_value"), std::to_string(on));
    EXPECT_EQ(log.integer("entity_id"), 0);
}

TEST_F(PayGroupsPage, APayrollUserMayUseThePageAndASupervisorMayNot) {
    real.add_person("pat", "payroll", "given password 1", false);
    real.add_person("sue", "supervisor", "given password 2", false);
    auto payroll = real.as("pat", "payroll");
    EXPECT_EQ(payroll.get(url).status, 200);
    auto boss = real.as("sue", "supervisor");
    // The form is complete and would add a group for a user who may do so, which makes the
    // unchanged count below meaningful. The redirect alone proves little, since a successful save
    // answers 302 too.
    auto reply = boss.post(
        url, form({{"action", "add"}, {"new_group_name", "Sneaky"}, {"new_group_freq", "weekly"}}));
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_groups"), 0);
}

// ---- the conversion itself, on its own -------------------------------------------------------

class GroupConversion : public PayGroupsPage {
protected:
    // Runs the conversion without the page, so the group's stored schedule plays no part: from and
    // to are simply passed in. The commit is needed because row() and salary() read over other
    // connections and would not see open changes.
    std::vector<paygroups::Note> convert(std::int64_t gid, const std::string& from,
                                         const std::string& to, bool yes = true) {
        auto c = db::connect(real.db_path);
        db::Transaction tx(c);
        auto notes = paygroups::convert_group(c, acme, gid, from, to, yes);
        tx.commit();
        return notes;
    }
    double salary(std::int64_t emp) {
        return row("SELECT salary_per_period FROM employees WHERE id=?", {emp})
            .real("salary_per_period");
    }
};

TEST_F(GroupConversion, SalariesKeepTheirYearlyPay) {
    struct Case {
        std::string what;
        double per_check;
        // The yearly salary stored before the conversion; without a value the column stays NULL,
        // as for an employee never converted.
        std::optional<double> kept;
        std::string from, to;
        double want_check, want_year;
    };
    // The $1 margin is there for rounding. A paycheck rounded to the cent is off by at most half a
    // cent, which comes to 0.005 x 52 = $0.26 a year when paid weekly. A kept figure further away
    // no longer belongs to the current salary, so the year is worked out again from the paycheck.
    const std::vector<Case> cases = {
        // 2,200 x 24 = 52,800; / 52 = 1,015.3846 -> 1,015.38.
        {"twice a month to weekly", 2200, std::nullopt, "semimonthly", "weekly", 1015.38, 52800},
        // 1,015.38 x 52 = 52,799.76, within $1 of the kept 52,800 -> 52,800 / 24 = 2,200.00.
        {"back with the kept yearly pay", 1015.38, 52800, "weekly", "semimonthly", 2200, 52800},
        // Nothing kept: 52,799.76 / 24 = 2,199.99.
        {"back without it", 1015.38, std::nullopt, "weekly", "semimonthly", 2199.99, 52799.76},
        // Kept 60,000 is $8,000 off 1,000 x 52 = 52,000, so 52,000 / 26 = 2,000.00.
        {"a kept yearly pay that disagrees", 1000, 60000, "weekly", "biweekly", 2000, 52000},
    };
    for (const auto& c : cases) {
        const auto emp = employee("Ann", "Able", 0, "salary_exempt", c.per_check);
        if (c.kept)
            real.insert("UPDATE employees SET salary_per_year=? WHERE id=?", {*c.kept, emp});
        convert(0, c.from, c.to);
        auto r = row("SELECT * FROM employees WHERE id=?", {emp});
        EXPECT_DOUBLE_EQ(r.real("salary_per_period"), c.want_check) << c.what;
        EXPECT_DOUBLE_EQ(r.real("salary_per_year"), c.want_year) << c.what;
        // Otherwise the next case would convert this employee along with its own, as both are in
        // the main group.
        real.insert("DELETE FROM employees WHERE id=?", {emp});
    }
}

TEST_F(GroupConversion, AConvertedSalaryIsToldAndWrittenToTheHistory) {
    // Blanks around the name parts go; an empty first name leaves the last name alone.
    const auto pat = employee("  Pat", "Lee  ", 0, "salary_exempt", 2200);
    const auto solo = employee("", "Solo", 0, "salary_nonexempt", 1200);
    // 2,200 x 24 = 52,800.00; / 52 = 1,015.3846 -> 1,015.38. 1,200 x 24 = 28,800.00; / 52 =
    // 553.846 -> 553.85.
    EXPECT_EQ(convert(0, "semimonthly", "weekly"),
              (std::vector<paygroups::Note>{
                  {"success", "Pat Lee's salary per paycheck changed from $2,200.00 (twice a "
                              "month) to $1,015.38 (weekly), keeping $52,800.00 a year."},
                  {"success", "Solo's salary per paycheck changed from $1,200.00 (twice a month) "
                              "to $553.85 (weekly), keeping $28,800.00 a year."}}));
    // Two rows each: the salary per paycheck, and the yearly salary stored for the first time.
    for (const auto emp : {pat, solo}) {
        // Salary rows carry the employee twice, as the entity and in employee_id, and both must
        // match to be counted.
        EXPECT_EQ(
            real.count("SELECT COUNT(*) FROM change_log WHERE kind='pay' AND entity='employee' "
                       "AND entity_id=" +
                       std::to_string(emp) + " AND employee_id=" + std::to_string(emp) +
                       " AND note='Pay schedule changed to weekly' AND field IN "
                       "('salary_per_period','salary_per_year')"),
            2);
    }
    // Two employees with two rows each and nothing besides, so the conversion itself writes no row
    // for the group.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log"), 4);
    auto year =
        row("SELECT * FROM change_log WHERE field='salary_per_year' AND entity_id=?", {pat});
    // Compared as a number, so the test doesn't depend on how many decimals the history text has.
    EXPECT_EQ(std::stod(year.text("new_value")), 52800.0);
}

// The warnings per employee come first and a single sentence naming the salaried employees closes
// the list.
TEST_F(GroupConversion, AnsweringNoNamesTheActiveSalariedAfterTheReviews) {
    const auto gid = group("Office", "semimonthly");
    const auto ann = employee("Ann", "Able", gid, "salary_exempt", 2200);
    // She has a salary and a fixed extra amount, so she must turn up twice: in a warning of her
    // own and in the closing sentence.
    real.insert("UPDATE employees SET step4c=10 WHERE id=?", {ann});
    const auto bob = employee("Bob", "Baker", gid, "hourly");
    real.insert("UPDATE employees SET mi_additional=5 WHERE id=?", {bob});
    const auto cy = employee("Cy", "Cole", gid, "salary_nonexempt", 1800);
    employee("Dee", "Dunn", gid, "salary_exempt", 0);       // no salary: not named
    employee("Eve", "Ives", gid, "salary_exempt", 1000, 0); // inactive: not named
    employee("Flo", "Fay", 0, "salary_exempt", 3000);       // another group
    EXPECT_EQ(convert(gid, "semimonthly", "biweekly", false),
              (std::vector<paygroups::Note>{
                  {"warning", "Check Ann Able's other per-paycheck amounts, which don't change by "
                              "themselves now that they are paid every two weeks: extra federal "
                              "withholding (W-4 step 4(c)) $10.00."},
                  {"warning", "Check Bob Baker's other per-paycheck amounts, which don't change by "
                              "themselves now that they are paid every two weeks: extra Michigan "
                              "withholding $5.00."},
                  {"warning", "Salaries per paycheck were left as they were for Ann Able, Cy "
                              "Cole, so their yearly pay changes (paid every two weeks now). "
                              "Check them on their pages."}}));
    EXPECT_DOUBLE_EQ(salary(ann), 2200);
    EXPECT_DOUBLE_EQ(salary(cy), 1800);
    // Answering no doesn't store a yearly salary either. A later conversion works from the
    // paycheck and not from a year that no longer holds.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM employees WHERE salary_per_year IS NOT NULL"), 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log"), 0);
}

TEST_F(GroupConversion, InactiveSalariesConvertQuietlyAndNoSalaryStaysAsItIs) {
    const auto gone = employee("Eve", "Ives", 0, "salary_exempt", 2200, 0);
    // For an active employee this amount would bring a warning; for an inactive one the list must
    // stay empty.
    real.insert("UPDATE employees SET step4c=10 WHERE id=?", {gone});
    const auto none = employee("Dee", "Dunn", 0, "salary_exempt", 0);
    const auto other = employee("Flo", "Fay", 0, "salary_exempt", 3000);
    const auto beta = real.insert("INSERT INTO companies (name) VALUES ('Beta')");
    // Her group stays 0, the number every company's main group has. Only the company tells her
    // apart from Acme's employees, so a conversion that went by the group alone would change her
    // pay.
    real.insert("UPDATE employees SET company_id=? WHERE id=?", {beta, other});
    // Eve is converted (2,200 x 24 / 52 -> 1,015.38) so a rehire is paid right, without a
    // message; Dee has no salary to convert and is not named.
    EXPECT_TRUE(convert(0, "semimonthly", "weekly").empty());
    auto eve = row("SELECT * FROM employees WHERE id=?", {gone});
    EXPECT_DOUBLE_EQ(eve.real("salary_per_period"), 1015.38);
    EXPECT_DOUBLE_EQ(eve.real("salary_per_year"), 52800.00);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE entity_id=" + std::to_string(gone) +
                         " AND kind='pay'"),
              2);
    EXPECT_DOUBLE_EQ(salary(none), 0);
    EXPECT_DOUBLE_EQ(salary(other), 3000) << "another company's employee";
    // The total equals Eve's two rows, so neither of the others was logged.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log"), 2);
    // Back again from the kept yearly salary: 52,800 / 24 = 2,200.00.
    convert(0, "weekly", "semimonthly");
    EXPECT_DOUBLE_EQ(salary(gone), 2200.00);
}

TEST_F(GroupConversion, NothingHappensWithoutAChangeOfSchedule) {
    const auto emp = employee("Ann", "Able", 0, "salary_exempt", 2200);
    // With the same schedule on both sides even the yearly salary isn't filled in, as the empty
    // history shows.
    EXPECT_TRUE(convert(0, "weekly", "weekly").empty());
    // An empty old schedule gives no number of paychecks to multiply by, so the salary is left
    // alone rather than guessed.
    EXPECT_TRUE(convert(0, "", "weekly").empty());
    EXPECT_DOUBLE_EQ(salary(emp), 2200);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log"), 0);
}

TEST_F(GroupConversion, OtherPerPaycheckAmountsAreListedForReview) {
    const auto emp = employee("Ann", "Able", 0, "hourly");
    // The rate has more decimals than the message, which shows three: 1.5384615 becomes 1.538.
    real.insert("UPDATE employees SET mi_additional=10, vac_method='per_period', "
                "vac_rate=1.5384615 WHERE id=?",
                {emp});
    // Only the fixed $12.50 needs a look. Three percent follows the size of the paycheck by
    // itself, so the pension isn't listed.
    real.insert("INSERT INTO deductions (employee_id, name, type, amount, percent) VALUES (?, "
                "'Union', 'post', "
                "12.5, 0), (?, 'Pension', 'post', 0, 3)",
                {emp, emp});
    // Four rows for four outcomes. The levy is listed for its exempt amount, although its own
    // amount is 0; the creditor order for its $40. The inactive order and the one with only a
    // percentage are left out. The first two have no name, so the message falls back to the form's
    // name or the kind.
    real.insert("INSERT INTO garnishments (employee_id, name, kind, amount, percent, levy_exempt, "
                "active) VALUES (?, '', 'levy', 0, 0, 500, 1), (?, '', 'creditor', 40, 0, 0, 1), "
                "(?, 'Off', 'support', 90, 0, 0, 0), (?, 'Share', 'support', 0, 25, 0, 1)",
                {emp, emp, emp, emp});
    EXPECT_EQ(convert(0, "weekly", "monthly"),
              (std::vector<paygroups::Note>{
                  {"warning",
                   "Check Ann Able's other per-paycheck amounts, which don't change by themselves "
                   "now that they are paid monthly: extra Michigan withholding $10.00; vacation "
                   "earned per paycheck (1.538 hours); deduction \u201cUnion\u201d $12.50; IRS "
                   "levy \u201cForm 668-W\u201d exempt amount $500.00 per pay period \u2014 look "
                   "up the new figure in IRS Pub 1494 for the new pay schedule; court order "
                   "\u201ccreditor\u201d $40.00."}}));
}

} // namespace
