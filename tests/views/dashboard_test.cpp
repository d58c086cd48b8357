// The Dashboard a person lands on: the notices that can be answered there, only the Setup pages
// their role may open, the question about pay before Tallyworth with its steps, the snapshot,
// and cards that fail alone; a visit writes nothing of the company's.
#include <gtest/gtest.h>

#include <mutex>

#include "store/fieldcrypt.hpp"
#include "support/real_app.hpp"
#include "views/getting_started.hpp"
#include "views/main.hpp"
#include "views/main_prior.hpp"

namespace tw::testing_views {
namespace {

using json = nlohmann::ordered_json;

std::int64_t add_company(RealApp& a, const std::string& name = "Acme Tool",
                         const std::string& paid_before = "no") {
    return a.insert("INSERT INTO companies (name, paid_before_app) VALUES (?, ?)",
                    {name, paid_before});
}

TEST(Dashboard, OffersOnlyThePagesTheRoleMayOpen) {
    RealApp a;
    add_company(a);
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_EQ(page.status, 200);
    for (const std::string href :
         {"/tax-tables/", "/tax-tables/updates", "/users/", "/settings/", "/settings/security"})
        EXPECT_TRUE(has(page.body, "href=\"" + href + "\"")) << href;

    a.add_person("pat", "payroll", "given password 1", false);
    auto pat = a.as("pat", "payroll").get("/");
    ASSERT_EQ(pat.status, 200);
    EXPECT_TRUE(has(pat.body, "href=\"/tax-tables/\""));
    EXPECT_TRUE(has(pat.body, "href=\"/settings/security\""));
    EXPECT_FALSE(has(pat.body, "href=\"/users/\""));
    EXPECT_FALSE(has(pat.body, "href=\"/settings/\""));
}

TEST(Dashboard, AKeptChangesNoticeIsAnsweredFromIt) {
    RealApp a;
    add_company(a);
    {
        auto c = db::connect(a.db_path);
        db::set_setting(
            c, "tt_kept_notice",
            db::Value(std::string(R"({"table_id": 1, "year": 2026, "version": "2026.2",)"
                                  R"( "kept": ["michigan.rate"], "replaced": []})")));
    }
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_TRUE(has(page.body, "Kept your changes on the new 2026")) << page.body;
    EXPECT_TRUE(has(page.body, "action=\"/tax-tables/kept/dismiss\""));
    auto r = owner.post("/tax-tables/kept/dismiss", "", {{"Referer", "http://127.0.0.1/"}});
    ASSERT_EQ(r.status, 302);
    EXPECT_FALSE(has(owner.get("/").body, "Kept your changes"));
}

TEST(Dashboard, WithoutACompanyItSendsPeopleToMakeOne) {
    RealApp a;
    if (!a.app->router.has_endpoint("main.companies")) {
        web::Blueprint stand_in("main");
        stand_in.route("/companies", {"GET"}, "companies",
                       [](web::Request& rq) { return rq.render("message.html"); });
        a.app->register_blueprint(stand_in);
    }
    auto r = a.as().get("/");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/companies");
}

TEST(Dashboard, EveryCardHasItsAnchor) {
    RealApp a;
    add_company(a);
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    for (const char* id :
         {"dash-snapshot", "dash-cash", "dash-taxpay", "dash-returns", "dash-owner-est",
          "dash-lookback", "dash-backup", "dash-prior-ask", "dash-prior-missing", "dash-recon",
          "dash-sick-left", "dash-w4-exempt", "dash-holidays"})
        EXPECT_TRUE(has(page.body, std::string("id=\"") + id + "\"")) << id;
    // No backup was ever made.
    EXPECT_TRUE(has(page.body, "No backup has been made yet."));
}

TEST(Dashboard, AOneTimeNoticeIsShownOnceAndAnEmptyOneNever) {
    RealApp a;
    add_company(a);
    a.insert("INSERT INTO app_settings (key, value) VALUES ('ret_limit_stop_notice', "
             "'Retirement limits now stop deductions.'), ('stub_pin_length_notice', '')");
    Browser owner = a.as();
    auto first = owner.get("/");
    EXPECT_TRUE(has(first.body, "Retirement limits now stop deductions.")) << first.body;
    EXPECT_TRUE(has(first.body, "flash-info"));
    EXPECT_FALSE(has(owner.get("/").body, "Retirement limits now stop deductions."));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM app_settings WHERE key='ret_limit_stop_notice'"), 0);
    // The empty one is neither shown nor taken.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM app_settings WHERE key='stub_pin_length_notice'"), 1);
}

TEST(Dashboard, AVisitRecordsNoSwitchOfSickTimeSize) {
    RealApp a;
    const auto cid = add_company(a);
    a.insert("UPDATE companies SET esta_increase_timing='immediate' WHERE id=?", {cid});
    for (int i = 0; i < 12; ++i)
        a.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'P', ?)",
                 {cid, "N" + std::to_string(i)});
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Large employer")) << page.body;
    // The page said so, but nothing of the company was written by looking at it.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE esta_large_since IS NOT NULL AND "
                      "esta_large_since <> ''"),
              0);
}

