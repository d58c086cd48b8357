// The "Check this" list of a draft payroll: soft warnings for figures that look unusual next to
// an employee's last few finished checks, each with a fingerprint that a tick is bound to, and
// the ticks and note kept on the line. The warnings never change a figure; finishing a payroll
// waits until every one of them is ticked.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"

namespace tw::engine {

// One warning: its kind ("hours", "deduction:posttax", ...), the sentence shown, and the
// fingerprint that ties a tick to that sentence and to the line's gross and net pay.
struct ReviewWarning {
    std::string key, text, id;
    bool operator==(const ReviewWarning&) const = default;
};

// The warnings of one employee's line, in the order the checks add them.
struct EmployeeWarnings {
    std::int64_t employee_id = 0;
    std::vector<ReviewWarning> warnings;
};

// The warnings of a payroll, in the order of its lines; employees without warnings are absent.
using ReviewChecks = std::vector<EmployeeWarnings>;

// The figures of one pay line that the checks read: the line being reviewed, or (through
// HistoryLine) an earlier finished one.
struct ReviewFigures {
    std::int64_t employee_id = 0;
    double reg_hours = 0, ot_hours = 0, sick_hours = 0, vac_hours = 0, holiday_hours = 0;
    double rate = 0, tips_cash = 0, tips_charged = 0, gross = 0, net = 0, bonus = 0;
    double reimburse = 0, tb_out = 0, tb_in = 0, corr_pay = 0, overpay_recovery = 0;
    nlohmann::ordered_json detail = nlohmann::ordered_json::object();
};

// An earlier finished line of the employee. `reimburse` already holds the expenses and the
// time bank moved on it (reimburse + tb_out - tb_in), so its net pay compares as earned.
struct HistoryLine : ReviewFigures {
    std::string pay_date; // YYYY-MM-DD
    int rn = 0;           // 1 for the newest line
    // The types of the deductions in its detail taken or wanted (an amount or a wanted amount
    // over 0), when worked out as the line was read; none: read from the detail at each check.
    std::optional<std::vector<std::string>> deduction_types;
};

// The line's review inputs from its run_inputs row and its employee.
struct ReviewInput {
    double bonus = 0, bonus_nd = 0;
    double sick_hours = 0, vacation_hours = 0, holiday_hours = 0;
    double vacation_days = 0, vacation_weeks = 0, sick_days = 0;
    std::vector<double> hour_boxes; // hours per week or workweek piece as typed
    std::string pay_type, timeclock_id, first_name, last_name;
    bool final_pay = false;   // the employee's last paycheck: leaving on or before the period end
    bool has_employee = true; // the employees row is there (for the schedule)
    bool prefilled_untouched = false;
    // The hours were copied from an earlier payroll whose line also had time off.
    struct CopiedOff {
        std::string run; // the payroll copied from, as text
        double hours = 0;
        std::string words; // "sick time", "vacation and holiday time", ...
    };
    std::optional<CopiedOff> copied_off;
};

// What holds for the whole payroll.
struct ReviewContext {
    bool bonus_run = false;
    bool company_history = false; // a finished payroll other than a bonus one, besides this one
    bool clock_used = false;      // a time clock import belongs to this payroll
    std::string period_start, period_end; // YYYY-MM-DD
    // Label of a deduction type, empty for a type without one.
    std::function<std::string(const std::string&)> deduction_label;
    // The hours the employee's schedule gives for the period (week 1 plus week 2, or the
    // period's total); asked only for an employee with little history. Throwing counts as 0.
    std::function<double()> scheduled_hours;
};

// The arithmetic mean; 0.0 for none.
double average(const std::vector<double>& values);

// The fingerprint of a warning: the first 16 hex digits of the SHA-256 of
// "eid|key|text|gross|net" with gross and net written with two decimals.
std::string review_id(std::int64_t employee_id, std::string_view key, std::string_view text,
                      double gross, double net);

// The warnings of one line against the employee's history (newest first, at most six lines),
// as (key, text) pairs with their fingerprints.
std::vector<ReviewWarning> line_warnings(const ReviewContext& ctx, const ReviewFigures& line,
                                         const ReviewInput& inp,
                                         const std::vector<HistoryLine>& history);

// A pay line's detail record from its stored text: empty, unreadable or not a map gives an empty
// record, so one bad detail never stops a review.
nlohmann::ordered_json read_detail(std::string_view text);

// Every employee's recent finished lines (newest first, at most six) from the payrolls this one
// is compared with: same company and pay group, finished, not a bonus payroll, not this one, paid
// on or before its pay date. Employees without one are absent. Of each line's detail only its
// "deductions" (what the checks compare) is kept; one read_detail would not read keeps none.
std::map<std::int64_t, std::vector<HistoryLine>>
review_history(db::Connection& conn, const db::Row& run, const std::vector<std::int64_t>& emp_ids);

// Keeps what review_history reads of finished payroll `run_id` (its lines, read once and kept
// while they stand): finishing a payroll calls it after its commit, so the next payroll's review
// reads none of the lines it compares with.
void keep_review_history(db::Connection& conn, std::int64_t run_id);

// The warnings of the payroll `run_id`; empty when it doesn't exist, has no lines, or belongs to
// the demo company before its first finished payroll. `lines` are the payroll's lines when the
// caller already read them (run_lines), used where they are rather than copied. Reads only.
ReviewChecks review_checks(db::Connection& conn, std::int64_t run_id,
                           const std::vector<RunLine>* lines = nullptr);

// What the review reads of a payroll, when the caller read it already; each one left null is
// read here. `inputs`: the payroll's run_inputs rows, every column, each with its employee's
// pay_type, term_date, timeclock_id, first_name and last_name (NULL for a row whose employee is
// gone); rows not ticked "Pay?" are passed over. `employees`: the payroll's employees' rows by id,
// with every column but the photo, the pay stub PIN and the e-mail and W-2 consents.
// `run`: the payroll's row, every column; `company`: its company's row, every column, as
// paygroups::company_for_run gives it for the payroll.
struct ReviewReads {
    const std::vector<RunLine>* lines = nullptr;
    const db::Rows* inputs = nullptr;
    const std::map<std::int64_t, const db::Row*>* employees = nullptr;
    const db::Row* run = nullptr;
    const db::Row* company = nullptr;
};
// The same warnings from what the caller read.
ReviewChecks review_checks(db::Connection& conn, std::int64_t run_id, const ReviewReads& reads);

// The ticks and note kept on a line.
struct ReviewSaved {
    std::set<std::string> ticks;
    std::string note;
};

// The ticks and note of a run_inputs row (none: nothing ticked). An unreadable record reads as
// nothing ticked and no note.
ReviewSaved review_saved(const db::Row* inp);
ReviewSaved review_saved_text(std::string_view stored);

// The stored review record of a line: JSON with the sorted ticks and the note (white space
// runs made one space, trimmed, cut to 200 characters), or empty text when there is neither.
std::string review_record_text(const std::set<std::string>& ticks, std::string_view note);

// A warning with whether it is ticked.
struct ReviewItem {
    std::string key, text, id;
    bool ok = false;
};
struct EmployeeReview {
    std::int64_t employee_id = 0;
    std::vector<ReviewItem> warnings;
    std::string note;
    bool all_ok = false;
};
struct ReviewState {
    std::vector<EmployeeReview> employees; // in the order of the warnings
    int open = 0;                          // warnings not ticked: finishing waits for 0
};

// The payroll's warnings joined with the ticks stored on its lines. `checks` are the warnings
// when the caller already figured them. Reads only.
ReviewState review_state(db::Connection& conn, std::int64_t run_id,
                         const std::optional<ReviewChecks>& checks = std::nullopt);
// The same with the ticks read from `inputs`: every one of the payroll's run_inputs rows, each
// with its employee_id and review_ok (null: read here).
ReviewState review_state(db::Connection& conn, std::int64_t run_id, const ReviewChecks& checks,
                         const db::Rows* inputs);

} // namespace tw::engine
