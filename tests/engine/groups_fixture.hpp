// A keyed test database with companies, pay groups, employees and payrolls written as JSON
// objects of column values, for the tests of run set-up across pay groups.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "support/test_db.hpp"

// The writing helpers gather column values in a JSON object and pass it to insert, which uses the
// keys as column names, binds the values and commits, so the row is stored when a helper returns.
// Arguments with a parameter of their own overwrite the same key in the caller's extra columns,
// while the default company name and pay date go in only where the key is absent. Rows refer to
// each other by id, so a company comes before its groups, employees and runs, and a run and an
// employee before their input or line.
class GroupsDb : public tw::testing::EncryptedDb {
protected:
    using json = nlohmann::ordered_json;

    // Inserts one row; answers its id.
    std::int64_t insert(const std::string& table, const json& cols) {
        std::string names, marks;
        tw::db::Params params;
        // Both lists grow in step with params: {"a": 1, "b": null} gives "a, b", "?, ?" and two
        // bound values. Integers are tested before other numbers because is_number is true of them
        // as well. Whatever falls through is read as a string, so an array or object throws.
        for (const auto& [name, v] : cols.items()) {
            names += (names.empty() ? "" : ", ") + name;
            marks += marks.empty() ? "?" : ", ?";
            if (v.is_null())
                params.emplace_back(std::monostate{});
            else if (v.is_boolean())
                params.emplace_back(std::int64_t(v.get<bool>()));
            else if (v.is_number_integer())
                params.emplace_back(v.get<std::int64_t>());
            else if (v.is_number())
                params.emplace_back(v.get<double>());
            else
                params.emplace_back(v.get<std::string>());
        }
        conn_.execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", params);
        std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }

    std::int64_t company(json cols = json::object()) {
        if (!cols.contains("name"))
            cols["name"] = "Acme Bakery";
        return insert("companies", cols);
    }
    std::int64_t group(std::int64_t company_id, const std::string& name, const std::string& freq) {
        return insert("pay_groups",
                      {{"company_id", company_id}, {"name", name}, {"pay_frequency", freq}});
    }
    std::int64_t employee(std::int64_t company_id, const std::string& first,
                          const std::string& last, json cols = json::object()) {
        cols["company_id"] = company_id;
        cols["first_name"] = first;
        cols["last_name"] = last;
        return insert("employees", cols);
    }
    std::int64_t run(std::int64_t company_id, const std::string& start, const std::string& end,
                     json cols = json::object()) {
        cols["company_id"] = company_id;
        cols["period_start"] = start;
        cols["period_end"] = end;
        if (!cols.contains("pay_date"))
            cols["pay_date"] = end;
        return insert("payroll_runs", cols);
    }
    void input(std::int64_t run_id, std::int64_t emp_id, json cols = json::object()) {
        cols["run_id"] = run_id;
        cols["employee_id"] = emp_id;
        insert("run_inputs", cols);
    }
    void line(std::int64_t run_id, std::int64_t emp_id, double gross, json cols = json::object()) {
        cols["run_id"] = run_id;
        cols["employee_id"] = emp_id;
        cols["gross"] = gross;
        insert("pay_lines", cols);
    }
    // The dereference needs a row, so call input for this run and employee first.
    tw::db::Row input_row(std::int64_t run_id, std::int64_t emp_id) {
        return *conn_.query_one("SELECT * FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                                {run_id, emp_id});
    }
    tw::db::Row company_row(std::int64_t id) { return *tw::db::get_company(conn_, id); }
    tw::db::Row run_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id});
    }
};