TEST(Dashboard, TheQuestionIsAnsweredFromIt) {
    RealApp a;
    const auto cid = add_company(a, "Acme Tool", "");
    Browser owner = a.as();
    auto page = owner.get("/");
    ASSERT_TRUE(has(page.body, "Did you pay employees this year before Tallyworth?"));
    EXPECT_TRUE(has(page.body, "action=\"/paid-before\""));

    struct Case {
        std::string body;
        std::string stored;
        std::string location;
        std::string flash;
    };
    const std::vector<Case> cases = {
        {form({{"answer", "maybe"}}), "", "/", ""},
        {form({{"answer", "no"}}), "no", "/",
         "OK: Tallyworth has all of this year's pay. You can change this in Company Setup > 4. "
         "Taxes."},
        {form({{"answer", "yes"}}), "yes",
         a.app->router.has_endpoint("employees.prior_import") ? "/employees/prior-import" : "/",
         "OK. Before your first payroll, enter the earlier pay: click Upload earlier pay from a "
         "file to read it from your old payroll program's file (CSV, Excel or a dBase .DBF), or "
         "type it on each employee's Pay before Tallyworth page (listed on the Dashboard)."},
    };
    for (const auto& c : cases) {
        auto r = owner.post("/paid-before", c.body);
        EXPECT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(r.location(), c.location) << c.body;
        auto c2 = db::connect(a.db_path);
        EXPECT_EQ(db::get_company(c2, cid)->text("paid_before_app"), c.stored) << c.body;
        const auto flashed = a.flashes(owner);
        if (c.flash.empty()) {
            EXPECT_TRUE(flashed.empty()) << c.body;
        } else {
            ASSERT_EQ(flashed.size(), 1u) << c.body;
            EXPECT_EQ(flashed[0].first, c.flash);
            EXPECT_EQ(flashed[0].second, "success");
        }
    }
    // Answered: no question any more, and the steps card instead.
    page = owner.get("/");
    EXPECT_FALSE(has(page.body, "Did you pay employees this year before Tallyworth?"));
    EXPECT_TRUE(has(page.body, "Pay from before Tallyworth"));
    EXPECT_TRUE(has(page.body, "Type the tax deposits already made"));
}

TEST(Dashboard, TheAnswerFromTheNewPayrollPageGoesBackThere) {
    RealApp a;
    add_company(a, "Acme Tool", "");
    if (!a.app->router.has_endpoint("runs.new_run"))
        GTEST_SKIP() << "no New payroll page";
    Browser owner = a.as();
    auto r = owner.post("/paid-before", form({{"back", "new_run"},
                                              {"ps", "2026-12-01"},
                                              {"pe", "2026-12-07"},
                                              {"pd", ""},
                                              {"group", "2"}}));
    EXPECT_EQ(r.location(), "/payroll/new?group=2");
    r = owner.post("/paid-before", form({{"answer", "no"},
                                         {"back", "new_run"},
                                         {"ps", "2026-12-01"},
                                         {"pe", "2026-12-07"},
                                         {"pd", "2026-12-11"}}));
    EXPECT_EQ(r.location(), "/payroll/new?ps=2026-12-01&pe=2026-12-07&pd=2026-12-11");
}

