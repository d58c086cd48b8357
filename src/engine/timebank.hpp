// The after-tax time bank on one paycheck: pay put in out of the net pay left, and the bank paid
// out (taken by the employee, or the whole of it on the final paycheck).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/line_state.hpp"
#include "store/db.hpp"

namespace tw::timebank {

// The modes (mode, words) in the order pages offer them; "" is off.
inline const std::vector<std::pair<std::string, std::string>> MODES = {
    {"", "Off (nothing goes into the time bank)"},
    {"hours", "A number of hours each paycheck"},
    {"dollars", "A dollar amount each paycheck"}};

// The most an employee may put into the time bank on one paycheck.
inline constexpr double MAX_HOURS = 40.0;
inline constexpr double MAX_DOLLARS = 10000.0;

// What is left of one paycheck's deposit, oldest first: payouts come out of the oldest money.
struct Layer {
    std::string date;
    double amount = 0, rate = 0, hours = 0;
};

// The balance before a paycheck, from finished payrolls paid on or before the date.
struct Balance {
    double amount = 0, hours = 0;
    std::vector<Layer> layers;
};
Balance balance(db::Connection& conn, std::int64_t employee_id, const std::string& pay_date,
                std::optional<std::int64_t> exclude_run_id);

// Whether the employee puts pay into the bank on a paycheck of this pay date: the company keeps a
// time bank, the mode is "hours" or "dollars" with an amount per check, and the consent form is
// dated on or before the pay date. `emp` needs only tb_mode, tb_per_check and tb_consent_date.
bool saving(const db::Row& company, const db::Row& emp, const std::string& pay_date);

// The layers left after `dollars` are paid out of them, oldest first.
std::vector<Layer> balance_after_taking(const std::vector<Layer>& layers, double dollars);

// Hours taken from the bank, each paid at the rate it was put in at: (dollars, hours found).
std::pair<double, double> dollars_for_hours(const std::vector<Layer>& layers, double hours);

// The hours a payout in dollars uses up, oldest money first.
double hours_for_dollars(const std::vector<Layer>& layers, double dollars);

// Whether this paycheck is the employee's final one: a termination date in the period or before.
bool final_check(const db::Row& emp, const db::Row& run);

// Whether this is the last regular paycheck of its year: a December pay date whose next payday
// falls in January.
bool last_check_of_year(const db::Row& company, const db::Row& run);

struct ForLine {
    engine::TimeBank bank;
    std::vector<std::string> warnings;
};

// This paycheck's time bank from the balance before it; nothing on a payroll that isn't regular,
// and when the employee neither saves nor has a balance. `room` is the most that may go in.
std::optional<ForLine> for_line_from(const Balance& before, const db::Row& company,
                                     const db::Row& emp, const db::Row& run, const db::Row& inp,
                                     double room);

// The same with the balance read from the database.
std::optional<ForLine> for_line(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const db::Row& run, const db::Row& inp, double room);

} // namespace tw::timebank
