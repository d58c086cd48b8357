// Where a tax payment's money goes and how the agency knows it: the TXP text of its addenda
// record, the agency's receiving bank data, the entry's identification number, and the company
// identifiers a payment can't go without. Nothing here reads or writes the database.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// The TXP segment of the payment ("TXP*…\"), empty for city income tax.
std::string txp(const db::Row& company, const Obligation& o,
                const std::map<std::string, std::string>& f);

struct Destination {
    std::string routing, account, name; // empty when the payment can't go by ACH credit
    std::string agency_name;
    bool operator==(const Destination&) const = default;
};
Destination destination(const Obligation& o, const std::map<std::string, std::string>& f);

// Positions 40-54 of the entry: the EIN's digits for the IRS, the Michigan taxpayer id for
// Michigan, the 10-digit UIA account number otherwise.
std::string ident_number(const db::Row& company, const Obligation& o);

// The company identifiers the agency needs that are missing or malformed, one sentence each.
std::vector<std::string> validate_payment(const db::Row& company, const Obligation& o);

} // namespace tw::taxpay
