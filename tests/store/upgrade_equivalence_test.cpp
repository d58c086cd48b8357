// A database made by an older schema and upgraded has the same shape as a new one: every table,
// column (type, default, not-null, primary key), reference, index and trigger. The older schema is
// kept as test data, so whatever it had that the current script loses shows up here as a
// difference.
#include "store/db.hpp"
#include "store/schema.hpp"
#include "support/test_db.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace tw;

namespace {

// Runs of white space as one space, so a statement compares by its words.
std::string squeezed(const std::string& sql) {
    std::string out;
    for (char c : sql) {
        bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string cell(const db::Row& r, const char* column) {
    return r.is_null(column) ? "NULL" : r.text(column);
}

// One line per thing the engine knows of the database's shape, keyed by what it is. Columns are
// keyed by name: an upgrade adds a column at the end of its table.
std::map<std::string, std::string> shape(db::Connection& c) {
    std::map<std::string, std::string> out;
    for (const db::Row& t : c.query("SELECT name FROM sqlite_master WHERE type='table' AND name "
                                    "NOT LIKE 'sqlite_%' ORDER BY name")) {
        const std::string table = t.text("name");
        out["table " + table] = "";
        for (const db::Row& col : c.query_stored("PRAGMA table_info(" + table + ")"))
            out["column " + table + "." + col.text("name")] =
                "type=" + col.text("type") + " notnull=" + cell(col, "notnull") +
                " default=" + cell(col, "dflt_value") + " pk=" + cell(col, "pk");
        for (const db::Row& fk : c.query_stored("PRAGMA foreign_key_list(" + table + ")"))
            out["reference " + table + "." + fk.text("from")] =
                fk.text("table") + "(" + cell(fk, "to") + ") on update " + fk.text("on_update") +
                " on delete " + fk.text("on_delete");
        for (const db::Row& ix : c.query_stored("PRAGMA index_list(" + table + ")")) {
            const std::string name = ix.text("name");
            std::string columns;
            for (const db::Row& ic : c.query_stored("PRAGMA index_xinfo(" + name + ")"))
                if (ic.integer("key") == 1)
                    columns += (columns.empty() ? "" : ",") + cell(ic, "name") +
                               (ic.integer("desc") ? " DESC" : "") + " " + ic.text("coll");
            // The engine numbers its own indexes in creation order: key them by their columns.
            const std::string key = name.rfind("sqlite_autoindex_", 0) == 0
                                        ? table + "(" + columns + ")"
                                        : name + " on " + table;
            out["index " + key] = "unique=" + ix.text("unique") + " origin=" + ix.text("origin") +
                                  " partial=" + ix.text("partial") + " columns=" + columns;
        }
    }
    for (const db::Row& tr :
         c.query("SELECT name, tbl_name, sql FROM sqlite_master WHERE type='trigger'"))
        out["trigger " + tr.text("name")] = tr.text("tbl_name") + ": " + squeezed(tr.text("sql"));
    return out;
}

// What the older schema lacks and the upgrade must add.
const std::set<std::string> kAddedByUpgrade = {
    "column companies.pay_method",
    "column companies.esta_force_large",
    "column companies.email_pin_length",
    "column companies.sick_midyear_mode",
    "column companies.esta_increase_timing",
    "column employees.w4_version",
    "column employees.fit_exempt_year",
    "column employees.w4_other_credits",
    "column employees.w4_step3_migrated",
    "column employees.week_schedule",
    "column tax_payments.with_return",
    "column prior_wages.month",
    "column prior_wages.ss_tips",
    "column prior_wages.tips_cash",
    "column prior_wages.by_quarter",
    "table prior_mi_paid",
    "table suta_rates",
    "table import_mappings",
};

class UpgradeEquivalence : public tw::testing::TempFolder {
protected:
    // A database as the older schema made it, with a few rows for the one-time moves to work on.
    db::Connection older_database() {
        auto c = db::connect(db_path_, tw::testing::TEST_DB_KEY);
        c.execute_script(tw::testing::read_file(TW_TEST_DATA_DIR "/schema_older.sql"));
        c.execute_script(R"(
            INSERT INTO app_settings (key, value) VALUES ('schema_version', '1.9.0');
            INSERT INTO companies (id, name) VALUES (1, 'Acme Tool');
            INSERT INTO employees (id, company_id, first_name, last_name, step3)
                VALUES (1, 1, 'Ann', 'Lee', 2000);
            INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, gross)
                VALUES (1, 1, 2026, 1, '2026-03-27', 1234.5);
            INSERT INTO tax_payments (company_id, kind, period_key) VALUES (1, '941', '2026-Q1');
        )");
        c.commit();
        return c;
    }
};

} // namespace

TEST_F(UpgradeEquivalence, AnOlderDatabaseUpgradedHasTheShapeOfANewOne) {
    auto fresh_conn = db::connect(path("fresh.db"), tw::testing::TEST_DB_KEY);
    db::init_db(fresh_conn);
    const auto fresh = shape(fresh_conn);

    auto old_conn = older_database();
    const auto before = shape(old_conn);
    // The older database really lacks what the upgrade adds, and the new one has it.
    for (const auto& what : kAddedByUpgrade) {
        EXPECT_FALSE(before.count(what)) << what << " is already in the older schema";
        EXPECT_TRUE(fresh.count(what)) << what << " is missing from a new database";
    }
    EXPECT_EQ(before.at("index prior_wages(employee_id BINARY,year BINARY,quarter BINARY)"),
              "unique=1 origin=u partial=0 columns=employee_id BINARY,year BINARY,quarter BINARY");

    db::init_db(old_conn);
    const auto upgraded = shape(old_conn);
    for (const auto& [what, fresh_form] : fresh) {
        auto it = upgraded.find(what);
        if (it == upgraded.end())
            ADD_FAILURE() << "the upgraded database lacks " << what;
        else
            EXPECT_EQ(it->second, fresh_form) << what;
    }
    for (const auto& [what, form] : upgraded)
        EXPECT_TRUE(fresh.count(what)) << "only the upgraded database has " << what << ": " << form;

    // The rows came through, the earlier pay as a whole-quarter row, typed by quarter.
    EXPECT_EQ(old_conn.query_one("SELECT month, gross FROM prior_wages")->integer("month"), 0);
    EXPECT_EQ(old_conn.query_one("SELECT by_quarter FROM prior_wages")->integer("by_quarter"), 1);
    EXPECT_EQ(old_conn.query_one("SELECT gross FROM prior_wages")->real("gross"), 1234.5);
    EXPECT_EQ(
        old_conn.query_one("SELECT w4_other_credits FROM employees")->real("w4_other_credits"),
        2000.0);
    EXPECT_TRUE(old_conn.query("PRAGMA foreign_key_check").empty());
    EXPECT_EQ(old_conn.query_one("PRAGMA integrity_check")->text("integrity_check"), "ok");
}

// A second upgrade of an upgraded database changes nothing of its shape.
TEST_F(UpgradeEquivalence, UpgradingTwiceKeepsTheShape) {
    auto c = older_database();
    db::init_db(c);
    const auto once = shape(c);
    db::init_db(c);
    EXPECT_EQ(shape(c), once);
}
