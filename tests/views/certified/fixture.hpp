// A company with certified payroll turned on, on the real application: jobs, plans, workers and
// credits made directly in the database, forms posted as the pages post them, and what each
// answer flashed and where it went.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"

namespace tw::testing_views {

// googletest builds a new fixture object for each test and runs SetUp on it, so ids, rows and the
// owner's session never carry over between tests.
class CertifiedPages : public ::testing::Test {
protected:
    using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

    RealApp real;
    std::int64_t co = 0;
    std::int64_t other = 0; // a second company of the same database
    Browser owner;

    void SetUp() override {
        // workweek_start_day 6 is Sunday, which makes the workweek end on Saturday; the week tests
        // of the job page depend on it.
        co = real.insert("INSERT INTO companies (name, pay_frequency, feature_certified, "
                         "workweek_start_day) VALUES ('Acme Build', 'weekly', 1, 6)");
        other = real.insert("INSERT INTO companies (name, pay_frequency, feature_certified) "
                            "VALUES ('Other Co', 'weekly', 1)");
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        // Committed before the first request, because the application reads the setting through a
        // connection of its own.
        c.commit();
        owner = real.as();
        owner.get("/certified/"); // the page makes the session's form token
    }

    void certified(std::int64_t company, bool on) {
        exec("UPDATE companies SET feature_certified = ? WHERE id = ?",
             {std::int64_t(on ? 1 : 0), company});
    }
    // Commits before it returns, so the next request already sees the change; a test can call it
    // between two requests.
    void exec(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        c.execute(sql, params);
        c.commit();
    }
    // A company of 0 stands for co, since a default argument can't name a non-static member. Ids
    // given by SQLite start at 1, so 0 can't be mistaken for a real company.
    std::int64_t job(const std::string& name, std::int64_t company = 0) {
        return real.insert("INSERT INTO cp_projects (company_id, name, wage_det) VALUES (?, ?, "
                           "'MI20260001')",
                           {company ? company : co, name});
    }
    std::int64_t plan(const std::string& name, std::int64_t company = 0, bool funded = true) {
        return real.insert("INSERT INTO cp_plans (company_id, name, kind, plan_no, funded) "
                           "VALUES (?, ?, 'Health', '', ?)",
                           {company ? company : co, name, std::int64_t(funded)});
    }
    // Pass active 0 for a worker of the company who is no longer active; the credit grid refuses
    // such a worker.
    std::int64_t worker(const std::string& first, const std::string& last, std::int64_t company = 0,
                        int active = 1) {
        return real.insert("INSERT INTO employees (company_id, first_name, last_name, active, "
                           "hire_date, filing_status, hourly_rate, pay_type) VALUES (?, ?, ?, ?, "
                           "'2020-01-06', 'single', 32.0, 'hourly')",
                           {company ? company : co, first, last, std::int64_t(active)});
    }
    // Reads through a new connection, so a test sees what was committed and not what a request
    // left pending.
    db::Rows rows(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        return c.query(sql, params);
    }

    struct Answer {
        int status = 0;
        std::string location;
        std::string body;
        Flashes flashes;
    };
    // A null browser means the owner. The flashes are read after the request and from the same
    // browser, because they belong to its session.
    Answer post(const std::string& path, const std::string& body, Browser* b = nullptr) {
        Browser& who = b ? *b : owner;
        auto r = who.post(path, body);
        return {r.status, r.location(), r.body, real.flashes(who)};
    }
    Answer get(const std::string& path, Browser* b = nullptr) {
        Browser& who = b ? *b : owner;
        auto r = who.get(path);
        return {r.status, r.location(), r.body, real.flashes(who)};
    }
};

// Form text from fields in order, each value percent-encoded.
inline std::string body_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    // Keeps the order of the fields and repeats a name given twice, which the credit grid test
    // needs. Only values are encoded, so names must already be fit for a form: {name, X},
    // {wage_det, Y} gives name=X&wage_det=Y, and no fields give an empty string.
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

} // namespace tw::testing_views
