// The questions of how much vacation and sick time an employee has left this year: when each is
// asked, the answers and the waivers, the calculator, and a double submit that must add once.
#include "support/real_app.hpp"

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "views/employees/left.hpp"
#include "views/shared/leave_left.hpp"
#include "web/templates.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// Each test gets a fixture object of its own, and with it a new RealApp. The helpers below open a
// new connection for each read, so they see rows as the last write left them.
class LeftQuestions : public ::testing::Test {
public: // the cases' set-up steps call these
    RealApp real;

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // The defaults describe a company that may be asked about sick time: paid_before_app is 'yes'
    // and it is no demo. Cases that need another state pass it here or update the row later.
    std::int64_t company(const std::string& name, const std::string& paid_before = "yes",
                         int demo = 0) {
        return insert("INSERT INTO companies (name, pay_frequency, paid_before_app, is_demo) "
                      "VALUES (?, 'weekly', ?, ?)",
                      {name, paid_before, std::int64_t(demo)});
    }
    // Both extra strings are spliced into the SQL as they are, so each must start with a comma and
    // name its columns and values in the same order.
    std::int64_t employee(std::int64_t co, const std::string& extra_cols = "",
                          const std::string& extra_vals = "") {
        // Vacation given at the start of the year unless the case says otherwise.
        const bool own_method = extra_cols.find("vac_method") != std::string::npos;
        // When the case brings its own vac_method the default 'annual' drops out of both lists, so
        // the column is named once. With ", vac_method" and ", 'per_hour'" the statement ends in
        // last_name, vac_method) VALUES (?, 'Ann', 'Able', 'per_hour').
        return insert("INSERT INTO employees (company_id, first_name, last_name" +
                          std::string(own_method ? "" : ", vac_method") + extra_cols +
                          ") VALUES (?, 'Ann', 'Able'" + (own_method ? "" : ", 'annual'") +
                          extra_vals + ")",
                      {co});
    }
    // A payroll of the company with a line for the employee (none: no line).
    std::int64_t payroll(std::int64_t co, std::optional<std::int64_t> emp, const std::string& pay,
                         const std::string& status = "final", const std::string& type = "regular",
                         const std::string& period_end = "") {
        // Without a period end the run covers the single day it is paid on. The hire date cases
        // pass their own, because there the period end and the pay date must differ.
        const std::string pe = period_end.empty() ? pay : period_end;
        const auto run = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                "pay_date, status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, "
                                "?, 0)",
                                {co, pe, pe, pay, status, type});
        // A run without a line still counts as a payroll of the company but not as a paycheck of
        // the employee, and several sick cases rest on that difference.
        if (emp)
            insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 500)",
                   {run, *emp});
        return run;
    }
    // The id must exist, since the result is dereferenced without a check. The table name is
    // joined into the text because SQL can't bind a name as a parameter.
    db::Row row(const std::string& table, std::int64_t id) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM " + table + " WHERE id = ?", {id});
    }
    // The employee row is read at the moment of asking, so whatever a case changed beforehand
    // counts. The date is passed in as text, which lets the cases pick a day without touching the
    // clock.
    std::string vac(std::int64_t emp, const std::string& today) {
        auto c = db::connect(real.db_path);
        return views::leave_left::vac_left_prompt(c, row("employees", emp), today);
    }
    // Both rows are read afresh here. The demo case depends on it: it sets is_demo after the
    // company was inserted.
    bool sick(std::int64_t co, std::int64_t emp, const std::string& today) {
        auto c = db::connect(real.db_path);
        return views::leave_left::sick_left_prompt(c, row("companies", co), row("employees", emp),
                                                   today);
    }
};

