// The company's check register: printed checks numbered from the company's series, checks
// written by hand, voids and reprints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Gives the pay line (id, employee_id, check_amount, first_name, last_name) the next printed
// number and writes its "issued" row; answers the check's id. Runs inside the caller's write
// transaction (std::logic_error without one), which takes the number and commits.
std::int64_t issue_check(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                         const db::Row& line, const std::string& issue_date,
                         std::optional<std::int64_t> reprint_of = std::nullopt,
                         std::optional<std::string> memo = std::nullopt);

// A check written by hand refused for what one box of its form holds: the box ("check_number",
// "issue_date" or "amount"), said beside it.
class CheckBoxRefused : public UserError {
public:
    CheckBoxRefused(std::string box, const std::string& sentence)
        : UserError(sentence), box_(std::move(box)) {}
    const std::string& box() const { return box_; }

private:
    std::string box_;
};

// Records a check written by hand from the typed texts; answers the check's id; commits. The
// amount, when typed, is read as every box of dollars is and must be the check's net pay; a box
// refused is a CheckBoxRefused.
// Throws DuplicateCheckNumber for a number already in the register unless `allow_duplicate`.
// The form's one-time token (store/form_token.hpp) is claimed for the line in the same
// transaction: a form sent twice throws form_token::SentTwice and records nothing.
std::int64_t record_handwritten_check(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t line_id, const std::string& check_number,
                                      const std::string& issue_date, const std::string& amount,
                                      const std::string& memo = "", bool allow_duplicate = false,
                                      const std::optional<std::string>& once_token = {});

// A check-paid line still waiting for its check: every pay_lines column with the payroll's
// pay_date, period_start and period_end and the employee's first_name and last_name; its detail
// parsed (empty when it can't be read); and the line's latest void check, if any.
struct PendingLine {
    db::Row row;
    nlohmann::ordered_json detail = nlohmann::ordered_json::object();
    std::optional<db::Row> voided_check;
};

// Check-paid lines of finished payrolls with no issued check (one payroll when given), by pay
// date, payroll, last name and first name. Old-program payrolls are left out.
std::vector<PendingLine> handwritten_pending(db::Connection& conn, std::int64_t company_id,
                                             std::optional<std::int64_t> run_id = std::nullopt);

// The number of the company's most recently recorded handwritten check.
std::optional<std::int64_t> last_handwritten_check(db::Connection& conn, std::int64_t company_id);

// Voids one issued check; commits. A check already void, or retired with a deleted payroll, is
// refused.
void void_check(db::Connection& conn, std::int64_t check_id, const std::string& reason = "voided");

// Voids a printed check and issues its replacement with the next number, both or neither;
// answers the new id.
std::int64_t reprint_check(db::Connection& conn, std::int64_t check_id,
                           const std::string& reason = "reprinted");

} // namespace tw::engine
