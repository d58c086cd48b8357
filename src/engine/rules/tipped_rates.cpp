#include "engine/rules/tipped_rates.hpp"

#include <algorithm>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "engine/rules/benefits.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {

using rounding::r2;
using rounding::r4;

TippedRates tipped_rates_at(const nlohmann::ordered_json& tt, const db::Row& emp, double cash,
                            std::string_view on, double multiplier) {
    const auto req = benefits::required_rate(tt, db::column_text(emp, "min_wage_class"),
                                             db::column_text(emp, "birth_date"),
                                             db::column_text(emp, "hire_date"), on);
    TippedRates t;
    t.full = req.full;
    t.cash = cash;
    t.credit = std::max(0.0, std::min(req.full - t.cash, req.full - req.cash));
    t.regular = t.cash + t.credit;
    t.ot_cash = rounding::exact(4, {rounding::exact(8, {multiplier, t.regular}) - t.credit});
    return t;
}

// Four places first, then cents: the figures the paychecks were paid with, which a correction
// must give back to the cent. Each product is its exact decimal.
double tipped_ot_pay(double ot_hours, const TippedRates& tip) {
    return r2(rounding::r4_times(ot_hours, tip.ot_cash));
}

double tipped_ot_premium(double ot_hours, const TippedRates& tip, double multiplier) {
    return r2(rounding::exact(4, {ot_hours, multiplier - 1, tip.regular}));
}

} // namespace tw::engine
