// Starting a payroll and changing a draft's dates, through the real pages with the form's token:
// the refusals in their order, the date limits, the hand-over of a new period from the payroll
// page to the New payroll page, and what a refused or raced change leaves behind.
#include "support/real_app.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/clock.hpp"

#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/setup.hpp"
#include "store/setting_keys.hpp"
#include "views/runs/new.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/runs_sig.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace runs = tw::views::runs;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

class NewPayroll : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, office = 0;
    std::int64_t ann = 0, bob = 0;
    std::int64_t week = 0;   // main group draft, 2026-03-02 to 03-08, paid 03-13
    std::int64_t paid = 0;   // main group finalized, 2026-02-23 to 03-01, paid 03-06
    std::int64_t theirs = 0; // Zenith's draft

    void SetUp() override {
        acme = insert("INSERT INTO companies (name, pay_frequency, workweek_start_day, "
                      "paid_before_app) VALUES ('Acme', 'weekly', 0, 'no')");
        zenith = insert("INSERT INTO companies (name, pay_frequency, paid_before_app) VALUES "
                        "('Zenith', 'weekly', 'no')");
        office = insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, "
                        "'Office', 'semimonthly')",
                        {acme});
        ann = employee(acme, "Ann", "Able");
        bob = employee(acme, "Bob", "Baker");
        employee(zenith, "Zed", "Zane");
        week = run(acme, "2026-03-02", "2026-03-08", "2026-03-13");
        paid = run(acme, "2026-02-23", "2026-03-01", "2026-03-06", "regular", 0, "final");
        theirs = run(zenith, "2026-04-06", "2026-04-12", "2026-04-17");
    }
    void TearDown() override {
        engine::run_setup_hooks() = {};
        views::testing::today().reset();
    }

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    void exec(const std::string& sql, const db::Params& params = {}) { insert(sql, params); }
    std::int64_t employee(std::int64_t company, const std::string& first, const std::string& last) {
        return insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {company, first, last});
    }
    std::int64_t run(std::int64_t company, const std::string& ps, const std::string& pe,
                     const std::string& pay, const std::string& type = "regular",
                     std::optional<std::int64_t> group = 0, const std::string& status = "draft") {
        return insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
            "run_type, pay_group_id, status) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {company, ps, pe, pay, type, group ? db::Value(*group) : db::Value(), status});
    }
    std::string run_text(std::int64_t run_id, const std::string& column) {
        auto c = db::connect(real.db_path);
        auto r = c.query_one("SELECT " + column + " FROM payroll_runs WHERE id = ?", {run_id});
        return r ? r->text(column) : "(gone)";
    }
    std::int64_t history() { return real.count("SELECT COUNT(*) FROM change_log"); }
    std::int64_t runs_count() { return real.count("SELECT COUNT(*) FROM payroll_runs"); }

    Browser browser() {
        return real.with_token(real.as("owner", "owner"), "token-for-the-new-payroll-page");
    }
    static std::string body(const Fields& fields) {
        std::string out;
        for (const auto& [k, v] : fields)
            out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return out;
    }
    Reply post_new(Browser& b, const Fields& fields) {
        return b.post("/payroll/new", body(fields));
    }
    Reply post_dates(Browser& b, std::int64_t run_id, const Fields& fields) {
        return b.post("/payroll/" + std::to_string(run_id) + "/dates", body(fields));
    }
    static Fields dates(const std::string& ps, const std::string& pe, const std::string& pd) {
        return {{"period_start", ps}, {"period_end", pe}, {"pay_date", pd}};
    }
    // The id of the payroll a Location names, or 0.
    static std::int64_t opened(const Reply& r) {
        const std::string prefix = "/payroll/";
        const std::string loc = r.location();
        if (loc.rfind(prefix, 0) != 0)
            return 0;
        const std::string rest = loc.substr(prefix.size());
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::stoll(rest);
    }
};

std::string text_replace(std::string s, const std::string& from, const std::string& to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// An address with its query arguments in a fixed order, so two spellings compare equal.
std::string normal(const std::string& location) {
    const auto q = location.find('?');
    if (q == std::string::npos)
        return location;
    std::vector<std::string> parts;
    std::string rest = location.substr(q + 1);
    for (std::size_t at = 0; at <= rest.size();) {
        auto amp = rest.find('&', at);
        if (amp == std::string::npos)
            amp = rest.size();
        parts.push_back(rest.substr(at, amp - at));
        at = amp + 1;
    }
    std::sort(parts.begin(), parts.end());
    std::string out = location.substr(0, q) + "?";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? "&" : "") + parts[i];
    return out;
}