// The cases share one database, but each makes its own company and employee, so the adjustments,
// payrolls and waivers of one can't settle the question of another.
TEST_F(LeftQuestions, VacationIsAskedFromFebruaryOnlyWhileNothingOfTheYearSettledIt) {
    struct Case {
        const char* what;
        std::string cols, vals; // employee columns
        // Runs once both rows exist, because the set-up steps need their ids for payrolls,
        // adjustments and setting keys.
        std::function<void(LeftQuestions&, std::int64_t co, std::int64_t emp)> before;
        std::string today, expect;
    };
    auto none = [](LeftQuestions&, std::int64_t, std::int64_t) {};
    // The expected text is the unit to ask in, and an empty one means the question isn't asked.
    // For weeks_avg an empty grant counts as given at the start of the year, while 'accrue' closes
    // the question.
    const std::vector<Case> cases = {
        {"January 31", "", "", none, "2026-01-31", ""},
        {"February 1", "", "", none, "2026-02-01", "hours"},
        {"kept in weeks, given at the start of the year", ", vac_method", ", 'weeks_avg'", none,
         "2026-03-01", "weeks"},
        {"kept in weeks, grant empty", ", vac_method, vac_weeks_grant", ", 'weeks_avg', ''", none,
         "2026-03-01", "weeks"},
        {"kept in weeks, earned as worked", ", vac_method, vac_weeks_grant",
         ", 'weeks_avg', 'accrue'", none, "2026-03-01", ""},
        {"earned per hour worked", ", vac_method", ", 'per_hour'", none, "2026-03-01", ""},
        {"no vacation", ", vac_method", ", ''", none, "2026-03-01", ""},
        {"answered this year", ", vac_opening_set", ", 2026", none, "2026-03-01", ""},
        {"answered last year", ", vac_opening_set", ", 2025", none, "2026-03-01", "hours"},
        {"waived this year", "", "",
         [](LeftQuestions& t, std::int64_t, std::int64_t emp) {
             // A waiver is a setting whose key holds both the employee id and the year, so it
             // closes the question for that one year.
             t.insert("INSERT INTO app_settings (key, value) VALUES (?, 'full')",
                      {fmt::format("vac_left_done_{}_2026", emp)});
         },
         "2026-03-01", ""},
        {"waived last year", "", "",
         [](LeftQuestions& t, std::int64_t, std::int64_t emp) {
             // The same key with 2025 at its end leaves the question of 2026 open.
             t.insert("INSERT INTO app_settings (key, value) VALUES (?, 'full')",
                      {fmt::format("vac_left_done_{}_2025", emp)});
         },
         "2026-03-01", "hours"},
        {"vacation adjustment this year", "", "",
         [](LeftQuestions& t, std::int64_t, std::int64_t emp) {
             // January 1 is already this year. Together with the December 31 case below it pins
             // the edge of the year to the day.
             t.insert("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES "
                      "(?, 'vacation', '2026-01-01', 8)",
                      {emp});
         },
         "2026-03-01", ""},
        {"vacation adjustment last year, sick this year", "", "",
         [](LeftQuestions& t, std::int64_t, std::int64_t emp) {
             // Two near misses at once: the right kind in the wrong year, and the wrong kind in
             // the right year. Neither settles vacation.
             t.insert("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES "
                      "(?, 'vacation', '2025-12-31', 8), (?, 'sick', '2026-02-01', 8)",
                      {emp, emp});
         },
         "2026-03-01", "hours"},
        {"finalized bonus payroll this year", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             // Any paycheck counted here settles vacation, a bonus included. The sick question
             // treats a bonus the other way and stays open.
             t.payroll(co, emp, "2026-02-13", "final", "bonus");
         },
         "2026-03-01", ""},
        {"finalized payroll with an empty run type", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             // An empty run type is treated like an ordinary payroll and settles the question,
             // unlike 'imported' in the next case.
             t.payroll(co, emp, "2026-02-13", "final", "");
         },
         "2026-03-01", ""},
        {"finalized imported payroll this year", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             // An imported run is final and has a line for the employee, yet it doesn't settle the
             // vacation question.
             t.payroll(co, emp, "2026-02-13", "final", "imported");
         },
         "2026-03-01", "hours"},
        {"draft payroll this year, final one last year", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             // The right year with the wrong status, then the right status with the wrong year.
             // Both must hold in the same run to close the question.
             t.payroll(co, emp, "2026-02-13", "draft");
             t.payroll(co, emp, "2025-12-26", "final");
         },
         "2026-03-01", "hours"},
        {"inactive employee of the demo company is still asked", ", active", ", 0",
         [](LeftQuestions& t, std::int64_t co, std::int64_t) {
             // Here active is 0 and the company is a demo, and vacation is still asked. For sick
             // time either of the two alone is enough to close the question.
             t.insert("UPDATE companies SET is_demo = 1 WHERE id = ?", {co});
         },
         "2026-03-01", "hours"},
    };
    for (const auto& c : cases) {
        const auto co = company(c.what);
        const auto emp = employee(co, c.cols, c.vals);
        // The order matters: the set-up step needs the rows inserted above, and the question must
        // be asked after it has run.
        c.before(*this, co, emp);
        // EXPECT lets the loop go on after a failure, so the case's text is printed to tell which
        // one it was.
        EXPECT_EQ(vac(emp, c.today), c.expect) << c.what;
    }
}

