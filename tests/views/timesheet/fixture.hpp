// A company on the real application for the Timesheet pages: employees, days, payrolls and
// sign-ins made directly in the database, and the pages' answers read back.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"

namespace tw::testing_views {

using Flash = std::pair<std::string, std::string>; // (message, category)
using Flashes = std::vector<Flash>;

// Writes companies, employees, hours, payrolls and sign-ins straight into the application's
// database, then drives the Timesheet pages through a browser and reads back both the answers and
// the stored rows. SetUp makes a company, stores its id in `co`, selects it in the application's
// settings and signs in `owner`. The helpers that add or change rows lean on `co`, so they belong
// after SetUp. Page helpers take the browser as an argument, so one test can compare the owner
// with a supervisor.
struct NewEmployee {
    std::string first = "Ann", last = "Able";
    std::string location = "";
    std::string pay_type = "hourly";
    // An empty date is stored as NULL. `active` is independent of `term`: a test for someone who
    // has left sets both if it needs both.
    std::string hire = "2020-01-06", term = "";
    int active = 1;
    double rate = 20.0;
    double hours_week = 40, days_week = 5; // the older schedule columns: 8 hours a day
    std::string work_days = "";
};

// GoogleTest builds a new fixture object for each test, so `real`, `co` and `owner` are not
// carried from one test to the next.
class TimesheetPages : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0;
    Browser owner;

    // A derived fixture that overrides this must call it first, or `co` stays 0 and rows are filed
    // under company 0.
    void SetUp() override {
        co = company("Acme Tool");
        choose(co);
        owner = real.as();
    }

