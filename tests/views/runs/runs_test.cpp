// The payroll page's posts through the real program from two browsers at once: Finalize pays
// only figures the clicking page showed, and whoever changes the payroll's people, dates or
// figures becomes its preparer under the two-person rule.
#include "support/real_app.hpp"

#include "engine/base/run_lifecycle.hpp"
#include "engine/run/void.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "views/runs/actions.hpp"
#include "views/runs/boxes.hpp"
#include "views/shared/runs_sig.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace runs = tw::views::runs;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string CHANGED =
    "Hours or employee details changed since the preview. Review the new figures, then click "
    "Finalize again.";
const std::string CHANGED_ELSEWHERE =
    "This payroll was changed in another window since this page was shown, so nothing on it was "
    "saved or finalized. Review the figures below, then click Finalize again.";
const std::string FINISHED = "Payroll finalized and locked. Its next steps are listed below.";

// One browser window on the payroll page: the boxes it shows and the fingerprint its form carries.
struct Window {
    Browser browser;
    std::string shown_sig;
    Fields boxes;
};

class PayrollTwoWindows : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t company = 0, run = 0, ann = 0, bo = 0;

    void SetUp() override {
        {
            auto c = db::connect(real.db_path);
            taxtables::after_schema(c, TW_SOURCE_DIR "/tax_tables");
            c.commit();
        }
        company =
            real.insert("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
                        "feature_checks, check_method) VALUES ('Lakeview Hardware', '40 Shore Rd', "
                        "'Traverse City', 'MI', '49684', 'weekly', 1, 'printed')");
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID,
                            db::Value(std::to_string(company)));
        }
        ann = person("Ann", "Able", 20.0);
        bo = person("Bo", "Baker", 25.0);
        draft("2026-03-02", "2026-03-08", "2026-03-13");
        real.add_person("al", "payroll", "al password one", false, "Al Ames");
        real.add_person("bea", "payroll", "bea password one", false, "Bea Park");
    }

    // A weekly draft: Ann 40 hours at $20.00 = $800.00; Bo 30 hours at $25.00 = $750.00.
    void draft(const std::string& start, const std::string& end, const std::string& pay) {
        run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date) VALUES (?, ?, ?, ?)",
                          {company, start, end, pay});
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                    {run, ann});
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 30)",
                    {run, bo});
    }
    Reply change_pay_date(Window& w, const std::string& pay) {
        Reply r =
            w.browser.post(page_url() + "/dates", form({{"period_start", column("period_start")},
                                                        {"period_end", column("period_end")},
                                                        {"pay_date", pay}}));
        real.flashes(w.browser); // read on the page it leads to
        return r;
    }

    std::int64_t person(const std::string& first, const std::string& last, double rate) {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, address, city, state, zip, "
            "hire_date, pay_type, hourly_rate, scheduled_hours_week, scheduled_days_week, "
            "filing_status, active) VALUES (?, ?, ?, '1 Oak St', 'Traverse City', 'MI', '49684', "
            "'2024-01-08', 'hourly', ?, 40, 5, 'single', 1)",
            {company, first, last, rate});
    }
    void two_person() {
        real.insert("INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                    "('two_person_finalize', '1')");
    }

    std::string page_url() const { return "/payroll/" + std::to_string(run); }
    Window window(const std::string& user) {
        return {real.with_token(real.as(user, "payroll"), "token-for-the-payroll-page"), "", {}};
    }
    // Opens the payroll page in the window: what it shows is what the window's form posts.
    void open(Window& w) {
        real.flashes(w.browser);
        const Reply r = w.browser.get(page_url());
        ASSERT_EQ(r.status, 200) << r.body.substr(0, 2000);
        const std::string marker = "name=\"" + std::string(runs::SHOWN_SIG_FIELD) + "\" value=\"";
        const auto at = r.body.find(marker);
        ASSERT_NE(at, std::string::npos);
        // Empty over a draft not yet figured: it showed no figures.
        const auto from = at + marker.size();
        w.shown_sig = r.body.substr(from, r.body.find('"', from) - from);
        auto c = db::connect(real.db_path);
        w.boxes.clear();
        for (const auto& line :
             c.query("SELECT employee_id, hours_wk1, include FROM run_inputs WHERE run_id=? "
                     "ORDER BY employee_id",
                     {run})) {
            const std::int64_t emp = line.integer("employee_id");
            w.boxes.push_back({runs::line_marker(emp), "1"});
            w.boxes.push_back(
                {runs::box_name("hours_wk1", emp), db::value_text(line["hours_wk1"])});
            if (line.integer("include"))
                w.boxes.push_back({runs::box_name("include", emp), "1"});
        }
    }
    // Posts the window's form as its page drew it, with `action`; answers the first message.
    std::pair<std::string, std::string> click(Window& w, const std::string& action) {
        Fields fields = w.boxes;
        fields.push_back({"action", action});
        fields.push_back({runs::SHOWN_SIG_FIELD, w.shown_sig});
        // Finalize's question answered "Yes, finalize".
        if (action == "finalize")
            fields.push_back({runs::FINALIZE_CONFIRMED_FIELD, "1"});
        std::string body;
        for (const auto& [k, v] : fields)
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        const Reply r = w.browser.post(page_url(), body);
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
        auto said = real.flashes(w.browser);
        return said.empty() ? std::pair<std::string, std::string>{} : said.front();
    }
    void set_box(Window& w, const std::string& name, const std::optional<std::string>& value) {
        std::erase_if(w.boxes, [&](const auto& f) { return f.first == name; });
        if (value)
            w.boxes.push_back({name, *value});
    }

    std::string status() { return column("status"); }
    std::string column(const std::string& name) {
        auto c = db::connect(real.db_path);
        return db::column_text(*engine::get_run(c, run), name);
    }
    // The payroll's gross pay in cents.
    std::int64_t gross_cents() {
        auto c = db::connect(real.db_path);
        auto r =
            c.query_one("SELECT ROUND(SUM(gross) * 100) AS g FROM pay_lines WHERE run_id=?", {run});
        return static_cast<std::int64_t>(db::number_or_zero(*r, "g"));
    }
    double hours(std::int64_t emp) {
        auto c = db::connect(real.db_path);
        return db::number_or_zero(*c.query_one("SELECT hours_wk1 FROM run_inputs WHERE run_id=? "
                                               "AND employee_id=?",
                                               {run, emp}),
                                  "hours_wk1");
    }
};

