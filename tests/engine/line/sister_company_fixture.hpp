// The same person at two companies of one EIN (and once more at a company of another EIN), for
// the tests of hours worked at the sister company and the regular rate over both jobs.
#pragma once

#include <initializer_list>

#include "engine/run/week_pay.hpp"

#include <cstdint>
#include <optional>

#include "rows.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

namespace sister_company_test {

class SisterCompany : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, ein, pay_frequency, workweek_start_day) "
                      "VALUES (1, 'Diner', '12-3456789', 'biweekly', 6), "
                      "(2, 'Cafe', '123456789', 'weekly', 6), (3, 'Other', '98-7654321', "
                      "'weekly', 6)");
        conn_.execute(
            "INSERT INTO employees (id, company_id, first_name, last_name, ssn, "
            "hourly_rate) VALUES (7, 1, 'Ann', 'Lee', '123-45-6789', 15), "
            "(8, 2, 'Ann', 'Lee', '123456789', 22), (9, 3, 'Ann', 'Lee', '123456789', 30)");
        conn_.commit();
    }
    void payroll(std::int64_t id, std::int64_t company_id, std::int64_t emp_id, const char* status,
                 double hours, std::optional<double> line_rate) {
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status) VALUES (?, ?, '2026-03-01', '2026-03-07', '2026-03-13', "
                      "?)",
                      {id, company_id, status});
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, ?)",
                      {id, emp_id, hours});
        if (line_rate)
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id, rate) VALUES (?, ?, ?)",
                          {id, emp_id, *line_rate});
        conn_.commit();
    }
    // The payrolls finished: what each paid by workweek stored with it, as finishing stores it.
    void finish(std::initializer_list<std::int64_t> ids) {
        for (std::int64_t id : ids)
            tw::engine::store_week_pay(conn_, id);
        conn_.commit();
    }
    tw::db::Row company = row(R"({"id": 1, "name": "Diner", "ein": "12-3456789",
                                  "pay_frequency": "biweekly", "workweek_start_day": 6})");
    tw::db::Row emp = row(R"({"id": 7, "hourly_rate": 15})");
};

} // namespace sister_company_test
