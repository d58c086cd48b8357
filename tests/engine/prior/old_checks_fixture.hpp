// A keyed test database holding old-program payrolls and their checks beside rows of pay before
// this program, written row by row, for the tests of the wage-base recap of an employee's year and
// of removing old-program checks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/prior/prior.hpp"
#include "finished_runs_fixture.hpp"
#include "store/db.hpp"

namespace old_checks {

using finished_runs::Params;
using finished_runs::Value;
using Cols = std::vector<std::pair<std::string, Value>>;

class OldChecksDb : public finished_runs::FinishedRunsDb {
protected:
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company();
        ann = employee(co, "Ann", "Baker");
        bo = employee(co, "Bo", "Cruz");
    }
    std::int64_t insert(const std::string& table, const Cols& cols) {
        std::string names, marks;
        Params params;
        for (const auto& [n, v] : cols) {
            names += (names.empty() ? "" : ", ") + n;
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(v);
        }
        return exec("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", params);
    }
    // A finished old-program payroll paid on `pay_date`.
    std::int64_t old_run(const std::string& pay_date, std::int64_t company_id = 0) {
        return run(company_id ? company_id : co, pay_date, pay_date, pay_date, "final", "imported");
    }
    // An old check: `wages` of social security, Medicare, FUTA and UIA wages before any cap,
    // kept in its detail as the saver keeps them.
    std::int64_t old_check(std::int64_t run_id, std::int64_t emp, double wages,
                           const Cols& more = {}) {
        Cols cols = {{"run_id", run_id},
                     {"employee_id", emp},
                     {"gross", wages},
                     {"ss_wages", wages},
                     {"med_wages", wages},
                     {"futa_subject", wages},
                     {"suta_subject", wages},
                     {"detail", "{\"imported\": {\"ss_subject\": " + std::to_string(wages) +
                                    ", \"futa_base\": " + std::to_string(wages) + "}}"}};
        for (const auto& [n, v] : more) {
            bool found = false;
            for (auto& c : cols)
                if (c.first == n) {
                    c.second = v;
                    found = true;
                }
            if (!found)
                cols.emplace_back(n, v);
        }
        return insert("pay_lines", cols);
    }
    // Pay before this program of one quarter.
    std::int64_t pay_before(std::int64_t emp, int year, int quarter, const std::string& through,
                            double wages, const Cols& more = {}) {
        Cols cols = {{"company_id", co},           {"employee_id", emp},
                     {"year", std::int64_t{year}}, {"quarter", std::int64_t{quarter}},
                     {"through_date", through},    {"gross", wages},
                     {"ss_wages", wages},          {"med_wages", wages},
                     {"futa_subject", wages},      {"suta_subject", wages}};
        cols.insert(cols.end(), more.begin(), more.end());
        return insert("prior_wages", cols);
    }
    double figure(const std::string& table, std::int64_t id, const std::string& column) {
        return conn_.query_one("SELECT " + column + " AS v FROM " + table + " WHERE id=?", {id})
            ->real("v");
    }
    tw::db::Row company_row() { return *tw::db::get_company(conn_, co); }
    void recap(std::int64_t emp, int year) {
        tw::prior::recap_year(conn_, company_row(), emp, year);
        conn_.commit();
    }
    std::int64_t history_rows() { return number("SELECT COUNT(*) FROM change_log"); }

    std::int64_t co = 0, ann = 0, bo = 0;
};

} // namespace old_checks