// Two windows show the same preview. The second one types more hours for Bo and clicks Finalize:
// refused, since its page showed other figures. The first window's Finalize, still showing the
// old preview, neither pays the new figures nor puts its old boxes back over them; once it has
// been shown them, it pays exactly those.
TEST_F(PayrollTwoWindows, AStaleWindowNeverFinalizesFiguresItDidNotShow) {
    Window a = window("al"), b = window("bea");
    open(a);
    EXPECT_EQ(click(a, "calculate").second, "success");
    open(a);
    open(b);
    ASSERT_EQ(a.shown_sig, b.shown_sig);
    ASSERT_EQ(gross_cents(), 155000); // $800.00 + $750.00

    set_box(b, runs::box_name("hours_wk1", bo), "35");
    EXPECT_EQ(click(b, "finalize"), (std::pair{CHANGED, std::string("warning")}));
    EXPECT_EQ(status(), "draft");
    ASSERT_EQ(gross_cents(), 167500); // Bo 35 hours at $25.00 = $875.00

    for (int i = 0; i < 3; ++i) { // the stale page clicked again and again
        EXPECT_EQ(click(a, "finalize"), (std::pair{CHANGED_ELSEWHERE, std::string("warning")}));
        EXPECT_EQ(status(), "draft");
        EXPECT_EQ(hours(bo), 35.0);
    }

    open(a);
    EXPECT_EQ(click(a, "finalize"), (std::pair{FINISHED, std::string("success")}));
    EXPECT_EQ(status(), "final");
    EXPECT_EQ(gross_cents(), 167500);
    EXPECT_EQ(column("finalized_by"), "al");
}

