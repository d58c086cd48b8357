// What happens around a time clock file's hours once they are sent, through the real application:
// a payroll page opened before the send never puts its hours back, Timesheet hours a payroll
// takes from the clock instead are named when saved, and a cell past the longest shift is an
// exception of its row rather than hours to pay.
#include <gtest/gtest.h>

#include "clock_pages.hpp"
#include "support/real_app.hpp"
#include "views/runs/boxes.hpp"
#include "views/shared/runs_sig.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace runs = tw::views::runs;

namespace {

const std::string HOURS_CHANGED =
    "These hours changed since you opened the page (a time clock file was sent, the Timesheet "
    "changed or another window saved), so nothing you typed was saved. The payroll is shown below "
    "as it is now: type your changes again, then click Calculate.";

// Ann at $40.00 an hour. Week 1 (03-01 to 03-07): three days of 7.5 hours = 22.5; week 2: two of
// 7.5 and one of 7.75 = 22.75; 45.25 hours in all, $1,810.00.
const std::string ANN_CSV = "ID,Name,Date,In,Out\n"
                            "101,Ann Lee,2026-03-02,08:00,15:30\n"
                            "101,Ann Lee,2026-03-03,08:00,15:30\n"
                            "101,Ann Lee,2026-03-04,08:00,15:30\n"
                            "101,Ann Lee,2026-03-09,08:00,15:30\n"
                            "101,Ann Lee,2026-03-10,08:00,15:30\n"
                            "101,Ann Lee,2026-03-11,08:00,15:45\n";

// One window on the payroll page: the fingerprints its form carries.
struct Window {
    std::string shown_sig, drawn_sig;
};

class SentHours : public TimeClockPages {
protected:
    std::int64_t ann = 0, bob = 0;
    void stale_page_after_the_send(bool previewed);
    void SetUp() override {
        TimeClockPages::SetUp();
        ann = real.count("SELECT id FROM employees WHERE first_name = 'Ann'");
        bob = real.count("SELECT id FROM employees WHERE first_name = 'Bob'");
        real.insert("UPDATE employees SET hourly_rate = 40 WHERE id = ?", {ann});
    }
    std::string payroll_page() const { return "/payroll/" + std::to_string(run); }
    static std::string hidden(const std::string& body, const std::string& name) {
        const std::string marker = "name=\"" + name + "\" value=\"";
        const auto at = body.find(marker);
        if (at == std::string::npos)
            return "";
        const auto from = at + marker.size();
        return body.substr(from, body.find('"', from) - from);
    }
    Window open() {
        const Reply r = owner.get(payroll_page());
        EXPECT_EQ(r.status, 200);
        real.flashes(owner);
        return {hidden(r.body, runs::SHOWN_SIG_FIELD), hidden(r.body, runs::DRAWN_SIG_FIELD)};
    }
    // Ann's line as the page's form posts it, with her two weeks' hours, and `action`.
    Reply click(const Window& w, const std::string& wk1, const std::string& wk2,
                const std::string& action = "calculate") {
        return owner.post(payroll_page(), body_of({{runs::line_marker(ann), "1"},
                                                   {runs::box_name("include", ann), "1"},
                                                   {runs::box_name("hours_wk1", ann), wk1},
                                                   {runs::box_name("hours_wk2", ann), wk2},
                                                   {"action", action},
                                                   {runs::SHOWN_SIG_FIELD, w.shown_sig},
                                                   {runs::DRAWN_SIG_FIELD, w.drawn_sig}}));
    }
    Reply send(std::int64_t iid) {
        return owner.post(path_of(iid, "/apply"), body_of({{"apply_run", std::to_string(run)}}));
    }
    std::int64_t gross_cents(std::int64_t emp) {
        return real.count("SELECT CAST(ROUND(gross * 100) AS INTEGER) FROM pay_lines WHERE "
                          "run_id = " +
                          std::to_string(run) + " AND employee_id = " + std::to_string(emp));
    }
    double hours_of(std::int64_t emp) {
        auto c = db::connect(real.db_path);
        const auto r =
            c.query_one("SELECT CAST(COALESCE(hours_wk1, 0) + COALESCE(hours_wk2, 0) AS REAL) AS h "
                        "FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                        {run, emp});
        return r ? r->real("h") : -1;
    }
};

// The payroll page shows Ann's typed 44.5 hours ($1,780.00). The clock's file is sent: 45.25 hours,
// $1,810.00. The page opened before the send clicks Calculate with the hours it showed: nothing is
// saved, it is told why, and the clock's hours and pay stand. So for its Finalize and its way to
// an employee's page. A page opened since calculates.
void SentHours::stale_page_after_the_send(bool previewed) {
    real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES (?, ?, "
                "22.5, 22)",
                {run, ann});
    if (previewed) {
        ASSERT_EQ(click(open(), "22.5", "22").status, 302);
        real.flashes(owner);
        ASSERT_EQ(gross_cents(ann), 178000); // 44.5 h x $40.00
    }
    const Window before = open();

    const auto iid = reviewed("Acme Clock", ANN_CSV);
    approve_all(iid);
    ASSERT_EQ(send(iid).location(), payroll_page());
    real.flashes(owner);
    ASSERT_EQ(hours_of(ann), 45.25);
    ASSERT_EQ(gross_cents(ann), 181000); // 45.25 h x $40.00

    for (const std::string action : {"calculate", "finalize"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(click(before, "22.5", "22", action).location(), payroll_page());
        const auto f = real.flashes(owner);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f.front().second, "warning");
        if (action == "calculate") {
            EXPECT_EQ(f.front().first, HOURS_CHANGED);
        }
        EXPECT_EQ(hours_of(ann), 45.25);
        EXPECT_EQ(gross_cents(ann), 181000);
        EXPECT_EQ(status_of(iid), "applied");
    }
    const Reply to_employee =
        owner.post(payroll_page(), body_of({{runs::line_marker(ann), "1"},
                                            {runs::box_name("include", ann), "1"},
                                            {runs::box_name("hours_wk1", ann), "22.5"},
                                            {runs::box_name("hours_wk2", ann), "22"},
                                            {"goto_employee", std::to_string(ann)},
                                            {runs::DRAWN_SIG_FIELD, before.drawn_sig}}));
    EXPECT_EQ(to_employee.location(), payroll_page());
    const auto f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.front(), std::make_pair(HOURS_CHANGED, std::string("warning")));
    EXPECT_EQ(hours_of(ann), 45.25);

