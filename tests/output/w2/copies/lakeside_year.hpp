// A 2026 of four employees worked by hand, with the year's lines as they were figured (the W-2s
// only read lines), and a sister company of the same EIN that paid one of them too:
//
//   A  Maria L Gonzalez-Ruiz, over the social security base: gross 210,000.00 over two checks,
//      FIT 38,500.00, social security 184,500.00 x 6.2% = 11,439.00, Medicare 1.45% = 3,045.00
//      and 0.9% Additional Medicare on 10,000.00 over 200,000.00 = 90.00 (Michigan 4.25% of
//      the wages for income tax with no exemptions, for everyone)
//   B  James O'Neil Jr, 401(k) and section 125, half paid by each company: gross 52,000.00,
//      401(k) 2,600.00, section 125 1,200.00, FIT 3,950.00; wages for income tax
//      52,000 - 2,600 - 1,200 = 48,200.00, for social security and Medicare 52,000 - 1,200 =
//      50,800.00, taxes 6.2% = 3,149.60 and 1.45% = 736.60
//   C  Lin Chen, tipped, code 102: wages 18,000.00 and cash + charged tips 15,000.00 +
//      7,000.00 over three checks of 13,333.3333 / 13,333.3333 / 13,333.3334 taxable pay;
//      social security 6.2% of 40,000 = 2,480.00, Medicare 580.00
//   D  Ola Dube, tips at the base on one line: wages 180,000.00 + tips 10,000.00; social
//      security tips r2(min(10,000, 184,500 x 10,000 / 190,000)) = 9,710.53, taxes 11,439.00
//      and 1.45% of 190,000 = 2,755.00; Detroit 1.2% of 190,000 = 2,280.00
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "store/db.hpp"
#include "support/source_dir.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::testing {

class LakesideYear : public EncryptedDb {
protected:
    std::int64_t cid = 0, sister = 0;
    std::int64_t a = 0, b_here = 0, b_there = 0, c = 0, d = 0;
    db::Row company;

    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
        cid = add_company("Lakeside Bakery LLC");
        sister = add_company("Lakeside Catering");
        a = person(cid, "Maria", "L", "Gonzalez-Ruiz", "212345678", "1200 Elm St Apt 4B",
                   "East Lansing", "48823");
        b_here = person(cid, "James", "", "O'Neil Jr", "345-67-8901", "88 Oak Ave", "Lansing",
                        "48910-2207");
        b_there = person(sister, "James", "", "O'Neil Jr", "345678901", "88 Oak Ave", "Lansing",
                         "48910-2207");
        c = person(cid, "Lin", "", "Chen", "456789012", "7 Pine Ct", "Lansing", "48911", " 102 ");
        d = person(cid, "Ola", "", "Dube", "567890123", "3 Fort St", "Detroit", "48226");

        const auto june = run(cid, "2026-06-26"), dec = run(cid, "2026-12-18");
        line(june, a,
             {{"gross", 105000},
              {"fit_wages", 105000},
              {"fit", 19250},
              {"ss_wages", 105000},
              {"ss", 6510},
              {"med_wages", 105000},
              {"medicare", 1522.5},
              {"state_wages", 105000},
              {"mi_tax", 4462.5}});
        line(dec, a,
             {{"gross", 105000},
              {"fit_wages", 105000},
              {"fit", 19250},
              {"ss_wages", 79500},
              {"ss", 4929},
              {"med_wages", 105000},
              {"medicare", 1522.5},
              {"addl_medicare", 90},
              {"state_wages", 105000},
              {"mi_tax", 4462.5}});
        const Figures b_half = {{"gross", 26000},       {"fit_wages", 24100}, {"fit", 1975},
                                {"ss_wages", 25400},    {"ss", 1574.8},       {"med_wages", 25400},
                                {"medicare", 368.3},    {"ded_401k", 1300},   {"ded_125", 600},
                                {"state_wages", 24100}, {"mi_tax", 1024.25}};
        line(june, b_here, b_half);
        line(run(sister, "2026-11-20"), b_there, b_half); // paid last: the W-2's record
        // C's three checks: the year's sums carry four places and come to whole cents
        const auto march = run(cid, "2026-03-06");
        for (const auto& [when, last] :
             {std::pair<std::int64_t, bool>{march, false}, {june, false}, {dec, true}})
            line(when, c,
                 {{"gross", last ? 13333.3334 : 13333.3333},
                  {"fit_wages", last ? 13333.3334 : 13333.3333},
                  {"ss_wages", last ? 13333.3334 : 13333.3333},
                  {"med_wages", last ? 13333.3334 : 13333.3333},
                  {"ss", last ? 826.6666 : 826.6667},
                  {"medicare", last ? 193.3334 : 193.3333},
                  {"ss_tips", last ? 7333.3334 : 7333.3333},
                  {"tips_cash", 5000},
                  {"tips_charged", last ? 2333.3334 : 2333.3333},
                  {"state_wages", last ? 13333.3334 : 13333.3333},
                  {"mi_tax", last ? 566.6666 : 566.6667}});
        line(dec, d,
             {{"gross", 190000},
              {"fit_wages", 190000},
              {"fit", 41000},
              {"ss_wages", 184500},
              {"ss_tips", 9710.53},
              {"ss", 11439},
              {"med_wages", 190000},
              {"medicare", 2755},
              {"tips_cash", 10000},
              {"state_wages", 190000},
              {"mi_tax", 8075},
              {"city_wages", 190000},
              {"city_tax", 2280}},
             "Detroit");
        company = *db::get_company(conn_, cid);
    }

    using Figures = std::map<std::string, double>;

    std::int64_t add_company(const std::string& name) {
        conn_.execute("INSERT INTO companies (name, ein, address, city, state, zip) VALUES (?, "
                      "'38-1234567', '410 N Clinton, Suite 200', 'Lansing', 'MI', '48933-1234')",
                      {name});
        return conn_.last_insert_rowid();
    }
    std::int64_t person(std::int64_t company_id, const std::string& first,
                        const std::string& middle, const std::string& last, const std::string& ssn,
                        const std::string& address, const std::string& city, const std::string& zip,
                        const std::string& ttoc = "") {
        conn_.execute("INSERT INTO employees (company_id, first_name, middle_name, last_name, ssn, "
                      "address, city, state, zip, tip_occupation_code1) VALUES (?, ?, ?, ?, ?, ?, "
                      "?, 'MI', ?, ?)",
                      {company_id, first, middle, last, ssn, address, city, zip, ttoc});
        return conn_.last_insert_rowid();
    }
    std::int64_t run(std::int64_t company_id, const std::string& pay) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                      {company_id, pay, pay, pay});
        return conn_.last_insert_rowid();
    }
    void line(std::int64_t run_id, std::int64_t employee, const Figures& f,
              const std::string& city = "") {
        std::string cols = "run_id, employee_id, city_name", marks = "?, ?, ?";
        db::Params params{run_id, employee, city};
        for (const auto& [name, value] : f) {
            cols += ", " + name;
            marks += ", ?";
            params.emplace_back(value);
        }
        conn_.execute("INSERT INTO pay_lines (" + cols + ") VALUES (" + marks + ")", params);
    }
};

} // namespace tw::testing
