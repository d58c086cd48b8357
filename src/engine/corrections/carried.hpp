// What one employee's line of a regular payroll carries of the corrections of earlier finished
// checks: the corrections no other live payroll carries yet, refunds of deductions taken on an
// overpayment since cancelled, the overpayments a repayment may be taken from on this check,
// and the notes saying why nothing is taken from the others. Only reads; a row counts once its
// payroll is finished, so refiguring, voiding or deleting the carrying payroll carries it again.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/corrections/records.hpp"
#include "engine/corrections/standing.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// An overpayment a repayment may be taken from on this check.
struct OverpaymentEntry {
    Overpayment op;
    std::string ref; // the corrected check: "check #1234"
    double balance = 0;
    Standing state;
    // The consented amount a check, once past the 6-month deadline or for an overpayment of no
    // clerical error; none: the 15% rule.
    std::optional<double> limit;
};

// The carried record of a line.
struct Carried {
    json items = json::array(); // correction items by correction id, then refund items
    std::vector<OverpaymentEntry> overpayments; // oldest overpaid check first
    std::vector<std::string> notes;             // for the line's warnings
    double pay = 0;                             // wages added: the items' amounts
    double ot_premium = 0;                      // the overtime premium inside pay
    double sick = 0, vac = 0;                   // leave hours moved onto this check as used
};

// The corrected check's short reference from its long one: "check #1234 (10/02/2026)" gives
// "check #1234".
std::string ref_of(const Correction& c);

// The overtime premium inside an amount taken or given back of the overpayment, in proportion
// to the whole overpaid amount.
double premium_share(const Overpayment& op, double amount);

// What the employee's line of the payroll carries; nothing when it carries nothing, and always
// nothing on a bonus payroll or one of checks from before the program.
std::optional<Carried> pending(db::Connection& conn, const db::Row& company, const db::Row& emp,
                               const db::Row& run);

} // namespace tw::corrections
