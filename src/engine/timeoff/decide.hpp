// Deciding a time-off request: approving all or part of it, denying, cancelling and reopening.
// An approval commits together with its time off in the drafts over its dates; then those drafts
// are figured again and the employee is told, and neither ever undoes the decision.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "security/users.hpp"
#include "store/db.hpp"
#include "timekeeping/base/places.hpp"

namespace tw::timeoff {

// E-mails the saved decision on request `rid` and answers its sentence (beginning with a space),
// or empty text when nobody is e-mailed.
using Notifier =
    std::function<std::string(db::Connection& conn, const db::Row& company, std::int64_t rid)>;

// What the decision form posted beside the action.
struct DecisionForm {
    std::string note;
    bool override_balance = false;             // "Approve anyway" ticked
    std::optional<std::string> approve_amount; // blank or nothing: the whole request
};

// Takes the action ("approve", "deny", "cancel", "reopen") on the company's request `rid` for
// the person `who` and answers the sentences the page shows. A refusal is a UserError raised
// before anything is written (AmountRefused for what the amount to approve holds, read as the
// request's own Amount box is). Without `notify` nobody is e-mailed.
std::string decide(db::Connection& conn, const db::Row& company, std::int64_t rid,
                   std::string_view action, const DecisionForm& form,
                   const std::optional<users::SignedIn>& who, const Notifier& notify = nullptr);

// The employee's own cancel: takes request `rid` of the company only while it is still waiting
// and belongs to `employee_id`, re-checked in the write itself, so an approval that lands first
// leaves it approved. A waiting request is in no payroll, so nothing else changes. Refuses,
// writing nothing: with APPROVED_MEANWHILE when the request is the employee's and was approved
// (the page showed it waiting), else with WAITING_ONLY.
inline constexpr const char* WAITING_ONLY = "Only your own waiting requests can be cancelled.";
inline constexpr const char* APPROVED_MEANWHILE =
    "This request was approved meanwhile, so it can't be cancelled here; ask the office to take "
    "it back.";
void cancel_waiting(db::Connection& conn, std::int64_t company_id, std::int64_t rid,
                    std::int64_t employee_id, std::string_view note);

// "Recorded, but not added to draft #12: <the refusal>. Fix that, then use Add approved time off
// on the payroll." To a reader who opens no payroll, only that the draft needs a change there
// (the refusal speaks of the payroll's own boxes and pages).
std::string not_added_text(std::int64_t run_id, const std::string& error,
                           places::Audience audience);
// "Added to draft #12, but it could not be figured again: <the failure>": the time off is on the
// draft, which still shows its old figures.
std::string not_figured_text(std::int64_t run_id, const std::string& error);
// "Taken out of draft #12, but it could not be figured again: <the failure>.": the draft no
// longer holds the time off but still shows its old figures.
std::string not_figured_after_taking_out_text(std::int64_t run_id, const std::string& error);

namespace testing {
// Runs once an approval has committed, before its drafts are figured and the employee is told,
// so a test can put another window's decision in between; production never sets it.
inline std::function<void()> after_approval_commit;
} // namespace testing

} // namespace tw::timeoff