// Same scheme as the vacation test, with a yes or no for an answer. The cases show three things
// that matter: time on an earlier payroll, no answer or waiver this year, and no regular paycheck
// here yet.
TEST_F(LeftQuestions, SickIsAskedOnlyOfThoseWithSickTimeFromAnEarlierPayroll) {
    struct Case {
        const char* what;
        std::string paid_before;
        std::string cols, vals; // employee columns
        std::function<void(LeftQuestions&, std::int64_t co, std::int64_t emp)> before;
        std::string today;
        bool expect;
    };
    auto none = [](LeftQuestions&, std::int64_t, std::int64_t) {};
    // The first two cases pin the opening day, January 16, a date of its own apart from vacation's
    // February 1. The last two have no payroll at all, so the hire date is held against today:
    // February 28 is asked on March 1, a hire on March 1 itself is not.
    const std::vector<Case> cases = {
        {"January 15", "yes", "", "", none, "2026-01-15", false},
        {"January 16", "yes", "", "", none, "2026-01-16", true},
        {"inactive", "yes", ", active", ", 0", none, "2026-03-01", false},
        {"demo company", "yes", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t) {
             // Updated after the insert, so this also shows that the flag is read from the company
             // row passed to the question.
             t.insert("UPDATE companies SET is_demo = 1 WHERE id = ?", {co});
         },
         "2026-03-01", false},
        {"answered this year", "yes", ", sick_opening_set", ", 2026", none, "2026-03-01", false},
        {"answered last year", "yes", ", sick_opening_set", ", 2025", none, "2026-03-01", true},
        {"waived this year", "yes", "", "",
         [](LeftQuestions& t, std::int64_t, std::int64_t emp) {
             t.insert("INSERT INTO app_settings (key, value) VALUES (?, 'full')",
                      {fmt::format("sick_left_done_{}_2026", emp)});
         },
         "2026-03-01", false},
        {"company never paid before the program", "", "", "", none, "2026-03-01", false},
        {"first finalized payroll paid January 10: the company's word alone is not enough", "yes",
         "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t) {
             // No line for the employee, only a first payroll early in the year. Paid January 10
             // it takes the weight from the company's 'yes', while the February 13 ones further
             // down don't.
             t.payroll(co, std::nullopt, "2026-01-10");
         },
         "2026-03-01", false},
        {"first finalized payroll paid January 10, pay before on file for the employee", "yes", "",
         "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             // The same early payroll as in the case above, so the wages row that follows is the
             // only thing that can turn the answer to true.
             t.payroll(co, std::nullopt, "2026-01-10");
             t.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                      "through_date) VALUES (?, ?, 2026, 1, '2026-01-09')",
                      {co, emp});
         },
         "2026-03-01", true},
        {"the company used the program last year", "yes", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t) {
             // A final payroll of an earlier year closes the question although paid_before_app
             // still says 'yes'.
             t.payroll(co, std::nullopt, "2025-06-12");
         },
         "2026-03-01", false},
        {"an old-program check of this year imported", "", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             // The company's own answer is empty here, so the imported check alone is what proves
             // pay before the program.
             t.payroll(co, emp, "2026-01-09", "final", "imported");
         },
         "2026-03-01", true},
        {"finalized bonus payroll this year doesn't close it", "yes", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             // A bonus with a line for the employee leaves the question open. Only the run type
             // differs from the next case, where the regular paycheck closes it.
             t.payroll(co, emp, "2026-02-13", "final", "bonus");
         },
         "2026-03-01", true},
        {"finalized regular paycheck this year closes it", "yes", "", "",
         [](LeftQuestions& t, std::int64_t co, std::int64_t emp) {
             t.payroll(co, emp, "2026-02-13", "final", "regular");
         },
         "2026-03-01", false},
        {"hired on the first period end", "yes", ", hire_date", ", '2026-02-08'",
         [](LeftQuestions& t, std::int64_t co, std::int64_t) {
             // Hire date and period end are both February 8, so the employee wasn't there before
             // the first period ended. Against the pay date, February 13, the hire would look
             // earlier and the answer would wrongly be true.
             t.payroll(co, std::nullopt, "2026-02-13", "final", "regular", "2026-02-08");
         },
         "2026-03-01", false},
        {"hired the day before the first period end", "yes", ", hire_date", ", '2026-02-07'",
         [](LeftQuestions& t, std::int64_t co, std::int64_t) {
             // One day earlier, February 7 against a period end of February 8, and the employee is
             // asked.
             t.payroll(co, std::nullopt, "2026-02-13", "final", "regular", "2026-02-08");
         },
         "2026-03-01", true},
        {"no hire date", "yes", ", hire_date", ", ''",
         [](LeftQuestions& t, std::int64_t co, std::int64_t) {
             // An unknown hire date doesn't rule anyone out: the company's 'yes' decides.
             t.payroll(co, std::nullopt, "2026-02-13", "final", "regular", "2026-02-08");
         },
         "2026-03-01", true},
        {"no payroll yet: hired before today", "yes", ", hire_date", ", '2026-02-28'", none,
         "2026-03-01", true},
        {"no payroll yet: hired today", "yes", ", hire_date", ", '2026-03-01 08:00'", none,
         "2026-03-01", false},
    };
    for (const auto& c : cases) {
        const auto co = company(c.what, c.paid_before);
        const auto emp = employee(co, c.cols, c.vals);
        // Must run before the question is asked, since sick() reads both rows and the payrolls as
        // they stand then.
        c.before(*this, co, emp);
        EXPECT_EQ(sick(co, emp, c.today), c.expect) << c.what;
    }
}