// A finished regular payroll with one line for the employee.
void finished_payroll(RealApp& a, std::int64_t cid, std::int64_t emp, const std::string& pay_date,
                      double gross, const std::string& period_end = "") {
    const auto run = a.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) "
        "VALUES (?, ?, ?, ?, 'final')",
        {cid, pay_date, period_end.empty() ? pay_date : period_end, pay_date});
    a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, er_ss, "
             "er_medicare, futa, suta, ot_hours, ot_pay) VALUES (?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0)",
             {run, emp, gross, gross * 0.8, gross * 0.8});
}

TEST(Dashboard, TheSnapshotShowsTheLastPayrollsAsAChart) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    finished_payroll(a, cid, emp, "2026-11-06", 1000);
    finished_payroll(a, cid, emp, "2026-11-13", 1000);
    finished_payroll(a, cid, emp, "2026-11-20", 2000);
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    // Average (1,000 + 1,000 + 2,000) / 3 = 1,333.33; 2,000 is 50% above it.
    EXPECT_TRUE(has(page.body, "<svg class=\"snap-chart\"")) << page.body;
    EXPECT_TRUE(has(page.body, escaped("Last payroll $2,000 (11/20), 50% higher than your "
                                       "3-payroll average of $1,333.")));
    EXPECT_TRUE(has(page.body, "Worth a look"));
    EXPECT_TRUE(has(page.body, "href=\"#dash-snapshot\""));
    // Gross pay of the year: 4,000.00.
    EXPECT_TRUE(has(page.body, "$4,000.00"));
}

TEST(Dashboard, AFailingSnapshotEmptiesOnlyItsCard) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    // A period end that is no date stops the cash timeline inside the snapshot's group.
    finished_payroll(a, cid, emp, "2026-11-20", 1000, "not a date");
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_FALSE(has(page.body, "<svg class=\"snap-chart\""));
    EXPECT_TRUE(has(page.body, "After your first finished payroll"));
    EXPECT_TRUE(has(page.body, "$1,000.00")); // the figures card still shows
}

TEST(Dashboard, TheWeeklyWhosOffEmailGoesOnceHoweverManyVisits) {
    RealApp a;
    const auto cid = add_company(a);
    a.insert("UPDATE companies SET whosoff_weekly = 1, whosoff_email = 'boss@example.com', "
             "email_smtp_host = 'mail.example.com', email_from_address = 'pay@example.com' "
             "WHERE id = ?",
             {cid});
    a.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
             {cid});
    struct Kept : mailer::Session {
        std::vector<mailer::Message>* out;
        std::mutex* mutex;
        void send(const mailer::Message& m) override {
            std::lock_guard lock(*mutex);
            out->push_back(m);
        }
        void close() override {}
    };
    std::vector<mailer::Message> sent;
    std::mutex mutex;
    views::main::testing::weekly_mail_connect() = [&](db::Connection&, const db::Row&) {
        auto s = std::make_unique<Kept>();
        s->out = &sent;
        s->mutex = &mutex;
        return mailer::SessionPtr(std::move(s));
    };
    Browser owner = a.as();
    for (int i = 0; i < 3; ++i) {
        const auto page = owner.get("/");
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "id=\"dash-whos-off\"")) << i;
    }
    views::main::testing::wait_for_jobs();
    views::main::testing::weekly_mail_connect() = nullptr;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Subject"), "Who's off: the next two weeks");
    auto c = db::connect(a.db_path);
    EXPECT_EQ(db::get_company(c, cid)->text("whosoff_sent"), dates::iso(dates::local_today()));
}

