// One finished paycheck to correct: Pat Lee, hourly at 20.00, paid 80 hours (1,600.00) on
// March 6, 2026 for February 15 to 28.
#pragma once

#include <cstdint>

#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "payroll_fixture.hpp"

class FinishedCheck : public payroll_test::PayrollDb {
protected:
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        emp = employee(co, payroll_test::hourly("Pat", "Lee"));
        first = payroll(co);
        input(first, emp);
        tw::engine::compute_run(conn_, first);
        tw::engine::finalize_run(conn_, first, true);
        line = conn_.query_one("SELECT id FROM pay_lines WHERE run_id=?", {first})->integer("id");
    }
    tw::db::Row company_row() {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
    }
    std::int64_t co = 0, emp = 0, first = 0, line = 0;
};
