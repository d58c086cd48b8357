// A company of one employee with the bundled tax tables, and finished payrolls of one line each
// carrying the taxes a test names: the ground the tax payment tests build on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "store/db.hpp"
#include "support/source_dir.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::testing {

// The taxes of one pay line, dollars; all 0 unless set.
struct TaxLine {
    double fit = 0, ss = 0, er_ss = 0, medicare = 0, er_medicare = 0, addl_medicare = 0;
    double mi_tax = 0, futa = 0, futa_wages = 0, suta = 0, suta_wages = 0, city_tax = 0;
    std::string city_name;
};

class TaxCompany : public EncryptedDb {
protected:
    std::int64_t cid = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
        cid = add_company("38-1234567");
    }

    std::int64_t add_company(const std::string& ein, const std::string& name = "") {
        conn_.execute("INSERT INTO companies (name, ein) VALUES (?, ?)",
                      {name.empty() ? "Company " + ein : name, ein});
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                      "(?, 'Ann', 'Novak', '123-45-6701')",
                      {id});
        conn_.commit();
        return id;
    }

    // A payroll of `company` (default the first) paid on `day` with one line of those taxes.
    std::int64_t pay(const std::string& day, const TaxLine& t, std::int64_t company = 0,
                     const std::string& status = "final") {
        const std::int64_t c = company ? company : cid;
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
                      {c, day, day, day, status});
        const std::int64_t run = conn_.last_insert_rowid();
        const std::int64_t emp =
            conn_.query_one("SELECT MIN(id) AS id FROM employees WHERE company_id=?", {c})
                ->integer("id");
        conn_.execute(
            "INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, er_ss, medicare, "
            "er_medicare, addl_medicare, mi_tax, futa, futa_wages, suta, suta_wages, city_tax, "
            "city_name) VALUES (?, ?, 1000, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {run, emp, t.fit, t.ss, t.er_ss, t.medicare, t.er_medicare, t.addl_medicare, t.mi_tax,
             t.futa, t.futa_wages, t.suta, t.suta_wages, t.city_tax, t.city_name});
        conn_.commit();
        return run;
    }

    // A finished payroll paid on `day` whose one line withholds `fit` of income tax, nothing else.
    std::int64_t pay(const std::string& day, double fit) {
        TaxLine t;
        t.fit = fit;
        return pay(day, t);
    }

    db::Row company(std::int64_t id = 0) { return *db::get_company(conn_, id ? id : cid); }

    void set(const std::string& column, const db::Value& v, std::int64_t id = 0) {
        conn_.execute("UPDATE companies SET " + column + "=? WHERE id=?", {v, id ? id : cid});
        conn_.commit();
    }
};

} // namespace tw::testing