TEST(Dashboard, TheDemoCompanyNeverSendsTheWeeklyEmail) {
    RealApp a;
    const auto cid = add_company(a);
    a.insert("UPDATE companies SET is_demo = 1, whosoff_weekly = 1, whosoff_email = "
             "'boss@example.com' WHERE id = ?",
             {cid});
    a.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
             {cid});
    ASSERT_EQ(a.as().get("/").status, 200);
    views::main::testing::wait_for_jobs();
    auto c = db::connect(a.db_path);
    const auto co = db::get_company(c, cid);
    EXPECT_EQ(co->text("whosoff_sent"), "");
    EXPECT_EQ(co->text("whosoff_tried"), "");
}

TEST(Dashboard, ALatePayrollIsWorthALook) {
    RealApp a;
    const auto cid = add_company(a);
    const auto emp = a.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', 'Lee')",
        {cid});
    // Weekly pay; the last finished payroll three weeks ago, so the next ones are past due.
    const auto today = dates::local_today();
    finished_payroll(a, cid, emp, dates::iso(today - std::chrono::days(21)), 1000);
    const auto page = a.as().get("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "with a pay date that has passed")) << page.body;
    EXPECT_TRUE(has(page.body, "href=\"#dash-cash\""));
    EXPECT_TRUE(has(page.body, "Pay date passed; not run yet."));
}

// ---- the question and the steps, for a date of the test's choosing ----

class PriorSteps : public ::testing::Test {
protected:
    RealApp a;
    db::Connection conn;
    std::int64_t cid = 0;
    void SetUp() override {
        cid = add_company(a, "Acme Tool", "yes");
        conn = db::connect(a.db_path);
    }
    db::Row company() { return *db::get_company(conn, cid); }
    std::int64_t employee(const std::string& last, const char* hired = "2026-01-05",
                          int active = 1) {
        conn.execute(
            "INSERT INTO employees (company_id, first_name, last_name, hire_date, "
            "active) VALUES (?, 'Pat', ?, ?, ?)",
            {cid, last, hired ? db::Value(std::string(hired)) : db::Value(), std::int64_t(active)});
        const auto id = conn.last_insert_rowid();
        conn.commit();
        return id;
    }
    static dates::Date day(const char* iso) { return *dates::read_date(iso); }
    static std::string link(const std::string& endpoint, const json& values) {
        return "/" + endpoint + (values.empty() ? "" : "?" + values.dump());
    }
    json steps(const char* today) {
        return views::main::prior_steps_for(conn, company(), day(today), link);
    }
};

TEST_F(PriorSteps, WhenTheQuestionIsAsked) {
    struct Case {
        const char* what;
        const char* answer;
        int demo;
        const char* today;
        bool ask;
    };
    for (const Case& c : {Case{"unanswered", "", 0, "2026-06-01", true},
                          Case{"answered no", "no", 0, "2026-06-01", false},
                          Case{"answered yes", "yes", 0, "2026-06-01", false},
                          Case{"January 15", "", 0, "2026-01-15", false},
                          Case{"January 16", "", 0, "2026-01-16", true},
                          Case{"the demo company", "", 1, "2026-06-01", false}}) {
        conn.execute("UPDATE companies SET paid_before_app=?, is_demo=? WHERE id=?",
                     {std::string(c.answer), std::int64_t(c.demo), cid});
        conn.commit();
        EXPECT_EQ(views::main::prior_prompt(conn, company(), day(c.today)).ask, c.ask) << c.what;
    }
    // A program payroll of an earlier year: the year started in the program.
    conn.execute("UPDATE companies SET paid_before_app='', is_demo=0 WHERE id=?", {cid});
    conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status) VALUES (?, '2025-12-01', '2025-12-07', '2025-12-12', 'final')",
                 {cid});
    conn.commit();
    EXPECT_FALSE(views::main::prior_prompt(conn, company(), day("2026-06-01")).ask);
    EXPECT_TRUE(steps("2026-06-01").is_null());
}

