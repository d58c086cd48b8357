/*
 * Finds the minimum hourly rate for an employee on a date and words a warning when the pay is
 * below it. required_rate takes the latest Michigan row in effect, applies the employee's class,
 * and falls back to the regular rate when age or hire date does not support a lower one.
 * min_wage_warnings compares the hourly rate with the cash part of that result. A malformed figure
 * that is needed throws TaxTableError, so a damaged table is not mistaken for a low minimum.
 */
#include "engine/min_wage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "taxes/tax_table.hpp"

namespace tw::benefits {
namespace {

using json = nlohmann::ordered_json;

std::string column_text(const db::Row& row, std::string_view column) {
    return row.has(column) ? db::value_text(row[column]) : std::string();
}

// A section figure: missing, empty or 0 takes the default.
double figure(const json& section, const char* key, double fallback) {
    if (!section.contains(key))
        return fallback;
    const json& v = section[key];
    if (v.is_null() || (v.is_string() && v.get<std::string>().empty()))
        return fallback;
    // Booleans, unreadable text and non-finite numbers throw; only an absent, null or empty value
    // may quietly take the default.
    const std::optional<double> x = v.is_boolean() ? std::nullopt : numbers::read_number(v);
    if (!x || !std::isfinite(*x))
        throw taxtables::TaxTableError(std::string("The tax table's min_wage.") + key +
                                       " is not a number.");
    // A stored 0 cannot switch a limit off: training_days of 0 gives the fallback of 90.
    return *x == 0.0 ? fallback : *x;
}

// A rate of the row in force; a row without it cannot say what the minimum is.
double row_rate(const json& row, const char* key) {
    // Unlike figure, there is no fallback, and a stored 0 is returned as 0.
    const std::optional<double> x =
        row.contains(key) && !row[key].is_boolean() ? numbers::read_number(row[key]) : std::nullopt;
    if (!x || !std::isfinite(*x))
        throw taxtables::TaxTableError(std::string("The tax table's min_wage.michigan row lacks ") +
                                       key + ".");
    return *x;
}

// Whole years of age on the date; nothing without a readable birth date.
std::optional<int> age_on(const db::Row& emp, std::string_view on) {
    const auto born = dates::read_date(column_text(emp, "birth_date").substr(0, 10));
    const auto day = dates::read_date(on.substr(0, std::min<std::size_t>(on.size(), 10)));
    if (!born || !day)
        return std::nullopt;
    const std::chrono::year_month_day b{*born}, d{*day};
    int years = int(d.year()) - int(b.year());
    // The year difference is one too high until the birthday is reached. Born 2006-05-10, a person
    // is 17 on 2024-05-09 and 18 the day after. Someone born on February 29 turns a year older on
    // March 1 in a common year.
    if (std::pair(unsigned(d.month()), unsigned(d.day())) <
        std::pair(unsigned(b.month()), unsigned(b.day())))
        --years;
    return years;
}

// The hire day itself counts as 0. An unreadable date gives a number so large that the training
// wage is refused.
long days_since_hire(const db::Row& emp, std::string_view on) {
    const auto hired = dates::read_date(column_text(emp, "hire_date"));
    const auto day = dates::read_date(on.substr(0, std::min<std::size_t>(on.size(), 10)));
    if (!hired || !day)
        return 1000000;
    return (*day - *hired).count();
}

} // namespace

RequiredRate required_rate(const json& tt, const db::Row& emp, std::string_view on) {
    static const json empty = json::object();
    const json& mw = tt.contains("min_wage") && tt["min_wage"].is_object() ? tt["min_wage"] : empty;
    std::vector<const json*> rows;
    if (mw.contains("michigan") && mw["michigan"].is_array())
        for (const auto& r : mw["michigan"])
            rows.push_back(&r);
    // Equal dates keep their table order, so the later of two such rows wins in the loop below. A
    // row without a date sorts first and is used only when no dated row applies.
    std::stable_sort(rows.begin(), rows.end(), [](const json* a, const json* b) {
        return a->value("effective", "") < b->value("effective", "");
    });
    const json* cur = nullptr;
    // The last row not after the date wins. With rows from 2024-01-01 and 2025-01-01, the date
    // 2024-12-31 takes the first and 2025-01-01 the second.
    for (const json* r : rows)
        if (r->value("effective", "") <= on)
            cur = r;
    const double fed = figure(mw, "federal", 0.0);
    if (!cur)
        return {fed, fed, "federal minimum wage"};
    // The federal rate is a floor under the state's regular rate, and so under the full amount a
    // tipped hour must reach.
    const double reg = std::max(row_rate(*cur, "regular"), fed);
    std::string cls = column_text(emp, "min_wage_class");
    const std::optional<int> age = age_on(emp, on);
    const int training_days = int(figure(mw, "training_days", 90));
    if (cls == "tipped") {
        const double tipped = row_rate(*cur, "tipped");
        return {tipped, reg,
                fmt::format("Michigan tipped rate ${:.2f} (tips must bring it to ${:.2f})", tipped,
                            reg)};
    }
    if (cls == "minor") {
        // The age limit is inclusive, so the lower rate ends on the 18th birthday by default. An
        // unknown age gets the regular rate, so missing data does not lower the minimum.
        if (age && *age <= figure(mw, "minor_max_age", 17)) {
            const double minor = row_rate(*cur, "minor_85");
            return {minor, minor, fmt::format("Michigan minor rate (85%) ${:.2f}", minor)};
        }
        return {reg, reg,
                fmt::format("Michigan regular rate ${:.2f} (minor rate needs a birthday showing "
                            "under 18)",
                            reg)};
    }
    if (cls == "training") {
        // Both conditions must hold; a missing birth date or hire date is enough to require the
        // regular rate.
        if (age && *age <= figure(mw, "training_max_age", 19) &&
            days_since_hire(emp, on) <= training_days) {
            const double training = row_rate(*cur, "training");
            return {training, training,
                    fmt::format("Michigan training wage ${:.2f} (first {} days)", training,
                                training_days)};
        }
        return {reg, reg,
                fmt::format("Michigan regular rate ${:.2f} (training wage only for under-20s in "
                            "their first {} days)",
                            reg, training_days)};
    }
    // An undated row can get this far through the "" default above, but the text below has to name
    // a date.
    if (!cur->contains("effective") || !(*cur)["effective"].is_string())
        throw taxtables::TaxTableError("The tax table's min_wage.michigan row lacks effective.");
    return {reg, reg,
            fmt::format("Michigan regular rate ${:.2f} in effect {}", reg,
                        (*cur)["effective"].get<std::string>())};
}

std::vector<std::string> min_wage_warnings(const json& tt, const db::Row& emp,
                                           const db::Row& company, std::string_view on, double rate,
                                           double hours) {
    // The check is off only when the stored value is non-empty and reads as 0. A missing column,
    // null or empty text leaves it on.
    if (company.has("min_wage_check") && !company.is_null("min_wage_check") &&
        numbers::whole_number(db::value_json(company["min_wage_check"])) == 0 &&
        !db::value_text(company["min_wage_check"]).empty())
        return {};
    if (!(hours > 0))
        return {};
    const RequiredRate need = required_rate(tt, emp, on);
    // The small allowance keeps a rate equal to the minimum from warning over a binary rounding
    // difference. For the tipped class the comparison uses the cash rate, so tips need not be
    // known here.
    if (rate + 0.000000001 < need.cash)
        return {fmt::format("Minimum wage: ${:.2f} an hour is below the {}. Raise the rate (MCL "
                            "408.934).",
                            rate, need.why)};
    return {};
}

} // namespace tw::benefits
