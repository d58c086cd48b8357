// How to pay one installment of an owner's estimated tax: the ways to pay online and the steps
// of a mailed check, with the owner's name, the year, the payment number and the amount filled
// in (the Form 1040-ES and MI-1040ES instructions). A paid installment gets one line saying so,
// and one still unpaid after the year's return is due one line saying it goes with the return.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "output/owners/estimate.hpp"
#include "output/owners/owners.hpp"

namespace tw::selfemp {

// The agencies' public pages the instructions point to.
inline constexpr std::string_view IRS_PAYMENTS_URL = "https://www.irs.gov/payments";
inline constexpr std::string_view EFTPS_URL = "https://www.eftps.gov";
inline constexpr std::string_view IRS_1040ES_URL =
    "https://www.irs.gov/forms-pubs/about-form-1040-es";
inline constexpr std::string_view MI_INCOME_TAX_URL = "https://www.michigan.gov/taxes/iit";
inline constexpr std::string_view MI_TAXES_URL = "https://www.michigan.gov/taxes";

struct PayInstructions {
    std::string title;
    std::vector<std::string> online; // ways to pay online; none when paid or late
    std::vector<std::string> check;  // a mailed check's steps, or the one line that replaces them
};

// `agency` "irs", "mi" or any other code for the city; `quarter` the payment number; `amount`
// what is still due on it; `city` the estimate's city record; `today` the day they are for (none
// is never late). std::invalid_argument for an amount that is no number.
PayInstructions how_to_pay(std::string_view agency, const Owner& owner, int year, int quarter,
                           double amount, const CityEstimate* city = nullptr,
                           bool paid_in_full = false,
                           std::optional<dates::Date> today = std::nullopt);

} // namespace tw::selfemp