TEST_F(LeftQuestions, NoCurrentCompanyMeansNoSickQuestion) {
    const auto co = company("Acme");
    const auto emp = employee(co);
    auto c = db::connect(real.db_path);
    // With Acme's row this employee would be asked on this date, so the false comes from the
    // missing company alone.
    EXPECT_FALSE(
        views::leave_left::sick_left_prompt(c, std::nullopt, row("employees", emp), "2026-03-01"));
}

// The answer pages work on the program's today: a day in June, when both questions are open.
class LeftAnswers : public LeftQuestions {
protected:
    // The base class builds the app before this member exists, but SetUp and the test body run
    // after it, so each date they take from the program falls on June 15.
    const clock::testing::Scope june{"2026-06-15T12:00:00", true};
    std::int64_t acme = 0, zenith = 0, ann = 0, zed = 0;
    Browser b;
    std::string today;
    int year = 0;

    void SetUp() override {
        // Two companies with one employee each. The browser works in Acme, which makes Zed the
        // employee of another company for the not-found test.
        acme = company("Acme");
        zenith = company("Zenith");
        ann = employee(acme);
        zed = employee(zenith);
        if (!real.app->router.has_endpoint("employees.edit_employee")) {
            web::Blueprint stand_in("employees", "/employees");
            stand_in.route("/<int:emp_id>", {"GET", "POST"}, "edit_employee",
                           [](web::Request& rq) { return rq.render("message.html", {}); });
            real.app->register_blueprint(stand_in);
        }
        b = real.with_token(real.as("owner", "owner"), "token-for-the-leave-questions");
        // Taken from the program's own clock, not the machine's, so the expected dates and setting
        // keys match what the handlers write under the fixed time.
        today = local_time::now("%Y-%m-%d");
        year = std::stoi(today.substr(0, 4));
    }
    // The suffix may be a path, a query or a fragment: "#leave" gives the address the answers
    // return to.
    std::string page(std::int64_t emp, const std::string& what) const {
        return "/employees/" + std::to_string(emp) + what;
    }
    // Posts an answer; answers where it sent the browser.
    std::string post(std::int64_t emp, const std::string& what, const std::string& body) {
        auto reply = b.post(page(emp, what), body);
        // A refused answer redirects just like a saved one, so 302 says nothing about the outcome;
        // the tests read that from the flashes. EXPECT is used because ASSERT can't return from a
        // function that has a value to give.
        EXPECT_EQ(reply.status, 302) << what << " " << body;
        const std::string l = reply.location();
        // Drops whatever stands before the path, such as a scheme and host, so the result compares
        // with page(). When the path isn't found the whole location comes back, so a mismatch
        // shows where the browser was sent.
        const auto at = l.find("/employees");
        return at == std::string::npos ? l : l.substr(at);
    }
    // Reading the messages also uses them up: after a second post the tests expect that post's
    // messages alone.
    Flashes flashes() { return real.flashes(b); }
    // Ordered by id, so the index in the result is the order of writing. The sick test relies on
    // it to tell its three rows apart.
    db::Rows adjustments(std::int64_t emp) {
        auto c = db::connect(real.db_path);
        return c.query("SELECT * FROM leave_adjustments WHERE employee_id = ? ORDER BY id", {emp});
    }
    db::Rows history(std::int64_t emp) {
        auto c = db::connect(real.db_path);
        return c.query("SELECT * FROM leave_adjustment_history WHERE employee_id = ? ORDER BY id",
                       {emp});
    }
};

