// What an hour of each kind paid on one finished check: its own rates under the overtime rules
// of the tax table it was figured with, never today's settings. A correction is the difference
// between the hours paid and the hours wanted, priced this way, and is only safe when the
// check's own hours priced this way give back the check's own pay.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/corrections/records.hpp"
#include "engine/rules/tipped_rates.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// One finished paycheck line with its payroll and employee.
struct CheckLine {
    std::int64_t id = 0, run_id = 0, employee_id = 0, company_id = 0, pay_group_id = 0;
    std::optional<std::int64_t> tax_table_id; // the table the line was figured with
    std::string pay_date, period_start, period_end;
    std::string run_status, run_type = "regular";
    std::string first_name, last_name;
    json detail = json::object();
    Hours hours{}, pay{}; // by type
    double rate = 0, gross = 0, net = 0, bonus = 0, bonus_nd = 0;
    double ot_regrate_pay = 0, hol_premium_pay = 0, ot_credit = 0;
    double tips_cash = 0, tips_charged = 0, tip_topup = 0;
};

// The check's pay terms as a correction prices them.
struct PayModel {
    double rate = 0;         // the check's hourly rate; a tipped employee's cash wage
    double mult = 1.5;       // the overtime multiplier of the check's table
    double threshold = 40.0; // hours of a workweek before overtime
    // Why worked hours, vacation hours or added overtime can't be corrected here; empty: they can.
    std::string no_worked, no_vac, no_ot;
    // Which changes of worked hours stay possible though no_worked is set: "no_ot", "decrease".
    std::string flat_ok;
    double bonus_nd = 0;
    int weeks = 1; // workweeks the check covers
    double tips_cash = 0, tips_charged = 0;
    std::string ptype; // "exempt", "sal_ne", "tipped" or "hourly"
    // Salaried non-exempt: the line's salary figures, pay periods a year, the full period salary.
    json sn = json::object();
    int periods = 52;
    double full_salary = 0;
    bool prorated = false;
    // Tipped.
    engine::TippedRates tip;
    bool topup_on = false;
    double sick_rate = 0; // hourly and tipped
};

// What a set of hours pays under the model.
struct PayFigures {
    Hours pay{};         // by type
    double regrate = 0;  // overtime on the regular rate raised by an earned bonus
    double topup = 0;    // the tip credit top-up
    double premium = 0;  // the overtime premium inside the overtime pay, regrate included
    double ot_hours = 0; // salaried non-exempt: the overtime the salary rules find
};

// The tax-table document the check was figured with; the one in force on its pay date when that
// table is gone.
json check_table(db::Connection& conn, const CheckLine& line);

PayModel pay_model(db::Connection& conn, const db::Row& company, const CheckLine& line);
PayFigures pay_for(const PayModel& m, const Hours& h);
// What one more hour of the type pays; nothing for hours within a salary.
std::optional<double> type_rate(const PayModel& m, std::size_t type);
// Empty when the check's own hours give back its own pay within a cent; else why the check
// can't be refigured.
std::string check_reproduces(const PayModel& m, const CheckLine& line);

} // namespace tw::corrections
