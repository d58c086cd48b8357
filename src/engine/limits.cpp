/*
 * Works out how much of a yearly contribution limit an employee has left, and trims or reports a
 * deduction that would pass it. group_limit turns the tax table, the employee and the company into
 * a limit for the year; Limits::room takes off the year-to-date totals and what this object has
 * already let through; cap and employer_hsa ask room, write their notes and add the amount to the
 * running count in used_. Since that count grows with each call, the order of calls decides which
 * deduction gets the last of the room. give_back lowers the count again when an allowed amount is
 * not taken after all.
 */
#include "engine/limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"

namespace tw::benefits {
namespace {

using rounding::r2;

// Deductions that share one yearly limit: every column listed counts against the same figure. The
// HSA group holds both the employee's and the employer's column, so the two use up one limit
// together.
struct Group {
    const char* key;
    const char* label;
    std::vector<const char*> columns;
};

// Built once on first use and kept for the rest of the program, so the pointers find_group hands
// out stay valid.
const std::array<Group, 3>& groups() {
    static const std::array<Group, 3> g{{
        {"elective",
         "401(k)/403(b) elective deferral",
         {"ded_401k", "ded_403b", "ded_roth401k", "ded_roth403b"}},
        {"simple", "SIMPLE IRA deferral", {"ded_simple"}},
        {"hsa", "HSA", {"ded_hsa", "er_hsa"}},
    }};
    return g;
}

const Group* find_group(std::string_view key) {
    for (const auto& g : groups())
        if (key == g.key)
            return &g;
    return nullptr;
}

// A missing column reads as empty text, so such a row is treated like one where the field was left
// blank.
std::string column_text(const db::Row& row, std::string_view column) {
    return row.has(column) ? db::value_text(row[column]) : std::string();
}

// A stored number, empty = 0; a value that is no finite number is refused here, where it is read.
double column_number(const db::Row& row, std::string_view column) {
    double v = row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(column) + " is not a finite number");
    return v;
}

// A missing section, a missing key and a figure that is not finite all come back as 0, which
// group_limit takes to mean that the table has no such figure.
double figure(const json* section, std::string_view key) {
    if (!section || !section->is_object())
        return 0.0;
    auto it = section->find(key);
    if (it == section->end())
        return 0.0;
    double v = numbers::number_or_zero(*it);
    return std::isfinite(v) ? v : 0.0;
}

// The pointer leads into `tt` itself, so it is good for as long as `tt` lives and is not changed.
const json* section_of(const json& tt, std::string_view key) {
    if (!tt.is_object())
        return nullptr;
    auto it = tt.find(key);
    return it == tt.end() ? nullptr : &*it;
}

// Whole dollars with thousands separators, cents only when there are some: 24,500 and 3,850.50.
std::string money_words(double v) {
    std::string s = fmt::format("{:.2f}", v);
    // The sign is taken off before grouping, since it would count as a digit: -500 would otherwise
    // become -,500.
    bool neg = !s.empty() && s[0] == '-';
    if (neg)
        s.erase(0, 1);
    std::size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in when the digits still to come, this one included, are a multiple of
        // three. For 24500 that is at i = 2, with three left, which gives 24,500; the test on i
        // keeps a comma from leading 500.
        if (i && (whole.size() - i) % 3 == 0)
            grouped += ',';
        grouped += whole[i];
    }
    std::string out = (neg ? "-" : "") + grouped + s.substr(dot);
    return text::replace_all(out, ".00", "");
}

} // namespace

// A type that is not in this table has no yearly limit here, and cap passes its amount through.
// Each group named must also be a key in groups(), because cap uses the result of find_group
// without a null check.
std::optional<std::string> group_of(std::string_view dtype) {
    static const std::array<std::pair<std::string_view, std::string_view>, 6> of{{
        {"pretax_401k", "elective"},
        {"pretax_403b", "elective"},
        {"roth_401k", "elective"},
        {"roth_403b", "elective"},
        {"simple_ira", "simple"},
        {"hsa_pretax", "hsa"},
    }};
    for (const auto& [type, group] : of)
        if (type == dtype)
            return std::string(group);
    return std::nullopt;
}

