// The figures of an upload's plan (one FICA column split, sums rounded as they are made, what a
// quarter already holds, money in messages) and the plan's quarters as the savers take them.
#include "engine/prior/upload_plan.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/prior/imported.hpp"
#include "store/row_numbers.hpp"

namespace tw::prior_import {

using money::r2;

// A missing key and a blank entry both read as 0, so callers can do arithmetic without telling
// them apart. split_fica does tell them apart for med_wages and looks at the entry itself.
double amount_of(const AmountMap& a, const std::string& key) {
    const auto it = a.find(key);
    return it == a.end() || !it->second ? 0.0 : *it->second;
}

// ---- Plan figures ----

void split_fica(AmountMap& a) {
    // The amount is copied out before the erase, which ends the iterator's use. A blank column is
    // still removed but adds no medicare or ss entry.
    const auto it = a.find("fica_combined");
    if (it == a.end())
        return;
    const std::optional<double> fica = it->second;
    a.erase(it);
    if (!fica)
        return;
    const double pretax_health = amount_of(a, "ded_125") + amount_of(a, "ded_hsa");
    const auto med = a.find("med_wages");
    // A med_wages entry of 0 is taken as given; only a missing or blank one is figured from gross.
    // Gross 1000 with ded_125 150 and ded_hsa 50 gives 800, so the Medicare part is 11.60.
    const double med_wages =
        med != a.end() && med->second ? *med->second : amount_of(a, "gross") - pretax_health;
    // The part takes the sign of the FICA amount, so a reversal splits like a payment: -76.50 on
    // wages of -1000 gives -14.50. With positive FICA, negative wages give 0 and the whole amount
    // goes to ss.
    double part = *fica >= 0 ? std::max(0.0, rounding::r2_times(med_wages, 0.0145))
                             : -rounding::r2_times(std::fabs(med_wages), 0.0145);
    // With FICA of 10.00 on wages of 1000, the 14.50 is cut to 10.00 and ss gets 0, not -4.50.
    if (std::fabs(part) > std::fabs(*fica))
        part = *fica;
    // Inserting into a std::map leaves references to other entries valid, so `medicare` may be
    // held while `ss` is added.
    auto& medicare = a.try_emplace("medicare", 0.0).first->second;
    auto& ss = a.try_emplace("ss", 0.0).first->second;
    medicare = r2(medicare.value_or(0.0) + part);
    // Taking the rest, not a rate of its own, keeps the two parts adding up to the column: 76.50
    // on 1000 gives 14.50 and 62.00.
    ss = r2((ss.value_or(0.0) + *fica) - part);
}

double wage_base(db::Connection& conn, int year, const db::Row& company) {
    return imported::bases(conn, company, year).ss_wage_base;
}

void add(Sums& dst, const AmountMap& src) {
    // A blank amount creates no key in `dst`, while an amount of 0 does.
    for (const auto& [key, value] : src)
        if (value) {
            double& sum = dst.try_emplace(key, 0.0).first->second;
            sum = r2(sum + *value);
        }
}

void add(Sums& dst, const Sums& src) {
    for (const auto& [key, value] : src) {
        double& sum = dst.try_emplace(key, 0.0).first->second;
        sum = r2(sum + value);
    }
}

std::optional<Sums> existing(db::Connection& conn, std::int64_t employee_id, int year,
                             int quarter) {
    std::vector<db::Row> rows;
    for (auto& r : prior::rows(conn, employee_id, year))
        if (r.integer("quarter") == quarter)
            rows.push_back(std::move(r));
    const auto checks = imported::quarter_sums(conn, employee_id, year, quarter);
    // Presence decides, not size: a quarter whose rows are all zeros still counts as held.
    if (rows.empty() && !checks)
        return std::nullopt;
    // Every stored key starts at 0, so readers find each one even when only checks or only rows
    // exist.
    Sums out;
    for (std::string_view f : prior::STORED)
        out[std::string(f)] = 0.0;
    // Each row passes through `add`, so it is rounded into the total the same way as the checks.
    for (const auto& r : rows) {
        Sums one;
        for (std::string_view f : prior::STORED)
            one[std::string(f)] = db::number_or_zero(r, f);
        add(out, one);
    }
    if (checks)
        add(out, *checks);
    return out;
}

// ---- The plan ----

namespace {

// Only the input keys are carried over; other sums are dropped, and an input key absent from
// `vals` stays absent instead of becoming 0.
prior::Period period_of(const Sums& vals, const std::string& city, const std::string& through) {
    prior::Period out;
    for (std::string_view key : prior::INPUT_KEYS)
        if (const auto it = vals.find(std::string(key)); it != vals.end())
            out.amounts.emplace(key, it->second);
    out.city_name = city;
    out.through_date = through;
    out.note = "Uploaded from a file";
    return out;
}

} // namespace

std::pair<prior::Period, std::optional<std::map<int, prior::Period>>>
quarter_vals(const PlannedQuarter& q) {
    std::optional<std::map<int, prior::Period>> months;
    // No months is passed on as nothing, not as an empty map, and save_plan then saves the quarter
    // as one total.
    if (!q.months.empty()) {
        months.emplace();
        for (const auto& [m, pm] : q.months)
            months->emplace(m, period_of(pm.vals, q.city, pm.through));
    }
    return {period_of(q.vals, q.city, q.through), std::move(months)};
}

// Keeps the order of plan.found. Quarters with an error are passed along with their flag, not
// filtered out here.
std::vector<imported::PlanPerson> runs_people(const Plan& plan) {
    std::vector<imported::PlanPerson> out;
    for (const std::size_t i : plan.found) {
        const PlannedPerson& p = plan.people[i];
        imported::PlanPerson r;
        // Relies on plan.found listing only persons with an employee_id; a position without one
        // must not get in.
        r.employee_id = *p.employee_id;
        r.name = p.name;
        for (const auto& q : p.quarters)
            r.quarters.push_back(
                imported::PlanQuarter{q.year, q.q, q.error, q.existing.has_value(), q.checks});
        r.leave_info = p.leave_info;
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace tw::prior_import
