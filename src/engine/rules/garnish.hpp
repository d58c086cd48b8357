// Court orders (wage garnishments) on a paycheck: the kinds and their legal order, the limits of
// the tax table, the employee's orders in force on a pay date, what each takes of one check
// within its legal limit, the stored lines, and the rows of the garnishment report.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/pay_period.hpp"
#include "store/db.hpp"

namespace tw::garnish {

// The kinds with the labels the employee page offers them under, in the order the law serves
// them.
inline const std::vector<std::pair<std::string, std::string>> KINDS = {
    {"support", "Child or spousal support"},
    {"levy", "Federal tax levy (IRS Form 668-W)"},
    {"student_loan", "Federal student loan (AWG)"},
    {"creditor", "Creditor garnishment (court order)"},
    {"other", "Other order (bankruptcy, state levy...)"}};

// Kind -> label, from KINDS.
const std::map<std::string, std::string>& KIND_LABELS();

// Kind -> place in the withholding order; a kind not listed takes UNLISTED_PLACE, after them all.
const std::map<std::string, int>& ORDER();
inline constexpr int UNLISTED_PLACE = 9;
int place_of(const std::string& kind);

// A kind's label; the kind itself when it is none of the list.
std::string kind_label(const std::string& kind);

// The support shares of disposable pay. A table's own map stands whole; a share it lacks counts
// as Michigan's 50% ceiling and a missing arrears extra as nothing.
struct SupportShares {
    double supporting_other = 0.5; // the employee supports another spouse or child
    double not_supporting = 0.5;
    double arrears_extra = 0.0; // added when the arrears are more than 12 weeks old
};

// The legal limits of garnishments, as the tax table of the pay date gives them.
struct Rules {
    double federal_min_wage = 7.25;
    // Hours of the federal minimum wage protected per pay period, by pay frequency. A table that
    // gives the map gives all of it: a frequency it lacks is protected 30 hours.
    std::map<std::string, double> min_wage_multiple = {
        {"weekly", 30}, {"biweekly", 60}, {"semimonthly", 65}, {"monthly", 130}};
    double creditor_pct = 0.25;     // shared with support and student loans already taken
    double student_loan_pct = 0.15; // of disposable pay after health premiums
    SupportShares support_pct;
    // The section's other entries (the support agency's remittance details, the source note),
    // for the report, as the table gives them.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

// The fallback of every limit a table leaves out.
inline const Rules DEFAULTS{};

// The limits of a tax-table document (its data map; null or empty gives DEFAULTS): the table's
// "garnishment" section laid one level deep over the defaults. A value that reads as no number
// keeps the default.
Rules rules(const nlohmann::ordered_json& tt);

// The pay per period that creditor and student-loan garnishments must leave to the employee:
// the frequency's multiple (30 when the map lacks it; an empty frequency is weekly) times the
// federal minimum wage, to cents.
double protected_amount(const Rules& g, const std::string& freq);
double protected_amount(const nlohmann::ordered_json& tt, const std::string& freq);

// The employee's active orders whose start date is empty or on or before the pay date and whose
// end date is empty or on or after it, by kind in legal order, then priority (empty as 0), then
// id. Every column of each order.
db::Rows active_orders(db::Connection& conn, std::int64_t employee_id, const std::string& pay_date);
// The active orders of every employee included on payroll `run_id`, as active_orders gives
// each, read in one query; an employee without any is missing.
std::map<std::int64_t, db::Rows> active_orders_for_run(db::Connection& conn, std::int64_t run_id,
                                                       const std::string& pay_date);

// What finished payrolls (other than `exclude_run`) withheld for the order, unrounded; 0 when
// nothing. Drafts and voided payrolls never count.
double taken_to_date(db::Connection& conn, std::int64_t garnishment_id,
                     std::optional<std::int64_t> exclude_run = std::nullopt);

// What one check offers the orders.
struct CheckFigures {
    std::string freq = "weekly";         // pay frequency of the check
    double gross = 0;                    // gross pay less cash tips
    double taxes = 0;                    // the employee's taxes withheld
    double take_home = 0;                // pay left after taxes, before any deduction
    std::vector<std::string> skip_kinds; // kinds not withheld on this payroll
    double reserved_posttax = 0;         // after-tax deductions due on this check
    double reserved_pretax = 0;          // pre-tax deductions taken on this check
    double health_premiums = 0;          // its Section 125 premiums
};

// One order's line on the check.
struct Line {
    std::int64_t garnishment_id = 0;
    std::string name, kind;
    double wanted = 0;     // what the order asks of this check
    double amount = 0;     // what this check withholds
    double disposable = 0; // this check's disposable pay (a student loan's after health premiums)
    double cap = 0;        // the limit that applied
    std::string note;      // how the amount came about
    std::optional<double> exempt_used; // levies only: exempt pay this check left the employee
    nlohmann::ordered_json to_json() const;
};

struct Result {
    double total = 0;
    std::vector<Line> lines; // support first, then every other order, amounts of 0 included
    std::vector<std::string> warnings;
};

// What the finished checks of the same pay period (a bonus or an off-cycle check paid in a period
// already paid) did, so the period's limits are figured on the period as a whole.
struct PeriodBefore {
    int checks = 0;
    double de = 0, health = 0;                  // their disposable earnings and health premiums
    std::map<std::int64_t, double> taken;       // order id -> withheld
    std::map<std::string, double> kinds;        // kind -> withheld
    std::map<std::int64_t, double> exempt_used; // levy id -> exempt amount left to the employee
};

// The employee's finished checks with pay on them paid within `period` (the pay period of the
// employee's schedule that the check being figured belongs to, engine::pay_period), payroll
// `run_id` left out, whatever period dates their payrolls carry. Reads only.
PeriodBefore period_before(db::Connection& conn, std::int64_t employee_id, std::int64_t run_id,
                           const engine::pay_period::Period& period);

// The left balance of an order with a balance: what finished payrolls other than this one
// have not yet withheld of it.
using BalanceLeft = std::function<double(std::int64_t order_id, double balance)>;

// The amounts of one check for the given orders (as active_orders gives them), within the
// limits of the tax table's "garnishment" section (its defaults when missing).
Result compute_orders(const db::Rows& orders, const nlohmann::ordered_json& tt,
                      const CheckFigures& check, const BalanceLeft& balance_left,
                      const std::optional<PeriodBefore>& before = std::nullopt);

// The same for the employee's orders active on the run's pay date, balances read from finished
// payrolls other than the run, and the finished checks of the pay period the run's pay date
// belongs to on the employee's schedule (`company` is the companies row) read when an order is
// withheld. Reads only.
Result compute(db::Connection& conn, const db::Row& company, const db::Row& emp, const db::Row& run,
               const nlohmann::ordered_json& tt, const CheckFigures& check);
// The same for the employee's active orders already read (active_orders_for_run).
Result compute(db::Connection& conn, const db::Row& company, const db::Row& emp, const db::Row& run,
               const nlohmann::ordered_json& tt, const CheckFigures& check, const db::Rows& orders);

// Stores the garnishment lines of a new pay line (a line detail's `garnish` list), one row each
// in list order, amounts of 0 included. Leaves the commit to the caller.
void save_lines(db::Connection& conn, std::int64_t pay_line_id,
                const nlohmann::ordered_json& lines);

// One order of the garnishment report, with what it withheld on finished payrolls.
struct ReportRow {
    db::Row order; // every column of the order
    std::string first_name, last_name;
    std::string ssn;      // opened; whoever shows it masks it
    double taken = 0;     // on finished payrolls paid from start to end, unrounded
    int checks = 0;       // of those, the checks that withheld anything
    double taken_all = 0; // on every finished payroll, unrounded
};

// Every order of every employee of the company, stopped ones and ones that never took anything
// included, by the employee's last name, first name, then the order's id.
std::vector<ReportRow> report(db::Connection& conn, std::int64_t company_id,
                              const std::string& start, const std::string& end);

} // namespace tw::garnish
