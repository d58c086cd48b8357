// What the employer records on one overpayment: the employee's signed consent to deductions
// after the 6-month limit, a repayment made outside payroll, a dispute and its notes, and the
// decision on it. Each action re-reads the overpayment under the write lock and re-checks its
// stage in the write itself, so a double click or two users give one outcome and the second is
// told what the first did; then the employee's drafts are figured again so the next paycheck
// shows the change at once. Finished payrolls are never touched.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/corrections/records.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// Shown beside an overpayment repaid outside payroll in a later year than the check: the
// repayment lowers what is owed but changes no wage or tax already reported.
inline constexpr const char* CASH_NOT_REPORTED =
    "Repaid outside payroll: wages and taxes already reported are not changed; your accountant "
    "decides whether a 941-X or W-2c is needed.";

// What the record page says of the overpayment's repayments outside payroll: for those of the
// check's own year, the wages they take off the year's figures, the social security and
// Medicare owed back to the employee and the income tax left as withheld; CASH_NOT_REPORTED
// when one was made in a later year; empty without either.
std::string cash_note(db::Connection& conn, const Overpayment& op);

// A posted date field as YYYY-MM-DD: blanks at both ends dropped, then any ISO 8601 calendar or
// week date. Anything else, the empty text and no value included, is refused with "Enter
// <what>.".
std::string typed_date(const std::optional<std::string>& value, std::string_view what);

// A refusal of what a form's amount box holds, said beside that box.
class AmountRefused : public UserError {
public:
    using UserError::UserError;
};

// The boxes of a form that records a consent or a repayment, each refused beside itself.
enum class DatedAmountBox { date, amount };
// Both boxes of such a form read before either refusal is said: every refused one, with its
// sentence.
using DatedAmountRefused = BoxesRefused<DatedAmountBox>;

// A posted amount in dollars and cents, above 0, read as every box of dollars is: "$1,234.50"
// taken; "2.675", "12,50", "1e3" or a sign refused (AmountRefused) with the sentence that says
// what is wrong with it, naming the box `what`.
double typed_amount(const std::optional<std::string>& value, std::string_view what);

// The overpayment's balance a repayment or a consent is measured against: the overpaid amount
// less the deductions of finished payrolls and of one being finalized and less the repayments
// outside payroll, never below 0; 0 once it is cancelled, forgiven or paid back. Deductions
// only held on drafts don't count: figuring the drafts again after the change puts them right.
double balance_to_repay(db::Connection& conn, const db::Row& company, const Overpayment& op,
                        std::optional<dates::Date> today = std::nullopt);

// The terms a recorded consent covers, for the record page and the letters: "up to $25.00 a
// check, on every paycheck until the overpayment is repaid"; empty without a consent.
std::string consent_terms(const Overpayment& op);

// Records the employee's signed consent (the day signed, the most a check may take); a second
// one replaces the first. Refuses an overpayment already decided, where a consent would change
// nothing.
// The day signed is from the overpaid check's pay date up to `today`. Both boxes are read
// first: a refusal of either throws DatedAmountRefused naming each refused box.
void record_consent(db::Connection& conn, const db::Row& company, const Overpayment& op,
                    const std::optional<std::string>& date,
                    const std::optional<std::string>& amount,
                    std::optional<dates::Date> today = std::nullopt);

// A check the caller makes inside a repayment's transaction, with the day it was repaid
// (YYYY-MM-DD), before the repayment is written: it throws a UserError to refuse, and nothing is
// kept.
using CashCheck = std::function<void(db::Connection&, const std::string& paid_on)>;

// Records a repayment the employee made outside payroll (method: a code of CASH_METHODS); the
// balance is read and the row added in one write transaction, so two repayments at once can't
// together pass it. The day repaid is from the overpaid check's pay date up to `today`. Answers
// a warning when the day falls in a quarter of the check's year already over, whose Form 941
// it changes; empty otherwise. The amount and the day are read as record_consent reads them. The
// form's one-time token (store/form_token.hpp) is claimed in
// the same transaction: a form sent twice throws form_token::SentTwice and records nothing.
std::string record_cash(db::Connection& conn, const db::Row& company, const Overpayment& op,
                        const std::optional<std::string>& amount,
                        const std::optional<std::string>& date, const std::string& method,
                        const std::string& note = "",
                        std::optional<dates::Date> today = std::nullopt,
                        const std::optional<std::string>& once_token = {},
                        const CashCheck& check = {});

// Marks the overpayment disputed on `today`: deductions pause, the 6-month limit keeps running.
void mark_disputed(db::Connection& conn, const db::Row& company, const Overpayment& op,
                   std::optional<dates::Date> today = std::nullopt);

// Saves the employer's notes on the dispute (at most 4,000 characters; empty clears them).
// Changes no figure, so no draft is figured again.
void save_notes(db::Connection& conn, const db::Row& company, const Overpayment& op,
                const std::string& notes);

// Decides the overpayment: "cancel" (the employee was right), "stands" (a disputed one stands,
// deductions resume) or "forgive" (let it go). Answers the decision letter to give: "cancel",
// "stands", or empty for "forgive".
// `check` runs inside the decision's transaction before it is written.
std::string decide(db::Connection& conn, const db::Row& company, const Overpayment& op,
                   const std::string& decision, const std::string& reason = "",
                   std::optional<dates::Date> today = std::nullopt,
                   const std::function<void(db::Connection&)>& check = {});

} // namespace tw::corrections
