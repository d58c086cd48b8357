#include "engine/rules/min_wage.hpp"

#include <fmt/format.h>

#include "core/numbers.hpp"
#include "engine/rules/benefits.hpp"
#include "store/row_numbers.hpp"

namespace tw::benefits {
namespace {

using db::column_text;

// The check is on unless the company saved a whole number 0 for it.
bool check_on(const db::Row& company) {
    if (!company.has("min_wage_check") || company.is_null("min_wage_check") ||
        db::value_text(company["min_wage_check"]).empty())
        return true;
    return numbers::whole_number(db::value_json(company["min_wage_check"])) != 0;
}

} // namespace

std::vector<std::string> min_wage_warnings(const nlohmann::ordered_json& tt, const db::Row& emp,
                                           const db::Row& company, std::string_view on, double rate,
                                           double hours) {
    if (!check_on(company) || !(hours > 0))
        return {};
    const RequiredRate need =
        required_rate(tt, column_text(emp, "min_wage_class"), column_text(emp, "birth_date"),
                      column_text(emp, "hire_date"), on);
    if (rate + 0.000000001 < need.cash)
        return {fmt::format("Minimum wage: ${:.2f} an hour is below the {}. Raise the rate (MCL "
                            "408.934).",
                            rate, need.why)};
    return {};
}

} // namespace tw::benefits
