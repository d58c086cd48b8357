// A keyed test database with short writers of the rows the balance and year-to-date tests need:
// companies, employees, payrolls with one line each, pay before this program, adjustments and
// corrections.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "store/db.hpp"
#include "support/test_db.hpp"

namespace tw::testing {

class BalancesDb : public EncryptedDb {
protected:
    using I = std::int64_t;

    void company(I id, const std::string& ein = "", I demo = 0) {
        conn_.execute("INSERT INTO companies (id, name, ein, is_demo) VALUES (?, ?, ?, ?)",
                      {id, "Co " + std::to_string(id), ein, demo});
    }
    void employee(I id, I company_id, const std::string& ssn = "") {
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, ssn) "
                      "VALUES (?, ?, 'Ann', 'Lee', ?)",
                      {id, company_id, ssn});
    }
    // One employer and one person on two records: companies 1 and 2 under one EIN written two
    // ways, employee 10 of company 1 and employee 20 of company 2 under one SSN written two ways.
    void one_person_on_two_records() {
        company(1, "38-1234567");
        company(2, "381234567");
        employee(10, 1, "123-45-6789");
        employee(20, 2, "123456789");
    }
    // A payroll of the company paid on `pay_date`; answers its id.
    I run(I company_id, const std::string& pay_date, const std::string& status = "final",
          const std::string& run_type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {company_id, pay_date, pay_date, pay_date, status, run_type});
        return conn_.last_insert_rowid();
    }
    // One pay line with the given figures ("gross = 100, ss = 6.2" as column = value pairs).
    I line(I run_id, I employee_id, const std::string& figures) {
        std::string cols, vals;
        std::string rest = figures;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            std::string pair = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            auto eq = pair.find('=');
            cols += ", " + pair.substr(0, eq);
            vals += ", " + pair.substr(eq + 1);
        }
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id" + cols + ") VALUES (" +
                      std::to_string(run_id) + ", " + std::to_string(employee_id) + vals + ")");
        return conn_.last_insert_rowid();
    }
    void adjustment(I employee_id, const std::string& kind, const std::string& date, double h) {
        conn_.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES "
                      "(?, ?, ?, ?)",
                      {employee_id, kind, date, h});
    }
    void correction(I line_id, I run_id, I employee_id, const std::string& kind, double sick,
                    double vac, const std::string& used_date) {
        conn_.execute("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, "
                      "sick_hours, vac_hours, used_date) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {line_id, run_id, employee_id, kind, sick, vac, used_date});
    }
    db::Row employee_row(I id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    db::Row company_row(I id) { return *db::get_company(conn_, id); }
};

} // namespace tw::testing