Fields plus(Fields f, const Fields& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

TEST_F(NewPayroll, RefusalsComeInTheirOrderEachWithItsWayBack) {
    // The question on earlier pay is asked only after January 15 of a year the company didn't
    // start in the program: a day of the fixture's own year, whose payrolls began in March.
    views::testing::today() = dates::parse_date("2026-06-01");
    const std::string q = "/payroll/new?group=";
    struct Case {
        const char* name;
        Fields fields;
        std::string message, location;
        std::string before = "", after = "";
        std::string category = "error";
    } cases[] = {
        {"a draft that can't be replaced, with bad dates too",
         plus(dates("x", "", ""), {{"replace_draft", std::to_string(paid)}}),
         "That draft payroll can't have its dates changed (it was finalized or deleted "
         "meanwhile). Nothing was changed.",
         "/payroll/"},
        {"the question on earlier pay unanswered, dates kept",
         dates("2026-05-04", "2026-05-10", "2026-05-15"),
         "Answer \"Did you pay employees this year before Tallyworth?\" first (Yes or No, just "
         "above). Then click Create and enter hours again.",
         "/payroll/new?ps=2026-05-04&pe=2026-05-10&pd=2026-05-15&group=0",
         "UPDATE companies SET paid_before_app='' WHERE name='Acme'",
         "UPDATE companies SET paid_before_app='no' WHERE name='Acme'"},
        {"the question unanswered, a date missing", dates("2026-05-04", "", "2026-05-15"),
         "Answer \"Did you pay employees this year before Tallyworth?\" first (Yes or No, just "
         "above). Then click Create and enter hours again.",
         q + "0", "UPDATE companies SET paid_before_app='' WHERE name='Acme'",
         "UPDATE companies SET paid_before_app='no' WHERE name='Acme'"},
        {"a date that is no date, end before start too",
         dates("2026-05-10", "2026-05-04", "2026-02-30"),
         "Nothing was saved: 1 box needs correcting; it says why under it.", q + "0"},
        {"end before start, pay date far off too", dates("2026-05-10", "2026-05-09", "2027-01-01"),
         "Period end must be after period start.", q + "0"},
        {"pay date a day before the start", dates("2026-05-04", "2026-05-10", "2026-05-03"),
         "The pay date 2026-05-03 is before the pay period starts. Check the dates (often the "
         "year is mistyped).",
         "/payroll/new?ps=2026-05-04&pe=2026-05-10&pd=2026-05-03&group=0"},
        {"pay date 32 days after the end, all employees too",
         plus(dates("2026-05-04", "2026-05-10", "2026-06-11"), {{"pay_group", "all"}}),
         "The pay date 2026-06-11 is more than 31 days after the pay period ends. Check the dates "
         "(often the year is mistyped).",
         "/payroll/new?ps=2026-05-04&pe=2026-05-10&pd=2026-06-11&group=all"},
        {"no active employee anywhere",
         plus(dates("2026-05-04", "2026-05-10", "2026-05-15"), {{"pay_group", "all"}}),
         "Add at least one active employee first.", "/employees/new",
         "UPDATE employees SET active=0 WHERE company_id=(SELECT id FROM companies WHERE "
         "name='Acme')",
         "UPDATE employees SET active=1",
         // Adding the first employee is the next step, not a fault.
         "warning"},
        {"all employees on a regular payroll, over the open draft too",
         plus(dates("2026-03-02", "2026-03-08", "2026-03-13"), {{"pay_group", "all"}}),
         "A regular payroll is for one pay group. Pick the group (only a bonus / off-cycle payroll "
         "can be for all employees).",
         q + "all"},
        {"a group with nobody in it",
         plus(dates("2026-05-04", "2026-05-10", "2026-05-15"), {{"pay_group", "OFFICE"}}),
         "No active employees are in the pay group Office.", q + "OFFICE"},
        {"a draft touching the period on its last day, a finalized one too",
         dates("2026-02-23", "2026-03-02", "2026-03-06"),
         "There is already a draft payroll for 2026-03-02 to 2026-03-08 (pay date 2026-03-13). "
         "Continue that one, or delete it first if it isn't needed.",
         q + "0"},
        {"a finalized payroll for the same days", dates("2026-02-23", "2026-03-01", "2026-03-06"),
         "Payroll #PAID (pay date 2026-03-06) was already finalized for 2026-02-23 to 2026-03-01. "
         "Tick 'Yes, start another payroll for these days' if that is really what you want (for "
         "example someone was left out).",
         "/payroll/new?ps=2026-02-23&pe=2026-03-01&pd=2026-03-06&overlap=1&group=0"},
    };
    auto b = browser();
    const auto before_runs = runs_count();
    const auto before_history = history();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fix = [&](std::string s) {
            s = text_replace(s, "OFFICE", std::to_string(office));
            return text_replace(s, "PAID", std::to_string(paid));
        };
        for (auto& [k, v] : c.fields)
            v = fix(v);
        if (!c.before.empty())
            exec(c.before);
        auto r = post_new(b, c.fields);
        if (!c.after.empty())
            exec(c.after);
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(normal(r.location()), normal(fix(c.location)));
        EXPECT_EQ(real.flashes(b), (Flashes{{fix(c.message), c.category}}));
    }
    EXPECT_EQ(runs_count(), before_runs);
    EXPECT_EQ(history(), before_history);
}

TEST_F(NewPayroll, PayDateFromThePeriodStartToThirtyOneDaysAfterItsEnd) {
    struct Case {
        std::string ps, pe, pd;
        bool made;
    } cases[] = {
        {"2026-04-06", "2026-04-12", "2026-04-06", true},  // on the first day
        {"2026-04-13", "2026-04-19", "2026-05-20", true},  // end + 31
        {"2026-04-20", "2026-04-26", "2026-05-28", false}, // end + 32
        {"2026-04-20", "2026-04-26", "2026-04-19", false}, // start - 1
        {"2026-06-01", "2026-06-01", "2026-06-05", true},  // a one-day period
        {"2026-07-31", "2026-07-31", "2026-08-31", true},  // a one-day period paid end + 31
    };
    auto b = browser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ps + " " + c.pe + " " + c.pd);
        auto r = post_new(b, dates(c.ps, c.pe, c.pd));
        real.flashes(b);
        const std::int64_t id = opened(r);
        EXPECT_EQ(id != 0, c.made) << r.location();
        if (!id)
            continue;
        EXPECT_EQ(run_text(id, "period_start"), c.ps);
        EXPECT_EQ(run_text(id, "period_end"), c.pe);
        EXPECT_EQ(run_text(id, "pay_date"), c.pd);
        EXPECT_EQ(run_text(id, "status"), "draft");
        EXPECT_EQ(run_text(id, "pay_group_id"), "0");
    }
}

TEST_F(NewPayroll, TheCreatedPayrollOpensOnItsOwnPage) {
    auto b = browser();
    auto r = post_new(b, plus(dates("2026-04-06", "2026-04-12", "2026-04-17"),
                              {{"prefill", "same"}, {"default_hours", "32"}}));
    const std::int64_t id = opened(r);
    ASSERT_NE(id, 0) << r.location();
    EXPECT_EQ(real.flashes(b), Flashes{});
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE run_id=" + std::to_string(id) +
                         " AND hours_wk1=32"),
              2);
    auto page = b.get(r.location());
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Payroll #" + std::to_string(id))) << page.body.substr(0, 400);
}

// "Hours a week for everyone" is read or refused: nothing typed wrong starts a payroll with no
// hours, and the refused box comes back as typed, chosen, with its sentence beside it.
TEST_F(NewPayroll, HoursAWeekForEveryoneIsReadOrRefusedAsTyped) {
    for (const std::string typed : {"abc", "", "-5", "169", "1e2", "40.125", "4O", "inf"}) {
        const std::string sentence =
            typed.empty() ? "Hours a week: type the hours everyone starts with, like 40."
                          : "Hours a week: type a number of hours from 0 to 168, with at most "
                            "two places after the point.";
        SCOPED_TRACE("typed: [" + typed + "]");
        auto b = browser();
        const auto before = runs_count();
        auto r = post_new(b, plus(dates("2026-04-06", "2026-04-12", "2026-04-17"),
                                  {{"prefill", "same"}, {"default_hours", typed}}));
        EXPECT_EQ(runs_count(), before);
        EXPECT_EQ(opened(r), 0) << r.location();
        EXPECT_EQ(real.flashes(b), (Flashes{{sentence, "error"}}));
        auto page = b.get(r.location());
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "value=\"" + typed + "\"")) << typed;
        EXPECT_TRUE(has(page.body, "value=\"same\" checked"));
        EXPECT_TRUE(has(page.body, "id=\"default_hours-error\">" + sentence));
        EXPECT_TRUE(has(page.body, "value=\"2026-04-06\""));
    }
    auto b = browser();
    auto r = post_new(b, plus(dates("2026-04-06", "2026-04-12", "2026-04-17"),
                              {{"prefill", "same"}, {"default_hours", " 37.5 "}}));
    const std::int64_t id = opened(r);
    ASSERT_NE(id, 0) << r.location();
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE run_id=" + std::to_string(id) +
                         " AND hours_wk1=37.5"),
              2);
    // A usual page shows 40 with the weekly schedule chosen, and no sentence.
    auto fresh = b.get("/payroll/new");
    EXPECT_TRUE(has(fresh.body, "value=\"40\""));
    EXPECT_TRUE(has(fresh.body, "value=\"schedule\" checked"));
    EXPECT_FALSE(has(fresh.body, "default_hours-error"));
}

