// The payroll and employee pages as a user meets them: the payroll list of a company with 500
// finished payrolls of 20 paychecks each, a finished payroll's page, a draft's page of 200 lines,
// the page of an employee paid on all of them, and the paycheck calculator (a what-if paycheck and
// a bonus gross-up), dispatched in-process through the real application over a real encrypted
// database.
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "engine/run/calculator.hpp"
#include "engine/run/compute.hpp"

namespace {

using namespace tw;

// Fills one database with a company's records and then times pages and calculator calls against
// it. The constructor does the filling and keeps the ids that the benches put in their paths. The
// single shared instance is made by office() on first use, whichever bench asks first. The page
// benches go through page(), while the two calculator benches open a connection of their own and
// call the calculator's functions directly.
struct Office : bench::BenchApp {
    std::int64_t company = 0, first_emp = 0, last_run = 0, draft = 0;

    Office() {
        auto c = db::connect(db_path);
        c.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        company = c.last_insert_rowid();
        for (int i = 0; i < 20; ++i) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                      "hourly_rate, hire_date, filing_status, state) VALUES "
                      "(?, 'Pat', ?, 'hourly', 22.5, '2020-01-06', 'single', 'MI')",
                      {company, "Lee" + std::to_string(i)});
            // One id is enough for all 20: they are inserted back to back, so their ids run on
            // from the first and the pay lines below can use first_emp + i. An employee inserted
            // between them would break that.
            if (i == 0)
                first_emp = c.last_insert_rowid();
        }
        for (int r = 0; r < 500; ++r) {
            // Twenty-six payrolls share each date: r from 0 to 25 gives 2010-01-01, and the last,
            // 499, gives 10 + 19, so 2029-01-01. The same day serves as period start, period end
            // and pay date.
            const std::string day = "20" + std::to_string(10 + r / 26) + "-01-01";
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                      {company, day, day, day});
            // Overwritten on every pass, so it ends as the 500th payroll. It has to be read before
            // the pay lines go in, since their inserts change the connection's last row id.
            last_run = c.last_insert_rowid();
            for (int i = 0; i < 20; ++i)
                c.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES "
                          "(?, ?, 1800.0, 1400.0)",
                          {last_run, first_emp + i});
        }
        c.execute("INSERT INTO deductions (employee_id, name, type, amount) VALUES (?, 'Dental', "
                  "'pretax_125', 12.5)",
                  {first_emp});
        c.execute("INSERT INTO garnishments (employee_id, kind, name, amount, active) VALUES "
                  "(?, 'support', 'Friend of the Court', 50, 1)",
                  {first_emp});
        for (int i = 0; i < 12; ++i)
            c.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, note) "
                      "VALUES (?, 'sick', '2026-01-02', 1, 'carried')",
                      {first_emp});
        // A draft of 200 paychecks, figured, a tenth of them on the Timesheet: shown again, its
        // page reads only.
        std::vector<std::int64_t> crew;
        for (int i = 0; i < 200; ++i) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                      "hourly_rate, hire_date, filing_status, state) VALUES "
                      "(?, 'Sam', ?, 'hourly', 21.0, '2020-01-06', 'single', 'MI')",
                      {company, "Roe" + std::to_string(i)});
            // Kept one by one, unlike the first 20, and used below for the draft's hours and
            // Timesheet days.
            crew.push_back(c.last_insert_rowid());
        }
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-03-02', '2026-03-15', '2026-03-20', "
                  "'draft', 'regular')",
                  {company});
        draft = c.last_insert_rowid();
        for (std::size_t i = 0; i < crew.size(); ++i) {
            c.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES "
                      "(?, ?, 40, 38.5)",
                      {draft, crew[i]});
            // Indexes 0, 10 and so on up to 190: 20 people get one day, which falls inside the
            // draft's period.
            if (i % 10 == 0)
                c.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, "
                          "worked) VALUES (?, ?, '2026-03-04', 7.5)",
                          {company, crew[i]});
        }
        // The calculator benches read through connections of their own, which see only committed
        // rows. The inserts are committed before the figuring, and anything compute_run leaves
        // uncommitted goes in with the second commit.
        c.commit();
        engine::compute_run(c, draft);
        c.commit();
    }
};

// The first call fills the database, and the benches make that call before their timed loops
// start, so no figure includes the filling.
Office& office() {
    static Office o;
    return o;
}

void page(benchmark::State& state, const std::string& path) {
    office().page(state, path);
}

void BM_PayrollListOf500(benchmark::State& state) {
    page(state, "/payroll/");
}
void BM_PayrollListLastPage(benchmark::State& state) {
    page(state, "/payroll/?page=10");
}
void BM_FinishedPayrollPage(benchmark::State& state) {
    page(state, "/payroll/" + std::to_string(office().last_run));
}
// A draft of 200 lines, figured, shown again.
void BM_DraftPayrollPageOf200(benchmark::State& state) {
    page(state, "/payroll/" + std::to_string(office().draft));
}
// An employee paid on every one of the 500 payrolls, with a deduction, a
// garnishment and leave adjustments on the page's cards.
void BM_EmployeePage(benchmark::State& state) {
    page(state, "/employees/" + std::to_string(office().first_emp));
}
void BM_NewEmployeePage(benchmark::State& state) {
    page(state, "/employees/new");
}
void BM_CalculatorPage(benchmark::State& state) {
    page(state, "/calculator/?go=check&emp=" + std::to_string(office().first_emp));
}

void BM_WhatIfPaycheck(benchmark::State& state) {
    auto& o = office();
    auto conn = db::connect(o.db_path);
    // Read once, outside the loop, so that the loop times the calculator call alone. The optional
    // can be dereferenced because the constructor inserted this company.
    const auto co = *db::get_company(conn, o.company);
    calculator::WhatIfInput in;
    in.hours = {40, 40};
    in.rate = 25.0;
    for (auto _ : state) {
        // The date lies in the draft's period and after the 26 finished payrolls dated 2026-01-01
        // (r from 416 to 441), which gave this employee 26 x 1,800 = 46,800 gross in that year.
        // The rate asked for, 25.00, differs from the 22.50 on the employee's row.
        auto w = calculator::paycheck(conn, co, o.first_emp, in, dates::parse_date("2026-03-11"));
        benchmark::DoNotOptimize(w);
    }
}
void BM_BonusGrossUp(benchmark::State& state) {
    auto& o = office();
    auto conn = db::connect(o.db_path);
    const auto co = *db::get_company(conn, o.company);
    for (auto _ : state) {
        auto g =
            calculator::gross_up(conn, co, o.first_emp, 500.0, dates::parse_date("2026-03-11"));
        benchmark::DoNotOptimize(g);
    }
}

// No bench relies on another having run, so each can be picked alone with a benchmark filter.
BENCHMARK(BM_PayrollListOf500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PayrollListLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishedPayrollPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DraftPayrollPageOf200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmployeePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewEmployeePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculatorPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhatIfPaycheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BonusGrossUp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
