// A company with three employees and three finished payrolls of March 2026 (the last one
// uploaded from the old payroll program), every figure set by hand: the ground the workbook and
// package tests check their cells against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "output/figures/record.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

namespace tw::testing {

class AccountantBooks : public EncryptedDb {
protected:
    std::int64_t cid = 0;
    std::int64_t ann = 0, ben = 0, eve = 0;
    std::int64_t r1 = 0, r2 = 0, r3 = 0;

    // The name a spreadsheet would run as a formula, were it written as one.
    static constexpr const char* FORMULA_NAME = "=HYPERLINK(\"http://evil.example\")";

    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, ein) VALUES ('Maple Street Bakery', "
                      "'38-1234567')");
        cid = conn_.last_insert_rowid();
        ann = employee("Ann", "Novak", "1042", "123-45-6701");
        ben = employee("Ben", "Alvarez", "  ", "987654321");
        eve = employee("Eve", FORMULA_NAME, "", "555-12-0003");
        conn_.commit();
    }

    std::int64_t employee(const std::string& first, const std::string& last,
                          const std::string& number, const std::string& ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, employee_number, "
                      "ssn) VALUES (?, ?, ?, ?, ?)",
                      {cid, first, last, number, ssn});
        return conn_.last_insert_rowid();
    }

    std::int64_t run(const std::string& pay_date, const std::string& type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', ?)",
                      {cid, pay_date, pay_date, pay_date, type});
        return conn_.last_insert_rowid();
    }

    void line(std::int64_t run_id, std::int64_t emp, const std::map<std::string, double>& f) {
        std::string cols = "run_id, employee_id", marks = "?, ?";
        db::Params params = {run_id, emp};
        for (const auto& [k, v] : f) {
            cols += ", " + k;
            marks += ", ?";
            params.emplace_back(v);
        }
        conn_.execute("INSERT INTO pay_lines (" + cols + ") VALUES (" + marks + ")", params);
    }

    // Ann's usual week: $1,000.00 gross, $40.00 to her 401(k) and $10.00 to her HSA, paid by
    // direct deposit; 0.004 of city tax and of employer HSA, under a cent each paycheck.
    static std::map<std::string, double> ann_week() {
        return {{"reg_hours", 40},
                {"gross", 1000},
                {"fit", 80},
                {"ss", 62},
                {"medicare", 14.5},
                {"mi_tax", 42.5},
                {"city_tax", 0.004},
                {"total_taxes", 199},
                {"ded_401k", 40},
                {"ded_hsa", 10},
                {"total_deductions", 50},
                {"net", 750},
                {"dd_amount", 750},
                {"er_ss", 62},
                {"er_medicare", 14.5},
                {"futa", 6},
                {"suta", 27},
                {"er_hsa", 0.004}};
    }

    // The three payrolls: March 6 (Ann with overtime and Additional Medicare, Ben by check),
    // March 13 (Ann with a $12.50 reimbursement, Eve by check), March 20 (Ann, old program).
    void three_payrolls() {
        r1 = run("2026-03-06");
        auto a1 = ann_week();
        a1["reg_hours"] = 40.125;
        a1["ot_hours"] = 2.25;
        a1["addl_medicare"] = 0.45;
        line(r1, ann, a1);
        line(r1, ben,
             {{"reg_hours", 20},
              {"gross", 400},
              {"fit", 20},
              {"ss", 24.8},
              {"medicare", 5.8},
              {"mi_tax", 17},
              {"net", 332.4},
              {"check_amount", 332.4},
              {"er_ss", 24.8},
              {"er_medicare", 5.8},
              {"futa", 2.4},
              {"suta", 10.8}});
        r2 = run("2026-03-13");
        auto a2 = ann_week();
        a2["reimburse"] = 12.5;
        a2["net"] = 762.5;
        a2["dd_amount"] = 762.5;
        line(r2, ann, a2);
        line(r2, eve,
             {{"reg_hours", 10},
              {"gross", 150},
              {"ss", 9.3},
              {"medicare", 2.18},
              {"mi_tax", 6.38},
              {"net", 132.14},
              {"check_amount", 132.14},
              {"er_ss", 9.3},
              {"er_medicare", 2.18},
              {"futa", 0.9},
              {"suta", 4.05}});
        r3 = run("2026-03-20", "imported");
        line(r3, ann, ann_week());
        conn_.commit();
    }

    db::Row company() { return *db::get_company(conn_, cid); }

    std::vector<db::Row> runs(const std::vector<std::int64_t>& ids) {
        std::vector<db::Row> out;
        for (auto id : ids)
            out.push_back(*conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {id}));
        return out;
    }
};

// Cells as the tests write them: text, a whole number, an amount.
inline reports::Cell S(const std::string& s) {
    return s;
}
inline reports::Cell I(std::int64_t i) {
    return i;
}
inline reports::Cell D(double d) {
    return d;
}

inline std::string show(const reports::Cell& c) {
    if (const auto* s = std::get_if<std::string>(&c))
        return "\"" + *s + "\"";
    if (const auto* i = std::get_if<std::int64_t>(&c))
        return "#" + std::to_string(*i);
    if (const auto* d = std::get_if<double>(&c))
        return std::to_string(*d);
    return "(none)";
}

// The row's cells match the worked ones: the same kind, texts alike, amounts to the cent.
inline void expect_cells(const reports::CellRow& got, const reports::CellRow& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t j = 0; j < want.size(); ++j) {
        SCOPED_TRACE("cell " + std::to_string(j));
        ASSERT_EQ(got[j].index(), want[j].index()) << show(got[j]) << " vs " << show(want[j]);
        if (const auto* d = std::get_if<double>(&want[j]))
            EXPECT_LT(std::fabs(std::get<double>(got[j]) - *d), 0.0005)
                << show(got[j]) << " vs " << show(want[j]);
        else
            EXPECT_EQ(got[j], want[j]) << show(got[j]) << " vs " << show(want[j]);
    }
}

} // namespace tw::testing
