// Deleting a company: one statement, and the schema's foreign keys take every row of the company
// with it. The test reads the foreign keys from the schema itself, so a new table that holds a
// company's rows without ON DELETE CASCADE, or without a foreign key at all, fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/companies.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

struct Key {
    std::string from, parent, to, on_delete;
};

// Tables that keep a deleted company's or its people's ids on purpose, without a foreign key: the
// change history, the e-mail logs, the deleted payrolls' records and the leave history; and the
// tables every company shares.
const std::set<std::string> KEPT = {
    "change_log",   "email_log", "w2_sent_log", "deleted_payrolls",  "leave_adjustment_history",
    "app_settings", "app_users", "tax_tables",  "tax_table_history", "backup_log"};

// Columns that make a row some company's.
const std::set<std::string> OWNING = {"company_id", "employee_id", "run_id", "line_id"};

class CompanyDeletion : public testing::EncryptedDb {
protected:
    std::vector<std::string> tables() {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT name FROM sqlite_master WHERE type='table' AND "
                                         "name NOT LIKE 'sqlite_%' ORDER BY name"))
            out.push_back(r.text("name"));
        return out;
    }
    std::vector<Key> keys(const std::string& t) {
        std::vector<Key> out;
        for (const auto& r : conn_.query_stored("PRAGMA foreign_key_list(\"" + t + "\")"))
            out.push_back({r.text("from"), r.text("table"), r.text("to"), r.text("on_delete")});
        return out;
    }
    db::Rows columns(const std::string& t) {
        return conn_.query_stored("PRAGMA table_info(\"" + t + "\")");
    }
};

