// A quarter of payrolls worked by hand at the 2026 rates, for every report's tests: one company
// paying four single employees every other Friday from 2026-01-09, with a 250,000.00 bonus for
// Park on 2026-03-13, and a draft that must count nowhere. The finished lines are written as
// they were figured (the reports only read lines), so the expected figures don't move when the
// engine does.
//
//   Novak, Ann   hourly 25.00 x 80 h = 2,000.00, 401(k) 5% = 100.00 (income tax only)
//   Ortiz, Ben   salary 2,307.70, Section 125 50.00 (every tax)
//   Park, Cara   salary 6,000.00; social security base reached by the bonus
//   Quinn, Dee   hourly 12.00 x 60 h = 720.00 + 300.00 reported cash tips
//
// Runs: 1..5 and 7 regular, paid 01-09, 01-23, 02-06, 02-20, 03-06 and 03-20; 6 the bonus,
// paid 03-13 for the period 03-13..03-13; 8 regular, periods 03-16..03-29 paid 04-03; 9 a draft
// paid 04-17. The employer's social security and Medicare equal the employee's on every line;
// futa = r2(futa_wages x 0.006) and suta = r2(suta_wages x 0.027) per line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/rounding.hpp"
#include "output/figures/record.hpp"
#include "support/source_dir.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::testing {

// The first row of a worksheet section whose label starts with `label`; nullptr when none does.
inline const reports::CellRow* row_of(const reports::Section& s, const std::string& label) {
    for (const auto& r : s.rows)
        if (!r.empty() && std::holds_alternative<std::string>(r[0]) &&
            std::get<std::string>(r[0]).rfind(label, 0) == 0)
            return &r;
    return nullptr;
}

