// What one round of figuring a paycheck line works with: the inputs the caller hands in, the
// corrections waiting for the employee, and the round's state that every step reads and adds to.
// Nothing of a round outlives it except the line it returns or the new pre-tax caps it asks for.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/repayment.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/holiday_overlap.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/line/notes.hpp"
#include "engine/line/pay_line.hpp"
#include "engine/line/run_reads.hpp"
#include "engine/rules/benefits_salary.hpp"
#include "engine/rules/limits.hpp"
#include "engine/rules/min_wage.hpp"
#include "engine/rules/reimburse.hpp"
#include "engine/rules/timebank.hpp"
#include "engine/rules/tip_tax.hpp"
#include "store/db.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/tables/store.hpp"

namespace tw::engine {

using json = nlohmann::ordered_json;

// The most each deduction (by its position in the employee's deductions, ordered by id) may take
// on this check; empty: no caps.
using PretaxCaps = std::map<std::size_t, double>;

// Work shared by every line of one computation of a payroll (the time clock's workweeks of the
// payroll, under "workweeks"); made by the run computation and dropped with it.
struct LineCache {
    json store = json::object();
};

// What the caller hands in for one employee's line.
struct LineArgs {
    db::Connection& conn;
    const db::Row& company; // as the employee's pay group sees it
    const db::Row& emp;
    const db::Row& inp; // the employee's run_inputs row
    const db::Row& run; // the payroll's row (or the calculator's record of the same shape)
    const taxtables::TableRecord& tt_info;
    const SickPolicy& sick_pol;
    const db::Rows& deductions;    // ordered by id
    const db::Rows& bank_accounts; // ordered by priority, then id
    LineCache* cache = nullptr;
    bool what_if = false; // the paycheck calculator: no corrections are carried
    // What the payroll's figuring read for every line at once; none: each line reads its own.
    const RunReads* reads = nullptr;
};

// Corrections of earlier finished checks waiting for this employee on this payroll.
using PendingCorrections = corrections::Carried;

// One overpayment repaid on this check.
using RecoveryEntry = corrections::PlanEntry;

// What a round is given besides the caller's inputs.
struct RoundArgs {
    PretaxCaps pretax_caps;
    bool may_cut = false;
    const PendingCorrections* corr = nullptr;
    double recovery = 0;
};

// A finished line: the 88 figures, the detail as stored, and the city name stored beside them.
struct LineResult {
    PayLine line;
    json detail = json::object();
    std::string city_name;
};

// A round either finishes the line or asks for it again with new pre-tax caps.
struct RoundResult {
    std::optional<LineResult> line;
    std::optional<PretaxCaps> more;
};

// Hours worked on holidays and their premium against overtime.
struct HolidayPremium {
    double hours = 0, premium = 0, credit = 0, noncreditable = 0;
    json detail = json::array(); // one record per workweek with holiday hours
};

struct PrevailingWage {
    double pw_pay = 0, pw_cash = 0, hours = 0;
    json rows = json::array();
    bool salaried = false;
    json credits = json::object(); // the plan credits the rows were figured with
};

struct FamilyExemptions {
    bool fica = false, futa = false, suta = false;
    std::string note, block, warn;
};

// The tip tax of one kind ("fit", "mi", "city"): what earlier checks still owe, what this
// check withholds for them, what it holds back of its own.
struct TipTaxKind {
    std::vector<TipOwed> owed;
    double carried = 0, held = 0;
};

// A salary prorated for a partial period: the salary per period, what this line pays of it and
// the prorated figure, the scheduled workdays paid for of those of the period, why, and the
// calculation as the line and the stub show it.
struct SalaryProration {
    double full = 0, amount = 0, prorated = 0;
    int num = 0, den = 0;
    std::string reason, text;
    bool override_ = false;             // 'Pay full salary this time' is ticked on the line
    std::vector<dates::Date> paid_days; // the scheduled workdays paid for, in date order
    std::vector<dates::Date> sched;     // the scheduled workdays of the period
    std::vector<dates::Date> employed;  // those on which the employee was employed
};

// One pre-tax deduction handled on the line: its position in the employee's deductions, the
// dollars taken and the dollars a court order's cap removed.
struct PretaxTaken {
    std::size_t index = 0;
    std::string type, name;
    double amount = 0, cut = 0;
};

// A row a round reads: the caller's own until a step puts a changed copy in its place, so a
// round reading the employee's wide row (hundreds of columns) never copies it to read it.
class RoundRow {
public:
    // Reads the caller's row, which outlives the round.
    void refer(const db::Row& callers) {
        own_.reset();
        callers_ = &callers;
    }
    RoundRow& operator=(db::Row&& changed) {
        own_ = std::move(changed);
        return *this;
    }
    RoundRow& operator=(const db::Row& copied) {
        own_ = copied;
        return *this;
    }
    const db::Row& row() const {
        static const db::Row none;
        return own_ ? *own_ : callers_ ? *callers_ : none;
    }
    operator const db::Row&() const { return row(); }
    const db::Row* operator->() const { return &row(); }
    const db::Row& operator*() const { return row(); }
    // db::Row's readers, so a step reads the round's row as it reads any row.
    std::size_t size() const { return row().size(); }
    const std::vector<std::string>& columns() const { return row().columns(); }
    bool has(std::string_view column) const { return row().has(column); }
    const db::Value& operator[](std::size_t i) const { return row()[i]; }
    const db::Value& operator[](std::string_view column) const { return row()[column]; }
    bool is_null(std::string_view column) const { return row().is_null(column); }
    std::string text(std::string_view column, std::string_view fallback = "") const {
        return row().text(column, fallback);
    }
    std::int64_t integer(std::string_view column, std::int64_t fallback = 0) const {
        return row().integer(column, fallback);
    }
    double real(std::string_view column, double fallback = 0.0) const {
        return row().real(column, fallback);
    }

private:
    const db::Row* callers_ = nullptr;
    std::optional<db::Row> own_;
};

// The state of one round, in the order the steps make it.
struct LineState {
    // set-up
    const json* tt_doc = nullptr;
    const taxtables::TaxTable* tt = nullptr;
    int periods = 52;
    std::vector<std::string> warnings;
    bool sal_ne = false;
    RoundRow emp; // the round's: regular rate as hourly rate, expired exempt W-4 replaced
    RoundRow inp; // the round's: leave in days turned into hours, hours cleared on a bonus
    std::vector<double> weeks;
    taxtables::OvertimeFigures ot;
    std::vector<std::string> blocks;
    bool bonus_run = false;
    std::string pay_date, year, pay_type;

