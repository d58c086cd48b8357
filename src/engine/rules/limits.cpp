/*
 * Works out how much of each limited deduction an employee may still take in a calendar year, and
 * cuts or flags what goes over. group_limit turns the tax table and the employee's and company's
 * rows into a yearly figure with its explanation. A Limits object then subtracts the year-to-date
 * totals and what this check has already used, so deductions must be passed through it one after
 * another: each call lowers the room the next one sees. cap and employer_hsa both record into the
 * same used_ map and leave their messages in notes_, and give_back reverses a recorded amount.
 */
#include "engine/rules/limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"

namespace tw::benefits {
namespace {

using rounding::r2;

using db::column_text;

// A stored number, empty = 0; a value that is no finite number is refused here, where it is read.
double column_number(const db::Row& row, std::string_view column) {
    double v = row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(column) + " is not a finite number");
    return v;
}

// A missing section, a missing key and a value that is no finite number all read as 0, so callers
// treat 0 as "the table doesn't give this figure".
double figure(const json* section, std::string_view key) {
    if (!section || !section->is_object())
        return 0.0;
    auto it = section->find(key);
    if (it == section->end())
        return 0.0;
    double v = numbers::number_or_zero(*it);
    return std::isfinite(v) ? v : 0.0;
}

// The pointer returned points into `tt`, so it is good only while that document lives unchanged.
const json* section_of(const json& tt, std::string_view key) {
    if (!tt.is_object())
        return nullptr;
    auto it = tt.find(key);
    return it == tt.end() ? nullptr : &*it;
}

// Dollars rounded to whole ones, with thousands separators: 24,500.
std::string whole_dollars(double v) {
    return text::group_thousands(fmt::format("{:.0f}", v));
}

// The year is padded to four digits so these strings compare in date order as plain text.
std::string year_start(int y) {
    return fmt::format("{:04d}-01-01", y);
}

} // namespace

// An empty result means no limit is known, which is different from a limit of 0: callers let the
// wanted amount through in the first case and allow nothing in the second.
GroupLimit group_limit(std::string_view group, const json& tt, const db::Row& emp,
                       const db::Row& company, int year) {
    const json* rl = section_of(tt, "retirement_limits");
    const json* hl = section_of(tt, "hsa_limits");
    const auto age = age_at_year_end(column_text(emp, "birth_date"), year);
    // Anything but "no" counts as yes, an empty setting included, but without a usable birth date
    // there is no catch-up.
    const bool catchup = column_text(emp, "ret_catchup") != "no" && age.has_value();
    if (group == "elective") {
        double base = figure(rl, "elective_deferral");
        if (base == 0.0)
            return {};
        double extra = 0.0;
        std::string extra_text;
        // The age 60-63 figure replaces the age 50+ one and isn't added to it. When the table has
        // no such figure, someone aged 61 falls through to the age 50+ branch.
        if (catchup && *age >= 60 && *age <= 63 && figure(rl, "catchup_60_63") != 0.0) {
            extra = figure(rl, "catchup_60_63");
            extra_text = " + age 60-63 catch-up $" + money_words(extra);
        } else if (catchup && *age >= 50) {
            extra = figure(rl, "catchup_50");
            extra_text = " + age 50+ catch-up $" + money_words(extra);
        }
        std::int64_t other_year = emp.has("ret_other_year")
                                      ? numbers::whole_number(db::value_json(emp["ret_other_year"]))
                                      : 0;
        // Deferrals at another employer count when they were entered for this year or with no year
        // at all; an amount entered for a different year is ignored. With a base of 20,000, a
        // catch-up of 5,000 and 3,000 elsewhere, the limit is 22,000.
        double other =
            other_year == 0 || other_year == year ? column_number(emp, "ret_other_ytd") : 0.0;
        double limit = std::max(0.0, base + extra - other);
        std::string why = "$" + money_words(base) + extra_text;
        if (other != 0.0)
            why += " - $" + money_words(other) + " at another employer";
        return {limit, why};
    }
    if (group == "simple") {
        const bool applicable = column_text(company, "simple_plan_kind") == "applicable";
        double base = figure(rl, applicable ? "simple_applicable" : "simple");
        if (base == 0.0)
            return {};
        double extra = 0.0;
        std::string extra_text;
        if (catchup && *age >= 60 && *age <= 63 && figure(rl, "simple_catchup_60_63") != 0.0) {
            extra = figure(rl, "simple_catchup_60_63");
            extra_text = " + age 60-63 catch-up";
        } else if (catchup && *age >= 50) {
            extra = figure(rl, applicable ? "simple_catchup_50_applicable" : "simple_catchup_50");
            extra_text = " + age 50+ catch-up";
        }
        return {base + extra, "$" + money_words(base) + extra_text};
    }
    if (group == "hsa") {
        // Coverage that isn't set gives no limit, and cap and employer_hsa answer that with a note
        // asking for it.
        const std::string coverage = column_text(emp, "hsa_coverage");
        if (coverage != "self" && coverage != "family")
            return {};
        double base = figure(hl, coverage == "self" ? "self_only" : "family");
        // This catch-up depends on age alone; the employee's ret_catchup setting plays no part.
        double extra = age && *age >= 55 ? figure(hl, "catchup_55") : 0.0;
        return {base + extra, "$" + money_words(base) +
                                  (coverage == "self" ? " self-only" : " family") +
                                  (extra != 0.0 ? " + age 55+ catch-up" : "")};
    }
    return {};
}