// A refused form comes back as typed: its kind of payroll still chosen, so fixing the box and
// sending it again makes the payroll asked for, and its dates as typed, each refused date
// said beside its box.
TEST_F(NewPayroll, ARefusedFormKeepsItsKindAndDatesAndSaysWhyBesideTheBox) {
    struct Case {
        const char* what;
        Fields fields;
        std::string box;      // the box with the sentence beside it
        std::string sentence; // beside it
    };
    const std::vector<Case> cases = {
        {"a bonus payroll with bad hours a week",
         plus(dates("2026-04-06", "2026-04-12", "2026-04-17"),
              {{"run_type", "bonus"}, {"prefill", "same"}, {"default_hours", "1e1"}}),
         "default_hours",
         "Hours a week: type a number of hours from 0 to 168, with at most two places after the "
         "point."},
        {"the end before the start",
         plus(dates("2026-04-12", "2026-04-06", "2026-04-17"), {{"run_type", "bonus"}}),
         "period_end", "Period end must be after period start."},
        {"a date that is no date",
         plus(dates("2026-04-06", "2026-02-30", "2026-04-17"), {{"run_type", "bonus"}}),
         "period_end", "Period end is not a day on the calendar; check the month and day."},
        {"a week date and a year mistyped",
         plus(dates("2026-W15-1", "2026-04-12", "9999-04-17"), {{"run_type", "bonus"}}), "pay_date",
         "Pay date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = browser();
        const auto before = runs_count();
        auto r = post_new(b, c.fields);
        EXPECT_EQ(runs_count(), before);
        real.flashes(b);
        auto page = b.get(r.location());
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "<option value=\"bonus\" selected>")) << c.what;
        for (const auto& [field, typed] : c.fields)
            if (field.starts_with("period") || field == "pay_date") {
                EXPECT_TRUE(has(page.body, "name=\"" + field + "\" value=\"" + typed + "\""))
                    << field;
            }
        EXPECT_TRUE(has(page.body, "id=\"" + c.box + "-error\">" + c.sentence)) << c.box;
        EXPECT_TRUE(has(page.body, "aria-describedby=\"" + c.box + "-error\""));
    }
}

TEST_F(NewPayroll, OtherGroupsBonusAndVoidPayrollsDoNotBlock) {
    exec("UPDATE employees SET pay_group_id=? WHERE id=?", {office, bob});
    run(acme, "2026-04-06", "2026-04-12", "2026-04-17", "regular", office);
    run(acme, "2026-04-06", "2026-04-12", "2026-04-17", "regular", office, "final");
    run(acme, "2026-04-06", "2026-04-12", "2026-04-17", "bonus", 0);
    run(acme, "2026-04-06", "2026-04-12", "2026-04-17", "bonus", std::nullopt);
    run(acme, "2026-04-06", "2026-04-12", "2026-04-17", "imported", 0, "final");
    run(acme, "2026-04-06", "2026-04-12", "2026-04-17", "regular", 0, "void");
    auto b = browser();
    auto r =
        post_new(b, plus(dates("2026-04-06", "2026-04-12", "2026-04-17"), {{"pay_group", "0"}}));
    EXPECT_NE(opened(r), 0) << r.location();

    // A bonus payroll has no overlap checks and may be for everyone.
    r = post_new(b, plus(dates("2026-03-02", "2026-03-08", "2026-03-13"),
                         {{"pay_group", "all"}, {"run_type", "bonus"}}));
    const std::int64_t bonus = opened(r);
    ASSERT_NE(bonus, 0) << r.location();
    EXPECT_EQ(run_text(bonus, "run_type"), "bonus");
    EXPECT_EQ(run_text(bonus, "pay_group_id"), "");
    // The same bonus sent twice (a double click) is made once.
    real.flashes(b);
    const auto before = runs_count();
    r = post_new(b, plus(dates("2026-03-02", "2026-03-08", "2026-03-13"),
                         {{"pay_group", "all"}, {"run_type", "bonus"}}));
    EXPECT_EQ(normal(r.location()), "/payroll/new?group=all");
    EXPECT_EQ(runs_count(), before);
    EXPECT_EQ(real.flashes(b), (Flashes{{"A draft payroll for this period is already open. Open it "
                                         "from the payroll list, or delete it first.",
                                         "error"}}));

    // A group id that isn't the company's, or an odd kind of payroll: the main group, regular.
    r = post_new(b, plus(dates("2026-05-04", "2026-05-10", "2026-05-15"),
                         {{"pay_group", "-1"}, {"run_type", "special"}}));
    const std::int64_t odd = opened(r);
    ASSERT_NE(odd, 0) << r.location();
    EXPECT_EQ(run_text(odd, "run_type"), "regular");
    EXPECT_EQ(run_text(odd, "pay_group_id"), "0");

    // A finalized payroll of the same days goes ahead once ticked.
    r = post_new(b, plus(dates("2026-02-23", "2026-03-01", "2026-03-06"), {{"overlap_ok", "1"}}));
    EXPECT_NE(opened(r), 0) << r.location();
}

TEST_F(NewPayroll, APayDateInTheNextYearNamesTheYearThePayrollCountsIn) {
    auto b = browser();
    auto r = post_new(b, dates("2026-12-25", "2026-12-31", "2027-01-05"));
    ASSERT_NE(opened(r), 0) << r.location();
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"The pay date is in 2027 and the pay period ends in 2026. Taxes and W-2s "
                        "go by the pay date, so this payroll counts in 2027.",
                        "warning"}}));
}