// The other window changes the pay date, which no form of the payroll page carries, then clicks
// Finalize on its page from before: refused. The first window's stale Finalize is refused all the
// same, and the figures it is then shown are the ones paid.
TEST_F(PayrollTwoWindows, AStaleWindowIsRefusedAfterAnotherChangedThePayDate) {
    Window a = window("al"), b = window("bea");
    open(a);
    click(a, "calculate");
    open(a);
    open(b);
    ASSERT_EQ(change_pay_date(b, "2026-03-12").status, 302);
    EXPECT_EQ(click(b, "finalize"), (std::pair{CHANGED_ELSEWHERE, std::string("warning")}));
    EXPECT_EQ(click(a, "finalize"), (std::pair{CHANGED_ELSEWHERE, std::string("warning")}));
    EXPECT_EQ(status(), "draft");
    open(a);
    EXPECT_EQ(click(a, "finalize"), (std::pair{FINISHED, std::string("success")}));
    EXPECT_EQ(column("pay_date"), "2026-03-12");
    EXPECT_EQ(gross_cents(), 155000);
}

// Al prepares the payroll; Bea changes its people or its dates and clicks Finalize. She made the
// change, so the two-person rule refuses her; al, who still shows the old figures, is refused
// until he has been shown hers, and then finishes it.
TEST_F(PayrollTwoWindows, WhoeverChangesPeopleOrDatesPreparesThePayroll) {
    enum Kind { untick, leave_out, pay_date };
    struct Case {
        const char* name;
        Kind kind;
        std::int64_t gross; // cents, once finished
        const char *start, *end, *pay, *new_pay;
    };
    const std::vector<Case> cases = {
        {"Pay? unticked for Bo", untick, 80000, "2026-03-09", "2026-03-15", "2026-03-20", ""},
        {"Bo left out", leave_out, 80000, "2026-03-16", "2026-03-22", "2026-03-27", ""},
        {"pay date changed", pay_date, 155000, "2026-03-23", "2026-03-29", "2026-04-03",
         "2026-04-02"},
    };
    const std::string rule = "Not finalized. Two-person rule: you calculated this payroll, so "
                             "someone else (Owner, Al Ames) checks it and finalizes it.";
    two_person();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draft(c.start, c.end, c.pay);
        Window a = window("al"), b = window("bea");
        open(a);
        click(a, "calculate");
        ASSERT_EQ(column("prepared_by"), "al");
        open(a);
        open(b);

        if (c.kind == untick) {
            set_box(b, runs::box_name("include", bo), std::nullopt);
        } else if (c.kind == leave_out) {
            ASSERT_EQ(b.browser.post(page_url() + "/leave-out/" + std::to_string(bo)).status, 302);
            open(b);
        } else {
            ASSERT_EQ(change_pay_date(b, c.new_pay).status, 302);
            open(b);
        }
        EXPECT_EQ(click(b, "finalize"), (std::pair{rule, std::string("error")}));
        EXPECT_EQ(status(), "draft");
        EXPECT_EQ(column("prepared_by"), "bea");

        // Al's window still shows the figures before her change.
        EXPECT_EQ(click(a, "finalize").second, "warning");
        EXPECT_EQ(status(), "draft");
        open(a);
        EXPECT_EQ(click(a, "finalize"), (std::pair{FINISHED, std::string("success")}));
        EXPECT_EQ(status(), "final");
        EXPECT_EQ(column("prepared_by"), "bea");
        EXPECT_EQ(column("finalized_by"), "al");
        EXPECT_EQ(gross_cents(), c.gross);
        if (c.kind == pay_date) {
            EXPECT_EQ(column("pay_date"), c.new_pay);
        }
    }
}

} // namespace