// The connection, both rows and the tax table are kept as pointers, so they must outlive this
// object. A pay date that doesn't start with a readable number gives year 0.
Limits::Limits(db::Connection& conn, const db::Row& company, const db::Row& emp, const json& tt,
               std::string_view pay_date, std::int64_t run_id, const YtdFn& ytd_fn)
    : conn_(&conn), company_(&company), emp_(&emp), tt_(&tt), pay_date_(pay_date), run_id_(run_id),
      ytd_fn_(ytd_fn) {
    year_ = int(numbers::read_int(pay_date.substr(0, 4)).value_or(0));
    // The stop is on unless the company turned it off: a setting never saved (empty) keeps the
    // column's default, so deductions don't silently run past the limit.
    stop_ = column_text(company, "ret_limit_stop").empty() ||
            column_number(company, "ret_limit_stop") != 0.0;
}

const std::vector<std::string>& limit_ytd_columns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> out;
        for (const auto& g : LIMIT_GROUPS)
            for (const auto& c : g.columns)
                out.push_back(c);
        std::sort(out.begin(), out.end());
        return out;
    }();
    return columns;
}

// Reads the year-to-date totals at the first need and keeps them for the life of the object. The
// flag is set last, so a read that throws is tried again on the next call.
void Limits::load() const {
    if (loaded_)
        return;
    const std::vector<std::string>& columns = limit_ytd_columns();
    const engine::YtdTotals totals =
        ytd_fn_(*conn_, emp_->has("id") ? numbers::whole_number(db::value_json((*emp_)["id"])) : 0,
                pay_date_, run_id_, columns);
    for (const auto& c : columns)
        ytd_[c] = totals.get(c);
    loaded_ = true;
}

GroupLimit Limits::room(std::string_view group) const {
    GroupLimit l = group_limit(group, *tt_, *emp_, *company_, year_);
    // Returning here spares the year-to-date read when there is nothing to compare it with.
    if (!l.limit)
        return l;
    load();
    double done = 0.0;
    if (const LimitGroup* g = find_group(group))
        for (const auto& c : g->columns) {
            auto it = ytd_.find(c);
            done += it == ytd_.end() ? 0.0 : it->second;
        }
    auto u = used_.find(group);
    done += u == used_.end() ? 0.0 : u->second;
    // With a limit of 23,000, 22,400 taken earlier in the year and 400 already used on this check,
    // the room is 200. Going over gives 0, never a negative room.
    l.limit = std::max(0.0, r2(*l.limit - done));
    return l;
}

// Returns what may be taken of `want` and records it against the group. A type outside the groups,
// an amount of 0 or less, or a group without a limit comes back as it was and is not recorded.
double Limits::cap(std::string_view dtype, std::string_view name, double want) {
    const auto group = group_of(dtype);
    if (!group || want <= 0)
        return want;
    const GroupLimit r = room(*group);
    if (!r.limit) {
        if (*group == "hsa")
            notes_.push_back(fmt::format("HSA deduction '{}': set the employee's HSA coverage "
                                         "(self-only or family) so the yearly limit can be "
                                         "checked.",
                                         name));
        return want;
    }
    double left = *r.limit;
    // Must run before the comparison below, because it may lower both `want` and `left`.
    if (dtype == "pretax_401k" || dtype == "pretax_403b")
        roth_catchup(dtype, name, want, left);
    const std::string& label = find_group(*group)->label;
    double amount = want;
    // The tolerance is under half a cent, so binary rounding residue doesn't count as going over.
    // If 500 is wanted and 200 is left, the stop takes 200; with the stop off all 500 is taken and
    // the note says it is 300 over.
    if (want > left + 0.004) {
        if (stop_) {
            amount = left;
            notes_.push_back(fmt::format(
                "{} '{}' stopped at the {} limit ({}): {} taken instead of {}{}.", label, name,
                year_, r.why, money::dollars(left), money::dollars(want),
                left < 0.005 ? " - the limit is reached; this deduction stops for the rest of "
                               "the year"
                             : ""));
        } else {
            notes_.push_back(fmt::format("{} '{}': {} goes over the {} limit ({}) by {}. "
                                         "Automatic stop is off (Company Setup) - fix it or "
                                         "refund the excess.",
                                         label, name, money::dollars(want), year_, r.why,
                                         money::dollars(want - left)));
        }
    }
    used_[*group] += amount;
    return r2(amount);
}

