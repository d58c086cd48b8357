/*
 * Answers lookups on the deduction-type tables, counts ages, and works out the Michigan minimum
 * wage an employee must be paid on a date. The lookups scan short lists and give nothing for an
 * unknown key. For the wage, required_rate asks mi_rates for the row in force, then tests age and
 * days since hire to see whether the class's lower rate applies, and otherwise falls back to the
 * regular rate. The rates come from the tax-table JSON passed in, and nothing is kept between
 * calls.
 */
#include "engine/rules/benefits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::benefits {

std::optional<std::string> type_label(std::string_view type) {
    for (const auto& [key, label] : TYPE_LABELS)
        if (key == type)
            return label;
    return std::nullopt;
}

std::optional<std::string> type_column(std::string_view type) {
    for (const auto& [key, column] : TYPE_COLUMN)
        if (key == type)
            return column;
    return std::nullopt;
}

// Types such as "posttax" and "pretax_125" aren't in the table, so they give nothing; callers must
// treat that as no yearly limit, not as an error.
std::optional<std::string> group_of(std::string_view dtype) {
    for (const auto& [type, group] : GROUP_OF)
        if (type == dtype)
            return group;
    return std::nullopt;
}

// The pointer leads into the constant LIMIT_GROUPS table, so the caller doesn't own it and must
// test it for null.
const LimitGroup* find_group(std::string_view key) {
    for (const auto& g : LIMIT_GROUPS)
        if (g.key == key)
            return &g;
    return nullptr;
}

// The text has exactly two decimals, so ".00" can only match at its end; 1200.50 keeps its cents.
std::string money_words(double v) {
    return text::replace_all(text::group_thousands(fmt::format("{:.2f}", v)), ".00", "");
}

namespace {

using json = nlohmann::ordered_json;

// Strict, unlike section_figure: a rate missing from the row throws, because a default of 0 would
// pass as a real minimum wage.
double figure(const json& row, const char* key) {
    if (!row.is_object() || !row.contains(key))
        throw std::invalid_argument(std::string("the minimum-wage row has no '") + key + "'");
    return numbers::to_number(row[key]);
}

// A section figure that is missing, empty or 0 takes its default.
double section_figure(const json& mw, const char* key, double fallback) {
    if (!mw.contains(key))
        return fallback;
    // Because 0 means "use the default", a section can't set an age or day limit of 0.
    double v = numbers::number_or_zero(mw[key]);
    return v == 0.0 ? fallback : v;
}

// A missing or non-text date becomes empty text, which sorts before every date and so counts as
// already in force in mi_rates.
std::string effective_of(const json& row) {
    return row.is_object() && row.contains("effective") && row["effective"].is_string()
               ? row["effective"].get<std::string>()
               : std::string();
}

std::string money2(double x) {
    return fmt::format("{:.2f}", x);
}

} // namespace

// Only the first ten characters are read, so a date followed by a time works too.
std::optional<int> age_on(std::string_view birth_date, std::string_view on) {
    auto b = dates::read_date(birth_date.substr(0, 10));
    auto d = dates::read_date(on.substr(0, 10));
    if (!b || !d)
        return std::nullopt;
    std::chrono::year_month_day yb{*b}, yd{*d};
    int age = int(yd.year()) - int(yb.year());
    // Takes a year off while the birthday is still ahead: born 2008-06-15, the age on 2026-06-14
    // is 18 - 1 = 17, and 18 a day later. A February 29 birthday counts from March 1 in a common
    // year.
    if (std::pair(unsigned(yd.month()), unsigned(yd.day())) <
        std::pair(unsigned(yb.month()), unsigned(yb.day())))
        --age;
    return age;
}

std::optional<int> age_at_year_end(std::string_view birth, int year) {
    auto d = dates::read_date(birth.substr(0, 10));
    if (!d)
        return std::nullopt;
    // Month and day don't matter: someone born 1976-12-31 counts as 50 for all of 2026.
    return year - int(std::chrono::year_month_day(*d).year());
}