TEST_F(LeftAnswers, VacationAnswerIsRecordedOnceEvenWhenSubmittedTwice) {
    const std::string back = page(ann, "#leave");
    // %2C is an encoded comma, so the box holds 1,234.5 and must be stored as 1234.5.
    EXPECT_EQ(post(ann, "/vacation-left", "vac_left=1%2C234.5"), back);
    EXPECT_EQ(flashes(), (Flashes{{"Vacation left saved. This year's start-of-year vacation "
                                   "won't be given again on the next paycheck.",
                                   "success"}}));
    // The repeat goes back to the same place with a warning instead of an error, and the counts
    // below prove that it added nothing.
    EXPECT_EQ(post(ann, "/vacation-left", "vac_left=1%2C234.5"), back);
    EXPECT_EQ(flashes(), (Flashes{{"This employee's vacation left this year is already recorded "
                                   "or no longer needs an answer, so nothing was added.",
                                   "warning"}}));

    const auto adj = adjustments(ann);
    // ASSERT stops the test here, because the lines below index the first row and would read past
    // the end of an empty result.
    ASSERT_EQ(adj.size(), 1u);
    EXPECT_EQ(adj[0].text("kind"), "vacation");
    // A vacation answer is dated the day it is given, while a sick answer is dated January 1.
    EXPECT_EQ(adj[0].text("adj_date"), today);
    EXPECT_DOUBLE_EQ(adj[0].real("hours"), 1234.5);
    EXPECT_EQ(adj[0].text("note"), "Vacation left this year when set up in Tallyworth");
    const auto hist = history(ann);
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].text("action"), "add");
    // The history line points at the adjustment it describes, and its old hours are null because
    // an add has no earlier value.
    EXPECT_EQ(hist[0].integer("adjustment_id"), adj[0].integer("id"));
    EXPECT_DOUBLE_EQ(hist[0].real("new_hours"), 1234.5);
    EXPECT_TRUE(hist[0].is_null("old_hours"));
    // The column holds the year and not a flag, so the question can open again next year without
    // anything being reset.
    EXPECT_EQ(row("employees", ann).integer("vac_opening_set"), year);
    // The answer leaves its trace in the leave history only; nothing goes to the general change
    // log.
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM change_log WHERE employee_id = " + std::to_string(ann)),
        0);
}

TEST_F(LeftAnswers, VacationAnswerRefusesBadAndUnboundedNumbersAndWritesNothing) {
    // Read as every box of hours is, each refusal saying what to type.
    const std::string bad = "Vacation left: type a number of hours from 0 to 8,784.";
    const std::string comma =
        bad + " A comma may only separate thousands: type a decimal point, like 1,234.50.";
    // The comma hint goes to 1,2, where the comma could be meant as a decimal point. 12,34.5
    // already has a point and gets the plain message. 8784.01 is just over the limit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Vacation left: type the hours left."},
        {"abc", bad},
        {"-1", bad},
        {"nan", bad},
        {"inf", bad},
        {"1e309", bad},
        {"1e308", bad}, // no one types an exponent
        {"100000000", bad},
        {"8784.01", bad},
        {"1_000", bad},
        {"1,2", comma}, // a comma only between thousands
        {"12,34.5", bad},
    };
    for (const auto& [typed, message] : cases) {
        // Quoting keeps commas and other special characters as typed on their way through the form
        // body.
        post(ann, "/vacation-left", "vac_left=" + web::url_quote(typed));
        EXPECT_EQ(flashes(), (Flashes{{message, "error"}})) << typed;
    }
    // The unit follows the employee's method at the time of the post. 54 would be a fine number of
    // hours, but in weeks it is one over the limit of 53.
    insert("UPDATE employees SET vac_method = 'weeks_avg' WHERE id = ?", {ann});
    post(ann, "/vacation-left", "vac_left=54");
    EXPECT_EQ(flashes(),
              (Flashes{{"Vacation left: type a number of weeks from 0 to 53.", "error"}}));
    // Checked once at the end, which covers all refusals above: a single row or a year on record
    // would show here.
    EXPECT_TRUE(adjustments(ann).empty());
    EXPECT_EQ(row("employees", ann).integer("vac_opening_set"), 0);
}

