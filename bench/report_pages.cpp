// The report pages over a year of a company of 200 employees paid every other week (26 finished
// payrolls, 5,200 paychecks): the year's withholding summary and the fourth quarter's UIA
// worksheet as pages, and the summary as its PDF, each asked for as a browser would.
#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_app.hpp"
#include "core/dates.hpp"

namespace {

struct Year : tw::bench::BenchApp {
    Year() {
        auto c = tw::db::connect(db_path);
        c.execute("INSERT INTO companies (name, ein, pay_frequency) VALUES ('Acme', '381234567', "
                  "'biweekly')");
        const std::int64_t company = c.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < 200; ++i) {
            c.execute(
                "INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                "'Pat', ?, ?)",
                {company, fmt::format("Worker{:03d}", i), fmt::format("123-45-{:04d}", i + 1)});
            people.push_back(c.last_insert_rowid());
        }
        // every other Friday from January 9
        tw::dates::Date pay = tw::dates::parse_date("2026-01-09");
        for (int k = 0; k < 26; ++k, pay += std::chrono::days(14)) {
            const std::string day = tw::dates::iso(pay);
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, 'final', 'regular', 0)",
                      {company, day, day, day});
            const std::int64_t run = c.last_insert_rowid();
            for (std::int64_t e : people)
                c.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                          "med_wages, fit, ss, medicare, mi_tax, net, er_ss, er_medicare, futa, "
                          "suta, suta_subject, suta_wages, check_amount) VALUES (?, ?, 2000, "
                          "1900, 2000, 2000, 144.15, 124, 29, 71.27, 1531.58, 124, 29, 12, 54, "
                          "2000, 2000, 1531.58)",
                          {run, e});
        }
        c.commit();
    }
    // The accountant's address and a password saved, or cleared: the pages then draw, or leave
    // out, a Send to my accountant button beside each download.
    void accountant(bool set) {
        auto c = tw::db::connect(db_path);
        c.execute("UPDATE companies SET acct_email=?, acct_password_enc=?",
                  {std::string(set ? "books@cpa.example" : ""), std::string(set ? "sealed" : "")});
        c.commit();
    }
};

Year& year() {
    static Year y;
    return y;
}

void BM_SummaryPage(benchmark::State& state) {
    year().page(state, "/reports/summary?year=2026");
}
BENCHMARK(BM_SummaryPage)->Unit(benchmark::kMillisecond);

void BM_SummaryPageWithSendButtons(benchmark::State& state) {
    year().accountant(true);
    year().page(state, "/reports/summary?year=2026");
    year().accountant(false);
}
BENCHMARK(BM_SummaryPageWithSendButtons)->Unit(benchmark::kMillisecond);

void BM_Uia1028Page(benchmark::State& state) {
    year().page(state, "/reports/uia1028?year=2026&quarter=4");
}
BENCHMARK(BM_Uia1028Page)->Unit(benchmark::kMillisecond);

void BM_SummaryPdf(benchmark::State& state) {
    year().page(state, "/reports/summary?year=2026&format=pdf");
}
BENCHMARK(BM_SummaryPdf)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