// Holds pre-tax deferrals to the base limit when the catch-up part has to be Roth, by lowering the
// caller's `want` and `room` in place. That applies when last year's wages are over the threshold,
// or when they aren't fully known and the amount would pass the base limit.
void Limits::roth_catchup(std::string_view dtype, std::string_view name, double& want,
                          double& room) {
    const json* rl = section_of(*tt_, "retirement_limits");
    const double threshold = figure(rl, "roth_catchup_wage_threshold");
    const double base = figure(rl, "elective_deferral");
    const auto age = age_at_year_end(column_text(*emp_, "birth_date"), year_);
    const bool catchup = column_text(*emp_, "ret_catchup") != "no" && age && *age >= 50;
    const std::int64_t other_year =
        emp_->has("ret_other_year")
            ? numbers::whole_number(db::value_json((*emp_)["ret_other_year"]))
            : 0;
    const double other =
        other_year == 0 || other_year == year_ ? column_number(*emp_, "ret_other_ytd") : 0.0;
    load();
    auto used = used_.find("_pretax_elective");
    const double pre_done =
        ytd_["ded_401k"] + ytd_["ded_403b"] + (used == used_.end() ? 0.0 : used->second);
    // Room under the base limit alone, counting only pre-tax deferrals. With a base of 20,000,
    // 2,000 at another employer and 17,500 already deferred pre-tax, 500 is left.
    const double pre_room = std::max(0.0, r2(std::max(0.0, base - other) - pre_done));
    const bool in_reach = threshold != 0.0 && base != 0.0 && catchup;
    double wages = 0.0;
    bool complete = true;
    // Last year's wages are looked up only for an employee the rule can reach, which saves the
    // queries for everyone else.
    if (in_reach)
        std::tie(wages, complete) = prior_fica_wages();
    const bool incomplete = in_reach && !complete;
    const bool is_403b = dtype == "pretax_403b";
    const char* roth_kind = is_403b ? "Roth 403(b)" : "Roth 401(k)";
    // The flag keeps this note to one per object, while the reduction further down still applies
    // to each later deduction.
    if (incomplete && want > pre_room + 0.004 && !roth_unknown_) {
        std::string first = column_text(*emp_, "first_name");
        notes_.push_back(fmt::format(
            "Roth catch-up check: Tallyworth doesn't have all of {}'s {} social security wages "
            "from you, so the pre-tax {} stopped at the ${} base limit to be safe: {} taken "
            "instead of {}. If those wages were over ${}, the catch-up must be Roth (IRS "
            "Notice 2025-67). Enter them on the employee's page (\"Last year's social security "
            "wages from you, for Roth catch-up (age 50+)\"), or add a {} deduction for the "
            "catch-up.",
            first.empty() ? "the employee" : first, year_ - 1, name, whole_dollars(base),
            money::dollars(pre_room), money::dollars(want), whole_dollars(threshold), roth_kind));
        roth_unknown_ = true;
    }
    // Wages already over the threshold settle the matter even when the record is incomplete, since
    // further wages could only add to them.
    bool roth_only = in_reach && wages > threshold + 0.004;
    if (incomplete && !roth_only && want > pre_room + 0.004) {
        // With `want` brought down here, the "Roth catch-up required" note below is not added on
        // top of the one about unknown wages.
        want = pre_room;
        roth_only = true;
    }
    if (roth_only && want > pre_room + 0.004) {
        notes_.push_back(fmt::format(
            "Roth catch-up required: prior-year FICA wages over ${} (IRS Notice 2025-67 / SECURE "
            "2.0). Pre-tax {} stopped at the ${} base limit: {} taken instead of {}. "
            "The catch-up must be Roth: add a {} deduction for it (W-2 box 12 {}).",
            whole_dollars(threshold), name, whole_dollars(base), money::dollars(pre_room),
            money::dollars(want), roth_kind, is_403b ? "BB" : "AA"));
        want = pre_room;
    }
    // This key is no limit group; it sits in used_ so that a 401(k) and a 403(b) deduction on the
    // same check share one base limit.
    used_["_pretax_elective"] += want;
    if (roth_only)
        room = std::min(room, pre_room);
}