TEST_F(PriorSteps, SevenMissingNameSixAndCountTheRest) {
    for (const char* last : {"Avery", "Brook", "Cole", "Dunn", "Ellis", "Ford", "Grant"})
        employee(last);
    employee("Nohire", nullptr); // a null hire date is never missing
    employee("Later", "2026-07-01");
    employee("Gone", "2026-01-05", 0);
    const auto card = steps("2026-06-01");
    ASSERT_FALSE(card.is_null());
    EXPECT_EQ(card["year"], 2026);
    const auto& pay = card["steps"][0];
    EXPECT_EQ(pay["id"], "pay");
    EXPECT_FALSE(pay["done"].get<bool>());
    EXPECT_EQ(pay["detail"], "Still missing for: Pat Avery, Pat Brook, Pat Cole, Pat Dunn, Pat "
                             "Ellis, Pat Ford. and 1 more");
    ASSERT_EQ(pay["links"].size(), 2u);
    EXPECT_EQ(pay["links"][1]["label"], "Type it for Pat Avery");
    EXPECT_FALSE(card["steps"][1]["done"].get<bool>()); // no quarter has earlier pay
    EXPECT_EQ(card["steps"][1]["detail"], "The uploaded file doesn't fill these in.");
    EXPECT_EQ(card["steps"][2]["links"][0]["href"], "/employees.prior_check?{\"year\":2026}");
    EXPECT_FALSE(card["warn_finished"].get<bool>());

    // Exactly six: no count.
    conn.execute("DELETE FROM employees WHERE last_name='Grant'");
    conn.commit();
    EXPECT_EQ(steps("2026-06-01")["steps"][0]["detail"],
              "Still missing for: Pat Avery, Pat Brook, Pat Cole, Pat Dunn, Pat Ellis, Pat Ford.");
}

TEST_F(PriorSteps, AFinishedPayrollWhileEarlierPayIsMissingWarns) {
    employee("Avery");
    conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status) VALUES (?, '2026-05-01', '2026-05-07', '2026-05-08', 'final')",
                 {cid});
    conn.commit();
    const auto card = steps("2026-06-01");
    ASSERT_FALSE(card.is_null());
    EXPECT_TRUE(card["warn_finished"].get<bool>());
}

TEST_F(PriorSteps, NoCardForTheDemoOrAnotherAnswer) {
    employee("Avery");
    conn.execute("UPDATE companies SET paid_before_app='no' WHERE id=?", {cid});
    conn.commit();
    EXPECT_TRUE(steps("2026-06-01").is_null());
    conn.execute("UPDATE companies SET paid_before_app='yes', is_demo=1 WHERE id=?", {cid});
    conn.commit();
    EXPECT_TRUE(steps("2026-06-01").is_null());
}

// ---- the Getting started list ----

class GettingStarted : public PriorSteps {
protected:
    std::map<std::string, std::string> settings;
    std::vector<views::getting_started::Step> list() {
        return views::getting_started::steps(conn, company(), settings, link);
    }
    void set(const std::string& sql, const db::Params& params = {}) {
        conn.execute(sql, params);
        conn.commit();
    }
};

TEST_F(GettingStarted, ANewCompanyHasEveryStepToDo) {
    set("UPDATE companies SET paid_before_app = '' WHERE id = ?", {cid});
    const auto steps = list();
    ASSERT_EQ(steps.size(), 8u);
    const std::vector<std::string> keys = {"business",  "schedule", "michigan", "paying",
                                           "employees", "before",   "backup",   "payroll"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].key, keys[i]);
        EXPECT_FALSE(steps[i].done) << keys[i];
    }
    EXPECT_EQ(steps[4].button, "Add an employee");
    EXPECT_EQ(steps[4].href, "/employees.new_employee");
    EXPECT_EQ(steps[7].button, "Start the first payroll");
    EXPECT_EQ(steps[7].href, "/runs.new_run");
    EXPECT_EQ(steps[0].href, "/main.company_settings#step-business");
    settings["backup_last_success_at"] = "2026-12-01 10:00:00";
    EXPECT_TRUE(list()[6].done);
}

