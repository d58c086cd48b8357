// A company of 200 employees in a fresh encrypted database in a temporary folder, removed at the
// end: what the report benches share. Each bench adds its own finished payrolls.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"

namespace tw::bench {

struct ReportCompany {
    std::filesystem::path dir;
    std::string db;
    std::int64_t cid = 0;
    std::vector<std::int64_t> people;

    // `company_sql` inserts the company; `fill` adds the payrolls on the same connection, which
    // is committed after it.
    template <class Fill>
    ReportCompany(const std::string& company_sql, Fill&& fill, int employees = 200) {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        protect::setup(db, "correct horse battery");
        auto conn = db::connect(db);
        conn.execute(company_sql);
        cid = conn.last_insert_rowid();
        for (int i = 0; i < employees; ++i) {
            conn.execute(
                "INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                "(?, 'Pat', ?, ?)",
                {cid, fmt::format("Worker{:03d}", i), fmt::format("123-45-{:04d}", i + 1)});
            people.push_back(conn.last_insert_rowid());
        }
        fill(conn, *this);
        conn.commit();
    }
    ~ReportCompany() {
        vault::forget(db);
        std::filesystem::remove_all(dir);
    }
    ReportCompany(const ReportCompany&) = delete;
    ReportCompany& operator=(const ReportCompany&) = delete;

    // A finished regular payroll of the company; answers its id.
    std::int64_t add_run(db::Connection& conn, const std::string& start, const std::string& end,
                         const std::string& pay) const {
        conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                     "status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                     {cid, start, end, pay});
        return conn.last_insert_rowid();
    }
};

// The 26 pay dates of a year paid every other week: the 6th and the 20th of each month.
inline std::string biweekly_pay_date(int k) {
    return fmt::format("2026-{:02d}-{:02d}", k / 2 + 1, k % 2 ? 20 : 6);
}

// A year of W-2 pay for every person of the company: 26 biweekly finished payrolls of $2,000
// with a 401(k) deferral, overtime premium, cash tips and Detroit city tax.
inline void add_w2_year(db::Connection& conn, const ReportCompany& c) {
    for (int k = 0; k < 26; ++k) {
        const std::string pay = biweekly_pay_date(k);
        const auto run = c.add_run(conn, pay, pay, pay);
        for (std::int64_t e : c.people)
            conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                         "med_wages, state_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                         "er_medicare, ded_401k, ot_premium, tips_cash, ss_tips, city_name, "
                         "city_wages, city_tax) VALUES (?, ?, 2000, 1900, 2000, 2000, 1900, "
                         "144.15, 124, 29, 71.27, 1531.58, 124, 29, 100, 37.5, 40, 40, "
                         "'Detroit', 2000, 48)",
                         {run, e});
    }
}

} // namespace tw::bench
