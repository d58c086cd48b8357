// One employee's line in a keyed test database, set up by the round's first step, for the tax
// steps that read earlier paychecks and the company's rates.
#pragma once

#include <string>

#include "balances_db.hpp"
#include "engine/line/line.hpp"
#include "rows.hpp"
#include "taxes/shipped_table.hpp"

namespace tw::testing {

class TaxLineDb : public BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1);
        conn_.execute("UPDATE companies SET pay_frequency = 'biweekly' WHERE id = 1");
        employee(10, 1);
        tt.id = 3;
        tt.version = "2026.1";
        tt.year = 2026;
        tt.data = shipped_2026();
        tt.figures = shipped_2026_table();
        tt.exact_year = true;
    }

    // The draft payroll being figured, paid on `pay_date`; the round set up for it.
    void draft(const std::string& pay_date, const std::string& run_type = "regular") {
        const I id = run(1, pay_date, "draft", run_type);
        run_row = *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id});
        company_now = company_row(1);
        emp_now = employee_row(10);
        st = engine::LineState{};
        engine::ROUND_STEPS[0].run(args(), engine::RoundArgs{}, st);
    }
    engine::LineArgs args() {
        return engine::LineArgs{conn_, company_now, emp_now, inp,   run_row,
                                tt,    sick,        deds,    banks, nullptr};
    }
    // A finished payroll of the company with one line of the employee.
    I paid(const std::string& pay_date, const std::string& figures,
           const std::string& run_type = "regular", const std::string& status = "final") {
        const I id = run(1, pay_date, status, run_type);
        line(id, 10, figures);
        return id;
    }

    db::Row company_now, emp_now, run_row;
    db::Row inp = row("{}");
    taxtables::TableRecord tt;
    engine::SickPolicy sick;
    db::Rows deds, banks;
    engine::LineState st;
};

} // namespace tw::testing
