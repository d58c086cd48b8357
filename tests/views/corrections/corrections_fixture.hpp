// Pat Lee's finished check of March 6, 2026 in the real app, for the corrections pages' tests:
// the company, the employee, the payroll and its line, a correction saved through the model, and
// every route of the pages.
#pragma once

#include <fmt/format.h>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/finalize.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "views/shared/pages.hpp"

namespace tw::testing_views {

using Flashes = std::vector<std::pair<std::string, std::string>>;

// Pat Lee, hourly at 20.00 with a weekly payroll: 40 regular hours (800.00) paid on Friday,
// March 6, 2026 for February 23 to March 1. The pages' today is Friday, March 20.
class CorrectionPages : public ::testing::Test {
protected:
    // Requests through the browsers and the SQL the tests run themselves both reach this app's
    // database, so a test can prepare rows by hand and then see what the pages make of them.
    RealApp real;
    Browser owner;
    // Ids of the rows SetUp makes; 0 until it has run. The last one is the pay line, which is what
    // a correction is made against, not the run.
    std::int64_t acme = 0, zenith = 0, pat = 0, run = 0, line = 0;

    // The order matters: each insert hands its id to the next, and the payroll can only be
    // computed once its employee and hours are in.
    void SetUp() override {
        // This is shared state outside the fixture object, so TearDown has to clear it or the
        // pinned day would carry over into tests that run later in the same process.
        views::testing::today() = dates::parse_date("2026-03-20");
        owner = real.with_token(real.as("owner", "owner"), "token-for-the-corrections-pages");
        acme = real.insert("INSERT INTO companies (name, address, city, state, zip, "
                           "pay_frequency) VALUES ('Acme', '1 Main St', 'Lansing', 'MI', "
                           "'48933', 'weekly')");
        // The second company is never the current one. Tests hang records on it to check what the
        // owner sees when asking for another company's data.
        zenith = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', "
                             "'weekly')");
        pat = real.insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                          "hourly_rate, w4_version, filing_status, mi_exemptions, address, city, "
                          "state, zip) VALUES (?, 'Pat', 'Lee', 'hourly', 20.0, '2020', "
                          "'single', 1, '5 Elm St', 'Lansing', 'MI', '48933')",
                          {acme});
        run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, pay_group_id) VALUES (?, '2026-02-23', '2026-03-01', "
                          "'2026-03-06', 0)",
                          {acme});
        // 40 hours in the first week at 20.00 make the 800.00 the tests figure from.
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                    {run, pat});
        auto c = db::connect(real.db_path);
        // The setting holds the id as text. The pages work on this company, which is why a record
        // of the other one is not found.
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(acme)));
        engine::compute_run(c, run);
        engine::finalize_run(c, run);
        // No insert here makes the pay line, so its id is read only after the run is computed. The
        // run has one employee, hence one line.
        line = c.query_one("SELECT id FROM pay_lines WHERE run_id=?", {run})->integer("id");
    }
    void TearDown() override { views::testing::today().reset(); }

    // The id must exist, as the result is used unchecked. The row is read anew on each call, so a
    // change made by SQL shows in the next one.
    db::Row company_row(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM companies WHERE id=?", {id});
    }
    // A correction saved through the model: Regular typed as `reg` hours.
    std::int64_t saved(double reg, std::optional<double> sick = std::nullopt) {
        auto c = db::connect(real.db_path);
        // This goes straight to the engine, so no message is left waiting in the owner's browser,
        // which tests comparing a whole message list rely on. saved(38) takes 2 hours off the 40
        // and records 40.00 overpaid; saved(32, 8) turns 8 hours into sick time and moves no
        // money.
        return engine::save_correction(c, company_row(acme), line,
                                       {reg, std::nullopt, sick, std::nullopt, std::nullopt},
                                       "Typed wrong", true, dates::parse_date("2026-03-20"),
                                       std::nullopt, dates::parse_date("2026-02-25"))
            .id;
    }
    // Use it only for a correction that overpaid: one that just moves hours has no overpayment
    // row, and the result is used unchecked.
    std::int64_t op_id(std::int64_t cid) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT id FROM overpayments WHERE correction_id=?", {cid})
            ->integer("id");
    }
    // It returns the integer the query selects, so tests also use it to fetch an id, not just a
    // count.
    std::int64_t count(const std::string& sql) { return real.count(sql); }
    // Reading empties the list: a second call returns just what was said since the first. Tests
    // that compare the whole list depend on this.
    Flashes flashes(Browser& b) { return real.flashes(b); }
    static std::string at(std::int64_t cid, const std::string& rest = "") {
        return "/corrections/" + std::to_string(cid) + rest;
    }
    // A correction, its overpayment and a kept letter of Zenith, made by hand.
    std::pair<std::int64_t, std::int64_t> zenith_letter() {
        // The rows are written by SQL because this company has no finished payroll in the fixture
        // for the engine to correct. They go in parent first, each id feeding the next.
        const auto zed = real.insert("INSERT INTO employees (company_id, first_name, last_name) "
                                     "VALUES (?, 'Zed', 'Zee')",
                                     {zenith});
        const auto cid = real.insert("INSERT INTO pay_corrections (company_id, employee_id, "
                                     "orig_pay_date, kind, amount) VALUES (?, ?, '2026-03-06', "
                                     "'over', 10)",
                                     {zenith, zed});
        const auto op = real.insert("INSERT INTO overpayments (correction_id, company_id, "
                                    "employee_id, amount, orig_pay_date, deadline) VALUES (?, ?, "
                                    "?, 10, '2026-03-06', '2026-09-06')",
                                    {cid, zenith, zed});
        const auto lid = real.insert("INSERT INTO correction_letters (overpayment_id, kind, "
                                     "method, made_at, pdf, status) VALUES (?, 'notice', "
                                     "'hand', '2026-03-10 09:00:00', X'255044462D', "
                                     "'signed')",
                                     {op});
        // The correction comes first, then the letter, the same order routes() takes them in.
        return {cid, lid};
    }
};

// The method is a plain C string, so callers turn it into std::string before comparing; == on two
// such pointers would compare addresses, not text.
struct Route {
    const char* method;
    std::string path;
};

// Both access tests walk this list, so a page added to the corrections needs a line here to be
// covered by them. The correction and the letter have separate ids.
inline std::vector<Route> routes(std::int64_t cid, std::int64_t lid) {
    // The lambda holds the id by reference, which is fine as it is used only before the function
    // returns. An empty rest gives the record page itself.
    auto p = [&](const char* rest) { return "/corrections/" + std::to_string(cid) + rest; };
    return {{"GET", "/corrections/"},
            {"GET", "/corrections/new?line=1"},
            {"POST", "/corrections/new"},
            {"GET", p("")},
            {"GET", p("/print")},
            {"POST", p("/cancel")},
            {"GET", p("/notice.pdf?how=hand")},
            {"POST", p("/notice")},
            {"POST", p("/mail-days")},
            {"POST", p("/consent")},
            {"POST", p("/cash")},
            {"POST", p("/dispute")},
            {"POST", p("/notes")},
            {"POST", p("/decide")},
            {"GET", p("/letter.pdf?how=hand")},
            {"POST", p("/letter-email")},
            {"GET", "/corrections/letter/" + std::to_string(lid) + ".pdf"}};
}

} // namespace tw::testing_views