TEST_F(LeftAnswers, WaiversAreStoredAloneAndANumberAfterAVacationWaiverStillCounts) {
    // The waiver button may arrive with the number box filled in. The action wins and the 40 is
    // not recorded.
    post(ann, "/vacation-left", "action=full&vac_left=40");
    EXPECT_EQ(flashes(), (Flashes{{"OK: the full yearly vacation is given on this employee's "
                                   "first paycheck in Tallyworth.",
                                   "success"}}));
    EXPECT_EQ(real.setting(fmt::format("vac_left_done_{}_{}", ann, year)), "full");
    // The text in the box would be refused as a number, but a waiver doesn't read it, so it goes
    // through.
    post(ann, "/sick-left", "action=full&sick_left=abc");
    EXPECT_EQ(flashes(), (Flashes{{"OK: Ann Able gets sick time as usual from the first paycheck "
                                   "in Tallyworth.",
                                   "success"}}));
    EXPECT_EQ(real.setting(fmt::format("sick_left_done_{}_{}", ann, year)), "full");
    // A waiver lives in the settings alone: no adjustment is written and the employee's year of
    // answer stays unset.
    EXPECT_TRUE(adjustments(ann).empty());
    EXPECT_EQ(row("employees", ann).integer("sick_opening_set"), 0);

    // A waiver closes the vacation prompt but doesn't block a later number. An answer already
    // recorded does, as the double submit test shows.
    post(ann, "/vacation-left", "vac_left=16");
    EXPECT_EQ(flashes()[0].second, "success");
    ASSERT_EQ(adjustments(ann).size(), 1u);
    EXPECT_DOUBLE_EQ(adjustments(ann)[0].real("hours"), 16.0);
}

TEST_F(LeftAnswers, SickAnswerRecordsTheDifferenceFromWhatIsAlreadyCounted) {
    // 16 hours already counted this year; 10 left is recorded as -6, and a second submit of the
    // same answer finds the balance already at 10 and the year's answer on record: it adds no
    // adjustment of nothing, nor its history line. A third, of 12 left, records the 2 more.
    insert("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, note) VALUES "
           "(?, 'sick', ?, 16, 'typed earlier')",
           {ann, fmt::format("{}-01-01", year)});
    // The row stored is the difference, 10 left - 16 counted = -6. The 6 hours used are kept in
    // their own column for the use limit and are not taken off the 10 again.
    post(ann, "/sick-left", "sick_left=10&sick_used_before=6");
    EXPECT_EQ(flashes(), (Flashes{{"Sick time left saved: 10 hours. Ann keeps earning sick time "
                                   "from here; the 6 hours already used count toward the 40-hour "
                                   "yearly use limit.",
                                   "success"}}));
    post(ann, "/sick-left", "sick_left=10&sick_used_before=6");
    // The two rows are the 16 typed earlier and the -6. History has one line, as the 16 went
    // straight into the table without passing through the handler.
    EXPECT_EQ(adjustments(ann).size(), 2u);
    EXPECT_EQ(history(ann).size(), 1u);
    flashes();
    post(ann, "/sick-left", "sick_left=12&sick_used_before=6");
    auto adj = adjustments(ann);
    ASSERT_EQ(adj.size(), 3u);
    EXPECT_EQ(adj[1].text("kind"), "sick");
    // Dated January 1 and not today, so the day of the answer survives only in the note.
    EXPECT_EQ(adj[1].text("adj_date"), fmt::format("{}-01-01", year));
    EXPECT_DOUBLE_EQ(adj[1].real("hours"), -6.0);
    EXPECT_EQ(adj[1].text("note"),
              fmt::format("Sick time left this year when set up in Tallyworth: 10 h (answered "
                          "{}); 16 h already entered or carried over is counted",
                          today));
    EXPECT_DOUBLE_EQ(adj[2].real("hours"), 2.0); // 12 left - 10 counted
    EXPECT_EQ(adj[2].text("note"),
              fmt::format("Sick time left this year when set up in Tallyworth: 12 h (answered "
                          "{}); 10 h already entered or carried over is counted",
                          today));
    // One line for the -6 and one for the 2; the repeated answer in between left none.
    EXPECT_EQ(history(ann).size(), 2u);
    const auto e = row("employees", ann);
    EXPECT_EQ(e.integer("sick_opening_set"), year);
    EXPECT_DOUBLE_EQ(e.real("sick_opening_grant"), 0.0); // accrual company
    EXPECT_DOUBLE_EQ(e.real("sick_used_before"), 6.0);
}

TEST_F(LeftAnswers, SickAnswerOfAFrontloadCompanyAndOneWithNothingCounted) {
    // Must come before the post, because the company's method decides both the message and the
    // opening grant.
    insert("UPDATE companies SET sick_method = 'frontload', sick_frontload_hours = 40 WHERE id = ?",
           {acme});
    // An empty box for hours used is allowed and counts as 0. Nothing was counted before, so the
    // adjustment is the full 40 - 0 = 40, and the note leaves out the part about hours already
    // entered.
    post(ann, "/sick-left", "sick_left=40&sick_used_before=");
    EXPECT_EQ(flashes(),
              (Flashes{{fmt::format("Sick time left saved: 40 hours. This year's sick time was "
                                    "already given by your earlier payroll, so Tallyworth doesn't "
                                    "give it again; the next frontload is on Ann's first paycheck "
                                    "of {}.",
                                    year + 1),
                        "success"}}));
    const auto adj = adjustments(ann);
    ASSERT_EQ(adj.size(), 1u);
    EXPECT_DOUBLE_EQ(adj[0].real("hours"), 40.0);
    EXPECT_EQ(adj[0].text("note"),
              fmt::format("Sick time left this year when set up in Tallyworth: 40 h (answered {})",
                          today));
    const auto e = row("employees", ann);
    EXPECT_DOUBLE_EQ(e.real("sick_opening_grant"), 40.0); // no hire date: the full frontload
    EXPECT_DOUBLE_EQ(e.real("sick_used_before"), 0.0);
}

