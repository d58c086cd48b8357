// What the tax payment pages share: the year a page works on, one payment found by its kind and
// period key (or a 404), the employer group, and the allow-listed view records of a payment and
// of a tax bank account.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "output/taxpay/banks.hpp"
#include "output/taxpay/obligation.hpp"
#include "web/application.hpp"

namespace tw::views::taxpay {

using json = nlohmann::ordered_json;

// The request's `year` (the query, then on a POST the form): a whole number with an optional
// sign and blanks around it, from 2000 to next year; anything else, or nothing, gives today's
// year.
int year_of(web::Request& rq);

// The payment of that kind and period key for the current company, or HttpError 404 when the
// kind is none of the five or no payment of that kind has that key. Needs a current company.
tw::taxpay::Obligation ob(web::Request& rq, const std::string& kind, const std::string& key);

// The companies whose log and ACH marks the pages show with the current company's.
std::vector<std::int64_t> group_ids(web::Request& rq);

// A payment as the templates show it: its words, dates, amounts (two places), status and the
// address of its page; never more of the company than the payment itself.
json obligation_view(web::Request& rq, const tw::taxpay::Obligation& o);

// A tax bank account as the templates show it: the account number masked.
json bank_json(const tw::taxpay::TaxBank& bank);

// The company's picked tax bank account (`taxpay_bank_id`), when it is one of its own.
std::optional<tw::taxpay::TaxBank> picked_bank(web::Request& rq);

// A run of 1 to 18 decimal digits as a number; anything else (blanks, a sign) is none.
std::optional<std::int64_t> digits_id(const std::string& text);

// The ACH form's refused settlement date, kept for the page that draws the form.
inline constexpr char ACH_FORM[] = "taxpay_ach";

// The words of a method from the short table, the key itself when it has none.
std::string short_method(const std::string& method);

} // namespace tw::views::taxpay
