// Company Setup's save of a setting no form reads (the phone number) with a year filed: three
// companies of one EIN paying 500 employees each every other week, every 2026 return marked
// filed and the W-2 copies of each company made. The save's cost is the watch it keeps over
// those forms: made before the write, asked what changed before the commit, then undone.
#include "core/dates.hpp"
#include "output/made_forms_watch.hpp"
#include "output/w2/made.hpp"
#include "report_company.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Year = tw::bench::ReportCompany;

void fill(tw::db::Connection& conn, const Year& c) {
    tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
    tw::bench::add_w2_year(conn, c);
    // Two more companies of the same EIN, each with its own 500 people and the same year.
    for (const char* name : {"Acme East", "Acme West"}) {
        conn.execute("INSERT INTO companies (name, ein, ein_shared_ok) VALUES (?, '38-1234567', 1)",
                     {std::string(name)});
        const std::int64_t other = conn.last_insert_rowid();
        conn.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) SELECT ?, "
                     "first_name, last_name || ?, '987-' || substr(ssn, 5) FROM employees WHERE "
                     "company_id = ?",
                     {other, std::string(name), c.cid});
        for (int k = 0; k < 26; ++k) {
            const std::string pay = tw::bench::biweekly_pay_date(k);
            conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                         "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                         {other, pay, pay, pay});
            const std::int64_t run = conn.last_insert_rowid();
            conn.execute(
                "INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                "med_wages, state_wages, fit, ss, medicare, mi_tax, net, er_ss, er_medicare) "
                "SELECT ?, e.id, 2000, 1900, 2000, 2000, 1900, 144.15, 124, 29, 71.27, 1531.58, "
                "124, 29 FROM employees e WHERE e.company_id = ?",
                {run, other});
        }
    }
    conn.execute("UPDATE companies SET ein_shared_ok = 1");
    for (const auto& r : conn.query("SELECT id FROM companies")) {
        const std::int64_t id = r.integer("id");
        conn.execute("INSERT INTO change_log (at, company_id, kind, entity, note) VALUES "
                     "('2027-01-20 10:00:00', ?, 'w2', 'company', ?)",
                     {id, tw::w2forms::copies_log_note(2026)});
    }
    for (const char* key : {"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"})
        for (const char* form : {"941", "uia"})
            conn.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                         "(?, ?, ?, '2027-01-25')",
                         {c.cid, std::string(form), std::string(key)});
    for (const char* form : {"940", "mi5081", "w2"})
        conn.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                     "(?, ?, '2026', '2027-01-25')",
                     {c.cid, std::string(form)});
}

Year& year() {
    static Year y("INSERT INTO companies (name, ein) VALUES ('Acme', '38-1234567')", fill, 500);
    return y;
}

// The save of one column with its line of the change history, under the watch, undone.
void save(benchmark::State& state, const std::string& column, const std::string& value) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    const tw::dates::Date today = *tw::dates::read_date("2027-02-10");
    tw::madeforms::keep_all(conn, today); // the forms kept once, as when they were made
    for (auto _ : state) {
        tw::db::Transaction tx(conn);
        tw::madeforms::Watch watch(conn, y.cid, today);
        tx.execute("UPDATE companies SET " + column + " = ? WHERE id = ?", {value, y.cid});
        // the save's line of the change history
        tx.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, field, "
                   "new_value) VALUES ('2027-02-10 10:00:00', ?, 'company', 'company', ?, ?, ?)",
                   {y.cid, y.cid, column, value});
        auto changed = watch.changed();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["employees"] = 1500;
}

void BM_CompanySetupSave(benchmark::State& state) {
    save(state, "phone", "517-555-0100");
}
BENCHMARK(BM_CompanySetupSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// A setting the 941s read: each of them figured once, the W-2s not.
void BM_CompanySetupSaveOfTheDepositSchedule(benchmark::State& state) {
    save(state, "depositor_schedule", "semiweekly");
}
BENCHMARK(BM_CompanySetupSaveOfTheDepositSchedule)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
