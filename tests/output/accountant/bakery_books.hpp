// A company's books worked by hand in the journal tests: Lakeshore Bakery with its 2026 UIA rate
// of 2.7% and four employees, its finished payrolls and their pay lines written as given.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "support/source_dir.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::accountant::testing_books {

inline long long cents(double x) {
    return std::llround(x * 100.0);
}

using Figures = std::map<std::string, double>;

class BakeryBooks : public tw::testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    std::vector<std::int64_t> people; // Ann, Ben, Cara, Dee
    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
        conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Bakery', "
                      "'38-1234567')");
        cid = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)",
                      {cid});
        const char* const names[] = {"Ann", "Ben", "Cara", "Dee"};
        for (int i = 0; i < 4; ++i) {
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                          "(?, ?, 'Novak', ?)",
                          {cid, std::string(names[i]), "123-45-670" + std::to_string(i + 1)});
            people.push_back(conn_.last_insert_rowid());
        }
    }
    db::Row company() { return *db::get_company(conn_, cid); }
    // A finished regular payroll of one day.
    std::int64_t payroll(const std::string& pay) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                      {cid, pay, pay, pay});
        return conn_.last_insert_rowid();
    }
    // A pay line of the figures given, every other column left at its default.
    std::int64_t line(std::int64_t run, std::int64_t emp, const Figures& f) {
        std::string cols = "run_id, employee_id", marks = "?, ?";
        db::Params params{run, emp};
        for (const auto& [column, amount] : f) {
            cols += ", " + column;
            marks += ", ?";
            params.emplace_back(amount);
        }
        conn_.execute("INSERT INTO pay_lines (" + cols + ") VALUES (" + marks + ")", params);
        return conn_.last_insert_rowid();
    }
    // Ann's check of 2026-03-06: 2,000.00, income tax 200.00, social security 124.00 and
    // Medicare 29.00 each share, FUTA 2,000.00 x 0.006 = 12.00, UIA 2,000.00 x 2.7% = 54.00 (no
    // rounding), overpaid by 73.00 to be repaid by 2026-09-06; answers the overpayment's id.
    std::int64_t overpaid_march_check() {
        const auto orig = payroll("2026-03-06");
        const auto l = line(orig, people[0],
                            {{"gross", 2000},
                             {"fit_wages", 2000},
                             {"ss_wages", 2000},
                             {"med_wages", 2000},
                             {"state_wages", 2000},
                             {"futa_subject", 2000},
                             {"futa_wages", 2000},
                             {"suta_subject", 2000},
                             {"suta_wages", 2000},
                             {"fit", 200},
                             {"ss", 124},
                             {"er_ss", 124},
                             {"medicare", 29},
                             {"er_medicare", 29},
                             {"futa", 12},
                             {"suta", 54},
                             {"total_taxes", 353},
                             {"net", 1647}});
        conn_.execute("INSERT INTO pay_corrections (company_id, employee_id, line_id, "
                      "orig_run_id, orig_pay_date, kind, amount) VALUES (?, ?, ?, ?, "
                      "'2026-03-06', 'over', -73)",
                      {cid, people[0], l, orig});
        conn_.execute("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                      "orig_pay_date, deadline) VALUES (?, ?, ?, 73, '2026-03-06', '2026-09-06')",
                      {conn_.last_insert_rowid(), cid, people[0]});
        return conn_.last_insert_rowid();
    }
    // The 73.00 of overpayment `op` repaid in cash on `day`; answers the cash row's id.
    std::int64_t repaid_cash(std::int64_t op, const std::string& day) {
        conn_.execute("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, method) "
                      "VALUES (?, 73, ?, 'cash')",
                      {op, day});
        return conn_.last_insert_rowid();
    }
};

} // namespace tw::accountant::testing_books
