// A tipped employee's rates per hour (29 CFR 531.60): the cash wage, the tip credit taken, the
// regular rate overtime is paid on, and the overtime cash wage, with the overtime pay and premium
// they give. One arithmetic for the paycheck and for a correction of it, so a correction prices
// the check's hours exactly as the check did.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "store/db.hpp"

namespace tw::engine {

struct TippedRates {
    double cash = 0;    // the cash wage (the hourly rate)
    double credit = 0;  // the tip credit taken
    double regular = 0; // cash + credit
    double full = 0;    // the full minimum wage of the class
    double ot_cash = 0; // the overtime cash wage, to 4 places
};

// The rates of a cash wage and the minimum wage of the employee's class on `on`.
TippedRates tipped_rates_at(const nlohmann::ordered_json& tt, const db::Row& emp, double cash,
                            std::string_view on, double multiplier = 1.5);

// The overtime pay of `ot_hours` at the overtime cash wage, to cents.
double tipped_ot_pay(double ot_hours, const TippedRates& tip);
// The overtime premium inside it, on the regular rate, to cents.
double tipped_ot_premium(double ot_hours, const TippedRates& tip, double multiplier);

} // namespace tw::engine
