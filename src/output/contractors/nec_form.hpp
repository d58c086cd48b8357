// Form 1099-NEC filled on the agency's own blank for the contractors of a year who need one:
// Copy 1 for Michigan Treasury with the contractor's full TIN, Copy B (with the back of its
// sheet) and Copy 2 for the contractor with the TIN masked to its last 4 digits, one set per
// contractor joined into one PDF. The IRS's Copy A is never made: it must be machine-scannable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/contractors/contractors.hpp"
#include "output/contractors/nec.hpp"
#include "output/official/fill.hpp"
#include "output/official/forms.hpp"
#include "store/db.hpp"

namespace tw::contractors {

// The form kind of the blank and the copies that can be made of it.
inline constexpr const char* NEC_FORM = "1099nec";
inline constexpr std::string_view COPY_STATE = "1";     // Copy 1, for the state: the full TIN
inline constexpr std::string_view COPY_RECIPIENT = "B"; // Copy B, with the back of its sheet
inline constexpr std::string_view COPY_RECIPIENT_2 = "2";

// The payer's state number for box 6: the Michigan withholding account, else the EIN, else
// nothing, kept to its letters and digits.
std::string state_no(const db::Row& company);

// The values of one copy ("1", "B" or "2") by field name: the payer's block from the companies
// row, the recipient's from the contractor (`c`, the TIN opened), the boxes from the year list's
// entry. Only Copy 1 shows the full TIN.
official_forms::FieldMap form_values(const db::Row& company, const Contractor& c,
                                     const YearEntry& item, int year, std::string_view copy);

// One PDF of the copies asked for (codes of "1", "B", "2", in any order; each set keeps the
// blank's order) for each entry, in the entries' order, each contractor read afresh for its
// TIN; the demo company's pages marked "DEMO DATA". FormError with the sentence the page shows
// when the blank for the year can't be used, a contractor is no longer on file, or a value
// can't be printed on the form; nothing is made then.
std::string build_pdf(db::Connection& conn, const db::Row& company, int year,
                      const std::vector<YearEntry>& items, const std::vector<std::string>& copies,
                      const std::optional<std::string>& data_dir,
                      const official_forms::Shelf& shelf = official_forms::shipped());

// The same of recipients given whole (each record with its TIN, and its boxes), read from no
// contractor row: the forms as they were filed.
using Recipient = std::pair<Contractor, YearEntry>;
std::string build_pdf(const db::Row& company, int year, const std::vector<Recipient>& recipients,
                      const std::vector<std::string>& copies,
                      const std::optional<std::string>& data_dir,
                      const official_forms::Shelf& shelf = official_forms::shipped());

} // namespace tw::contractors
