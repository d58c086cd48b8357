// The Returns page over a year filed: a company of 500 employees paid every other week (26
// finished payrolls, 13,000 paychecks), every 2026 return marked filed and kept as filed, asked
// for as a browser would on a day of the next February.
#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_app.hpp"
#include "core/dates.hpp"
#include "output/made_forms_watch.hpp"
#include "report_company.hpp"
#include "views/shared/pages.hpp"

namespace {

struct Year : tw::bench::BenchApp {
    // How many filed returns were kept for the company. It stays 0 when the build lacks the header
    // tested for in the constructor, and the page is then timed without that step.
    std::size_t kept = 0;
    Year() {
        auto c = tw::db::connect(db_path);
        c.execute("INSERT INTO companies (name, ein, pay_frequency) VALUES ('Acme', '381234567', "
                  "'biweekly')");
        // Read at once, since each later insert replaces the connection's last row id; the
        // employees, payrolls and filings below all need this one.
        const std::int64_t company = c.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < 500; ++i) {
            // The counter makes each name and number distinct: i = 0 gives Worker000 and
            // 123-45-0001, i = 499 gives Worker499 and 123-45-0500.
            c.execute(
                "INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                "'Pat', ?, ?)",
                {company, fmt::format("Worker{:03d}", i), fmt::format("123-45-{:04d}", i + 1)});
            people.push_back(c.last_insert_rowid());
        }
        for (int k = 0; k < 26; ++k) {
            const std::string day = tw::bench::biweekly_pay_date(k);
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                      {company, day, day, day});
            const std::int64_t run = c.last_insert_rowid();
            for (std::int64_t e : people)
                c.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                          "med_wages, state_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                          "er_medicare, futa, suta, suta_subject, suta_wages) VALUES (?, ?, 2000, "
                          "1900, 2000, 2000, 1900, 144.15, 124, 29, 71.27, 1531.58, 124, 29, 12, "
                          "54, 2000, 2000)",
                          {run, e});
        }
        // The period key's form follows how often a return is due: a quarter here, a two-digit
        // month such as 2026-03 for mi5080, the bare year for the annual forms. That makes 8 + 12
        // + 3 = 23 filings.
        for (const char* key : {"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"})
            for (const char* form : {"941", "uia"})
                c.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                          "(?, ?, ?, '2027-01-25')",
                          {company, std::string(form), std::string(key)});
        for (int m = 1; m <= 12; ++m)
            c.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                      "(?, 'mi5080', ?, '2027-01-25')",
                      {company, fmt::format("2026-{:02d}", m)});
        for (const char* form : {"940", "mi5081", "w2"})
            c.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                      "(?, ?, '2026', '2027-01-25')",
                      {company, std::string(form)});
        // Committed before the returns are kept and before a page is asked for, because another
        // connection sees only committed rows.
        c.commit();
        // Set before the returns are kept, which takes this same date, and left in place for the
        // rest of the process, so both benchmarks draw the page as of February 10, after the
        // filing date of January 25.
        tw::views::testing::today() = tw::dates::read_date("2027-02-10");
#if __has_include("store/tables_seen.hpp")
        // the returns kept as they were marked filed
        tw::madeforms::keep_all(c, *tw::views::testing::today());
        kept = tw::madeforms::kept(c, {company}).size();
#endif
    }
};

Year& year() {
    static Year y;
    return y;
}

void BM_ReturnsPage(benchmark::State& state) {
    // The year is built, if it wasn't yet, before the page's timing begins.
    year().page(state, "/tax-payments/returns");
    // Written by hand, so it has to change together with the employee loop in the constructor.
    state.counters["employees"] = 500;
    state.counters["kept"] = static_cast<double>(year().kept);
}
BENCHMARK(BM_ReturnsPage)->Unit(benchmark::kMillisecond);

// The page drawn again after each commit, as after a payroll is finished or a return marked.
void BM_ReturnsPageAfterAWrite(benchmark::State& state) {
    Year& y = year();
    auto c = tw::db::connect(y.db_path);
    for (auto _ : state) {
        // Sets the phone to itself: no value changes, yet SQLite still writes the row, so the
        // commit counts as a change to the database while the page's content stays the same.
        c.execute("UPDATE companies SET phone = phone");
        // The update and the commit are inside the timed loop, so the result is the write plus the
        // page, not the page alone.
        c.commit();
        y.get("/tax-payments/returns");
    }
}
BENCHMARK(BM_ReturnsPageAfterAWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