TEST(TimeOffMessage, AmountsLoseTrailingZeros) {
    struct Case {
        double amount;
        const char* text;
    } cases[] = {{8, "8"},        {7.5, "7.5"}, {0.25, "0.25"}, {10, "10"},
                 {1.125, "1.12"}, {0.1, "0.1"}, {2.005, "2"}};
    for (const auto& c : cases)
        EXPECT_EQ(runs::short_amount(c.amount), c.text) << c.amount;
    EXPECT_EQ(runs::time_off_message({}), "");
    EXPECT_EQ(runs::time_off_message({{"Ann", "Able", "hours", "Vacation", 8},
                                      {"Bob", "Baker", "hours", "Sick time", 7.5},
                                      {"Cy", "Cole", "days", "Personal day", 0.25}}),
              "Approved time off added: Ann Able 8 hours vacation; Bob Baker 7.5 hours sick time; "
              "Cy Cole 0.25 days personal day.");
    EXPECT_EQ(
        runs::time_off_message({{"Di", "Dunn", "days", "Personal day", 1},
                                {"Ed", "East", "hours", "Unpaid absence", 1}}),
        "Approved time off added: Di Dunn 1 day personal day; Ed East 1 hour unpaid absence.");
}

TEST_F(NewPayroll, ApprovedTimeOffIsAddedToRegularPayrollsOnly) {
    std::vector<std::pair<std::int64_t, bool>> calls;
    runs::time_off_applier() = [&](db::Connection&, const db::Row&, std::int64_t run_id,
                                   bool callins_only) {
        calls.emplace_back(run_id, callins_only);
        return std::vector<runs::TimeOffAdded>{{"Ann", "Able", "hours", "Vacation", 8}};
    };
    auto b = browser();
    auto r = post_new(b, dates("2026-04-06", "2026-04-12", "2026-04-17"));
    const std::int64_t id = opened(r);
    ASSERT_NE(id, 0);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Approved time off added: Ann Able 8 hours vacation.", "success"}}));
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, bool>>{{id, false}}));

    // With automatic adding turned off only call-ins go on; a bonus payroll gets none.
    exec("UPDATE companies SET tor_auto_apply=0 WHERE id=?", {acme});
    r = post_new(b, dates("2026-04-13", "2026-04-19", "2026-04-24"));
    real.flashes(b);
    r = post_new(b, plus(dates("2026-04-13", "2026-04-19", "2026-04-24"), {{"run_type", "bonus"}}));
    real.flashes(b);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].second);

    // A refusal while adding is a warning; the payroll stays made.
    runs::time_off_applier() = [](db::Connection&, const db::Row&, std::int64_t,
                                  bool) -> std::vector<runs::TimeOffAdded> {
        throw UserError("Ann Able has no vacation hours left for this request.");
    };
    r = post_new(b, dates("2026-04-20", "2026-04-26", "2026-05-01"));
    EXPECT_NE(opened(r), 0);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Ann Able has no vacation hours left for this request.", "warning"}}));

    // Added but not figured again: the time off stays, and the page says why in a warning.
    runs::time_off_applier() = [](db::Connection&, const db::Row&, std::int64_t run_id, bool) {
        return runs::TimeOffResult({{"Ann", "Able", "hours", "Vacation", 8}},
                                   "Added to draft #" + std::to_string(run_id) +
                                       ", but it could not be figured again: No tax tables "
                                       "installed. Go to Tax Tables and import one.");
    };
    r = post_new(b, dates("2026-04-27", "2026-05-03", "2026-05-08"));
    const std::int64_t unfigured = opened(r);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Approved time off added: Ann Able 8 hours vacation.", "success"},
                       {"Added to draft #" + std::to_string(unfigured) +
                            ", but it could not be figured again: No tax tables installed. Go to "
                            "Tax Tables and import one.",
                        "warning"}}));
    runs::time_off_applier() = nullptr;
}

TEST_F(NewPayroll, TheProgramPutsApprovedTimeOffOnANewRegularPayroll) {
    ASSERT_TRUE(runs::time_off_applier()); // bound by the application
    exec("UPDATE employees SET pay_type='hourly', hourly_rate=20, scheduled_hours_day=8 WHERE "
         "id=?",
         {ann});
    const std::int64_t rid =
        insert("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
               "end_date, amount, unit, status) VALUES (?, ?, 'vacation', '2026-04-07', "
               "'2026-04-07', 8, 'hours', 'approved')",
               {acme, ann});
    auto b = browser();
    const std::int64_t id = opened(post_new(b, dates("2026-04-06", "2026-04-12", "2026-04-17")));
    ASSERT_NE(id, 0);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Approved time off added: Ann Able 8 hours vacation.", "success"}}));
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM time_off_applied WHERE request_id=" + std::to_string(rid) +
                   " AND run_id=" + std::to_string(id) + " AND amount=8"),
        1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE run_id=" + std::to_string(id) +
                         " AND employee_id=" + std::to_string(ann) + " AND vacation_hours=8"),
              1);
    // The payroll was figured with it: 8 vacation hours at 20.00.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_lines WHERE run_id=" + std::to_string(id) +
                         " AND vac_hours=8 AND vac_pay=160"),
              1);
}

// ---------------------------------------------------------------------------------------------
// Changing a draft's dates.

TEST_F(NewPayroll, ANewPeriodIsHandedToTheNewPayrollPageWhichReplacesTheDraft) {
    exec("INSERT INTO app_settings (key, value) VALUES (?, 'abc')", {runs::sig_key(week)});
    auto b = browser();
    const Fields form = plus(dates("2026-03-09", "2026-03-15", "2026-03-20"),
                             {{"start_over", "1"}, {"replace_draft", std::to_string(week)}});
    auto r = post_dates(b, week, form);
    EXPECT_EQ(r.status, 307);
    EXPECT_EQ(r.location(), "/payroll/new");
    EXPECT_EQ(real.flashes(b), Flashes{});
    EXPECT_EQ(run_text(week, "period_start"), "2026-03-02"); // nothing written yet

    const auto before = history();
    r = post_new(b, form); // the browser posts the same form again
    const std::int64_t id = opened(r);
    ASSERT_NE(id, 0) << r.location();
    EXPECT_GT(id, week);
    EXPECT_EQ(run_text(week, "status"), "(gone)");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE run_id=" + std::to_string(week)),
              0);
    EXPECT_EQ(run_text(id, "period_start"), "2026-03-09");
    EXPECT_EQ(run_text(id, "pay_group_id"), "0");
    EXPECT_EQ(real.setting(runs::sig_key(week)), "");
    EXPECT_EQ(history(), before + 1);
    const std::string w = std::to_string(week), n = std::to_string(id);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE note='Draft payroll #" + w +
                         " (2026-03-02 to 2026-03-08, pay date 2026-03-13) replaced by #" + n +
                         " (2026-03-09 to 2026-03-15, pay date 2026-03-20): the dates were "
                         "changed' AND entity='payroll' AND entity_id=" +
                         n),
              1);
    EXPECT_EQ(
        real.flashes(b),
        (Flashes{{"The dates were changed. Draft payroll #" + w + " was replaced by payroll #" + n +
                      " for 2026-03-09 to 2026-03-15, pay date 2026-03-20; its hours "
                      "started again for the new days. Check them, then Calculate.",
                  "success"}}));

    // Its own days never block it: a period that still shares a day with the old one.
    const Fields shift = plus(dates("2026-03-10", "2026-03-16", "2026-03-20"),
                              {{"start_over", "1"}, {"replace_draft", n}});
    EXPECT_EQ(post_dates(b, id, shift).status, 307);
    r = post_new(b, shift);
    EXPECT_NE(opened(r), 0) << r.location();
    EXPECT_EQ(run_text(id, "status"), "(gone)");
}