    // The page shown now calculates what it shows.
    ASSERT_EQ(click(open(), "22.5", "22.75").status, 302);
    const auto now = real.flashes(owner);
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.front().second, "success");
    EXPECT_EQ(gross_cents(ann), 181000);
}

TEST_F(SentHours, ACalculateFromAPagePreviewedBeforeTheSendKeepsTheClocksHours) {
    stale_page_after_the_send(true);
}

TEST_F(SentHours, ACalculateFromAPageNeverCalculatedBeforeTheSendKeepsTheClocksHours) {
    stale_page_after_the_send(false);
}

// Bob's hours are the Timesheet's; Ann's came from the clock. Hours worked typed on the Timesheet
// afterwards reach Bob's paycheck; Ann's don't, and the save says so and what to do, for the
// page's Save button and for its script alike. Her sick day is no hours worked: it is paid.
TEST_F(SentHours, TimesheetHoursAPayrollTakesFromTheClockAreNamedWhenSaved) {
    for (const auto e : {ann, bob})
        real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, e});
    const auto iid = reviewed("Acme Clock", ANN_CSV);
    approve_all(iid);
    ASSERT_EQ(send(iid).location(), payroll_page());
    real.flashes(owner);
    ASSERT_EQ(gross_cents(ann), 181000);

    const std::string kept =
        "Ann Lee's hours worked saved here won't be paid in payroll #" + std::to_string(run) +
        " (pay date 03/20/2026): that payroll takes Ann Lee's hours worked from the time clock "
        "file sent to it. To change them, send a corrected time clock file to that payroll from "
        "the Time clock page and let it replace the earlier one.";
    const auto box = [](const char* field, std::int64_t emp, const char* day) {
        return std::string("ts_") + field + "_" + std::to_string(emp) + "_" + day;
    };
    owner.post("/timesheet/save", body_of({{box("worked", ann, "2026-03-05"), "6"},
                                           {box("worked", bob, "2026-03-05"), "5"},
                                           {"week", "2026-03-02"}}));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 2u) << flash_list(f);
    EXPECT_EQ(f[0], std::make_pair(std::string("Timesheet saved."), std::string("success")));
    EXPECT_EQ(f[1], std::make_pair(kept, std::string("warning")));
    EXPECT_EQ(gross_cents(ann), 181000); // still the clock's 45.25 h x $40.00
    EXPECT_EQ(hours_of(bob), 5.0);

    // The script's save of one box: the same sentence in its warnings. A sick day is no hours
    // worked, and a day outside the payroll's period is none of its business.
    const auto r = owner.post("/timesheet/save", body_of({{box("worked", ann, "2026-03-06"), "4"}}),
                              {{"Accept", "text/html, application/json"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body)["warnings"], nlohmann::json::array({kept}));
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {box("sick", ann, "2026-03-12"), "8"},
             {box("worked", ann, "2026-03-16"), "8"},
             {box("worked", bob, "2026-03-06"), "8"}}) {
        SCOPED_TRACE(name);
        const auto answer = owner.post("/timesheet/save", body_of({{name, value}}),
                                       {{"Accept", "text/html, application/json"}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(nlohmann::json::parse(answer.body)["warnings"], nlohmann::json::array());
    }
    // The sick day is the Timesheet's to give: (45.25 h worked + 8 h sick) x $40.00.
    EXPECT_EQ(gross_cents(ann), 213000);
    EXPECT_EQ(gross_cents(bob), 26000); // 13 h x $20.00
}

// A total-hours file whose cells hold more than the longest shift, in the clock form and as a
// spreadsheet's day count: each row is an exception naming it, which no approval passes, so
// nothing of it can be sent to pay.
TEST_F(SentHours, HoursPastTheLongestShiftAreAnExceptionOfTheirRow) {
    real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, ann});
    upload("clock.csv",
           "ID,Name,Date,Hours\n"
           "101,Ann Lee,2026-03-02,99999999999999999999:00\n"
           "101,Ann Lee,2026-03-03,xl:1e300\n"
           "101,Ann Lee,2026-03-04,7:30\n",
           for_run());
    const auto iid = newest()->integer("id");
    Fields cols = columns("Acme Hours");
    for (auto& [k, v] : cols) {
        if (k == "col_in" || k == "col_out")
            v = "";
        if (k == "col_hours")
            v = "3";
        if (k == "map_layout")
            v = "hours";
    }
    owner.post(path_of(iid, "/columns"), body_of(cols));
    real.flashes(owner);

    std::vector<std::string> unreadable;
    for (const auto& x : exceptions_of(iid))
        if (x.kind == "bad_row") {
            EXPECT_FALSE(x.approvable);
            unreadable.push_back(x.detail);
        }
    EXPECT_EQ(unreadable,
              (std::vector<std::string>{
                  "row 2: the hours can't be read (101 | Ann Lee | 2026-03-02 | "
                  "99999999999999999999:00).",
                  "row 3: the hours can't be read (101 | Ann Lee | 2026-03-03 | xl:1e300)."}));
    approve_all(iid);
    send(iid);
    const auto f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.front(), std::make_pair(std::string("2 exceptions still need a fix or approval."),
                                        std::string("error")));
    EXPECT_EQ(status_of(iid), "review");
    EXPECT_EQ(hours_of(ann), 0.0);
}

} // namespace