    // leave as hours
    double vac_pay_hours = 0;
    bool in_weeks = false;
    std::optional<json> vac_avg;
    std::string vac_calc, sick_calc, step_note;
    std::optional<double> vac_weeks_used, vac_weeks_eff, vac_days_used, vac_day_hours,
        sick_days_used, sick_rate;

    // gross
    taxcalc::GrossPay gp;
    std::optional<json> typed_ot;
    // The overtime the line pays in each workweek, as the week's reckoning gave it: what later
    // payrolls of the week count as paid.
    std::optional<json> ot_by_week;
    std::optional<SalaryProration> pr;
    json sn_detail = json::object();
    HolidayPremium prem;
    std::optional<std::string> leave_over_holiday; // "ticked" or "block"
    double ot_regrate = 0, bonus_nd = 0;
    // The workweeks whose overtime was paid on the weighted regular rate of certified job hours:
    // one record a week (certpay::WEIGHTED_WEEKS), which the paycheck keeps for the WH-347.
    json weighted_weeks = json::array();
    // An earned bonus on a bonus payroll, shared over the workweeks of its period by the hours
    // the finished checks paid there: one record a week ("week", "share", "ot_pay"), which the
    // check stores for the week's later checks.
    json bonus_weeks = json::array();
    double tip_regular = 0; // a tipped employee's regular rate (cash wage and tip credit)
    double tips_cash = 0, tips_charged = 0, tip_topup = 0;
    double corr_pay = 0, corr_prem = 0, recovery = 0;
    PrevailingWage pw;
    std::optional<benefits::BelowMinimum> below_min; // hours paid under the minimum wage
    double gross = 0;