// Just the birth year matters, as the age is the one reached by December 31: someone born
// 1975-12-31 counts as 50 for the whole of 2025. A birth date that can't be read gives no age, and
// with it no catch-up.
std::optional<int> age_at_year_end(std::string_view birth, int year) {
    auto d = dates::read_date(birth.substr(0, 10));
    if (!d)
        return std::nullopt;
    std::chrono::year_month_day ymd(*d);
    return year - int(ymd.year());
}

// A result without a limit means that none could be found, not that the limit is zero; the callers
// then let the amount through unchecked. `why` spells out the sum for the notes shown to the user.
GroupLimit group_limit(std::string_view group, const json& tt, const db::Row& emp,
                       const db::Row& company, int year) {
    const json* rl = section_of(tt, "retirement_limits");
    const json* hl = section_of(tt, "hsa_limits");
    const auto age = age_at_year_end(column_text(emp, "birth_date"), year);
    // Catch-up is on unless the employee's field says "no", so a blank field allows it. The flag
    // also requires a known age, which is what lets the branches below read *age.
    const bool catchup = column_text(emp, "ret_catchup") != "no" && age.has_value();
    if (group == "elective") {
        double base = figure(rl, "elective_deferral");
        if (base == 0.0)
            return {};
        double extra = 0.0;
        std::string extra_text;
        // The figure for ages 60 to 63 replaces the one for 50 and over; they are not added
        // together. If the table has no 60-63 figure, a 61-year-old falls through to the 50+
        // branch, as does anyone of 64 or more.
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
        // Pay deferred at another employer counts when it was entered for this year or with no
        // year. A figure entered for 2024 is ignored on a 2025 paycheck, so last year's entry
        // doesn't shrink the new limit.
        double other =
            other_year == 0 || other_year == year ? column_number(emp, "ret_other_ytd") : 0.0;
        // With a base of 23,000, a catch-up of 7,500 and 10,000 deferred elsewhere the limit is
        // 20,500. It stops at zero when the other employer's amount is larger than the sum.
        double limit = std::max(0.0, base + extra - other);
        std::string why = "$" + money_words(base) + extra_text;
        if (other != 0.0)
            why += " - $" + money_words(other) + " at another employer";
        return {limit, why};
    }
    if (group == "simple") {
        // Any other text, blank included, selects the ordinary SIMPLE figures. The 60-63 catch-up
        // below has one key for both kinds of plan, while the 50+ catch-up has one for each.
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
        // Without a known coverage there is no way to choose between the two HSA figures, so no
        // limit is given; cap and employer_hsa answer that with a note asking for it.
        const std::string coverage = column_text(emp, "hsa_coverage");
        if (coverage != "self" && coverage != "family")
            return {};
        double base = figure(hl, coverage == "self" ? "self_only" : "family");
        // This catch-up depends on age alone and starts at 55; the employee's ret_catchup choice
        // has no say in it.
        double extra = age && *age >= 55 ? figure(hl, "catchup_55") : 0.0;
        return {base + extra, "$" + money_words(base) +
                                  (coverage == "self" ? " self-only" : " family") +
                                  (extra != 0.0 ? " + age 55+ catch-up" : "")};
    }
    return {};
}

// The connection and the tax table are kept as pointers, so both must outlive this object.
Limits::Limits(db::Connection& conn, const db::Row& company, const db::Row& emp, const json& tt,
               std::string_view pay_date, std::int64_t run_id, const YtdFn& ytd_fn)
    : conn_(&conn), company_(company), emp_(emp), tt_(&tt), pay_date_(pay_date), run_id_(run_id),
      ytd_fn_(ytd_fn) {
    year_ = int(numbers::read_int(pay_date.substr(0, 4)).value_or(0));
    stop_ = column_number(company, "ret_limit_stop") != 0.0;
}