TEST_F(NewPayroll, AReplacedDraftIsKeptWhenMakingTheNewOneFails) {
    engine::run_setup_hooks().copy_last_payroll = [](db::Connection&, const db::Row&,
                                                     std::int64_t) {
        throw std::runtime_error("disk full");
    };
    auto b = browser();
    const auto before_runs = runs_count();
    auto r = post_new(
        b,
        plus(dates("2026-03-09", "2026-03-15", "2026-03-20"),
             {{"start_over", "1"}, {"replace_draft", std::to_string(week)}, {"prefill", "last"}}));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(run_text(week, "status"), "draft");
    EXPECT_EQ(runs_count(), before_runs);
}

TEST_F(NewPayroll, ADraftFinalizedMeanwhileIsNeitherReplacedNorLeftOutOfTheOverlapTest) {
    // The page's own check: a draft finalized before the POST arrives.
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {week});
    auto b = browser();
    const auto before = runs_count();
    auto r = post_new(b, plus(dates("2026-03-03", "2026-03-09", "2026-03-13"),
                              {{"start_over", "1"}, {"replace_draft", std::to_string(week)}}));
    EXPECT_EQ(r.location(), "/payroll/");
    EXPECT_EQ(real.flashes(b)[0].first,
              "That draft payroll can't have its dates changed (it was finalized or deleted "
              "meanwhile). Nothing was changed.");

    // Finalized between that check and the write: the delete finds no draft, nothing is made.
    auto c = db::connect(real.db_path);
    engine::NewRun args;
    args.company_id = acme;
    args.period_start = "2026-03-09";
    args.period_end = "2026-03-15";
    args.pay_date = "2026-03-20";
    args.replace_draft = week;
    EXPECT_THROW(engine::create_run(c, args), engine::DraftNotReplaceable);
    EXPECT_EQ(run_text(week, "status"), "final");
    EXPECT_EQ(runs_count(), before);

    // The overlap test counts it again as soon as it is no longer a draft.
    const auto found = runs::overlapping(c, acme, "2026-03-08", "2026-03-09", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].integer("id"), week);
}

TEST_F(NewPayroll, ReplaceableDraftOnlyForTheCompanysOwnPlainDraft) {
    const auto copy = run(acme, "2026-02-23", "2026-03-01", "2026-03-06");
    exec("UPDATE payroll_runs SET replaces_run_id=? WHERE id=?", {paid, copy});
    auto c = db::connect(real.db_path);
    struct Case {
        std::optional<std::string> raw;
        bool found;
    } cases[] = {{std::nullopt, false},
                 {"", false},
                 {"abc", false},
                 {"1.5", false},
                 {"-" + std::to_string(week), false},
                 {std::to_string(theirs), false},
                 {std::to_string(paid), false},
                 {std::to_string(copy), false},
                 {"999999", false},
                 {std::to_string(week), true},
                 {" " + std::to_string(week) + " ", true}};
    for (const auto& k : cases)
        EXPECT_EQ(runs::replaceable_draft(c, acme, k.raw).has_value(), k.found)
            << k.raw.value_or("(absent)");
}

TEST_F(NewPayroll, ChangeDatesRefusals) {
    const auto copy = run(acme, "2026-01-05", "2026-01-11", "2026-01-16");
    exec("UPDATE payroll_runs SET replaces_run_id=? WHERE id=?", {paid, copy});
    const auto other = run(acme, "2026-03-16", "2026-03-22", "2026-03-27");
    const std::string w = std::to_string(week);
    const std::string page = "/payroll/" + w, form_at = page + "#change-dates";
    struct Case {
        std::int64_t run_id;
        Fields fields;
        std::string message, category, location;
    } cases[] = {
        {paid, dates("2026-02-23", "2026-03-01", "2026-03-07"),
         "Payroll #" + std::to_string(paid) +
             " is finalized, so its dates can't be changed. To fix them, use Delete payroll "
             "(entered by mistake) if it is offered, or Void & correct, under Fix a mistake.",
         "error", "/payroll/" + std::to_string(paid)},
        {week, dates("2026-03-02", "", "2026-03-13"),
         "Nothing was saved: 1 box needs correcting; it says why under it.", "error", form_at},
        {week, dates("2026-03-02", "2026-03-01", "2026-03-13"),
         "The pay period end must be after its start. Nothing was changed.", "error", form_at},
        {week, dates("2026-03-02", "2026-03-08", "2026-03-01"),
         "The pay date 2026-03-01 is before the pay period starts. Check the dates (often the "
         "year is mistyped). Nothing was changed.",
         "error", form_at},
        {week, dates("2026-03-02", "2026-03-08", "2026-04-09"),
         "The pay date 2026-04-09 is more than 31 days after the pay period ends. Check the dates "
         "(often the year is mistyped). Nothing was changed.",
         "error", form_at},
        {week, dates("2026-03-02", "2026-03-08", "2026-03-13"),
         "Those are the dates the payroll already has. Nothing was changed.", "warning", page},
        {copy, plus(dates("2026-01-06", "2026-01-12", "2026-01-16"), {{"start_over", "1"}}),
         "This draft is the copy made by Void & correct, so it keeps the pay period of payroll #" +
             std::to_string(paid) +
             ", which it corrects. Only its pay date can be changed. "
             "Nothing was changed.",
         "error", "/payroll/" + std::to_string(copy) + "#change-dates"},
        {week, dates("2026-03-09", "2026-03-15", "2026-03-20"),
         "Changing the pay period starts this payroll's hours again for the new days. Tick "
         "\"Start the hours again for the new days\" to go ahead. Nothing was changed.",
         "error", form_at},
        {week, plus(dates("2026-03-09", "2026-03-16", "2026-03-20"), {{"start_over", "1"}}),
         "Payroll #" + std::to_string(other) +
             " (a draft, pay date 2026-03-27) already covers "
             "2026-03-16 to 2026-03-22, so these dates weren't used. Nothing was changed.",
         "error", form_at},
        {week, plus(dates("2026-02-26", "2026-03-04", "2026-03-13"), {{"start_over", "1"}}),
         "Payroll #" + std::to_string(paid) +
             " (finalized, pay date 2026-03-06) already covers "
             "2026-02-23 to 2026-03-01, so these dates weren't used. Nothing was changed.",
         "error", form_at},
    };
    auto b = browser();
    const auto before = history();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = post_dates(b, c.run_id, c.fields);
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), c.location);
        EXPECT_EQ(real.flashes(b), (Flashes{{c.message, c.category}}));
    }
    EXPECT_EQ(history(), before);
    EXPECT_EQ(run_text(week, "pay_date"), "2026-03-13");
    EXPECT_EQ(run_text(week, "period_start"), "2026-03-02");
    EXPECT_EQ(post_dates(b, theirs, dates("2026-04-06", "2026-04-12", "2026-04-18")).status, 404);
}