    // deductions and taxes
    std::vector<std::pair<std::string, double>> by_type; // deduction type -> dollars, in order
    json ded_lines = json::array();
    double er_hsa = 0;
    double fit_wages = 0, fica_subj = 0, state_wages = 0, city_wages = 0, futa_subj = 0,
           suta_subj = 0;
    FamilyExemptions fam;
    double fam_fica = 0, fam_futa = 0, fam_suta = 0;
    json ytd = json::object();
    json ws = json::object(); // the federal withholding worksheet
    double fit = 0, ss = 0, ss_w = 0, med = 0, addl = 0, addl_w = 0, er_med = 0;
    std::string city_name;
    double mi = 0, city = 0;
    std::vector<Link> city_fix;
    double futa_w = 0, futa = 0, suta_w = 0, suta = 0;
    double fit_pct = 0, fit_pct_amt = 0, mi_pct = 0, mi_pct_amt = 0;
    bool extra_capped = false;
    double total_taxes = 0;
    double uncoll_ss = 0, uncoll_med = 0, uncoll_addl = 0;
    TipTaxKind tip_fit, tip_mi, tip_city;
    json tip_carry = json::array();
    json g_lines = json::array();
    double skipped = 0, total_ded = 0, net = 0;
    std::optional<TimeBank> tbank;
    std::optional<Reimbursement> reimb;

    // leave balances
    LeaveSummary sick_before, vac_before; // the year before this payroll
    double sick_acc = 0, sick_used = 0, corr_sick = 0;
    std::optional<json> frontload;
    std::string sick_cap_label, size_note;
    double vac_acc = 0, vac_used = 0, corr_vac = 0;
    std::optional<double> vac_entitled;
    std::string block;

    // net split
    json deposits = json::array();
    double dd_amt = 0, check_amt = 0;
    std::optional<double> float_balance, birthday_balance;

    // leave as hours and hourly gross pay
    std::optional<double> ot_wk; // overtime by workweek from a time clock import; none: typed
    bool exempt = false;         // salaried exempt
    bool tipped = false;         // a tipped employee in a company that uses tips

    // salaried pay, holiday premium and the hour checks
    bool prorated = false;  // the salary really is cut for a partial period (not overridden)
    double full_salary = 0; // exempt: the salary per period in cents, 0 on a bonus payroll
    std::vector<benefits::SalaryWeek> sn_weeks; // non-exempt: the salary's workweeks
    std::optional<HolidayOverlap> hol_chk;      // leave over a paid holiday, when checked

    // a cutting round's new caps: the round ends here and returns them instead of a line
    std::optional<PretaxCaps> more;
    // the finished line, made by the last step
    std::optional<LineResult> result;

    // sick time, vacation, leave limits and the net split
    // (read from the steps above: `exempt`, `prorated`, `pr`, `hol_chk`)
    // made here
    double worked = 0;        // regular plus overtime hours worked
    bool first_check = false; // no regular paycheck of this program yet this year
    std::optional<SickOpening> opening;
    double acc_hours = 0;   // hours that earn sick time (accrual method)
    double used_before = 0; // sick hours used this year before the program
    json fl = nullptr;      // personal-day balance record of the year, or null
    json bd = nullptr;      // birthday holiday balance record of the year, or null

    // pre-tax deductions, taxable wages, year to date
    const json* dtypes = nullptr; // the tax table's deduction types
    db::Rows post_list;           // after-tax deductions that apply to this check, in order
    // what each of them asks within its yearly limit, figured once a round (after_tax_wants)
    std::optional<std::vector<double>> post_wants;
    std::vector<PretaxTaken> pretax_taken;
    std::optional<benefits::Limits> lim; // the yearly-limit keeper of this round
    // (`ytd` above holds the year-to-date sums by pay-line column, then "ss" and "n")

    // regular rate, tips, prevailing wage and repayment
    double base_gross = 0; // gross before the repayment: the base of percentage deductions

    // extra withholding to net pay: what those steps keep for one another
    // (`base_gross` above is the base of percentages)
    double fit_flat = 0, mi_flat = 0;
    double left = 0, pretax_sum = 0, reserved_posttax = 0;
};

} // namespace tw::engine