    std::int64_t company(const std::string& name) {
        return real.insert("INSERT INTO companies (name, pay_frequency, workweek_start_day, "
                           "payday_day) VALUES (?, 'weekly', 0, 4)",
                           {name});
    }
    // Changes only the company the application has selected. `co` stays as it was, so after
    // choosing another company `day`, `payroll` and `time_off` still write to the first one.
    void choose(std::int64_t id) {
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(id)));
    }
    // `assignments` is pasted in as SQL, with its own `?` marks filled from `params`. The company
    // id is added last because the WHERE mark comes last: set("payday_day=?", {2}) binds 2, then
    // `co`.
    void set(const std::string& assignments, const db::Params& params = {}) {
        db::Params p = params;
        p.push_back(co);
        real.insert("UPDATE companies SET " + assignments + " WHERE id=?", p);
    }
    // A `company_id` of 0 means `co`. The result is the new row's id, which the other helpers take
    // as `emp`.
    std::int64_t employee(const NewEmployee& e = {}, std::int64_t company_id = 0) {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, location, pay_type, "
            "hire_date, term_date, active, hourly_rate, scheduled_hours_week, "
            "scheduled_days_week, work_days, filing_status) VALUES (?, ?, ?, ?, ?, NULLIF(?, ''), "
            "NULLIF(?, ''), ?, ?, ?, ?, ?, 'single')",
            {company_id ? company_id : co, e.first, e.last, e.location, e.pay_type, e.hire, e.term,
             std::int64_t(e.active), e.rate, e.hours_week, e.days_week, e.work_days});
    }
    // The row is filed under `co` even if the employee was made for another company. It is a plain
    // insert, so it does not replace hours already saved for that date.
    void day(std::int64_t emp, const std::string& date, double worked, double sick = 0,
             double vacation = 0) {
        real.insert("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked, "
                    "sick, vacation) VALUES (?, ?, ?, ?, ?, ?)",
                    {co, emp, date, worked, sick, vacation});
    }
    // A payroll row of the company (no lines); `lines_for` get an empty pay line each.
    std::int64_t payroll(const std::string& start, const std::string& end,
                         const std::string& pay_date, const std::string& status,
                         const std::vector<std::int64_t>& lines_for = {},
                         const std::string& run_type = "regular") {
        // The run goes in first because each pay line needs its id.
        const auto id = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                    "period_end, pay_date, status, run_type) VALUES (?, ?, ?, ?, "
                                    "?, ?)",
                                    {co, start, end, pay_date, status, run_type});
        for (auto emp : lines_for)
            real.insert("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {id, emp});
        return id;
    }
    // The amount is 8 however long the range is: a three-day request still carries 8.
    void time_off(std::int64_t emp, const std::string& kind, const std::string& from,
                  const std::string& to, const std::string& status = "approved",
                  const std::string& source = "") {
        real.insert("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                    "end_date, amount, status, source) VALUES (?, ?, ?, ?, ?, 8, ?, ?)",
                    {co, emp, kind, from, to, status, source});
    }
    // A supervisor sign-in limited to `locations` ("" = not limited).
    Browser supervisor(const std::string& user, const std::string& locations) {
        // The location limit lives only in this row, so it is written before the sign-in; the
        // sign-in itself passes just the name and role.
        real.insert("INSERT INTO app_users (username, role, locations) VALUES (?, 'supervisor', ?)",
                    {user, locations});
        return real.as(user, "supervisor");
    }

    db::Rows rows(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        return c.query(sql, params);
    }
    // The saved hours of a day, or nothing without a row.
    std::optional<std::vector<double>> saved(std::int64_t emp, const std::string& date) {
        // Looks up by employee and date alone, without the company, and uses the first row found.
        // After day(emp, d, 6, 2) the answer is {6, 2, 0}; a row of zeros gives {0, 0, 0}, which
        // differs from no row.
        auto r = rows("SELECT worked, sick, vacation FROM timesheet_days WHERE employee_id=? AND "
                      "work_date=?",
                      {emp, date});
        if (r.empty())
            return std::nullopt;
        return std::vector<double>{r[0].real("worked"), r[0].real("sick"), r[0].real("vacation")};
    }
    std::int64_t day_count(std::int64_t emp) {
        return real.count("SELECT COUNT(*) FROM timesheet_days WHERE employee_id=" +
                          std::to_string(emp));
    }

    // Posts a form to a Timesheet address; answers where it went and what it flashed.
    struct Posted {
        int status = 0;
        std::string location;
        Flashes flashes;
    };
    // Braced values are evaluated left to right, so the flashes are read last, through the same
    // browser that posted.
    Posted post(Browser& b, const std::string& path, const std::string& body = "") {
        auto r = b.post(path, body);
        return {r.status, r.location(), real.flashes(b)};
    }
    // Posts boxes as the page's script does; answers the status and the JSON answer.
    std::pair<int, nlohmann::json> post_json(Browser& b, const std::string& body) {
        // The Accept header names JSON as the page's script does. An answer that is not JSON makes
        // the parse throw, which fails the test before the status can be checked.
        auto r = b.post("/timesheet/save", body, {{"Accept", "text/html, application/json"}});
        return {r.status, nlohmann::json::parse(r.body)};
    }
    // `query` is joined on as it stands, so it must bring its own "?". A wrong status is recorded
    // as a failure, but the body is still returned and the test goes on.
    std::string page(Browser& b, const std::string& query = "") {
        auto r = b.get("/timesheet/" + query);
        EXPECT_EQ(r.status, 200) << query;
        return r.body;
    }
    // The closing quote keeps ids apart when searching a page: the text for employee 1 does not
    // match inside that for employee 12.
    static std::string row_of(std::int64_t emp) {
        return "id=\"ts-emp-" + std::to_string(emp) + "\"";
    }
    // box("worked", 7, "2024-01-01") gives ts_worked_7_2024-01-01, with no quotes, so it can serve
    // as a form field name in a posted body.
    static std::string box(const std::string& field, std::int64_t emp, const std::string& date) {
        return "ts_" + field + "_" + std::to_string(emp) + "_" + date;
    }
};

} // namespace tw::testing_views
