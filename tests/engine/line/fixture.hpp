// One employee's line inputs made from plain rows, with the shipped 2026 tax table, over an
// empty keyed database of its own (the leave steps read the year's balances from it).
#pragma once

#include <string>

#include "engine/line/line.hpp"
#include "rows.hpp"
#include "store/vault.hpp"
#include "support/temp_folder.hpp"
#include "support/test_db.hpp"
#include "taxes/shipped_table.hpp"

struct LineInputs {
    tw::testing::TempDir folder{"tw-line-"};
    std::string db_path = (folder.path() / "payroll.db").string();
    tw::db::Connection conn = [this] {
        auto c = tw::db::connect(db_path, tw::testing::TEST_DB_KEY);
        tw::db::init_db(c);
        return c;
    }();
    ~LineInputs() {
        conn.close();
        tw::vault::forget(db_path);
    }
    tw::db::Row company = row(R"({"id": 1, "pay_frequency": "biweekly",
                                  "workweek_start_day": 6})");
    tw::db::Row emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                              "pay_type": "hourly", "hourly_rate": 20.0, "city_resident": 1})");
    tw::db::Row inp = row(R"({"hours_wk1": 40, "hours_wk2": 38.5, "sick_hours": 0,
                              "holiday_hours": 0})");
    tw::db::Row run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                              "period_end": "2026-02-28", "run_type": "regular"})");
    tw::taxtables::TableRecord tt = [] {
        tw::taxtables::TableRecord t;
        t.id = 3;
        t.version = "2026.1";
        t.year = 2026;
        t.data = shipped_2026();
        t.figures = shipped_2026_table();
        t.exact_year = true;
        return t;
    }();
    tw::engine::SickPolicy sick;
    tw::db::Rows deductions, bank_accounts;

    tw::engine::LineArgs args(bool what_if = false) {
        return tw::engine::LineArgs{conn, company,    emp,           inp,     run,    tt,
                                    sick, deductions, bank_accounts, nullptr, what_if};
    }
};

// An overpayment of `balance` still to take back, as the carried corrections list it.
inline tw::corrections::OverpaymentEntry one_overpayment(std::int64_t id, double balance) {
    tw::corrections::OverpaymentEntry e;
    e.op.id = id;
    e.op.amount = balance;
    e.ref = "OP-" + std::to_string(id);
    e.balance = balance;
    return e;
}