class WorkedQuarter : public EncryptedDb {
protected:
    std::int64_t cid = 0;
    std::array<std::int64_t, 4> emp{}; // Novak, Ortiz, Park, Quinn
    std::vector<std::int64_t> runs;    // runs[0] is run 1

    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, ein, address, city, state, zip) VALUES "
                      "('Lakeshore Bakery', '38-1234567', '12 Main St', 'Lansing', 'MI', "
                      "'48933')");
        cid = conn_.last_insert_rowid();
        struct Person {
            const char* first;
            const char* last;
            const char* ssn;
        };
        const Person people[] = {{"Ann", "Novak", "123-45-6701"},
                                 {"Ben", "Ortiz", "123-45-6702"},
                                 {"Cara", "Park", "123-45-6703"},
                                 {"Dee", "Quinn", "123-45-6704"}};
        for (std::size_t i = 0; i < 4; ++i) {
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) "
                          "VALUES (?, ?, ?, ?)",
                          {cid, std::string(people[i].first), std::string(people[i].last),
                           std::string(people[i].ssn)});
            emp[i] = conn_.last_insert_rowid();
        }
        struct Run {
            const char* type;
            const char* start;
            const char* end;
            const char* pay;
            const char* status;
        };
        const Run plan[] = {{"regular", "2025-12-22", "2026-01-04", "2026-01-09", "final"},
                            {"regular", "2026-01-05", "2026-01-18", "2026-01-23", "final"},
                            {"regular", "2026-01-19", "2026-02-01", "2026-02-06", "final"},
                            {"regular", "2026-02-02", "2026-02-15", "2026-02-20", "final"},
                            {"regular", "2026-02-16", "2026-03-01", "2026-03-06", "final"},
                            {"bonus", "2026-03-13", "2026-03-13", "2026-03-13", "final"},
                            {"regular", "2026-03-02", "2026-03-15", "2026-03-20", "final"},
                            {"regular", "2026-03-16", "2026-03-29", "2026-04-03", "final"},
                            {"regular", "2026-03-30", "2026-04-12", "2026-04-17", "draft"}};
        for (const Run& r : plan) {
            conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                          {cid, std::string(r.start), std::string(r.end), std::string(r.pay),
                           std::string(r.status), std::string(r.type)});
            runs.push_back(conn_.last_insert_rowid());
        }
        // The wage bases reached, check by check (regular runs 1..5, 7, 8, 9 in that order).
        const double novak_futa[] = {2000, 2000, 2000, 1000, 0, 0, 0, 0};
        const double novak_suta[] = {2000, 2000, 2000, 2000, 1000, 0, 0, 0};
        const double ortiz_futa[] = {2257.70, 2257.70, 2257.70, 226.90, 0, 0, 0, 0};
        const double ortiz_suta[] = {2257.70, 2257.70, 2257.70, 2226.90, 0, 0, 0, 0};
        const double park_futa[] = {6000, 1000, 0, 0, 0, 0, 0, 0};
        const double park_suta[] = {6000, 3000, 0, 0, 0, 0, 0, 0};
        const double quinn_futa[] = {1020, 1020, 1020, 1020, 1020, 1020, 880, 0};
        const int regular[] = {0, 1, 2, 3, 4, 6, 7, 8};
        for (int k = 0; k < 8; ++k) {
            const std::int64_t run = runs[regular[k]];
            Line a;
            a.gross = 2000;
            a.ded_401k = 100;
            a.fit_wages = a.state_wages = 1900;
            a.ss_wages = a.med_wages = 2000;
            a.fit = 144.15, a.ss = 124.00, a.medicare = 29.00, a.mi_tax = 71.27, a.net = 1531.58;
            a.futa_wages = novak_futa[k], a.suta_wages = novak_suta[k];
            line(run, emp[0], a);
            Line b;
            b.gross = 2307.70;
            b.ded_125 = 50;
            b.fit_wages = b.state_wages = b.ss_wages = b.med_wages = 2257.70;
            b.fit = 187.08, b.ss = 139.98, b.medicare = 32.74, b.mi_tax = 76.99, b.net = 1820.91;
            b.futa_wages = ortiz_futa[k], b.suta_wages = ortiz_suta[k];
            line(run, emp[1], b);
            Line c;
            c.gross = c.fit_wages = c.state_wages = c.med_wages = 6000;
            c.fit = 1006.69, c.medicare = 87.00, c.mi_tax = 245.52;
            if (k < 5) { // runs 1..5: under the social security base
                c.ss_wages = 6000, c.ss = 372.00, c.net = 4288.79;
            } else { // from 03-20 on: the base is reached and Additional Medicare applies
                c.addl_med_wages = 6000, c.addl_medicare = 54.00, c.net = 4606.79;
            }
            c.futa_wages = park_futa[k], c.suta_wages = park_suta[k];
            line(run, emp[2], c);
            Line d;
            d.gross = 1020, d.tips_cash = 300, d.ss_tips = 300;
            d.fit_wages = d.state_wages = d.ss_wages = d.med_wages = 1020;
            d.fit = 40.08, d.ss = 63.24, d.medicare = 14.79, d.mi_tax = 33.87, d.net = 568.02;
            d.futa_wages = quinn_futa[k], d.suta_wages = 1020;
            line(run, emp[3], d);
        }
        Line bonus;
        bonus.gross = bonus.bonus = bonus.fit_wages = bonus.state_wages = bonus.med_wages = 250000;
        bonus.fit = 55000, bonus.ss_wages = 154500, bonus.ss = 9579, bonus.medicare = 3625;
        bonus.addl_med_wages = 80000, bonus.addl_medicare = 720, bonus.mi_tax = 10625;
        bonus.net = 250000 - 55000 - 9579 - 3625 - 720 - 10625;
        line(runs[5], emp[2], bonus);
    }

    // The quarter as the tests of forms filed start from: the bundled tax tables, without the
    // bonus (whose 250,000.00 day made the quarter semiweekly by the next-day rule, so the
    // schedule is the setting's), every line's pay subject to UIA (the wage base's words are
    // the report's), a monthly depositor and Michigan filer of an ordinary kind of employer.
    void filed_monthly() {
        taxtables::install_bundled(conn_, source_path("/tax_tables"));
        conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {runs[5]});
        conn_.execute("DELETE FROM payroll_runs WHERE id = ?", {runs[5]});
        conn_.execute("UPDATE pay_lines SET suta_subject = gross");
        conn_.execute("UPDATE companies SET depositor_schedule='monthly', "
                      "mi_filing_frequency='monthly', efw2_kind='N' WHERE id=?",
                      {cid});
    }

    struct Line {
        double gross = 0, bonus = 0, ded_401k = 0, ded_125 = 0, fit_wages = 0, ss_wages = 0,
               med_wages = 0, state_wages = 0, addl_med_wages = 0, futa_wages = 0, suta_wages = 0,
               fit = 0, ss = 0, medicare = 0, addl_medicare = 0, mi_tax = 0, net = 0, tips_cash = 0,
               ss_tips = 0, city_wages = 0, city_tax = 0;
        std::string city_name;
    };

    // One finished-as-figured line of `run` for `employee`.
    void line(std::int64_t run, std::int64_t employee, const Line& l) {
        conn_.execute(
            "INSERT INTO pay_lines (run_id, employee_id, gross, bonus, ded_401k, ded_125, "
            "fit_wages, ss_wages, med_wages, state_wages, addl_med_wages, futa_subject, "
            "futa_wages, "
            "suta_wages, fit, ss, medicare, addl_medicare, mi_tax, net, er_ss, er_medicare, "
            "futa, suta, tips_cash, ss_tips, city_wages, city_tax, city_name) VALUES (?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {run,
             employee,
             l.gross,
             l.bonus,
             l.ded_401k,
             l.ded_125,
             l.fit_wages,
             l.ss_wages,
             l.med_wages,
             l.state_wages,
             l.addl_med_wages,
             l.gross - l.ded_125, // Section 125 pay is not FUTA pay; a 401(k) deferral is
             l.futa_wages,
             l.suta_wages,
             l.fit,
             l.ss,
             l.medicare,
             l.addl_medicare,
             l.mi_tax,
             l.net,
             l.ss,
             l.medicare,
             rounding::r2(l.futa_wages * 0.006),
             rounding::r2(l.suta_wages * 0.027),
             l.tips_cash,
             l.ss_tips,
             l.city_wages,
             l.city_tax,
             l.city_name});
    }
};

} // namespace tw::testing
