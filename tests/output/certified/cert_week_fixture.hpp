// The worked certified week: a company whose workweek starts on Sunday, the job "Main St
// Bridge" with Electrician (38.50, fringe 21.15) and Laborer (24.10, fringe 15.40), the plans
// Health and Pension, Dana Kowalski (own 32.00, credits 6.40 + 8.20) and Lee Ortiz (own 40.00,
// no credits), and the week ending Saturday 2026-03-14.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "output/certified/week.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "timekeeping/certified/hours.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {

class CertWeek : public testing::EncryptedDb {
protected:
    using I = std::int64_t;
    I co_ = 0, dana_ = 0, lee_ = 0, bridge_ = 0, elec_ = 0, lab_ = 0, health_ = 0, pension_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, workweek_start_day, address, city, state, "
                      "zip) VALUES ('Acme Electric', 6, '12 Main St', 'Lansing', 'MI', '48933')");
        co_ = conn_.last_insert_rowid();
        conn_.commit();
        dana_ = employee("Dana", "Kowalski", "hourly", 32.0);
        lee_ = employee("Lee", "Ortiz", "hourly", 40.0);
        bridge_ = save_project(conn_, co_,
                               {{"name", "Main St Bridge"},
                                {"wage_det", "MI20260001"},
                                {"project_no", "DOT-2026-17"},
                                {"location", "Lansing, MI"},
                                {"cert_name", "Pat Reyes"},
                                {"cert_title", "Payroll manager"}});
        elec_ = save_class(conn_, bridge_, "Electrician", "38.50", "21.15");
        lab_ = save_class(conn_, bridge_, "Laborer", "24.10", "15.40");
        health_ = save_plan(conn_, co_, "Health", "Health", "H-1", true);
        pension_ = save_plan(conn_, co_, "Pension", "Pension", "P-2", true);
        set_credit(conn_, health_, dana_, "6.40");
        set_credit(conn_, pension_, dana_, "8.20");
    }
    I employee(const std::string& first, const std::string& last, const std::string& pay_type,
               std::optional<double> rate, const std::string& middle = "") {
        conn_.execute(
            "INSERT INTO employees (company_id, first_name, last_name, middle_name, pay_type, "
            "hourly_rate) VALUES (?, ?, ?, ?, ?, ?)",
            {co_, first, last, middle, pay_type,
             rate ? db::Value(*rate) : db::Value(std::string())});
        const I id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    db::Row company() { return *db::get_company(conn_, co_); }
    Project job() { return *project(conn_, co_, bridge_); }
    // One worker's hours day by day from `first`, through the week's save.
    void days(I emp_id, I cls, const char* first, const std::vector<double>& st,
              const std::vector<double>& ot) {
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            dates::Date day = dates::parse_date(first);
            for (std::size_t i = 0; i < st.size(); ++i, day += std::chrono::days{1})
                if (st[i] != 0 || ot[i] != 0)
                    save_hours(conn_, company(), bridge_, emp_id, cls, day, std::to_string(st[i]),
                               std::to_string(ot[i]));
        });
    }
    void worked_week() {
        days(dana_, elec_, "2026-03-08", {0, 8, 8, 8, 8, 0, 0}, {0, 0, 0, 0, 0, 0, 0});
        days(dana_, lab_, "2026-03-08", {0, 0, 0, 0, 0, 8, 0}, {0, 0, 0, 0, 0, 0, 2});
        days(lee_, elec_, "2026-03-08", {0, 10, 10, 10, 10, 0, 0}, {0, 0, 0, 0, 0, 4, 0});
    }
    // A payroll over the period with one pay line per worker, each with its columns.
    I payroll(const std::string& status, const std::string& type, const char* start,
              const char* end, const std::map<I, std::map<std::string, double>>& lines) {
        conn_.execute(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
            "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
            {co_, start, end, end, status, type == "null" ? db::Value() : db::Value(type)});
        const I run = conn_.last_insert_rowid();
        for (const auto& [emp, cols] : lines) {
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run, emp});
            const I line = conn_.last_insert_rowid();
            for (const auto& [col, v] : cols)
                conn_.execute("UPDATE pay_lines SET " + col + " = ? WHERE id = ?", {v, line});
        }
        conn_.commit();
        return run;
    }
    // Dana's and Lee's weekly paychecks as the engine figures them for the worked week.
    std::map<std::string, double> dana_line() {
        return {{"rate", 32.0},       {"ot_hours", 2.0},
                {"gross", 1793.60},   {"fit", 150.00},
                {"mi_tax", 70.25},    {"city_tax", 9.10},
                {"ss", 111.20},       {"medicare", 26.01},
                {"addl_medicare", 0}, {"total_deductions", 50.00},
                {"net", 1377.04},     {"pw_pay", 208.00},
                {"pw_cash", 209.60}};
    }
    std::map<std::string, double> lee_line() {
        return {{"rate", 40.0},          {"ot_hours", 4.0},   {"gross", 2704.60},
                {"fit", 300.00},         {"mi_tax", 114.95},  {"city_tax", 0},
                {"ss", 167.69},          {"medicare", 39.22}, {"addl_medicare", 0},
                {"total_deductions", 0}, {"net", 2082.74},    {"pw_pay", 0},
                {"pw_cash", 864.60}};
    }
    WeekRecord the_week(const char* end = "2026-03-14") {
        return week(conn_, company(), job(), std::string_view(end));
    }
};

} // namespace tw::certpay