TEST_F(CompanyDeletion, OneDeleteEmptiesEveryTableOfTheCompany) {
    const auto all = tables();
    std::map<std::string, std::vector<Key>> fk;
    for (const auto& t : all)
        fk[t] = keys(t);

    // The tables a company's deletion reaches, each through keys that all cascade.
    std::set<std::string> reached = {"companies"};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& t : all)
            for (const auto& k : fk[t])
                if (k.parent != t && reached.count(k.parent) && !reached.count(t)) {
                    reached.insert(t);
                    grew = true;
                }
    }
    for (const auto& t : all)
        for (const auto& k : fk[t])
            if (reached.count(k.parent) && k.parent != t) {
                EXPECT_EQ(k.on_delete, "CASCADE") << t << "." << k.from << " -> " << k.parent;
            }
    // A table with a company's, an employee's, a payroll's or a line's id is reached or kept.
    for (const auto& t : all) {
        if (reached.count(t) || KEPT.count(t))
            continue;
        for (const auto& c : columns(t)) {
            EXPECT_FALSE(OWNING.count(c.text("name")))
                << t << "." << c.text("name")
                << " holds a company's rows, but deleting the company leaves them";
        }
    }
    // The ones the program's own list names are among them.
    for (const char* t : {"employees", "payroll_runs", "pay_lines", "pay_deposits", "checks",
                          "ach_files", "bank_accounts", "deductions", "time_entries",
                          "overpayment_cash", "cp_hours", "acct_export_runs", "garnish_lines"})
        EXPECT_TRUE(reached.count(t)) << t;

    // One row in every reached table for each of two companies, parents first.
    std::map<std::pair<std::string, int>, std::int64_t> row_of; // (table, company) -> rowid
    auto fill = [&](int which) {
        conn_.execute("INSERT INTO companies (name) VALUES (?)",
                      {std::string(which == 1 ? "Gone" : "Kept")});
        row_of[{"companies", which}] = conn_.last_insert_rowid();
        std::set<std::string> done = {"companies"};
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& t : reached) {
                if (done.count(t))
                    continue;
                const auto& ks = fk[t];
                const bool ready = std::all_of(ks.begin(), ks.end(), [&](const Key& k) {
                    return k.parent == t || !reached.count(k.parent) || done.count(k.parent);
                });
                if (!ready)
                    continue;
                std::string names, marks;
                db::Params params;
                const db::Rows cols = columns(t);
                const auto keyed = std::count_if(
                    cols.begin(), cols.end(), [](const db::Row& c) { return c.integer("pk") > 0; });
                for (const auto& c : cols) {
                    const std::string name = c.text("name");
                    // the row id; a key of several columns is filled like any column
                    if (c.integer("pk") > 0 && keyed == 1 && c.text("type") == "INTEGER")
                        continue;
                    const bool required =
                        (c.integer("notnull") && c.is_null("dflt_value")) || c.integer("pk") > 0;
                    const auto k = std::find_if(ks.begin(), ks.end(), [&](const Key& key) {
                        return key.from == name && key.parent != t && reached.count(key.parent);
                    });
                    db::Value v;
                    if (k != ks.end())
                        v = row_of[{k->parent, which}];
                    else if (name == "company_id")
                        v = row_of[{"companies", which}];
                    else if (required)
                        v = c.text("type").find("INT") != std::string::npos
                                ? db::Value(std::int64_t{which})
                                : db::Value("v" + std::to_string(which));
                    else
                        continue;
                    names += (names.empty() ? "" : ", ") + ("\"" + name + "\"");
                    marks += marks.empty() ? "?" : ", ?";
                    params.push_back(v);
                }
                const std::string sql = names.empty() ? "INSERT INTO \"" + t + "\" DEFAULT VALUES"
                                                      : "INSERT INTO \"" + t + "\" (" + names +
                                                            ") VALUES (" + marks + ")";
                try {
                    conn_.execute(sql, params);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << t << ": " << e.what();
                }
                row_of[{t, which}] = conn_.last_insert_rowid();
                done.insert(t);
                grew = true;
            }
        }
        EXPECT_EQ(done.size(), reached.size());
    };
    fill(1);
    fill(2);
    const auto gone = row_of[{"companies", 1}], kept = row_of[{"companies", 2}];
    // Kept on purpose: the history and an e-mail log row of the company.
    conn_.execute("INSERT INTO change_log (at, company_id, kind) VALUES ('2026-03-01', ?, 'x')",
                  {gone});
    conn_.execute("INSERT INTO email_log (company_id, run_id, employee_id, status) VALUES (?, ?, "
                  "?, 'sent')",
                  {gone, row_of[{"payroll_runs", 1}], row_of[{"employees", 1}]});
    // Sign-ins: the company's employee, its owner who is on its payroll too, and another
    // company's employee.
    conn_.execute("INSERT INTO app_users (username, role, employee_id) VALUES ('ann', 'employee', "
                  "?), ('boss', 'owner', ?), ('zed', 'employee', ?)",
                  {row_of[{"employees", 1}], row_of[{"employees", 1}], row_of[{"employees", 2}]});
    conn_.commit();

    EXPECT_TRUE(companies::remove(conn_, gone));
    EXPECT_FALSE(conn_.in_transaction());
    for (const auto& t : reached) {
        const auto n = conn_.query_one("SELECT COUNT(*) AS n FROM \"" + t + "\"")->integer("n");
        EXPECT_EQ(n, 1) << t << ": only the other company's row is left";
    }
    EXPECT_TRUE(conn_.query_one("SELECT 1 FROM companies WHERE id=?", {kept}));
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM change_log WHERE company_id=?", {gone})
                  ->integer("n"),
              1);
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM email_log WHERE company_id=?", {gone})
                  ->integer("n"),
              1);
    std::map<std::string, std::int64_t> active;
    for (const auto& u : conn_.query("SELECT username, active FROM app_users"))
        active[u.text("username")] = u.integer("active");
    EXPECT_EQ(active, (std::map<std::string, std::int64_t>{{"ann", 0}, {"boss", 1}, {"zed", 1}}));

    // A company that is gone already: nothing deleted, no error.
    EXPECT_FALSE(companies::remove(conn_, gone));
}

} // namespace
} // namespace tw
