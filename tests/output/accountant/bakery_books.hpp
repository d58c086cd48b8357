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
};

} // namespace tw::accountant::testing_books
