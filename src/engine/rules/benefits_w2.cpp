/*
 * Builds the W-2 extras from one record of year totals, adding up the columns behind each box 12
 * code and settling the box 13 tick from the employee's setting or, failing that, from the
 * retirement columns.
 */
#include "engine/rules/benefits_w2.hpp"

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/rules/benefits.hpp"

namespace tw::benefits {
namespace {

using json = nlohmann::ordered_json;

double figure(const json& row, const std::string& column) {
    // A row that is no object, such as null, reads as 0 in each column instead of failing.
    if (!row.is_object())
        return 0.0;
    auto it = row.find(column);
    return it == row.end() ? 0.0 : numbers::number_or_zero(*it);
}

// W-2 figures keep the rounding they were always filed with: the binary value, ties to even.
double cents(double x) {
    return rounding::half_even_on_binary(x, 2);
}

} // namespace

W2Extras w2_extras(const json& row, std::string_view w2_retirement_plan) {
    W2Extras out;
    for (const auto& code : BOX12) {
        if (code.code == "D")
            continue;
        double sum = 0.0;
        for (const auto& c : code.columns)
            sum += figure(row, c);
        // Rounding comes once, after the columns are added, and before the test for 0, so a sum
        // under half a cent leaves no entry.
        const double amount = cents(sum);
        if (amount != 0.0)
            out.box12.emplace_back(code.code, amount);
    }
    if (w2_retirement_plan == "yes") {
        out.box13 = true;
    } else if (w2_retirement_plan != "no") {
        // One column above 0 is enough for the tick; a negative figure does not set it.
        for (const auto& c : RETIREMENT_COLUMNS)
            out.box13 = out.box13 || figure(row, c) > 0;
    }
    const double tips = cents(figure(row, "tips_cash") + figure(row, "tips_charged"));
    if (tips != 0.0)
        out.box12.emplace_back("TP", tips);
    out.box7 = cents(figure(row, "ss_tips"));
    return out;
}

} // namespace tw::benefits