MiRates mi_rates(const json& tt, std::string_view on) {
    // Static, so `section` stays valid after the return when the document has no min_wage.
    // Otherwise both pointers lead into `tt`, which must outlive the result.
    static const json empty = json::object();
    MiRates out;
    out.section = tt.is_object() && tt.contains("min_wage") && tt["min_wage"].is_object()
                      ? &tt["min_wage"]
                      : &empty;
    const json& mw = *out.section;
    std::vector<const json*> rows;
    if (mw.contains("michigan") && mw["michigan"].is_array())
        for (const auto& r : mw["michigan"])
            rows.push_back(&r);
    // The sort must be stable: rows with equal dates keep their list order, which lets the later
    // one win below.
    std::stable_sort(rows.begin(), rows.end(), [](const json* a, const json* b) {
        return effective_of(*a) < effective_of(*b);
    });
    // ISO dates compare correctly as text. Each match overwrites the last, so with rows from
    // 2025-01-01 and 2025-07-01, a check on 2025-06-30 ends on the first.
    for (const json* r : rows)
        if (effective_of(*r) <= on)
            out.row = r;
    return out;
}

RequiredRate required_rate(const json& tt, std::string_view min_wage_class,
                           std::string_view birth_date, std::string_view hire_date,
                           std::string_view on) {
    const MiRates in_force = mi_rates(tt, on);
    const json& mw = *in_force.section;
    const json* cur = in_force.row;
    const double fed = mw.contains("federal") ? numbers::number_or_zero(mw["federal"]) : 0.0;
    // Without a row the class isn't looked at, so a tipped employee gets the federal rate as cash
    // too.
    if (!cur)
        return {fed, fed, "federal minimum wage"};
    // Read before the class is known, so a row without "regular" throws for every class. The
    // federal rate is a floor for this figure.
    const double reg = std::max(figure(*cur, "regular"), fed);
    const std::string cls = min_wage_class.empty() ? "regular" : std::string(min_wage_class);
    const auto age = age_on(birth_date, on);
    // The one class where cash and full differ: with a tipped rate of 5 and a regular rate of 12,
    // wages must pay 5 and tips bring the other 7.
    if (cls == "tipped") {
        double tipped = figure(*cur, "tipped");
        return {tipped, reg,
                "Michigan tipped rate $" + money2(tipped) + " (tips must bring it to $" +
                    money2(reg) + ")"};
    }
    if (cls == "minor") {
        // An unreadable birth date gives no age and so the regular rate: the lower rate needs
        // proof.
        if (age && *age <= section_figure(mw, "minor_max_age", 17)) {
            double minor = figure(*cur, "minor_85");
            return {minor, minor, "Michigan minor rate (85%) $" + money2(minor)};
        }
        return {reg, reg,
                "Michigan regular rate $" + money2(reg) +
                    " (minor rate needs a birthday showing under 18)"};
    }
    if (cls == "training") {
        const long days_max = static_cast<long>(section_figure(mw, "training_days", 90));
        // Stands for "hired long ago", so an unreadable hire date fails the day limit and leads to
        // the regular rate.
        long since_hire = 1000000;
        auto h = dates::read_date(hire_date.substr(0, 10));
        auto d = dates::read_date(on.substr(0, 10));
        if (h && d)
            since_hire = static_cast<long>((*d - *h).count());
        if (age && *age <= section_figure(mw, "training_max_age", 19) && since_hire <= days_max) {
            double training = figure(*cur, "training");
            return {training, training,
                    "Michigan training wage $" + money2(training) + " (first " +
                        std::to_string(days_max) + " days)"};
        }
        return {reg, reg,
                "Michigan regular rate $" + money2(reg) +
                    " (training wage only for under-20s in their first " +
                    std::to_string(days_max) + " days)"};
    }
    // Reached by the regular class and by any class name not handled above. Only this message
    // quotes the date, so only here must the row have one.
    if (!cur->contains("effective") || !(*cur)["effective"].is_string())
        throw std::invalid_argument("the minimum-wage row has no 'effective'");
    return {reg, reg, "Michigan regular rate $" + money2(reg) + " in effect " + effective_of(*cur)};
}

} // namespace tw::benefits
