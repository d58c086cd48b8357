// The words of the two overpayment letters: the written notice Michigan asks before the first
// deduction (MCL 408.477(4)), and the letter telling the employee what was decided on a
// dispute; each made as PDF. Only reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "output/pdf/printing.hpp"
#include "store/db.hpp"

namespace tw::letters {

// The day a notice given today by `how` would count as received.
std::string expected_received(const corrections::Overpayment& op, const std::string& how,
                              dates::Date today);

// " (check #1234)", or empty for a direct deposit (its pay date names it already).
std::string paren(const corrections::Correction& c);

std::vector<std::string> notice_paragraphs(db::Connection& conn, const db::Row& company,
                                           const corrections::Overpayment& op,
                                           const std::string& how, dates::Date today);
// Handed over: two copies to sign; e-mailed or mailed: one page.
std::string notice_pdf(db::Connection& conn, const db::Row& company,
                       const corrections::Overpayment& op, const std::string& how,
                       dates::Date today, pdf::DateStyle dates = pdf::DateStyle::us);

// `decision` "cancel": the employee was right; any other: the overpayment stands.
std::vector<std::string> decision_paragraphs(db::Connection& conn, const db::Row& company,
                                             const corrections::Overpayment& op,
                                             const std::string& decision, dates::Date today);
std::string decision_pdf(db::Connection& conn, const db::Row& company,
                         const corrections::Overpayment& op, const std::string& decision,
                         const std::string& how, dates::Date today,
                         pdf::DateStyle dates = pdf::DateStyle::us);

} // namespace tw::letters