// Reads the year-to-date totals when a limit first needs them, so an employee with no limited
// deduction costs no query. loaded_ is set last: if the read throws, the next call tries again
// instead of working with missing totals.
void Limits::load() const {
    if (loaded_)
        return;
    std::vector<std::string> columns;
    for (const auto& g : groups())
        for (const char* c : g.columns)
            columns.emplace_back(c);
    std::sort(columns.begin(), columns.end());
    const engine::YtdTotals totals =
        ytd_fn_(*conn_, emp_.has("id") ? numbers::whole_number(db::value_json(emp_["id"])) : 0,
                pay_date_, run_id_, columns);
    for (const auto& c : columns)
        ytd_[c] = totals.get(c);
    loaded_ = true;
}

// Gives the limit still open, not the yearly one, though `why` goes on describing the whole year's
// figure. With a limit of 23,000, 21,500 in the year to date and 1,000 already let through on this
// check, 500 is left. Earlier totals above the limit give 0, not a negative room.
GroupLimit Limits::room(std::string_view group) const {
    GroupLimit l = group_limit(group, *tt_, emp_, company_, year_);
    if (!l.limit)
        return l;
    load();
    double done = 0.0;
    if (const Group* g = find_group(group))
        for (const char* c : g->columns) {
            auto it = ytd_.find(c);
            done += it == ytd_.end() ? 0.0 : it->second;
        }
    auto u = used_.find(group);
    done += u == used_.end() ? 0.0 : u->second;
    l.limit = std::max(0.0, r2(*l.limit - done));
    return l;
}

// Returns the amount to take and counts it, so it should be called once for each deduction; a
// second call would use up the room twice. Zero, negative and unlimited amounts come back as they
// are and are not counted.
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
    const double left = *r.limit;
    const char* label = find_group(*group)->label;
    double amount = want;
    // The margin of under half a cent keeps floating-point residue from raising a note. With 300
    // left and 500 wanted, the stop takes 300; with the stop off, 500 is taken and the note says
    // it is 200 over.
    if (want > left + 0.004) {
        if (stop_) {
            amount = left;
            notes_.push_back(fmt::format(
                "{} '{}' stopped at the {} limit ({}): ${:.2f} taken instead of ${:.2f}{}.", label,
                name, year_, r.why, left, want,
                left < 0.005 ? " - the limit is reached; this deduction stops for the rest of "
                               "the year"
                             : ""));
        } else {
            notes_.push_back(fmt::format("{} '{}': ${:.2f} goes over the {} limit ({}) by ${:.2f}. "
                                         "Automatic stop is off (Company Setup) - fix it or "
                                         "refund the excess.",
                                         label, name, want, year_, r.why, want - left));
        }
    }
    used_[*group] += amount;
    // The pre-tax part of the elective group is also counted on its own, apart from the Roth part.
    // The key belongs to no group, so this second count does not reduce the room.
    if (dtype == "pretax_401k" || dtype == "pretax_403b")
        used_["_pretax_elective"] += amount;
    return r2(amount);
}

// `amount` is the part of an earlier cap result that was not taken after all. If cap let 300
// through and 120 comes back, 180 stays counted and the next call finds 120 more room. Notes
// already written stay.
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

// Draws on the same count as the employee's own HSA deduction, so whichever is asked for first
// gets the room. If the employee's deduction leaves 50 and the employer wants 80, 50 is paid with
// the stop on, or 80 and a note with it off.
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
                                     "${:.2f}{}.",
                                     stop_ ? "stopped" : "goes over", year_, r.why, amount,
                                     stop_ ? "" : " - fix it"));
    used_["hsa"] += amount;
    return r2(amount);
}

} // namespace tw::benefits
