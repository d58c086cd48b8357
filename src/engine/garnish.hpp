// Court orders (wage garnishments) on a paycheck: the employee's orders in force on a pay date,
// in legal order, and what each takes of one check within its legal limit.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::garnish {

// The kinds in the order the law serves them; a kind not listed comes after them.
inline const std::vector<std::string> KIND_ORDER = {"support", "levy", "student_loan", "creditor",
                                                    "other"};

// The employee's active orders whose start date is empty or on or before the pay date and whose
// end date is empty or on or after it, by kind in legal order, then priority, then id.
db::Rows active_orders(db::Connection& conn, std::int64_t employee_id, const std::string& pay_date);

// What one check offers the orders.
struct CheckFigures {
    std::string freq = "weekly";         // pay frequency of the check
    double gross = 0;                    // gross pay less cash tips
    double taxes = 0;                    // the employee's taxes withheld
    double take_home = 0;                // pay left after taxes
    std::vector<std::string> skip_kinds; // kinds not withheld on this payroll
    double reserved_posttax = 0, reserved_pretax = 0, health_premiums = 0;
};

// One order's line on the check.
struct Line {
    std::int64_t garnishment_id = 0;
    std::string name, kind;
    double wanted = 0, amount = 0, disposable = 0, cap = 0;
    std::string note;
    std::optional<double> exempt_used; // levies only
    nlohmann::ordered_json to_json() const;
};

struct Result {
    double total = 0;
    std::vector<Line> lines;
    std::vector<std::string> warnings;
};

// What the finished checks of the same pay period (a bonus for a period already paid) did, so
// the period's limits are figured on the period as a whole.
struct PeriodBefore {
    int checks = 0;
    double de = 0, health = 0;                  // their disposable earnings and health premiums
    std::map<std::int64_t, double> taken;       // order id -> withheld
    std::map<std::string, double> kinds;        // kind -> withheld
    std::map<std::int64_t, double> exempt_used; // levy id -> exempt amount left to the employee
};

// The employee's finished checks of exactly the run's period dates, the run left out.
PeriodBefore period_before(db::Connection& conn, std::int64_t employee_id, const db::Row& run);

// The left balance of an order with a balance: what finished payrolls other than this one
// have not yet withheld of it.
using BalanceLeft = std::function<double(std::int64_t order_id, double balance)>;

// The amounts of one check for the given orders (as active_orders gives them), within the
// limits of the tax table's "garnishment" section (its defaults when missing).
Result compute_orders(const db::Rows& orders, const nlohmann::ordered_json& tt,
                      const CheckFigures& check, const BalanceLeft& balance_left,
                      const std::optional<PeriodBefore>& before = std::nullopt);

// The same for the employee's orders active on the run's pay date, balances read from finished
// payrolls. Reads only.
Result compute(db::Connection& conn, const db::Row& emp, const db::Row& run,
               const nlohmann::ordered_json& tt, const CheckFigures& check);

// Stores the garnishment results of a new pay line (a line detail's `garnish` list), one row each
// in list order. Leaves the commit to the caller.
void save_lines(db::Connection& conn, std::int64_t pay_line_id,
                const nlohmann::ordered_json& lines);

// The kinds with the labels the employee page offers them under, in legal order.
inline const std::vector<std::pair<std::string, std::string>> KINDS = {
    {"support", "Child or spousal support"},
    {"levy", "Federal tax levy (IRS Form 668-W)"},
    {"student_loan", "Federal student loan (AWG)"},
    {"creditor", "Creditor garnishment (court order)"},
    {"other", "Other order (bankruptcy, state levy...)"}};

// A kind's label; the code itself when it is no kind of the list.
std::string kind_label(const std::string& kind);

// What finished payrolls (other than `exclude_run`) withheld for the order, unrounded; 0 when
// nothing. Drafts and voided payrolls never count.
double taken_to_date(db::Connection& conn, std::int64_t garnishment_id,
                     std::optional<std::int64_t> exclude_run = std::nullopt);

} // namespace tw::garnish
