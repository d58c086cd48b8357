// A keyed test database with one company in America/Detroit, one employee and finished payrolls
// written row by row, each with one paycheck at the round rates of support/round_paycheck.hpp
// (1,000.00 gives 80.00, 62.00, 14.50, 42.50, 199.00, 6.00, 27.00 and 801.00), for the tests of
// the export history and of the changes since the last export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "support/round_paycheck.hpp"
#include "support/test_db.hpp"

namespace exported_payrolls {

class ExportedPayrolls : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("PRAGMA synchronous = OFF"); // durability is no part of these tests
        co = exec("INSERT INTO companies (name, tz_name) VALUES ('Lakeshore Bakery', "
                  "'America/Detroit')");
        ann = exec("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                   "'Baker')",
                   {co});
    }
    std::int64_t exec(const std::string& sql, const tw::db::Params& params = {}) {
        conn_.execute(sql, params);
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    tw::db::Row company_row() {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
    }
    tw::db::Row run_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {id});
    }
    std::vector<tw::db::Row> run_rows(const std::vector<std::int64_t>& ids) {
        std::vector<tw::db::Row> out;
        for (auto id : ids)
            out.push_back(run_row(id));
        return out;
    }
    // A payroll of the two weeks ending on its pay date, without lines.
    std::int64_t run(const std::string& pay_date, const std::string& status = "final",
                     const std::string& run_type = "regular") {
        return exec("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                    "status, run_type, finalized_at) VALUES (?, date(?, '-13 days'), ?, ?, ?, ?, "
                    "'2025-03-01 12:00:00')",
                    {co, pay_date, pay_date, pay_date, status, run_type});
    }
    // One paycheck of `gross` at the rates above.
    std::int64_t line(std::int64_t run_id, double gross) {
        const auto pay = tw::testing::round_pay_line(run_id, ann, gross);
        return exec(pay.sql, pay.params);
    }
    // A finished payroll with one paycheck.
    std::int64_t paid(const std::string& pay_date, double gross) {
        const auto id = run(pay_date);
        line(id, gross);
        return id;
    }
    // The draft a correction made, finished with one paycheck.
    void finish(std::int64_t draft, double gross) {
        line(draft, gross);
        exec("UPDATE payroll_runs SET status='final', finalized_at='2025-03-03 12:00:00' WHERE "
             "id=?",
             {draft});
    }
    std::int64_t count(const std::string& table) {
        return conn_.query_one("SELECT COUNT(*) AS n FROM " + table)->integer("n");
    }

    std::int64_t co = 0, ann = 0;
};

} // namespace exported_payrolls
