// Voiding a finished payroll, or voiding it and copying it into a draft that replaces it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"

namespace tw::engine {

// The refusal when a payroll is not finished (or no longer is).
inline constexpr const char* ONLY_FINAL_VOIDED = "Only finalized payrolls can be voided.";
// The reason given to the checks voided with their payroll.
inline constexpr const char* PAYROLL_VOIDED = "payroll voided";
// The note a payroll voided for a correction gets.
inline constexpr const char* VOIDED_FOR_CORRECTION = "voided for correction";

// After a payroll left the finished ones (committed): the company's sick-time employer size as
// of its pay date. Skipped without a tax table; any other failure is logged, never thrown, since
// the change it follows already stands.
void refresh_sick_size(db::Connection& conn, std::int64_t company_id, const std::string& pay_date);

// Voids a finished payroll and its issued checks and marks its direct-deposit and funding files
// superseded, never to be offered again; commits. Refused (UserError, nothing changed)
// unless the payroll is still finished and not from the old program, so of two clicks at once
// only one voids. `token` is the page's form token, claimed in the same commit under "void":
// the same form sent again throws form_token::SentTwice before anything is read.
// `check` runs inside the void's transaction once the payroll was found voidable.
void void_run(db::Connection& conn, std::int64_t run_id, const std::string& note = "voided",
              const std::optional<std::string>& token = std::nullopt,
              const InsideWrite& check = {});

// Voids a finished payroll "voided for correction" and makes its draft copy, both in one
// commit; answers the copy's id. Refused like void_run, so a second click never makes a second
// copy. `token` is claimed under "correct" with the copy's id noted (form_token::made), so the
// same form sent again throws form_token::SentTwice and its page can open the copy.
std::int64_t correct_run(db::Connection& conn, std::int64_t run_id,
                         const std::optional<std::string>& token = std::nullopt,
                         const InsideWrite& check = {});

} // namespace tw::engine