// A refused Change the dates form comes back open on the draft's page as typed, the tick kept,
// each date that doesn't read refused beside its box in the date reader's words; the page
// opened again draws the draft's own dates.
TEST_F(NewPayroll, ARefusedChangeOfDatesComesBackAsTypedWithTheSentenceBesideTheBox) {
    struct Case {
        const char* what;
        Fields fields;
        std::vector<std::pair<std::string, std::string>> beside; // box, sentence
    };
    const std::string forms = " must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "
                              "1900 to 2100.";
    const std::vector<Case> cases = {
        {"a week date and a year mistyped",
         dates("2026-03-09", "2026-W11-7", "9999-03-20"),
         {{"period_end", "Period end" + forms}, {"pay_date", "Pay date" + forms}}},
        {"a day before its month, a day the calendar lacks",
         dates("15/03/2026", "02/30/2026", "03/20/2026"),
         {{"period_start", "Period start is not a day on the calendar; check the month and day."},
          {"period_end", "Period end is not a day on the calendar; check the month and day."}}},
        {"the end before the start",
         dates("2026-03-09", "2026-03-08", "2026-03-20"),
         {{"period_end", "Period end must be after period start."}}},
    };
    const std::string page = "/payroll/" + std::to_string(week);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = browser();
        const auto before = history();
        auto fields = c.fields;
        fields.emplace_back("start_over", "1");
        auto r = post_dates(b, week, fields);
        EXPECT_EQ(r.location(), page + "#change-dates");
        real.flashes(b);
        const auto shown = b.get(page);
        ASSERT_EQ(shown.status, 200);
        EXPECT_TRUE(has(shown.body, "<details open>"));
        EXPECT_TRUE(has(shown.body, "name=\"start_over\" value=\"1\" checked"));
        for (const auto& [field, typed] : c.fields)
            EXPECT_TRUE(has(shown.body, "name=\"" + field + "\" value=\"" + typed + "\"")) << field;
        for (const auto& [box, sentence] : c.beside) {
            EXPECT_TRUE(has(shown.body, "aria-describedby=\"err-" + box + "\""));
            EXPECT_TRUE(has(shown.body, "id=\"err-" + box + "\">" + sentence + "<")) << box;
        }
        EXPECT_EQ(history(), before);
        EXPECT_EQ(run_text(week, "period_end"), "2026-03-08");
        EXPECT_EQ(run_text(week, "pay_date"), "2026-03-13");
        // Shown once.
        const auto again = b.get(page);
        EXPECT_FALSE(has(again.body, "id=\"err-"));
        EXPECT_TRUE(has(again.body, "name=\"pay_date\" value=\"2026-03-13\""));
    }
}

TEST_F(NewPayroll, APayDateChangeIsMadeInPlaceAndDropsTheFingerprint) {
    exec("INSERT INTO app_settings (key, value) VALUES (?, 'abc')", {runs::sig_key(week)});
    auto b = browser();
    const auto before = history();
    auto r = post_dates(b, week, dates("2026-03-02", "2026-03-08", "2026-04-08")); // end + 31
    EXPECT_EQ(r.location(), "/payroll/" + std::to_string(week));
    EXPECT_EQ(run_text(week, "pay_date"), "2026-04-08");
    EXPECT_EQ(real.setting(runs::sig_key(week)), "");
    EXPECT_EQ(history(), before + 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE note='Draft payroll #" +
                         std::to_string(week) +
                         ": pay date changed from 2026-03-13 to 2026-04-08' AND entity_id=" +
                         std::to_string(week)),
              1);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Pay date changed from 2026-03-13 to 2026-04-08. The hours are as they "
                        "were.",
                        "success"}}));

    // A Void & correct copy may change its pay date; a year's turn is named.
    const auto copy = run(acme, "2026-12-21", "2026-12-27", "2026-12-31");
    exec("UPDATE payroll_runs SET replaces_run_id=? WHERE id=?", {paid, copy});
    post_dates(b, copy, dates("2026-12-21", "2026-12-27", "2027-01-02"));
    EXPECT_EQ(run_text(copy, "pay_date"), "2027-01-02");
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Pay date changed from 2026-12-31 to 2027-01-02. The hours are as they "
                        "were.",
                        "success"},
                       {"The pay date is in 2027 and the pay period ends in 2026. Taxes and W-2s "
                        "go by the pay date, so this payroll counts in 2027.",
                        "warning"}}));
}

TEST_F(NewPayroll, APayDateChangeThatChangedNoRowIsNotReportedAsDone) {
    // Another request finalizes the payroll between the page's reading and its write.
    exec("CREATE TRIGGER finalized_meanwhile BEFORE UPDATE OF pay_date ON payroll_runs "
         "BEGIN SELECT RAISE(IGNORE); END");
    exec("INSERT INTO app_settings (key, value) VALUES (?, 'abc')", {runs::sig_key(week)});
    auto b = browser();
    const auto before = history();
    auto r = post_dates(b, week, dates("2026-03-02", "2026-03-08", "2026-03-20"));
    EXPECT_EQ(r.location(), "/payroll/" + std::to_string(week));
    EXPECT_EQ(run_text(week, "pay_date"), "2026-03-13");
    EXPECT_EQ(history(), before);
    EXPECT_EQ(real.setting(runs::sig_key(week)), "abc");
    const auto f = real.flashes(b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
}

TEST_F(NewPayroll, APayDateChangeFiguresAFiguredDraftAgain) {
    exec("UPDATE employees SET hourly_rate=20 WHERE id=?", {ann});
    exec("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, include) VALUES (?, ?, 40, 1)",
         {week, ann});
    exec("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 1)", {week, ann});
    auto b = browser();
    post_dates(b, week, dates("2026-03-02", "2026-03-08", "2026-03-12"));
    EXPECT_EQ(run_text(week, "pay_date"), "2026-03-12");
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Pay date changed from 2026-03-13 to 2026-03-12. The hours are as they "
                        "were. The preview below was figured again for the new pay date: review "
                        "it before you Finalize.",
                        "success"}}));
    // 40 hours at $20.00
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_lines WHERE run_id=" + std::to_string(week) +
                         " AND employee_id=" + std::to_string(ann) + " AND gross=800"),
              1);

    // With no tax table the new pay date stays and the reason is shown first.
    exec("DELETE FROM tax_tables");
    post_dates(b, week, dates("2026-03-02", "2026-03-08", "2026-03-11"));
    EXPECT_EQ(run_text(week, "pay_date"), "2026-03-11");
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"No tax tables installed. Go to Tax Tables and import one.", "error"},
                       {"Pay date changed from 2026-03-12 to 2026-03-11. The hours are as they "
                        "were.",
                        "success"}}));
}

