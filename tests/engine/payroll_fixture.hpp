// A keyed test database with the shipped 2026 tax table installed, for figuring and finishing
// whole payrolls: companies, employees, payrolls and their lines written as plain rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "store/vault.hpp"
#include "support/source_dir.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace payroll_test {

using tw::db::Params;
using tw::db::Value;
using Cols = std::vector<std::pair<std::string, Value>>;

// Hourly, 20.00 an hour, single, one Michigan exemption, no city.
inline Cols hourly(const char* first, const char* last) {
    return {{"first_name", first},  {"last_name", last},      {"pay_type", "hourly"},
            {"hourly_rate", 20.0},  {"w4_version", "2020"},   {"filing_status", "single"},
            {"mi_exemptions", 1.0}, {"city_exemptions", 1.0}, {"min_wage_class", "regular"}};
}

// Salaried exempt, 2,500.00 a paycheck, married filing jointly, two Michigan exemptions.
inline Cols salaried(const char* first, const char* last) {
    return {{"first_name", first},         {"last_name", last},
            {"pay_type", "salary_exempt"}, {"salary_per_period", 2500.0},
            {"w4_version", "2020"},        {"filing_status", "married_jointly"},
            {"mi_exemptions", 2.0},        {"city_exemptions", 2.0}};
}

// Every day Monday to Friday with set hours, the weekend off; one weekday may vary.
inline std::string saved_week(double hours, const char* variable_day = "") {
    std::string out = "{";
    const char* keys[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    for (int i = 0; i < 7; ++i) {
        std::string day;
        if (std::string(keys[i]) == variable_day)
            day = R"({"kind": "variable"})";
        else if (i < 5)
            day = R"({"kind": "fixed", "hours": )" + std::to_string(hours) + "}";
        else
            day = R"({"kind": "off"})";
        out += std::string(i ? ", " : "") + "\"" + keys[i] + "\": " + day;
    }
    return out + "}";
}

class PayrollDb : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        // The key store knows the data key, as after a sign-in: bank numbers are sealed with it.
        tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
        // Many small commits: durability on disk is no part of what these tests check.
        conn_.execute("PRAGMA synchronous = OFF");
        tw::taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
        conn_.commit();
    }

    std::int64_t insert(const std::string& table, const Cols& cols) {
        std::string names, marks;
        Params params;
        for (const auto& [n, v] : cols) {
            names += (names.empty() ? "" : ", ") + n;
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(v);
        }
        conn_.execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", params);
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // `base` with the columns of `more` set (replacing those it already has).
    static Cols with(Cols base, const Cols& more) {
        for (const auto& [name, value] : more) {
            auto it = std::find_if(base.begin(), base.end(),
                                   [&name](const auto& c) { return c.first == name; });
            if (it == base.end())
                base.emplace_back(name, value);
            else
                it->second = value;
        }
        return base;
    }

    // A biweekly company whose workweek day has no value yet.
    std::int64_t company(const Cols& more = {}) {
        return insert("companies", with({{"name", "Acme Tool"},
                                         {"pay_frequency", "biweekly"},
                                         {"workweek_start_day", Value()}},
                                        more));
    }
    std::int64_t employee(std::int64_t company_id, Cols cols) {
        cols.emplace_back("company_id", company_id);
        return insert("employees", cols);
    }
    // A draft payroll for the fortnight from Sunday, February 15, 2026, paid March 6.
    std::int64_t payroll(std::int64_t company_id, const Cols& more = {}) {
        return insert("payroll_runs", with({{"company_id", company_id},
                                            {"period_start", "2026-02-15"},
                                            {"period_end", "2026-02-28"},
                                            {"pay_date", "2026-03-06"},
                                            {"pay_group_id", std::int64_t{0}}},
                                           more));
    }
    // The employee's line of the payroll: 40 hours in each week unless told otherwise.
    void input(std::int64_t run_id, std::int64_t emp_id, const Cols& more = {}) {
        insert("run_inputs", with({{"run_id", run_id},
                                   {"employee_id", emp_id},
                                   {"hours_wk1", 40.0},
                                   {"hours_wk2", 40.0}},
                                  more));
    }
    void exec(const std::string& sql, const Params& params = {}) {
        conn_.execute(sql, params);
        conn_.commit();
    }
    // The first column of the first row of a "SELECT COUNT(*) AS n ..." or the like.
    std::int64_t count(const std::string& sql, const Params& params = {}) {
        return conn_.query_one(sql, params)->integer("n");
    }
    tw::db::Rows rows(const std::string& sql, const Params& params = {}) {
        return conn_.query(sql, params);
    }
};

} // namespace payroll_test
