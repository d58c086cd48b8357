// Draft payrolls take the Timesheet when what they take from it changes, never when one is shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/timesheet.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"

namespace tw::views {
namespace {

using testing_views::Browser;
using testing_views::has;

// Biweekly pay, three hourly people, a draft of 03/02/2026 to 03/15/2026 (the weeks start on
// Mondays) whose boxes hold 40 and 38.5 hours typed for everyone.
class DraftsTakeTheTimesheet : public ::testing::Test {
public:
    // One database file serves everything here: `owner` reaches it through requests, while the
    // helpers open their own connections on `app.db_path`. What a helper commits is therefore what
    // the next request finds.
    testing_views::RealApp app;
    Browser owner;
    // Both ids are 0 until SetUp reads them back from its inserts. `emps` follows the insert order
    // Able, Baker, Cole: the tests change Baker, `emps[1]`, and `emps[0]` serves as the one who
    // must stay untouched.
    std::int64_t company = 0, run = 0;
    std::vector<std::int64_t> emps;

    void SetUp() override {
        auto c = db::connect(app.db_path);
        c.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day, payday_day, "
                  "paid_before_app) VALUES ('Acme Bakery', 'biweekly', 0, 4, 'no')");
        company = c.last_insert_rowid();
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
        for (const char* last : {"Able", "Baker", "Cole"}) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                      "hourly_rate, hire_date, active, filing_status) VALUES (?, 'Pat', ?, "
                      "'hourly', 20, '2020-01-06', 1, 'single')",
                      {company, std::string(last)});
            emps.push_back(c.last_insert_rowid());
        }
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-03-02', '2026-03-15', '2026-03-20', "
                  "'draft', 'regular')",
                  {company});
        run = c.last_insert_rowid();
        // These rows leave `ts_used` to its column default, which reads back as typed hours, not
        // Timesheet hours. Tests that never reset the row rely on that.
        for (auto e : emps)
            c.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES "
                      "(?, ?, 40, 38.5)",
                      {run, e});
        // The commit has to come before the first request, since other connections can't see rows
        // of an open transaction.
        c.commit();
        owner = app.as();
    }

    std::string id(std::int64_t emp) const { return std::to_string(emp); }

    // The box is named by employee and day, as in `ts_worked_<id>_2026-03-04`, and `week` may be
    // any day of the week, not just its Monday. A failed ASSERT leaves only this helper, so the
    // calling test goes on with the failure recorded.
    void save_day(std::int64_t emp, const std::string& day, const std::string& worked) {
        const auto r = owner.post("/timesheet/save", "week=" + day + "&ts_worked_" + id(emp) + "_" +
                                                         day + "=" + worked);
        ASSERT_EQ(r.status, 302) << r.body.substr(0, 500);
    }
    void clear_days(std::int64_t emp, const std::string& start, const std::string& end) {
        const auto r =
            owner.post("/timesheet/" + id(emp) + "/clear?start=" + start + "&end=" + end);
        ASSERT_EQ(r.status, 302) << r.body.substr(0, 500);
    }
    // A day written by hand, the way no page writes: nothing else hears of it.
    void day_by_hand(std::int64_t emp, const std::string& day, double worked) {
        app.insert("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) VALUES "
                   "(?, ?, ?, ?)",
                   {company, emp, day, worked});
    }
    // A post that changes nothing of the Timesheet or the payroll.
    void any_post() {
        // The body names a week but no `ts_` box, so hours that differ in a draft afterwards come
        // from days that were already in the table.
        const auto r = owner.post("/timesheet/save", "week=2026-03-02");
        ASSERT_EQ(r.status, 302);
    }

    // The defaulted comparison is exact, also for the doubles. That holds because the hours used
    // in these tests are quarters of an hour, which binary stores without rounding; a value like
    // 7.1 summed over days could miss.
    struct Stored {
        double wk1 = 0, wk2 = 0;
        bool from_timesheet = false;
        bool operator==(const Stored&) const = default;
    };
    // A new connection for each call reads what is committed at that moment. ASSERT can't be used
    // in a function that returns a value, so a missing row records a failure and answers zeros.
    Stored stored(std::int64_t run_id, std::int64_t emp) {
        auto c = db::connect(app.db_path);
        const auto r = c.query_one("SELECT hours_wk1, hours_wk2, ts_used FROM run_inputs WHERE "
                                   "run_id = ? AND employee_id = ?",
                                   {run_id, emp});
        EXPECT_TRUE(r.has_value());
        if (!r)
            return {};
        return {r->real("hours_wk1"), r->real("hours_wk2"), r->integer("ts_used") == 1};
    }
    std::string page(std::int64_t run_id) {
        const auto r = owner.get("/payroll/" + std::to_string(run_id));
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 1000);
        return r.body;
    }
    // The row of one employee on the payroll page.
    std::string row(const std::string& body, std::int64_t emp) {
        // The closing quote is part of the search so that employee 1 doesn't match `line-12`. The
        // cut runs to the first `</tr>`, and an employee who isn't on the page gives an empty
        // string, in which no box is found.
        const auto at = body.find("id=\"line-" + id(emp) + "\"");
        if (at == std::string::npos)
            return "";
        const std::string from = body.substr(at);
        return from.substr(0, from.find("</tr>"));
    }
    // Whether putting the Timesheet in now would change anything: what showing the page used
    // to write.
    bool stale(std::int64_t run_id) {
        // This runs the real step that fills a draft and asks whether it changed something, so it
        // isn't a plain read. Call it after the page and the stored hours have been looked at.
        auto c = db::connect(app.db_path);
        const auto co = db::get_company(c, company);
        return engine::timesheet_into_draft(c, *co, run_id).changed;
    }
    // The new payroll's id comes out of the redirect: `/payroll/17` gives 17. A redirect to
    // somewhere else gives 0, which the caller has to check before using it.
    std::int64_t new_draft(const std::string& ps, const std::string& pe, const std::string& pd) {
        const auto r = owner.post("/payroll/new",
                                  "period_start=" + ps + "&period_end=" + pe + "&pay_date=" + pd);
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 1000);
        const std::string loc = r.location();
        const std::string prefix = "/payroll/";
        if (loc.rfind(prefix, 0) != 0)
            return 0;
        return std::stoll(loc.substr(prefix.size()));
    }
};