TEST_F(NewPayroll, ThePageOffersTheNextPeriodOrTheTypedDates) {
    auto b = browser();
    struct Case {
        std::string query, ps, pe, pd;
    } cases[] = {
        // after the open draft of 03-02 to 03-08, paid 5 days after its end
        {"", "2026-03-09", "2026-03-15", "2026-03-20"},
        {"?ps=2026-05-04&pe=2026-05-10", "2026-05-04", "2026-05-10", "2026-05-15"},
        // five days after a one-day period is Saturday May 9: the Friday before
        {"?ps=2026-05-04&pe=2026-05-04", "2026-05-04", "2026-05-04", "2026-05-08"},
        {"?ps=2026-05-04&pe=2026-05-03", "2026-03-09", "2026-03-15", "2026-03-20"},
        {"?ps=2026-05-04&pe=2026-02-30", "2026-03-09", "2026-03-15", "2026-03-20"},
        {"?ps=2026-05-04&pe=2026-05-10&pd=2026-05-11", "2026-05-04", "2026-05-10", "2026-05-11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = b.get("/payroll/new" + c.query);
        ASSERT_EQ(r.status, 200);
        EXPECT_TRUE(has(r.body, "name=\"period_start\" value=\"" + c.ps + "\""));
        EXPECT_TRUE(has(r.body, "name=\"period_end\" value=\"" + c.pe + "\""));
        EXPECT_TRUE(has(r.body, "name=\"pay_date\" value=\"" + c.pd + "\""));
    }
    auto r = b.get("/payroll/new?overlap=1");
    EXPECT_TRUE(has(r.body, "Yes, start another payroll for these days"));
    EXPECT_TRUE(has(r.body, "Payroll #" + std::to_string(week)));
    EXPECT_FALSE(has(r.body, "Payroll #" + std::to_string(theirs)));
    EXPECT_FALSE(has(b.get("/payroll/new").body, "Yes, start another payroll"));
}

TEST_F(NewPayroll, ADraftMadeAgainKeepsItsGroupAndKind) {
    exec("UPDATE employees SET pay_group_id=? WHERE id=?", {office, bob});
    const auto group_draft = run(acme, "2026-03-01", "2026-03-15", "2026-03-20", "regular", office);
    const auto bonus_draft =
        run(acme, "2026-03-01", "2026-03-15", "2026-03-20", "bonus", std::nullopt);
    auto b = browser();
    struct Case {
        std::int64_t draft;
        std::string run_type, group;
    } cases[] = {{group_draft, "regular", std::to_string(office)}, {bonus_draft, "bonus", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft);
        // The payroll page's form sends the new dates, the tick and the draft, nothing more.
        const Fields form = plus(dates("2026-03-16", "2026-03-31", "2026-04-03"),
                                 {{"start_over", "1"}, {"replace_draft", std::to_string(c.draft)}});
        ASSERT_EQ(post_dates(b, c.draft, form).status, 307);
        const std::int64_t id = opened(post_new(b, form));
        ASSERT_NE(id, 0);
        real.flashes(b);
        EXPECT_EQ(run_text(c.draft, "status"), "(gone)");
        EXPECT_EQ(run_text(id, "run_type"), c.run_type);
        EXPECT_EQ(run_text(id, "pay_group_id"), c.group);
    }
}

TEST_F(NewPayroll, TheQuestionOnEarlierPayIsAskedOnlyWhileItMatters) {
    auto c = db::connect(real.db_path);
    auto company = [&](const std::string& paid_before, int demo) {
        c.execute("UPDATE companies SET paid_before_app=?, is_demo=? WHERE id=?",
                  {paid_before, demo, acme});
        return *db::get_company(c, acme);
    };
    struct Case {
        std::string paid_before;
        int demo;
        std::string today;
        bool ask;
    } cases[] = {
        {"", 0, "2026-12-18", true},
        {"", 0, "2026-01-15", false}, // the first half of January
        {"", 0, "2026-01-16", true},
        {"no", 0, "2026-12-18", false},
        {"yes", 0, "2026-12-18", false},
        {"", 1, "2026-12-18", false},
        {"", 0, "", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.today + " " + k.paid_before + " " + std::to_string(k.demo));
        EXPECT_EQ(runs::prior_ask(c, company(k.paid_before, k.demo), k.today), k.ask);
    }
    // A payroll paid by the program in the first half of January answers it; an old-program one
    // or a draft does not.
    c.commit();
    const auto jan = run(acme, "2026-01-01", "2026-01-07", "2026-01-15", "imported", 0, "final");
    EXPECT_TRUE(runs::prior_ask(c, company("", 0), "2026-12-18"));
    c.execute("UPDATE payroll_runs SET run_type='regular', status='draft' WHERE id=?", {jan});
    EXPECT_TRUE(runs::prior_ask(c, company("", 0), "2026-12-18"));
    c.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {jan});
    EXPECT_FALSE(runs::prior_ask(c, company("", 0), "2026-12-18"));
    c.rollback();
}

TEST_F(NewPayroll, CopyingTheLastPayrollSaysForHowManyEmployees) {
    const std::string copied =
        "; each copied box is marked \"copied\". Check them before you calculate. " +
        engine::COPY_NOT_COPIED;
    auto b = browser();
    // Nothing finished to copy from yet.
    exec("UPDATE payroll_runs SET status='void' WHERE id=?", {paid});
    auto r =
        post_new(b, plus(dates("2026-03-09", "2026-03-15", "2026-03-20"), {{"prefill", "last"}}));
    ASSERT_NE(opened(r), 0);
    EXPECT_EQ(
        real.flashes(b),
        (Flashes{{"There is no finalized payroll for this pay group to copy yet, so the hours "
                  "start at each employee's Weekly schedule.",
                  "warning"}}));
    // A bonus payroll never copies.
    r = post_new(b, plus(dates("2026-03-09", "2026-03-15", "2026-03-20"),
                         {{"prefill", "last"}, {"run_type", "bonus"}}));
    ASSERT_NE(opened(r), 0);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"A bonus / off-cycle payroll has no hours to copy; type each employee's "
                        "bonus.",
                        "warning"}}));

    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {paid});
    exec("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 31)", {paid, ann});
    r = post_new(b, plus(dates("2026-03-16", "2026-03-22", "2026-03-27"), {{"prefill", "last"}}));
    ASSERT_NE(opened(r), 0);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Copied from the last payroll for 1 employee" + copied, "success"}}));
    exec("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 29)", {paid, bob});
    r = post_new(b, plus(dates("2026-03-23", "2026-03-29", "2026-04-03"), {{"prefill", "last"}}));
    ASSERT_NE(opened(r), 0);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Copied from the last payroll for 2 employees" + copied, "success"}}));
}

} // namespace

