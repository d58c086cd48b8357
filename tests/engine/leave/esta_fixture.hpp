// A keyed test database with companies, employees, finished payrolls and recorded workweeks for
// the earned-sick-time tests, and the sick section of a tax table.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "core/dates.hpp"
#include "support/test_db.hpp"

namespace esta_test {

using json = nlohmann::ordered_json;
using tw::dates::Date;

inline Date day(const char* iso) {
    return tw::dates::parse_date(iso);
}

inline std::string iso(Date d) {
    return tw::dates::iso(d);
}

// The sick figures of the shipped tables (a limit of 10; caps 40 and 72), written as integers.
inline json table(const char* overrides = "{}") {
    json tt = json::parse(R"({"sick": {"hours_worked_per_hour_accrued": 30,
        "small_employer_max_employees": 10, "small_usage_cap": 40, "large_usage_cap": 72,
        "small_carryover_cap": 40, "large_carryover_cap": 72}})");
    // Overrides replace or add keys inside the sick section only, one level deep:
    // {"small_employer_max_employees": 9.7} turns the limit from 10 into 9.7 and leaves the four
    // caps alone.
    const json changes = json::parse(overrides);
    for (const auto& [k, v] : changes.items())
        tt["sick"][k] = v;
    return tt;
}

class EstaDb : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        // Many small commits: durability on disk is no part of what these tests check.
        conn_.execute("PRAGMA synchronous = OFF");
    }
    // A new company; `sets` is an SQL assignment list for its columns.
    std::int64_t company(const std::string& sets = "") {
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme Tool')");
        // The rowid is read straight after the insert, since a later insert on this connection
        // would replace it.
        const std::int64_t id = conn_.last_insert_rowid();
        // An empty list is skipped because SET followed directly by WHERE is invalid SQL. The list
        // is pasted into the statement as it is, so callers quote their own text values.
        if (!sets.empty())
            conn_.execute("UPDATE companies SET " + sets + " WHERE id = ?", {id});
        // A plain write leaves a transaction open on this connection. Without the commit, tests
        // that check in_transaction() or roll back would also catch the set-up.
        conn_.commit();
        return id;
    }
    void set(std::int64_t id, const std::string& sets) {
        conn_.execute("UPDATE companies SET " + sets + " WHERE id = ?", {id});
        conn_.commit();
    }
    // The lookup result is dereferenced unchecked, so the id must exist. After set(), call row()
    // again: a record read earlier does not show the new columns.
    tw::db::Row row(std::int64_t id) { return *tw::db::get_company(conn_, id); }
    std::int64_t employee(std::int64_t company_id, const std::string& ssn = "", int active = 1) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, active) "
                      "VALUES (?, 'Pat', 'Lee', ?, ?)",
                      {company_id, ssn, std::int64_t{active}});
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    void employees(std::int64_t company_id, int n) {
        for (int i = 0; i < n; ++i)
            employee(company_id);
    }
    // `n` recorded workweeks, one every 7 days from `first`.
    void weeks(std::int64_t company_id, Date first, int n, int headcount, int paid = -1,
               int additional = 0) {
        // With paid left at -1, the paid people are the headcount less the additional ones, so 11
        // and 0 store 11. An explicit 0 is stored as 0, which lets a test build a row without its
        // parts. An n of 0 inserts nothing.
        for (int i = 0; i < n; ++i)
            conn_.execute(
                "INSERT INTO esta_weeks (company_id, week_start, headcount, paid, "
                "additional) VALUES (?, ?, ?, ?, ?)",
                {company_id, iso(first + std::chrono::days{7 * i}), std::int64_t{headcount},
                 std::int64_t{paid < 0 ? headcount - additional : paid}, std::int64_t{additional}});
        conn_.commit();
    }
    std::int64_t payroll(std::int64_t company_id, const char* start, const char* end,
                         const char* pay_date, const char* status = "final",
                         const char* run_type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {company_id, std::string(start), std::string(end), std::string(pay_date),
                       std::string(status), std::string(run_type)});
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    void line(std::int64_t run_id, std::int64_t employee_id, double gross = 500.0,
              const std::string& detail = "{}") {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, detail) "
                      "VALUES (?, ?, ?, ?)",
                      {run_id, employee_id, gross, detail});
        conn_.commit();
    }
    // This changes the run alone, so tests call esta_recount_weeks afterwards to bring the
    // recorded weeks in line.
    void status(std::int64_t run_id, const char* status) {
        conn_.execute("UPDATE payroll_runs SET status = ? WHERE id = ?",
                      {std::string(status), run_id});
        conn_.commit();
    }
    // Gives the first column of the first row, so queries join several values into one expression.
    // The "(none)" result tells a missing row from an empty value.
    std::string text(const std::string& sql, const tw::db::Params& params = {}) {
        auto r = conn_.query_one(sql, params);
        return r ? r->text(r->columns()[0]) : std::string("(none)");
    }
};

} // namespace esta_test