// Each sequence of changes, then the payroll page: what its boxes store and show for Baker, and
// that nothing was left for a page view to bring in.
TEST_F(DraftsTakeTheTimesheet, EachChangeIsInTheDraftBeforeItIsShown) {
    // The steps get the fixture as an argument, so the lambdas capture nothing. `shown_wk1` is the
    // exact text of the box, "40" and not "40.0".
    struct Case {
        const char* name;
        std::function<std::int64_t(DraftsTakeTheTimesheet&)> steps; // answers the payroll shown
        Stored baker;
        const char* shown_wk1;
    };
    const std::vector<Case> cases = {
        {"nothing on the Timesheet: the typed hours",
         [](DraftsTakeTheTimesheet& t) { return t.run; },
         {40, 38.5, false},
         "40"},
        {"a day saved in week 1",
         [](DraftsTakeTheTimesheet& t) {
             // One day in the period replaces both typed weeks, not just its own: week 1 goes from
             // 40 to 7.5 and week 2 from 38.5 to 0.
             t.save_day(t.emps[1], "2026-03-04", "7.5");
             return t.run;
         },
         {7.5, 0, true},
         "7.5"},
        {"days saved in both weeks",
         [](DraftsTakeTheTimesheet& t) {
             // The second week runs from 03/09 to 03/15, so the last two days add up there: 8 +
             // 6.25 = 14.25.
             t.save_day(t.emps[1], "2026-03-04", "7.5");
             t.save_day(t.emps[1], "2026-03-10", "8");
             t.save_day(t.emps[1], "2026-03-11", "6.25");
             return t.run;
         },
         {7.5, 14.25, true},
         "7.5"},
        {"a day saved and changed",
         [](DraftsTakeTheTimesheet& t) {
             // The second save replaces the day's hours; adding them would give 16.5.
             t.save_day(t.emps[1], "2026-03-04", "7.5");
             t.save_day(t.emps[1], "2026-03-04", "9");
             return t.run;
         },
         {9, 0, true},
         "9"},
        {"a day saved, then the days cleared: typed again, holding the last hours",
         [](DraftsTakeTheTimesheet& t) {
             // Clearing doesn't bring back the 40 and 38.5 typed at first. The boxes keep 7.5 and
             // 0, and only the mark that they come from the Timesheet goes.
             t.save_day(t.emps[1], "2026-03-04", "7.5");
             t.clear_days(t.emps[1], "2026-03-02", "2026-03-15");
             return t.run;
         },
         {7.5, 0, false},
         "7.5"},
        {"a day saved outside the period leaves the draft alone",
         [](DraftsTakeTheTimesheet& t) {
             t.save_day(t.emps[1], "2026-03-17", "8");
             return t.run;
         },
         {40, 38.5, false},
         "40"},
        {"a day written by hand is taken at the next post",
         [](DraftsTakeTheTimesheet& t) {
             t.day_by_hand(t.emps[1], "2026-03-05", 6);
             t.any_post();
             return t.run;
         },
         {6, 0, true},
         "6"},
        {"days saved before the draft is made",
         [](DraftsTakeTheTimesheet& t) {
             // The two days fall in different weeks of the new period, 03/16 to 03/22 and 03/23 to
             // 03/29. No post follows the one that makes the draft, so making it must already take
             // them.
             t.save_day(t.emps[1], "2026-03-17", "8");
             t.save_day(t.emps[1], "2026-03-24", "5.5");
             return t.new_draft("2026-03-16", "2026-03-29", "2026-04-03");
         },
         {8, 5.5, true},
         "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh payroll and Timesheet.
        app.insert("DELETE FROM timesheet_days");
        // SetUp runs once for the whole test, not once per case, so the loop clears up itself.
        // Only a case that makes its own draft leaves these rows, and they go before the payroll
        // they belong to.
        app.insert("DELETE FROM run_inputs WHERE run_id <> ?", {run});
        app.insert("DELETE FROM payroll_runs WHERE id <> ?", {run});
        app.insert("UPDATE run_inputs SET hours_wk1 = 40, hours_wk2 = 38.5, ts_used = 0, "
                   "ts_fields = ''");
        const std::int64_t shown = c.steps(*this);
        ASSERT_NE(shown, 0);
        const std::string body = page(shown);
        const Stored got = stored(shown, emps[1]);
        EXPECT_EQ(got.wk1, c.baker.wk1);
        EXPECT_EQ(got.wk2, c.baker.wk2);
        EXPECT_EQ(got.from_timesheet, c.baker.from_timesheet);
        const std::string baker = row(body, emps[1]);
        EXPECT_TRUE(has(baker, "name=\"hours_wk1_" + id(emps[1]) + "\" value=\"" +
                                   std::string(c.shown_wk1) + "\""))
            << baker;
        EXPECT_EQ(has(baker, "hours from the Timesheet"), c.baker.from_timesheet) << baker;
        // The others keep what was typed for them.
        if (shown == run) {
            // Only the fixture's payroll had 40 and 38.5 typed for everyone; a draft made by a
            // case starts without them.
            EXPECT_EQ(stored(run, emps[0]), (Stored{40, 38.5, false}));
        }
        EXPECT_FALSE(stale(shown));
    }
}

// The whole data file, and the write-ahead log beside it when there is one.
std::string file_bytes(const std::string& path) {
    // The zero byte after each file marks where it ends, so bytes that moved from the log into the
    // data file don't compare as equal. A log that doesn't exist adds just its zero byte.
    std::string out;
    for (const std::string& p : {path, path + "-wal"}) {
        std::ifstream in(p, std::ios::binary);
        out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out += '\0';
    }
    return out;
}

// Showing a draft writes nothing, even when it no longer holds the Timesheet: it shows what is
// stored, and the next change brings the Timesheet in.
TEST_F(DraftsTakeTheTimesheet, ShowingADraftLeavesTheDataAsItWas) {
    day_by_hand(emps[1], "2026-03-04", 7.5);
    // SQLite's `data_version` changes for a connection only when a different connection commits.
    // Both readings must therefore come from this one connection, kept open across the page views.
    auto watcher = db::connect(app.db_path);
    const auto version = [&] {
        return watcher.query_one("PRAGMA data_version")->integer("data_version");
    };
    // Both measurements are taken after the day is written by hand, or that write would count as a
    // change.
    const std::int64_t before = version();
    const std::string bytes = file_bytes(app.db_path);
    for (int i = 0; i < 2; ++i) {
        const std::string baker = row(page(run), emps[1]);
        EXPECT_TRUE(has(baker, "name=\"hours_wk1_" + id(emps[1]) + "\" value=\"40\"")) << baker;
        EXPECT_FALSE(has(baker, "hours from the Timesheet"));
    }
    EXPECT_EQ(version(), before);
    // Compared inside EXPECT_TRUE so that a failure doesn't print the whole data file.
    EXPECT_TRUE(file_bytes(app.db_path) == bytes);
    EXPECT_EQ(stored(run, emps[1]), (Stored{40, 38.5, false}));

    // The same day is taken as soon as something is posted, which shows the draft really was
    // behind while it was being viewed.
    any_post();
    EXPECT_EQ(stored(run, emps[1]), (Stored{7.5, 0, true}));
}

// A finished payroll and a bonus keep their boxes whatever the Timesheet says.
TEST_F(DraftsTakeTheTimesheet, OnlyDraftRegularPayrollsTakeIt) {
    for (const char* change : {"UPDATE payroll_runs SET status = 'final' WHERE id = ?",
                               "UPDATE payroll_runs SET run_type = 'bonus' WHERE id = ?"}) {
        SCOPED_TRACE(change);
        app.insert("DELETE FROM timesheet_days");
        // Puts both columns back so that each change is tested alone: first a final regular
        // payroll, then a draft bonus. Without it the second round would be final as well.
        app.insert("UPDATE payroll_runs SET status = 'draft', run_type = 'regular'");
        app.insert(change, {run});
        // In a regular draft this same save gives 7.5 and 0, so the unchanged 40 and 38.5 are due
        // to the status or the type alone.
        save_day(emps[1], "2026-03-04", "7.5");
        EXPECT_EQ(stored(run, emps[1]), (Stored{40, 38.5, false}));
    }
}

} // namespace
} // namespace tw::views
