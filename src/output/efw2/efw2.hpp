// The electronic W-2 file in SSA's EFW2 layout: fixed-width records of 512 characters (RA
// submitter, RE employer, one RW and one RS per person, RT totals, RF final), each ending CR LF.
// The amounts are those of the W-2 worksheet's per-person records, so the file and the copies
// agree. The file holds full SSNs: it is handed to the user as a download and never logged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::w2forms {

// Who prepared the file (submitter record): accounting firm, self-prepared, service bureau,
// parent company, other.
inline constexpr std::array<std::string_view, 5> PREPARER_CODES = {"A", "L", "S", "P", "O"};

// The submitter's choices, as typed (surrounding blanks already removed).
struct Efw2Choices {
    std::string bso_user_id, contact_name, contact_phone, contact_email;
    std::string vendor_code, contact_ext, employer_pin;
    std::string preparer; // empty: "L"
};

// The EFW2 text of `year` for the employer of `company` (a companies row, its other details read
// from it). Throws UserError with one plain sentence when a required item is missing or wrong.
// With `warnings`, one sentence is appended for each value cut to its field's width.
std::string efw2(db::Connection& conn, const db::Row& company, int year, const Efw2Choices& c,
                 std::vector<std::string>* warnings = nullptr);

// The problems of an EFW2 text, as sentences in the order found (empty when it passes); never
// throws. Social security wages plus tips are held to `ss_wage_base` only when it is given.
std::vector<std::string> validate(std::string_view text, std::optional<int> year = std::nullopt,
                                  std::optional<double> ss_wage_base = std::nullopt);

// True when `pin` is exactly "S-", six digits, "-" and the Luhn check digit of the six.
bool signature_pin_ok(std::string_view pin);

// The Luhn check digit of a run of ASCII digits.
int luhn_digit(std::string_view digits);

// "" when every payroll of the year (by pay date) is finalized or voided; else the sentence
// naming them, for the W-2 pages (`refuse`: the W-2s can't go out yet).
std::string open_payrolls_message(db::Connection& conn, std::int64_t company_id, int year,
                                  bool refuse = false);

} // namespace tw::w2forms
