// Forms W-2: the checks of the employee's W-2 details that the employee page applies on save,
// and the small rules every W-2 output shares: a valid SSN, the employer's kind, the payrolls
// of the year still open, and the records that are one person.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::w2forms {

// The first problem with the employee's two tipped occupation codes (box 14b), as one sentence,
// or "" when both are acceptable: blank, "000", or a three-digit code of Treasury's list.
std::string ttoc_problem(const std::string& code1, const std::string& code2);

// The Kind of Employer codes of the electronic W-2 file's employer record: federal government,
// state or local government, tax-exempt, state or local tax-exempt, none of these.
inline constexpr std::array<std::string_view, 5> EMPLOYER_KINDS = {"F", "S", "T", "Y", "N"};

// SSA's rule for an SSN on a W-2: nine ASCII digits, not starting 9, 000 or 666, middle two not
// 00, last four not 0000. Not cleaned first: a hyphen or a blank makes it invalid.
bool ssn_valid(std::string_view ssn);

// The company's kind of employer for the W-2 file: its chosen `efw2_kind` when that is one of
// EMPLOYER_KINDS (blanks and case aside); else "T" for a nonprofit or 501(c)(3), else "N".
std::string employer_kind(const db::Row& company);

// The payrolls of `year` (by pay date) of every company sharing the EIN of `company_id` that
// are neither finalized nor voided, as (run id, pay date), by pay date then id. A company id
// without a row searches that id alone.
std::vector<std::pair<std::int64_t, std::string>> open_payrolls(db::Connection& conn,
                                                                std::int64_t company_id, int year);

// Every employee record of the employer of `company` that is the same person as
// `employee_id` (the same full SSN), ascending, `employee_id` included.
std::vector<std::int64_t> person_ids(db::Connection& conn, const db::Row& company,
                                     std::int64_t employee_id);

} // namespace tw::w2forms
