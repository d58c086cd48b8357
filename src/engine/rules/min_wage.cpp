/*
 * Compares an hourly rate with the cash minimum that required_rate finds for the employee's class,
 * birth date, hire date and a given day. below_minimum makes that test for one day and holds the
 * result; below_minimum_over repeats it for each piece of a pay period and merges the short pieces
 * into one result. The warning functions only put such a result into words. Nothing is kept
 * between calls.
 */
#include "engine/rules/min_wage.hpp"

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "engine/rules/benefits.hpp"
#include "store/row_numbers.hpp"

namespace tw::benefits {
namespace {

using db::column_text;

// The check is on unless the company saved a whole number 0 for it.
bool check_on(const db::Row& company) {
    // A missing column, a null and an empty text all leave the check on, so companies that never
    // saved the setting are checked.
    if (!company.has("min_wage_check") || company.is_null("min_wage_check") ||
        db::value_text(company["min_wage_check"]).empty())
        return true;
    return numbers::whole_number(db::value_json(company["min_wage_check"])) != 0;
}

} // namespace

std::optional<BelowMinimum> below_minimum(const nlohmann::ordered_json& tt, const db::Row& emp,
                                          const db::Row& company, std::string_view on, double rate,
                                          double hours) {
    // Written as a negated comparison so that hours that are not a number are turned away along
    // with zero and negative ones.
    if (!check_on(company) || !(hours > 0))
        return std::nullopt;
    const RequiredRate need =
        required_rate(tt, column_text(emp, "min_wage_class"), column_text(emp, "birth_date"),
                      column_text(emp, "hire_date"), on);
    // The tiny allowance keeps a rate equal to the minimum from counting as below it through
    // binary rounding.
    if (!(rate + 0.000000001 < need.cash))
        return std::nullopt;
    BelowMinimum b;
    b.rate = rate;
    b.minimum = need.cash;
    b.hours = hours;
    b.why = need.why;
    // the rates' difference taken on their written digits, times the hours, rounded once
    using rounding::nanos;
    // Each factor is a whole number of nano units, so the product carries twice the decimal
    // places, which the second argument tells the rounding. At 10.00 against 12.50 for 8 hours,
    // 2.50 × 8 gives 20.00.
    b.short_by = rounding::rounded((nanos(need.cash) - nanos(rate)) * nanos(hours),
                                   2 * rounding::NANO_PLACES, 1, 2);
    return b;
}

std::optional<BelowMinimum> below_minimum_over(const nlohmann::ordered_json& tt, const db::Row& emp,
                                               const db::Row& company,
                                               const std::vector<WorkedPiece>& pieces,
                                               double rate) {
    std::optional<BelowMinimum> out;
    rounding::Units owed = 0;
    for (const auto& piece : pieces) {
        const auto need_on = [&](const std::string& day) {
            return required_rate(tt, column_text(emp, "min_wage_class"),
                                 column_text(emp, "birth_date"), column_text(emp, "hire_date"), day)
                .cash;
        };
        // Only the two end days are compared. With 12.00 on the first day and 12.50 on the last,
        // the piece is tested against 12.00.
        const std::string& on =
            need_on(piece.first) == need_on(piece.last) ? piece.last : piece.first;
        const auto below = below_minimum(tt, emp, company, on, rate, piece.hours);
        if (!below)
            continue;
        using rounding::nanos;
        // Kept unrounded until all pieces are in: three pieces short 0.004 each would round to
        // nothing one by one, but together they owe 0.01.
        owed += (nanos(below->minimum) - nanos(rate)) * nanos(piece.hours);
        if (!out) {
            out = below;
        } else {
            // Only short pieces add hours; a piece that meets its minimum was skipped above.
            out->hours += below->hours;
            if (below->minimum > out->minimum) {
                out->minimum = below->minimum;
                out->why = below->why;
            }
        }
    }
    // Replaces the first short piece's own rounded amount with the total of all of them.
    if (out)
        out->short_by = rounding::rounded(owed, 2 * rounding::NANO_PLACES, 1, 2);
    return out;
}

std::string below_minimum_warning(const BelowMinimum& below) {
    return fmt::format("Minimum wage: ${:.2f} an hour is below the {}. Raise the rate (MCL "
                       "408.934).",
                       below.rate, below.why);
}

std::vector<std::string> min_wage_warnings(const nlohmann::ordered_json& tt, const db::Row& emp,
                                           const db::Row& company, std::string_view on, double rate,
                                           double hours) {
    const auto below = below_minimum(tt, emp, company, on, rate, hours);
    if (!below)
        return {};
    return {below_minimum_warning(*below)};
}

} // namespace tw::benefits