TEST_F(LeftAnswers, SickAnswerWithoutHoursUsedLeavesTheUseLimitOut) {
    // The hours used are missing from the body altogether, not just empty. That is accepted too,
    // stored as 0, and the message then says nothing of the yearly use limit.
    post(ann, "/sick-left", "sick_left=1%2C040");
    EXPECT_EQ(flashes(), (Flashes{{"Sick time left saved: 1,040 hours. Ann keeps earning sick time "
                                   "from here.",
                                   "success"}}));
    const auto adj = adjustments(ann);
    ASSERT_EQ(adj.size(), 1u);
    EXPECT_DOUBLE_EQ(adj[0].real("hours"), 1040.0);
    EXPECT_DOUBLE_EQ(row("employees", ann).real("sick_used_before"), 0.0);
}

TEST_F(LeftAnswers, SickAnswerRefusesBadNumbersAndWritesNothing) {
    // Read as every box of hours is, each refusal beside its box.
    const std::string none = "Sick hours left: type the hours left.";
    const std::string left = "Sick hours left: type a number of hours from 0 to 8,784.";
    const std::string used = "Sick hours already used: type a number of hours from 0 to 8,784.";
    // A missing box and an empty one get the same message. Each refusal names the box at fault, so
    // a bad number of hours used isn't reported as a bad number left.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sick_used_before=4", none}, {"sick_left=&sick_used_before=4", none},
        {"sick_left=ten", left},      {"sick_left=10&sick_used_before=-1", used},
        {"sick_left=nan", left},      {"sick_left=10&sick_used_before=inf", used},
        {"sick_left=9000", left},
    };
    for (const auto& [body, message] : cases) {
        post(ann, "/sick-left", body);
        EXPECT_EQ(flashes(), (Flashes{{message, "error"}})) << body;
    }
    // Switches off all tax tables, so it has to come after the loop. The 10 that follows is a
    // valid number, and the missing tables are the only reason left to refuse it.
    insert("UPDATE tax_tables SET status = 'inactive'");
    post(ann, "/sick-left", "sick_left=10");
    EXPECT_EQ(flashes(),
              (Flashes{{"No tax tables installed. Go to Tax Tables and import one.", "error"}}));
    EXPECT_TRUE(adjustments(ann).empty());
    EXPECT_EQ(row("employees", ann).integer("sick_opening_set"), 0);
}

TEST_F(LeftAnswers, CalculatorAnswersTheWorkingOrOneSentence) {
    // Empty boxes are read as 0 and not refused, unlike on the answer form, where the hours left
    // must be typed. The working steps are given even when the result is 0.
    auto all_zero = b.get(page(ann, "/sick-left/calc?hours=&carry=&used="));
    ASSERT_EQ(all_zero.status, 200);
    auto j = nlohmann::ordered_json::parse(all_zero.body);
    EXPECT_EQ(j["left"], 0.0);
    EXPECT_EQ(j["method"], "accrue");
    EXPECT_EQ(j["usage_cap"], 40.0);
    EXPECT_FALSE(j["steps"].empty());

    auto worked = b.get(page(ann, "/sick-left/calc?hours=1%2C200&carry=&used=10"));
    ASSERT_EQ(worked.status, 200);
    j = nlohmann::ordered_json::parse(worked.body);
    EXPECT_EQ(j["left"], 30.0); // 1,200 hours / 30 = 40 earned, 10 used
    EXPECT_EQ(j["used"], 10.0);

    // Whichever box is wrong, the calculator replies with one sentence and status 400, where the
    // form redirects with a message per box.
    for (const std::string q : {"hours=abc", "carry=-1", "used=nan", "hours=9000"}) {
        auto bad = b.get(page(ann, "/sick-left/calc?" + q));
        EXPECT_EQ(bad.status, 400) << q;
        EXPECT_TRUE(has(bad.body, "Type each number as hours")) << q;
    }
    // Kept for the end, as no calculation works after it. Without any parameters the request would
    // otherwise count as all zeros.
    insert("UPDATE tax_tables SET status = 'inactive'");
    auto none = b.get(page(ann, "/sick-left/calc"));
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(nlohmann::ordered_json::parse(none.body)["error"],
              "No tax tables installed. Go to Tax Tables and import one.");
}