TEST_F(GettingStarted, EachStepIsTickedFromWhatIsStored) {
    struct Case {
        const char* what;
        const char* sql;
        std::size_t step;
        bool done;
    };
    for (const Case& c : {
             Case{"an address of spaces",
                  "UPDATE companies SET ein='38-1234567', address='   ', "
                  "zip='48933', workweek_start_day=0 WHERE id=?",
                  0, false},
             Case{"...so no schedule either", nullptr, 1, false},
             Case{"business filled in", "UPDATE companies SET address='1 Main St' WHERE id=?", 0,
                  true},
             Case{"Monday counts as a chosen day", nullptr, 1, true},
             Case{"accounts without a rate",
                  "UPDATE companies SET mi_withholding_acct='TR1234567', "
                  "mi_uia_acct='1234567890', suta_rate=0 WHERE id=?",
                  2, false},
             Case{"with the rate", "UPDATE companies SET suta_rate=0.027 WHERE id=?", 2, true},
             Case{"a pay method", "UPDATE companies SET pay_method='other' WHERE id=?", 3, true},
             Case{"answered no", "UPDATE companies SET paid_before_app='no' WHERE id=?", 5, true},
             Case{"an answer in capitals", "UPDATE companies SET paid_before_app='Yes' WHERE id=?",
                  5, false},
         }) {
        if (c.sql)
            set(c.sql, {cid});
        EXPECT_EQ(list()[c.step].done, c.done) << c.what;
    }
}

TEST_F(GettingStarted, EmployeesMissingWhatAPaycheckNeeds) {
    employee("Berg", nullptr); // no hire date
    auto steps = list();
    EXPECT_FALSE(steps[4].done);
    EXPECT_EQ(steps[4].text, "Still missing the pay rate, SSN or hire date: Pat Berg.");
    EXPECT_EQ(steps[4].button, "Finish Pat");
    for (const char* last : {"Cole", "Dunn", "Ellis", "Ford"})
        employee(last);
    EXPECT_EQ(list()[4].text,
              "Still missing the pay rate, SSN or hire date: Pat Berg, Pat Cole, Pat Dunn and 2 "
              "more.");
    // Ready: a salary, an SSN and a hire date.
    set("DELETE FROM employees WHERE company_id = ?", {cid});
    const auto ready = employee("Grant");
    set("UPDATE employees SET salary_per_period = 1500, ssn_last4 = '', ssn = ? WHERE id = ?",
        {fieldcrypt::seal(conn, db::Value(std::string("123-45-6789"))), ready});
    steps = list();
    EXPECT_TRUE(steps[4].done);
    EXPECT_EQ(steps[4].href, "/employees.list_employees");
}

TEST_F(GettingStarted, WhenTheListIsShown) {
    auto shown = [&] { return views::getting_started::show(conn, company(), settings); };
    EXPECT_TRUE(shown());
    for (const char* status : {"draft", "finalizing", "void"})
        set("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) "
            "VALUES (?, '2026-05-01', '2026-05-07', '2026-05-08', ?)",
            {cid, std::string(status)});
    EXPECT_TRUE(shown());
    EXPECT_EQ(list()[7].button, "Continue the payroll");
    settings["getting_started_hidden_" + std::to_string(cid + 1)] = "1";
    EXPECT_TRUE(shown()); // another company's setting
    settings["getting_started_hidden_" + std::to_string(cid)] = "1";
    EXPECT_FALSE(shown());
    settings.clear();
    set("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type) VALUES (?, '2026-02-01', '2026-02-07', '2026-02-08', 'final', 'imported')",
        {cid});
    EXPECT_FALSE(shown()); // old checks kept as past payrolls count as finished
    set("UPDATE payroll_runs SET status='void' WHERE run_type='imported'");
    set("UPDATE companies SET is_demo=1 WHERE id=?", {cid});
    EXPECT_FALSE(shown());
    EXPECT_FALSE(views::getting_started::show(conn, std::nullopt, settings));
}

} // namespace
} // namespace tw::testing_views
