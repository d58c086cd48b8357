// The company's check register: printed checks numbered from the company's series, checks
// written by hand, voids and reprints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// Gives the pay line (id, employee_id, check_amount, first_name, last_name) the next printed
// number and writes its "issued" row; answers the check's id. Leaves the commit to the caller.
std::int64_t issue_check(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                         const db::Row& line, const std::string& issue_date,
                         std::optional<std::int64_t> reprint_of = std::nullopt,
                         std::optional<std::string> memo = std::nullopt);

// Records a check written by hand from the typed texts; answers the check's id; commits.
// Throws DuplicateCheckNumber for a number already in the register unless `allow_duplicate`.
std::int64_t record_handwritten_check(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t line_id, const std::string& check_number,
                                      const std::string& issue_date, const std::string& amount,
                                      const std::string& memo = "", bool allow_duplicate = false);

// Check-paid lines of finished payrolls with no issued check (one payroll when given).
std::vector<db::Row> handwritten_pending(db::Connection& conn, std::int64_t company_id,
                                         std::optional<std::int64_t> run_id = std::nullopt);

// The number of the company's most recently recorded handwritten check.
std::optional<std::int64_t> last_handwritten_check(db::Connection& conn, std::int64_t company_id);

// Voids one check; commits.
void void_check(db::Connection& conn, std::int64_t check_id, const std::string& reason = "voided");

// Voids a printed check and issues its replacement with the next number; answers the new id.
std::int64_t reprint_check(db::Connection& conn, std::int64_t check_id,
                           const std::string& reason = "reprinted");

} // namespace tw::engine