TEST_F(LeftAnswers, AnotherCompanysEmployeeIsNotFound) {
    // Posts directly, since the post() helper expects a redirect. Zed exists in Zenith, 999999
    // nowhere, and both give the same 404.
    EXPECT_EQ(b.post(page(zed, "/vacation-left"), "vac_left=8").status, 404);
    EXPECT_EQ(b.post(page(zed, "/sick-left"), "sick_left=8").status, 404);
    EXPECT_EQ(b.get(page(zed, "/sick-left/calc")).status, 404);
    EXPECT_EQ(b.post(page(999999, "/sick-left"), "sick_left=8").status, 404);
    EXPECT_TRUE(adjustments(zed).empty());
}

} // namespace

namespace {

TEST_F(LeftAnswers, ADraftThatCannotBeFiguredAgainIsReportedNotHidden) {
    // Being a draft, this run doesn't settle the vacation question, so the answer is still
    // accepted, and saving it sets off a new calculation of the draft.
    payroll(acme, ann, today, "draft");
    insert("UPDATE tax_tables SET status = 'inactive'"); // no draft can be figured now
    // A vacation answer needs no tax tables, while a sick answer is refused without them. That is
    // why this test can save one and still have the draft fail; the success message comes first,
    // then the warning.
    post(ann, "/vacation-left", "vac_left=40");
    EXPECT_EQ(flashes(), (Flashes{{"Vacation left saved. This year's start-of-year vacation "
                                   "won't be given again on the next paycheck.",
                                   "success"},
                                  {"1 draft payroll could not be figured again. Open it and press "
                                   "Calculate to see why.",
                                   "warning"}}));
    EXPECT_EQ(adjustments(ann).size(), 1u); // the answer stays saved
}

TEST_F(LeftAnswers, TheCardAsksOnlyOpenQuestionsInTheirUnitAndPostsToItsOwnPages) {
    // The request is put together by hand, so the card can be rendered without the whole employee
    // page and on a date of the test's choosing.
    httplib::Request raw;
    raw.method = "GET";
    raw.path = "/";
    raw.remote_addr = "127.0.0.1";
    web::Request rq(*real.app, raw);
    rq.g.conn = std::make_shared<db::Connection>(db::connect(real.db_path));
    // Read once, which is enough because the updates below touch only the employee.
    rq.g.company = row("companies", acme);
    // The card takes its date from here and not from the June clock. On March 2 both questions are
    // open, and its year is the one the opening_set values below must match.
    rq.g.today = "2026-03-02";
    // Starts from an empty context and reads the employee again on each call, so nothing is left
    // from the render before and the updates in between show up.
    auto card = [&](nlohmann::ordered_json& ctx) {
        ctx = nlohmann::ordered_json::object();
        views::employees_left::add_context(rq, row("employees", ann), ctx);
        return web::render_text(real.app->template_source("emp_card_left.html"), ctx);
    };
    const std::string id = std::to_string(ann);
    nlohmann::ordered_json ctx;
    std::string html = card(ctx);
    EXPECT_EQ(ctx["vac_left_prompt"], "hours");
    EXPECT_EQ(ctx["sick_left_prompt"], true);
    EXPECT_TRUE(has(html, "Vacation left (hours)"));
    EXPECT_TRUE(has(html, "action=\"/employees/" + id + "/vacation-left\""));
    EXPECT_TRUE(has(html, "action=\"/employees/" + id + "/sick-left\""));
    EXPECT_TRUE(has(html, "data-url=\"/employees/" + id + "/sick-left/calc\""));

    // Changes two things at once: vacation moves to weeks and stays open, while sick time counts
    // as answered for 2026.
    insert("UPDATE employees SET vac_method = 'weeks_avg', sick_opening_set = 2026 WHERE id = ?",
           {ann});
    html = card(ctx);
    EXPECT_TRUE(has(html, "Vacation left (weeks)"));
    // The short text covers both the form's action and the calculator's address, so neither may
    // remain.
    EXPECT_FALSE(has(html, "/sick-left"));
    insert("UPDATE employees SET vac_opening_set = 2026 WHERE id = ?", {ann});
    html = card(ctx);
    EXPECT_EQ(ctx["vac_left_prompt"], "");
    // With both questions settled the card holds no form at all, not even an empty one.
    EXPECT_FALSE(has(html, "<form"));
}

} // namespace