namespace {

// A company with one weekly schedule (workweek from Sunday, payday Friday), no payroll draft,
// read on New payroll, the Dashboard and the Timesheet.
class ProposedDates : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency, workweek_start_day, "
                         "payday_day, paid_before_app) VALUES ('Fresh', 'weekly', 6, 4, 'no')");
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
    }
    void finished(const std::string& ps, const std::string& pe, const std::string& pd) {
        real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                    "run_type, pay_group_id, status) VALUES (?, ?, ?, ?, 'regular', 0, 'final')",
                    {co, ps, pe, pd});
    }
};

} // namespace

TEST_F(ProposedDates, NewPayrollTheDashboardAndTheTimesheetProposeTheSamePayDate) {
    auto b = real.as("owner", "owner");
    struct Step {
        std::string ps, pe, pd; // the payroll finished before
        std::string next_ps, next_pe, next_pd, timesheet, note;
    };
    const std::vector<Step> steps = {
        // Friday December 25 is Christmas: the day before.
        {"2026-12-06", "2026-12-12", "2026-12-18", "2026-12-13", "2026-12-19", "2026-12-24",
         "Thu 12/24/2026",
         "December 25, 2026 is a bank holiday (Christmas Day), so the pay date is moved to the "
         "business day before: December 24, 2026."},
        // Paid on the moved Thursday: the next week still follows, paid on New Year's Eve.
        {"2026-12-13", "2026-12-19", "2026-12-24", "2026-12-20", "2026-12-26", "2026-12-31",
         "Thu 12/31/2026",
         "January 1, 2027 is a bank holiday (New Year's Day), so the pay date is moved to the "
         "business day before: December 31, 2026."},
        // And after that one, paid Thursday December 31, the first Friday of 2027.
        {"2026-12-20", "2026-12-26", "2026-12-31", "2026-12-27", "2027-01-02", "2027-01-08",
         "Fri 01/08/2027", ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.next_ps);
        finished(s.ps, s.pe, s.pd);
        const std::string fresh = b.get("/payroll/new").body;
        EXPECT_TRUE(has(fresh, "name=\"period_start\" value=\"" + s.next_ps + "\""));
        EXPECT_TRUE(has(fresh, "name=\"period_end\" value=\"" + s.next_pe + "\""));
        EXPECT_TRUE(has(fresh, "name=\"pay_date\" value=\"" + s.next_pd + "\""));
        const std::string dash = b.get("/").body;
        // The page's text shows dates as MM/DD/YYYY.
        const auto us = [](const std::string& d) {
            return d.substr(5, 2) + "/" + d.substr(8, 2) + "/" + d.substr(0, 4);
        };
        EXPECT_TRUE(has(dash, "Next payroll: pay date <strong>" + us(s.next_pd) + "</strong>"));
        EXPECT_TRUE(has(dash, "for " + us(s.next_ps) + " to " + us(s.next_pe)));
        const std::string sheet = b.get("/timesheet/?week=" + s.next_ps).body;
        EXPECT_TRUE(has(sheet, "This week is paid on " + s.timesheet + "."));
        if (!s.note.empty()) {
            EXPECT_TRUE(has(fresh, web::escape_html(s.note)));
            EXPECT_TRUE(has(dash, web::escape_html(s.note)));
        } else {
            EXPECT_FALSE(has(fresh, "id=\"pay-date-moved\""));
        }
    }
    // 2027 has no tax table in this program: both pages say so before the payroll is started.
    const std::string warn = "No 2027 tax table is installed yet";
    EXPECT_TRUE(has(b.get("/payroll/new").body, warn));
    EXPECT_TRUE(has(b.get("/").body, warn));
}

TEST_F(ProposedDates, TheCompanysChoiceForAClosedPayDate) {
    auto b = real.as("owner", "owner");
    finished("2026-12-06", "2026-12-12", "2026-12-18");
    struct Case {
        std::string rule, pd, words;
    };
    for (const auto& c : std::vector<Case>{
             {"later", "2026-12-28", "moved to the business day after: December 28, 2026."},
             {"keep", "2026-12-25", "The pay date stays, as Company Setup says"},
             {"earlier", "2026-12-24", "moved to the business day before: December 24, 2026."}}) {
        real.insert("UPDATE companies SET payday_closed_rule=? WHERE id=?", {c.rule, co});
        const std::string body = b.get("/payroll/new").body;
        EXPECT_TRUE(has(body, "name=\"pay_date\" value=\"" + c.pd + "\"")) << c.rule;
        EXPECT_TRUE(has(body, c.words)) << c.rule;
    }
}

// Paid twice a month with its earlier pay entered through November, a company's first payroll in
// this program is the first half of December, not the second half of November that the earlier
// payroll already paid.
TEST_F(ProposedDates, TheFirstPayrollComesAfterTheEarlierPay) {
    real.insert("UPDATE companies SET pay_frequency='semimonthly', payday_day=NULL WHERE id=?",
                {co});
    const std::int64_t emp = real.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Sal', 'Server')",
        {co});
    const clock::testing::Scope day{"2026-12-02T12:00:00", true};
    auto b = real.as("owner", "owner");
    // Without earlier pay the schedule offers the half-month just ended.
    std::string fresh = b.get("/payroll/new").body;
    EXPECT_TRUE(has(fresh, "name=\"period_start\" value=\"2026-11-16\""));
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                "through_date, gross) VALUES (?, ?, 2026, 4, 11, '2026-11-30', 3000)",
                {co, emp});
    fresh = b.get("/payroll/new").body;
    EXPECT_TRUE(has(fresh, "name=\"period_start\" value=\"2026-12-01\""));
    EXPECT_TRUE(has(fresh, "name=\"period_end\" value=\"2026-12-15\""));
    // Only the earlier payday is known: the page says which period it took that day to pay.
    EXPECT_TRUE(has(fresh,
                    "The earlier payroll&#39;s last payday was November 30, 2026. Tallyworth "
                    "takes it to have paid November 16, 2026 to November 30, 2026, so this "
                    "first payroll starts December 1, 2026."));
    const std::string dash = b.get("/").body;
    EXPECT_TRUE(has(dash, "for 12/01/2026 to 12/15/2026"));
}
