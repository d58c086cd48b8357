// A company with one employee and the bundled tax tables, and the rows the corrections tests
// put together: payrolls, paychecks and their checks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "store/db.hpp"
#include "support/source_dir.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::testing {

class CorrectionsDb : public EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
        co = exec("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        emp = exec("INSERT INTO employees (company_id, first_name, last_name, pay_type) VALUES "
                   "(?, 'Pat', 'Lee', 'hourly')",
                   {co});
    }
    // Runs one statement and commits it (with whatever the test wrote before it).
    std::int64_t exec(const std::string& sql, const db::Params& p = {}) {
        conn_.execute(sql, p);
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // A payroll of the company paid on `pay`, its week ending five days before.
    std::int64_t run(const std::string& pay, const std::string& status = "final",
                     const std::string& type = "regular") {
        return exec("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                    "status, run_type) VALUES (?, date(?, '-11 days'), date(?, '-5 days'), ?, ?, "
                    "?)",
                    {co, pay, pay, pay, status, type});
    }
    void check(std::int64_t run_id, std::int64_t line_id, std::int64_t number,
               const std::string& status = "issued") {
        exec("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
             "amount, status) VALUES (?, ?, ?, ?, ?, 900, ?)",
             {co, run_id, line_id, emp, number, status});
    }
    db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co}); }
    db::Row employee() { return *conn_.query_one("SELECT * FROM employees WHERE id=?", {emp}); }
    std::int64_t co = 0, emp = 0;
};

} // namespace tw::testing