namespace {

// A browser without scripts clicks Finalize: its form goes without the answer to the question,
// so nothing is finalized and the page asks, with the paychecks it shows. The question's own
// form, which carries no boxes, then finishes exactly the figures shown.
TEST_F(PayrollTwoWindows, FinalizeWithoutScriptsIsAskedOnThePageAndItsAnswerFinishes) {
    Window a = window("al");
    open(a);
    click(a, "calculate");
    open(a);
    Fields fields = a.boxes;
    fields.push_back({"action", "finalize"});
    fields.push_back({runs::SHOWN_SIG_FIELD, a.shown_sig});
    fields.push_back({runs::FINALIZE_CONFIRMED_FIELD, ""}); // as the page draws it
    std::string body;
    for (const auto& [k, v] : fields)
        body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    const Reply asked = a.browser.post(page_url(), body);
    ASSERT_EQ(asked.status, 302);
    EXPECT_EQ(asked.location(), page_url() + "?confirm=finalize#confirm-finalize");
    EXPECT_TRUE(real.flashes(a.browser).empty());
    EXPECT_EQ(status(), "draft");

    const Reply card = a.browser.get(page_url() + "?confirm=finalize");
    ASSERT_EQ(card.status, 200);
    EXPECT_TRUE(has(card.body, "id=\"confirm-finalize\""));
    const std::string question =
        "Finalize payroll #" + std::to_string(run) + ": 2 paychecks, net $";
    const auto at = card.body.find("<h2 id=\"confirm-head\">" + question);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(card.body.find("? This locks it.</h2>", at), std::string::npos);
    EXPECT_TRUE(
        has(card.body, "name=\"" + std::string(runs::FINALIZE_CONFIRMED_FIELD) + "\" value=\"1\""));
    EXPECT_TRUE(has(card.body, "name=\"" + std::string(runs::SHOWN_SIG_FIELD) + "\" value=\"" +
                                   a.shown_sig + "\""));
    // Without the question asked, the page has no card.
    EXPECT_FALSE(has(a.browser.get(page_url()).body, "id=\"confirm-finalize\""));

    // "Yes, finalize" on the card.
    const Reply done = a.browser.post(page_url(), form({{"action", "finalize"},
                                                        {runs::FINALIZE_CONFIRMED_FIELD, "1"},
                                                        {runs::SHOWN_SIG_FIELD, a.shown_sig}}));
    ASSERT_EQ(done.status, 302);
    const auto said = real.flashes(a.browser);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), (std::pair{FINISHED, std::string("success")}));
    EXPECT_EQ(status(), "final");
    EXPECT_EQ(gross_cents(), 155000); // Ann 40 h x $20.00 + Bo 30 h x $25.00, the boxes kept
    EXPECT_EQ(hours(bo), 30.0);
}

} // namespace

namespace {

// A payroll made on New payroll has been calculated by nobody: its page names no one, and under
// the two-person rule its maker's first Finalize click makes them its preparer, so someone else
// finishes it. The same holds for the copy Void & correct makes.
TEST_F(PayrollTwoWindows, ADraftNobodyCalculatedNamesNoPreparerAndStillNeedsTwoPeople) {
    two_person();
    const std::string rule = "Not finalized. Two-person rule: you calculated this payroll, so "
                             "someone else (Owner, Bea Park) checks it and finalizes it.";
    Window a = window("al"), b = window("bea");
    ASSERT_EQ(a.browser.get("/payroll/new").status, 200);
    real.flashes(a.browser);
    const Reply made = a.browser.post("/payroll/new", form({{"run_type", "regular"},
                                                            {"period_start", "2026-04-06"},
                                                            {"period_end", "2026-04-12"},
                                                            {"pay_date", "2026-04-17"},
                                                            {"prefill", "schedule"}}));
    ASSERT_EQ(made.status, 302);
    real.flashes(a.browser);
    {
        auto c = db::connect(real.db_path);
        run = c.query_one("SELECT id FROM payroll_runs WHERE period_start='2026-04-06'")
                  ->integer("id");
    }
    EXPECT_EQ(column("prepared_by"), "");
    const Reply page = a.browser.get(page_url());
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("Calculated by"), std::string::npos);

    // Al, who made it, clicks Finalize before anyone calculated it.
    open(a);
    EXPECT_EQ(click(a, "finalize"), (std::pair{rule, std::string("error")}));
    EXPECT_EQ(column("prepared_by"), "al");
    EXPECT_NE(a.browser.get(page_url()).body.find("Calculated by al"), std::string::npos);
    open(b);
    EXPECT_EQ(click(b, "finalize"), (std::pair{FINISHED, std::string("success")}));
    EXPECT_EQ(status(), "final");
    EXPECT_EQ(column("finalized_by"), "bea");

