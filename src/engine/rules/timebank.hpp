// The after-tax time bank: the employee's settings, the balance and history counted again each
// time from finished payrolls, and one paycheck's deposit (out of the net pay left) and payout
// (taken by the employee, or the whole bank on the final and the year's last paycheck).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// One paycheck's time bank: what goes in (dollars, hours and the rate they were figured at), what
// is paid out and why, and the bank before and after it.
struct TimeBank {
    double in = 0, in_hours = 0, in_rate = 0, out = 0, out_hours = 0, before = 0, before_hours = 0,
           after = 0, after_hours = 0;
    std::string why;
};

} // namespace tw::engine

namespace tw::timebank {

// The modes (mode, words) in the order pages offer them; "" is off.
inline const std::vector<std::pair<std::string, std::string>> MODES = {
    {"", "Off (nothing goes into the time bank)"},
    {"hours", "A number of hours each paycheck"},
    {"dollars", "A dollar amount each paycheck"}};

// The most an employee may put into the time bank on one paycheck.
inline constexpr double MAX_HOURS = 40.0;
inline constexpr double MAX_DOLLARS = 10000.0;

// Whether the company keeps a time bank.
bool on(const db::Row& company);

// Whether the employee puts pay into the bank on a paycheck of this pay date: the company keeps a
// time bank, the mode is "hours" or "dollars" with an amount per check, and the consent form is
// dated on or before the pay date. `emp` needs only tb_mode, tb_per_check and tb_consent_date.
bool saving(const db::Row& company, const db::Row& emp, const std::string& pay_date);

// The hourly rate the bank figures hours at, to four places; 0 when there is none. A salaried
// employee's comes from the yearly salary over 52 weeks of their usual hours (40 when unset).
// `company` is the record the paycheck is figured with (its group's pay frequency).
double hourly_rate(const db::Row& company, const db::Row& emp);

// One finished paycheck that put money into the bank or took it out (a stored null reads 0).
struct Line {
    double tb_in = 0, tb_in_hours = 0, tb_in_rate = 0, tb_out = 0, tb_out_hours = 0;
    std::string pay_date;
    std::int64_t run_id = 0;
};

// What is left of one paycheck's deposit, oldest first: payouts come out of the oldest money.
struct Layer {
    std::string date;
    double amount = 0, rate = 0, hours = 0;
};

struct Balance {
    double amount = 0, hours = 0;
    std::vector<Layer> layers;
    double put_in = 0, taken = 0; // everything ever put in and paid out
};

// The employee's finished paychecks with money in or out, by pay date then payroll: only those
// paid on or before `as_of` when given, never those of `exclude_run` (0 leaves none out).
std::vector<Line> lines(db::Connection& conn, std::int64_t employee_id,
                        const std::optional<std::string>& as_of = std::nullopt,
                        std::optional<std::int64_t> exclude_run = std::nullopt);

// Those paychecks of many employees at once (every pay date), by employee: read once for every
// line of a payroll.
using LinesByEmployee = std::map<std::int64_t, std::vector<Line>>;
LinesByEmployee lines_by_employee(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                  std::optional<std::int64_t> exclude_run = std::nullopt);

// The bank those paychecks leave: every payout taken from the oldest deposits first, each
// deposit keeping the share of its hours that its dollars left stand for.
Balance balance_of(const std::vector<Line>& lines);

// The same read from the database; with no `as_of`, every finished payroll counts, also one
// whose pay date is still to come.
Balance balance(db::Connection& conn, std::int64_t employee_id,
                const std::optional<std::string>& as_of = std::nullopt,
                std::optional<std::int64_t> exclude_run = std::nullopt);

// The bank a paycheck may pay out of: the balance as of its pay date, less what finished
// payrolls paid later have already paid out beyond what they put in (oldest money first), so the
// same money is never paid twice when payrolls are finished out of date order.
Balance usable_before(const Balance& as_of, const Balance& all);

// The bank a paycheck of `pay_date` may pay out of, read from the database: usable_before of the
// balance as of that date and the balance over every finished payroll, `exclude_run` left out of
// both. The paycheck, its re-check when finishing and the payroll page all hold to it.
Balance usable(db::Connection& conn, std::int64_t employee_id, const std::string& pay_date,
               std::optional<std::int64_t> exclude_run = std::nullopt);

// The same from the paychecks read by lines_by_employee with the same `exclude_run`.
Balance usable(const LinesByEmployee& read, std::int64_t employee_id, const std::string& pay_date);

// Dollars the finished payrolls paid out of the employee's bank beyond all they put in: above 0
// only when the same money was paid twice.
double overdrawn(db::Connection& conn, std::int64_t employee_id);

// The history: every finished paycheck with money in or out, oldest first, with the dollars in
// the bank after it.
struct LedgerRow {
    Line line;
    double balance = 0;
};
std::vector<LedgerRow> ledger(db::Connection& conn, std::int64_t employee_id);

// The layers left after `dollars` are paid out of them, oldest first.
std::vector<Layer> balance_after_taking(const std::vector<Layer>& layers, double dollars);

// Hours taken from the bank, each paid at the rate it was put in at: (dollars, hours found).
std::pair<double, double> dollars_for_hours(const std::vector<Layer>& layers, double hours);

// The hours a payout in dollars uses up, oldest money first.
double hours_for_dollars(const std::vector<Layer>& layers, double dollars);

// Whether this paycheck is the employee's final one: a termination date in the period or before.
bool final_check(const db::Row& emp, const db::Row& run);

// Whether the employee has left as of `today` (YYYY-MM-DD): made inactive, or a termination day
// (the date part of term_date) on or before today.
bool has_left(const db::Row& emp, const std::string& today);

// An employee who has left with money still in the bank: it stays owed to them until a finished
// payroll pays it out, which no later payroll does by itself once they are off the payrolls.
struct Owed {
    std::int64_t employee_id = 0;
    std::string first_name, last_name;
    std::string term_date; // YYYY-MM-DD; "" for an employee only made inactive
    double amount = 0, hours = 0;
};

// The company's employees who have left as of `today` with money in the bank (every finished
// payroll counted), by last then first name.
std::vector<Owed> owed_to_leavers(db::Connection& conn, std::int64_t company_id,
                                  const std::string& today);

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

// The same with the bank read from the database: the balance as of the pay date, held to what
// every finished payroll (this one left out) leaves in the bank.
std::optional<ForLine> for_line(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const db::Row& run, const db::Row& inp, double room);

// The same for an employee known to have no movement in the bank on a finished payroll other
// than this one (holders_for_run): `history` false reads nothing.
std::optional<ForLine> for_line(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const db::Row& run, const db::Row& inp, double room, bool history);

// The employees included on payroll `run_id` with money put in or paid out on a finished
// payroll other than it: everybody else's bank is empty.
std::set<std::int64_t> holders_for_run(db::Connection& conn, std::int64_t run_id);
// Whether the employee is one of holders_for_run of payroll `run_id` (whether or not included).
bool holds_time_bank(db::Connection& conn, std::int64_t employee_id, std::int64_t run_id);

// The pay stub's time bank line from a pay line's detail, or "" when the line has no time bank.
std::string stub_text(const nlohmann::ordered_json& detail);

} // namespace tw::timebank
