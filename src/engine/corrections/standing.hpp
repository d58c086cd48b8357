// Where an overpayment stands, worked out afresh from its rows each time (nothing holds it):
// what was taken back and given back, how much is left, and whether the next paycheck may take
// a repayment under Michigan's rules, with one sentence that says so. Only reads, through the
// caller's connection, so a payroll being figured sees its own unsaved rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// Whether the payroll that paid the corrected check still stands finished (not voided or
// deleted).
bool orig_final(db::Connection& conn, std::int64_t correction_id);

// What was taken back and given back, each to cents and positive.
struct Sums {
    double deducted = 0;    // repayment deductions on finished payrolls
    double held = 0;        // repayment deductions on payrolls not finished yet
    double refunded = 0;    // refunds on finished payrolls
    double refund_held = 0; // refunds on payrolls not finished yet
    double cash = 0;        // repaid outside payroll
};
// The rows carried by `exclude_run` are left out.
Sums sums(db::Connection& conn, std::int64_t overpayment_id,
          std::optional<std::int64_t> exclude_run = std::nullopt);

// The payroll an overpayment is judged for.
struct ForRun {
    std::int64_t id = 0;
    std::string pay_date; // YYYY-MM-DD
};

struct Standing {
    // "cancelled", "forgiven", "paid", "disputed", "notice", "prior_year", "consent",
    // "waiting" or "recovering".
    std::string stage;
    std::string text; // one sentence for people
    double balance = 0;
    double deducted = 0, cash = 0, refunded = 0, held = 0;
    std::optional<std::string> first_after; // deductions may be taken from payrolls after it
    std::string deadline;
    bool consent = false;    // a signed consent to deductions after the deadline is on record
    bool can_deduct = false; // only while recovering
    double refund_owed = 0;  // deductions to pay back on the next payroll, once cancelled
    std::string why;         // why nothing is taken: "disputed", "notice", "year", "deadline",
                             // "cause" (no consent to an overpayment of no clerical error),
                             // "early", or empty
};

// The standing on a day (today when none), or for a payroll: then on its pay date, leaving out
// its own rows and counting deductions placed on other unfinished payrolls as taken. The
// employee is read when not given.
Standing state(db::Connection& conn, const db::Row& company, const Overpayment& op,
               std::optional<dates::Date> on = std::nullopt,
               const std::optional<ForRun>& run = std::nullopt,
               const std::optional<db::Row>& emp = std::nullopt);

} // namespace tw::corrections