    // Its Void & correct copy starts with no preparer either, and is held to two people the same.
    std::int64_t copy = 0;
    {
        auto c = db::connect(real.db_path);
        copy = engine::correct_run(c, run);
        ASSERT_EQ(engine::get_run(c, copy)->text("prepared_by"), "");
    }
    run = copy;
    open(b);
    EXPECT_EQ(click(b, "finalize").first,
              "Not finalized. Two-person rule: you calculated this payroll, so someone else "
              "(Owner, Al Ames) checks it and finalizes it.");
    EXPECT_EQ(column("prepared_by"), "bea");
}

} // namespace

namespace {

// The link or button of `html` whose text is `words`: the address it leads to, or what it posts
// to; empty when none shows those words.
std::string control_named(const std::string& html, const std::string& words) {
    for (const std::string close : {"</a>", "</button>"}) {
        const std::string end = words + close;
        for (auto at = html.find(">" + end); at != std::string::npos;
             at = html.find(">" + end, at + 1)) {
            const auto open = html.rfind('<', at);
            const std::string tag = html.substr(open, at - open);
            if (close == "</a>") {
                const auto href = tag.find("href=\"");
                if (href != std::string::npos)
                    return tag.substr(href + 6, tag.find('"', href + 6) - href - 6);
                continue;
            }
            // A button posts to its form's address.
            const auto form = html.rfind("<form", open);
            const auto action = html.find("action=\"", form);
            if (form != std::string::npos && action != std::string::npos && action < open)
                return html.substr(action + 8, html.find('"', action + 8) - action - 8);
        }
    }
    return "";
}

// New payroll says how to bring in a pay date's missing table: the way it names is followed
// from the page it names, each step a control that page shows with those words.
TEST_F(PayrollTwoWindows, TheWayToAMissingTableLeadsThroughTheControlsItNames) {
    Browser owner = real.as();
    const Reply page = owner.get("/payroll/new?ps=2027-01-04&pe=2027-01-10&pd=2027-01-15");
    ASSERT_EQ(page.status, 200);
    const std::string way = "on the Tax Tables page, click Automatic updates and official forms, "
                            "then Check for updates now";
    EXPECT_NE(page.body.find("Install the 2027 table before you start it (" + way + ")"),
              std::string::npos);
    EXPECT_NE(page.body.find("<title>New payroll · "), std::string::npos);

    const Reply tables = owner.get("/tax-tables/");
    ASSERT_EQ(tables.status, 200);
    EXPECT_NE(tables.body.find("<h1>Tax Tables</h1>"), std::string::npos);
    EXPECT_EQ(control_named(tables.body, "Check for updates now"), "")
        << "the Tax Tables page itself has no such button";
    const std::string updates = control_named(tables.body, "Automatic updates and official forms");
    ASSERT_FALSE(updates.empty());
    const Reply there = owner.get(updates);
    ASSERT_EQ(there.status, 200);
    EXPECT_FALSE(control_named(there.body, "Check for updates now").empty());
}

} // namespace

namespace {

// Why days off can't be typed as days is said under a line whose time off is counted in days,
// not under everyone whose days differ in hours.
TEST_F(PayrollTwoWindows, TheDaysOffSentenceStandsOnlyUnderALineCountedInDays) {
    const std::string uneven = "{\"mon\": {\"hours\": 10.0, \"kind\": \"fixed\"}, \"tue\": "
                               "{\"hours\": 6.0, \"kind\": \"fixed\"}}";
    real.insert("UPDATE employees SET week_schedule = ?", {uneven});
    const std::string said = "Days off can't be typed as days: their hours differ.";
    const auto times = [&](const std::string& body) {
        int n = 0;
        for (auto at = body.find(said); at != std::string::npos; at = body.find(said, at + 1))
            ++n;
        return n;
    };
    Browser owner = real.as();
    EXPECT_EQ(times(owner.get(page_url()).body), 0);
    real.insert("UPDATE run_inputs SET sick_unit = 'days' WHERE run_id = ? AND employee_id = ?",
                {run, ann});
    const std::string body = owner.get(page_url()).body;
    ASSERT_EQ(times(body), 1);
    // Under Ann's line, before Bo's.
    EXPECT_LT(body.find("id=\"line-" + std::to_string(ann) + "\""), body.find(said));
    EXPECT_GT(body.find("id=\"line-" + std::to_string(bo) + "\""), body.find(said));
}

} // namespace