// Gives last year's wages and whether they are known to be complete. The answer is kept, so the
// queries run at most once per object.
std::pair<double, bool> Limits::prior_fica_wages() {
    if (prior_fica_)
        return *prior_fica_;
    const int last = year_ - 1;
    const std::int64_t emp_id =
        emp_->has("id") ? numbers::whole_number(db::value_json((*emp_)["id"])) : 0;
    const auto sums = conn_->query_one(
        "SELECT COALESCE(SUM(pl.med_wages),0) AS med, COALESCE(SUM(pl.ss_wages),0) AS ss, "
        "COALESCE(SUM(pl.is_prior),0) AS prior_rows FROM " +
            engine::all_lines_sql() +
            " pl WHERE pl.employee_id = ? AND pl.status = 'final' AND pl.pay_date >= ? AND "
            "pl.pay_date < ?",
        {emp_id, year_start(last), year_start(year_)});
    double med = sums ? sums->real("med") : 0.0, ss = sums ? sums->real("ss") : 0.0;
    const std::int64_t prior_rows = sums ? sums->integer("prior_rows") : 0;
    // The ss_wages sum serves only when the med_wages sum is zero.
    double wages = med != 0.0 ? med : ss;
    bool complete = false;
    const std::string typed = column_text(*emp_, "ret_prior_fica");
    const std::int64_t typed_year =
        emp_->has("ret_prior_fica_year")
            ? numbers::whole_number(db::value_json((*emp_)["ret_prior_fica_year"]))
            : 0;
    // The typed figure is added to the recorded wages and does not replace them: 60,000 on record
    // and 95,000 typed make 155,000. A typed 0 also counts, as confirmation that nothing is
    // missing, but a figure typed for another year is ignored.
    if (!typed.empty() && typed_year == last) {
        wages += column_number(*emp_, "ret_prior_fica");
        complete = true;
    } else {
        complete = prior_rows > 0 || holds_whole_year(last);
    }
    prior_fica_ = std::pair(wages, complete);
    return *prior_fica_;
}

// Tells whether the finished payrolls can be taken to cover everything this company paid the
// employee in year `y`.
bool Limits::holds_whole_year(int y) {
    const std::string hire = column_text(*emp_, "hire_date").substr(0, 10);
    // Someone hired after the year ended had no wages here in it, so a sum of zero is already
    // complete.
    if (!hire.empty() && hire >= year_start(y + 1))
        return true;
    const std::int64_t company_id =
        company_->has("id") ? numbers::whole_number(db::value_json((*company_)["id"])) : 0;
    const auto first = conn_->query_one(
        // An old program's check kept as a past payroll may name no period.
        "SELECT MIN(pay_date) AS first_pay, MIN(NULLIF(period_start, '')) AS first_start FROM "
        "payroll_runs WHERE company_id = ? AND status = 'final'",
        {company_id});
    // MIN over no rows still returns a row, holding null, so both cases mean there is no finished
    // payroll.
    if (!first || first->is_null("first_pay"))
        return false;
    // Either payrolls began by mid-January of the year, or the employee was hired no earlier than
    // the first recorded pay period. If the first pay date is March 8 and the first period starts
    // February 19, a hire on April 1 passes and one on January 5 does not.
    return first->text("first_pay") <= fmt::format("{:04d}-01-14", y) ||
           (!hire.empty() && !first->is_null("first_start") && hire >= first->text("first_start"));
}

// Frees room for later deductions when part of a recorded amount isn't taken after all. Pass the
// same type that was given to cap, so the pre-tax counter is lowered along with the group.
void Limits::give_back(std::string_view dtype, double amount) {
    const auto group = group_of(dtype);
    if (!group || amount <= 0)
        return;
    used_[*group] -= amount;
    if (dtype == "pretax_401k" || dtype == "pretax_403b") {
        auto it = used_.find("_pretax_elective");
        if (it != used_.end())
            it->second -= amount;
    }
}

// Employer money draws on the same yearly room as the employee's own HSA deduction, so whichever
// is figured first is served first. With 300 left, an employee deduction of 200 leaves 100 of a
// wanted 150 when the stop is on.
double Limits::employer_hsa(double want) {
    if (want <= 0)
        return 0.0;
    const GroupLimit r = room("hsa");
    if (!r.limit) {
        notes_.push_back("Employer HSA contribution: set the employee's HSA coverage so the limit "
                         "can be checked.");
        return r2(want);
    }
    const double left = *r.limit;
    const double amount = stop_ ? std::min(want, left) : want;
    if (want > left + 0.004)
        notes_.push_back(fmt::format("Employer HSA contribution {} at the {} HSA limit ({}): "
                                     "{}{}.",
                                     stop_ ? "stopped" : "goes over", year_, r.why,
                                     money::dollars(amount), stop_ ? "" : " - fix it"));
    // Recorded even when it goes over with the stop off, so a later HSA amount on this check finds
    // no room left.
    used_["hsa"] += amount;
    return r2(amount);
}

} // namespace tw::benefits
